#pragma once
// The data files of mail merges: a first line of field names, then one line of values per
// letter, comma-separated, Windows-1252 (or UTF-8 with a byte-order mark), CRLF.

#include "client/office/DocumentoWord.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace valmo::office {

// Reads a data file whatever its extension: names trimmed of blanks, values quoted or
// bare, "" inside quotes for one quote, CR, LF and tabs inside quotes kept. Throws
// EDocumento when the file cannot be read.
DatosCombinacion LeeDatosCombinacion(const QString& archivo);
DatosCombinacion LeeDatosCombinacion(const QByteArray& bytes);

// Writes a data file: the names joined by ",", every value quoted with inner quotes
// doubled, Windows-1252, lines ended by CR LF. False with `error` when it cannot.
bool EscribeDatosCombinacion(const QString& archivo, const QStringList& nombres,
                             const std::vector<QStringList>& filas, QString* error = nullptr);

} // namespace valmo::office
