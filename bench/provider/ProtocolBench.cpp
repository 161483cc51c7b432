// Encoding and decoding a large data packet: 100,000 rows of 20 columns of the kinds a
// provider serves (keys, amounts, names, dates, some nulls). Compared with copying the
// same rows in memory, the floor any transfer has to pay.

#include "shared/Protocol.h"

#include <benchmark/benchmark.h>

using namespace valmo;
using namespace valmo::proto;

namespace {

// Builds the packet that all three benchmarks share through reply(). The ten types repeat over the
// 20 columns, so column 12 has the type of column 2.
DataPacket makePacket(int rows) {
    DataPacket p;
    const FieldType types[] = {FieldType::Integer, FieldType::Integer,  FieldType::String,
                               FieldType::Float,   FieldType::DateTime, FieldType::SmallInt,
                               FieldType::String,  FieldType::Float,    FieldType::Integer,
                               FieldType::String};
    for (int c = 0; c < 20; ++c)
        p.fields.push_back({"CAMPO_" + std::to_string(c), types[c % 10], 40, false, false, c < 2});
    p.rows.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        Row row;
        row.reserve(20);
        for (int c = 0; c < 20; ++c) {
            // Picks the type with the same c % 10 as the field list above, so each value matches
            // its column's declared type; change both together.
            switch (types[c % 10]) {
            case FieldType::Integer:
                row.emplace_back(r * 7 + c);
                break;
            case FieldType::SmallInt:
                // The remainder keeps the value inside 16 bits, as r itself goes up to 99999.
                row.emplace_back(std::int16_t(r % 1000));
                break;
            case FieldType::Float:
                row.emplace_back(r * 1.25 + c);
                break;
            case FieldType::DateTime:
                // Days stop at 28, so each month and day pair is a valid date: r = 30 gives 3
                // July.
                row.emplace_back(DateTime{2026, 1 + r % 12, 1 + r % 28, 10, 30});
                break;
            default:
                // Every tenth row has nulls in all its string columns.
                if (r % 10 == 0)
                    row.emplace_back();
                else
                    row.emplace_back("Cliente Peña nº " + std::to_string(r));
            }
        }
        p.rows.push_back(std::move(row));
    }
    return p;
}

const int kRows = 100000;

// The packet is built on the first call and then reused. The benchmarks call this before their
// timed loop, so building it is never measured.
const GetRecordsReply& reply() {
    static const GetRecordsReply r{makePacket(kRows), 0};
    return r;
}

void BM_CopyRows(benchmark::State& state) {
    const auto& r = reply();
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so freeing the rows is timed as well.
        DataPacket copy = r.packet;
        benchmark::DoNotOptimize(copy.rows.data());
    }
    // The counter takes the rows of one pass and scales them by the passes made: 100,000 rows in
    // 50 ms is 2 million rows/s.
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncodeRows(benchmark::State& state) {
    const auto& r = reply();
    Bytes out;
    for (auto _ : state) {
        // appendFrame adds to what is there, so without this the frames would pile up and
        // out.size(), read after the loop, would no longer be the size of one frame.
        out.clear();
        appendFrame(out, r, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frame_MB"] = double(out.size()) / 1e6;
}

void BM_DecodeRows(benchmark::State& state) {
    // Encoded once, ahead of the loop, so only decoding is timed.
    const Bytes frame = encodeFrame(reply(), 1);
    for (auto _ : state) {
        Envelope e = decodeFrame(frame);
        benchmark::DoNotOptimize(&e);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRows)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
