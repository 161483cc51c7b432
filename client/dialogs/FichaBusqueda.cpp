/*
 * Searches a caller's dataset by the field of the current tab and leaves its cursor on the match.
 * A preparation method binds the dataset, fields, captions and text-tab mask, the dialog runs
 * modally, and the search button either locates a number or scans rows for text. The dataset is
 * borrowed through ds_, so it must stay alive while searches can run. The shared instance carries
 * the last tab and typed texts from one opening to the next, while continuar_, mirrored by the
 * check box, decides whether a text scan starts at the first row or after the current one.
 */
#include "client/dialogs/FichaBusqueda.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Field.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace valmo {

namespace {

TFichaBusqueda* gInstancia = nullptr;

// Positions here match those in kEtiquetas and the field order passed by the default preparations,
// which take the first two or three entries with mid().
const QStringList kPestannas = {QStringLiteral("Por &código"), QStringLiteral("Por &nombre"),
                                QStringLiteral("Por NI&F")};
const QStringList kEtiquetas = {QStringLiteral("Código:"), QStringLiteral("Nombre:"),
                                QStringLiteral("NIF/CIF:")};

// The letter after "&" in a caption, upper-cased.
QChar Acelerador(const QString& caption) {
    // Gives a null character when there is no "&" or nothing follows it; "Por NI&F" gives 'F'.
    const int i = int(caption.indexOf('&'));
    return i >= 0 && i + 1 < caption.size() ? caption[i + 1].toUpper() : QChar();
}

} // namespace

TFichaBusqueda::TFichaBusqueda(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FichaBusqueda"));
    setWindowTitle(QStringLiteral("VALMO®. Buscar..."));
    setWindowFlag(Qt::Tool);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(217, 232, 255));
    setPalette(p);

    auto* root = new QVBoxLayout(this);
    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName("TabControl1");
    TabControl1->setDrawBase(true);
    root->addWidget(TabControl1);
    auto* g = new QGridLayout;
    Label1 = new QLabel(QStringLiteral("Código:"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setMaxLength(32);
    CheckBox1 = new QCheckBox(QStringLiteral("B&uscar Siguiente"), this);
    RB_Contenga = new QRadioButton(QStringLiteral("Que c&ontenga"), this);
    RB_Empiece = new QRadioButton(QStringLiteral("Que e&mpiece por"), this);
    RB_Contenga->setChecked(true);
    g->addWidget(Label1, 0, 0);
    g->addWidget(Edit1, 0, 1, 1, 2);
    g->addWidget(CheckBox1, 1, 1);
    g->addWidget(RB_Contenga, 2, 1);
    g->addWidget(RB_Empiece, 2, 2);
    root->addLayout(g);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    // "&Buscar" searches and keeps the dialog open.
    FrameBtnAceptarCancelar1->BtnAceptar->setText(QStringLiteral("&Buscar"));
    FrameBtnAceptarCancelar1->BtnAceptar->ModalResult = 0;
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);

    // The tabs go in before currentChanged is connected, because adding the first tab to an empty
    // bar emits that signal and would run the tab-change handler too early.
    for (int i = 0; i < 3; ++i)
        TabControl1->addTab(kPestannas[i]);
    campos_ = {QString(), QString(), QString()};
    etiquetas_ = kEtiquetas;
    textos_ = {QString(), QString(), QString()};
    ReconstruyeAceleradores();

    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaBusqueda::BtnAceptarClick);
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) {
        FrameBtnAceptarCancelar1->BtnAceptar->setEnabled(!t.isEmpty());
    });
    // Runs when the user toggles the box. Code that sets the box itself blocks this signal and
    // assigns continuar_ directly, so focus and selection are not disturbed.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        continuar_ = on;
        Edit1->setFocus();
        Edit1->selectAll();
    });
    connect(TabControl1, &QTabBar::currentChanged, this, [this](int i) {
        // While Prepara rebuilds the bar, tab indexes change without the user leaving a tab;
        // saving Edit1 then would store its text under the wrong one.
        if (cambiando_) return;
        // The text typed on the tab being left is remembered for it.
        if (actual_ >= 0 && actual_ < textos_.size()) textos_[actual_] = Edit1->text();
        actual_ = i;
        RefrescaPestanna();
    });
    // Key preview: the dialog sees the keys of every control first.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // findChildren does not include the dialog itself, so it needs its own filter.
    installEventFilter(this);
}

TFichaBusqueda* TFichaBusqueda::instancia() {
    if (!gInstancia) gInstancia = new TFichaBusqueda;
    return gInstancia;
}

// Must run after the tabs change. One character is stored per tab, a null one where the caption
// has no accelerator, so a position in aceleradores_ is also a tab index. textos_ is lengthened
// but not shortened, which lets the third tab's text survive a two-tab search.
void TFichaBusqueda::ReconstruyeAceleradores() {
    aceleradores_.clear();
    for (int i = 0; i < TabControl1->count(); ++i)
        aceleradores_ += Acelerador(TabControl1->tabText(i));
    while (textos_.size() < TabControl1->count())
        textos_ << QString();
}

