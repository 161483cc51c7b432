// Datasets that fetch their rows in packets over a server cursor.

#include "FakeServer.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace valmo;
using namespace valmo::data;
using namespace valmo::data::test;

namespace {

// ID 1..n, NOMBRE "A", "B", ... , ID_EMPRESA 1 for the first half, 2 for the rest.
proto::DataPacket filas(int n) {
    proto::DataPacket p;
    p.fields = {{"ID", proto::FieldType::Integer, 0, true, false, true},
                {"ID_EMPRESA", proto::FieldType::Integer},
                {"NOMBRE", proto::FieldType::String, 20}};
    for (int i = 1; i <= n; ++i)
        p.rows.push_back({i, i <= n / 2 ? 1 : 2, std::string(1, char('A' + i - 1))});
    return p;
}

struct Packets : ::testing::Test {
    FakeServer server;
    ClientDataSet ds{"FilaCDS"};
    void SetUp() override {
        server.tables["prFila"] = {filas(10), "ID", 1000, "NOMBRE", Value("MAL")};
        ds.ProviderName = "prFila";
        ds.RemoteServer = &server;
        ds.PacketRecords = 3;
    }
    int fetched() const { return int(ds.VisibleRows().size()); }
    // The IDs of the rows fetched so far (RecordCount would fetch the rest).
    std::vector<int> shown() {
        std::vector<int> out;
        for (int p = 0; p < fetched(); ++p)
            out.push_back(int(ds.ValueAt(p, ds["ID"]).asInt()));
        return out;
    }
};

} // namespace

TEST_F(Packets, RowsComeInPacketsAsTheCursorAdvances) {
    ds.Open();
    EXPECT_EQ(fetched(), 3);
    EXPECT_TRUE(ds.HasMoreRows());
    EXPECT_EQ(server.log, std::vector<std::string>{"open 3"});

    std::vector<int> seen, held;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        seen.push_back(ds["ID"].AsInteger());
        held.push_back(fetched());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Each packet came only when the cursor moved past the last row fetched; rows of
    // later packets (which carry no field list) read like the first ones.
    EXPECT_EQ(held, (std::vector<int>{3, 3, 3, 6, 6, 6, 9, 9, 9, 10}));
    EXPECT_EQ(server.log, (std::vector<std::string>{"open 3", "next 3", "next 3", "next 3"}));
    EXPECT_FALSE(ds.HasMoreRows());
    EXPECT_TRUE(server.cursors.empty());
    ds.Next();
    EXPECT_EQ(server.log.size(), 4u);
    ds.Last();
    EXPECT_EQ(ds["NOMBRE"].AsString(), "J");

    // The packets asked for by hand, and MoveBy / RecNo past the rows fetched.
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.GetNextPacket(), 3);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.MoveBy(7), 7);
    EXPECT_EQ(ds["ID"].AsInteger(), 8);
    ds.SetRecNo(10);
    EXPECT_EQ(ds["ID"].AsInteger(), 10);
    EXPECT_EQ(ds.GetNextPacket(), 0);
}

