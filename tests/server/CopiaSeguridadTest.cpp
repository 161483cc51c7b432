// The database backup through the shipped script, and its restore, on a real
// Servidor and its own database.

#include "server/CopiaSeguridad.h"
#include "server/ContextoServidor.h"
#include "server/ServidorRed.h"
#include "tests/common/TestDatabase.h"
#include "tests/server/ServerFixture.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace valmo;
using namespace valmo::test;
namespace fs = std::filesystem;

namespace {

// Holds a temporary folder for the length of a test. The tests declare it before the server that
// writes in it, so it is destroyed after that server. Removal uses the error_code form because an
// exception leaving a destructor would end the program.
struct Carpeta {
    fs::path ruta;
    explicit Carpeta(const std::string& prefijo) : ruta(TestDatabase::makeTempDir(prefijo)) {}
    ~Carpeta() {
        std::error_code e;
        fs::remove_all(ruta, e);
    }
};

// Lists the entries whose name contains the text, and an empty text matches all of them. A folder
// that does not exist gives an empty list. The sort matters because directory order is
// unspecified: callers compare whole listings and take back() as the last name.
std::vector<fs::path> ficheros(const fs::path& carpeta, const std::string& contiene = "") {
    std::vector<fs::path> r;
    if (!fs::exists(carpeta)) return r;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.path().filename().string().find(contiene) != std::string::npos) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
}

// Reads the whole file in binary so that two databases can be compared byte by byte. A file that
// cannot be opened gives an empty string, not an error.
std::string contenido(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the text of the error sent by the server, or an empty string when the call succeeds.
// Only RemoteError is caught, so a lost connection or any other exception still breaks the test.
std::string mensajeDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const proto::RemoteError& e) {
        return e.what();
    }
    return {};
}

// The channels of company 1, as the client reads them.
std::set<std::string> canales(TestClient& c) {
    // A set is enough because the tests only ask whether a description is there. Null descriptions
    // are skipped before being read as text.
    std::set<std::string> r;
    auto p = c.getRecords("prCanal").packet;
    const int i = p.fieldIndex("DESCRIPCION");
    for (const auto& f : p.rows)
        if (!f[std::size_t(i)].isNull()) r.insert(f[std::size_t(i)].asString());
    return r;
}

// Inserts a channel for company 1. The ASSERT at the end leaves only this function, so on failure
// the calling test is marked as failed but carries on.
void anadeCanal(TestClient& c, int id, const std::string& texto) {
    auto meta = c.getRecords("prCanal", {}, proto::kMetadataOnly).packet.fields;
    proto::Delta d = makeDelta(meta);
    std::vector<Value> v(meta.size());
    v[std::size_t(d.fieldIndex("ID_EMPRESA"))] = Value(1);
    v[std::size_t(d.fieldIndex("ID_CANAL"))] = Value(id);
    v[std::size_t(d.fieldIndex("DESCRIPCION"))] = Value(texto);
    d.rows.push_back(insertRow(1, v));
    ASSERT_EQ(c.applyUpdates("prCanal", d).errorCount, 0);
}

// Points the backup functions at the files of a given test server, so they can be called directly
// in this process while that server is stopped.
server::AjustesCopia ajustesDe(TestServer& srv, const fs::path& copias) {
    server::AjustesCopia a;
    a.carpetaPrograma = QString::fromStdString(fs::path(TestServer::programPath()).parent_path());
    a.carpetaDatos = QString::fromStdString(srv.dir().string());
    a.baseDatos = QString::fromStdString(srv.databasePath());
    a.carpetaCopias = QString::fromStdString(copias.string());
    return a;
}

} // namespace

