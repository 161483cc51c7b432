/*
 * Exports one generated sample report as RTF, plain text, Excel and PDF, and checks what a reader
 * of each file would get. The fixture lays the report out anew for each test, with its first page
 * numbered 5. RTF, text and Excel files go through the office program to PDF and on through
 * pdftotext, and the result is searched; the PDF export only has its pages counted. The text file
 * and the workbook also get checks of their own, for column alignment and for numeric cells.
 */
#include "SampleReport.h"
#include "client/office/ConversionOffice.h"
#include "client/report/ReportExport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::report;
using valmo::office::ConvertWithOffice;
using valmo::report::muestra::SampleReport;
namespace muestra = valmo::report::muestra;

namespace {

// What LibreOffice shows of a file: converted to PDF, then to text.
QString TextoEnOffice(const QString& file, const QString& dir) {
    QString error;
    const QString pdf = ConvertWithOffice(file, "pdf", dir, &error);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    // After a failed conversion the empty text makes the caller's searches fail too.
    EXPECT_FALSE(pdf.isEmpty()) << error.toStdString();
    return pdf.isEmpty() ? QString() : muestra::PdfText(pdf);
}

QString Simplifica(QString t) {
    // The PDF text pads its columns with runs of spaces. Collapsing each run to one space lets
    // "Total canal: 3.442,50" match a label and an amount that stand far apart.
    return t.simplified();
}

} // namespace

class ExportTest : public ::testing::Test {
protected:
    SampleReport s;
    QTemporaryDir dir;
    void SetUp() override {
        // Set before Generate, which writes the numbers into the page items: the three pages
        // become 5, 6 and 7.
        s.Informe.PrimeraPagina = 5;
        ASSERT_EQ(s.Informe.Generate(), 3);
    }
};

TEST_F(ExportTest, RichTextOpensInOffice) {
    const QString file = dir.filePath("informe.rtf");
    ASSERT_TRUE(ExportRtf(s.Informe, file));
    const QString t = Simplifica(TextoEnOffice(file, dir.path()));
    for (const char* want : {"LISTADO FACTURACION DE CLIENTES", "Total canal: 3.442,50",
                             "Total Facturado: 19.638,75", "Cliente Señor Muñoz 29", "Página 7"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(want))) << want << "\n"
                                                         << t.left(600).toStdString();
}

TEST_F(ExportTest, PlainTextKeepsColumnsAndOpensInOffice) {
    const QString file = dir.filePath("informe.txt");
    ASSERT_TRUE(ExportTxt(s.Informe, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // Amounts are right-aligned on one column: every detail line ends at the same place.
    int ends = -1, details = 0;
    for (const QString& l : lines)
        if (l.contains("Cliente Señor Muñoz")) {
            ++details;
            if (ends < 0) ends = int(l.size());
            EXPECT_EQ(l.size(), ends) << l.toStdString();
        }
    EXPECT_EQ(details, 95);
    const QString t = Simplifica(TextoEnOffice(file, dir.path()));
    for (const char* want : {"LISTADO FACTURACION DE CLIENTES", "Total canal: 10.001,25",
                             "Cliente Señor Muñoz 44", "Página 5"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(want))) << want;
}

TEST_F(ExportTest, SpreadsheetIsRealExcelWithNumbers) {
    const QString file = dir.filePath("informe.xls");
    QString error;
    ASSERT_TRUE(ExportXls(s.Informe, file, &error)) << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An Excel 97 workbook is an OLE2 compound file.
    EXPECT_EQ(f.read(4), QByteArray("\xD0\xCF\x11\xE0", 4));
    f.close();
    const QString t = Simplifica(TextoEnOffice(file, dir.path()));
    EXPECT_TRUE(t.contains("LISTADO FACTURACION DE CLIENTES"));
    EXPECT_TRUE(t.contains(QString::fromUtf8("Cliente Señor Muñoz 29")));
    // Amounts are numbers in their cells: the raw values come back out.
    const QString csv = ConvertWithOffice(
        file, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false", dir.path(), &error);
    ASSERT_FALSE(csv.isEmpty()) << error.toStdString();
    QFile c(csv);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QString datos = QString::fromUtf8(c.readAll());
    // Text cells would come out formatted, as 3.442,50. The plain 3442.5 right after a separator
    // shows that the cell holds a number.
    EXPECT_TRUE(datos.contains(",3442.5")) << datos.left(800).toStdString();
    EXPECT_TRUE(datos.contains(",19638.75"));
}

TEST_F(ExportTest, PdfAndEmptyReport) {
    const QString file = dir.filePath("informe.pdf");
    ASSERT_TRUE(Export(s.Informe, ExportFormat::Pdf, file));
    EXPECT_EQ(muestra::PdfPages(file), 3);
    // The empty vector has to be passed: left out, the default argument would fill the table with
    // 95 invoices.
    SampleReport vacio(std::vector<int>{});
    QString error;
    EXPECT_FALSE(ExportTxt(vacio.Informe, dir.filePath("vacio.txt"), &error));
    EXPECT_FALSE(QFile::exists(dir.filePath("vacio.txt")));
}
