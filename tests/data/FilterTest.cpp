#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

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

// Lines of invoices: ID, FACTURA, CANAL, IMPORTE. The keyed filter must show exactly the
// rows a record event testing the same key shows, after every kind of change, while the
// event only sees the rows of the key.
TEST(Filter, KeyedFilterShowsWhatTheEventWouldThroughTheKeyOnly) {
    auto make = [](ClientDataSet& ds) {
        ds.AddField("ID", FieldType::Integer);
        ds.AddField("FACTURA", FieldType::Integer);
        ds.AddField("CANAL", FieldType::Integer);
        ds.AddField("IMPORTE", FieldType::Float);
        ds.CreateDataSet();
        for (int i = 1; i <= 3000; ++i)
            addRow(ds, {i, i % 500, i % 2, double(i)});
        ds.MergeChangeLog();
    };
    ClientDataSet keyed("K"), plain("P");
    make(keyed);
    make(plain);
    Value factura = 7;
    int canal = 1;
    int vistas = 0; // rows the keyed dataset's event was asked about
    keyed.OnFilterRecord = [&](ClientDataSet& d, bool& accept) {
        ++vistas;
        accept = d["CANAL"].AsInteger() == canal;
    };
    keyed.SetFilterKey("FACTURA", [&] { return std::vector<Value>{factura}; });
    plain.OnFilterRecord = [&](ClientDataSet& d, bool& accept) {
        accept = !d["FACTURA"].IsNull() && !factura.isNull() &&
                 d["FACTURA"].AsInteger() == factura.asInt() && d["CANAL"].AsInteger() == canal;
    };
    keyed.SetFiltered(true);
    plain.SetFiltered(true);
    EXPECT_EQ(ids(keyed), (std::vector<int>{7, 507, 1007, 1507, 2007, 2507}));
    EXPECT_EQ(vistas, 6);

    // Each step runs on both datasets, then the filter is applied again on both.
    const std::vector<std::pair<const char*, std::function<void(ClientDataSet&)>>> pasos = {
        {"another key", [&](ClientDataSet&) { factura = 8, canal = 0; }},
        {"a row moved into the key",
         [&](ClientDataSet& d) {
             d.SetFiltered(false);
             d.Locate("ID", 9);
             d.Edit();
             d["FACTURA"] = 8;
             d["CANAL"] = 0;
             d.Post();
             d.SetFiltered(true);
         }},
        {"a row of the key moved out",
         [&](ClientDataSet& d) {
             d.First();
             d.Edit();
             d["FACTURA"] = 9;
             d.Post();
         }},
        {"rows appended",
         [&](ClientDataSet& d) {
             addRow(d, {5001, 8, 0, 1.0});
             addRow(d, {5002, 3, 0, 1.0});
         }},
        {"a row deleted", [&](ClientDataSet& d) { d.Last(), d.Delete(); }},
        {"changes undone", [&](ClientDataSet& d) { d.CancelUpdates(); }},
        {"a null key", [&](ClientDataSet&) { factura = Value(); }},
        {"many rows written",
         [&](ClientDataSet& d) {
             factura = 8;
             d.SetFiltered(false);
             for (int i = 0; i < 5000; ++i)
                 addRow(d, {6000 + i, i % 3 == 0 ? 8 : 1, i % 2, 2.0});
             d.SetFiltered(true);
         }},
        {"a row inserted before others",
         [&](ClientDataSet& d) {
             d.SetFiltered(false);
             d.Locate("ID", 2);
             d.Insert();
             d["ID"] = 5003;
             d["FACTURA"] = 8;
             d["CANAL"] = 0;
             d.Post();
             d.SetFiltered(true);
         }},
        {"sorted", [&](ClientDataSet& d) { d.SetIndexFieldNames("IMPORTE;ID"); }},
    };
    for (const auto& [que, paso] : pasos) {
        paso(keyed);
        paso(plain);
        keyed.SetFiltered(true);
        plain.SetFiltered(true);
        EXPECT_EQ(ids(keyed), ids(plain)) << que;
    }
    // Through the key: the event sees its rows, not every row.
    vistas = 0;
    keyed.SetFiltered(true);
    EXPECT_LT(vistas, 2000);
    EXPECT_EQ(ids(keyed), ids(plain));
    // Without fields the filter is the event's alone.
    keyed.SetFilterKey("", {});
    plain.OnFilterRecord = [&](ClientDataSet& d, bool& accept) {
        accept = d["CANAL"].AsInteger() == canal;
    };
    plain.SetFiltered(true);
    EXPECT_EQ(ids(keyed), ids(plain));
    EXPECT_THROW(keyed.SetFilterKey("NO_EXISTE", [] { return std::vector<Value>{1}; }),
                 EDatabaseError);
}

// A detail under a master: the range and the keyed filter both apply; a rollback of a
// save leaves the filter right.
// A master range over integer fields is judged in the detail's columns; other master
// values go through the general comparison, with the same rows.
TEST(Filter, MasterRangeOfEachFieldType) {
    struct Case {
        const char* what;
        FieldType masterType, detailType;
        Value masterValue;
        std::vector<int> expected;
    } cases[] = {
        {"small integer master", FieldType::SmallInt, FieldType::Integer, Value(1), {1, 4, 7}},
        {"large integer detail", FieldType::Integer, FieldType::LargeInt, Value(2), {2, 5, 8}},
        {"null master", FieldType::Integer, FieldType::Integer, Value(), {}},
        {"float master", FieldType::Float, FieldType::Integer, Value(2.0), {2, 5, 8}},
        {"float master, no integer", FieldType::Float, FieldType::Integer, Value(1.5), {}},
        {"text master", FieldType::String, FieldType::Integer, Value("1"), {1, 4, 7}},
    };
    for (const auto& c : cases) {
        ClientDataSet master("M"), det("D");
        master.AddField("K", c.masterType, c.masterType == FieldType::String ? 5 : 0);
        master.CreateDataSet();
        addRow(master, {c.masterValue});
        det.AddField("ID", FieldType::Integer);
        det.AddField("K", c.detailType);
        det.CreateDataSet();
        for (int i = 1; i <= 9; ++i)
            addRow(det, {i, i == 9 ? Value() : Value(i % 3)});
        det.SetMasterSource(&master, "K", "K");
        EXPECT_EQ(ids(det), c.expected) << c.what;
        det.Append(); // a new row takes the master's key
        det["ID"] = 10;
        det.Post();
        std::vector<int> with = c.expected;
        if (!c.masterValue.isNull() && !c.expected.empty()) with.push_back(10);
        det.SetFiltered(true);
        det.SetFiltered(false);
        EXPECT_EQ(ids(det), with) << c.what << ", row added";
    }
}

