// Supplier payment by SEPA transfer: the golden pain.001 message and report, the schema
// through xmllint, the edge cases of the message and report, and the refusals.
#include "RemesaFixture.h"

#include "client/portfolio/PagoTransferencias.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <regex>

using namespace valmo;
using namespace valmo::portfolio;
using namespace valmo::portfolio::prueba;

namespace {

// A sample payment is altered, passed through CompruebaTransferencias and, when that returns no
// failures, written as an XML message or a text report. The checks come first because the writer
// relies on them: their list must be empty before FicheroTransferenciasXml is called. Messages are
// compared with a golden file or searched with patterns, and xmllint judges them against the
// schema independently of our code. The tests share no changing state: PagoEjemplo builds a new
// payment per case, and a fixed clock keeps dates and identifiers the same from run to run.
const std::string kOracles = VALMO_ORACLES;
// Built from kOracles, which must stay above it: constants in one source file are initialised in
// the order they are written.
const QString kEsquema = QString::fromStdString(kOracles + "/iso20022/pain.001.001.03.xsd");

// xmllint started with an argument list: the file name never passes through a shell.
bool ValidaEsquema(const QString& fichero, QString* salida = nullptr) {
    QProcess p;
    p.start("xmllint", {"--noout", "--schema", kEsquema, fichero});
    // False when xmllint is missing as well as when it takes over 30 seconds. In both cases salida
    // is left untouched, so an empty explanation points to the tool and not to the message.
    if (!p.waitForFinished(30000)) return false;
    // xmllint writes its validation errors to standard error.
    if (salida) *salida = QString::fromUtf8(p.readAllStandardError());
    // The exit code means something after a normal exit alone, so a crash must be ruled out too.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes the message to a temporary directory, which is removed on return, and validates the file
// there.
bool ValidaTexto(const std::string& xml, QString* salida = nullptr) {
    QTemporaryDir dir;
    // Blanks, a semicolon and $(x) would break or change a shell command; the file validates
    // because its name travels as a single argument.
    const QString ruta = dir.filePath("pago con espacios; $(x).xml");
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(xml.data(), qint64(xml.size()));
    // Closing flushes the text; otherwise xmllint could read an incomplete file.
    f.close();
    return ValidaEsquema(ruta, salida);
}

std::string Elemento(const std::string& xml, const std::string& ruta) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex(ruta)) ? m[1].str() : std::string("<no está>");
}

// Collects the first capture group of the matches in document order, which lets a case check order
// and number as well as values. No match gives an empty list. The regex has a name because the
// iterator keeps a pointer to it.
std::vector<std::string> Todos(const std::string& xml, const std::string& ruta) {
    std::vector<std::string> r;
    const std::regex re(ruta);
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator();
         ++it)
        r.push_back((*it)[1].str());
    return r;
}

// Two supplier bills of 1000 and 250.50 paid on 15/03/2024, support date 14/03/2024,
// treated as payroll; the second supplier gives no BIC.
PagoTransferencias PagoEjemplo() {
    PagoTransferencias p;
    p.cif = "B64717838";
    p.nombreEmpresa = "Promociones Valmo, S.L.";
    p.cuentaBanco = "5720000001";
    // No control digits are passed in; the expected IBAN ES91 2100 0418 45 0200051332 shows 45 for
    // them.
    p.banco = Cuenta("2100", "0418", "0200051332", "CAIXESBBXXX");
    p.fechaPago = {2024, 3, 15};
    p.fechaSoporte = {2024, 3, 14};
    p.nominas = true;

    Transferencia a;
    a.idProveedor = Value(57);
    a.cif = "B12345678";
    a.nombre = "Construcciones Peña Ibérica, S.L.";
    a.cuenta = Cuenta("0049", "1500", "0123456789", "BSCHESMM");
    a.importe = Value(1000.0);
    a.fechaPagada = {2024, 3, 15};

    Transferencia b;
    b.idProveedor = Value(12);
    // Lower case on purpose: the report has to print 12345678Z.
    b.cif = "12345678z";
    b.nombre = "Ferretería Núñez";
    b.cuenta = Cuenta("2038", "5778", "6000123456");
    b.importe = Value(250.5);
    b.fechaPagada = {2024, 3, 15};

    // The order matters, as references number the transfers by position: PRO:57-NO:1, then
    // PRO:12-NO:2.
    p.transferencias = {a, b};
    return p;
}

