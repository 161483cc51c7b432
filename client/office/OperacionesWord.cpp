/*
 * Fills the active document of a session from plain texts and dataset fields. Fields are first
 * turned into display text or raw bytes, and pictures into PNG, before the document's own methods
 * write them. Bookmark texts written through MarcadorTexto are forgiving: a failure there leaves
 * the template's content. Header boxes and tables let their errors reach the caller, except that a
 * column the table lacks is skipped.
 */
#include "client/office/OperacionesWord.h"
#include "client/data/Field.h"
#include "client/dialogs/TextoRtf.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace valmo::office {

namespace {

QByteArray Png(const QImage& img) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

// Binary values are taken as they are and other types through their string. The size is passed
// explicitly, so zero bytes don't cut the data short.
QByteArray BytesDe(const data::Field& f) {
    const Value v = f.AsValue();
    if (v.type() == ValueType::Bytes) {
        const valmo::Bytes& b = v.asBytes();
        return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }
    const std::string s = f.AsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

QString TextoCampo(const data::Field& campo) {
    return campo.IsNull() ? QString() : QString::fromStdString(campo.DisplayText());
}

void CabeceraTextoWord(SesionWord& word, int caja, const QString& texto) {
    word.ActiveDocument().TextoCaja(caja, texto);
}

void CabeceraLogoWord(SesionWord& word, int caja, const data::Field& logo) {
    if (logo.IsNull()) return;
    QImage img;
    if (!img.loadFromData(BytesDe(logo)) || img.isNull()) return;
    DocumentoWord& d = word.ActiveDocument();
    const QSize box = d.TamanoCaja(caja);
    // Compares shapes as width over height. A 100 × 200 picture (0.5) in a box of 1828800 × 914400
    // (2) narrows the box to 100 × 914400 / 200 = 457200. A box of no height gets ratio 0 and
    // keeps its width. The product is made in double because 3000 × 914400 already overflows an
    // int.
    const double ratioImagen = double(img.width()) / img.height();
    const double ratioCaja = box.height() > 0 ? double(box.width()) / box.height() : 0;
    if (ratioImagen < ratioCaja)
        d.AnchoCaja(caja, int(double(img.width()) * box.height() / img.height()));
    // Comes after the width change, because the picture is fitted to the box as it then is.
    d.ImagenEnCaja(caja, Png(img), img.size());
}

void MarcadorTexto(SesionWord& word, const QString& marcador, const QString& texto) {
    try {
        word.ActiveDocument().TextoMarcador(marcador, texto);
    } catch (const std::exception&) {
        // A bookmark that cannot be written stays as the template has it.
    }
}

void MarcadorCampo(SesionWord& word, const QString& marcador, const data::Field& campo) {
    QString texto;
    // The text is read before the bookmark is touched, so a field that fails to convert leaves it
    // alone, while a null field empties it.
    try {
        texto = TextoCampo(campo);
    } catch (const std::exception&) {
        return;
    }
    MarcadorTexto(word, marcador, texto);
}

void MarcadorImagen(SesionWord& word, const QString& marcador, const data::Field& campo) {
    DocumentoWord& d = word.ActiveDocument();
    if (!d.ExisteMarcador(marcador)) return;
    const QString ruta = TextoCampo(campo);
    const QFileInfo fi(ruta);
    // Only an existing regular file that reads as a picture.
    if (!ruta.isEmpty() && fi.isFile() && !fi.isSymLink()) {
        QImageReader lector(ruta);
        QImage img;
        if (lector.canRead() && lector.read(&img) && !img.isNull()) {
            // Only success returns here; a failed insertion falls through to the message, like a
            // missing or unreadable file.
            try {
                d.ImagenMarcador(marcador, Png(img), img.size());
                return;
            } catch (const std::exception&) {
            }
        }
    }
    MarcadorTexto(word, marcador, QStringLiteral("No se encuentra la Imagen ") + ruta);
}

void MarcadorTextoEnriquecido(SesionWord& word, const QString& marcador,
                              const QStringList& lineas) {
    DocumentoWord& d = word.ActiveDocument();
    if (!d.ExisteMarcador(marcador)) return;
    // Each carriage return starts a paragraph. Unlike in MarcadorTexto, an exception here reaches
    // the caller.
    d.TextoMarcador(marcador, lineas.join('\r'));
}

int FilasTablaWord(SesionWord& word, int tabla) {
    return word.ActiveDocument().Filas(tabla);
}

void CeldaTablaWord(SesionWord& word, int tabla, int fila, int columna, const QString& texto) {
    DocumentoWord& d = word.ActiveDocument();
    // Only the column is checked; a row out of range still throws.
    if (d.Columnas(tabla) < columna) return;
    d.InsertaEnCelda(tabla, fila, columna, texto);
}

QString ParrafosDelimitados(const QStringList& parrafos) {
    QStringList out;
    for (const QString& p : parrafos) {
        // A lone empty paragraph is quoted to tell it from an empty list. The paragraphs Sala and
        // 2 camas give Sala,"2 camas".
        bool comillas = p.isEmpty() && parrafos.size() == 1;
        for (QChar c : p)
            if (c == ' ' || c.unicode() < 0x20 || c == ',' || c == '"') comillas = true;
        if (comillas)
            out << '"' + QString(p).replace('"', QStringLiteral("\"\"")) + '"';
        else
            out << p;
    }
    return out.join(',');
}

void CeldaTablaTexto(SesionWord& word, int tabla, int fila, int columna, const data::Field& memo) {
    DocumentoWord& d = word.ActiveDocument();
    if (d.Columnas(tabla) < columna) return;
    const QByteArray rtf = memo.IsNull() ? QByteArray() : BytesDe(memo);
    const QString plano = TextoPlanoRtf(rtf);
    d.InsertaEnCelda(tabla, fila, columna, ParrafosDelimitados(plano.split('\n')));
}

void RellenaTablaWord(SesionWord& word, const std::vector<const data::Field*>& campos, int fila,
                      int tabla) {
    for (size_t i = 0; i < campos.size(); ++i) {
        if (!campos[i]) continue;
        const QString texto = TextoCampo(*campos[i]);
        // At most one row is added before the cell is written, so fila may be no more than one
        // past the end.
        if (FilasTablaWord(word, tabla) < fila) word.ActiveDocument().AnadeFila(tabla);
        CeldaTablaWord(word, tabla, fila, int(i) + 1, texto);
    }
}

} // namespace valmo::office
