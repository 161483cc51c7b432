/*
 * Runs the data provider against a real test database, covering both directions of its work. Reads
 * go through a CursorTable, which opens a provider's statement and hands out packets of rows;
 * writes send a Delta built from such a packet to applyUpdates and check the reply and then the
 * table. The fixture creates its tables in SetUp and offers helpers that each work in a
 * transaction of their own, so what a test checks has been committed. Most write tests follow the
 * same order: fill the table, read it, build the delta from the rows read, apply it, query again.
 */
#include "server/provider/Provider.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::provider;
using proto::Delta;
using proto::DeltaRow;
using proto::FieldType;
using proto::UpdateKind;

namespace {

// A small table with a compound key, a key given by a trigger in place of -3, a blob
// and a date, enough to show every path of the provider.
class ProviderTest : public ::testing::Test {
protected:
    // The table, the generator and TRAZA are committed first because the trigger and the
    // procedure, created in a second transaction, refer to them.
    void SetUp() override {
        auto& d = tdb.db();
        {
            db::Transaction tr(d);
            d.executeImmediate(tr, "CREATE TABLE CLIENTE (ID_EMPRESA INTEGER NOT NULL, "
                                   "ID_CLIENTE INTEGER NOT NULL, NOMBRE VARCHAR(60), "
                                   "SALDO DOUBLE PRECISION, NOTAS BLOB SUB_TYPE TEXT, ALTA DATE, "
                                   "PRIMARY KEY (ID_EMPRESA, ID_CLIENTE))");
            d.executeImmediate(tr, "CREATE GENERATOR GEN_CLIENTE");
            d.executeImmediate(tr, "CREATE TABLE TRAZA (TEXTO VARCHAR(20))");
            tr.commit();
        }
        db::Transaction tr(d);
        // A new client with key -3 gets the next generator value plus 1000. The generator starts
        // at zero, so the first two such inserts become 1001 and 1002.
        d.executeImmediate(tr, "CREATE TRIGGER CLIENTE_BI FOR CLIENTE BEFORE INSERT AS BEGIN "
                               "IF (NEW.ID_CLIENTE = -3) THEN "
                               "NEW.ID_CLIENTE = GEN_ID(GEN_CLIENTE, 1) + 1000; END");
        // SUSPEND makes the procedure selectable, so a plain SELECT from it inserts a row in
        // TRAZA. That table shows later whether something was written during a read.
        d.executeImmediate(tr, "CREATE PROCEDURE ESCRIBE RETURNS (N INTEGER) AS BEGIN "
                               "INSERT INTO TRAZA VALUES ('x'); N = 1; SUSPEND; END");
        tr.commit();
    }

    void exec(const std::string& sql, const std::vector<Value>& args = {}) {
        db::Transaction tr(tdb.db());
        db::execute(tr, sql, args);
        tr.commit();
    }
    // Reads in a new transaction, so it sees what others have committed and not what they still
    // hold open.
    Value scalar(const std::string& sql, const std::vector<Value>& args = {}) {
        db::Transaction tr(tdb.db(), {true});
        return db::queryValue(tr, sql, args);
    }
    // Gives clients 1 to n the name "Cliente i" and a balance of i * 1.5, so client 2 has 3.0.
    // NOTAS and ALTA stay null. Tests rely on these values and on the ids starting at 1.
    void addClients(int company, int n) {
        db::Transaction tr(tdb.db());
        db::Statement st(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, SALDO) "
                             "VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= n; ++i) {
            st.setParam(std::size_t(0), Value(company));
            st.setParam(1, Value(i));
            st.setParam(2, Value("Cliente " + std::to_string(i)));
            st.setParam(3, Value(i * 1.5));
            st.execute();
        }
        tr.commit();
    }

    // Reads the provider's rows and the delta fields the client would send back.
    proto::DataPacket readAll(Provider& p, const std::vector<proto::NamedValue>& params = {}) {
        // The cursor table lives only for this call. That is enough because kAllRows brings the
        // rows in one packet, and the packet is returned by value.
        CursorTable cursors;
        return cursors.open(p, tdb.db(), nullptr, params, proto::kAllRows).packet;
    }

