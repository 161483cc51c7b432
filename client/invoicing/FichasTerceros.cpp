// The party cards and the supplier-balance dialog.

#include "client/invoicing/FichasTerceros.h"

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ReglasTerceros.h"
#include "client/data/DBControls.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaEditorTexto.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/DigitosControl.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

namespace valmo {

namespace {
using data::ClientDataSet;
using data::DataSetState;

// Decodes a UTF-8 literal into a QString. Captions with accents, ¿ or ® go through here, so this
// source has to stay saved as UTF-8 or the texts on screen turn to garbage; plain ASCII captions
// are passed on directly.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Shorthand for the global data module. It is dereferenced without a check, so the module must
// exist before a card is built: the constructors bind their edits to its datasets straight away.
TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}

// Makes the small "..." button that sits beside an account or date edit. It comes back unplaced
// and unconnected, so the caller has to put it in a grid and wire its click.
QToolButton* botonCuenta(QWidget* padre, const QString& hint) {
    auto* b = new QToolButton(padre);
    b->setText("...");
    b->setToolTip(hint);
    return b;
}

// Places a widget one row high; ancho is the number of columns it spans. In these grids an
// EditCampo pair is followed two columns further on by the next item, which is why loose buttons
// tend to land in column 2, 4 or 5.
void ponDe(QGridLayout* g, int fila, int col, QWidget* w, int ancho = 1) {
    g->addWidget(w, fila, col, 1, ancho);
}

// Caption and stored value for the yes/no groups. The rest of this code compares the columns
// against the letters "S" and "N", so those must not change along with the captions.
std::vector<std::pair<QString, QString>> siNo() {
    return {{u("Sí"), "S"}, {"No", "N"}};
}

// Captions by position, 0 to 4, in the same order as estados(). palabrasEstado swaps words by
// index alone, so reordering one list without the others would put a word beside the wrong stored
// letter.
const char* const kEstadosH[] = {"Soltero", "Casado", "Separado", "Divorciado", "Viudo"};
const char* const kEstadosM[] = {"Soltera", "Casada", "Separada", "Divorciada", "Viuda"};

// The letter is what the row stores. Separado takes "P" because "S" already means Soltero. Groups
// start with the masculine words, and palabrasEstado changes the captions later.
std::vector<std::pair<QString, QString>> estados() {
    return {
        {"Soltero", "S"}, {"Casado", "C"}, {"Separado", "P"}, {"Divorciado", "D"}, {"Viudo", "V"}};
}

// Rewrites only the captions, to agree with the sex of the person; the stored letters stay as they
// are. Index 1, for example, reads "Casada" or "Casado" while the row holds "C" in both cases. The
// group must have been built from estados(), since the loop counts on exactly five entries.
void palabrasEstado(DBRadioGroup* g, bool mujer) {
    for (int i = 0; i < 5; ++i)
        g->setCaption(i, mujer ? kEstadosM[i] : kEstadosH[i]);
}

// Only digits and control keys; the check-digit edit also takes '*'.
class FiltroCuenta : public QObject {
public:
    // asterisco additionally lets '*' through. The edit passed as padre also owns the filter, so
    // the filter lives as long as the edit it watches.
    FiltroCuenta(QObject* padre, bool asterisco) : QObject(padre), asterisco_(asterisco) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // Keys without text, such as the arrows, and control characters below the space, such as
        // Backspace, Tab and Enter, pass untouched; otherwise the user could neither correct the
        // number nor leave the edit.
        if (t.isEmpty() || t[0] < ' ') return false;
        // Returning true swallows the key before the edit sees it. '7' gives false and is typed,
        // 'a' gives true and is lost, and '*' is typed only when asterisco_ is set.
        return !(t[0].isDigit() || (asterisco_ && t[0] == '*'));
    }

private:
    bool asterisco_;
};

// The four bank-account edits: digits only, on to the next when full, back to the
// previous (erasing its last character) on Backspace in an empty one.
void enlazaCCC(QWidget* ventana, const std::vector<data::DBEdit*>& e) {
    // Expects the edits in the order entity, office, check digits, account number. Both the index
    // that accepts '*' and the hop to the next edit depend on that order and on there being four
    // of them.
    for (int i = 0; i < int(e.size()); ++i) {
        // Index 2 is the check-digit edit. It accepts '*' because the warnings of the client and
        // supplier cards tell the user to enter ** there for the time being.
        e[i]->installEventFilter(new FiltroCuenta(e[i], i == 2));
        // The last edit has no successor, so it gets no connection. The lambda copies the vector,
        // since callers pass a temporary list that is gone by the time the user types.
        if (i < 3)
            QObject::connect(e[i], &QLineEdit::textEdited, ventana, [e, i](const QString& t) {
                // maxLength is read at each keystroke and not at wiring time, so a limit set after
                // construction still counts. With a limit of 4, the fourth digit moves the focus
                // on and the third does not.
                if (e[i]->hasFocus() && t.size() >= e[i]->maxLength() && e[i + 1])
                    e[i + 1]->setFocus();
            });
    }
}

// Reads a column as text, giving an empty string for a missing field or a null. The handlers can
// thus compare directly with "S", "N" or "E"; a null simply matches none of them.
QString texto(ClientDataSet& d, const char* campo) {
    data::Field* f = d.FindField(campo);
    return f && !f->IsNull() ? QString::fromStdString(f->AsString()) : QString();
}
} // namespace

// ---------------------------------------------------------------- shared card

TFichaTercero::TFichaTercero(const TipoTercero& tipo, QWidget* parent)
    : TMiForm(parent), tipo_(tipo) {
    // The exit frame is created here but not placed: each card's constructor puts it into its own
    // layout.
    FrameSalir1 = new TFrameSalir(this);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &TFichaTercero::SalirBtnClick);
}

// The order matters: AjustaLongitudes and FormShow both run once the derived constructor has built
// the edits, which the base constructor could not rely on. It runs at each show event, so a card
// that is shown again is prepared again for the current row.
void TFichaTercero::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    AjustaLongitudes(this);
    FormShow();
}

// Leaves through done, so the exit button goes through the same checks and the same posting as
// other ways of closing that end there.
void TFichaTercero::SalirBtnClick() {
    done(mrOk);
}

// Default answer for a card with nothing to verify. The client, debtor and supplier cards give
// their own version, which checks the bank account.
bool TFichaTercero::FormCloseQuery() {
    return true;
}

// The common way out of a card: commit the focused edit, run the card's check, post the pending
// row, then close. Keep that order, since the check reads the dataset and not the edits.
void TFichaTercero::done(int r) {
    ClientDataSet& d = *tipo_.ds;
    // What the edits hold reaches the row before the checks read it.
    if (QWidget* w = focusWidget()) w->clearFocus();
    // A failed check leaves the dialog open with the row still unposted, so the user can correct
    // it and try again.
    if (!FormCloseQuery()) return;
    // Post is called only with an edit or insert under way; a card that was merely looked at is
    // closed without writing.
    if (d.Active() && (d.State() == DataSetState::Edit || d.State() == DataSetState::Insert))
        d.Post();
    // By now the changes have been posted, so a mrCancel is passed on as mrOk: closing a card does
    // not discard what was typed.
    TMiForm::done(r == mrCancel ? mrOk : r);
}

// The party's main account goes through CambiaCuentaTercero instead of being written straight into
// the field, as CuentaDesdePicker does for secondary accounts. Keep the two paths apart when
// adding an account field.
void TFichaTercero::PGCBtnClick() {
    CambiaCuentaTercero(this, tipo_, EligeCuentaPGC(true));
}

// Puts an account chosen in the picker into the named column. The row is left in edit state and is
// not posted here; done does that when the card closes.
void TFichaTercero::CuentaDesdePicker(const char* campo) {
    const QString c = EligeCuentaPGC(false);
    ClientDataSet& d = *tipo_.ds;
    // Edit is started only from Browse, so an insert or an edit already under way goes on
    // undisturbed. The same guard stands before the other direct writes to the row in these cards.
    if (d.State() == DataSetState::Browse) d.Edit();
    d[campo].SetAsString(c.toStdString());
}

// Opens a mail to the address in the row; with none entered it does nothing beyond moving the
// focus.
void TFichaTercero::EnviarMensajeBtnClick() {
    // Moving the focus off the e-mail edit makes it hand its text to the row. When Enter is
    // pressed inside the edit, the read below would otherwise find the address as it was before
    // typing.
    if (FocoTrasCorreo) FocoTrasCorreo->setFocus();
    const QString correo = texto(*tipo_.ds, "E_MAIL");
    if (!correo.isEmpty()) AbreCorreo(correo);
}

// Looks for another party of the same kind with the identity number t and asks the user about it.
// Without an open row, or when no other party has the number, it ends silently.
void TFichaTercero::IdentidadExit(const QString& t) {
    ClientDataSet& d = *tipo_.ds;
    if (!d.Active() || d.IsEmpty()) return;
    // The row's key is taken before the search, so that the Locate after a Yes can find this same
    // row by it.
    const Value propio = d[tipo_.clave].AsValue();
    const std::optional<int> otro = IdentidadRepetida(tipo_, t);
    if (!otro) return;
    const QString pregunta = u("Este NIF ya ha sido establecido en el ") + tipo_.nombre +
                             u(" nº ") + QString::number(*otro) + "." + "\n\r\n\r" +
                             u(" ¿Desea establecerlo de todas formas?");
    if (MuestraMensaje(pregunta, windowTitle(), IDI_QUESTION) == mrYes)
        d.Locate(tipo_.clave, propio);
}

