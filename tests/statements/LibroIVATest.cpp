// The printed VAT books' line rules and summary, the channel lines of the parameters page
// and the withholdings text file.
#include "client/statements/LibroIVA.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace valmo::statements;

namespace {

// Builds one VAT row of an invoice with origin "C". total and retencion belong to the whole
// invoice and are repeated on each of its rows, so the book has to count them once. The
// reverse-charge and cash flags and the surcharge keep their defaults until a test sets them.
FilaLibroIVA Fila(int canal, const char* registro, int factura, int idIva, double tipo, double base,
                  double cuota, double total = 0, double retencion = 0) {
    FilaLibroIVA f;
    f.canal = canal;
    f.registro = registro;
    f.factura = factura;
    f.origen = "C";
    f.idIva = idIva;
    f.tipo = tipo;
    f.base = base;
    f.cuota = cuota;
    f.total = total;
    f.retencion = retencion;
    return f;
}

// Empty fields in the middle are kept, so positions hold. getline gives nothing behind a final
// ';', so a line may come out shorter than expected, and the reader checks the size before it
// takes field 21.
std::vector<std::string> Campos(const std::string& linea) {
    std::vector<std::string> r;
    std::stringstream s(linea);
    for (std::string c; std::getline(s, c, ';');)
        r.push_back(c);
    return r;
}

// An empty field counts as 0. The text must have no thousands point: "1.234,5" would become
// "1.234.5" and be read as 1.234.
double Numero(std::string s) {
    for (char& c : s)
        if (c == ',') c = '.';
    return s.empty() ? 0 : std::stod(s);
}

TEST(LibroIVA, RowsOfThePublicBookAddUpToTheirInvoices) {
    // The issued-invoices book of a public export: total, base, rate, VAT, surcharge rate
    // and surcharge at fields 17 to 22; its third row is the current upstream's rounding
    // case (0.03 + 0.01).
    std::ifstream f(VALMO_ORACLES "/aeat/tryton_account_es_6.0_vat_book.csv");
    ASSERT_TRUE(f.good());
    // The arguments are whether it is the input book, whether it numbers fiscally, and the first
    // number.
    LibroIVAImpreso libro(false, false, 1);
    std::vector<std::vector<std::string>> filas;
    for (std::string l; std::getline(f, l);) {
        // getline stops at the line feed, so a CR LF file leaves the CR on the last field.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        filas.push_back(Campos(l));
    }
    filas.push_back(Campos("2020;1T;E;;F3;;;01/01/2020;;;3;;00000002W;;Small;;0,04;0,03;21,00;"
                           "0,01;5,20;0,00;;;;;;"));
    ASSERT_EQ(filas.size(), 3u);
    double total = 0;
    int n = 0;
    for (const auto& c : filas) {
        // The comment above counts fields from 1 and the vector from 0, so field 17, the total, is
        // c[16].
        const double base = Numero(c[17]), tipo = Numero(c[18]), cuota = Numero(c[19]),
                     req = c.size() > 21 ? Numero(c[21]) : 0;
        EXPECT_NEAR(base + cuota + req, Numero(c[16]), 1e-9) << c[4];
        ++n;
        // Each line gets a register and number of its own, so each one is a first line and its
        // total is added.
        auto fila = Fila(0, std::to_string(n).c_str(), n, 3, tipo, base, cuota, base + cuota + req);
        fila.cuotaReq = req;
        EXPECT_TRUE(libro.linea(fila).primera);
        total += Numero(c[16]);
    }
    EXPECT_NEAR(libro.facturas(), total, 1e-9);
    // 121 + 63.10 + 0.04. The three rows share type 3 at 21 %, so the summary has a single row.
    EXPECT_NEAR(libro.facturas(), 184.14, 1e-9);
    EXPECT_NEAR(libro.cuotaReq(), 2.60, 1e-9);
    const auto r = libro.resumen();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].base, 150.03, 1e-9);
    EXPECT_NEAR(r[0].cuota, 31.51, 1e-9);
}

