// The foundation as a user meets it: start-up without a server, a server lost under a
// logged-in client, field tags on real datasets, messages of the text functions, the
// company's e-mail settings, report renumbering and the screens at their sizes.

#include "client/core/Aplicacion.h"
#include "client/core/ConexionCliente.h"
#include "client/core/CorreoEmpresa.h"
#include "client/core/FichaClave.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/FichaSeguridad.h"
#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/TraduccionesQt.h"
#include "client/data/Conexion.h"
#include "client/mail/Cifrado.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/util/CamposFijos.h"
#include "client/util/Fechas.h"
#include "tests/client/ClienteFixture.h"
#include "tests/report/SampleReport.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <signal.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// The login as the program runs it: the real window, modally.
int loginReal(QWidget* owner) {
    // The form gets the main window as its parent, and exec keeps an event loop running until the
    // login closes. Tests that set this as MuestraLogin press no button, so they rely on FormShow
    // failing before the login is reached.
    TFichaClave f(owner);
    return f.exec();
}

// ---- start-up without a server

TEST(Arranque, NoServerMeansOneSpanishMessageAndNoMainWindow) {
    // Each row's host is written to both SDireccion and SNombre, so either transport finds it
    // under the setting it reads. The expected reason ends in ":1" because the loop sets Puerto to
    // 1.
    struct Caso {
        const char* nombre;
        int conexion;     // registry "Conexion"
        const char* host; // where the server is looked for
        const char* motivo;
    };
    // Socket transport, and activation naming another computer, where nothing listens.
    const Caso casos[] = {
        {"socket", 1, "127.0.0.1", "El servidor no responde en 127.0.0.1:1"},
        {"activation", 0, "127.0.0.2", "El servidor no responde en 127.0.0.2:1"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Mensajes m;
        Registro().EscribeRegistro("Conexion", c.conexion);
        Registro().EscribeRegistro("Servidor", 1);
        Registro().EscribeRegistro("SDireccion", QString(c.host));
        Registro().EscribeRegistro("SNombre", QString(c.host));
        Registro().EscribeRegistro("Puerto", 1);
        // The settings have to be in the registry before this line, since the module takes its
        // transport from them while it is built; the next test reads TipoConexion straight after
        // construction.
        TFichaModuloDatos md(&CreaConexionCliente);
        // Emptied after the module is built, so the count of one below covers just what FormShow
        // brings up.
        m.vistos.clear();
        TFichaPrincipal p;
        p.MostrarAlEnsenar = false;
        p.MuestraLogin = loginReal;
        EXPECT_FALSE(p.FormShow());
        EXPECT_FALSE(p.isVisible());
        EXPECT_TRUE(p.SalirSinPreguntar); // the program ends without the closing question
        ASSERT_EQ(m.vistos.size(), 1u) << m.textos().join(" | ").toStdString();
        const QString texto = m.vistos[0].texto;
        EXPECT_TRUE(texto.startsWith(u("Falló la conexión con el servidor.\n\r")))
            << texto.toStdString();
        EXPECT_TRUE(texto.contains(u(c.motivo))) << texto.toStdString();
        // Fragments of raw transport errors, a class identifier among them. The user should get
        // the Spanish reason and none of the technical text underneath.
        for (const char* ingles : {"Class", "{A66DA41B", "Socket error", "not found", "refused"})
            EXPECT_FALSE(texto.contains(ingles)) << texto.toStdString();
        EXPECT_EQ(m.vistos[0].caption, "Fuente: Servidor");
        EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
    }
    // The registry outlives each test, so a port of 1 left behind would send a later connection to
    // a place where nobody listens.
    Registro().BorraRegistro("Puerto");
}

// Without the transport setting the client activates the local server and says so, but only
// once the connection is there.
TEST(Arranque, ActivationNoticeOnlyOnceConnected) {
    const QString aviso = u("Se ha establecido la conexión con el Servidor de VALMO por DCOM");
    {
        SCOPED_TRACE("no server");
        Mensajes m;
        // With the setting absent, TipoConexion must come out as 0, the activation transport, just
        // as if 0 had been written.
        Registro().BorraRegistro("Conexion");
        Registro().EscribeRegistro("SNombre", QString("127.0.0.2"));
        Registro().EscribeRegistro("Puerto", 1);
        TFichaModuloDatos md(&CreaConexionCliente);
        EXPECT_EQ(md.TipoConexion, 0);
        TFichaPrincipal p;
        p.MostrarAlEnsenar = false;
        p.MuestraLogin = loginReal;
        EXPECT_FALSE(p.FormShow());
        ASSERT_EQ(m.vistos.size(), 1u) << m.textos().join(" | ").toStdString();
        EXPECT_TRUE(m.vistos[0].texto.startsWith(u("Falló la conexión con el servidor.")));
        EXPECT_FALSE(m.textos().contains(aviso));
        Registro().BorraRegistro("Puerto");
        Registro().BorraRegistro("SNombre");
    }
    {
        SCOPED_TRACE("server there");
        Mensajes m;
        TestServer srv;
        Registro().BorraRegistro("Conexion");
        // The factory ignores the transport number and hands back a connection to the test server.
        // The module still holds type 0 and words its notice accordingly, though no real
        // activation takes place.
        TFichaModuloDatos md([&](int) -> std::unique_ptr<IConexion> {
            return std::make_unique<ConexionPrueba>(srv);
        });
        // Building the module must stay silent. The notice belongs to FormShow, which connects
        // first and then shows the login.
        EXPECT_TRUE(m.vistos.empty()) << m.textos().join(" | ").toStdString();
        TFichaPrincipal p;
        p.MostrarAlEnsenar = false;
        QStringList antesDelLogin;
        bool conectado = false;
        // Stands in for the login and records what is true at the moment it would appear: the
        // messages so far and whether the connection is up. Returning mrCancel then makes FormShow
        // answer false, so that result does not mean a failed connection here.
        p.MuestraLogin = [&](QWidget*) {
            antesDelLogin = m.textos();
            conectado = md.ConexionActiva->Connected();
            return int(mrCancel);
        };
        EXPECT_FALSE(p.FormShow());
        EXPECT_TRUE(conectado);
        EXPECT_EQ(antesDelLogin, QStringList{aviso});
        EXPECT_EQ(m.vistos[0].icono, IDI_INFORMATION);
        p.SalirSinPreguntar = true;
    }
    // Puts the socket transport back for the tests that run after this one in the same registry.
    Registro().EscribeRegistro("Conexion", 1);
}

// Both ways of reaching a server are closed: the socket path lies in an empty folder, so nobody
// listens there, and ServerFolder is that same folder, so there is no program to start. Open must
// then throw, naming the folder it searched.
TEST(Arranque, UnregisteredServerIsLookedForBesideTheClient) {
    QTemporaryDir vacia;
    data::DCOMConnection d;
    d.LocalSocket = (vacia.path() + "/nadie.sock").toStdString();
    d.ServerFolder = vacia.path().toStdString();
    Registro().BorraRegistro("Puerto");
    try {
        d.Open();
        ADD_FAILURE() << "connected with no server";
    } catch (const data::EConnectionError& e) {
        const QString t = QString::fromUtf8(e.what());
        EXPECT_TRUE(t.contains(u("no hay ningún programa Servidor en ") + vacia.path()))
            << t.toStdString();
        EXPECT_FALSE(t.contains("Class not registered"));
    }
}

// The test server is prepared but not started, which gives a settings file and a socket path with
// no process behind them. Open finds nobody on the socket, runs the "Servidor" script from
// ServerFolder and waits until the real server answers on that path.
TEST(Arranque, UnregisteredActivationStartsTheServerBesideTheClient) {
    // No registration on this workstation.
    {
        QSettings r(QString::fromLocal8Bit(qgetenv("VALMO_REGISTRO")), QSettings::IniFormat);
        r.remove("LocalServer");
    }
    TestServer::Options o;
    o.start = false;
    TestServer srv(o);
    // The client's folder holds a "Servidor" that runs the real one on the test's settings.
    QTemporaryDir carpeta;
    const QString pid = carpeta.filePath("pid");
    {
        QFile guion(carpeta.filePath("Servidor"));
        ASSERT_TRUE(guion.open(QIODevice::WriteOnly));
        // The shell writes its own process number and then exec replaces it with the server under
        // the same number, so the pid file names the server itself. The three paths go in through
        // one arg call, so a percent sign inside a path is not taken for another placeholder; the
        // quotes allow for spaces.
        guion.write(QString("#!/bin/sh\necho $$ > '%1'\n"
                            "export VALMO_SERVIDOR_CONF='%2'\n"
                            "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM\n"
                            "exec '%3' > /dev/null\n")
                        .arg(pid, QString::fromStdString(srv.confFile().string()),
                             QString::fromStdString(TestServer::programPath()))
                        .toUtf8());
        // Closing flushes the buffered text to disk, which must happen before the script is run. A
        // new file has no execute permission, hence the next step.
        guion.close();
        guion.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    data::DCOMConnection d;
    d.LocalSocket = srv.localSocket();
    d.ServerFolder = carpeta.path().toStdString();
    // Two minutes, in milliseconds: a cold start passes through the script and the real server
    // before the socket answers.
    d.StartTimeoutMs = 120000;
    EXPECT_NO_THROW(d.Open());
    EXPECT_TRUE(d.Connected());
    d.Close();
    // The server started here is stopped here.
    QFile f(pid);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t servidor = pid_t(f.readAll().trimmed().toInt());
    // This must hold before the kill. toInt gives 0 for empty or unreadable text, and kill with
    // process number 0 would signal the whole process group of the test.
    ASSERT_GT(servidor, 0);
    ::kill(servidor, SIGTERM);
    // Signal 0 delivers nothing and just asks whether the process still exists. The wait ends as
    // soon as it is gone, or after 600 turns of 100 ms, that is one minute, so the temporary
    // folders are normally removed after the server has ended.
    for (int i = 0; i < 600 && ::kill(servidor, 0) == 0; ++i)
        QThread::msleep(100);
}

// ---- a server lost under a logged-in client

TEST(ServidorPerdido, OneSpanishMessageAndPendingChangesKept) {
    Mensajes m;
    TestServer srv;
    Registro().EscribeRegistro("Conexion", 1);
    Registro().EscribeRegistro("Servidor", 1);
    Registro().EscribeRegistro("SDireccion", QString("127.0.0.1"));
    Registro().EscribeRegistro("Puerto", srv.port());
    TFichaModuloDatos md(&CreaConexionCliente);
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    // Fills in and accepts the login without running it modally. FormShow has to come first, as
    // the combo needs its entries before index 1 can be chosen.
    p.MuestraLogin = [](QWidget*) {
        TFichaClave f;
        f.FormShow();
        f.EmpresaCombo->setCurrentIndex(1);
        f.UsuarioEdit->setText("DEMO");
        f.ClaveEdit->setText("DEMO");
        f.OKbtnClick();
        return f.result();
    };
    ASSERT_TRUE(p.FormShow()) << m.textos().join(" | ").toStdString();
    md.EmpresaCDS.Edit();
    md.EmpresaCDS.FieldByName("NOMBRE").SetAsString("Cambio pendiente");
    // Post stores the edit in the dataset's local change log and sends nothing to the server. That
    // one pending change is what the failed save further down must preserve.
    md.EmpresaCDS.Post();
    ASSERT_EQ(md.EmpresaCDS.ChangeCount(), 1);

    srv.stop();
    const QString perdida = u("Se ha perdido la conexión con el servidor.");
    // Expects exactly one message since the last call and then empties the list for the next step.
    // A failed ASSERT leaves just this lambda, before the clear, so the old messages remain and
    // the following step fails on its count as well.
    auto unaVez = [&](const char* accion) {
        SCOPED_TRACE(accion);
        ASSERT_EQ(m.vistos.size(), 1u) << m.textos().join(" | ").toStdString();
        EXPECT_EQ(m.vistos[0].texto, perdida);
        EXPECT_EQ(m.vistos[0].caption, "Error");
        EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
        m.vistos.clear();
    };

    // The right password, with the server gone: not "wrong password".
    m.vistos.clear();
    {
        TFichaSeguridad s(&p);
        s.FormShow();
        s.EAntigua->setText("DEMO");
        s.ENueva->setText("NUEVA");
        s.ERepetir->setText("NUEVA");
        s.AceptarClick();
        EXPECT_NE(s.result(), QDialog::Accepted);
    }
    unaVez("password change");

    // Saving: told once, nothing forgotten.
    EXPECT_FALSE(md.GuardaCambios(&p, {&md.EmpresaCDS}));
    unaVez("save");
    EXPECT_EQ(md.EmpresaCDS.ChangeCount(), 1);
    EXPECT_EQ(md.EmpresaCDS.FieldByName("NOMBRE").AsString(), "Cambio pendiente");
    // The failure path must also take this window down again, or it would stay over the main
    // window after the message.
    EXPECT_FALSE(md.Transmitiendo()->isVisible());

    // Any later request says the same, and no new session is opened behind the user.
    try {
        // Llama throws to its caller instead of showing anything itself, so the test passes the
        // exception to the application's handler, which turns it into the message box that unaVez
        // checks.
        md.Llama("VerPGC", {Value(std::string("SELECT 1 FROM RDB$DATABASE"))});
        ADD_FAILURE() << "a call succeeded with the server stopped";
    } catch (const std::exception& e) {
        TAplicacion::ManejaExcepcion(&p, e);
    }
    unaVez("call");
    srv.start();
    // The server is reachable again, yet the call must still fail: reconnecting alone would give a
    // session that no user has logged in to. Another exception type would escape the catch and
    // fail the test.
    try {
        md.Llama("VerPGC", {Value(std::string("SELECT 1 FROM RDB$DATABASE"))});
        ADD_FAILURE() << "the lost session was resumed without a login";
    } catch (const data::EConnectionError&) {
    }
    p.SalirSinPreguntar = true;
}

// ---- field tags through real datasets

TEST_F(Cliente, FieldTagsOfTheMasterDatasets) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), QDialog::Accepted) << m.textos().join(" | ").toStdString();
    struct Caso {
        data::ClientDataSet* ds;
        const char* campo;
        int tag;
        const char* formato;
    };
    // These two datasets are opened here. PGCCDS is not, so it must already be open once loginDemo
    // has succeeded.
    md->MonedaCDS.Open();
    md->SolarCDS.Open();
    const Caso casos[] = {
        {&md->MonedaCDS, "CAMBIO", -3, "#,##0.000"},
        {&md->SolarCDS, "TAU", -4, "#,##0.0000"},
        {&md->SolarCDS, "COSTE_HISTORICO", -50, "#,##0.00"},
        {&md->PGCCDS, "SALDOD_INICIAL", -50, "#,##0.00"},
        {&md->PGCCDS, "SALDOH_ACUMULADO", -50, "#,##0.00"},
    };
    // The tag carries the number of decimals: -3 goes with three and -4 with four. Tag -50 marks
    // money, shown with two decimals and, as checked further down, rounded on entry.
    for (const Caso& c : casos) {
        data::Field& f = c.ds->FieldByName(c.campo);
        EXPECT_EQ(f.Tag, c.tag) << c.ds->Name << "." << c.campo;
        EXPECT_EQ(f.DisplayFormat, c.formato) << c.ds->Name << "." << c.campo;
    }

    // The exchange rate shows three decimals in the Spanish way.
    ASSERT_FALSE(md->MonedaCDS.IsEmpty());
    // A field can be set only while its row is being edited. Cancel afterwards drops the value, so
    // the other checks see the row as it was loaded.
    md->MonedaCDS.Edit();
    md->MonedaCDS.FieldByName("CAMBIO").SetAsFloat(166.386);
    EXPECT_EQ(md->MonedaCDS.FieldByName("CAMBIO").DisplayText(), "166,386");
    md->MonedaCDS.Cancel();

    // A money field rounds on entry to the year's currency (euros: two decimals).
    ASSERT_FALSE(md->PGCCDS.IsEmpty());
    md->PGCCDS.Edit();
    data::Field& saldo = md->PGCCDS.FieldByName("SALDOD_INICIAL");
    // 2.675 has no exact binary form and is held as slightly less, so rounding the raw double
    // would give 2.67. The expected 2.68 shows that the field rounds the decimal value, with
    // halves going up.
    saldo.SetAsFloat(2.675);
    EXPECT_DOUBLE_EQ(saldo.AsFloat(), 2.68);
    // SetText reads what a user types, with the comma as decimal mark: "1234,5" becomes 1234.5 and
    // is shown as "1.234,50".
    saldo.SetText("1234,5");
    EXPECT_EQ(saldo.DisplayText(), "1.234,50");
    // A cleared money field is null, and reading it as a number gives zero instead of an error.
    saldo.Clear();
    EXPECT_DOUBLE_EQ(saldo.AsFloat(), 0.0);
    md->PGCCDS.Cancel();
    // Untagged rates keep two decimals and no rounding.
    md->IVACDS.Open();
    EXPECT_EQ(md->IVACDS.FieldByName("IVA").Tag, 0);
}

