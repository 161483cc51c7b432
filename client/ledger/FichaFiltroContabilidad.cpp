/*
 * Builds the filter dialog that ledger statements share: dates, accounts, levels, channels,
 * centres and exclusions, in panels that a caller may hide. Each show reloads the channel and
 * centre lists and resets their marks. Buttons and keys lead to the same handlers, and a change of
 * initial account also moves the lowest level allowed. Accepting only closes the dialog; the
 * values reach FichaContabilidadMD when IncorporaDatosFiltro() or IncorporaListas() is called.
 */
#include "client/ledger/FichaFiltroContabilidad.h"

#include "client/core/ModuloDatos.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace valmo {

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}
// Splits a colour whose lowest byte is red and third byte is blue, the reverse of the usual RGB
// order. For example, 16764590 is 0xFFCEAE, which gives red 174, green 206 and blue 255.
QColor colorDelphi(int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
// A wrapping list that lays its items out left to right in fixed cells, so short codes fill rows
// instead of one tall column.
QListWidget* listaMarcas(QWidget* parent) {
    auto* l = new QListWidget(parent);
    l->setFlow(QListView::LeftToRight);
    l->setWrapping(true);
    l->setGridSize(QSize(48, 20));
    QPalette p = l->palette();
    p.setColor(QPalette::Base, colorDelphi(16764590));
    l->setPalette(p);
    return l;
}
void marca(QListWidget* l, bool si) {
    for (int i = 0; i < l->count(); ++i)
        l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
}
// Returns the texts of the checked items in list order, or an empty list when nothing is checked.
QStringList marcados(const QListWidget& l) {
    QStringList r;
    for (int i = 0; i < l.count(); ++i)
        if (l.item(i)->checkState() == Qt::Checked) r << l.item(i)->text();
    return r;
}
} // namespace

// Joins the checked codes for use as one text: "1" and "3" give "1, 3". With nothing checked it
// gives "-1", so the result is never empty.
QString ListaMarcados(const QListWidget& lista) {
    const QStringList l = marcados(lista);
    return l.isEmpty() ? QStringLiteral("-1") : l.join(", ");
}

// Same day one year earlier. 29 February is moved to the 28th first, since the year before a leap
// year has no such day: 29/02/2024 becomes 28/02/2023. Other dates change only their year, so
// 28/02/2025 becomes 28/02/2024.
DateTime FechaAnoAnterior(const DateTime& fecha) {
    DateTime d = fecha;
    if (util::EsBisiesto(d.year) && d.month == 2 && d.day == 29) d.day = 28;
    d.year -= 1;
    return d;
}

