// The French-method routine against tables computed in exact decimal arithmetic by
// frances_decimal.py (golden/*.csv, amounts in units of the last kept decimal).

#include "client/development/MetodoFrances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>

using namespace valmo;
using namespace valmo::development;

namespace {

// Takes day, month, year and reorders them for DateTime, leaving the time of day at its default.
DateTime D(int d, int m, int y) {
    return DateTime{y, m, d};
}

// Reads one table, nine columns per row: class letter, date, instalment number, rate and five
// integer amounts. Checks here are EXPECT because ASSERT cannot be used in a function that returns
// a value; a file that fails to open yields an empty vector, which then fails the size check in
// ComparaFilas.
std::vector<FilaPrestamo> LeeGolden(const std::string& nombre) {
    std::ifstream in(std::string(VALMO_GOLDEN_DIR) + "/" + nombre + ".csv");
    EXPECT_TRUE(in) << nombre;
    std::vector<FilaPrestamo> filas;
    std::string linea;
    std::getline(in, linea); // header
    while (std::getline(in, linea)) {
        std::vector<std::string> c;
        std::stringstream ss(linea);
        for (std::string campo; std::getline(ss, campo, ',');)
            c.push_back(campo);
        if (c.size() == 8) c.push_back(""); // a trailing empty column
        EXPECT_EQ(c.size(), 9u) << linea;
        FilaPrestamo f;
        // A letter other than I, S or T counts as an ordinary instalment.
        f.clase = c[0] == "I"   ? ClaseFila::Inicio
                  : c[0] == "S" ? ClaseFila::Subtotal
                  : c[0] == "T" ? ClaseFila::Total
                                : ClaseFila::Cuota;
        // A row without a date keeps DateTime's default, as suits the simulations, which are given
        // no start date.
        if (!c[1].empty()) {
            int d = 0, m = 0, y = 0;
            std::sscanf(c[1].c_str(), "%d/%d/%d", &d, &m, &y);
            f.fecha = D(d, m, y);
        }
        f.cuotaNo = std::stoi(c[2]);
        f.tipoInteres = std::stod(c[3]);
        // Amounts stay integers from file to comparison, so a difference of a single unit is
        // caught.
        f.cuota = std::stoll(c[4]);
        f.cuotaInteres = std::stoll(c[5]);
        f.cuotaAmortizacion = std::stoll(c[6]);
        f.totalAmortizado = std::stoll(c[7]);
        f.pendienteAmortizar = std::stoll(c[8]);
        filas.push_back(f);
    }
    return filas;
}

// Renders a row as one line so that a failed comparison prints both rows whole. Only what is
// printed gets compared: %g keeps six significant digits of the rate, and the time of day is left
// out. The casts match %lld whatever type std::int64_t is on the platform.
std::string Texto(const FilaPrestamo& f) {
    char buf[200];
    std::snprintf(
        buf, sizeof buf, "[%d] %02d/%02d/%04d n%d %g%% %lld %lld %lld %lld %lld",
        static_cast<int>(f.clase), f.fecha.day, f.fecha.month, f.fecha.year, f.cuotaNo,
        f.tipoInteres, static_cast<long long>(f.cuota), static_cast<long long>(f.cuotaInteres),
        static_cast<long long>(f.cuotaAmortizacion), static_cast<long long>(f.totalAmortizado),
        static_cast<long long>(f.pendienteAmortizar));
    return buf;
}

// Sizes are checked first so that the indexing below stays in range. A failed ASSERT leaves this
// helper only, at the first differing row; the calling test goes on to its next case.
void ComparaFilas(const std::vector<FilaPrestamo>& obtenidas,
                  const std::vector<FilaPrestamo>& esperadas, const std::string& caso) {
    ASSERT_EQ(obtenidas.size(), esperadas.size()) << caso;
    for (std::size_t k = 0; k < esperadas.size(); ++k)
        ASSERT_EQ(Texto(obtenidas[k]), Texto(esperadas[k])) << caso << " row " << k;
}

// Adds one amount column, chosen by member pointer, over ordinary instalments only; counting
// subtotal and total rows as well would add the same money again.
std::int64_t Suma(const std::vector<FilaPrestamo>& filas, std::int64_t FilaPrestamo::*campo) {
    std::int64_t s = 0;
    for (const auto& f : filas)
        if (f.clase == ClaseFila::Cuota) s += f.*campo;
    return s;
}

// One table to check. The conditions are, in order, principal in units of the last kept decimal,
// yearly rate in per cent, periods per year and number of instalments.
struct CasoTabla {
    const char* golden;
    CondicionesPrestamo condiciones;
    DateTime inicio;
};

// For the euro tables 12000000 means 120,000.00, while the pesetas row's 10000000 is already whole
// units. Several start dates lead to months that lack the day: 30/11 by quarters and 31/10 by four
// months both reach February, and 29/2 by years reaches 2013.
const CasoTabla kTablas[] = {
    {"e120000_5_mensual_12", {12000000, 5, 12, 12}, D(15, 1, 2011)},
    {"e150000_4.5_mensual_360", {15000000, 4.5, 12, 360}, D(1, 3, 2010)},
    {"e10000_6_semestral_4", {1000000, 6, 2, 4}, D(30, 6, 2010)},
    {"p10000000_6_semestral_4", {10000000, 6, 2, 4}, D(30, 6, 2010)},
    {"e50000_3.75_trimestral_20", {5000000, 3.75, 4, 20}, D(30, 11, 2012)},
    {"e24000_7.2_cuatrimestral_9", {2400000, 7.2, 3, 9}, D(31, 10, 2011)},
    {"e80000_4_anual_5", {8000000, 4, 1, 5}, D(29, 2, 2012)},
    {"e5000_5_trimestral_1", {500000, 5, 4, 1}, D(10, 5, 2011)},
    {"e3000_6_mensual_3_31ene", {300000, 6, 12, 3}, D(31, 1, 2011)},
};

} // namespace

