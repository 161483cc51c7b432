// Depreciation schedules computed by hand, row by row (date, year, quota, accumulated,
// net value), for the four methods, and the refusals that leave the old schedule alone.

#include "client/ledger/TablaAmortizacion.h"

#include "client/data/Formatos.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace valmo;

namespace {

// Known inputs are turned into an ElementoAmortizacion, passed to CalculaTablaAmortizacion, and
// the returned rows are compared with literal tables or with rows built by mensual. Fila is the
// expected row for both sources, and Caso joins one set of inputs to its rows through elemento.
// The later tests drop the tables: one checks only that the quotas add up over many combinations,
// another checks when a schedule is refused or empty. The last one covers the text and the account
// codes derived from an asset account.
struct Fila {
    const char* fecha;
    double cuota, acumulada;
    // Empty in the rows mensual builds. The golden tables fill it in every row, which
    // GoldenSchedules relies on when it dereferences it unchecked.
    std::optional<double> neto;
};

// One golden schedule with its inputs. Every case carries values for all the methods, even those
// its own method does not use: the linear cases hold a coefficient of 50 and still expect 1000 / 4
// = 250 a year, and "coeficiente 1 enero" holds a life of 1 and still expects two yearly rows.
struct Caso {
    const char* nombre;
    double va, vr;
    std::optional<std::int64_t> vida;
    int metodo;
    int periodicidad;
    const char* fecha;
    double coeficiente;
    int decimales;
    std::vector<Fila> filas;
};

// Copies the inputs field by field. The date text must match dd/MM/yyyy exactly, because
// QDate::fromString gives an invalid date for anything else instead of failing.
ElementoAmortizacion elemento(const Caso& k) {
    ElementoAmortizacion e;
    e.ValorAdquisicion = k.va;
    e.ValorResidual = k.vr;
    e.VidaUtil = k.vida;
    e.Metodo = k.metodo;
    e.Periodicidad = k.periodicidad;
    e.FechaAdquisicion = QDate::fromString(k.fecha, "dd/MM/yyyy");
    e.Coeficiente = k.coeficiente;
    e.Decimales = k.decimales;
    return e;
}

// Builds the rows expected of a monthly schedule: the part month of the acquisition, then cuantas
// rows dated on the first of each month from mes/anio. All of these take q except the last, which
// takes ultima. With 50, 12 rows, 100 and 50 the total is 50 + 11 * 100 + 50 = 1200.
std::vector<Fila> mensual(const char* primera, double cuota1, int anio, int mes, int cuantas,
                          double q, double ultima) {
    static std::vector<std::string> textos; // the dates outlive the table
    std::vector<Fila> f{{primera, cuota1, cuota1, {}}};
    double acum = cuota1;
    for (int i = 0; i < cuantas; ++i) {
        // addMonths carries over the year end: starting from October 2003, i = 3 gives 01/01/2004.
        textos.push_back(QDate(anio, mes, 1).addMonths(i).toString("dd/MM/yyyy").toStdString());
        const bool fin = i + 1 == cuantas;
        acum += fin ? ultima : q;
        // The date stays null for now. A Fila only points at its text, and a later push_back can
        // move the strings already stored in textos.
        f.push_back({nullptr, fin ? ultima : q, acum, {}});
    }
    // Dates assigned after the vector stops growing.
    for (int i = 0; i < cuantas; ++i)
        f[i + 1].fecha = textos[textos.size() - cuantas + i].c_str();
    return f;
}

} // namespace

