#include "FakeServer.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace valmo;
using namespace valmo::data;
using namespace valmo::data::test;

namespace {

proto::DataPacket clientes() {
    proto::DataPacket p;
    p.fields = {{"ID_CLIENTE", proto::FieldType::Integer, 0, true, false, true},
                {"ID_EMPRESA", proto::FieldType::Integer},
                {"NOMBRE", proto::FieldType::String, 40},
                {"SALDO", proto::FieldType::Float}};
    p.rows = {{1, 1, "Ana", 10.0}, {2, 1, "Luis", 20.0}, {3, 2, "Eva", 30.0}};
    return p;
}

struct ChangeLog : ::testing::Test {
    FakeServer server;
    ClientDataSet ds{"ClienteCDS"};
    void SetUp() override {
        server.tables["prCliente"] = {clientes(), "ID_CLIENTE", 1000, "NOMBRE", Value("MAL")};
        ds.ProviderName = "prCliente";
        ds.RemoteServer = &server;
        ds.Open();
    }
};

} // namespace

TEST_F(ChangeLog, OpenFromProviderWithParamsAndMetadataOnly) {
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_TRUE(ds["ID_CLIENTE"].InKey);
    EXPECT_TRUE(ds["ID_CLIENTE"].Required);
    EXPECT_EQ(ds["NOMBRE"].Size(), 40);
    ds.Close();
    ds.ParamByName("ID_EMPRESA") = 2;
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Eva");
    ds.Close();
    ds.PacketRecords = 0;
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.FieldCount(), 4);
    // A field defined in code but missing from the provider is an error.
    ClientDataSet other("Otro");
    other.AddField("NO_EXISTE", FieldType::Integer);
    other.ProviderName = "prCliente";
    other.RemoteServer = &server;
    EXPECT_THROW(other.Open(), EDatabaseError);
    EXPECT_FALSE(other.Active());
}

TEST_F(ChangeLog, StatusCountDeltaCancelAndRevert) {
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.Edit();
    ds["NOMBRE"] = "Ana María";
    ds.Post();
    ds.Edit();
    ds["SALDO"] = 11.0;
    ds.Post(); // the same row twice is one change
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Modified);
    EXPECT_EQ(ds["NOMBRE"].OldValue(), Value("Ana"));
    ds.Next();
    ds.Delete();
    ds.Append();
    ds["ID_CLIENTE"] = -3;
    ds["NOMBRE"] = "Nuevo";
    ds.Post();
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Inserted);
    EXPECT_EQ(ds.ChangeCount(), 3);

    const proto::Delta d = ds.GetDelta();
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[0].kind, proto::UpdateKind::Modify);
    EXPECT_EQ(d.rows[0].oldValues[2], Value("Ana"));
    EXPECT_EQ(d.rows[0].newValues[2], std::optional<Value>(Value("Ana María")));
    EXPECT_EQ(d.rows[0].newValues[1], std::nullopt); // unchanged
    EXPECT_EQ(d.rows[1].kind, proto::UpdateKind::Delete);
    EXPECT_EQ(d.rows[1].oldValues[0], Value(2));
    EXPECT_EQ(d.rows[2].kind, proto::UpdateKind::Insert);
    EXPECT_EQ(d.rows[2].newValues[2], std::optional<Value>(Value("Nuevo")));

    // Reverting the new row drops it; cancelling the rest restores all.
    ds.RevertRecord();
    EXPECT_EQ(ds.ChangeCount(), 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.CancelUpdates();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ids(ds, "ID_CLIENTE"), (std::vector<int>{1, 2, 3}));
    ds.First();
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Ana");
    EXPECT_DOUBLE_EQ(ds["SALDO"].AsFloat(), 10);
    // An edit that changes nothing is no change.
    ds.Edit();
    ds["NOMBRE"] = "Ana";
    ds.Post();
    EXPECT_EQ(ds.ChangeCount(), 0);

    // A row reverted and changed again is logged again, once, after the others.
    for (const int saldo : {12, 13}) {
        ds.First();
        ds.Edit();
        ds["SALDO"] = double(saldo);
        ds.Post();
        if (saldo == 12) {
            ds.Last();
            ds.Edit();
            ds["SALDO"] = 31.0;
            ds.Post();
            ds.First();
            ds.RevertRecord();
        }
    }
    const proto::Delta again = ds.GetDelta();
    ASSERT_EQ(again.rows.size(), 2u);
    EXPECT_EQ(again.rows[0].oldValues[0], Value(3));
    EXPECT_EQ(again.rows[1].oldValues[0], Value(1));
    EXPECT_EQ(again.rows[1].newValues[3], std::optional<Value>(Value(13.0)));

    // A row reverted out of the filter is only hidden: lifting the filter shows it again.
    ds.CancelUpdates();
    ds.SetFilter("SALDO > 15");
    ds.SetFiltered(true);
    ASSERT_TRUE(ds.Locate("ID_CLIENTE", Value(2)));
    ds.Edit();
    ds["SALDO"] = 5.0;
    ds.Post();
    ds.SetFiltered(false);
    ds.SetFilter("SALDO < 15");
    ds.SetFiltered(true);
    ASSERT_TRUE(ds.Locate("ID_CLIENTE", Value(2)));
    ds.RevertRecord();
    EXPECT_EQ(ids(ds, "ID_CLIENTE"), (std::vector<int>{1}));
    ds.SetFiltered(false);
    EXPECT_EQ(ids(ds, "ID_CLIENTE"), (std::vector<int>{1, 2, 3}));
}

