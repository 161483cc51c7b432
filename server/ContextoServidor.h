#pragma once
// What every session of the server process shares: settings, the one database
// connection, the write transaction and the connection bookkeeping.

#include "server/ConexionesServidor.h"
#include "server/CopiaSeguridad.h"
#include "server/GestorTransaccion.h"
#include "server/ServerSettings.h"
#include "server/fb/Database.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace valmo::server {

class ContextoServidor {
public:
    explicit ContextoServidor(ServerSettings ajustes);
    ~ContextoServidor();

    // Creates or upgrades the database from the schema scripts, attaches to it
    // and reads CONFIGURACION.
    void conecta();
    db::Database& db();
    db::ConnectParams parametrosBD() const;
    // The database user installed statements run as, with the role VALMO_LECTURA.
    db::ConnectParams parametrosConsulta() const;
    // Grants the role SELECT on every table and view not named in TABLA_PRIVADA,
    // takes every right on those from the role, its user and PUBLIC, and gives the
    // role to the user. Run after the scripts, at every start.
    void concedeLectura();
    // When the shared connection was lost (the database server restarted, the
    // attachment was shut down), attaches again. Sessions still holding the old
    // one get its errors; it is kept until the process ends.
    void reconectaSiPerdida();

    // CopiaAlSalir := COPIA_SEG of CONFIGURACION.
    void leeConfiguracion();
    bool copiaAlSalir() const { return copiaAlSalir_.load() == 1; }
    // Runs the backup script and waits for it: made, or why not. One at a time.
    ResultadoCopia hacerCopia();
    AjustesCopia ajustesCopia() const;
    // With no session running (the network paused): lets go of the database,
    // restores `copia` in its place (beside it first, checked, then swapped) and
    // attaches again, to the restored one or, when it failed, to the old one.
    ResultadoCopia restaura(const QString& copia);
    // With no session running: moves the server to another database file, after
    // checking it opens; recorded in the settings. On failure it stays where it was.
    ResultadoCopia cambiaBaseDatos(const QString& ruta);

    std::uint64_t nuevaSesion() { return siguienteSesion_++; }

    // Failed logins slow the next attempts from the same address and for the same
    // user (`usuario` names it: company and name, or the administration entry).
    // A success clears its user's count only: the address keeps its own, which
    // fades after a quiet spell.
    void esperaIntento(const std::string& direccion, const std::string& usuario);
    void intentoFallido(const std::string& direccion, const std::string& usuario);
    void intentoCorrecto(const std::string& usuario);
    // The key of a user's count, and of the administration entry's.
    static std::string claveIntentos(int empresa, const std::string& usuario);
    static std::string claveIntentosAdministracion();

    // Changed only while no session runs (a change of database).
    ServerSettings ajustes;
    QString carpetaPrograma;
    ConexionesServidor conexiones;
    GestorTransaccion transaccion;

private:
    void creaUsuarioConsulta();
    void desconecta();

    std::unique_ptr<db::Database> db_;
    std::string claveConsulta_;
    struct Intentos {
        int fallos = 0;
        std::chrono::steady_clock::time_point siguiente{};
        std::chrono::steady_clock::time_point ultimo{}; // the last failure
    };
    Intentos* intentos(const std::string& clave, std::chrono::steady_clock::time_point ahora);
    std::mutex intentosMutex_;
    std::map<std::string, Intentos> intentos_;
    std::vector<std::unique_ptr<db::Database>> anteriores_;
    std::mutex dbMutex_;
    std::atomic<int> copiaAlSalir_{0};
    std::mutex copiaMutex_;
    std::atomic<std::uint64_t> siguienteSesion_{1};
};

// The pause before a login attempt after `fallos` failures in a row: none for the
// first few, then growing to a few seconds.
std::chrono::milliseconds esperaTrasFallos(int fallos);

// An engine error that says the connection itself is gone.
bool conexionPerdida(const std::exception& e);

// The write transaction on the shared connection.
class TransaccionBD : public TransaccionEscritura {
public:
    explicit TransaccionBD(db::Database& db);
    void commit() override { tx->commit(); }
    void rollback() override {
        if (tx->active()) tx->rollback();
    }
    std::shared_ptr<db::Transaction> tx;
};

} // namespace valmo::server