    // Applies in a transaction of its own and commits, as a save does.
    proto::ApplyUpdatesReply apply(Provider& p, const Delta& d, int maxErrors) {
        // Commits whatever the reply says. When the errors exceed the limit, the provider itself
        // has already undone the changes, so the commit leaves nothing behind.
        db::Transaction tr(tdb.db());
        auto reply = p.applyUpdates(tr, d, maxErrors);
        tr.commit();
        return reply;
    }

    static ProviderDef clientes() {
        return {"prCliente", "SELECT * FROM CLIENTE WHERE ID_EMPRESA = :ID_EMPRESA", "CLIENTE"};
    }

    // A modify row from a read row: change the named fields, the rest unchanged.
    static DeltaRow modify(int rowId, const proto::DataPacket& pk, std::size_t row,
                           const std::vector<std::pair<std::string, Value>>& changes) {
        // The whole row as read goes in as old values, from which the provider builds its search.
        // New values start as nullopt, meaning unchanged, and only the named columns are filled; a
        // Value() in the list sets the column to null.
        DeltaRow r{rowId, UpdateKind::Modify, pk.rows[row], {}};
        r.newValues.assign(pk.fields.size(), std::nullopt);
        for (const auto& [name, v] : changes)
            r.newValues[std::size_t(pk.fieldIndex(name))] = v;
        return r;
    }
    static DeltaRow insert(int rowId, const proto::DataPacket& pk,
                           const std::vector<std::pair<std::string, Value>>& values) {
        DeltaRow r{rowId, UpdateKind::Insert, {}, {}};
        // Columns not named are sent as null, not as nullopt, because a new row has no earlier
        // value to keep.
        r.newValues.assign(pk.fields.size(), Value());
        for (const auto& [name, v] : values)
            r.newValues[std::size_t(pk.fieldIndex(name))] = v;
        return r;
    }

    test::TestDatabase tdb{false};
};

} // namespace

TEST_F(ProviderTest, ServesPacketsWithACursorAndMetadata) {
    addClients(1, 25);
    addClients(2, 3);
    Provider p({"prCliente",
                "SELECT C.*, C.SALDO * 2 AS DOBLE FROM CLIENTE C WHERE ID_EMPRESA = :ID_EMPRESA "
                "ORDER BY ID_CLIENTE",
                "CLIENTE"});
    CursorTable cursors;
    const std::vector<proto::NamedValue> params{{"ID_EMPRESA", Value(1)}};

    // With 25 rows read ten at a time, the packets hold 10, 10 and 5. The last one returns cursor
    // 0, which ends the loop below.
    auto r = cursors.open(p, tdb.db(), nullptr, params, 10);
    ASSERT_EQ(r.packet.rows.size(), 10u);
    EXPECT_NE(r.cursor, 0u);
    int seen = 10;
    std::uint32_t cursor = r.cursor;
    while (cursor) {
        auto more = cursors.next(cursor, 10);
        // Later packets repeat the field list, so each can be read without the first.
        EXPECT_EQ(more.packet.fields, r.packet.fields);
        EXPECT_EQ(more.packet.rows.front()[1], Value(seen + 1)); // continues in order
        seen += int(more.packet.rows.size());
        cursor = more.cursor;
    }
    EXPECT_EQ(seen, 25);
    EXPECT_EQ(cursors.openCount(), 0u); // the cursor closed at the end
    // The cursor number stops being valid once the rows run out; using it again is an error and
    // not an empty packet.
    EXPECT_THROW(cursors.next(r.cursor, 10), ProviderError);

    // A cursor abandoned half way is closed by the client.
    auto half = cursors.open(p, tdb.db(), nullptr, params, 5);
    EXPECT_EQ(cursors.openCount(), 1u);
    cursors.close(half.cursor);
    EXPECT_EQ(cursors.openCount(), 0u);

    EXPECT_EQ(cursors.open(p, tdb.db(), nullptr, params, proto::kAllRows).packet.rows.size(), 25u);

    // Asks for the field list alone: no rows come and no cursor stays open, so there is nothing to
    // close afterwards.
    auto meta = cursors.open(p, tdb.db(), nullptr, params, proto::kMetadataOnly);
    EXPECT_TRUE(meta.packet.rows.empty());
    EXPECT_EQ(meta.cursor, 0u);
    struct Expect {
        const char* name;
        FieldType type;
        int size;
        bool required, readOnly, key;
    };
    // What the provider works out from the database: NOT NULL columns are required, both columns
    // of the primary key are marked as key, VARCHAR has its length as size, and DOBLE is read-only
    // because it is an expression and not a column of CLIENTE.
    const Expect expect[] = {
        {"ID_EMPRESA", FieldType::Integer, 0, true, false, true},
        {"ID_CLIENTE", FieldType::Integer, 0, true, false, true},
        {"NOMBRE", FieldType::String, 60, false, false, false},
        {"SALDO", FieldType::Float, 0, false, false, false},
        {"NOTAS", FieldType::Memo, 0, false, false, false},
        {"ALTA", FieldType::DateTime, 0, false, false, false},
        {"DOBLE", FieldType::Float, 0, false, true, false},
    };
    // Must stop the test if the counts differ, since the loop indexes both lists with the same
    // position.
    ASSERT_EQ(meta.packet.fields.size(), std::size(expect));
    for (std::size_t i = 0; i < std::size(expect); ++i) {
        const auto& f = meta.packet.fields[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.name, expect[i].name);
        EXPECT_EQ(f.type, expect[i].type);
        EXPECT_EQ(f.size, expect[i].size);
        EXPECT_EQ(f.required, expect[i].required);
        EXPECT_EQ(f.readOnly, expect[i].readOnly);
        EXPECT_EQ(f.key, expect[i].key);
    }
}

