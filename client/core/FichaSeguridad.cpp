/*
 * Maintains companies, their users, access masks and passwords. The windows share the datasets of
 * FichaModuloDatos, which must exist before the users or administration window is built. Widgets
 * are not bound to the data: refresca and MuestraFila copy records to the screen, and exit
 * handlers copy typed text back. Changes gather in those datasets until TFichaAdministrador hands
 * them to GuardaCambios or discards them, so TFichaUsuario, which it opens, applies nothing
 * itself. The password change is separate and goes straight to the server through Llama.
 */
#include "client/core/FichaSeguridad.h"

#include "client/core/Aplicacion.h"
#include "client/core/FalloConexion.h"

#include "client/core/FichaClave.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Permisos.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// One permission box: its object name, its caption and the title of the group box that holds it.
// The row's index in kCasillas is the bit number, so moving or inserting a row would change the
// meaning of masks already stored. FacCli is at index 1 and has the value 2; Presup is at index 28
// and has the value 268435456.
struct Casilla {
    const char* nombre;
    const char* texto;
    const char* grupo;
};
// One box per bit of NIVEL1, in bit order.
const Casilla kCasillas[NumBitsPermiso] = {
    {"Contabilidad", "Contabilidad", " Otros "},
    {"FacCli", "Clientes", " Facturación "},
    {"FacDeu", "Deudores", " Facturación "},
    {"FacProv", "Proveedores", " Facturación "},
    {"FacAcre", "Acreedores", " Facturación "},
    {"CarCli", "Clientes", " Cartera "},
    {"CarDeu", "Deudores", " Cartera "},
    {"CarProv", "Proveedores", " Cartera "},
    {"CarAcre", "Acreedores", " Cartera "},
    {"CarPrev", "Previsión", " Cartera "},
    {"DatCli", "Clientes", " Datos "},
    {"DatDeu", "Deudores", " Datos "},
    {"DatProv", "Proveedores", " Datos "},
    {"DatAcre", "Acreedores", " Datos "},
    {"DatBanc", "Bancos", " Datos "},
    {"DatSolar", "Solares", " Datos "},
    {"DatFPago", "Formas Pago", " Datos "},
    {"DatMonedas", "Instalaciones", " Datos "},
    {"Visitas", "Visitas", " Otros "},
    {"InmFinca", "Inmuebles", " Inmobiliaria "},
    {"InmContr", "Contratos", " Inmobiliaria "},
    {"InmIPC", "I.P.C.", " Inmobiliaria "},
    {"InmMens", "Mensualidades", " Inmobiliaria "},
    {"InmInf", "Informes", " Inmobiliaria "},
    {"PromProm", "Promociones", " Promotora "},
    {"PromEscr", "Escrituras", " Promotora "},
    {"PromInf", "Informes", " Promotora "},
    {"PromVis", "Visitas", " Promotora "},
    {"Presup", "Proyectos", " Otros "},
};

// Display text of a field in the current record. A closed dataset, an empty one or an unknown
// field name gives an empty string, so callers can fill their edits without testing first.
QString texto(const data::ClientDataSet& ds, const char* campo) {
    if (!ds.Active() || ds.IsEmpty()) return {};
    data::Field* f = ds.FindField(campo);
    return f ? QString::fromStdString(f->DisplayText()) : QString();
}

// Fills a read-only grid with the visible rows of a dataset.
// A grid column: the field, its title and its width.
struct Columna {
    const char* campo;
    const char* titulo;
    int ancho;
};

// Rebuilds the whole grid from the dataset, then puts the selection on the current record. Grid
// row r is record position r, and vaA relies on this when a click is turned back into a record.
void llenaRejilla(QTableWidget* t, data::ClientDataSet& ds, const std::vector<Columna>& columnas) {
    t->clear();
    t->setColumnCount(int(columnas.size()));
    QStringList cab;
    for (const Columna& c : columnas)
        cab << QString::fromUtf8(c.titulo);
    t->setHorizontalHeaderLabels(cab);
    for (int c = 0; c < int(columnas.size()); ++c)
        t->setColumnWidth(c, columnas[size_t(c)].ancho);
    // The last column takes whatever room is left, so its width in the column list has no lasting
    // effect.
    t->horizontalHeader()->setStretchLastSection(true);
    std::vector<const char*> cols;
    for (const Columna& c : columnas)
        cols.push_back(c.campo);
    // A closed dataset still shows the column titles, with no rows below them.
    if (!ds.Active()) {
        t->setRowCount(0);
        return;
    }
    const int n = ds.RecordCount();
    t->setRowCount(n);
    for (int r = 0; r < n; ++r)
        ds.WithRecordAt(r, [&] {
            // A field the dataset does not have leaves its cell without an item instead of
            // stopping the fill.
            for (int c = 0; c < int(cols.size()); ++c)
                if (data::Field* f = ds.FindField(cols[c]))
                    t->setItem(r, c,
                               new QTableWidgetItem(QString::fromStdString(f->DisplayText())));
        });
    // Selecting by code does not emit cellClicked, so this does not run the click handlers, which
    // move the record. A negative position leaves the grid without a selection.
    if (ds.CurrentPosition() >= 0) t->selectRow(ds.CurrentPosition());
}