TEST(TablaFrances, CoincideConLasTablasDecimalesFilaAFila) {
    for (const auto& c : kTablas) {
        const auto tabla = TablaFrances(c.condiciones, c.inicio);
        ComparaFilas(tabla, LeeGolden(c.golden), c.golden);
        // The last instalment takes the residue: nothing owed, the principal repaid exactly.
        EXPECT_EQ(tabla.back().pendienteAmortizar, 0) << c.golden;
        // Each instalment is rounded on its own, so this exact sum holds only because the last one
        // absorbs the accumulated difference.
        EXPECT_EQ(Suma(tabla, &FilaPrestamo::cuotaAmortizacion), c.condiciones.principal)
            << c.golden;
    }
}

// Row 0 is the start, so index k is instalment k. Second interest by hand: the first is 12,000,000
// × 5 / 1200 = 50,000, the repayment 977,290, leaving 11,022,710, whose interest is 45,927.96,
// rounded to 45,928.
TEST(TablaFrances, CifrasDeLosPrestamosDeReferencia) {
    // 120,000.00 at 5 % monthly over 12: the instalment and the mended last row.
    const auto a = TablaFrances({12000000, 5, 12, 12}, D(15, 1, 2011));
    EXPECT_EQ(a[1].cuota, 1027290);
    EXPECT_EQ(a[2].cuotaInteres, 45928);
    EXPECT_EQ(a[6].pendienteAmortizar, 6074839);
    EXPECT_EQ(a[11].cuotaInteres, 8508);
    EXPECT_EQ(a[11].pendienteAmortizar, 1023026);
    EXPECT_EQ(a[12].cuotaInteres, 4263);
    EXPECT_EQ(a[12].cuotaAmortizacion, 1023026);
    // The last row repays all that is owed, 1,023,026, plus its interest of 4,263, so it ends one
    // cent below the regular 1,027,290. The interest total follows: 11 × 1,027,290 + 1,027,289 −
    // 12,000,000 = 327,479.
    EXPECT_EQ(a[12].cuota, 1027289);
    EXPECT_EQ(Suma(a, &FilaPrestamo::cuotaInteres), 327479);
    EXPECT_EQ(a[12].fecha, D(15, 1, 2012));

    // 150,000.00 at 4.5 % over 360 months: instalment 147's interest is the exact tie
    // 111,697.32 x 0.00375 = 418.86495, which rounds up.
    const auto b = TablaFrances({15000000, 4.5, 12, 360}, D(1, 3, 2010));
    EXPECT_EQ(b[1].cuota, 76003);
    EXPECT_EQ(b[146].pendienteAmortizar, 11169732);
    EXPECT_EQ(b[147].cuotaInteres, 41887);
    EXPECT_EQ(b[360].cuotaInteres, 283);
    EXPECT_EQ(b[360].cuotaAmortizacion, 75572);
    EXPECT_EQ(b[360].cuota, 75855);
    EXPECT_EQ(Suma(b, &FilaPrestamo::cuotaInteres), 12360932);

    // Pesetas: whole units; the semester table keeps the euro one's shape.
    const auto p = TablaFrances({10000000, 6, 2, 4}, D(30, 6, 2010));
    EXPECT_EQ(p[1].cuota, 2690270);
    // Here the residue falls the other way and the last instalment is two units above the rest.
    EXPECT_EQ(p[4].cuota, 2690272);
    const auto e = TablaFrances({1000000, 6, 2, 4}, D(30, 6, 2010));
    EXPECT_EQ(e[4].cuota, 269027);

    // One period: a single instalment of P (1 + i).
    const auto u = TablaFrances({500000, 5, 4, 1}, D(10, 5, 2011));
    // Start row and one instalment; the size is asserted before u[1] is read. Interest is 500,000
    // × 5 / 400 = 6,250.
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[1].cuota, 506250);
    EXPECT_EQ(u[1].fecha, D(10, 8, 2011));
}

