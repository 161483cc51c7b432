/*
 * Runs the login: it lists the companies, sends the user and the scrambled password to the server
 * and opens the session's data when they are accepted. Showing the window resets the attempts and
 * fills the list; accept first tries the administration entry, then the company login, which ends
 * in aceptado or rechazado. The steps work on the datasets and session fields of the global
 * FichaModuloDatos, which must exist before the window is shown. A connection failure is kept
 * apart from a refusal, so it does not use up an attempt.
 */
#include "client/core/FichaClave.h"

#include "client/core/Aplicacion.h"
#include "client/core/FalloConexion.h"
#include "client/core/FichaSeguridad.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/data/Conexion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/ui/Registro.h"
#include "shared/Scrambler.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace valmo {

// Static, so the count outlives a window object; FormShow sets it back to 0.
int TFichaClave::Intentos = 0;

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}
const QString kAdministracion = QString::fromUtf8("Administración");

// A missing setting and an empty one both give the default.
QString ajuste(const char* nombre, const QString& porDefecto) {
    const QString v = Registro().LeeRegistro(nombre).toString();
    return v.isEmpty() ? porDefecto : v;
}
} // namespace

Value ClaveEncriptada(const QString& texto) {
    try {
        const std::string e = EncriptaClave(texto.toStdString());
        return Value(Bytes(e.begin(), e.end()));
    } catch (const std::exception&) {
        // A scrambler failure becomes empty bytes instead of an exception, so the caller still
        // makes its call and the server decides on the empty value.
        return Value(Bytes{});
    }
}

TFichaClave::TFichaClave(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaClave");
    setWindowTitle(u("VALMO® Control de Acceso"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(ColorVentanaR, ColorVentanaG, ColorVentanaB));
    setPalette(p);
    setAutoFillBackground(true);

    Logo = new TFrameLogoBasic(this);
    Logo->setFixedHeight(90);
    EmpresaCombo = new QComboBox(this);
    EmpresaCombo->setObjectName("EmpresaCombo");
    EmpresaCombo->setEditable(true);
    EmpresaCombo->setInsertPolicy(QComboBox::NoInsert);
    UsuarioEdit = new QLineEdit(this);
    UsuarioEdit->setObjectName("UsuarioEdit");
    ClaveEdit = new QLineEdit(this);
    ClaveEdit->setObjectName("ClaveEdit");
    ClaveEdit->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow("Empresa:", EmpresaCombo);
    form->addRow("Usuario:", UsuarioEdit);
    form->addRow("Clave:", ClaveEdit);
    Botones = new TFrameBtnAceptarCancelar(this);
    // The frame's own results are not used: accept and cancel decide here.
    Botones->BtnAceptar->ModalResult = 0;
    Botones->BtnCancelar->ModalResult = 0;
    // Enter must not press accept by default: eventFilter gives the key its own meaning in each
    // field.
    Botones->BtnAceptar->setAutoDefault(false);
    Botones->BtnAceptar->setDefault(false);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Logo);
    l->addLayout(form);
    l->addWidget(Botones, 0, Qt::AlignHCenter);
    setFixedSize(380, 270);
    setTabOrder(EmpresaCombo, UsuarioEdit);
    setTabOrder(UsuarioEdit, ClaveEdit);

    connect(Botones->BtnAceptar, &QPushButton::clicked, this, &TFichaClave::OKbtnClick);
    connect(Botones->BtnCancelar, &QPushButton::clicked, this, &TFichaClave::CancelBtnClick);
    UsuarioEdit->installEventFilter(this);
    ClaveEdit->installEventFilter(this);
    // Esc closes at once with the cancel result (TMiForm's key preview).
}

// Saves the choice only after an accepted login, so a cancelled one keeps the values of the last
// good one. FormShow reads the user back, entradaAdministracion both. The index counts the
// administration entry as 0.
TFichaClave::~TFichaClave() {
    if (result() == mrOk) {
        Registro().EscribeRegistro("indexEmpresa", EmpresaCombo->currentIndex());
        Registro().EscribeRegistro("usuario", UsuarioEdit->text());
    }
}