// Lets the user edit a long text column in a separate window, bound directly to the card's row.
// Nothing is copied back afterwards, because the editor works on the field itself.
void TFichaTercero::EditaTexto(const char* campo, const QString& caption) {
    ClientDataSet& d = *tipo_.ds;
    TFichaEditorTexto editor(this);
    editor.setWindowTitle(caption);
    editor.Enlaza(d[campo]);
    if (d.State() == DataSetState::Browse) d.Edit();
    EjecutaVentana(editor);
    // The state is tested again because the row may have left edit state while the window was
    // open. The Post covers the whole row, so other changes pending on the card are saved together
    // with the text.
    if (d.State() != DataSetState::Browse) d.Post();
}

// Bank-account check for the cards that show the four parts on their main page; they supply the
// wording and the icon. A true result lets the card close. The client card has its own version
// because it must first turn to the right tab.
bool TFichaTercero::compruebaBanco(const QString& incompleta, const QString& incorrecta,
                                   int icono) {
    ClientDataSet& d = *tipo_.ds;
    // With no row there is no account to verify, and the card must still be able to close.
    if (!d.Active() || d.IsEmpty()) return true;
    switch (CompruebaCuentaBancaria(texto(d, "CC_ENTIDAD"), texto(d, "CC_OFICINA"),
                                    texto(d, "CC_DC"), texto(d, "CC_NUMCTA"))) {
    case CuentaBancaria::Correcta:
        return true;
    case CuentaBancaria::Incompleta:
        MuestraMensaje(incompleta, windowTitle(), icono);
        return false;
    case CuentaBancaria::Incorrecta:
        MuestraMensaje(incorrecta, windowTitle(), icono);
        return false;
    }
    // Reached only by a result outside the three cases above, which is then let through.
    return true;
}

// ---------------------------------------------------------------- client card

