// The return files' field operations: the edge cases of texts, whole numbers, amounts and
// signs, and the overflow messages they hand back instead of showing.
#include "client/statements/CamposModelo.h"

#include "client/util/Avisos.h"
#include "client/util/CamposFijos.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::statements;

namespace {

// Nothing reaches the message box: the operations only hand their messages back.
class CamposModelo : public ::testing::Test {
protected:
    // The lambda holds this fixture's address, so the previous messenger is kept for TearDown to
    // put back before the object dies.
    void SetUp() override {
        anterior_ = util::EstableceMensajero(
            [this](const std::string& t, const std::string&, int) { mostrados_.push_back(t); });
    }
    // The messenger is restored before the check, so a failure cannot leave it behind. front() is
    // evaluated only when the expectation fails, that is, when the list has an element.
    void TearDown() override {
        util::EstableceMensajero(anterior_);
        EXPECT_TRUE(mostrados_.empty()) << mostrados_.front();
    }
    util::Mensajero anterior_;
    std::vector<std::string> mostrados_;
};

// The two overflow warnings differ in more than their text: this one carries true and the error
// icon, the amount's carries false and the information icon. Each text names the width, so the
// overflow cases below must use 4 and 13.
const AvisoCampo kDesbordaNumero4{"El Número excede del tamaño predefinido (4)", true,
                                  util::IconoError};
const AvisoCampo kDesbordaImporte13{"El Número excede del tamaño predefinido (13)", false,
                                    util::IconoInformacion};

TEST_F(CamposModelo, TextoPorJuegoDeCaracteres) {
    using J = JuegoCaracteres;
    struct Caso {
        Value valor;
        int n;
        J juego;
        std::string esperado;
    };
    // Both sets raise to capitals, strip accents, keep Ñ and drop punctuation; only Modelo340
    // keeps digits. Dropping "&" leaves two blanks that become one, and the result is cut or
    // padded to n characters, with Ñ counting as one. Thus 12.5 gives "125 " in one set and only
    // blanks in the other.
    const std::vector<Caso> casos = {
        {"Viña & Olivos, S.L. 2000", 20, J::Modelo347, "VIÑA OLIVOS SL      "},
        {"Viña & Olivos, S.L. 2000", 20, J::Modelo340, "VIÑA OLIVOS SL 2000 "},
        {"Cerámica Ébano", 14, J::Modelo347, "CERAMICA EBANO"},
        {"Cerámica Ébano", 14, J::Modelo340, "CERAMICA EBANO"},
        {"muñoz pérez, josé mª", 20, J::Modelo347, "MUÑOZ PEREZ JOSE M  "},
        {"Ütrecht Çelik", 12, J::Modelo347, "UTRECHT ELIK"},
        // Leading and trailing single blanks stay; inner runs become one.
        {"  a  b  ", 6, J::Modelo347, " A B  "},
        {"ABCDEFGHIJ", 4, J::Modelo347, "ABCD"},
        {"Calle Mayor 12", 16, J::Modelo347, "CALLE MAYOR     "},
        {"Calle Mayor 12", 16, J::Modelo340, "CALLE MAYOR 12  "},
        {Value(), 5, J::Modelo347, "     "},
        {"", 3, J::Modelo347, "   "},
        {Value(12.5), 4, J::Modelo347, "    "},
        {Value(12.5), 4, J::Modelo340, "125 "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(util::TextoDeValor(c.valor) + " / " + std::to_string(c.n));
        EXPECT_EQ(CampoTextoModelo(c.valor, c.n, c.juego), c.esperado);
    }
}

TEST_F(CamposModelo, NumeroEnteroYSuDesbordamiento) {
    struct Caso {
        Value valor;
        int n;
        std::string esperado;
        bool desborda;
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Null, empty or unreadable text
    // becomes zeros without a warning. On overflow the leading digits stay, so 12345 in four
    // places is "1234" plus the warning.
    const std::vector<Caso> casos = {
        {Value(std::int64_t(612345678)), 9, "612345678", false},
        {"612345678", 9, "612345678", false},
        {"", 9, "000000000", false},
        {"abc", 9, "000000000", false},
        {Value(), 4, "0000", false},
        {Value(2.5), 1, "2", false},
        {Value(3.5), 1, "4", false},
        {"2,5", 1, "2", false},
        {"25", 2, "25", false},
        {"8", 2, "08", false},
        {Value(2018), 4, "2018", false},
        {Value(12345), 4, "1234", true},
        {"12345", 4, "1234", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(util::TextoDeValor(c.valor) + " / " + std::to_string(c.n));
        AvisosCampos avisos;
        EXPECT_EQ(CampoNumeroModelo(c.valor, c.n, avisos), c.esperado);
        // The whole list is compared, so a case that fits must leave no warning at all.
        EXPECT_EQ(avisos, c.desborda ? AvisosCampos{kDesbordaNumero4} : AvisosCampos{});
    }
}

TEST_F(CamposModelo, ImporteRedondeaElValorDecimalYSuSigno) {
    struct Caso {
        Value valor;
        int n;
        bool enEuros;
        std::string importe;
        std::string signo;
        bool desborda;
    };
    // Euros are written in hundredths and the other currency in whole units, both rounding halves
    // away from zero: 1234.5 gives 1235 without euros. Text takes a decimal comma but no thousands
    // dot, so "-4.000,00" reads as zero. 100000000000 euros needs 14 digits in hundredths; 13 are
    // kept and the warning is added.
    const std::vector<Caso> casos = {
        {Value(1234.567), 15, true, "000000000123457", " ", false},
        {Value(0.095), 15, true, "000000000000010", " ", false},
        {Value(0.004), 15, true, "000000000000000", " ", false},
        {Value(-12.5), 15, true, "000000000001250", "N", false},
        {Value(-0.0005), 15, true, "000000000000000", " ", false},
        // A sign never stands before a zero amount.
        {Value(-0.004), 15, true, "000000000000000", " ", false},
        {Value(-0.005), 15, true, "000000000000001", "N", false},
        // Half up on the decimal value, not on its binary neighbour.
        {Value(1.005), 15, true, "000000000000101", " ", false},
        {Value(1.015), 15, true, "000000000000102", " ", false},
        {Value(0.1 + 0.2), 15, true, "000000000000030", " ", false},
        {Value(999999999999.995), 15, true, "100000000000000", " ", false},
        {Value(500000.0), 15, false, "000000000500000", " ", false},
        {Value(1234.5), 15, false, "000000000001235", " ", false},
        {Value(242), 15, true, "000000000024200", " ", false},
        {"-4.000,00", 15, true, "000000000000000", " ", false},
        {"-4000,5", 15, true, "000000000400050", "N", false},
        {"", 15, true, "000000000000000", " ", false},
        {Value(), 15, true, "000000000000000", " ", false},
        {Value(100000000000.0), 13, true, "1000000000000", " ", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(util::TextoDeValor(c.valor) + (c.enEuros ? " EUR" : " PTA"));
        AvisosCampos avisos;
        EXPECT_EQ(CampoImporteModelo(c.valor, c.n, c.enEuros, avisos), c.importe);
        // The sign is asked for separately, so it must follow the same rounding as the amount:
        // -0.004 rounds to 0 and gets a blank, -0.005 rounds to 1 and gets "N".
        EXPECT_EQ(SignoModelo(c.valor, c.enEuros), c.signo);
        EXPECT_EQ(avisos, c.desborda ? AvisosCampos{kDesbordaImporte13} : AvisosCampos{});
    }
}

TEST_F(CamposModelo, RellenosBlancosDoblesYNif) {
    EXPECT_EQ(BlancosModelo(3), "   ");
    EXPECT_EQ(CerosModelo(4), "0000");
    EXPECT_EQ(BlancosModelo(0), "");
    EXPECT_EQ(QuitaBlancosDobles("a   b  c "), "a b c ");
    EXPECT_EQ(QuitaBlancosDobles("  "), " ");
    // The identifiers go through the client's shared operation.
    EXPECT_EQ(util::CampoNIF(Value("b-12.345 678"), 9), "B12345678");
    // Short identifiers are filled with zeros on the left, and a null gives nine zeros.
    EXPECT_EQ(util::CampoNIF(Value("123"), 9), "000000123");
    EXPECT_EQ(util::CampoNIF(Value(), 9), "000000000");
}

TEST_F(CamposModelo, UnidadesDeUnImporte) {
    // Starts at a value no case expects, so the first check proves that the call wrote its result.
    long long u = 7;
    EXPECT_TRUE(ImporteEnUnidades(Value(-4000.0), true, u));
    EXPECT_EQ(u, -400000);
    EXPECT_TRUE(ImporteEnUnidades(Value(1234.5), false, u));
    EXPECT_EQ(u, 1235);
    EXPECT_FALSE(ImporteEnUnidades(Value("x"), true, u));
    AvisosCampos avisos;
    // Only the magnitude is written; a negative count of units leaves no mark in the digits.
    EXPECT_EQ(CampoUnidadesModelo(-18912050, 15, avisos), "000000018912050");
    EXPECT_EQ(CampoUnidadesModelo(0, 15, avisos), "000000000000000");
    EXPECT_TRUE(avisos.empty());
}

} // namespace