// The first linear quota is the yearly one in proportion to the days left, counting the
// acquisition day. From 01/07/2003 that is 184 of 365 days, 250 * 184 / 365 = 126.03; in leap year
// 2004 it is 184 of 366, 125.68. What the first year did not take falls in an extra last row, 250
// - 126.03 = 123.97. An acquisition on 1 January takes the full 250 and needs no extra row.
TEST(TablaAmortizacion, GoldenSchedules) {
    // In the digit methods the year's share is its digit over the sum of the digits. For 600 over
    // 3 years the sum is 6, so the increasing shares are 100, 200 and 300. Bought on 01/07/2004,
    // the first share gets 183 of 366 days, which is 50, and the other 50 closes the schedule. The
    // decreasing method applies the same shares in reverse: 1000 over 4 years starts from 400.
    const Caso casos[] = {
        {"lineal 1 enero",
         1000,
         0,
         4,
         kMetodoLineal,
         1,
         "01/01/2003",
         50,
         2,
         {{"01/01/2003", 250, 250, 750},
          {"01/01/2004", 250, 500, 500},
          {"01/01/2005", 250, 750, 250},
          {"01/01/2006", 250, 1000, 0}}},
        {"lineal 1 julio 2003",
         1100,
         100,
         4,
         kMetodoLineal,
         1,
         "01/07/2003",
         50,
         2,
         {{"01/07/2003", 126.03, 126.03, 873.97},
          {"01/01/2004", 250, 376.03, 623.97},
          {"01/01/2005", 250, 626.03, 373.97},
          {"01/01/2006", 250, 876.03, 123.97},
          {"01/01/2007", 123.97, 1000, 0}}},
        {"lineal bisiesto 1 julio 2004",
         1000,
         0,
         4,
         kMetodoLineal,
         1,
         "01/07/2004",
         50,
         2,
         {{"01/07/2004", 125.68, 125.68, 874.32},
          {"01/01/2005", 250, 375.68, 624.32},
          {"01/01/2006", 250, 625.68, 374.32},
          {"01/01/2007", 250, 875.68, 124.32},
          {"01/01/2008", 124.32, 1000, 0}}},
        {"lineal 29 febrero 2004",
         1000,
         0,
         4,
         kMetodoLineal,
         1,
         "29/02/2004",
         50,
         2,
         {{"29/02/2004", 209.70, 209.70, 790.30},
          {"01/01/2005", 250, 459.70, 540.30},
          {"01/01/2006", 250, 709.70, 290.30},
          {"01/01/2007", 250, 959.70, 40.30},
          {"01/01/2008", 40.30, 1000, 0}}},
        {"coeficiente 1 enero",
         1000,
         0,
         1,
         kMetodoCoeficiente,
         1,
         "01/01/2003",
         50,
         2,
         {{"01/01/2003", 500, 500, 500}, {"01/01/2004", 500, 1000, 0}}},
        {"coeficiente 1 julio 2003",
         1000,
         0,
         1,
         kMetodoCoeficiente,
         0,
         "01/07/2003",
         50,
         2,
         {{"01/07/2003", 252.05, 252.05, 747.95},
          {"01/01/2004", 500, 752.05, 247.95},
          {"01/01/2005", 247.95, 1000, 0}}},
        {"digitos crecientes",
         600,
         0,
         3,
         kDigitosCrecientes,
         0,
         "01/07/2004",
         50,
         2,
         {{"01/07/2004", 50, 50, 550},
          {"01/01/2005", 200, 250, 350},
          {"01/01/2006", 300, 550, 50},
          {"01/01/2007", 50, 600, 0}}},
        {"digitos decrecientes",
         1000,
         0,
         4,
         kDigitosDecrecientes,
         1,
         "01/07/2004",
         50,
         2,
         {{"01/07/2004", 200, 200, 800},
          {"01/01/2005", 300, 500, 500},
          {"01/01/2006", 200, 700, 300},
          {"01/01/2007", 100, 800, 200},
          {"01/01/2008", 200, 1000, 0}}},
        // The acquisition day itself is not counted: nothing for the first year.
        {"digitos 31 diciembre",
         600,
         0,
         3,
         kDigitosCrecientes,
         1,
         "31/12/2003",
         50,
         2,
         {{"31/12/2003", 0, 0, 600},
          {"01/01/2004", 200, 200, 400},
          {"01/01/2005", 300, 500, 100},
          {"01/01/2006", 100, 600, 0}}},
        // Pesetas keep no decimals; the last row takes the rounding of the others.
        {"pesetas",
         100000,
         0,
         3,
         kMetodoLineal,
         1,
         "01/07/2003",
         50,
         0,
         {{"01/07/2003", 16804, 16804, 83196},
          {"01/01/2004", 33333, 50137, 49863},
          {"01/01/2005", 33333, 83470, 16530},
          {"01/01/2006", 16530, 100000, 0}}},
        {"un tercio",
         1000,
         0,
         3,
         kMetodoLineal,
         1,
         "01/01/2003",
         50,
         2,
         {{"01/01/2003", 333.33, 333.33, 666.67},
          {"01/01/2004", 333.33, 666.67, 333.33},
          {"01/01/2005", 333.34, 1000, 0}}},
        // What is left after the last full quota is a row of its own; no row passes the
        // coefficient's quota.
        {"coeficiente resto",
         100,
         0,
         1,
         kMetodoCoeficiente,
         1,
         "01/01/2011",
         33.333,
         2,
         {{"01/01/2011", 33.33, 33.33, 66.67},
          {"01/01/2012", 33.33, 66.66, 33.34},
          {"01/01/2013", 33.33, 99.99, 0.01},
          {"01/01/2014", 0.01, 100, 0}}},
        {"coeficiente pesetas",
         74,
         0,
         1,
         kMetodoCoeficiente,
         1,
         "01/01/2011",
         10,
         0,
         {{"01/01/2011", 7, 7, 67},
          {"01/01/2012", 7, 14, 60},
          {"01/01/2013", 7, 21, 53},
          {"01/01/2014", 7, 28, 46},
          {"01/01/2015", 7, 35, 39},
          {"01/01/2016", 7, 42, 32},
          {"01/01/2017", 7, 49, 25},
          {"01/01/2018", 7, 56, 18},
          {"01/01/2019", 7, 63, 11},
          {"01/01/2020", 7, 70, 4},
          {"01/01/2021", 4, 74, 0}}},
        // The last two rows round to nothing; the fourth closes the schedule.
        {"digitos diminutos",
         0.06,
         0,
         5,
         kDigitosDecrecientes,
         1,
         "01/01/2003",
         50,
         2,
         {{"01/01/2003", 0.02, 0.02, 0.04},
          {"01/01/2004", 0.02, 0.04, 0.02},
          {"01/01/2005", 0.01, 0.05, 0.01},
          {"01/01/2006", 0.01, 0.06, 0}}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The whole schedule is calculated once per case, and both flags are checked before any
        // row so that a refusal shows up as itself and not as a wrong row count.
        const TablaAmortizacion t = CalculaTablaAmortizacion(elemento(k));
        EXPECT_TRUE(t.Procede);
        EXPECT_TRUE(t.Error.isEmpty());
        // Stops the test on a different row count, since the loop below indexes t.Filas by the
        // size of the expected table.
        ASSERT_EQ(t.Filas.size(), k.filas.size());
        for (std::size_t i = 0; i < k.filas.size(); ++i) {
            SCOPED_TRACE(i);
            const CuotaAmortizacion& f = t.Filas[i];
            EXPECT_EQ(f.Cuota.toString("dd/MM/yyyy").toStdString(), k.filas[i].fecha);
            // The fiscal year of a row must be the calendar year of its own date, also in the
            // first and last rows.
            EXPECT_EQ(f.Ejercicio, f.Cuota.year());
            EXPECT_DOUBLE_EQ(f.CuotaDotacion, k.filas[i].cuota);
            // Accumulated is compared as a column of its own, not as the sum of the quotas shown.
            // In "un tercio" two quotas of 333.33 add up to 666.66, but the second row expects
            // 666.67, two thirds of 1000 rounded. The last quota is then 333.34, so the quotas
            // still total 1000.
            EXPECT_DOUBLE_EQ(f.Acumulada, k.filas[i].acumulada);
            ASSERT_TRUE(f.ValorNeto.has_value());
            EXPECT_DOUBLE_EQ(*f.ValorNeto, *k.filas[i].neto);
        }
    }
}

// The part month works like the part year of the yearly schedule: 1200 over 12 months is 100 a
// month, and 15 of the 29 days of February 2004 give 51.72. The remaining 48.28 goes to a
// thirteenth row.
TEST(TablaAmortizacion, MonthlyLinearStartsWithTheDaysLeftInTheMonth) {
    struct Mensual {
        const char* fecha;
        double primera, ultima;
        int anio, mes;
    } casos[] = {
        {"16/09/2003", 50, 50, 2003, 10},      // 15 of 30 days
        {"15/02/2004", 51.72, 48.28, 2004, 3}, // 15 of 29 days
    };
    for (const Mensual& m : casos) {
        SCOPED_TRACE(m.fecha);
        // Method, residual value and decimals keep the defaults of the element; a Periodicidad of
        // 0 makes the life of 12 count as months.
        ElementoAmortizacion e;
        e.ValorAdquisicion = 1200;
        e.VidaUtil = 12;
        e.Periodicidad = 0;
        e.FechaAdquisicion = QDate::fromString(m.fecha, "dd/MM/yyyy");
        const TablaAmortizacion t = CalculaTablaAmortizacion(e);
        const std::vector<Fila> esperado =
            mensual(m.fecha, m.primera, m.anio, m.mes, 12, 100, m.ultima);
        // Twelve months bought in mid-month need thirteen rows: the part month, eleven full ones
        // and the rest. The checks below on row 4 and on the last row depend on this size.
        ASSERT_EQ(t.Filas.size(), 13u);
        for (std::size_t i = 0; i < esperado.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.Filas[i].Cuota.toString("dd/MM/yyyy").toStdString(), esperado[i].fecha);
            EXPECT_DOUBLE_EQ(t.Filas[i].CuotaDotacion, esperado[i].cuota);
            // mensual reaches its accumulated figures by repeated addition, so they can differ
            // from the calculated ones in the last bits; hence a tolerance here and not for the
            // quotas.
            EXPECT_NEAR(t.Filas[i].Acumulada, esperado[i].acumulada, 1e-9);
        }
        // Row 4 is three months after the first full month. From October 2003 that is 10 + 3 = 13,
        // past December, so the year must be 2004; from March 2004 it is June and the year stays.
        EXPECT_EQ(t.Filas[4].Ejercicio, m.anio + (m.mes + 3 > 12 ? 1 : 0));
        EXPECT_DOUBLE_EQ(*t.Filas.back().ValorNeto, 0);
    }
}

