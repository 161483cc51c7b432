#pragma once
// The shared filling operations of documents: header boxes, the company logo, bookmarks,
// pictures and table rows, each on the active document of a word-processor session.

#include "client/office/SesionWord.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace valmo::data {
class Field;
}

namespace valmo::office {

// A header box or table out of range throws EDocumento to the caller.
void CabeceraTextoWord(SesionWord& word, int caja, const QString& texto);
// The picture of `logo` (a blob field) in header box n; a null field does nothing. A
// picture relatively taller than the box narrows the box to its proportions.
void CabeceraLogoWord(SesionWord& word, int caja, const data::Field& logo);
// A missing bookmark, or any failure, leaves the document as it was.
void MarcadorTexto(SesionWord& word, const QString& marcador, const QString& texto);
void MarcadorCampo(SesionWord& word, const QString& marcador, const data::Field& campo);
// The picture file the field names at the bookmark; a path that is not an existing
// picture file writes "No se encuentra la Imagen " and the path.
void MarcadorImagen(SesionWord& word, const QString& marcador, const data::Field& campo);
// The lines of a multi-line text, one paragraph each, no formatting.
void MarcadorTextoEnriquecido(SesionWord& word, const QString& marcador, const QStringList& lineas);
int FilasTablaWord(SesionWord& word, int tabla);
// Appends the text to the cell when the table has that column.
void CeldaTablaWord(SesionWord& word, int tabla, int fila, int columna, const QString& texto);
// The paragraphs of a rich-text memo as one comma-separated text.
void CeldaTablaTexto(SesionWord& word, int tabla, int fila, int columna, const data::Field& memo);
// One row from a list of fields (a null entry leaves its column as it is); a row past the
// table's end is appended first.
void RellenaTablaWord(SesionWord& word, const std::vector<const data::Field*>& campos, int fila,
                      int tabla);

// The memo's paragraphs joined with commas, each holding a blank, a control character, a
// comma or a double quote put between double quotes with inner quotes doubled.
QString ParrafosDelimitados(const QStringList& parrafos);
// A field's text as documents show it: its display text, empty when null.
QString TextoCampo(const data::Field& campo);

} // namespace valmo::office