// The 6 milliseconds show up in the message identifier as 006, after 090807, whereas the creation
// time stops at the seconds.
Reloj RelojPago() {
    return [] { return QDateTime(QDate(2024, 3, 14), QTime(9, 8, 7, 6)); };
}

// Cuts at CRLF and drops it. A tail without one is kept with a mark, so "a\r\nb" gives "a" and
// "<sin CRLF>b" and fails the comparison of lines instead of passing unseen.
std::vector<std::string> Lineas(const std::string& bytes) {
    std::vector<std::string> r;
    size_t desde = 0;
    for (size_t fin; (fin = bytes.find("\r\n", desde)) != std::string::npos; desde = fin + 2)
        r.push_back(bytes.substr(desde, fin - desde));
    if (desde != bytes.size()) r.push_back("<sin CRLF>" + bytes.substr(desde));
    return r;
}

} // namespace

TEST(PagoTransferencias, ElEsquemaDistingueLasMuestras) {
    // The check itself: the valid sample passes, both invalid ones fail.
    const std::string muestras = kOracles + "/iso20022/samples/";
    EXPECT_TRUE(ValidaEsquema(
        QString::fromStdString(muestras + "valid/pain.001.001.03__python-sepaxml_sample.xml")));
    // Without samples that must fail, a validator that accepted everything would go unnoticed.
    for (const char* nombre : {"pain.001.001.03__quimferrer_testSepa__padded_BIC_IBAN.xml",
                               "pain.001.001.03__quimferrer_example__CtgyPurp_text.xml"})
        EXPECT_FALSE(ValidaEsquema(QString::fromStdString(muestras + "invalid/" + nombre)))
            << nombre;
}

TEST(PagoTransferencias, PagoDelEjemploComoLosFicherosDeReferencia) {
    const PagoTransferencias pago = PagoEjemplo();
    // A payment with failures must not reach the writer, so the test ends here if there are some.
    ASSERT_EQ(CompruebaTransferencias(pago), std::vector<std::string>{});
    const std::string xml = FicheroTransferenciasXml(pago, RelojPago());
    // Equality byte for byte works because the clock is fixed; with the real one the identifiers
    // would change on each run.
    EXPECT_EQ(xml, LeeFichero(std::string(VALMO_GOLDEN_DIR) + "/pago_sepa_34.14.xml"));
    QString salida;
    EXPECT_TRUE(ValidaTexto(xml, &salida)) << salida.toStdString();
    EXPECT_EQ(InformePagos(pago),
              LeeFichero(std::string(VALMO_GOLDEN_DIR) + "/pago_sepa_34.14.txt"));
}

