/*
 * Cuts the bytes of a 347 file into records and turns a record into named, checked strings.
 * RegistrosDelFichero does the splitting; Lee347 takes one record, asks Diseno347 for the matching
 * table and walks it in order, checking that the fields adjoin and end at position 500. Importe347
 * then works on the map that Lee347 returns, joining a sign field to its amount. The tables are
 * built once and kept, so the references and name pointers handed out stay valid between calls.
 */
#include "Diseno347.h"

#include <stdexcept>

namespace valmo::statements::prueba {

namespace {

using N = Naturaleza;

// Row order matters: Lee347 wants each desde to equal the previous desde plus largo, so resizing a
// row means moving the rows after it. Here blancos_186 gives 186 + 205 = 391, the start of
// nif_representante, and the last row gives 488 + 13 = 501, one past the record. The seal is
// declared Blancos, so a filled one is refused.
const std::vector<Campo> kDeclarante = {
    {"tipo", 1, 1, N::Numerico},
    {"modelo", 2, 3, N::Numerico},
    {"ejercicio", 5, 4, N::Numerico},
    {"nif_declarante", 9, 9, N::Alfanumerico},
    {"nombre_declarante", 18, 40, N::Alfanumerico},
    {"tipo_soporte", 58, 1, N::Alfabetico},
    {"telefono", 59, 9, N::Numerico},
    {"persona_contacto", 68, 40, N::Alfanumerico},
    {"numero_declaracion", 108, 13, N::Numerico},
    {"complementaria", 121, 1, N::Alfabetico},
    {"sustitutiva", 122, 1, N::Alfabetico},
    {"declaracion_anterior", 123, 13, N::Numerico},
    {"numero_declarados", 136, 9, N::Numerico},
    {"signo_total_operaciones", 145, 1, N::Alfabetico},
    {"total_operaciones", 146, 15, N::Numerico},
    {"numero_inmuebles", 161, 9, N::Numerico},
    {"signo_total_arrendamientos", 170, 1, N::Alfabetico},
    {"total_arrendamientos", 171, 15, N::Numerico},
    {"blancos_186", 186, 205, N::Blancos},
    {"nif_representante", 391, 9, N::Alfanumerico},
    {"blancos_400", 400, 88, N::Blancos},
    {"sello_electronico", 488, 13, N::Blancos},
};

// Built in three stages: fixed rows up to position 135, four quarters from 136 to 263, and the
// tail from 264, which ends at 306 + 195 - 1 = 500.
std::vector<Campo> Declarado() {
    std::vector<Campo> d = {
        {"tipo", 1, 1, N::Numerico},
        {"modelo", 2, 3, N::Numerico},
        {"ejercicio", 5, 4, N::Numerico},
        {"nif_declarante", 9, 9, N::Alfanumerico},
        {"nif_declarado", 18, 9, N::Alfanumerico},
        {"nif_representante", 27, 9, N::Alfanumerico},
        {"nombre_declarado", 36, 40, N::Alfanumerico},
        {"tipo_hoja", 76, 1, N::Alfabetico},
        {"codigo_provincia", 77, 2, N::Numerico},
        {"codigo_pais", 79, 2, N::Alfabetico},
        {"blancos_81", 81, 1, N::Blancos},
        {"clave_operacion", 82, 1, N::Alfabetico},
        {"signo_importe_anual", 83, 1, N::Alfabetico},
        {"importe_anual", 84, 15, N::Numerico},
        {"operacion_seguro", 99, 1, N::Alfabetico},
        {"arrendamiento_local", 100, 1, N::Alfabetico},
        {"importe_metalico", 101, 15, N::Numerico},
        {"signo_transmisiones", 116, 1, N::Alfabetico},
        {"transmisiones", 117, 15, N::Numerico},
        {"ejercicio_metalico", 132, 4, N::Numerico},
    };
    // Campo holds a bare pointer to its name, so names composed at run time need an owner that
    // outlives the table. The static vector is complete before c_str() is taken; a local one would
    // leave the pointers dangling.
    static const std::vector<std::string> trimestres = [] {
        std::vector<std::string> v;
        for (int q = 1; q <= 4; ++q) {
            const std::string t = std::to_string(q) + "t";
            v.insert(v.end(), {"signo_" + t, "importe_" + t, "signo_transmisiones_" + t,
                               "transmisiones_" + t});
        }
        return v;
    }();
    for (int q = 0; q < 4; ++q) {
        // A quarter takes 1 + 15 + 1 + 15 = 32 positions. For q = 2 the base is 200: signs at 200
        // and 216, amounts at 201 and 217, and the next quarter starts at 232.
        const int base = 136 + q * 32;
        d.push_back({trimestres[size_t(q * 4)].c_str(), base, 1, N::Alfabetico});
        d.push_back({trimestres[size_t(q * 4 + 1)].c_str(), base + 1, 15, N::Numerico});
        d.push_back({trimestres[size_t(q * 4 + 2)].c_str(), base + 16, 1, N::Alfabetico});
        d.push_back({trimestres[size_t(q * 4 + 3)].c_str(), base + 17, 15, N::Numerico});
    }
    d.insert(d.end(), {
                          {"pais_operador_comunitario", 264, 2, N::Alfabetico},
                          {"numero_operador_comunitario", 266, 15, N::Alfanumerico},
                          {"criterio_caja", 281, 1, N::Alfabetico},
                          {"inversion_sujeto_pasivo", 282, 1, N::Alfabetico},
                          {"deposito_no_aduanero", 283, 1, N::Alfabetico},
                          {"signo_criterio_caja", 284, 1, N::Alfabetico},
                          {"importe_criterio_caja", 285, 15, N::Numerico},
                          // Numeric, yet the reference files leave it blank unless key E.
                          {"convocatoria_bdns", 300, 6, N::Alfanumerico},
                          {"blancos_306", 306, 195, N::Blancos},
                      });
    return d;
}

// tipo_hoja sits at 76 as in the other type 2 table, which lets Diseno347 choose between them
// before reading any field. Numeric address fields such as numero_casa must hold digits even when
// there is nothing to state, since blanks fail the check.
const std::vector<Campo> kInmueble = {
    {"tipo", 1, 1, N::Numerico},
    {"modelo", 2, 3, N::Numerico},
    {"ejercicio", 5, 4, N::Numerico},
    {"nif_declarante", 9, 9, N::Alfanumerico},
    {"nif_arrendatario", 18, 9, N::Alfanumerico},
    {"nif_representante", 27, 9, N::Alfanumerico},
    {"nombre_arrendatario", 36, 40, N::Alfanumerico},
    {"tipo_hoja", 76, 1, N::Alfabetico},
    {"blancos_77", 77, 22, N::Blancos},
    {"signo_importe", 99, 1, N::Alfabetico},
    {"importe", 100, 15, N::Numerico},
    {"situacion", 115, 1, N::Numerico},
    {"referencia_catastral", 116, 25, N::Alfanumerico},
    {"tipo_via", 141, 5, N::Alfanumerico},
    {"nombre_via", 146, 50, N::Alfanumerico},
    {"tipo_numeracion", 196, 3, N::Alfanumerico},
    {"numero_casa", 199, 5, N::Numerico},
    {"calificador_numero", 204, 3, N::Alfanumerico},
    {"bloque", 207, 3, N::Alfanumerico},
    {"portal", 210, 3, N::Alfanumerico},
    {"escalera", 213, 3, N::Alfanumerico},
    {"planta", 216, 3, N::Alfanumerico},
    {"puerta", 219, 3, N::Alfanumerico},
    {"complemento", 222, 40, N::Alfanumerico},
    {"localidad", 262, 30, N::Alfanumerico},
    {"municipio", 292, 30, N::Alfanumerico},
    {"codigo_municipio", 322, 5, N::Numerico},
    {"codigo_provincia", 327, 2, N::Numerico},
    {"codigo_postal", 329, 5, N::Numerico},
    {"blancos_334", 334, 167, N::Blancos},
};

// The byte comes in unsigned so that Ñ compares equal to 0xD1; as a negative signed char it would
// not match. Lower case, accented vowels and punctuation fail for every nature, and a blank fails
// for a numeric field.
bool Vale(unsigned char c, Naturaleza n) {
    const bool letra = (c >= 'A' && c <= 'Z') || c == 0xD1 || c == ' ';
    switch (n) {
    case N::Numerico:
        return c >= '0' && c <= '9';
    case N::Alfabetico:
        return letra;
    case N::Alfanumerico:
        return letra || (c >= '0' && c <= '9');
    case N::Blancos:
        return c == ' ';
    }
    return false;
}

} // namespace

// Empty input gives no records and crlf false. "a\r\nb" gives "a" and "b" with crlf false, because
// the last record lacks its ending. A final "\n" adds no empty record, but an empty line in the
// middle is kept as one.
std::vector<std::string> RegistrosDelFichero(const std::string& bytes, bool* crlf) {
    std::vector<std::string> r;
    bool todos = !bytes.empty();
    size_t inicio = 0;
    while (inicio < bytes.size()) {
        const size_t fin = bytes.find('\n', inicio);
        std::string linea = bytes.substr(inicio, fin == std::string::npos ? fin : fin - inicio);
        if (fin == std::string::npos) todos = false;
        if (!linea.empty() && linea.back() == '\r')
            linea.pop_back();
        else
            todos = false;
        r.push_back(linea);
        // Without this exit, npos + 1 would wrap to 0 and the loop would start again from the
        // first byte.
        if (fin == std::string::npos) break;
        inicio = fin + 1;
    }
    if (crlf) *crlf = todos;
    return r;
}

const std::vector<Campo>& Diseno347(const std::string& registro) {
    static const std::vector<Campo> declarado = Declarado();
    static const std::vector<Campo> ninguno;
    // Position 76 is index 75, so a shorter record cannot be classified. Callers get an empty
    // table for it, as for an unknown type, and must test for that.
    if (registro.size() < 76) return ninguno;
    if (registro[0] == '1') return kDeclarante;
    if (registro[0] == '2' && registro[75] == 'D') return declarado;
    if (registro[0] == '2' && registro[75] == 'I') return kInmueble;
    return ninguno;
}

std::map<std::string, std::string> Lee347(const std::string& registro) {
    if (registro.size() != 500)
        throw std::runtime_error("registro de " + std::to_string(registro.size()) + " bytes");
    const auto& diseno = Diseno347(registro);
    if (diseno.empty()) throw std::runtime_error("registro sin diseño");
    std::map<std::string, std::string> campos;
    // The next position that must be described. After modelo (2, length 3) it is 5, so a row
    // starting at 4 or 6 throws: overlaps are caught as well as gaps.
    int siguiente = 1;
    for (const Campo& c : diseno) {
        if (c.desde != siguiente)
            throw std::runtime_error(std::string("diseño con hueco antes de ") + c.nombre);
        siguiente = c.desde + c.largo;
        const std::string v = registro.substr(size_t(c.desde - 1), size_t(c.largo));
        for (unsigned char ch : v)
            if (!Vale(ch, c.naturaleza))
                throw std::runtime_error(std::string("campo ") + c.nombre + " con '" + v + "'");
        // Values are stored at full width, padding blanks and leading zeros included.
        campos[c.nombre] = v;
    }
    if (siguiente != 501) throw std::runtime_error("diseño incompleto");
    return campos;
}

// With sign "N", "000000000012345" gives -12345. Fifteen digits fit a long long, and no decimal
// point is applied. A name absent from the map throws std::out_of_range from at().
long long Importe347(const std::map<std::string, std::string>& campos, const std::string& signo,
                     const std::string& importe) {
    const std::string s = campos.at(signo);
    if (s != " " && s != "N") throw std::runtime_error("signo '" + s + "' en " + signo);
    const long long v = std::stoll(campos.at(importe));
    return s == "N" ? -v : v;
}

} // namespace valmo::statements::prueba