TEST(Filter, KeyedFilterWithMasterRangeAndRestoredSnapshot) {
    ClientDataSet master("M"), det("D");
    master.AddField("CANAL", FieldType::Integer);
    master.CreateDataSet();
    addRow(master, {0});
    addRow(master, {1});
    det.AddField("ID", FieldType::Integer);
    det.AddField("CANAL", FieldType::Integer);
    det.AddField("FACTURA", FieldType::Integer);
    det.CreateDataSet();
    for (int i = 1; i <= 40; ++i)
        addRow(det, {i, i % 2, i % 4});
    det.MergeChangeLog();
    det.SetMasterSource(&master, "CANAL", "CANAL");
    int factura = 1;
    det.SetFilterKey("FACTURA", [&] { return std::vector<Value>{factura}; });
    det.SetFiltered(true);
    master.First(); // canal 0: FACTURA 1 needs an odd ID, canal 0 an even one
    EXPECT_TRUE(ids(det).empty());
    master.Last();
    EXPECT_EQ(ids(det), (std::vector<int>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37}));
    ApplyJournal guardado;
    guardado.Begin();
    guardado.Enlist(det);
    det.First();
    det.Edit();
    det["FACTURA"] = 3;
    det.Post();
    addRow(det, {41, 1, 1});
    EXPECT_EQ(ids(det), (std::vector<int>{5, 9, 13, 17, 21, 25, 29, 33, 37, 41}));
    guardado.Rollback();
    det.SetFiltered(true);
    EXPECT_EQ(ids(det), (std::vector<int>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37}));
    factura = 3;
    det.SetFiltered(true);
    EXPECT_EQ(ids(det), (std::vector<int>{3, 7, 11, 15, 19, 23, 27, 31, 35, 39}));
}

// The keyed filter's index follows every change row by row: after a long mixed run of
// inserts, edits, deletes, reverts, undone changes and the key cleared and set again,
// each filter shows what a scan of every row finds (what an index built afresh gives).
TEST(Filter, KeyedIndexFollowsEveryChangeLikeARebuild) {
    ClientDataSet ds("L");
    makeFacturas(ds, 200, 13);
    int factura = 0, canal = 0;
    const auto clave = [&] { return std::vector<Value>{factura, canal}; };
    ds.SetFilterKey("FACTURA;CANAL", clave);
    ds.SetFiltered(true);
    const auto porEscaneo = [&] {
        ds.SetFiltered(false);
        std::vector<int> r;
        for (ds.First(); !ds.Eof(); ds.Next())
            if (ds["FACTURA"].AsInteger() == factura && ds["CANAL"].AsInteger() == canal)
                r.push_back(ds["ID"].AsInteger());
        ds.SetFiltered(true);
        return r;
    };
    unsigned semilla = 12345;
    const auto azar = [&](int n) {
        semilla = semilla * 1103515245u + 12345u;
        return int((semilla >> 16) % unsigned(n));
    };
    int siguiente = 1000;
    const char* ultimo = "";
    for (int paso = 0; paso < 600; ++paso) {
        ds.SetFiltered(false);
        const int n = ds.RecordCount();
        switch (azar(7)) {
        case 0: // appended
            ultimo = "append";
            addRow(ds, {siguiente++, azar(13), azar(2)});
            break;
        case 1: // appended, then its key changed before any filter
            ultimo = "append and edit";
            addRow(ds, {siguiente++, azar(13), azar(2)});
            ds.Edit();
            ds["FACTURA"] = azar(13);
            ds.Post();
            break;
        case 2: // a key field edited
            ultimo = "edit";
            ds.MoveBy(azar(n));
            ds.Edit();
            ds[azar(2) ? "FACTURA" : "CANAL"] = azar(azar(2) ? 13 : 2);
            ds.Post();
            break;
        case 3:
            ultimo = "delete";
            if (n > 1) ds.MoveBy(azar(n)), ds.Delete();
            break;
        case 4:
            ultimo = "revert";
            ds.MoveBy(azar(n));
            ds.RevertRecord();
            break;
        case 5: // the key cleared, rows written meanwhile, set again
            ultimo = "key cleared";
            ds.SetFilterKey("", {});
            ds.Last();
            ds.Edit();
            ds["FACTURA"] = azar(13);
            ds.Post();
            ds.SetFilterKey("FACTURA;CANAL", clave);
            break;
        default:
            ultimo = azar(8) ? "saved" : "undone";
            if (std::string(ultimo) == "saved")
                ds.MergeChangeLog();
            else
                ds.CancelUpdates();
        }
        ds.First();
        factura = azar(13);
        canal = azar(2);
        ds.SetFiltered(true);
        const std::vector<int> visto = ids(ds);
        ASSERT_EQ(visto, porEscaneo()) << "step " << paso << " after " << ultimo;
    }
}