TEST_F(ProviderTest, ParametersMatchByNameInAnyCase) {
    addClients(1, 4);
    addClients(2, 2);
    Provider p(clientes());
    struct Case {
        std::vector<proto::NamedValue> params;
        std::size_t rows;
    };
    // The third case also passes the id as text, which has to be converted to match an integer
    // column. In the last one the parameter is bound to NULL; a comparison with NULL is not true
    // for any row, so nothing comes back and no error is raised.
    const Case cases[] = {
        {{{"ID_EMPRESA", Value(1)}}, 4},
        {{{"id_empresa", Value(2)}}, 2},
        {{{"Id_Empresa", Value("2")}, {"NO_EXISTE", Value(9)}}, 2}, // unknown names ignored
        {{}, 0},                                                    // missing: NULL
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAll(p, c.params).rows.size(), c.rows);
}

TEST_F(ProviderTest, InsertModifyDeleteAndPlaceholderKeysComeBack) {
    addClients(1, 2);
    Provider p(clientes());
    const auto pk = readAll(p, {{"ID_EMPRESA", Value(1)}});
    ASSERT_EQ(pk.rows.size(), 2u);
    const std::string spanish = "Peña Martínez, S.L. — 1ª «€»";

    // Four rows in one delta, numbered 10 to 13: two inserts, a modify and a delete. The numbers
    // belong to the sender and come back in the reply to tell it which row is meant.
    Delta d{pk.fields, {}};
    d.rows.push_back(insert(10, pk,
                            {{"ID_EMPRESA", Value(1)},
                             {"ID_CLIENTE", Value(-3)},
                             {"NOMBRE", Value(spanish)},
                             {"NOTAS", Value("año\nmás")},
                             {"ALTA", Value(DateTime{2026, 12, 17, 10, 30})}}));
    d.rows.push_back(insert(11, pk, {{"ID_EMPRESA", Value(1)}, {"ID_CLIENTE", Value(-3)}}));
    // Value() here clears SALDO. The column was 1.5, and the check after the update expects null.
    d.rows.push_back(modify(12, pk, 0, {{"NOMBRE", Value("Cambiado")}, {"SALDO", Value()}}));
    d.rows.push_back({13, UpdateKind::Delete, pk.rows[1], {}});
    const auto reply = apply(p, d, 0);
    EXPECT_EQ(reply.errorCount, 0);
    EXPECT_FALSE(reply.rolledBack);

    // Only the two inserts come back: the trigger replaced their keys, and the client cannot know
    // 1001 and 1002 in any other way.
    ASSERT_EQ(reply.refreshed.size(), 2u);
    std::vector<int> keys;
    for (const auto& r : reply.refreshed) {
        // Searches by name because refreshed holds name and value pairs and not a full row in
        // field order.
        const auto it = std::find_if(r.values.begin(), r.values.end(),
                                     [](const auto& nv) { return nv.name == "ID_CLIENTE"; });
        ASSERT_NE(it, r.values.end());
        keys.push_back(int(it->value.asInt()));
    }
    EXPECT_EQ(reply.refreshed[0].rowId, 10);
    EXPECT_EQ(keys, (std::vector<int>{1001, 1002}));

    const auto after = readAll(p, {{"ID_EMPRESA", Value(1)}});
    ASSERT_EQ(after.rows.size(), 3u); // 1 kept, 1001 and 1002 new, 2 deleted
    // Finds a row by its key, since the query has no ORDER BY. Throwing when it is missing avoids
    // returning a reference to nothing, and lets the check for 1002 be a simple no-throw.
    auto row = [&](int id) -> const proto::Row& {
        for (const auto& r : after.rows)
            if (r[1] == Value(id)) return r;
        throw std::runtime_error("row missing");
    };
    EXPECT_EQ(row(1)[2], Value("Cambiado"));
    EXPECT_TRUE(row(1)[3].isNull());
    EXPECT_EQ(row(1001)[2].asString(), spanish);
    EXPECT_EQ(row(1001)[4].asString(), "año\nmás");
    EXPECT_EQ(row(1001)[5].asDateTime(), (DateTime{2026, 12, 17, 10, 30}));
    EXPECT_NO_THROW(row(1002));
}

