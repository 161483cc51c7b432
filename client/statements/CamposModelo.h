#pragma once
// Fields of the tax office's return files (models 347 and 340): fixed-width texts, whole
// numbers and amounts. Pure functions: a number too wide for its field is cut to its
// leading digits and its message is added to a list the caller shows.
//
// Results are program text (UTF-8) whose every character has one byte in Windows-1252;
// a record goes to its file through util::TextoACp1252.

#include "shared/Value.h"

#include <string>
#include <vector>

namespace valmo::statements {

// The characters a text field keeps: model 347 drops digits, model 340 keeps them.
enum class JuegoCaracteres { Modelo347, Modelo340 };

// A message for the user; tituloVentana: shown with the window's caption (else none).
struct AvisoCampo {
    std::string texto;
    bool tituloVentana = false;
    int icono = 0;
    bool operator==(const AvisoCampo&) const = default;
};
using AvisosCampos = std::vector<AvisoCampo>;

// Upper case without accents, only the set's characters, runs of blanks made one, cut or
// padded with blanks to n. Null: n blanks.
std::string CampoTextoModelo(const Value& valor, int n, JuegoCaracteres juego);

// Whole number (halves to even; a negative keeps its "-"), zeros on the left. Null or not
// a number: n zeros. Too wide: the leading n digits and the error message.
std::string CampoNumeroModelo(const Value& valor, int n, AvisosCampos& avisos);

// Unsigned amount in cents (euro year) or pesetas, the decimal value rounded half up
// (1.005 gives 101 cents). Null or not a number: n zeros. Too wide: the leading n digits
// and the information message.
std::string CampoImporteModelo(const Value& valor, int n, bool enEuros, AvisosCampos& avisos);

// "N" for an amount that is below zero as written (at least one cent or peseta), else a
// blank: a sign never stands before a zero amount.
std::string SignoModelo(const Value& valor, bool enEuros);

std::string BlancosModelo(int n);
std::string CerosModelo(int n);
std::string QuitaBlancosDobles(const std::string& texto);

// The amount as the file writes it, in cents (euro year) or pesetas, with its sign;
// false when the value is Null or not a number. Digits beyond 18 are not kept.
bool ImporteEnUnidades(const Value& valor, bool enEuros, long long& unidades);

// A count or sum of units written as an amount field (no sign), as CampoImporteModelo.
std::string CampoUnidadesModelo(long long unidades, int n, AvisosCampos& avisos);

} // namespace valmo::statements
