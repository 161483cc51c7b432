/*
 * Wraps event delivery so that an exception from a handler goes to one replaceable function shared
 * by the whole process, and the event loop carries on.
 */
#include "client/core/Aplicacion.h"

#include <cstdio>

namespace valmo {

namespace {
TAplicacion::Manejador& manejador() {
    // Built on first use, so a handler can be installed before the application object exists.
    static TAplicacion::Manejador m;
    return m;
}
} // namespace

TAplicacion::TAplicacion(int& argc, char** argv) : QApplication(argc, argv) {}

void TAplicacion::setOnException(Manejador m) {
    manejador() = std::move(m);
}

void TAplicacion::ManejaExcepcion(QObject* sender, const std::exception& e) {
    if (manejador())
        manejador()(sender, e);
    else
        std::fprintf(stderr, "%s\n", e.what());
}

bool TAplicacion::notify(QObject* receptor, QEvent* e) {
    try {
        return QApplication::notify(receptor, e);
    } catch (const std::exception& ex) {
        ManejaExcepcion(receptor, ex);
    } catch (...) {
        ManejaExcepcion(receptor, std::runtime_error("Error desconocido"));
    }
    return false;
}

} // namespace valmo
