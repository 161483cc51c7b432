#pragma once
// The one LibreOffice conversion of the program: reports and documents go through it.

#include <QString>
#include <QStringList>

namespace valmo::office {

// Converts `input` with LibreOffice headless to `target` ("pdf", "xls:MS Excel 97",
// "png", ...) and puts the result in `outDir` as <input's base name>.<extension>.
// Each run has a profile and an output folder of its own; a failed run (exit code,
// crash, time-out, no output) is tried once more on a fresh profile. Returns the
// converted file's path; on failure an empty text, `error` naming the file with
// LibreOffice's last lines, and no file left at the target.
// VALMO_SOFFICE names the program when set; VALMO_SOFFICE_MAX caps how many run at once
// on this machine (by default a quarter of the processors, at least two).
QString ConvertWithOffice(const QString& input, const QString& target, const QString& outDir,
                          QString* error = nullptr, int timeoutMs = 180000);

// Many inputs in one LibreOffice run (the start-up is paid once); what that run did not
// convert is tried alone. One converted path per input, in order; an empty one has its
// reason at the same place of `errors`.
QStringList ConvertManyWithOffice(const QStringList& inputs, const QString& target,
                                  const QString& outDir, QStringList* errors = nullptr,
                                  int timeoutMs = 600000);

// The LibreOffice program found, empty when there is none.
QString ProgramaOffice();

} // namespace valmo::office
