/*
 * Writes indented XML straight into the caller's string. A start tag stays open, without its ">",
 * until the next call shows whether attributes, content or the end follows. That state and the
 * stack of open names live in the object and not in the buffer, so the buffer may be emptied
 * between calls. It is held by reference and must outlive the writer.
 */
#include "client/util/EscritorXml.h"

namespace valmo::util {

EscritorXml::EscritorXml(std::string& salida, int sangria) : s_(salida), sangria_(sangria) {}

// Closes a pending start tag; tells whether text was the last thing written, which keeps
// mixed content on one line.
void EscritorXml::CierraInicio(bool contenido, bool& habiaContenido) {
    habiaContenido = contenido_;
    contenido_ = contenido;
    if (!enInicio_) return;
    s_ += '>';
    enInicio_ = false;
}

// The line break goes in front of the element, so even the outermost one starts on a new line.
void EscritorXml::Sangra(size_t nivel) {
    s_ += '\n';
    s_.append(nivel * size_t(sangria_), ' ');
}

// As the stream writer escapes: markup characters always, line ends and tabs only in
// attributes, other control characters dropped.
void EscritorXml::Escapa(std::string_view texto, bool espacios) {
    size_t desde = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        const char* sustituto = nullptr;
        switch (c) {
        case '<':
            sustituto = "&lt;";
            break;
        case '>':
            sustituto = "&gt;";
            break;
        case '&':
            sustituto = "&amp;";
            break;
        case '"':
            sustituto = "&quot;";
            break;
        case '\t':
            sustituto = espacios ? "&#9;" : nullptr;
            break;
        case '\n':
            sustituto = espacios ? "&#10;" : nullptr;
            break;
        case '\r':
            sustituto = espacios ? "&#13;" : nullptr;
            break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and be dropped as controls. An empty replacement removes the character, whereas a
            // null one leaves it in the run.
            if (static_cast<unsigned char>(c) < 0x20) sustituto = "";
        }
        if (!sustituto) continue;
        // Plain runs are copied whole.
        s_.append(texto.substr(desde, i - desde));
        s_ += sustituto;
        desde = i + 1;
    }
    s_.append(texto.substr(desde));
}

void EscritorXml::InicioElemento(std::string_view nombre) {
    bool habia = false;
    CierraInicio(false, habia);
    // Directly after text no line break is added, since it would become part of the content.
    if (!habia) Sangra(abiertos_.size());
    s_ += '<';
    s_ += nombre;
    // Stores its own copy of the name, so the caller's view need not last until the end tag.
    abiertos_.emplace_back(nombre);
    enInicio_ = true;
    ultimoInicio_ = true;
}

void EscritorXml::Atributo(std::string_view nombre, std::string_view valor) {
    // Once content has closed the start tag, the attribute is silently ignored.
    if (!enInicio_) return;
    s_ += ' ';
    s_ += nombre;
    s_ += "=\"";
    Escapa(valor, true);
    s_ += '"';
}

void EscritorXml::EspacioNombres(std::string_view uri, std::string_view prefijo) {
    if (!enInicio_) return;
    s_ += prefijo.empty() ? " xmlns" : " xmlns:";
    s_ += prefijo;
    s_ += "=\"";
    Escapa(uri, true);
    s_ += '"';
}

void EscritorXml::Texto(std::string_view texto) {
    bool habia = false;
    // Even an empty text closes the start tag, so the element ends as a start and end pair and not
    // as "/>".
    CierraInicio(true, habia);
    Escapa(texto, false);
}

void EscritorXml::ElementoTexto(std::string_view nombre, std::string_view texto) {
    InicioElemento(nombre);
    Texto(texto);
    FinElemento();
}

void EscritorXml::FinElemento() {
    if (abiertos_.empty()) return;
    if (enInicio_) {
        // Nothing inside: an empty-element tag.
        s_ += "/>";
        enInicio_ = false;
        ultimoInicio_ = false;
        abiertos_.pop_back();
        return;
    }
    bool habia = false;
    CierraInicio(false, habia);
    // An element whose last content was text closes on the same line; one that ends with a child
    // closes on its own line, at the indentation of its start tag.
    if (!habia && !ultimoInicio_) Sangra(abiertos_.size() - 1);
    s_ += "</";
    s_ += abiertos_.back();
    s_ += '>';
    abiertos_.pop_back();
    ultimoInicio_ = false;
}

} // namespace valmo::util