// Opens the current record for writing only from Browse. A record just appended is already
// writable and keeps its insert state.
void editaSiHaceFalta(data::ClientDataSet& ds) {
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
}

// Grid rows count from 0 and record numbers from 1, so row 0 goes to record 1. A row outside the
// dataset is ignored.
void vaA(data::ClientDataSet& ds, int fila) {
    if (fila >= 0 && fila < ds.RecordCount()) ds.SetRecNo(fila + 1);
}
} // namespace

// ---- permission dialog

TFichaPermisos::TFichaPermisos(std::int64_t mascara, QWidget* parent)
    : QDialog(parent), Mascara(mascara) {
    setObjectName("FichaPermisos");
    setWindowTitle(u("VALMO® Permitir Acceso a Usuarios"));
    auto* l = new QVBoxLayout(this);
    auto* rejilla = new QGridLayout;
    // Group boxes are made when their title first appears, so the table's order also sets the
    // columns: Otros comes first because of Contabilidad. Visitas (bit 18) and Presup (bit 28)
    // come much later in the table but join that same first box.
    QMap<QString, QVBoxLayout*> grupos;
    int col = 0;
    for (int i = 0; i < NumBitsPermiso; ++i) {
        const QString g = u(kCasillas[i].grupo);
        if (!grupos.contains(g)) {
            auto* box = new QGroupBox(g, this);
            grupos[g] = new QVBoxLayout(box);
            rejilla->addWidget(box, 0, col++, Qt::AlignTop);
        }
        auto* c = new QCheckBox(u(kCasillas[i].texto), this);
        c->setObjectName(kCasillas[i].nombre);
        grupos[g]->addWidget(c);
        Casillas[i] = c;
        // While the boxes are being loaded, each setChecked can emit toggled. The flag keeps those
        // signals from overwriting Mascara with the sum of a half-loaded set.
        connect(c, &QCheckBox::toggled, this, [this] {
            if (!cargando_) CalculaMascara();
        });
    }
    l->addLayout(rejilla);
    auto* botones = new TFrameBtnAceptarCancelar(this);
    l->addWidget(botones, 0, Qt::AlignHCenter);
    connect(botones->BtnAceptar, &QPushButton::clicked, this, &TFichaPermisos::CalculaMascara);

    cargando_ = true;
    // Bit i decides box i. A mask of 5, binary 101, ticks boxes 0 and 2: Contabilidad and the
    // Deudores box of Facturación.
    for (int i = 0; i < NumBitsPermiso; ++i)
        Casillas[i]->setChecked((mascara >> i) & 1);
    cargando_ = false;
}

// Rebuilds the mask from zero out of the ticked boxes, so the result holds only bits that have a
// box. Boxes 1 and 3 ticked give 2 + 8 = 10. The caller reads Mascara after exec returns.
void TFichaPermisos::CalculaMascara() {
    std::int64_t m = 0;
    for (int i = 0; i < NumBitsPermiso; ++i)
        if (Casillas[i]->isChecked()) m |= std::int64_t(1) << i;
    Mascara = m;
}

// ---- password change