TEST(PagoTransferencias, CasosDelMensaje) {
    struct Caso {
        const char* nombre;
        // Changes a new copy of the example, so the cases do not affect one another.
        std::function<void(PagoTransferencias&)> cambio;
        std::string patron; // one capture group
        std::vector<std::string> esperado;
    };
    // A pattern may join several tags to check them in one list. Counts and sums appear twice, in
    // the message header and in the payment block, hence 2, 1250.5, 2, 1250.5. Amounts lose
    // trailing zeros, so 1000.00 reads 1000. The bank's own entry precedes the suppliers', which
    // explains the order of the BIC and IBAN lists. 250.505000001 rounds up to 250.51.
    const std::vector<Caso> casos = {
        {"dos transferencias numeradas 1 y 2",
         [](PagoTransferencias&) {},
         "<InstrId>([^<]*)</InstrId>",
         {"PRO:57-NO:1", "PRO:12-NO:2"}},
        {"la misma referencia en los tres sitios",
         [](PagoTransferencias&) {},
         "<(?:InstrId|EndToEndId|Ustrd)>(PRO:57[^<]*)<",
         {"PRO:57-NO:1", "PRO:57-NO:1", "PRO:57-NO:1"}},
        {"cuentas y sumas",
         [](PagoTransferencias&) {},
         "<(?:NbOfTxs|CtrlSum)>([^<]*)<",
         {"2", "1250.5", "2", "1250.5"}},
        {"fechas",
         [](PagoTransferencias&) {},
         "<(?:CreDtTm|ReqdExctnDt)>([^<]*)<",
         {"2024-03-14T09:08:07", "2024-03-15"}},
        {"identificadores del mensaje",
         [](PagoTransferencias& p) { p.cif = "b-64.717.838"; },
         "<(?:MsgId|PmtInfId)>([^<]*)<",
         {"PRE20240314090807006B64717838", "20240314T09080700B64717838"}},
        {"presentador con CIF y sufijo",
         [](PagoTransferencias&) {},
         "<InitgPty>\\s*<Nm>[^<]*</Nm>\\s*<Id>\\s*<OrgId>\\s*<Othr>\\s*<Id>([^<]*)</Id>",
         {"B64717838000"}},
        {"nóminas: SEPA y luego SALA",
         [](PagoTransferencias&) {},
         "<PmtTpInf>\\s*<SvcLvl>\\s*<Cd>(SEPA)</Cd>\\s*</SvcLvl>\\s*<CtgyPurp>\\s*<Cd>SALA</Cd>",
         {"SEPA"}},
        {"sin nóminas no hay CtgyPurp",
         [](PagoTransferencias& p) { p.nominas = false; },
         "<(CtgyPurp|SvcLvl)>",
         {"SvcLvl"}},
        {"nombre con acentos y eñe en letras planas",
         [](PagoTransferencias&) {},
         "<Cdtr>\\s*<Nm>([^<]*)</Nm>",
         {"Construcciones Pena Iberica, S.L.", "Ferreteria Nunez"}},
        {"BIC en blanco: NOTPROVIDED en el banco y el proveedor",
         [](PagoTransferencias& p) { p.banco.bic = "  "; },
         "<(?:DbtrAgt|CdtrAgt)>\\s*<FinInstnId>\\s*<(?:BIC|Othr)>\\s*(?:<Id>)?([A-Z]+)<",
         {"NOTPROVIDED", "BSCHESMM", "NOTPROVIDED"}},
        {"BIC en minúsculas y con blancos",
         [](PagoTransferencias& p) { p.banco.bic = " caixesbbxxx "; },
         "<BIC>([^<]*)</BIC>",
         {"CAIXESBBXXX", "BSCHESMM"}},
        {"IBAN del banco y de cada proveedor",
         [](PagoTransferencias&) {},
         "<IBAN>([^<]*)</IBAN>",
         {"ES9121000418450200051332", "ES4200491500010123456789", "ES9120385778966000123456"}},
        {"importes en céntimos enteros",
         [](PagoTransferencias& p) {
             // One transfer is kept and copied nine times, which makes ten.
             p.transferencias.resize(1);
             for (int i = 0; i < 9; ++i)
                 p.transferencias.push_back(p.transferencias[0]);
             // 0.1 has no exact binary form, so adding doubles could drift. In cents the sum is
             // 99999999999 + 9 x 10 = 100000000089, written 1000000000.89.
             for (auto& t : p.transferencias)
                 t.importe = Value(0.1);
             // Set after the loop, which would overwrite it. A single amount this large passes the
             // checks, while 1e9 is refused in Rechazos; the sum may go beyond that limit.
             p.transferencias[0].importe = Value(999999999.99);
         },
         "<(?:CtrlSum|InstdAmt Ccy=\"EUR\")>([^<]*)<",
         {"1000000000.89", "1000000000.89", "999999999.99", "0.1", "0.1", "0.1", "0.1", "0.1",
          "0.1", "0.1", "0.1", "0.1"}},
        {"importe con más de dos decimales",
         [](PagoTransferencias& p) { p.transferencias[1].importe = Value(250.505000001); },
         "<InstdAmt Ccy=\"EUR\">([^<]*)<",
         {"1000", "250.51"}},
    };
    for (const auto& c : casos) {
        PagoTransferencias p = PagoEjemplo();
        c.cambio(p);
        // Shows that the altered payment is one the checks accept, so the cases cover what can
        // really reach the writer.
        ASSERT_EQ(CompruebaTransferencias(p), std::vector<std::string>{}) << c.nombre;
        const std::string xml = FicheroTransferenciasXml(p, RelojPago());
        EXPECT_EQ(Todos(xml, c.patron), c.esperado) << c.nombre;
        QString salida;
        // Holds the message to the schema after each change, beyond the few elements the pattern
        // looks at.
        EXPECT_TRUE(ValidaTexto(xml, &salida)) << c.nombre << ": " << salida.toStdString();
    }
}