// Common path of the preparations. Bit i of mascara marks tab i as a text tab: 6 is binary 110, so
// tab 0 takes a code and tabs 1 and 2 take text. The number of tabs follows campos; a missing
// caption or label becomes an empty string.
void TFichaBusqueda::Prepara(data::ClientDataSet& ds, const QStringList& campos,
                             const QStringList& pestannas, const QStringList& etiquetas,
                             int mascara) {
    ds_ = &ds;
    mascara_ = mascara;
    cambiando_ = true;
    while (TabControl1->count() > 0)
        TabControl1->removeTab(0);
    for (int i = 0; i < campos.size(); ++i)
        TabControl1->addTab(pestannas.value(i));
    campos_ = campos;
    etiquetas_ = etiquetas;
    ReconstruyeAceleradores();
    // A remembered tab that does not exist in this set falls back to the second tab, or to the
    // first if there is just one. After closing on tab 2 of a three-tab search, a two-tab search
    // opens on tab 1.
    if (recordada_ < 0 || recordada_ >= campos.size()) recordada_ = campos.size() > 1 ? 1 : 0;
    TabControl1->setCurrentIndex(recordada_);
    cambiando_ = false;
    // Set by hand because the tab-change handler was held off by cambiando_; otherwise the next
    // change would save the text under a stale index.
    actual_ = recordada_;
    RefrescaPestanna();
    // A newly prepared search starts from the first row, whatever the previous one left behind.
    continuar_ = false;
    CheckBox1->blockSignals(true);
    CheckBox1->setChecked(false);
    CheckBox1->blockSignals(false);
}

// Mask 2 is binary 10: the code tab looks up a number and the name tab scans text.
void TFichaBusqueda::PreparaLista(data::ClientDataSet& ds, const QString& codigo,
                                  const QString& nombre) {
    // The default tabs keep the texts typed last time.
    Prepara(ds, {codigo, nombre}, kPestannas.mid(0, 2), kEtiquetas.mid(0, 2), 2);
}

void TFichaBusqueda::PreparaTercero(data::ClientDataSet& ds, const QString& codigo,
                                    const QString& nombre, const QString& nif) {
    Prepara(ds, {codigo, nombre, nif}, kPestannas.mid(0, 3), kEtiquetas.mid(0, 3), 6);
}

void TFichaBusqueda::PreparaArray(data::ClientDataSet& ds, const QStringList& campos,
                                  const QStringList& pestannas, const QStringList& etiquetas,
                                  int mascara) {
    // Another set of tabs: the texts of the default ones do not apply.
    textos_.clear();
    // Opens like the other entry points: the remembered tab when it exists.
    Prepara(ds, campos, pestannas, etiquetas, mascara);
}

void TFichaBusqueda::BuscaEnLista(data::ClientDataSet& ds, const QString& codigo,
                                  const QString& nombre) {
    PreparaLista(ds, codigo, nombre);
    exec();
}

void TFichaBusqueda::BuscaTercero(data::ClientDataSet& ds, const QString& codigo,
                                  const QString& nombre, const QString& nif) {
    PreparaTercero(ds, codigo, nombre, nif);
    exec();
}

void TFichaBusqueda::BuscaEnArray(data::ClientDataSet& ds, const QStringList& campos,
                                  const QStringList& pestannas, const QStringList& etiquetas,
                                  int mascara) {
    PreparaArray(ds, campos, pestannas, etiquetas, mascara);
    exec();
}

// Brings the widgets into line with the current tab. The scan options apply to text tabs alone, so
// code tabs hide them.
void TFichaBusqueda::RefrescaPestanna() {
    const int i = TabControl1->currentIndex();
    const bool texto = i >= 0 && EsPestannaTexto(i);
    CheckBox1->setVisible(texto);
    RB_Contenga->setVisible(texto);
    RB_Empiece->setVisible(texto);
    Label1->setText(etiquetas_.value(i));
    Edit1->setText(textos_.value(i));
    Edit1->selectAll();
    // setText emits textChanged only when the text differs, so the button state is set here as
    // well.
    FrameBtnAceptarCancelar1->BtnAceptar->setEnabled(!Edit1->text().isEmpty());
    // Before the dialog is visible, focusing is left to showEvent.
    if (Edit1->isVisible()) Edit1->setFocus();
}

void TFichaBusqueda::CambiaPestanna(int i) {
    const int n = TabControl1->count();
    if (n == 0) return;
    // Wraps both ways. The extra n is needed because the remainder of a negative number is
    // negative: with three tabs, -1 becomes 2 and 3 becomes 0.
    TabControl1->setCurrentIndex(((i % n) + n) % n);
}

void TFichaBusqueda::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    Edit1->setFocus();
    Edit1->selectAll();
}

