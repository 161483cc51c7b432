// The flat bank files: golden files of the example remittance, the booklets' layouts read
// back from the oracle samples and from our files alike, and the samples' values rewritten.
#include "Disenos.h"
#include "RemesaFixture.h"

#include "client/util/Avisos.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::portfolio;
using namespace valmo::portfolio::prueba;

namespace {

// Remittances go through the CSB 19, CSB 58 and 19.14 writers, and the resulting bytes are checked
// as a whole against golden files and field by field against bank samples. Registros cuts the
// bytes into records, DisenoCsb or Diseno1914 picks a layout from the record itself, and Lee
// returns its fields as text under their names. The total checkers recount debits, sums and
// records independently of the writers, and they run on the samples too, so a mistake in a layout
// shows up against foreign data. The 19.14 writer takes a fixed clock, which makes its output
// repeatable.
const std::string kOracles = VALMO_ORACLES;
const std::string kGolden = VALMO_GOLDEN_DIR;

// Reads decimal text, so zero filling drops out: "0000214040" gives 214040. A blank field makes
// stoll throw, which fails the test instead of passing as zero.
long long Numero(const std::string& s) {
    return std::stoll(s);
}

// The totals a booklet asks of a CSB file, checked from its records alone: per ordering
// party the debits, their sum and its records from header to total; then the file's.
// sumas false: a debit record is malformed (the c19 sample's 177-character one carries 15
// stray characters before its amount), so only the counts can be checked.
void CompruebaTotalesCsb(const std::string& bytes, const std::string& nombre, bool sumas = true) {
    SCOPED_TRACE(nombre);
    const auto registros = Registros(bytes);
    // Four is the smallest complete file without debits: presenter header, ordering party header,
    // ordering party total and file total.
    ASSERT_GE(registros.size(), 4u);
    long long adeudos = 0, suma = 0, desdeOrdenante = 0, todosAdeudos = 0, todaSuma = 0;
    size_t leidos = 0;
    for (const auto& r : registros) {
        const auto& diseno = DisenoCsb(r);
        // A record that no layout matches ends the check here, since its fields could not be
        // looked up by name below.
        ASSERT_FALSE(diseno.empty()) << "registro sin diseño: " << r.substr(0, 4);
        const auto c = Lee(r, diseno, 162);
        ++leidos;
        ++desdeOrdenante;
        // The record code has two digits and the second tells its role: 5680 splits into registro
        // 56 and dato 80, and tipo becomes "6".
        const std::string tipo = c.at("registro").substr(1), dato = c.at("dato");
        // Set to 1, not 0, because the increment above has already run and the header counts
        // itself. Header, two debits and total therefore give 4, with the presenter record left
        // out.
        if (tipo == "3") desdeOrdenante = 1;
        // Debits are 5680 in CSB 19 and 5670 in CSB 58. A type 6 record with another dato still
        // counts as a record, but not as a debit.
        if (tipo == "6" && (dato == "80" || dato == "70")) {
            ++adeudos;
            // Amounts are whole cents, so the sum is exact integer arithmetic with no rounding to
            // allow for.
            suma += Numero(c.at("importe"));
        }
        if (tipo == "8") {
            EXPECT_EQ(Numero(c.at("adeudos")), adeudos);
            if (sumas) EXPECT_EQ(Numero(c.at("suma")), suma);
            EXPECT_EQ(Numero(c.at("registros")), desdeOrdenante);
            // The party's figures move into the file's before they are cleared; the other order
            // would leave the file totals at zero.
            todosAdeudos += adeudos;
            todaSuma += suma;
            adeudos = suma = 0;
        }
        if (tipo == "9") {
            EXPECT_EQ(Numero(c.at("adeudos")), todosAdeudos);
            if (sumas) EXPECT_EQ(Numero(c.at("suma")), todaSuma);
            // leidos already includes this total record. The cast avoids comparing a signed with
            // an unsigned number.
            EXPECT_EQ(Numero(c.at("registros")), static_cast<long long>(leidos));
            // Compared as text, so the zero filling is checked as well; it also holds these files
            // to a single ordering party.
            EXPECT_EQ(c.at("ordenantes"), "0001");
        }
    }
}

// Recounts a 19.14 file at three levels: 04 closes a block, 05 a creditor and 99 the file. For 02,
// 03, 04, 05 the record counts are 3 at the 04 and 4 at the 05, because both counters start at the
// 02 and the 05 includes the 04 before it.
void CompruebaTotales1914(const std::string& bytes, const std::string& nombre) {
    SCOPED_TRACE(nombre);
    const auto registros = Registros(bytes);
    long long adeudos = 0, suma = 0, bloque = 0, acreedor = 0;
    long long todos = 0, todaSuma = 0, leidos = 0;
    for (const auto& r : registros) {
        const auto& diseno = Diseno1914(r);
        ASSERT_FALSE(diseno.empty()) << "registro sin diseño: " << r.substr(0, 2);
        const auto c = Lee(r, diseno, 600);
        ++leidos;
        ++bloque;
        ++acreedor;
        const std::string tipo = c.at("registro");
        // The 02 header opens the block and the creditor at once and counts itself in both.
        if (tipo == "02") bloque = acreedor = 1;
        if (tipo == "03") {
            ++adeudos;
            suma += Numero(c.at("importe"));
        }
        if (tipo == "04") {
            // Nothing is cleared after a 04, because the 05 that follows must show the same debits
            // and sum. This fits creditors with a single block.
            EXPECT_EQ(Numero(c.at("adeudos")), adeudos);
            EXPECT_EQ(Numero(c.at("suma")), suma);
            EXPECT_EQ(Numero(c.at("registros")), bloque);
        }
        if (tipo == "05") {
            EXPECT_EQ(Numero(c.at("adeudos")), adeudos);
            EXPECT_EQ(Numero(c.at("suma")), suma);
            EXPECT_EQ(Numero(c.at("registros")), acreedor);
            // Added to the file's figures at the 05 alone; adding at the 04 too would count the
            // same debits twice.
            todos += adeudos;
            todaSuma += suma;
            adeudos = suma = 0;
        }
        if (tipo == "99") {
            EXPECT_EQ(Numero(c.at("adeudos")), todos);
            EXPECT_EQ(Numero(c.at("suma")), todaSuma);
            EXPECT_EQ(Numero(c.at("registros")), leidos);
        }
    }
}

std::string Muestra1914() {
    // The first two lines are the repository author's comment and a blank line.
    std::string s =
        LeeFichero(kOracles + "/sepa19_14_flat/sabadell_genesis_sample__quimferrer_ex1914.txt");
    // Each turn drops the text up to and including a line feed. With no line feed left, npos + 1
    // wraps to 0 and nothing is erased, so an empty file stays empty.
    for (int i = 0; i < 2; ++i)
        s.erase(0, s.find('\n') + 1);
    return s;
}

// Every record of our files is exactly its length and ends CRLF, the last one too.
void CompruebaForma(const std::string& bytes, size_t largo) {
    // Registros reports through this flag whether the line ends are CRLF; its record list alone
    // would not show it.
    bool crlf = false;
    const auto registros = Registros(bytes, &crlf);
    EXPECT_TRUE(crlf);
    for (const auto& r : registros)
        EXPECT_EQ(r.size(), largo) << r.substr(0, 4);
}

// Returns the fields of the first record whose text starts with codigo: four characters for CSB,
// two for 19.14, where csb must be false to pick the right layout and length. If none matches, it
// records a failure and returns an empty map, so a later at() throws and ends the test.
std::map<std::string, std::string> Registro(const std::string& bytes, const std::string& codigo,
                                            bool csb = true) {
    for (const auto& r : Registros(bytes))
        if (r.rfind(codigo, 0) == 0)
            return csb ? Lee(r, DisenoCsb(r), 162) : Lee(r, Diseno1914(r), 600);
    ADD_FAILURE() << "sin registro " << codigo;
    return {};
}

} // namespace

