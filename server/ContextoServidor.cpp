#include "server/ContextoServidor.h"

#include "server/CopiaSeguridad.h"
#include "server/fb/Schema.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace valmo::server {

TransaccionBD::TransaccionBD(db::Database& db)
    : tx(std::make_shared<db::Transaction>(
          db, db::TxOptions{false, db::Isolation::ReadCommitted, 10})) {}

bool conexionPerdida(const std::exception& e) {
    auto* d = dynamic_cast<const db::Error*>(&e);
    if (!d) return false;
    for (long c : {335544721L /* network error */, 335544726L /* read */, 335544727L /* write */,
                   335544741L /* lost connection */, 335544528L /* shutdown */,
                   335544856L /* attachment shut down */})
        if (d->has(c)) return true;
    return false;
}

ContextoServidor::ContextoServidor(ServerSettings a)
    : ajustes(std::move(a)), carpetaPrograma(QCoreApplication::applicationDirPath()),
      transaccion([this]() -> std::unique_ptr<TransaccionEscritura> {
          // As the server always did: a transaction that cannot start on a lost
          // connection starts on a new one (the lock takes one more try).
          try {
              return std::make_unique<TransaccionBD>(db());
          } catch (const std::exception& e) {
              if (conexionPerdida(e)) reconectaSiPerdida();
              throw;
          }
      }) {}

ContextoServidor::~ContextoServidor() = default;

db::ConnectParams ContextoServidor::parametrosBD() const {
    db::ConnectParams p;
    p.database = ajustes.rutaBaseDatos().toStdString();
    p.user = ajustes.usuarioBD.toStdString();
    p.password = ajustes.claveBD.toStdString();
    return p;
}

void ContextoServidor::conecta() {
    auto params = parametrosBD();
    bool embebida = ajustes.baseDatos.isEmpty();
    if (embebida) QDir().mkpath(ajustes.carpetaDatos);
    std::filesystem::path scripts =
        ajustes.carpetaScripts.isEmpty()
            ? db::Schema::defaultScriptDir()
            : std::filesystem::path(ajustes.carpetaScripts.toStdString());
    db::Schema::ensure(params, scripts);
    std::lock_guard lk(dbMutex_);
    db_ = db::Database::attach(params);
    try {
        leeConfiguracion();
    } catch (const std::exception& e) {
        // No configuration row: no backup at close.
        std::fprintf(stderr, "Servidor VALMO: CONFIGURACION not read: %s\n", e.what());
    }
}

db::Database& ContextoServidor::db() {
    // Attached once for the life of the process; sessions hold references to it.
    std::lock_guard lk(dbMutex_);
    if (!db_) throw std::runtime_error("The database is not connected");
    return *db_;
}

void ContextoServidor::reconectaSiPerdida() {
    std::lock_guard lk(dbMutex_);
    if (db_) {
        try {
            db::Transaction tr(*db_, db::TxOptions{true, db::Isolation::ReadCommitted, 0});
            db::queryValue(tr, "SELECT 1 FROM RDB$DATABASE");
            return; // still alive
        } catch (const std::exception& e) {
            if (!conexionPerdida(e)) return;
        }
    }
    auto nueva = db::Database::attach(parametrosBD());
    if (db_) anteriores_.push_back(std::move(db_));
    db_ = std::move(nueva);
}

void ContextoServidor::leeConfiguracion() {
    db::Transaction tr(*db_, db::TxOptions{true, db::Isolation::ReadCommitted, 0});
    Value v = db::queryValue(tr, "SELECT COPIA_SEG FROM CONFIGURACION");
    int copia = 0;
    try {
        copia = v.isNull() ? 0 : int(v.asInt());
    } catch (...) {
        copia = 0;
    }
    copiaAlSalir_ = copia;
    tr.commit();
}

bool ContextoServidor::hacerCopia() {
    return EjecutaCopiaBD(carpetaPrograma, ajustes.carpetaDatos);
}

} // namespace valmo::server