TFichaFiltroContabilidad::TFichaFiltroContabilidad(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroContabilidad");
    setWindowTitle("FILTROS DE CONTABILIDAD");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorDelphi(16771289));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel(this);
    Titulo->setObjectName("Titulo");
    QFont fb = Titulo->font();
    fb.setBold(true);
    Titulo->setFont(fb);
    Titulo->setAlignment(Qt::AlignCenter);
    root->addWidget(Titulo);

    auto* fechas = new QHBoxLayout;
    // Every field made here starts read-only and has this dialog as its event filter, which is how
    // the keys handled in eventFilter() reach it.
    auto edit = [this](const char* nombre) {
        auto* e = new QLineEdit(this);
        e->setObjectName(nombre);
        e->setReadOnly(true);
        e->installEventFilter(this);
        return e;
    };
    FIEdit = edit("FIEdit");
    FFEdit = edit("FFEdit");
    CalendarioIBtn = NuevoBotonRapido(this, "CalendarioIBtn", "Calendario", {}, "...");
    CalendarioFBtn = NuevoBotonRapido(this, "CalendarioFBtn", "Calendario", {}, "...");
    fechas->addWidget(new QLabel("Entre Fecha:", this));
    fechas->addWidget(FIEdit);
    fechas->addWidget(CalendarioIBtn);
    fechas->addWidget(new QLabel("Y Fecha:", this));
    fechas->addWidget(FFEdit);
    fechas->addWidget(CalendarioFBtn);
    root->addLayout(fechas);

    PanelCuenta = new QFrame(this);
    PanelCuenta->setObjectName("PanelCuenta");
    auto* lc = new QHBoxLayout(PanelCuenta);
    // Created as children of the dialog, but adding them to the panel's layout makes the panel
    // their parent, so hiding PanelCuenta hides them too. The level fields work the same way.
    CtaIEdit = edit("CtaIEdit");
    CtaFEdit = edit("CtaFEdit");
    CtaIEdit->setMaxLength(10);
    CtaFEdit->setMaxLength(10);
    CtaIBtn = NuevoBotonRapido(PanelCuenta, "CtaIBtn", "PGC", {}, "...");
    CtaFBtn = NuevoBotonRapido(PanelCuenta, "CtaFBtn", "PGC", {}, "...");
    lc->addWidget(new QLabel("Entre Cuenta:", PanelCuenta));
    lc->addWidget(CtaIEdit);
    lc->addWidget(CtaIBtn);
    lc->addWidget(new QLabel("Y Cuenta:", PanelCuenta));
    lc->addWidget(CtaFEdit);
    lc->addWidget(CtaFBtn);
    root->addWidget(PanelCuenta);

    PanelNivel = new QFrame(this);
    PanelNivel->setObjectName("PanelNivel");
    auto* ln = new QHBoxLayout(PanelNivel);
    NivelIEdit = edit("NivelIEdit");
    NivelFEdit = edit("NivelFEdit");
    // Takes the button members by reference and fills them in, so one lambda builds the up and
    // down pair for both levels.
    auto flechas = [this](QToolButton*& sig, QToolButton*& ant, const char* ns, const char* na) {
        auto* v = new QVBoxLayout;
        sig = NuevoBotonRapido(PanelNivel, ns, "", {}, u("▲"));
        ant = NuevoBotonRapido(PanelNivel, na, "", {}, u("▼"));
        v->addWidget(sig);
        v->addWidget(ant);
        return v;
    };
    ln->addWidget(new QLabel("De Nivel:", PanelNivel));
    ln->addWidget(NivelIEdit);
    ln->addLayout(
        flechas(NivelISiguienteBtn, NivelIAnteriorBtn, "NivelISiguienteBtn", "NivelIAnteriorBtn"));
    ln->addWidget(new QLabel("A Nivel:", PanelNivel));
    ln->addWidget(NivelFEdit);
    ln->addLayout(
        flechas(NivelFSiguienteBtn, NivelFAnteriorBtn, "NivelFSiguienteBtn", "NivelFAnteriorBtn"));
    root->addWidget(PanelNivel);

    PanelCentroCanal = new QFrame(this);
    PanelCentroCanal->setObjectName("PanelCentroCanal");
    auto* lcc = new QGridLayout(PanelCentroCanal);
    CanalesCheck = listaMarcas(PanelCentroCanal);
    CentrosCheck = listaMarcas(PanelCentroCanal);
    CentroLabel = new QLabel("Centros", PanelCentroCanal);
    MarcarCanalesBtn = new QPushButton("Marcar todos los Canales", PanelCentroCanal);
    DesmarcarCanalesBtn = new QPushButton("Desmarcar todos los Canales", PanelCentroCanal);
    MarcarCentrosBtn = new QPushButton("Marcar todos los Centros", PanelCentroCanal);
    DesmarcarCentrosBtn = new QPushButton("Desmarcar todos los Centros", PanelCentroCanal);
    lcc->addWidget(new QLabel("Canales:", PanelCentroCanal), 0, 0);
    lcc->addWidget(CanalesCheck, 0, 1);
    lcc->addWidget(MarcarCanalesBtn, 0, 2);
    lcc->addWidget(DesmarcarCanalesBtn, 0, 3);
    lcc->addWidget(CentroLabel, 1, 0);
    lcc->addWidget(CentrosCheck, 1, 1);
    lcc->addWidget(MarcarCentrosBtn, 1, 2);
    lcc->addWidget(DesmarcarCentrosBtn, 1, 3);
    CanalesCheck->setMaximumHeight(60);
    CentrosCheck->setMaximumHeight(60);
    root->addWidget(PanelCentroCanal);

    PanelExclusion = new QFrame(this);
    PanelExclusion->setObjectName("PanelExclusion");
    auto* le = new QHBoxLayout(PanelExclusion);
    MovimientosCheck = new QCheckBox(" Excluir Cuentas Sin Movimientos", PanelExclusion);
    Saldo0Check = new QCheckBox(" Excluir Cuentas Saldo 0", PanelExclusion);
    le->addWidget(MovimientosCheck);
    le->addWidget(Saldo0Check);
    root->addWidget(PanelExclusion);

    PanelBotones = new QFrame(this);
    auto* lb = new QHBoxLayout(PanelBotones);
    Botones = new TFrameBtnAceptarCancelar(PanelBotones);
    // The handlers close the dialog themselves.
    Botones->BtnAceptar->ModalResult = 0;
    Botones->BtnCancelar->ModalResult = 0;
    lb->addStretch();
    lb->addWidget(Botones);
    root->addWidget(PanelBotones);

    connect(CalendarioIBtn, &QToolButton::clicked, this,
            &TFichaFiltroContabilidad::CalendarioIBtnClick);
    connect(CalendarioFBtn, &QToolButton::clicked, this,
            &TFichaFiltroContabilidad::CalendarioFBtnClick);
    connect(CtaIBtn, &QToolButton::clicked, this, &TFichaFiltroContabilidad::CtaIBtnClick);
    connect(CtaFBtn, &QToolButton::clicked, this, &TFichaFiltroContabilidad::CtaFBtnClick);
    // textChanged also fires for setText(), so the minimum level follows an account set by code or
    // by the chart window as well as a typed one.
    connect(CtaIEdit, &QLineEdit::textChanged, this, &TFichaFiltroContabilidad::CtaIEditChange);
    connect(NivelISiguienteBtn, &QToolButton::clicked, this,
            &TFichaFiltroContabilidad::NivelISiguienteBtnClick);
    connect(NivelIAnteriorBtn, &QToolButton::clicked, this,
            &TFichaFiltroContabilidad::NivelIAnteriorBtnClick);
    connect(NivelFSiguienteBtn, &QToolButton::clicked, this,
            &TFichaFiltroContabilidad::NivelFSiguienteBtnClick);
    connect(NivelFAnteriorBtn, &QToolButton::clicked, this,
            &TFichaFiltroContabilidad::NivelFAnteriorBtnClick);
    connect(MarcarCanalesBtn, &QPushButton::clicked, this, [this] { marca(CanalesCheck, true); });
    connect(DesmarcarCanalesBtn, &QPushButton::clicked, this,
            [this] { marca(CanalesCheck, false); });
    connect(MarcarCentrosBtn, &QPushButton::clicked, this, [this] { marca(CentrosCheck, true); });
    connect(DesmarcarCentrosBtn, &QPushButton::clicked, this,
            [this] { marca(CentrosCheck, false); });
    connect(Botones->BtnAceptar, &QPushButton::clicked, this,
            &TFichaFiltroContabilidad::AplicarBtnClick);
    connect(Botones->BtnCancelar, &QPushButton::clicked, this,
            &TFichaFiltroContabilidad::CancelarBtnClick);
    setMinimumWidth(600);
    // A fixed size that follows the panels the caller leaves shown: hidden ones leave no gap.
    root->setSizeConstraint(QLayout::SetFixedSize);
}

