/*
 * Checks the helpers that turn values into fixed-width record fields and normalised texts, and the
 * conversion between UTF-8 and the Windows-1252 page. Tables give each helper a value and a width,
 * with the exact text expected and, where it matters, whether a notice is shown. Notices are
 * caught by a fixture that replaces the message function for the length of a test. Record fields
 * are counted in characters, which become single bytes only after the conversion.
 */
#include "client/util/CamposFijos.h"
#include "client/util/Avisos.h"
#include "client/util/CodigoWindows.h"

#include <gtest/gtest.h>

#include <functional>

using namespace valmo;
using namespace valmo::util;

namespace {

// Records the messages the helpers show instead of printing them.
class Mensajes : public ::testing::Test {
protected:
    // The replacement returns the previous function, which TearDown puts back. This has to happen,
    // because the new one holds a pointer to this fixture and must not be called after it is gone.
    void SetUp() override {
        anterior_ = EstableceMensajero([this](const std::string& t, const std::string&, int i) {
            textos.push_back(t);
            iconos.push_back(i);
        });
    }
    void TearDown() override { EstableceMensajero(anterior_); }
    std::vector<std::string> textos;
    std::vector<int> iconos;

private:
    Mensajero anterior_;
};

struct CasoCampo {
    const char* nombre;
    // One shape for all the helpers. Those that take a further flag are wrapped in lambdas that
    // fix it.
    std::function<std::string(const Value&, int)> campo;
    Value valor;
    int n;
    const char* esperado;
    bool avisa; // shows the overflow message
};

} // namespace

using CamposFijos = Mensajes;

TEST_F(CamposFijos, ProduceLosBytesDeCadaCampo) {
    // With true the amount is written in hundredths, so 1234.56 fills the field as 123456. With
    // false it is written in whole units, and 1234 stays 1234.
    auto importe = [](const Value& v, int n) { return CampoImporte(v, n, true); };
    auto importePts = [](const Value& v, int n) { return CampoImporte(v, n, false); };
    // The signed field keeps its first place for the sign: -12.34 in 8 places is "-0001234". The
    // unsigned one pads in front of the minus and gives "000-1234".
    auto signo = [](const Value& v, int n) { return CampoImporteConSigno(v, n, true); };
    auto signoPts = [](const Value& v, int n) { return CampoImporteConSigno(v, n, false); };
    // Halves go to the even neighbour: 12.5 gives 12, 13.5 gives 14, and 0.125 is 12.5 hundredths,
    // so 12. A value that is too long keeps its left part, with a notice for numbers, amounts and
    // blank-padded fields but none for plain texts and NIFs. Null gives blanks in text and code
    // fields and zeros elsewhere, even in the field that pads with blanks.
    const CasoCampo casos[] = {
        {"alfa corto", CampoAlfanumerico, "ab", 4, "AB  ", false},
        {"alfa nulo", CampoAlfanumerico, Value(), 4, "    ", false},
        {"alfa largo sin aviso", CampoAlfanumerico, "abcdef", 4, "ABCD", false},
        {"alfa acentos y eñe", CampoAlfanumerico, "peña ámbar", 11, "PEÑA ÁMBAR ", false},
        {"alfa numero decimal coma", CampoAlfanumerico, 12.5, 6, "12,5  ", false},
        {"alfa fecha", CampoAlfanumerico, DateTime{2010, 3, 1}, 10, "01/03/2010", false},
        {"alfa ancho cero", CampoAlfanumerico, "x", 0, "", false},
        {"num mitad a par abajo", CampoNumerico, 12.5, 5, "00012", false},
        {"num mitad a par arriba", CampoNumerico, 13.5, 5, "00014", false},
        {"num desborda", CampoNumerico, 123456, 4, "1234", true},
        {"num negativo", CampoNumerico, -5, 5, "000-5", false},
        {"num nulo", CampoNumerico, Value(), 3, "000", false},
        {"num texto numerico", CampoNumerico, "42", 4, "0042", false},
        {"num texto no numerico", CampoNumerico, "ab", 4, "AB  ", false},
        {"num menos cero", CampoNumerico, -0.4, 3, "000", false},
        {"importe euros", importe, 1234.56, 10, "0000123456", false},
        {"importe pesetas", importePts, 1234, 10, "0000001234", false},
        {"importe centimo par", importe, 0.125, 4, "0012", false},
        {"importe negativo", importe, -12.34, 8, "000-1234", false},
        {"importe nulo", importe, Value(), 5, "00000", false},
        {"importe desborda", importe, 123456.78, 6, "123456", true},
        {"signo negativo", signo, -12.34, 8, "-0001234", false},
        {"signo cero", signo, 0.0, 8, "+0000000", false},
        {"signo nulo", signo, Value(), 8, "+0000000", false},
        {"signo positivo pesetas", signoPts, 1500, 6, "+01500", false},
        {"signo desborda", signo, -123456.0, 6, "-12345", true},
        {"blancos texto", CampoNumericoBlancos, "ab", 4, "  ab", false},
        {"blancos nulo da ceros", CampoNumericoBlancos, Value(), 3, "000", false},
        {"blancos decimal sin redondeo", CampoNumericoBlancos, 12.5, 5, " 12,5", false},
        {"blancos desborda", CampoNumericoBlancos, "abcdef", 4, "abcd", true},
        {"nif limpia", CampoNIF, "12.345.678-z", 9, "12345678Z", false},
        {"nif ceros a la izquierda", CampoNIF, "b 1234", 7, "00B1234", false},
        {"nif largo sin aviso", CampoNIF, "123456789A", 9, "123456789", false},
        {"nif nulo", CampoNIF, Value(), 3, "000", false},
        {"codigo", CampoCodigo, "A-1", 5, "   A1", false},
        {"codigo guarda blancos", CampoCodigo, "a b.c", 5, " A BC", false},
        {"codigo nulo", CampoCodigo, Value(), 2, "  ", false},
    };
    for (const auto& c : casos) {
        // Emptied for each case, so one notice means this case showed it exactly once.
        textos.clear();
        EXPECT_EQ(c.campo(c.valor, c.n), c.esperado) << c.nombre;
        if (c.avisa) {
            // Stops here if the count is wrong, since the next check reads the first element.
            ASSERT_EQ(textos.size(), 1u) << c.nombre;
            EXPECT_EQ(textos[0],
                      "El Número excede del tamaño predefinido (" + std::to_string(c.n) + ")")
                << c.nombre;
            EXPECT_EQ(iconos[0], IconoInformacion);
        } else {
            EXPECT_TRUE(textos.empty()) << c.nombre;
        }
    }
}