TEST(FicherosPlanos, RemesaDelEjemploComoLosFicherosDeReferencia) {
    // The writers show nothing: a checked remittance fits every field.
    std::vector<std::string> avisos;
    // The collector holds a reference to the local avisos, so the earlier handler has to be back
    // in place before this test ends.
    const auto anterior = util::EstableceMensajero(
        [&](const std::string& t, const std::string&, int) { avisos.push_back(t); });
    const Remesa r = RemesaEjemplo();
    // Differs from r in the currency flag alone, so its golden file pins what the peseta format
    // changes.
    Remesa pesetas = r;
    pesetas.enEuros = false;
    struct Caso {
        const char* golden;
        std::string bytes;
        size_t largo;
    };
    // The writers run while this table is built, after the collector is installed, so their
    // notices are caught.
    const Caso casos[] = {{"remesa.q19", FicheroCsb19(r), 162},
                          {"remesa_pesetas.q19", FicheroCsb19(pesetas), 162},
                          {"remesa.q58", FicheroCsb58(r), 162},
                          {"remesa_sepa_19.14.txt", FicheroSepa1914(r, RelojFijo()), 600}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.golden);
        EXPECT_EQ(c.bytes, LeeFichero(kGolden + "/" + c.golden));
        CompruebaForma(c.bytes, c.largo);
        // The record length tells the two families apart: 162 for both CSB formats, 600 for 19.14.
        if (c.largo == 162)
            CompruebaTotalesCsb(c.bytes, c.golden);
        else
            CompruebaTotales1914(c.bytes, c.golden);
    }
    // The XML text is dropped here; the call counts for the notices it might raise.
    FicheroSepaXml(r, RelojFijo());
    util::EstableceMensajero(anterior);
    EXPECT_EQ(avisos, std::vector<std::string>{});
}

