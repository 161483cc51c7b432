// Every function of Pevrix called through SQL on a real embedded database, declared by
// db/0005_pevrix.sql and loaded by the engine from the build's program folder.

#include "functions/FuncionesPevrix.h"
#include "server/fb/Database.h"
#include "server/fb/Schema.h"
#include "shared/Scrambler.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using valmo::Bytes;
using valmo::Value;
using valmo::ValueType;
namespace db = valmo::db;

namespace {

// An empty database with only the library's declarations, so that the test stands on
// nothing but this script.
valmo::test::TestDatabase& ConFunciones(valmo::test::TestDatabase& tdb) {
    std::ifstream f(valmo::test::TestDatabase::scriptDir() / "0005_pevrix.sql");
    std::ostringstream texto;
    texto << f.rdbuf();
    // The declarations are committed here because a transaction started later, such as the
    // fixture's or one on another attachment, sees only committed work.
    db::Transaction tr(tdb.db());
    db::Schema::runScript(tdb.db(), tr, texto.str(), "0005_pevrix.sql");
    tr.commit();
    return tdb;
}

// The order of the members matters, since they are initialised as declared: first the empty
// database, then tdb, whose initialiser runs and commits the script, then tr, which so starts with
// the functions already declared. Destruction goes the other way, so tr ends while its database
// still exists.
class PevrixSql : public ::testing::Test {
protected:
    // RDB$DATABASE holds exactly one row, so selecting from it evaluates the expression once and
    // gives a single value. Each ? in the expression takes the next entry of params.
    Value Q(const std::string& expr, const std::vector<Value>& params = {}) {
        return db::queryValue(tr, "SELECT " + expr + " FROM RDB$DATABASE", params);
    }

