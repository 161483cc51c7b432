/*
 * Checks date handling for accounting years: SQL date literals, year membership, automatic
 * correction, payment periods and calendar names. The tests that may warn the user run on a
 * fixture that swaps in its own message handler, so they can read the text, title and icon and
 * count the warnings. Today's date is passed in where a correction depends on it, which keeps
 * those results fixed.
 */
#include "client/util/Fechas.h"
#include "client/util/Avisos.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace valmo;
using namespace valmo::util;

namespace {

// Takes day, month, year, the order in which the dates are written in Spanish, and turns it round
// for DateTime.
DateTime D(int d, int m, int y) {
    return DateTime{y, m, d};
}

const Ejercicio k2011{2011, D(1, 1, 2011), D(31, 12, 2011)};

class Fechas : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures this, so it must not stay installed after the fixture is gone;
        // TearDown puts the previous one back.
        anterior_ = EstableceMensajero([this](const std::string& t, const std::string& c, int i) {
            texto = t;
            titulo = c;
            icono = i;
            ++avisos;
        });
    }
    void TearDown() override { EstableceMensajero(anterior_); }
    std::string texto, titulo;
    // icono and the texts keep only the last warning, while avisos counts them, which lets a test
    // prove that none was shown.
    int icono = 0, avisos = 0;

private:
    Mensajero anterior_;
};

} // namespace

TEST_F(Fechas, FechaSQLEscribeMesDiaAnnioSinCeros) {
    EXPECT_EQ(FechaSQL("01/03/2010"), "'3/1/2010'");
    EXPECT_EQ(FechaSQL("1/3/2010"), "'3/1/2010'");
    EXPECT_EQ(FechaSQL("31/12/1999"), "'12/31/1999'");
    EXPECT_EQ(FechaSQL(D(29, 2, 2012)), "'2/29/2012'");
    // two-digit years: the century that puts them at most fifty years back
    const int y = Hoy().year;
    char corto[32], largo[32];
    // With y = 2024 this writes 1/3/74 and expects 1974; one year further back, 73 must become
    // 2073, which is y + 49.
    std::snprintf(corto, sizeof corto, "1/3/%02d", (y - 50) % 100);
    std::snprintf(largo, sizeof largo, "'3/1/%d'", y - 50);
    EXPECT_EQ(FechaSQL(corto), largo);
    std::snprintf(corto, sizeof corto, "1/3/%02d", (y - 51) % 100);
    std::snprintf(largo, sizeof largo, "'3/1/%d'", y + 49);
    EXPECT_EQ(FechaSQL(corto), largo);
    for (const char* malo : {"", "31/02/2010", "1/13/2010", "ab", "1/3", "1//2010", "1/3/2010x"})
        EXPECT_THROW(FechaSQL(malo), std::invalid_argument) << malo;
}

// Three outcomes are kept apart: a date inside the year or a blank one is true and silent, a real
// date outside it is false with a warning, and an impossible date throws.
TEST_F(Fechas, FechaEnEjercicioIncluyeApertureYCierre) {
    EXPECT_TRUE(FechaEnEjercicio("", k2011));
    EXPECT_TRUE(FechaEnEjercicio("01/01/2011", k2011));
    EXPECT_TRUE(FechaEnEjercicio("31/12/2011", k2011));
    EXPECT_EQ(avisos, 0);
    EXPECT_FALSE(FechaEnEjercicio("01/01/2012", k2011));
    EXPECT_EQ(texto, "La Fecha no pertenece al Ejercicio 2011. Por Favor, establézcala de nuevo.");
    EXPECT_EQ(titulo, "Valmo. ¡Atención!");
    EXPECT_EQ(icono, IconoError);
    EXPECT_THROW(FechaEnEjercicio("32/01/2011", k2011), std::invalid_argument);
    try {
        FechaEnEjercicio("31/02/2011", k2011);
        // Reached only if nothing was thrown; it records the failure and lets the remaining checks
        // run.
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'31/02/2011' no es una fecha válida");
    }
    // An empty masked date edit reads as its separators: nothing to check.
    EXPECT_TRUE(FechaEnEjercicio("//", k2011));
    EXPECT_TRUE(FechaEnEjercicio("  /  /    ", k2011));
    // a time of day on the closing date is still in the year
    EXPECT_TRUE(FechaDentroDeEjercicio(DateTime{2011, 12, 31, 18, 30}, k2011));
}

