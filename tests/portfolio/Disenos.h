#pragma once
// A reader of the flat bank files, written from the record tables of the AEB booklets
// (cuadernos 19 and 58, 2008 and 2005 editions, and 19-14 v5.0), independent of the
// writers: it names each field by the booklet and reads it by position.

#include <map>
#include <string>
#include <vector>

namespace valmo::portfolio::prueba {

struct Campo {
    const char* nombre;
    int desde; // 1-based, as the booklets count
    int largo;
};

// Records of a file: split at LF (CRLF and LF both accepted), the trailing empty piece
// dropped. crlf reports whether every record, the last included, ended CRLF.
std::vector<std::string> Registros(const std::string& bytes, bool* crlf = nullptr);

// The booklet's table for a record: CSB 19 and 58 by positions 1-4 ("5180", "5681",
// "5670"...), the 19-14 file by positions 1-2. Empty when the booklet has none.
const std::vector<Campo>& DisenoCsb(const std::string& registro);
const std::vector<Campo>& Diseno1914(const std::string& registro);

// The fields of a record, by name. Throws std::runtime_error when the record is shorter
// than its booklet length or carries anything but blanks beyond it.
std::map<std::string, std::string> Lee(const std::string& registro,
                                       const std::vector<Campo>& diseno, int largo);

} // namespace valmo::portfolio::prueba
