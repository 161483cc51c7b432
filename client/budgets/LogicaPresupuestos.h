#pragma once
// Budget arithmetic and paths, over plain values: the calculated fields of a budget line,
// the centre shown for a budget, the stored centre and channel lists, the dotted heading
// paths and the text of an account node.

#include "shared/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace valmo::presupuestos {

// Level of a dotted path: its number of dots ("0.0" is 1).
int NivelRuta(const std::string& ruta);
// Blanks before the heading of a line of level d: none for 1, four for 2, 2·d + 1 deeper.
std::string Sangria(int nivel);
// Expenses branch: the third character of the path is "0".
bool EsGasto(const std::string& ruta);

struct CalculoLinea {
    double totalPrevisto = 0;
    double desviacion = 0;
    double porcDesviacion = 0;
    std::optional<int> dias; // days late; none without an end date
};
CalculoLinea CalculaLinea(const std::string& ruta, double cantidad, double precio, double cumplido,
                          const Value& fechaFin, const std::string& ok, const Value& fTerminado,
                          const DateTime& hoy);

// Days from `desde` to `hasta` (calendar days, time of day ignored).
int DiasEntre(const DateTime& desde, const DateTime& hasta);

// A stored list of whole numbers ("2,3"): empty pieces are skipped; nothing when a piece
// is not a whole number.
std::optional<std::vector<int>> LeeLista(const std::string& lista);
// Pieces joined by "," (no blanks, no trailing comma).
std::string UneLista(const std::vector<std::string>& piezas);

// "Varios Centros" for a list with a comma, "Ningún Centro" for an empty one, else the
// title of its one centre (empty when it names none).
std::string TextoCentro(const std::string& lista, const std::function<std::string(int)>& titulo);

// An account node's text "6000000000.Compras varias": its code (before the first ".",
// at most 10 characters, which must read as a number) and heading. False when it has no
// "." or its code is not a number.
bool SeparaCuenta(const std::string& texto, std::string& codigo, std::string& epigrafe);

} // namespace valmo::presupuestos
