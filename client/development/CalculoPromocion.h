#pragma once
// The development store's arithmetic over plain values: a unit's calculated amounts, a
// cadastral notification's, the periods a year of a periodicity and a contract's totals
// from its units. An empty operand gives an empty result.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace valmo::promocion {

using Num = std::optional<double>;
// Rounds to the year's currency.
using Redondeo = std::function<double(double)>;

struct DatosFinca {
    Num base, iva, req; // BASE_IMPONIBLE, its VAT and surcharge rates
    Num comisionTotal, comisionReserva, comisionContrato, comisionHipoteca;
    Num capital, costas, interesesRemun, interesesDemora, prestAccesorias;
    Num supParticipacion, supConstruida, supTotal;
    Num importeSubrogado, aHipotecar;
};

struct DatosPromocion {
    Num principal, creditoDispuesto, costeEdificacion, costeSolar;
};

struct CalculoFinca {
    Num CuotaREQ, CuotaIVA, PrecioVenta, CaCuotaComisionT, CaCuotaComisionR, CaCuotaComisionC,
        CaCuotaComisionH, TotalResponsabilidad, Cuota, TotalSuperficie, CreditoDispuesto,
        LiquidacionC, ImporteELlavesParcial, PrecioCoste, PrecioCostem2, PrecioVentam2;
};

CalculoFinca CalculaFinca(const DatosFinca& f, const DatosPromocion& p, const Redondeo& r);

struct CalculoCatastro {
    Num ValorCatastral, BaseLiquidable, Cuota;
};
CalculoCatastro CalculaCatastro(Num suelo, Num construccion, Num reduccion, Num tipo,
                                Num bonificacion, const Redondeo& r);

// 12, 4, 3, 2, 1 for the five periodicities; -1 for an empty one; empty for any other.
std::optional<int> PeriodicidadNo(const std::optional<std::string>& periodicidad);

// One unit of a contract as its totals read it.
struct UnidadContrato {
    double base = 0, cuotaIva = 0, cuotaReq = 0, comision = 0;
};
struct TotalesContrato {
    double base = 0, iva = 0, recargo = 0, comision = 0;
};
// The contract's totals: every unit's base and commission; VAT only for a buyer subject
// to it, surcharge only for one who pays it.
TotalesContrato SumaContrato(const std::vector<UnidadContrato>& unidades, bool sujetoIva,
                             bool pagaRecargo, const Redondeo& r);

} // namespace valmo::promocion
