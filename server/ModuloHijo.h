#pragma once
// The child modules a client's shared connections reach: a new instance on
// every read of the main module's property of that name, with providers and
// installed statements of its own. Their providers and members are declared by
// the subsystems that use them, in the constructor of each class.

#include "server/ModuloRemoto.h"
#include "server/consultas/ConsultaNombrada.h"
#include "server/fb/Database.h"

#include <memory>
#include <string>
#include <vector>

namespace valmo::server {

// What the child modules' declarations share: the policy of a provider that applies no
// changes, and the keys of an invoice and of a journal entry.
inline Politica lectura() {
    Politica p;
    p.soloLectura = true;
    return p;
}
inline const std::vector<std::string> kClaveFactura = {"ID_EMPRESA", "ID_EJERCICIO", "ID_CANAL",
                                                       "ID_FACTURA"};
inline const std::vector<std::string> kClaveAsiento = {"ID_EMPRESA", "ID_EJERCICIO", "ID_CANAL",
                                                       "ASIENTONO"};

class TServidorVALMO;

// The company a session's named statements and fixed statements are bound to, as the
// statements see it (an administration session names its company).
consultas::Contexto contextoConsultas(const TServidorVALMO& principal);
// Installs on `modulo`'s providers the named statement a call of `m` asks for (nothing
// when it is refused) and answers its texts, for the client's trace files.
Value instalaConsulta(const consultas::MiembroConsultas& m, ModuloRemoto& modulo,
                      TServidorVALMO& principal, const Argumentos& args);

class ModuloHijo : public ModuloRemoto {
public:
    ModuloHijo(std::string nombre, TServidorVALMO& principal)
        : ModuloRemoto(std::move(nombre)), principal_(principal) {}

protected:
    // A provider of this instance (see Politica for what a session may do with it).
    void declara(DefProveedor def);
    // Members that install named statements on this instance's providers.
    void declaraConsultas(std::vector<consultas::MiembroConsultas> miembros);
    // Installs the server's own `sql` on a provider of this instance.
    void instala(const std::string& proveedor, const std::string& sql,
                 std::vector<proto::NamedValue> fijos = {});
    // Runs `sql` (an EXECUTE PROCEDURE with "?" parameters): in the session's write
    // transaction when it is inside a save (undone alone when it fails, inside a
    // savepoint), else in a short write transaction of its own under the one-writer lock.
    // A procedure's own refusal comes back with its text alone.
    void ejecuta(const std::string& sql, const std::vector<Value>& args);
    // The company argument of a member that writes: it must be the session's company
    // (any company for an administration session); anything else is refused.
    Value empresaDeSesion(const Value& empresa) const;
    // An argument that must be a whole number; anything else is refused.
    static Value entero(const Value& v, const char* nombre);
    // The database, and the caller's write transaction while it is inside a save
    // (null otherwise): members that write use it, so that their changes belong to
    // the caller's server transaction.
    db::Database& db();
    std::shared_ptr<db::Transaction> transaccionEscritura();

    TServidorVALMO& principal_;
};

class TDMContabilidad : public ModuloHijo {
public:
    explicit TDMContabilidad(TServidorVALMO& p);
};
class TDMCartera : public ModuloHijo {
public:
    explicit TDMCartera(TServidorVALMO& p);
};
class TDMFacturacion : public ModuloHijo {
public:
    explicit TDMFacturacion(TServidorVALMO& p);
};
class TDMPromociones : public ModuloHijo {
public:
    explicit TDMPromociones(TServidorVALMO& p);
};
class TDMPresupuestos : public ModuloHijo {
public:
    explicit TDMPresupuestos(TServidorVALMO& p);
};

} // namespace valmo::server
