// Invoice printing on in-memory store datasets: the filled template bookmark by bookmark
// and table by table, the batch document, the PDF names and the e-mail to a loopback server.

#include "client/invoicing/ImprimeFactura.h"

#include "client/data/ClientDataSet.h"
#include "client/office/DocumentoWord.h"
#include "tests/mail/ServidorSmtp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;
using data::ClientDataSet;
using data::FieldType;
using invoicing::TImpresionFacturas;

// This overload stays in the global namespace beside QString, because GoogleTest finds PrintTo by
// argument-dependent lookup. Moved into the anonymous namespace below, it would no longer be
// picked up, and failed comparisons would stop showing the quoted text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Fields are added before CreateDataSet, which builds the dataset from them. String fields get
// room for 200 characters; the other types pass a size of 0.
void Define(ClientDataSet& ds, std::initializer_list<std::pair<const char*, FieldType>> campos) {
    for (const auto& [n, t] : campos)
        ds.AddField(n, t, t == FieldType::String ? 200 : 0);
    ds.CreateDataSet();
}

// Fields left out of the list are never assigned, and several tests rely on that to print an
// invoice with missing data.
void Fila(ClientDataSet& ds, std::initializer_list<std::pair<const char*, Value>> valores) {
    ds.Append();
    for (const auto& [n, v] : valores)
        ds[n] = v;
    ds.Post();
}

DateTime F(int y, int m, int d) {
    DateTime f;
    f.year = y, f.month = m, f.day = d;
    return f;
}

constexpr auto S = FieldType::String;
constexpr auto I = FieldType::Integer;
constexpr auto D = FieldType::Float;
constexpr auto FD = FieldType::DateTime;

// GoogleTest builds a new fixture for each test, so every dataset starts from the same rows.
// Member order matters: imp keeps plain pointers to the datasets, so they are declared before it
// and destroyed after it.
struct Impresion : ::testing::Test {
    QTemporaryDir tmp;
    ClientDataSet fra{"FraCliCDS"}, lineas{"ConceptoFraCliCDS"}, iva{"IVA_FraCliCDS"},
        plazos{"FPagoCliCDS"}, promociones{"FraPromocionCDS"}, contratos{"FraContratoCDS"},
        clientes{"ClienteCDS"}, empresa{"EmpresaCDS"}, coop{"PromocionCDS"};
    // Id of the invoice whose details are visible. The detail filters compare against it, and
    // SeleccionaFactura is what changes it.
    Value actual;
    TImpresionFacturas imp;
    QStringList mensajes, abiertos;
    // Counts calls to MarcaImpresa, so a test can tell an invoice marked once from one marked
    // twice or not at all.
    int marcadas = 0;