// ---- messages of the text and date helpers

TEST_F(Cliente, HelperMessagesReachTheMessageBox) {
    Mensajes m;
    // Too long a number is cut, not refused: the first four digits of 123456 are returned and the
    // user is told of the limit.
    EXPECT_EQ(util::CampoNumerico(Value(123456), 4), "1234");
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("El Número excede del tamaño predefinido (4)"));
    EXPECT_EQ(m.vistos[0].icono, IDI_INFORMATION);

    m.vistos.clear();
    // The financial year runs from 1 January to 31 December 2008. The date, written day first,
    // falls in March of the next year, so the helper shows the error itself and also returns
    // false.
    util::Ejercicio ej{2008, {2008, 1, 1}, {2008, 12, 31}};
    EXPECT_FALSE(util::FechaEnEjercicio("15/03/2009", ej));
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_TRUE(m.vistos[0].texto.startsWith(u("La Fecha no pertenece al Ejercicio 2008")));
    EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
}

// ---- report preview

TEST_F(Cliente, PreviewRenumberingSetsTheSessionFirstPage) {
    Mensajes m;
    report::muestra::SampleReport s;
    // A leftover from an earlier preview. Muestra must put the session's first page back to 1,
    // which could not be seen if the value were already 1.
    md->PrimeraPagina = 9;
    auto* ficha = new TFichaPrevisualizacion;
    ficha->Muestra(s.Informe);
    EXPECT_EQ(md->PrimeraPagina, 1);
    ficha->ECuenta->setText("5");
    // Setting the text alone renumbers nothing; the Return key applies it. Session and report must
    // change together, and the failed entry below must leave both at 5.
    QTest::keyClick(ficha->ECuenta, Qt::Key_Return);
    EXPECT_EQ(md->PrimeraPagina, 5);
    EXPECT_EQ(s.Informe.PrimeraPagina, 5);

    // Not a number: the application's handler tells the user; nothing changes.
    ficha->ECuenta->setText("cinco");
    QTest::keyClick(ficha->ECuenta, Qt::Key_Return);
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("El valor no es de tipo entero."));
    EXPECT_EQ(m.vistos[0].caption, "Error");
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
    EXPECT_EQ(md->PrimeraPagina, 5);
    EXPECT_EQ(s.Informe.PrimeraPagina, 5);
    ficha->close();
    // Closing the preview only schedules its deletion, and no event loop runs here to carry it
    // out. Sending the deferred deletes now destroys the window while the report it shows, a local
    // of this test, still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Follows the settings from the company row to a composed message: EmpresaSMTPDe copies the row