TEST(TablaFrances, ElDiaQueFaltaPasaAlMesSiguiente) {
    // Interest per period stays the yearly rate / 12 whatever the days between dates.
    const auto t = TablaFrances({300000, 6, 12, 3}, DateTime{2011, 1, 31, 10, 30});
    EXPECT_EQ(t[0].fecha, D(31, 1, 2011)); // no time of day kept
    // 31 February overflows by three days in a 28-day month, giving 3 March. The next date is 3
    // April, not 31 March, so each date is counted from the previous one and the shift stays.
    EXPECT_EQ(t[1].fecha, D(3, 3, 2011));
    EXPECT_EQ(t[2].fecha, D(3, 4, 2011));
    EXPECT_EQ(t[1].cuotaInteres, 1500);
}

// The change edits the table in place from the instalment whose date matches. The first case gives
// 9:00 as the time, which must not prevent the match with instalment 7, dated 15/8/2011.
TEST(CambiaTipoInteres, RecalculaDesdeLaCuotaConElPrincipalDeLaTabla) {
    struct {
        const char* golden;
        CondicionesPrestamo condiciones;
        DateTime inicio, desde;
        double tasa;
    } casos[] = {
        {"e120000_5_mensual_12_6desde7",
         {12000000, 5, 12, 12},
         D(15, 1, 2011),
         DateTime{2011, 8, 15, 9, 0},
         6},
        {"e150000_4.5_mensual_360_3.25desde60",
         {15000000, 4.5, 12, 360},
         D(1, 3, 2010),
         D(1, 3, 2015),
         3.25},
    };
    for (const auto& c : casos) {
        auto tabla = TablaFrances(c.condiciones, c.inicio);
        CambiaTipoInteres(tabla, c.desde, c.tasa, c.condiciones.periodosAlAnnio);
        ComparaFilas(tabla, LeeGolden(c.golden), c.golden);
    }
    // The changed 120,000.00 table: from 60,748.39 at 6 % over the 6 instalments left.
    auto t = TablaFrances({12000000, 5, 12, 12}, D(15, 1, 2011));
    CambiaTipoInteres(t, D(15, 8, 2011), 6, 12);
    EXPECT_EQ(t[6].pendienteAmortizar, 6074839);
    EXPECT_EQ(t[7].cuota, 1030265);
    EXPECT_EQ(t[12].cuota, 1030266);
    EXPECT_EQ(t[12].pendienteAmortizar, 0);
    EXPECT_EQ(t[7].tipoInteres, 6);
    // Rows before the change keep their old rate.
    EXPECT_EQ(t[6].tipoInteres, 5);

    // Changing back to the first rate from the same instalment gives the first table again.
    CambiaTipoInteres(t, D(15, 8, 2011), 5, 12);
    ComparaFilas(t, LeeGolden("e120000_5_mensual_12"), "back to 5 %");
}

