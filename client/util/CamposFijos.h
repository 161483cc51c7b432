#pragma once
// Fixed-width fields of the bank and tax files, the normalisers of the XML bank files and
// the small text chores of the client.
//
// Texts are program text (UTF-8) and widths count characters; a record built from these
// fields goes to its file through TextoACp1252, where every character is one byte.

#include "shared/Value.h"

#include <string>
#include <utility>
#include <vector>

namespace valmo::util {

// A value as the system writes it: Spanish decimal comma, dd/mm/yyyy dates.
std::string TextoDeValor(const Value& v);

// Upper case as the Spanish locale does it: national letters keep their accents.
std::string Mayusculas(const std::string& texto);

// Rounds to the nearest integer, exact halves to the even neighbour.
double RedondeoPar(double x);

std::string Blancos(int n);
std::string Ceros(int n);

std::string CampoAlfanumerico(const Value& valor, int n);
std::string CampoNumerico(const Value& valor, int n);
// enEuros: the current fiscal year keeps euros (amounts in cents) rather than pesetas.
std::string CampoImporte(const Value& valor, int n, bool enEuros);
std::string CampoImporteConSigno(const Value& valor, int n, bool enEuros);
std::string CampoNumericoBlancos(const Value& valor, int n);
std::string CampoNIF(const Value& valor, int n);
std::string CampoCodigo(const Value& valor, int n);

// The overflow message that the numeric fields show.
std::string TextoDesbordamiento(int n);

std::string TextoNormalizado(const Value& valor, int n);
std::string ImporteNormalizado(const Value& valor, int n);

std::string RecortaTextoInicio(const Value& valor, int n);
std::string RecortaTextoFinal(const Value& valor, int n);
std::string MayusculasSinAcentos(const std::string& texto);
std::string QuitaCaracter(const std::string& texto, char32_t c);
std::string LimpiaCaracteres(const std::string& texto);
std::string ComaAPunto(const std::string& texto);
std::string UneTextos(const Value& a, const Value& b);
// Items of a check list: text and whether it is ticked.
std::string ListaMarcados(const std::vector<std::pair<std::string, bool>>& lista);
bool EsNuloOVacio(const Value& valor);
double TruncaReal(double valor);
std::string ConvierteMonedaAlImprimir(const std::string& texto);

} // namespace valmo::util