TEST_F(ProviderTest, RowChangedSinceReadIsRefusedBy10259) {
    struct Case {
        const char* what;
        UpdateMode mode;
        UpdateKind kind;
        const char* otherChange; // what someone else did after the read
        bool refused;
    };
    const auto M = UpdateKind::Modify, D = UpdateKind::Delete;
    const char* saldo = "UPDATE CLIENTE SET SALDO = 99";
    const char* nombre = "UPDATE CLIENTE SET NOMBRE = 'Otro'";
    const char* borra = "DELETE FROM CLIENTE";
    // WhereAll looks for every old value, so a change to another column is a conflict.
    // WhereChanged looks for the key and the columns being modified; a delete modifies none, so
    // just the key counts. WhereKeyOnly overwrites other people's changes, but still fails when
    // the row is gone.
    const Case cases[] = {
        {"all: other column changed", UpdateMode::WhereAll, M, saldo, true},
        {"all: delete after a change", UpdateMode::WhereAll, D, saldo, true},
        {"changed: other column changed", UpdateMode::WhereChanged, M, saldo, false},
        {"changed: same column changed", UpdateMode::WhereChanged, M, nombre, true},
        {"changed: delete after a change", UpdateMode::WhereChanged, D, nombre, false},
        {"key only: same column changed", UpdateMode::WhereKeyOnly, M, nombre, false},
        {"all: row deleted", UpdateMode::WhereAll, M, borra, true},
        {"key only: row deleted", UpdateMode::WhereKeyOnly, M, borra, true},
        {"key only: deleted twice", UpdateMode::WhereKeyOnly, D, borra, true},
        {"all: nothing changed (NULL columns)", UpdateMode::WhereAll, M, nullptr, false},
        {"all: delete, nothing changed", UpdateMode::WhereAll, D, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from one row, because the previous one may have changed or
        // deleted it.
        exec("DELETE FROM CLIENTE");
        addClients(1, 1);
        // NOTAS and ALTA are null here. The cases where nothing changed then show that a null old
        // value still finds its row, which a plain "column = NULL" would not.
        exec("UPDATE CLIENTE SET ALTA = NULL, NOMBRE = 'Uno'");
        auto def = clientes();
        def.updateMode = c.mode;
        Provider p(def);
        const auto pk = readAll(p, {{"ID_EMPRESA", Value(1)}});
        // Runs and commits between the read and the apply, which is the moment another user's
        // change matters.
        if (c.otherChange) exec(c.otherChange);
        Delta d{pk.fields, {}};
        if (c.kind == M)
            d.rows.push_back(modify(5, pk, 0, {{"NOMBRE", Value("Mío")}}));
        else
            d.rows.push_back({5, D, pk.rows[0], {}});
        const auto reply = apply(p, d, 0);
        if (c.refused) {
            ASSERT_EQ(reply.errors.size(), 1u);
            EXPECT_EQ(reply.errors[0].rowId, 5);
            EXPECT_EQ(reply.errors[0].code, 10259);
            EXPECT_EQ(reply.errors[0].message, "Record not found or changed by another user");
            // The context names the table, so the user can be told where the conflict is.
            EXPECT_NE(reply.errors[0].context.find("CLIENTE"), std::string::npos);
        } else {
            EXPECT_EQ(reply.errorCount, 0) << (reply.errors.empty() ? "" : reply.errors[0].message);
            if (c.kind == M) {
                EXPECT_EQ(scalar("SELECT NOMBRE FROM CLIENTE"), Value("Mío"));
            } else {
                EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE").asInt(), 0);
            }
        }
    }
}

// Values read back must find their row again in a WHERE over every column: a scaled
// NUMERIC, a padded CHAR, a date with time, text with trailing blanks, a float.
TEST_F(ProviderTest, OriginalValuesOfEveryTypeFindTheirRow) {
    exec("CREATE TABLE TIPOS (ID INTEGER NOT NULL PRIMARY KEY, N92 NUMERIC(9,2), "
         "N152 NUMERIC(15,2), C CHAR(5), V VARCHAR(10), D DATE, F FLOAT, S SMALLINT, "
         "B BLOB SUB_TYPE 0, E VARCHAR(10))");
    // Values chosen because they can alter between reading and searching: 'ab' is padded to five
    // characters, 'x  ' ends in blanks, 0.1 and 3.3 have no exact binary form, and the date has
    // milliseconds.
    exec("INSERT INTO TIPOS VALUES (1, 1234567.89, 0.1, 'ab', 'x  ', "
         "'17-DEC-2026 23:59:58.123', 3.3, -7, NULL, 'ñ€')");
    Provider p({"prTipos", "SELECT * FROM TIPOS", "TIPOS"});
    const auto pk = readAll(p);
    ASSERT_EQ(pk.rows.size(), 1u);
    // Just E changes; the other columns are there to be compared in the search.
    Delta d{pk.fields, {modify(1, pk, 0, {{"E", Value("cambiado")}})}};
    const auto reply = apply(p, d, 0);
    EXPECT_EQ(reply.errorCount, 0) << (reply.errors.empty() ? "" : reply.errors[0].message);
    EXPECT_EQ(scalar("SELECT E FROM TIPOS"), Value("cambiado"));
    // Reads the row again before deleting it. With the old values from the first read, E would
    // still be 'ñ€' and the row would not be found.
    Delta del{pk.fields, {{2, UpdateKind::Delete, readAll(p).rows[0], {}}}};
    EXPECT_EQ(apply(p, del, 0).errorCount, 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TIPOS").asInt(), 0);
}

TEST_F(ProviderTest, MaxErrorsDecidesWhatStays) {
    addClients(1, 1);
    Provider p(clientes());
    const auto pk = readAll(p, {{"ID_EMPRESA", Value(1)}});
    // The middle insert repeats the key of the existing client, with a good insert on either side,
    // so the result shows both whether earlier work is undone and whether later rows are tried.
    auto delta = [&] {
        Delta d{pk.fields, {}};
        d.rows.push_back(insert(1, pk, {{"ID_EMPRESA", Value(1)}, {"ID_CLIENTE", Value(50)}}));
        d.rows.push_back(
            insert(2, pk, {{"ID_EMPRESA", Value(1)}, {"ID_CLIENTE", Value(1)}})); // duplicate
        d.rows.push_back(insert(3, pk, {{"ID_EMPRESA", Value(1)}, {"ID_CLIENTE", Value(51)}}));
        return d;
    };
    struct Case {
        int maxErrors;
        bool rolledBack;
        std::int64_t rowsAfter;
    };
    // With a limit of 0 the one error is already too many and only the original row remains. A
    // limit of -1 means no limit, and 1 tolerates this single error; in both cases clients 50 and
    // 51 join client 1, which gives 3 rows.
    for (const Case c : {Case{0, true, 1}, Case{-1, false, 3}, Case{1, false, 3}}) {
        SCOPED_TRACE(c.maxErrors);
        exec("DELETE FROM CLIENTE WHERE ID_CLIENTE <> 1");
        const auto reply = apply(p, delta(), c.maxErrors);
        EXPECT_EQ(reply.errorCount, 1);
        ASSERT_EQ(reply.errors.size(), 1u);
        EXPECT_EQ(reply.errors[0].rowId, 2);
        EXPECT_EQ(reply.errors[0].code, db::gds::uniqueKeyViolation);
        EXPECT_NE(reply.errors[0].message.find("PRIMARY"), std::string::npos);
        EXPECT_EQ(reply.rolledBack, c.rolledBack);
        // After a rollback no new values are sent back, since the inserted rows no longer exist.
        EXPECT_EQ(reply.refreshed.size(), c.rolledBack ? 0u : 2u);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE").asInt(), c.rowsAfter);
    }
}

TEST_F(ProviderTest, RestrictedInsertOnlyAndKeyChangingProviders) {
    addClients(1, 2);
    // Only NOMBRE is written; a change to SALDO is ignored.
    auto def = clientes();
    // Written in lower case on purpose: it must match NOMBRE.
    def.updateColumns = {"nombre"};
    Provider restricted(def);
    auto pk = readAll(restricted, {{"ID_EMPRESA", Value(1)}});
    // The second row changes only SALDO, so once that column is ignored nothing is left to write.
    // That counts as done and not as an error.
    Delta d{pk.fields,
            {modify(1, pk, 0, {{"NOMBRE", Value("Nuevo")}, {"SALDO", Value(7.0)}}),
             modify(2, pk, 1, {{"SALDO", Value(8.0)}})}};
    EXPECT_EQ(apply(restricted, d, 0).errorCount, 0);
    EXPECT_EQ(scalar("SELECT NOMBRE FROM CLIENTE WHERE ID_CLIENTE = 1"), Value("Nuevo"));
    EXPECT_EQ(scalar("SELECT SALDO FROM CLIENTE WHERE ID_CLIENTE = 1"), Value(1.5));
    EXPECT_EQ(scalar("SELECT SALDO FROM CLIENTE WHERE ID_CLIENTE = 2"), Value(3.0));

    // Insert-only: inserts pass, modifications and deletions are refused.
    def = clientes();
    def.insertOnly = true;
    Provider insertOnly(def);
    pk = readAll(insertOnly, {{"ID_EMPRESA", Value(1)}});
    d = {pk.fields,
         {insert(1, pk, {{"ID_EMPRESA", Value(1)}, {"ID_CLIENTE", Value(9)}}),
          modify(2, pk, 0, {{"NOMBRE", Value("No")}}),
          {3, UpdateKind::Delete, pk.rows[1], {}}}};
    // With -1 the refusals do not stop the run, so both messages can be checked and the insert
    // stays: two clients plus one make 3.
    auto reply = apply(insertOnly, d, -1);
    ASSERT_EQ(reply.errors.size(), 2u);
    EXPECT_EQ(reply.errors[0].message, "Modifications not allowed");
    EXPECT_EQ(reply.errors[1].message, "Deletes not allowed");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE").asInt(), 3);

    // A provider without an update table refuses every change.
    Provider readOnly({"prSolo", "SELECT * FROM CLIENTE", ""});
    reply = apply(readOnly, {pk.fields, {modify(1, pk, 0, {{"NOMBRE", Value("No")}})}}, 0);
    EXPECT_EQ(reply.errorCount, 1);
    EXPECT_TRUE(reply.rolledBack);

    // A key column may change: the row is found by its old key.
    Provider keyed(clientes());
    // Read again because the insert-only provider has added client 9 in the meantime.
    pk = readAll(keyed, {{"ID_EMPRESA", Value(1)}});
    // The new id is 77, while the search must use the 2 in the old values; looking for 77 would
    // find no row.
    reply = apply(keyed, {pk.fields, {modify(1, pk, 1, {{"ID_CLIENTE", Value(77)}})}}, 0);
    EXPECT_EQ(reply.errorCount, 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = 77").asInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = 2").asInt(), 0);
}

TEST_F(ProviderTest, InstalledStatementMustBeOneSelectAndOnlyReads) {
    addClients(1, 3);
    Provider p(clientes());
    Provider other(clientes()); // the same provider on another module instance

    // Replaces the statement of this provider object alone. The other one, built from the same
    // definition, goes on with its own query, as the third check shows.
    p.install(tdb.db(), "SELECT NOMBRE FROM CLIENTE WHERE ID_CLIENTE = :ID");
    EXPECT_EQ(readAll(p, {{"id", Value(2)}}).rows, (std::vector<proto::Row>{{Value("Cliente 2")}}));
    EXPECT_EQ(readAll(other, {{"ID_EMPRESA", Value(1)}}).rows.size(), 3u);

    const char* refused[] = {
        "DELETE FROM CLIENTE",
        "UPDATE CLIENTE SET NOMBRE = 'x'",
        "INSERT INTO TRAZA VALUES ('x')",
        "EXECUTE PROCEDURE ESCRIBE",
        "CREATE TABLE OTRA (A INTEGER)",
    };
    // Checked twice for each statement: install() throws, and so does the later read, which must
    // not fall back to the previous query. The count confirms that preparing a DELETE did not run
    // it.
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_ANY_THROW(p.install(tdb.db(), sql));
        // It stays installed and fails again when the dataset opens; nothing was written.
        EXPECT_ANY_THROW(readAll(p));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE").asInt(), 3);
    }
    EXPECT_THROW(p.install(tdb.db(), "SELEC mal escrito"), db::Error);
    EXPECT_THROW(readAll(p), db::Error);

    // A SELECT from a procedure that writes, or one that locks, is a SELECT, but runs
    // read-only.
    ASSERT_NO_THROW(p.install(tdb.db(), "SELECT * FROM CLIENTE WITH LOCK"));
    // Installing passes because the text is a SELECT. The failure comes on opening it, where a
    // read-only transaction does not permit the lock.
    EXPECT_THROW(readAll(p), db::Error);
    ASSERT_NO_THROW(p.install(tdb.db(), "SELECT N FROM ESCRIBE"));
    EXPECT_THROW(readAll(p), db::Error);
    // Even when the caller offers its write transaction.
    auto tr = std::make_shared<db::Transaction>(tdb.db());
    CursorTable cursors;
    // The transaction offered here can write, so this fails only if the provider does not use it
    // to run a statement that was installed.
    EXPECT_THROW(cursors.open(p, tdb.db(), tr, {}, proto::kAllRows), db::Error);
    // Commits instead of rolling back, so that a row written by the procedure would stay in TRAZA
    // and be counted below.
    tr->commit();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TRAZA").asInt(), 0);
}