TFichaCliente::TFichaCliente(QWidget* parent) : TFichaTercero(Clientes(), parent) {
    setObjectName("FichaCliente");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Clientes)"));
    ClientDataSet& c = md().ClienteCDS;
    auto* root = new QVBoxLayout(this);
    auto* cabW = new QWidget(this);
    auto* cabG = new QGridLayout(cabW);
    auto* idCliente = EditCampo(cabG, 0, 0, "Identificador Cliente:", c, "ID_CLIENTE", true);
    idCliente->setObjectName("IdClienteEdit");
    // The delivery box follows the client shown.
    connect(idCliente, &QLineEdit::textChanged, this, &TFichaCliente::IdClienteEditChange);
    // NOMBRE is bound twice, here in the header and again among the personal data. Both edits show
    // the same field, so the name stays in sight whichever tab is open.
    EditCampo(cabG, 0, 2, "Nombre:", c, "NOMBRE", true)->setObjectName("NombreCabEdit");
    cabG->addWidget(FrameSalir1, 0, 4);
    root->addWidget(cabW);

    PaginaCliente = new QTabWidget(this);
    PaginaCliente->setObjectName("PaginaCliente");
    root->addWidget(PaginaCliente);

    // -- Datos Generales
    auto* gen = new QWidget;
    auto* genL = new QGridLayout(gen);
    auto* personal = new QGroupBox(u(" Datos  Personales "), gen);
    auto* p = new QGridLayout(personal);
    NIF_CIFEdit = EditCampo(p, 0, 0, "CIF/NIF:", c, "CIF_NIF");
    NIF_CIFEdit->setObjectName("NIF_CIFEdit");
    connect(NIF_CIFEdit, &QLineEdit::editingFinished, this, &TFichaCliente::NIF_CIFEditExit);
    EditCampo(p, 0, 2, "Nombre:", c, "NOMBRE");
    EditCampo(p, 1, 0, u("Teléfono:"), c, "TELEFONO");
    EditCampo(p, 1, 2, "Fax:", c, "FAX");
    CIF_NIFGroup = new DBRadioGroup("", {{"CIF", "E"}, {"NIF", "P"}}, personal);
    CIF_NIFGroup->setObjectName("CIF_NIFGroup");
    CIF_NIFGroup->setDataSource(&c, "PERSONA_EMPRESA");
    CIF_NIFGroup->OnClick = [this] { CIF_NIFGroupExit(); };
    ponDe(p, 0, 4, CIF_NIFGroup);
    EditCampo(p, 2, 0, u("Teléfono(2):"), c, "TELEFONO2");
    EditCampo(p, 2, 2, "Tel. Trabajo:", c, "TEL_TRAB");
    EditCampo(p, 3, 0, u("Móvil:"), c, "MOVIL");
    EMailEdit = EditCampo(p, 3, 2, "e-mail:", c, "E_MAIL");
    auto* enviar = new QPushButton("Enviar mensaje", personal);
    ponDe(p, 3, 4, enviar);
    connect(enviar, &QPushButton::clicked, this, &TFichaTercero::EnviarMensajeBtnClick);
    // Enter in the address edit does the same as the button. That is the case where
    // EnviarMensajeBtnClick has to move the focus before it reads the row.
    connect(EMailEdit, &QLineEdit::returnPressed, this, &TFichaTercero::EnviarMensajeBtnClick);
    PaisCB = new data::DBLookupComboBox(personal);
    PaisCB->setDataSource(&c, "ID_PAIS");
    PaisCB->setListSource(&md().PaisCDS, "ID_PAIS", "DESCRIPCION");
    p->addWidget(new QLabel("Pais:", personal), 4, 0);
    ponDe(p, 4, 1, PaisCB);
    auto* comunitario = new data::DBCheckBox("Operador Comunitario", personal);
    comunitario->setDataSource(&c, "COMUNITARIO");
    ponDe(p, 4, 2, comunitario, 2);
    genL->addWidget(personal, 0, 0, 1, 2);
    auto* fiscal = new QGroupBox(u("  Dirección  Fiscal  "), gen);
    auto* fl = new QGridLayout(fiscal);
    EditCampo(fl, 0, 0, u("Dirección:"), c, "DIRECCION");
    EditCampo(fl, 1, 0, "C. Postal:", c, "COD_POSTAL");
    EditCampo(fl, 2, 0, "Localidad:", c, "LOCALIDAD");
    EditCampo(fl, 3, 0, "Provincia:", c, "PROVINCIA");
    genL->addWidget(fiscal, 1, 0);
    auto* postal = new QGroupBox(u("  Dirección  Postal  "), gen);
    auto* pl = new QGridLayout(postal);
    EditCampo(pl, 0, 0, u("Dirección:"), c, "DIRECCION_POSTAL");
    EditCampo(pl, 1, 0, "C. Postal:", c, "COD_POSTAL_POSTAL");
    EditCampo(pl, 2, 0, "Localidad:", c, "LOCALIDAD_POSTAL");
    EditCampo(pl, 3, 0, "Provincia:", c, "PROVINCIA_POSTAL");
    genL->addWidget(postal, 1, 1);
    auto* contables = new QGroupBox(u(" Datos Contables  y  Fiscales "), gen);
    auto* cl = new QGridLayout(contables);
    CuentaContableEdit = EditCampo(cl, 0, 0, "Cuenta Contable:", c, "CUENTA_CONTABLE", true);
    auto* pgcBtn = botonCuenta(contables, "Plan General Contable");
    pgcBtn->setObjectName("PGCBtn");
    ponDe(cl, 0, 2, pgcBtn);
    connect(pgcBtn, &QToolButton::clicked, this, &TFichaTercero::PGCBtnClick);
    auto* efectos = EditCampo(cl, 1, 0, "Cuenta Efectos:", c, "CTA_EFECTO", true);
    efectos->setToolTip(u("Si está vacío se utilizará la Cta. '4310000000'"));
    auto* efBtn = botonCuenta(contables, QString());
    ponDe(cl, 1, 2, efBtn);
    connect(efBtn, &QToolButton::clicked, this, &TFichaCliente::SpeedButton2Click);
    RecEquivalenciaGroup = new DBRadioGroup(u(" ¿Rec. de Equivalencia? "), siNo(), contables);
    RecEquivalenciaGroup->setDataSource(&c, "REG_EQUIVALENCIA");
    IVAGroup = new DBRadioGroup(u(" ¿Sujeto a IVA? "), siNo(), contables);
    IVAGroup->setDataSource(&c, "IVA");
    // IVAGroupClick makes the surcharge group depend on this one: answering No sets the surcharge
    // to "N" and disables its group.
    IVAGroup->OnClick = [this] { IVAGroupClick(); };
    ponDe(cl, 0, 3, RecEquivalenciaGroup);
    ponDe(cl, 1, 3, IVAGroup);
    auto* envio = new QGroupBox(u("Envío Factura"), contables);
    auto* el = new QHBoxLayout(envio);
    EnvioFacturaComboBox = new QComboBox(envio);
    EnvioFacturaComboBox->setObjectName("EnvioFacturaComboBox");
    EnvioFacturaComboBox->addItems({"Por Correo", "En mano", "E-Mail"});
    el->addWidget(EnvioFacturaComboBox);
    // activated fires when the user picks an entry and not on setCurrentIndex. That lets
    // IdClienteEditChange bring the combo up to date without writing back to the row and putting
    // it in edit state.
    connect(EnvioFacturaComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &TFichaCliente::EnvioFacturaComboBoxSelect);
    ponDe(cl, 2, 0, envio, 2);
    auto* canal = new QGroupBox(" Canal ", contables);
    auto* cnl = new QHBoxLayout(canal);
    CanalCB = new data::DBLookupComboBox(canal);
    CanalCB->setObjectName("CanalCB");
    CanalCB->setDataSource(&c, "ID_CANAL");
    // The channel's number serves both as key and as displayed text, so the list shows numbers and
    // not names.
    CanalCB->setListSource(&md().CanalCDS, "ID_CANAL", "ID_CANAL");
    CanalCB->setToolTip(u("Asocia este cliente con la Cooperativa de este canal. Botón derecho "
                          "para deshacer Canal."));
    MenuCanal = new QMenu(this);
    MenuCanal->addAction("Quitar Canal", this, &TFichaCliente::QuitarCanalClick);
    // The menu is the way to set the column back to null. FormShow switches this policy off while
    // the channel is locked, so the menu must keep hanging on it.
    CanalCB->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CanalCB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pt) { MenuCanal->popup(CanalCB->mapToGlobal(pt)); });
    cnl->addWidget(CanalCB);
    ponDe(cl, 2, 2, canal, 2);
    genL->addWidget(contables, 2, 0, 1, 2);
    PaginaCliente->addTab(gen, "Datos Generales");
    // Where the focus goes when a mail is sent. It has to be an edit other than EMailEdit, or the
    // address would not be handed to the row.
    FocoTrasCorreo = CuentaContableEdit;

    // -- Datos Económicos
    auto* eco = new QWidget;
    auto* ecoL = new QVBoxLayout(eco);
    auto* banco = new QGroupBox(" Datos Bancarios ", eco);
    auto* bl = new QGridLayout(banco);
    EditCampo(bl, 0, 0, "Nombre:", c, "NOMBRE_BANCO");
    EditCampo(bl, 1, 0, u("Dirección:"), c, "DIRECCION_BANCO");
    EditCampo(bl, 2, 0, "Localidad:", c, "LOCALIDAD_BANCO");
    EditCampo(bl, 3, 0, "Provincia:", c, "PROVINCIA_BANCO");
    EditCampo(bl, 4, 0, "C. Postal:", c, "CODPOSTAL_BANCO");
    ecoL->addWidget(banco);
    auto* cc = new QGroupBox("Cuenta Corriente:", eco);
    auto* ccl = new QGridLayout(cc);
    EntidadEdit = EditCampo(ccl, 0, 0, "Entidad", c, "CC_ENTIDAD");
    OficinaEdit = EditCampo(ccl, 0, 2, "Oficina", c, "CC_OFICINA");
    DCEdit = EditCampo(ccl, 0, 4, "D.C.", c, "CC_DC");
    NumCtaEdit = EditCampo(ccl, 0, 6, u("Número de Cuenta"), c, "CC_NUMCTA");
    // The order of this list is what enlazaCCC works by: the third entry is the one that accepts
    // '*'.
    enlazaCCC(this, {EntidadEdit, OficinaEdit, DCEdit, NumCtaEdit});
    EditCampo(ccl, 1, 0, "IBAN:", c, "CaIBAN", true);
    EditCampo(ccl, 1, 4, "Swift BIC:", c, "BIC");
    ecoL->addWidget(cc);
    ecoL->addStretch();
    PaginaCliente->addTab(eco, u("Datos Económicos"));

    // -- Cliente Persona
    auto* per = new QWidget;
    auto* perL = new QGridLayout(per);
    RegimenGanancialGroup = new DBRadioGroup(u(" Régimen Ganancial "), siNo(), per);
    RegimenGanancialGroup->setDataSource(&c, "REGIMEN_GANANCIAL");
    RegimenGanancialGroup->OnClick = [this] { RegimenGanancialGroupChange(); };
    perL->addWidget(RegimenGanancialGroup, 0, 0);
    auto* rgW = new QWidget(per);
    auto* rgL = new QGridLayout(rgW);
    PorcentajeRGEdit = EditCampo(rgL, 0, 0, "% Separac. Bienes:", c, "PORCENTAJE_RG");
    PorcentajeRGEdit->setToolTip(u("Porcentaje de Separación de Bienes"));
    // EditCampo returns only the edit, so its label is fetched from the cell where it was placed.
    // It is needed because the label is shown and hidden along with the percentage. If that cell
    // held something else, the cast would give null and the later setVisible calls would fail.
    PorcentajeRGLabel = qobject_cast<QLabel*>(rgL->itemAtPosition(0, 0)->widget());
    perL->addWidget(rgW, 0, 1);
    SexoGroup = new DBRadioGroup(" Sexo ", {{"Hombre", "H"}, {"Mujer", "M"}}, per);
    SexoGroup->setDataSource(&c, "SEXO");
    SexoGroup->OnClick = [this] { SexoGroupClick(); };
    perL->addWidget(SexoGroup, 1, 0);
    EstadoCivilGroup = new DBRadioGroup(" Estado Civil ", estados(), per, 3);
    EstadoCivilGroup->setDataSource(&c, "ESTADO_CIVIL");
    perL->addWidget(EstadoCivilGroup, 1, 1);
    auto* otros = new QGroupBox(" Otros Datos ", per);
    auto* ol = new QGridLayout(otros);
    // TRABAJO_RAZONSOCIAL holds the job of a person or the business purpose of a company. The
    // company page has an edit on the same column, and MuestraPaginasPersonaEmpresa decides which
    // of the two stays bound to it.
    TrabajoEdit = EditCampo(ol, 0, 0, "Trabajo:", c, "TRABAJO_RAZONSOCIAL");
    EdadEdit = EditCampo(ol, 1, 0, "Edad:", c, "CaEdad", true);
    FNacimEdit = EditCampo(ol, 2, 0, "F. Nacim.:", c, "F_NACIM");
    auto* calF = botonCuenta(otros, QString());
    ponDe(ol, 2, 2, calF);
    connect(calF, &QToolButton::clicked, this, &TFichaCliente::CalendarioFBtnClick);
    EditCampo(ol, 3, 0, u("Nº Hijos:"), c, "NUMHIJOS");
    perL->addWidget(otros, 2, 0);
    auto* cony = new QGroupBox(" Datos Conyuge ", per);
    auto* yl = new QGridLayout(cony);
    EdadConyugeEdit = EditCampo(yl, 0, 0, "Edad:", c, "CaEdadConyuge", true);
    NombreConyugeEdit = EditCampo(yl, 1, 0, "Nombre:", c, "NOMBRE_CONYUGE");
    NIFOtroTitularEdit = EditCampo(yl, 2, 0, "NIF:", c, "NIF_OTROTITULAR");
    connect(NIFOtroTitularEdit, &QLineEdit::editingFinished, this,
            &TFichaCliente::NIFOtroTitularExit);
    EditCampo(yl, 3, 0, "Domicilio:", c, "DOMICILIO_OTROTITULAR");
    ECivilOtroTitularGroup = new DBRadioGroup("Estado Civil:", estados(), cony, 3);
    ECivilOtroTitularGroup->setDataSource(&c, "ECIVIL_OTROTITULAR");
    ponDe(yl, 4, 0, ECivilOtroTitularGroup, 2);
    FNacimConyugeEdit = EditCampo(yl, 5, 0, "F. Nacim.:", c, "F_NACIM_CONYUGE");
    auto* calC = botonCuenta(cony, QString());
    ponDe(yl, 5, 2, calC);
    connect(calC, &QToolButton::clicked, this, &TFichaCliente::SpeedButton1Click);
    RGSexoOtroTitular =
        new DBRadioGroup(" Sexo Otro Titular ", {{"Hombre", "H"}, {"Mujer", "M"}}, cony);
    RGSexoOtroTitular->setDataSource(&c, "SEXO_OTROTITULAR");
    RGSexoOtroTitular->OnClick = [this] { RGSexoOtroTitularChange(); };
    ponDe(yl, 6, 0, RGSexoOtroTitular, 2);
    perL->addWidget(cony, 2, 1);
    PaginaCliente->addTab(per, "Cliente Persona");

    // -- Cliente Empresa
    auto* emp = new QWidget;
    auto* empL = new QGridLayout(emp);
    ObjetoSocialEdit = EditCampo(empL, 0, 0, "Objeto Social:", c, "TRABAJO_RAZONSOCIAL");
    auto* constit = new QPushButton(u("Datos Constitución"), emp);
    empL->addWidget(constit, 0, 2);
    connect(constit, &QPushButton::clicked, this, &TFichaCliente::DatosConstitucionBtnClick);
    auto* repr = new QGroupBox("Datos Representante", emp);
    auto* rl = new QGridLayout(repr);
    // The representative has no name, tax number or sex columns of its own: it uses
    // NOMBRE_CONYUGE, NIF_OTROTITULAR and SEXO_OTROTITULAR, which for a person describe the
    // spouse. A change to these columns therefore affects both kinds of client.
    EditCampo(rl, 0, 0, "Edad:", c, "EDAD_CONYUGE");
    EditCampo(rl, 1, 0, "Nombre:", c, "NOMBRE_CONYUGE");
    EditCampo(rl, 2, 0, "NIF:", c, "NIF_OTROTITULAR");
    SexoRepresentanteGroup =
        new DBRadioGroup("Sexo Representante", {{"Hombre", "H"}, {"Mujer", "M"}}, repr);
    SexoRepresentanteGroup->setDataSource(&c, "SEXO_OTROTITULAR");
    ponDe(rl, 3, 0, SexoRepresentanteGroup, 2);
    empL->addWidget(repr, 1, 0, 1, 3);
    empL->setRowStretch(2, 1);
    PaginaCliente->addTab(emp, "Cliente Empresa");

    // -- Otros Datos
    auto* otr = new QWidget;
    auto* otrL = new QVBoxLayout(otr);
    otrL->addWidget(new QLabel("Observaciones:", otr));
    auto* memo = new data::DBMemo(otr);
    memo->setDataSource(&c, "OBSERVACIONES");
    otrL->addWidget(memo);
    PaginaCliente->addTab(otr, "Otros Datos");

    // Pages 2 (person) and 3 (company) both start disabled; MuestraPaginasPersonaEmpresa opens the
    // one that fits once the row says which kind it is.
    PaginaCliente->setTabEnabled(2, false);
    PaginaCliente->setTabEnabled(3, false);
    // Connected after the tabs are added, so the page change caused by the first addTab does not
    // reach this handler. The signal arrives when the page has already turned, so a refusal means
    // turning back. cambiandoPagina_ keeps the code's own page changes from being treated as the
    // user's.
    connect(PaginaCliente, &QTabWidget::currentChanged, this, [this](int i) {
        if (cambiandoPagina_) return;
        // paginaActual_ still names the page being left. Going from page 1 to page 4 with a wrong
        // account asks PaginaClienteChanging(1), gets false, and the card ends up on page 1 again.
        if (!PaginaClienteChanging(paginaActual_)) {
            cambiandoPagina_ = true;
            PaginaCliente->setCurrentIndex(paginaActual_);
            cambiandoPagina_ = false;
            return;
        }
        paginaActual_ = i;
        PaginaClienteChange(i);
    });
    resize(760, 560);
}