TEST(FicherosPlanos, ElLectorLeeLasMuestrasDeLosBancos) {
    const std::string c19 = LeeFichero(kOracles + "/csb19/retrofix_c19.txt");
    ASSERT_FALSE(c19.empty()) << "oracle files missing under " << kOracles;
    CompruebaTotalesCsb(c19, "retrofix_c19.txt", false); // its 177-character record tolerated
    const auto p = Registro(c19, "5180");
    EXPECT_EQ(p.at("nif"), "B65247983");
    EXPECT_EQ(p.at("sufijo"), "701");
    // The date is day, month and two-digit year: 24 February 2012 reads 240212.
    EXPECT_EQ(p.at("fecha"), "240212");
    EXPECT_EQ(p.at("entidad"), "2059");
    EXPECT_EQ(p.at("oficina"), "0060");
    // In cents, so the sample's total is 2140.40.
    EXPECT_EQ(Numero(Registro(c19, "5980").at("suma")), 214040);

    CompruebaTotalesCsb(LeeFichero(kOracles + "/csb58/retrofix_c58.txt"), "retrofix_c58.txt");
    const std::string s1914 = Muestra1914();
    CompruebaTotales1914(s1914, "sabadell");
    EXPECT_EQ(Registro(s1914, "03", false).at("bic"), "CAIXESBBXXX");
    // The creditor identifier takes 16 characters of a 35-character field and blanks fill the
    // other 19.
    EXPECT_EQ(Registro(s1914, "02", false).at("acreedor"),
              "ES08000E77846772" + std::string(19, ' '));
}

