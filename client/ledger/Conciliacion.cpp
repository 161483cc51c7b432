/*
 * Does the arithmetic of a bank reconciliation in whole cents, so that sums and equality tests are
 * exact. Totals are accumulated row by row and then derived in one step, while automatic matching
 * pairs bank movements with unmarked ledger lines of mirrored amounts.
 */
#include "client/ledger/Conciliacion.h"

#include <cmath>
#include <unordered_map>

namespace valmo::ledger {

// Rounding absorbs binary error: 0.29 * 100 falls just below 29 and still gives 29. Infinities and
// NaN count as 0.
std::int64_t Centimos(double importe) {
    if (!std::isfinite(importe)) return 0;
    return std::llround(importe * 100.0);
}

// Only accumulates; the pending amounts and balances stay stale until Recalcula runs.
void TotalesConciliacion::Suma(std::int64_t debe, std::int64_t haber, bool marcada) {
    TotalDebe += debe;
    TotalHaber += haber;
    if (marcada) {
        ConciliadoDebe += debe;
        ConciliadoHaber += haber;
    }
}

// Expects the new state of a row already summed, and moves its amounts into or out of the
// reconciled side.
void TotalesConciliacion::Marca(std::int64_t debe, std::int64_t haber, bool marcada) {
    const std::int64_t s = marcada ? 1 : -1;
    ConciliadoDebe += s * debe;
    ConciliadoHaber += s * haber;
    // Total Saldo keeps the value of the last full computation.
    const auto total = TotalSaldo;
    Recalcula();
    TotalSaldo = total;
}

void TotalesConciliacion::Recalcula() {
    PendienteDebe = TotalDebe - ConciliadoDebe;
    PendienteHaber = TotalHaber - ConciliadoHaber;
    TotalSaldo = TotalDebe - TotalHaber;
    ConciliadoSaldo = ConciliadoDebe - ConciliadoHaber;
    PendienteSaldo = PendienteDebe - PendienteHaber;
}

namespace {

struct Clave {
    std::int64_t debe, haber;
    bool operator==(const Clave&) const = default;
};

// Multiplying one side makes the hash depend on order, since (5, 0) and (0, 5) are different keys.
struct HashClave {
    std::size_t operator()(const Clave& c) const {
        return std::hash<std::int64_t>()(c.debe) * 1000003u ^ std::hash<std::int64_t>()(c.haber);
    }
};

} // namespace

std::vector<std::pair<std::size_t, std::size_t>>
AutoConcilia(const std::vector<MovimientoBanco>& banco, const std::vector<ApunteLibro>& libro) {
    std::vector<std::pair<std::size_t, std::size_t>> parejas;
    if (banco.empty() || libro.empty()) return parejas;
    // The unmarked ledger lines by amount pair, each queue in date order.
    struct Cola {
        std::vector<std::size_t> lineas;
        std::size_t siguiente = 0;
    };
    std::unordered_map<Clave, Cola, HashClave> indice;
    indice.reserve(libro.size());
    for (std::size_t i = 0; i < libro.size(); ++i)
        if (!libro[i].Marcado) indice[{libro[i].Debe, libro[i].Haber}].lineas.push_back(i);
    for (std::size_t b = 1; b < banco.size(); ++b) {
        const auto& m = banco[b];
        if (!m.Debe || !m.Haber) continue;
        // The sides are swapped: a bank credit of 5000 looks for a ledger debit of 5000.
        const auto it = indice.find({*m.Haber, *m.Debe});
        if (it == indice.end() || it->second.siguiente == it->second.lineas.size()) continue;
        // Advancing the queue uses each ledger line at most once, so repeated amounts pair off in
        // order.
        parejas.emplace_back(b, it->second.lineas[it->second.siguiente++]);
    }
    return parejas;
}

// {3, 7} gives "3, 7"; an empty input gives "-1", so the text is never blank.
std::string UneLista(const std::vector<int>& numeros) {
    if (numeros.empty()) return "-1";
    std::string s;
    for (const int n : numeros) {
        if (!s.empty()) s += ", ";
        s += std::to_string(n);
    }
    return s;
}

} // namespace valmo::ledger