// With the definition's own statement, a transaction passed by the caller is used for the read, so
// a row inserted in it but not committed is seen. readAll passes none and sees nothing.
TEST_F(ProviderTest, ReadsInTheCallersTransactionSeeItsOwnRows) {
    Provider p(clientes());
    auto tr = std::make_shared<db::Transaction>(tdb.db());
    db::execute(*tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE) VALUES (1, 1)");
    CursorTable cursors;
    EXPECT_EQ(cursors.open(p, tdb.db(), tr, {{"ID_EMPRESA", Value(1)}}, proto::kAllRows)
                  .packet.rows.size(),
              1u);
    EXPECT_EQ(readAll(p, {{"ID_EMPRESA", Value(1)}}).rows.size(), 0u); // others do not
    tr->rollback();
}

TEST(ProviderSet, FindsProvidersByNameInAnyCase) {
    ProviderSet set;
    set.add({"prCliente", "SELECT * FROM CLIENTE", "CLIENTE"});
    set.add({"prIVA", "SELECT * FROM IVA", "IVA"});
    EXPECT_EQ(set.get("PRCLIENTE").name(), "prCliente");
    EXPECT_EQ(set.find("priva")->name(), "prIVA");
    // find() answers an unknown name with a null pointer; get() throws an error that carries a
    // code the caller can pass on.
    EXPECT_EQ(set.find("prNada"), nullptr);
    try {
        set.get("prNada");
        ADD_FAILURE();
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.code(), proto::kErrUnknownProvider);
    }
}