TFichaSeguridad::TFichaSeguridad(QWidget* parent) : QDialog(parent) {
    setObjectName("FichaSeguridad");
    setWindowTitle(u("VALMO® (Módulo Gestión de Claves)"));
    auto* form = new QFormLayout;
    EEmpresa = new QLineEdit(this);
    EEmpresa->setReadOnly(true);
    EUsuario = new QLineEdit(this);
    EUsuario->setReadOnly(true);
    EAntigua = new QLineEdit(this);
    ENueva = new QLineEdit(this);
    ERepetir = new QLineEdit(this);
    for (QLineEdit* e : {EAntigua, ENueva, ERepetir})
        e->setEchoMode(QLineEdit::Password);
    EAntigua->setObjectName("EAntigua");
    ENueva->setObjectName("ENueva");
    ERepetir->setObjectName("ERepetir");
    form->addRow("Empresa:", EEmpresa);
    form->addRow("Usuario:", EUsuario);
    form->addRow(u("Antigua Contraseña:"), EAntigua);
    form->addRow(u("Nueva Contraseña:"), ENueva);
    form->addRow(u("Repetir Contraseña:"), ERepetir);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    Botones = new TFrameBtnAceptarCancelar(this);
    // A zero result leaves the closing to AceptarClick, which accepts the dialog only once the
    // server has taken the new password.
    Botones->BtnAceptar->ModalResult = 0;
    l->addWidget(Botones, 0, Qt::AlignHCenter);
    connect(Botones->BtnAceptar, &QPushButton::clicked, this, &TFichaSeguridad::AceptarClick);
}

void TFichaSeguridad::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

// Runs at each show, so a dialog that is shown again starts with the current company and user and
// with no password left from the last time.
void TFichaSeguridad::FormShow() {
    EEmpresa->setText(texto(FichaModuloDatos->EmpresaCDS, "NOMBRE"));
    // The whole company name shows, and the dialog grows with it.
    const QMargins m = EEmpresa->textMargins() + EEmpresa->contentsMargins();
    // Text width plus margins plus 16 spare pixels, up to 700. With no margins, a name 300 pixels
    // wide asks for 316, and one 800 pixels wide stops at 700.
    EEmpresa->setMinimumWidth(std::min(EEmpresa->fontMetrics().horizontalAdvance(EEmpresa->text()) +
                                           m.left() + m.right() + 16,
                                       700));
    // With the cursor at the start, a name too long for the field shows its beginning and not its
    // end.
    EEmpresa->setCursorPosition(0);
    adjustSize();
    EUsuario->setText(FichaModuloDatos->NombreUsuario.toString());
    EAntigua->clear();
    ENueva->clear();
    ERepetir->clear();
    EAntigua->setFocus();
}

// Checks the two new passwords against each other here and leaves the check of the old one to the
// server. The dialog closes only on success; after a failure it stays open for another try.
void TFichaSeguridad::AceptarClick() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    // Passwords are compared and sent in upper case, so "abc" and "ABC" count as the same.
    // ClaveExit in the users window does the same, which keeps both ways of setting a password in
    // step.
    const QString nueva = ENueva->text().toUpper();
    if (nueva != ERepetir->text().toUpper() || nueva.isEmpty()) {
        MuestraMensaje(u("Las contraseñas escritas NO cinciden."), windowTitle(), IDI_WARNING);
        ENueva->clear();
        ERepetir->clear();
        ENueva->setFocus();
        return;
    }
    bool cambiada = false;
    try {
        // The call carries the company, the user name and both keys, already passed through
        // ClaveEncriptada. Its outcome is then read by opening QUsuPermitCDS: at least one row
        // means the password was changed.
        md.Llama("CambiaClave", {md.EmpresaCDS.FieldByName("ID_EMPRESA").AsValue(),
                                 Value(md.NombreUsuario.toString().toUpper().toStdString()),
                                 ClaveEncriptada(EAntigua->text().toUpper()),
                                 ClaveEncriptada(nueva), Value(true)});
        md.QUsuPermitCDS.Open();
        cambiada = !md.QUsuPermitCDS.IsEmpty();
    } catch (const std::exception& e) {
        // A lost server says so through the application's handler, not as a wrong password.
        if (EsFalloConexion(e)) {
            // This path returns before the common close further down, so the dataset has to be
            // closed here too.
            if (md.QUsuPermitCDS.Active()) md.QUsuPermitCDS.Close();
            TAplicacion::ManejaExcepcion(this, e);
            return;
        }
        // Any other standard exception counts as a refusal and ends in the same message as an old
        // password that does not match.
        cambiada = false;
    }
    // Closed after success and refusal alike, so that the next attempt opens it again and does not
    // read the rows of this one.
    if (md.QUsuPermitCDS.Active()) md.QUsuPermitCDS.Close();
    if (cambiada) {
        accept();
        return;
    }
    MuestraMensaje(u("La contraseña proporcionada NO es correcta"), windowTitle(), IDI_ERROR);
    EAntigua->clear();
    ENueva->clear();
    ERepetir->clear();
    EAntigua->setFocus();
}