    void SetUp() override {
        // The hook records the file instead of opening it on the desktop, so the size of abiertos
        // is the number of documents shown to the user.
        office::SesionWord::AbreDocumento = [this](const QString& f) { abiertos << f; };
        Define(fra, {{"ID_EMPRESA", I},
                     {"ID_EJERCICIO", I},
                     {"ID_CANAL", I},
                     {"ID_FACTURA", I},
                     {"FACTURANO", S},
                     {"FECHA", FD},
                     {"ID_CLIENTE", I},
                     {"ID_DEUDOR", I},
                     {"ID_PROMOCION", I},
                     {"CONTRATO_CVNO", I},
                     {"DescripcionPromocion", S},
                     {"BASE_IMPONIBLE", D},
                     {"CUOTA_IVA", D},
                     {"R_EQUIVALENCIA", D},
                     {"TotalIRPF", D},
                     {"TotalFactura", D},
                     {"ImporteEuros", D},
                     {"FormaPago", S},
                     {"OBSERVACIONES", S},
                     {"LuPeriodicidad", S},
                     {"CA_REVISADO", S},
                     {"RUTA_DOC", S},
                     {"IMPRIMIDA", S}});
        Define(lineas, {{"ID_FACTURA", I},
                        {"CONCEPTO", S},
                        {"BASE_IMPONIBLE", D},
                        {"TipoIVA", D},
                        {"CuotaIVA", D},
                        {"ImporteLinea", D}});
        Define(iva, {{"ID_FACTURA", I},
                     {"BASE_IMPONIBLE", D},
                     {"TipoIVA", D},
                     {"Ca_CuotaIVA", D},
                     {"TipoREQ", D},
                     {"Ca_CuotaRE", D}});
        Define(plazos, {{"ID_FACTURA", I}, {"FECHA_VENCIMIENTO", FD}});
        // No promotion or contract rows are added in SetUp. A test that needs a cooperative or an
        // index note adds its own, with ids that match the invoice.
        Define(promociones, {{"ID_EMPRESA", I}, {"ID_PROMOCION", I}, {"VPO_VL", S}});
        Define(contratos, {{"CONTRATO_CVNO", I},
                           {"FECHA_IPC", FD},
                           {"BASE_IMPONIBLEOLD", D},
                           {"INCREMENTO_IPC", D},
                           {"TOTAL_BASE_IMPONIBLE", D}});
        Define(clientes, {{"ID_CLIENTE", I},
                          {"ID_DEUDOR", I},
                          {"NOMBRE", S},
                          {"PERSONA_EMPRESA", S},
                          {"CIF_NIF", S},
                          {"DIRECCION", S},
                          {"COD_POSTAL", S},
                          {"LOCALIDAD", S},
                          {"PROVINCIA", S},
                          {"DIRECCION_POSTAL", S},
                          {"COD_POSTAL_POSTAL", S},
                          {"LOCALIDAD_POSTAL", S},
                          {"PROVINCIA_POSTAL", S},
                          {"ENVIO_FACTURA_CORREO", S},
                          {"E_MAIL", S}});
        Define(empresa, {{"NOMBRE", S},
                         {"DIRECCION", S},
                         {"COD_POSTAL", S},
                         {"LOCALIDAD", S},
                         {"PROVINCIA", S},
                         {"TELEFONO", S},
                         {"FAX", S},
                         {"CIF", S},
                         {"E_MAIL", S},
                         {"DATOS_CONSTITUCION", S},
                         {"PTLLA_FACTURA", S}});
        // This holds the same issuer data as empresa under a COOP_ prefix, keyed by company and
        // promotion. It stays empty except in the cooperative test.
        Define(coop, {{"ID_EMPRESA", I},
                      {"ID_PROMOCION", I},
                      {"COOP_PTLLA_FACTURA", S},
                      {"COOP_NOMBRE", S},
                      {"COOP_DIRECCION", S},
                      {"COOP_COD_POSTAL", S},
                      {"COOP_LOCALIDAD", S},
                      {"COOP_PROVINCIA", S},
                      {"COOP_TELEFONO", S},
                      {"COOP_FAX", S},
                      {"COOP_CIF", S},
                      {"COOP_E_MAIL", S},
                      {"COOP_DATOS_CONSTITUCION", S}});
        // PTLLA_FACTURA is left unset here, so the ordinary tests run without a template named by
        // the company. TablaDatosYDeudor fills it in.
        Fila(empresa, {{"NOMBRE", "PROMOCIONES DEL SUR SL"},
                       {"DIRECCION", "C/ Mayor 1"},
                       {"COD_POSTAL", "41001"},
                       {"LOCALIDAD", "Sevilla"},
                       {"PROVINCIA", "Sevilla"},
                       {"TELEFONO", "954000000"},
                       {"FAX", "954000001"},
                       {"CIF", "B41000000"},
                       {"E_MAIL", "info@sur.es"},
                       {"DATOS_CONSTITUCION", "Inscrita en el RM"}});
        // The postal address differs from the home address in street, postcode and town, so a
        // bookmark filled from the wrong group shows up as a failure.
        Fila(clientes, {{"ID_CLIENTE", 7},
                        {"NOMBRE", "ANA GARCÍA"},
                        {"PERSONA_EMPRESA", "P"},
                        {"CIF_NIF", "12345678Z"},
                        {"DIRECCION", "C/ Luna 3"},
                        {"COD_POSTAL", "41002"},
                        {"LOCALIDAD", "Dos Hermanas"},
                        {"PROVINCIA", "Sevilla"},
                        {"DIRECCION_POSTAL", "Apartado 12"},
                        {"COD_POSTAL_POSTAL", "41003"},
                        {"LOCALIDAD_POSTAL", "Utrera"},
                        {"PROVINCIA_POSTAL", "Sevilla"},
                        {"ENVIO_FACTURA_CORREO", "M"}});
        // The details show the current invoice only, as the store's filters do.
        for (ClientDataSet* d : {&lineas, &iva, &plazos}) {
            // The lambda reads actual through this at the moment a row is tested, so one handler
            // serves every invoice. Changing actual does not by itself re-run the filter.
            d->OnFilterRecord = [this](ClientDataSet& ds, bool& ok) {
                ok = ds["ID_FACTURA"].AsValue() == actual;
            };
            d->SetFiltered(true);
        }
        imp.FraCDS = &fra;
        imp.ConceptoCDS = &lineas;
        imp.IVACDS = &iva;
        imp.FPagoCDS = &plazos;
        imp.FraPromocionCDS = &promociones;
        imp.FraContratoCDS = &contratos;
        imp.SujetoCDS = &clientes;
        imp.EmpresaCDS = &empresa;
        imp.PromocionCDS = &coop;
        // Templates come from a folder fixed at build time, while everything written goes under
        // tmp, which QTemporaryDir removes when the fixture is destroyed.
        imp.CarpetaDocumentos = QStringLiteral(VALMO_DOCUMENTOS_DIR);
        imp.CarpetaTemporal = tmp.filePath("tmp");
        imp.CarpetaFacturasEnviadas = tmp.filePath("Facturas enviadas");
        QDir().mkpath(imp.CarpetaTemporal);
        // The id is stored first, then each filter is switched off and on so that the rows are
        // tested again with the new id. Without the toggle the details could still be those of the
        // previous invoice.
        imp.SeleccionaFactura = [this](const Value& id) {
            actual = id;
            for (ClientDataSet* d : {&lineas, &iva, &plazos}) {
                d->SetFiltered(false);
                d->SetFiltered(true);
            }
        };
        // The mark is written to whichever row of fra is current, so the printing code must still
        // be positioned on the invoice when it calls this.
        imp.MarcaImpresa = [this] {
            ++marcadas;
            fra.Edit();
            fra["IMPRIMIDA"] = Value("S");
            fra.Post();
        };
        // Messages are collected and answered with 1, so no dialog can block the run. Tests print
        // the collected texts when they expected none.
        imp.Mensaje = [this](const QString& t, const QString&, int) {
            mensajes << t;
            return 1;
        };
    }
    // AbreDocumento is static and outlives the fixture, while its lambda holds this. Clearing it
    // keeps a later call from reaching a destroyed object.
    void TearDown() override { office::SesionWord::AbreDocumento = nullptr; }