void TFichaClave::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaClave::FormShow() {
    Intentos = 0;
    CierraDataSets();
    TFichaModuloDatos& md = *FichaModuloDatos;
    // Before login the server offers only the company list (ids and names).
    data::ClientDataSet& empresas = md.EmpresasCDS;
    try {
        if (!empresas.Active()) empresas.Open();
    } catch (const std::exception& e) {
        // Only a failure to reach the server is reported here; the rest goes on to the
        // application's handler. Without a server there is nothing to log in to: the
        // window closes with the cancel result and the program ends.
        if (!EsFalloConexion(e)) throw;
        MuestraFalloConexion(e);
        EmpresaCombo->clear();
        EmpresaCombo->addItem(kAdministracion);
        setResult(mrCancel);
        // Queued, so the window closes after its show event has been handled, not in the middle of
        // it.
        QMetaObject::invokeMethod(
            this, [this] { cierra(mrCancel); }, Qt::QueuedConnection);
        return;
    }
    RellenaEmpresas();
    // Entry 0 is the administration, so 1 is the first company; without companies only 0 exists.
    EmpresaCombo->setCurrentIndex(EmpresaCombo->count() > 1 ? 1 : 0);
    // The user field offers the last user of this workstation (the default user a new
    // user receives when there is none); no password is ever pre-filled.
    const QString ultimo = Registro().LeeRegistro("usuario").toString().trimmed();
    UsuarioEdit->setText(ultimo.isEmpty() ? ajuste("UsuarioNuevo", "US").toLower() : ultimo);
    ClaveEdit->clear();
}

void TFichaClave::RellenaEmpresas() {
    EmpresaCombo->clear();
    EmpresaCombo->addItem(kAdministracion);
    data::ClientDataSet& e = FichaModuloDatos->EmpresasCDS;
    if (!e.Active()) return;
    e.First();
    while (!e.Eof()) {
        // Rows with a negative key are left out, so a position in the combo is not a position in
        // the dataset: keys -1, 3 and 7 give the administration entry and two companies. This is
        // why validaUsuario looks the company up by name.
        if (e.FieldByName("ID_EMPRESA").AsInteger() >= 0)
            EmpresaCombo->addItem(QString::fromStdString(e.FieldByName("NOMBRE").AsString()));
        e.Next();
    }
}

bool TFichaClave::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Return and the keypad's Enter are separate key codes. Returning true consumes the key,
        // so the dialog does not act on it as well.
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == UsuarioEdit) {
                ClaveEdit->setFocus();
                return true;
            }
            if (o == ClaveEdit) {
                OKbtnClick();
                return true;
            }
        }
    }
    return TMiForm::eventFilter(o, e);
}

// done hides the window and sets the result() that the destructor tests.
void TFichaClave::cierra(int resultado) {
    done(resultado);
}

// True means the entry was dealt with and the login window stays open for a company login. After a
// refused administration password it returns false, and OKbtnClick goes on to validaUsuario, which
// counts as a refused attempt when no company has the entry's name.
bool TFichaClave::entradaAdministracion() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    if (EmpresaCombo->currentText() != kAdministracion ||
        UsuarioEdit->text().toUpper() != ajuste("UsuarioAdministracion", "ADMINISTRADOR").toUpper())
        return false;
    // The server checks the administration password against its own setting.
    try {
        // Upper case before scrambling, as in validaUsuario: "Abc" and "ABC" send the same bytes.
        md.Llama("ValidaAdministrador", {Value(UsuarioEdit->text().toUpper().toStdString()),
                                         ClaveEncriptada(ClaveEdit->text().toUpper())});
    } catch (const std::exception& e) {
        if (EsFalloConexion(e)) throw;
        return false;
    }
    md.SesionAdministracion = true;
    md.NombreUsuario = ajuste("NombreAdministracion", u("Administración del Sistema"));
    md.Llama("PresentaCliente", {Value(md.TextoClienteMaquina().toStdString())});
    if (MuestraAdministrador)
        MuestraAdministrador(this);
    else {
        TFichaAdministrador f(this);
        f.exec();
    }
    try {
        data::ClientDataSet& e = md.EmpresasCDS;
        // The companies may have changed in the administration window, so they are read again.
        // Refilling the combo loses its selection, which the saved index then restores.
        if (e.Active()) e.Refresh();
        RellenaEmpresas();
        const QVariant indice = Registro().LeeRegistro("indexEmpresa");
        const QVariant usuario = Registro().LeeRegistro("usuario");
        // Without a stored whole number nothing is restored, and the user and password fields keep
        // their text.
        if (indice.typeId() != QMetaType::Int) return true;
        EmpresaCombo->setCurrentIndex(indice.toInt());
        UsuarioEdit->setFocus();
        UsuarioEdit->setText(usuario.toString());
        ClaveEdit->clear();
        ClaveEdit->setFocus();
    } catch (const std::exception&) {
        // As the window was before: the remaining steps are skipped.
    }
    return true;
}