// ---- users window

TFichaUsuario::TFichaUsuario(QWidget* parent) : QDialog(parent) {
    setObjectName("FichaUsuario");
    setWindowTitle(u("VALMO® (Módulo Gestión Usuarios)"));
    EIdUsuario = new QLineEdit(this);
    EIdUsuario->setReadOnly(true);
    ENombre = new QLineEdit(this);
    ENombre->setObjectName("ENombre");
    EClave = new QLineEdit(this);
    EClave->setObjectName("EClave");
    EClave->setEchoMode(QLineEdit::Password);
    ENivel1 = new QLineEdit(this);
    ENivel1->setReadOnly(true);
    ENivel2 = new QLineEdit(this);
    ENivel2->setObjectName("ENivel2");
    ENivel3 = new QLineEdit(this);
    ENivel3->setObjectName("ENivel3");
    PermisosBtn = new QPushButton("Modificar Permisos...", this);
    auto* form = new QFormLayout;
    form->addRow(u("Código de Usuario:"), EIdUsuario);
    form->addRow("Nombre de Usuario:", ENombre);
    form->addRow("Clave:", EClave);
    auto* n1 = new QHBoxLayout;
    n1->addWidget(ENivel1);
    n1->addWidget(PermisosBtn);
    form->addRow("Nivel 1 (accesos):", n1);
    form->addRow("Nivel 2:", ENivel2);
    form->addRow("Nivel 3:", ENivel3);
    Rejilla = new QTableWidget(this);
    Rejilla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Rejilla->setSelectionBehavior(QAbstractItemView::SelectRows);
    FrameCursores1 = new TFrameCursores(this);
    FrameMasMenos1 = new TFrameMasMenos(this);
    FrameSalir1 = new TFrameSalir(this);
    auto* barra = new QHBoxLayout;
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameMasMenos1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(barra);
    l->addLayout(form);
    l->addWidget(Rejilla, 1);
    resize(520, 480);

    // The constructor fills the grid at its end, so the dataset has to be open by then, whoever
    // creates the window.
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    if (!us.Active()) us.Open();
    FrameCursores1->Enlaza(us, [this] { refresca(); });
    connect(FrameMasMenos1->NuevoBtn, &QToolButton::clicked, this, &TFichaUsuario::NuevoBtnClick);
    connect(FrameMasMenos1->SpeedButton1, &QToolButton::clicked, this,
            &TFichaUsuario::BorrarBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &TFichaUsuario::SalirBtnClick);
    connect(PermisosBtn, &QPushButton::clicked, this, &TFichaUsuario::PermisosBtnClick);
    // The click has already moved the focus to the grid, so the exit handler of the field being
    // left has run. CheckBrowseMode then ends the pending edit before the record changes. The
    // captured reference is to the data module's dataset, not to a local object.
    connect(Rejilla, &QTableWidget::cellClicked, this, [this, &us](int fila, int) {
        us.CheckBrowseMode();
        vaA(us, fila);
        MuestraFila();
    });
    // Turns the name to upper case while it is typed. textEdited reports only the user's typing,
    // so setText does not call this again. setText moves the cursor to the end, and without
    // restoring it a letter typed in the middle would throw the cursor out of place.
    connect(ENombre, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int c = ENombre->cursorPosition();
        ENombre->setText(t.toUpper());
        ENombre->setCursorPosition(c);
    });
    // These four edits write to the dataset when they lose the focus, and eventFilter is where
    // that is noticed.
    for (QLineEdit* e : {EClave, ENivel2, ENivel3, ENombre})
        e->installEventFilter(this);
    refresca();
}

// Refills the grid and then the fields from UsuarioCDS. Call it after the record set or the
// current record has changed; text not yet written to the dataset is replaced.
void TFichaUsuario::refresca() {
    llenaRejilla(Rejilla, FichaModuloDatos->UsuarioCDS,
                 {{"ID_USUARIO", "Código", 60},
                  {"NOMBRE", "Nombre de Usuario", 180},
                  {"NIVEL1", "Nivel 1", 90},
                  {"NIVEL2", "Nivel 2", 60},
                  {"NIVEL3", "Nivel 3", 60}});
    MuestraFila();
}