TEST(PagoTransferencias, LoQueElEsquemaRechaza) {
    // Why the checks refuse a supplier without IBAN and the writer never writes a blank BIC.
    const std::string bueno = FicheroTransferenciasXml(PagoEjemplo(), RelojPago());
    // The unaltered message must pass first; otherwise the failures below would prove nothing
    // about the edits.
    ASSERT_TRUE(ValidaTexto(bueno));
    std::string sinIban = bueno;
    // 24 is the full length of a Spanish IBAN, so the element stays in place holding one blank.
    sinIban.replace(sinIban.find("ES9120385778966000123456"), 24, " ");
    EXPECT_FALSE(ValidaTexto(sinIban));
    std::string bicEnBlanco = bueno;
    // Replaces the first supplier's BIC; the second supplier has none in this example.
    bicEnBlanco.replace(bicEnBlanco.find("BSCHESMM"), 8, " ");
    EXPECT_FALSE(ValidaTexto(bicEnBlanco));
    std::string sinTransferencias = bueno;
    // Erases from the first transfer up to the end of the payment block, leaving a block that is
    // well formed but has no transfers.
    sinTransferencias.erase(sinTransferencias.find("<CdtTrfTxInf>"),
                            sinTransferencias.rfind("</PmtInf>") -
                                sinTransferencias.find("<CdtTrfTxInf>"));
    EXPECT_FALSE(ValidaTexto(sinTransferencias));
}

TEST(PagoTransferencias, Informe) {
    PagoTransferencias p = PagoEjemplo();
    p.transferencias[1].importe = Value(1250.5);
    p.transferencias.push_back(p.transferencias[0]);
    p.transferencias[2].importe = Value(1234567.891); // wider than its column
    // Clears the third row's account to test its columns together with the oversized amount.
    p.transferencias[2].cuenta = {};
    const auto lineas = Lineas(InformePagos(p));
    // The three payments are at indexes 8, 9 and 10; the total and the count take the last two
    // lines.
    ASSERT_EQ(lineas.size(), 14u);
    // Spanish letters as Windows-1252 bytes.
    EXPECT_EQ(lineas[4], "Fecha Confecci\xF3n Soporte: 14/03/2024");
    // The literal is split after \xD1 because a hex escape would also swallow the A that follows
    // it. The 23 characters start at position 12.
    EXPECT_EQ(lineas[8].substr(11, 23), "CONSTRUCCIONES PE\xD1"
                                        "A IB\xC9");
    // 1250,5 right-aligned in positions 72-80.
    EXPECT_EQ(lineas[9].size(), 80u);
    // Offset 71 is position 72. The report leaves out the second decimal when it is zero, so
    // 1250.50 prints as 1250,5.
    EXPECT_EQ(lineas[9].substr(71), "   1250,5");
    EXPECT_EQ(lineas[9].substr(0, 70), "12345678Z  FERRETER\xCD"
                                       "A N\xDA\xD1"
                                       "EZ         2038/5778/96/6000123456 "
                                       "15/03/2024");
    // No account: blanks in its columns. A figure wider than its column is not cut.
    EXPECT_EQ(lineas[10].substr(36, 23), "    /    /  /          ");
    // Ten characters in a column of nine: the figure runs one place past position 80 and keeps its
    // digits. The third decimal of 1234567.891 is rounded away.
    EXPECT_EQ(lineas[10].substr(71), "1234567,89");
    // 1000 + 1250.50 + 1234567.89 = 1236818.39.
    EXPECT_EQ(lineas[12], "Importe Total: 1236818,39");
    EXPECT_EQ(lineas[13], "Total Pagos  :          3");
}

