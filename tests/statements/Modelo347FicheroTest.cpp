// The model 347 file: the reference file of a public implementation byte for byte, golden
// records computed by hand from the tax office's design, and every record read back
// field by field by a reader written from that design.
#include "Diseno347.h"

#include "client/statements/Modelo347Fichero.h"
#include "client/util/Avisos.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace valmo;
using namespace valmo::statements;
using namespace valmo::statements::prueba;

namespace {

// The cast to size_t means n must not be negative, since a negative count would wrap to a huge
// length.
std::string B(int n) {
    return std::string(size_t(n), ' ');
}
// Zero fill for numeric fields, where B pads text fields and blank signs.
std::string Z(int n) {
    return std::string(size_t(n), '0');
}

// Binary mode keeps each CR and LF as stored, which the byte comparisons rely on. A file that
// cannot be opened gives an empty string instead of an error, so the caller has to test for it.
std::string LeeBytes(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The written file ends its records with CR LF while the reference text has no CR. Dropping them
// lets the rest be compared byte for byte, and the line ends are checked apart.
std::string SinRetornos(std::string s) {
    std::string r;
    for (char c : s)
        if (c != '\r') r.push_back(c);
    return r;
}

// Builds a plain national party: the flags are "N" and the amounts besides the total are zero, so
// a test sets just what it is about. The tax number and postal code are Value because some parties
// have none. The total is not spread over the quarters; the caller fills importe to match it.
Declarado347 Parte(const char* clave, Value nif, const char* nombre, Value cp, const char* pais,
                   Value total) {
    Declarado347 p;
    p.clave = clave;
    p.nif = std::move(nif);
    p.nombre = nombre;
    p.codPostal = std::move(cp);
    p.codPais = pais;
    p.isp = p.recc = p.comunitario = p.local = "N";
    p.total = std::move(total);
    p.metalico = 0.0;
    p.totalT = 0.0;
    p.importe = {0.0, 0.0, 0.0, 0.0};
    p.importeT = {0.0, 0.0, 0.0, 0.0};
    p.importeRecc = 0.0;
    return p;
}

// The reference scenario: one sale of 242.00 in the first quarter, phone and contact empty.
TEST(Fichero347, IgualAlFicheroDeReferencia) {
    Declarante347 d;
    d.ejercicio = 2018;
    d.nif = "B01000009";
    d.nombre = "DUNDER MIFFLIN";
    // The postal code may be the two province digits alone, here "25".
    auto p = Parte("B", "00000000T", "PARTY", "25", "ES", 242.0);
    p.importe[0] = 242.0;
    AvisosCampos avisos;
    const std::string bytes = Fichero347(d, {p}, {}, avisos);
    const std::string oraculo =
        LeeBytes(std::string(VALMO_ORACLES) + "/aeat/tryton_account_es_6.0_347.txt");
    // Stops here when the reference file could not be read, as LeeBytes would have returned an
    // empty string.
    ASSERT_FALSE(oraculo.empty());
    EXPECT_EQ(SinRetornos(bytes), oraculo);
    bool crlf = false;
    RegistrosDelFichero(bytes, &crlf);
    EXPECT_TRUE(crlf);
    EXPECT_TRUE(avisos.empty());
}

// The reader against the reference file: every field of its nature, the totals agree.
TEST(Fichero347, ElLectorLeeElFicheroDeReferencia) {
    const auto registros = RegistrosDelFichero(
        LeeBytes(std::string(VALMO_ORACLES) + "/aeat/tryton_account_es_6.0_347.txt"));
    // One declarant and one party. The assertion must come before the indexing below, which has no
    // bounds check.
    ASSERT_EQ(registros.size(), 2u);
    const auto d = Lee347(registros[0]);
    const auto p = Lee347(registros[1]);
    EXPECT_EQ(d.at("tipo_soporte"), "T");
    // The number is the model, the year and a six-digit sequence: 347, 2018, 000001.
    EXPECT_EQ(d.at("numero_declaracion"), "3472018000001");
    // With a single party, the declarant's sum has to equal that party's yearly amount.
    EXPECT_EQ(Importe347(d, "signo_total_operaciones", "total_operaciones"),
              Importe347(p, "signo_importe_anual", "importe_anual"));
    EXPECT_EQ(p.at("codigo_provincia"), "25");
    // Spain is written as a blank country code, and the province tells where the party is.
    EXPECT_EQ(p.at("codigo_pais"), "  ");
}

// Seven parties and three premises of a made-up year, each field by hand.
struct Ejemplo {
    // These inputs hold punctuation, accents and empty values on purpose. RegistrosEsperados holds
    // the same data as it must appear in the file, in the same order, so a change here needs the
    // matching change there.
    Declarante347 d;
    std::vector<Declarado347> partes;
    std::vector<Inmueble347> locales;

    Ejemplo() {
        d.ejercicio = 2024;
        // The hyphen must go: the record holds A28184661 in nine bytes.
        d.nif = "A-28184661";
        // Names lose accents, commas and full stops and turn to capitals, but Ñ stays as the
        // single byte D1.
        d.nombre = "Construcciones Peñalara, S.A.";
        d.telefono = "91 555 12 34";
        d.contacto = "Gómez Ruiz, Ángela";

        // National sale with cash received above the threshold.
        auto p1 = Parte("B", "54362315K", "Muñoz Pérez, José", "28", "ES", 12100.50);
        p1.metalico = 7000.0;
        // The quarters add up to the total: 3000.25 + 9100.25 = 12100.50.
        p1.importe = {3000.25, 0.0, 9100.25, 0.0};
        // Purchases turned negative by a credit note; reverse charge.
        auto p2 = Parte("A", "B64240914", "Suministros Ébano SL", "08", "ES", -4000.0);
        p2.importe = {0.0, -4000.0, 0.0, 0.0};
        p2.isp = "S";
        // A property transfer.
        auto p3 = Parte("B", "B79110482", "Inversiones Sol 2000 S.L.", "41", "ES", 150000.0);
        p3.totalT = 150000.0;
        p3.importe = {0.0, 0.0, 150000.0, 0.0};
        // The transfer counts twice, as an operation and as a transfer, so both third-quarter
        // slots carry 150000.00.
        p3.importeT = {0.0, 0.0, 150000.0, 0.0};
        // Cash-basis purchases: the year's accrued amount, no quarters.
        auto p4 = Parte("A", "A08370314", "Talleres Ruiz", "46", "ES", 8000.0);
        // These quarters add up to 8000.00 but must not reach the record: with recc set, the eight
        // quarterly slots are written as zero and importeRecc goes to its own field.
        p4.importe = {2000.0, 2000.0, 2000.0, 2000.0};
        p4.recc = "S";
        p4.importeRecc = 5000.5;
        // A non-resident outside the EU.
        auto p5 = Parte("B", Value(), "Acme Corporation", Value(), "US", 5000.0);
        p5.importe = {5000.0, 0.0, 0.0, 0.0};
        // An intra-EU operator: its VAT number alone.
        auto p6 = Parte("B", "FR12345678901", "Vins de Bordeaux", Value(), "FR", 3500.0);
        p6.comunitario = "S";
        p6.importe = {0.0, 0.0, 0.0, 3500.0};
        // The rent of business premises.
        auto p7 = Parte("B", "B80975063", "Café Central SL", "28", "ES", 14520.0);
        // This mark is given as "X", while isp, recc and comunitario are given as "S"; in the
        // record they all come out as "X".
        p7.local = "X";
        p7.importe = {3630.0, 3630.0, 3630.0, 3630.0};
        partes = {p1, p2, p3, p4, p5, p6, p7};

        // The three rows lead to three situation codes: 1 for a cadastral reference in Madrid, 2
        // for one with postal code 31001, and 3 for the row with no reference. The last rent is
        // negative to exercise the sign in the premises sum.
        locales = {
            {"B80975063", "Café Central SL", "0014001QD4901S0001LP", "Calle Mayor 12", "Madrid",
             "28013", 12000.0},
            {"B80975063", "Café Central SL", "000100100QE45D0001GA", "Avenida Carlos III, 5",
             "Pamplona/Iruña", "31001", 6000.0},
            {"B64717838", "Óptica Lúa", Value(), "Rúa Nova 3", "Ourense", "32003", -250.75},
        };
    }
};

// The first 17 bytes shared by the party and premises records: type 2 with the model, the year and
// the declarant's NIF.
const std::string kCabecera2 = "2347"
                               "2024"
                               "A28184661";
// A zero amount takes 16 bytes, a blank sign and 15 digits.
const std::string kSinTrimestre = " " + Z(15);

// Written out by hand without calling the code under test, so both cannot share a mistake. Amounts
// are in cents behind a sign byte, blank or N for negative: 12100.50 becomes " 000000001210050".
std::vector<std::string> RegistrosEsperados() {
    std::vector<std::string> r;
    // 1-4, 5-8, 9-17, 18-57 name, 58 T, 59-67 phone, 68-107 contact, 108-120 number,
    // 121-122, 123-135, 136-144 parties, 145-160 sum, 161-169 premises, 170-185 sum, blanks.
    r.push_back("1347"
                "2024"
                "A28184661"
                "CONSTRUCCIONES PE\xD1"
                "ALARA SA" +
                B(14) + "T" + "915551234" + "GOMEZ RUIZ ANGELA" + B(23) + "3472024000001" + B(2) +
                Z(13) + "000000007" + " 000000018912050" + "000000003" + " 000000001774925" +
                B(315));
    // Parties: 18-26 NIF, 27-35, 36-75 name, 76 D, 77-80 province and country, 81, 82 key,
    // 83-98 total, 99, 100 premises, 101-115 cash, 116-131 transfers, 132-135 cash year,
    // 136-263 quarters (operations, transfers), 264-280 EU VAT number, 281 cash basis,
    // 282 reverse charge, 283, 284-299 cash-basis amount, 300-500 blanks.
    const std::string resto = B(17) + "   " + " " + Z(15) + B(201);
    // The eight quarterly slots alternate operation and transfer, so the third quarter's
    // operations are the fifth slot. The cash year is filled because there is cash; the parties
    // without cash carry "0000".
    r.push_back(kCabecera2 + "54362315K" + B(9) + "MU\xD1OZ PEREZ JOSE" + B(24) + "D" + "28  " +
                " " + "B" + " 000000001210050" + " " + " " + "000000000700000" + kSinTrimestre +
                "2024" + " 000000000300025" + kSinTrimestre + kSinTrimestre + kSinTrimestre +
                " 000000000910025" + kSinTrimestre + kSinTrimestre + kSinTrimestre + resto);
    // The minus sign becomes N and the digits hold the absolute value, in the total and in the
    // second quarter alike.
    r.push_back(kCabecera2 + "B64240914" + B(9) + "SUMINISTROS EBANO SL" + B(20) + "D" + "08  " +
                " " + "A" + "N000000000400000" + " " + " " + Z(15) + kSinTrimestre + "0000" +
                kSinTrimestre + kSinTrimestre + "N000000000400000" + kSinTrimestre + kSinTrimestre +
                kSinTrimestre + kSinTrimestre + kSinTrimestre + B(17) + " " + "X" + " " + " " +
                Z(15) + B(201));
    // Digits are dropped from party names, so "Sol 2000 S.L." leaves "SOL SL" with a single space.
    // Road names keep theirs, as in "CALLE MAYOR 12".
    r.push_back(kCabecera2 + "B79110482" + B(9) + "INVERSIONES SOL SL" + B(22) + "D" + "41  " +
                " " + "B" + " 000000015000000" + " " + " " + Z(15) + " 000000015000000" + "0000" +
                kSinTrimestre + kSinTrimestre + kSinTrimestre + kSinTrimestre + " 000000015000000" +
                " 000000015000000" + kSinTrimestre + kSinTrimestre + resto);
    r.push_back(kCabecera2 + "A08370314" + B(9) + "TALLERES RUIZ" + B(27) + "D" + "46  " + " " +
                "A" + " 000000000800000" + " " + " " + Z(15) + kSinTrimestre + "0000" +
                kSinTrimestre + kSinTrimestre + kSinTrimestre + kSinTrimestre + kSinTrimestre +
                kSinTrimestre + kSinTrimestre + kSinTrimestre + B(17) + "X" + " " + " " +
                " 000000000500050" + B(201));
    // Without a tax number the NIF field is filled with zeros, and the province is 99 in front of
    // the country code.
    r.push_back(kCabecera2 + "000000000" + B(9) + "ACME CORPORATION" + B(24) + "D" + "99US" + " " +
                "B" + " 000000000500000" + " " + " " + Z(15) + kSinTrimestre + "0000" +
                " 000000000500000" + kSinTrimestre + kSinTrimestre + kSinTrimestre + kSinTrimestre +
                kSinTrimestre + kSinTrimestre + kSinTrimestre + resto);
    // Here the NIF is blank, not zeros. The VAT number is split into the country, "FR", and the
    // other 11 characters padded to 15.
    r.push_back(kCabecera2 + B(9) + B(9) + "VINS DE BORDEAUX" + B(24) + "D" + "99FR" + " " + "B" +
                " 000000000350000" + " " + " " + Z(15) + kSinTrimestre + "0000" + kSinTrimestre +
                kSinTrimestre + kSinTrimestre + kSinTrimestre + kSinTrimestre + kSinTrimestre +
                " 000000000350000" + kSinTrimestre + "FR" + "12345678901" + B(4) + "   " + " " +
                Z(15) + B(201));
    r.push_back(kCabecera2 + "B80975063" + B(9) + "CAFE CENTRAL SL" + B(25) + "D" + "28  " + " " +
                "B" + " 000000001452000" + " " + "X" + Z(15) + kSinTrimestre + "0000" +
                " 000000000363000" + kSinTrimestre + " 000000000363000" + kSinTrimestre +
                " 000000000363000" + kSinTrimestre + " 000000000363000" + kSinTrimestre + resto);
    // Premises: 18-26 tenant, 27-35, 36-75 name, 76 I, 77-98, 99-114 amount, 115 situation,
    // 116-140 reference, 141-145 road type, 146-195 road, 196-198, 199-203, 204-221,
    // 222-261, 262-291 town, 292-321 municipality, 322-326, 327-328 province, 329-333 code.
    const std::string calle = "CALLE";
    // The road type is CALLE in all three records and the whole address goes into the road name,
    // so the house number field stays at zero. The one town given fills both town and
    // municipality, and the province is the first two digits of the postal code.
    r.push_back(kCabecera2 + "B80975063" + B(9) + "CAFE CENTRAL SL" + B(25) + "I" + B(22) +
                " 000000001200000" + "1" + "0014001QD4901S0001LP" + B(5) + calle +
                "CALLE MAYOR 12" + B(36) + "NUM" + "00000" + B(18) + B(40) + "MADRID" + B(24) +
                "MADRID" + B(24) + "00000" + "28" + "28013" + B(167));
    // The slash goes without leaving a space, which makes the town 13 bytes long and its padding
    // 17.
    r.push_back(kCabecera2 + "B80975063" + B(9) + "CAFE CENTRAL SL" + B(25) + "I" + B(22) +
                " 000000000600000" + "2" + "000100100QE45D0001GA" + B(5) + calle +
                "AVENIDA CARLOS III 5" + B(30) + "NUM" + "00000" + B(18) + B(40) +
                "PAMPLONAIRU\xD1"
                "A" +
                B(17) +
                "PAMPLONAIRU\xD1"
                "A" +
                B(17) + "00000" + "31" + "31001" + B(167));
    r.push_back(kCabecera2 + "B64717838" + B(9) + "OPTICA LUA" + B(30) + "I" + B(22) +
                "N000000000025075" + "3" + B(25) + calle + "RUA NOVA 3" + B(40) + "NUM" + "00000" +
                B(18) + B(40) + "OURENSE" + B(23) + "OURENSE" + B(23) + "00000" + "32" + "32003" +
                B(167));
    return r;
}

TEST(Fichero347, RegistrosCalculadosAMano) {
    const auto esperados = RegistrosEsperados();
    std::string bytes;
    for (size_t i = 0; i < esperados.size(); ++i) {
        // Checks the hand-written records first, so that a miscounted blank shows up as an error
        // of the expected data and not of the writer.
        ASSERT_EQ(esperados[i].size(), 500u) << "registro esperado " << i;
        bytes += esperados[i] + "\r\n";
    }
    const Ejemplo e;
    AvisosCampos avisos;
    const std::string fichero = Fichero347(e.d, e.partes, e.locales, avisos);
    const auto leidos = RegistrosDelFichero(fichero);
    ASSERT_EQ(leidos.size(), esperados.size());
    for (size_t i = 0; i < esperados.size(); ++i)
        EXPECT_EQ(leidos[i], esperados[i]) << "registro " << i;
    // Comparing the whole file also covers what splitting into records leaves out, such as the CR
    // LF after the last record.
    EXPECT_EQ(fichero, bytes);
    EXPECT_TRUE(avisos.empty());
}

// Our file read by the design: natures hold, the declarant's counts and sums are those of
// its records, and the marks sit where the design puts them.
TEST(Fichero347, ElLectorLeeNuestroFichero) {
    const Ejemplo e;
    AvisosCampos avisos;
    bool crlf = false;
    const auto registros = RegistrosDelFichero(Fichero347(e.d, e.partes, e.locales, avisos), &crlf);
    EXPECT_TRUE(crlf);
    // One declarant, seven parties and three premises.
    ASSERT_EQ(registros.size(), 11u);
    const auto d = Lee347(registros[0]);
    long long declarados = 0, suma = 0, inmuebles = 0, sumaInmuebles = 0;
    std::vector<std::map<std::string, std::string>> partes, locales;
    for (size_t i = 1; i < registros.size(); ++i) {
        const auto c = Lee347(registros[i]);
        EXPECT_EQ(c.at("ejercicio"), d.at("ejercicio"));
        EXPECT_EQ(c.at("nif_declarante"), d.at("nif_declarante"));
        if (c.at("tipo_hoja") == "D") {
            ++declarados;
            // The sign field has to be applied for the sum to agree: the second party takes away
            // 400000 cents.
            suma += Importe347(c, "signo_importe_anual", "importe_anual");
            partes.push_back(c);
        } else {
            ++inmuebles;
            sumaInmuebles += Importe347(c, "signo_importe", "importe");
            locales.push_back(c);
        }
    }
    EXPECT_EQ(std::stoll(d.at("numero_declarados")), declarados);
    EXPECT_EQ(Importe347(d, "signo_total_operaciones", "total_operaciones"), suma);
    EXPECT_EQ(std::stoll(d.at("numero_inmuebles")), inmuebles);
    EXPECT_EQ(Importe347(d, "signo_total_arrendamientos", "total_arrendamientos"), sumaInmuebles);
    // Fixed figures worked out by hand, because a wrong amount carried into both the records and
    // the declarant's sum would still agree with itself.
    EXPECT_EQ(suma, 18912050);
    EXPECT_EQ(sumaInmuebles, 1774925);
    ASSERT_EQ(partes.size(), 7u);
    ASSERT_EQ(locales.size(), 3u);

    // The quarters add up to the year, except for cash-basis operations, which have none.
    for (const auto& p : partes) {
        long long trimestres = 0, transmisiones = 0;
        for (int q = 1; q <= 4; ++q) {
            // Builds field names such as "importe_1t" and "signo_1t".
            const std::string t = std::to_string(q) + "t";
            trimestres += Importe347(p, "signo_" + t, "importe_" + t);
            transmisiones += Importe347(p, "signo_transmisiones_" + t, "transmisiones_" + t);
        }
        const long long anual = Importe347(p, "signo_importe_anual", "importe_anual");
        SCOPED_TRACE(p.at("nombre_declarado"));
        // For the cash-basis party the quarters give 0 against a yearly 800000 cents.
        EXPECT_EQ(trimestres, p.at("criterio_caja") == "X" ? 0 : anual);
        EXPECT_EQ(transmisiones, Importe347(p, "signo_transmisiones", "transmisiones"));
        // An EU operator's number and the Spanish NIF are exclusive.
        EXPECT_TRUE(p.at("nif_declarado") == B(9) || p.at("pais_operador_comunitario") == "  ");
        // A country code is present exactly when the province is 99.
        EXPECT_EQ(p.at("codigo_pais") != "  ", p.at("codigo_provincia") == "99");
    }
    EXPECT_EQ(partes[0].at("ejercicio_metalico"), "2024");
    EXPECT_EQ(partes[0].at("importe_metalico"), "000000000700000");
    EXPECT_EQ(partes[1].at("inversion_sujeto_pasivo"), "X");
    EXPECT_EQ(partes[3].at("criterio_caja"), "X");
    EXPECT_EQ(partes[3].at("importe_criterio_caja"), "000000000500050");
    EXPECT_EQ(partes[5].at("numero_operador_comunitario"), "12345678901    ");
    EXPECT_EQ(partes[6].at("arrendamiento_local"), "X");
    EXPECT_EQ(locales[0].at("situacion"), "1");
    EXPECT_EQ(locales[1].at("situacion"), "2");
    EXPECT_EQ(locales[2].at("situacion"), "3");
    EXPECT_EQ(locales[1].at("localidad"), "PAMPLONAIRU\xD1"
                                          "A" +
                                              B(17));
    EXPECT_EQ(locales[2].at("referencia_catastral"), B(25));
}

// With no rows the counts and sums are still written as zeros. A missing phone becomes nine zeros
// because its field is numeric, while a missing contact becomes blanks.
TEST(Fichero347, SinFilasSoloElDeclarante) {
    Declarante347 d;
    d.ejercicio = 2024;
    d.nif = "A28184661";
    d.nombre = "X";
    AvisosCampos avisos;
    const auto registros = RegistrosDelFichero(Fichero347(d, {}, {}, avisos));
    ASSERT_EQ(registros.size(), 1u);
    const auto c = Lee347(registros[0]);
    EXPECT_EQ(c.at("numero_declarados"), "000000000");
    EXPECT_EQ(c.at("signo_total_operaciones") + c.at("total_operaciones"), " " + Z(15));
    EXPECT_EQ(c.at("numero_inmuebles"), "000000000");
    EXPECT_EQ(c.at("signo_total_arrendamientos") + c.at("total_arrendamientos"), " " + Z(15));
    EXPECT_EQ(c.at("telefono"), Z(9));
    EXPECT_EQ(c.at("persona_contacto"), B(40));
}

// An amount too wide is cut and reported once per field; the record keeps its 500 bytes
// and the file is still written.
TEST(Fichero347, DesbordamientoRecortaYAvisa) {
    Declarante347 d;
    d.ejercicio = 2024;
    d.nif = "A28184661";
    d.nombre = "X";
    // 1e14 is 1 followed by 16 zeros once in cents, 17 digits for a field of 15. The leading 15
    // digits are kept, so the record reads 1 and 14 zeros.
    auto p = Parte("B", "54362315K", "Y", "28", "ES", 1e14);
    AvisosCampos avisos;
    const auto registros = RegistrosDelFichero(Fichero347(d, {p}, {}, avisos));
    ASSERT_EQ(registros.size(), 2u);
    EXPECT_EQ(Lee347(registros[1]).at("importe_anual"), "100000000000000");
    const AvisoCampo aviso{"El Número excede del tamaño predefinido (15)", false,
                           util::IconoInformacion};
    // The party's total and the declarant's sum of it.
    EXPECT_EQ(avisos, (AvisosCampos{aviso, aviso}));
}

TEST(Fichero347, NombrePropuestoYGrabacionEntera) {
    EXPECT_EQ(NombreFichero347(2013), "OP2013");
    // The folder and its contents are removed when dir goes out of scope, even if an assertion
    // ends the test early.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ruta = dir.filePath("OP2024").toStdString();
    const std::string bytes = std::string(500, 'A') + "\r\n";
    ASSERT_TRUE(GrabaFichero347(ruta, bytes));
    EXPECT_EQ(LeeBytes(ruta), bytes);
    // A second file replaces the first whole.
    ASSERT_TRUE(GrabaFichero347(ruta, "B\r\n"));
    EXPECT_EQ(LeeBytes(ruta), "B\r\n");
    // A folder that does not exist: nothing is written, the caller is told.
    const std::string mala = dir.filePath("no/existe/OP2024").toStdString();
    // The parent folders are not created on the way either, as the next check shows.
    EXPECT_FALSE(GrabaFichero347(mala, bytes));
    EXPECT_FALSE(QDir(dir.filePath("no")).exists());
}

} // namespace
