/*
 * Builds and runs the card that edits one fixed-asset element above a grid of its depreciation
 * quotas. Bound controls work on the current row of AmortizacionCDS, while the radio buttons, the
 * periodicity combo and the panels are not bound and are brought in line by MuestraElemento.
 * Moving to another row fires AfterScroll, which leads back to MuestraElemento and so refilters
 * the schedule. Creating the table, posting entries, saving and undoing are handed to the shared
 * TAmortizacionMD, which must exist before the card is built. Closing goes through done, where the
 * module can refuse it.
 */
#include "client/ledger/FichaConceptosAmortizacion.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ledger/AmortizacionMD.h"
#include "client/ledger/FichaAsientoEnlazado.h"
#include "client/ledger/FichaInventario.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

namespace valmo {

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Dereferences without a check, so the module has to exist whenever a handler runs. The destructor
// asks AmortizacionMD() directly instead, because there a null module is allowed for.
TAmortizacionMD& am() {
    return *AmortizacionMD();
}

const QColor kAzulClaro(174, 206, 255);

// Changes a copy of the widget's palette and touches just Base, the role Qt uses for the
// background of text entry widgets, so the text and selection colours stay as they were.
void colorea(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

} // namespace

TFichaConceptosAmortizacion::TFichaConceptosAmortizacion(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaConceptosAmortizacion");
    setWindowTitle(u("VALMO® ") + u("(Gestión de Amortizaciones)"));
    TAmortizacionMD& a = am();
    data::ClientDataSet& el = a.AmortizacionCDS;
    auto* root = new QVBoxLayout(this);

    auto* barra = new QHBoxLayout;
    IrABtn = new QPushButton(u("Ir A ..."), this);
    CursoresElemento = new TFrameCursores(this);
    barra->addWidget(IrABtn);
    barra->addWidget(CursoresElemento);
    barra->addStretch();
    FrameBtnInforme1 = new TFrameBtnInforme(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameBtnInforme1);
    barra->addWidget(FrameActDes1);
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    auto* g = new QGridLayout;
    // The column name doubles as the object name, so a control can be found by its field, for
    // example VIDA_UTIL. Renaming a column here therefore changes the object name too.
    auto edit = [&](const char* campo, bool soloLectura = false) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&el, campo);
        e->setReadOnly(soloLectura);
        e->setObjectName(campo);
        return e;
    };
    auto etiqueta = [&](const char* t) { return new QLabel(u(t), this); };
    ElementoEdit = edit("ID_ELEMENTO", true);
    DescripcionEdit = edit("DESCRIPCION");
    // Not typed by hand: the account changes through CuentaBtnClick, which writes the picked
    // account to the row and lets this control show it.
    CuentaEdit = edit("CUENTA_CONTABLE", true);
    CuentaBtn = NuevoBotonRapido(this, "CuentaBtn", u("Ver P.G.C."), {}, "...");
    FAdqEdit = edit("FECHA_ADQUISICION");
    VAdqEdit = edit("VALOR_ADQUISICION");
    VResidualEdit = edit("VALOR_RESIDUAL");
    CtaAmortEdit = edit("CTA_AMORTIZACION");
    CtaDotacionEdit = edit("CTA_DOTACION");
    VidaUtilEdit = edit("VIDA_UTIL");
    CoeficienteEdit = edit("COEFICIENTE");
    FacturaEdit = edit("ID_FACTURA");
    FBajaEdit = edit("FECHA_BAJA");
    FBajaBtn = NuevoBotonRapido(this, "FBajaBtn", u("Calendario"),
                                QIcon::fromTheme("x-office-calendar"), "...");
    CausaBajaEdit = edit("CAUSA_BAJA");
    CentroCombo = new data::DBLookupComboBox(this);
    CentroCombo->setDataSource(&el, "ID_CENTRO");
    CentroCombo->setListSource(&FichaModuloDatos->CentroCDS, "ID_CENTRO", "TITULO");
    ProveedorCombo = new data::DBLookupComboBox(this);
    ProveedorCombo->setDataSource(&el, "ID_PROVEEDOR");
    ProveedorCombo->setListSource(&FichaModuloDatos->ProveedorCDS, "ID_PROVEEDOR", "NOMBRE");
    ProveedorCombo->setToolTip(u("Pulse Supr para dejar vacío."));

    // f is the grid row and each ++f starts the next one. Labels sit in columns 0, 2 and 4 and
    // their fields in 1, 3 and 5; a long field spans the rest, as Descripción does from column 3
    // to 5.
    int f = 0;
    g->addWidget(etiqueta("Elemento"), f, 0);
    g->addWidget(ElementoEdit, f, 1);
    g->addWidget(etiqueta("Descripción"), f, 2);
    g->addWidget(DescripcionEdit, f, 3, 1, 3);
    ++f;
    g->addWidget(etiqueta("Cuenta"), f, 0);
    auto* cta = new QHBoxLayout;
    cta->addWidget(CuentaEdit);
    cta->addWidget(CuentaBtn);
    g->addLayout(cta, f, 1);
    g->addWidget(etiqueta("F. Adq:"), f, 2);
    g->addWidget(FAdqEdit, f, 3);
    g->addWidget(etiqueta("V. Adq:"), f, 4);
    g->addWidget(VAdqEdit, f, 5);
    ++f;
    g->addWidget(etiqueta("V. Residual:"), f, 0);
    g->addWidget(VResidualEdit, f, 1);
    g->addWidget(etiqueta("Cta. Amort:"), f, 2);
    g->addWidget(CtaAmortEdit, f, 3);
    g->addWidget(etiqueta("Cta. Dotación:"), f, 4);
    g->addWidget(CtaDotacionEdit, f, 5);
    ++f;
    g->addWidget(etiqueta("Centro:"), f, 0);
    g->addWidget(CentroCombo, f, 1);
    g->addWidget(etiqueta("Nº Factura:"), f, 2);
    g->addWidget(FacturaEdit, f, 3);
    g->addWidget(etiqueta("Proveedor:"), f, 4);
    g->addWidget(ProveedorCombo, f, 5);
    ++f;
    MetodoGroup = new QGroupBox(u(" Método de Amortización "), this);
    auto* mg = new QHBoxLayout(MetodoGroup);
    const char* nombres[] = {"Metodo Lineal", "Por Coeficiente", "Digitos Crecientes",
                             "Digitos Decrecientes"};
    // The button's index is the number stored in TIPO_METODO, and panelesMetodo tests it too: 0 is
    // the linear method, 1 the coefficient, 2 and 3 the two digit methods. Reordering the names
    // would change the meaning of rows already saved.
    for (int i = 0; i < 4; ++i) {
        Metodos[i] = new QRadioButton(u(nombres[i]), MetodoGroup);
        mg->addWidget(Metodos[i]);
        connect(Metodos[i], &QRadioButton::clicked, this, [this, i] { MetodoClick(i); });
    }
    g->addWidget(MetodoGroup, f, 0, 1, 6);
    ++f;
    VidaUtilPanel = new QWidget(this);
    auto* vl = new QHBoxLayout(VidaUtilPanel);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->addWidget(new QLabel(u("Vida Útil :"), VidaUtilPanel));
    // The edit was created with the card as parent; adding it to this panel's layout makes Qt
    // reparent it to the panel. That is why panelesMetodo hides it together with its label and
    // buttons. The coefficient edit below works in the same way.
    vl->addWidget(VidaUtilEdit);
    VidaMasBtn = NuevoBotonRapido(VidaUtilPanel, "VidaMasBtn", {}, {}, "+");
    VidaMenosBtn = NuevoBotonRapido(VidaUtilPanel, "VidaMenosBtn", {}, {}, "-");
    vl->addWidget(VidaMasBtn);
    vl->addWidget(VidaMenosBtn);
    PeriodicidadCombo = new QComboBox(VidaUtilPanel);
    PeriodicidadCombo->addItems({u("meses"), u("años")});
    vl->addWidget(PeriodicidadCombo);
    g->addWidget(VidaUtilPanel, f, 0, 1, 3);
    CoeficientePanel = new QWidget(this);
    auto* cl = new QHBoxLayout(CoeficientePanel);
    cl->setContentsMargins(0, 0, 0, 0);
    CoeficienteLabel = new QLabel(u("Coeficiente :"), CoeficientePanel);
    cl->addWidget(CoeficienteLabel);
    cl->addWidget(CoeficienteEdit);
    g->addWidget(CoeficientePanel, f, 3, 1, 3);
    ++f;
    g->addWidget(etiqueta("F. Baja:"), f, 0);
    auto* fb = new QHBoxLayout;
    fb->addWidget(FBajaEdit);
    fb->addWidget(FBajaBtn);
    g->addLayout(fb, f, 1);
    g->addWidget(etiqueta("Causa Baja:"), f, 2);
    g->addWidget(CausaBajaEdit, f, 3, 1, 3);
    root->addLayout(g);

    auto* tb = new QHBoxLayout;
    CursoresCuota = new TFrameCursores(this);
    FrameMarcas1 = new TFrameMarcas(this);
    CreaTablaBtn = new QPushButton(u("Crea Tabla de Amortización"), this);
    GeneraAsientosBtn = new QPushButton(u("Genera Asientos de Amortización"), this);
    EliminaTablaBtn = new QPushButton(u("Elimina Tabla de Amortización"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{CursoresCuota, FrameMarcas1, CreaTablaBtn,
                                                      GeneraAsientosBtn, EliminaTablaBtn})
        tb->addWidget(w);
    tb->addStretch();
    root->addLayout(tb);

    data::ClientDataSet& c = a.ConceptoAmortCDS;
    CuotasGrid = new data::DBGrid(this);
    CuotasGrid->setObjectName("CuotasGrid");
    CuotasGrid->model()->sortByTitle = false;
    CuotasGrid->addsRows = false; // rows come from their commands, cells are edited
    CuotasGrid->setDataSet(&c);
    // The order matters: the double-click handler below tests for column 5, which is ID_ASIENTO
    // when counted from 0. Inserting or moving a column means changing that number as well.
    CuotasGrid->model()->setColumns({{"SELECCIONADO", u("S"), true},
                                     {"CUOTA", u("Cuota")},
                                     {"CUOTA_DOTACION", u("Cuota Dotación")},
                                     {"AMORTIZACION_ACUMULADA", u("Amortización Acumulada")},
                                     {"VALOR_NETO", u("Valor Neto")},
                                     {"ID_ASIENTO", u("Asiento"), true}});
    CuotasGrid->model()->setMarkField("SELECCIONADO");
    // A row whose CUOTA is null cannot be marked from the grid.
    CuotasGrid->model()->markAllowed = [](data::ClientDataSet& d) { return !d["CUOTA"].IsNull(); };
    CuotasGrid->setItemDelegate(new TDelegadoAmortizacion(CuotasGrid, {}, 0));
    CuotasGrid->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(CuotasGrid, 1);
    resize(900, 640);

    // Moving between elements needs the callback, because half of the card is filled by hand in
    // MuestraElemento. The quota cursor gets an empty one, since the grid already follows its data
    // set.
    CursoresElemento->Enlaza(el, [this] { MuestraElemento(); });
    CursoresCuota->Enlaza(c, {});
    // These are the widgets whose keys eventFilter handles. A new key shortcut there has no effect
    // until its widget is added to this list.
    for (QWidget* w : {static_cast<QWidget*>(FAdqEdit), static_cast<QWidget*>(FBajaEdit),
                       static_cast<QWidget*>(CtaAmortEdit), static_cast<QWidget*>(CtaDotacionEdit),
                       static_cast<QWidget*>(VidaUtilEdit), static_cast<QWidget*>(ProveedorCombo)})
        w->installEventFilter(this);
    connect(IrABtn, &QPushButton::clicked, this, &TFichaConceptosAmortizacion::IrABtnClick);
    connect(CuentaBtn, &QToolButton::clicked, this, &TFichaConceptosAmortizacion::CuentaBtnClick);
    connect(FBajaBtn, &QToolButton::clicked, this, &TFichaConceptosAmortizacion::FBajaCalendario);
    connect(VidaMasBtn, &QToolButton::clicked, this, &TFichaConceptosAmortizacion::VidaMasBtnClick);
    connect(VidaMenosBtn, &QToolButton::clicked, this,
            &TFichaConceptosAmortizacion::VidaMenosBtnClick);
    connect(PeriodicidadCombo, &QComboBox::activated, this,
            &TFichaConceptosAmortizacion::PeriodicidadChange);
    // The second argument of Marca selects the operation, one per button of the frame: 0 marks, 1
    // inverts and 2 unmarks.
    connect(FrameMarcas1->MarcarBtn, &QToolButton::clicked, this,
            [this] { TAmortizacionMD::Marca(am().ConceptoAmortCDS, 0); });
    connect(FrameMarcas1->InvertirBtn, &QToolButton::clicked, this,
            [this] { TAmortizacionMD::Marca(am().ConceptoAmortCDS, 1); });
    connect(FrameMarcas1->DesmarcarBtn, &QToolButton::clicked, this,
            [this] { TAmortizacionMD::Marca(am().ConceptoAmortCDS, 2); });
    connect(CreaTablaBtn, &QPushButton::clicked, this,
            &TFichaConceptosAmortizacion::CreaTablaBtnClick);
    connect(GeneraAsientosBtn, &QPushButton::clicked, this,
            &TFichaConceptosAmortizacion::GeneraAsientosBtnClick);
    connect(EliminaTablaBtn, &QPushButton::clicked, this,
            &TFichaConceptosAmortizacion::EliminaTablaBtnClick);
    connect(CuotasGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.column() == 5) AsientoBtnClick();
    });
    connect(FrameBtnInforme1->SalirBtn, &QToolButton::clicked, this,
            &TFichaConceptosAmortizacion::InformeBtnClick);
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaConceptosAmortizacion::AplicarCambiosBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaConceptosAmortizacion::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
    // The schedule follows the element shown.
    el.AfterScroll = [this](data::ClientDataSet&) {
        if (isVisible() && !mostrando_) MuestraElemento();
    };
}

