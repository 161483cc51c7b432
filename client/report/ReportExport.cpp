/*
 * Turns the laid-out pages of a report into RTF, spreadsheet, plain text or PDF files. The first
 * three share one path: pages are generated if none are held, RowsOf turns the text items of a
 * page into rows of anchored fragments, and the writer places those by tab stop, cell or character
 * column. Boxes, lines and pictures are left out on that path, while the PDF goes through the
 * report's own SavePdf. The spreadsheet is built as flat OpenDocument XML in a temporary folder
 * and then converted.
 */
#include "client/report/ReportExport.h"
#include "client/office/ConversionOffice.h"
#include "client/report/Report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <map>

namespace valmo::report {

namespace {

// One line of a text on the page, anchored where its alignment holds it.
struct Trozo {
    // Top of this wrapped line measured from the paper's upper edge, whereas the anchor has the
    // left margin already taken off.
    double y = 0;              // mm
    double anchor = 0;         // mm from the left margin
    int align = Qt::AlignLeft; // AlignLeft, AlignRight or AlignHCenter
    QString text;
    QFont font;
};

using Row = std::vector<Trozo>;

// Pages laid out earlier are exported as they stand, even if the report's properties changed
// since; Generate runs when the count is zero. Still having no pages after that ends the export
// with an error.
bool EnsureGenerated(Report& r, QString* error) {
    if (r.PageCount() == 0 && r.Generate() == 0) {
        if (error) *error = QStringLiteral("El informe no tiene páginas.");
        return false;
    }
    return true;
}

// The image serves just as a metrics device. At 10000 dots per metre one dot is 0.1 mm, so the
// line spacing in dots divided by 10 is in millimetres.
double LineHeightMm(const QFont& f) {
    static QImage dev = [] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.setDotsPerMeterX(10000);
        i.setDotsPerMeterY(10000);
        return i;
    }();
    return QFontMetricsF(f, &dev).lineSpacing() / 10.0;
}

// The text lines of one page, top to bottom, each left to right.
std::vector<Row> RowsOf(const Report& r, const Page& page) {
    std::vector<Trozo> all;
    for (const PageItem& it : page.items) {
        if (it.kind != PageItem::Text) continue;
        const double lh = LineHeightMm(it.font);
        // The anchor is the edge or centre that the alignment holds fixed, so the writers can
        // place the text without measuring it. A right-aligned rectangle from 150 to 190 mm with a
        // 10 mm left margin gives anchor 180.
        int align = Qt::AlignLeft;
        double anchor = it.rect.left();
        if (it.flags & Qt::AlignRight)
            align = Qt::AlignRight, anchor = it.rect.right();
        else if (it.flags & Qt::AlignHCenter)
            align = Qt::AlignHCenter, anchor = it.rect.center().x();
        for (int k = 0; k < it.lines.size(); ++k) {
            const QString t = it.lines[k];
            // Blank lines are dropped, but k still counts them, so the lines below keep their
            // height on the page.
            if (t.trimmed().isEmpty()) continue;
            all.push_back({it.rect.top() + k * lh, anchor - r.LeftMargin, align, t, it.font});
        }
    }
    // Stable, so fragments at the same height stay in layout order until the sort by anchor.
    std::stable_sort(all.begin(), all.end(),
                     [](const Trozo& a, const Trozo& b) { return a.y < b.y; });
    std::vector<Row> rows;
    double rowY = -1e9;
    for (const Trozo& p : all) {
        // The distance is taken from the first fragment of the row, not the latest, so a row
        // cannot drift downwards. With tops at 20.0, 21.0 and 21.5 mm the second joins the first,
        // and the third opens a new row because 1.5 is over 1.2.
        if (rows.empty() || p.y - rowY > 1.2) {
            rows.emplace_back();
            rowY = p.y;
        }
        rows.back().push_back(p);
    }
    for (Row& row : rows)
        std::stable_sort(row.begin(), row.end(),
                         [](const Trozo& a, const Trozo& b) { return a.anchor < b.anchor; });
    return rows;
}

// QSaveFile writes to a temporary file that replaces the target on commit. The tests run in order,
// so a failed open or a short write never reaches the commit and an existing file keeps its
// contents.
bool WriteFile(const QString& file, const QByteArray& data, QString* error) {
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

// RTF text escape: Windows-1252 bytes as \'hh, anything else as \uN?.
QByteArray RtfEscape(const QString& s) {
    // The position of a character plus 0x80 is its byte, so the euro sign at index 0 becomes \'80.
    // Bytes with no character assigned are filled with control codes to keep the later indexes
    // right; the test for 0x100 and above stops those fillers from matching.
    static const QString cp1252High =
        QString::fromUtf8("€\xC2\x81‚ƒ„…†‡ˆ‰Š‹Œ\xC2\x8DŽ\xC2\x8F\xC2\x90‘’“”•–—˜™š›œ\xC2\x9DžŸ");
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}')
            out += '\\', out += char(u);
        else if (u == '\t')
            out += "\\tab ";
        else if (u == '\n')
            out += "\\line ";
        else if (u >= 0x20 && u < 0x80)
            out += char(u);
        else if (u >= 0xA0 && u <= 0xFF)
            out += "\\'" + QByteArray::number(u, 16).rightJustified(2, '0');
        else if (int i = cp1252High.indexOf(c); i >= 0 && u >= 0x100)
            out += "\\'" + QByteArray::number(0x80 + i, 16);
        else if (u >= 0x20)
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    return out;
}

} // namespace

