#pragma once
// The statements' account filter: kept by the ledger data module (client/ledger) and
// read by the chart's record filter in the central data module. The statement windows
// and the chart listing set it; it lives on between statements.

#include <QString>

namespace valmo {

struct TEstadoFiltroContable {
    TEstadoFiltroContable() = default;
    // The alias references below bind to this object's own members.
    TEstadoFiltroContable(const TEstadoFiltroContable&) = delete;
    TEstadoFiltroContable& operator=(const TEstadoFiltroContable&) = delete;

    // Until a statement sets them: the whole chart.
    int FiltroNivelInicial = 1;               // shortest code length kept
    int FiltroNivelFinal = 10;                // longest code length kept
    QString FiltroCuentaInicial = "0";        // null: no lower bound
    QString FiltroCuentaFinal = "9999999999"; // null: no upper bound
    bool FiltroSinMovimientos = false;        // leave out accounts without movements

    // The same values under the names the chart's filter uses.
    int& LongitudMinimaCuenta = FiltroNivelInicial;
    int& LongitudMaximaCuenta = FiltroNivelFinal;
    QString& CuentaDesde = FiltroCuentaInicial;
    QString& CuentaHasta = FiltroCuentaFinal;
    bool& SoloConSaldo = FiltroSinMovimientos;
};

// The ledger data module's filter state, or a default one while it does not exist.
TEstadoFiltroContable& EstadoFiltroContable();
void FijaEstadoFiltroContable(TEstadoFiltroContable* estado);

} // namespace valmo