// A result that tests false means there is nothing to correct, either because the date is null or
// because it already lies in the year. Otherwise the day and month of today are kept and the year
// replaced: 7/8/2013 becomes 7/8/2011, whatever the rejected date was.
TEST_F(Fechas, CorreccionesLlevanLaFechaAHoyEnElEjercicio) {
    EXPECT_FALSE(CorrigeFechaEjercicio(Value(), k2011, D(5, 6, 2013)));
    EXPECT_FALSE(CorrigeFechaEjercicio(D(5, 6, 2011), k2011, D(5, 6, 2013)));
    EXPECT_EQ(avisos, 0);

    EXPECT_EQ(CorrigeFechaEjercicio(D(5, 6, 2010), k2011, D(7, 8, 2013)), D(7, 8, 2011));
    EXPECT_EQ(texto, "La Fecha no pertenece al Ejercicio 2011. Se corregirá automáticamente.");
    EXPECT_EQ(icono, IconoInformacion);

    EXPECT_EQ(CorrigeFechaAsiento(D(5, 6, 2012), k2011, D(7, 8, 2013)), D(7, 8, 2011));
    EXPECT_EQ(texto, "La Fecha del Asiento de la Transferencia/Contado será la misma del "
                     "Vencimiento y no pertenece al Ejercicio 2011. Se corregirá automáticamente.");
    // Same correction as above, but the entry date warns with the error icon, not the information
    // one.
    EXPECT_EQ(icono, IconoError);
}

TEST_F(Fechas, VeintinueveDeFebreroEnAnnioNoBisiestoEsUnErrorClaro) {
    // Both years are leap years, so 29 February carries over unchanged.
    EXPECT_EQ(FechaHoyEnEjercicio(2012, D(29, 2, 2016)), D(29, 2, 2012));
    try {
        FechaHoyEnEjercicio(2011, D(29, 2, 2016));
        FAIL() << "29/02/2011 was built";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "La fecha 29/02/2011 no existe: el ejercicio 2011 no es bisiesto.");
    }
    // The correcting function lets the error through: the caller's field stays as it was.
    EXPECT_THROW(CorrigeFechaEjercicio(D(1, 3, 2010), k2011, D(29, 2, 2016)),
                 std::invalid_argument);
}

// The step is 12 / n whole months, so 4 payments add three months and 24 add none. A day the
// target month lacks runs over into the next: 31/1/2011 plus one month is 31 February, three days
// past the 28th, hence 3 March; in leap year 2012 it is 2 March.
TEST(SumaPeriodo, MesesSegunPagosAlAnnio) {
    const struct {
        int n;
        DateTime desde, esperado;
    } casos[] = {
        {12, D(31, 1, 2011), D(3, 3, 2011)},  {12, D(31, 1, 2012), D(2, 3, 2012)},
        {4, D(15, 11, 2011), D(15, 2, 2012)}, {2, D(31, 8, 2010), D(3, 3, 2011)},
        {1, D(29, 2, 2012), D(1, 3, 2013)},   {12, D(15, 12, 2011), D(15, 1, 2012)},
        {6, D(30, 11, 2011), D(30, 1, 2012)}, {24, D(10, 5, 2011), D(10, 5, 2011)},
    };
    for (const auto& c : casos)
        EXPECT_EQ(SumaPeriodo(c.n, c.desde), c.esperado) << c.n << " " << c.desde.day;
    // no time of day survives, as with a date built from its parts
    EXPECT_EQ(SumaPeriodo(12, DateTime{2011, 1, 10, 13, 45}), D(10, 2, 2011));
}

// Zero would divide by zero and a negative count would step backwards, so both are refused.
TEST(SumaPeriodo, CeroPagosEsUnErrorClaro) {
    for (int n : {0, -1, -12})
        EXPECT_THROW(SumaPeriodo(n, D(1, 1, 2011)), std::invalid_argument);
}

// 1900 and 2000 pin the century rule: a year divisible by 100 is leap only if 400 divides it too.
TEST(Calendario, BisiestosMesesYNombres) {
    EXPECT_TRUE(EsBisiesto(2000));
    EXPECT_FALSE(EsBisiesto(1900));
    EXPECT_TRUE(EsBisiesto(2012));
    EXPECT_FALSE(EsBisiesto(2011));
    EXPECT_EQ(DiasDelMes(2, 1900), 28);
    EXPECT_EQ(DiasDelMes(2, 2000), 29);
    EXPECT_EQ(DiasDelMes(4, 2011), 30);
    EXPECT_EQ(DiasDelMes(12, 2011), 31);
    EXPECT_THROW(DiasDelMes(13, 2011), std::out_of_range);
    EXPECT_THROW(DiasDelMes(0, 2011), std::out_of_range);
    EXPECT_EQ(MesDelAnnio(D(15, 3, 2010)), "Marzo del año 2010");
    // The year is padded to four digits, so 812 is written 0812.
    EXPECT_EQ(MesDelAnnio(D(1, 9, 812)), "Septiembre del año 0812");
    // A null date yields a single space rather than an error.
    EXPECT_EQ(MesDelAnnio(Value()), " ");
    EXPECT_EQ(MesDelAnnio("28/02/2011"), "Febrero del año 2011");
}
