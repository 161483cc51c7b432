/*
 * Spells whole numbers and amounts as Spanish words. A number is cut into millions, thousands and
 * units, and each non-zero group of up to three digits goes through the same speller, which
 * adjusts endings to the group and gender. An amount is split into units and rounded cents,
 * spelled separately and joined with "CON".
 */
#include "client/util/EnLetra.h"

#include "client/util/CamposFijos.h"

#include <cmath>
#include <stdexcept>

namespace valmo::util {

namespace {

const char* const kUnidades[] = {"",       "UNA ",  "DOS ",   "TRES ", "CUATRO ",
                                 "CINCO ", "SEIS ", "SIETE ", "OCHO ", "NUEVE "};
const char* const kDiezAQuince[] = {"DIEZ ", "ONCE ", "DOCE ", "TRECE ", "CATORCE ", "QUINCE "};
const char* const kDecenas[] = {"",           "DIECI",    "VEINTI",   "TREINTA ", "CUARENTA ",
                                "CINCUENTA ", "SESENTA ", "SETENTA ", "OCHENTA ", "NOVENTA "};
const char* const kCentenas[] = {"",         "CIENTO ", "DOS",  "TRES", "CUATRO",
                                 "QUINIENT", "SEIS",    "SETE", "OCHO", "NOVE"};

enum class Grupo { Millones, Miles, Unidades };

// Expects 0 to 999. Hundreds come first, then the irregular 10 to 15 and 20 leave early, and the
// rest joins tens and units: 742 in the feminine gives "SETE" + "CIENT" + "AS " + "CUARENTA " + "Y
// " + "DOS ".
std::string GrupoEnLetra(int valor, Grupo grupo, bool masculino) {
    const int h = valor / 100, t = valor / 10 % 10, u = valor % 10;
    std::string r;
    if (h == 1) {
        r += (t || u) ? "CIENTO " : "CIEN ";
    } else if (h >= 2) {
        r += kCentenas[h];
        // "QUINIENT" already holds its whole stem and takes just the ending.
        if (h != 5) r += "CIENT";
        // Millions are masculine whatever the gender asked for, as they agree with "MILLONES".
        r += (grupo == Grupo::Millones || masculino) ? "OS " : "AS ";
    }
    if (t == 1 && u <= 5) return r + kDiezAQuince[u];
    if (t == 2 && u == 0) return r + "VEINTE ";
    // "DIECI" and "VEINTI" carry no blank, so the unit attaches to them: 16 is "DIECISEIS ".
    r += kDecenas[t];
    if (u == 0) return r;
    if (t >= 3) r += "Y ";
    if (u >= 2) return r + kUnidades[u];
    // u == 1
    if (grupo == Grupo::Millones) return r + "UN ";
    if (grupo == Grupo::Miles && h == 0 && t == 0) return r; // 1000 is "MIL "
    return r + (masculino ? "UNO " : "UNA ");
}

} // namespace

std::string NumeroEnLetra(std::int64_t numero, char genero) {
    if (numero < 0 || numero > 999999999)
        throw std::out_of_range("Número fuera del rango que se puede escribir en letra: " +
                                std::to_string(numero));
    const bool masculino = genero == 'M';
    const int millones = int(numero / 1000000), miles = int(numero / 1000 % 1000),
              unidades = int(numero % 1000);
    std::string r;
    if (millones) {
        r += GrupoEnLetra(millones, Grupo::Millones, masculino);
        r += millones == 1 ? "MILLON " : "MILLONES ";
    }
    if (miles) r += GrupoEnLetra(miles, Grupo::Miles, masculino) + "MIL ";
    if (unidades) r += GrupoEnLetra(unidades, Grupo::Unidades, masculino);
    return r;
}

std::string ImporteEnLetra(const Value& importe, bool enEuros) {
    if (importe.isNull()) return {};
    const double x = importe.asDouble();
    // Tested first because NaN would pass the range comparison below.
    if (!std::isfinite(x)) throw std::out_of_range("Importe no válido para escribirlo en letra");
    const double a = std::fabs(x);
    double entero = std::trunc(a);
    double centimos = RedondeoPar((a - entero) * 100.0);
    if (centimos >= 100) { // 0.995 and the like: the cents carry into the units
        entero += 1;
        centimos = 0;
    }
    // Checked after the carry, so 999999999.999 is refused too, and before the conversion to
    // integer, which is undefined for a double too large for it.
    if (entero > 999999999)
        throw std::out_of_range("Importe fuera del rango que se puede escribir en letra: " +
                                TextoDeValor(importe));
    const char genero = enEuros ? 'M' : 'F';
    std::string r = entero == 0 ? "CERO" : NumeroEnLetra(std::int64_t(entero), genero);
    if (centimos != 0) {
        // "CERO" is the one word here without its trailing blank, so it is added when cents
        // follow. By contrast, 12.35 in the masculine gives "DOCE CON TREINTA Y CINCO ".
        if (entero == 0) r += " ";
        r += "CON " + NumeroEnLetra(std::int64_t(centimos), genero);
    }
    if (x < 0) r = "MENOS " + r;
    return r;
}

} // namespace valmo::util
