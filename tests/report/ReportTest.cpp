/*
 * Checks the report engine from the formatting of single values up to finished pages. Most layout
 * tests take the sample report or build a small one, add bands, groups, sums or callbacks, call
 * Generate, and then read the page items, either joined as text in print order or by their
 * position in millimetres. Settings such as the first page number or the orientation are made
 * before Generate, because the items hold finished text and coordinates. The last test writes a
 * PDF and images and examines those instead.
 */
#include "SampleReport.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Field.h"
#include "client/report/ClientDataSetSource.h"
#include "client/report/FormatFloat.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::report;
using valmo::report::muestra::SampleReport;
namespace muestra = valmo::report::muestra;

namespace {

// The bars between items let a test check neighbours: "Total canal:|3.442,50" is found only when
// the amount is the text item right after its label. The order is the one in which the engine
// stored the items.
QString PageText(const Report& r, int page) {
    QStringList out;
    for (const PageItem& it : r.Pages()[size_t(page)].items)
        if (it.kind == PageItem::Text) out << it.text;
    return out.join('|');
}

// Top of the first text item equal to `text` on a page, -1 when absent.
double TopOf(const Report& r, int page, const QString& text) {
    for (const PageItem& it : r.Pages()[size_t(page)].items)
        if (it.kind == PageItem::Text && it.text == text) return it.rect.top();
    return -1;
}

} // namespace

