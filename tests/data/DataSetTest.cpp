/*
 * Exercises ClientDataSet with GoogleTest, from typed field access up to master-detail links and
 * observers. Each test builds its own local datasets, so no state passes from one test to the
 * next. Rows enter through fixture helpers or addRow, the test then drives the cursor and the
 * Edit, Insert, Post and Cancel states, and the results are read back through fields, ids() or
 * RecNo(). Work on a dataset follows one order: define fields, CreateDataSet, add rows, then
 * navigate. The search and sort tests compare the fast path with a plain scan or a fresh sort
 * instead of fixed answers alone.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace valmo;
using namespace valmo::data;
using namespace valmo::data::test;

TEST(Fields, TypedAccessNamesAnyCaseAndConversions) {
    ClientDataSet ds("T");
    makeClientes(ds);
    // Comparing addresses shows that both spellings reach the same Field object, not two equal
    // copies.
    EXPECT_EQ(&ds.FieldByName("nombre"), &ds.FieldByName("NOMBRE"));
    EXPECT_EQ(ds["id"].AsInteger(), 1);
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Martínez");
    EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 100.5);
    EXPECT_EQ(ds["IMPORTE"].AsString(), "100,5");
    EXPECT_EQ(ds["FECHA"].AsDateTime(), (DateTime{2024, 1, 15}));
    EXPECT_EQ(ds["ID"].DataType(), FieldType::Integer);
    EXPECT_THROW(ds.FieldByName("NOPE"), EDatabaseError);
    EXPECT_EQ(ds.FindField("NOPE"), nullptr);

    ds.Edit();
    // Typed text follows Spanish number format: the dot groups thousands and the comma marks
    // decimals, so "1.234" is 1234 and "1.234,56" is 1234.56.
    ds["ID_CANAL"].SetText("1.234");
    EXPECT_EQ(ds["ID_CANAL"].AsInteger(), 1234);
    ds["IMPORTE"].SetText("1.234,56");
    EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 1234.56);
    ds["FECHA"].SetText("05/02/2024");
    EXPECT_EQ(ds["FECHA"].AsDateTime(), (DateTime{2024, 2, 5}));
    // An edit mask left blank counts as no date and sets the field to null; it is not a conversion
    // error.
    ds["FECHA"].SetText("__/__/____");
    EXPECT_TRUE(ds["FECHA"].IsNull());
    // Text longer than the field is cut to its size, counting characters.
    ds["SELECCIONADO"] = "ñx";
    // In UTF-8 the ñ takes two bytes, so a cut that counted bytes would split it. One character is
    // kept and the x is dropped.
    EXPECT_EQ(ds["SELECCIONADO"].AsString(), "ñ");
    // FAIL is reached only when SetText raises nothing, and it ends the test there. The three
    // blocks compare the whole message, because a change in its wording counts as a failure too.
    try {
        ds["ID_CANAL"].SetText("12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' no es un valor entero válido");
    }
    try {
        ds["FECHA"].SetText("31/02/2024");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'31/02/2024' no es una fecha válida");
    }
    try {
        ds["IMPORTE"].SetText("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' no es un valor numérico válido");
    }
    // The refused texts did not end the edit, so Cancel still has a buffer to discard, and
    // ID_CANAL goes from 1234 back to its stored 1.
    ds.Cancel();
    EXPECT_EQ(ds["ID_CANAL"].AsInteger(), 1);
}

TEST(Fields, WritesOutsideEditAndReadOnlyAreRefusedWithPlatformMessages) {
    ClientDataSet ds("T");
    makeClientes(ds);
    try {
        ds["NOMBRE"] = "x";
        FAIL();
    } catch (const EDatabaseError& e) {
        // Only a part of the message is searched for, so it may carry other text around this
        // sentence.
        EXPECT_NE(std::string(e.what()).find("Dataset not in edit or insert mode"),
                  std::string::npos);
    }
    ds["ID"].ReadOnly = true;
    // The dataset must be in edit state here. Otherwise the write would be refused for its state,
    // as above, and the field's ReadOnly flag would go untested.
    ds.Edit();
    EXPECT_THROW(ds["ID"] = 9, EDatabaseError);
    ds.Cancel();
    ds.ReadOnly = true;
    try {
        // A read-only dataset refuses at Edit itself, before any field is written.
        ds.Edit();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot modify a read-only dataset"),
                  std::string::npos);
    }
}

TEST(Fields, RequiredValidateAndChangeEvents) {
    ClientDataSet ds("T");
    makeClientes(ds);
    ds["NOMBRE"].Required = true;
    std::vector<std::string> seen;
    // OnValidate runs before the value is accepted and OnChange after, so a handler that raises
    // here also keeps OnChange from running.
    ds["IMPORTE"].OnValidate = [&](Field& f) {
        // The new value is visible while validating; raising refuses it.
        if (f.AsFloat() < 0) throw EDatabaseError("negativo");
    };
    ds["IMPORTE"].OnChange = [&](Field& f) { seen.push_back(f.AsString()); };
    ds.Edit();
    ds["IMPORTE"] = 7.5;
    EXPECT_THROW(ds["IMPORTE"] = -1.0, EDatabaseError);
    // The refused -1 was rolled back to the value before it, 7.5, and not to the 100.5 the row had
    // when editing began.
    EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 7.5);
    EXPECT_EQ(seen, std::vector<std::string>{"7,5"});
    // Clearing a required field is allowed while editing; the rule is applied at Post.
    ds["NOMBRE"].Clear();
    try {
        ds.Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'NOMBRE' must have a value");
    }
    // A refused Post leaves the dataset in Edit with its buffer, so the caller can correct the
    // value or cancel.
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    ds.Cancel();
}

TEST(Fields, CalculatedInternalCalcAndLookup) {
    ClientDataSet canales("Canales");
    canales.AddField("ID_CANAL", FieldType::Integer);
    canales.AddField("TITULO", FieldType::String, 20);
    canales.CreateDataSet();
    addRow(canales, {1, "Uno"});
    addRow(canales, {2, "Dos"});
    addRow(canales, {3, "Tres"});

    ClientDataSet ds("T");
    makeClientes(ds);
    // The fixture opens the dataset, so it is closed to define more fields. CreateDataSet below
    // starts it empty: the first row read afterwards is the one added here, with IMPORTE 10.
    ds.Close();
    ds.AddField("CaDoble", FieldType::Float, 0, FieldKind::Calculated);
    ds.AddField("Marca", FieldType::String, 5, FieldKind::InternalCalc);
    ds.AddLookupField("NombreCanal", FieldType::String, 20, "ID_CANAL", canales, "ID_CANAL",
                      "TITULO");
    int calls = 0;
    ds.OnCalcFields = [&](ClientDataSet& d) {
        // Counts the runs of the handler. The test asks only for more than zero, because how often
        // values are recomputed is not fixed.
        ++calls;
        d["CaDoble"] = d["IMPORTE"].AsFloat() * 2;
    };
    ds.CreateDataSet();
    addRow(ds, {1, "A", 10.0, 2});
    addRow(ds, {2, "B", 3.0, 9});
    ds.First();
    EXPECT_DOUBLE_EQ(ds["CaDoble"].AsFloat(), 20);
    EXPECT_EQ(ds["NombreCanal"].AsString(), "Dos");
    EXPECT_THROW(ds["CaDoble"] = 1.0, EDatabaseError);
    // Recomputed while editing, from the edit buffer.
    ds.Edit();
    ds["IMPORTE"] = 4.0;
    EXPECT_DOUBLE_EQ(ds["CaDoble"].AsFloat(), 8);
    // Unlike a calculated field, an InternalCalc field can be written while editing and is kept
    // with the row, as the read after moving away and back shows.
    ds["Marca"] = "x";
    // Changing the key field is enough: the lookup gives the new title before the row is posted.
    ds["ID_CANAL"] = 3;
    EXPECT_EQ(ds["NombreCanal"].AsString(), "Tres");
    ds.Post();
    ds.Next();
    EXPECT_TRUE(ds["NombreCanal"].IsNull()); // no channel 9
    ds.First();
    EXPECT_EQ(ds["Marca"].AsString(), "x");
    // The lookup honours the other dataset's filter.
    canales.SetFilter("ID_CANAL <> 3");
    canales.SetFiltered(true);
    EXPECT_TRUE(ds["NombreCanal"].IsNull());
    canales.SetFiltered(false);
    EXPECT_EQ(ds["NombreCanal"].AsString(), "Tres");
    // Values of other rows come without moving the cursor.
    EXPECT_DOUBLE_EQ(ds.ValueAt(1, ds["CaDoble"]).asDouble(), 6);
    // ValueAt counts positions from 0 and RecNo from 1, so position 1 above was the second row,
    // 3.0 * 2 = 6, while the cursor stays on the first.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_GT(calls, 0);
}

TEST(Fields, AddedAndRemovedWhileOpen) {
    ClientDataSet ds("T");
    makeClientes(ds);
    Field& extra = ds.AddField("EXTRA", FieldType::Integer);
    EXPECT_TRUE(extra.IsNull());
    ds.Edit();
    // extra is a reference to the Field, so this assignment writes 5 into the current row through
    // the field's operator.
    extra = 5;
    ds.Post();
    EXPECT_EQ(ds["EXTRA"].AsInteger(), 5);
    // NOMBRE stands before other fields. Taking it out must not shift their values, so a field on
    // each side of the change is read again.
    ds.RemoveField("NOMBRE");
    EXPECT_EQ(ds.FindField("NOMBRE"), nullptr);
    EXPECT_EQ(ds["EXTRA"].AsInteger(), 5);
    EXPECT_DOUBLE_EQ(ds["IMPORTE"].AsFloat(), 100.5);
    // The name comes back as another field; only ASCII letters fold.
    Field& otro = ds.AddField("nombre_año", FieldType::String, 20);
    EXPECT_EQ(ds.FindField("NOMBRE_AñO"), &otro);
    // The letters A and O fold but Ñ does not match ñ, so this spelling names no field.
    EXPECT_EQ(ds.FindField("NOMBRE_AÑO"), nullptr);
    // This spelling differs from the existing name only in ASCII case, so it is a duplicate and is
    // refused even with another type.
    EXPECT_THROW(ds.AddField("Nombre_Año", FieldType::Integer), EDatabaseError);
}

TEST(Cursor, NavigationEofBofRecNoAndBookmarks) {
    ClientDataSet ds("T");
    makeClientes(ds);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_TRUE(ds.Bof());
    std::vector<int> seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen.push_back(ds["ID"].AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    seen.clear();
    for (ds.Last(); !ds.Bof(); ds.Prior())
        seen.push_back(ds["ID"].AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{5, 4, 3, 2, 1}));
    ds.SetRecNo(3);
    EXPECT_EQ(ds["ID"].AsInteger(), 3);
    // The bookmark belongs to the row and not to its position: it still finds ID 3 after the order
    // changes, and becomes invalid when that row is deleted.
    const Bookmark b = ds.GetBookmark();
    ds.SetIndexFieldNames("NOMBRE");
    EXPECT_EQ(ds["ID"].AsInteger(), 3); // the index change keeps the row
    ds.First();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds["ID"].AsInteger(), 3);
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(b));
    EXPECT_THROW(ds.GotoBookmark(b), EDatabaseError);
    const int before = ds.RecNo();
    // MoveBy returns the rows really moved, with their sign. From RecNo 4, for example, -10 stops
    // at the first row and gives 1 - 4 = -3. Passing the start sets Bof.
    EXPECT_EQ(ds.MoveBy(-10), 1 - before);
    EXPECT_TRUE(ds.Bof());

    ClientDataSet empty("E");
    empty.AddField("A", FieldType::Integer);
    empty.CreateDataSet();
    // With no rows both ends are true at once, RecNo is 0 and fields read as null instead of
    // raising; only Delete is refused.
    EXPECT_TRUE(empty.Eof() && empty.Bof() && empty.IsEmpty());
    EXPECT_EQ(empty.RecNo(), 0);
    EXPECT_TRUE(empty["A"].IsNull());
    EXPECT_THROW(empty.Delete(), EDatabaseError);
}

TEST(States, InsertAppendEditPostCancelDelete) {
    ClientDataSet ds("T");
    makeClientes(ds);
    ds.SetRecNo(2);
    ds.Insert(); // before the current row
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    ds["ID"] = 10;
    ds["NOMBRE"] = "Nuevo";
    ds.Post();
    EXPECT_EQ(ids(ds), (std::vector<int>{1, 10, 2, 3, 4, 5}));
    // The new row took position 2, pushed the former second row to 3, and is the current one after
    // Post.
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Append();
    ds["ID"] = 11;
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 6);
    // Moving the cursor posts a pending edit.
    ds.First();
    ds.Edit();
    ds["NOMBRE"] = "Cambiado";
    ds.Next();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    ds.First();
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Cambiado");
    // A new row nobody touched goes away when the cursor leaves it.
    ds.Append();
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 6);
    // The cursor is on the first row, ID 1. Once it is deleted the following row, ID 10, becomes
    // current.
    ds.Delete();
    EXPECT_EQ(ds["ID"].AsInteger(), 10);
    EXPECT_EQ(ds.RecordCount(), 5);
    // Edit on an empty dataset inserts.
    ClientDataSet e("E");
    e.AddField("A", FieldType::Integer);
    e.CreateDataSet();
    e.Edit();
    EXPECT_EQ(e.State(), DataSetState::Insert);
}

TEST(Events, OrderAbortAndReattach) {
    ClientDataSet a("A"), b("B");
    makeClientes(a);
    makeClientes(b);
    std::vector<std::string> log;
    // One handler serving two datasets.
    ClientDataSet::Event nuevo = [&](ClientDataSet& d) {
        log.push_back(d.Name + ":new");
        d["SELECCIONADO"] = "N";
    };
    for (ClientDataSet* d : {&a, &b}) {
        d->BeforeInsert = [&](ClientDataSet& x) { log.push_back(x.Name + ":beforeInsert"); };
        d->OnNewRecord = nuevo;
        d->BeforePost = [&](ClientDataSet& x) { log.push_back(x.Name + ":beforePost"); };
        d->AfterPost = [&](ClientDataSet& x) { log.push_back(x.Name + ":afterPost"); };
        d->BeforeDelete = [&](ClientDataSet& x) {
            log.push_back(x.Name + ":beforeDelete");
            // Abort raises EAbort before the row is removed. The exception reaches the caller of
            // Delete, the row stays, and AfterDelete is not logged.
            if (x["ID"].AsInteger() == 1) Abort(); // the silent refusal
        };
        d->AfterDelete = [&](ClientDataSet& x) { log.push_back(x.Name + ":afterDelete"); };
    }
    a.Append();
    EXPECT_EQ(a["SELECCIONADO"].AsString(), "N");
    a["ID"] = 9;
    a.Post();
    b.Append();
    b["ID"] = 8;
    b.Post();
    a.First();
    EXPECT_THROW(a.Delete(), EAbort);
    // Five fixture rows plus the appended ID 9 make six; the refused Delete took none away.
    EXPECT_EQ(a.RecordCount(), 6);
    EXPECT_EQ(log, (std::vector<std::string>{"A:beforeInsert", "A:new", "A:beforePost",
                                             "A:afterPost", "B:beforeInsert", "B:new",
                                             "B:beforePost", "B:afterPost", "A:beforeDelete"}));
    // Detached, the dataset works without it; re-attached, it runs again.
    log.clear();
    auto saved = std::move(a.OnNewRecord);
    // A moved-from object is not guaranteed to be empty, so the handler is detached explicitly.
    a.OnNewRecord = nullptr;
    a.Append();
    EXPECT_TRUE(a["SELECCIONADO"].IsNull());
    a.Cancel();
    a.OnNewRecord = saved;
    a.Append();
    EXPECT_EQ(a["SELECCIONADO"].AsString(), "N");
    a.Cancel();
    // AfterScroll fires on moves.
    a.First();
    int scrolls = 0;
    // Attached after First, so only the three moves below are counted: Next, Last, and a Locate
    // that lands on another row.
    a.AfterScroll = [&](ClientDataSet&) { ++scrolls; };
    a.Next();
    a.Last();
    a.Locate("ID", 2);
    EXPECT_EQ(scrolls, 3);
    // Open and close events.
    ClientDataSet c("C");
    c.AddField("X", FieldType::Integer);
    c.BeforeOpen = [&](ClientDataSet&) { log.push_back("beforeOpen"); };
    c.AfterOpen = [&](ClientDataSet&) { log.push_back("afterOpen"); };
    c.BeforeClose = [&](ClientDataSet&) { log.push_back("beforeClose"); };
    c.AfterClose = [&](ClientDataSet&) { log.push_back("afterClose"); };
    c.CreateDataSet();
    c.Close();
    // The log still holds entries from the appends above, so only the last four are compared. They
    // also show that CreateDataSet fires the open events.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"beforeOpen", "afterOpen", "beforeClose", "afterClose"}));
}

TEST(Order, IndexFieldNamesSeveralFieldsNullsFirstAndRepositionOnPost) {
    ClientDataSet ds("T");
    makeClientes(ds);
    ds.SetIndexFieldNames("IMPORTE;ID");
    // Rows 2 and 5 both hold 2500, so the second field, ID, decides between them.
    EXPECT_EQ(ids(ds), (std::vector<int>{3, 4, 1, 2, 5}));
    ds.SetIndexFieldNames("ID_CANAL;NOMBRE");
    EXPECT_EQ(ids(ds), (std::vector<int>{3, 4, 1, 2, 5}));
    ds.SetIndexFieldNames("FECHA;ID");
    // Rows 2 and 5 fall on the same day, 1 March 2024; the 10:30 of row 5 puts it after row 2.
    EXPECT_EQ(ids(ds), (std::vector<int>{4, 3, 1, 2, 5}));
    // A posted row moves to its place and the cursor goes with it.
    ds.SetIndexFieldNames("ID");
    ds.First();
    ds.Edit();
    ds["ID"] = 99;
    ds.Post();
    EXPECT_EQ(ids(ds), (std::vector<int>{2, 3, 4, 5, 99}));
    EXPECT_EQ(ds.RecNo(), 5);
    ds.Append();
    ds["ID"] = 0;
    ds.Post();
    // ID 0 sorts before the others, so the row appended at the end moves to the front at Post and
    // the cursor follows it.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_THROW(ds.SetIndexFieldNames("NOPE"), EDatabaseError);
    // A refused index list leaves the previous one in force.
    EXPECT_EQ(ds.IndexFieldNames(), "ID");
}

TEST(Order, PostingEachRowOfEqualKeysInTurnMeetsEveryRowOnce) {
    ClientDataSet ds("T");
    makeFacturas(ds, 12, 3);
    ds.SetIndexFieldNames("FACTURA");
    const std::vector<int> antes = ids(ds);
    std::vector<int> vistos;
    // The loop edits the view it is walking. If Post put a row behind others of its key, then with
    // equal rows A, B and C, posting A would carry the cursor past B and C, and Next would miss
    // them.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        vistos.push_back(ds["ID"].AsInteger());
        ds.Edit();
        ds["CANAL"] = 7; // not a key field: the row keeps its place among its equals
        ds.Post();
    }
    EXPECT_EQ(vistos, antes);
    EXPECT_EQ(ids(ds), antes);
}

TEST(Order, LookupFieldSortsByItsKey) {
    ClientDataSet canales("C");
    canales.AddField("ID_CANAL", FieldType::Integer);
    canales.AddField("TITULO", FieldType::String, 20);
    canales.CreateDataSet();
    addRow(canales, {1, "Zeta"});
    addRow(canales, {2, "Alfa"});
    ClientDataSet ds("T");
    ds.AddField("ID", FieldType::Integer);
    ds.AddField("ID_CANAL", FieldType::Integer);
    ds.AddLookupField("Canal", FieldType::String, 20, "ID_CANAL", canales, "ID_CANAL", "TITULO");
    ds.CreateDataSet();
    addRow(ds, {1, 2});
    addRow(ds, {2, 1});
    addRow(ds, {3, 2});
    // The order follows ID_CANAL and not the title shown: channel 1 gives row 2, then channel 2
    // gives rows 1 and 3. By title, "Alfa" would come first and give 1, 3, 2.
    ds.SetIndexFieldNames("Canal;ID");
    EXPECT_EQ(ids(ds), (std::vector<int>{2, 1, 3}));
}

TEST(Search, LocateAndLookupCases) {
    ClientDataSet ds("T");
    makeClientes(ds);
    // Search values are converted to the field's type: "4" finds ID 4, 2500 finds 2500.0, and
    // "abc" finds nothing instead of raising. An empty Value matches null. The first option
    // ignores case, accented letters included, and the second accepts the start of a text.
    struct Case {
        const char* fields;
        std::vector<Value> values;
        LocateOptions opt;
        int expectId; // 0: not found
    } cases[] = {
        {"ID", {4}, {}, 4},
        {"ID", {"4"}, {}, 4},
        {"ID", {42}, {}, 0},
        {"ID", {"abc"}, {}, 0},
        {"NOMBRE", {"Ortega"}, {}, 5},
        {"NOMBRE", {"ortega"}, {}, 0},
        {"NOMBRE", {"ortega"}, {true, false}, 5},
        {"NOMBRE", {"Ort"}, {false, true}, 5},
        {"NOMBRE", {"ÁLV"}, {true, true}, 2},
        {"IMPORTE;ID_CANAL", {2500.0, 3}, {}, 5},
        {"IMPORTE;ID_CANAL", {2500, 2}, {}, 2},
        {"ID_CANAL", {Value()}, {}, 3},
        {"FECHA", {DateTime{2024, 3, 1}}, {}, 2},
        {"FECHA", {"01/03/2024 10:30"}, {}, 5},
    };
    for (const auto& c : cases) {
        // Every case starts from the first row, which is what the check for a failed search relies
        // on.
        ds.First();
        const bool found = ds.Locate(c.fields, c.values, c.opt);
        EXPECT_EQ(found, c.expectId != 0) << c.fields;
        if (found) {
            EXPECT_EQ(ds["ID"].AsInteger(), c.expectId) << c.fields;
        } else {
            EXPECT_EQ(ds.RecNo(), 1) << c.fields; // a failed search leaves the cursor
        }
    }
    ds.SetRecNo(2);
    EXPECT_EQ(ds.Lookup("ID", 5, "NOMBRE").asString(), "Ortega");
    // Rows 2 and 5 share this amount, so the second key field is what selects row 2.
    EXPECT_EQ(ds.Lookup("IMPORTE;ID_CANAL", {2500.0, 2}, "ID").asInt(), 2);
    EXPECT_TRUE(ds.Lookup("ID", 77, "NOMBRE").isNull());
    // Lookup reads from other rows without moving the cursor, unlike Locate.
    EXPECT_EQ(ds.RecNo(), 2);
    // Lookups see rows changed after the previous one.
    ds.Edit();
    ds["NOMBRE"] = "Otro";
    ds.Post();
    EXPECT_EQ(ds.Lookup("ID", 2, "NOMBRE").asString(), "Otro");
}

// Lookup and Locate on several integer keys go through an index that follows each change
// row by row; every answer is checked against a scan of the view (first row of the key in
// view order, the row being inserted aside), with many rows per key so order matters.
// A long sort is kept from one pass to the next (a filter lifted and set again) only while
// no sort field was written: each change below is followed by such a pass, which must give
// the order of a fresh sort.
TEST(Order, KeptSortFollowsWrittenSortFields) {
    struct Case {
        const char* what;
        std::function<void(ClientDataSet&)> change;
    } cases[] = {{"sort field edited",
                  [](ClientDataSet& d) {
                      d.Locate("ID", 40);
                      d.Edit();
                      d["CANAL"] = 9;
                      d.Post();
                  }},
                 {"modified row reverted",
                  [](ClientDataSet& d) {
                      // Takes the added rows as saved, so the revert undoes the edit alone and not
                      // the adding of the row.
                      d.MergeChangeLog();
                      d.Locate("ID", 40);
                      d.Edit();
                      d["CANAL"] = -1;
                      d.Post();
                      // Lifting the filter makes a pass while CANAL is -1, so a sort may be kept
                      // with that value. The revert then writes the sort field back and that sort
                      // must not be used again.
                      d.SetFiltered(true);
                      d.SetFiltered(false);
                      d.Locate("ID", 40);
                      d.RevertRecord();
                  }},
                 {"updates cancelled",
                  [](ClientDataSet& d) {
                      d.MergeChangeLog();
                      // ID 7 is odd, so the filter hides it during the pass below; its value still
                      // has to be restored in the order of the full view.
                      d.Locate("ID", 7);
                      d.Edit();
                      d["CANAL"] = 5;
                      d.Post();
                      d.SetFiltered(true);
                      d.SetFiltered(false);
                      d.CancelUpdates();
                  }},
                 {"other field edited", [](ClientDataSet& d) {
                      // NOMBRE is not a sort field, so this is the case where an earlier sort may
                      // be reused and must still be right.
                      d.Locate("ID", 12);
                      d.Edit();
                      d["NOMBRE"] = "Z";
                      d.Post();
                  }}};
    for (const auto& c : cases) {
        ClientDataSet ds("S");
        ds.AddField("ID", FieldType::Integer);
        ds.AddField("CANAL", FieldType::Integer);
        ds.AddField("NOMBRE", FieldType::String, 10);
        ds.CreateDataSet();
        // CANAL takes the values 0 to 4, with 20 rows each. Row 40 has 280 % 5 = 0, so an edit to
        // 9 carries it from the first group to the end.
        for (int i = 1; i <= 100; ++i)
            addRow(ds, {i, (i * 7) % 5, "N"});
        ds.OnFilterRecord = [](ClientDataSet& d, bool& acepta) {
            acepta = d["ID"].AsInteger() % 2 == 0;
        };
        ds.SetIndexFieldNames("CANAL");
        c.change(ds);
        ds.SetFiltered(true);
        ds.SetFiltered(false);
        // The order after the passes is saved before the index is set again, because that call
        // sorts anew and gives the reference.
        const std::vector<int> visto = ids(ds);
        ds.SetIndexFieldNames("CANAL"); // sorted afresh
        EXPECT_EQ(ids(ds), visto) << c.what;
    }
}

TEST(Search, LookupAndLocateFollowEveryChangeLikeAScan) {
    ClientDataSet ds("L");
    makeFacturas(ds, 150, 11);
    // The filter reads this variable by reference. Changing it alone does not refilter the view;
    // the SetFiltered call that follows in the loop does.
    bool oculta = false; // the record filter hides the multiples of 7
    ds.OnFilterRecord = [&](ClientDataSet& d, bool& acepta) {
        acepta = !oculta || d["ID"].AsInteger() % 7 != 0;
    };
    // A fixed seed makes each run take the same steps, so the step number in a failure message can
    // be reached again.
    unsigned semilla = 777;
    const auto azar = [&](int n) {
        // Unsigned arithmetic wraps by definition, which the generator needs. The low bits of such
        // a sequence repeat quickly, so the upper ones are used. n must be above 0, as it is the
        // divisor.
        semilla = semilla * 1103515245u + 12345u;
        return int((semilla >> 16) % unsigned(n));
    };
    const auto porEscaneo = [&](int factura, int canal) {
        const bool insertando = ds.State() == DataSetState::Insert;
        for (int p = 0; p < ds.RecordCount(); ++p) {
            // The pending row already has a position in the view but is not yet a posted row, so a
            // search must not return it.
            if (insertando && p == ds.CurrentPosition()) continue;
            if (ds.ValueAt(p, ds["FACTURA"]).asInt() == factura &&
                ds.ValueAt(p, ds["CANAL"]).asInt() == canal)
                return int(ds.ValueAt(p, ds["ID"]).asInt());
        }
        return 0;
    };
    const auto compara = [&](int paso, const char* que) {
        for (int f = 0; f < 11; ++f)
            for (int c = 0; c < 2; ++c) {
                const Value v = ds.Lookup("FACTURA;CANAL", {f, c}, "ID");
                ASSERT_EQ(v.isNull() ? 0 : int(v.asInt()), porEscaneo(f, c))
                    << "step " << paso << " after " << que << ", key " << f << "/" << c;
            }
        // Locate would move the cursor and so end the pending insert; while inserting, only Lookup
        // is checked.
        if (ds.State() == DataSetState::Insert) return;
        const int f = azar(11), c = azar(2);
        const int esperado = porEscaneo(f, c);
        ASSERT_EQ(ds.Locate("FACTURA;CANAL", {f, c}), esperado != 0) << "step " << paso;
        if (esperado) ASSERT_EQ(ds["ID"].AsInteger(), esperado) << "step " << paso;
    };
    int siguiente = 1000;
    const auto rellena = [&] {
        ds["ID"] = siguiente++;
        ds["FACTURA"] = azar(11);
        ds["CANAL"] = azar(2);
    };
    // The view is tried with no index and with two that each begin with one of the searched
    // fields, so the first match in view order changes with the index.
    const char* const indices[] = {"", "CANAL", "FACTURA;ID"};
    int indice = 0;
    for (int paso = 0; paso < 500; ++paso) {
        const int n = ds.RecordCount();
        const char* que = "";
        ds.First();
        if (n > 0) ds.MoveBy(azar(n));
        // Values 0 to 7 choose one change each; 8 and 9 go to the default, which saves the change
        // log three times out of four and undoes it otherwise.
        switch (azar(10)) {
        case 0:
            que = "append";
            addRow(ds, {siguiente++, azar(11), azar(2)});
            break;
        case 1:
            que = "insert";
            ds.Insert();
            rellena();
            // Checked before Post as well: the row is filled in but must not appear in any answer
            // yet.
            compara(paso, "insert pending");
            ds.Post();
            break;
        case 2:
            que = "edit";
            if (n == 0) break;
            ds.Edit();
            // Either searched field may change. CANAL can get values up to 10 while only 0 and 1
            // are searched, so a row can leave the searched keys altogether and return later.
            ds[azar(2) ? "FACTURA" : "CANAL"] = azar(11) % 2 ? azar(11) : azar(2);
            ds.Post();
            break;
        case 3:
            que = "delete";
            // Keeps at least one visible row at this step.
            if (n > 1) ds.Delete();
            break;
        case 4:
            que = "cancel";
            ds.Append();
            rellena();
            compara(paso, "append pending");
            ds.Cancel();
            break;
        case 5:
            que = "revert";
            ds.RevertRecord();
            break;
        case 6: {
            que = "record filter";
            oculta = azar(2);
            ds.SetFiltered(azar(2));
            // A sort kept from an earlier pass gives the order of a new one.
            const std::vector<int> visto = ids(ds);
            // Setting the same index again forces a new sort, which must give the order just read,
            // rows of equal key included.
            ds.SetIndexFieldNames(indices[indice]);
            ASSERT_EQ(ids(ds), visto) << "step " << paso;
            break;
        }
        case 7:
            que = "index";
            indice = azar(3);
            ds.SetIndexFieldNames(indices[indice]);
            break;
        default:
            que = azar(4) ? "saved" : "undone";
            if (std::string(que) == "saved")
                ds.MergeChangeLog();
            else
                ds.CancelUpdates();
        }
        compara(paso, que);
    }
}

// On a view sorted by its index, Locate halves instead of reading every row: it must
// still find the first row in the view's order, across leading index fields it does
// not search, rows moved by edits, new rows, filters and nulls.
TEST(Search, LocateThroughTheIndexFindsTheFirstRowInOrder) {
    ClientDataSet ds("T");
    makeClientes(ds);
    addRow(ds, {6, "Ortega", 7.0, 2, Value(), "N"});
    addRow(ds, {7, "Ortega", 8.0, 1, Value(), "N"});
    ds.SetIndexFieldNames("ID_CANAL;NOMBRE;ID");
    // Order: (null) Zubiri 3; 1 Benítez 4, Martínez 1, Ortega 7; 2 Ortega 6, álvarez 2;
    // 3 Ortega 5.
    ASSERT_EQ(ids(ds), (std::vector<int>{3, 4, 1, 7, 6, 2, 5}));
    // The table can be modified because its expected answers change as rows do. Asking one field
    // for two values, as in "ID_CANAL;ID_CANAL" with 1 and 2, can match no row.
    struct Case {
        const char* fields;
        std::vector<Value> values;
        int expectId; // 0: not found
    } cases[] = {
        {"NOMBRE", {"Ortega"}, 7},             // leading channel stepped over
        {"NOMBRE;ID_CANAL", {"Ortega", 2}, 6}, // fields in any order
        {"ID_CANAL", {2}, 6},
        {"ID_CANAL", {"3"}, 5},
        {"ID_CANAL", {9}, 0},
        {"ID", {5}, 5},
        {"ID", {99}, 0},
        {"NOMBRE", {"Zubiri"}, 3}, // in the group of the null channel
        {"NOMBRE", {"Nadie"}, 0},
        {"ID_CANAL;ID_CANAL", {1, 2}, 0},
        {"ID_CANAL", {Value()}, 3}, // nulls: read row by row
        {"NOMBRE", {"Ort"}, 0},
    };
    // The table is captured by reference, so changes made to it between calls are seen by the next
    // check.
    auto check = [&](const char* when) {
        for (const auto& c : cases) {
            ds.First();
            const bool found = ds.Locate(c.fields, c.values);
            EXPECT_EQ(found, c.expectId != 0) << when << ": " << c.fields;
            if (found) EXPECT_EQ(ds["ID"].AsInteger(), c.expectId) << when << ": " << c.fields;
        }
    };
    check("sorted");
    // An edit moves its row; a new row takes its place in the order.
    ASSERT_TRUE(ds.Locate("ID", 7));
    ds.Edit();
    ds["ID_CANAL"] = 4;
    ds.Post();
    addRow(ds, {8, "Ortega", 1.0, 1, Value(), "N"});
    // Row 7 has gone to channel 4 and row 8 entered channel 1, so 8 is now the first "Ortega" in
    // the order.
    cases[0].expectId = 8;
    check("after edits");
    // A filter keeps the order of the rows it shows.
    ds.SetFilter("ID <> 8");
    ds.SetFiltered(true);
    // With row 8 hidden, channel 1 shows no "Ortega" and the first one is row 6 in channel 2.
    cases[0].expectId = 6;
    cases[5].expectId = 0; // a row the filter hides is not found
    cases[5].values = {8};
    check("filtered");
    ds.SetFiltered(false);

    // Many rows, and a leading field of many values (read row by row past a limit):
    // the same answers as reading every row.
    ClientDataSet big("B");
    big.AddField("GRUPO", FieldType::Integer);
    big.AddField("CUENTA", FieldType::String, 10);
    big.SetIndexFieldNames("GRUPO;CUENTA");
    big.CreateDataSet();
    // 7 and 150 share no factor, so GRUPO takes all 150 values with 20 rows each. CUENTA runs from
    // "1000" to "1996", each value at least three times, so the first match matters.
    for (int i = 0; i < 3000; ++i)
        addRow(big, {(i * 7) % 150, std::to_string(1000 + (i * 13) % 997)});
    for (const char* campo : {"CUENTA", "GRUPO"}) {
        // For CUENTA, 990 to 999 are absent and 1000 to 1009 present, so both outcomes are tested.
        // For GRUPO, subtracting 900 gives 90 to 109, all present.
        for (int k = 990; k < 1010; ++k) {
            const Value want = campo[0] == 'C' ? Value(std::to_string(k)) : Value(k - 900);
            int first = -1;
            for (int p = 0; p < big.RecordCount() && first < 0; ++p)
                if (big.ValueAt(p, big[campo]) == big[campo].Convert(want)) first = p;
            big.First();
            EXPECT_EQ(big.Locate(campo, want), first >= 0) << campo << " " << k;
            // The scan counts from 0 and RecNo from 1, hence the added one.
            if (first >= 0) EXPECT_EQ(big.RecNo(), first + 1) << campo << " " << k;
        }
    }
}

TEST(MasterDetail, RangeNewRowsTakeMasterKeyAndChains) {
    ClientDataSet emp("Emp"), sol("Sol"), est("Est");
    emp.AddField("ID_EMPRESA", FieldType::Integer);
    emp.CreateDataSet();
    addRow(emp, {1});
    addRow(emp, {2});
    sol.AddField("EMPRESA", FieldType::Integer);
    sol.AddField("ID_SOLAR", FieldType::Integer);
    sol.CreateDataSet();
    addRow(sol, {1, 10});
    addRow(sol, {1, 11});
    addRow(sol, {2, 20});
    est.AddField("ID_EMPRESA", FieldType::Integer);
    est.AddField("ID_SOLAR", FieldType::Integer);
    est.AddField("ID_ESTUDIO", FieldType::Integer);
    // The index begins with the two link fields, in the order in which the second link gives its
    // master fields: EMPRESA pairs with ID_EMPRESA, and ID_SOLAR with ID_SOLAR.
    est.SetIndexFieldNames("ID_EMPRESA;ID_SOLAR;ID_ESTUDIO");
    est.CreateDataSet();
    addRow(est, {1, 10, 1});
    addRow(est, {1, 10, 2});
    addRow(est, {1, 11, 3});
    addRow(est, {2, 20, 4});
    // Names differ across the first link; the second takes the detail index.
    sol.SetMasterSource(&emp, "ID_EMPRESA", "EMPRESA");
    est.SetMasterSource(&sol, "EMPRESA;ID_SOLAR");
    emp.First();
    EXPECT_EQ(ids(sol, "ID_SOLAR"), (std::vector<int>{10, 11}));
    EXPECT_EQ(ids(est, "ID_ESTUDIO"), (std::vector<int>{1, 2}));
    sol.Next();
    EXPECT_EQ(ids(est, "ID_ESTUDIO"), (std::vector<int>{3}));
    // One move of the top master passes down both links: sol goes to solar 20, and est follows the
    // new current row of sol.
    emp.Next();
    EXPECT_EQ(ids(sol, "ID_SOLAR"), (std::vector<int>{20}));
    EXPECT_EQ(ids(est, "ID_ESTUDIO"), (std::vector<int>{4}));
    // A new detail row receives the link fields from the current master row, so it falls inside
    // the range shown and only its own ID_ESTUDIO must be filled in.
    est.Append();
    EXPECT_EQ(est["ID_EMPRESA"].AsInteger(), 2);
    EXPECT_EQ(est["ID_SOLAR"].AsInteger(), 20);
    est["ID_ESTUDIO"] = 5;
    est.Post();
    emp.First();
    EXPECT_EQ(ids(est, "ID_ESTUDIO"), (std::vector<int>{1, 2}));
    emp.Last();
    EXPECT_EQ(ids(est, "ID_ESTUDIO"), (std::vector<int>{4, 5}));
    // Controls disabled: the details wait for EnableControls.
    emp.DisableControls();
    emp.First();
    // emp is already on company 1, but sol still shows the row of company 2 until the controls are
    // enabled again.
    EXPECT_EQ(ids(sol, "ID_SOLAR"), (std::vector<int>{20}));
    emp.EnableControls();
    EXPECT_EQ(ids(sol, "ID_SOLAR"), (std::vector<int>{10, 11}));
}

TEST(DataLinks, ObserversHearChangesUnlessControlsDisabled) {
    // Declared before ds, so it is destroyed after it and the linked pointer stays valid for the
    // life of the dataset.
    struct Spy : DataLink {
        std::vector<DataEvent> events;
        void dataEvent(DataEvent ev, Field*) override { events.push_back(ev); }
    } spy;
    ClientDataSet ds("T");
    makeClientes(ds);
    // Linked after the fixture has filled the dataset, so the list starts without events from
    // loading.
    ds.AddDataLink(&spy);
    ds.Next();
    EXPECT_EQ(spy.events, std::vector<DataEvent>{DataEvent::Scroll});
    spy.events.clear();
    ds.DisableControls();
    ds.Next();
    ds.Next();
    EXPECT_TRUE(spy.events.empty());
    ds.EnableControls();
    // The two silent moves are not replayed one by one; enabling the controls sends a single
    // DataSetChange for both.
    EXPECT_EQ(spy.events, std::vector<DataEvent>{DataEvent::DataSetChange});
    ds.RemoveDataLink(&spy);
}
