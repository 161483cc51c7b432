// The client's start-up, login, main window, saving and administration, headless,
// against a real Servidor on a fresh demonstration database.

#include "client/core/Aplicacion.h"
#include "client/core/ConexionCliente.h"
#include "client/core/FichaClave.h"
#include "client/core/FichaEjercicio.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/FichaSeguridad.h"
#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/Permisos.h"
#include "client/core/Traducciones.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "tests/client/ClienteFixture.h"
#include "tests/client/ConexionPrueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// ---- logic without the server

TEST(TraduceExcepcion, PatternsInOrder) {
    struct Caso {
        const char* mensaje;
        const char* texto;
        bool ocupado;
    };
    // Each row gives a raw message, the text expected for it and whether it means that the server
    // is busy. Quoted values, record numbers and the detail after a lost connection do not reach
    // the translation, so both lost-connection rows end in the same text. Only the lock conflict
    // row sets the busy flag. The last row matches no pattern and must come back unchanged.
    const Caso casos[] = {
        {"Field 'X' must have a value. Use Escape key to abandon changes",
         "Pulse \"ESC\" e introduzca el valor correctamente.", false},
        {"Dataset not in edit or insert mode", "El DATASET no está en modo inserción o edición.",
         false},
        {"Invalid variant type conversion", "Conversión de tipo fallida. Posible valor NULO.",
         false},
        {"lock conflict: transaction in progress on record 7",
         "El Servidor está procesando otra Transacción. Espere unos segundos e inténtelo de "
         "nuevo.",
         true},
        {"'abc' is not a valid integer value", "El valor no es de tipo entero.", false},
        {"'31/02/2008' is not a valid date and time", "La fecha no es válida.", false},
        {"Cannot modify a read-only dataset", "No se permite la modificación de los datos.", false},
        {"Data is read only", "No se permite la modificación de los datos.", false},
        {"Field 'ID' cannot be modified", "No se permite la modificación del campo.", false},
        {"Record not found or changed by another user", "El registro no se encontró.", false},
        {"Operation aborted",
         "Possibly there is a negative correlation between the application and operating "
         "system. Refresh the application to solve the problem, thanks.",
         false},
        {"Connection to the server lost: El servidor cerró la conexión",
         "Se ha perdido la conexión con el servidor.", false},
        {"Connection to the server lost while rows of prRecord were being read",
         "Se ha perdido la conexión con el servidor.", false},
        {"Algo inesperado", "Algo inesperado", false},
    };
    for (const Caso& c : casos) {
        // Message and expected text both pass through u(), so accented literals are decoded as
        // UTF-8 before they are compared. The raw message is added to each check because the loop
        // carries on after a failed EXPECT, and without it the failing row could not be told.
        const Traduccion t = TraduceMensaje(u(c.mensaje));
        EXPECT_EQ(t.texto, u(c.texto)) << c.mensaje;
        EXPECT_EQ(t.servidorOcupado, c.ocupado) << c.mensaje;
    }
}

TEST(TrataError, TextOfTheRefusedRow) {
    // The text is built from the context, two spaces and the message: "INSERT INTO CANAL", then "
    // ", then "violation of PRIMARY KEY".
    EXPECT_EQ(TextoErrorReconciliacion(data::EReconcileError(335544665, "violation of PRIMARY KEY",
                                                             "INSERT INTO CANAL")),
              "INSERT INTO CANAL  violation of PRIMARY KEY");
    // A changed record is recognised by its code and gets a Spanish explanation in place of the
    // protocol's message. Only the start of that text is fixed here.
    EXPECT_TRUE(TextoErrorReconciliacion(data::EReconcileError(proto::kRecordChangedCode,
                                                               proto::kRecordChangedMessage, "x"))
                    .startsWith(u("La versión del registro cambió desde la última vez")));
    EXPECT_EQ(TextoTipoModificacion(proto::UpdateKind::Delete), "Borrado");
    EXPECT_EQ(TextoTipoModificacion(proto::UpdateKind::Modify), "Modificado");
    // The dialog answers abort, which stops applying the dataset.
    data::ClientDataSet ds("CanalCDS");
    QString origen;
    // The observer is handed the error dialog while TrataError runs, which is the moment to read
    // its labels. It holds a reference to the local origen, so it has to be removed before the
    // test returns.
    setObservadorTrataError([&](TFichaTrataError& f) { origen = f.Origen->text(); });
    EXPECT_EQ(TrataError(ds, proto::UpdateKind::Insert, data::EReconcileError(1, "m", "c")),
              data::ReconcileAction::Abort);
    setObservadorTrataError({});
    EXPECT_EQ(origen, "CanalCDS");
}

TEST(TienePermisoModulo, FirstMatchAndUnknownNames) {
    struct Caso {
        const char* nombre;
        std::int64_t mascara;
        bool permitido;
    };
    // The mask -1 has all its bits set, so a refusal with -1 can only come from the name: unknown,
    // in the wrong case or empty. The rows with one bit show which bit opens a window: 1 << 28
    // opens FichaPrincipalPresupuesto, while 1, which is bit 0, does not.
    const Caso casos[] = {
        {"FichaVisita", std::int64_t(1) << 27, false}, // bit 27 is never tested
        {"FichaVisita", std::int64_t(1) << 18, true},
        {"FichaContabilidad", 1, true},
        {"FichaPrincipalPresupuesto", 1, false},
        {"FichaPrincipalPresupuesto", std::int64_t(1) << 28, true},
        {"FichaInexistente", -1, false},
        {"fichacontabilidad", -1, false}, // names compare exactly
        {"", -1, false},                  // bits without a window are never tested
        {"FichaMensualidades", -1, true}, // a new user's mask opens everything
    };
    for (const Caso& c : casos) {
        // A new recorder per row starts with no messages, so the count below belongs to this row
        // alone. Its destructor removes the global responder, so two recorders must not overlap:
        // the end of the inner one would leave the outer one deaf.
        Mensajes m;
        EXPECT_EQ(TienePermisoModulo(c.nombre, c.mascara, true), c.permitido) << c.nombre;
        // This has to be an ASSERT, because the refused rows go on to read vistos[0], which does
        // not exist if no message came.
        ASSERT_EQ(m.vistos.size(), c.permitido ? 0u : 1u) << c.nombre;
        if (!c.permitido) {
            EXPECT_EQ(m.vistos[0].caption, "VALMO. Seguridad");
            EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
            EXPECT_TRUE(m.vistos[0].texto.startsWith("El usuario actual no tiene permisos"));
        }
    }
    Mensajes m;
    // With the third argument false the answer is still a refusal, as a mask of 0 has no bit set,
    // but no message is shown. Callers can therefore test a permission quietly.
    EXPECT_FALSE(TienePermisoModulo("FichaIPC", 0, false));
    EXPECT_TRUE(m.vistos.empty());
}