TEST_F(ChangeLog, ApplyWithARefusedRowKeepsItAndReportsIt) {
    ds.Edit();
    ds["SALDO"] = 15.0;
    ds.Post();
    ds.Append();
    ds["ID_CLIENTE"] = -3;
    ds["ID_EMPRESA"] = 1;
    ds["NOMBRE"] = "MAL"; // the fake server refuses this one
    ds.Post();
    ds.Append();
    ds["ID_CLIENTE"] = -3;
    ds["ID_EMPRESA"] = 1;
    ds["NOMBRE"] = "Bien";
    ds.Post();

    // Nothing tolerated: nothing is kept, everything stays pending.
    std::vector<std::string> seen;
    ds.OnReconcileError = [&](ClientDataSet& d, const EReconcileError& e, proto::UpdateKind k) {
        seen.push_back(d["NOMBRE"].AsString() + "|" + std::to_string(e.ErrorCode()) + "|" +
                       e.what() + "|" + std::to_string(int(k)));
        return ReconcileAction::Skip;
    };
    EXPECT_EQ(ds.ApplyUpdates(0), 1);
    EXPECT_EQ(ds.ChangeCount(), 3);
    EXPECT_EQ(server.tables["prCliente"].packet.rows.size(), 3u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "MAL|335544665|violation of PRIMARY or UNIQUE KEY constraint|1");

    // Try all: the good rows are kept and leave the log, the refused one stays.
    EXPECT_EQ(ds.ApplyUpdates(-1), 1);
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Inserted); // the cursor is on the refused row
    EXPECT_EQ(ds["NOMBRE"].AsString(), "MAL");
    // The new row already carries the key the server gave it.
    EXPECT_TRUE(ds.Locate("NOMBRE", "Bien"));
    EXPECT_EQ(ds["ID_CLIENTE"].AsInteger(), 1000);
    EXPECT_THROW(ds.Refresh(), EDatabaseError); // pending changes
    // Cancel from the handler undoes the refused row.
    ds.OnReconcileError = [](ClientDataSet&, const EReconcileError&, proto::UpdateKind) {
        return ReconcileAction::Cancel;
    };
    EXPECT_EQ(ds.ApplyUpdates(-1), 1);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_FALSE(ds.Locate("NOMBRE", "MAL"));
}

TEST_F(ChangeLog, ChangedByAnotherUserAndRefreshAfterApply) {
    ds.SetIndexFieldNames("ID_CLIENTE");
    ds.Last();
    ds.Edit();
    ds["NOMBRE"] = "Eva Mª";
    ds.Post();
    // Another user deleted the row meanwhile.
    server.tables["prCliente"].packet.rows.pop_back();
    int code = 0;
    ds.OnReconcileError = [&](ClientDataSet&, const EReconcileError& e, proto::UpdateKind) {
        code = e.ErrorCode();
        return ReconcileAction::Cancel;
    };
    EXPECT_EQ(ds.ApplyUpdates(-1), 1);
    EXPECT_EQ(code, proto::kRecordChangedCode);

    ds.Append();
    ds["ID_CLIENTE"] = -3;
    ds["NOMBRE"] = "Nueva";
    ds.Post();
    EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    ds.Refresh();
    EXPECT_EQ(ids(ds, "ID_CLIENTE"), (std::vector<int>{1, 2, 1000}));
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Nueva"); // kept on the row by its key
}

