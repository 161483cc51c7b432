// The Norma 43 reader against reading and splitting the same file into lines, and the
// automatic pairing against a plain hash join of two vectors of amounts.

#include "client/ledger/Conciliacion.h"
#include "client/ledger/Norma43.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_map>

#include <unistd.h>

using namespace valmo::ledger;

namespace {

// Measures two pairs of benchmarks, each setting a ledger routine against a minimal baseline on
// the same input. The reading pair shares a generated statement file and the matching pair shares
// two in-memory lists. Both inputs are built once, on first use, from fixed seeds and outside the
// timed loops. The file stays on disk until main removes it after the last benchmark.
constexpr int kMovimientos = 10000;

// Pads with blanks to 80 characters and would cut anything longer, so with CR LF each record takes
// 82 bytes.
std::string Relleno(std::string r) {
    r.resize(80, ' ');
    return r;
}

// A statement of 10,000 movements, each with two 23 records, as a bank writes it.
std::string Extracto() {
    std::string s = Relleno("11210004180200051332240101241231200000001234569978TITULAR") + "\r\n";
    std::mt19937 azar(7);
    char b[128];
    for (int i = 0; i < kMovimientos; ++i) {
        // The ranges keep every field at a fixed width: 101 + i % 28 runs from 101 to 128, always
        // three digits, and the amount is zero-filled to 14.
        std::snprintf(b, sizeof b, "22    0418240%03d240%03d%02d000%d%014d", 101 + i % 28,
                      101 + i % 28, 1 + i % 17, 1 + i % 2, static_cast<int>(azar() % 1000000));
        s += Relleno(b) + "\r\n";
        s += Relleno("2301TRANSFERENCIA RECIBIDA DE CLIENTE    FACTURA " + std::to_string(i)) +
             "\r\n";
        s += Relleno("2302CONCEPTO COMPLEMENTARIO SEGUNDO") + "\r\n";
    }
    s += Relleno("33") + "\r\n" + Relleno("88") + "\r\n";
    return s;
}

// The static local writes the file on the first call only, and the process id keeps simultaneous
// runs apart. The temporary stream closes at the end of its statement, so the data is complete
// before the path is returned.
std::filesystem::path FicheroExtracto() {
    static const std::filesystem::path p = [] {
        auto f = std::filesystem::temp_directory_path() /
                 ("valmo-bench-n43-" + std::to_string(::getpid()) + ".n43");
        std::ofstream(f, std::ios::binary) << Extracto();
        return f;
    }();
    return p;
}

std::string LeeTodo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void LeerYListar(benchmark::State& st) {
    const auto p = FicheroExtracto();
    for (auto _ : st) {
        // The file is read again in each iteration, as in the baseline, so the gap between the two
        // is the cost of parsing.
        const auto r = LeeNorma43(LeeTodo(p));
        benchmark::DoNotOptimize(r.Extracto->Lineas.data());
    }
    st.SetItemsProcessed(st.iterations() * kMovimientos);
}
BENCHMARK(LeerYListar)->Unit(benchmark::kMillisecond);

void LeerYPartirEnLineas(benchmark::State& st) {
    const auto p = FicheroExtracto();
    for (auto _ : st) {
        const std::string s = LeeTodo(p);
        std::vector<std::string> lineas;
        std::istringstream in(s);
        // getline splits at LF, so each line keeps its CR. Moving from l is fine because getline
        // clears it before refilling.
        for (std::string l; std::getline(in, l);)
            lineas.push_back(std::move(l));
        benchmark::DoNotOptimize(lineas.data());
    }
    // Counts movements rather than the 30,003 lines, which keeps the rate comparable with the
    // reader's.
    st.SetItemsProcessed(st.iterations() * kMovimientos);
}
BENCHMARK(LeerYPartirEnLineas)->Unit(benchmark::kMillisecond);

struct Pares {
    std::vector<MovimientoBanco> banco;
    std::vector<ApunteLibro> libro;
};

// Statement and ledger of 10,000 lines each; most amounts have a partner, some repeat.
const Pares& Datos() {
    static const Pares d = [] {
        Pares p;
        std::mt19937 azar(11);
        // A leading zero row makes banco one longer than libro. Ledger amounts are at least 1, so
        // this row finds no partner in the hash join.
        p.banco.push_back({0, 0});
        for (int i = 0; i < kMovimientos; ++i) {
            const std::int64_t v = 1 + azar() % 500000;
            if (i % 2)
                p.banco.push_back({v, 0});
            else
                p.banco.push_back({0, v});
            // One ledger line in ten draws its own amount and normally has no partner; the others
            // reuse v on the opposite side from the bank's.
            const std::int64_t w = i % 10 == 0 ? 1 + azar() % 500000 : v;
            if (i % 2)
                p.libro.push_back({0, w, false});
            else
                p.libro.push_back({w, 0, false});
        }
        // Shuffled so that partners do not sit at matching positions.
        std::shuffle(p.libro.begin(), p.libro.end(), azar);
        return p;
    }();
    return d;
}

void AutoConciliar(benchmark::State& st) {
    const auto& d = Datos();
    for (auto _ : st)
        benchmark::DoNotOptimize(AutoConcilia(d.banco, d.libro).size());
}
BENCHMARK(AutoConciliar)->Unit(benchmark::kMicrosecond);

// The reference: a hash join of two plain vectors of signed amounts.
void JoinHashVectores(benchmark::State& st) {
    const auto& d = Datos();
    std::vector<std::int64_t> a, b;
    // The signs are opposed so that partners compare equal: a bank Haber of 500 and a ledger Debe
    // of 500 both become 500.
    for (const auto& m : d.banco)
        a.push_back(m.Haber.value_or(0) - m.Debe.value_or(0));
    for (const auto& l : d.libro)
        b.push_back(l.Debe - l.Haber);
    for (auto _ : st) {
        std::unordered_map<std::int64_t, std::vector<std::size_t>> indice;
        indice.reserve(b.size());
        for (std::size_t i = 0; i < b.size(); ++i)
            indice[b[i]].push_back(i);
        std::size_t n = 0;
        // Takes the first position for an amount without using it up, so repeated amounts may
        // share a ledger line. Summing positions gives the lookups a result to keep.
        for (const auto v : a)
            if (auto it = indice.find(v); it != indice.end()) n += it->second.front();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(JoinHashVectores)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter skipped both reading benchmarks, this call creates the file just before removing
    // it.
    std::filesystem::remove(FicheroExtracto());
    return 0;
}
