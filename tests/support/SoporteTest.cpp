// The launcher against a real x11vnc on a private Xvfb display, connecting out to a
// listener the test opens on 127.0.0.1.

#include "support/ConfiguracionSoporte.h"
#include "support/FichaAsistenciaRemota.h"
#include "support/Lanzador.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

using namespace valmo::soporte;

namespace {

// The refusal cases compare the whole message with this text, so a changed wording in the form
// fails them.
const QString kDebeEscribirIP = "Debe escribir la IP que le proporcione el Dto. Técnico.";

// Polls the condition until it holds or the time runs out. The event loop has to turn between
// polls, because the processes and sockets under test report to this same thread. The condition is
// tested before the deadline, so one that already holds succeeds even with 0 ms.
bool Espera(const std::function<bool()>& hecho, int ms = 15000) {
    QDeadlineTimer limite(ms);
    while (!hecho()) {
        if (limite.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Signal 0 delivers nothing and only asks whether the process exists. A refusal for lack of
// permission still means it is alive, hence the test against ESRCH. The check on pid > 0 matters
// because kill takes 0 and negative numbers as process groups. An ended child that nobody has
// waited for still counts as alive.
bool ProcesoVivo(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// An Xvfb on the first free display number from 90 on, stopped with the test program.
class PantallaVirtual {
public:
    // Tries the numbers 90 to 159 and stops at the first display that comes up. If none does,
    // nombre_ stays empty, and that is what SetUp looks at to skip the tests.
    PantallaVirtual() {
        for (int n = 90; n < 160 && nombre_.isEmpty(); ++n) {
            const QString socket = QString("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QString("/tmp/.X%1-lock").arg(n))) continue;
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start("Xvfb",
                     {QString(":%1").arg(n), "-screen", "0", "640x480x24", "-nolisten", "tcp"});
            // An Xvfb that cannot be started at all would fail for the other numbers too, so the
            // search ends here with no name.
            if (!p->waitForStarted(3000)) return;
            // Ours only when the display's lock names our Xvfb: tests running at once may
            // race for the same number.
            const QString candado = QString("/tmp/.X%1-lock").arg(n);
            // The lock holds the server's process number as padded text, so the blanks are trimmed
            // before it is compared with our own child's number.
            auto esNuestro = [&] {
                QFile f(candado);
                return f.open(QIODevice::ReadOnly) &&
                       f.readAll().trimmed().toLongLong() == p->processId();
            };
            // The wait ends on success or as soon as Xvfb exits, for example after losing the
            // number to another run. The state is then asked again to tell the two apart, and a
            // time-out or an exit moves on to the next number.
            if (Espera(
                    [&] {
                        return (QFile::exists(socket) && esNuestro()) ||
                               p->state() == QProcess::NotRunning;
                    },
                    5000) &&
                p->state() == QProcess::Running) {
                // Setting the name ends the loop, and moving the process into the member keeps it
                // running after this pass.
                nombre_ = QString(":%1").arg(n);
                xvfb_ = std::move(p);
            } else {
                p->kill();
                p->waitForFinished();
            }
        }
    }
    ~PantallaVirtual() {
        if (xvfb_) {
            xvfb_->terminate();
            xvfb_->waitForFinished(3000);
        }
    }
    const QString& nombre() const { return nombre_; }

private:
    QString nombre_;
    std::unique_ptr<QProcess> xvfb_;
};

// One display serves all the tests of the program. It is built on the first call, which comes from
// SetUp, when main has already made the QApplication.
PantallaVirtual& Pantalla() {
    static PantallaVirtual p;
    return p;
}

class SoporteTest : public ::testing::Test {
protected:
    // Each test gets a new form set to the private display. A skip here keeps the test body from
    // running, so the tests need not check the display themselves.
    void SetUp() override {
        if (Pantalla().nombre().isEmpty()) GTEST_SKIP() << "Xvfb could not start";
        cfg.display = Pantalla().nombre();
        cfg.carpetaInstalacion = tmp.path(); // holds no x11vnc: the system's is used
        ficha = std::make_unique<TFichaAsistenciaRemota>(cfg);
        // Messages go to a list instead of a box, so a test can check both their text and that
        // none appeared.
        ficha->muestraMensaje = [this](const QString& m) { mensajes << m; };
        ficha->show();
    }
    // The form goes here, before the members are destroyed. Left to them, mensajes would go first,
    // being declared last, while the form's callback still points at it. A test that has already
    // reset the form loses nothing by this second reset.
    void TearDown() override { ficha.reset(); }

    QString estado() const { return ficha->LConexion->text(); }

    QTemporaryDir tmp;
    ConfiguracionSoporte cfg;
    std::unique_ptr<TFichaAsistenciaRemota> ficha;
    QStringList mensajes;
};

TEST_F(SoporteTest, ConnectsOutToTheSupportAddressAndDisconnects) {
    QTcpServer escucha;
    // Port 0 lets the system choose a free port, so runs at the same time do not collide. The
    // number chosen is read back with serverPort().
    ASSERT_TRUE(escucha.listen(QHostAddress::LocalHost, 0));
    // The blanks around the address are deliberate: the form has to accept it as if they were not
    // there.
    ficha->EDireccion->setText(QString(" 127.0.0.1:%1 ").arg(escucha.serverPort()));
    ficha->ConectarBtnClick();
    ASSERT_TRUE(mensajes.isEmpty()) << mensajes.join("|").toStdString();
    // Read before disconnecting, because pidServidor() goes back to 0 once the session ends and
    // the number is still needed to check that the process is gone.
    const qint64 pid = ficha->pidServidor();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(estado().startsWith("- Se está intentando establecer la comunicación.\n"
                                    "- Por favor, espere unos instantes..."));
    EXPECT_FALSE(ficha->CerrarBtn->isEnabled());

    ASSERT_TRUE(Espera([&] { return escucha.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> visor(escucha.nextPendingConnection());
    // The greeting of the RFB protocol is 12 bytes long, such as "RFB 003.008" and a line feed. It
    // comes from x11vnc, which is the server although it opened the connection.
    ASSERT_TRUE(Espera([&] { return visor->bytesAvailable() >= 12; }));
    EXPECT_TRUE(visor->read(12).startsWith("RFB 003."));

    // Reported once x11vnc says the connection is made, not before.
    ASSERT_TRUE(Espera([&] { return ficha->conectado(); }));
    EXPECT_TRUE(estado().endsWith("\n- Conexión establecida con éxito"));

    // The picture is saved only when the variable names a folder; an ordinary run writes no file.
    const QString capturas = qEnvironmentVariable("VALMO_CAPTURAS");
    if (!capturas.isEmpty()) ficha->grab().save(QDir(capturas).filePath("AsistenciaRemota.png"));

    ficha->DesconectarBtnClick();
    // There is no wait here on purpose: the process must be gone by the time the click handler
    // returns.
    EXPECT_FALSE(ProcesoVivo(pid));
    EXPECT_EQ(ficha->pidServidor(), 0);
    EXPECT_EQ(estado(), "- Desconectando de la conexión remota...\n"
                        "- Desconexión realizada con éxito");
    EXPECT_TRUE(ficha->CerrarBtn->isEnabled());
}

TEST_F(SoporteTest, StopsOnlyItsOwnServer) {
    // Another x11vnc on the same display, not started by the launcher, must survive.
    QTcpServer otraEscucha, escucha;
    ASSERT_TRUE(otraEscucha.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(escucha.listen(QHostAddress::LocalHost, 0));
    QProcess ajeno;
    // The second server connects to a listener of its own, so its arrival there shows that it is
    // running before the launcher starts one on the same display.
    ajeno.start("x11vnc", {"-display", cfg.display, "-connect_or_exit",
                           QString("127.0.0.1:%1").arg(otraEscucha.serverPort()), "-rfbport", "0",
                           "-no6", "-once", "-nopw", "-norc", "-quiet"});
    ASSERT_TRUE(ajeno.waitForStarted());
    ASSERT_TRUE(Espera([&] { return otraEscucha.hasPendingConnections(); }));

    ficha->EDireccion->setText(QString("127.0.0.1:%1").arg(escucha.serverPort()));
    ficha->ConectarBtnClick();
    const qint64 propio = ficha->pidServidor();
    ASSERT_GT(propio, 0);
    ASSERT_TRUE(Espera([&] { return ficha->conectado(); }));
    ficha->DesconectarBtnClick();
    EXPECT_FALSE(ProcesoVivo(propio));
    EXPECT_EQ(ajeno.state(), QProcess::Running);

    // Closing the launcher takes the desktop back too.
    ficha->ConectarBtnClick();
    const qint64 segundo = ficha->pidServidor();
    ASSERT_GT(segundo, 0);
    ficha.reset();
    EXPECT_FALSE(ProcesoVivo(segundo));
    EXPECT_EQ(ajeno.state(), QProcess::Running);

    ajeno.terminate();
    ajeno.waitForFinished(3000);
}

TEST_F(SoporteTest, AFailedConnectionIsNotReportedAsMade) {
    QTcpServer cerrado; // a port nobody listens on any more
    ASSERT_TRUE(cerrado.listen(QHostAddress::LocalHost, 0));
    // The system has just given out this port and it is closed again at once, so a connection to
    // it should be refused.
    const quint16 puerto = cerrado.serverPort();
    cerrado.close();
    ficha->EDireccion->setText(QString("127.0.0.1:%1").arg(puerto));
    ficha->ConectarBtnClick();
    const qint64 pid = ficha->pidServidor();
    ASSERT_GT(pid, 0);
    // Nobody presses Disconnect here. The number returning to 0 shows that the form noticed the
    // end of x11vnc by itself.
    ASSERT_TRUE(Espera([&] { return ficha->pidServidor() == 0; }));
    EXPECT_FALSE(estado().contains("éxito")) << estado().toStdString();
    EXPECT_TRUE(estado().endsWith("- No se ha podido establecer la comunicación."));
    EXPECT_TRUE(ficha->CerrarBtn->isEnabled());
    // The label no longer claims a connection that is not there.
    ficha->LIPClick();
    EXPECT_FALSE(estado().contains("éxito"));
}

TEST_F(SoporteTest, DisconnectWithoutSessionClaimsNothing) {
    ficha->DesconectarBtnClick();
    EXPECT_FALSE(estado().contains("éxito")) << estado().toStdString();
    EXPECT_TRUE(ficha->CerrarBtn->isEnabled());
}

// The list covers blanks, options, lists of hosts, paths, and ports at the edges: 0 and 65536 are
// refused, where 65535 is accepted in the address test below.
TEST_F(SoporteTest, BadAddressesAreRefusedBeforeAnythingStarts) {
    for (const char* direccion :
         {"", "   ", "10.0.0.1 5500", "-connect", "h1,h2", "/tmp/hosts", "pre=x+host:5500",
          "host:0", "host:65536", "host:", ":5500", "host:55a", "a..b", "[::1]:5500"}) {
        // Cleared for each address so that the comparison proves exactly one message per attempt.
        // The form is shared by the whole loop, so the status label must stay empty throughout.
        mensajes.clear();
        ficha->EDireccion->setText(direccion);
        ficha->ConectarBtnClick();
        EXPECT_EQ(mensajes, QStringList{kDebeEscribirIP}) << direccion;
        EXPECT_EQ(ficha->pidServidor(), 0) << direccion;
        EXPECT_TRUE(estado().isEmpty()) << direccion;
    }
}

TEST_F(SoporteTest, MissingProgramIsReportedAndNothingStarts) {
    struct Caso {
        QString programa;
        QString mensaje;
    };
    // The first path lies in a folder that does not exist and gives error 3. The second lies in
    // the existing temporary folder and lacks just the file, which gives error 2.
    const Caso casos[] = {
        {tmp.filePath("VNC-falta/x11vnc"),
         "Error 3: Ruta no encontrada. Asegúrese de tener la carpeta VNC dentro de la carpeta "
         "VALMO."},
        {tmp.filePath("x11vnc"), "Error 2: Archivo no encontrado. Asegúrese de tener la carpeta "
                                 "VNC dentro de la carpeta VALMO."},
    };
    for (const auto& c : casos) {
        cfg.programa = c.programa;
        // The fixture's form was built before the program path was set, so each case builds its
        // own from the changed settings.
        TFichaAsistenciaRemota f(cfg);
        QStringList vistos;
        f.muestraMensaje = [&](const QString& m) { vistos << m; };
        f.EDireccion->setText("127.0.0.1:5500");
        f.ConectarBtnClick();
        EXPECT_EQ(vistos, QStringList{c.mensaje});
        EXPECT_EQ(f.pidServidor(), 0);
        EXPECT_TRUE(f.CerrarBtn->isEnabled());
    }
}

// A good address comes back trimmed and a bad one as an empty text, so the result serves as both
// the answer and the value to use.
TEST(DireccionSoporte, AcceptsHostOrHostAndPort) {
    EXPECT_EQ(DireccionValida("192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(DireccionValida("  soporte.example.com:5500 "), "soporte.example.com:5500");
    EXPECT_EQ(DireccionValida("localhost:65535"), "localhost:65535");
    EXPECT_EQ(DireccionValida("equipo-7"), "equipo-7");
    EXPECT_EQ(DireccionValida("equipo-"), "");
    EXPECT_EQ(DireccionValida(QString(64, 'a') + ".com"), ""); // label longer than 63
}

TEST(Configuracion, ReadsTheSettingsFileBesideTheProgram) {
    QTemporaryDir dir;
    QFile f(dir.filePath("Soporte.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Soporte]\nPrograma=VNC/x11vnc\nCorreo=ayuda@example.com\n");
    f.close();
    const auto cfg = LeeConfiguracion(dir.path());
    EXPECT_EQ(cfg.correo, "ayuda@example.com");
    // A relative program is looked for in the installation folder, not the current one.
    EXPECT_EQ(BuscaX11vnc(cfg).error, 3);
    // Making the folder moves the answer from error 3 to error 2: the path now exists, the program
    // in it still does not.
    QDir(dir.path()).mkdir("VNC");
    EXPECT_EQ(BuscaX11vnc(cfg).error, 2);
    // A folder with no settings file gives the default mail address instead of failing.
    EXPECT_EQ(LeeConfiguracion(dir.path() + "/nada").correo, "soporte@valmo.es");
}

TEST(Lanzador, StartsSoporteFromTheGivenFolderWithoutArguments) {
    QTemporaryDir dir;
    EXPECT_FALSE(valmo::LanzaSoporte(dir.path()));
    QFile script(dir.filePath("Soporte"));
    // The script writes its argument count under a temporary name and then renames it. The wait
    // below looks for the final name, so it cannot find a file that is still empty.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$#\" > \"$PWD/lanzado.tmp\"; mv \"$PWD/lanzado.tmp\" "
                 "\"$PWD/lanzado\"\n");
    script.close();
    // Without the execute permission the script could not be started as a program.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(valmo::LanzaSoporte(dir.path()));
    QFile marca(dir.filePath("lanzado"));
    ASSERT_TRUE(Espera([&] { return marca.exists(); }, 5000));
    ASSERT_TRUE(marca.open(QIODevice::ReadOnly));
    EXPECT_EQ(marca.readAll().trimmed(), "0");
}

} // namespace

int main(int argc, char** argv) {
    // Set before the QApplication, which reads it when it is built. A platform already chosen in
    // the environment is kept, so the form can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