// Every refusal must carry its own reason and exact text, and must leave the table as it was.
TEST(CambiaTipoInteres, FechaSinCuotaOCuotaCeroNoCambianNada) {
    const auto original = TablaFrances({12000000, 5, 12, 12}, D(15, 1, 2011));
    const struct {
        DateTime desde;
        double tasa;
        int periodos;
        MotivoRechazo motivo;
        const char* texto;
    } casos[] = {
        {D(16, 8, 2011), 6, 12, MotivoRechazo::FechaErronea, "Fecha Errónea"},
        {D(15, 2, 2012), 6, 12, MotivoRechazo::FechaErronea, "Fecha Errónea"},
        {D(15, 1, 2011), 6, 12, MotivoRechazo::FechaInicio,
         "Elija una Fecha con un número de Cuota MAYOR O IGUAL A 1"},
        {D(15, 8, 2011), 6, 6, MotivoRechazo::Periodicidad, "Periodicidad No Definida"},
        {D(15, 8, 2011), 0, 12, MotivoRechazo::TasaCero,
         "La Tasa de Interés deberá ser distinta de 0"},
        {D(15, 8, 2011), -1200, 12, MotivoRechazo::Tasa, "Tasa de Interés No Válida"},
    };
    for (const auto& c : casos) {
        auto tabla = original;
        try {
            CambiaTipoInteres(tabla, c.desde, c.tasa, c.periodos);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.texto << " not refused";
        } catch (const ErrorPrestamo& e) {
            EXPECT_EQ(e.motivo(), c.motivo) << c.texto;
            EXPECT_STREQ(e.what(), c.texto);
        }
        // Compares against the untouched copy, so a change applied before the refusal would show.
        EXPECT_EQ(tabla, original) << c.texto;
    }
    std::vector<FilaPrestamo> vacia;
    // An empty table has no instalment to start from and is refused as well.
    EXPECT_THROW(CambiaTipoInteres(vacia, D(15, 8, 2011), 6, 12), ErrorPrestamo);
}