// into a plain structure, ConfiguraSMTPEmpresa deciphers the password, and ComponeCorreo fills in
// sender and blind copies. Edits stay in the local dataset, so no save is needed for them to be
// read.
TEST_F(Cliente, MailSettingsComeFromTheCompanyRow) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), QDialog::Accepted) << m.textos().join(" | ").toStdString();
    data::ClientDataSet& emp = md->EmpresaCDS;
    ASSERT_TRUE(emp.Active());
    const std::int64_t id = emp.FieldByName("ID_EMPRESA").AsLargeInt();
    const std::string cif = emp.FieldByName("CIF").AsString();
    emp.Edit();
    emp.FieldByName("SMTP_HOST").SetAsString("smtp.valmo.test");
    emp.FieldByName("SMTP_PUERTO").SetAsInteger(587);
    emp.FieldByName("SMTP_SSLEXPLICITO").SetAsString("S");
    emp.FieldByName("SMTP_USUARIO").SetAsString("facturas@valmo.test");
    // The stored text is enciphered with a phrase built from the company's id and tax number. Both
    // were read from this row above, so that deciphering arrives at the same phrase.
    emp.FieldByName("SMTP_PWD")
        .SetAsString(mail::EncriptaTexto("clave-SMTP", mail::FraseClaveEmpresa(id, cif)));
    emp.FieldByName("SMTP_CCO").SetAsString("a@valmo.test;b@valmo.test");
    emp.FieldByName("SMTP_RUTAHTML").SetAsString("C:\\Plantillas\\correo.html");
    emp.FieldByName("SMTP_RUTALOGO").Clear();
    emp.Post();

    const mail::EmpresaSMTP e = EmpresaSMTPDe(emp);
    EXPECT_TRUE(e.abierta);
    EXPECT_EQ(e.idEmpresa, id);
    EXPECT_EQ(e.cif, cif);
    EXPECT_EQ(e.host, "smtp.valmo.test");
    EXPECT_EQ(e.puerto, 587);
    EXPECT_TRUE(e.sslExplicito);
    EXPECT_EQ(e.usuario, "facturas@valmo.test");
    EXPECT_EQ(e.cco.value_or(""), "a@valmo.test;b@valmo.test");
    EXPECT_EQ(e.rutaHtml, "C:\\Plantillas\\correo.html");
    EXPECT_EQ(e.rutaLogo, "");
    // The structure holds the documents folder without its first character, so mid(1) drops that
    // character before the comparison.
    EXPECT_EQ(e.carpetaDocumentos, md->CarpetaDocumentos.mid(1).toStdString());

    mail::ConfiguracionSMTP smtp;
    // This takes no dataset: it reads the company row of the current data module, the same one
    // edited above.
    ConfiguraSMTPEmpresa(smtp);
    EXPECT_TRUE(smtp.configurado);
    EXPECT_EQ(smtp.host, "smtp.valmo.test");
    EXPECT_EQ(smtp.puerto, 587);
    EXPECT_EQ(smtp.usuario, "facturas@valmo.test");
    EXPECT_EQ(smtp.password, "clave-SMTP");
    auto correo = mail::ComponeCorreo(e, "cliente@valmo.test", "Factura", false);
    ASSERT_TRUE(correo);
    EXPECT_EQ(correo->de, "facturas@valmo.test");
    EXPECT_EQ(correo->cco.size(), 2u);

    // No blind copies and no password: empty list and empty password.
    emp.Edit();
    emp.FieldByName("SMTP_PWD").Clear();
    emp.FieldByName("SMTP_CCO").Clear();
    emp.FieldByName("SMTP_SSLEXPLICITO").SetAsString("N");
    emp.Post();
    // Null columns differ by kind: password and blind copies become absent optionals, while the
    // null logo path above became an empty string.
    const mail::EmpresaSMTP sin = EmpresaSMTPDe(emp);
    EXPECT_FALSE(sin.pwd.has_value());
    EXPECT_FALSE(sin.cco.has_value());
    EXPECT_FALSE(sin.sslExplicito);
    mail::ConfiguracionSMTP sinClave;
    ConfiguraSMTPEmpresa(sinClave);
    EXPECT_EQ(sinClave.password, "");

    // A password stored under another tax number does not decipher.
    emp.Edit();
    // The extra "X" on the tax number gives another phrase. Deciphering must then throw, not
    // return a garbled password that would be sent to the mail server.
    emp.FieldByName("SMTP_PWD")
        .SetAsString(mail::EncriptaTexto("x", mail::FraseClaveEmpresa(id, cif + "X")));
    emp.Post();
    mail::ConfiguracionSMTP mala;
    EXPECT_THROW(ConfiguraSMTPEmpresa(mala), mail::DatosNoValidos);
    // Discards every change posted in this test, so the row returns to what the server delivered.
    emp.CancelUpdates();

    // A closed company dataset leaves the settings untouched.
    emp.Close();
    EXPECT_FALSE(EmpresaSMTPDe(emp).abierta);
    mail::ConfiguracionSMTP cerrada;
    ConfiguraSMTPEmpresa(cerrada);
    EXPECT_FALSE(cerrada.configurado);
}

