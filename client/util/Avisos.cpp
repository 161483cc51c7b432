/*
 * Keeps one process-wide message receiver behind a mutex and passes warnings to it, or to standard
 * error when none is set.
 */
#include "client/util/Avisos.h"

#include <cstdio>
#include <mutex>

namespace valmo::util {

namespace {
std::mutex gMutex;
Mensajero gMensajero;
} // namespace

Mensajero EstableceMensajero(Mensajero m) {
    std::lock_guard lock(gMutex);
    std::swap(gMensajero, m);
    return m;
}

void Avisa(const std::string& texto, const std::string& titulo, int icono) {
    Mensajero m;
    {
        std::lock_guard lock(gMutex);
        // Copied so that the call runs outside the lock; a receiver may then use these functions
        // itself without deadlock.
        m = gMensajero;
    }
    if (m) {
        m(texto, titulo, icono);
        return;
    }
    // Nobody listening: do not lose the warning silently.
    std::fprintf(stderr, "%s%s%s\n", titulo.c_str(), titulo.empty() ? "" : ": ", texto.c_str());
}

} // namespace valmo::util
