/*
 * Parses and writes comma-separated merge data. The file overload checks the size and passes the
 * bytes to the other, which decodes them and walks the text once, gathering characters into values
 * and values into lines; the first line becomes the names and the rest the rows. Writing builds
 * the whole text before it opens the file.
 */
#include "client/office/ArchivoCombinacion.h"
#include "client/util/CodigoWindows.h"

#include <QFile>
#include <QSaveFile>

namespace valmo::office {

DatosCombinacion LeeDatosCombinacion(const QString& archivo) {
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EDocumento("No se puede leer el archivo de datos " + archivo.toStdString());
    if (f.size() > qint64(Paquete::kMaxTotal))
        throw EDocumento("Archivo de datos demasiado grande: " + archivo.toStdString());
    return LeeDatosCombinacion(f.readAll());
}

DatosCombinacion LeeDatosCombinacion(const QByteArray& bytes) {
    QString texto;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        texto = QString::fromUtf8(bytes.mid(3));
    else
        texto = QString::fromStdString(
            util::Cp1252ATexto(std::string_view(bytes.constData(), size_t(bytes.size()))));
    std::vector<QStringList> lineas;
    QStringList linea;
    QString valor;
    // comillas is true while inside quotes; entreComillas remembers that the current value was
    // quoted, so it is not trimmed and text after its closing quote is dropped; hayAlgo marks a
    // line that holds something.
    bool comillas = false, entreComillas = false, hayAlgo = false;
    auto cierraValor = [&] {
        linea << (entreComillas ? valor : valor.trimmed());
        valor.clear();
        entreComillas = false;
    };
    auto cierraLinea = [&] {
        // An empty line adds no row, while a trailing comma counts: 1, gives two values, the
        // second empty.
        if (hayAlgo || !linea.isEmpty()) {
            cierraValor();
            lineas.push_back(linea);
        }
        linea.clear();
        valor.clear();
        hayAlgo = false;
        entreComillas = false;
    };
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        if (comillas) {
            if (c == '"') {
                if (i + 1 < texto.size() && texto[i + 1] == '"')
                    valor += '"', ++i;
                else
                    comillas = false;
            } else
                valor += c;
            continue;
        }
        // A quote opens a quoted value only when nothing but blanks came before it; in 5"x3 it is
        // kept as text.
        if (c == '"' && valor.trimmed().isEmpty()) {
            comillas = entreComillas = hayAlgo = true;
            valor.clear();
        } else if (c == ',') {
            cierraValor();
            hayAlgo = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
            cierraLinea();
        } else if (!entreComillas) {
            valor += c;
            hayAlgo = true;
        }
    }
    // The last line may lack its line end.
    cierraLinea();
    DatosCombinacion d;
    if (lineas.empty()) return d;
    for (const QString& n : lineas.front())
        d.nombres << n.trimmed();
    // Rows keep the number of values they came with, so one can be shorter or longer than nombres.
    d.filas.assign(lineas.begin() + 1, lineas.end());
    return d;
}

bool EscribeDatosCombinacion(const QString& archivo, const QStringList& nombres,
                             const std::vector<QStringList>& filas, QString* error) {
    QString texto = nombres.join(',') + QStringLiteral("\r\n");
    for (const QStringList& fila : filas) {
        QStringList q;
        for (const QString& v : fila)
            q << '"' + QString(v).replace('"', QStringLiteral("\"\"")) + '"';
        texto += q.join(',') + QStringLiteral("\r\n");
    }
    const std::string bytes = util::TextoACp1252(texto.toStdString());
    // QSaveFile replaces the target at commit, so a failed write leaves an existing file as it
    // was.
    QSaveFile f(archivo);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace valmo::office
