// The development store's arithmetic: a hand-computed unit, the empty results of empty
// operands, a cadastral notification, the periodicities and a contract's totals.

#include "client/development/CalculoPromocion.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace valmo::promocion;

namespace {

// Rounds to two decimals, with halves going away from zero as std::round does. The tests pass it
// as the last argument of every calculation, so the rounding rule is supplied by the caller.
double Centimos(double v) {
    return std::round(v * 100) / 100;
}

// Figures picked so that each result is a round number: 2 % of 100,000 is a commission of 2,000,
// split 50/30/20 into 1,000, 600 and 400; the liability is 30,000 + 1,000 + 2,000 + 500 + 250 =
// 33,750. Tests change one field of a copy, so a new default here shifts the expected values
// below.
DatosFinca UnidadAMano() {
    DatosFinca f;
    f.base = 100000.00;
    f.iva = 7;
    f.req = 1;
    f.comisionTotal = 2;
    f.comisionReserva = 50;
    f.comisionContrato = 30;
    f.comisionHipoteca = 20;
    f.capital = 30000.00;
    f.costas = 1000;
    f.interesesRemun = 2000;
    f.interesesDemora = 500;
    f.prestAccesorias = 250;
    f.supConstruida = 90;
    f.supParticipacion = 10;
    f.supTotal = 2.5;
    f.importeSubrogado = 20000;
    f.aHipotecar = 80000;
    return f;
}

// Pairs with the unit above: 30,000 of capital over 600,000 is a 5 % share, and 5 % of the 150,000
// drawn is 7,500. The costs add up to 1,000,000, of which the unit's 2.5 % is 25,000.
DatosPromocion PromocionAMano() {
    DatosPromocion p;
    p.principal = 600000.00;
    p.creditoDispuesto = 150000.00;
    p.costeEdificacion = 800000.00;
    p.costeSolar = 200000.00;
    return p;
}

TEST(CalculoPromocion, UnidadCalculadaAMano) {
    const CalculoFinca c = CalculaFinca(UnidadAMano(), PromocionAMano(), Centimos);
    // Derived rows: the sale price is base plus VAT, without the 1,000 of CuotaREQ; the settlement
    // is 20,000 − 7,500; the partial amount at handover is 107,000 − 80,000; both prices per
    // square metre divide by 90 + 10 = 100.
    const struct {
        const char* campo;
        Num valor;
        double esperado;
    } casos[] = {
        {"CuotaREQ", c.CuotaREQ, 1000},
        {"CuotaIVA", c.CuotaIVA, 7000},
        {"PrecioVenta", c.PrecioVenta, 107000},
        {"CaCuotaComisionT", c.CaCuotaComisionT, 2000},
        {"CaCuotaComisionR", c.CaCuotaComisionR, 1000},
        {"CaCuotaComisionC", c.CaCuotaComisionC, 600},
        {"CaCuotaComisionH", c.CaCuotaComisionH, 400},
        {"TotalResponsabilidad", c.TotalResponsabilidad, 33750},
        {"Cuota", c.Cuota, 5},
        {"TotalSuperficie", c.TotalSuperficie, 100},
        {"CreditoDispuesto", c.CreditoDispuesto, 7500},
        {"LiquidacionC", c.LiquidacionC, 12500},
        {"ImporteELlavesParcial", c.ImporteELlavesParcial, 27000},
        {"PrecioCoste", c.PrecioCoste, 25000},
        {"PrecioCostem2", c.PrecioCostem2, 250},
        {"PrecioVentam2", c.PrecioVentam2, 1000},
    };
    for (const auto& k : casos) {
        // An empty result has to stop the test here, because the next line dereferences the
        // optional.
        ASSERT_TRUE(k.valor.has_value()) << k.campo;
        EXPECT_NEAR(*k.valor, k.esperado, 1e-9) << k.campo;
    }
}

TEST(CalculoPromocion, OperandosVaciosYDivisoresCero) {
    // No principal: no mortgage share, so no drawn credit and no settlement.
    DatosPromocion sinPrincipal = PromocionAMano();
    sinPrincipal.principal = 0.0;
    CalculoFinca c = CalculaFinca(UnidadAMano(), sinPrincipal, Centimos);
    EXPECT_FALSE(c.Cuota);
    EXPECT_FALSE(c.CreditoDispuesto);
    EXPECT_FALSE(c.LiquidacionC);
    // The cost rests on the building and land costs and the unit's 2.5 %, so a zero principal
    // leaves it alone.
    EXPECT_TRUE(c.PrecioCoste);

    // No surfaces: the cost shows, the prices per square metre do not.
    DatosFinca sinSuperficie = UnidadAMano();
    // Both surfaces must be zero for the divisor, their sum, to be zero.
    sinSuperficie.supConstruida = 0.0;
    sinSuperficie.supParticipacion = 0.0;
    c = CalculaFinca(sinSuperficie, PromocionAMano(), Centimos);
    ASSERT_TRUE(c.PrecioCoste);
    EXPECT_DOUBLE_EQ(*c.PrecioCoste, 25000);
    EXPECT_FALSE(c.PrecioCostem2);
    EXPECT_FALSE(c.PrecioVentam2);

    // An empty base empties what it enters, and only that.
    DatosFinca sinBase = UnidadAMano();
    sinBase.base.reset();
    c = CalculaFinca(sinBase, PromocionAMano(), Centimos);
    EXPECT_FALSE(c.CuotaIVA);
    EXPECT_FALSE(c.PrecioVenta);
    EXPECT_FALSE(c.CaCuotaComisionC);
    EXPECT_FALSE(c.ImporteELlavesParcial);
    // The liability adds only mortgage figures, so it survives an empty base.
    EXPECT_TRUE(c.TotalResponsabilidad);
}

TEST(CalculoPromocion, NotificacionCatastral) {
    const CalculoCatastro c = CalculaCatastro(40000, 60000, 10000, 0.456, 20, Centimos);
    EXPECT_DOUBLE_EQ(*c.ValorCatastral, 100000);
    EXPECT_DOUBLE_EQ(*c.BaseLiquidable, 90000);
    EXPECT_DOUBLE_EQ(*c.Cuota, 390.4); // 90,000 × 0.456 % − 20
    // The second operand is empty rather than zero, and the emptiness carries through to the final
    // amount.
    EXPECT_FALSE(CalculaCatastro(40000, {}, 0, 1, 0, Centimos).Cuota);
}

TEST(CalculoPromocion, Periodicidades) {
    // Two different outcomes for an unusable text: empty or null gives -1, while a text outside
    // the five exact names, a lower-case one included, gives an empty optional.
    const struct {
        std::optional<std::string> texto;
        std::optional<int> periodos;
    } casos[] = {{"Mensual", 12},    {"Trimestral", 4}, {"Cuatrimestral", 3},
                 {"Semestral", 2},   {"Anual", 1},      {"", -1},
                 {std::nullopt, -1}, {"Bimensual", {}}, {"mensual", {}}};
    for (const auto& k : casos)
        EXPECT_EQ(PeriodicidadNo(k.texto), k.periodos) << k.texto.value_or("(nulo)");
}

TEST(CalculoPromocion, TotalesDeUnContratoSegunElComprador) {
    // Each unit is listed as base, VAT, surcharge and commission; the sums are 150,000, 12,000,
    // 1,700 and 900.
    const std::vector<UnidadContrato> u{{100000, 7000, 1000, 600}, {50000, 5000, 700, 300}};
    const struct {
        bool iva, recargo;
        double totalIva, totalRecargo;
    } casos[] = {{true, false, 12000, 0}, {true, true, 12000, 1700}, {false, false, 0, 0}};
    // The buyer's flags switch VAT and surcharge to zero, while base and commission are summed
    // whatever the flags.
    for (const auto& k : casos) {
        const TotalesContrato t = SumaContrato(u, k.iva, k.recargo, Centimos);
        EXPECT_DOUBLE_EQ(t.base, 150000);
        EXPECT_DOUBLE_EQ(t.comision, 900);
        EXPECT_DOUBLE_EQ(t.iva, k.totalIva);
        EXPECT_DOUBLE_EQ(t.recargo, k.totalRecargo);
    }
    // No units gives zeros even with both flags set.
    const TotalesContrato vacio = SumaContrato({}, true, true, Centimos);
    EXPECT_DOUBLE_EQ(vacio.base + vacio.iva + vacio.recargo + vacio.comision, 0);
}

} // namespace