    // Builds a consistent invoice: each line is 100 base plus 21 VAT, 121 in all. With the default
    // two lines the header carries 200, 42 and 242, and the single VAT row repeats the 200 and 42.
    // FACTURANO is left unset, so the printed number has to come from the channel and the id.
    void Factura(int id, int lineasN = 2,
                 std::initializer_list<std::pair<const char*, Value>> mas = {}) {
        fra.Append();
        fra["ID_EMPRESA"] = Value(1);
        fra["ID_EJERCICIO"] = Value(2010);
        fra["ID_CANAL"] = Value(3);
        fra["ID_FACTURA"] = Value(id);
        fra["FECHA"] = Value(F(2010, 3, 15));
        fra["ID_CLIENTE"] = Value(7);
        fra["ID_PROMOCION"] = Value(5);
        fra["DescripcionPromocion"] = Value("RESIDENCIAL EL OLIVAR");
        fra["BASE_IMPONIBLE"] = Value(100.0 * lineasN);
        fra["CUOTA_IVA"] = Value(21.0 * lineasN);
        fra["R_EQUIVALENCIA"] = Value(0.0);
        fra["TotalIRPF"] = Value(0.0);
        fra["TotalFactura"] = Value(121.0 * lineasN);
        fra["FormaPago"] = Value("TRANSFERENCIA");
        fra["OBSERVACIONES"] = Value("Gracias");
        fra["CA_REVISADO"] = Value("N");
        fra["IMPRIMIDA"] = Value("N");
        // The extra values are applied last, before Post, so they can replace a default such as
        // promotion 5 as well as fill fields that have none.
        for (const auto& [n, v] : mas)
            fra[n] = v;
        fra.Post();
        // The detail filters are already on here. Rows whose id differs from the selected invoice
        // stay out of view until SeleccionaFactura picks them.
        for (int i = 1; i <= lineasN; ++i)
            Fila(lineas, {{"ID_FACTURA", id},
                          {"CONCEPTO", Value("Concepto " + std::to_string(i))},
                          {"BASE_IMPONIBLE", 100.0},
                          {"TipoIVA", 21.0},
                          {"CuotaIVA", 21.0},
                          {"ImporteLinea", 121.0}});
        Fila(iva, {{"ID_FACTURA", id},
                   {"BASE_IMPONIBLE", 100.0 * lineasN},
                   {"TipoIVA", 21.0},
                   {"Ca_CuotaIVA", 21.0 * lineasN},
                   {"TipoREQ", 0.0},
                   {"Ca_CuotaRE", 0.0}});
        Fila(plazos, {{"ID_FACTURA", id}, {"FECHA_VENCIMIENTO", F(2010, 4, 15)}});
    }