TEST(LibroIVA, AnInvoiceOfThreeRatesTakesOneFiscalNumberAndCountsOnce) {
    LibroIVAImpreso libro(true, true, 1);
    // The last two rows have the same register and number and differ in channel alone, which is
    // enough to make them two invoices.
    const FilaLibroIVA filas[] = {
        Fila(0, "7", 10, 1, 4, 100, 4, 1131, 50), Fila(0, "7", 10, 2, 10, 200, 20, 1131, 50),
        Fila(0, "7", 10, 3, 21, 700, 147, 1131, 50), Fila(0, "8", 11, 3, 21, 100, 21, 121, 0),
        Fila(1, "8", 11, 3, 21, 100, 21, 121, 0)};
    const bool primeras[] = {true, false, false, true, true};
    // 0 means that the row continues an invoice and prints no number.
    const long long numeros[] = {1, 0, 0, 2, 3};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto l = libro.linea(filas[i]);
        EXPECT_EQ(l.primera, primeras[i]) << i;
        EXPECT_EQ(l.registro, numeros[i]) << i;
    }
    // The 1131 and the 50 stand on three rows and count once. Base and VAT are added row by row:
    // 100 + 200 + 700 + 100 + 100 = 1200 and 4 + 20 + 147 + 21 + 21 = 213.
    EXPECT_DOUBLE_EQ(libro.facturas(), 1131 + 121 + 121);
    EXPECT_DOUBLE_EQ(libro.retencion(), 50);
    EXPECT_DOUBLE_EQ(libro.base(), 1200);
    EXPECT_DOUBLE_EQ(libro.cuota(), 213);
    // Working numbering prints the register: no number is handed out.
    LibroIVAImpreso trabajo(true, false, 1);
    EXPECT_EQ(trabajo.linea(filas[0]).registro, 0);
}

TEST(LibroIVA, SummaryByTypeAndRateOfAnyType) {
    LibroIVAImpreso libro(true, false, 1);
    // The all-zero row of type 0 leaves no summary row, while type 2 keeps its row for a VAT of
    // 0.01 without a base. The two rows of type 15 add up to 101 and 21.21.
    struct Caso {
        int idIva;
        double tipo, base, cuota;
    } casos[] = {{15, 21, 100, 21}, {3, 18, 100, 18}, {3, 21, 50, 10.5},  {0, 0, 0, 0},
                 {2, 10, 0, 0.01},  {13, 4, 10, 0.4}, {3, 18, -100, -18}, {15, 21, 1, 0.21}};
    int n = 0;
    for (const auto& c : casos) {
        ++n;
        libro.linea(Fila(0, std::to_string(n).c_str(), n, c.idIva, c.tipo, c.base, c.cuota));
    }
    // The rows come back in ascending type order, whatever order they were fed in.
    const auto r = libro.resumen();
    std::vector<std::tuple<int, double, double, double>> v;
    double base = 0, cuota = 0;
    for (const auto& t : r) {
        v.emplace_back(t.idIva, t.tipo, t.base, t.cuota);
        base += t.base;
        cuota += t.cuota;
    }
    // A rate change keeps both rates of type 3; the 18 % pair nets to nothing.
    EXPECT_EQ(v, (std::vector<std::tuple<int, double, double, double>>{
                     {2, 10, 0, 0.01}, {3, 21, 50, 10.5}, {13, 4, 10, 0.4}, {15, 21, 101, 21.21}}));
    // The rows printed add up to the book's totals.
    EXPECT_NEAR(base, libro.base(), 1e-9);
    EXPECT_NEAR(cuota, libro.cuota(), 1e-9);
}

TEST(LibroIVA, ColoursAndReverseChargeSums) {
    LibroIVAImpreso soportado(true, false, 1);
    auto isp = Fila(0, "1", 1, 3, 21, 100, 21);
    isp.isp = true;
    isp.recc = true; // counts under reverse charge only
    auto caja = Fila(0, "2", 2, 3, 21, 50, 10.5);
    caja.recc = true;
    // linea both returns the printed line and adds to the sums, so each row is fed exactly once
    // before the sums are read.
    EXPECT_EQ(soportado.linea(isp).color, ColorLineaIVA::Gris);
    EXPECT_EQ(soportado.linea(caja).color, ColorLineaIVA::Azul);
    EXPECT_EQ(soportado.linea(Fila(0, "3", 3, 3, 21, 1, 0.21)).color, ColorLineaIVA::Normal);
    EXPECT_DOUBLE_EQ(soportado.baseISP(), 100);
    EXPECT_DOUBLE_EQ(soportado.cuotaISP(), 21);
    EXPECT_DOUBLE_EQ(soportado.baseRECC(), 50);
    EXPECT_DOUBLE_EQ(soportado.cuotaRECC(), 10.5);

    // The output book: a two-rate received reverse-charge invoice adds both lines.
    LibroIVAImpreso repercutido(false, false, 1);
    auto p1 = Fila(0, "5", 5, 3, 21, 100, 21), p2 = Fila(0, "5", 5, 2, 10, 40, 4);
    p1.origen = p2.origen = "P";
    auto i1 = Fila(0, "6", 6, 3, 21, 300, 0), i2 = Fila(0, "6", 6, 2, 10, 30, 0);
    // In the output book the origin picks the label and the sum: "P" prints "I.S.P." and adds 100
    // + 40 of base and 21 + 4 of VAT, "I" prints "ISP" and adds 300 + 30 to a sum of its own. "C"
    // is printed as it is.
    i1.origen = i2.origen = "I";
    const auto l1 = repercutido.linea(p1), l2 = repercutido.linea(p2);
    EXPECT_TRUE(l1.primera);
    EXPECT_FALSE(l2.primera);
    EXPECT_EQ(l1.origen, "I.S.P.");
    EXPECT_EQ(l2.color, ColorLineaIVA::Gris);
    EXPECT_EQ(repercutido.linea(i1).origen, "ISP");
    repercutido.linea(i2);
    EXPECT_EQ(repercutido.linea(Fila(0, "7", 7, 3, 21, 1, 0.21)).origen, "C");
    EXPECT_DOUBLE_EQ(repercutido.baseISP(), 140);
    EXPECT_DOUBLE_EQ(repercutido.cuotaISP(), 25);
    EXPECT_DOUBLE_EQ(repercutido.baseISPEmitidas(), 330);
}