TEST(TFichaPermisos, MaskRoundTripsThroughTheBoxes) {
    // Bits 0, 17 and 28 make 1 + 131072 + 268435456 = 268566529. Clicking box 17 clears its bit
    // and clicking box 3 sets bit 3, which gives 1 + 8 + 268435456 = 268435465. Bits 0 and 28,
    // whose boxes are not touched, must survive.
    const std::int64_t mascara = (1 << 0) | (1 << 17) | (1 << 28);
    TFichaPermisos p(mascara);
    EXPECT_TRUE(p.Casillas[17]->isChecked());
    EXPECT_EQ(p.Casillas[17]->text(), "Instalaciones");
    p.Casillas[17]->click();
    p.Casillas[3]->click();
    EXPECT_EQ(p.Mascara, (1 << 0) | (1 << 3) | (1 << 28));
}

// ---- against the server

TEST_F(Cliente, LoginAcceptedFillsTheSession) {
    // The recorder is created before the window so that a message raised during login is stored
    // and answered by code. The last check of the test then proves that a good login shows none.
    Mensajes m;
    TFichaClave f;
    f.FormShow();
    EXPECT_EQ(f.EmpresaCombo->itemText(0), u("Administración"));
    // entra() selects entry 1 by default, the first company after the administration entry, so the
    // list needs at least two entries before the login is tried.
    ASSERT_GE(f.EmpresaCombo->count(), 2);
    EXPECT_TRUE(f.ClaveEdit->text().isEmpty()); // no password is pre-filled
    EXPECT_EQ(f.ClaveEdit->echoMode(), QLineEdit::Password);
    captura(&f, "login");
    // The password is typed in lower case and still accepted.
    EXPECT_EQ(entra(f, "demo", "demo"), mrOk) << m.textos().join(" | ").toStdString();
    EXPECT_EQ(md->NombreUsuario.toString(), "DEMO");
    EXPECT_TRUE(md->IdUsuario.isValid());
    EXPECT_TRUE(md->PermisosModulos.isValid());
    EXPECT_TRUE(md->EmpresaCDS.Active());
    EXPECT_FALSE(md->PGCCDS.IsEmpty());
    // conexion() casts the active connection to ConexionPrueba, which holds because the factory in
    // SetUp creates no other type. The loop checks that each of these calls was made during login,
    // not their order or how often.
    const auto& ll = conexion().Llamadas;
    for (const char* miembro :
         {"DetectaCliente", "ValidaUsuario", "PresentaCliente", "VerPGC", "PideConexion"})
        EXPECT_NE(std::find(ll.begin(), ll.end(), miembro), ll.end()) << miembro;
    EXPECT_TRUE(m.vistos.empty()) << m.textos().join(" | ").toStdString();
}

TEST_F(Cliente, ModuleDataModulesShareTheActiveConnection) {
    ASSERT_EQ(loginDemo(), mrOk);
    // The two modules have different types, and a braced list in a range for needs a single one,
    // so both are cast to their common base.
    for (TModuloDatosModulo* mod : {static_cast<TModuloDatosModulo*>(contabilidad),
                                    static_cast<TModuloDatosModulo*>(presupuestos)}) {
        // The parent must be the very same connection object, not an equal one. Once connected,
        // each module gets an instance number of its own above 0, so the two share the connection
        // but talk to separate objects on the server.
        EXPECT_EQ(mod->Conexion()->ParentConnection, md->ConexionActiva);
        mod->Conexion()->SetConnected(true);
        EXPECT_GT(mod->Conexion()->Instancia(), 0);
    }
    EXPECT_NE(contabilidad->Conexion()->Instancia(), presupuestos->Conexion()->Instancia());
    EXPECT_EQ(contabilidad->ConexContabilidad->ChildName, "DMContabilidad");
    EXPECT_EQ(presupuestos->ConexPresupuestos->ChildName, "DMPresupuestos");
}

TEST_F(Cliente, ThreeRefusalsEndTheProgramAndTheCounterRestartsOnShow) {
    Mensajes m;
    TFichaClave f;
    f.FormShow();
    // entra() returns the window's result: 0 means that it is still waiting for another attempt.
    // The first two refusals give 0 with the "try again" message, and the third gives mrCancel
    // with the message that the attempts are used up.
    EXPECT_EQ(entra(f, "DEMO", "MAL"), 0);
    EXPECT_EQ(entra(f, "NADIE", "DEMO"), 0);
    EXPECT_TRUE(f.ClaveEdit->text().isEmpty());
    ASSERT_EQ(m.vistos.size(), 2u);
    EXPECT_EQ(m.vistos[0].texto, u("¡¡USUARIO NO PERMITIDO!!\n\r\n\rVUELVA A INTENTARLO"));
    EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
    EXPECT_EQ(m.vistos[0].caption, u("VALMO® Control de Acceso"));
    EXPECT_EQ(entra(f, "DEMO", "OTRA"), mrCancel);
    ASSERT_EQ(m.vistos.size(), 3u);
    EXPECT_EQ(m.vistos[2].texto, u("Ha agotado el número de intentos"));

    // Two refusals, then the right password: accepted.
    TFichaClave g;
    g.FormShow();
    // Intentos is static, so it outlives the first window, which was refused three times. FormShow
    // sets it back to 0; without that, the first mistake in this window would already be past the
    // limit. Two refusals followed by the right password stay within three attempts.
    EXPECT_EQ(TFichaClave::Intentos, 0);
    EXPECT_EQ(entra(g, "DEMO", "X"), 0);
    EXPECT_EQ(entra(g, "DEMO", "Y"), 0);
    EXPECT_EQ(entra(g, "DEMO", "DEMO"), mrOk);
}

