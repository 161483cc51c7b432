#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace valmo;
using namespace valmo::data;
using namespace valmo::data::test;

TEST(Filter, ExpressionsSelectTheRightRows) {
    ClientDataSet ds("T");
    makeClientes(ds);
    struct Case {
        const char* expr;
        std::vector<int> ids;
    } cases[] = {
        {"ID_CANAL=1", {1, 4}},
        {"(ID_CANAL=1)OR(ID_CANAL=NULL)", {1, 3, 4}},
        {"ID_CANAL IS NULL", {3}},
        {"ID_CANAL <> NULL", {1, 2, 4, 5}},
        {"ID_CANAL IS NOT NULL AND IMPORTE > 100", {1, 2, 5}},
        {"(ID_CANAL>=2 AND ID_CANAL<=3)OR(ID_CANAL=NULL)", {2, 3, 5}},
        {"ID_CANAL <> 1", {2, 5}}, // a null compares with nothing
        {"(ID_CANAL > -2)", {1, 2, 4, 5}},
        {"(ID > 0) and (SELECCIONADO = 'S') or (ID = 5)", {2, 4, 5}},
        {"ID_CANAL = '2'", {2}},
        {"SELECCIONADO = 'S'", {2, 4}},
        {"NOT (SELECCIONADO = 'S')", {1, 3, 5}},
        {"not seleccionado = 'S' and id > 1", {3, 5}},
        {"ID IN (1, 3, 5)", {1, 3, 5}},
        {"ID NOT IN (1,3,5)", {2, 4}},
        {"NOMBRE = 'Ort*'", {5}},
        {"NOMBRE = 'O''Brien' OR NOMBRE = \"Zubiri\"", {3}},
        {"NOMBRE > 'M'", {1, 2, 3, 5}}, // bytes: 'á' sorts after 'Z'
        {"FECHA >= '01/03/2024'", {2, 5}},
        {"FECHA < '2024-01-01'", {3}},
        {"IMPORTE < 0 OR IMPORTE = 0", {3, 4}},
        {"IMPORTE >= 100.5 AND IMPORTE <= 2500", {1, 2, 5}},
        {"IMPORTE = -40.25", {3}},
        {"ID > 1 AND (ID_CANAL = 1 OR SELECCIONADO = 'N')", {3, 4, 5}},
    };
    ds.SetFiltered(true);
    for (const auto& c : cases) {
        ds.SetFilter(c.expr);
        auto got = ids(ds);
        EXPECT_EQ(got, c.ids) << c.expr;
        if (!c.ids.empty()) {
            EXPECT_EQ(ds["ID"].AsInteger(), c.ids.front()) << c.expr;
        }
    }
    ds.FilterCaseInsensitive = true;
    ds.SetFilter("NOMBRE = 'ÁLVAREZ' OR NOMBRE = 'zubiri'");
    EXPECT_EQ(ids(ds), (std::vector<int>{2, 3}));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST(Filter, MalformedExpressionsRaise) {
    ClientDataSet ds("T");
    makeClientes(ds);
    for (const char* bad : {"ID_CANAL =", "(ID = 1", "ID IN 1", "ID IN (1,", "NOMBRE = 'abc",
                            "AND ID = 1", "ID @ 1", "ID = 1 ID = 2", "ID IS 3", "ID NOT 3", ")"}) {
        EXPECT_THROW(ds.SetFilter(bad), EDatabaseError) << bad;
    }
    // Unknown fields and constants of the wrong type show when the filter runs.
    ds.SetFilter("NOPE = 1");
    EXPECT_THROW(ds.SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 5);
    ds.SetFilter("ID = 'abc'");
    EXPECT_THROW(ds.SetFiltered(true), EDatabaseError);
    ds.SetFilter("FECHA = '32/01/2024'");
    EXPECT_THROW(ds.SetFiltered(true), EDatabaseError);
    // While filtering, a bad filter leaves the previous one in force.
    ds.SetFilter("ID_CANAL = 1");
    ds.SetFiltered(true);
    EXPECT_THROW(ds.SetFilter("ID = 'abc'"), EDatabaseError);
    EXPECT_EQ(ds.Filter(), "ID_CANAL = 1");
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(Filter, RecordEventFollowsModuleStateWhenSwitchedOffAndOn) {
    ClientDataSet ds("T");
    makeClientes(ds);
    int canal = 1; // the module's state value
    ds.OnFilterRecord = [&](ClientDataSet& d, bool& accept) {
        accept = d["ID_CANAL"].AsInteger() == canal;
    };
    ds.SetFiltered(true);
    EXPECT_EQ(ids(ds), (std::vector<int>{1, 4}));
    canal = 2;
    EXPECT_EQ(ids(ds), (std::vector<int>{1, 4})); // not yet re-evaluated
    ds.SetFiltered(false);
    ds.SetFiltered(true);
    EXPECT_EQ(ids(ds), (std::vector<int>{2}));
    // Combined with an expression: both must accept.
    canal = 1;
    ds.SetFilter("SELECCIONADO = 'S'");
    EXPECT_EQ(ids(ds), (std::vector<int>{4}));
    // A posted row that no longer passes leaves the view.
    ds.Edit();
    ds["SELECCIONADO"] = "N";
    ds.Post();
    EXPECT_TRUE(ds.IsEmpty());
    // The handler can be detached and re-attached.
    auto saved = ds.OnFilterRecord;
    ds.OnFilterRecord = nullptr;
    ds.SetFilter("");
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 5);
    ds.OnFilterRecord = saved;
    ds.SetFiltered(true);
    EXPECT_EQ(ids(ds), (std::vector<int>{1, 4}));
}

TEST(Filter, CalculatedFieldsCanBeFiltered) {
    ClientDataSet ds("T");
    ds.AddField("A", FieldType::Integer);
    ds.AddField("Doble", FieldType::Integer, 0, FieldKind::Calculated);
    ds.OnCalcFields = [](ClientDataSet& d) { d["Doble"] = d["A"].AsInteger() * 2; };
    ds.CreateDataSet();
    for (int i = 1; i <= 5; ++i)
        addRow(ds, {i});
    ds.SetFilter("Doble > 6");
    ds.SetFiltered(true);
    EXPECT_EQ(ids(ds, "A"), (std::vector<int>{4, 5}));
    EXPECT_EQ(ds["Doble"].AsInteger(), 8);
}
