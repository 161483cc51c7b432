// The invoice reports over in-memory invoice datasets, rendered to PDF and read back with
// pdftotext; first pages saved as PNG into the screens folder.

#include "client/invoicing/InformesFacturacion.h"

#include "client/data/ClientDataSet.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;
using data::ClientDataSet;
using data::FieldType;

namespace {

// Builds a date from its three parts; the other fields of the value are left as default
// construction gives them.
DateTime F(int y, int m, int d) {
    DateTime f;
    f.year = y, f.month = m, f.day = d;
    return f;
}

// Saves the report and returns the text that pdftotext reads back from the file. The tool
// separates pages with a form feed, which callers split on to look at one page. A failed save is
// recorded and the function goes on; with no output from the tool the text is empty, so the checks
// for expected words fail in the caller.
QString TextoPdf(report::Report& r, const QString& archivo) {
    EXPECT_TRUE(r.SavePdf(archivo));
    QProcess p;
    // The -layout option keeps what is printed on one row together on one text line, so a label
    // and its value can be matched as one string; the final "-" sends the text to standard output.
    p.start("pdftotext", {"-layout", archivo, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Writes a picture of the first page for people to look at. No test depends on it: the result of
// the save is not checked.
void Pantalla(report::Report& r, const QString& nombre) {
    QDir().mkpath(VALMO_SCREENS_DIR);
    r.PageImage(0, 60).save(QStringLiteral(VALMO_SCREENS_DIR "/") + nombre + ".png");
}

// googletest builds a new fixture for each test, so the datasets, the parameters and the temporary
// folder start afresh, and the folder goes away with the fixture.
struct Informes : ::testing::Test {
    QTemporaryDir tmp;
    ClientDataSet fra{"FraCliCDS"}, lineas{"ConceptoFraProCDS"};
    ParametrosInformeFacturas p;

    void SetUp() override {
        const std::pair<const char*, FieldType> campos[] = {
            {"ID_CANAL", FieldType::Integer},     {"ID_FACTURA", FieldType::Integer},
            {"FECHA", FieldType::DateTime},       {"ASIENTONO", FieldType::Integer},
            {"REGISTROIVANO", FieldType::String}, {"BASE_IMPONIBLE", FieldType::Float},
            {"CUOTA_IVA", FieldType::Float},      {"R_EQUIVALENCIA", FieldType::Float},
            {"TOTAL_LINEAS", FieldType::Float},   {"NUM_SFRA", FieldType::String},
            {"FECHA_SFRA", FieldType::DateTime},  {"BASE_IRPF", FieldType::Float},
            {"ID_PROVEEDOR", FieldType::Integer}, {"FormaPago", FieldType::String},
            {"NombreCentro", FieldType::String},  {"NombreCliente", FieldType::String},
            {"NombreDeudor", FieldType::String},  {"NombrePro", FieldType::String},
            {"CuotaIRPF", FieldType::Float},      {"TotalIRPF", FieldType::Float},
            {"CuotaIRPF2", FieldType::Float},     {"Total_IRPF1", FieldType::Float},
            {"Total_IRPF2", FieldType::Float},    {"Total_IRPF", FieldType::Float},
            {"TotalFactura", FieldType::Float}};
        // Text fields need a width, here 100 characters for all of them; the other types pass 0.
        for (const auto& [n, t] : campos)
            fra.AddField(n, t, t == FieldType::String ? 100 : 0);
        fra.CreateDataSet();
        // Lines refer to their invoice by channel and number together. They reach a report only
        // when a test points p.Lineas at this dataset.
        lineas.AddField("ID_CANAL", FieldType::Integer);
        lineas.AddField("ID_FACTURA", FieldType::Integer);
        lineas.AddField("APUNTENO", FieldType::Integer);
        lineas.AddField("CUENTA_CONTABLE", FieldType::String, 20);
        lineas.CreateDataSet();
        p.Empresa = "PROMOCIONES DEL SUR SL";
        p.Ejercicio = Value(2010);
        p.Usuario = "ADMIN";
        // The limits are wide enough to take in every row Facturas makes: numbers start at 1,
        // suppliers at 41, and the dates all fall in March 2010.
        p.FacturaDesde = Value(1);
        p.FacturaHasta = Value(99999999);
        p.FechaDesde = Value(F(2010, 1, 1));
        p.FechaHasta = Value(F(2010, 12, 31));
        p.SujetoDesde = Value(1);
        p.SujetoHasta = Value(99999999);
        p.Canales = {"1", "2"};
    }
    // Adds n invoices numbered from 1, with amounts proportional to the number. Totals are then
    // easy to derive: the sum of 1 to n times the unit amount, so 6 units for three invoices and
    // 55 for ten.
    void Facturas(int n, int canales = 1) {
        for (int i = 1; i <= n; ++i) {
            fra.Append();
            // Integer division shares the invoices out in consecutive blocks, keeping each
            // channel's rows together. With n = 3 and two channels, the invoices get channels 1, 1
            // and 2.
            fra["ID_CANAL"] = Value(1 + (i - 1) * canales / n);
            fra["ID_FACTURA"] = Value(i);
            // The remainder keeps the day between 1 and 28, valid in any month: invoice 1 is dated
            // the 2nd and invoice 28 the 1st.
            fra["FECHA"] = Value(F(2010, 3, i % 28 + 1));
            fra["ASIENTONO"] = Value(100 + i);
            fra["BASE_IMPONIBLE"] = Value(100.0 * i);
            fra["CUOTA_IVA"] = Value(21.0 * i);
            fra["TOTAL_LINEAS"] = Value(100.0);
            fra["TotalIRPF"] = Value(0.0);
            fra["Total_IRPF"] = Value(1.0);
            fra["TotalFactura"] = Value(121.0 * i);
            fra["NombreCliente"] = Value("CLIENTE " + std::to_string(i));
            fra["NombreDeudor"] = Value("DEUDOR " + std::to_string(i));
            fra["NombrePro"] = Value("PROVEEDOR " + std::to_string(i));
            fra["FormaPago"] = Value("CONTADO");
            fra["ID_PROVEEDOR"] = Value(40 + i);
            fra.Post();
        }
    }
};

// Covers the three outcomes of LineasCanales: a list that fits on the first line, one that is cut,
// and one so long that it is left whole on the first line.
TEST(InformesCanales, LineasDeLaListaDeCanales) {
    QStringList tres{"1", "2", "3"};
    auto l = LineasCanales(tres);
    EXPECT_EQ(l[0], "1; 2; 3; ");
    EXPECT_EQ(l[1], "");
    QStringList veintiuno; // 21 numbers of three digits: 105 characters
    for (int i = 101; i <= 121; ++i)
        veintiuno << QString::number(i);
    l = LineasCanales(veintiuno);
    // The cut counts characters, not numbers. Sixteen entries of five characters fill 80, so the
    // 81st is the first digit of 117 and the second line starts with "17; ".
    EXPECT_EQ(l[0].size(), 81);
    EXPECT_FALSE(l[1].isEmpty());
    // Joining the two lines must give back the whole list with its final separator, so the cut
    // neither loses nor adds a character.
    EXPECT_EQ(l[0] + l[1], veintiuno.join("; ") + "; ");
    EXPECT_EQ(l[2], "");
    QStringList mas;
    for (int i = 1; i <= 101; ++i)
        mas << QString::number(i);
    // For 101 numbers the text has 397 characters, far beyond the 81 of the cut above, yet it all
    // stays on the first line.
    l = LineasCanales(mas);
    EXPECT_EQ(l[0], mas.join("; ") + "; ");
    EXPECT_EQ(l[4], "");
}

TEST_F(Informes, CompletoDeClientesConSaltoYParametros) {
    Facturas(3, 2);
    p.SaltoPagina = false;
    TFichaInformeFacturacionCli f(fra, p);
    const int paginas = f.Informe.Generate();
    const QString t = TextoPdf(f.Informe, tmp.filePath("cli.pdf"));
    Pantalla(f.Informe, "informe_facturas_clientes");
    EXPECT_TRUE(t.contains("LISTADO FACTURACION DE CLIENTES"));
    EXPECT_TRUE(t.contains("CANAL"));
    EXPECT_TRUE(t.contains("CLIENTE 3"));
    EXPECT_TRUE(t.contains("Total Facturado:"));
    EXPECT_TRUE(t.contains("726,00")) << t.toStdString(); // 121 + 242 + 363
    EXPECT_TRUE(t.contains(QString::fromUtf8("PARÁMETROS SELECCIONADOS:")));
    EXPECT_TRUE(t.contains("Canales Seleccionados:   1; 2;")) << t.toStdString();
    EXPECT_TRUE(t.contains("De Cliente:"));
    // The parameter page stands alone: invoices on page 1, parameters on page 2.
    EXPECT_EQ(paginas, 2);
    // Each page ends in a form feed, so element 0 is the first page and element 1 the second.
    const QStringList pags = t.split('\f');
    EXPECT_TRUE(pags[1].contains(QString::fromUtf8("PARÁMETROS")));

    // The same invoices again, now with a page break after each one, in a second form built after
    // the parameter has changed.
    p.SaltoPagina = true;
    TFichaInformeFacturacionCli s(fra, p);
    // One page per invoice, the summary after the last break, then the parameters.
    ASSERT_EQ(s.Informe.Generate(), 5);
    const QString ts = TextoPdf(s.Informe, tmp.filePath("salto.pdf"));
    const QStringList ps = ts.split('\f');
    // Page i must show its own client and not the next one, which proves that the break falls
    // between them. On the last page the name looked for is CLIENTE 4, which does not exist.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ps[i].contains("CLIENTE " + QString::number(i + 1)) &&
                    !ps[i].contains("CLIENTE " + QString::number(i + 2)))
            << i;
}

TEST_F(Informes, CompactoAlternaColoresYSuma) {
    // One channel for all ten, so each invoice's reference starts with "1/"; the colour check
    // below finds the rows by that prefix.
    Facturas(10);
    TFichaInformeFacturacionDeuList f(fra, p);
    f.Informe.Generate();
    const QString t = TextoPdf(f.Informe, tmp.filePath("deu.pdf"));
    Pantalla(f.Informe, "informe_facturas_deudores_compacto");
    EXPECT_TRUE(t.contains("LISTADO FACTURACION DE DEUDORES"));
    EXPECT_TRUE(t.contains("Totales:"));
    EXPECT_TRUE(t.contains("6.655,00")) << t.toStdString(); // 121 × 55
    EXPECT_TRUE(t.contains("1.155,00"));                    // 21 × 55
    // A4 portrait, every column on the page.
    EXPECT_EQ(f.Informe.Orientation, QPageLayout::Portrait);
    const QSizeF hoja = f.Informe.PaperSize();
    EXPECT_LT(hoja.width(), hoja.height());
    // No item may pass the right margin; the 0.01 absorbs rounding in the sums of positions.
    for (const auto& it : f.Informe.Pages()[0].items)
        EXPECT_LE(it.rect.right(), hoja.width() - f.Informe.RightMargin + 0.01)
            << it.text.toStdString();
    // Line backgrounds: rows 1-4 blue, 5-8 white, 9-10 blue.
    std::vector<QColor> fondos;
    for (const auto& it : f.Informe.Pages()[0].items)
        if (it.kind == report::PageItem::Text && it.text.startsWith("1/"))
            fondos.push_back(it.background);
    // Exactly ten matches show that the prefix picked one item per invoice and nothing else. It is
    // fatal because the loop below indexes up to 9.
    ASSERT_EQ(fondos.size(), 10u);
    const QColor azul(236, 243, 255);
    // Comparing two conditions checks both ways: blue where it is due and not blue elsewhere.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fondos[i] == azul, i < 4 || i >= 8) << i;
}

TEST_F(Informes, ProveedorCuentaDePartidaYVacio) {
    // Two invoices, but only the first gets a line, so the report meets both the case with an
    // account and the case without.
    Facturas(2);
    lineas.Append();
    lineas["ID_CANAL"] = Value(1);
    lineas["ID_FACTURA"] = Value(1);
    lineas["APUNTENO"] = Value(1);
    lineas["CUENTA_CONTABLE"] = Value("6000001");
    lineas.Post();
    p.Lineas = &lineas;
    TFichaInformeFacturacionPro f(fra, p);
    f.Informe.Generate();
    const QString t = TextoPdf(f.Informe, tmp.filePath("pro.pdf"));
    Pantalla(f.Informe, "informe_facturas_proveedores");
    EXPECT_TRUE(t.contains("Cta.Partida:"));
    EXPECT_EQ(t.count("6000001"), 1); // the invoice without lines prints none
    EXPECT_TRUE(t.contains("Id. Proveedor:"));

    // The compact creditors' list is run for its picture only; nothing about its content is
    // checked.
    TFichaInformeFacturacionAcrList a(fra, p);
    a.Informe.Generate();
    Pantalla(a.Informe, "informe_facturas_acreedores_compacto");

    // The rows go but the fields stay, so the report runs over a valid, empty dataset. Not even
    // the parameter page is printed then.
    fra.EmptyDataSet();
    TFichaInformeFacturacionCliList v(fra, p);
    EXPECT_EQ(v.Informe.Generate(), 0); // nothing passes: nothing printed
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this has to come first. A
    // platform already set in the environment is respected, which lets the tests run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
