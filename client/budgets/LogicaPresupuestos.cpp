/*
 * Computes the figures and texts of budget lines from plain values, keeping no state between
 * calls. CalculaLinea takes the sign of a deviation from EsGasto and the delay from DiasEntre.
 * LeeLista and TextoCentro accept a number only through EsEntero, so both refuse the same
 * malformed text.
 */
#include "client/budgets/LogicaPresupuestos.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace valmo::presupuestos {

int NivelRuta(const std::string& ruta) {
    return int(std::count(ruta.begin(), ruta.end(), '.'));
}

std::string Sangria(int nivel) {
    if (nivel <= 1) return {};
    if (nivel == 2) return std::string(4, ' ');
    return std::string(std::size_t(2 * nivel + 1), ' ');
}

bool EsGasto(const std::string& ruta) {
    return ruta.size() > 2 && ruta[2] == '0';
}

int DiasEntre(const DateTime& desde, const DateTime& hasta) {
    return int(DaysFromCivil(hasta.year, hasta.month, hasta.day) -
               DaysFromCivil(desde.year, desde.month, desde.day));
}

CalculoLinea CalculaLinea(const std::string& ruta, double cantidad, double precio, double cumplido,
                          const Value& fechaFin, const std::string& ok, const Value& fTerminado,
                          const DateTime& hoy) {
    CalculoLinea c;
    c.totalPrevisto = precio * cantidad;
    // Positive is favourable on both branches. With quantity 2, price 50 and 120 fulfilled, the
    // planned total is 100: an expense deviates by -20 and any other line by +20.
    c.desviacion = EsGasto(ruta) ? c.totalPrevisto - cumplido : cumplido - c.totalPrevisto;
    c.porcDesviacion = c.totalPrevisto == 0 ? 0 : c.desviacion / c.totalPrevisto * 100;
    if (!fechaFin.isNull()) {
        // An unfinished line counts up to `hoy`, negative while the end date is ahead. A line
        // marked "S" without a finish date leaves `dias` empty.
        if (ok != "S")
            c.dias = DiasEntre(fechaFin.asDateTime(), hoy);
        else if (!fTerminado.isNull())
            c.dias = DiasEntre(fechaFin.asDateTime(), fTerminado.asDateTime());
    }
    return c;
}

namespace {
bool EsEntero(const std::string& t, long long& n) {
    // Ten digits cannot overflow strtoll; the last test then keeps the value within an int, so
    // "2147483648" is refused.
    if (t.empty() || t.size() > 10) return false;
    for (char ch : t)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    n = std::strtoll(t.c_str(), nullptr, 10);
    return n <= 2147483647LL;
}
} // namespace

std::optional<std::vector<int>> LeeLista(const std::string& lista) {
    std::vector<int> r;
    std::size_t i = 0;
    // `<=` lets a trailing comma yield one last empty piece, which is skipped. An empty list gives
    // an empty vector, not nullopt.
    while (i <= lista.size()) {
        std::size_t j = lista.find(',', i);
        if (j == std::string::npos) j = lista.size();
        const std::string pieza = lista.substr(i, j - i);
        if (!pieza.empty()) {
            long long n = 0;
            if (!EsEntero(pieza, n)) return std::nullopt;
            r.push_back(int(n));
        }
        i = j + 1;
    }
    return r;
}

std::string UneLista(const std::vector<std::string>& piezas) {
    std::string r;
    for (const std::string& p : piezas) {
        if (!r.empty()) r += ',';
        r += p;
    }
    return r;
}

std::string TextoCentro(const std::string& lista, const std::function<std::string(int)>& titulo) {
    if (lista.find(',') != std::string::npos) return "Varios Centros";
    if (lista.empty()) return "Ningún Centro";
    long long n = 0;
    if (!EsEntero(lista, n)) return {};
    return titulo ? titulo(int(n)) : std::string();
}

bool SeparaCuenta(const std::string& texto, std::string& codigo, std::string& epigrafe) {
    const std::size_t punto = texto.find('.');
    if (punto == std::string::npos) return false;
    std::string c = texto.substr(0, std::min<std::size_t>(punto, 10));
    if (c.empty() || !std::all_of(c.begin(), c.end(), [](char ch) {
            return std::isdigit(static_cast<unsigned char>(ch));
        }))
        return false;
    // The outputs are written only on success; the heading keeps any later dots.
    codigo = c;
    epigrafe = texto.substr(punto + 1);
    return true;
}

} // namespace valmo::presupuestos
