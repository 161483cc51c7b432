/*
 * Hands out the registered filter state, not owned here, or a lasting default while none is
 * registered.
 */
#include "client/core/FiltroContable.h"

namespace valmo {

namespace {
TEstadoFiltroContable* actual = nullptr;
} // namespace

TEstadoFiltroContable& EstadoFiltroContable() {
    static TEstadoFiltroContable porDefecto;
    return actual ? *actual : porDefecto;
}

void FijaEstadoFiltroContable(TEstadoFiltroContable* estado) {
    actual = estado;
}

} // namespace valmo