// A save applied through the connection (not ApplyUpdates) is merged with the values the
// database gave the new rows: they leave the log, keep their place in a sorted view and are
// found by their new key, with nothing read again.
TEST_F(ChangeLog, MergeAfterASaveTakesTheKeysTheDatabaseGave) {
    ds.SetIndexFieldNames("ID_CLIENTE");
    ds.SetFilterKey("ID_EMPRESA", [] { return std::vector<Value>{Value(1)}; });
    ds.SetFiltered(true);
    ds.First();
    ds.Edit();
    ds["SALDO"] = 12.0;
    ds.Post();
    ds.Append();
    ds["ID_CLIENTE"] = -3;
    ds["ID_EMPRESA"] = 1;
    ds["NOMBRE"] = "Nueva";
    ds.Post();
    EXPECT_EQ(ids(ds, "ID_CLIENTE"), (std::vector<int>{-3, 1, 2}));
    const proto::ApplyUpdatesReply r = server.ApplyUpdates("prCliente", ds.GetDelta(), -1);
    ASSERT_EQ(r.refreshed.size(), 1u);
    server.log.clear();
    ds.MergeChangeLog(r.refreshed);
    EXPECT_TRUE(server.log.empty());
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ids(ds, "ID_CLIENTE"), (std::vector<int>{1, 2, 1000}));
    EXPECT_EQ(ds["ID_CLIENTE"].AsInteger(), 1000); // still on the new row
    EXPECT_EQ(ds.Lookup("ID_CLIENTE", Value(1000), "NOMBRE"), Value("Nueva"));
    EXPECT_TRUE(ds.Locate("ID_CLIENTE", Value(1)));
    EXPECT_DOUBLE_EQ(ds["SALDO"].AsFloat(), 12);
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Unmodified);
}

TEST_F(ChangeLog, TwoDatasetsOverOneProvider) {
    ClientDataSet copia("cClienteCDS");
    copia.ProviderName = "prCliente";
    copia.RemoteServer = &server;
    copia.ReadOnly = true;
    copia.Open();
    ds.Edit();
    ds["NOMBRE"] = "Ana B.";
    ds.Post();
    EXPECT_EQ(copia["NOMBRE"].AsString(), "Ana"); // each holds its own rows
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    copia.Refresh();
    EXPECT_EQ(copia["NOMBRE"].AsString(), "Ana B.");
    EXPECT_THROW(copia.Edit(), EDatabaseError);
}

TEST_F(ChangeLog, DetailFetchedWithMasterValuesOncePerKey) {
    proto::DataPacket emp;
    emp.fields = {{"ID_EMPRESA", proto::FieldType::Integer}};
    emp.rows = {{1}, {2}, {3}};
    server.tables["prEmpresa"] = {emp, "", 0, "", Value()};
    ClientDataSet master("EmpresaCDS");
    master.ProviderName = "prEmpresa";
    master.RemoteServer = &server;
    master.Open();

    ClientDataSet detail("ClienteCDS2");
    detail.ProviderName = "prCliente";
    detail.RemoteServer = &server;
    detail.SetIndexFieldNames("ID_EMPRESA;ID_CLIENTE");
    detail.SetMasterSource(&master, "ID_EMPRESA");
    server.getRecordsCalls = 0;
    detail.Open();
    EXPECT_EQ(ids(detail, "ID_CLIENTE"), (std::vector<int>{1, 2}));
    ASSERT_EQ(server.paramsSeen.back().size(), 1u);
    EXPECT_EQ(server.paramsSeen.back()[0].name, "ID_EMPRESA");
    EXPECT_EQ(server.paramsSeen.back()[0].value, Value(1));
    detail.Edit();
    detail["NOMBRE"] = "Pendiente";
    detail.Post();
    master.Next();
    EXPECT_EQ(ids(detail, "ID_CLIENTE"), (std::vector<int>{3}));
    master.Next();
    EXPECT_TRUE(detail.IsEmpty());
    master.First();
    // Back on a master already fetched: no new request, pending changes kept.
    EXPECT_EQ(server.getRecordsCalls, 3);
    EXPECT_EQ(detail["NOMBRE"].AsString(), "Pendiente");
    EXPECT_EQ(detail.ChangeCount(), 1);
    detail.Append();
    EXPECT_EQ(detail["ID_EMPRESA"].AsInteger(), 1);
    detail.Cancel();

    // A detail that fetches no rows never asks for them, however the master moves;
    // its new rows still take the master's key.
    ClientDataSet nuevos("AsientoCDS");
    nuevos.ProviderName = "prCliente";
    nuevos.RemoteServer = &server;
    nuevos.PacketRecords = 0;
    nuevos.SetMasterSource(&master, "ID_EMPRESA");
    nuevos.Open();
    const int calls = server.getRecordsCalls;
    master.Next();
    master.Next();
    EXPECT_EQ(server.getRecordsCalls, calls);
    EXPECT_TRUE(nuevos.IsEmpty());
    nuevos.Append();
    EXPECT_EQ(nuevos["ID_EMPRESA"].AsInteger(), 3);
    nuevos["ID_CLIENTE"] = -3;
    nuevos.Post();
    EXPECT_EQ(nuevos.ChangeCount(), 1);
}