// The lists are loaded on each show and not in the constructor, so marks set before the dialog is
// shown are lost.
void TFichaFiltroContabilidad::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaFiltroContabilidad::FormShow() {
    TFichaModuloDatos::CursorEspera();
    data::ClientDataSet& canales = FichaModuloDatos->CanalCDS;
    data::ClientDataSet& centros = FichaModuloDatos->CentroCDS;
    // The datasets are opened only if they are not active yet, and before their fields are looked
    // up below.
    if (!canales.Active()) canales.Open();
    if (!centros.Active()) centros.Open();
    auto llena = [](QListWidget* l, data::ClientDataSet& ds, const char* campo) {
        l->clear();
        data::Field& f = ds[campo];
        for (int i = 0; i < int(ds.VisibleRows().size()); ++i) {
            // Passing the list to the constructor appends the item and gives the list ownership of
            // it.
            auto* it = new QListWidgetItem(QString::fromStdString(ds.ValueAt(i, f).asString()), l);
            // An item shows a check box only once it has a check state, so it must be set even
            // when it starts unchecked.
            it->setCheckState(Qt::Unchecked);
        }
    };
    llena(CanalesCheck, canales, "ID_CANAL");
    llena(CentrosCheck, centros, "ID_CENTRO");
    // Starting marks: the first channel alone, if there is one, and further down all the centres.
    if (CanalesCheck->count() > 0) CanalesCheck->item(0)->setCheckState(Qt::Checked);
    MovimientosCheck->setChecked(true);
    if (FichaContabilidadMD) FichaContabilidadMD->FiltroSaldoCero = false;
    marca(CentrosCheck, true);
    TFichaModuloDatos::CursorNormal();
}