    valmo::test::TestDatabase vacia{false};
    valmo::test::TestDatabase& tdb = ConFunciones(vacia);
    db::Transaction tr{tdb.db()};
};

// The type of esperado decides how a result is compared, so the way a literal is written counts: 5
// is read as an integer, 120.0 as a double and "000045" as text.
struct Caso {
    const char* expr;
    Value esperado;
};

// The ASSERT leaves only this function, so a NULL result fails its own case and the caller's loop
// goes on with the next one. The trace adds the expression to the failure message, which would
// otherwise show just the values.
void Comprueba(const Caso& c, const Value& v) {
    SCOPED_TRACE(c.expr);
    ASSERT_FALSE(v.isNull());
    if (c.esperado.type() == ValueType::Double)
        EXPECT_DOUBLE_EQ(v.asDouble(), c.esperado.asDouble());
    else if (c.esperado.type() == ValueType::Int32)
        EXPECT_EQ(v.asInt(), c.esperado.asInt());
    else
        EXPECT_EQ(v.asString(), c.esperado.asString());
}

TEST_F(PevrixSql, TextFunctions) {
    // SUBSTR takes a first and a last position, both counted from 1 and both included: 2 to 4 of
    // ABCDEF is BCD. A last position past the end is cut to the text, while a start below 1 or an
    // end before the start gives the message text as the result.
    const Caso casos[] = {
        {"FN_LOWER_C('ÁBC Ñ xYz 09')", "Ábc Ñ xyz 09"}, // accented capitals stay
        {"FN_CTA6(45)", "000045"},
        {"FN_CTA6(0)", "000000"},
        {"FN_CTA6(999999)", "999999"},
        {"FN_CTA6(1234567)", "-3"},
        {"FN_CTA6(-45)", "000-45"}, // the sign takes one of the six places
        {"FN_CTA6(-99999)", "-99999"},
        {"FN_CTA6(-100000)", "-3"},
        {"FN_STRCAT('ab   ', 'cd')", "abcd"},
        {"FN_STRCAT('a b ', ' c')", "a b c"}, // only the first text's trailing blanks go
        {"FN_STRCAT('   ', 'x')", "x"},
        {"SUBSTR('ABCDEF', 2, 4)", "BCD"},
        {"SubStr('ABCDEF', 5, 10)", "EF"},
        {"SUBSTR('ABCDEF', 1, 1)", "A"},
        {"SUBSTR('ABCDEF', 7, 9)", ""},
        {"SUBSTR('ABCDEF', 3, 2)", "Bad parameters in substring"},
        {"SUBSTR('ABCDEF', 0, 2)", "Bad parameters in substring"},
        {"SUBSTR('ABCDEF', -2, -1)", "Bad parameters in substring"},
        {"SUBSTR('ÑANDÚ', 4, 5)", "DÚ"}, // positions count characters
        {"SUBSTR('4300000001', 1, 3)", "430"},
        {"FN_TRIM('   x  ') || '|'", "x  |"}, // trailing blanks stay
        {"FN_TRIM('    ') || '|'", "|"},
        {"FN_TRUNC('abcde', 3)", "abc"},
        {"FN_TRUNC('abcde', 10)", "abcde"},
        {"CHAR_LENGTH(FN_TRUNC('abcde', 10))", 5},
        {"CHAR_LENGTH(FN_TRUNC('abcde', 3))", 3},
        {"CHAR_LENGTH(FN_TRUNC('abcde', 0))", 0},
        {"FN_LONGITUD('añb')", 3},
        {"FN_LONGITUD('')", 0},
    };
    for (const auto& c : casos)
        Comprueba(c, Q(c.expr));
}

TEST_F(PevrixSql, LongInputsAreCutToFit) {
    // Longer than the 255 characters a single-text function gives back, so each call below has
    // something to cut.
    const std::string largo(300, 'Q');
    EXPECT_EQ(Q("CHAR_LENGTH(FN_LOWER_C(?))", {largo}).asInt(), 255);
    EXPECT_EQ(Q("CHAR_LENGTH(SUBSTR(?, 1, 300))", {largo}).asInt(), 255);
    // Positions 40 to 300 are 261 characters, still over the limit, so the cut applies to the
    // piece taken and not to the input.
    EXPECT_EQ(Q("CHAR_LENGTH(SUBSTR(?, 40, 300))", {largo}).asInt(), 255);
    EXPECT_EQ(Q("CHAR_LENGTH(FN_TRIM(?))", {largo}).asInt(), 255);
    EXPECT_EQ(Q("CHAR_LENGTH(FN_TRUNC(?, 300))", {largo}).asInt(), 255);
    // The two texts make 600 characters together; the joined result has its own, larger limit of
    // 511.
    EXPECT_EQ(Q("CHAR_LENGTH(FN_STRCAT(?, ?))", {largo, largo}).asInt(), 511);
    // This one returns a number and not a text, so the full length comes through uncut.
    EXPECT_EQ(Q("FN_LONGITUD(?)", {largo}).asInt(), 300);
}

TEST_F(PevrixSql, NumberFunctions) {
    const Caso casos[] = {
        {"TRATA_MONEDA(0, 2.5)", 2.0}, // ties go to the even neighbour
        {"TRATA_MONEDA(0, 3.5)", 4.0},
        {"TRATA_MONEDA(0, -2.5)", -2.0},
        {"TRATA_MONEDA(0, 1234.49)", 1234.0},
        {"TRATA_MONEDA(1, 0.125)", 0.12},
        {"TRATA_MONEDA(1, -0.125)", -0.12},
        {"TRATA_MONEDA(1, 1234.5678)", 1234.57},
        {"trata_Moneda(1, 2.5)", 2.5}, // as the statements write it
        {"TRATA_MONEDA(7, 0)", 0.0},
        {"FN_ADD2(2, 3)", 5},
        {"FN_ADD2(-7, 3)", -4},
        {"FN_MUL(2.5, 4)", 10.0},
        {"FN_FACT(5)", 120.0},
        {"FN_FACT(0)", 1.0},
        {"FN_FACT(101)", -9999.0},
        {"FN_FACT(-1)", -9999.0},
        {"FN_ABS(-3.5)", 3.5},
        {"ABS(-4)", 4.0}, // the engine's own, not redeclared
        {"FN_MAX(1, 2)", 2.0},
        {"FN_MAX(2, 1)", 2.0},
        {"FN_MAX(-1, -1)", -1.0},
        {"FN_SQRT(16)", 4.0},
        {"FN_SQRT(2)", std::sqrt(2.0)},
    };
    for (const auto& c : casos)
        Comprueba(c, Q(c.expr));
    // Binary arithmetic as it stands: 1.005 * 100 is just below 100.5, 2.675 * 100 is 267.5.
    EXPECT_DOUBLE_EQ(Q("TRATA_MONEDA(1, ?)", {1.005}).asDouble(), 1.0);
    // 267.5 is an exact tie and 268 is its even neighbour, which gives 2.68.
    EXPECT_DOUBLE_EQ(Q("TRATA_MONEDA(1, ?)", {2.675}).asDouble(), 2.68);
    // 100! is the largest allowed.
    EXPECT_NEAR(Q("FN_FACT(100)").asDouble() / 9.33262154439441e157, 1.0, 1e-12);
    // The engine refuses the NaN of a negative root rather than storing it.
    EXPECT_THROW(Q("FN_SQRT(-1)"), db::Error);
}

TEST_F(PevrixSql, DateFunctionsGiveTodaysLocalDate) {
    namespace p = valmo::pevrix;
    // The expected values come from the library's own C++ functions, so this test shows that the
    // SQL names reach them with today's date. What they give for a known day is checked in the
    // tests that call them directly.
    const std::tm hoy = p::Hoy();
    const auto fila =
        db::queryRow(tr, "SELECT FN_DOY(), FN_MOY(), FN_DOW(), FN_SYSDATE() FROM RDB$DATABASE");
    ASSERT_EQ(fila.size(), 4u);
    EXPECT_EQ(fila[0].asInt(), p::DiaDelAno(hoy));
    EXPECT_EQ(fila[1].asInt(), p::MesDelAno(hoy));
    EXPECT_EQ(fila[2].asString(), p::NombreDiaSemana(hoy));
    EXPECT_EQ(fila[3].asString(), p::FechaSistema(hoy));
    // Three letters, two digits and four digits with two hyphens make 11, so padding blanks around
    // the text would fail here.
    EXPECT_EQ(fila[3].asString().size(), 11u);
}

class PevrixBlob : public PevrixSql {
protected:
    // The table is created in its own transaction and committed, because Firebird lets other
    // statements use a new table only after that commit. The fixture's tr is already open by then
    // and serves for the rows.
    void SetUp() override {
        db::Transaction ddl(tdb.db());
        tdb.db().executeImmediate(ddl, "CREATE TABLE T_BLOB (ID INTEGER, B BLOB SUB_TYPE TEXT)");
        ddl.commit();
    }
    // The row stays uncommitted; F reads it because it runs in the same transaction.
    void Guarda(int id, const Value& b) {
        db::execute(tr, "INSERT INTO T_BLOB (ID, B) VALUES (?, ?)", {id, b});
    }
    Value F(const std::string& expr, int id) {
        return db::queryValue(tr, "SELECT " + expr + " FROM T_BLOB WHERE ID = ?", {id});
    }
};

TEST_F(PevrixBlob, SmallAndNullBlobs) {
    // Five bytes with one line feed: the byte count leaves the line feed out and gives 4, but
    // positions do count it, so 2 to 4 is "b", the line feed and "c".
    Guarda(1, "ab\ncd");
    Guarda(2, nullptr);
    Guarda(3, std::string(300, 'z'));
    struct CasoBlob {
        const char* expr;
        int id;
        Value esperado;
    };
    // A NULL blob must still give a value: 0 for the counts and the text "<null>" for the
    // substring, never an SQL NULL.
    const CasoBlob casos[] = {
        {"FN_BLOB_LINECOUNT(B)", 1, 1},
        {"FN_BLOB_BYTECOUNT(B)", 1, 4},
        {"FN_BLOB_SUBSTR(B, 2, 4)", 1, "b c"}, // the line feed becomes a blank
        {"FN_BLOB_SUBSTR(B, 1, 99)", 1, "ab cd"},
        {"FN_BLOB_SUBSTR(B, 5, 5)", 1, "d"},
        {"FN_BLOB_SUBSTR(B, 6, 9)", 1, ""}, // beyond the end
        {"FN_BLOB_SUBSTR(B, 3, 2)", 1, ""},
        {"FN_BLOB_SUBSTR(B, 0, 2)", 1, ""},
        {"FN_BLOB_LINECOUNT(B)", 2, 0},
        {"FN_BLOB_BYTECOUNT(B)", 2, 0},
        {"FN_BLOB_SUBSTR(B, 1, 2)", 2, "<null>"},
        {"CHAR_LENGTH(FN_BLOB_SUBSTR(B, 1, 300))", 3, 255},
        {"CHAR_LENGTH(FN_BLOB_SUBSTR(B, 10, 300))", 3, 255},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.expr) + " id " + std::to_string(c.id));
        const Value v = F(c.expr, c.id);
        ASSERT_FALSE(v.isNull());
        if (c.esperado.type() == ValueType::Int32)
            EXPECT_EQ(v.asInt(), c.esperado.asInt());
        else
            EXPECT_EQ(v.asString(), c.esperado.asString());
    }
}

