/*
 * Text, number and calendar calculations on plain C++ values. Arguments come in as views or
 * numbers and results go out as new values, with nothing remembered between calls. Texts are
 * handled byte by byte and cut at a fixed maximum, and some unusable arguments give a marker value
 * instead of an error. The calendar functions take the broken-down time as a parameter, so a fixed
 * date can be passed in; Hoy supplies the current one.
 */
#include "functions/FuncionesPevrix.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>

namespace valmo::pevrix {

// Only the 26 unaccented letters change; accented WIN1252 bytes pass through, so the result does
// not depend on the locale.
std::string MinusculasAZ(std::string_view texto) {
    std::string r(texto.substr(0, kMaxTexto));
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

// Pads with zeros on the left to six characters: 430 gives "000430". A number of seven characters
// or more, such as 1234567, gives the marker "-3".
std::string Cta6(std::int32_t n) {
    std::string s = std::to_string(n);
    if (s.size() > 6) return "-3";
    return std::string(6 - s.size(), '0') + s;
}

// A nonzero modo rounds to hundredths, zero to whole units. With modo 0, 2.5 gives 2 and 3.5 gives
// 4; with modo 1, 0.125 becomes 12.5, then 12, then 0.12.
double TrataMoneda(std::int32_t modo, double importe) {
    if (importe == 0) return importe;
    const double escala = modo != 0 ? 100.0 : 1.0;
    const bool negativo = importe < 0;
    // Ties to even, whatever rounding mode the engine's thread happens to be in.
    const int anterior = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double r = std::nearbyint(std::fabs(importe) * escala) / escala;
    // The rounding mode belongs to the calling thread, so the engine must get back the one it had.
    std::fesetround(anterior);
    return negativo ? -r : r;
}

// Drops the trailing blanks of the first text only: "AB  " and " C" give "AB C". A first text of
// blanks alone adds nothing.
std::string Concatena(std::string_view primero, std::string_view segundo) {
    const auto fin = primero.find_last_not_of(' ');
    std::string r(fin == std::string_view::npos ? std::string_view{} : primero.substr(0, fin + 1));
    r.append(segundo);
    if (r.size() > kMaxConcatena) r.resize(kMaxConcatena);
    return r;
}

// Positions count from 1 and both ends are included: 2 to 4 of "ABCDE" is "BCD", and 4 to 9 is
// "DE".
std::string Subcadena(std::string_view texto, int desde, int hasta) {
    if (hasta < desde || desde < 1 || hasta < 1) return "Bad parameters in substring";
    const auto inicio = std::size_t(desde - 1);
    // Must come before the subtraction below, which is unsigned and would wrap for a start past
    // the end.
    if (inicio >= texto.size()) return {};
    std::size_t n = std::min<std::size_t>(std::size_t(hasta - desde) + 1, texto.size() - inicio);
    return std::string(texto.substr(inicio, std::min(n, kMaxTexto)));
}

std::string QuitaBlancosIniciales(std::string_view texto) {
    const auto i = texto.find_first_not_of(' ');
    if (i == std::string_view::npos) return {};
    return std::string(texto.substr(i, kMaxTexto));
}

std::string Trunca(std::string_view texto, int n) {
    if (n <= 0) return {};
    return std::string(texto.substr(0, std::min<std::size_t>(std::size_t(n), kMaxTexto)));
}

double Factorial(double x) {
    // x * fn_fact(x - 1) unrolled: the same products without the deep recursion.
    double producto = 1;
    // A whole number counts down to 0 and returns the product: 5 gives 120. A fraction steps past
    // 0, so 2.5 ends as 2.5 * 1.5 * 0.5 * -9999. Above 100 the answer is -9999 at once.
    for (;;) {
        if (x > 100 || x < 0) return producto * -9999;
        if (x == 0) return producto;
        producto *= x;
        x -= 1;
    }
}

double Maximo(double a, double b) {
    return a > b ? a : b;
}

int DiaDelAno(const std::tm& t) {
    return t.tm_yday + 1;
}
int MesDelAno(const std::tm& t) {
    return t.tm_mon + 1;
}

std::string NombreDiaSemana(const std::tm& t) {
    static const char* const dias[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
    // The second modulo brings a negative remainder back into 0..6, so the index stays inside the
    // table.
    return dias[((t.tm_wday % 7) + 7) % 7];
}

std::string FechaSistema(const std::tm& t) {
    // English month names whatever the engine's locale.
    static const char* const meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s-%02d-%04d", meses[((t.tm_mon % 12) + 12) % 12], t.tm_mday,
                  t.tm_year + 1900);
    return buf;
}

std::tm Hoy() {
    const std::time_t ahora = std::time(nullptr);
    std::tm t{};
    localtime_r(&ahora, &t);
    return t;
}

} // namespace valmo::pevrix