TEST(PagoTransferencias, NombresDeLosFicheros) {
    // Year first and month and day with two digits, so the names sort by date. The flag switches
    // between the message, false, and the report, true.
    EXPECT_EQ(NombreFicheroTransferencias(QDate(2024, 3, 5), false), "2024_03_05_SEPA_34.14.xml");
    EXPECT_EQ(NombreFicheroTransferencias(QDate(2024, 3, 5), true), "2024_03_05_SEPA_34.14.txt");
    EXPECT_EQ(std::string(kTituloGuardarTransferencias),
              "Modelo Remesa Bancaria (SEPA XML)(pain.001.001.03)");
}

TEST(PagoTransferencias, Rechazos) {
    // Failures identify a transfer by supplier, due date and amount. Unlike in the report, the
    // amount here keeps both decimals: 250,50.
    const std::string kPrimero = "Proveedor 57, vencimiento 15/03/2024, importe 1000,00: ";
    const std::string kSegundo = "Proveedor 12, vencimiento 15/03/2024, importe 250,50: ";
    struct Caso {
        const char* nombre;
        std::function<void(PagoTransferencias&)> cambio;
        std::vector<std::string> fallos;
    };
    // Expected lists are complete, so a case also proves that one fault does not bring a second
    // message with it. An account missing wholly or in part counts as no IBAN, and wrong control
    // digits or a blank inside count as a bad one. The bank is named by its ledger account. A null
    // amount is worded as such in the prefix.
    const std::vector<Caso> casos = {
        {"proveedor sin cuenta",
         [](PagoTransferencias& p) { p.transferencias[1].cuenta = {}; },
         {kSegundo + "falta el IBAN"}},
        {"proveedor con la cuenta a medias",
         [](PagoTransferencias& p) { p.transferencias[1].cuenta.numero = ""; },
         {kSegundo + "falta el IBAN"}},
        {"IBAN del proveedor mal formado",
         [](PagoTransferencias& p) { p.transferencias[0].cuenta.dc = "00"; },
         {kPrimero + "IBAN incorrecto"}},
        {"IBAN del proveedor con letras",
         [](PagoTransferencias& p) { p.transferencias[0].cuenta.numero = "01234567 9"; },
         {kPrimero + "IBAN incorrecto"}},
        {"BIC del proveedor mal formado",
         [](PagoTransferencias& p) { p.transferencias[0].cuenta.bic = "BSCH ESMM"; },
         {kPrimero + "BIC incorrecto"}},
        {"BIC del banco mal formado",
         [](PagoTransferencias& p) { p.banco.bic = "CAIX3SBB"; },
         {"Banco de la cuenta 5720000001: BIC incorrecto"}},
        {"banco sin cuenta",
         [](PagoTransferencias& p) { p.banco = {}; },
         {"Banco de la cuenta 5720000001: falta el IBAN"}},
        {"importe nulo",
         [](PagoTransferencias& p) { p.transferencias[1].importe = Value(); },
         {"Proveedor 12, vencimiento 15/03/2024, importe sin importe: importe nulo o negativo"}},
        {"importe negativo",
         [](PagoTransferencias& p) { p.transferencias[1].importe = Value(-250.5); },
         {"Proveedor 12, vencimiento 15/03/2024, importe -250,50: importe nulo o negativo"}},
        {"importe que no cabe en M 12",
         [](PagoTransferencias& p) { p.transferencias[1].importe = Value(1e9); },
         {"Proveedor 12, vencimiento 15/03/2024, importe 1000000000,00: importe mayor que el "
          "máximo del fichero"}},
        {"un ejercicio en pesetas",
         [](PagoTransferencias& p) {
             // The supplier's account is removed as well, yet the currency failure is expected
             // alone: it ends the checks before the transfers are looked at.
             p.enEuros = false;
             p.transferencias[1].cuenta = {};
         },
         {kRemesaSoloEuros}},
        {"solo efectos de pago directo",
         [](PagoTransferencias& p) { p.transferencias.clear(); },
         {kPagoSinTransferencias}},
        {"CIF de la empresa",
         [](PagoTransferencias& p) { p.cif = "B6471783"; },
         {"CIF de la empresa incorrecto"}},
        {"nombres sin letras que el fichero admita",
         [](PagoTransferencias& p) {
             // One bad name on each side: both are reported in one pass, the company's first.
             p.nombreEmpresa = "   ";
             p.transferencias[0].nombre = "€€";
         },
         {"Nombre de la empresa: falta o no tiene letras admitidas",
          "Proveedor 57: falta el nombre o no tiene letras admitidas"}},
    };
    for (const auto& c : casos) {
        PagoTransferencias p = PagoEjemplo();
        c.cambio(p);
        // Compares the whole list, so a missing, extra or reordered failure shows up.
        EXPECT_EQ(CompruebaTransferencias(p), c.fallos) << c.nombre;
    }
    EXPECT_EQ(std::string(kTituloPago), "VALMO. Pago de Efectos");
    // A heading line says that nothing was generated or posted, and the failures follow it, one in
    // this example.
    EXPECT_EQ(TextoFallosPago({kSegundo + "falta el IBAN"}),
              "No se ha generado el fichero ni se han contabilizado los pagos:\n"
              "Proveedor 12, vencimiento 15/03/2024, importe 250,50: falta el IBAN");
}