    // Reopens the document from imp.Mostrado, so the checks read what was saved and not the
    // printer's own state. The check is an EXPECT because ASSERT macros cannot be used in a
    // function that returns a value. Call it again after a second print, since an earlier result
    // still holds the earlier document.
    std::unique_ptr<office::DocumentoWord> Mostrado() {
        EXPECT_FALSE(imp.Mostrado.isEmpty());
        return office::DocumentoWord::Abre(imp.Mostrado);
    }
};

// The period ends in the month before the given date, one year back, and starts twelve months
// earlier; it takes effect one year before the date. For 1 January 2010 the previous month is
// December 2009, so the period runs from December 2007 to December 2008. 29 February 2012 has no
// match in 2011 and falls back to the 28th.
TEST(ImpresionCalculos, PeriodoIPC) {
    struct Caso {
        DateTime fecha;
        const char* periodo;
        DateTime efectividad;
    } casos[] = {
        {F(2010, 3, 1), "FEBRERO 2008 a FEBRERO 2009", F(2009, 3, 1)},
        {F(2010, 1, 1), "DICIEMBRE 2007 a DICIEMBRE 2008", F(2009, 1, 1)},
        {F(2012, 2, 29), "ENERO 2010 a ENERO 2011", F(2011, 2, 28)},
    };
    for (const auto& c : casos) {
        const auto p = invoicing::CalculaPeriodoIPC(c.fecha);
        EXPECT_EQ(p.periodo, QString::fromUtf8(c.periodo));
        EXPECT_EQ(p.efectividad.year, c.efectividad.year);
        EXPECT_EQ(p.efectividad.month, c.efectividad.month);
        EXPECT_EQ(p.efectividad.day, c.efectividad.day);
    }
}

TEST(ImpresionCalculos, NombrePdfNoColisiona) {
    using invoicing::NombrePdfFactura;
    // The packed form needs two digits each for company and channel and three for the invoice;
    // anything longer switches to dashes. Without them, company 10, channel 3, invoice 1045 and
    // company 100, channel 31, invoice 45 would both give 201010031045.
    EXPECT_EQ(NombrePdfFactura(2010, 1, 3, 45, "ANA GARCIA"), "20100103045 ANA GARCIA.pdf");
    EXPECT_EQ(NombrePdfFactura(2010, 1, 3, 1045, "ANA GARCIA"), "2010-01-03-1045 ANA GARCIA.pdf");
    EXPECT_EQ(NombrePdfFactura(2010, 123, 3, 5, "X"), "2010-123-03-005 X.pdf");
    // The number in notices is padded to at least three digits and never cut, so 45 becomes 045
    // and 1045 stays whole.
    EXPECT_EQ(invoicing::NumeroFacturaAviso(1045), "1045");
    EXPECT_EQ(invoicing::NumeroFacturaAviso(45), "045");
}