// Masks are written with a comma for thousands and a point for decimals, while the result has them
// the Spanish way round. Semicolons separate the sections for positive, negative and zero values.
// The negative section gets the value without its sign, so -3.5 gives (3,50), and 0.001 counts as
// zero because it rounds to zero at two decimals.
TEST(FormatFloat, MasksInSpanishLocale) {
    struct Case {
        const char* mask;
        double value;
        const char* expected;
    } cases[] = {
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 2.675, "2,68"}, // rounds on the decimal digits, not the binary noise
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", -0.001, "0,00"}, // no minus on a zero
        {"#,##0.00", 0, "0,00"},
        {"#,##0", 999.5, "1.000"},
        {"#,##0", -999.4, "-999"},
        {"0.000", 1.23456, "1,235"},
        {"#,##0.0000", 12, "12,0000"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"},
        {"000", 7, "007"},
        {"#,##0.00 €", 1500, "1.500,00 €"},
        {"#,##0.00;(#,##0.00)", -3.5, "(3,50)"},
        {"#,##0.00;-#,##0.00;\"cero\"", 0.001, "cero"},
        {"", 1234.5, "1234,5"},
        {"#,##0.00", 1e15, "1.000.000.000.000.000,00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloat(c.mask, c.value).toStdString(), c.expected)
            << c.mask << " " << c.value;
}

// Month and minutes need different letters, mm and nn. Without a mask, a time of day is printed
// only when there is one, and a null value prints as empty text rather than as zero.
TEST(FormatFloat, DatesAndValues) {
    const DateTime d{2026, 3, 7, 9, 5, 0, 0};
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", d), "07/03/2026");
    EXPECT_EQ(FormatDateTime("d/m/yy hh:nn", d), "7/3/26 09:05");
    EXPECT_EQ(FormatValue(Value(d)), "07/03/2026 09:05:00");
    EXPECT_EQ(FormatValue(Value(DateTime{2026, 3, 7})), "07/03/2026");
    EXPECT_EQ(FormatValue(Value()), "");
    EXPECT_EQ(FormatValue(Value(42), "#,##0"), "42");
    EXPECT_EQ(FormatValue(Value(12345), "#,##0"), "12.345");
    EXPECT_EQ(FormatValue(Value("Muñoz")), "Muñoz");
}

TEST(ReportLayout, PagesGroupSumsAndPageNumbers) {
    SampleReport s;
    s.Informe.PrimeraPagina = 5;
    ASSERT_EQ(s.Informe.Generate(), 3);
    // The sums follow from the sample's amounts: channel 1 has 30 invoices of 100.25 to 129.25,
    // which is 3000 + 435 + 7.50 = 3442.50. The three channels add up to 19638.75.
    const QString all = PageText(s.Informe, 0) + PageText(s.Informe, 1) + PageText(s.Informe, 2);
    // Each channel's footer carries its own sum; the summary the grand total.
    EXPECT_TRUE(all.contains("Total canal:|3.442,50"));
    EXPECT_TRUE(all.contains("Total canal:|10.001,25"));
    EXPECT_TRUE(all.contains("Total canal:|6.195,00"));
    EXPECT_TRUE(PageText(s.Informe, 2).contains("Total Facturado:|19.638,75"));
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(PageText(s.Informe, p).contains(QString("Página %1").arg(p + 5))) << p;
        EXPECT_TRUE(PageText(s.Informe, p).contains(QString("Hoja %1").arg(p + 5))) << p;
    }
    EXPECT_FALSE(all.contains("Página 1|"));
    // Title only on the first page; column headers on every page.
    EXPECT_GE(TopOf(s.Informe, 0, "LISTADO FACTURACION DE CLIENTES"), 0);
    EXPECT_LT(TopOf(s.Informe, 1, "LISTADO FACTURACION DE CLIENTES"), 0);
    EXPECT_GE(TopOf(s.Informe, 1, "Total Factura"), 0);
    // The page footer stands at the bottom margin.
    EXPECT_NEAR(TopOf(s.Informe, 0, "Página 5"), 297 - 10 - 6, 0.01);
    // Nothing of the body runs into the footer.
    for (int p = 0; p < 3; ++p)
        for (const PageItem& it : s.Informe.Pages()[size_t(p)].items)
            if (it.kind == PageItem::Text && !it.text.startsWith("Página")) {
                // The same 281 mm is the lower limit for everything but the footer's own text; the
                // 0.01 only absorbs floating-point error.
                EXPECT_LE(it.rect.bottom(), 297 - 10 - 6 + 0.01) << it.text.toStdString();
            }

    // A second generation starts from zero again.
    s.Informe.PrimeraPagina = 1;
    // Sums carried over from the first run would double the grand total to 39.277,50.
    ASSERT_EQ(s.Informe.Generate(), 3);
    EXPECT_TRUE(PageText(s.Informe, 2).contains("Total Facturado:|19.638,75"));
    EXPECT_TRUE(PageText(s.Informe, 0).contains("Página 1"));
}

TEST(ReportLayout, GroupFooterShowsTheGroupThatEnds) {
    // Five rows, two of channel 1 and three of channel 2. The engine learns that channel 1 has
    // ended only by meeting the third row, yet the footer's callback reads the data source
    // directly. The source must therefore stand on the second row again while that footer prints,
    // and on the last row for the final footer.
    SampleReport t({2, 3});
    // A nested group on the same key whose footer names its channel: it must name the
    // group that ends, not the row that starts the next one.
    auto& extra = t.Informe.AddGroup("ID_CANAL");
    extra.AddFooter(5).AddExpr(0, 0, 60, 5, [&] {
        return Value("fin canal " + t.data.FieldValue("ID_CANAL").asString());
    });
    ASSERT_EQ(t.Informe.Generate(), 1);
    QStringList finales;
    for (const PageItem& it : t.Informe.Pages()[0].items)
        if (it.text.startsWith("fin canal")) finales << it.text;
    EXPECT_EQ(finales, QStringList({"fin canal 1", "fin canal 2"}));
}

TEST(ReportLayout, EmptyDataPrintsNothingUnlessAsked) {
    SampleReport s(std::vector<int>{});
    EXPECT_EQ(s.Informe.Generate(), 0);
    QTemporaryDir dir;
    EXPECT_FALSE(s.Informe.SavePdf(dir.filePath("vacio.pdf")));
    s.Informe.PrintIfEmpty = true;
    ASSERT_EQ(s.Informe.Generate(), 1);
    const QString t = PageText(s.Informe, 0);
    EXPECT_TRUE(t.contains("LISTADO FACTURACION DE CLIENTES"));
    EXPECT_TRUE(t.contains("Total Facturado:|0,00"));
    // The search is case-sensitive, so it looks for the group header's label; the "canal" in the
    // footer's label would not match.
    EXPECT_FALSE(t.contains("CANAL"));
}

TEST(ReportLayout, CallbacksHideBandsAndChangeTexts) {
    // One channel with four invoices, numbered 1 to 4.
    SampleReport s({4});
    auto& segunda = s.Informe.AddBand(BandType::Detail, 5);
    auto& texto = segunda.AddField(0, 0, 60, 5, "ID_FACTURA");
    texto.OnPrint = [](Control& c, QString& t) {
        t = "Factura nº " + t;
        c.FontColor = Qt::red;
    };
    // Runs before the band is printed for each row. Clearing the flag for odd numbers leaves
    // invoices 2 and 4, while the sample's own detail band still prints all four.
    segunda.BeforePrint = [&](Band&, bool& print) {
        print = s.data.FieldValue("ID_FACTURA").asInt() % 2 == 0;
    };
    ASSERT_EQ(s.Informe.Generate(), 1);
    const QString t = PageText(s.Informe, 0);
    EXPECT_TRUE(t.contains("Factura nº 2"));
    EXPECT_TRUE(t.contains("Factura nº 4"));
    EXPECT_FALSE(t.contains("Factura nº 1"));
    EXPECT_FALSE(t.contains("Factura nº 3"));
    // Sums count the main detail band, whatever the second one does.
    EXPECT_TRUE(t.contains("Total Facturado:|" + FormatFloat("#,##0.00", 4 * 100.25 + 6)));
    for (const PageItem& it : s.Informe.Pages()[0].items)
        if (it.text.startsWith("Factura nº")) {
            EXPECT_EQ(it.color, QColor(Qt::red));
        }
}

TEST(ReportLayout, StretchNewPagesChildAndSubDetail) {
    // Stretching text grows its band; the next band starts below it.
    {
        MemoryDataSource d({"TEXTO"});
        std::string largo;
        for (int i = 0; i < 60; ++i)
            largo += "palabra ";
        d.AppendRow({largo + "fin"});
        d.AppendRow({"corto"});
        Report r;
        r.SetDataSource(&d);
        auto& b = r.AddBand(BandType::Detail, 5);
        b.AddField(0, 0, 40, 5, "TEXTO").AutoStretch = true;
        ASSERT_EQ(r.Generate(), 1);
        double firstTop = -1, secondTop = -1, firstHeight = 0;
        for (const PageItem& it : r.Pages()[0].items) {
            if (it.text == "corto")
                secondTop = it.rect.top();
            else if (it.text.endsWith("fin"))
                firstTop = it.rect.top(), firstHeight = it.rect.height();
        }
        // More than three times the designed 5 mm, so the long text must have wrapped onto several
        // lines in its 40 mm.
        EXPECT_GT(firstHeight, 15);
        EXPECT_NEAR(secondTop, firstTop + firstHeight, 0.01);
    }
    // New page after a band, new page per group, child bands, sub-detail rows.
    {
        SampleReport s({3, 3, 3});
        MemoryDataSource lineas({"FACTURA", "CONCEPTO"});
        for (int f = 1; f <= 9; ++f)
            for (int k = 0; k < 2; ++k)
                lineas.AppendRow({f, "concepto " + std::to_string(f) + "." + std::to_string(k)});
        MemoryDataSource filtradas({"FACTURA", "CONCEPTO"});
        auto& sub = s.Informe.AddSubDetail(&filtradas);
        // Runs for each invoice before its sub-detail is printed, and refills the table with that
        // invoice's two lines. It has to clear first, or lines of earlier invoices would print
        // again.
        sub.Prepare = [&] {
            filtradas.Clear();
            const auto f = s.data.FieldValue("ID_FACTURA").asInt();
            for (int k = 0; k < 2; ++k)
                filtradas.AppendRow(
                    {int(f), "concepto " + std::to_string(f) + "." + std::to_string(k)});
        };
        sub.AddBand(4).AddField(30, 0, 60, 4, "CONCEPTO");
        // Adds 1 for each row of the sub-detail band and belongs to no group, so it counts over
        // the whole report: 9 invoices with 2 lines each give the 18 checked below.
        auto& nLineas = s.Informe.AddSum([] { return Value(1); }, nullptr, sub.Detail);
        s.Informe.AddBand(BandType::Summary, 5).AddSum(0, 0, 30, 5, nLineas, "0");
        // Each channel on its own page.
        s.Informe.AddGroup("ID_CANAL").ForceNewPage = true;
        ASSERT_EQ(s.Informe.Generate(), 3);
        EXPECT_TRUE(PageText(s.Informe, 0).contains("concepto 1.0|concepto 1.1"));
        EXPECT_TRUE(PageText(s.Informe, 2).contains("concepto 9.1"));
        EXPECT_FALSE(PageText(s.Informe, 0).contains("concepto 4.0"));
        EXPECT_TRUE(PageText(s.Informe, 2).contains("|18|"));

        SampleReport c({2, 2});
        auto& hija = c.Informe.AddBand(BandType::Detail, 5).AddChild(5);
        hija.AddExpr(0, 0, 30, 5,
                     [&] { return Value("hija " + c.data.FieldValue("ID_FACTURA").asString()); });
        ASSERT_EQ(c.Informe.Generate(), 1);
        EXPECT_TRUE(PageText(c.Informe, 0).contains("hija 4"));

        // A page break after each row leaves no empty page after the last one.
        MemoryDataSource tres({"N"});
        for (int i = 0; i < 3; ++i)
            tres.AppendRow({i});
        Report p;
        p.SetDataSource(&tres);
        p.AddBand(BandType::Detail, 5).NewPageAfter = true;
        p.AddBand(BandType::PageFooter, 5).AddPageNumber(0, 0, 20, 5);
        // Three rows give three pages: the break asked for after the third row must not open a
        // fourth.
        EXPECT_EQ(p.Generate(), 3);
    }
}

TEST(ReportLayout, LandscapePages) {
    SampleReport s;
    s.Informe.Orientation = QPageLayout::Landscape;
    ASSERT_GT(s.Informe.Generate(), 3); // a shorter page holds fewer lines
    // Landscape swaps the A4 sides, so the footer's top is measured from 210 mm and stands at 194.
    EXPECT_NEAR(TopOf(s.Informe, 0, "Página 1"), 210 - 10 - 6, 0.01);
    // Width in pixels at 30 dots per inch: 297 / 25.4 * 30 is about 350.8, rounded to 351.
    EXPECT_EQ(s.Informe.PageImage(0, 30).width(), int(297 / 25.4 * 30 + 0.5));
}

TEST(ReportLayout, FirstPageHeaderAndLastPageFooterOptions) {
    SampleReport s;
    auto& cab = s.Informe.AddBand(BandType::PageHeader, 5);
    cab.AddPageNumber(60, 0, 30, 5, "cab ");
    cab.PrintOnFirstPage = false;
    auto& pie = s.Informe.AddBand(BandType::PageFooter, 5);
    pie.AddPageNumber(60, 0, 30, 5, "pie ");
    pie.PrintOnLastPage = false;
    // The added header and footer take room from the body, so the page count is read back instead
    // of being fixed at 3. The last page must be recognised as such while its footer prints.
    const int n = s.Informe.Generate();
    ASSERT_GE(n, 3);
    EXPECT_FALSE(PageText(s.Informe, 0).contains("cab 1"));
    EXPECT_TRUE(PageText(s.Informe, 1).contains("cab 2"));
    EXPECT_TRUE(PageText(s.Informe, 0).contains("pie 1"));
    EXPECT_FALSE(PageText(s.Informe, n - 1).contains(QString("pie %1").arg(n)));
    // The sample's own footer still prints on the last page.
    EXPECT_TRUE(PageText(s.Informe, n - 1).contains(QString::fromUtf8("Página %1").arg(n)));
}

TEST(ReportLayout, ClientDataSetPrintsWithItsFormats) {
    data::ClientDataSet ds("FraCliCDS");
    ds.AddField("ID_CANAL", data::FieldType::Integer);
    ds.AddField("TOTAL", data::FieldType::Float).DisplayFormat = "#,##0.00";
    ds.CreateDataSet();
    for (int i = 0; i < 4; ++i) {
        ds.Append();
        // Integer division puts rows 0 and 1 in channel 1 and rows 2 and 3 in channel 2. Their
        // sums are 1234.5 + 2469 = 3703.5 and 3703.5 + 4938 = 8641.5.
        ds.FieldByName("ID_CANAL").SetAsInteger(1 + i / 2);
        ds.FieldByName("TOTAL").SetAsFloat(1234.5 * (i + 1));
        ds.Post();
    }
    ClientDataSetSource fuente(ds);
    Report r;
    r.SetDataSource(&fuente);
    auto& canal = r.AddGroup("ID_CANAL");
    // Callbacks read the dataset itself: it is on the row being printed.
    canal.AddHeader(5).AddExpr(0, 0, 50, 5, [&] {
        return Value("Canal " + std::to_string(ds.FieldByName("ID_CANAL").AsInteger()));
    });
    // No mask is given here or for the sum, so the thousands and decimals expected below come from
    // the dataset field's DisplayFormat.
    r.AddBand(BandType::Detail, 5).AddField(0, 0, 40, 5, "TOTAL");
    canal.AddFooter(5).AddSum(0, 0, 40, 5, r.AddSum("TOTAL", &canal));
    ASSERT_EQ(r.Generate(), 1);
    EXPECT_EQ(PageText(r, 0), "Canal 1|1.234,50|2.469,00|3.703,50|Canal 2|3.703,50|4.938,00|"
                              "8.641,50");
    ds.Close();
    // A closed dataset counts as one without rows, not as an error.
    EXPECT_EQ(r.Generate(), 0);
}

TEST(ReportOutput, PdfAndPngPages) {
    SampleReport s;
    s.Informe.PrimeraPagina = 5;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("informe.pdf");
    // Nothing has called Generate yet, so SavePdf has to lay out the pages itself.
    ASSERT_TRUE(s.Informe.SavePdf(pdf));
    EXPECT_EQ(muestra::PdfPages(pdf), 3);
    const QString text = muestra::PdfText(pdf);
    for (const char* want :
         {"LISTADO FACTURACION DE CLIENTES", "Página 5", "Página 6", "Página 7", "3.442,50",
          "10.001,25", "6.195,00", "19.638,75", "Cliente Señor Muñoz 29"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want;
    EXPECT_FALSE(text.contains("Página 1\n"));

    // Pages rendered by poppler, and by the engine itself.
    muestra::Run("pdftoppm", {"-png", "-r", "40", pdf, dir.filePath("pag")});
    // The command's exit code is not looked at. If it failed, the number of images would be wrong;
    // the pattern leaves out the PDF in the same folder.
    const QStringList pngs = QDir(dir.path()).entryList({"pag*.png"});
    EXPECT_EQ(pngs.size(), 3);
    const QImage page = s.Informe.PageImage(0, 60);
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500);
}

int main(int argc, char** argv) {
    // Windows are tested headless, also when the build lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when this object is built, so the variable has to be set before.
    // Widgets, fonts and painting in the tests all need the application to exist.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
