#pragma once
// The one write transaction of the server. It belongs to the session that
// began it: only that session applies changes through it, commits or rolls it
// back, and when the session goes away (its client disconnects or dies) the
// transaction is rolled back, so no client can hold the others off for good.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace valmo::server {

class TransaccionEscritura {
public:
    virtual ~TransaccionEscritura() = default;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

class GestorTransaccion {
public:
    using Fabrica = std::function<std::unique_ptr<TransaccionEscritura>()>;

    // `ticks` waits of `tick` each, as the server window's one-second timer.
    explicit GestorTransaccion(Fabrica abre, int ticks = 10,
                               std::chrono::milliseconds tick = std::chrono::seconds(1));
    ~GestorTransaccion();

    // A transaction whose session has sent nothing for `limite` (outside its
    // requests) is rolled back; that session then hears why (caducada).
    // Zero: never. Starts a watcher thread the first time.
    void limitaInactividad(std::chrono::milliseconds limite);
    // The session is answering a request: its transaction is not idle meanwhile.
    void enUso(std::uint64_t sesion, bool dentro);
    // The session's save was rolled back for being idle and it has not been told
    // yet by a refusal of AplicarCambios (or started another save).
    bool caducada(std::uint64_t sesion) const;
    void olvidaCaducada(std::uint64_t sesion);

    // Starts the transaction for `sesion`, waiting while another one is open.
    // Still open after the wait: throws std::runtime_error whose message says
    // the transaction is in progress; nothing is started.
    void comienza(std::uint64_t sesion);
    // Commit / rollback; a session that does not own the transaction is refused.
    void aplica(std::uint64_t sesion);
    void deshace(std::uint64_t sesion);
    // The session is gone: roll back what it left open. Never throws.
    void abandona(std::uint64_t sesion);

    bool enCurso() const;
    bool esPropietario(std::uint64_t sesion) const;
    // The open transaction when `sesion` owns it, else nullptr. Only the owning
    // session's own thread uses it.
    TransaccionEscritura* de(std::uint64_t sesion) const;

    // What a session hears about its save rolled back for being idle.
    static const char* mensajeCaducada();

private:
    void termina(std::uint64_t sesion, bool confirmar);
    void vigila();

    Fabrica abre_;
    int ticks_;
    std::chrono::milliseconds tick_;
    mutable std::mutex m_;
    std::condition_variable libre_;
    std::unique_ptr<TransaccionEscritura> tx_;
    std::uint64_t propietario_ = 0;
    bool ocupado_ = false; // also covers the moment the transaction is being opened
    bool usando_ = false;  // the owner is answering a request
    std::chrono::steady_clock::time_point ultimoUso_{};
    std::chrono::milliseconds limite_{0};
    std::uint64_t caducada_ = 0;
    std::deque<std::uint64_t> cola_; // turns of the sessions waiting, oldest first
    std::uint64_t ultimoTurno_ = 0;
    std::thread vigilante_;
    bool fin_ = false;
    std::condition_variable aviso_;
};

} // namespace valmo::server
