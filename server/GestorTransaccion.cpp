/*
 * Lets one session at a time hold the server's write transaction. comienza queues for the slot and
 * opens the transaction, termina closes it for aplica, deshace and abandona, and a watcher thread
 * rolls back one left idle. All state is guarded by m_, but opening, commit and rollback run with
 * it released; ocupado_ stays true meanwhile, which keeps the next session out until the slot is
 * really free.
 */
#include "server/GestorTransaccion.h"

#include <algorithm>
#include <stdexcept>

namespace valmo::server {

GestorTransaccion::GestorTransaccion(Fabrica abre, int ticks, std::chrono::milliseconds tick)
    : abre_(std::move(abre)), ticks_(ticks), tick_(tick) {}

GestorTransaccion::~GestorTransaccion() {
    {
        // fin_ changes under the mutex so the watcher cannot miss it between its check and its
        // wait. The join must finish before the members the thread uses are destroyed.
        std::lock_guard lk(m_);
        fin_ = true;
    }
    aviso_.notify_all();
    if (vigilante_.joinable()) vigilante_.join();
}

const char* GestorTransaccion::mensajeCaducada() {
    return "La transacción se ha deshecho en el servidor porque llevaba demasiado tiempo sin "
           "actividad";
}

// The thread is started once and kept; a later limit of zero leaves it running but rolling nothing
// back. The notification makes it work out its step again from the new limit.
void GestorTransaccion::limitaInactividad(std::chrono::milliseconds limite) {
    std::lock_guard lk(m_);
    limite_ = limite;
    if (limite_.count() > 0 && !vigilante_.joinable())
        vigilante_ = std::thread([this] { vigila(); });
    aviso_.notify_all();
}

void GestorTransaccion::enUso(std::uint64_t sesion, bool dentro) {
    std::lock_guard lk(m_);
    if (!ocupado_ || propietario_ != sesion) return;
    usando_ = dentro;
    // Entering and leaving both restart the clock, so idle time counts from the end of the last
    // request, however long that request took.
    ultimoUso_ = std::chrono::steady_clock::now();
}

bool GestorTransaccion::caducada(std::uint64_t sesion) const {
    std::lock_guard lk(m_);
    // Zero in caducada_ means that no session is marked, so session 0 never matches.
    return sesion != 0 && caducada_ == sesion;
}

void GestorTransaccion::olvidaCaducada(std::uint64_t sesion) {
    std::lock_guard lk(m_);
    if (caducada_ == sesion) caducada_ = 0;
}

void GestorTransaccion::vigila() {
    std::unique_lock lk(m_);
    while (!fin_) {
        // Checks every quarter of the limit, kept between 50 ms and 1 s: a limit of 400 ms gives
        // 100 ms, one of 2 minutes gives 1 s.
        const auto paso = std::min<std::chrono::milliseconds>(
            std::max<std::chrono::milliseconds>(limite_ / 4, std::chrono::milliseconds(50)),
            std::chrono::seconds(1));
        aviso_.wait_for(lk, paso);
        if (fin_) break;
        if (limite_.count() <= 0 || !ocupado_ || !tx_ || usando_) continue;
        if (std::chrono::steady_clock::now() - ultimoUso_ < limite_) continue;
        // Idle too long: the transaction is taken from its session and rolled back.
        std::unique_ptr<TransaccionEscritura> tx = std::move(tx_);
        // Marked in the same locked step that takes tx_, so an aplica arriving during the rollback
        // finds no transaction and reports the expiry.
        caducada_ = propietario_;
        lk.unlock();
        try {
            tx->rollback();
        } catch (...) {
        }
        tx.reset();
        lk.lock();
        ocupado_ = false;
        propietario_ = 0;
        libre_.notify_all();
    }
}

void GestorTransaccion::comienza(std::uint64_t sesion) {
    std::unique_lock lk(m_);
    if (caducada_ == sesion) caducada_ = 0;
    // Waiters are served in turn: under steady traffic none waits out its ticks while
    // later ones go first.
    const std::uint64_t turno = ++ultimoTurno_;
    cola_.push_back(turno);
    // The wait lasts at most ticks_ times tick_, 10 s by default, and ends early only for the
    // front turn with the slot free. A session that already owns the transaction would wait for
    // itself here.
    const bool mio =
        libre_.wait_for(lk, tick_ * ticks_, [&] { return !ocupado_ && cola_.front() == turno; });
    // The turn leaves the queue whether or not it succeeded; one left at the front would block all
    // later ones.
    cola_.erase(std::find(cola_.begin(), cola_.end(), turno));
    if (!mio) {
        libre_.notify_all(); // the next in turn may be free to go
        throw std::runtime_error("A transaction is already in progress on the server");
    }
    // Reserves the slot before unlocking. Until tx_ is set, de gives nullptr, esPropietario is
    // false and the watcher passes by.
    ocupado_ = true;
    propietario_ = sesion;
    lk.unlock();
    std::unique_ptr<TransaccionEscritura> tx;
    try {
        tx = abre_();
    } catch (...) {
        // One more try, as a connection lost since the last call is restored
        // by the factory.
        try {
            tx = abre_();
        } catch (...) {
            lk.lock();
            ocupado_ = false;
            propietario_ = 0;
            libre_.notify_all();
            throw;
        }
    }
    lk.lock();
    tx_ = std::move(tx);
    usando_ = true; // the request that began it is still being answered
    ultimoUso_ = std::chrono::steady_clock::now();
}

void GestorTransaccion::termina(std::uint64_t sesion, bool confirmar) {
    std::unique_lock lk(m_);
    if (!ocupado_ || propietario_ != sesion || !tx_) {
        if (caducada_ == sesion) {
            // The expiry is told once; a second call gets the plain refusal.
            caducada_ = 0;
            throw std::runtime_error(mensajeCaducada());
        }
        throw std::runtime_error("No transaction of this session is in progress");
    }
    std::unique_ptr<TransaccionEscritura> tx = std::move(tx_);
    lk.unlock();
    std::exception_ptr error;
    try {
        if (confirmar)
            tx->commit();
        else
            tx->rollback();
    } catch (...) {
        // The error is kept rather than thrown at once, so the slot is freed and waiters are woken
        // first. A failed commit is followed by a rollback attempt whose own failure is ignored.
        error = std::current_exception();
        if (confirmar) {
            try {
                tx->rollback();
            } catch (...) {
            }
        }
    }
    tx.reset();
    lk.lock();
    ocupado_ = false;
    propietario_ = 0;
    usando_ = false;
    libre_.notify_all();
    lk.unlock();
    if (error) std::rethrow_exception(error);
}

void GestorTransaccion::aplica(std::uint64_t sesion) {
    termina(sesion, true);
}
void GestorTransaccion::deshace(std::uint64_t sesion) {
    termina(sesion, false);
}

void GestorTransaccion::abandona(std::uint64_t sesion) {
    // The watcher may take the transaction between this check and termina; the exception that
    // follows is swallowed.
    if (!esPropietario(sesion)) return;
    try {
        termina(sesion, false);
    } catch (...) {
    }
}

bool GestorTransaccion::enCurso() const {
    std::lock_guard lk(m_);
    return ocupado_;
}

bool GestorTransaccion::esPropietario(std::uint64_t sesion) const {
    std::lock_guard lk(m_);
    return ocupado_ && propietario_ == sesion && tx_;
}

TransaccionEscritura* GestorTransaccion::de(std::uint64_t sesion) const {
    std::lock_guard lk(m_);
    // The pointer is borrowed: it is valid until the transaction ends, and the watcher leaves it
    // alone while enUso marks the session as answering.
    return ocupado_ && propietario_ == sesion ? tx_.get() : nullptr;
}

} // namespace valmo::server
