/*
 * Gives the child modules their shared means of installing SQL on providers and of running
 * procedures that write. Named statements are built by consultas from the session's company and
 * the call's arguments, then installed on the module's providers. ejecuta joins the session's open
 * save or opens a short transaction through GestorTransaccion, and turns a procedure's refusal
 * into plain text. Argument checks refuse bad numbers and other companies' data.
 */
#include "server/ModuloHijo.h"

#include "server/ContextoServidor.h"
#include "server/ServidorVALMO.h"

#include <climits>
#include <stdexcept>
#include <string>

namespace valmo::server {

void ModuloHijo::declara(DefProveedor def) {
    declaraProveedor(creaProveedor(def));
}

// An administration session gets company 0 here, and the administracion flag tells the statements
// so; any other session is bound to its validated company, whatever the client sends.
consultas::Contexto contextoConsultas(const TServidorVALMO& principal) {
    const EstadoSesion& s = principal.sesion();
    consultas::Contexto c;
    c.administracion = s.administracion;
    c.empresa = s.administracion ? 0 : s.empresaValidada;
    return c;
}

Value instalaConsulta(const consultas::MiembroConsultas& m, ModuloRemoto& modulo,
                      TServidorVALMO& principal, const Argumentos& args) {
    // Every statement is built before any is installed: a refusal installs nothing.
    const std::vector<consultas::Sentencia> sentencias =
        consultas::construye(m, contextoConsultas(principal), args);
    std::string trazas;
    // Statements and providers are paired by position, stopping at the shorter list. Traces are
    // joined with the separator between them, none before the first.
    for (std::size_t i = 0; i < sentencias.size() && i < m.proveedores.size(); ++i) {
        ProveedorServidor* p = modulo.proveedor(m.proveedores[i]);
        if (!p) throw std::logic_error("Provider not declared: " + m.proveedores[i]);
        p->instala(principal.dbConsulta(), sentencias[i].sql, sentencias[i].valores, true);
        if (i) trazas += consultas::kSeparadorTrazas;
        trazas += sentencias[i].traza();
    }
    return Value(trazas);
}

void ModuloHijo::declaraConsultas(std::vector<consultas::MiembroConsultas> miembros) {
    for (auto& m : miembros) {
        // The definition moves into a shared_ptr because the lambda outlives the vector and
        // std::function needs a copyable capture. The name is then read through def, as m has been
        // moved from.
        auto def = std::make_shared<const consultas::MiembroConsultas>(std::move(m));
        declaraMiembro(def->nombre, [this, def](const Argumentos& a) {
            return instalaConsulta(*def, *this, principal_, a);
        });
    }
}

void ModuloHijo::instala(const std::string& proveedor, const std::string& sql,
                         std::vector<proto::NamedValue> fijos) {
    // An unknown provider is a mistake in the module's declarations, not in the client's call,
    // hence logic_error.
    ProveedorServidor* p = this->proveedor(proveedor);
    if (!p) throw std::logic_error("Provider not declared: " + proveedor);
    p->instala(principal_.dbConsulta(), sql, std::move(fijos));
}

namespace {

// The engine reports a PSQL exception as its name, its text and where it was raised; the
// client shows the text alone.
[[noreturn]] void relanza(const db::Error& e) {
    constexpr long iscExcept = 335544517;
    // Takes the line after the exception's name, without its leading dash:
    // "E_FACTURACION\n-Factura cerrada\n-At procedure" gives "Factura cerrada". Errors of another
    // kind, or with none of the three names, go on as db::Error.
    if (e.has(iscExcept)) {
        std::string t = e.what();
        auto nombre = t.find("E_CONTABILIDAD");
        if (nombre == std::string::npos) nombre = t.find("E_FACTURACION");
        if (nombre == std::string::npos) nombre = t.find("E_PRESUPUESTO");
        if (nombre != std::string::npos) {
            auto inicio = t.find('\n', nombre);
            if (inicio != std::string::npos) {
                ++inicio;
                if (inicio < t.size() && t[inicio] == '-') ++inicio;
                auto fin = t.find('\n', inicio);
                throw std::runtime_error(
                    t.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio));
            }
        }
    }
    throw e;
}

} // namespace

void ModuloHijo::ejecuta(const std::string& sql, const std::vector<Value>& args) {
    auto& gestor = principal_.contexto().transaccion;
    const auto sesion = principal_.sesion().id;
    try {
        // A session inside a save must take this branch: comienza would make it wait for its own
        // transaction until the wait ran out. Nothing is committed here; the change stands or
        // falls with the save.
        if (auto tx = transaccionEscritura()) {
            db::Database& base = tx->database();
            base.executeImmediate(*tx, "SAVEPOINT VALMO_MIEMBRO");
            try {
                db::execute(*tx, sql, args);
            } catch (...) {
                // Undoes this call alone, keeping the save's earlier changes. Rolling back to a
                // savepoint leaves it in place, so it is released afterwards.
                base.executeImmediate(*tx, "ROLLBACK TO SAVEPOINT VALMO_MIEMBRO");
                base.executeImmediate(*tx, "RELEASE SAVEPOINT VALMO_MIEMBRO ONLY");
                throw;
            }
            base.executeImmediate(*tx, "RELEASE SAVEPOINT VALMO_MIEMBRO ONLY");
            return;
        }
        // Outside the inner try: if the wait for the lock fails, there is nothing to abandon.
        gestor.comienza(sesion);
        try {
            db::execute(*transaccionEscritura(), sql, args);
            gestor.aplica(sesion);
        } catch (...) {
            // Frees the slot when the procedure failed. If aplica itself failed, termina has
            // already rolled back and freed it, and this does nothing.
            gestor.abandona(sesion);
            throw;
        }
    } catch (const db::Error& e) {
        relanza(e);
    }
}

// Accepts whole numbers within 32 bits, as number or text. "12" passes; "12a" is refused because
// only 2 of its 3 characters were read, and 3.5 because it differs from its truncation, 3. Null,
// empty text and failed conversions all end in the same refusal.
Value ModuloHijo::entero(const Value& v, const char* nombre) {
    try {
        if (!v.isNull()) {
            if (v.type() == ValueType::Text) {
                const std::string& t = v.asString();
                std::size_t usados = 0;
                long n = std::stol(t, &usados);
                if (usados == t.size() && n >= INT32_MIN && n <= INT32_MAX)
                    return Value(std::int32_t(n));
            } else if (v.type() != ValueType::Double ||
                       v.asDouble() == double(std::int64_t(v.asDouble()))) {
                std::int64_t n = v.asInt();
                if (n >= INT32_MIN && n <= INT32_MAX) return Value(std::int32_t(n));
            }
        }
    } catch (...) {
    }
    throw std::runtime_error(std::string("El argumento ") + nombre + " ha de ser un número entero");
}

// Returns the company as a checked 32-bit integer, so callers should bind this result rather than
// the raw argument. The number is validated even for administration sessions, which skip only the
// comparison.
Value ModuloHijo::empresaDeSesion(const Value& empresa) const {
    Value e = entero(empresa, "EmpresaNo");
    const EstadoSesion& s = principal_.sesion();
    if (!s.administracion && e.asInt() != s.empresaValidada)
        throw std::runtime_error("La empresa " + std::to_string(e.asInt()) +
                                 " no es la de esta sesión");
    return e;
}

db::Database& ModuloHijo::db() {
    return principal_.contexto().db();
}

// Null means the session is not inside a save; ejecuta chooses its branch by this.
std::shared_ptr<db::Transaction> ModuloHijo::transaccionEscritura() {
    return principal_.transaccionEscritura();
}

} // namespace valmo::server
