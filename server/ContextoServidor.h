#pragma once
// What every session of the server process shares: settings, the one database
// connection, the write transaction and the connection bookkeeping.

#include "server/ConexionesServidor.h"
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
    // Runs the backup script; false when there is none.
    bool hacerCopia();

    std::uint64_t nuevaSesion() { return siguienteSesion_++; }

    // Failed logins slow the next attempt from the same address.
    void esperaIntento(const std::string& direccion);
    void intentoFallido(const std::string& direccion);
    void intentoCorrecto(const std::string& direccion);

    const ServerSettings ajustes;
    QString carpetaPrograma;
    ConexionesServidor conexiones;
    GestorTransaccion transaccion;

private:
    void creaUsuarioConsulta();

    std::unique_ptr<db::Database> db_;
    std::string claveConsulta_;
    struct Intentos {
        int fallos = 0;
        std::chrono::steady_clock::time_point siguiente{};
    };
    std::mutex intentosMutex_;
    std::map<std::string, Intentos> intentos_;
    std::vector<std::unique_ptr<db::Database>> anteriores_;
    std::mutex dbMutex_;
    std::atomic<int> copiaAlSalir_{0};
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
