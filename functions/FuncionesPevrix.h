#pragma once
// The logic of the database functions, apart from the engine's calling convention so that
// it can be tested directly. Texts are single bytes (the engine hands them over in WIN1252).

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace valmo::pevrix {

// Longest text result; fn_strcat may give twice as much.
constexpr std::size_t kMaxTexto = 255;
constexpr std::size_t kMaxConcatena = 511;

std::string MinusculasAZ(std::string_view texto);
std::string Cta6(std::int32_t n);
double TrataMoneda(std::int32_t modo, double importe);
std::string Concatena(std::string_view primero, std::string_view segundo);
std::string Subcadena(std::string_view texto, int desde, int hasta);
std::string QuitaBlancosIniciales(std::string_view texto);
std::string Trunca(std::string_view texto, int n);
double Factorial(double x);
double Maximo(double a, double b);

// Dates from a broken-down local time.
int DiaDelAno(const std::tm& t);
int MesDelAno(const std::tm& t);
std::string NombreDiaSemana(const std::tm& t);
std::string FechaSistema(const std::tm& t); // "Mar-05-2009"
std::tm Hoy();                              // local time, thread-safe

} // namespace valmo::pevrix
