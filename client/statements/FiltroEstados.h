#pragma once
// The accounting statements' parameter dialog as each statement sets it up, and what each
// takes from it into the ledger data module's filter state once accepted.

#include <QString>
#include <functional>

class QWidget;

namespace valmo {

class TFichaFiltroContabilidad;

enum class FiltroEstado {
    SumasYSaldosEjercicio,      // trial balance type 1
    SumasYSaldosPeriodos,       // type 2
    SumasYSaldosGeneral,        // type 3 (also the official general one)
    SumasYSaldosCentros,        // type 4: general divided by cost centre
    SumasYSaldosMensual,        // type 5
    BalanceInicial,             // opening balance
    CuentaExplotacionResumida,  // operating account, summarised
    CuentaExplotacionDetallada, // operating account, detailed
    CashFlow,                   // cash-flow balances
    CuentasAnuales,             // annual accounts (the caller gives the title)
    DiarioOficial,              // official journal by month, consecutive or by day
    Diario,                     // working journal
    DiarioCentros               // working journal by centres
};

// Titles, dates, panels and defaults of the statement's set-up. `titulo` is the annual
// accounts' statement title (the others have their own).
void PreparaFiltroEstado(TFichaFiltroContabilidad& f, FiltroEstado tipo,
                         const QString& titulo = {});

// Copies the accepted dialog into the filter state as the statement takes it. A date
// typed that is no date raises its conversion error and leaves the state as it was.
void IncorporaFiltroEstado(const TFichaFiltroContabilidad& f, FiltroEstado tipo);

// Creates the dialog, sets it up, shows it modally and, when it is accepted, takes its
// values; false on anything but acceptance (the statement then stops silently).
bool PideFiltroEstado(QWidget* propietario, FiltroEstado tipo, const QString& titulo = {});

// Seam for headless runs: shows the dialog and returns its result (1 accepted).
extern std::function<int(TFichaFiltroContabilidad&)> EjecutaFiltroEstado;

} // namespace valmo