// Brings the card into line with the current client: first page, pages for its kind, channel lock,
// delivery box, and the controls that depend on other answers.
void TFichaCliente::FormShow() {
    // The page is reset with the handler muted, since leaving page 1 would otherwise run the bank
    // check on a card that is only just being shown. paginaActual_ has to be set by hand for the
    // same reason.
    cambiandoPagina_ = true;
    PaginaCliente->setCurrentIndex(0);
    cambiandoPagina_ = false;
    paginaActual_ = 0;
    MuestraPaginasPersonaEmpresa();
    // The channel is locked only when two things hold: CanalFiltroClientes is not -1 and this
    // client already has a channel. A client without one can still be given one.
    ClientDataSet& c = md().ClienteCDS;
    const bool bloqueado =
        md().CanalFiltroClientes != -1 && c.Active() && !c.IsEmpty() && !c["ID_CANAL"].IsNull();
    CanalCB->setEnabled(!bloqueado);
    CanalCB->setContextMenuPolicy(bloqueado ? Qt::NoContextMenu : Qt::CustomContextMenu);
    // Called directly because the id edit's textChanged does not fire when the same client is
    // shown again, and the delivery box might have been left on another entry.
    IdClienteEditChange();
    if (c.Active() && !c.IsEmpty()) {
        // The click handlers keep these controls up to date later on; here they are derived from
        // the stored row. Nulls count as "not N": a null IVA leaves the surcharge enabled, while a
        // null REGIMEN_GANANCIAL hides the percentage.
        RecEquivalenciaGroup->setEnabled(texto(c, "IVA") != "N");
        PorcentajeRGLabel->setVisible(texto(c, "REGIMEN_GANANCIAL") == "N");
        PorcentajeRGEdit->setVisible(texto(c, "REGIMEN_GANANCIAL") == "N");
        palabrasEstado(EstadoCivilGroup, texto(c, "SEXO") == "M");
        palabrasEstado(ECivilOtroTitularGroup, texto(c, "SEXO_OTROTITULAR") == "M");
    }
}

// Opens the page for the client's kind, "E" for a company and otherwise person, and moves the
// shared columns to the edits of that page.
void TFichaCliente::MuestraPaginasPersonaEmpresa() {
    ClientDataSet& c = md().ClienteCDS;
    // While the kind is null neither page is touched, so on a newly built card both stay disabled.
    if (!c.Active() || c.IsEmpty() || c["PERSONA_EMPRESA"].IsNull()) return;
    const bool empresa = texto(c, "PERSONA_EMPRESA") == "E";
    PaginaCliente->setTabEnabled(3, empresa);
    PaginaCliente->setTabEnabled(2, !empresa);
    // For "E" the column goes to ObjetoSocialEdit and for other values to TrabajoEdit. Two edits
    // on one column could otherwise each write their own text to it. The bindings above the last
    // one follow the same rule for the spouse data.
    TrabajoEdit->setDataSource(&c, empresa ? "" : "TRABAJO_RAZONSOCIAL");
    EdadEdit->setDataSource(&c, empresa ? "" : "CaEdad");
    NombreConyugeEdit->setDataSource(&c, empresa ? "" : "NOMBRE_CONYUGE");
    EdadConyugeEdit->setDataSource(&c, empresa ? "" : "CaEdadConyuge");
    ObjetoSocialEdit->setDataSource(&c, empresa ? "TRABAJO_RAZONSOCIAL" : "");
}

// Decides whether the page desde may be left. Page 1 holds the bank details; the others are left
// freely.
bool TFichaCliente::PaginaClienteChanging(int desde) {
    // Leaving the bank page checks the account.
    if (desde != 1) return true;
    return FormCloseQuery();
}

// Second barrier behind the disabled tabs: a person page for a company, or the reverse, sends the
// user back to the first page. A null kind matches neither test and the page stays.
void TFichaCliente::PaginaClienteChange(int pagina) {
    ClientDataSet& c = md().ClienteCDS;
    const QString pe = texto(c, "PERSONA_EMPRESA");
    // The page is changed with the handler muted, so paginaActual_ must be set here too, or the
    // next change would be judged from the wrong page.
    if ((pagina == 2 && pe == "E") || (pagina == 3 && pe == "P")) {
        cambiandoPagina_ = true;
        PaginaCliente->setCurrentIndex(0);
        cambiandoPagina_ = false;
        paginaActual_ = 0;
    }
}

// Used both when the card closes and when the bank page is left. On a bad account it turns to the
// bank page, explains, and puts the focus in the first part of the number.
bool TFichaCliente::FormCloseQuery() {
    ClientDataSet& c = md().ClienteCDS;
    if (!c.Active() || c.IsEmpty()) return true;
    const CuentaBancaria r = CompruebaCuentaBancaria(texto(c, "CC_ENTIDAD"), texto(c, "CC_OFICINA"),
                                                     texto(c, "CC_DC"), texto(c, "CC_NUMCTA"));
    if (r == CuentaBancaria::Correcta) return true;
    // The page has to be turned before the focus is set, because an edit on a hidden tab cannot
    // take it. When the card is closed from page 0, for instance, the user ends up on page 1 in
    // EntidadEdit.
    cambiandoPagina_ = true;
    PaginaCliente->setCurrentIndex(1);
    cambiandoPagina_ = false;
    paginaActual_ = 1;
    MuestraMensaje(r == CuentaBancaria::Incompleta
                       ? u("No se han especificado todos los dígitos de la cuenta.")
                       : u("El número de Cuenta Corriente es incorrecto. Provisionalmente "
                           "establezca DC a **"),
                   windowTitle(), IDI_INFORMATION);
    EntidadEdit->setFocus();
    return false;
}

// Reads the answer from the row and not from the group, so it relies on the group having written
// its value before OnClick runs.
void TFichaCliente::IVAGroupClick() {
    ClientDataSet& c = md().ClienteCDS;
    const bool no = texto(c, "IVA") == "N";
    // A client not subject to IVA cannot keep the equivalence surcharge, so it is set to "N" and
    // locked. Going back to Yes unlocks the group but leaves the "N"; the user has to choose
    // again.
    if (no) {
        if (c.State() == DataSetState::Browse) c.Edit();
        c["REG_EQUIVALENCIA"].SetAsString("N");
    }
    RecEquivalenciaGroup->setEnabled(!no);
}

// Only the sex "M" gives the feminine captions; "H" and a null both give the masculine ones.
// RGSexoOtroTitularChange does the same for the spouse's group.
void TFichaCliente::SexoGroupClick() {
    palabrasEstado(EstadoCivilGroup, texto(md().ClienteCDS, "SEXO") == "M");
}

void TFichaCliente::RGSexoOtroTitularChange() {
    palabrasEstado(ECivilOtroTitularGroup, texto(md().ClienteCDS, "SEXO_OTROTITULAR") == "M");
}

// The separation percentage has a use only under "N", so label and edit appear together then.
// Hiding them does not clear the stored percentage.
void TFichaCliente::RegimenGanancialGroupChange() {
    const bool no = texto(md().ClienteCDS, "REGIMEN_GANANCIAL") == "N";
    PorcentajeRGLabel->setVisible(no);
    PorcentajeRGEdit->setVisible(no);
}

