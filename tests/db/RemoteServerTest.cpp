// The shared-installation path: a Firebird server on loopback reached as "host/port:path",
// with a password. The server gets a private root, security database and port of its own.

#include "server/ContextoServidor.h"
#include "server/fb/Schema.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace valmo;
using namespace valmo::db;
namespace fs = std::filesystem;

namespace {

const fs::path kServer = "/usr/sbin/firebird";
const fs::path kIsql = "/usr/bin/isql-fb";
const fs::path kSystemRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const fs::path kSecurityDb = "/var/lib/firebird/3.0/system/security3.fdb";

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Starts a program with an argument list (no shell) and FIREBIRD pointing at root.
pid_t spawn(const std::vector<std::string>& args, const fs::path& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (!v.starts_with("FIREBIRD=") && !v.starts_with("FIREBIRD_LOCK=")) env.push_back(v);
    }
    env.push_back("FIREBIRD=" + root.string());
    env.push_back("FIREBIRD_LOCK=" + (root / "lock").string());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The engine in this process changes signal handling; the child starts from defaults
    // (an ignored SIGTERM would survive exec and the server could not be stopped).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, args[0].c_str(), &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

class RemoteServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        if (!fs::exists(kServer) || !fs::exists(kIsql) || !fs::exists(kSecurityDb, ec) ||
            ::access(kSecurityDb.c_str(), R_OK) != 0)
            GTEST_SKIP() << "no Firebird server installed here";
        test::TestDatabase::useEngineRoot();
        root = test::TestDatabase::makeTempDir("valmo-fbserver-");
        fs::create_directories(root / "lock");
        fs::copy(test::TestDatabase::firebirdRoot() / "intl", root / "intl",
                 fs::copy_options::recursive);
        fs::copy_file(kSystemRoot / "plugins.conf", root / "plugins.conf");
        fs::create_symlink(kSystemRoot / "plugins", root / "plugins");
        fs::create_symlink(kSystemRoot / "firebird.msg", root / "firebird.msg");
        fs::copy_file(kSecurityDb, root / "security3.fdb");
        port = freePort();
        std::ofstream(root / "firebird.conf")
            << "RemoteServicePort = " << port << "\n"
            << "RemoteBindAddress = 127.0.0.1\n"
            << "SecurityDatabase = " << (root / "security3.fdb").string() << "\n"
            << "ServerMode = Super\nUdfAccess = None\n";
        std::ofstream(root / "usuario.sql")
            << "CREATE OR ALTER USER SYSDBA PASSWORD '" << password << "' USING PLUGIN Srp;\n"
            << "COMMIT;\n";
        const pid_t isql =
            spawn({kIsql.string(), "-user", "SYSDBA", "-i", (root / "usuario.sql").string(),
                   (root / "security3.fdb").string()},
                  root);
        ASSERT_GT(isql, 0);
        int status = 0;
        ::waitpid(isql, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        server = spawn(
            {kServer.string(), "-d", "-e", root.string(), "-el", (root / "lock").string()}, root);
        ASSERT_GT(server, 0);
        for (int i = 0; i < 100 && !listening(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(listening(port)) << "the server did not start";
    }
    void TearDown() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(server, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::waitpid(server, &status, WNOHANG) == 0) {
                ::kill(server, SIGKILL);
                ::waitpid(server, &status, 0);
            }
        }
        if (!root.empty()) fs::remove_all(root);
    }
    ConnectParams params(const std::string& file, const std::string& pwd) const {
        ConnectParams p;
        p.database = "127.0.0.1/" + std::to_string(port) + ":" + (root / file).string();
        p.password = pwd;
        return p;
    }
    fs::path root;
    int port = 0;
    pid_t server = -1;
    const std::string password = "Prueba.7x";
};

TEST_F(RemoteServer, FirstStartCreatesTheSharedDatabaseAndLaterStartsAttach) {
    const auto scripts = Schema::scripts(test::TestDatabase::scriptDir());
    EXPECT_EQ(Schema::ensure(params("compartida.fdb", password), test::TestDatabase::scriptDir()),
              scripts.back().version);
    EXPECT_TRUE(fs::exists(root / "compartida.fdb"));
    EXPECT_EQ(Schema::ensure(params("compartida.fdb", password), test::TestDatabase::scriptDir()),
              scripts.back().version);
    // Values cross the wire unchanged.
    auto db = Database::attach(params("compartida.fdb", password));
    Transaction tr(*db);
    execute(tr, "INSERT INTO PAIS (ID_PAIS, DESCRIPCION, COD_PAIS) VALUES (-3, :D, 'XX')",
            {"Ñandulandia €"});
    EXPECT_EQ(queryValue(tr, "SELECT DESCRIPCION FROM PAIS WHERE COD_PAIS = ?", {"XX"}).asString(),
              "Ñandulandia €");
}