// Goes round in a circle: fields read from a bank sample fill a Remesa, our writer turns it into
// bytes, and those fields are read back and compared. Texts that the sample and our data word
// differently stay out of the field lists.
TEST(FicherosPlanos, LosDatosDeLasMuestrasDanSusCampos) {
    // CSB 19: the sample's presenter, bank and debit, written by our writer.
    {
        const std::string muestra = LeeFichero(kOracles + "/csb19/retrofix_c19.txt");
        const auto o = Registro(muestra, "5380");
        const auto i = Registro(muestra, "5680");
        Remesa r;
        r.cif = o.at("nif");
        r.sufijo = o.at("sufijo");
        r.nombreEmpresa = "NaN Projectes de Programari Lliure, S.L.";
        // Typed by hand, not copied from the sample, so the comparison of fecha and cargo also
        // tests how the writer formats a date.
        r.fechaSoporte = {2012, 2, 24};
        r.fechaCargo = {2012, 2, 24};
        r.banco = {o.at("entidad"), o.at("oficina"), o.at("dc"), o.at("cuenta"), ""};
        EfectoRemesa e;
        // Turning the reference into a number loses its leading zeros, which is why it is compared
        // as a number at the end of this block.
        e.idCliente = Value(std::int64_t(std::stoll(i.at("referencia"))));
        e.nombre = "Customer Name Here";
        e.cuenta = {i.at("entidad"), i.at("oficina"), i.at("dc"), i.at("cuenta"), ""};
        // The debit's own amount sits out of place; the total says it.
        e.importe = Value(double(Numero(Registro(muestra, "5880").at("suma"))) / 100.0);
        e.facturado = true;
        r.efectos = {e};
        const std::string nuestro = FicheroCsb19(r);
        for (const char* codigo : {"5180", "5380", "5980"}) {
            const auto suyo = Registro(muestra, codigo), mio = Registro(nuestro, codigo);
            // One list serves three record kinds. A name absent from the sample's layout for that
            // kind is skipped, while one absent from ours makes at() throw.
            for (const char* campo : {"registro", "dato", "nif", "sufijo", "fecha", "cargo",
                                      "entidad", "oficina", "dc", "cuenta", "suma", "adeudos"})
                if (suyo.count(campo))
                    EXPECT_EQ(mio.at(campo), suyo.at(campo)) << codigo << " " << campo;
        }
        // The debit is compared apart from the others and without its amount, which is displaced
        // in the sample.
        const auto mio = Registro(nuestro, "5680");
        for (const char* campo : {"nif", "sufijo", "entidad", "oficina", "dc", "cuenta"})
            EXPECT_EQ(mio.at(campo), i.at(campo)) << campo;
        EXPECT_EQ(Numero(mio.at("referencia")), Numero(i.at("referencia")));
    }
    // CSB 58: sixteen debits with the sample's accounts and amounts.
    {
        const std::string muestra = LeeFichero(kOracles + "/csb58/retrofix_c58.txt");
        const auto o = Registro(muestra, "5370");
        Remesa r;
        r.cif = o.at("nif");
        r.sufijo = o.at("sufijo");
        r.nombreEmpresa = "NaN Projectes de Programari Lliure, S.L.";
        r.fechaSoporte = {2012, 2, 24};
        r.banco = {o.at("entidad"), o.at("oficina"), o.at("dc"), o.at("cuenta"), ""};
        for (const auto& linea : Registros(muestra)) {
            // Keeps the debit records; headers and totals were read by code or are rebuilt by the
            // writer.
            if (linea.rfind("5670", 0) != 0) continue;
            const auto i = Lee(linea, DisenoCsb(linea), 162);
            EfectoRemesa e;
            // Here the reference stays as text, unlike in the CSB 19 block.
            e.idCliente = Value(i.at("referencia"));
            e.cuenta = {i.at("entidad"), i.at("oficina"), i.at("dc"), i.at("cuenta"), ""};
            e.importe = Value(double(Numero(i.at("importe"))) / 100.0);
            r.efectos.push_back(e);
        }
        // Guards the comparison below: had the filter matched nothing, the remittance would be
        // empty.
        ASSERT_EQ(r.efectos.size(), 16u);
        const std::string nuestro = FicheroCsb58(r);
        CompruebaTotalesCsb(nuestro, "nuestro q58");
        for (const char* codigo : {"5170", "5370", "5870", "5970"}) {
            const auto suyo = Registro(muestra, codigo), mio = Registro(nuestro, codigo);
            for (const char* campo :
                 {"registro", "dato", "nif", "sufijo", "fecha", "entidad", "oficina", "dc",
                  "cuenta", "procedimiento", "suma", "adeudos"})
                if (suyo.count(campo))
                    EXPECT_EQ(mio.at(campo), suyo.at(campo)) << codigo << " " << campo;
        }
    }
    // 19.14: the Sabadell sample's creditor, bank and OOFF debit.
    {
        const std::string muestra = Muestra1914();
        Remesa r;
        // The writer has to build the creditor identifier from this: ES, check digits 08, 000 and
        // the CIF. The check digits come from E77846772 followed by ES00, with letters as numbers
        // (E is 14): the remainder by 97 is 90, and 98 - 90 = 8.
        r.cif = "E77846772";
        r.nombreEmpresa = "NOMBRE DEL ACREEDOR, S.L.";
        r.fechaSoporte = {2013, 12, 3};
        r.fechaCargo = {2013, 12, 20};
        r.banco = {"0081", "1234", "46", "1234567890", ""};
        // Type 2 produces the sequence OOFF; the limit cases below use type 1 and get FRST.
        r.tipoAdeudo = 2;
        EfectoRemesa e;
        e.idCliente = Value(1);
        e.numero = Value(1);
        e.cuenta = {"2100", "1234", "56", "1234567890", "CAIXESBBXXX"};
        e.importe = Value(123.45);
        e.facturado = true;
        r.efectos = {e};
        const std::string nuestro = FicheroSepa1914(r, RelojFijo());
        const auto suyo2 = Registro(muestra, "02", false), mio2 = Registro(nuestro, "02", false);
        for (const char* campo : {"version", "dato", "acreedor", "cobro", "iban"})
            EXPECT_EQ(mio2.at(campo), suyo2.at(campo)) << campo;
        const auto suyo3 = Registro(muestra, "03", false), mio3 = Registro(nuestro, "03", false);
        for (const char* campo : {"version", "dato", "secuencia", "importe", "bic", "tipocuenta"})
            EXPECT_EQ(mio3.at(campo), suyo3.at(campo)) << campo;
        EXPECT_EQ(mio3.at("iban"), suyo3.at("iban"));
        // The three total levels repeat the same debit and sum here, since the file holds one
        // debit of one creditor.
        for (const char* codigo : {"04", "05", "99"}) {
            const auto suyo = Registro(muestra, codigo, false),
                       mio = Registro(nuestro, codigo, false);
            for (const char* campo : {"acreedor", "cobro", "suma", "adeudos"})
                if (suyo.count(campo))
                    EXPECT_EQ(mio.at(campo), suyo.at(campo)) << codigo << " " << campo;
        }
    }
}

