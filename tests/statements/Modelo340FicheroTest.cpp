// The model 340 file: a quarter's records read back field by field at the positions of the
// tax office's design (type 1, and type 2 for the books of issued and received invoices).
#include "client/statements/Modelo340Fichero.h"
#include "client/util/CodigoWindows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace valmo;
using namespace valmo::statements;

namespace {

// One field of a record. desde counts from 1, so a reader subtracts one to get an offset, and
// largo is in bytes of the encoded file.
struct Campo {
    const char* nombre;
    int desde; // 1-based, as the design counts
    int largo;
};

// The design's positions (NREG 2014): type 1, and type 2 by its book key at 99.
const std::vector<Campo> kDeclarante{{"TIPO", 1, 1},
                                     {"MODELO", 2, 3},
                                     {"EJERCICIO", 5, 4},
                                     {"NIF", 9, 9},
                                     {"NOMBRE", 18, 40},
                                     {"SOPORTE", 58, 1},
                                     {"TELEFONO", 59, 9},
                                     {"CONTACTO", 68, 40},
                                     {"IDENTIFICADOR", 108, 13},
                                     {"COMPLEMENTARIA", 121, 1},
                                     {"SUSTITUTIVA", 122, 1},
                                     {"ANTERIOR", 123, 13},
                                     {"PERIODO", 136, 2},
                                     {"REGISTROS", 138, 9},
                                     {"SIGNO_BASE", 147, 1},
                                     {"BASE", 148, 17},
                                     {"SIGNO_CUOTA", 165, 1},
                                     {"CUOTA", 166, 17},
                                     {"SIGNO_TOTAL", 183, 1},
                                     {"TOTAL", 184, 17},
                                     {"BLANCOS", 201, 300}};

// Positions 1 to 177, alike for both books. COSTE ends there (164 + 14 = 178), which is where
// Expedidas and Recibidas go on.
const std::vector<Campo> kComunes{{"TIPO", 1, 1},
                                  {"MODELO", 2, 3},
                                  {"EJERCICIO", 5, 4},
                                  {"NIF", 9, 9},
                                  {"NIF_DECLARADO", 18, 9},
                                  {"REPRESENTANTE", 27, 9},
                                  {"NOMBRE", 36, 40},
                                  {"PAIS", 76, 2},
                                  {"CLAVE_ID", 78, 1},
                                  {"ID_PAIS", 79, 20},
                                  {"LIBRO", 99, 1},
                                  {"OPERACION", 100, 1},
                                  {"FECHA_EXPEDICION", 101, 8},
                                  {"FECHA_OPERACION", 109, 8},
                                  {"TIPO_IMPOSITIVO", 117, 5},
                                  {"BASE", 122, 14},
                                  {"CUOTA", 136, 14},
                                  {"TOTAL", 150, 14},
                                  {"COSTE", 164, 14}};

// FACTURAS is 8 wide here and 18 in the received book, so the fields behind it stand at different
// positions in the two. The last one ends at 445 + 56 - 1 = 500.
std::vector<Campo> Expedidas() {
    auto c = kComunes;
    c.insert(c.end(), {{"IDENTIFICACION", 178, 40},
                       {"REGISTRO", 218, 18},
                       {"FACTURAS", 236, 8},
                       {"DESGLOSE", 244, 2},
                       {"INTERVALO", 246, 80},
                       {"RECTIFICADA", 326, 40},
                       {"TIPO_RECARGO", 366, 5},
                       {"CUOTA_RECARGO", 371, 14},
                       {"SITUACION", 385, 1},
                       {"CATASTRO", 386, 25},
                       {"TRANSMISIONES", 411, 15},
                       {"EJERCICIO_CAJA", 426, 4},
                       {"IMPORTE_CAJA", 430, 15},
                       {"RESTO", 445, 56}});
    return c;
}

// The same start as the issued book up to REGISTRO, then its own layout; 350 + 151 - 1 = 500
// again.
std::vector<Campo> Recibidas() {
    auto c = kComunes;
    c.insert(c.end(), {{"IDENTIFICACION", 178, 40},
                       {"REGISTRO", 218, 18},
                       {"FACTURAS", 236, 18},
                       {"DESGLOSE", 254, 2},
                       {"INTERVALO", 256, 80},
                       {"CUOTA_DEDUCIBLE", 336, 14},
                       {"RESTO", 350, 151}});
    return c;
}

// The fields of a record as the file holds it (Windows-1252 bytes).
std::map<std::string, std::string> Lee(const std::string& texto) {
    // Converted before any position is used. In UTF-8 an Ñ takes two bytes and would shift the
    // fields behind it by one; in Windows-1252 it takes one.
    const std::string registro = util::TextoACp1252(texto);
    EXPECT_EQ(registro.size(), 500u);
    // The first byte is the record type, and offset 98 is position 99, the book key. A type 2
    // record with a key other than 'E' is read with the received layout.
    const auto& diseno =
        registro[0] == '1' ? kDeclarante : (registro[98] == 'E' ? Expedidas() : Recibidas());
    std::map<std::string, std::string> r;
    // Tracks where the next field must start. This checks the tables themselves: a gap, an overlap
    // or a wrong length fails here by name instead of giving shifted values.
    int siguiente = 1;
    for (const auto& c : diseno) {
        EXPECT_EQ(c.desde, siguiente) << c.nombre;
        siguiente = c.desde + c.largo;
        r[c.nombre] = registro.substr(size_t(c.desde - 1), size_t(c.largo));
    }
    // One past the last of the 500 positions, so the fields cover the whole record.
    EXPECT_EQ(siguiente, 501);
    return r;
}

std::string B(int n) {
    return std::string(size_t(n), ' ');
}
std::string Z(int n) {
    return std::string(size_t(n), '0');
}
// s must not be longer than n, because a negative count would turn into a huge size. Length is in
// bytes, so accented letters have to be given in their Windows-1252 form.
std::string Pad(const std::string& s, int n) {
    return s + B(n - int(s.size()));
}

// The comma, the points and the accent are there for the text rule, which gives upper case without
// them. The sequence "3" is written as 0003.
Declarante340 Declarante() {
    Declarante340 d;
    d.ejercicio = Value(std::int64_t(2012));
    d.nif = "B12345678";
    d.nombre = "Promociones 2000, S.L.";
    d.telefono = "976123456";
    d.contacto = "Ana Pérez";
    d.secuencia = "3";
    d.periodo = 2; // third quarter
    return d;
}

// fecha is in August and fechaSfra in July, on the same day, so that the two dates of a record can
// be told apart: the first goes to FECHA_EXPEDICION and the second to FECHA_OPERACION.
Fila340 Fila(const char* libro, const char* cif, const char* nombre, int dia, double tipo,
             double base, double cuota, const char* id, const char* reg) {
    Fila340 f;
    f.tipoLibro = libro;
    f.operacion = " ";
    f.cif = cif;
    f.nombre = nombre;
    f.pais = "ES";
    f.fecha = DateTime{2012, 8, dia};
    f.fechaSfra = DateTime{2012, 7, dia};
    f.iva = tipo;
    f.base = base;
    f.cuota = cuota;
    f.total = base + cuota;
    f.canal = Value(std::int64_t(1));
    f.idFactura = id;
    f.registroIva = reg;
    f.req = 0.0;
    f.cuotaReq = 0.0;
    return f;
}

// A quarter: an 18 % issued invoice, one with the 5.2 surcharge, a received invoice with
// two identical VAT rows, and a row of no book.
std::vector<Fila340> Trimestre() {
    // Received and issued rows alternate, so the numbering has to pass over the issued ones. The X
    // row has a base of 999, which would show in the totals if it were counted.
    std::vector<Fila340> f;
    f.push_back(Fila("R", "A11111111", "Suministros Ebro SA", 3, 18, 50, 9, "F-77", "1"));
    f.push_back(Fila("E", "12345678Z", "José Núñez", 10, 18, 1000, 180, "125", "9"));
    f.push_back(Fila("R", "A11111111", "Suministros Ebro SA", 3, 18, 50, 9, "F-77", "1"));
    auto req = Fila("E", "B22222222", "Talleres Norte SL", 20, 21, 200, 42, "126", "10");
    req.req = 5.2;
    req.cuotaReq = 10.4;
    // Fila left the total at base plus VAT; with the surcharge it is 200 + 42 + 10.4.
    req.total = 252.4;
    f.push_back(req);
    f.push_back(Fila("X", "B33333333", "Otro", 21, 18, 999, 0, "1", "1"));
    return f;
}

TEST(Modelo340Fichero, TrimestreCampoACampo) {
    auto filas = Trimestre();
    // Changes the rows in place, so it comes before the records are made from them.
    NumeraRegistrosIVA(filas, 5);
    Totales340 t;
    AvisosCampos avisos;
    const auto r = Registros340(Declarante(), filas, t, avisos);
    ASSERT_EQ(r.size(), 5u); // the row of no book is neither written nor counted
    EXPECT_TRUE(avisos.empty());

    // Record 0 is the declarant and the rows follow in their given order.
    const auto d = Lee(r[0]);
    // The sums are in cents. Base: 50 + 1000 + 50 + 200 = 1300,00. VAT: 9 + 180 + 9 + 42 = 240,00,
    // without the surcharge. Total: 59 + 1180 + 59 + 252,40 = 1550,40, with it. ANTERIOR is filled
    // with zeros when there is no earlier return.
    const std::map<std::string, std::string> declarante{{"TIPO", "1"},
                                                        {"MODELO", "340"},
                                                        {"EJERCICIO", "2012"},
                                                        {"NIF", "B12345678"},
                                                        {"NOMBRE", Pad("PROMOCIONES 2000 SL", 40)},
                                                        {"SOPORTE", "T"},
                                                        {"TELEFONO", "976123456"},
                                                        {"CONTACTO", Pad("ANA PEREZ", 40)},
                                                        {"IDENTIFICADOR", "3402012090003"},
                                                        {"COMPLEMENTARIA", " "},
                                                        {"SUSTITUTIVA", " "},
                                                        {"ANTERIOR", Z(13)},
                                                        {"PERIODO", "3T"},
                                                        {"REGISTROS", "000000004"},
                                                        {"SIGNO_BASE", " "},
                                                        {"BASE", "00000000000130000"},
                                                        {"SIGNO_CUOTA", " "},
                                                        {"CUOTA", "00000000000024000"},
                                                        {"SIGNO_TOTAL", " "},
                                                        {"TOTAL", "00000000000155040"},
                                                        {"BLANCOS", B(300)}};
    for (const auto& [campo, esperado] : declarante)
        EXPECT_EQ(d.at(campo), esperado) << campo;

    const auto e = Lee(r[2]);
    // Amounts are a sign position, blank when positive, and 13 digits in cents: 1180,00 gives
    // 0000000118000. IDENTIFICACION puts channel 1 in two digits before the invoice number. The
    // name's literal is split after \xD1 because the E that follows is a hexadecimal digit and
    // would be read as part of the escape.
    const std::map<std::string, std::string> expedida{{"TIPO", "2"},
                                                      {"MODELO", "340"},
                                                      {"NIF", "B12345678"},
                                                      {"NIF_DECLARADO", "12345678Z"},
                                                      {"REPRESENTANTE", B(9)},
                                                      {"NOMBRE", Pad("JOSE NU\xD1"
                                                                     "EZ",
                                                                     40)},
                                                      {"PAIS", "ES"},
                                                      {"CLAVE_ID", "1"},
                                                      {"ID_PAIS", B(20)},
                                                      {"LIBRO", "E"},
                                                      {"OPERACION", " "},
                                                      {"FECHA_EXPEDICION", "20120810"},
                                                      {"FECHA_OPERACION", "20120710"},
                                                      {"TIPO_IMPOSITIVO", "01800"},
                                                      {"BASE", " 0000000100000"},
                                                      {"CUOTA", " 0000000018000"},
                                                      {"TOTAL", " 0000000118000"},
                                                      {"COSTE", " " + Z(13)},
                                                      {"IDENTIFICACION", "01" + Pad("125", 38)},
                                                      {"REGISTRO", Pad("9", 18)},
                                                      {"FACTURAS", "00000001"},
                                                      {"DESGLOSE", "01"},
                                                      {"INTERVALO", B(80)},
                                                      {"RECTIFICADA", B(40)},
                                                      {"TIPO_RECARGO", "00000"},
                                                      {"CUOTA_RECARGO", " " + Z(13)},
                                                      {"SITUACION", "0"},
                                                      {"CATASTRO", B(25)},
                                                      {"TRANSMISIONES", Z(15)},
                                                      {"EJERCICIO_CAJA", Z(4)},
                                                      {"IMPORTE_CAJA", Z(15)},
                                                      {"RESTO", B(56)}};
    for (const auto& [campo, esperado] : expedida)
        EXPECT_EQ(e.at(campo), esperado) << campo;

    // The row with surcharge. Its rate of 5.2 goes in hundredths as 00520 and its amount of 10,40
    // in cents as 1040.
    const auto q = Lee(r[4]);
    EXPECT_EQ(q.at("TIPO_IMPOSITIVO"), "02100");
    EXPECT_EQ(q.at("TIPO_RECARGO"), "00520");
    EXPECT_EQ(q.at("CUOTA_RECARGO"), " 0000000001040");
    EXPECT_EQ(q.at("TOTAL"), " 0000000025240");

    // Both identical VAT rows of the received invoice are there, renumbered 5 and 6.
    for (size_t i : {1u, 3u}) {
        // Unlike the issued row, a received one has no channel prefix in IDENTIFICACION, and its
        // invoice count takes 18 digits and not 8.
        const auto rec = Lee(r[i]);
        EXPECT_EQ(rec.at("LIBRO"), "R");
        EXPECT_EQ(rec.at("NOMBRE"), Pad("SUMINISTROS EBRO SA", 40));
        EXPECT_EQ(rec.at("BASE"), " 0000000005000");
        EXPECT_EQ(rec.at("IDENTIFICACION"), Pad("F77", 40)); // the text rule drops "-"
        EXPECT_EQ(rec.at("REGISTRO"), Pad(i == 1 ? "5" : "6", 18));
        EXPECT_EQ(rec.at("FACTURAS"), Z(17) + "1");
        EXPECT_EQ(rec.at("DESGLOSE"), "01");
        EXPECT_EQ(rec.at("CUOTA_DEDUCIBLE"), " " + Z(13));
        EXPECT_EQ(rec.at("RESTO"), B(151));
    }
    // The declarant's own record is not part of the count.
    EXPECT_EQ(t.registros, 4);
}

TEST(Modelo340Fichero, FicheroEnCp1252ConRetornos) {
    Totales340 t;
    AvisosCampos avisos;
    // The rows are passed as they come, without renumbering, since only the encoding and the line
    // ends matter here.
    const std::string bytes = Fichero340(Declarante(), Trimestre(), t, avisos);
    ASSERT_EQ(bytes.size(), 5u * 502u);
    // The last record ends in CR LF too, which makes each one 502 bytes long in the file.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(bytes.substr(i * 502 + 500, 2), "\r\n");
    // The single byte D1 is looked for. In a UTF-8 file the letter would be two bytes and this
    // text would not be found.
    EXPECT_NE(bytes.find("JOSE NU\xD1"
                         "EZ"),
              std::string::npos);
    EXPECT_EQ(NombreFichero340("B12345678", 2012), "B12345678_2012.340");
}

TEST(Modelo340Fichero, Periodos) {
    // Indices 0 to 3 are the quarters and 4 to 15 the months, so a month is its index less 3: 5 is
    // February and 15 December. For a quarter, mes is its closing month and codigo the quarter's
    // own code.
    struct Caso {
        int indice, ano;
        DateTime desde, hasta;
        const char *mes, *codigo;
    };
    // February is tried in a leap year and in a common one, for its last day of 29 or 28.
    for (const auto& c : std::vector<Caso>{{5, 2012, {2012, 2, 1}, {2012, 2, 29}, "02", "02"},
                                           {5, 2013, {2013, 2, 1}, {2013, 2, 28}, "02", "02"},
                                           {2, 2012, {2012, 7, 1}, {2012, 9, 30}, "09", "3T"},
                                           {3, 2012, {2012, 10, 1}, {2012, 12, 31}, "12", "4T"},
                                           {7, 2012, {2012, 4, 1}, {2012, 4, 30}, "04", "04"},
                                           {15, 2012, {2012, 12, 1}, {2012, 12, 31}, "12", "12"}}) {
        DateTime a, b;
        FechasPeriodo340(c.indice, c.ano, a, b);
        EXPECT_EQ(a, c.desde) << c.indice;
        EXPECT_EQ(b, c.hasta) << c.indice;
        EXPECT_EQ(MesPeriodo340(c.indice), c.mes);
        auto d = Declarante();
        d.periodo = c.indice;
        Totales340 t;
        AvisosCampos avisos;
        // Without rows there is still a declarant record, so element 0 exists and its count is all
        // zeros.
        const auto r = Lee(Registros340(d, {}, t, avisos)[0]);
        // Offset 7 lies behind the model's three characters and the year's four.
        EXPECT_EQ(r.at("IDENTIFICADOR").substr(7, 2), c.mes);
        EXPECT_EQ(r.at("PERIODO"), c.codigo);
        EXPECT_EQ(r.at("REGISTROS"), Z(9));
    }
    EXPECT_EQ(IndicePeriodo340("3T - Tercer trimestre"), 2);
    EXPECT_EQ(IndicePeriodo340("2T - Segundo trimesrte"), 1);
    // The code alone is not a text of the list. The -1 it gives is the period that Registros340
    // refuses.
    EXPECT_EQ(IndicePeriodo340("3T"), -1);
}

TEST(Modelo340Fichero, TiposConDecimales) {
    AvisosCampos avisos;
    // Three whole digits and two decimals without a point: 5.2 becomes 00520 and 0.5 becomes
    // 00050.
    for (auto [tipo, esperado] : std::vector<std::pair<double, const char*>>{
             {18, "01800"}, {5.2, "00520"}, {0.5, "00050"}, {1.4, "00140"}, {0, "00000"}})
        EXPECT_EQ(TipoModelo340(tipo, avisos), esperado) << tipo;
    EXPECT_TRUE(avisos.empty());
}

TEST(Modelo340Fichero, SinContactoOPeriodoNoSeEscribe) {
    struct Caso {
        const char *telefono, *contacto;
        int periodo;
        std::string mensaje;
    };
    // The second case lacks both and reports the telephone, which is therefore checked first. A
    // contact of blanks counts as missing, and the last case passes both checks to reach the
    // period.
    for (const auto& c : std::vector<Caso>{{"", "ANA", 0, kFaltaTelefono340},
                                           {"", "", 0, kFaltaTelefono340},
                                           {"976", "  ", 0, kFaltaContacto340},
                                           {"976", "ANA", -1, "Elija el periodo de la lista"}}) {
        auto d = Declarante();
        d.telefono = c.telefono;
        d.contacto = c.contacto;
        d.periodo = c.periodo;
        Totales340 t;
        AvisosCampos avisos;
        try {
            Registros340(d, Trimestre(), t, avisos);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << c.mensaje;
        } catch (const EDeclaracion340& e) {
            EXPECT_EQ(e.what(), c.mensaje);
        }
    }
}

// The two record types write a negative differently. The declarant has a sign field of its own
// before 17 digits, so -118,00 is N and 11800; in a detail record the N takes the first of the
// amount's 14 positions.
TEST(Modelo340Fichero, NegativosYMarcas) {
    auto d = Declarante();
    d.complementaria = true;
    // Without the telematic mark SOPORTE is C in place of T. The C of COMPLEMENTARIA is another
    // field and comes from the line above.
    d.telematica = false;
    d.declaracionAnterior = "3402012060001";
    auto f = Fila("E", "12345678Z", "Abono", 1, 18, -100, -18, "130", "11");
    // The corrected invoice's number is written without the channel digits that IDENTIFICACION
    // has.
    f.idFacturaRectif = Value(std::int64_t(125));
    Totales340 t;
    AvisosCampos avisos;
    const auto r = Registros340(d, {f}, t, avisos);
    const auto dec = Lee(r[0]);
    EXPECT_EQ(dec.at("SOPORTE"), "C");
    EXPECT_EQ(dec.at("COMPLEMENTARIA"), "C");
    EXPECT_EQ(dec.at("ANTERIOR"), "3402012060001");
    EXPECT_EQ(dec.at("SIGNO_TOTAL"), "N");
    EXPECT_EQ(dec.at("TOTAL"), "00000000000011800");
    const auto e = Lee(r[1]);
    EXPECT_EQ(e.at("BASE"), "N0000000010000");
    EXPECT_EQ(e.at("RECTIFICADA"), Pad("125", 40));
}

} // namespace