// Runs all four methods, by number, against awkward dates, lives and amounts. No row is known
// beforehand; the test holds the calculation to two rules: the rounded quotas add up to the
// rounded depreciable value, and the last row is not empty. An amount of 0.07 over 100 years is
// the hard case, with far more years than cents to share out.
TEST(TablaAmortizacion, EveryMethodAddsUpToTheDepreciableValue) {
    for (int metodo = 0; metodo < 4; ++metodo)
        for (const char* fecha : {"01/01/2003", "17/03/2005", "31/12/2004", "29/02/2008"})
            for (int vida : {1, 3, 7, 100})
                for (double va : {999.99, 1234567.89, 0.07}) {
                    SCOPED_TRACE(testing::Message()
                                 << metodo << " " << fecha << " " << vida << " " << va);
                    ElementoAmortizacion e;
                    e.ValorAdquisicion = va;
                    e.ValorResidual = va / 10;
                    e.VidaUtil = vida;
                    e.Metodo = metodo;
                    // Kept above 1 for every life tried, because a coefficient below 1 is refused:
                    // a life of 100 gives 2 and a life of 1 gives 101, more than the whole value
                    // in one year.
                    e.Coeficiente = 100.0 / vida + 1;
                    e.FechaAdquisicion = QDate::fromString(fecha, "dd/MM/yyyy");
                    const TablaAmortizacion t = CalculaTablaAmortizacion(e);
                    ASSERT_FALSE(t.Filas.empty());
                    // Adds the quotas themselves instead of reading the last Acumulada, so
                    // rounding lost between rows would show. The start value must be 0.0: with a
                    // plain 0 the sum would be kept as an integer and cut at each step.
                    const double suma = std::accumulate(
                        t.Filas.begin(), t.Filas.end(), 0.0,
                        [](double s, const CuotaAmortizacion& f) { return s + f.CuotaDotacion; });
                    const double B = data::TrataMonedaTres(va - va / 10, 2);
                    EXPECT_NEAR(suma, B, 1e-6);
                    EXPECT_GT(t.Filas.back().CuotaDotacion, 0);
                }
}