TEST(CamposFijosRelleno, BlancosYCeros) {
    EXPECT_EQ(Blancos(3), "   ");
    EXPECT_EQ(Ceros(3), "000");
    EXPECT_EQ(Blancos(0), "");
    // A negative width gives an empty text, so callers may pass a difference that falls below
    // zero.
    EXPECT_EQ(Ceros(-2), "");
}

TEST(CamposFijosRedondeo, MitadesAlParYNoAlModoDelProcesador) {
    // The values just beside a half go to the nearest whole number; only exact halves look at the
    // even one. Near 1e15 a double still steps by 0.125, so the added 0.5 is held exactly and is a
    // true half.
    const std::pair<double, double> casos[] = {
        {2.5, 2}, {3.5, 4},    {-2.5, -2},  {-3.5, -4}, {0.5, 0},
        {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.4, 0},  {1e15 + 0.5, 1e15}};
    for (auto [x, r] : casos)
        EXPECT_EQ(RedondeoPar(x), r) << x;
}

TEST_F(CamposFijos, RegistroEnCp1252TieneUnByteporCaracter) {
    // The first field has 11 characters and 3 blanks, the second is "0150", so 18 in all. In UTF-8
    // the same line takes 22 bytes, because ñ and é need two each and € needs three.
    const std::string linea = CampoAlfanumerico("Peña € café", 14) + CampoImporte(1.5, 4, true);
    const std::string bytes = TextoACp1252(linea);
    ASSERT_EQ(bytes.size(), 18u);
    // The literal is split after the byte because a hexadecimal escape would take the following A
    // as one more digit.
    EXPECT_EQ(bytes, std::string("PE\xD1"
                                 "A \x80 CAF\xC9   0150"));
    EXPECT_EQ(Cp1252ATexto(bytes), linea);
}