TEST_F(ProviderTest, ARowWithoutKeyMatchingTwiceIsRefusedAndUndoneAlone) {
    // No primary key, so a row can be searched for only by its values, and two rows are identical
    // on purpose.
    exec("CREATE TABLE EFECTO (IMPORTE DOUBLE PRECISION, ESTADO VARCHAR(10))");
    for (const char* fila : {"100, 'Emitido'", "100, 'Emitido'", "50, 'Emitido'"})
        exec(std::string("INSERT INTO EFECTO VALUES (") + fila + ")");
    Provider p({"prEfecto", "SELECT * FROM EFECTO ORDER BY IMPORTE", "EFECTO"});
    const auto pk = readAll(p);
    // Rows: 50, then the twins of 100. Every row is tried: the two that would reach both
    // twins fail, the other stays.
    Delta d{pk.fields,
            {modify(1, pk, 2, {{"ESTADO", Value("Cobrado")}}),
             {2, UpdateKind::Delete, pk.rows[1], {}},
             modify(3, pk, 0, {{"ESTADO", Value("Cobrado")}})}};
    const auto reply = apply(p, d, -1);
    // Both twins match the old values of rows 1 and 2. Changing either would touch two records, so
    // each is refused and undone by itself, and row 3 is still applied.
    ASSERT_EQ(reply.errorCount, 2);
    EXPECT_EQ(reply.errors[0].rowId, 1);
    EXPECT_NE(reply.errors[0].message.find("2 registros"), std::string::npos);
    EXPECT_EQ(reply.errors[1].rowId, 2);
    // Still two: neither the modify nor the delete left a trace on one of the twins.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM EFECTO WHERE IMPORTE = 100 AND ESTADO = 'Emitido'").asInt(),
        2);
    EXPECT_EQ(scalar("SELECT ESTADO FROM EFECTO WHERE IMPORTE = 50"), Value("Cobrado"));
}