// Scans row by row, comparing upper-cased text so that case does not matter, and skips null
// fields. Stops on the first match; without one, the cursor returns to the row it was on. ds_ must
// be set, which BtnAceptarClick checks first.
bool TFichaBusqueda::BuscaTexto(const QString& buscado) {
    data::ClientDataSet& ds = *ds_;
    const QString texto = buscado.toUpper();
    const data::Bookmark antes = ds.GetBookmark();
    const std::string campo = campos_.value(TabControl1->currentIndex()).toStdString();
    data::Field& f = ds.FieldByName(campo);
    const bool empieza = RB_Empiece->isChecked();
    bool hallado = false;
    ds.DisableControls();
    try {
        // Continuing steps past the current row first, or the scan would find the previous match
        // again.
        if (continuar_)
            ds.Next();
        else
            ds.First();
        while (!ds.Eof()) {
            if (!f.IsNull()) {
                const int at = int(QString::fromStdString(f.AsString()).toUpper().indexOf(texto));
                // indexOf gives the first occurrence, so position 0 means the field starts with
                // the text. Searching "ana" finds "Mariana" at 4, which satisfies "contains" but
                // not "starts with".
                if (at >= 0 && (!empieza || at == 0)) {
                    hallado = true;
                    break;
                }
            }
            ds.Next();
        }
        if (!hallado) ds.GotoBookmark(antes);
    } catch (...) {
        // Controls are enabled again on the exception path too, so a failure during the scan does
        // not leave them disabled.
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
    return hallado;
}

void TFichaBusqueda::BtnAceptarClick() {
    if (!ds_) return;
    const int i = TabControl1->currentIndex();
    const QString texto = Edit1->text();
    bool hallado = false;
    if (i >= 0 && !EsPestannaTexto(i)) {
        // Code tabs: a non-negative whole number, leading zeros allowed.
        bool esNumero = !texto.isEmpty();
        // isDigit also accepts digits of other scripts, hence the limit to ASCII. Signs, spaces
        // and letters make the text a non-number.
        for (QChar c : texto)
            esNumero = esNumero && c.isDigit() && c.unicode() < 128;
        bool ok = false;
        // "007" becomes 7. A number too large for 64 bits clears ok, and the search then ends as
        // not found without touching the dataset.
        const qlonglong codigo = esNumero ? texto.toLongLong(&ok) : -1;
        if (esNumero && ok)
            hallado = ds_->Locate(campos_.value(i).toStdString(), Value(std::int64_t(codigo)));
    } else if (i >= 0) {
        hallado = BuscaTexto(texto);
    }
    Edit1->setFocus();
    Edit1->selectAll();
    // continuar_ is assigned below together with the box. After a match the next text search goes
    // on from that row; after a miss it starts over at the first.
    CheckBox1->blockSignals(true);
    if (hallado) {
        CheckBox1->setChecked(true);
        continuar_ = true;
    } else {
        MuestraMensaje(QStringLiteral("No se encontró el registro especificado."), windowTitle(),
                       IDI_INFORMATION);
        continuar_ = false;
        CheckBox1->setChecked(false);
    }
    CheckBox1->blockSignals(false);
}

void TFichaBusqueda::Acabado() {
    recordada_ = TabControl1->currentIndex();
    if (recordada_ >= 0 && recordada_ < textos_.size()) textos_[recordada_] = Edit1->text();
}

// Accepting and rejecting a QDialog both end here, so the tab and its text are remembered
// whichever way it closes.
void TFichaBusqueda::done(int r) {
    Acabado();
    QDialog::done(r);
}

// Handles Ctrl+Tab and the tabs' Alt letters before the focused control does. Qt sends
// ShortcutOverride ahead of the key press; accepting it keeps the key from firing a shortcut and
// has it delivered as a KeyPress, which is where the tab changes.
bool TFichaBusqueda::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return QDialog::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const auto mods = k->modifiers();
    // Shift+Tab usually arrives as Key_Backtab, so both key codes are recognised.
    const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
    if ((mods & Qt::ControlModifier) && tab) {
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        const bool atras = (mods & Qt::ShiftModifier) || k->key() == Qt::Key_Backtab;
        CambiaPestanna(TabControl1->currentIndex() + (atras ? -1 : 1));
        return true;
    }
    // Ctrl together with Alt is left out because AltGr can be reported as that pair, and it is
    // used to type characters.
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) {
        const QString t = QKeySequence(k->key()).toString();
        // Named keys such as "Home" give longer strings and are passed over. The letter-or-number
        // test also keeps the null placeholders in aceleradores_ from matching.
        if (t.size() == 1 && t[0].isLetterOrNumber()) {
            const int i = int(aceleradores_.indexOf(t[0].toUpper()));
            if (i >= 0) {
                // The tab's letter wins over any control's; the keystroke goes nowhere else.
                if (e->type() == QEvent::KeyPress) CambiaPestanna(i);
                e->accept();
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace valmo