TEST(LibroIVA, FiscalStartNumber) {
    long long n = 0;
    for (auto [texto, valor] :
         std::vector<std::pair<const char*, long long>>{{"00001", 1}, {" 25 ", 25}, {"-3", -3}})
        EXPECT_TRUE(NumeroFiscalIVA(texto, n) && n == valor) << texto;
    // The last text is a whole number but exceeds the largest long long, 9223372036854775807. It
    // is refused and not wrapped or cut.
    for (const char* texto : {"", "  ", "1a", "1.5", "1,0", "-", "9999999999999999999"})
        EXPECT_FALSE(NumeroFiscalIVA(texto, n)) << texto;
}

TEST(LibroIVA, ChannelLinesCloseAt84AndContinueOnTheFifth) {
    EXPECT_EQ(LineasCanales({}), (std::array<std::string, 5>{}));
    EXPECT_EQ(LineasCanales({0, 5, 12})[0], "0, 5, 12");
    std::vector<std::int32_t> muchos;
    for (int i = 100; i < 300; ++i)
        muchos.push_back(i);
    const auto l = LineasCanales(muchos);
    // "100, " is five characters: 17 codes reach 85.
    EXPECT_EQ(l[0].size(), 85u);
    EXPECT_EQ(l[0].substr(0, 10), "100, 101, ");
    // The four closed lines hold 17 codes each, 68 in all. The fifth takes the remaining 132 with
    // no limit on its width.
    EXPECT_EQ(l[1].substr(0, 5), "117, ");
    EXPECT_EQ(l[3].size(), 85u);
    // Every code is printed once, the rest on the fifth line.
    std::string todo = l[0] + l[1] + l[2] + l[3] + l[4];
    // Five characters a code, less the separator that the last code does not get.
    EXPECT_EQ(todo.size(), 200u * 5 - 2);
    EXPECT_EQ(todo.substr(todo.size() - 3), "299");
    // A last line closed at the width loses its trailing separator.
    std::vector<std::int32_t> justo(17, 100);
    // Seventeen codes fill the first line to 85, which closes it with nothing left to follow.
    // Without its separator it has 83 characters.
    const auto j = LineasCanales(justo);
    EXPECT_EQ(j[0].size(), 83u);
    EXPECT_TRUE(j[1].empty());
}

TEST(LibroIVA, WithholdingsFileLines) {
    // Each value is quoted, so the decimal comma inside it is not taken for a field separator.
    EXPECT_EQ(LineaRetenciones({ImporteRetenciones(15), "05/03/2012", "A-27", "TALLERES NORTE SL",
                                "C/ Mayor 1", "B22222222", "ZARAGOZA", ImporteRetenciones(150.05),
                                ImporteRetenciones(1000.33)}),
              "'15,00','05/03/2012','A-27','TALLERES NORTE SL','C/ Mayor 1','B22222222',"
              "'ZARAGOZA','150,05','1000,33'");
    EXPECT_EQ(LineaRetenciones({"ASESORES O'NEILL SL", ""}), "'ASESORES O''NEILL SL',''");
    // The amount rounds to zero and loses its sign, so "-0,00" is not written.
    EXPECT_EQ(ImporteRetenciones(-0.001), "0,00");
    EXPECT_EQ(ImporteRetenciones(1234567.5), "1234567,50");
}

} // namespace
