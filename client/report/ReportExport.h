#pragma once
// Saving a generated report as rich text, spreadsheet, plain text or PDF.

#include <QString>

namespace valmo::report {

class Report;

enum class ExportFormat { Rtf = 1, Xls = 2, Txt = 3, Pdf = 4 };

// Each writes the report's generated pages (generating first when none are) to `file`;
// false with `error` filled when the file could not be written.
bool ExportRtf(Report& r, const QString& file, QString* error = nullptr);
bool ExportTxt(Report& r, const QString& file, QString* error = nullptr);
// A real Excel 97 workbook: the report's lines as rows, its columns as cells, amounts
// as numbers; written as an OpenDocument sheet and converted by LibreOffice.
bool ExportXls(Report& r, const QString& file, QString* error = nullptr);
bool ExportPdf(Report& r, const QString& file, QString* error = nullptr);
bool Export(Report& r, ExportFormat f, const QString& file, QString* error = nullptr);

} // namespace valmo::report
