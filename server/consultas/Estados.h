#pragma once
// The accounting statements' named statements: trial balances (per account, per centre and
// account, monthly), the opening balance, the annual accounts' balances and the journal.
// Each names its procedure or tables in the server's own text; the client sends values.

#include "server/consultas/ConsultaNombrada.h"

namespace valmo::consultas {

// The values every statement over a range of the year shares. Accounts are the typed
// bounds (1 to 10 digits), padded by the statement: the first with '0', the last with '9'.
struct Estado {
    std::int32_t empresa = 0, ejercicio = 0;
    std::string cuentaInicial = "0", cuentaFinal = "9";
    DateTime fechaInicial, fechaFinal;
    std::vector<std::int32_t> canales, centros;
};

// balance_sys per account; `modo` "0" or "4" (the official one counts the result entry).
Sentencia BalanceSyS(const Estado& e, const std::string& modo);
// BALANCE_CC per centre and account.
Sentencia BalanceSySCC(const Estado& e);
// calcula_saldos_mes per account group of the first `nivel` characters (1 to 10).
Sentencia BalanceSySMes(const Estado& e, int nivel);
// BALANCE_INICIAL per account.
Sentencia BalanceInicial(const Estado& e);
// The annual accounts' balances of a statement type (11, 12, 21, 22, 31, 32): the year's
// procedure over the dates and the same dates a year earlier. Rechazo for a type without
// a procedure in that year (the statement of recognised income and expense before 2008).
Sentencia CuentasAnuales(const Estado& e, int tipo);
// The journal's lines between the dates; by the centres when `porCentros`, without the
// opening entry when `sinApertura`.
Sentencia Diario(const Estado& e, bool porCentros, bool sinApertura);

// The same day a year earlier; 29 February becomes 28 February.
DateTime FechaAnoAnterior(const DateTime& d);

// The statements' members of DMContabilidad.
std::vector<MiembroConsultas> MiembrosEstados();

} // namespace valmo::consultas