TEST(CodigoWindows, CaracteresFueraDeLaPaginaSonInterrogacion) {
    // Cyrillic, a CJK ideograph, an emoji and a malformed byte: one "?" each.
    EXPECT_EQ(TextoACp1252("a\xD0\x96"
                           "b\xE4\xB8\xAD"
                           "c\xF0\x9F\x98\x80"
                           "d\xFF"
                           "e"),
              "a?b?c?d?e");
    // Malformed forms: an overlong NUL, a sequence cut by a letter or by the end, a lone
    // continuation byte; each byte that starts no character is one "?".
    EXPECT_EQ(TextoACp1252("\xC0\x80|\xE4\xB8x|\x80\x80|\xC3"), "??|??x|??|?");
    // C1 controls kept by the page's unassigned bytes, next to Latin-1 letters.
    EXPECT_EQ(TextoACp1252("\xC2\x81\xC3\xB1\xC2\xA0"), "\x81\xF1\xA0");
    // €, ‰ and ™ have places of their own between 80 and 99 hexadecimal, while the others keep
    // their Latin-1 codes.
    EXPECT_EQ(TextoACp1252("ª º « » ¿ ¡ € ‰ ™"), "\xAA \xBA \xAB \xBB \xBF \xA1 \x80 \x89 \x99");
    EXPECT_TRUE(CabeEnCp1252("Peña € ª"));
    EXPECT_FALSE(CabeEnCp1252("Łódź"));
    // Every byte survives the trip to text and back.
    std::string todos;
    // All 256 values go in, including zero and the bytes the page leaves unassigned, so bytes can
    // be turned into text and back without loss.
    for (int b = 0; b < 256; ++b)
        todos.push_back(char(b));
    EXPECT_EQ(TextoACp1252(Cp1252ATexto(todos)), todos);
}

