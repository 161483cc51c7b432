// The statement layouts the database ships: the cash-flow headings its report totals, and
// what an older database's companies receive on upgrade.

#include "server/fb/Database.h"
#include "server/fb/Schema.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace valmo;
using namespace valmo::db;
namespace fs = std::filesystem;

namespace {

// The cash-flow report's rule: the description upper-cased (ASCII letters only) holds it.
bool contiene(std::string descripcion, const std::string& que) {
    // Works on its own copy of the description. Accented letters are left as they are, so the text
    // searched for has to be given in plain capitals.
    for (char& c : descripcion)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return descripcion.find(que) != std::string::npos;
}

// The parent of an epigraph code: up to and including its second-to-last ".".
std::string padre(const std::string& codigo) {
    // Counts dots from the end. In "A.1.1." the final dot is the first and the one after the first
    // 1 is the second, which gives "A.1.". A code with a single dot, such as "A.", never reaches
    // two and yields "", meaning that it has no parent.
    int puntos = 0;
    for (std::size_t i = codigo.size(); i-- > 0;)
        if (codigo[i] == '.' && ++puntos == 2) return codigo.substr(0, i + 1);
    return "";
}

std::vector<std::vector<Value>> filas(Transaction& tr, const std::string& sql,
                                      const std::vector<Value>& p = {}) {
    // Binds the parameters by position from 0, runs the query and copies each row, so the result
    // stays usable after the statement is gone.
    Statement st(tr, sql);
    for (std::size_t i = 0; i < p.size(); ++i)
        st.setParam(i, p[i]);
    st.execute();
    std::vector<std::vector<Value>> r;
    while (st.fetch()) {
        std::vector<Value> f;
        for (std::size_t c = 0; c < st.columns().size(); ++c)
            f.push_back(st.value(c));
        r.push_back(f);
    }
    return r;
}

// Headings found by the report's rule, and every code's parent present.
void cashFlowSirveAlInforme(Transaction& tr, int empresa) {
    const auto l = filas(tr,
                         "SELECT EPIGRAFE, DESCRIPCION FROM CASH_FLOW WHERE ID_EMPRESA = ? ORDER "
                         "BY EPIGRAFE",
                         {empresa});
    // On an empty layout this leaves the helper, not the calling test, which goes on with its next
    // line. ASSERT macros return without a value, so they fit only in functions that return void.
    ASSERT_FALSE(l.empty());
    std::set<std::string> codigos;
    int origenes = 0, aplicaciones = 0;
    for (const auto& f : l) {
        codigos.insert(f[0].asString());
        // A match adds 1, so each counter holds the number of descriptions with that word. Exactly
        // one is required of each, or the heading to total would be missing or ambiguous.
        origenes += contiene(f[1].asString(), "ORIGENES");
        aplicaciones += contiene(f[1].asString(), "APLICACIONES");
    }
    EXPECT_EQ(origenes, 1);
    EXPECT_EQ(aplicaciones, 1);
    // Runs after the set is complete, so a parent is found wherever it stands in the result.
    for (const auto& c : codigos)
        if (!padre(c).empty()) EXPECT_TRUE(codigos.count(padre(c))) << c;
    // Collections sit under ORIGENES, payments under APLICACIONES.
    for (const auto& f : l) {
        const std::string d = f[1].asString(), c = f[0].asString();
        // The main heading may hold both words, so it is skipped. Searching backwards from
        // position 0 and finding 0 means that the code starts with the prefix.
        if (contiene(d, "COBROS") && !contiene(d, "ORIGENES"))
            EXPECT_EQ(c.rfind("A.1.", 0), 0u) << d;
        if (contiene(d, "PAGOS") && !contiene(d, "APLICACIONES"))
            EXPECT_EQ(c.rfind("A.2.", 0), 0u) << d;
    }
}

// The rows of a layout CSV (";" separated, a header line, no quoting) as the template holds
// them: nature, epigraph, description, account, formula, order, level.
using Fila = std::tuple<std::string, std::string, std::string, std::string, std::string, int, int>;

std::set<Fila> deCsv(const std::string& fichero) {
    std::ifstream f(test::TestDatabase::scriptDir() / "plantillas" / fichero);
    // The function returns a value, so an ASSERT cannot be used. A file that fails to open is
    // reported here and yields an empty set, which then also fails the comparisons.
    EXPECT_TRUE(f.good()) << fichero;
    std::set<Fila> r;
    std::string linea;
    std::getline(f, linea);
    while (std::getline(f, linea)) {
        std::vector<std::string> c;
        std::stringstream ss(linea);
        std::string campo;
        while (std::getline(ss, campo, ';'))
            c.push_back(campo);
        // Splitting drops an empty field at the end of a line, so short rows are filled up to the
        // seven columns. Order and level still have to be present, because std::stoi throws on an
        // empty string.
        while (c.size() < 7)
            c.push_back("");
        r.insert({c[0], c[1], c[2], c[3], c[4], std::stoi(c[5]), std::stoi(c[6])});
    }
    return r;
}

// donde is appended directly to the table name and must therefore begin with a space. The result
// is a set, so comparing it with deCsv does not depend on row order.
std::set<Fila> deTabla(Transaction& tr, const std::string& tabla, const std::string& donde = "",
                       const std::vector<Value>& p = {}) {
    std::set<Fila> r;
    // NULL accounts and formulas become empty strings, the form they have in the CSV; without
    // this, equal rows would compare as different.
    for (const auto& f : filas(tr,
                               "SELECT NATURALEZA, EPIGRAFE, DESCRIPCION, HOJA, FORMULA, ORDEN, "
                               "NIVEL FROM " +
                                   tabla + donde,
                               p))
        r.insert({f[0].asString(), f[1].asString(), f[2].asString(),
                  f[3].isNull() ? "" : f[3].asString(), f[4].isNull() ? "" : f[4].asString(),
                  int(f[5].asInt()), int(f[6].asInt())});
    return r;
}

// What the annual-accounts preparation relies on: every row has a nature of the model, an
// account line hangs from a heading of its nature (code + "."), carries one to four digits
// and its code as description, every heading's parent exists, and every formula term names
// an existing heading.
void layoutCoherente(const std::set<Fila>& l, const std::set<std::string>& naturalezas) {
    // All headings, the rows without an account, are gathered first, because a line or formula may
    // refer to a heading that sorts after it.
    std::set<std::pair<std::string, std::string>> encabezados;
    for (const auto& f : l)
        if (std::get<3>(f).empty()) encabezados.insert({std::get<0>(f), std::get<1>(f)});
    std::set<std::string> vistas;
    for (const auto& [nat, epi, desc, hoja, formula, orden, nivel] : l) {
        vistas.insert(nat);
        EXPECT_TRUE(naturalezas.count(nat)) << nat << " " << desc;
        EXPECT_LE(epi.size(), 15u);
        if (!hoja.empty()) {
            EXPECT_TRUE(hoja.size() <= 4 &&
                        hoja.find_first_not_of("0123456789") == std::string::npos)
                << hoja;
            EXPECT_EQ(desc, hoja + ".");
            // An account line's code is its heading's code plus one more dot, so cutting the last
            // character gives the heading: "A.1.." hangs from "A.1.".
            EXPECT_TRUE(encabezados.count({nat, epi.substr(0, epi.size() - 1)})) << nat << epi;
        } else if (!padre(epi).empty()) {
            EXPECT_TRUE(encabezados.count({nat, padre(epi)})) << nat << " " << epi;
        }
        // Takes the formula apart term by term. For "+1#A.-1#B." the search starts at 1 to skip
        // the leading sign and stops at the minus; the term is "1#A.", nature 1 and code "A.", and
        // "-1#B." remains for the next round. Since + and - separate terms, a code inside a
        // formula cannot contain either.
        std::string resto = formula;
        while (!resto.empty()) {
            const auto fin = resto.find_first_of("+-", 1);
            const std::string termino = resto.substr(
                resto[0] == '+' || resto[0] == '-' ? 1 : 0,
                fin == std::string::npos ? std::string::npos
                                         : fin - (resto[0] == '+' || resto[0] == '-' ? 1 : 0));
            // Stops before the lines below index the term: it needs a nature, the # and at least
            // one character of code.
            ASSERT_GE(termino.size(), 3u) << formula;
            EXPECT_EQ(termino[1], '#') << formula;
            EXPECT_TRUE(encabezados.count({termino.substr(0, 1), termino.substr(2)}))
                << desc << ": " << termino;
            resto = fin == std::string::npos ? "" : resto.substr(fin);
        }
    }
    // The loop has shown that no row has a nature outside the model; this also requires each
    // expected nature to occur.
    EXPECT_EQ(vistas, naturalezas);
}

TEST(PlantillasEstados, TheAnnualAccountsTemplatesHoldTheCsvAndANewCompanyGetsThem) {
    test::TestDatabase tdb;
    Transaction tr(tdb.db());
    const std::set<Fila> csv1990 = deCsv("cuentas_anuales_1990.csv"),
                         csv2008 = deCsv("cuentas_anuales_2008.csv");
    EXPECT_EQ(deTabla(tr, "CUENTAS_ANUALES_PLANTILLA"), csv1990);
    EXPECT_EQ(deTabla(tr, "CUENTAS_ANUALES_2008_PLANTILLA"), csv2008);
    layoutCoherente(csv1990, {"1", "2", "3", "4", "5", "6", "7", "8"});
    layoutCoherente(csv2008, {"1", "2", "3", "4", "5", "6", "7", "8"});
    // A sample of headings by nature.
    for (const auto& [nat, desc] : std::vector<std::pair<std::string, std::string>>{
             {"1", "A) ACTIVO NO CORRIENTE"},
             {"2", "A-1) Fondos propios"},
             {"3", "A.1) RESULTADO DE EXPLOTACIÓN (1+2+3+4+5+6+7+8+9+10+11)"},
             {"4", "A) Resultado de la cuenta de pérdidas y ganancias"},
             {"5", "B) ACTIVO CORRIENTE"},
             {"6", "C) PASIVO CORRIENTE"},
             {"7", "A.5) RESULTADO DEL EJERCICIO (A.4+18)"},
             {"8", "TOTAL DE INGRESOS Y GASTOS RECONOCIDOS (A + B + C)"}})
        EXPECT_EQ(queryValue(tr,
                             "SELECT COUNT(*) FROM CUENTAS_ANUALES_2008_PLANTILLA WHERE "
                             "NATURALEZA = ? AND DESCRIPCION = ?",
                             {nat, desc})
                      .asInt(),
                  1)
            << nat << " " << desc;
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM CUENTAS_ANUALES_PLANTILLA WHERE NATURALEZA "
                             "= '2' AND DESCRIPCION STARTING WITH 'VI. Pérdidas y ganancias'")
                  .asInt(),
              1);

    // The database replaces -3 with the next company number, which is read back as the highest.
    execute(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'Nueva')");
    const int nueva = int(queryValue(tr, "SELECT MAX(ID_EMPRESA) FROM EMPRESA").asInt());
    // Company 1 comes with the database, the other was added just now; both must hold the complete
    // templates.
    for (int e : {1, nueva}) {
        EXPECT_EQ(deTabla(tr, "CUENTAS_ANUALES", " WHERE ID_EMPRESA = ?", {e}), csv1990) << e;
        EXPECT_EQ(deTabla(tr, "CUENTAS_ANUALES_2008", " WHERE ID_EMPRESA = ?", {e}), csv2008) << e;
    }
}