TEST(PagoTransferencias, MuchasTransferenciasEnVariasPiezas) {
    // Enough transfers for the writer to hand the message to the device in several pieces.
    PagoTransferencias p = PagoEjemplo();
    // A copy taken before clear(), which destroys the element it comes from.
    const Transferencia modelo = p.transferencias[1];
    p.transferencias.clear();
    for (int i = 0; i < 3000; ++i) {
        Transferencia t = modelo;
        // Supplier numbers repeat from 0 to 6, so what tells the references apart is the position.
        // The last one has i = 2999, and 2999 % 7 = 3, which gives PRO:3-NO:3000.
        t.idProveedor = Value(i % 7);
        t.importe = Value(0.01 * (i + 1));
        p.transferencias.push_back(t);
    }
    ASSERT_EQ(CompruebaTransferencias(p), std::vector<std::string>{});
    const std::string xml = FicheroTransferenciasXml(p, RelojPago());
    QString salida;
    EXPECT_TRUE(ValidaTexto(xml, &salida)) << salida.toStdString();
    const auto referencias = Todos(xml, "<EndToEndId>([^<]*)</EndToEndId>");
    // Guards the access to index 2999 below.
    ASSERT_EQ(referencias.size(), 3000u);
    EXPECT_EQ(referencias[2999], "PRO:3-NO:3000");
    // 0.01 + 0.02 + ... + 30.00 = 45015.00
    EXPECT_EQ(Todos(xml, "<(?:NbOfTxs|CtrlSum)>([^<]*)<"),
              (std::vector<std::string>{"3000", "45015", "3000", "45015"}));
    // The closing tag and its line feed are 12 characters; finding them at the end shows that the
    // last piece was written too.
    EXPECT_EQ(xml.substr(xml.size() - 12), "</Document>\n");
}