// The simulation takes no start date. It adds a subtotal after each full year except the last, and
// a closing total; the 12-month case therefore covers a table of a single year.
TEST(SimulacionFrances, SubtotalesAnualesYTotal) {
    const struct {
        const char* golden;
        CondicionesPrestamo condiciones;
    } casos[] = {
        {"sim_e10000_6_anual_3", {1000000, 6, 1, 3}},
        {"sim_e20000_5.5_mensual_24", {2000000, 5.5, 12, 24}},
        {"sim_e20000_5.5_mensual_12", {2000000, 5.5, 12, 12}},
        {"sim_p3000000_9_trimestral_10", {3000000, 9, 4, 10}},
    };
    for (const auto& c : casos)
        ComparaFilas(SimulacionFrances(c.condiciones), LeeGolden(c.golden), c.golden);

    // 24 months: start, 1..12, subtotal, 13..24, total; no subtotal after the last.
    const auto t = SimulacionFrances({2000000, 5.5, 12, 24});
    // 1 start + 24 instalments + 1 subtotal + 1 total = 27 rows. From the subtotal at 13 onwards
    // an instalment's index is its number plus one.
    ASSERT_EQ(t.size(), 27u);
    EXPECT_EQ(t[0].clase, ClaseFila::Inicio);
    EXPECT_EQ(t[13].clase, ClaseFila::Subtotal);
    EXPECT_EQ(t[25].cuotaNo, 24);
    EXPECT_EQ(t[25].clase, ClaseFila::Cuota);
    EXPECT_EQ(t[26].clase, ClaseFila::Total);
    std::int64_t cuotas = 0;
    for (int k = 1; k <= 12; ++k)
        cuotas += t[k].cuota;
    EXPECT_EQ(t[13].cuota, cuotas);
    // The total sums the stored instalments, the mended last one included.
    EXPECT_EQ(t[26].cuota, Suma(t, &FilaPrestamo::cuota));
    EXPECT_EQ(t[26].cuotaInteres, Suma(t, &FilaPrestamo::cuotaInteres));
    // Instalments less interest must give back the principal.
    EXPECT_EQ(t[26].cuota - t[26].cuotaInteres, 2000000);

    // With yearly periods each instalment but the last is followed by a subtotal: start, 1,
    // subtotal, 2, subtotal, 3, total. Subtotals run from the beginning of the loan: the second is
    // 2 × 374,110 = 748,220, and its interest 60,000 + 41,153 = 101,153. The total then adds the
    // last 374,109.
    const auto a = SimulacionFrances({1000000, 6, 1, 3});
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[2].cuota, 374110);
    EXPECT_EQ(a[2].cuotaInteres, 60000);
    EXPECT_EQ(a[4].cuota, 748220);
    EXPECT_EQ(a[4].cuotaInteres, 101153);
    EXPECT_EQ(a[5].cuota, 374109);
    EXPECT_EQ(a[6].cuota, 1122329);
    EXPECT_EQ(a[6].cuotaInteres, 122329);
}

// Bad conditions are refused with the same reason and text by the table and by the simulation.
// Notable inputs: 6 periods a year is no accepted periodicity; −250 % by semesters makes 1 + i
// negative; a rate of 1e20 gives a first interest near 8.3e22, beyond what 64 bits hold.
TEST(MetodoFrances, RechazosAntesDeDividir) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        CondicionesPrestamo condiciones;
        MotivoRechazo motivo;
        const char* texto;
    } casos[] = {
        {{1000000, 5, 12, 0}, MotivoRechazo::Periodos, "Número de Periodos No Válido"},
        {{1000000, 5, 12, -3}, MotivoRechazo::Periodos, "Número de Periodos No Válido"},
        {{1000000, 5, 12, 1000}, MotivoRechazo::Periodos, "Número de Periodos No Válido"},
        {{1000000, 5, PeriodosDePeriodicidad("Bimensual"), 12},
         MotivoRechazo::Periodicidad,
         "Periodicidad No Definida"},
        {{1000000, 5, PeriodosDePeriodicidad(""), 12},
         MotivoRechazo::Periodicidad,
         "Periodicidad No Definida"},
        {{1000000, 5, 0, 12}, MotivoRechazo::Periodicidad, "Periodicidad No Definida"},
        {{1000000, 5, 6, 12}, MotivoRechazo::Periodicidad, "Periodicidad No Definida"},
        {{1000000, 0, 12, 12},
         MotivoRechazo::TasaCero,
         "La Tasa de Interés deberá ser distinta de 0"},
        {{1000000, -1200, 12, 12}, MotivoRechazo::Tasa, "Tasa de Interés No Válida"},
        {{1000000, -250, 2, 12}, MotivoRechazo::Tasa, "Tasa de Interés No Válida"},
        {{1000000, nan, 12, 12}, MotivoRechazo::Tasa, "Tasa de Interés No Válida"},
        // (1 + i)^-n rounds to 1: nothing to divide by.
        {{1000000, 1e-25, 12, 12}, MotivoRechazo::Tasa, "Tasa de Interés No Válida"},
        {{10000000000000000, 5, 12, 12}, MotivoRechazo::Importe, "Importe Fuera de Rango"},
        {{1000000, 1e20, 12, 12}, MotivoRechazo::Importe, "Importe Fuera de Rango"},
    };
    for (const auto& c : casos) {
        // Each case runs twice, first through TablaFrances and then through SimulacionFrances.
        for (int simulador = 0; simulador < 2; ++simulador) {
            try {
                if (simulador)
                    SimulacionFrances(c.condiciones);
                else
                    TablaFrances(c.condiciones, D(1, 1, 2011));
                ADD_FAILURE() << c.texto << " not refused";
            } catch (const ErrorPrestamo& e) {
                EXPECT_EQ(e.motivo(), c.motivo) << c.texto;
                EXPECT_STREQ(e.what(), c.texto);
            }
        }
    }
    // The bounds themselves are accepted.
    EXPECT_EQ(TablaFrances({1000000, 5, 12, 999}, D(1, 1, 2011)).size(), 1000u);
    // A negative rate is valid while 1 + i stays positive: −6 % a year is −0.5 % a month, so
    // 0.995.
    EXPECT_EQ(TablaFrances({1000000, -6, 12, 12}, D(1, 1, 2011)).back().pendienteAmortizar, 0);
    const char* periodicidades[] = {"Mensual", "Trimestral", "Cuatrimestral", "Semestral", "Anual"};
    const int esperados[] = {12, 4, 3, 2, 1};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(PeriodosDePeriodicidad(periodicidades[k]), esperados[k]);
    EXPECT_EQ(PeriodosDePeriodicidad("mensual"), -1); // exact comparison
}

