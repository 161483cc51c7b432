/*
 * Checks a call for a named statement and turns it into SQL text with bound values. construye
 * finds the statement in the member's table, walks the name and value pairs, converts each value
 * to its parameter's declared type and stores it in a Valores. It then checks that nothing
 * required is missing and hands over to the statement's own builder. The builder reads the Valores
 * and binds what it needs through Sentencia. A call that breaks a rule ends in a Rechazo, before
 * or while the builder runs, so no partial result is returned.
 */
#include "server/consultas/ConsultaNombrada.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace valmo::consultas {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// accented letters can give.
std::string mayusculas(std::string s) {
    for (auto& ch : s)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Accepts 1 to 63 letters, digits or underscores. Spaces, quotes and punctuation fail, so SQL text
// cannot pass for a name.
bool esNombre(const std::string& s) {
    if (s.empty() || s.size() > 63) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
}

bool esNumero(const Value& v) {
    switch (v.type()) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::Double:
        return true;
    default:
        return false;
    }
}

// A whole number of 32 bits: integers, and doubles without a fraction.
bool entero32(const Value& v, std::int32_t& n) {
    if (!esNumero(v)) return false;
    if (v.type() == ValueType::Double) {
        const double d = v.asDouble();
        // The range is tested before the cast, since converting an out-of-range double to an
        // integer is undefined. 3.0 passes as 3; 3.5, NaN and infinity are refused.
        if (!std::isfinite(d) || d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return false;
        n = std::int32_t(d);
        return true;
    }
    const std::int64_t i = v.asInt();
    if (i < INT32_MIN || i > INT32_MAX) return false;
    n = std::int32_t(i);
    return true;
}

// "1, 2, -3": each a whole number of 32 bits.
bool listaEnteros(const Value& v, std::vector<std::int32_t>& l) {
    // A single number is taken as a list of one, so callers need not turn 5 into "5".
    std::int32_t n = 0;
    if (entero32(v, n)) {
        l = {n};
        return true;
    }
    if (v.type() != ValueType::Text) return false;
    const std::string& t = v.asString();
    std::size_t i = 0;
    auto espacios = [&] {
        while (i < t.size() && t[i] == ' ')
            ++i;
    };
    espacios();
    // An empty or blank text is a valid empty list; it counts as given, so it satisfies a required
    // parameter.
    if (i == t.size()) return true;
    for (;;) {
        espacios();
        const std::size_t inicio = i;
        if (i < t.size() && t[i] == '-') ++i;
        const std::size_t digitos = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i;
        // At most 10 digits keeps stoll from overflowing: "9999999999" is parsed and then fails
        // the 32-bit range. A trailing comma also ends here, because no digit follows it.
        if (i == digitos || i - digitos > 10) return false;
        const long long x = std::stoll(t.substr(inicio, i - inicio));
        if (x < INT32_MIN || x > INT32_MAX) return false;
        l.push_back(std::int32_t(x));
        espacios();
        if (i == t.size()) return true;
        if (t[i] != ',') return false;
        ++i;
    }
}

const char* queEs(Tipo t) {
    switch (t) {
    case Tipo::Entero:
        return "un número entero";
    case Tipo::Importe:
        return "un número";
    case Tipo::Texto:
        return "un texto";
    case Tipo::Fecha:
        return "una fecha";
    case Tipo::ListaEnteros:
        return "una lista de números enteros";
    case Tipo::Condicion:
        return "verdadero o falso";
    case Tipo::Orden:
        return "uno de sus órdenes";
    }
    return "";
}

} // namespace

const Value& Valores::valor(const std::string& nombre) const {
    auto it = valores_.find(nombre);
    // Reading a value that was not given is a logic_error, not a Rechazo, so construye does not
    // reword it. Builders must ask tiene before they read an optional value.
    if (it == valores_.end()) throw std::logic_error("Parameter not given: " + nombre);
    return it->second;
}

