#include "server/GestorTransaccion.h"

#include <stdexcept>

namespace valmo::server {

GestorTransaccion::GestorTransaccion(Fabrica abre, int ticks, std::chrono::milliseconds tick)
    : abre_(std::move(abre)), ticks_(ticks), tick_(tick) {}

void GestorTransaccion::comienza(std::uint64_t sesion) {
    std::unique_lock lk(m_);
    for (int tick = 0; ocupado_ && tick < ticks_; ++tick)
        libre_.wait_for(lk, tick_, [&] { return !ocupado_; });
    if (ocupado_) throw std::runtime_error("A transaction is already in progress on the server");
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
}

void GestorTransaccion::termina(std::uint64_t sesion, bool confirmar) {
    std::unique_lock lk(m_);
    if (!ocupado_ || propietario_ != sesion || !tx_)
        throw std::runtime_error("No transaction of this session is in progress");
    std::unique_ptr<TransaccionEscritura> tx = std::move(tx_);
    lk.unlock();
    std::exception_ptr error;
    try {
        if (confirmar)
            tx->commit();
        else
            tx->rollback();
    } catch (...) {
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
    return ocupado_ && propietario_ == sesion ? tx_.get() : nullptr;
}

} // namespace valmo::server