TEST_F(Impresion, FacturaClienteMarcadorAMarcador) {
    Factura(45);
    fra.First();
    // With FACTURANO filled in, Id_Fra must show that text as it is. The batch tests leave it
    // empty and expect channel and id, as in 3/50.
    fra.Edit();
    fra["FACTURANO"] = Value("A-45");
    fra.Post();
    imp.ImprimeFactura();
    ASSERT_TRUE(mensajes.isEmpty()) << mensajes.join("|").toStdString();
    ASSERT_EQ(abiertos.size(), 1);
    auto doc = Mostrado();
    // Bookmarks ending in _P take the postal address. LPeriodicidad is expected empty because
    // Factura sets no LuPeriodicidad, so its label must go along with its value.
    const std::pair<const char*, const char*> esperado[] = {
        {"Sujeto", "Cliente"},
        {"NombreSujeto", "ANA GARCÍA"},
        {"NombreSujeto2", "ANA GARCÍA"},
        {"CIF_NIF", "NIF"},
        {"CIF_NIFSujeto", "12345678Z"},
        {"DomicilioSujeto", "C/ Luna 3"},
        {"DomicilioSujeto_P", "Apartado 12"},
        {"CPSujeto", "41002"},
        {"CPSujeto_P", "41003"},
        {"IdSujeto", "7"},
        {"CD", "C"},
        {"Id_Canal", "3"},
        {"Id_Fra", "A-45"},
        {"Promocion", "RESIDENCIAL EL OLIVAR"},
        {"DatosConstitucion", "Inscrita en el RM"},
        {"FormaPago", "TRANSFERENCIA"},
        {"Observaciones", "Gracias"},
        {"LVencimiento", "Vencimiento: "},
        {"LPeriodicidad", ""},
    };
    for (const auto& [m, t] : esperado)
        EXPECT_EQ(doc->TextoDeMarcador(m), QString::fromUtf8(t)) << m;
    EXPECT_FALSE(doc->TextoDeMarcador("Fecha").isEmpty());
    EXPECT_FALSE(doc->TextoDeMarcador("Vencimiento").isEmpty());
    EXPECT_TRUE(doc->TextoDeMarcador("ProvinciaSujeto").contains("Dos Hermanas"));
    // Two lines of 121 give 242. Only the start of the text is compared, which leaves the decimals
    // and anything after them open.
    EXPECT_TRUE(doc->TextoDeMarcador("TotalFactura").startsWith("242"));
    EXPECT_TRUE(
        doc->TextoDeCaja(1).startsWith("PROMOCIONES DEL SUR SL\nC/ Mayor 1\n41001 - Sevilla"))
        << doc->TextoDeCaja(1).toStdString();
    EXPECT_TRUE(doc->TextoDeCaja(1).contains("CIF B41000000"));
    // Lines from row 3 of table 1, the VAT summary in table 2.
    EXPECT_EQ(doc->TextoCelda(1, 3, 1), "Concepto 1");
    EXPECT_EQ(doc->TextoCelda(1, 4, 1), "Concepto 2");
    EXPECT_TRUE(doc->TextoCelda(1, 4, 5).startsWith("121"));
    EXPECT_TRUE(doc->TextoCelda(2, 3, 1).startsWith("200"));
    // Not revised: the note is gone.
    EXPECT_FALSE(doc->ExisteMarcador("NotaIPC"));
    // One print marks the invoice exactly once, and the mark must have reached the dataset row
    // too.
    EXPECT_EQ(marcadas, 1);
    EXPECT_EQ(fra["IMPRIMIDA"].AsString(), "S");
}

TEST_F(Impresion, TreintaLineasYNotaIPC) {
    Factura(46, 30,
            {{"ID_PROMOCION", -1},
             {"CONTRATO_CVNO", 9},
             {"CA_REVISADO", "S"},
             {"LuPeriodicidad", "MENSUAL"}});
    // The promotion row must carry the same company and promotion ids as the invoice, here 1 and
    // -1. Together with the contract row and CA_REVISADO set to S, it gives the print what the
    // index note needs.
    Fila(promociones, {{"ID_EMPRESA", 1}, {"ID_PROMOCION", -1}, {"VPO_VL", "L"}});
    Fila(contratos, {{"CONTRATO_CVNO", 9},
                     {"FECHA_IPC", F(2010, 3, 1)},
                     {"BASE_IMPONIBLEOLD", 500.0},
                     {"INCREMENTO_IPC", 10.0},
                     {"TOTAL_BASE_IMPONIBLE", 510.0}});
    fra.First();
    imp.ImprimeFactura();
    auto doc = Mostrado();
    // Lines start at row 3, so thirty of them end at row 3 + 30 - 1 = 32, with no spare row left
    // below.
    EXPECT_EQ(doc->Filas(1), 32);
    EXPECT_EQ(doc->TextoCelda(1, 32, 1), "Concepto 30");
    EXPECT_TRUE(doc->Texto().contains(QString(6, QChar('\n')))); // six returns at Parrafo
    EXPECT_EQ(doc->TextoDeMarcador("IPCPeriodo"), "FEBRERO 2008 a FEBRERO 2009");
    // The increase is measured against the previous rent: 10 / 500 is 2,00 per cent. Dividing by
    // the new total of 510 would give 1,96.
    EXPECT_EQ(doc->TextoDeMarcador("IPCPorcentaje"), "2,00");
    EXPECT_EQ(doc->TextoDeMarcador("IPCEfectividad"), "01/03/2009");
    EXPECT_EQ(doc->TextoDeMarcador("LPeriodicidad"), "Periodicidad: ");
    EXPECT_EQ(doc->TextoDeMarcador("Periodicidad"), "MENSUAL");

    // A previous rent of 0 leaves the percentage empty.
    contratos.First();
    contratos.Edit();
    contratos["BASE_IMPONIBLEOLD"] = Value(0.0);
    contratos.Post();
    fra.First();
    imp.ImprimeFactura();
    EXPECT_EQ(Mostrado()->TextoDeMarcador("IPCPorcentaje"), "");
}