bool ExportTxt(Report& r, const QString& file, QString* error) {
    if (!EnsureGenerated(r, error)) return false;
    constexpr double charMm = 1.9; // one character cell of the text page
    QString out;
    for (int p = 0; p < r.PageCount(); ++p) {
        // Rows already end in a newline, so this one leaves an empty line between pages.
        if (p > 0) out += '\n';
        for (const Row& row : RowsOf(r, r.Pages()[size_t(p)])) {
            QString line;
            for (const Trozo& pc : row) {
                const int len = int(pc.text.size());
                // Millimetres become a character column, then the text is moved back by its length
                // or half of it. A right-aligned text of 8 characters anchored at 180 mm gets
                // column 95 and starts at 87.
                int col = int(std::lround(pc.anchor / charMm));
                if (pc.align == Qt::AlignRight)
                    col -= len;
                else if (pc.align == Qt::AlignHCenter)
                    col -= len / 2;
                col = std::max(col, 0);
                // A text that would touch or overlap the previous one is pushed to one space after
                // it, so nothing is overwritten: with 20 characters in the line, column 20 becomes
                // 21.
                if (!line.isEmpty() && col <= line.size()) col = int(line.size()) + 1;
                line = line.leftJustified(col, ' ') + pc.text;
            }
            out += line + '\n';
        }
    }
    return WriteFile(file, out.toUtf8(), error);
}

bool ExportRtf(Report& r, const QString& file, QString* error) {
    if (!EnsureGenerated(r, error)) return false;
    // A twip is 1/1440 inch, which makes 56.6929 to the millimetre; a 210 mm width gives 11906.
    auto twips = [](double mm) { return QByteArray::number(qint64(std::lround(mm * 56.6929))); };
    // The place of a family in this list is its \f number, both in the font table and in the text
    // runs below.
    QStringList fonts;
    for (const Page& pg : r.Pages())
        for (const PageItem& it : pg.items)
            if (it.kind == PageItem::Text && !fonts.contains(it.font.family()))
                fonts << it.font.family();
    // The header names font 0 as the default, so the table needs an entry even when the pages hold
    // no text.
    if (fonts.isEmpty()) fonts << QStringLiteral("Arial");

    const QSizeF paper = r.PaperSize();
    QByteArray o = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        o += "{\\f" + QByteArray::number(i) + "\\fswiss\\fcharset0 " + RtfEscape(fonts[i]) + ";}";
    o += "}\n";
    o += "\\paperw" + twips(paper.width()) + "\\paperh" + twips(paper.height()) + "\\margl" +
         twips(r.LeftMargin) + "\\margr" + twips(r.RightMargin) + "\\margt" + twips(r.TopMargin) +
         "\\margb" + twips(r.BottomMargin);
    // PaperSize already has the orientation applied, so width and height are not swapped here.
    if (r.Orientation == QPageLayout::Landscape) o += "\\landscape";
    o += "\n";
    for (int p = 0; p < r.PageCount(); ++p) {
        if (p > 0) o += "\\page\n";
        for (const Row& row : RowsOf(r, r.Pages()[size_t(p)])) {
            o += "\\pard\\plain";
            // Tab stops where the texts stand; a text at the margin needs none.
            double last = -1;
            for (size_t k = 0; k < row.size(); ++k) {
                const Trozo& pc = row[k];
                if (k == 0 && pc.align == Qt::AlignLeft && pc.anchor < 1) continue;
                // Stops are kept at least 1 mm apart and rising, so two texts anchored at 50 mm
                // get stops at 50 and 51. Because last starts at -1, a negative anchor is raised
                // to 0.
                double at = std::max(pc.anchor, last + 1);
                last = at;
                if (pc.align == Qt::AlignRight)
                    o += "\\tqr";
                else if (pc.align == Qt::AlignHCenter)
                    o += "\\tqc";
                o += "\\tx" + twips(at);
            }
            o += ' ';
            for (size_t k = 0; k < row.size(); ++k) {
                const Trozo& pc = row[k];
                // This condition must stay the exact opposite of the one that skips a stop above;
                // otherwise the tabs and stops no longer pair up and the texts shift to the wrong
                // positions.
                if (!(k == 0 && pc.align == Qt::AlignLeft && pc.anchor < 1)) o += "\\tab";
                // \fs counts half points, so an 8 point font is written as 16. The braces keep
                // font, bold and italic within this fragment.
                o += "{\\f" + QByteArray::number(fonts.indexOf(pc.font.family())) + "\\fs" +
                     QByteArray::number(qint64(std::lround(pc.font.pointSizeF() * 2)));
                if (pc.font.bold()) o += "\\b";
                if (pc.font.italic()) o += "\\i";
                o += ' ' + RtfEscape(pc.text) + '}';
            }
            o += "\\par\n";
        }
    }
    o += "}\n";
    return WriteFile(file, o, error);
}