TEST_F(Packets, WhatNeedsEveryRowFetchesTheRest) {
    struct Case {
        const char* name;
        std::function<void(ClientDataSet&)> run;
        bool fetchesAll;
    };
    const Case cases[] = {
        {"Last",
         [](ClientDataSet& d) {
             d.Last();
             EXPECT_EQ(d["ID"].AsInteger(), 10);
         },
         true},
        {"RecordCount", [](ClientDataSet& d) { EXPECT_EQ(d.RecordCount(), 10); }, true},
        {"Locate a later row",
         [](ClientDataSet& d) {
             ASSERT_TRUE(d.Locate("NOMBRE", Value("H")));
             EXPECT_EQ(d["ID"].AsInteger(), 8);
         },
         true},
        {"Locate nothing", [](ClientDataSet& d) { EXPECT_FALSE(d.Locate("ID", Value(99))); }, true},
        {"Locate a fetched row",
         [](ClientDataSet& d) {
             EXPECT_TRUE(d.Locate("ID", Value(2)));
             EXPECT_EQ(d["NOMBRE"].AsString(), "B");
         },
         false},
        {"Lookup a later row",
         [](ClientDataSet& d) { EXPECT_EQ(d.Lookup("ID", Value(9), "NOMBRE"), Value("I")); }, true},
        {"Lookup a fetched row",
         [](ClientDataSet& d) { EXPECT_EQ(d.Lookup("ID", Value(1), "NOMBRE"), Value("A")); },
         false},
        {"Sort",
         [](ClientDataSet& d) {
             d.SetIndexFieldNames("ID_EMPRESA;NOMBRE");
             d.Last();
             EXPECT_EQ(d["NOMBRE"].AsString(), "J");
             EXPECT_EQ(ids(d).size(), 10u);
         },
         true},
        {"Filter",
         [](ClientDataSet& d) {
             d.SetFilter("ID_EMPRESA = 2");
             d.SetFiltered(true);
             EXPECT_EQ(ids(d), (std::vector<int>{6, 7, 8, 9, 10}));
         },
         true},
        {"Filter event",
         [](ClientDataSet& d) {
             d.OnFilterRecord = [](ClientDataSet& x, bool& ok) { ok = x["ID"].AsInteger() > 8; };
             d.SetFiltered(true);
             EXPECT_EQ(ids(d), (std::vector<int>{9, 10}));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet d("FilaCDS");
        d.ProviderName = "prFila";
        d.RemoteServer = &server;
        d.PacketRecords = 3;
        d.Open();
        c.run(d);
        EXPECT_EQ(d.HasMoreRows(), !c.fetchesAll);
        EXPECT_EQ(d.VisibleRows().size() == 10 || d.Filtered(), c.fetchesAll);
        d.Close();
    }
    EXPECT_TRUE(server.cursors.empty());
}

TEST_F(Packets, CloseRefreshAndEmptyReleaseTheCursor) {
    ds.Open();
    ASSERT_EQ(server.cursors.size(), 1u);
    ds.Close();
    EXPECT_TRUE(server.cursors.empty());
    EXPECT_EQ(server.log.back(), "close");

    // A refresh asks again for at least the rows held and keeps the current row.
    ds.Open();
    ds.GetNextPacket();
    ASSERT_TRUE(ds.Locate("ID", Value(5)));
    server.log.clear();
    ds.Refresh();
    EXPECT_EQ(server.log, (std::vector<std::string>{"close", "open 6"}));
    EXPECT_EQ(server.cursors.size(), 1u);
    EXPECT_EQ(ds["ID"].AsInteger(), 5);
    EXPECT_EQ(fetched(), 6);
    ds.EmptyDataSet();
    EXPECT_TRUE(server.cursors.empty());
    EXPECT_FALSE(ds.HasMoreRows());

    // A cursor read to its end closes by itself: nothing to release.
    ds.Close();
    ds.Open();
    ds.FetchAll();
    server.log.clear();
    ds.Close();
    EXPECT_TRUE(server.log.empty());

    // All rows, metadata only, and packets inside a save keep no cursor.
    for (int n : {-1, 0, 3}) {
        SCOPED_TRACE(n);
        if (n == 3) server.journal.Begin();
        ds.PacketRecords = n;
        ds.Open();
        EXPECT_FALSE(ds.HasMoreRows());
        EXPECT_EQ(fetched(), n == 0 ? 0 : 10);
        ds.Close();
    }
    server.journal.Commit();
    EXPECT_TRUE(server.cursors.empty());
}

TEST_F(Packets, ChangesToFetchedRowsSurviveLaterPackets) {
    ds.Open();
    ds.Edit();
    ds["NOMBRE"] = "Uno";
    ds.Post();
    ds.Next();
    ds.Delete(); // ID 2
    ds.Append();
    ds["ID"] = -3;
    ds["ID_EMPRESA"] = 1;
    ds["NOMBRE"] = "Nueva";
    ds.Post();
    ds.Last();
    EXPECT_FALSE(ds.HasMoreRows());
    EXPECT_EQ(ds.ChangeCount(), 3);
    EXPECT_EQ(ids(ds), (std::vector<int>{1, 3, -3, 4, 5, 6, 7, 8, 9, 10}));
    ds.First();
    EXPECT_EQ(ds["NOMBRE"].AsString(), "Uno");
    EXPECT_EQ(ds["NOMBRE"].OldValue(), Value("A"));
    EXPECT_EQ(ds.GetDelta().rows.size(), 3u);

    // Applying reads the rest first (read later, it could bring back what the save
    // writes), then sends the changes.
    ds.Close();
    ds.Open();
    ds.Edit();
    ds["NOMBRE"] = "Otra";
    ds.Post();
    server.log.clear();
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(server.log, (std::vector<std::string>{"next -1", "apply"}));
    EXPECT_EQ(fetched(), 10);
    EXPECT_EQ(server.tables["prFila"].packet.rows[0][2], Value("Otra"));
}

TEST_F(Packets, ADetailKeepsOneCursorForItsCurrentMaster) {
    ClientDataSet master("EmpresaCDS");
    master.AddField("ID_EMPRESA", FieldType::Integer);
    master.CreateDataSet();
    addRow(master, {1});
    addRow(master, {2});
    master.First();
    ds.PacketRecords = 2;
    ds.SetMasterSource(&master, "ID_EMPRESA", "ID_EMPRESA");
    ds.Open();
    EXPECT_EQ(shown(), (std::vector<int>{1, 2}));
    ds.Next();
    ds.Next();
    EXPECT_EQ(ds["ID"].AsInteger(), 3);
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 4}));

    // Another master: the first one's remaining rows come in, then its own cursor opens.
    server.log.clear();
    master.Next();
    EXPECT_EQ(server.log, (std::vector<std::string>{"next -1", "open 2"}));
    EXPECT_EQ(shown(), (std::vector<int>{6, 7}));
    EXPECT_TRUE(ds.HasMoreRows());
    master.First();
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 4, 5}));
    // The open cursor is the other master's: nothing of it belongs here.
    ds.Last();
    EXPECT_EQ(ds["ID"].AsInteger(), 5);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(server.log.size(), 2u);
    master.Next();
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(shown(), (std::vector<int>{6, 7, 8, 9, 10}));
}

// A dataset that wants every row takes a long answer in pieces, all of them before it opens.
TEST(WholeFetch, ALongAnswerComesInPiecesAndWhole) {
    FakeServer server;
    proto::DataPacket p = filas(0);
    for (int i = 1; i <= 25000; ++i)
        p.rows.push_back({i, 1, std::string("N")});
    server.tables["prFila"] = {p, "ID", 1000, "NOMBRE", Value("MAL")};
    ClientDataSet ds{"FilaCDS"};
    ds.ProviderName = "prFila";
    ds.RemoteServer = &server;
    ds.Open();
    EXPECT_EQ(server.log,
              (std::vector<std::string>{"open 10000", "next 10000", "next 10000"}));
    EXPECT_FALSE(ds.HasMoreRows());
    ASSERT_EQ(ds.VisibleRows().size(), 25000u);
    EXPECT_EQ(ds.ValueAt(0, ds["ID"]).asInt(), 1);
    EXPECT_EQ(ds.ValueAt(24999, ds["ID"]).asInt(), 25000);
}
