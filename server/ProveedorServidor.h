#pragma once
// A provider as the server's modules publish it: a name, what a session may do
// with it, and the provider engine underneath.

#include "server/fb/Database.h"
#include "server/provider/Provider.h"
#include "shared/Protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace valmo::server {

struct Politica {
    bool antesDeLogin = false;             // reachable before the session has logged in
    bool soloLectura = false;              // never applies changes
    bool escrituraAdministracion = false;  // applies changes only for an administration session
    bool altasBajasAdministracion = false; // inserts and deletes only for an administration session
    bool empresaDeSesion = true;           // the company parameter comes from the session
    bool ocultaClave = false;              // CLAVE is never served, and is stored hashed
};

// The attachment of the database user installed statements run as
// (TServidorVALMO::dbConsulta): a type of its own, so that no other attachment
// can be handed to them by mistake.
struct BaseConsulta {
    db::Database& db;
};

// Rows still to be served of an open statement.
class CursorServidor {
public:
    virtual ~CursorServidor() = default;
    // The next `filas` rows (kAllRows: all that remain); `quedan` tells whether more remain.
    virtual proto::DataPacket siguiente(std::int32_t filas, bool& quedan) = 0;
};

struct Lectura {
    proto::DataPacket paquete;
    std::unique_ptr<CursorServidor> resto; // null when every row was served
};

class ProveedorServidor {
public:
    ProveedorServidor(std::string nombre, Politica politica)
        : nombre_(std::move(nombre)), politica_(politica) {}
    virtual ~ProveedorServidor() = default;

    const std::string& nombre() const { return nombre_; }
    const Politica& politica() const { return politica_; }

    // Runs the statement. `escritura` is the session's own write transaction
    // when it is inside a save (it then sees its own changes), else null: the
    // rows are read in a read-only read-committed transaction of their own.
    // A statement the client installed runs on `consulta` (the attachment of the
    // database user for installed statements), never in `escritura`.
    virtual Lectura abre(db::Database& db, const std::function<BaseConsulta()>& consulta,
                         std::shared_ptr<db::Transaction> escritura,
                         const std::vector<proto::NamedValue>& params, std::int32_t filas) = 0;
    // `ambito`: the rows the session may change (null: any).
    // The delta's rows are read one at a time (`filas`).
    virtual proto::ApplyUpdatesReply aplica(db::Transaction& tr,
                                            const std::vector<proto::FieldDef>& campos,
                                            const provider::DeltaRows& filas,
                                            std::int32_t maxErrores,
                                            const provider::RowScope* ambito) = 0;
    // Makes `sql` the provider's statement for this module instance and prepares
    // it on `consulta`; it must be one SELECT. Throws when it does not prepare or
    // is refused. `fijos` are parameters the server binds on every open, over what
    // the client sends. `propia`: the server's own text (a named statement); a provider
    // that applies nothing prepares it when it opens.
    virtual void instala(BaseConsulta consulta, const std::string& sql,
                         std::vector<proto::NamedValue> fijos = {}, bool propia = false) = 0;

private:
    std::string nombre_;
    Politica politica_;
};

} // namespace valmo::server

namespace valmo::server {

// A provider as a module declares it.
struct DefProveedor {
    DefProveedor() = default;
    DefProveedor(std::string nombre, std::string sql, std::string tabla = {},
                 std::vector<std::string> claves = {}, Politica politica = {})
        : nombre(std::move(nombre)), sql(std::move(sql)), tabla(std::move(tabla)),
          claves(std::move(claves)), politica(politica) {}

    std::string nombre;
    std::string sql;                 // its own statement (":NAME" parameters)
    std::string tabla;               // the table changes are applied to; empty: none
    std::vector<std::string> claves; // key fields of that table
    Politica politica;
    // Further limits, as the provider engine's ProviderDef names them.
    std::vector<std::string> columnas;       // the only columns written
    bool soloAltas = false;                  // rows are inserted only
    bool soloCambios = false;                // rows are changed only
    std::vector<std::string> tablasPosibles; // the update table follows the installed statement
    std::string tablaPadre;                  // a row whose parent is gone is deleted already
    std::vector<std::string> clavePadre;
    std::vector<std::pair<std::string, Value>> fijos; // values every applied row holds
};

// A provider over the provider engine.
std::unique_ptr<ProveedorServidor> creaProveedor(const DefProveedor& def);

} // namespace valmo::server