TEST(PlantillasEstados, ANewCompanyGetsTheCashFlowHeadingsTheReportTotals) {
    test::TestDatabase tdb;
    Transaction tr(tdb.db());
    execute(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'Nueva')");
    const int nueva = int(queryValue(tr, "SELECT MAX(ID_EMPRESA) FROM EMPRESA").asInt());
    cashFlowSirveAlInforme(tr, nueva);
    cashFlowSirveAlInforme(tr, 1);
}

// A database of the release before the mend: the untouched layout is replaced, a layout
// the user changed is kept.
TEST(PlantillasEstados, AnUpgradeReplacesOnlyLayoutsThatStillEqualTheOldTemplate) {
    test::TestDatabase::useEngineRoot();
    const fs::path older = test::TestDatabase::makeTempDir("valmo-scripts-");
    const auto all = Schema::scripts(test::TestDatabase::scriptDir());
    // Copies just the scripts below version 191, so that an upgrade from this directory stops at
    // the earlier schema.
    for (const auto& s : all)
        if (s.version < 191) fs::copy_file(s.path, older / s.path.filename());
    test::TestDatabase tdb(false);
    Schema::upgrade(tdb.db(), older);
    // Declared outside the block because the checks after the upgrade need the number.
    int propia = 0;
    {
        // The block ends this transaction, after its commit, before the second upgrade starts, so
        // the upgrade finds the rows and no transaction of the test is still open.
        Transaction tr(tdb.db());
        execute(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'Propia')");
        propia = int(queryValue(tr, "SELECT MAX(ID_EMPRESA) FROM EMPRESA").asInt());
        // This one row makes the company's layout differ from the template it was given. The count
        // of 12 expected later is the 11 rows of the old template plus this line.
        execute(tr,
                "INSERT INTO CASH_FLOW (ID_EMPRESA, EPIGRAFE, DESCRIPCION, HOJA, NIVEL, TIPO, "
                "SALDO) VALUES (?, 'A.1.1.', '4300000000.', '4300000000', 3, '1H', 0)",
                {propia});
        execute(tr,
                "INSERT INTO CUENTAS_ANUALES_2008 (ID_EMPRESA, NATURALEZA, EPIGRAFE, DESCRIPCION, "
                "HOJA) VALUES (?, '1', 'X.', 'Mi activo', NULL)",
                {propia});
        tr.commit();
    }
    // The upgrade returns the version it reached, which must be that of the last script in the
    // full list.
    EXPECT_EQ(Schema::upgrade(tdb.db(), test::TestDatabase::scriptDir()), all.back().version);
    Transaction tr(tdb.db());
    cashFlowSirveAlInforme(tr, 1);
    // Company 1 was left untouched, so its layout must now have as many rows as the current
    // template.
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM CASH_FLOW WHERE ID_EMPRESA = 1").asInt(),
              queryValue(tr, "SELECT COUNT(*) FROM CASH_FLOW_PLANTILLA").asInt());
    // The changed layout keeps its rows, the account line's TIPO with them.
    EXPECT_EQ(
        queryValue(tr, "SELECT COUNT(*) FROM CASH_FLOW WHERE ID_EMPRESA = ?", {propia}).asInt(),
        12);
    EXPECT_EQ(queryValue(tr,
                         "SELECT TIPO FROM CASH_FLOW WHERE ID_EMPRESA = ? AND HOJA = "
                         "'4300000000'",
                         {propia})
                  .asString(),
              "1H");
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM CASH_FLOW WHERE EPIGRAFE = '~'").asInt(), 0);
    // Empty annual-accounts layouts are seeded, a company's own is kept.
    EXPECT_EQ(deTabla(tr, "CUENTAS_ANUALES_2008", " WHERE ID_EMPRESA = 1"),
              deCsv("cuentas_anuales_2008.csv"));
    // The same company changed its 2008 layout but had nothing in this one, so this one is filled:
    // the decision is made for each layout, not for the company as a whole.
    EXPECT_EQ(deTabla(tr, "CUENTAS_ANUALES", " WHERE ID_EMPRESA = ?", {propia}),
              deCsv("cuentas_anuales_1990.csv"));
    // LIST joins the descriptions of all the company's rows into one string. Equality with the
    // single text shows both that the row survived and that no template rows were added beside it.
    EXPECT_EQ(queryValue(tr,
                         "SELECT LIST(DESCRIPCION) FROM CUENTAS_ANUALES_2008 WHERE ID_EMPRESA = ?",
                         {propia})
                  .asString(),
              "Mi activo");
    fs::remove_all(older);
}

} // namespace