TEST_F(Cliente, AdministrationEntryIsCheckedByTheServer) {
    Mensajes m;
    int vecesAdministrador = 0;
    // This static hook takes the place of the code that opens the administration window, so the
    // test can inspect it without a modal loop. The lambda refers to local variables, so the hook
    // must be emptied before the test ends, or a later login would call it after they are gone.
    TFichaClave::MuestraAdministrador = [&](QWidget* owner) {
        ++vecesAdministrador;
        TFichaAdministrador a(owner);
        a.show();
        // The window is shown without its own event loop, so pending events are run by hand here,
        // to have it laid out and painted before the screenshot.
        QApplication::processEvents();
        EXPECT_GE(a.Rejilla->rowCount(), 1);
        captura(&a, "administracion");
        a.hide();
    };
    TFichaClave f;
    f.FormShow();
    // Wrong administration password: an ordinary refused attempt.
    EXPECT_EQ(entra(f, "ADMINISTRADOR", "NOESESTA", 0), 0);
    EXPECT_EQ(vecesAdministrador, 0);
    EXPECT_EQ(TFichaClave::Intentos, 1);
    // The right one (typed in lower case) opens the administration and is no attempt.
    EXPECT_EQ(entra(f, "administrador", "mural7319", 0), 0);
    EXPECT_EQ(vecesAdministrador, 1);
    EXPECT_EQ(TFichaClave::Intentos, 1);
    EXPECT_TRUE(md->SesionAdministracion);
    EXPECT_FALSE(f.isHidden() && f.result() == mrOk);
    TFichaClave::MuestraAdministrador = nullptr;
}

TEST_F(Cliente, AdministrationAddsAUserWhoCanThenLogIn) {
    Mensajes m;
    TFichaClave::MuestraAdministrador = [&](QWidget* owner) {
        TFichaAdministrador a(owner);
        a.FormShow();
        TFichaUsuario us(&a);
        EXPECT_TRUE(us.EClave->text().isEmpty()); // a stored password is never shown
        us.NuevoBtnClick();                       // stored at once, with its real key
        EXPECT_NE(us.EIdUsuario->text(), "-3");
        EXPECT_NE(us.EIdUsuario->text(), "");
        us.ENombre->setText("PEPE");
        // setText() does not move the focus, so the exit handler that leaving the box would run is
        // called by hand. The same goes for the password and level boxes below.
        us.NombreExit();
        us.EClave->setText("secreto");
        us.ClaveExit();
        us.ENivel2->setText("120"); // out of range: reset to 0
        us.NivelExit(us.ENivel2, "NIVEL2");
        EXPECT_EQ(us.ENivel2->text(), "0");
        us.SalirBtnClick();
        a.AplicarCambiosBtnClick();
        // No change may be left pending once the changes have been applied, so the new user is on
        // the server before the login window gets control back.
        EXPECT_EQ(md->UsuarioCDS.ChangeCount(), 0);
    };
    TFichaClave f;
    f.FormShow();
    EXPECT_EQ(entra(f, "ADMINISTRADOR", "MURAL7319", 0), 0);
    TFichaClave::MuestraAdministrador = nullptr;
    // The failure text is searched for in all the messages joined together, so other notices are
    // allowed but a failed save in any step of the administration is caught.
    EXPECT_FALSE(m.textos().join("|").contains("No se han grabado"))
        << m.textos().join(" | ").toStdString();

    // A fresh connection logs in as the new user.
    md->ConexionActiva->SetConnected(false);
    TFichaClave g;
    g.FormShow();
    // findText() gives -1 when the name is missing, and 0 would be the administration entry. Both
    // fall back to entry 1 in the call below, so the login is always tried against a company.
    const int i = g.EmpresaCombo->findText(u("Empresa de Demostración"));
    EXPECT_EQ(entra(g, "pepe", "SECRETO", i > 0 ? i : 1), mrOk)
        << m.textos().join(" | ").toStdString();
    EXPECT_EQ(md->NombreUsuario.toString(), "PEPE");
}

TEST_F(Cliente, PasswordChangeChecksTheOldOne) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    TFichaSeguridad f;
    f.FormShow();
    EXPECT_EQ(f.EUsuario->text(), "DEMO");
    struct Caso {
        const char *antigua, *nueva, *repetida, *mensaje;
    };
    // The second row shows that an empty new password is refused with the mismatch text although
    // both boxes agree. In the third row "nueva" and "NUEVA" count as equal, since case is
    // ignored, so the check moves on and fails on the old password.
    const Caso casos[] = {
        {"DEMO", "nueva", "otra", "Las contraseñas escritas NO cinciden."},
        {"DEMO", "", "", "Las contraseñas escritas NO cinciden."},
        {"MAL", "nueva", "NUEVA", "La contraseña proporcionada NO es correcta"},
    };
    for (const Caso& c : casos) {
        // The same window serves all the rows, so the messages of the previous row are dropped
        // first; the check below wants exactly one.
        m.vistos.clear();
        f.EAntigua->setText(c.antigua);
        f.ENueva->setText(c.nueva);
        f.ERepetir->setText(c.repetida);
        f.AceptarClick();
        ASSERT_EQ(m.vistos.size(), 1u) << c.mensaje;
        EXPECT_EQ(m.vistos[0].texto, u(c.mensaje));
        EXPECT_TRUE(f.ENueva->text().isEmpty());
        EXPECT_NE(f.result(), int(QDialog::Accepted));
    }
    m.vistos.clear();
    f.EAntigua->setText("demo");
    f.ENueva->setText("nueva");
    f.ERepetir->setText("NUEVA");
    f.AceptarClick();
    EXPECT_TRUE(m.vistos.empty()) << m.textos().join(" | ").toStdString();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));

    // Dropping the connection forces a new login, which checks the password stored on the server.
    // The old password must now be refused, costing one of the three attempts, and the new one
    // accepted.
    md->ConexionActiva->SetConnected(false);
    TFichaClave g;
    g.FormShow();
    EXPECT_EQ(entra(g, "DEMO", "DEMO"), 0);
    EXPECT_EQ(entra(g, "DEMO", "NUEVA"), mrOk);
}

