#pragma once
// Named statements: a member installs a statement by its name and typed values, never
// by text. Each is the server's own template; values are bound, lists of whole numbers
// bind each number, optional conditions are switched on by a parameter and sort orders
// come from a fixed list. The session's company is bound by the server.
//
// A call's arguments: the statement's name, then pairs of parameter name and value.
// A list of whole numbers travels as one text ("1, 2, 3").

#include "shared/DataPacket.h"
#include "shared/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace valmo::consultas {

enum class Tipo {
    Entero,       // a whole number
    Importe,      // any number
    Texto,        // a text
    Fecha,        // a date
    ListaEnteros, // whole numbers, each bound on its own
    Condicion,    // true switches a condition on (always optional)
    Orden         // one of a fixed list of sort orders
};

struct Parametro {
    std::string nombre;
    Tipo tipo = Tipo::Entero;
    bool opcional = false;
    std::vector<std::string> ordenes; // Orden: the only values
};

// A call refused: nothing was installed.
class Rechazo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values of one call, checked against the statement's parameters.
class Valores {
public:
    bool tiene(const std::string& nombre) const;
    std::int32_t entero(const std::string& nombre) const;
    double importe(const std::string& nombre) const;
    const std::string& texto(const std::string& nombre) const;
    DateTime fecha(const std::string& nombre) const;
    const std::vector<std::int32_t>& lista(const std::string& nombre) const;
    bool condicion(const std::string& nombre) const; // false when not given
    const std::string& orden(const std::string& nombre) const;

    void pon(const std::string& nombre, Value v) { valores_[nombre] = std::move(v); }
    void pon(const std::string& nombre, std::vector<std::int32_t> l) {
        listas_[nombre] = std::move(l);
    }

private:
    const Value& valor(const std::string& nombre) const;
    std::map<std::string, Value> valores_;
    std::map<std::string, std::vector<std::int32_t>> listas_;
};

// A statement as built: its text with ":NAME" parameters and the value of each.
struct Sentencia {
    std::string sql;
    std::vector<proto::NamedValue> valores;

    // Binds `v` as `nombre` and gives ":nombre" for the text.
    std::string liga(const std::string& nombre, Value v);
    // Binds each number as nombre_1, nombre_2 ... and gives them joined with ", ". An
    // empty list binds -1, which no channel, centre or company has.
    std::string lista(const std::string& nombre, const std::vector<std::int32_t>& numeros);
    // The text as the trace file keeps it: the statement with its parameters.
    std::string traza() const;
};

// What the server fixes for a call: the session's company.
struct Contexto {
    std::int32_t empresa = 0;
    bool administracion = false; // an administration session names the company (EMPRESA)
};

struct ConsultaNombrada {
    std::string nombre;
    std::vector<Parametro> parametros;
    // One statement for each provider of the member, in the member's order.
    std::function<std::vector<Sentencia>(const Contexto&, const Valores&)> construye;
};

// A member that installs named statements on its providers.
struct MiembroConsultas {
    std::string nombre;
    std::vector<std::string> proveedores;
    std::vector<ConsultaNombrada> consultas; // none yet: every call is refused
};

// Separates the texts of a member that installs more than one statement.
inline constexpr char kSeparadorTrazas = '\f';

// Checks a call and builds its statements (Rechazo, naming the member, for anything
// that is not one of its statements with the values it takes). `EMPRESA` names the
// company in an administration session; in a user session it must be the session's.
std::vector<Sentencia> construye(const MiembroConsultas& m, const Contexto& ctx,
                                 const std::vector<Value>& argumentos);

// An account bound of a range as 10 digits: the first filled with '0', the last with
// '9'. Rechazo unless the text is 1 to 10 digits.
std::string CuentaDeRango(const std::string& cuenta, char relleno);

} // namespace valmo::consultas