TEST_F(PevrixBlob, CountsAndCutsAcrossSegments) {
    // Written in segments of 32768 bytes: positions and counts must run on across them.
    std::string texto;
    // Passing 100000 bytes takes the text over three segment ends, at 32768, 65536 and 98304, and
    // into a fourth segment.
    for (int i = 0; texto.size() < 100000; ++i)
        texto += "linea " + std::to_string(i) + "\n";
    Guarda(1, texto);
    const long lineas = std::count(texto.begin(), texto.end(), '\n');
    EXPECT_EQ(F("FN_BLOB_LINECOUNT(B)", 1).asInt(), lineas);
    EXPECT_EQ(F("FN_BLOB_BYTECOUNT(B)", 1).asInt(), long(texto.size()) - lineas);
    // Each start lies a few bytes before a segment end, so its 20 characters straddle it: 32760 to
    // 32779 crosses 32768.
    for (int desde : {32760, 65530, 98300}) {
        // SQL positions start at 1 and substr at 0, hence the minus one; desde to desde + 19 is 20
        // characters.
        std::string esperado = texto.substr(desde - 1, 20);
        std::replace(esperado.begin(), esperado.end(), '\n', ' ');
        EXPECT_EQ(F("FN_BLOB_SUBSTR(B, " + std::to_string(desde) + ", " +
                        std::to_string(desde + 19) + ")",
                    1)
                      .asString(),
                  esperado)
            << desde;
    }
}

