/*
 * Supplies the report the tests share, with amounts simple enough to add up by hand, and the
 * helpers that look into finished PDF files. The constructor fills the table first and then builds
 * the bands; nothing is laid out until a test calls Generate, so a test can still add bands or
 * change settings. The PDF helpers run poppler's command line tools and read their standard
 * output.
 */
#pragma once
// A small invoice list over an in-memory table: title, page header, column header,
// a group per channel with its sum, one detail line per invoice, a summary with the
// grand total and a page footer with the page number.

#include "client/report/DataSource.h"
#include "client/report/Report.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace valmo::report::muestra {

struct SampleReport {
    // The report keeps this table's address, so a SampleReport should stay where it was built and
    // not be copied. Declared before the report, the table also outlives it on destruction.
    MemoryDataSource data{{"ID_CANAL", "ID_FACTURA", "NOMBRE", "TOTAL"}};
    Report Informe;
    Sum* porCanal = nullptr;
    Sum* total = nullptr;

    // rows per channel: channel c gets invoices of amount c * 100 + i + 0.25
    explicit SampleReport(std::vector<int> rowsPerChannel = {30, 45, 20}) {
        int factura = 1;
        // Invoice numbers run on across channels while the client number starts again: channel 2
        // begins with invoice 31 and client 0. A quarter is exact in binary, so the sums carry no
        // rounding error.
        for (size_t c = 0; c < rowsPerChannel.size(); ++c)
            for (int i = 0; i < rowsPerChannel[c]; ++i)
                data.AppendRow({int(c + 1), factura++,
                                std::string("Cliente Señor Muñoz ") + std::to_string(i),
                                double((c + 1) * 100 + i) + 0.25});
        Informe.ReportTitle = "LISTADO DE PRUEBA";
        Informe.Description = {"Listado de facturas por canal", "segunda línea"};
        Informe.SetDataSource(&data);

        Informe.AddBand(BandType::PageHeader, 8)
            .AddPageNumber(150, 0, 40, 5, "Hoja ")
            .SetAlign(Qt::AlignRight);
        Informe.AddBand(BandType::Title, 12)
            .AddLabel(0, 0, 190, 8, "LISTADO FACTURACION DE CLIENTES")
            .SetFont("Arial", 12, true)
            .SetAlign(Qt::AlignHCenter);
        auto& cols = Informe.AddBand(BandType::ColumnHeader, 6);
        cols.AddLabel(0, 0, 20, 5, "Factura").SetBold();
        cols.AddLabel(25, 0, 100, 5, "Cliente").SetBold();
        cols.AddLabel(150, 0, 40, 5, "Total Factura").SetBold().SetAlign(Qt::AlignRight);

        auto& canal = Informe.AddGroup("ID_CANAL");
        auto& cab = canal.AddHeader(7);
        cab.AddLabel(0, 1, 20, 5, "CANAL").SetBold();
        cab.AddField(20, 1, 20, 5, "ID_CANAL").SetBold();

        auto& linea = Informe.AddBand(BandType::Detail, 5);
        linea.AddField(0, 0, 20, 5, "ID_FACTURA");
        linea.AddField(25, 0, 100, 5, "NOMBRE");
        linea.AddField(150, 0, 40, 5, "TOTAL", "#,##0.00").SetAlign(Qt::AlignRight);
        linea.AlternateColor = QColor(236, 243, 255);

        // Tied to the group, this sum starts again with each channel; the next one has no group
        // and runs through the whole report. The group must exist before a sum can refer to it.
        porCanal = &Informe.AddSum("TOTAL", &canal);
        total = &Informe.AddSum("TOTAL");
        auto& pie = canal.AddFooter(7);
        pie.AddLabel(100, 1, 45, 5, "Total canal:");
        pie.AddSum(150, 1, 40, 5, *porCanal, "#,##0.00");

        auto& resumen = Informe.AddBand(BandType::Summary, 8);
        resumen.AddLabel(100, 1, 45, 5, "Total Facturado:").SetBold();
        resumen.AddSum(150, 1, 40, 5, *total, "#,##0.00").SetBold();

        Informe.AddBand(BandType::PageFooter, 6).AddPageNumber(0, 0, 50, 5, "Página ");
    }
};

// Runs a program and returns its standard output ("" when it fails to start).
inline QString Run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    // False after two minutes or when the program did not start. The second wait lets the killed
    // process end before its output is read; whatever it had written is still returned.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString PdfText(const QString& pdf) {
    // -layout keeps a label and its amount on one line, and the final dash sends the text to
    // standard output, where Run picks it up.
    return Run("pdftotext", {"-layout", pdf, "-"});
}

inline int PdfPages(const QString& pdf) {
    const QString info = Run("pdfinfo", {pdf});
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    // A missing line, for example because pdfinfo could not read the file, gives -1, which no
    // expected page count equals.
    return -1;
}

} // namespace valmo::report::muestra
