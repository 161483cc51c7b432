/*
 * Splits the bytes of a bank file into records, picks a table of fields by a record's leading
 * digits and cuts the record into named values. The order of use is Registros, then DisenoCsb or
 * Diseno1914 on one record, then Lee with that table and the expected length. The tables are
 * shared constants, and the pickers return references to them. Positions count bytes: the CSB
 * tables fill 162 and the 19-14 ones 600, and Lee refuses a table that does not fill its length
 * exactly.
 */
#include "Disenos.h"

#include <stdexcept>

namespace valmo::portfolio::prueba {

namespace {

// Cuaderno 19, procedure one. Zones named as the booklet does.
const std::vector<Campo> k19Presentador = {
    {"registro", 1, 2}, {"dato", 3, 2},     {"nif", 5, 9},      {"sufijo", 14, 3},
    {"fecha", 17, 6},   {"libre1", 23, 6},  {"nombre", 29, 40}, {"libre2", 69, 20},
    {"entidad", 89, 4}, {"oficina", 93, 4}, {"libre3", 97, 66}};
// Positions 69 to 88, free in the table above, hold an account in four pieces here: 4 + 4 + 2 + 10
// = 20.
const std::vector<Campo> k19Ordenante = {
    {"registro", 1, 2},       {"dato", 3, 2},    {"nif", 5, 9},      {"sufijo", 14, 3},
    {"fecha", 17, 6},         {"cargo", 23, 6},  {"nombre", 29, 40}, {"entidad", 69, 4},
    {"oficina", 73, 4},       {"dc", 77, 2},     {"cuenta", 79, 10}, {"libre1", 89, 8},
    {"procedimiento", 97, 2}, {"libre2", 99, 64}};
const std::vector<Campo> k19Individual = {
    {"registro", 1, 2},     {"dato", 3, 2},        {"nif", 5, 9},       {"sufijo", 14, 3},
    {"referencia", 17, 12}, {"titular", 29, 40},   {"entidad", 69, 4},  {"oficina", 73, 4},
    {"dc", 77, 2},          {"cuenta", 79, 10},    {"importe", 89, 10}, {"devolucion", 99, 6},
    {"interna", 105, 10},   {"concepto", 115, 40}, {"libre", 155, 8}};
// One table serves data codes 81 to 86, so the names stay concepto2 to concepto4 whichever code is
// read; only dato tells those records apart.
const std::vector<Campo> k19Opcional = {
    {"registro", 1, 2},    {"dato", 3, 2},         {"nif", 5, 9},
    {"sufijo", 14, 3},     {"referencia", 17, 12}, {"concepto2", 29, 40},
    {"concepto3", 69, 40}, {"concepto4", 109, 40}, {"libre", 149, 14}};
const std::vector<Campo> k19TotalOrdenante = {
    {"registro", 1, 2}, {"dato", 3, 2},       {"nif", 5, 9},          {"sufijo", 14, 3},
    {"libre1", 17, 12}, {"libre2", 29, 40},   {"libre3", 69, 20},     {"suma", 89, 10},
    {"libre4", 99, 6},  {"adeudos", 105, 10}, {"registros", 115, 10}, {"libre5", 125, 38}};
// Four positions of the previous table's libre3 become ordenantes: 69 + 4 = 73, and 73 + 16 = 89
// keeps suma in its place.
const std::vector<Campo> k19TotalGeneral = {
    {"registro", 1, 2}, {"dato", 3, 2},     {"nif", 5, 9},         {"sufijo", 14, 3},
    {"libre1", 17, 12}, {"libre2", 29, 40}, {"ordenantes", 69, 4}, {"libre3", 73, 16},
    {"suma", 89, 10},   {"libre4", 99, 6},  {"adeudos", 105, 10},  {"registros", 115, 10},
    {"libre5", 125, 38}};

// Cuaderno 58.
const std::vector<Campo> k58Ordenante = {
    {"registro", 1, 2},       {"dato", 3, 2},     {"nif", 5, 9},      {"sufijo", 14, 3},
    {"fecha", 17, 6},         {"libre1", 23, 6},  {"nombre", 29, 40}, {"entidad", 69, 4},
    {"oficina", 73, 4},       {"dc", 77, 2},      {"cuenta", 79, 10}, {"libre2", 89, 8},
    {"procedimiento", 97, 2}, {"libre3", 99, 52}, {"ine", 151, 9},    {"libre4", 160, 3}};
// Same as k19Individual up to position 154; vencimiento then takes six of its eight free positions
// and leaves two.
const std::vector<Campo> k58Individual = {
    {"registro", 1, 2},     {"dato", 3, 2},        {"nif", 5, 9},           {"sufijo", 14, 3},
    {"referencia", 17, 12}, {"titular", 29, 40},   {"entidad", 69, 4},      {"oficina", 73, 4},
    {"dc", 77, 2},          {"cuenta", 79, 10},    {"importe", 89, 10},     {"devolucion", 99, 6},
    {"interna", 105, 10},   {"concepto", 115, 40}, {"vencimiento", 155, 6}, {"libre", 161, 2}};
const std::vector<Campo> k58Domicilio = {
    {"registro", 1, 2},     {"dato", 3, 2},        {"nif", 5, 9},     {"sufijo", 14, 3},
    {"referencia", 17, 12}, {"domicilio", 29, 40}, {"plaza", 69, 35}, {"postal", 104, 5},
    {"localidad", 109, 38}, {"provincia", 147, 2}, {"fecha", 149, 6}, {"libre", 155, 8}};

// Cuaderno 19-14, SEPA Core.
const std::vector<Campo> k1914Presentador = {
    {"registro", 1, 2},  {"version", 3, 5},  {"dato", 8, 3},       {"presentador", 11, 35},
    {"nombre", 46, 70},  {"fecha", 116, 8},  {"fichero", 124, 35}, {"entidad", 159, 4},
    {"oficina", 163, 4}, {"libre", 167, 434}};
const std::vector<Campo> k1914Acreedor = {
    {"registro", 1, 2},      {"version", 3, 5},  {"dato", 8, 3},          {"acreedor", 11, 35},
    {"cobro", 46, 8},        {"nombre", 54, 70}, {"direccion1", 124, 50}, {"direccion2", 174, 50},
    {"direccion3", 224, 40}, {"pais", 264, 2},   {"iban", 266, 34},       {"libre", 300, 301}};
const std::vector<Campo> k1914Adeudo = {
    {"registro", 1, 2},      {"version", 3, 5},           {"dato", 8, 3},
    {"referencia", 11, 35},  {"mandato", 46, 35},         {"secuencia", 81, 4},
    {"categoria", 85, 4},    {"importe", 89, 11},         {"firma", 100, 8},
    {"bic", 108, 11},        {"deudor", 119, 70},         {"direccion1", 189, 50},
    {"direccion2", 239, 50}, {"direccion3", 289, 40},     {"pais", 329, 2},
    {"tipoid", 331, 1},      {"identificacion", 332, 36}, {"emisor", 368, 35},
    {"tipocuenta", 403, 1},  {"iban", 404, 34},           {"proposito", 438, 4},
    {"concepto", 442, 140},  {"libre", 582, 19}};
// The three total tables keep widths and order and drop one leading field at a time: without cobro
// (8) suma moves from 46 to 38, without acreedor (35) from 38 to 3.
const std::vector<Campo> k1914TotalFecha = {
    {"registro", 1, 2}, {"acreedor", 3, 35},   {"cobro", 38, 8},  {"suma", 46, 17},
    {"adeudos", 63, 8}, {"registros", 71, 10}, {"libre", 81, 520}};
const std::vector<Campo> k1914TotalAcreedor = {{"registro", 1, 2},    {"acreedor", 3, 35},
                                               {"suma", 38, 17},      {"adeudos", 55, 8},
                                               {"registros", 63, 10}, {"libre", 73, 528}};
const std::vector<Campo> k1914TotalGeneral = {{"registro", 1, 2},
                                              {"suma", 3, 17},
                                              {"adeudos", 20, 8},
                                              {"registros", 28, 10},
                                              {"libre", 38, 563}};
// Returned for an unknown code. Lee with a positive length throws on it, so an unknown record
// can't pass for one without fields.
const std::vector<Campo> kNinguno;

} // namespace

std::vector<std::string> Registros(const std::string& bytes, bool* crlf) {
    std::vector<std::string> r;
    // Starts false for empty input or a last record without LF; the loop can only lower it.
    // "A\r\nB\n" gives A and B with false, because B has no CR.
    bool todos = !bytes.empty() && bytes.back() == '\n';
    size_t i = 0;
    while (i < bytes.size()) {
        size_t fin = bytes.find('\n', i);
        if (fin == std::string::npos) fin = bytes.size();
        std::string linea = bytes.substr(i, fin - i);
        if (!linea.empty() && linea.back() == '\r')
            linea.pop_back();
        else
            todos = false;
        r.push_back(linea);
        // Steps over the LF. After a final LF this equals the size and the loop ends, so no empty
        // last record appears; blank lines in between are kept as empty records.
        i = fin + 1;
    }
    if (crlf) *crlf = todos;
    return r;
}

// Both halves of the code are needed: "5380" and "5370" share the type but have different tables.
// The record must hold at least two characters, or the second substr throws std::out_of_range.
const std::vector<Campo>& DisenoCsb(const std::string& registro) {
    const std::string c = registro.substr(0, 4);
    const std::string tipo = c.substr(0, 2), dato = c.substr(2, 2);
    if (tipo == "51" && (dato == "80" || dato == "70")) return k19Presentador;
    if (tipo == "01" && dato == "80") return k19Presentador;
    if ((tipo == "53" || tipo == "03") && dato == "80") return k19Ordenante;
    if (tipo == "53" && dato == "70") return k58Ordenante;
    if ((tipo == "56" || tipo == "06") && dato == "80") return k19Individual;
    // Text comparison works as a range because both sides are two digits: "5686" matches and
    // "5687" falls through to kNinguno.
    if ((tipo == "56" || tipo == "06") && dato >= "81" && dato <= "86") return k19Opcional;
    if (tipo == "56" && dato == "70") return k58Individual;
    if (tipo == "56" && dato == "76") return k58Domicilio;
    if ((tipo == "58" || tipo == "08") && (dato == "80" || dato == "70")) return k19TotalOrdenante;
    if ((tipo == "59" || tipo == "09") && (dato == "80" || dato == "70")) return k19TotalGeneral;
    return kNinguno;
}

const std::vector<Campo>& Diseno1914(const std::string& registro) {
    const std::string c = registro.substr(0, 2);
    if (c == "01") return k1914Presentador;
    if (c == "02") return k1914Acreedor;
    if (c == "03") return k1914Adeudo;
    if (c == "04") return k1914TotalFecha;
    if (c == "05") return k1914TotalAcreedor;
    if (c == "99") return k1914TotalGeneral;
    return kNinguno;
}

// Values come back as they stand, padding included. The two kinds of exception separate the
// culprits: runtime_error for the record, logic_error for the table.
std::map<std::string, std::string> Lee(const std::string& registro,
                                       const std::vector<Campo>& diseno, int largo) {
    if (int(registro.size()) < largo)
        throw std::runtime_error("registro corto: " + registro.substr(0, 4));
    // A record of exactly largo bytes passes, since a search starting at the end finds nothing.
    if (registro.find_first_not_of(' ', size_t(largo)) != std::string::npos)
        throw std::runtime_error("registro con datos tras su longitud: " + registro.substr(0, 4));
    std::map<std::string, std::string> campos;
    int siguiente = 1;
    for (const auto& c : diseno) {
        // Catches overlaps as well as gaps. In k19Individual, entidad at 69 with 4 makes 73 the
        // only start accepted for oficina.
        if (c.desde != siguiente) throw std::logic_error(std::string("hueco antes de ") + c.nombre);
        // The map keeps one value per name, so names must be unique within a table; hence libre1,
        // libre2 and so on.
        campos[c.nombre] = registro.substr(size_t(c.desde - 1), size_t(c.largo));
        siguiente = c.desde + c.largo;
    }
    // For 162 bytes the last field must end so that siguiente is 163, as 155 + 8 does in
    // k19Individual.
    if (siguiente != largo + 1) throw std::logic_error("diseño incompleto");
    return campos;
}

} // namespace valmo::portfolio::prueba
