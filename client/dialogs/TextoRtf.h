#pragma once
// The rich-text subset of the formatted texts stored in memo fields (observations,
// descriptions, deed inscriptions): paragraphs with alignment and indents, bullets,
// bold, italic, underline, strike-through, font, size and colour, tabs and line
// breaks, Windows-1252 text with \'hh and \uN escapes. Texts written by the old
// program and by this one read the same.

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace valmo {

// Fills `doc` from RTF text; text that is not RTF (no "{\rtf" at the start) is taken
// as plain text, as memo fields written without formatting are.
void LeeRtf(const QByteArray& rtf, QTextDocument& doc);
QByteArray EscribeRtf(const QTextDocument& doc);

// The plain text of an RTF text (paragraphs joined by "\n").
QString TextoPlanoRtf(const QByteArray& rtf);

// Points to document pixels and back (4/3 pixels per point), as the editor's ruler.
inline double PuntosAPixeles(double pt) {
    return pt * 4.0 / 3.0;
}
inline double PixelesAPuntos(double px) {
    return px * 3.0 / 4.0;
}

} // namespace valmo