// Shared by both date buttons. It does nothing while the button is disabled or the field is
// read-only, which is how the constructor leaves the field, so a caller must make it editable for
// the calendar to open.
void TFichaFiltroContabilidad::calendario(QToolButton* b, QLineEdit* e, const QString& titulo) {
    if (!b->isEnabled() || e->isReadOnly()) return;
    DateTime actual;
    QDate inicial;
    // A text that does not parse leaves the starting date null instead of stopping the choice.
    if (data::TryStrToDateTime(e->text().toStdString(), actual))
        inicial = QDate(actual.year, actual.month, actual.day);
    const QDate d = EligeFecha(titulo, inicial);
    // An invalid date means nothing was chosen, and the field keeps its text.
    if (!d.isValid()) return;
    e->setText(d.toString("dd/MM/yyyy"));
    e->selectAll();
}

void TFichaFiltroContabilidad::CalendarioIBtnClick() {
    calendario(CalendarioIBtn, FIEdit, "Fecha Inicial.");
}

void TFichaFiltroContabilidad::CalendarioFBtnClick() {
    calendario(CalendarioFBtn, FFEdit, "Fecha Final.");
}

// Shared by both account buttons: it runs the TFichaPGC window, then takes the code from the
// tree's current item. With ambas set, the final account gets the same code, so choosing an
// initial account first gives a range of one account.
void TFichaFiltroContabilidad::cuenta(QToolButton* b, QLineEdit* e, bool ambas) {
    if (!b->isEnabled() || !e->isEnabled()) return;
    TFichaPGC* pgc = TFichaPGC::instancia();
    if (!pgc) return;
    // When EjecutaSelector is set it runs the window in place of the modal exec().
    if (EjecutaSelector)
        EjecutaSelector(*pgc);
    else
        pgc->exec();
    QTreeWidgetItem* n = pgc->PGCArbol->currentItem();
    if (!n) return;
    // Only node texts with a dot are passed to CodigoDeNodo(); other nodes give an empty code,
    // which clears the field.
    const QString codigo = n->text(0).contains('.') ? CodigoDeNodo(n->text(0)) : QString();
    e->setText(codigo);
    if (ambas) CtaFEdit->setText(codigo);
}

void TFichaFiltroContabilidad::CtaIBtnClick() {
    cuenta(CtaIBtn, CtaIEdit, true);
}

void TFichaFiltroContabilidad::CtaFBtnClick() {
    cuenta(CtaFBtn, CtaFEdit, false);
}

// Leaving the initial account copies it over the final one, so a different final account has to be
// entered afterwards.
void TFichaFiltroContabilidad::CtaIEditExit() {
    CtaFEdit->setText(CtaIEdit->text());
}

// The length of the account code is its level: "4300" sets both the minimum and the initial level
// to 4, and an empty account sets them to 0. Any level picked earlier is replaced.
void TFichaFiltroContabilidad::CtaIEditChange() {
    NivelMinimo = QString::number(CtaIEdit->text().size());
    NivelIEdit->setText(NivelMinimo);
}

void TFichaFiltroContabilidad::NivelISiguienteBtnClick() {
    NivelIEdit->setText(QString::number(NivelSiguiente(NivelIEdit->text().toInt())));
}

// Stops at the level of the initial account. The comparison is between texts, so both sides must
// be written as plain numbers, as QString::number() does.
void TFichaFiltroContabilidad::NivelIAnteriorBtnClick() {
    if (NivelIEdit->text() == NivelMinimo) return;
    NivelIEdit->setText(QString::number(NivelAnterior(NivelIEdit->text().toInt())));
}

