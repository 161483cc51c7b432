// Client dataset against the same work written by hand over a std::vector of structs:
// sort by two fields, a filter expression, locate by key, and memory per row.
// Prints each figure and its ratio; the target is within 3x. Also a detail filter
// through its record event alone against the keyed filter.

#include "client/data/ClientDataSet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace valmo;
using namespace valmo::data;

namespace {

constexpr int kRows = 100000;

// The hand-written counterpart of a dataset row: eight integers, six amounts, two dates held as
// day numbers and four texts, in the same order as the dataset's columns.
struct Row {
    int id, empresa, ejercicio, canal, centro, cliente, tipo, estado;
    double importe, base, iva, retencion, total, cambio;
    double fecha, vencimiento;
    std::string nombre, concepto, documento, cuenta;
};

// Best time of work in milliseconds. prepare runs before each repetition outside the clock and
// restores the starting state, without which later repetitions could find their work already done.
double bestOf(int reps, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e99;
    for (int i = 0; i < reps; ++i) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// Prints a pair of times with the dataset's as a multiple of the vector's: 30 ms against 10 ms is
// a ratio of 3.00.
void report(const char* what, double ours, double plain) {
    std::printf("%-34s dataset %9.3f ms   vector %9.3f ms   ratio %5.2f\n", what, ours, plain,
                ours / plain);
}

} // namespace

int main() {
    // The fixed seed makes the data the same from run to run, so figures can be compared.
    std::mt19937 rng(42);
    std::vector<Row> rows(kRows);
    std::vector<int> ids(kRows);
    for (int i = 0; i < kRows; ++i)
        ids[i] = i + 1;
    // The ids are 1 to kRows, each used once. Shuffling them separates the key from the position,
    // so a search by id can't profit from the row order.
    std::shuffle(ids.begin(), ids.end(), rng);
    const char* const names[] = {"Martínez", "García", "López",   "Sánchez", "Pérez",
                                 "Gómez",    "Martín", "Jiménez", "Ruiz",    "Hernández"};
    for (int i = 0; i < kRows; ++i) {
        Row& r = rows[i];
        r.id = ids[i];
        r.empresa = 1;
        r.ejercicio = 2024;
        r.canal = int(rng() % 10);
        r.centro = int(rng() % 50);
        r.cliente = int(rng() % 5000);
        r.tipo = int(rng() % 4);
        r.estado = int(rng() % 3);
        r.importe = double(rng() % 1000000) / 100;
        r.base = r.importe / 1.21;
        // Taken as the difference so that base and iva add up to the amount: 121.00 splits into
        // 100.00 and 21.00.
        r.iva = r.importe - r.base;
        r.retencion = 0;
        r.total = r.importe;
        r.cambio = 1;
        r.fecha = 45000 + double(rng() % 365);
        r.vencimiento = r.fecha + 30;
        r.nombre = std::string(names[rng() % 10]) + " " + std::to_string(rng() % 1000);
        r.concepto = "Factura " + std::to_string(r.id);
        r.documento = "F-" + std::to_string(r.id);
        r.cuenta = "430" + std::to_string(1000000 + r.cliente);
    }

    // The same rows in a dataset.
    proto::DataPacket p;
    using FT = proto::FieldType;
    // The columns are added in the order of the row lists below; values are matched by position,
    // so the two must change together.
    for (const char* n : {"ID", "ID_EMPRESA", "ID_EJERCICIO", "ID_CANAL", "ID_CENTRO", "ID_CLIENTE",
                          "TIPO", "ESTADO"})
        p.fields.push_back({n, FT::Integer});
    for (const char* n : {"IMPORTE", "BASE", "IVA", "RETENCION", "TOTAL", "CAMBIO"})
        p.fields.push_back({n, FT::Float});
    for (const char* n : {"FECHA", "VENCIMIENTO"})
        p.fields.push_back({n, FT::DateTime});
    for (const char* n : {"NOMBRE", "CONCEPTO", "DOCUMENTO", "CUENTA"})
        p.fields.push_back({n, FT::String, 80});
    double raw = 0;
    p.rows.reserve(kRows);
    for (const Row& r : rows) {
        p.rows.push_back({r.id,
                          r.empresa,
                          r.ejercicio,
                          r.canal,
                          r.centro,
                          r.cliente,
                          r.tipo,
                          r.estado,
                          r.importe,
                          r.base,
                          r.iva,
                          r.retencion,
                          r.total,
                          r.cambio,
                          DateTime::fromOADate(r.fecha),
                          DateTime::fromOADate(r.vencimiento),
                          r.nombre,
                          r.concepto,
                          r.documento,
                          r.cuenta});
        // The bare size of the values: 32 bytes of integers, 48 of amounts and 16 of dates, 96 in
        // all, plus the characters of the four texts. The memory ratio at the end divides by this,
        // leaving out the overhead of the string objects.
        raw += 8 * 4 + 6 * 8 + 2 * 8 +
               double(r.nombre.size() + r.concepto.size() + r.documento.size() + r.cuenta.size());
    }
    ClientDataSet ds("Bench");
    ds.OpenFromPacket(p);
    // The dataset has been filled, so the packet's own rows are dropped before the measurements.
    p = {};

    std::printf("%d rows of %d columns\n", kRows, ds.FieldCount());

    // Sort by two fields.
    std::vector<std::uint32_t> idx(kRows);
    // Sorts row numbers and leaves the rows in place. The numbers return to row order before each
    // repetition, because sorting an already sorted list would be quicker.
    const double sortPlain = bestOf(
        5,
        [&] {
            for (int i = 0; i < kRows; ++i)
                idx[i] = i;
        },
        [&] {
            std::stable_sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
                const Row &x = rows[a], &y = rows[b];
                if (x.canal != y.canal) return x.canal < y.canal;
                return x.nombre < y.nombre;
            });
        });
    // Removing the index in the untimed step gives each timed call a sort to do.
    const double sortOurs = bestOf(
        5, [&] { ds.SetIndexFieldNames(""); }, [&] { ds.SetIndexFieldNames("ID_CANAL;NOMBRE"); });
    report("sort by ID_CANAL;NOMBRE", sortOurs, sortPlain);
    // Back to no index, so the filters below don't also maintain the sorted order.
    ds.SetIndexFieldNames("");

    // Filter expression.
    std::vector<std::uint32_t> hits;
    // About 12,700 of the 100,000 rows should pass: two channels of ten, 95% of the amounts and
    // two states of three.
    const double filterPlain = bestOf(
        10, [&] { hits.clear(); },
        [&] {
            for (int i = 0; i < kRows; ++i) {
                const Row& r = rows[i];
                if ((r.canal == 3 || r.canal == 5) && r.importe > 500 && r.estado != 0)
                    hits.push_back(i);
            }
        });
    ds.SetFilter("(ID_CANAL = 3 OR ID_CANAL = 5) AND IMPORTE > 500 AND ESTADO <> 0");
    // Switched off outside the clock, so what is timed is the change from unfiltered to filtered.
    const double filterOurs = bestOf(
        10, [&] { ds.SetFiltered(false); }, [&] { ds.SetFiltered(true); });
    report("filter expression", filterOurs, filterPlain);
    // The two counts should agree; a difference would mean that the expression and the
    // hand-written condition select different rows.
    std::printf("  (%zu rows pass by hand, %d in the dataset)\n", hits.size(), ds.RecordCount());
    ds.SetFiltered(false);

    // Results are added to a volatile, which obliges the compiler to carry out the loops that
    // produce them.
    volatile long sink = 0;

    // A detail filter re-applied for one client after another (20 keys): the record event
    // alone passes over every row; with a keyed filter it sees only the client's rows.
    {
        int actual = 0;
        std::vector<int> clientes;
        for (int i = 0; i < 20; ++i)
            clientes.push_back(int(rng() % 5000));
        // The event reads actual by reference, so changing that variable is enough to aim the
        // filter at another client.
        ds.OnFilterRecord = [&](ClientDataSet& d, bool& accept) {
            accept = d["ID_CLIENTE"].AsInteger() == actual;
        };
        auto cadaCliente = [&] {
            for (int c : clientes) {
                actual = c;
                ds.SetFiltered(true);
                sink = sink + ds.RecordCount();
            }
        };
        const double evento = bestOf(
            3, [] {}, cadaCliente);
        // The key is a function and not a fixed value, so it too follows actual. The record event
        // stays attached, and both ask for the same client.
        ds.SetFilterKey("ID_CLIENTE", [&] { return std::vector<Value>{actual}; });
        const double clave = bestOf(
            3, [] {}, cadaCliente);
        std::printf("%-34s event %9.3f ms   keyed %9.3f ms   ratio %5.2f\n",
                    "detail filter (20 keys)", evento, clave, evento / clave);
        // Both functions refer to actual, which ends with this block, so they are detached here
        // before the dataset is used again.
        ds.SetFilterKey("", {});
        ds.OnFilterRecord = nullptr;
        ds.SetFiltered(false);
    }

    // Locate by key.
    std::vector<int> keys;
    // The remainder runs from 0 to 99,999 and the ids from 1 to 100,000, so adding 1 makes each
    // key one that exists.
    for (int i = 0; i < 200; ++i)
        keys.push_back(int(rng() % kRows) + 1);
    // A linear search, which on shuffled ids passes over about half the rows per key.
    const double locatePlain = bestOf(
        3, [] {},
        [&] {
            for (int k : keys) {
                auto it =
                    std::find_if(rows.begin(), rows.end(), [k](const Row& r) { return r.id == k; });
                sink = sink + (it - rows.begin());
            }
        });
    // Locate moves the dataset's current record, and RecNo reads the resulting position, as the
    // vector side reads its iterator's.
    const double locateOurs = bestOf(
        3, [] {},
        [&] {
            for (int k : keys) {
                ds.Locate("ID", Value(k));
                sink = sink + ds.RecNo();
            }
        });
    report("locate by key (200 keys)", locateOurs, locatePlain);

    const double mem = double(ds.MemoryUsed());
    std::printf("%-34s dataset %9.1f MB   values %8.1f MB   ratio %5.2f\n", "memory", mem / 1e6,
                raw / 1e6, mem / raw);
    return 0;
}