// Three outcomes are told apart: refused with a message, calculated, and nothing to depreciate,
// which is also Procede false but with an empty message. The limits are tried on both sides: 100
// yearly quotas pass and 101 do not, 1200 monthly ones pass and 1201 do not.
TEST(TablaAmortizacion, RefusedOrNothingToDo) {
    struct Caso {
        double va, vr;
        std::optional<std::int64_t> vida;
        int metodo, periodicidad;
        double coeficiente;
        bool procede;
        const char* error;
    } casos[] = {
        {1000, 0, 0, kMetodoLineal, 1, 50, false, "La Vida Útil ha de ser un número mayor que 0."},
        {1000,
         0,
         {},
         kDigitosCrecientes,
         1,
         50,
         false,
         "La Vida Útil ha de ser un número mayor que 0."},
        {1000, 0, -2, kDigitosDecrecientes, 1, 50, false,
         "La Vida Útil ha de ser un número mayor que 0."},
        {1000, 0, 101, kMetodoLineal, 1, 50, false,
         "La Vida Útil no puede pasar de 100 años (1.200 meses)."},
        {1000, 0, 1201, kMetodoLineal, 0, 50, false,
         "La Vida Útil no puede pasar de 100 años (1.200 meses)."},
        {1000, 0, 2147483647, kDigitosCrecientes, 1, 50, false,
         "La Vida Útil no puede pasar de 100 años (1.200 meses)."},
        {1000, 0, 1, kMetodoCoeficiente, 1, 0.5, false,
         "El Coeficiente no puede ser menor que 1 (más de 100 años de amortización)."},
        // The coefficient method does not use the useful life.
        {1000, 0, 0, kMetodoCoeficiente, 1, 50, true, ""},
        {1000, 0, 1200, kMetodoLineal, 0, 50, true, ""},
        {1000, 0, 100, kDigitosDecrecientes, 1, 50, true, ""},
        // Nothing to depreciate: no schedule and no message.
        {1000, 1000, 4, kMetodoLineal, 1, 50, false, ""},
        {0, 0, 4, kMetodoLineal, 1, 50, false, ""},
        {500, 800, 4, kMetodoLineal, 1, 50, false, ""},
    };
    for (const Caso& k : casos) {
        ElementoAmortizacion e;
        e.ValorAdquisicion = k.va;
        e.ValorResidual = k.vr;
        e.VidaUtil = k.vida;
        e.Metodo = k.metodo;
        e.Periodicidad = k.periodicidad;
        e.Coeficiente = k.coeficiente;
        e.FechaAdquisicion = QDate(2003, 1, 1);
        const TablaAmortizacion t = CalculaTablaAmortizacion(e);
        SCOPED_TRACE(k.error);
        EXPECT_EQ(t.Procede, k.procede);
        EXPECT_EQ(t.Error.toStdString(), k.error);
        // Rows exist exactly when Procede is true, so a refusal must not return a partly filled
        // schedule.
        EXPECT_EQ(t.Filas.empty(), !k.procede);
    }
    // A coefficient of 0 writes no row.
    ElementoAmortizacion e;
    e.ValorAdquisicion = 1000;
    e.Metodo = kMetodoCoeficiente;
    e.Coeficiente = 0;
    e.FechaAdquisicion = QDate(2003, 1, 1);
    // Only the absence of rows is required here, not a particular message.
    EXPECT_TRUE(CalculaTablaAmortizacion(e).Filas.empty());
}

