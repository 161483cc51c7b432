#pragma once
// TServidorVALMO: the main remote module, one per client connection. It keeps
// the session (who logged in, to which company), hands out child modules,
// answers the members of IServidorVALMO and serves its providers.
//
// Members reachable before login: DetectaCliente, PideConexion, ValidaUsuario,
// ValidaAdministrador, DespideCliente, and the provider prEmpresas.
// ValidaAdministrador(Usuario, Clave_Encr): the client's administration entry;
// Clave_Encr is EncriptaClave of the upper-cased password, checked against the
// server's setting; success gives an administration session.
// HacerCopia(): runs the server's backup script; fails when no copy was made.

#include "server/ModuloRemoto.h"
#include "server/ProveedorServidor.h"
#include "server/fb/Database.h"
#include "shared/Protocol.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace valmo::server {

class ContextoServidor;
class CursorServidor;

struct EstadoSesion {
    std::uint64_t id = 0;
    bool ClienteDetectado = false;
    bool UsuarioValidado = false; // gates the permission query
    bool iniciada = false;        // logged in: every member and provider answers
    bool administracion = false;  // the administration entry
    int EmpresaSesion = 0;
    std::string UsuarioSesion;
    std::string ClaveSesion;
    // The identity ValidaUsuario checked; the session stays bound to it.
    int empresaValidada = 0;
    std::string usuarioValidado;
};

class ModuloHijo;

class TServidorVALMO : public ModuloRemoto {
public:
    explicit TServidorVALMO(ContextoServidor& ctx);
    ~TServidorVALMO() override; // rolls back a transaction the session left open

    // One request of the client, one reply (an ErrorReply for any failure).
    proto::Message atiende(const proto::Message& peticion);

    const EstadoSesion& sesion() const { return sesion_; }
    ContextoServidor& contexto() { return ctx_; }
    // The session's write transaction while it is inside a save, else null.
    std::shared_ptr<db::Transaction> transaccionEscritura() const;
    // The attachment this session reads through outside a save, and writes its own
    // short transactions (login key upgrade, key change) on: the shared one is left
    // to the write transaction.
    db::Database& dbLectura();
    // The attachment of the database user for installed statements.
    BaseConsulta dbConsulta();
    // The client's address, for slowing repeated failed logins from it.
    void direccion(std::string d) { direccion_ = std::move(d); }

    // Member bodies, callable directly by tests.
    void ValidaUsuario(const Value& idEmpresa, const Value& usuario, const Value& clave);
    void ValidaAdministrador(const Value& usuario, const Value& clave);
    void CambiaClave(const Value& idEmpresa, const Value& usr, const Value& oldKey,
                     const Value& newKey, const Value& comprueba);
    void ComienzaTransaccion();
    void AplicarCambios();
    void DeshacerCambios();

private:
    proto::Message llama(const proto::CallRequest& r);
    proto::Message registros(const proto::GetRecordsRequest& r);
    proto::Message aplica(const proto::ApplyUpdatesRequest& r);
    ModuloRemoto& modulo(std::int32_t instancia);
    Value creaHijo(std::unique_ptr<ModuloHijo> hijo);
    void declaraMiembros();
    void declaraProveedores();
    void declaraEmpresa(bool todas);
    void exigeSesion() const;
    void rellenaClaveSMTP(proto::DataPacket& paquete);
    void cierraCursoresDeEscritura();

    ContextoServidor& ctx_;
    std::unique_ptr<db::Database> lectura_; // outlives the cursors below
    std::unique_ptr<db::Database> consulta_;
    std::string direccion_ = "local";
    EstadoSesion sesion_;
    std::map<std::int32_t, std::unique_ptr<ModuloHijo>> hijos_;
    std::int32_t siguienteHijo_ = 1;
    struct Cursor {
        std::unique_ptr<CursorServidor> cursor;
        bool enEscritura = false;
    };
    std::map<std::uint32_t, Cursor> cursores_;
    std::uint32_t siguienteCursor_ = 1;
};

} // namespace valmo::server
