// The provider engine against the database layer alone, in one process: reading
// 100,000 rows of 20 columns (with and without encoding and decoding the packet), and
// applying 10,000 inserted rows against the same inserts done by hand.
// Usage: bench_provider [rows] [inserts]

#include "server/provider/Provider.h"
#include "tests/common/TestDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace valmo;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The inserts name no columns, so the order and number of columns here must agree with rowValues
// and with the 20 markers in kInsert.
const char* kCreate =
    "CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, C1 INTEGER, C2 VARCHAR(40), "
    "C3 DOUBLE PRECISION, C4 DATE, C5 SMALLINT, C6 VARCHAR(40), C7 NUMERIC(15,2), "
    "C8 INTEGER, C9 VARCHAR(60), C10 INTEGER, C11 VARCHAR(40), C12 DOUBLE PRECISION, "
    "C13 DATE, C14 SMALLINT, C15 VARCHAR(40), C16 NUMERIC(15,2), C17 INTEGER, "
    "C18 VARCHAR(60), C19 CHAR(1))";

// Gives one row in the table's column order. The first value is the primary key, so callers must
// use ranges of i that don't overlap. The day stays within 1 to 28, valid in any month.
std::vector<Value> rowValues(int i) {
    const std::string name = "Cliente Peña nº " + std::to_string(i);
    const DateTime d{2026, 1 + i % 12, 1 + i % 28, 10, 30};
    return {Value(i),        Value(i * 7),    Value(name),
            Value(i * 1.25), Value(d),        Value(std::int16_t(i % 1000)),
            Value(name),     Value(i * 0.5),  Value(i),
            Value(name),     Value(i),        Value(name),
            Value(i * 2.5),  Value(d),        Value(std::int16_t(i % 7)),
            Value(name),     Value(i * 0.25), Value(i),
            Value(name),     Value("S")};
}

const char* kInsert = "INSERT INTO BENCH VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                      "?, ?, ?, ?, ?)";

} // namespace

// Loads the table, times the reads, then the inserts. The reads come first, so they see just the
// loaded rows, and the fields the provider returns are used again to build the delta.
int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int inserts = argc > 2 ? std::atoi(argv[2]) : 10000;
    test::TestDatabase tdb(false);
    auto& db = tdb.db();
    {
        // The table is committed in its own transaction before the next one opens a statement on
        // it.
        db::Transaction tr(db);
        db.executeImmediate(tr, kCreate);
        tr.commit();
    }
    {
        db::Transaction tr(db);
        // One statement serves all the rows and only its parameters change; positions start at 0.
        // This load, with keys 1 to `rows`, is not timed.
        db::Statement st(tr, kInsert);
        for (int i = 1; i <= rows; ++i) {
            const auto v = rowValues(i);
            for (std::size_t k = 0; k < v.size(); ++k)
                st.setParam(k, v[k]);
            st.execute();
        }
        tr.commit();
    }

    // Reading.
    auto t0 = Clock::now();
    std::size_t direct = 0;
    {
        db::Transaction tr(db, {true});
        db::Statement st(tr, "SELECT * FROM BENCH");
        st.execute();
        // Rows are kept, not just counted, because the provider's reply also holds them all in
        // memory. The block closes before the clock is read, so freeing them is part of the direct
        // time.
        std::vector<std::vector<Value>> all;
        while (st.fetch())
            all.push_back(st.row());
        direct = all.size();
    }
    const double directMs = msSince(t0);

    provider::Provider p({"prBench", "SELECT * FROM BENCH", "BENCH"});
    provider::CursorTable cursors;
    t0 = Clock::now();
    // Asks for all the rows in one reply, to match the full read above.
    auto reply = cursors.open(p, db, nullptr, {}, proto::kAllRows);
    const double providerMs = msSince(t0);
    t0 = Clock::now();
    const Bytes frame = proto::encodeFrame(reply, 1);
    const double encodeMs = msSince(t0);
    t0 = Clock::now();
    const auto decoded = proto::decodeFrame(frame);
    const double decodeMs = msSince(t0);
    // Both the reply and its decoded copy must have as many rows as the direct read; otherwise the
    // ratios would compare different amounts of work, so the run stops with code 1.
    if (reply.packet.rows.size() != direct ||
        std::get<proto::GetRecordsReply>(decoded.message).packet.rows.size() != direct) {
        std::fprintf(stderr, "row counts differ\n");
        return 1;
    }
    const double wholeMs = providerMs + encodeMs + decodeMs;
    std::printf("read %zu rows x 20 columns\n", direct);
    std::printf("  direct database read     %9.1f ms\n", directMs);
    std::printf("  provider (GetRecords)    %9.1f ms  ratio %.2f\n", providerMs,
                providerMs / directMs);
    std::printf("  encode packet            %9.1f ms  (%.1f MB)\n", encodeMs,
                double(frame.size()) / 1e6);
    std::printf("  decode packet            %9.1f ms\n", decodeMs);
    std::printf("  provider+encode+decode   %9.1f ms  ratio %.2f\n", wholeMs, wholeMs / directMs);

    // Applying inserts.
    proto::Delta delta;
    // The fields come from SELECT *, in table order, so the values of rowValues can be added by
    // position.
    delta.fields = reply.packet.fields;
    for (int i = 0; i < inserts; ++i) {
        proto::DeltaRow r{i, proto::UpdateKind::Insert, {}, {}};
        // Keys follow the loaded ones: 100001 to 110000 with the defaults. The delta is complete
        // before the clock starts, so building it isn't charged to the provider.
        for (auto& v : rowValues(rows + 1 + i))
            r.newValues.emplace_back(std::move(v));
        delta.rows.push_back(std::move(r));
    }
    t0 = Clock::now();
    {
        db::Transaction tr(db);
        db::Statement st(tr, kInsert);
        for (int i = 0; i < inserts; ++i) {
            // Skips the keys reserved for the delta, giving 110001 to 120000 by default. These
            // rows are committed first, and sharing keys would make the provider's inserts break
            // the primary key. Unlike the delta, the values are made inside the timed loop.
            const auto v = rowValues(rows + 1 + inserts + i);
            for (std::size_t k = 0; k < v.size(); ++k)
                st.setParam(k, v[k]);
            st.execute();
        }
        // The commit is inside the timed part here and in the provider's run, so both pay for it.
        tr.commit();
    }
    const double directInsMs = msSince(t0);
    t0 = Clock::now();
    {
        db::Transaction tr(db);
        const auto r = p.applyUpdates(tr, delta, 0);
        // On an error the function returns before the commit below, and prints the first message
        // only.
        if (r.errorCount) {
            std::fprintf(stderr, "apply failed: %s\n", r.errors[0].message.c_str());
            return 1;
        }
        tr.commit();
    }
    const double applyMs = msSince(t0);
    std::printf("insert %d rows x 20 columns\n", inserts);
    std::printf("  direct inserts           %9.1f ms\n", directInsMs);
    std::printf("  provider (ApplyUpdates)  %9.1f ms  ratio %.2f\n", applyMs,
                applyMs / directInsMs);
    return 0;
}