// The concept holds the account, the element number and the quoted name. A name over 40 characters
// is cut to 40 and gets three dots: 41 letters are cut, exactly 40 are left whole.
TEST(TablaAmortizacion, ConceptAndDerivedAccounts) {
    EXPECT_EQ(ConceptoCuotaAmortizacion("2130000000", 7, "Torno").toStdString(),
              "Cuota de Amortización (2130000000-7) \"Torno\"");
    const QString largo = QString(41, 'x');
    EXPECT_EQ(ConceptoCuotaAmortizacion("2130000000", 12, largo),
              "Cuota de Amortización (2130000000-12) \"" + QString(40, 'x') + "...\"");
    EXPECT_EQ(ConceptoCuotaAmortizacion("2", 1, QString(40, 'y')),
              "Cuota de Amortización (2-1) \"" + QString(40, 'y') + "\"");
    // Each asset account with its expense and accumulated depreciation accounts. 2211000004 gives
    // 2821100000: 28, then the 211 after the leading 2, then zeros, so the final 4 is lost.
    // 2060000001 is its own accumulated account.
    struct {
        const char *cuenta, *dotacion, *amortizacion;
    } casos[] = {{"2130000000", "6810000000", "2813000000"},
                 {"2060000001", "6800000000", "2060000001"},
                 {"2211000004", "6820000000", "2821100000"}};
    for (auto& k : casos) {
        EXPECT_EQ(CuentaDotacionDe(k.cuenta).toStdString(), k.dotacion);
        EXPECT_EQ(CuentaAmortizacionDe(k.cuenta).toStdString(), k.amortizacion);
    }
}