void TFichaUsuario::MuestraFila() {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    EIdUsuario->setText(texto(us, "ID_USUARIO"));
    ENombre->setText(texto(us, "NOMBRE"));
    ENivel1->setText(texto(us, "NIVEL1"));
    ENivel2->setText(texto(us, "NIVEL2"));
    ENivel3->setText(texto(us, "NIVEL3"));
    // No password is ever shown: a stored row starts with an empty field, and only a
    // text typed here replaces its key. A new row leaves the field as it is.
    if (EIdUsuario->text() != "-3") {
        EClave->clear();
        // Cleared together with the field: ClaveExit compares the two, and a difference would be
        // taken for a newly typed password.
        claveAlEntrar_.clear();
    }
}

// Remembers the password text on entry and sends each field to its exit handler when it loses the
// focus. Events are passed on to the base class afterwards, so the edits still behave normally.
// FocusOut also comes when another window is activated, not only when moving between fields.
bool TFichaUsuario::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusIn && o == EClave) {
        claveAlEntrar_ = EClave->text();
        EClave->selectAll();
    } else if (e->type() == QEvent::FocusOut) {
        if (o == EClave)
            ClaveExit();
        else if (o == ENivel2)
            NivelExit(ENivel2, "NIVEL2");
        else if (o == ENivel3)
            NivelExit(ENivel3, "NIVEL3");
        else if (o == ENombre)
            NombreExit();
    }
    return QDialog::eventFilter(o, e);
}

// Stores the key only when the text differs from what was there on entry. Just passing through the
// empty field of a stored user therefore keeps that user's password.
void TFichaUsuario::ClaveExit() {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    if (EClave->text() == claveAlEntrar_ || !us.Active() || us.IsEmpty()) return;
    editaSiHaceFalta(us);
    const Value c = ClaveEncriptada(EClave->text().toUpper());
    const Bytes& b = c.asBytes();
    // The key is raw bytes and CLAVE is a text field, so the bytes are copied one by one into a
    // string with no change of encoding.
    us.FieldByName("CLAVE").SetValue(Value(std::string(b.begin(), b.end())));
    // The text just stored becomes the new reference, so a second call, such as a FocusOut after
    // SalirBtnClick has already called this, writes nothing.
    claveAlEntrar_ = EClave->text();
}

// Accepts whole numbers from 0 to 99. Anything else, including empty text, becomes 0 and brings
// the focus back: "120" shows and stores 0, while "07" reads as 7 and leaves a stored 7 untouched.
void TFichaUsuario::NivelExit(QLineEdit* e, const char* campo) {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    if (!us.Active() || us.IsEmpty()) return;
    bool ok = false;
    int v = e->text().toInt(&ok);
    if (!ok || v > 99 || v < 0) {
        v = 0;
        e->setText("0");
        // The focus is still changing while FocusOut is handled, so it is taken back on the next
        // turn of the event loop. With the edit as context, the call is dropped if the edit is
        // destroyed first.
        QTimer::singleShot(0, e, [e] { e->setFocus(); });
    }
    // Writing only a different value keeps the record out of edit state when the user merely tabs
    // through.
    if (texto(us, campo) != QString::number(v)) {
        editaSiHaceFalta(us);
        us.FieldByName(campo).SetAsInteger(v);
    }
}

// Writes the name only when it differs from the one stored, in upper case like the typing handler.
void TFichaUsuario::NombreExit() {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    if (!us.Active() || us.IsEmpty() || texto(us, "NOMBRE") == ENombre->text()) return;
    editaSiHaceFalta(us);
    us.FieldByName("NOMBRE").SetAsString(ENombre->text().toUpper().toStdString());
}

// Ends any pending edit before appending. The fields are filled from the new record before the
// focus goes to the name, so what is typed next is not overwritten.
void TFichaUsuario::NuevoBtnClick() {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    us.CheckBrowseMode();
    us.Append();
    refresca();
    ENombre->setFocus();
}

// The deletion stays in UsuarioCDS until the administration window applies it, and its undo button
// can still bring the user back.
void TFichaUsuario::BorrarBtnClick() {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    if (us.Active() && !us.IsEmpty()) us.Delete();
    refresca();
}

