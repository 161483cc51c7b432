/*
 * Checks Spanish number wording by comparing whole strings, so spacing counts as much as the
 * words. One group spells whole numbers in masculine or feminine; the other spells signed amounts
 * with cents, the gender following a euros flag. Both must throw std::out_of_range at 1000000000
 * rather than return a partial text.
 */
#include "client/util/EnLetra.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::util;

// Gender reaches units, hundreds and thousands but not millions: 200000 turns into DOSCIENTAS MIL,
// while 200000000 stays DOSCIENTOS MILLONES. Before MILLONES the one is shortened (VEINTIUN),
// before MIL it is not (VEINTIUNO MIL), and 1000 is plain MIL with no UNO.
TEST(NumeroEnLetra, MasculinoYFemenino) {
    const struct {
        std::int64_t n;
        const char* m;
        const char* f;
    } casos[] = {
        {0, "", ""},
        {1, "UNO ", "UNA "},
        {7, "SIETE ", "SIETE "},
        {10, "DIEZ ", "DIEZ "},
        {15, "QUINCE ", "QUINCE "},
        {16, "DIECISEIS ", "DIECISEIS "},
        {19, "DIECINUEVE ", "DIECINUEVE "},
        {20, "VEINTE ", "VEINTE "},
        {21, "VEINTIUNO ", "VEINTIUNA "},
        {29, "VEINTINUEVE ", "VEINTINUEVE "},
        {30, "TREINTA ", "TREINTA "},
        {31, "TREINTA Y UNO ", "TREINTA Y UNA "},
        {99, "NOVENTA Y NUEVE ", "NOVENTA Y NUEVE "},
        {100, "CIEN ", "CIEN "},
        {101, "CIENTO UNO ", "CIENTO UNA "},
        {115, "CIENTO QUINCE ", "CIENTO QUINCE "},
        {200, "DOSCIENTOS ", "DOSCIENTAS "},
        {500, "QUINIENTOS ", "QUINIENTAS "},
        {555, "QUINIENTOS CINCUENTA Y CINCO ", "QUINIENTAS CINCUENTA Y CINCO "},
        {700, "SETECIENTOS ", "SETECIENTAS "},
        {999, "NOVECIENTOS NOVENTA Y NUEVE ", "NOVECIENTAS NOVENTA Y NUEVE "},
        {1000, "MIL ", "MIL "},
        {1001, "MIL UNO ", "MIL UNA "},
        {2000, "DOS MIL ", "DOS MIL "},
        {21000, "VEINTIUNO MIL ", "VEINTIUNA MIL "},
        {100000, "CIEN MIL ", "CIEN MIL "},
        {101000, "CIENTO UNO MIL ", "CIENTO UNA MIL "},
        {200000, "DOSCIENTOS MIL ", "DOSCIENTAS MIL "},
        {1000000, "UN MILLON ", "UN MILLON "},
        {1000001, "UN MILLON UNO ", "UN MILLON UNA "},
        {2000000, "DOS MILLONES ", "DOS MILLONES "},
        {21000000, "VEINTIUN MILLONES ", "VEINTIUN MILLONES "},
        {200000000, "DOSCIENTOS MILLONES ", "DOSCIENTOS MILLONES "},
        {1234567, "UN MILLON DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE ",
         "UN MILLON DOSCIENTAS TREINTA Y CUATRO MIL QUINIENTAS SESENTA Y SIETE "},
        {999999999,
         "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS "
         "NOVENTA Y NUEVE ",
         "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTAS NOVENTA Y NUEVE MIL NOVECIENTAS "
         "NOVENTA Y NUEVE "},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(NumeroEnLetra(c.n, 'M'), c.m) << c.n;
        EXPECT_EQ(NumeroEnLetra(c.n, 'F'), c.f) << c.n;
    }
}

TEST(NumeroEnLetra, FueraDeRangoEsUnError) {
    // Ten digits would otherwise be read as their first nine: a different number.
    EXPECT_THROW(NumeroEnLetra(1000000000, 'M'), std::out_of_range);
    // The sign is not handled at this level; negative amounts get their MENOS from ImporteEnLetra.
    EXPECT_THROW(NumeroEnLetra(-1, 'M'), std::out_of_range);
}

// Cents are rounded before wording: 2.9999 carries into TRES with no cents part, and 0.125, an
// exact tie in binary, gives DOCE. Without the euros flag both parts turn feminine, as in
// VEINTIUNA CON VEINTIUNA. A bare CERO carries no trailing space, unlike the other worded results,
// and a null Value gives no text.
TEST(ImporteEnLetra, EurosPesetasYCentimos) {
    const struct {
        Value importe;
        bool euros;
        const char* esperado;
    } casos[] = {
        {1234.56, true, "MIL DOSCIENTOS TREINTA Y CUATRO CON CINCUENTA Y SEIS "},
        {-1, true, "MENOS UNO "},
        {0.20, true, "CERO CON VEINTE "},
        {0.0, true, "CERO"},
        {0.01, true, "CERO CON UNO "},
        {21.21, true, "VEINTIUNO CON VEINTIUNO "},
        {100, false, "CIEN "},
        {200, false, "DOSCIENTAS "},
        {21.21, false, "VEINTIUNA CON VEINTIUNA "},
        {-0.5, true, "MENOS CERO CON CINCUENTA "},
        {1000000, true, "UN MILLON "},
        {0.125, true, "CERO CON DOCE "},
        {2.9999, true, "TRES "},
        {Value(), true, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ImporteEnLetra(c.importe, c.euros), c.esperado) << c.esperado;
    EXPECT_THROW(ImporteEnLetra(1e9, true), std::out_of_range);
}