void TFichaFiltroContabilidad::NivelFSiguienteBtnClick() {
    NivelFEdit->setText(QString::number(NivelSiguiente(NivelFEdit->text().toInt())));
}

// The final level stops going down once it equals the initial level.
void TFichaFiltroContabilidad::NivelFAnteriorBtnClick() {
    if (NivelFEdit->text() == NivelIEdit->text()) return;
    NivelFEdit->setText(QString::number(NivelAnterior(NivelFEdit->text().toInt())));
}

// Closes with 1 and stores nothing: the caller still has to call IncorporaDatosFiltro() or
// IncorporaListas().
void TFichaFiltroContabilidad::AplicarBtnClick() {
    done(1);
}

// 2 is not zero either, so a caller must compare the result with 1 rather than test it for being
// nonzero.
void TFichaFiltroContabilidad::CancelarBtnClick() {
    done(2);
}

// Copies the dialog's values into the shared ledger state, or does nothing if that module does not
// exist.
void TFichaFiltroContabilidad::IncorporaDatosFiltro() const {
    if (!FichaContabilidadMD) return;
    TFichaContabilidadMD& s = *FichaContabilidadMD;
    // Both dates first: a statement stopped by a wrong date leaves the state as it was.
    const DateTime desde = util::TextoAFecha(FIEdit->text().toStdString());
    const DateTime hasta = util::TextoAFecha(FFEdit->text().toStdString());
    s.FiltroFechaInicial = desde;
    s.FiltroFechaFinal = hasta;
    // A level text that is not a number is stored as 0, which is what toInt() returns on failure.
    s.FiltroNivelInicial = NivelIEdit->text().toInt();
    s.FiltroNivelFinal = NivelFEdit->text().toInt();
    s.FiltroSinMovimientos = MovimientosCheck->isChecked();
    // isHidden() tells whether the panel itself was hidden by the caller. isVisible() would also
    // be false once the dialog has closed, and the accounts would then be dropped. A hidden panel
    // clears both accounts, so none remain from an earlier statement.
    if (!PanelCuenta->isHidden()) {
        s.FiltroCuentaInicial = CtaIEdit->text();
        s.FiltroCuentaFinal = CtaFEdit->text();
    } else {
        s.FiltroCuentaInicial = QString();
        s.FiltroCuentaFinal = QString();
    }
    IncorporaListas();
}

// Stores the marked channels and centres alone, for callers that do not need the other values. No
// marks means an empty list here, not the "-1" of ListaMarcados().
void TFichaFiltroContabilidad::IncorporaListas() const {
    if (!FichaContabilidadMD) return;
    FichaContabilidadMD->FiltroCanales = marcados(*CanalesCheck);
    FichaContabilidadMD->FiltroCentros = marcados(*CentrosCheck);
}

// Keyboard access to the buttons: Enter on a date or account opens its chooser, and the up and
// down arrows step a level. Returning true consumes the key, so Enter does not go on to press the
// dialog's default button.
bool TFichaFiltroContabilidad::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
        if (enter && o == FIEdit) return CalendarioIBtnClick(), true;
        if (enter && o == FFEdit) return CalendarioFBtnClick(), true;
        if (enter && o == CtaIEdit) return CtaIBtnClick(), true;
        if (enter && o == CtaFEdit) return CtaFBtnClick(), true;
        if (o == NivelIEdit && k == Qt::Key_Up) return NivelISiguienteBtnClick(), true;
        if (o == NivelIEdit && k == Qt::Key_Down) return NivelIAnteriorBtnClick(), true;
        if (o == NivelFEdit && k == Qt::Key_Up) return NivelFSiguienteBtnClick(), true;
        if (o == NivelFEdit && k == Qt::Key_Down) return NivelFAnteriorBtnClick(), true;
    } else if (e->type() == QEvent::FocusOut && o == CtaIEdit) {
        // Not consumed: the event goes on to the base class and the field, which still needs it to
        // finish losing the focus.
        CtaIEditExit();
    }
    return TMiForm::eventFilter(o, e);
}

} // namespace valmo