// Edits the access mask of the current user in TFichaPermisos. A null or unreadable NIVEL1 opens
// with no box ticked, and leaving the dialog without accepting changes nothing.
void TFichaUsuario::PermisosBtnClick() {
    data::ClientDataSet& us = FichaModuloDatos->UsuarioCDS;
    if (!us.Active() || us.IsEmpty()) return;
    std::int64_t m = 0;
    try {
        data::Field& f = us.FieldByName("NIVEL1");
        m = f.IsNull() ? 0 : f.AsLargeInt();
    } catch (const std::exception&) {
        m = 0;
    }
    TFichaPermisos p(m, this);
    if (p.exec() != mrOk) return;
    editaSiHaceFalta(us);
    // The mask is stored as a signed 32-bit value and then widened. Bits 0 to 30 keep their value;
    // bit 31 alone, 2147483648, would be stored as -2147483648, and loading the boxes would still
    // find that bit set.
    us.FieldByName("NIVEL1").SetValue(Value(std::int64_t(std::int32_t(p.Mascara))));
    ENivel1->setText(QString::number(std::int32_t(p.Mascara)));
}

// Clicking a tool button does not take the focus, so a password just typed may not have had its
// FocusOut yet. It has to be written before CheckBrowseMode ends the edit.
void TFichaUsuario::SalirBtnClick() {
    if (EClave->hasFocus()) ClaveExit();
    FichaModuloDatos->UsuarioCDS.CheckBrowseMode();
    accept();
}

// ---- chart type

TFichaTipoPGC::TFichaTipoPGC(QWidget* parent) : QDialog(parent) {
    // Asks which chart of accounts a new company gets. The two radio buttons exclude each other
    // because they share the group box as parent, even though each sits in its own row layout.
    setObjectName("FichaTipoPGC");
    setWindowTitle(u("VALMO® Elección del PGC."));
    auto* g = new QGroupBox(" Tipo de P.G.C. ", this);
    auto* gl = new QVBoxLayout(g);
    General = new QRadioButton("N.P.G.C. 2008", g);
    General->setToolTip(u("PGC para demás empresas"));
    Promotoras = new QRadioButton("N.P.G.C. Promotoras-Inmobiliarias 2008", g);
    Promotoras->setToolTip(u("PGC para empresas Promotoras e inmobiliarias"));
    Promotoras->setChecked(true);
    for (QRadioButton* r : {General, Promotoras}) {
        auto* fila = new QHBoxLayout;
        auto* b = new QToolButton(g);
        b->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        // The icon beside each option works as a larger target: clicking it ticks the radio button
        // of its row.
        connect(b, &QToolButton::clicked, r, [r] { r->setChecked(true); });
        fila->addWidget(b);
        fila->addWidget(r, 1);
        gl->addLayout(fila);
    }
    auto* l = new QVBoxLayout(this);
    l->addWidget(g);
    auto* botones = new TFrameBtnAceptarCancelar(this);
    l->addWidget(botones, 0, Qt::AlignHCenter);
}

// Gives 'E' for the general chart and 'I' for the other one. Accepting the dialog untouched gives
// 'I', since Promotoras starts ticked.
QChar TFichaTipoPGC::Tipo() const {
    return General->isChecked() ? 'E' : 'I';
}

// ---- administration