// Without this the data set would go on calling a lambda that points to a destroyed card at its
// next scroll. The module may already be gone at shutdown, hence the null test.
TFichaConceptosAmortizacion::~TFichaConceptosAmortizacion() {
    if (TAmortizacionMD* a = AmortizacionMD()) a->AmortizacionCDS.AfterScroll = nullptr;
}

// Qt also sends a show event when a minimised window is restored, so FormShow can run several
// times in the life of one card and must bear being repeated.
void TFichaConceptosAmortizacion::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Opens the suppliers first, because the supplier combo takes its names from them, and then places
// the element data set. With that set closed or empty it stops there, and the unbound controls are
// left as they were.
void TFichaConceptosAmortizacion::FormShow() {
    TAmortizacionMD& a = am();
    data::ClientDataSet& p = FichaModuloDatos->ProveedorCDS;
    if (!p.Active()) p.Open();
    data::ClientDataSet& el = a.AmortizacionCDS;
    if (!el.Active() || el.IsEmpty()) return;
    // Filtering and locating can both scroll the data set. The flag keeps AfterScroll from
    // redrawing the card for those intermediate rows, and the single call after it is cleared
    // draws the final one.
    mostrando_ = true;
    a.FiltraCuenta(true);
    // A negative ElementoMostrar means that no element was asked for, and the card stays on the
    // current row. Zero counts as a real element number.
    if (a.ElementoMostrar >= 0) el.Locate("ID_ELEMENTO", Value(a.ElementoMostrar));
    mostrando_ = false;
    MuestraElemento();
}