TEST_F(Impresion, TablaDatosYDeudor) {
    empresa.First();
    empresa.Edit();
    // The stored value is a full Windows path to a folder the fixture never creates, so the print
    // depends on finding the template by its file name.
    empresa["PTLLA_FACTURA"] = Value("C:\\Plantillas\\FacturaPruebaDatos.dot");
    empresa.Post();
    Factura(47, 2, {{"ID_DEUDOR", 7}});
    imp.Deudor = true;
    // Printing must cope with having no payment terms dataset at all, not just an empty one.
    imp.FPagoCDS = nullptr;
    fra.First();
    imp.ImprimeFactura();
    ASSERT_TRUE(mensajes.isEmpty()) << mensajes.join("|").toStdString();
    // This template has a data table ahead of the others, which shifts the indexes by one: the
    // lines move from table 1 to table 2 and the VAT summary from table 2 to table 3.
    EXPECT_EQ(imp.TieneTablaDatos, 1);
    auto doc = Mostrado();
    // The simple layout: concept, two columns left alone, the base twice.
    EXPECT_EQ(doc->TextoCelda(2, 3, 1), "Concepto 1");
    EXPECT_EQ(doc->TextoCelda(2, 3, 2), "");
    EXPECT_EQ(doc->TextoCelda(2, 3, 4), doc->TextoCelda(2, 3, 5));
    EXPECT_TRUE(doc->TextoCelda(3, 3, 1).startsWith("200"));
    EXPECT_EQ(doc->TextoDeMarcador("Sujeto"), "Deudor");
    EXPECT_EQ(doc->TextoDeMarcador("CD"), "D");
    // The subject row does have a postal address, so the empty bookmark shows that a debtor
    // invoice leaves it out.
    EXPECT_EQ(doc->TextoDeMarcador("DomicilioSujeto_P"), "");
    EXPECT_FALSE(doc->ExisteMarcador("NotaIPC"));
    EXPECT_EQ(marcadas, 0); // debtor invoices carry no printed mark
}

TEST_F(Impresion, FacturaCooperativa) {
    // Both rows use company 1 and promotion 5, the defaults of Factura, and VPO_VL set to C marks
    // the promotion as a cooperative. The issuer's name, address and registration text must then
    // come from coop, although empresa is filled in as well.
    Fila(promociones, {{"ID_EMPRESA", 1}, {"ID_PROMOCION", 5}, {"VPO_VL", "C"}});
    Fila(coop, {{"ID_EMPRESA", 1},
                {"ID_PROMOCION", 5},
                {"COOP_PTLLA_FACTURA", "facturacliente.DOT"},
                {"COOP_NOMBRE", "COOP. EL OLIVAR"},
                {"COOP_DIRECCION", "Plaza 2"},
                {"COOP_COD_POSTAL", "41010"},
                {"COOP_LOCALIDAD", "Sevilla"},
                {"COOP_PROVINCIA", "Sevilla"},
                {"COOP_CIF", "F41000000"},
                {"COOP_DATOS_CONSTITUCION", "Cooperativa inscrita"}});
    Factura(48);
    fra.First();
    imp.ImprimeFactura();
    auto doc = Mostrado();
    EXPECT_TRUE(
        doc->TextoDeCaja(1).startsWith("COOP. EL OLIVAR\nPlaza 2\n41010 - Sevilla - Sevilla"));
    EXPECT_EQ(doc->TextoDeMarcador("DatosConstitucion"), "Cooperativa inscrita");
}