// ---- help and outside programs

TEST(TFichaPrincipal, HelpAndOutsideProgramsSayWhenMissing) {
    Mensajes m;
    Registro().BorraRegistro("Ayuda");
    FijaFicheroAyuda();
    EXPECT_EQ(qApp->property("HelpFile").toString(), u("F:\\VALMO\\Ayuda\\AYUDA.HLP"));
    Registro().EscribeRegistro("Ayuda", QString("/nonexistent/ayuda.pdf"));
    FijaFicheroAyuda();
    EXPECT_EQ(qApp->property("HelpFile").toString(), "/nonexistent/ayuda.pdf");
    Registro().BorraRegistro("Ayuda");

    TFichaPrincipal p;
    // "Ayuda" is already gone from the registry, yet the message names the path set before.
    // AyudaClick therefore works from the HelpFile property, and a changed setting takes effect
    // only after FijaFicheroAyuda runs again.
    p.AyudaClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto,
              u("No se encuentra el fichero de ayuda \"/nonexistent/ayuda.pdf\"."));
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);

    struct Caso {
        const char* ajuste;
        const char* orden;
        const char* nombre;
    };
    const Caso casos[] = {
        {"ProgramaCalculadora", "/nonexistent/calculadora", "la calculadora"},
        {"ProgramaNotas", "programa-que-no-existe --nuevo", "el bloc de notas"},
        {"ProgramaProcesador", "/nonexistent/procesador --writer", "el procesador de textos"},
    };
    for (const Caso& c : casos) {
        m.vistos.clear();
        Registro().EscribeRegistro(c.ajuste, QString(c.orden));
        // The configured command wins over the second argument, which must not be used here. The
        // message names just the part before the first space, so "programa-que-no-existe --nuevo"
        // is reported as "programa-que-no-existe".
        EXPECT_FALSE(p.AbreExterno(c.ajuste, "no-usado", u(c.nombre)));
        ASSERT_EQ(m.vistos.size(), 1u) << c.ajuste;
        EXPECT_EQ(m.vistos[0].texto,
                  u("No se puede abrir ") + u(c.nombre) + u(": no se encuentra el programa \"") +
                      QString(c.orden).section(' ', 0, 0) + u("\" en este equipo."));
        Registro().BorraRegistro(c.ajuste);
    }
    // An address that no program of the desktop opens.
    m.vistos.clear();
    EXPECT_FALSE(p.AbreDireccionExterna("ftp://ftp.quentaris.es", u("el navegador")));
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_TRUE(m.vistos[0].texto.startsWith(u("No se puede abrir el navegador")));
}