// Fills by hand what is not bound to a field. It runs on show, after a scroll, from the element
// cursors and after an undo, so it reads the row afresh and writes nothing to the element's
// fields.
void TFichaConceptosAmortizacion::MuestraElemento() {
    TAmortizacionMD& a = am();
    data::ClientDataSet& el = a.AmortizacionCDS;
    if (!el.Active() || el.IsEmpty()) return;
    a.SeleccionaActual();
    a.FiltraElemento(true);
    // A null method is shown as 0, the linear one, and a null periodicity below as 1, years. These
    // are display defaults: the row keeps its nulls until the user chooses. A method outside 0 to
    // 3 leaves the radio buttons untouched, as the index must stay within Metodos.
    const int metodo = el["TIPO_METODO"].IsNull() ? 0 : el["TIPO_METODO"].AsInteger();
    if (metodo >= 0 && metodo < 4) Metodos[metodo]->setChecked(true);
    PeriodicidadCombo->setCurrentIndex(
        el["TIPO_PERIODICIDAD"].IsNull() ? 1 : el["TIPO_PERIODICIDAD"].AsInteger());
    panelesMetodo(metodo);
    // State B marks a retired element. With it the retirement date and cause turn white and can be
    // edited, and the table can no longer be created; with another state both fields are blue and
    // locked and the button works.
    const bool baja = el["ESTADO"].AsString() == "B";
    FBajaEdit->setReadOnly(!baja);
    CausaBajaEdit->setEnabled(baja);
    colorea(FBajaEdit, baja ? Qt::white : kAzulClaro);
    colorea(CausaBajaEdit, baja ? Qt::white : kAzulClaro);
    CreaTablaBtn->setEnabled(!baja);
}