// Text of a PDF through pdftotext; pages end with a form feed.
QString TextoPdf(const QString& pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(Impresion, LoteDeTresEnUnDocumento) {
    Factura(50);
    Factura(51);
    Factura(52);
    // Imprime needs no positioning beforehand: the cursor is on the last invoice added, yet all
    // three are printed. They end up in one document, so abiertos holds a single entry.
    EXPECT_EQ(imp.Imprime(), 3);
    EXPECT_EQ(imp.Recogidas, 3);
    EXPECT_EQ(marcadas, 3);
    ASSERT_EQ(abiertos.size(), 1);
    auto doc = Mostrado();
    EXPECT_TRUE(doc->TextoDeCaja(1).startsWith("PROMOCIONES DEL SUR SL"));
    const QString pdf = tmp.filePath("lote.pdf");
    doc->ExportaPdf(pdf);
    const QString texto = TextoPdf(pdf);
    // One form feed for each page means that each invoice fills exactly one page, without a blank
    // page between them or after the last.
    EXPECT_EQ(texto.count(QChar('\f')), 3) << texto.toStdString();
    QDir().mkpath(VALMO_SCREENS_DIR);
    // Saves the first page as an image for viewing. The exit code is ignored, so a machine without
    // the tool still passes.
    QProcess::execute("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf,
                                   VALMO_SCREENS_DIR "/factura_cliente"});
    for (const char* n : {"3/50", "3/51", "3/52"})
        EXPECT_TRUE(texto.contains(n)) << n;
}

TEST_F(Impresion, LoteDeudorYTraza) {
    // Debtor batch: no mark, no e-mail, the note left as the template has it.
    Factura(70, 1, {{"ID_DEUDOR", 7}});
    Factura(71, 1, {{"ID_DEUDOR", 7}});
    imp.Deudor = true;
    imp.FPagoCDS = nullptr;
    QStringList traza;
    // The callback refers to a list local to this test, so imp must not trace anything after the
    // test body ends.
    imp.Traza = [&traza](const QString& t) { traza << t; };
    EXPECT_EQ(imp.Imprime(), 2);
    EXPECT_EQ(imp.Recogidas, 2);
    EXPECT_EQ(marcadas, 0);
    auto doc = Mostrado();
    EXPECT_NE(doc->Texto().indexOf("3/70"), -1);
    EXPECT_NE(doc->Texto().indexOf("3/71"), -1);
    // Each invoice of the batch has its own section in the joined document.
    EXPECT_EQ(doc->Secciones(), 2);
    // The trace points of the batch, in order.
    ASSERT_GE(traza.size(), 8);
    EXPECT_EQ(traza.first(),
              "Antes de -FichaModuloDatos.AWord := CreateOleObject(Word.Application)-");
    EXPECT_EQ(traza.last(),
              QString::fromUtf8("Después de -FichaModuloDatos.Aword.Application.Quit-"));
    EXPECT_EQ(traza.count(QString::fromUtf8("Después de -InsertarTextoEnCuadro...-")), 3);
}

// Adds a loopback mail server to the printing fixture. It is declared in the derived class, so it
// starts after imp is built and is gone before imp is destroyed.
struct Envio : Impresion {
    test::ServidorSmtp servidor{"starttls"};
    // Call it before printing: it switches the client to e-mail delivery and connects imp to the
    // server. A failed ASSERT here leaves only this function, not the test that called it.
    void Prepara(const std::string& password = "cl@ve-SMTP") {
        ASSERT_GT(servidor.puerto, 0);
        clientes.First();
        clientes.Edit();
        clientes["ENVIO_FACTURA_CORREO"] = Value("E");
        clientes["E_MAIL"] = Value("ana@cliente.es");
        clientes.Post();
        imp.SoloImpresion = false;
        imp.Empresa.usuario = "facturas@valmo.test";
        imp.Empresa.sslExplicito = true;
        imp.Empresa.carpetaDocumentos = tmp.path().toStdString();
        // The password is captured by value because the callback runs after Prepara has returned.
        // The server's own certificate is given as the authority, so the encrypted connection can
        // be verified without any system certificate.
        imp.ConfiguraSMTP = [this, password](mail::ConfiguracionSMTP& s) {
            s.configurado = true;
            s.host = "127.0.0.1";
            s.puerto = servidor.puerto;
            s.usuario = "facturas@valmo.test";
            s.password = password;
            s.ficheroCA = servidor.Certificado();
        };
    }
};

