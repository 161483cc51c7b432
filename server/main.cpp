// Servidor: the application server program.

#include "server/ContextoServidor.h"
#include "server/FichaPrincipal.h"
#include "server/Registro.h"
#include "server/ServerSettings.h"
#include "server/ServidorRed.h"
#include "server/fb/Engine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace valmo::server;

namespace {

// The listening errors as the user reads them.
std::string mensajeEscucha(const ServerSettings& a, const std::string& error) {
    if (error.rfind("Cannot listen on TCP port", 0) == 0)
        return "no se puede escuchar en el puerto TCP " + std::to_string(a.puerto) +
               " (¿está en uso por otro programa?)";
    if (error.rfind("Another server already listens on", 0) == 0)
        return "ya hay otro Servidor en marcha en " + a.socketLocal.toStdString();
    if (error.rfind("Cannot listen on", 0) == 0)
        return "no se puede escuchar en " + a.socketLocal.toStdString();
    return error;
}

bool hayPantalla() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    // Each session thread builds its replies in a heap of its own. By default the
    // allocator hands a heap back to the system as soon as it empties and grows
    // the next one a page at a time, each step taking the process's one memory
    // map lock: clients reading at once then queue on that lock. Heaps are kept
    // and grown in large steps instead.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken by one thread of ours (below) and never reach
    // the database engine's own handlers, which would shut it down under the
    // sessions' feet. Blocked here, before any thread starts, so all inherit it.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGTERM);
    sigaddset(&senales, SIGINT);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    bool registrar = false, desregistrar = false;
    for (int i = 1; i < argc; ++i) {
        QString a = QString::fromLocal8Bit(argv[i]);
        registrar = registrar || EsSwitch(a, "regserver");
        desregistrar = desregistrar || EsSwitch(a, "unregserver");
    }

    const bool ventana = !registrar && !desregistrar && hayPantalla();
    std::unique_ptr<QCoreApplication> app;
    if (ventana)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName("Quentaris Software");
    QCoreApplication::setApplicationName("Servidor");
    if (ventana) QApplication::setApplicationDisplayName("Servidor de VALMO");

    ServerSettings ajustes = ServerSettings::carga();

    if (registrar || desregistrar) {
        if (desregistrar)
            DesregistraClases();
        else
            RegistraClases(QCoreApplication::applicationFilePath(), ajustes.socketLocal);
        return 0;
    }

    bool raiz = ajustes.raizFirebird.isEmpty()
                    ? valmo::db::Engine::useDefaultRoot()
                    : valmo::db::Engine::useRoot(ajustes.raizFirebird.toStdString());
    if (!raiz)
        std::fprintf(stderr, "Servidor VALMO: no se encuentra la raíz privada de Firebird\n");

    const QString rutaBD = ajustes.rutaBaseDatos();
    const bool nueva = !rutaBD.contains(':') && !QFileInfo::exists(rutaBD);
    ContextoServidor ctx(ajustes);
    try {
        ctx.conecta();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Servidor VALMO: no se puede abrir la base de datos: %s\n", e.what());
        return 1;
    }
    if (nueva && QFileInfo::exists(rutaBD))
        std::printf("Servidor VALMO: base de datos creada en %s\n", qPrintable(rutaBD));

    ServidorRed red(ctx);
    try {
        red.escucha();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Servidor VALMO: %s\n", mensajeEscucha(ajustes, e.what()).c_str());
        return 1;
    }

    // SIGTERM and SIGINT close the server as its window would.
    std::thread([senales] {
        int s = 0;
        sigwait(&senales, &s);
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }).detach();

    std::unique_ptr<TFichaPrincipal> ficha;
    if (ventana) {
        // A restore or a change of database runs with the network paused: no
        // session holds the database meanwhile.
        auto sinRed = [&red](const std::function<ResultadoCopia()>& trabajo) {
            red.detiene();
            ResultadoCopia r = trabajo();
            try {
                red.reanuda();
            } catch (const std::exception& e) {
                r.hecha = false;
                r.error +=
                    "; el servidor no puede volver a escuchar: " + QString::fromStdString(e.what());
            }
            return r;
        };
        AccionesMantenimiento acciones;
        acciones.copia = [&ctx] { return ctx.hacerCopia(); };
        acciones.restaura = [&ctx, sinRed](const QString& copia) {
            return sinRed([&] { return ctx.restaura(copia); });
        };
        acciones.cambiaBaseDatos = [&ctx, sinRed](const QString& ruta) {
            return sinRed([&] { return ctx.cambiaBaseDatos(ruta); });
        };
        acciones.carpetaCopias = ajustes.rutaCopias();
        acciones.carpetaDatos = ajustes.carpetaDatos;
        ficha = std::make_unique<TFichaPrincipal>(ctx.conexiones, std::move(acciones));
        ficha->showMinimized();
    }

    std::printf("Servidor VALMO: puerto TCP %d, socket local %s\n", red.puertoTCP(),
                qPrintable(red.socketLocal()));
    std::fflush(stdout);

    int rc = app->exec();

    ficha.reset();
    red.detiene();
    // The backup switch may have been changed while the server ran.
    try {
        ctx.leeConfiguracion();
    } catch (...) {
    }
    if (ctx.copiaAlSalir()) {
        ResultadoCopia r = ctx.hacerCopia();
        if (!r.hecha) {
            std::fprintf(stderr, "Servidor VALMO: %s\n", qPrintable(r.error));
            if (rc == 0) rc = 1;
        }
    }
    std::printf("Servidor VALMO: detenido\n");
    std::fflush(stdout);
    return rc;
}
