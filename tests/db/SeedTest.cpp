// What a new database holds and what its triggers do for the rows the client stores.

#include "server/fb/Database.h"
#include "shared/Scrambler.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace valmo;
using namespace valmo::db;

namespace {

// Pins down the rows a new database starts with and what its triggers do when rows are added,
// renamed or deleted. Each test has a database of its own and one transaction on it, and one()
// reads through that same transaction, so a test sees its own inserts without a commit. The value
// -3 in a key asks the database to assign the next one. Many expected keys follow from the highest
// key in the seed, so adding seed rows means changing numbers here too.
class SeedTest : public ::testing::Test {
protected:
    test::TestDatabase tdb;
    // Declared after tdb because it is opened on that database. Members are destroyed in reverse
    // order, so the transaction ends before the database goes.
    Transaction tr{tdb.db()};

    Value one(const std::string& sql, const std::vector<Value>& params = {}) {
        return queryValue(tr, sql, params);
    }
    static int currentYear() {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        // tm_year counts from 1900, so 125 stands for 2025.
        return tm.tm_year + 1900;
    }
};

TEST_F(SeedTest, ReferenceData) {
    EXPECT_EQ(one("SELECT DESCRIPCION FROM MONEDA WHERE ID_MONEDA = 0").asString(), "Peseta");
    EXPECT_EQ(one("SELECT DESCRIPCION FROM MONEDA WHERE ID_MONEDA = 1").asString(), "Euro");
    // The rate runs from the euro (1) to the peseta (0): 166.386 pesetas for one euro.
    EXPECT_DOUBLE_EQ(
        one("SELECT CAMBIO FROM PARIDAD WHERE ID_MONEDA_ORIGEN = 1 AND ID_MONEDA_DESTINO = 0")
            .asDouble(),
        166.386);
    EXPECT_EQ(queryRow(tr, "SELECT DESCRIPCION, COD_PAIS, INTRACOMUNITARIO FROM PAIS "
                           "WHERE ID_PAIS = 73"),
              (std::vector<Value>{"España", "ES", std::int16_t(0)}));
    EXPECT_EQ(one("SELECT INTRACOMUNITARIO FROM PAIS WHERE COD_PAIS = 'FR'").asInt(), 1);
    // Spain carries 0 in the row checked above, so it is not among these 26.
    EXPECT_EQ(one("SELECT COUNT(*) FROM PAIS WHERE INTRACOMUNITARIO = 1").asInt(), 26);
    EXPECT_EQ(one("SELECT COUNT(*) FROM NATURALEZA_CUENTA").asInt(), 8);
    EXPECT_EQ(one("SELECT DESCRIPCION FROM CONFIRMING WHERE ID_CONFIRMING = 0").asString(),
              "<Vacío>");
    // The key is unique, so 21 rows between 1 and 21 leave no gap. The placeholder test counts on
    // this when it expects 22 next.
    EXPECT_EQ(one("SELECT COUNT(*) FROM TIPO_PAGO WHERE ID_TIPOPAGO BETWEEN 1 AND 21").asInt(), 21);
    EXPECT_EQ(one("SELECT NUM_PAGOS FROM TIPO_PAGO WHERE ID_TIPOPAGO = 1").asInt(), 1);
    EXPECT_EQ(one("SELECT COPIA_SEG FROM CONFIGURACION").asInt(), 0);
    EXPECT_EQ(one("SELECT MEDIO_DIFUSION FROM MEDIO_DIFUSION WHERE ID_MEDIODIFUSION = 1").isNull(),
              false);
}

TEST_F(SeedTest, DemoCompanyCanLogIn) {
    EXPECT_EQ(one("SELECT COUNT(*) FROM EMPRESA WHERE ID_EMPRESA = 1").asInt(), 1);
    // The login refuses a company whose chart of accounts is empty.
    EXPECT_GT(one("SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1 AND TIPO_PGC > -1").asInt(), 400);
    // The accounts the chart window never lets go are there and locked.
    EXPECT_EQ(one("SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1 AND MODIFICABLE = 'N' AND "
                  "CUENTA_CONTABLE IN ('5208000000', '5700000000', '4780000002', '1290000000', "
                  "'2829000000', '6820000000', '4730000000')")
                  .asInt(),
              7);
    // The demo year follows the calendar instead of being fixed: in 2025 it must be open and run
    // from 1 January to 31 December 2025.
    EXPECT_EQ(queryRow(tr,
                       "SELECT ID_MONEDA, CERRADO, FECHA_APERTURA, FECHA_CIERRE FROM EJERCICIO "
                       "WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = ?",
                       {currentYear()}),
              (std::vector<Value>{1, "N", DateTime{currentYear(), 1, 1},
                                  DateTime{currentYear(), 12, 31}}));
    EXPECT_EQ(one("SELECT COUNT(*) FROM CANAL WHERE ID_EMPRESA = 1 AND ID_CANAL = 0").asInt(), 1);
    EXPECT_EQ(one("SELECT COUNT(*) FROM CENTRO WHERE ID_EMPRESA = 1 AND ID_CENTRO = 0").asInt(), 1);
    // The placeholder test expects 5 as the next key, so these five rows take the keys up to 4.
    EXPECT_EQ(one("SELECT COUNT(*) FROM IVA WHERE ID_EMPRESA = 1 AND ID_IVA < 5").asInt(), 5);
    EXPECT_EQ(one("SELECT VALOR_IRPF FROM IRPF WHERE ID_EMPRESA = 1 AND ID_IRPF = 1").asDouble(),
              0.0);
    // The user's key is the client's scrambled DEMO, byte for byte.
    const auto user = queryRow(tr, "SELECT ID_USUARIO, NIVEL1, CLAVE FROM USUARIO "
                                   "WHERE ID_EMPRESA = 1 AND NOMBRE = 'DEMO'");
    // Stops the test before user[1] and user[2] are read if the row does not have its three
    // columns.
    ASSERT_EQ(user.size(), 3u);
    EXPECT_EQ(user[1].asInt(), -1);
    // The key is compared as raw bytes, not as text, so the scrambler's result is copied into a
    // Bytes value first.
    const std::string scrambled = EncriptaClave("DEMO");
    EXPECT_EQ(user[2], Value(Bytes(scrambled.begin(), scrambled.end())))
        << "the seed's CLAVE no longer matches the scrambler; update the demo script";
}

TEST_F(SeedTest, PlaceholderKeysAreReplacedPerCompanyAndTable) {
    // The insert is run twice. lastKey reads the highest key after each run, and expected is the
    // value after the first.
    struct Case {
        const char* insert;
        const char* lastKey;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"INSERT INTO TIPO_PAGO (ID_TIPOPAGO, DESCRIPCION) VALUES (-3, 'NUEVA')",
         "SELECT MAX(ID_TIPOPAGO) FROM TIPO_PAGO", 22},
        {"INSERT INTO CONFIRMING (ID_CONFIRMING, DESCRIPCION) VALUES (-3, 'Banco')",
         "SELECT MAX(ID_CONFIRMING) FROM CONFIRMING", 1},
        {"INSERT INTO MONEDA (ID_MONEDA, DESCRIPCION) VALUES (-3, 'Dólar')",
         "SELECT MAX(ID_MONEDA) FROM MONEDA", 2},
        {"INSERT INTO MEDIO_DIFUSION (ID_MEDIODIFUSION, MEDIO_DIFUSION) VALUES (-3, '\?\?')",
         "SELECT MAX(ID_MEDIODIFUSION) FROM MEDIO_DIFUSION", 10},
        {"INSERT INTO REGISTRO (ID_REGISTRO, DESCRIPCION) VALUES (-3, '\?\?')",
         "SELECT MAX(ID_REGISTRO) FROM REGISTRO", 1},
        {"INSERT INTO CENTRO (ID_EMPRESA, ID_CENTRO, TITULO) VALUES (1, -3, '\?\?')",
         "SELECT MAX(ID_CENTRO) FROM CENTRO WHERE ID_EMPRESA = 1", 1},
        {"INSERT INTO IVA (ID_EMPRESA, ID_IVA, IVA, REQ) VALUES (1, -3, 0, 0)",
         "SELECT MAX(ID_IVA) FROM IVA WHERE ID_EMPRESA = 1", 5},
        {"INSERT INTO USUARIO (ID_EMPRESA, ID_USUARIO, NOMBRE) VALUES (1, -3, 'XX')",
         "SELECT MAX(ID_USUARIO) FROM USUARIO WHERE ID_EMPRESA = 1", 2},
        {"INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO) VALUES (1, -3)",
         "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1", currentYear() + 1},
        {"INSERT INTO SOLAR (ID_EMPRESA, ID_SOLAR, NOMBRE) VALUES (1, -3, '\?\?')",
         "SELECT MAX(ID_SOLAR) FROM SOLAR WHERE ID_EMPRESA = 1", 1},
        {"INSERT INTO SOLAR_ESTUDIO (ID_EMPRESA, ID_SOLAR, ID_ESTUDIO) VALUES (1, 1, -3)",
         "SELECT MAX(ID_ESTUDIO) FROM SOLAR_ESTUDIO WHERE ID_EMPRESA = 1", 1},
        {"INSERT INTO VISITA (ID_EMPRESA, ID_VISITA) VALUES (1, -3)",
         "SELECT MAX(ID_VISITA) FROM VISITA WHERE ID_EMPRESA = 1", 1},
        {"INSERT INTO TIPO_CONSTRUCCION (ID_EMPRESA, ID_TIPOCONSTRUCCION, CUENTA_CONTABLE) "
         "VALUES (1, -3, '7000000000')",
         "SELECT MAX(ID_TIPOCONSTRUCCION) FROM TIPO_CONSTRUCCION WHERE ID_EMPRESA = 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insert);
        execute(tr, c.insert);
        EXPECT_EQ(one(c.lastKey).asInt(), c.expected);
        // The same statement again must get the next key, for instance 23 after 22. Storing the -3
        // as given would leave the highest key where it was.
        execute(tr, c.insert);
        EXPECT_EQ(one(c.lastKey).asInt(), c.expected + 1);
    }
}

TEST_F(SeedTest, PartiesAndBanksReceiveTheirOwnLedgerAccount) {
    struct Case {
        const char* table;
        const char* key;
        const char* account;
    };
    // An account is a four-digit prefix for the table followed by the key padded to six digits:
    // 4300 and 000001 make 4300000001.
    const Case cases[] = {{"CLIENTE", "ID_CLIENTE", "4300000001"},
                          {"DEUDOR", "ID_DEUDOR", "4400000001"},
                          {"PROVEEDOR", "ID_PROVEEDOR", "4000000001"},
                          {"ACREEDOR", "ID_ACREEDOR", "4100000001"},
                          {"BANCO", "ID_BANCO", "5720000001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Table and column names cannot be bound as parameters, so they are joined into the SQL.
        // They come from the fixed list above.
        const std::string t = c.table, k = c.key;
        // There are two placeholders here: the number -3 for the key and the text '-3' for the
        // account.
        execute(tr, "INSERT INTO " + t + " (ID_EMPRESA, " + k + ", NOMBRE, CUENTA_CONTABLE) " +
                        "VALUES (1, -3, '\?\?', '-3')");
        // Filtering by company is enough, because the row just added is its first in this table,
        // with key 1.
        EXPECT_EQ(
            queryRow(tr, "SELECT " + k + ", CUENTA_CONTABLE FROM " + t + " WHERE ID_EMPRESA = 1"),
            (std::vector<Value>{1, c.account}));
        const std::string chart =
            "SELECT DESCRIPCION FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = ?";
        // The test never inserts into PGC, so finding this title shows that adding the party also
        // opened its ledger account.
        EXPECT_EQ(one(chart, {c.account}).asString(), "\?\?");
        // The account's title follows the party's name.
        execute(tr, "UPDATE " + t + " SET NOMBRE = ? WHERE ID_EMPRESA = 1", {"Muñoz y Cía."});
        // Read under the same account number: a new name changes the title and leaves the number
        // alone.
        EXPECT_EQ(one(chart, {c.account}).asString(), "Muñoz y Cía.");
    }
    // A key given by the client is kept and names the account.
    execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE) "
                "VALUES (1, 123, 'Forzado', '-3')");
    // 123 is not the placeholder, so it stays as the key, while the '-3' account is still
    // replaced: 4300 and 000123 make 4300000123.
    EXPECT_EQ(one("SELECT CUENTA_CONTABLE FROM CLIENTE WHERE ID_CLIENTE = 123").asString(),
              "4300000123");
}