TEST_F(CamposFijos, TextoNormalizadoDejaSoloElJuegoBasico) {
    // The width is applied before the ends are trimmed: "  Calle Mayor   12" cut at 9 is "  Calle
    // M" and ends as "Calle M". Characters outside the set vanish without a blank in their place,
    // so "Pérez & Hijos" keeps two blanks. The accents that are reduced are a fixed group: Ö
    // becomes O, but À and Ü are dropped. Null gives one blank, not an empty text.
    const struct {
        Value valor;
        int n;
        const char* esperado;
    } casos[] = {
        {"Muñoz Díaz", 20, "Munoz Diaz"},
        {"Pérez & Hijos", 20, "Perez  Hijos"},
        {"ÁÉÍÓÚ áéíóú Öö Ññ Çç", 40, "AEIOU aeiou Oo Nn Cc"},
        {"Àà Üü ß €", 20, ""},
        {"a/b-c?d:e(f)g.h,i'j+k", 30, "a/b-c?d:e(f)g.h,i'j+k"},
        {"  Calle Mayor   12", 9, "Calle M"},
        {"Calle    Mayor", 8, "Calle"},
        {"tab\there\r\n", 20, "tabhere"},
        {Value(), 5, " "},
        {12.5, 5, "12,5"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TextoNormalizado(c.valor, c.n), c.esperado) << c.esperado;
}

TEST_F(CamposFijos, ImporteNormalizadoEscribeLaFormaCorta) {
    // The decimal mark is a point and zeros at the end are dropped, so 1234.50 is "1234.5" and
    // 7.00 is "7". Rounding to hundredths sends halves to the even one: 0.125 gives 0.12 and 0.135
    // gives 0.14. Null gives 0.01, not zero. Amounts may also come as text with a comma and a euro
    // sign.
    const struct {
        Value valor;
        int n;
        const char* esperado;
        bool avisa;
    } casos[] = {
        {Value(), 10, "0.01", false},   {1234.50, 10, "1234.5", false},
        {7.00, 10, "7", false},         {0.125, 10, "0.12", false},
        {0.135, 10, "0.14", false},     {100.0, 10, "100", false},
        {-12.3, 10, "-12.3", false},    {0.07, 10, "0.07", false},
        {123456.78, 6, "123456", true}, {"12,5", 10, "12.5", false},
        {"12,5 €", 10, "12.5", false},  {1e9 + 0.1, 20, "1000000000.1", false},
    };
    for (const auto& c : casos) {
        textos.clear();
        EXPECT_EQ(ImporteNormalizado(c.valor, c.n), c.esperado) << c.esperado;
        EXPECT_EQ(textos.size(), c.avisa ? 1u : 0u) << c.esperado;
    }
}

TEST(FuncionesDeTexto, RecortesMayusculasYLimpieza) {
    // The number counts the characters kept, and the dots come on top: 9 from the end plus three
    // give 12. This helper also writes capitals, which the one that keeps the beginning does not.
    EXPECT_EQ(RecortaTextoInicio("c:/docs/carta.doc", 9), "...CARTA.DOC");
    EXPECT_EQ(RecortaTextoInicio("corto", 9), "CORTO");
    EXPECT_EQ(RecortaTextoInicio(Value(), 9), "");
    EXPECT_EQ(RecortaTextoFinal("Descripción larga", 11), "Descripción...");
    EXPECT_EQ(RecortaTextoFinal("corto", 9), "corto");
    EXPECT_EQ(RecortaTextoFinal(Value(), 9), "");

    // Vowels lose their accents but ñ and ç stay, as they are letters of their own. The next case
    // shows that the result stops at 255 characters.
    EXPECT_EQ(MayusculasSinAcentos("àéîöú año façade"), "AEIOU AÑO FAÇADE");
    EXPECT_EQ(MayusculasSinAcentos(std::string(300, 'a')), std::string(255, 'A'));

    EXPECT_EQ(QuitaCaracter("1.234.567", U'.'), "1234567");
    EXPECT_EQ(QuitaCaracter("año ñandú", U'ñ'), "ao andú");
    EXPECT_EQ(LimpiaCaracteres("a\"b*c/d:e<f>g?h\\i|j"), "a b c d e f g h i j");
    // Only the first comma changes, which is enough for a single decimal mark.
    EXPECT_EQ(ComaAPunto("1,2,3"), "1.2,3");
    EXPECT_EQ(ComaAPunto("12"), "12");
    // Cut towards zero: rounding down would give -3 here.
    EXPECT_EQ(TruncaReal(-2.7), -2.0);
    EXPECT_EQ(TruncaReal(2.7), 2.0);
    EXPECT_EQ(ConvierteMonedaAlImprimir("1.234,56"), "1.234,56");
}

TEST(FuncionesDeTexto, UneTextosListaMarcadosYVacios) {
    // The comparison minds capitals, so the same name written differently counts as a second text
    // and is added in brackets. An exact repeat is written once, and an empty or null side leaves
    // the other alone.
    EXPECT_EQ(UneTextos("Madrid", "madrid"), "Madrid (madrid)");
    EXPECT_EQ(UneTextos("Madrid", "Madrid"), "Madrid");
    EXPECT_EQ(UneTextos("Madrid", Value()), "Madrid");
    EXPECT_EQ(UneTextos("", "Getafe"), "Getafe");
    EXPECT_EQ(UneTextos(Value(), Value()), "");

    EXPECT_EQ(ListaMarcados({{"1", true}, {"2", false}, {"3", true}}), "1, 3");
    // With nothing marked the list is "-1", not empty, so the text always holds at least one
    // value.
    EXPECT_EQ(ListaMarcados({{"1", false}, {"2", false}}), "-1");
    EXPECT_EQ(ListaMarcados({}), "-1");

    EXPECT_TRUE(EsNuloOVacio(Value()));
    EXPECT_TRUE(EsNuloOVacio(""));
    // A blank and the number 0 count as content; just null and the text without characters are
    // empty.
    EXPECT_FALSE(EsNuloOVacio(" "));
    EXPECT_FALSE(EsNuloOVacio(0));
}

TEST(FuncionesDeTexto, ValoresEscritosComoElSistema) {
    // Numbers use a comma, and an exponent has neither a plus sign nor filling zeros. The hour has
    // no leading zero, while minutes and seconds have two digits.
    EXPECT_EQ(TextoDeValor(1234.5), "1234,5");
    EXPECT_EQ(TextoDeValor(0.1), "0,1");
    EXPECT_EQ(TextoDeValor(1e20), "1E20");
    EXPECT_EQ(TextoDeValor(1.5e-5), "1,5E-5");
    EXPECT_EQ(TextoDeValor(DateTime{2010, 3, 1, 9, 5, 0}), "01/03/2010 9:05:00");
    EXPECT_EQ(TextoDeValor(std::int64_t(-7)), "-7");
    // µ and ß stay as they are, while ÿ becomes Ÿ, which the Windows page does have.
    EXPECT_EQ(Mayusculas("ñandú ÿ œ š ž µ ß"), "ÑANDÚ Ÿ Œ Š Ž µ ß");
}