// ---- the last user of this workstation

TEST_F(Cliente, AfterAdministrationTheLoginOffersTheLastUser) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), QDialog::Accepted) << m.textos().join(" | ").toStdString();
    EXPECT_EQ(Registro().LeeRegistro("usuario").toString(), "demo");
    EXPECT_EQ(Registro().LeeRegistro("indexEmpresa").toInt(), 1);

    bool administrada = false;
    // A static hook shared by all login windows, here holding a reference to a local variable. It
    // must be reset before the test returns, or a later administrator login would write through a
    // dead reference.
    TFichaClave::MuestraAdministrador = [&](QWidget*) { administrada = true; };
    TFichaClave f;
    f.FormShow();
    EXPECT_EQ(f.UsuarioEdit->text(), "demo"); // a new window offers the last user
    // Index 0 together with the administrator user leads to administration; the companies start at
    // index 1.
    f.EmpresaCombo->setCurrentIndex(0);
    f.UsuarioEdit->setText("administrador");
    f.ClaveEdit->setText("mural7319");
    f.OKbtnClick();
    TFichaClave::MuestraAdministrador = nullptr;
    ASSERT_TRUE(administrada) << m.textos().join(" | ").toStdString();
    // After administration the form goes back to the company and user kept in the registry, not to
    // what was just typed, and the password box is emptied.
    EXPECT_EQ(f.EmpresaCombo->currentIndex(), 1);
    EXPECT_EQ(f.UsuarioEdit->text(), "demo");
    EXPECT_TRUE(f.ClaveEdit->text().isEmpty());
    EXPECT_NE(f.result(), int(QDialog::Accepted)); // the login stays open
}