// Checks the user against the chosen company and, when accepted, copies the user's identity and
// permissions into the data module. Returns false for a refusal and throws when the server is lost
// or the company list cannot be opened or searched.
bool TFichaClave::validaUsuario() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    data::ClientDataSet& e = md.EmpresasCDS;
    if (!e.Active()) e.Open(); // fails on a closed list; the caller counts it as refused
    if (!e.Locate("NOMBRE", Value(EmpresaCombo->currentText().toStdString()),
                  data::LocateOptions{true, false}))
        return false;
    const Value idEmpresa = e.FieldByName("ID_EMPRESA").AsValue();
    data::ClientDataSet& permisos = md.QUsuPermitCDS;
    bool ok = false;
    try {
        md.Llama("ValidaUsuario", {idEmpresa, Value(UsuarioEdit->text().toUpper().toStdString()),
                                   ClaveEncriptada(ClaveEdit->text().toUpper())});
        // Opened only once ValidaUsuario has returned without throwing. An empty result is a
        // refusal too, as ok stays false.
        permisos.Open();
        if (!permisos.IsEmpty()) {
            md.IdUsuario = permisos.FieldByName("ID_USUARIO").AsInteger();
            const data::Field& nombre = permisos.FieldByName("NOMBRE");
            md.NombreUsuario = nombre.IsNull() ? QString("Desconocido")
                                               : QString::fromStdString(nombre.AsString());
            md.SesionAdministracion = false;
            md.Llama("PresentaCliente", {Value(md.TextoClienteMaquina().toStdString())});
            // A null level becomes an invalid QVariant, which stays distinct from a stored 0.
            auto variante = [&](const char* campo) -> QVariant {
                const data::Field& f = permisos.FieldByName(campo);
                return f.IsNull() ? QVariant() : QVariant(qlonglong(f.AsLargeInt()));
            };
            md.PermisosModulos = variante("NIVEL1");
            md.CanalDesde = variante("NIVEL2");
            md.CanalHasta = variante("NIVEL3");
            ok = true;
        }
    } catch (const std::exception& e) {
        // Closed here and on the normal path, so the next attempt opens it afresh.
        if (permisos.Active()) permisos.Close();
        if (EsFalloConexion(e)) throw;
        ok = false;
    }
    if (permisos.Active()) permisos.Close();
    return ok;
}

void TFichaClave::OKbtnClick() {
    // A lost server is not a refused attempt: the application's handler says so.
    auto servidorPerdido = [this](const std::exception& e) {
        // True tells the caller that the failure has been reported and it must stop, leaving
        // Intentos as it was.
        if (!EsFalloConexion(e)) return false;
        TFichaModuloDatos::CursorNormal();
        TAplicacion::ManejaExcepcion(this, e);
        return true;
    };
    try {
        if (entradaAdministracion()) return;
    } catch (const std::exception& e) {
        if (servidorPerdido(e)) return;
        throw;
    }
    TFichaModuloDatos::CursorEspera();
    bool ok = false;
    try {
        ok = validaUsuario();
    } catch (const std::exception& e) {
        if (servidorPerdido(e)) return;
        // Other failures, such as the server's refusal of the company list, count as a refused
        // attempt.
        ok = false;
    }
    if (ok) {
        aceptado();
        return;
    }
    rechazado();
}

void TFichaClave::aceptado() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    // The session's company, now that the server has bound the session to it.
    md.EmpresaCDS.Close();
    md.EmpresaCDS.Open();
    md.PGCCDS.Close();
    InstalaPGC(md, 2008);
    md.PGCCDS.Open();
    // A company without a chart of accounts cannot be worked with: the server is told that the
    // client leaves, and the cancel result keeps the destructor from saving this login.
    if (md.PGCCDS.IsEmpty()) {
        TFichaModuloDatos::CursorNormal();
        MuestraMensaje(u("Deberá antes cargar el PGC Básico de la Empresa."), windowTitle(),
                       IDI_ERROR);
        md.Llama("DespideCliente", {Value(md.TextoClienteMaquina().toStdString())});
        cierra(mrCancel);
        return;
    }
    if (CreaFichaPGC) CreaFichaPGC();
    // The machine name goes through the same scrambling as a password, but without the change to
    // upper case.
    md.Llama("PideConexion", {ClaveEncriptada(NombreMaquina())});
    cierra(mrOk);
}

void TFichaClave::rechazado() {
    ++Intentos;
    TFichaModuloDatos::CursorNormal();
    // The count is raised before the test: refusals 1 and 2 allow another try, and the third
    // closes the window.
    if (Intentos >= 3) {
        MuestraMensaje(u("Ha agotado el número de intentos"), windowTitle(), IDI_ERROR);
        cierra(mrCancel);
        return;
    }
    UsuarioEdit->selectAll();
    UsuarioEdit->setFocus();
    ClaveEdit->clear();
    MuestraMensaje(u("¡¡USUARIO NO PERMITIDO!!\n\r\n\rVUELVA A INTENTARLO"), windowTitle(),
                   IDI_ERROR);
    TFichaModuloDatos::CursorNormal();
}

void TFichaClave::CancelBtnClick() {
    // Only mrNo keeps the window open; another result of the question closes it.
    if (MuestraMensaje(u("¿Realmente quiere salir de la aplicación?"), windowTitle(),
                       IDI_QUESTION) != mrNo)
        cierra(mrCancel);
}

} // namespace valmo