namespace {
// Asks for a date in the calendar and stores it in the given column of the client row. Both birth
// dates, the client's and the spouse's, come through here.
void pideFecha(QWidget* ventana, const char* campo, QLineEdit* edit) {
    ClientDataSet& c = md().ClienteCDS;
    QDate actual;
    if (!c[campo].IsNull()) {
        const DateTime t = c[campo].AsDateTime();
        actual = QDate(t.year, t.month, t.day);
    }
    // A null column leaves actual invalid, and the calendar then opens on today. The same happens
    // when the stored parts do not form a real date.
    const QDate d = EligeFecha(u("VALMO -- Fecha Nacimiento."),
                               actual.isValid() ? actual : QDate::currentDate());
    // An invalid date means nothing was chosen. Returning before Edit leaves the row's state and
    // its old date untouched.
    if (!d.isValid()) return;
    if (c.State() == DataSetState::Browse) c.Edit();
    DateTime t;
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    // Only year, month and day are filled in; the rest of the DateTime keeps its defaults. The
    // value goes to the row and not through the edit, which then just gets the focus with its text
    // selected.
    c[campo].SetValue(Value(t));
    edit->selectAll();
    edit->setFocus();
    (void)ventana;
}
} // namespace

void TFichaCliente::CalendarioFBtnClick() {
    pideFecha(this, "F_NACIM", FNacimEdit);
}

void TFichaCliente::SpeedButton1Click() {
    pideFecha(this, "F_NACIM_CONYUGE", FNacimConyugeEdit);
}

void TFichaCliente::SpeedButton2Click() {
    CuentaDesdePicker("CTA_EFECTO");
}

void TFichaCliente::DatosConstitucionBtnClick() {
    EditaTexto("DATOS_CONSTITUCION", u("Datos Constitución"));
}

// Translates the stored letter into the combo's position: "S" is 0 (by post), "N" is 1 (by hand)
// and "E" is 2 (e-mail). The combo is not bound to the dataset, so this and
// EnvioFacturaComboBoxSelect must keep the same mapping.
void TFichaCliente::IdClienteEditChange() {
    ClientDataSet& c = md().ClienteCDS;
    if (!c.Active() || c.IsEmpty()) return;
    const QString v = texto(c, "ENVIO_FACTURA_CORREO");
    if (v == "S")
        EnvioFacturaComboBox->setCurrentIndex(0);
    else if (v == "N")
        EnvioFacturaComboBox->setCurrentIndex(1);
    else if (v == "E")
        EnvioFacturaComboBox->setCurrentIndex(2);
}

void TFichaCliente::EnvioFacturaComboBoxSelect(int indice) {
    ClientDataSet& c = md().ClienteCDS;
    if (c.State() == DataSetState::Browse) c.Edit();
    // The inverse mapping: 1 gives "N", 2 gives "E" and the rest "S". Reordering the entries in
    // the constructor means changing both directions.
    c["ENVIO_FACTURA_CORREO"].SetAsString(indice == 1 ? "N" : indice == 2 ? "E" : "S");
}