// ---- Qt's own texts

TEST_F(Cliente, FileDialogsAndStandardButtonsSpeakSpanish) {
    Mensajes m;
    ASSERT_TRUE(InstalaTraduccionesQt()); // as the program does at start-up
    TFichaPrincipal p;
    p.MostrarAlEnsenar = false;
    p.SalirSinPreguntar = true;
    // The background picture's file dialog, as the menu opens it.
    QStringList botones;
    QTimer espera;
    // EstablecerFondoClick blocks in a modal dialog, so the checks run from a timer served by that
    // dialog's own event loop. It looks every 50 ms until the dialog is visible, stops itself
    // before the capture so that it cannot run twice, and rejects the dialog to let the click
    // return.
    QObject::connect(&espera, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            espera.stop();
            for (QDialogButtonBox* b : d->findChildren<QDialogButtonBox*>())
                for (QAbstractButton* x : b->buttons())
                    botones << x->text().remove('&');
            captura(d, "dialogo_archivo");
            d->reject();
            return;
        }
    });
    espera.start(50);
    p.EstablecerFondoClick();
    EXPECT_TRUE(botones.contains("Abrir")) << botones.join(" | ").toStdString();
    EXPECT_TRUE(botones.contains("Cancelar")) << botones.join(" | ").toStdString();
    // The list compares whole entries, so "Cancelar" does not count as "Cancel".
    EXPECT_FALSE(botones.contains("Cancel"));
    QDialogButtonBox estandar(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                              QDialogButtonBox::Save);
    EXPECT_EQ(estandar.button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancelar");
    EXPECT_EQ(estandar.button(QDialogButtonBox::Save)->text().remove('&'), "Guardar");
}