bool Valores::tiene(const std::string& nombre) const {
    return valores_.count(nombre) || listas_.count(nombre);
}
std::int32_t Valores::entero(const std::string& nombre) const {
    return std::int32_t(valor(nombre).asInt());
}
double Valores::importe(const std::string& nombre) const {
    return valor(nombre).asDouble();
}
const std::string& Valores::texto(const std::string& nombre) const {
    const Value& v = valor(nombre);
    return std::get<std::string>(v.variant());
}
DateTime Valores::fecha(const std::string& nombre) const {
    return valor(nombre).asDateTime();
}
const std::vector<std::int32_t>& Valores::lista(const std::string& nombre) const {
    // Static, so that the reference returned for a list not given stays valid after the call.
    static const std::vector<std::int32_t> vacia;
    auto it = listas_.find(nombre);
    return it == listas_.end() ? vacia : it->second;
}
bool Valores::condicion(const std::string& nombre) const {
    auto it = valores_.find(nombre);
    return it != valores_.end() && it->second.asBool();
}
const std::string& Valores::orden(const std::string& nombre) const {
    return texto(nombre);
}

std::string Sentencia::liga(const std::string& nombre, Value v) {
    // A name already bound keeps its single entry and takes the new value, so a text can use the
    // same parameter in several places.
    for (auto& p : valores)
        if (p.name == nombre) {
            p.value = std::move(v);
            return ":" + nombre;
        }
    valores.push_back({nombre, std::move(v)});
    return ":" + nombre;
}

std::string Sentencia::lista(const std::string& nombre, const std::vector<std::int32_t>& numeros) {
    // Without this, an empty list would give "IN ()", which is not valid SQL. With {3, 7} and the
    // name CANAL the result is ":CANAL_1, :CANAL_2".
    if (numeros.empty()) return liga(nombre + "_1", Value(std::int32_t(-1)));
    std::string t;
    for (std::size_t i = 0; i < numeros.size(); ++i) {
        if (i) t += ", ";
        t += liga(nombre + "_" + std::to_string(i + 1), Value(numeros[i]));
    }
    return t;
}

std::string Sentencia::traza() const {
    // The values travel bound: the trace shows where, not what.
    return sql;
}

std::string CuentaDeRango(const std::string& cuenta, char relleno) {
    std::string c = cuenta;
    while (!c.empty() && c.front() == ' ')
        c.erase(c.begin());
    while (!c.empty() && c.back() == ' ')
        c.pop_back();
    // The length is checked before resize, which would otherwise cut a longer account silently.
    // "43" becomes 4300000000 with '0' and 4399999999 with '9'.
    const bool digitos =
        !c.empty() && c.size() <= 10 &&
        std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!digitos) throw Rechazo("'" + cuenta + "' no es una cuenta");
    c.resize(10, relleno);
    return c;
}