// The copy is made while channel 71 exists. Then 71 is deleted and 72 added, so after the restore
// each of the two shows on its own which state the database is in.
TEST(CopiaSeguridad, ACopyMadeOnRequestIsRestoredWithItsRowsAndTheOldFileKept) {
    if (server::RutaGbak("").isEmpty()) GTEST_SKIP() << "no gbak here";
    Carpeta copias("valmo-copias-");
    TestServer::Options o;
    o.settings = {"CarpetaCopias=" + copias.ruta.string(), "CopiasGuardadas=2"};
    TestServer srv(o);
    {
        auto c = srv.connect();
        ASSERT_TRUE(c->login());
        anadeCanal(*c, 71, "Guardado en la copia");
        // Through the shipped script: a dated file in the backup folder, the two
        // newest kept.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mensajeDe([&] { c->call("HacerCopia"); }), "");
        auto hechas = ficheros(copias.ruta);
        // Three copies were requested and CopiasGuardadas is 2, so one has been removed. The
        // copies follow each other at once, so their names must differ even then, or fewer than
        // two files would remain.
        ASSERT_EQ(hechas.size(), 2u);
        for (const auto& f : hechas) {
            EXPECT_EQ(f.extension(), ".fbk");
            EXPECT_EQ(f.filename().string().rfind("VALMO-", 0), 0u) << f;
            EXPECT_GT(fs::file_size(f), 0u);
            // It holds every row, user keys included: its owner's alone.
            EXPECT_EQ(fs::status(f).permissions() & (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none)
                << f;
        }
        // After the copy the row goes, and another comes.
        ASSERT_TRUE(c->call("ComienzaTransaccion").isNull());
        // A delete needs the row as the server sent it, so the channels are read and the one
        // numbered 71 is picked out. Exactly one must be found, or the later checks would prove
        // nothing.
        auto p = c->getRecords("prCanal").packet;
        proto::Delta d = makeDelta(p.fields);
        for (const auto& f : p.rows)
            if (f[std::size_t(p.fieldIndex("ID_CANAL"))].asInt() == 71)
                d.rows.push_back(deleteRow(1, f));
        ASSERT_EQ(d.rows.size(), 1u);
        ASSERT_EQ(c->applyUpdates("prCanal", d).errorCount, 0);
        c->call("AplicarCambios");
        anadeCanal(*c, 72, "Posterior a la copia");
        // Confirms that the row has really gone from the live database, so finding it later can
        // only be the work of the restore.
        EXPECT_FALSE(canales(*c).count("Guardado en la copia"));
    }
    // The client has already gone out of scope and the server is stopped, so nothing changes the
    // file while it is read or replaced. These bytes are what the file set aside has to match.
    srv.stop();
    const std::string viva = contenido(srv.databasePath());

    auto r = server::RestauraCopiaBD(ajustesDe(srv, copias.ruta),
                                     QString::fromStdString(ficheros(copias.ruta).back().string()));
    ASSERT_TRUE(r.hecha) << r.error.toStdString();
    // The old database is kept beside, whole; nothing restored is left apart.
    const fs::path dir = fs::path(srv.databasePath()).parent_path();
    // The restore sets aside exactly one file, the one named in r.fichero. Contents are compared
    // inside EXPECT_TRUE because EXPECT_EQ would print both whole databases on a mismatch.
    auto anteriores = ficheros(dir, ".anterior-");
    ASSERT_EQ(anteriores.size(), 1u);
    EXPECT_EQ(anteriores[0].string(), r.fichero.toStdString());
    EXPECT_TRUE(contenido(anteriores[0]) == viva);
    EXPECT_TRUE(ficheros(dir, ".restaurada-").empty());

    // The server starts again on the same path, so the restored database must have taken the place
    // of the old one.
    srv.start();
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    auto vistos = canales(*c);
    EXPECT_TRUE(vistos.count("Guardado en la copia"));
    EXPECT_FALSE(vistos.count("Posterior a la copia"));
}

TEST(CopiaSeguridad, ACopyNotMadeIsReportedOnRequestAndAtClose) {
    if (server::RutaGbak("").isEmpty()) GTEST_SKIP() << "no gbak here";
    Carpeta tmp("valmo-sincopia-");
    // A backup folder that cannot be made (under a regular file).
    std::ofstream(tmp.ruta / "fichero") << "x";
    TestServer::Options o;
    o.settings = {"CarpetaCopias=" + (tmp.ruta / "fichero" / "copias").string()};
    // Collects the server's error output, the only place where a failure at close can be seen,
    // since by then no client is left to receive it.
    o.errorFile = (tmp.ruta / "errores.txt").string();
    TestServer srv(o);
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    const std::string m = mensajeDe([&] { c->call("HacerCopia"); });
    EXPECT_EQ(m.rfind("La copia de seguridad no se ha realizado", 0), 0u) << m;
    // At close, when the settings ask for one: said on the error output.
    {
        // The setting is changed straight in the database and committed before the client closes,
        // so that the server can see it when deciding whether to make a copy.
        db::Transaction tr(srv.database());
        db::execute(tr, "UPDATE CONFIGURACION SET COPIA_SEG = 1");
        tr.commit();
    }
    c->close();
    srv.stop();
    // Read only after the server has stopped, when everything it had to say at close has been
    // written.
    const std::string errores = contenido(tmp.ruta / "errores.txt");
    EXPECT_NE(errores.find("Servidor VALMO: La copia de seguridad no se ha realizado"),
              std::string::npos)
        << errores;
}

TEST(CopiaSeguridad, ARestoreOfABrokenFileLeavesTheLiveDatabaseUntouched) {
    if (server::RutaGbak("").isEmpty()) GTEST_SKIP() << "no gbak here";
    Carpeta copias("valmo-rotas-");
    TestServer srv;
    // The server is stopped before the bytes and the listing are taken, so any difference found
    // later comes from the restore.
    srv.stop();
    const std::string viva = contenido(srv.databasePath());
    const fs::path dir = fs::path(srv.databasePath()).parent_path();
    const auto antes = ficheros(dir);

    struct Caso {
        const char* nombre;
        std::string bytes;
    };
    // Not a backup at all; and a real one cut short.
    std::string real;
    {
        // The valid copy comes from a second server's database, which keeps the one under test
        // untouched. It goes into a subfolder of its own, apart from the broken files written
        // below.
        TestServer otro;
        otro.stop();
        auto hecha = server::EjecutaCopiaBD(ajustesDe(otro, copias.ruta / "enteras"));
        ASSERT_TRUE(hecha.hecha) << hecha.error.toStdString();
        real = contenido(hecha.fichero.toStdString());
        ASSERT_GT(real.size(), 4096u);
    }
    // The first case is 100000 bytes of x. The second is the first half of a real copy, so it
    // begins correctly and the restore can fail only after it has started.
    for (const Caso& caso : {Caso{"basura.fbk", std::string(100000, 'x')},
                             Caso{"cortada.fbk", real.substr(0, real.size() / 2)}}) {
        const fs::path f = copias.ruta / caso.nombre;
        std::ofstream(f, std::ios::binary) << caso.bytes;
        auto r = server::RestauraCopiaBD(ajustesDe(srv, copias.ruta),
                                         QString::fromStdString(f.string()));
        EXPECT_FALSE(r.hecha) << caso.nombre;
        EXPECT_FALSE(r.error.isEmpty()) << caso.nombre;
        EXPECT_TRUE(contenido(srv.databasePath()) == viva) << caso.nombre;
        // The listing must match the earlier one name for name, so a failed restore may leave
        // neither a partly restored database nor a file set aside.
        EXPECT_EQ(ficheros(dir), antes) << caso.nombre;
    }
    srv.start();
    auto c = srv.connect();
    EXPECT_TRUE(c->login());
}

namespace {

// Connects to the loopback address and returns the open socket, which then belongs to the caller.
// On failure the socket is closed before throwing, so none is leaked.
int conecta(int puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect");
    }
    return fd;
}

// Runs a client's work on a thread of its own while this one serves the
// listeners' events, as the server's main thread does.
void comoCliente(const std::function<void()>& trabajo) {
    // The flag is set after the work returns, which includes leaving early through an ASSERT in
    // the lambda, so the loop below always ends in that case. An exception escaping `trabajo`
    // would end the whole program, so expected ones must be caught inside it.
    std::atomic<bool> hecho{false};
    std::thread t([&] {
        trabajo();
        hecho = true;
    });
    // Each turn handles events for at most 20 ms before looking at the flag again. Simply joining
    // the thread would hang: the client would wait for a server whose events nobody was serving.
    while (!hecho)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
}

} // namespace