TEST_F(Cliente, AdministrationCreatesAndDeletesACompany) {
    Mensajes m;
    TFichaClave::MuestraAdministrador = [&](QWidget* owner) {
        TFichaAdministrador a(owner);
        a.FormShow();
        // The row count is taken before the company is created. It must be one higher after the
        // creation and back at this value after the deletion, which shows that the grid follows
        // both steps.
        const int antes = a.Rejilla->rowCount();
        // The chart-type dialog: the general plan.
        QTimer::singleShot(0, [] {
            // NuevaEmpresaClick() does not return until the chart-type dialog is closed. The zero
            // timer is queued beforehand and fires inside the dialog's own event loop, when the
            // dialog is the active modal widget. Started after the call, it would come too late to
            // press the button.
            auto* t = qobject_cast<TFichaTipoPGC*>(QApplication::activeModalWidget());
            ASSERT_NE(t, nullptr);
            t->General->setChecked(true);
            t->findChild<QPushButton*>("BtnAceptar")->click();
        });
        a.NuevaEmpresaClick();
        data::ClientDataSet& emp = md->EmpresaCDS;
        EXPECT_EQ(a.Rejilla->rowCount(), antes + 1) << m.textos().join(" | ").toStdString();
        EXPECT_GT(emp.FieldByName("ID_EMPRESA").AsInteger(), 1); // stored at once
        // Choosing General in the dialog is stored as "E" in TIPO_PGC.
        EXPECT_EQ(emp.FieldByName("TIPO_PGC").AsString(), "E");
        EXPECT_EQ(emp.FieldByName("NOMBRE").AsString(), "Nueva Empresa");
        EXPECT_EQ(emp.ChangeCount(), 0);
        m.respuestas = {mrYes};
        a.EliminarEmpresaClick();
        EXPECT_TRUE(
            m.vistos.back().texto.startsWith(u("¿Desea eliminar la empresa Nueva Empresa?")));
        EXPECT_EQ(a.Rejilla->rowCount(), antes);
        EXPECT_EQ(emp.ChangeCount(), 0);
    };
    TFichaClave f;
    f.FormShow();
    EXPECT_EQ(entra(f, "ADMINISTRADOR", "MURAL7319", 0), 0);
    TFichaClave::MuestraAdministrador = nullptr;
    EXPECT_FALSE(m.textos().join("|").contains("No se han grabado"))
        << m.textos().join(" | ").toStdString();
}

TEST_F(Cliente, MainWindowAfterLogin) {
    Mensajes m;
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    // The login step of the main window is replaced by the fixture's login, which fills the same
    // session in the data module and returns mrOk.
    p.MuestraLogin = [this](QWidget*) { return loginDemo(); };
    p.resize(1000, 700);
    p.show();
    ASSERT_TRUE(p.FormShow()) << m.textos().join(" | ").toStdString();
    const QString nombre = QString::fromStdString(md->EmpresaCDS.FieldByName("NOMBRE").AsString());
    const QString anio = QString::number(md->EjercicioCDS.FieldByName("ID_EJERCICIO").AsInteger());
    // The title is put together as prefix, company name, a part in square brackets and the fiscal
    // year after "] *** ". The bracketed part is not checked, so only the beginning and the end
    // are compared.
    EXPECT_TRUE(p.windowTitle().startsWith(u("VALMO. Gestión para el Sector de la Vivienda® *** ") +
                                           nombre + " ["));
    EXPECT_TRUE(p.windowTitle().endsWith("] *** " + anio));
    EXPECT_TRUE(p.TextoPanel(1).endsWith(".- " + nombre));
    EXPECT_EQ(p.TextoPanel(2), "Usuario: DEMO");
    EXPECT_EQ(p.TextoPanel(3), "Ejercicio: " + anio);
    EXPECT_EQ(p.TextoPanel(4), TextoAviso());
    EXPECT_EQ(TextoAviso().size(), 130);
    EXPECT_TRUE(p.Timer2->isActive());
    EXPECT_TRUE(md->PaisCDS.Active());

    // Groups: a button toggles its group, another group's button replaces it.
    p.PulsaModulo(2);
    EXPECT_TRUE(p.Botones[21]->isVisible());
    EXPECT_EQ(p.GrupoAbierto, 2);
    p.PulsaModulo(2);
    EXPECT_FALSE(p.Botones[21]->isVisible());
    // Group 2 is opened again on purpose: pressing 3 must then replace an open group, which is a
    // different case from opening one when all are closed. Button 21 belongs to group 2 and button
    // 35 to group 3.
    p.PulsaModulo(2);
    p.PulsaModulo(3);
    EXPECT_FALSE(p.Botones[21]->isVisible());
    EXPECT_TRUE(p.Botones[35]->isVisible());
    // The button of the open group is drawn in orange and the others go back to blue, so button 2
    // must have lost the highlight when group 3 replaced it.
    EXPECT_EQ(p.Botones[3]->palette().color(QPalette::ButtonText), QColor(253, 145, 26));
    EXPECT_EQ(p.Botones[2]->palette().color(QPalette::ButtonText), QColor(2, 124, 183));
    QApplication::processEvents();
    captura(&p, "principal");
    p.ImagenFondoClick();
    EXPECT_FALSE(p.Botones[35]->isVisible());

    // A user allowed only the accounting module: other modules and PROYECTOS refused.
    md->PermisosModulos = 1;
    m.vistos.clear();
    // With a mask of 1 only bit 0 is set. Module 41 and group 7 are both refused, with one message
    // each, hence the two below; the group does not open and the panel shows its usual notice
    // again.
    p.PulsaModulo(41);
    p.PulsaModulo(7);
    EXPECT_FALSE(p.Botones[71]->isVisible());
    ASSERT_EQ(m.vistos.size(), 2u);
    for (const auto& v : m.vistos)
        EXPECT_EQ(v.caption, "VALMO. Seguridad");
    EXPECT_EQ(p.TextoPanel(4), TextoAviso());

    // Closing asks; No keeps the window open.
    m.respuestas = {mrNo};
    // The recorder answers Yes to a question when its queue is empty, so the No has to be queued.
    // close() returns false when the window refuses to close. SalirSinPreguntar then skips the
    // question, so the second close succeeds without an answer.
    EXPECT_FALSE(p.close());
    EXPECT_EQ(m.vistos.back().texto, u("¿Realmente quiere salir de la aplicación?"));
    p.SalirSinPreguntar = true;
    EXPECT_TRUE(p.close());
}