// Method 0 shows the useful life with its months or years combo, method 1 shows the coefficient
// alone, and methods 2 and 3 show the useful life without the combo.
void TFichaConceptosAmortizacion::panelesMetodo(int metodo) {
    const bool coef = metodo == 1;
    CoeficientePanel->setVisible(coef);
    VidaUtilPanel->setVisible(!coef);
    PeriodicidadCombo->setVisible(metodo == 0);
}

// Connected to clicked, which Qt emits for the user's clicks but not for setChecked, so
// MuestraElemento can set the radio buttons without putting the row in edit mode. The change is
// left unposted here.
void TFichaConceptosAmortizacion::MetodoClick(int metodo) {
    data::ClientDataSet& el = am().AmortizacionCDS;
    if (el.IsEmpty()) return;
    el.Edit();
    el["TIPO_METODO"].SetAsInteger(metodo);
    panelesMetodo(metodo);
}

// The combo's index is the stored value: 0 for months, 1 for years. The signal is activated, which
// setCurrentIndex does not raise, so showing an element does not come back here. Unlike
// MetodoClick, this posts at once.
void TFichaConceptosAmortizacion::PeriodicidadChange(int indice) {
    data::ClientDataSet& el = am().AmortizacionCDS;
    if (el.IsEmpty()) return;
    el.Edit();
    el["TIPO_PERIODICIDAD"].SetAsInteger(indice);
    el.Post();
}

