#pragma once
// A WordprocessingML document held in memory: bookmarks, header text boxes, tables,
// merge fields, sections and the named macros a template declares. Text always goes in
// as text nodes; nothing in a document ever runs.

#include "client/office/Paquete.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <pugixml.hpp>
#include <vector>

namespace valmo::office {

// The data of a mail merge: field names and one row of values per copy.
struct DatosCombinacion {
    QStringList nombres;
    std::vector<QStringList> filas;
};

class DocumentoWord {
public:
    // Reads a .docx (or a template built as one). Throws EDocumento.
    static std::unique_ptr<DocumentoWord> Abre(const QString& archivo);
    std::unique_ptr<DocumentoWord> Copia() const;

    QString Nombre; // as Word names the document ("Documento1", ...)

    // ---- bookmarks
    bool ExisteMarcador(const QString& nombre) const;
    // Replaces the bookmark's content by the text, in the formatting of its first run; a
    // carriage return (or line feed) starts a new paragraph. The bookmark then spans the
    // new text. False when there is no such bookmark.
    bool TextoMarcador(const QString& nombre, const QString& texto);
    // A picture (PNG or JPEG bytes, its size in pixels) in place of the bookmark's content.
    bool ImagenMarcador(const QString& nombre, const QByteArray& imagen, QSize pixeles);
    QString TextoDeMarcador(const QString& nombre) const;

    // ---- tables (numbered from 1 in document order, rows and columns from 1)
    int Tablas() const;
    int Filas(int tabla) const;
    int Columnas(int tabla) const;
    // A new last row with the last row's format and empty cells.
    void AnadeFila(int tabla);
    // Appends the text to the cell's content. A table, row or cell out of range throws.
    void InsertaEnCelda(int tabla, int fila, int columna, const QString& texto);
    QString TextoCelda(int tabla, int fila, int columna) const;

    // ---- text boxes of the primary header of the first section (from 1)
    int CajasCabecera() const;
    void TextoCaja(int caja, const QString& texto);
    QString TextoDeCaja(int caja) const;
    // Width and height in EMU (914400 a inch).
    QSize TamanoCaja(int caja) const;
    void AnchoCaja(int caja, int emu);
    // Puts the picture as the box's only content, fitted to the box.
    void ImagenEnCaja(int caja, const QByteArray& imagen, QSize pixeles);
    bool CajaTieneImagen(int caja) const;

    // ---- merge
    QStringList CamposCombinacion() const;
    // One copy of the body per data row, each a section starting on a new page with this
    // document's page setup and headers. A field not in the data gives the empty text.
    std::unique_ptr<DocumentoWord> Combina(const DatosCombinacion& datos) const;

    // ---- the whole body
    // Removes the body's content, keeping page setup and headers.
    void VaciaCuerpo();
    void SaltoPagina();
    // Appends the other document's body as a new section with its own page setup.
    void AnadeDocumento(const DocumentoWord& otro);
    int Secciones() const;

    // ---- macros declared by the template; an undeclared one throws
    QStringList Macros() const;
    void EjecutaMacro(const QString& nombre);
    // The primitives macros are made of.
    void BorraRango(const QString& marcador);
    void CopiaRango(const QString& marcador, const QString& destino);

    // ---- output
    void Guarda(const QString& archivo) const;
    // Through LibreOffice; throws EDocumento with its message on failure.
    void ExportaPdf(const QString& archivo) const;
    // The body's text, paragraphs ended by '\n', cells by '\t' (for checks and searches).
    QString Texto() const;
    std::string XmlCuerpo() const;

private:
    DocumentoWord() = default;
    void cargaPartes();
    void guardaPartes(Paquete& p) const;
    pugi::xml_node tabla(int n) const;
    pugi::xml_node celda(int t, int r, int c) const;
    pugi::xml_node caja(int n) const;
    std::string anadeImagen(const std::string& parteOrigen, const QByteArray& imagen);
    pugi::xml_node cuerpo() const;
    // Tables and their rows, found once and kept until the body changes shape.
    struct Tabla {
        pugi::xml_node tbl;
        std::vector<pugi::xml_node> filas;
        int columnas = -1;
    };
    Tabla& cacheTabla(int n) const;
    void invalida() { tablasValidas_ = false; }
    mutable std::vector<Tabla> tablas_;
    mutable bool tablasValidas_ = false;

    Paquete paquete_;
    pugi::xml_document doc_;
    std::string parteCabecera_; // "word/header1.xml", empty when none
    pugi::xml_document cabecera_;
    pugi::xml_document macros_;
    int imagenes_ = 0;
};

} // namespace valmo::office