// Rounding to whole units goes up from a fraction of 0.495 instead of 0.5, with a small tolerance,
// so that a product slightly short of its decimal value still lands on the right side.
TEST(RedondeaUnidades, UmbralDe0495SinCaidaBinaria) {
    // The pending amount carried as a double is 111,697.31999999999 and its interest falls
    // to 418.86; from integer cents the product is the exact tie.
    const double pendienteDouble = 111697.31999999999;
    // The cast comes after the multiplication on purpose: the product is made in double and
    // carries the binary error that the threshold has to absorb.
    EXPECT_EQ(RedondeaUnidades(static_cast<long double>(pendienteDouble * (0.045 / 12) * 100)),
              41887);
    EXPECT_EQ(AUnidades(pendienteDouble, 2), 11169732);
    EXPECT_EQ(RedondeaUnidades(11169732.0L * (4.5L / 100 / 12)), 41887);

    // Pairs around the threshold: 41,886.49499999 still rounds up while 41,886.4949 does not.
    // Negative values mirror the positive ones, and 0.99999999 gives 1.
    const struct {
        long double x;
        std::int64_t esperado;
    } casos[] = {
        {41886.495L, 41887},
        {41886.49499999L, 41887},
        {41886.4949L, 41886},
        {-41886.495L, -41887},
        {-41886.4949L, -41886},
        {0.5L, 1},
        {0.494L, 0},
        {0.99999999L, 1},
        {0, 0},
        {12.0L, 12},
        {-0.495L, -1},
        {1.4951L, 2},
    };
    for (const auto& c : casos)
        EXPECT_EQ(RedondeaUnidades(c.x), c.esperado) << (double)c.x;

    EXPECT_EQ(AUnidades(1.005, 2), 101); // the double is 1.00499999999999989...
    // Half a unit goes away from zero on the negative side too.
    EXPECT_EQ(AUnidades(-2.5, 0), -3);
    EXPECT_EQ(AUnidades(2690272.0, 0), 2690272);
    // The sum is slightly above 0.3 in binary; the excess must not become an extra unit.
    EXPECT_EQ(AUnidades(0.1 + 0.2, 2), 30);
    // The way back divides by the power of ten of the kept decimals, so zero decimals leaves the
    // number as it is.
    EXPECT_DOUBLE_EQ(DeUnidades(11169732, 2), 111697.32);
    EXPECT_DOUBLE_EQ(DeUnidades(-2690272, 0), -2690272.0);
    // Infinity has no integer value, so it is refused instead of converted.
    EXPECT_THROW(RedondeaUnidades(std::numeric_limits<long double>::infinity()), ErrorPrestamo);
}