TEST_F(RemoteServer, FirstStartCreatesTheInstalledStatementsUserWithAPasswordSetting) {
    const QString fichero = QString::fromStdString((root / "Servidor.conf").string());
    {
        std::ofstream f(root / "Servidor.conf");
        f << "[Servidor]\nCarpetaDatos=" << root.string()
          << "\nBaseDatos=" << params("compartida.fdb", password).database
          << "\nClaveBD=" << password
          << "\nCarpetaScripts=" << test::TestDatabase::scriptDir().string() << "\n";
    }
    std::string clave;
    for (int arranque = 0; arranque < 2; ++arranque) {
        server::ContextoServidor ctx(server::ServerSettings::carga(fichero));
        ctx.conecta();
        const auto ajustes = server::ServerSettings::carga(fichero);
        ASSERT_FALSE(ajustes.claveConsultaBD.isEmpty());
        // Made once, then kept.
        if (arranque == 0) clave = ajustes.claveConsultaBD.toStdString();
        EXPECT_EQ(ajustes.claveConsultaBD.toStdString(), clave);
        auto lector = Database::attach(ctx.parametrosConsulta());
        Transaction tr(*lector, TxOptions{true});
        EXPECT_GT(queryValue(tr, "SELECT COUNT(*) FROM PAIS").asInt(), 0);
        EXPECT_THROW(queryValue(tr, "SELECT COUNT(*) FROM USUARIO"), Error);
        EXPECT_THROW(queryValue(tr, "SELECT GEN_ID(G_PAIS, 1) FROM RDB$DATABASE"), Error);
    }
    ConnectParams mala = params("compartida.fdb", "incorrecta");
    mala.user = "VALMO_CONSULTA";
    EXPECT_THROW(Database::attach(mala), Error);
}

TEST_F(RemoteServer, AWrongPasswordIsRefusedWithTheLoginCode) {
    Database::create(params("otra.fdb", password)).reset();
    try {
        Database::attach(params("otra.fdb", "incorrecta"));
        FAIL() << "a wrong password was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.gdsCode(), gds::login);
    }
}

// Two connections over the server insert invoices into one channel at once, each insert
// in a transaction of its own: numbers and register numbers 1 to 400, none twice.
TEST_F(RemoteServer, InvoicesInsertedAtOnceOverTheServerShareNoNumber) {
    Schema::ensure(params("facturas.fdb", password), test::TestDatabase::scriptDir());
    {
        auto db = Database::attach(params("facturas.fdb", password));
        Transaction tr(*db);
        execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE) VALUES (1, 1, 'A')");
        tr.commit();
    }
    std::vector<std::thread> hilos;
    std::vector<std::string> errores(2);
    for (int h = 0; h < 2; ++h)
        hilos.emplace_back([&, h] {
            try {
                auto db = Database::attach(params("facturas.fdb", password));
                for (int i = 0; i < 200; ++i) {
                    Transaction t(*db);
                    execute(t,
                            "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                            "ID_FACTURA, FECHA, ID_CLIENTE, ID_TIPOPAGO) VALUES (1, 2025, 0, -3, "
                            "'5/1/2025', 1, 2)");
                    t.commit();
                }
            } catch (const std::exception& e) {
                errores[h] = e.what();
            }
        });
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
    auto db = Database::attach(params("facturas.fdb", password));
    Transaction tr(*db, TxOptions{true});
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(DISTINCT ID_FACTURA) FROM FACTURA_CLIENTE").asInt(),
              400);
    EXPECT_EQ(queryValue(tr, "SELECT MAX(ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(DISTINCT REGISTROIVANO) FROM FACTURA_CLIENTE").asInt(),
              400);
    EXPECT_EQ(queryValue(tr, "SELECT MAX(REGISTROIVANO) FROM FACTURA_CLIENTE").asString(), "00400");
}

} // namespace