// A null life counts as 0, so the first press gives 1, and a life of 10 becomes 11. At INT_MAX it
// returns before adding, since signed overflow is undefined. The Up key in the life field comes
// here as well.
void TFichaConceptosAmortizacion::VidaMasBtnClick() {
    data::ClientDataSet& el = am().AmortizacionCDS;
    if (el.IsEmpty()) return;
    const int v = el["VIDA_UTIL"].IsNull() ? 0 : el["VIDA_UTIL"].AsInteger();
    if (v == INT_MAX) return;
    el.Edit();
    el["VIDA_UTIL"].SetAsInteger(v + 1);
}

void TFichaConceptosAmortizacion::VidaMenosBtnClick() {
    data::ClientDataSet& el = am().AmortizacionCDS;
    if (el.IsEmpty()) return;
    const int v = el["VIDA_UTIL"].IsNull() ? 0 : el["VIDA_UTIL"].AsInteger();
    if (v == 1) return;
    el.Edit();
    el["VIDA_UTIL"].SetAsInteger(v - 1);
}

// An empty string from the picker means that nothing was chosen. The row goes into edit mode after
// that test, so cancelling leaves no open edit behind.
void TFichaConceptosAmortizacion::CuentaBtnClick() {
    const QString c = EligeCuentaDelPGC(this);
    data::ClientDataSet& el = am().AmortizacionCDS;
    if (c.isEmpty() || el.IsEmpty()) return;
    el.Edit();
    el["CUENTA_CONTABLE"].SetAsString(c.toStdString());
}

namespace {
// Shared by both date fields. The calendar starts on the stored date, or receives an invalid QDate
// when the field is null. An invalid result leaves the row untouched; a valid one is written as
// year, month and day without a time.
void fecha(const char* campo, const QString& titulo) {
    data::ClientDataSet& el = am().AmortizacionCDS;
    if (el.IsEmpty()) return;
    QDate inicial;
    if (!el[campo].IsNull()) {
        const DateTime d = el[campo].AsDateTime();
        inicial = QDate(d.year, d.month, d.day);
    }
    const QDate d = EligeFecha(u("VALMO -- ") + titulo, inicial);
    if (!d.isValid()) return;
    el.Edit();
    el[campo].SetAsDateTime(DateTime{d.year(), d.month(), d.day()});
}
} // namespace

void TFichaConceptosAmortizacion::FAdqCalendario() {
    fecha("FECHA_ADQUISICION", u("Fecha Adquisición del Inmovilizado."));
}

void TFichaConceptosAmortizacion::FBajaCalendario() {
    // The read-only flag set by MuestraElemento doubles as the permission here, so neither the
    // button nor Enter opens the calendar for an element that is not retired.
    if (FBajaEdit->isReadOnly()) return;
    fecha("FECHA_BAJA", u("Fecha Baja del Inmovilizado."));
}

