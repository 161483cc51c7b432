#pragma once
// Reader of the banks' Norma 43 account statements (fixed-position records of 80
// characters): the account header, the movements and their complementary concepts.
// A pure function of the file's bytes, so that the window changes nothing until the
// whole file has been checked.

#include "shared/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valmo::ledger {

// One line of the statement list. Amounts are euro cents (a pesetas statement is
// converted); both are empty when the debit/credit key is neither "1" nor "2".
struct LineaExtracto {
    std::optional<DateTime> Fecha; // empty on the initial-balance line
    std::string Concepto;          // UTF-8, at most 80 characters
    std::optional<std::int64_t> Debe;
    std::optional<std::int64_t> Haber;
    std::string Marca; // "N" when read, "S" once matched, empty on the initial balance
};

struct ExtractoNorma43 {
    // The five header boxes: the first account header, "F. Fin" from the last one.
    std::string Entidad;
    std::string Oficina;
    std::string Cuenta;
    DateTime FechaInicio;
    DateTime FechaFin;
    std::string Moneda; // currency code in force at the end of the file ("724" pesetas)
    // The initial balance first, then the movements in file order.
    std::vector<LineaExtracto> Lineas;
};

struct ErrorNorma43 {
    int Linea = 0;       // line of the file, from 1; 0 when the file as a whole is refused
    std::string Campo;   // the field at fault, empty when the record itself is
    std::string Mensaje; // the text for the user, naming line and field
};

struct LecturaNorma43 {
    std::optional<ExtractoNorma43> Extracto;
    ErrorNorma43 Error;
    bool Correcta() const { return Extracto.has_value(); }
};

// Reads the whole file. Line ends CR, LF or CRLF; a UTF-8 byte-order mark is skipped;
// text is UTF-8 when the whole file is valid UTF-8, else Windows-1252; records shorter
// than 80 characters read as padded with blanks, longer ones are cut at 80.
LecturaNorma43 LeeNorma43(std::string_view bytes);

// The text of a common concept code ("Tarjetas." for 12), empty for codes without one.
std::string_view TextoConceptoComun(int codigo);

// Cents of pesetas to euro cents at 166.386, rounded to the cent with halves up.
std::int64_t CentimosPesetasAEuros(std::int64_t centimos);

inline constexpr std::string_view kMonedaPesetas = "724";

} // namespace valmo::ledger