TEST_F(SeedTest, ANewCompanyReceivesItsBasicsAndTakesThemAlongWhenDeleted) {
    execute(tr,
            "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, CIF) VALUES (-3, 'Nueva Empresa', '\?\?')");
    // The insert does not hand back the key it was given, so it is looked up as the highest. The
    // demo company is 1, so this one is 2.
    const std::int64_t id = one("SELECT MAX(ID_EMPRESA) FROM EMPRESA").asInt();
    EXPECT_EQ(id, 2);
    const auto countOf = [&](const std::string& table) {
        return one("SELECT COUNT(*) FROM " + table + " WHERE ID_EMPRESA = ?", {Value(id)}).asInt();
    };
    // Compared with the template's own row count instead of a fixed number, so the basic chart can
    // grow without breaking the test.
    EXPECT_EQ(countOf("PGC"), one("SELECT COUNT(*) FROM PGC_BASICO").asInt());
    EXPECT_EQ(countOf("EJERCICIO"), 1);
    EXPECT_EQ(countOf("CANAL"), 1);
    EXPECT_EQ(countOf("CENTRO"), 1);
    EXPECT_EQ(countOf("IRPF"), 3);
    // Gives the company a client with a ledger account, so that the delete below also has to cope
    // with rows added after the company was made.
    execute(tr,
            "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE) "
            "VALUES (?, -3, 'Cliente', '-3')",
            {Value(id)});
    // Keys count per company: the first client of the new company is 1 again.
    EXPECT_EQ(one("SELECT ID_CLIENTE FROM CLIENTE WHERE ID_EMPRESA = ?", {Value(id)}).asInt(), 1);
    // A single statement on EMPRESA: the test clears no other table itself, so the database has to
    // remove the dependent rows.
    execute(tr, "DELETE FROM EMPRESA WHERE ID_EMPRESA = ?", {Value(id)});
    for (const char* table : {"PGC", "EJERCICIO", "CANAL", "CENTRO", "IVA", "IRPF", "CLIENTE"})
        EXPECT_EQ(countOf(table), 0) << table;
    // The demo company must keep its chart, which shows that the delete reached no further than
    // the company named.
    EXPECT_GT(one("SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1").asInt(), 0);
}

} // namespace
