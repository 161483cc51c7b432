#pragma once
// The arithmetic of the bank reconciliation, apart from its window: the nine totals kept
// in cents and the automatic pairing of statement lines with ledger lines.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace valmo::ledger {

// Cents of an amount as the datasets hold it (a double of euros or pesetas).
std::int64_t Centimos(double importe);

// "Total:", "Conciliado:" and "Pendiente:" by "Debe", "Haber" and "Saldo", in cents, so
// that marking and unmarking a line gives back exactly what was there.
struct TotalesConciliacion {
    std::int64_t TotalDebe = 0, TotalHaber = 0, TotalSaldo = 0;
    std::int64_t ConciliadoDebe = 0, ConciliadoHaber = 0, ConciliadoSaldo = 0;
    std::int64_t PendienteDebe = 0, PendienteHaber = 0, PendienteSaldo = 0;

    void Limpia() { *this = {}; }
    // One line of the ledger on show.
    void Suma(std::int64_t debe, std::int64_t haber, bool marcada);
    // A line switching its mark.
    void Marca(std::int64_t debe, std::int64_t haber, bool marcada);
    // Pendiente and the three Saldo values from the Debe and Haber sums.
    void Recalcula();
};

// A statement line as the pairing sees it (amounts empty on an invalid debit/credit key).
struct MovimientoBanco {
    std::optional<std::int64_t> Debe, Haber;
};

// A ledger line, in the ledger's date order.
struct ApunteLibro {
    std::int64_t Debe = 0, Haber = 0;
    bool Marcado = false;
};

// Pairs every statement line after the first (the initial balance), in list order, with
// the first unmarked ledger line in date order whose debit is the line's credit and whose
// credit is its debit; each ledger line pairs once. Gives (statement, ledger) positions.
std::vector<std::pair<std::size_t, std::size_t>>
AutoConcilia(const std::vector<MovimientoBanco>& banco, const std::vector<ApunteLibro>& libro);

// The numbers chosen in a check list joined by ", ", "-1" when none.
std::string UneLista(const std::vector<int>& numeros);

} // namespace valmo::ledger