TEST_F(PevrixSql, CryptEqualsTheClientsScrambler) {
    for (const char* clave :
         {"DEMO", "ABC", "A", "", "ÑANDÚ", "ÁÉÍÓÚ ÜÑ", "CONTRASEÑA1", "XOXXXX", "XXXXXPX"}) {
        SCOPED_TRACE(clave);
        const std::string c = valmo::EncriptaClave(clave);
        const Bytes esperado(c.begin(), c.end());
        const Value porParametro = Q("CRYPT(?)", {std::string(clave)});
        ASSERT_EQ(porParametro.type(), ValueType::Bytes);
        EXPECT_EQ(porParametro.asBytes(), esperado); // a 0 byte does not end the result
        // A literal reaches the function with another declared length than a parameter, and must
        // give the same key. The keys hold no apostrophe, so they can be quoted as they are.
        const Value literal = Q("CRYPT('" + std::string(clave) + "')");
        EXPECT_EQ(literal.asBytes(), esperado);
    }
    EXPECT_TRUE(Q("CRYPT(NULL)").isNull());
    // A typed NULL is tried as well as the bare one, which has no type of its own.
    EXPECT_TRUE(Q("CRYPT(CAST(NULL AS VARCHAR(10)))").isNull());
    // Usable where a password is stored: it compares with what the client sends.
    EXPECT_EQ(
        Q("CASE WHEN CRYPT('DEMO') = ? THEN 1 ELSE 0 END", {Bytes{0x86, 0x9F, 0x22, 0xDF}}).asInt(),
        1);
}