TEST(FicherosPlanos, CasosLimite) {
    Remesa r = RemesaEjemplo();
    // The dots and hyphen must be gone from the output of both writers used below, which expect
    // B12345678.
    r.cif = "B-12.345.678";
    r.esquema = 2;
    r.tipoAdeudo = 1;
    const std::string f1914 = FicheroSepa1914(r, RelojFijo());
    // Scheme 2 shows as 19445 in positions 3-7. The total records 04, 05 and 99 are left out
    // because they are not expected to carry it there.
    for (const auto& linea : Registros(f1914))
        if (linea.rfind("04", 0) != 0 && linea.rfind("05", 0) != 0 && linea.rfind("99", 0) != 0)
            EXPECT_EQ(linea.substr(2, 5), "19445");
    const auto adeudo = Registro(f1914, "03", false);
    EXPECT_EQ(adeudo.at("secuencia"), "FRST");
    // The client number is padded with blanks to six places, while the number after REC: is filled
    // with zeros on the left.
    EXPECT_EQ(adeudo.at("referencia"), "CTE:123   -REC:00000000000000000045");
    // Check digits for B12345678: with B as 11 and ES00 as 142800, the number 1112345678142800
    // leaves 1 when divided by 97, and 98 - 1 = 97. The 000 after them takes no part in the sum.
    EXPECT_EQ(Registro(f1914, "02", false).at("acreedor").substr(0, 16), "ES97000B12345678");

    const std::string q19 = FicheroCsb19(r);
    EXPECT_EQ(Registro(q19, "5180").at("nif"), "B12345678");
    // A blank BIC stays blank (108-118), an 8-character one is padded.
    Remesa sinBic = RemesaEjemplo();
    for (auto& e : sinBic.efectos)
        e.cuenta.bic.clear();
    // Offset 107 is position 108, since the booklets count from 1.
    for (const auto& linea : Registros(FicheroSepa1914(sinBic, RelojFijo())))
        if (linea.rfind("03", 0) == 0) EXPECT_EQ(linea.substr(107, 11), std::string(11, ' '));
    // A client with no account parts: blanks in 69-88 (the checks refuse it before).
    Remesa sinCuenta = RemesaEjemplo();
    // One debit is kept so that the 5680 record Registro finds first is the one without an
    // account.
    sinCuenta.efectos = {sinCuenta.efectos[0]};
    sinCuenta.efectos[0].cuenta = {};
    EXPECT_EQ(Registro(FicheroCsb19(sinCuenta), "5680").at("entidad") +
                  Registro(FicheroCsb19(sinCuenta), "5680").at("cuenta"),
              std::string(14, ' '));
}