// After a Yes, takes the channel off the client and saves at once, without waiting for the card to
// close. Other changes pending in the row are posted with it.
void TFichaCliente::QuitarCanalClick() {
    if (MuestraMensaje(u("Esta acción quitará el canal de este cliente ¿Desea continuar?"),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    ClientDataSet& c = md().ClienteCDS;
    if (c.State() == DataSetState::Browse) c.Edit();
    // The column becomes null and not zero: FormShow tests for null to decide whether the channel
    // is locked.
    c["ID_CANAL"].Clear();
    c.Post();
}

void TFichaCliente::NIF_CIFEditExit() {
    IdentidadExit(NIF_CIFEdit->text());
}

// Completes the second holder's number with util::CompletaNif when its edit is left. Unlike the
// client's own number, this one is not searched for among the other clients.
void TFichaCliente::NIFOtroTitularExit() {
    ClientDataSet& c = md().ClienteCDS;
    if (!c.Active() || c.IsEmpty()) return;
    const std::string t = NIFOtroTitularEdit->text().toStdString();
    // An empty edit is left alone, so passing through it does not put the row in edit state.
    if (t.empty()) return;
    if (c.State() == DataSetState::Browse) c.Edit();
    c["NIF_OTROTITULAR"].SetAsString(util::CompletaNif(t));
}

// ---------------------------------------------------------------- debtor card

TFichaDeudor::TFichaDeudor(QWidget* parent) : TFichaTercero(Deudores(), parent) {
    setObjectName("FichaDeudor");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Deudores)"));
    ClientDataSet& d = md().DeudorCDS;
    auto* root = new QVBoxLayout(this);
    root->addWidget(FrameSalir1, 0, Qt::AlignRight);
    auto* personal = new QGroupBox(" Datos Personales ", this);
    auto* p = new QGridLayout(personal);
    EditCampo(p, 0, 0, "Identificador Deudor:", d, "ID_DEUDOR", true);
    NIF_CIFEdit = EditCampo(p, 0, 2, "CIF/NIF:", d, "CIF_NIF");
    NIF_CIFEdit->setObjectName("NIF_CIFEdit");
    connect(NIF_CIFEdit, &QLineEdit::editingFinished, this,
            [this] { IdentidadExit(NIF_CIFEdit->text()); });
    EditCampo(p, 1, 0, "Nombre:", d, "NOMBRE");
    EditCampo(p, 1, 2, u("Dirección:"), d, "DIRECCION");
    EditCampo(p, 2, 0, u("Teléfono:"), d, "TELEFONO");
    EditCampo(p, 2, 2, "C. Postal:", d, "COD_POSTAL");
    EditCampo(p, 3, 0, "Localidad:", d, "LOCALIDAD");
    EditCampo(p, 3, 2, "Provincia:", d, "PROVINCIA");
    EMailEdit = EditCampo(p, 4, 0, "e-mail:", d, "E_MAIL");
    auto* enviar = new QPushButton("Enviar mensaje", personal);
    ponDe(p, 4, 2, enviar);
    connect(enviar, &QPushButton::clicked, this, &TFichaTercero::EnviarMensajeBtnClick);
    connect(EMailEdit, &QLineEdit::returnPressed, this, &TFichaTercero::EnviarMensajeBtnClick);
    PersonaEmpresaGroup = new DBRadioGroup("", {{"CIF", "E"}, {"NIF", "P"}}, personal);
    PersonaEmpresaGroup->setDataSource(&d, "PERSONA_EMPRESA");
    ponDe(p, 4, 3, PersonaEmpresaGroup);
    EditCampo(p, 5, 0, u("Teléfono 2:"), d, "TELEFONO2");
    EditCampo(p, 5, 2, "Fax:", d, "FAX");
    auto* comunitario = new data::DBCheckBox("Operador Comunitario", personal);
    comunitario->setDataSource(&d, "COMUNITARIO");
    ponDe(p, 6, 0, comunitario, 2);
    auto* pais = new data::DBLookupComboBox(personal);
    pais->setDataSource(&d, "ID_PAIS");
    pais->setListSource(&md().PaisCDS, "ID_PAIS", "DESCRIPCION");
    p->addWidget(new QLabel("Pais:", personal), 6, 2);
    ponDe(p, 6, 3, pais);
    root->addWidget(personal);
    auto* contables = new QGroupBox(" Datos Contables", this);
    auto* cl = new QGridLayout(contables);
    CuentaContableEdit = EditCampo(cl, 0, 0, "Cuenta Contable:", d, "CUENTA_CONTABLE", true);
    CuentaContableEdit->installEventFilter(this);
    auto* pgcBtn = botonCuenta(contables, "Plan General Contable");
    ponDe(cl, 0, 2, pgcBtn);
    connect(pgcBtn, &QToolButton::clicked, this, &TFichaTercero::PGCBtnClick);
    // Enter in the account edit opens the chart of accounts, just as the button does.
    connect(CuentaContableEdit, &QLineEdit::returnPressed, this, &TFichaTercero::PGCBtnClick);
    auto* ccW = new QWidget(contables);
    auto* ccl = new QGridLayout(ccW);
    auto* e1 = EditCampo(ccl, 0, 0, "Cuenta Corriente:", d, "CC_ENTIDAD");
    auto* e2 = EditCampo(ccl, 0, 2, "", d, "CC_OFICINA");
    auto* e3 = EditCampo(ccl, 0, 4, "", d, "CC_DC");
    auto* e4 = EditCampo(ccl, 0, 6, "", d, "CC_NUMCTA");
    // The edits are held only by the window: nothing else on this card needs them, since
    // compruebaBanco reads the columns from the dataset.
    enlazaCCC(this, {e1, e2, e3, e4});
    ponDe(cl, 1, 0, ccW, 4);
    auto* efectos = EditCampo(cl, 2, 0, "Cuenta Efectos:", d, "CTA_EFECTO", true);
    efectos->setToolTip(u("Si está vacío se utilizará la Cta. '4410000000'"));
    auto* efBtn = botonCuenta(contables, QString());
    ponDe(cl, 2, 2, efBtn);
    connect(efBtn, &QToolButton::clicked, this, &TFichaDeudor::SpeedButton2Click);
    // Here the two groups are independent. The rule of the client card, where answering No to IVA
    // forces the surcharge to "N", is not applied to debtors.
    IVAGroup = new DBRadioGroup(u("¿Sujeto a IVA?"), siNo(), contables);
    IVAGroup->setDataSource(&d, "IVA");
    RecEquivalenciaGroup = new DBRadioGroup(u("¿Recargo de Equivalencia?"), siNo(), contables);
    RecEquivalenciaGroup->setDataSource(&d, "REG_EQUIVALENCIA");
    ponDe(cl, 3, 0, IVAGroup, 2);
    ponDe(cl, 3, 2, RecEquivalenciaGroup, 2);
    root->addWidget(contables);
    FocoTrasCorreo = CuentaContableEdit;
    resize(640, 460);
}

// This card has a single page, so the shared check is enough. Its warning for a wrong number,
// unlike the client's and the supplier's, does not mention the ** way out.
bool TFichaDeudor::FormCloseQuery() {
    return compruebaBanco(u("No se han especificado todos los dígitos de la cuenta."),
                          u("El número de cuenta es incorrecto."), IDI_WARNING);
}

// ---------------------------------------------------------------- supplier card

TFichaProveedor::TFichaProveedor(QWidget* parent) : TFichaTercero(Proveedores(), parent) {
    setObjectName("FichaProveedor");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Proveedores)"));
    ClientDataSet& d = md().ProveedorCDS;
    auto* root = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    auto* contactos = new QPushButton("Contactos", this);
    auto* descripcion = new QPushButton(u("Descripción"), this);
    // Both buttons edit a text column of the supplier row through EditaTexto, which also posts the
    // row; a half-filled card is therefore saved when one of these windows is closed.
    connect(contactos, &QPushButton::clicked, this,
            [this] { EditaTexto("PERSONAS_CONTACTO", "Contactos"); });
    connect(descripcion, &QPushButton::clicked, this,
            [this] { EditaTexto("DESCRIPCION", u("Descripción")); });
    arriba->addWidget(contactos);
    arriba->addWidget(descripcion);
    arriba->addStretch();
    arriba->addWidget(FrameSalir1);
    root->addLayout(arriba);
    auto* personal = new QGroupBox(" Datos Personales", this);
    auto* p = new QGridLayout(personal);
    EditCampo(p, 0, 0, u("Cód. Proveedor:"), d, "ID_PROVEEDOR", true);
    CIFEdit = EditCampo(p, 0, 2, "CIF:", d, "CIF");
    CIFEdit->setObjectName("CIFEdit");
    connect(CIFEdit, &QLineEdit::editingFinished, this, [this] { IdentidadExit(CIFEdit->text()); });
    EditCampo(p, 1, 0, "Nombre:", d, "NOMBRE");
    EditCampo(p, 1, 2, u("Dirección:"), d, "DIRECCION");
    EditCampo(p, 2, 0, "C. Postal:", d, "COD_POSTAL");
    EditCampo(p, 2, 2, u("Teléfono:"), d, "TELEFONO");
    EditCampo(p, 3, 0, "Localidad:", d, "LOCALIDAD");
    EditCampo(p, 3, 2, u("Teléfono 2:"), d, "TELEFONO2");
    EditCampo(p, 4, 0, "Provincia:", d, "PROVINCIA");
    EditCampo(p, 4, 2, "Fax:", d, "FAX");
    EMailEdit = EditCampo(p, 5, 0, "e-mail:", d, "E_MAIL");
    auto* enviar = new QPushButton("Enviar mensaje", personal);
    ponDe(p, 5, 2, enviar);
    connect(enviar, &QPushButton::clicked, this, &TFichaTercero::EnviarMensajeBtnClick);
    connect(EMailEdit, &QLineEdit::returnPressed, this, &TFichaTercero::EnviarMensajeBtnClick);
    WebEdit = EditCampo(p, 6, 0, "WEB:", d, "WEB");
    auto* web = new QPushButton(u("Página WEB"), personal);
    ponDe(p, 6, 2, web);
    connect(web, &QPushButton::clicked, this, &TFichaProveedor::SpeedButton1Click);
    connect(WebEdit, &QLineEdit::returnPressed, this, &TFichaTercero::EnviarMensajeBtnClick);
    auto* pais = new data::DBLookupComboBox(personal);
    pais->setDataSource(&d, "ID_PAIS");
    pais->setListSource(&md().PaisCDS, "ID_PAIS", "DESCRIPCION");
    p->addWidget(new QLabel("Pais:", personal), 7, 0);
    ponDe(p, 7, 1, pais);
    auto* comunitario = new data::DBCheckBox("Operador Comunitario", personal);
    comunitario->setDataSource(&d, "COMUNITARIO");
    ponDe(p, 7, 2, comunitario, 2);
    root->addWidget(personal);
    auto* contables = new QGroupBox(" Datos Contables", this);
    auto* cl = new QGridLayout(contables);
    CuentaContableEdit = EditCampo(cl, 0, 0, "Cta Contable:", d, "CUENTA_CONTABLE", true);
    auto* pgcBtn = botonCuenta(contables, "Ver Plan General Contable");
    ponDe(cl, 0, 2, pgcBtn);
    // The supplier has its own handler in place of the common PGCBtnClick, because the chosen
    // account decides whether the retention controls are needed.
    connect(pgcBtn, &QToolButton::clicked, this, &TFichaProveedor::PGCProveedorBtnClick);
    CtaRetencionEdit = EditCampo(cl, 0, 3, "Cta Ret.:", d, "CTA_RETENCION", true);
    // The label is taken from the grid cell where EditCampo placed it, so MuestraRetencion can
    // hide it with its edit. Moving the edit to another cell means changing this position as well.
    CtaRetLabel = qobject_cast<QLabel*>(cl->itemAtPosition(0, 3)->widget());
    PGCRetencBtn = botonCuenta(contables, QString());
    ponDe(cl, 0, 5, PGCRetencBtn);
    connect(PGCRetencBtn, &QToolButton::clicked, this, &TFichaProveedor::PGCRetencBtnClick);
    EditCampo(cl, 1, 0, "Cta de Gastos:", d, "CUENTA_GASTOS", true);
    auto* gBtn = botonCuenta(contables, QString());
    ponDe(cl, 1, 2, gBtn);
    connect(gBtn, &QToolButton::clicked, this, &TFichaProveedor::SpeedButton3Click);
    auto* efectos = EditCampo(cl, 1, 3, "Cta Efectos:", d, "CTA_EFECTO", true);
    efectos->setToolTip(u("Si está vacío se utilizará la Cta. '4010000000'"));
    auto* eBtn = botonCuenta(contables, QString());
    ponDe(cl, 1, 5, eBtn);
    connect(eBtn, &QToolButton::clicked, this, &TFichaProveedor::SpeedButton4Click);
    auto* ccW = new QWidget(contables);
    auto* ccl = new QGridLayout(ccW);
    auto* e1 = EditCampo(ccl, 0, 0, "Entidad", d, "CC_ENTIDAD");
    auto* e2 = EditCampo(ccl, 0, 2, "Oficina", d, "CC_OFICINA");
    auto* e3 = EditCampo(ccl, 0, 4, "D.C.", d, "CC_DC");
    auto* e4 = EditCampo(ccl, 0, 6, u("Número de Cuenta"), d, "CC_NUMCTA");
    enlazaCCC(this, {e1, e2, e3, e4});
    ponDe(cl, 2, 0, ccW, 6);
    FormaPagoCB = new data::DBLookupComboBox(contables);
    FormaPagoCB->setDataSource(&d, "ID_TIPOPAGO");
    FormaPagoCB->setListSource(&md().FormaPagoCDS, "ID_TIPOPAGO", "DESCRIPCION");
    FormaPagoCB->setToolTip("Forma de Pago por Defecto");
    cl->addWidget(new QLabel("F. de Pago:", contables), 3, 0);
    ponDe(cl, 3, 1, FormaPagoCB, 2);
    EditCampo(cl, 3, 3, "Concepto:", d, "CONCEPTO_FACTURA");
    EditCampo(cl, 4, 0, "IBAN:", d, "CaIBAN", true);
    EditCampo(cl, 4, 3, "Swift BIC:", d, "BIC");
    auto* caja =
        new data::DBCheckBox(u("Operador acogido al Régimen Especial Criterio de Caja"), contables);
    caja->setDataSource(&d, "CRITERIO_CAJA");
    ponDe(cl, 5, 0, caja, 6);
    root->addWidget(contables);
    // Sending a mail and opening the web page both move the focus here, so that the address just
    // typed reaches the row before it is read.
    FocoTrasCorreo = FormaPagoCB;
    // The retention controls start hidden; FormShow decides once there is a row to look at. The
    // call must come after all three widgets exist.
    MuestraRetencion(false);
    resize(760, 520);
}

// Label, edit and button are treated as one unit, so that no orphan caption or button remains.
void TFichaProveedor::MuestraRetencion(bool visible) {
    CtaRetLabel->setVisible(visible);
    CtaRetencionEdit->setVisible(visible);
    PGCRetencBtn->setVisible(visible);
}

// Shows the retention account only for suppliers whose own account begins with 404: "4040000012"
// shows it, "4000000012" does not. A null account or an empty dataset hides it.
void TFichaProveedor::FormShow() {
    ClientDataSet& d = md().ProveedorCDS;
    MuestraRetencion(d.Active() && !d.IsEmpty() && texto(d, "CUENTA_CONTABLE").startsWith("404"));
}