TEST(CopiaSeguridad, TheRunningServerRestoresAndChangesItsDatabaseBetweenConnections) {
    if (server::RutaGbak("").isEmpty()) GTEST_SKIP() << "no gbak here";
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static. The object itself is needed before comoCliente can process events.
    static int argc = 1;
    static char nombre[] = "servidor_tests";
    static char* argv[] = {nombre, nullptr};
    QCoreApplication app(argc, argv);
    Carpeta tmp("valmo-enmarcha-");
    TestDatabase tdb;
    tdb.detach();
    server::ServerSettings s;
    s.baseDatos = QString::fromStdString(tdb.path());
    s.carpetaDatos = QString::fromStdString(tdb.dir().string());
    s.carpetaScripts = QString::fromStdString(TestDatabase::scriptDir().string());
    s.carpetaCopias = QString::fromStdString((tmp.ruta / "copias").string());
    s.direccion = "127.0.0.1";
    // Port 0 lets the system choose a free one, so tests running together do not clash. The number
    // chosen is asked for once the server is listening.
    s.puerto = 0;
    s.socketLocal = QString::fromStdString((tmp.ruta / "s.sock").string());
    server::ContextoServidor ctx(s);
    ctx.carpetaPrograma = QString::fromStdString(fs::path(TestServer::programPath()).parent_path());
    ctx.conecta();
    server::ServidorRed red(ctx);
    red.escucha();
    const int puerto = red.puertoTCP();

    comoCliente([&] {
        TestClient c(conecta(puerto));
        ASSERT_TRUE(c.login());
        anadeCanal(c, 81, "Antes de la copia");
    });
    // The copy is taken between the two clients: it contains channel 81 but not 82, and the checks
    // after the restore rest on that.
    auto copia = ctx.hacerCopia();
    ASSERT_TRUE(copia.hecha) << copia.error.toStdString();
    // A client connected through the restore is cut; afterwards, on the same port,
    // the database is the copy.
    std::unique_ptr<TestClient> conectado;
    // The client is kept outside the lambda so that its connection is still open when the server
    // stops for the restore.
    comoCliente([&] {
        conectado = std::make_unique<TestClient>(conecta(puerto));
        ASSERT_TRUE(conectado->login());
        anadeCanal(*conectado, 82, "Después de la copia");
    });
    // The database is replaced only between detiene and reanuda, when no connection is being
    // served. reanuda is called before the result is checked, so the server listens again even
    // after a failed restore.
    red.detiene();
    auto r = ctx.restaura(copia.fichero);
    red.reanuda();
    ASSERT_TRUE(r.hecha) << r.error.toStdString();
    // The settings ask for port 0, so listening afresh could give another number. Clients need the
    // one they already know.
    EXPECT_EQ(red.puertoTCP(), puerto);
    comoCliente([&] {
        EXPECT_ANY_THROW(conectado->getRecords("prCanal"));
        TestClient c(conecta(puerto));
        ASSERT_TRUE(c.login());
        auto vistos = canales(c);
        EXPECT_TRUE(vistos.count("Antes de la copia"));
        EXPECT_FALSE(vistos.count("Después de la copia"));
    });

    // A file that is no database: the server stays on the one it has.
    std::ofstream(tmp.ruta / "rota.fdb") << std::string(50000, 'x');
    red.detiene();
    auto cambio = ctx.cambiaBaseDatos(QString::fromStdString((tmp.ruta / "rota.fdb").string()));
    red.reanuda();
    EXPECT_FALSE(cambio.hecha);
    // The failed change must also leave the setting as it was, or a later connection would go to
    // the broken file.
    EXPECT_EQ(ctx.ajustes.baseDatos.toStdString(), tdb.path());
    // The old database, kept beside by the restore, is a database to change to.
    red.detiene();
    // The file set aside was the live database when the restore began, so it contains channel 82,
    // which the copy lacked. Seeing that channel again proves that the server has really changed
    // files.
    cambio = ctx.cambiaBaseDatos(r.fichero);
    red.reanuda();
    ASSERT_TRUE(cambio.hecha) << cambio.error.toStdString();
    comoCliente([&] {
        TestClient c(conecta(puerto));
        ASSERT_TRUE(c.login());
        EXPECT_TRUE(canales(c).count("Después de la copia"));
    });
    red.detiene();
}
