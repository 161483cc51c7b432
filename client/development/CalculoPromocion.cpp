/*
 * Computes the amounts of a unit, a cadastral notification and a contract from plain numbers,
 * keeping no state between calls. The helpers suma, resta, porcentaje and redondea pass emptiness
 * on, so one missing operand empties the results built on it and leaves the others alone.
 * CalculaFinca depends on its order, as later fields are built from earlier ones that are already
 * rounded. The caller supplies the rounding.
 */
#include "client/development/CalculoPromocion.h"

namespace valmo::promocion {

namespace {

Num suma(Num a, Num b) {
    if (!a || !b) return {};
    return *a + *b;
}
Num resta(Num a, Num b) {
    if (!a || !b) return {};
    return *a - *b;
}
// a × b / 100
Num porcentaje(Num a, Num b) {
    if (!a || !b) return {};
    return *a * *b / 100;
}
Num redondea(Num a, const Redondeo& r) {
    if (!a) return {};
    return r(*a);
}

} // namespace

CalculoFinca CalculaFinca(const DatosFinca& f, const DatosPromocion& p, const Redondeo& r) {
    CalculoFinca c;
    c.CuotaREQ = redondea(porcentaje(f.base, f.req), r);
    c.CuotaIVA = redondea(porcentaje(f.base, f.iva), r);
    c.PrecioVenta = redondea(suma(c.CuotaIVA, f.base), r);
    c.CaCuotaComisionT = redondea(porcentaje(f.base, f.comisionTotal), r);
    // The three parts are taken from the rounded total commission: 5% of 1,000 gives 50, and a 20%
    // reservation part of that is 10.
    c.CaCuotaComisionR = redondea(porcentaje(c.CaCuotaComisionT, f.comisionReserva), r);
    c.CaCuotaComisionC = redondea(porcentaje(c.CaCuotaComisionT, f.comisionContrato), r);
    c.CaCuotaComisionH = redondea(porcentaje(c.CaCuotaComisionT, f.comisionHipoteca), r);
    c.TotalResponsabilidad =
        suma(suma(suma(suma(f.capital, f.costas), f.interesesRemun), f.interesesDemora),
             f.prestAccesorias);
    // The unit's share of the development's mortgage, in percent.
    if (p.principal && *p.principal != 0 && f.capital) c.Cuota = *f.capital / *p.principal * 100;
    c.TotalSuperficie = suma(f.supParticipacion, f.supConstruida);
    // Needs Cuota from above: 50,000 of a 1,000,000 principal is 5%, so a creditoDispuesto of
    // 400,000 gives 20,000. A null or zero principal leaves this and LiquidacionC empty.
    c.CreditoDispuesto = redondea(porcentaje(p.creditoDispuesto, c.Cuota), r);
    c.LiquidacionC = resta(f.importeSubrogado, c.CreditoDispuesto);
    c.ImporteELlavesParcial = resta(c.PrecioVenta, f.aHipotecar);
    c.PrecioCoste = redondea(porcentaje(suma(p.costeEdificacion, p.costeSolar), f.supTotal), r);
    // A zero area leaves both prices per square metre empty instead of dividing by zero.
    if (c.TotalSuperficie && *c.TotalSuperficie != 0) {
        if (c.PrecioCoste) c.PrecioCostem2 = r(*c.PrecioCoste / *c.TotalSuperficie);
        if (f.base) c.PrecioVentam2 = r(*f.base / *c.TotalSuperficie);
    }
    return c;
}

CalculoCatastro CalculaCatastro(Num suelo, Num construccion, Num reduccion, Num tipo,
                                Num bonificacion, const Redondeo& r) {
    CalculoCatastro c;
    c.ValorCatastral = suma(suelo, construccion);
    c.BaseLiquidable = resta(c.ValorCatastral, reduccion);
    // The deduction comes off before rounding: 100,000 at 0.5 less 50 gives 450. A null
    // bonificacion empties the result.
    c.Cuota = redondea(resta(porcentaje(c.BaseLiquidable, tipo), bonificacion), r);
    return c;
}

std::optional<int> PeriodicidadNo(const std::optional<std::string>& p) {
    if (!p || p->empty()) return -1;
    if (*p == "Mensual") return 12;
    if (*p == "Trimestral") return 4;
    if (*p == "Cuatrimestral") return 3;
    if (*p == "Semestral") return 2;
    if (*p == "Anual") return 1;
    return {};
}

TotalesContrato SumaContrato(const std::vector<UnidadContrato>& unidades, bool sujetoIva,
                             bool pagaRecargo, const Redondeo& r) {
    TotalesContrato t;
    for (const UnidadContrato& u : unidades) {
        t.base += u.base;
        t.comision += u.comision;
        if (sujetoIva) t.iva += u.cuotaIva;
        if (pagaRecargo) t.recargo += u.cuotaReq;
    }
    // Rounded once over the whole sum, not unit by unit.
    t.base = r(t.base);
    t.iva = r(t.iva);
    t.recargo = r(t.recargo);
    t.comision = r(t.comision);
    return t;
}

} // namespace valmo::promocion