TFichaAdministrador::TFichaAdministrador(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaAdministrador");
    setWindowTitle(u("VALMO®. ADMINISTRACIÓN DEL SISTEMA"));
    Rejilla = new QTableWidget(this);
    Rejilla->setObjectName("Rejilla");
    Rejilla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Rejilla->setSelectionBehavior(QAbstractItemView::SelectRows);
    ECodigo = new QLineEdit(this);
    ECodigo->setReadOnly(true);
    ENombre = new QLineEdit(this);
    ENombre->setObjectName("ENombre");
    ECIF = new QLineEdit(this);
    ECIF->setObjectName("ECIF");
    EFechaAlta = new QLineEdit(this);
    EFechaAlta->setReadOnly(true);
    auto* calendario = new TFrameBtnCalendario(this);
    auto* form = new QFormLayout;
    form->addRow(u("Código Empresa:"), ECodigo);
    form->addRow("Nombre:", ENombre);
    form->addRow("CIF:", ECIF);
    auto* fa = new QHBoxLayout;
    fa->addWidget(EFechaAlta);
    fa->addWidget(calendario);
    form->addRow("Fecha de Alta:", fa);

    auto* nueva = new QPushButton("Nueva Empresa", this);
    auto* eliminar = new QPushButton("Eliminar Empresa", this);
    auto* usuarios = new QPushButton("Mantenimiento de Usuarios", this);
    usuarios->setObjectName("UsuariosBtn");
    auto* empresa = new QPushButton("Mantenimiento de Empresa", this);
    auto* parametros = new QPushButton(u("Parámetros configurables de la empresa"), this);
    auto* acciones = new QVBoxLayout;
    for (QPushButton* b : {nueva, eliminar, usuarios, empresa, parametros})
        acciones->addWidget(b);
    acciones->addStretch();

    FrameCursores1 = new TFrameCursores(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    auto* barra = new QHBoxLayout;
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameActDes1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);

    auto* centro = new QHBoxLayout;
    centro->addLayout(form, 1);
    centro->addLayout(acciones);
    auto* l = new QVBoxLayout(this);
    l->addLayout(barra);
    l->addLayout(centro);
    l->addWidget(Rejilla, 1);
    resize(760, 520);

    data::ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    FrameCursores1->Enlaza(emp, [this] { refresca(); });
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaAdministrador::AplicarCambiosBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaAdministrador::DeshacerBtnClick);
    // close goes through reject to done, so this button meets the same check for unsaved changes
    // as the window's own close button.
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
    connect(nueva, &QPushButton::clicked, this, &TFichaAdministrador::NuevaEmpresaClick);
    connect(eliminar, &QPushButton::clicked, this, &TFichaAdministrador::EliminarEmpresaClick);
    connect(usuarios, &QPushButton::clicked, this, &TFichaAdministrador::UsuariosClick);
    connect(empresa, &QPushButton::clicked, this, [this] { EmpresaClick(0); });
    connect(parametros, &QPushButton::clicked, this, [this] { EmpresaClick(6); });
    // Same order as in the users window: end the pending edit, move to the clicked record, then
    // show it.
    connect(Rejilla, &QTableWidget::cellClicked, this, [this, &emp](int fila, int) {
        emp.CheckBrowseMode();
        vaA(emp, fila);
        MuestraFila();
    });
    connect(Rejilla, &QTableWidget::cellDoubleClicked, this, [this] { EmpresaClick(0); });
    // editingFinished comes on Enter and again on leaving the field. guardaCampo compares with the
    // stored text first, so the second signal writes nothing.
    connect(ENombre, &QLineEdit::editingFinished, this, [this] { guardaCampo("NOMBRE", ENombre); });
    connect(ECIF, &QLineEdit::editingFinished, this, [this] { guardaCampo("CIF", ECIF); });
    // Shared by the calendar button and by Enter in the date field, which is read-only, so the
    // date can only be picked. The calendar starts at today's date, not at the stored one. Without
    // a registered calendar or a current company nothing happens.
    auto calendarioFecha = [this] {
        data::ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
        if (!PideFechaCalendario || !e.Active() || e.IsEmpty()) return;
        QDate fecha = QDate::currentDate();
        if (!PideFechaCalendario(this, u("VALMO -- Fecha de Alta de la Empresa."), fecha)) return;
        editaSiHaceFalta(e);
        e.FieldByName("FECHA_ALTA")
            .SetAsDateTime(DateTime{fecha.year(), fecha.month(), fecha.day()});
        e.Post();
        refresca();
    };
    connect(calendario->FFraCalendarioBtn, &QToolButton::clicked, this, calendarioFecha);
    connect(EFechaAlta, &QLineEdit::returnPressed, this, calendarioFecha);
}