bool TFichaProveedor::FormCloseQuery() {
    return compruebaBanco(u("No se han especificado todos los dígitos de la Cuenta Corriente."),
                          u("El número de Cuenta Corriente es incorrecto. Provisionalmente "
                            "establezca DC a **"),
                          IDI_INFORMATION);
}

// The second test runs only if the account was really changed, and it reads the account back from
// the row, so it judges what CambiaCuentaTercero stored and not what the picker returned.
void TFichaProveedor::PGCProveedorBtnClick() {
    if (CambiaCuentaTercero(this, tipo_, EligeCuentaPGC(true)) &&
        CuentaDeContratista(texto(md().ProveedorCDS, "CUENTA_CONTABLE")))
        MuestraRetencion(true);
}

// The retention account has its own routine, as the main account does, instead of going through
// CuentaDesdePicker.
void TFichaProveedor::PGCRetencBtnClick() {
    CambiaCuentaRetencion(this, EligeCuentaPGC(true));
}

// Works like the mail button: the focus is moved first so that the typed address is in the row,
// and nothing is opened when the column is empty.
void TFichaProveedor::SpeedButton1Click() {
    if (FocoTrasCorreo) FocoTrasCorreo->setFocus();
    const QString web = texto(md().ProveedorCDS, "WEB");
    if (!web.isEmpty()) AbreWeb(web);
}

// ---------------------------------------------------------------- creditor card

TFichaAcreedor::TFichaAcreedor(QWidget* parent) : TFichaTercero(Acreedores(), parent) {
    // Built like the debtor and supplier cards on a single page, but without edits for the parts
    // of a bank account, so enlazaCCC is not used here.
    setObjectName("FichaAcreedor");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Acreedores)"));
    ClientDataSet& d = md().AcreedorCDS;
    auto* root = new QVBoxLayout(this);
    root->addWidget(FrameSalir1, 0, Qt::AlignRight);
    auto* personal = new QGroupBox(" Datos Personales ", this);
    auto* p = new QGridLayout(personal);
    IdAcreedorEdit = EditCampo(p, 0, 0, u("Cód. Acreedor:"), d, "ID_ACREEDOR", true);
    CIFEdit = EditCampo(p, 0, 2, "CIF:", d, "CIF");
    CIFEdit->setObjectName("CIFEdit");
    connect(CIFEdit, &QLineEdit::editingFinished, this, [this] { IdentidadExit(CIFEdit->text()); });
    EditCampo(p, 1, 0, "Nombre:", d, "NOMBRE");
    EditCampo(p, 1, 2, u("Dirección:"), d, "DIRECCION");
    EditCampo(p, 2, 0, "C. Postal:", d, "COD_POSTAL");
    EditCampo(p, 2, 2, "Localidad:", d, "LOCALIDAD");
    EditCampo(p, 3, 0, "Provincia:", d, "PROVINCIA");
    EditCampo(p, 3, 2, u("Teléfono:"), d, "TELEFONO");
    EditCampo(p, 4, 0, "Fax:", d, "FAX");
    EMailEdit = EditCampo(p, 4, 2, "e-mail:", d, "E_MAIL");
    auto* enviar = new QPushButton("Enviar mensaje", personal);
    ponDe(p, 5, 3, enviar);
    connect(enviar, &QPushButton::clicked, this, &TFichaTercero::EnviarMensajeBtnClick);
    connect(EMailEdit, &QLineEdit::returnPressed, this, &TFichaTercero::EnviarMensajeBtnClick);
    auto* contactos = new QPushButton("Contactos", personal);
    auto* descripcion = new QPushButton(u("Descripción"), personal);
    connect(contactos, &QPushButton::clicked, this,
            [this] { EditaTexto("PERSONAS_CONTACTO", "Contactos"); });
    connect(descripcion, &QPushButton::clicked, this,
            [this] { EditaTexto("DESCRIPCION", u("Descripción")); });
    ponDe(p, 5, 0, contactos);
    ponDe(p, 5, 1, descripcion);
    auto* pais = new data::DBLookupComboBox(personal);
    pais->setDataSource(&d, "ID_PAIS");
    pais->setListSource(&md().PaisCDS, "ID_PAIS", "DESCRIPCION");
    p->addWidget(new QLabel("Pais:", personal), 6, 0);
    ponDe(p, 6, 1, pais);
    auto* comunitario = new data::DBCheckBox("Operador Comunitario", personal);
    comunitario->setDataSource(&d, "COMUNITARIO");
    ponDe(p, 6, 2, comunitario, 2);
    root->addWidget(personal);
    auto* contables = new QGroupBox(" Datos Contables ", this);
    auto* cl = new QGridLayout(contables);
    CuentaContableEdit = EditCampo(cl, 0, 0, "Cuenta Contable:", d, "CUENTA_CONTABLE", true);
    auto* pgcBtn = botonCuenta(contables, "Ver Plan General Contable");
    ponDe(cl, 0, 2, pgcBtn);
    // The common handler is enough here: the creditor card has no retention controls that depend
    // on the account.
    connect(pgcBtn, &QToolButton::clicked, this, &TFichaTercero::PGCBtnClick);
    EditCampo(cl, 1, 0, "Cta. de Gastos:", d, "CUENTA_GASTOS", true);
    auto* gBtn = botonCuenta(contables, QString());
    ponDe(cl, 1, 2, gBtn);
    connect(gBtn, &QToolButton::clicked, this, &TFichaAcreedor::PGCCtaGtosBtnClick);
    FormaPagoCB = new data::DBLookupComboBox(contables);
    FormaPagoCB->setDataSource(&d, "ID_TIPOPAGO");
    FormaPagoCB->setListSource(&md().FormaPagoCDS, "ID_TIPOPAGO", "DESCRIPCION");
    FormaPagoCB->setToolTip("Forma de Pago por Defecto");
    cl->addWidget(new QLabel("F. de Pago:", contables), 2, 0);
    ponDe(cl, 2, 1, FormaPagoCB);
    auto* efectos = EditCampo(cl, 3, 0, "Cta. Efectos:", d, "CTA_EFECTO", true);
    efectos->setToolTip(u("Si está vacío se utilizará la Cta. '4110000000'"));
    auto* eBtn = botonCuenta(contables, QString());
    ponDe(cl, 3, 2, eBtn);
    connect(eBtn, &QToolButton::clicked, this, &TFichaAcreedor::SpeedButton4Click);
    EditCampo(cl, 4, 0, "Concepto:", d, "CONCEPTO_FACTURA");
    CriterioCajaCheck =
        new data::DBCheckBox(u("Operador acogido al Régimen Especial Criterio de Caja"), contables);
    CriterioCajaCheck->setDataSource(&d, "CRITERIO_CAJA");
    ponDe(cl, 5, 0, CriterioCajaCheck, 3);
    root->addWidget(contables);
    FocoTrasCorreo = FormaPagoCB;
    resize(640, 480);
}

// ---------------------------------------------------------------- supplier balances

TFichaFiltroSaldoProveedor::TFichaFiltroSaldoProveedor(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroSaldoProveedor");
    setWindowTitle(u("VALMO® Saldos Proveedores por Empresa"));
    auto* root = new QVBoxLayout(this);
    auto* titulo = new QLabel("SALDO PROVEEDORES POR EMPRESA", this);
    QFont f = titulo->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    titulo->setFont(f);
    titulo->setAlignment(Qt::AlignHCenter);
    root->addWidget(titulo);
    auto* ej = new QHBoxLayout;
    ej->addWidget(new QLabel("Ejercicio:", this));
    EjercicioEdit = new QLineEdit(this);
    // The year cannot be typed; it comes from FormShow and the two arrow buttons. That is why the
    // handlers convert the text to a number without handling letters.
    EjercicioEdit->setReadOnly(true);
    EjercicioEdit->setMaximumWidth(80);
    ej->addWidget(EjercicioEdit);
    auto* sig = new QToolButton(this);
    sig->setText(">");
    sig->setToolTip("Ejercicio Siguiente");
    auto* ant = new QToolButton(this);
    ant->setText("<");
    ant->setToolTip("Ejercicio Anterior");
    ej->addWidget(ant);
    ej->addWidget(sig);
    ej->addStretch();
    root->addLayout(ej);
    connect(sig, &QToolButton::clicked, this, &TFichaFiltroSaldoProveedor::IdFincaISiguienteClick);
    connect(ant, &QToolButton::clicked, this, &TFichaFiltroSaldoProveedor::IdFincaIAnteriorClick);
    // Builds a list of tickable items with its "+" and "-" buttons, for companies and for channels
    // alike. The handlers come as member pointers, hence the auto parameters. The returned layout
    // has no parent, so the caller must add it to another layout, which then takes ownership.
    auto marcas = [this](QListWidget* lista, auto marcar, auto desmarcar, int columnas) {
        auto* h = new QHBoxLayout;
        lista->setFlow(QListView::LeftToRight);
        lista->setWrapping(true);
        lista->setResizeMode(QListView::Adjust);
        // columnas serves only to choose the cell width: 3 gives 190 pixels, enough for company
        // names, and another value gives 60, for the short channel numbers. The actual number of
        // columns follows from the width of the window.
        lista->setGridSize(QSize(columnas == 3 ? 190 : 60, 22));
        h->addWidget(lista);
        auto* v = new QVBoxLayout;
        auto* m = new QToolButton(this);
        m->setText("+");
        m->setToolTip("Marcar todos");
        auto* d = new QToolButton(this);
        d->setText("-");
        d->setToolTip("Desmarcar todos");
        connect(m, &QToolButton::clicked, this, marcar);
        connect(d, &QToolButton::clicked, this, desmarcar);
        v->addWidget(m);
        v->addWidget(d);
        v->addStretch();
        h->addLayout(v);
        return h;
    };
    root->addWidget(new QLabel("Empresas:", this));
    EmpresasCheck = new QListWidget(this);
    root->addLayout(marcas(EmpresasCheck, &TFichaFiltroSaldoProveedor::SpeedButton1Click,
                           &TFichaFiltroSaldoProveedor::SpeedButton3Click, 3));
    auto* quien = new QHBoxLayout;
    RBTodos = new QRadioButton("Todos", this);
    // This button's text is the name of the current supplier, which is known only when FormShow
    // runs.
    RBProveedor = new QRadioButton(this);
    RBTodos->setChecked(true);
    quien->addWidget(RBTodos);
    quien->addWidget(RBProveedor);
    quien->addStretch();
    root->addLayout(quien);
    root->addWidget(new QLabel("Canales:", this));
    ListaCanalCheck = new QListWidget(this);
    root->addLayout(marcas(ListaCanalCheck, &TFichaFiltroSaldoProveedor::SeleccionarTodoBtnClick,
                           &TFichaFiltroSaldoProveedor::BorrarTodosBtnClick, 9));
    Botones = new TFrameBtnAceptarCancelar(this);
    root->addWidget(Botones);
    connect(Botones->BtnAceptar, &QPushButton::clicked, this,
            &TFichaFiltroSaldoProveedor::AceptarBtnClick);
    connect(Botones->BtnCancelar, &QPushButton::clicked, this,
            &TFichaFiltroSaldoProveedor::CancelarBtnClick);
    resize(620, 420);
}