std::vector<Sentencia> construye(const MiembroConsultas& m, const Contexto& sesion,
                                 const std::vector<Value>& args) {
    auto rechaza = [&](const std::string& porque) -> Rechazo {
        return Rechazo(m.nombre + ": " + porque);
    };
    if (args.empty() || args[0].type() != ValueType::Text)
        throw rechaza("falta el nombre de la consulta");
    const std::string& nombre = args[0].asString();
    if (!esNombre(nombre))
        throw rechaza("sólo admite el nombre de una de sus consultas, nunca el texto de una "
                      "sentencia");
    // Names are compared without regard to case. There is no early exit, so of two names equal but
    // for case the later one would win.
    const ConsultaNombrada* c = nullptr;
    for (const auto& k : m.consultas)
        if (mayusculas(k.nombre) == mayusculas(nombre)) c = &k;
    if (!c) throw rechaza("no tiene ninguna consulta llamada '" + nombre + "'");
    // The statement's name plus complete pairs makes an odd count; an even one means a parameter
    // without its value.
    if (args.size() % 2 == 0)
        throw rechaza("cada parámetro de la consulta " + c->nombre + " va seguido de su valor");

    // A copy, because an administration session may replace the company for this call alone.
    Contexto ctx = sesion;
    Valores valores;
    std::vector<std::string> vistos;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i].type() != ValueType::Text || !esNombre(args[i].asString()))
            throw rechaza("un parámetro de la consulta " + c->nombre + " no tiene nombre");
        const std::string p = mayusculas(args[i].asString());
        const Value& v = args[i + 1];
        // Repeats are refused rather than letting the last one win. The check comes before the
        // null test, so a name sent first with null cannot be sent again.
        if (std::find(vistos.begin(), vistos.end(), p) != vistos.end())
            throw rechaza("el parámetro " + p + " se ha dado dos veces");
        vistos.push_back(p);
        if (p == "EMPRESA") {
            std::int32_t e = 0;
            if (!entero32(v, e)) throw rechaza("EMPRESA ha de ser un número entero");
            // A user session may name its own company but no other. A null EMPRESA is refused
            // above, unlike other null parameters.
            if (sesion.administracion)
                ctx.empresa = e;
            else if (e != sesion.empresa)
                throw rechaza("la empresa " + std::to_string(e) + " no es la de esta sesión");
            continue;
        }
        const Parametro* d = nullptr;
        // The received name is in upper case by now, so parameters must be declared in upper case
        // or they will not be found.
        for (const auto& k : c->parametros)
            if (k.nombre == p) d = &k;
        if (!d) throw rechaza("la consulta " + c->nombre + " no tiene el parámetro " + p);
        // Null means not given: an optional parameter is left out, and a required one fails the
        // check after the loop.
        if (v.isNull()) continue;
        const std::string malTipo = "el parámetro " + p + " ha de ser " + queEs(d->tipo);
        switch (d->tipo) {
        case Tipo::Entero: {
            std::int32_t n = 0;
            if (!entero32(v, n)) throw rechaza(malTipo);
            valores.pon(p, Value(n));
            break;
        }
        case Tipo::Importe:
            if (!esNumero(v) || !std::isfinite(v.asDouble())) throw rechaza(malTipo);
            valores.pon(p, Value(v.asDouble()));
            break;
        case Tipo::Texto:
            if (v.type() != ValueType::Text || v.asString().size() > 255) throw rechaza(malTipo);
            valores.pon(p, v);
            break;
        case Tipo::Fecha:
            if (v.type() != ValueType::DateTime || !v.asDateTime().isValid())
                throw rechaza(malTipo);
            valores.pon(p, v);
            break;
        case Tipo::ListaEnteros: {
            std::vector<std::int32_t> l;
            if (!listaEnteros(v, l)) throw rechaza(malTipo);
            valores.pon(p, std::move(l));
            break;
        }
        case Tipo::Condicion: {
            // Conditions arrive as a boolean or as 0 or 1; both end up stored as a boolean, which
            // is what condicion reads.
            std::int32_t n = 0;
            if (v.type() == ValueType::Bool)
                valores.pon(p, v);
            else if (entero32(v, n) && (n == 0 || n == 1))
                valores.pon(p, Value(n == 1));
            else
                throw rechaza(malTipo);
            break;
        }
        case Tipo::Orden: {
            if (v.type() != ValueType::Text) throw rechaza(malTipo);
            // Compared in upper case, so the declared orders must be in upper case too. The
            // upper-case form is what the builder receives.
            const std::string o = mayusculas(v.asString());
            if (std::find(d->ordenes.begin(), d->ordenes.end(), o) == d->ordenes.end())
                throw rechaza(malTipo);
            valores.pon(p, Value(o));
            break;
        }
        }
    }
    // Conditions are exempt even if not declared optional, because an absent one reads as false.
    for (const auto& d : c->parametros)
        if (!d.opcional && d.tipo != Tipo::Condicion && !valores.tiene(d.nombre))
            throw rechaza("falta el valor del parámetro " + d.nombre + " de la consulta " +
                          c->nombre);
    // Builders can refuse a value too, as CuentaDeRango does with "43x". The refusal is thrown
    // again with the member's name in front.
    try {
        return c->construye(ctx, valores);
    } catch (const Rechazo& e) {
        throw rechaza(e.what());
    }
}

} // namespace valmo::consultas