TEST_F(ProviderTest, UpdateOnlyFixedValuesAndRowsDeletedWithTheirParent) {
    addClients(1, 2);
    exec("UPDATE CLIENTE SET NOMBRE = 'C' WHERE ID_CLIENTE = 1");
    auto def = clientes();
    // Allows modifications only, and just of rows whose NOMBRE is 'C' both before and after the
    // change. Client 1 meets this; client 2 is still called 'Cliente 2'.
    def.updateOnly = true;
    def.fixedValues = {{"NOMBRE", Value("C")}};
    Provider p(def);
    auto pk = readAll(p, {{"ID_EMPRESA", Value(1)}});
    Delta d{pk.fields,
            {insert(1, pk,
                    {{"ID_EMPRESA", Value(1)}, {"ID_CLIENTE", Value(9)}, {"NOMBRE", Value("C")}}),
             {2, UpdateKind::Delete, pk.rows[0], {}},
             modify(3, pk, 1, {{"SALDO", Value(1.0)}}),  // NOMBRE is not 'C'
             modify(4, pk, 0, {{"NOMBRE", Value("B")}}), // would leave 'C'
             modify(5, pk, 0, {{"SALDO", Value(2.0)}})}};
    // Four of the five are refused, and the limit of -1 lets the fifth be tried. It is a change to
    // SALDO on client 1 that leaves NOMBRE alone, so it passes and the balance becomes 2.0.
    auto reply = apply(p, d, -1);
    ASSERT_EQ(reply.errorCount, 4);
    EXPECT_EQ(reply.errors[0].message, "Inserts not allowed");
    EXPECT_EQ(reply.errors[1].message, "Deletes not allowed");
    EXPECT_NE(reply.errors[2].message.find("NOMBRE = C"), std::string::npos);
    EXPECT_EQ(reply.errors[3].rowId, 4);
    EXPECT_EQ(scalar("SELECT SALDO FROM CLIENTE WHERE ID_CLIENTE = 1"), Value(2.0));

    // Lines of a header: once the header is gone, deleting a line that went with it is done.
    exec("CREATE TABLE LINEA (ID_EMPRESA INTEGER NOT NULL, ID_CLIENTE INTEGER NOT NULL, "
         "N INTEGER NOT NULL, PRIMARY KEY (ID_EMPRESA, ID_CLIENTE, N))");
    exec("INSERT INTO LINEA VALUES (1, 1, 1)");
    exec("INSERT INTO LINEA VALUES (1, 2, 1)");
    ProviderDef lineas{"prLinea", "SELECT * FROM LINEA ORDER BY ID_CLIENTE", "LINEA"};
    // Names the parent table and the columns that lead to it, so that a missing line can be
    // checked against its header.
    lineas.parentTable = "CLIENTE";
    lineas.parentKey = {"ID_EMPRESA", "ID_CLIENTE"};
    Provider l(lineas);
    pk = readAll(l);
    // Done after reading, so both lines in the delta are already gone when it is applied. Client 1
    // is deleted as well and client 2 stays.
    exec("DELETE FROM LINEA");
    exec("DELETE FROM CLIENTE WHERE ID_CLIENTE = 1");
    reply =
        apply(l,
              {pk.fields,
               {{1, UpdateKind::Delete, pk.rows[0], {}}, {2, UpdateKind::Delete, pk.rows[1], {}}}},
              -1);
    // The first one's parent is gone; the second's parent is there, so it was changed.
    ASSERT_EQ(reply.errorCount, 1);
    EXPECT_EQ(reply.errors[0].rowId, 2);
    EXPECT_EQ(reply.errors[0].code, proto::kRecordChangedCode);
}