TEST_F(Cliente, FiscalYearChangeReloadsTheChartOnlyAcrossThePlans) {
    Mensajes m;
    {
        // The years are committed and the transaction ends with this block, before the client
        // reads its list of years. 2007 gets currency 0 and 2008 currency 1; this is what makes
        // EjercicioEnEuros false once 2007 is chosen.
        db::Transaction tr(srv->database());
        for (int anio : {2007, 2008})
            db::execute(tr,
                        "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, DESCRIPCION, ID_MONEDA) "
                        "VALUES (1, ?, 'Anterior', ?)",
                        {Value(anio), Value(anio == 2007 ? 0 : 1)});
        tr.commit();
    }
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    p.MuestraLogin = [this](QWidget*) { return loginDemo(); };
    ASSERT_TRUE(p.FormShow()) << m.textos().join(" | ").toStdString();
    const int actual = QDate::currentDate().year();
    // The steps below count from here: the current year is the latest, one step back is 2008 and
    // one more is 2007. Any other starting year would shift all the results that follow.
    ASSERT_EQ(md->EjercicioCDS.FieldByName("ID_EJERCICIO").AsInteger(), actual);
    EXPECT_TRUE(md->EjercicioEnEuros);

    // Each call opens a new dialog, presses previous for a negative step and next for a positive
    // one, accepts, and tells whether the chart of accounts was read again. The chosen year lives
    // in the data module, so the next call starts where this one ended.
    auto cambia = [&](std::initializer_list<int> pasos) {
        TFichaEjercicio e(&p);
        e.FormShow();
        for (int paso : pasos)
            paso < 0 ? e.AnteriorBtnClick() : e.SiguienteBtnClick();
        e.AceptarBtnClick();
        return e.PGCRecargado;
    };
    // The latest year and "next": nothing moves, caption and panel are refreshed.
    EXPECT_FALSE(cambia({+1}));
    EXPECT_EQ(p.TextoPanel(3), "Ejercicio: " + QString::number(actual));
    EXPECT_TRUE(p.windowTitle().startsWith(u("VALMO®. Gestión y Administración")));
    // Down to 2008: the same plan, the chart is not read again.
    EXPECT_FALSE(cambia({-1}));
    EXPECT_EQ(p.TextoPanel(3), "Ejercicio: 2008");
    // 2008 to 2007 crosses into the 1990 plan.
    EXPECT_TRUE(cambia({-1}));
    EXPECT_EQ(p.TextoPanel(3), "Ejercicio: 2007");
    EXPECT_FALSE(md->EjercicioEnEuros);
    // The data module leaves the text of its chart query in this file. Finding the descripcion_91
    // column there proves that the chart was read with the older plan's descriptions, which the
    // reload flag alone would not show.
    QFile traza(md->CarpetaTemporal + "PGC.sql");
    ASSERT_TRUE(traza.open(QIODevice::ReadOnly));
    EXPECT_TRUE(traza.readAll().contains("descripcion_91 as descripcion"));
    EXPECT_FALSE(md->PGCCDS.IsEmpty());
    p.SalirSinPreguntar = true;
}

TEST_F(Cliente, CompanyTypeGatesDevelopmentAndRentalGroups) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    data::ClientDataSet& emp = md->EmpresaCDS;
    for (const char* tipo : {"I", "P", "A"}) {
        // The type is changed in the local dataset and never sent to the server; CancelUpdates()
        // at the end discards it.
        emp.Edit();
        emp.FieldByName("TIPO_EMPRESA").SetAsString(tipo);
        emp.Post();
        m.vistos.clear();
        // The groups are closed before each type is tried. Otherwise the group opened for "P"
        // would still be open when "A" is tested, and the check would not depend on the click.
        p.MuestraGrupo(255, false);
        p.GrupoClick(5);
        const bool abre = std::string(tipo) != "I";
        // The window is never shown in this test, and isVisible() is false for a child of a hidden
        // window. isHidden() looks at the button's own state, so it tells whether the group was
        // opened.
        EXPECT_EQ(!p.Botones[51]->isHidden(), abre) << tipo;
        EXPECT_EQ(m.vistos.size(), abre ? 0u : 1u) << tipo;
        if (!abre) {
            EXPECT_EQ(m.vistos[0].texto,
                      u("La Empresa con la que está trabajando no es del tipo Promotora"));
        }
    }
    emp.CancelUpdates();
    p.SalirSinPreguntar = true;
}

// The program's own socket connection, as the settings of a workstation name the server.
TEST(ConexionCliente, SocketSettingsReachTheServerAndLogIn) {
    Mensajes m;
    TestServer srv;
    // Here Servidor is 1 and the server is given by address and port, while the fixture uses 0
    // with a name. The port comes from the running test server, so nothing relies on a fixed
    // number being free.
    Registro().EscribeRegistro("Conexion", 1);
    Registro().EscribeRegistro("Servidor", 1);
    Registro().EscribeRegistro("SDireccion", QString("127.0.0.1"));
    Registro().EscribeRegistro("Puerto", srv.port());
    {
        // The inner block destroys this module and its window before the second part builds new
        // ones with different settings. CreaConexionCliente supplies the program's own connection,
        // not the recording one of the fixture.
        TFichaModuloDatos md(&CreaConexionCliente);
        TFichaPrincipal p;
        p.MostrarAlEnsenar = false;
        p.MuestraLogin = [](QWidget*) {
            TFichaClave f;
            f.FormShow();
            f.EmpresaCombo->setCurrentIndex(1);
            f.UsuarioEdit->setText("DEMO");
            f.ClaveEdit->setText("DEMO");
            f.OKbtnClick();
            return f.result();
        };
        EXPECT_TRUE(p.FormShow()) << m.textos().join(" | ").toStdString();
        EXPECT_EQ(md.ConexionActiva->Address, "127.0.0.1");
        EXPECT_EQ(p.TextoPanel(2), "Usuario: DEMO");
        p.SalirSinPreguntar = true;
    }
    // Without the "Servidor" value the workstation is not configured.
    Registro().BorraRegistro("Servidor");
    // The settings are read by a new module, so it has to be created after the value is removed.
    // FormShow() then fails with one message before any login, and it sets SalirSinPreguntar
    // itself, so closing asks nothing.
    TFichaModuloDatos md(&CreaConexionCliente);
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    m.vistos.clear();
    EXPECT_FALSE(p.FormShow());
    // The program ends there: no main window without a session, so nothing is asked.
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("Ejecute la aplicación \"Conexion.exe\" para configurar la "
                                   "comunicación con el servidor."));
    EXPECT_TRUE(p.SalirSinPreguntar);
    EXPECT_FALSE(p.isVisible());
}

TEST(TFichaPrincipal, ModuleButtonsFollowTheWidth) {
    Mensajes m;
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    const int izquierdaB1 = p.Botones[1]->x();
    // At a width of 700 the seven groups stand 100 apart and a button takes 90, leaving a gap of
    // 10. Buttons follow their group: 2 and 23 start at 100, 35 at 200, 7 and 72 at 600. Button 1
    // keeps the left edge it had before.
    p.FormCanResize(700);
    for (int tag : {1, 2, 21, 35, 47, 54, 66, 72}) {
        EXPECT_EQ(p.Botones[tag]->width(), 90) << tag;
        EXPECT_EQ(p.Botones[tag]->font().pointSize(), 7) << tag;
    }
    EXPECT_EQ(p.Botones[1]->x(), izquierdaB1);
    EXPECT_EQ(p.Botones[2]->x(), 100);
    EXPECT_EQ(p.Botones[23]->x(), 100);
    EXPECT_EQ(p.Botones[35]->x(), 200);
    EXPECT_EQ(p.Botones[7]->x(), 600);
    EXPECT_EQ(p.Botones[72]->x(), 600);
    const QRect enlace = p.LBotones[0]->geometry();
    p.FormCanResize(1400);
    // The link buttons do not follow the width: doubling it from 700 to 1400 must leave them where
    // they were.
    EXPECT_EQ(p.LBotones[0]->geometry(), enlace);
    // The first character moves to the end, so the length stays the same however often the text is
    // rotated.
    EXPECT_EQ(RotaTexto("abc"), "bca");
    p.SalirSinPreguntar = true;
}