TEST_F(Envio, DosFacturasDosPdfAdjuntos) {
    Prepara();
    Factura(45);
    Factura(1045);
    EXPECT_EQ(imp.Imprime(), 2);
    EXPECT_EQ(imp.Enviadas, 2);
    // An e-mailed invoice is not added to the printed document, but it still counts as processed
    // and is marked.
    EXPECT_EQ(imp.Recogidas, 0);
    EXPECT_TRUE(abiertos.isEmpty()); // nothing collected, nothing shown
    EXPECT_EQ(marcadas, 2);
    ASSERT_EQ(imp.Resultados.size(), 2);
    EXPECT_TRUE(imp.Resultados[0].startsWith(
        QString::fromUtf8("Factura Nº 045; Cliente: ANA GARCÍA; E-mail enviado a ana@cliente.es")));
    EXPECT_TRUE(imp.Resultados[1].startsWith(QString::fromUtf8("Factura Nº 1045; ")));
    const QDir enviadas(imp.CarpetaFacturasEnviadas);
    EXPECT_EQ(enviadas.entryList(QDir::Files).size(), 2);
    // Message 1 is the first one sent. Its subject carries the plain number 45, unlike the padded
    // 045 of the result line.
    const QJsonObject m = servidor.Mensaje(1);
    EXPECT_EQ(m["subject"].toString(), QString::fromUtf8("Envío de factura 45 de 15/03/2010"));
    QStringList nombres;
    // Parts without a file name, such as the body, are skipped. Comparing the whole list then
    // proves that the message carries its own PDF and not the one of invoice 1045.
    for (const auto& p : m["parts"].toArray())
        if (!p.toObject()["filename"].isNull()) nombres << p.toObject()["filename"].toString();
    EXPECT_EQ(nombres, QStringList{QString::fromUtf8("20100103045 ANA GARCÍA.pdf")})
        << nombres.join("|").toStdString();
}

TEST_F(Envio, DireccionConSaltoDeLinea) {
    Prepara();
    clientes.First();
    clientes.Edit();
    // Placed in a header, this value would end the recipient line and begin a Bcc line. The
    // address must be refused as a whole, not cut at the break, and the invoice stays unsent and
    // unmarked.
    clientes["E_MAIL"] = Value("ana@cliente.es\r\nBcc: otro@x.es");
    clientes.Post();
    Factura(80);
    fra.First();
    imp.ImprimeFactura();
    ASSERT_EQ(imp.Resultados.size(), 1);
    EXPECT_TRUE(imp.Resultados[0].endsWith(
        QString::fromUtf8("Dirección de correo no válida. Envío Cancelado.")));
    EXPECT_EQ(imp.Enviadas, 0);
    EXPECT_EQ(marcadas, 0);
    EXPECT_TRUE(servidor.Mensaje(1, 200).isEmpty());
}

TEST_F(Envio, FallosYSoloImpresion) {
    // The server refuses this password, so the failure comes from the login and not from the
    // invoice data.
    Prepara("mala");
    Factura(60);
    fra.First();
    imp.ImprimeFactura();
    ASSERT_EQ(imp.Resultados.size(), 1);
    EXPECT_TRUE(imp.Resultados[0].contains("ERROR") ||
                imp.Resultados[0].contains("Fallo al autentificar"))
        << imp.Resultados[0].toStdString();
    EXPECT_EQ(imp.Enviadas, 0);
    EXPECT_EQ(marcadas, 0); // a refused message is not marked

    // A scanned document that is not there cancels the e-mail; the PDF stays.
    fra.Edit();
    fra["RUTA_DOC"] = Value(tmp.filePath("no-existe.pdf").toStdString());
    fra.Post();
    // Resultados keeps growing between prints, so this attempt is entry 1. Both attempts are for
    // invoice 60 and produce the same PDF name, which is why the folder holds one file.
    imp.ImprimeFactura();
    ASSERT_EQ(imp.Resultados.size(), 2);
    EXPECT_TRUE(imp.Resultados[1].endsWith(
        QString::fromUtf8("Error al Adjuntar Factura. Envío Cancelado.")));
    EXPECT_EQ(QDir(imp.CarpetaFacturasEnviadas).entryList(QDir::Files).size(), 1);

    // Only printing: nothing goes out, the invoice is shown and marked.
    imp.SoloImpresion = true;
    imp.Resultados.clear();
    imp.ImprimeFactura();
    EXPECT_TRUE(imp.Resultados.isEmpty());
    EXPECT_EQ(abiertos.size(), 1);
    EXPECT_EQ(marcadas, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // that. A value already in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
