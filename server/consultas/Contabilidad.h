#pragma once
// The ledger's named statements: the journal's working set and one entry, an account's
// balance, the extract and the monthly balances, the reconciliation's lines and the
// fixed assets' pending instalments; and the members of the ledger's module that install
// them.

#include "server/consultas/ConsultaNombrada.h"

#include <optional>

namespace valmo::consultas {

// The extract's and the monthly balances' parameter set. Accounts are the typed texts
// (1 to 10 digits).
struct Extracto {
    std::int32_t empresa = 0, ejercicio = 0;
    std::string cuentaInicial, cuentaFinal;
    DateTime fechaInicial, fechaFinal;
    std::vector<std::int32_t> canales, centros;
};

Sentencia ExtractoCabecera(const Extracto& p);
Sentencia ExtractoLineas(const Extracto& p);
Sentencia SaldosMesCabecera(const Extracto& p);
Sentencia SaldosMesLineas(const Extracto& p);

// The journal's working set (lines when `lineas`): the last `ultimos` entries, else the
// manual ones when `manuales`, else all.
Sentencia Asientos(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                   std::optional<std::int32_t> ultimos, bool manuales, bool lineas);
// One entry (lines when `lineas`), by ASIENTONO or by ID_ASIENTO.
Sentencia Peticion(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                   std::int32_t valor, bool porNumero, bool lineas);
// Debit and credit sums of one account up to a date.
Sentencia SaldoCuenta(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                      const std::string& cuenta, const DateTime& fecha);
// The bank reconciliation's lines of one account.
Sentencia Conciliacion(std::int32_t empresa, std::int32_t ejercicio, const std::string& cuenta,
                       const DateTime& desde, const DateTime& hasta,
                       const std::vector<std::int32_t>& canales,
                       const std::vector<std::int32_t>& centros);
// The fixed assets' instalments without an entry due between two dates.
Sentencia AmortizacionPendiente(std::int32_t empresa, const DateTime& desde, const DateTime& hasta);

// The members of DMContabilidad that install statements.
std::vector<MiembroConsultas> MiembrosContabilidad();

} // namespace valmo::consultas
