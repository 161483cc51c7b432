/*
 * Keeps the open documents in a list whose last element is the active one. Add finds the template
 * file, opens it and passes the document to Adopta, which names it and puts it at the end; Muestra
 * saves the active one and hands the file to AbreDocumento. The list owns the documents through
 * pointers, so a reference from Add or ActiveDocument survives later additions and ends when that
 * document is closed.
 */
#include "client/office/SesionWord.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace valmo::office {

std::function<void(const QString&)> SesionWord::AbreDocumento = [](const QString& archivo) {
    // Only a local file that exists is handed to the desktop.
    if (QFileInfo(archivo).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(archivo));
};

namespace {

// Trims again after each quote removed, so blanks just inside the quotes and doubled quotes go as
// well.
QString SinComillas(QString s) {
    s = s.trimmed();
    while (s.startsWith('"'))
        s = s.mid(1).trimmed();
    while (s.endsWith('"'))
        s.chop(1), s = s.trimmed();
    return s;
}

} // namespace

QString RutaPlantilla(const QString& carpeta, const QString& plantilla) {
    QString nombre = SinComillas(plantilla);
    nombre.replace('\\', '/');
    nombre = nombre.section('/', -1);
    static const QRegularExpression ext(QStringLiteral("\\.(dot|doc|dotx|docx)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    nombre.remove(ext);
    if (!nombre.isEmpty() && nombre != QLatin1String(".") && nombre != QLatin1String("..")) {
        const QDir dir(SinComillas(carpeta));
        for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*")}, QDir::Files)) {
            // completeBaseName keeps inner dots, as the removal above does: "Contrato.v2.dot"
            // looks for "Contrato.v2" and finds "contrato.v2.docx".
            if (fi.suffix().compare(QLatin1String("docx"), Qt::CaseInsensitive) == 0 &&
                fi.completeBaseName().compare(nombre, Qt::CaseInsensitive) == 0)
                return fi.absoluteFilePath();
        }
    }
    throw EDocumento("No se encuentra la plantilla " + nombre.toStdString());
}

SesionWord::SesionWord(const QString& carpetaDocumentos)
    : CarpetaDocumentos(SinComillas(carpetaDocumentos)) {}

DocumentoWord& SesionWord::Add(const QString& plantilla) {
    return Adopta(DocumentoWord::Abre(RutaPlantilla(CarpetaDocumentos, plantilla)));
}

DocumentoWord& SesionWord::Adopta(std::unique_ptr<DocumentoWord> d) {
    // The counter does not go back on Close or Quit: after Documento1 and Documento2, closing the
    // second makes the next one Documento3.
    d->Nombre = QStringLiteral("Documento%1").arg(++contador_);
    docs_.push_back(std::move(d));
    return *docs_.back();
}

DocumentoWord& SesionWord::ActiveDocument() {
    if (docs_.empty()) throw EDocumento("No hay ningún documento abierto");
    return *docs_.back();
}

DocumentoWord* SesionWord::Item(const QString& nombre) {
    for (auto& d : docs_)
        if (d->Nombre.compare(nombre, Qt::CaseInsensitive) == 0) return d.get();
    return nullptr;
}

void SesionWord::Close(const QString& nombre) {
    for (auto it = docs_.begin(); it != docs_.end(); ++it)
        if ((*it)->Nombre.compare(nombre, Qt::CaseInsensitive) == 0) {
            // Erasing destroys the document. If it was the last in the list, the one before it
            // becomes active.
            docs_.erase(it);
            return;
        }
    throw EDocumento("No está abierto el documento " + nombre.toStdString());
}

void SesionWord::Quit() {
    docs_.clear();
    Visible = false;
}

QString SesionWord::Muestra(const QString& carpetaTemporal) {
    if (!Visible || docs_.empty()) return QString();
    const QDir dir(SinComillas(carpetaTemporal));
    QString archivo;
    // Takes the first free number, so earlier files stay untouched: with Documento1-1.docx
    // present, the result is Documento1-2.docx.
    for (int i = 1;; ++i) {
        archivo = dir.filePath(QStringLiteral("%1-%2.docx").arg(ActiveDocument().Nombre).arg(i));
        if (!QFileInfo::exists(archivo)) break;
    }
    ActiveDocument().Guarda(archivo);
    if (AbreDocumento) AbreDocumento(archivo);
    return archivo;
}

} // namespace valmo::office
