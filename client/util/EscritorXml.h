#pragma once
// An XML writer for the bank files: the bytes of Qt's stream writer with auto-formatting,
// written straight into a UTF-8 buffer. The files run to tens of megabytes, and going
// through UTF-16 strings cost several times the writing itself.

#include <string>
#include <string_view>
#include <vector>

namespace valmo::util {

class EscritorXml {
public:
    // Appends to `salida`; the caller empties it between pieces (see Vaciado).
    explicit EscritorXml(std::string& salida, int sangria = 2);

    void InicioElemento(std::string_view nombre);
    // Only right after InicioElemento, as the stream writer asks.
    void Atributo(std::string_view nombre, std::string_view valor);
    void EspacioNombres(std::string_view uri, std::string_view prefijo = {});
    void Texto(std::string_view texto);
    void ElementoTexto(std::string_view nombre, std::string_view texto);
    void FinElemento();

private:
    void CierraInicio(bool contenido, bool& habiaContenido);
    void Sangra(size_t nivel);
    void Escapa(std::string_view texto, bool espacios);

    std::string& s_;
    int sangria_;
    std::vector<std::string> abiertos_;
    bool enInicio_ = false;
    bool contenido_ = false;
    bool ultimoInicio_ = false;
};

} // namespace valmo::util