TEST_F(Cliente, SaveCommitsAndRollbackKeepsEveryChangePending) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    data::ClientDataSet& canal = md->CanalCDS;
    canal.Open();
    sinReglas(canal);
    const int antes = canal.RecordCount();
    canal.Append();
    // sinReglas() has removed the handler that prepares new rows, so the test fills in the company
    // key itself.
    canal.FieldByName("ID_EMPRESA").SetValue(md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue());
    canal.FieldByName("ID_CANAL").SetAsInteger(77);
    canal.FieldByName("DESCRIPCION").SetAsString("Canal de prueba");
    canal.Post();
    EXPECT_TRUE(md->GuardaCambios(nullptr, {&canal}));
    EXPECT_EQ(canal.ChangeCount(), 0);
    EXPECT_FALSE(md->Transmitiendo()->isVisible());
    {
        // A second dataset reads the same provider straight from the server. The first one would
        // show its own row whether or not it had been saved, so only this count proves the commit.
        data::ClientDataSet otra("otra");
        otra.ProviderName = "prCanal";
        otra.RemoteServer = md->ConexionActiva->Proveedores();
        otra.Open();
        EXPECT_EQ(otra.RecordCount(), antes + 1);
    }

    // Second save: a valid new centre, then a channel the database refuses (its key
    // is taken): the whole save rolls back and both changes stay pending.
    data::ClientDataSet& centro = md->CentroCDS;
    centro.Open();
    sinReglas(centro);
    const int centrosAntes = centro.RecordCount();
    centro.Append();
    centro.FieldByName("ID_EMPRESA").SetValue(md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue());
    centro.FieldByName("ID_CENTRO").SetAsInteger(55);
    centro.Post();
    canal.Append();
    canal.FieldByName("ID_EMPRESA").SetValue(md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue());
    // Channel 77 was stored by the first save, so the database refuses this row for its duplicate
    // key. Nothing on the client objects, and the error appears only while saving.
    canal.FieldByName("ID_CANAL").SetAsInteger(77);
    canal.Post();
    QString origen, tipo;
    setObservadorTrataError([&](TFichaTrataError& f) {
        origen = f.Origen->text();
        tipo = f.TipoModificacion->text();
    });
    m.vistos.clear();
    // The order of the list matters: the centre goes first and is accepted, then the channel
    // fails. Only in this order does the test show that a row already accepted is rolled back and
    // that its change is pending again on the client.
    EXPECT_FALSE(md->GuardaCambios(nullptr, {&centro, &canal}));
    setObservadorTrataError({});
    EXPECT_EQ(origen, "CanalCDS");
    EXPECT_EQ(tipo, "Insertado");
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos.back().texto,
              u("No se han grabado los cambios debido a un error en la transmisión de datos"));
    EXPECT_EQ(m.vistos.back().caption, "VALMO");
    EXPECT_EQ(centro.ChangeCount(), 1); // the first dataset's change stays pending
    EXPECT_EQ(canal.ChangeCount(), 1);
    // The centres are read again from the server through a separate dataset, since the local one
    // still contains the row that was rolled back.
    data::ClientDataSet otro("otro");
    otro.ProviderName = "prCentro";
    otro.RemoteServer = md->ConexionActiva->Proveedores();
    otro.Open();
    EXPECT_EQ(otro.RecordCount(), centrosAntes); // nothing of the second save was kept
}

// A server that rolls back a save idle for three seconds (less than the ten a
// second save waits for the first).
class ClienteConLimite : public Cliente {
protected:
    ClienteConLimite() { opciones.settings = {"InactividadGuardado=3"}; }
};

TEST_F(ClienteConLimite, ADialogLeftOpenMidSaveLosesTheTransactionAndKeepsEveryChange) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    const Value empresa = md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue();
    data::ClientDataSet& centro = md->CentroCDS;
    data::ClientDataSet& canal = md->CanalCDS;
    sinReglas(centro);
    sinReglas(canal);
    centro.Open();
    canal.Open();
    centro.Append();
    centro.FieldByName("ID_EMPRESA").SetValue(empresa);
    centro.FieldByName("ID_CENTRO").SetAsInteger(56);
    centro.Post();
    canal.Append();
    canal.FieldByName("ID_EMPRESA").SetValue(empresa);
    canal.FieldByName("ID_CANAL").SetAsInteger(0); // taken: the error dialog opens
    canal.Post();
    // While the user leaves the dialog open, another client needs the transaction.
    bool otroGuardo = false;
    // This runs while GuardaCambios() is waiting on the error dialog, so the first save is still
    // unfinished. The second client can begin and apply its own transaction only if the server has
    // given up the first. A failed login or an exception leaves otroGuardo false, and the check
    // after the save reports it.
    setObservadorTrataError([&](TFichaTrataError&) {
        auto otro = srv->connect();
        if (!otro->login()) return;
        try {
            otro->call("ComienzaTransaccion");
            otro->call("AplicarCambios");
            otroGuardo = true;
        } catch (const std::exception&) {
        }
    });
    m.vistos.clear();
    EXPECT_FALSE(md->GuardaCambios(nullptr, {&centro, &canal}));
    setObservadorTrataError({});
    EXPECT_TRUE(otroGuardo);
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos.back().texto,
              u("No se han grabado los cambios debido a un error en la transmisión de datos"));
    EXPECT_EQ(centro.ChangeCount(), 1);
    EXPECT_EQ(canal.ChangeCount(), 1);
    db::Transaction tr(srv->database(), db::TxOptions{true});
    // Centre 56 had been sent before the channel was refused, so its absence from the table shows
    // that the abandoned transaction left nothing behind.
    EXPECT_EQ(db::queryValue(tr, "SELECT COUNT(*) FROM CENTRO WHERE ID_CENTRO = 56").asInt(), 0);
}