// ---- screens

// Something is drawn: the picture has more than a handful of colours.
bool tieneContenido(const QImage& img) {
    // Looks at every fourth pixel in both directions, about one in sixteen, which keeps large
    // windows quick. A blank window yields very few colours, while smoothed text and pictures
    // easily pass twenty.
    QSet<QRgb> colores;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            colores.insert(img.pixel(x, y));
    return colores.size() > 20;
}

// The widget's rectangle in `raiz`'s coordinates.
QRect en(QWidget* w, QWidget* raiz) {
    // mapTo requires `raiz` to be an ancestor of the widget, and the widget must not be null.
    return QRect(w->mapTo(raiz, QPoint(0, 0)), w->size());
}

TEST_F(Cliente, ScreensAtTheirSizes) {
    Mensajes m;
    {
        TFichaClave f;
        f.show();
        // Layouts settle when the show and resize events are handled; positions read before this
        // would not be the final ones.
        QCoreApplication::processEvents();
        for (QWidget* w :
             std::initializer_list<QWidget*>{f.EmpresaCombo, f.UsuarioEdit, f.ClaveEdit})
            EXPECT_TRUE(f.rect().contains(en(w, &f))) << w->objectName().toStdString();
        EXPECT_GE(f.EmpresaCombo->width(),
                  f.EmpresaCombo->fontMetrics().horizontalAdvance(f.EmpresaCombo->currentText()));
        EXPECT_TRUE(tieneContenido(f.grab().toImage()));
        captura(&f, "login");
        f.close();
    }
    ASSERT_EQ(loginDemo(), QDialog::Accepted) << m.textos().join(" | ").toStdString();

    // The password dialog shows the whole company name.
    {
        // A name long enough to be cut off in a narrow box. It is set only in the local dataset,
        // before the dialog reads it, and CancelUpdates restores the old one.
        md->EmpresaCDS.Edit();
        md->EmpresaCDS.FieldByName("NOMBRE").SetAsString(
            "Promociones Inmobiliarias del Mediterráneo Occidental, S.L.");
        md->EmpresaCDS.Post();
        TFichaSeguridad s;
        s.show();
        QCoreApplication::processEvents();
        // The room for text is the width of the box less both kinds of margin; comparing the full
        // width would let a clipped name pass.
        const QMargins mg = s.EEmpresa->textMargins() + s.EEmpresa->contentsMargins();
        EXPECT_GE(s.EEmpresa->width() - mg.left() - mg.right(),
                  s.EEmpresa->fontMetrics().horizontalAdvance(s.EEmpresa->text()));
        captura(&s, "seguridad");
        s.reject();
        md->EmpresaCDS.CancelUpdates();
    }

    // The main window at the reviewed sizes: nothing runs into anything else.
    {
        TFichaPrincipal p;
        p.MostrarAlEnsenar = false;
        // Accepts without asking, which works because loginDemo has already opened the session on
        // the shared data module.
        p.MuestraLogin = [](QWidget*) { return int(mrOk); };
        ASSERT_TRUE(p.FormShow()) << m.textos().join(" | ").toStdString();
        p.show();
        p.resize(640, 480); // the minimum holds
        QCoreApplication::processEvents();
        EXPECT_GE(p.width(), 800);
        EXPECT_GE(p.height(), 600);
        for (QSize tam : {QSize(800, 600), QSize(1024, 768), QSize(1600, 1000)}) {
            SCOPED_TRACE(tam.width());
            p.resize(tam);
            p.PulsaModulo(4); // the longest group is open
            QCoreApplication::processEvents();
            // The label is looked up by its object name. Renaming it gives a null pointer here,
            // which en() would then dereference.
            std::vector<QWidget*> fijos{p.LBoton1, p.ImageValmo,
                                        p.PPrincipal->findChild<QLabel*>("EtiquetaTelefono")};
            for (QToolButton* b : p.LBotones)
                fijos.push_back(b);
            for (int tag : {1, 2, 3, 4, 5, 6, 7, 41, 42, 43, 44, 45, 46, 47})
                fijos.push_back(p.Botones[tag]);
            // Each pair is compared once, as j starts after i. Widgets that merely touch pass: one
            // covering columns 0 to 99 does not intersect one starting at 100.
            for (size_t i = 0; i < fijos.size(); ++i) {
                const QRect a = en(fijos[i], p.PPrincipal);
                EXPECT_TRUE(p.PPrincipal->rect().contains(a))
                    << fijos[i]->objectName().toStdString();
                for (size_t j = i + 1; j < fijos.size(); ++j)
                    EXPECT_FALSE(a.intersects(en(fijos[j], p.PPrincipal)))
                        << fijos[i]->objectName().toStdString() << " / "
                        << fijos[j]->objectName().toStdString();
            }
            for (int i = 0; i < 5; ++i) {
                const QRect a = en(p.Paneles[i], &p);
                EXPECT_TRUE(p.rect().contains(a)) << "panel " << i;
                // The panels must run from left to right in index order. The last one has no
                // right-hand neighbour, hence the limit of 4.
                if (i < 4) EXPECT_LE(a.right(), en(p.Paneles[i + 1], &p).left()) << "panel " << i;
            }
            if (tam.width() == 800) {
                EXPECT_TRUE(tieneContenido(p.grab().toImage()));
                captura(&p, "principal-800x600");
            }
            // A second press closes the group again, so the press at the start of the next size
            // opens it instead of closing it.
            p.PulsaModulo(4);
        }
        p.SalirSinPreguntar = true;
    }

    // The administration grids carry titles, not column names.
    {
        TFichaAdministrador a;
        a.show();
        QCoreApplication::processEvents();
        QStringList titulos;
        // Each column needs its own header item, since a column without one returns null. The
        // comparison that follows fixes both the number of columns and their order, and column 1,
        // the name, must be wide enough to read.
        for (int c = 0; c < a.Rejilla->columnCount(); ++c)
            titulos << a.Rejilla->horizontalHeaderItem(c)->text();
        EXPECT_EQ(titulos, QStringList({u("Código"), "Nombre", "CIF", "Fecha de Alta", "Tipo"}));
        EXPECT_GE(a.Rejilla->columnWidth(1), 200);
        EXPECT_GT(a.Rejilla->rowCount(), 0);
        captura(&a, "administracion");
        a.close();
    }
}

} // namespace
