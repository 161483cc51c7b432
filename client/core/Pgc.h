#pragma once
// The chart of accounts and the annual-accounts layout of a year, installed on the main
// module by name.

#include <QString>
#include <string>

namespace valmo {

class TFichaModuloDatos;

// Years up to 2007 use the 1990 plan, later years the 2008 plan (VerPGC,
// VerCtasAnuales). The text the server ran is written to "PGC.sql" / "CtasAnuales.sql"
// in the temporary folder.
void InstalaPGC(TFichaModuloDatos& md, int ejercicio);
void InstalaCuentasAnuales(TFichaModuloDatos& md, int ejercicio);

} // namespace valmo

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

namespace valmo {

// The balances a chart row is filtered on.
struct SaldosPGC {
    double inicialD = 0, inicialH = 0, periodoD = 0, periodoH = 0, acumuladoD = 0, acumuladoH = 0;
};

// The chart's record filter: the code's length between the two levels, the code between
// the two accounts (as text; a null bound is open) and, when only accounts with balances
// are wanted, the movement test of `tipo` (TipoListadoPGC).
bool AceptaCuentaPGC(const QString& cuenta, const SaldosPGC& s, int tipo);
// An account bound as ten characters: `relleno` ('0' for the first, '9' for the last)
// fills it; a null bound stays empty.
std::string LimiteCuentaPGC(std::string cuenta, char relleno);
bool AceptaCuentaPGC(std::string_view cuenta, const SaldosPGC& s, int tipo);

// The ledger module's layouts whose rows follow a deleted account (by HOJA). Set by the
// ledger data module; null while it does not exist.
struct LayoutsHojaPGC {
    data::ClientDataSet* CashFlowCDS = nullptr;
    data::ClientDataSet* ConfPrevComercialCDS = nullptr;
};
inline LayoutsHojaPGC LayoutsLedger;

// The 35 accounts the programs post to: never deleted from the chart.
bool CuentaProtegidaPGC(std::string_view cuenta);

} // namespace valmo