TEST_F(Cliente, GrabaCambiosSavesOnlyItsRowAndStaysOnIt) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    data::ClientDataSet& canal = md->CanalCDS;
    canal.Open();
    sinReglas(canal);
    const Value empresa = md->EmpresaCDS.FieldByName("ID_EMPRESA").AsValue();
    // The new row is left in insert mode, not posted. Row 90 is posted by hand and stays as a
    // pending change, while row 91 goes to GrabaCambios() still open.
    auto nuevo = [&](int id) {
        canal.Append();
        canal.FieldByName("ID_EMPRESA").SetValue(empresa);
        canal.FieldByName("ID_CANAL").SetAsInteger(id);
        canal.FieldByName("DESCRIPCION").SetAsString("Nuevo");
    };
    nuevo(90);
    canal.Post(); // pending, not saved by what follows
    nuevo(91);
    EXPECT_TRUE(md->GrabaCambios(canal));
    EXPECT_EQ(canal.FieldByName("ID_CANAL").AsInteger(), 91);
    // The one remaining change is row 90. A count of 0 would mean that it had been saved along
    // with row 91, and 2 that row 91 had not been saved at all.
    EXPECT_EQ(canal.ChangeCount(), 1);
    // An edited row is saved the same way and keeps its new value.
    canal.Edit();
    canal.FieldByName("DESCRIPCION").SetAsString("Cambiado");
    EXPECT_TRUE(md->GrabaCambios(canal));
    EXPECT_EQ(canal.FieldByName("DESCRIPCION").AsString(), "Cambiado");
    EXPECT_EQ(canal.ChangeCount(), 1);
    {
        data::ClientDataSet otra("otra");
        otra.ProviderName = "prCanal";
        otra.RemoteServer = md->ConexionActiva->Proveedores();
        otra.Open();
        // Locate() also moves to the row it finds, and the next line reads that row, so the test
        // stops here if 91 is missing.
        ASSERT_TRUE(otra.Locate("ID_CANAL", Value(91)));
        EXPECT_EQ(otra.FieldByName("DESCRIPCION").AsString(), "Cambiado");
        EXPECT_FALSE(otra.Locate("ID_CANAL", Value(90))); // still pending
    }

    // A row the database refuses: reported, and the caller learns it failed.
    nuevo(91);
    setObservadorTrataError([](TFichaTrataError&) {});
    EXPECT_FALSE(md->GrabaCambios(canal));
    setObservadorTrataError({});
    EXPECT_EQ(canal.FieldByName("ID_CANAL").AsInteger(), 91);
    EXPECT_EQ(m.vistos.back().texto,
              u("No se han grabado los cambios debido a un error en la transmisión de datos"));
}

TEST(PermiteSalir, AsksOnceForTheFirstChangedDataset) {
    Mensajes m;
    Registro().EscribeRegistro("Conexion", 1);
    TFichaModuloDatos md(nullptr);
    // Builds a dataset in memory, with no provider or server. With cambia true it gets one posted
    // row, which counts as an unsaved change.
    auto memoria = [](const char* nombre, bool cambia) {
        auto ds = std::make_unique<data::ClientDataSet>(nombre);
        ds->AddField("ID", data::FieldType::Integer);
        ds->CreateDataSet();
        if (cambia) {
            ds->Append();
            ds->FieldByName("ID").SetAsInteger(1);
            ds->Post();
        }
        return ds;
    };
    auto a = memoria("A", false), b = memoria("B", false), c = memoria("C", true);
    data::ClientDataSet cerrado("Cerrado");
    struct Caso {
        int cuantos;
        int respuesta;
        bool resultado;
        size_t preguntas;
    };
    // The first number limits how many datasets of the list are looked at. With 4 the search
    // reaches C, the changed one, and the answer decides. With 2 it stops after the closed dataset
    // and A, so nothing is asked and leaving is allowed although a No is queued.
    const Caso casos[] = {
        {4, mrYes, true, 1}, {4, mrNo, false, 1}, {0, mrNo, true, 0}, {2, mrNo, true, 0}};
    for (const Caso& k : casos) {
        m.vistos.clear();
        // Assigning the queue also throws away an answer that the previous row did not use, so it
        // cannot reach a later question.
        m.respuestas = {k.respuesta};
        EXPECT_EQ(md.PermiteSalir(k.cuantos, {&cerrado, a.get(), b.get(), c.get()}), k.resultado);
        ASSERT_EQ(m.vistos.size(), k.preguntas);
        // HabiaCambios must go back to false as well: the third row asks nothing but comes after
        // two rows that set it.
        EXPECT_EQ(md.HabiaCambios, k.preguntas == 1);
        if (k.preguntas) {
            EXPECT_EQ(m.vistos[0].caption, u("VALMO. ¡Atención!  (C)"));
            EXPECT_EQ(m.vistos[0].texto,
                      u("Los datos no han sido guardados.\n\r\n\r  ¿Desea SALIR sin GUARDAR?"));
            EXPECT_EQ(m.vistos[0].icono, IDI_QUESTION);
        }
    }
}

TEST(TFichaModuloDatos, HandlerShowsTheTranslationAndTakesTheNoticeDown) {
    Mensajes m;
    Registro().EscribeRegistro("Conexion", 1);
    TFichaModuloDatos md(nullptr);
    md.Transmitiendo()->show();
    // The capitals in "IN PROGRESS" show that the busy pattern ignores case. The handler also has
    // to hide the transmission notice, shown just above, or it would stay on screen after the
    // failed operation.
    md.TraduceExcepcion(
        nullptr, std::runtime_error("deadlock; update conflicts: transaction IN PROGRESS; record"));
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].caption, "Error");
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
    EXPECT_TRUE(m.vistos[0].texto.startsWith(u("El Servidor está procesando otra Transacción")));
    EXPECT_FALSE(md.Transmitiendo()->isVisible());
    md.TraduceExcepcion(nullptr, data::EAbort());
    EXPECT_EQ(m.vistos.size(), 1u); // silent
    // Every dataset of the table, with its provider, is registered for the dataset list.
    EXPECT_EQ(md.DataSets().size(), 39u);
    EXPECT_TRUE(QFileInfo(md.CarpetaFacturasEnviadas).isDir());
    EXPECT_TRUE(md.CarpetaTrabajo.startsWith('"'));
    // The final slash is a promise to callers, which append a file name directly, as in
    // CarpetaTemporal + "PGC.sql".
    EXPECT_TRUE(md.CarpetaTemporal.endsWith('/'));
    // Neither the group nor other users may read the temporary folder: masking with those two bits
    // must leave nothing.
    EXPECT_EQ(QFileInfo(md.CarpetaTemporal).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
}