TEST_F(ChangeLog, ARolledBackSaveLeavesEveryChangePending) {
    proto::DataPacket lineas;
    lineas.fields = {{"ID_LINEA", proto::FieldType::Integer, 0, true, false, true},
                     {"TEXTO", proto::FieldType::String, 20}};
    lineas.rows = {{1, "uno"}};
    server.tables["prLinea"] = {lineas, "ID_LINEA", 500, "TEXTO", Value("MAL")};
    ClientDataSet detalle("LineaCDS");
    detalle.ProviderName = "prLinea";
    detalle.RemoteServer = &server;
    detalle.Open();

    ds.Edit();
    ds["NOMBRE"] = "Ana 2";
    ds.Post();
    ds.Append();
    ds["ID_CLIENTE"] = -3;
    ds["NOMBRE"] = "Nuevo";
    ds.Post();
    detalle.Append();
    detalle["ID_LINEA"] = -3;
    detalle["TEXTO"] = "MAL";
    detalle.Post();

    // The save road: the first dataset goes through and is re-read, the second fails.
    server.journal.Begin();
    EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    ds.Refresh();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(detalle.ApplyUpdates(-1), 1);
    server.journal.Rollback();

    EXPECT_EQ(ds.ChangeCount(), 2);
    EXPECT_TRUE(ds.Locate("NOMBRE", "Nuevo"));
    EXPECT_EQ(ds["ID_CLIENTE"].AsInteger(), -3);
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Inserted);
    ds.First();
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Ana 2");
    EXPECT_EQ(ds["NOMBRE"].OldValue(), Value("Ana"));
    EXPECT_EQ(detalle.ChangeCount(), 1);

    // Saved again after the fix, everything goes and stays.
    detalle.Last();
    detalle.Edit();
    detalle["TEXTO"] = "bien";
    detalle.Post();
    server.journal.Begin();
    EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    EXPECT_EQ(detalle.ApplyUpdates(-1), 0);
    server.journal.Commit();
    EXPECT_EQ(ds.ChangeCount() + detalle.ChangeCount(), 0);
}

TEST_F(ChangeLog, ANewRowStoredAtOnceFromItsNewRecordHandler) {
    // The immediate save of master tables: defaults, post, apply, re-read, last row.
    ds.SetIndexFieldNames("ID_CLIENTE");
    ds.OnNewRecord = [&](ClientDataSet& d) {
        d["ID_CLIENTE"] = -3;
        d["ID_EMPRESA"] = 1;
        d["NOMBRE"] = "??";
        server.journal.Begin();
        d.Post();
        if (d.ApplyUpdates(-1) == 0) {
            d.Refresh();
            server.journal.Commit();
        } else {
            server.journal.Rollback();
        }
        d.Last();
    };
    ds.Append();
    EXPECT_EQ(ds.State(), DataSetState::Browse);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds["ID_CLIENTE"].AsInteger(), 1000);
    EXPECT_EQ(ds["NOMBRE"].AsString(), "??");
    EXPECT_EQ(ds.RecNo(), ds.RecordCount());
    // The user then edits a stored row.
    ds.Edit();
    ds["NOMBRE"] = "Nueva";
    ds.Post();
    EXPECT_EQ(ds.GetUpdateStatus(), UpdateStatus::Modified);
}
