// The statement layouts the database ships: the cash-flow headings its report totals, and
// what an older database's companies receive on upgrade.

#include "server/fb/Database.h"
#include "server/fb/Schema.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace valmo;
using namespace valmo::db;
namespace fs = std::filesystem;

namespace {

// The cash-flow report's rule: the description upper-cased (ASCII letters only) holds it.
bool contiene(std::string descripcion, const std::string& que) {
    for (char& c : descripcion)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return descripcion.find(que) != std::string::npos;
}

// The parent of an epigraph code: up to and including its second-to-last ".".
std::string padre(const std::string& codigo) {
    int puntos = 0;
    for (std::size_t i = codigo.size(); i-- > 0;)
        if (codigo[i] == '.' && ++puntos == 2) return codigo.substr(0, i + 1);
    return "";
}

std::vector<std::vector<Value>> filas(Transaction& tr, const std::string& sql,
                                      const std::vector<Value>& p = {}) {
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
    ASSERT_FALSE(l.empty());
    std::set<std::string> codigos;
    int origenes = 0, aplicaciones = 0;
    for (const auto& f : l) {
        codigos.insert(f[0].asString());
        origenes += contiene(f[1].asString(), "ORIGENES");
        aplicaciones += contiene(f[1].asString(), "APLICACIONES");
    }
    EXPECT_EQ(origenes, 1);
    EXPECT_EQ(aplicaciones, 1);
    for (const auto& c : codigos)
        if (!padre(c).empty()) EXPECT_TRUE(codigos.count(padre(c))) << c;
    // Collections sit under ORIGENES, payments under APLICACIONES.
    for (const auto& f : l) {
        const std::string d = f[1].asString(), c = f[0].asString();
        if (contiene(d, "COBROS") && !contiene(d, "ORIGENES"))
            EXPECT_EQ(c.rfind("A.1.", 0), 0u) << d;
        if (contiene(d, "PAGOS") && !contiene(d, "APLICACIONES"))
            EXPECT_EQ(c.rfind("A.2.", 0), 0u) << d;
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
    for (const auto& s : all)
        if (s.version < 191) fs::copy_file(s.path, older / s.path.filename());
    test::TestDatabase tdb(false);
    Schema::upgrade(tdb.db(), older);
    int propia = 0;
    {
        Transaction tr(tdb.db());
        execute(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'Propia')");
        propia = int(queryValue(tr, "SELECT MAX(ID_EMPRESA) FROM EMPRESA").asInt());
        execute(tr,
                "INSERT INTO CASH_FLOW (ID_EMPRESA, EPIGRAFE, DESCRIPCION, HOJA, NIVEL, TIPO, "
                "SALDO) VALUES (?, 'A.1.1.', '4300000000.', '4300000000', 3, '1H', 0)",
                {propia});
        tr.commit();
    }
    EXPECT_EQ(Schema::upgrade(tdb.db(), test::TestDatabase::scriptDir()), all.back().version);
    Transaction tr(tdb.db());
    cashFlowSirveAlInforme(tr, 1);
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
    fs::remove_all(older);
}

} // namespace