void TFichaFiltroSaldoProveedor::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Fills the dialog from the open datasets: year, current supplier, channels and companies. Both
// lists are rebuilt at each show, so ticks from an earlier use are not kept.
void TFichaFiltroSaldoProveedor::FormShow() {
    TFichaModuloDatos::CursorEspera();
    // The destructor restores the cursor on leaving the function, also when opening a dataset
    // throws.
    struct Normal {
        ~Normal() { TFichaModuloDatos::CursorNormal(); }
    } normal;
    ClientDataSet& ej = md().EjercicioCDS;
    if (!ej.Active()) ej.Open();
    if (!ej.IsEmpty()) EjercicioEdit->setText(QString::number(ej["ID_EJERCICIO"].AsInteger()));
    ClientDataSet& p = md().ProveedorCDS;
    // The name is taken from the current row of ProveedorCDS, and AceptarBtnClick reads the CIF
    // from that same dataset. The row must not move in between, or the report would cover a
    // supplier other than the one shown.
    RBProveedor->setText(p.Active() && !p.IsEmpty() ? texto(p, "NOMBRE") : QString());
    ClientDataSet& canales = md().CanalCDS;
    if (!canales.Active()) canales.Open();
    ListaCanalCheck->clear();
    bool primero = true;
    // The loop leaves the shared channel dataset at its end, so code that needs a particular
    // channel afterwards has to find it again. The company loop below does the same to
    // EmpresasCDS.
    for (canales.First(); !canales.Eof(); canales.Next()) {
        auto* it = new QListWidgetItem(QString::number(canales["ID_CANAL"].AsInteger()));
        // The number is kept in UserRole as well, and marcados reads it from there. That matters
        // for the companies, whose visible text is a name.
        it->setData(Qt::UserRole, canales["ID_CANAL"].AsInteger());
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // Only the first channel starts ticked; the user adds the others.
        it->setCheckState(primero ? Qt::Checked : Qt::Unchecked);
        primero = false;
        ListaCanalCheck->addItem(it);
    }
    ClientDataSet& empresas = md().EmpresasCDS;
    if (!empresas.Active()) empresas.Open();
    ClientDataSet& e = md().EmpresaCDS;
    // 0 stands for "no company open"; then no company starts ticked, unless one has that id.
    const int actual = e.Active() && !e.IsEmpty() ? e["ID_EMPRESA"].AsInteger() : 0;
    EmpresasCheck->clear();
    for (empresas.First(); !empresas.Eof(); empresas.Next()) {
        auto* it = new QListWidgetItem(texto(empresas, "NOMBRE"));
        const int id = empresas["ID_EMPRESA"].AsInteger();
        it->setData(Qt::UserRole, id);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(id == actual ? Qt::Checked : Qt::Unchecked);
        EmpresasCheck->addItem(it);
    }
}

// Works in 64 bits so that adding 1 cannot overflow, and stops at INT_MAX because AceptarBtnClick
// turns the text into an int. 2024 becomes 2025; 2147483647 stays as it is.
void TFichaFiltroSaldoProveedor::IdFincaISiguienteClick() {
    const qlonglong v = EjercicioEdit->text().toLongLong();
    if (v != INT_MAX) EjercicioEdit->setText(QString::number(v + 1));
}

// At 1 the button does nothing: from 2 one click gives 1, and further clicks leave it there.
void TFichaFiltroSaldoProveedor::IdFincaIAnteriorClick() {
    if (EjercicioEdit->text() == "1") return;
    EjercicioEdit->setText(QString::number(EjercicioEdit->text().toLongLong() - 1));
}

namespace {
// Ticks or clears the whole list; the four "+" and "-" handlers differ only in the list and the
// value they pass.
void marcaTodo(QListWidget* l, bool marcar) {
    for (int i = 0; i < l->count(); ++i)
        l->item(i)->setCheckState(marcar ? Qt::Checked : Qt::Unchecked);
}
// Returns the ids of the ticked items in list order, taken from UserRole and not from the visible
// text. With nothing ticked the result is empty.
std::vector<int> marcados(QListWidget* l) {
    std::vector<int> r;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->checkState() == Qt::Checked)
            r.push_back(l->item(i)->data(Qt::UserRole).toInt());
    return r;
}
} // namespace

void TFichaFiltroSaldoProveedor::SpeedButton1Click() {
    marcaTodo(EmpresasCheck, true);
}
void TFichaFiltroSaldoProveedor::SpeedButton3Click() {
    marcaTodo(EmpresasCheck, false);
}
void TFichaFiltroSaldoProveedor::SeleccionarTodoBtnClick() {
    marcaTodo(ListaCanalCheck, true);
}
void TFichaFiltroSaldoProveedor::BorrarTodosBtnClick() {
    marcaTodo(ListaCanalCheck, false);
}

// Closes without touching ListaEmpresas or running the query.
void TFichaFiltroSaldoProveedor::CancelarBtnClick() {
    done(mrCancel);
}

// Gathers the choices, runs the balance query, shows the report and then closes. If one of these
// steps throws, done is not reached and the dialog stays open.
void TFichaFiltroSaldoProveedor::AceptarBtnClick() {
    const std::vector<int> empresas = marcados(EmpresasCheck);
    QStringList ids;
    for (int e : empresas)
        ids << QString::number(e);
    // The ids are joined with commas, so companies 3 and 7 give "3,7". The member is set before
    // the check, so after a refused attempt it is empty and does not hold the previous list.
    ListaEmpresas = ids.join(",");
    // Without a company there is nothing to total: say so and stay.
    if (empresas.empty()) {
        AnulaCierre(Botones->BtnAceptar);
        MuestraMensaje(u("Deberá marcar al menos una empresa."), windowTitle(), IDI_INFORMATION);
        return;
    }
    TFichaModuloDatos::CursorEspera();
    // Restores the cursor on both the normal and the exceptional way out of the rest of the
    // function.
    struct Normal {
        ~Normal() { TFichaModuloDatos::CursorNormal(); }
    } normal;
    const bool uno = RBProveedor->isChecked();
    // No value means all suppliers; a value limits the query to one. The supplier is identified by
    // CIF and not by ID_PROVEEDOR. One whose CIF is null still gives a value, an empty text, and
    // so is not the same as choosing all.
    std::optional<std::string> cif;
    if (uno) cif = texto(md().ProveedorCDS, "CIF").toStdString();
    ClientDataSet& s = md().SaldoProveedoresCDS;
    // Closed before the new query is prepared, because a dataset left open would keep the rows of
    // the previous report. The Open after the call then fetches with the choices just made.
    s.Close();
    GrabaTrazasConsulta(
        md().CarpetaTemporal,
        md().Llama("VerSaldosProveedores",
                   ConsultaSaldosProveedores(EjercicioEdit->text().toInt(),
                                             marcados(ListaCanalCheck), empresas, cif)),
        {"cSaldoProveedores.sql"});
    // FormShow opened this dataset already; it is opened again only if something closed it while
    // the dialog was in use.
    if (!md().EmpresasCDS.Active()) md().EmpresasCDS.Open();
    s.Open();
    try {
        // The report is a local object and the balances stay open only while it is shown, so
        // MuestraInforme has to be finished with both when it returns.
        TFichaInformeSaldoProveedores informe(EjercicioEdit->text());
        MuestraInforme(informe.Informe);
    } catch (...) {
        // A failure in the report must not leave the balances open. The exception is passed on
        // after closing, so the caller still learns of it.
        s.Close();
        throw;
    }
    s.Close();
    done(mrOk);
}

} // namespace valmo