TEST(TFichaModuloDatos, MissingConnectionSettingMeansLocalActivationWithANotice) {
    Mensajes m;
    Registro().BorraRegistro("Conexion");
    TFichaModuloDatos md(nullptr);
    EXPECT_EQ(md.TipoConexion, 0);
    // The notice waits for the connection (the main window's first show).
    EXPECT_TRUE(md.AvisoConexionDCOM);
    EXPECT_TRUE(m.vistos.empty());
    Registro().EscribeRegistro("Conexion", 1);
    // The setting is read when a module is built, so a second module is needed to see the new
    // value. It gives type 1, where the missing value gave type 0.
    TFichaModuloDatos tcp(nullptr);
    EXPECT_EQ(tcp.TipoConexion, 1);
}

TEST(TFichaPrincipal, ModuleWindowsOpenThroughOnePlaceWithTheirPanelText) {
    Mensajes m;
    Registro().EscribeRegistro("Conexion", 1);
    TFichaModuloDatos md(nullptr);
    md.PermisosModulos = -1;
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    QString textoAbierta;
    // The registered function runs in place of the real window and reads panel 4 at that moment.
    // This shows that the panel names the module while its window is open and goes back to the
    // usual notice afterwards.
    RegistraVentanaModulo("TFichaListaCliente", [&](QWidget*) { textoAbierta = p.TextoPanel(4); });
    p.PulsaModulo(41);
    EXPECT_EQ(textoAbierta, "Mantenimiento Clientes");
    EXPECT_EQ(p.TextoPanel(4), TextoAviso());
    // A window whose subsystem is not there yet: permission tested, nothing opens.
    md.PermisosModulos = 0;
    p.PulsaModulo(42);
    EXPECT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(p.TextoPanel(4), TextoAviso());
    p.SalirSinPreguntar = true;
}

TEST(TFichaPrincipal, BackgroundSetting) {
    Mensajes m;
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    Registro().BorraRegistro("Fondo");
    p.CargaFondo();
    EXPECT_FALSE(p.ImagenFondo->pixmap().isNull()); // the built-in picture
    // The setting has three outcomes here: no value loads the built-in picture, the word "null"
    // means no picture at all, and a path that cannot be loaded throws instead of quietly keeping
    // the previous background.
    Registro().EscribeRegistro("Fondo", QString("null"));
    p.CargaFondo();
    EXPECT_TRUE(p.ImagenFondo->pixmap().isNull());
    Registro().EscribeRegistro("Fondo", QString("/no/existe.png"));
    EXPECT_THROW(p.CargaFondo(), std::runtime_error);
    m.respuestas = {mrYes};
    p.FondoOriginalClick();
    EXPECT_EQ(Registro().LeeRegistro("Fondo"), QVariant(QString()));
    p.SalirSinPreguntar = true;
}

TEST(TFichaPrincipal, KeypadDecimalTypesTheLocaleSeparator) {
    Mensajes m;
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    QLineEdit e;
    e.show();
    // Both events carry the same key and text and differ only in the keypad modifier. With the
    // program's Spanish locale the keypad point becomes a comma, while the second event keeps its
    // point, which gives ",." in the box.
    QKeyEvent punto(QEvent::KeyPress, Qt::Key_Period, Qt::KeypadModifier, ".");
    QApplication::sendEvent(&e, &punto);
    QKeyEvent coma(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, ".");
    QApplication::sendEvent(&e, &coma); // the main keyboard's point stays a point
    EXPECT_EQ(e.text(), ",.");
    EXPECT_FALSE(p.DecimalPendiente);
    p.SalirSinPreguntar = true;
}

TEST(TFListaDataSets, MarksNewlyOpenedThenKnownAndDropsClosed) {
    Mensajes m;
    Registro().EscribeRegistro("Conexion", 1);
    TFichaModuloDatos md(nullptr);
    TFListaDataSets lista;
    // Fields are defined and the dataset is created in memory, so it counts as open without a
    // connection.
    md.PGCCDS.AddField("ID_EMPRESA", data::FieldType::Integer);
    md.PGCCDS.AddField("CUENTA_CONTABLE", data::FieldType::String, 10);
    md.PGCCDS.CreateDataSet();
    lista.Actualiza();
    // A plus sign marks a dataset opened since the last Actualiza(), and two spaces one that was
    // already listed. PGCCDS has the plus at first and loses it at the next update, when PaisCDS
    // gets it; after PGCCDS is closed its line disappears.
    EXPECT_EQ(lista.Lineas(), QStringList{"+ FichaModuloDatos.PGCCDS"});
    EXPECT_EQ(lista.windowTitle(), "1 DataSets abiertos");
    md.PaisCDS.AddField("ID_PAIS", data::FieldType::Integer);
    md.PaisCDS.CreateDataSet();
    lista.Actualiza();
    EXPECT_EQ(lista.Lineas(),
              (QStringList{"  FichaModuloDatos.PGCCDS", "+ FichaModuloDatos.PaisCDS"}));
    md.PGCCDS.Close();
    lista.Actualiza();
    EXPECT_EQ(lista.Lineas(), QStringList{"  FichaModuloDatos.PaisCDS"});
    QTemporaryDir dir;
    ASSERT_TRUE(lista.Guarda(dir.path() + "/DataSets.txt"));
    QFile f(dir.path() + "/DataSets.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "  FichaModuloDatos.PaisCDS\n");
}

TEST(TFichaAsignarEnlace, StoresTheLinkAndShowsItNextTime) {
    Mensajes m;
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    {
        // The dialog is destroyed at the end of this block, so the values found later by the
        // second dialog come from what was stored, not from this object.
        TFichaAsignarEnlace e(6);
        EXPECT_EQ(e.EDescripcion->text(), u("Página de..."));
        e.EDireccion->setText("https://www.ejemplo.es");
        e.ETexto->setText("Ejemplo");
        e.EDescripcion->setText(u("Página de ejemplo"));
        e.AceptarClick();
    }
    EXPECT_EQ(p.DireccionEnlace(6), "https://www.ejemplo.es");
    // Link 6 is shown by the button at index 4, two lower than its number. The main window already
    // existed when the link was stored, so accepting the dialog must also refresh the button's
    // text and hint.
    EXPECT_EQ(p.LBotones[4]->text(), "Ejemplo");
    EXPECT_EQ(p.LBotones[4]->toolTip(), u("Página de ejemplo"));
    TFichaAsignarEnlace otra(6);
    EXPECT_EQ(otra.EDireccion->text(), "https://www.ejemplo.es");
    EXPECT_EQ(otra.EDescripcion->text(), u("Página de ejemplo"));
    // A link without an address says so and opens nothing.
    p.EnlaceClick(3);
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("Este enlace no tiene Dirección WEB asignada"));
    p.SalirSinPreguntar = true;
}

} // namespace