bool ExportXls(Report& r, const QString& file, QString* error) {
    if (!EnsureGenerated(r, error)) return false;
    // Columns: the distinct anchors of the whole report, close ones merged.
    std::vector<std::vector<Row>> pages;
    std::vector<double> anchors;
    for (const Page& pg : r.Pages()) {
        pages.push_back(RowsOf(r, pg));
        for (const Row& row : pages.back())
            for (const Trozo& p : row)
                anchors.push_back(p.anchor);
    }
    std::sort(anchors.begin(), anchors.end());
    std::vector<double> cols;
    // An anchor is compared with the first one of its cluster, so 10, 12 and 13.5 give columns at
    // 10 and 13.5.
    for (double a : anchors)
        if (cols.empty() || a - cols.back() > 3.0) cols.push_back(a);
    // Picks the nearest column, and the left one on a tie. That may differ from the cluster an
    // anchor was merged into: with columns at 10 and 13.5, anchor 12 goes to 13.5.
    auto columnOf = [&](double a) {
        size_t best = 0;
        for (size_t i = 1; i < cols.size(); ++i)
            if (std::fabs(cols[i] - a) < std::fabs(cols[best] - a)) best = i;
        return best;
    };
    // Amounts as the masks print them ("1.234,56", "-12", "15,5"); codes with leading
    // zeros or of ten digits and more (accounts) stay text.
    static const QRegularExpression number(
        QStringLiteral("^-?(?:[1-9]\\d{0,2}(?:\\.\\d{3})+|[1-9]\\d{0,8}|0)(?:,(\\d+))?$"));

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(false);
    w.writeStartDocument();
    const QString office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
    const QString table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
    const QString text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
    const QString numberNs = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";
    const QString style = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
    const QString fo = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
    // Namespaces written before an element has been opened are declared on the next one, so the
    // root carries all the prefixes.
    w.writeNamespace(office, "office");
    w.writeNamespace(table, "table");
    w.writeNamespace(text, "text");
    w.writeNamespace(numberNs, "number");
    w.writeNamespace(style, "style");
    w.writeNamespace(fo, "fo");
    w.writeStartElement(office, "document");
    w.writeAttribute(office, "version", "1.2");
    w.writeAttribute(office, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    w.writeStartElement(office, "automatic-styles");
    // Prepares one number format for 0 to 6 decimals, with a plain and a bold cell style for each;
    // "ce21" is two decimals in bold. The cell code below builds the same names, so both must
    // change together.
    for (int d = 0; d <= 6; ++d) {
        w.writeStartElement(numberNs, "number-style");
        w.writeAttribute(style, "name", QStringLiteral("N%1").arg(d));
        // Attributes written after writeEmptyElement still belong to that element until something
        // else is written, so they have to follow it directly.
        w.writeEmptyElement(numberNs, "number");
        w.writeAttribute(numberNs, "decimal-places", QString::number(d));
        w.writeAttribute(numberNs, "min-decimal-places", QString::number(d));
        w.writeAttribute(numberNs, "min-integer-digits", "1");
        w.writeAttribute(numberNs, "grouping", "true");
        w.writeEndElement();
        for (int bold = 0; bold < 2; ++bold) {
            w.writeStartElement(style, "style");
            w.writeAttribute(style, "name", QStringLiteral("ce%1%2").arg(d).arg(bold));
            w.writeAttribute(style, "family", "table-cell");
            w.writeAttribute(style, "data-style-name", QStringLiteral("N%1").arg(d));
            if (bold) {
                w.writeEmptyElement(style, "text-properties");
                w.writeAttribute(fo, "font-weight", "bold");
            }
            w.writeEndElement();
        }
    }
    w.writeStartElement(style, "style");
    w.writeAttribute(style, "name", "ceT1");
    w.writeAttribute(style, "family", "table-cell");
    w.writeEmptyElement(style, "text-properties");
    w.writeAttribute(fo, "font-weight", "bold");
    w.writeEndElement();
    w.writeEndElement(); // automatic-styles
    w.writeStartElement(office, "body");
    w.writeStartElement(office, "spreadsheet");
    w.writeStartElement(table, "table");
    w.writeAttribute(table, "name", "Informe");
    for (const auto& rows : pages) {
        for (const Row& row : rows) {
            // The map hands the cells over in column order, which the gap count below depends on.
            // Fragments that fall in the same column share a cell.
            std::map<size_t, std::vector<const Trozo*>> cells;
            for (const Trozo& p : row)
                cells[columnOf(p.anchor)].push_back(&p);
            w.writeStartElement(table, "table-row");
            size_t next = 0;
            for (const auto& [col, trozos] : cells) {
                // Skipped columns become one repeated empty cell: when the first text of a row is
                // in column 3, the repeat count is 3.
                if (col > next) {
                    w.writeEmptyElement(table, "table-cell");
                    w.writeAttribute(table, "number-columns-repeated", QString::number(col - next));
                }
                QStringList parts;
                for (const Trozo* p : trozos)
                    parts << p->text.trimmed();
                const QString t = parts.join(' ');
                // The first fragment decides the weight of the whole cell.
                const bool bold = trozos.front()->font.bold();
                w.writeStartElement(table, "table-cell");
                const auto m = number.match(t);
                if (m.hasMatch()) {
                    QString v = t;
                    // Thousands points must go before the comma becomes a point: "1.234,56" turns
                    // into "1234.56". The cell text keeps the printed form, and the two captured
                    // decimals select style "ce20" or "ce21".
                    v.remove('.').replace(',', '.');
                    w.writeAttribute(table, "style-name",
                                     QStringLiteral("ce%1%2")
                                         .arg(std::min<int>(6, m.captured(1).size()))
                                         .arg(bold ? 1 : 0));
                    w.writeAttribute(office, "value-type", "float");
                    w.writeAttribute(office, "value", v);
                } else {
                    if (bold) w.writeAttribute(table, "style-name", "ceT1");
                    w.writeAttribute(office, "value-type", "string");
                }
                w.writeTextElement(text, "p", t);
                w.writeEndElement();
                next = col + 1;
            }
            w.writeEndElement(); // row
        }
    }
    w.writeEndElement(); // table
    w.writeEndElement(); // spreadsheet
    w.writeEndElement(); // body
    w.writeEndElement(); // document
    w.writeEndDocument();

    // The folder and its files vanish when this object is destroyed, so the converted workbook has
    // to be read before the function returns.
    QTemporaryDir work;
    if (!work.isValid()) {
        if (error) *error = work.errorString();
        return false;
    }
    const QString src = work.filePath(QStringLiteral("informe.fods"));
    if (!WriteFile(src, xml, error)) return false;
    const QString out =
        office::ConvertWithOffice(src, QStringLiteral("xls:MS Excel 97"), work.path(), error);
    if (out.isEmpty()) return false;
    QFile converted(out);
    if (!converted.open(QIODevice::ReadOnly)) {
        if (error) *error = converted.errorString();
        return false;
    }
    // The target is touched only now, after the conversion has succeeded.
    return WriteFile(file, converted.readAll(), error);
}

bool ExportPdf(Report& r, const QString& file, QString* error) {
    if (!EnsureGenerated(r, error)) return false;
    // SavePdf reports just success or failure, so the message is put together here.
    if (!r.SavePdf(file)) {
        if (error) *error = QStringLiteral("No se puede escribir ") + file;
        return false;
    }
    return true;
}

bool Export(Report& r, ExportFormat f, const QString& file, QString* error) {
    switch (f) {
    case ExportFormat::Xls:
        return ExportXls(r, file, error);
    case ExportFormat::Txt:
        return ExportTxt(r, file, error);
    case ExportFormat::Pdf:
        return ExportPdf(r, file, error);
    case ExportFormat::Rtf:
        // RTF leaves the switch for the final return, which also catches a value outside the
        // enumeration.
        break;
    }
    return ExportRtf(r, file, error);
}

} // namespace valmo::report