TEST_F(PevrixSql, ResultsBelongToTheirOwnCall) {
    // Several attachments call the text functions at once; a result kept in shared storage
    // would show another call's text.
    std::atomic<int> fallos{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; ++h) {
        hilos.emplace_back([&, h] {
            try {
                // Each thread has its own attachment, transaction and statement, so the library's
                // code is all that the calls share.
                auto con = db::Database::attach(tdb.params());
                db::Transaction t(*con);
                db::Statement st(t, "SELECT SUBSTR(?, 1, 200), CRYPT(?) FROM RDB$DATABASE");
                for (int i = 0; i < 300; ++i) {
                    // The letter tells the threads apart and the length runs from 150 to 189,
                    // below the 200 asked for, so SUBSTR must return the text whole.
                    const std::string texto(150 + (i % 40), char('A' + h));
                    // Thread 0 uses 0 to 299, thread 1 uses 1000 to 1299 and so on, so no two
                    // calls share a key and a mixed-up result cannot match by chance.
                    const std::string clave = "CLAVE" + std::to_string(h * 1000 + i);
                    st.setParam(0, texto);
                    st.setParam(1, clave);
                    st.execute();
                    if (!st.fetch()) {
                        ++fallos;
                        continue;
                    }
                    const std::string c = valmo::EncriptaClave(clave);
                    if (st.value(0).asString() != texto ||
                        st.value(1).asBytes() != Bytes(c.begin(), c.end()))
                        ++fallos;
                    // The statement is prepared once and run again with new parameters, so its
                    // cursor is closed before the next execute.
                    st.closeCursor();
                }
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would end the whole program, so it is
                // turned into a test failure here.
                ADD_FAILURE() << e.what();
            }
        });
    }
    // The threads use the counter and the fixture by reference, so they must finish before the
    // count is read and the test returns.
    for (auto& t : hilos)
        t.join();
    EXPECT_EQ(fallos.load(), 0);
}

TEST_F(PevrixSql, NullArgumentsAreSafe) {
    // The engine hands a NULL over as a zero or an empty text; nothing may crash on it.
    const auto fila = db::queryRow(
        tr, "SELECT SUBSTR(NULL, 1, 2), FN_LOWER_C(NULL), FN_STRCAT(NULL, 'x'), FN_TRIM(NULL), "
            "FN_TRUNC(NULL, 3), FN_LONGITUD(NULL), FN_CTA6(NULL), TRATA_MONEDA(1, NULL), "
            "FN_FACT(NULL), FN_MAX(NULL, NULL) FROM RDB$DATABASE");
    ASSERT_EQ(fila.size(), 10u);
    EXPECT_EQ(fila[2].asString(), "x");
}

TEST_F(PevrixSql, EngineBuiltInsAreNotShadowed) {
    // ABS must stay the engine's; the names the statements use come from Pevrix.
    EXPECT_EQ(Q("(SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME = 'ABS')").asInt(), 0);
    for (const char* nombre : {"TRATA_MONEDA", "SUBSTR", "CRYPT"})
        EXPECT_EQ(Q("(SELECT TRIM(RDB$MODULE_NAME) FROM RDB$FUNCTIONS WHERE "
                    "RDB$FUNCTION_NAME = ?)",
                    {std::string(nombre)})
                      .asString(),
                  "Pevrix")
            << nombre;
}

} // namespace