void TFichaAdministrador::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Opens the two datasets if needed and fills the window. A failure while opening first restores
// the normal cursor and is then thrown on, so the wait cursor does not stay behind.
void TFichaAdministrador::FormShow() {
    TFichaModuloDatos::CursorEspera();
    TFichaModuloDatos& md = *FichaModuloDatos;
    try {
        if (!md.EmpresaCDS.Active()) md.EmpresaCDS.Open();
        if (!md.UsuarioCDS.Active()) md.UsuarioCDS.Open();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
    refresca();
}

void TFichaAdministrador::refresca() {
    llenaRejilla(Rejilla, FichaModuloDatos->EmpresaCDS,
                 {{"ID_EMPRESA", "Código", 60},
                  {"NOMBRE", "Nombre", 260},
                  {"CIF", "CIF", 100},
                  {"FECHA_ALTA", "Fecha de Alta", 100},
                  {"TIPO_EMPRESA", "Tipo", 50}});
    MuestraFila();
}

void TFichaAdministrador::MuestraFila() {
    data::ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    ECodigo->setText(texto(emp, "ID_EMPRESA"));
    ENombre->setText(texto(emp, "NOMBRE"));
    ECIF->setText(texto(emp, "CIF"));
    EFechaAlta->setText(texto(emp, "FECHA_ALTA"));
}

// Writes one edited field and posts the record at once. On a company just appended, the first
// field filled in therefore ends the insertion, and the next one opens the record again for
// editing.
void TFichaAdministrador::guardaCampo(const char* campo, QLineEdit* e) {
    data::ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    if (!emp.Active() || emp.IsEmpty() || texto(emp, campo) == e->text()) return;
    editaSiHaceFalta(emp);
    emp.FieldByName(campo).SetAsString(e->text().toStdString());
    emp.Post();
    refresca();
}

// The chart type is asked first, so cancelling leaves no half-made company. TipoPGC is set before
// Append, which lets code that runs for the new record already read it.
void TFichaAdministrador::NuevaEmpresaClick() {
    TFichaTipoPGC t(this);
    if (t.exec() != mrOk) return;
    FichaModuloDatos->TipoPGC = t.Tipo();
    data::ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    emp.CheckBrowseMode();
    emp.Append();
    refresca();
    ENombre->setFocus();
}

// Only an explicit yes deletes. Unlike deleting a user, this is applied straight away, and with it
// go any other changes still waiting in the datasets that AplicarCambiosBtnClick sends.
void TFichaAdministrador::EliminarEmpresaClick() {
    data::ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    if (!emp.Active() || emp.IsEmpty()) return;
    if (MuestraMensaje(u("¿Desea eliminar la empresa ") + texto(emp, "NOMBRE") + "?" + "\r" +
                           u(" Se eliminarán todos los datos relacionados con la misma."),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    emp.Delete();
    AplicarCambiosBtnClick();
}

void TFichaAdministrador::UsuariosClick() {
    data::ClientDataSet& emp = FichaModuloDatos->EmpresaCDS;
    if (!emp.Active() || emp.IsEmpty()) return;
    // The company's pending edit is ended before its users are opened for editing.
    emp.CheckBrowseMode();
    TFichaUsuario f(this);
    f.exec();
}

// AbreVentanaModulo takes only a class name and a parent, so the page to show travels as a
// property of this window. It must be set before the call. The grid is refilled afterwards because
// the company may have been changed there.
void TFichaAdministrador::EmpresaClick(int pagina) {
    setProperty("paginaEmpresa", pagina);
    AbreVentanaModulo("TFichaEmpresa", this);
    refresca();
}

// Hands the datasets to GuardaCambios together, companies first and users next. The other two may
// never have been opened in this session and are added only when active.
void TFichaAdministrador::AplicarCambiosBtnClick() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    std::vector<data::ClientDataSet*> l{&md.EmpresaCDS, &md.UsuarioCDS};
    if (md.PGCCDS.Active()) l.push_back(&md.PGCCDS);
    if (md.CtasAnualesCDS.Active()) l.push_back(&md.CtasAnualesCDS);
    md.GuardaCambios(this, l);
    refresca();
}

// Goes through the datasets in the reverse of the order used for applying. Cancel drops the record
// still being edited, and CancelUpdates then drops the changes already posted but not yet applied.
void TFichaAdministrador::DeshacerBtnClick() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    for (data::ClientDataSet* ds : {&md.CtasAnualesCDS, &md.PGCCDS, &md.UsuarioCDS, &md.EmpresaCDS})
        if (ds->Active()) {
            if (ds->State() != data::DataSetState::Browse) ds->Cancel();
            ds->CancelUpdates();
        }
    refresca();
}

// Accepting, rejecting and closing all end here. The company's pending edit is ended first so that
// PermiteSalir sees it as a change; when that returns false, the base class is not called and the
// window stays open.
void TFichaAdministrador::done(int r) {
    TFichaModuloDatos& md = *FichaModuloDatos;
    if (md.EmpresaCDS.Active()) md.EmpresaCDS.CheckBrowseMode();
    if (!md.PermiteSalir(4, {&md.EmpresaCDS, &md.UsuarioCDS, &md.PGCCDS, &md.CtasAnualesCDS}))
        return;
    TMiForm::done(r);
}

} // namespace valmo