// Gives single fields their own keys: Enter opens a calendar or the account picker, Up and Down
// change the useful life, Delete empties the supplier. Returning true consumes the key; otherwise
// an Enter could travel on to the dialog and press its default button.
bool TFichaConceptosAmortizacion::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
        if (enter && o == FAdqEdit) return FAdqCalendario(), true;
        if (enter && o == FBajaEdit) return FBajaCalendario(), true;
        data::ClientDataSet& el = am().AmortizacionCDS;
        // One branch serves both account fields and picks the column from the widget that has the
        // key. Enter is consumed even when the picker is cancelled; on an empty data set it passes
        // to the base class.
        if (enter && (o == CtaAmortEdit || o == CtaDotacionEdit) && !el.IsEmpty()) {
            const QString c = EligeCuentaDelPGC(this);
            if (!c.isEmpty()) {
                el.Edit();
                el[o == CtaAmortEdit ? "CTA_AMORTIZACION" : "CTA_DOTACION"].SetAsString(
                    c.toStdString());
            }
            return true;
        }
        if (o == VidaUtilEdit && k == Qt::Key_Up) return VidaMasBtnClick(), true;
        if (o == VidaUtilEdit && k == Qt::Key_Down) return VidaMenosBtnClick(), true;
        if (o == ProveedorCombo && k == Qt::Key_Delete && !el.IsEmpty()) {
            el.Edit();
            // Clear stores a null, not an empty or zero supplier. This is how the combo's tooltip
            // promise is kept.
            el["ID_PROVEEDOR"].Clear();
            return true;
        }
    }
    return TMiForm::eventFilter(o, e);
}

void TFichaConceptosAmortizacion::IrABtnClick() {
    QString t;
    if (PideDato(u("Gestión de Amortizaciones"), u("¿Número de Elemento?"), t)) am().IrAElemento(t);
}

void TFichaConceptosAmortizacion::CreaTablaBtnClick() {
    am().CreaTabla();
}

void TFichaConceptosAmortizacion::GeneraAsientosBtnClick() {
    am().GeneraAsientos(this);
}

void TFichaConceptosAmortizacion::EliminaTablaBtnClick() {
    am().EliminaTabla();
}

// Opens the entry of the current quota, reached by a double click in the entry column. A quota
// without an entry number is ignored, and one from another financial year gets a warning in place
// of the viewer.
void TFichaConceptosAmortizacion::AsientoBtnClick() {
    data::ClientDataSet& c = am().ConceptoAmortCDS;
    if (c.IsEmpty() || c["ID_ASIENTO"].IsNull()) return;
    data::ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
    // With no financial year open this is 0, so a quota of year 8, say, is refused. A null year on
    // the quota is refused by the test below before the numbers are compared.
    const int actual = ej.Active() && !ej.IsEmpty() ? ej["ID_EJERCICIO"].AsInteger() : 0;
    if (c["ID_EJERCICIO"].IsNull() || c["ID_EJERCICIO"].AsInteger() != actual) {
        MuestraMensaje(u("Este Asiento NO PERTENECE al EJERCICIO en curso"), u("VALMO. Aviso"),
                       IDI_WARNING);
        return;
    }
    const QVariant canal = FichaModuloDatos->CanalDesde;
    const int n = c["ID_ASIENTO"].AsInteger();
    const int k = canal.isValid() ? canal.toInt() : 0;
    // A replacement viewer takes over completely, and the real dialog is then not built. It
    // receives the same two numbers, with channel 0 when CanalDesde holds no value.
    if (VerAsiento) return VerAsiento(this, n, k);
    TFichaAsientoEnlazado f(this);
    f.AsientoEnlazado = n;
    f.CanalEnlazado = k;
    f.exec();
}

void TFichaConceptosAmortizacion::AplicarCambiosBtnClick() {
    am().GuardaFicha(this);
}

void TFichaConceptosAmortizacion::DeshacerBtnClick() {
    am().Deshaz();
    // Undoing can change the method, periodicity or state of the row. The radio buttons, combo,
    // panels and colours are not bound to those fields, so they have to be filled again.
    MuestraElemento();
}

void TFichaConceptosAmortizacion::InformeBtnClick() {
    am().Informe(this);
}

// QDialog sends close and Escape here by way of reject. Returning without calling the base class
// keeps the window open, which is how a refusal takes effect.
void TFichaConceptosAmortizacion::done(int r) {
    TAmortizacionMD& a = am();
    // Some handlers, such as MetodoClick, leave the row in edit mode. That edit is dealt with
    // before PermiteSalir is asked, so the question is put with no half-made change pending in the
    // row.
    a.AmortizacionCDS.CheckBrowseMode();
    if (!a.PermiteSalir()) return;
    // Comes after the permission: if the user stays, the card still needs its filters. Once it
    // closes, other users of the shared data sets should not find them narrowed to one element.
    a.QuitaFiltros();
    TMiForm::done(r);
}

} // namespace valmo
