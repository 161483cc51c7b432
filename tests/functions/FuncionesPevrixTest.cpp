// What the SQL tests cannot reach: the date texts on chosen days and the rounding when the
// calling thread is in another rounding mode.

#include "functions/FuncionesPevrix.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <ctime>

namespace p = valmo::pevrix;

namespace {

std::tm Dia(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::mktime(&t); // fills weekday and day of the year
    return t;
}

TEST(FuncionesPevrix, DateTexts) {
    struct Caso {
        int y, m, d;
        const char* dia;
        const char* fecha;
        int diaDelAno;
    };
    const Caso casos[] = {
        {2009, 3, 5, "Thursday", "Mar-05-2009", 64},
        {2024, 12, 29, "Sunday", "Dec-29-2024", 364},
        {2024, 12, 31, "Tuesday", "Dec-31-2024", 366},
        {2023, 1, 1, "Sunday", "Jan-01-2023", 1},
        {2026, 10, 17, "Saturday", "Oct-17-2026", 290},
    };
    for (const auto& c : casos) {
        const std::tm t = Dia(c.y, c.m, c.d);
        EXPECT_EQ(p::NombreDiaSemana(t), c.dia) << c.fecha;
        EXPECT_EQ(p::FechaSistema(t), c.fecha);
        EXPECT_EQ(p::DiaDelAno(t), c.diaDelAno) << c.fecha;
        EXPECT_EQ(p::MesDelAno(t), c.m) << c.fecha;
    }
}

TEST(FuncionesPevrix, MonthNamesStayEnglishUnderAnotherLocale) {
    if (!std::setlocale(LC_TIME, "es_ES.UTF-8"))
        GTEST_SKIP() << "the es_ES.UTF-8 locale is not installed on this machine";
    // The Spanish locale is really in use: the C library names August in Spanish.
    const std::tm t = Dia(2009, 8, 5);
    char mes[32] = {};
    std::strftime(mes, sizeof mes, "%b", &t);
    const std::string enEspanol = mes;
    EXPECT_EQ(enEspanol.substr(0, 3), "ago");
    EXPECT_EQ(p::FechaSistema(t), "Aug-05-2009");
    std::setlocale(LC_TIME, "C");
}

TEST(FuncionesPevrix, RoundsTiesToEvenWhateverTheThreadsMode) {
    const int anterior = std::fegetround();
    for (int modo : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(modo);
        EXPECT_EQ(p::TrataMoneda(0, 2.5), 2.0);
        EXPECT_EQ(p::TrataMoneda(0, -3.5), -4.0);
        EXPECT_EQ(p::TrataMoneda(1, 0.125), 0.12);
        EXPECT_EQ(std::fegetround(), modo); // the caller's mode is given back
    }
    std::fesetround(anterior);
}

TEST(FuncionesPevrix, MaxOfEqualValuesIsTheSecond) {
    // Only visible with signed zeros: they compare equal.
    EXPECT_TRUE(std::signbit(p::Maximo(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(p::Maximo(-0.0, 0.0)));
}

} // namespace
