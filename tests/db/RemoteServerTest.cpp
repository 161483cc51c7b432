// The shared-installation path: a Firebird server on loopback reached as "host/port:path",
// with a password. The server gets a private root, security database and port of its own.

#include "server/ContextoServidor.h"
#include "server/fb/Schema.h"
#include "tests/common/ServidorFirebird.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace valmo;
using namespace valmo::db;
namespace fs = std::filesystem;

namespace {

// Runs the schema and connection code against a real server reached over the network. Google Test
// builds a new fixture for each test, so each one starts a server of its own, and params() gives
// the settings for a file there with the password the test picks, right or wrong. A test first
// creates its file through Schema::ensure, ContextoServidor or Database::create, then attaches to
// it with connections of its own. Between them the tests cover first and later starts, a second
// user with fewer rights, a refused login and two writers at once.
class RemoteServer : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so root stays empty and the test body does not run.
        if (!fb.arranca()) GTEST_SKIP() << "no Firebird server installed here";
        root = fb.carpeta();
    }
    ConnectParams params(const std::string& file, const std::string& pwd) const {
        ConnectParams p = fb.params(file);
        p.password = pwd;
        return p;
    }
    test::ServidorFirebird fb;
    fs::path root;
    // Members are built in the order they are declared and this one calls fb.clave(), so fb must
    // stay above it. It is also read before SetUp starts the server.
    const std::string password = fb.clave();
};

TEST_F(RemoteServer, FirstStartCreatesTheSharedDatabaseAndLaterStartsAttach) {
    const auto scripts = Schema::scripts(test::TestDatabase::scriptDir());
    EXPECT_EQ(Schema::ensure(params("compartida.fdb", password), test::TestDatabase::scriptDir()),
              scripts.back().version);
    EXPECT_TRUE(fs::exists(root / "compartida.fdb"));
    // The file exists by now, so this call takes the attach path and must report the same version
    // as the one that created it.
    EXPECT_EQ(Schema::ensure(params("compartida.fdb", password), test::TestDatabase::scriptDir()),
              scripts.back().version);
    // Values cross the wire unchanged.
    auto db = Database::attach(params("compartida.fdb", password));
    Transaction tr(*db);
    // The row is never committed: the query below finds it because it runs in the same
    // transaction.
    execute(tr, "INSERT INTO PAIS (ID_PAIS, DESCRIPCION, COD_PAIS) VALUES (-3, :D, 'XX')",
            {"Ñandulandia €"});
    EXPECT_EQ(queryValue(tr, "SELECT DESCRIPCION FROM PAIS WHERE COD_PAIS = ?", {"XX"}).asString(),
              "Ñandulandia €");
}

TEST_F(RemoteServer, FirstStartCreatesTheInstalledStatementsUserWithAPasswordSetting) {
    const QString fichero = QString::fromStdString((root / "Servidor.conf").string());
    {
        // The inner block closes the stream, so the whole text is on disk before carga() reads it.
        std::ofstream f(root / "Servidor.conf");
        f << "[Servidor]\nCarpetaDatos=" << root.string()
          << "\nBaseDatos=" << params("compartida.fdb", password).database
          << "\nClaveBD=" << password
          << "\nCarpetaScripts=" << test::TestDatabase::scriptDir().string() << "\n";
    }
    std::string clave;
    // Two rounds stand for two starts of the program on the same settings file.
    for (int arranque = 0; arranque < 2; ++arranque) {
        server::ContextoServidor ctx(server::ServerSettings::carga(fichero));
        ctx.conecta();
        // Read again from the file after conecta(), which shows that the password was saved there
        // and not just held in ctx.
        const auto ajustes = server::ServerSettings::carga(fichero);
        ASSERT_FALSE(ajustes.claveConsultaBD.isEmpty());
        // Made once, then kept.
        if (arranque == 0) clave = ajustes.claveConsultaBD.toStdString();
        EXPECT_EQ(ajustes.claveConsultaBD.toStdString(), clave);
        auto lector = Database::attach(ctx.parametrosConsulta());
        Transaction tr(*lector, TxOptions{true});
        EXPECT_GT(queryValue(tr, "SELECT COUNT(*) FROM PAIS").asInt(), 0);
        EXPECT_THROW(queryValue(tr, "SELECT COUNT(*) FROM USUARIO"), Error);
        // Generators change outside transaction control, so a rollback would not take back this
        // step of 1. The account itself has to be refused.
        EXPECT_THROW(queryValue(tr, "SELECT GEN_ID(G_PAIS, 1) FROM RDB$DATABASE"), Error);
    }
    ConnectParams mala = params("compartida.fdb", "incorrecta");
    // params() changes the password alone, so the user has to be set by hand.
    mala.user = "VALMO_CONSULTA";
    EXPECT_THROW(Database::attach(mala), Error);
}

TEST_F(RemoteServer, AWrongPasswordIsRefusedWithTheLoginCode) {
    // The file is created with the right password and the connection dropped at once, so the
    // failure below cannot come from a missing database.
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
    // Done before the threads start, so neither of them has to create the database.
    Schema::ensure(params("facturas.fdb", password), test::TestDatabase::scriptDir());
    {
        auto db = Database::attach(params("facturas.fdb", password));
        Transaction tr(*db);
        execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE) VALUES (1, 1, 'A')");
        // Other connections see committed rows only, and each invoice below names client 1.
        tr.commit();
    }
    std::vector<std::thread> hilos;
    // Sized before the threads start: each writes to its own slot, so no lock is needed.
    std::vector<std::string> errores(2);
    for (int h = 0; h < 2; ++h)
        hilos.emplace_back([&, h] {
            // An exception that leaves a thread function ends the whole process, so it is kept as
            // text and checked after the join.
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
    // Both threads must have ended before errores is read and the invoices are counted.
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
    auto db = Database::attach(params("facturas.fdb", password));
    Transaction tr(*db, TxOptions{true});
    // Two threads with 200 inserts each make 400. One number used twice would give 399 here, and a
    // gap would push the maximum below past 400.
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(DISTINCT ID_FACTURA) FROM FACTURA_CLIENTE").asInt(),
              400);
    EXPECT_EQ(queryValue(tr, "SELECT MAX(ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(DISTINCT REGISTROIVANO) FROM FACTURA_CLIENTE").asInt(),
              400);
    // The register number is text, so MAX compares characters. The leading zeros make that agree
    // with the numeric order: "00400" sorts after "00099", while "400" would sort before "99".
    EXPECT_EQ(queryValue(tr, "SELECT MAX(REGISTROIVANO) FROM FACTURA_CLIENTE").asString(), "00400");
}

} // namespace
