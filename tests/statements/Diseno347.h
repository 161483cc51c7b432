#pragma once
// A reader of model 347 files written from the tax office's logical design (type 1 and the
// two type 2 records), independent of the writers: each field by its design name and
// position, its nature checked.

#include <map>
#include <string>
#include <vector>

namespace valmo::statements::prueba {

enum class Naturaleza { Numerico, Alfabetico, Alfanumerico, Blancos };

struct Campo {
    const char* nombre;
    int desde; // 1-based, as the design counts
    int largo;
    Naturaleza naturaleza;
};

// The records of a file's bytes split at "\n"; crlf tells whether every record, the last
// included, ended "\r\n".
std::vector<std::string> RegistrosDelFichero(const std::string& bytes, bool* crlf = nullptr);

// The design's table for a record: type 1, or type 2 by its position 76 ('D' or 'I').
const std::vector<Campo>& Diseno347(const std::string& registro);

// The fields of a 500-byte record by name (Windows-1252 bytes as read). Throws
// std::runtime_error for a record of another length or a field against its nature:
// a numeric one with other than digits, an alphabetic one with other than A-Z, Ñ (0xD1)
// or blanks, a blank one with anything.
std::map<std::string, std::string> Lee347(const std::string& registro);

// An amount field with its sign field ("N" or blank) as a signed whole number.
long long Importe347(const std::map<std::string, std::string>& campos, const std::string& signo,
                     const std::string& importe);

} // namespace valmo::statements::prueba
