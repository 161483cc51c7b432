#pragma once
// The session's word processor: documents opened from templates of the documents folder,
// the active one, closing and quitting; what the program did through "Word.Application".

#include "client/office/DocumentoWord.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace valmo::office {

// The template file for a stored name: surrounding blanks and quotes and any folder are
// dropped, a ".dot"/".doc"/".dotx"/".docx" ending in any case is replaced, and the base
// name is looked up in `carpeta` without regard to case as a .docx. Throws EDocumento
// ("No se encuentra la plantilla ...") when there is none.
QString RutaPlantilla(const QString& carpeta, const QString& plantilla);

class SesionWord {
public:
    // `carpetaDocumentos` may carry the leading double quote the program keeps on it.
    explicit SesionWord(const QString& carpetaDocumentos);

    // Documents.Add: a new document from the template, made the active one.
    DocumentoWord& Add(const QString& plantilla);
    // Adds a document made by the program (a merge result), made the active one.
    DocumentoWord& Adopta(std::unique_ptr<DocumentoWord> d);
    // The active document; throws EDocumento when none is open.
    DocumentoWord& ActiveDocument();
    int Documentos() const { return int(docs_.size()); }
    DocumentoWord* Item(const QString& nombre);
    // Closes without saving.
    void Close(const QString& nombre);
    void Quit();
    // Application.Run: a macro of the active document.
    void Run(const QString& macro) { ActiveDocument().EjecutaMacro(macro); }

    // The active document is to be shown to the user when the operation ends.
    bool Visible = false;
    // When Visible, saves the active document under a new name in `carpetaTemporal` and
    // hands it to the opener; returns the file, empty when nothing was shown.
    QString Muestra(const QString& carpetaTemporal);

    // Opens a finished document in the desktop's default application; tests replace it.
    static std::function<void(const QString& archivo)> AbreDocumento;

    QString CarpetaDocumentos; // plain path

private:
    std::vector<std::unique_ptr<DocumentoWord>> docs_;
    int contador_ = 0;
};

} // namespace valmo::office
