// The server's status window, headless.

#include "server/FichaPrincipal.h"
#include "server/ConexionesServidor.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <thread>

using namespace valmo::server;

namespace {
// Widgets need one QApplication per process, so it is created on the first call and kept. Qt holds
// on to references to argc and argv for the application's whole life, which is why they are static
// too.
QApplication& aplicacion() {
    static int argc = 1;
    static char nombre[] = "servidor_unit_tests";
    static char* argv[] = {nombre, nullptr};
    // The platform is read when the application is constructed, so it has to be set before that;
    // offscreen lets the test run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

QStringList textos(const QList<QAction*>& acciones) {
    QStringList r;
    for (QAction* a : acciones)
        r << a->text();
    return r;
}
} // namespace

TEST(FichaPrincipal, ShowsTheConnectionCountAndTheMaintenanceMenu) {
    aplicacion();
    ConexionesServidor conexiones;
    int copias = 0;
    QStringList restauradas, cambios, avisos;
    AccionesMantenimiento acciones;
    // The first copy succeeds and the second fails, since the counter is raised before it is
    // compared with 1.
    acciones.copia = [&] {
        ++copias;
        return ResultadoCopia{copias == 1, "/copias/VALMO-1.fbk", "La copia no se ha hecho"};
    };
    acciones.restaura = [&](const QString& f) {
        restauradas << f;
        return ResultadoCopia{true, "/datos/VALMO.FDB.anterior", ""};
    };
    // This action fails on each call, to show that its text reaches the user as a failure.
    acciones.cambiaBaseDatos = [&](const QString& f) {
        cambios << f;
        return ResultadoCopia{false, "", "No se ha cambiado la base de datos: rota"};
    };
    acciones.carpetaCopias = "/copias";
    acciones.carpetaDatos = "/datos";
    TFichaPrincipal ficha(conexiones, acciones);
    // The answers below capture these variables by reference, so changing elegido or confirma
    // later changes what the next menu entry gets. An empty elegido stands for a dialog closed
    // without choosing.
    QString elegido;
    QStringList carpetas;
    bool confirma = false;
    // The replacement answers at once, where a real dialog would wait for a user, and notes the
    // folder it was offered.
    ficha.PideFichero = [&](const QString&, const QString& carpeta, const QString&) {
        carpetas << carpeta;
        return elegido;
    };
    ficha.Confirma = [&](const QString&) { return confirma; };
    ficha.Informa = [&](bool hecho, const QString& texto) {
        avisos << (hecho ? "+" : "-") + texto;
    };
    EXPECT_EQ(ficha.windowTitle(), "Servidor VALMO");
    QStringList etiquetas;
    for (QLabel* l : ficha.findChildren<QLabel*>())
        etiquetas << l->text();
    EXPECT_TRUE(etiquetas.contains("SERVIDOR VALMO"));
    EXPECT_TRUE(etiquetas.contains("Conexiones:"));
    EXPECT_EQ(ficha.EtiquetaConexiones->text(), "0");

    // Counts change on session threads; the label follows on the window's.
    std::thread([&] {
        // Two clients arrive and one leaves, so the label must end at 1.
        conexiones.PresentaCliente("A");
        conexiones.PresentaCliente("B");
        conexiones.DespideCliente("A");
    }).join();
    // The change made on the other thread reaches the label through this thread's event loop;
    // without this call the label would still read 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(ficha.EtiquetaConexiones->text(), "1");

    QList<QAction*> menus = ficha.menuBar()->actions();
    // ASSERT guards the menus[0] just below.
    ASSERT_EQ(textos(menus), QStringList{"Utilidades"});
    QMenu* utilidades = menus[0]->menu();
    EXPECT_EQ(textos(utilidades->actions()), (QStringList{"Mantenimiento BD", "Cambio BD..."}));
    EXPECT_EQ(textos(utilidades->actions()[0]->menu()->actions()),
              (QStringList{"Crear Copia Seguridad...", "Restaurar Copia Seguridad..."}));
    // Nothing chosen, or not confirmed: nothing done.
    ficha.RestaurarCopiaSeguridad->trigger();
    ficha.CambioBD->trigger();
    elegido = "/copias/VALMO-1.fbk";
    ficha.RestaurarCopiaSeguridad->trigger();
    // Three requests for a file were made: two with nothing chosen, then one with a file chosen
    // but not confirmed.
    EXPECT_EQ(carpetas, (QStringList{"/copias", "/datos", "/copias"}));
    EXPECT_TRUE(restauradas.isEmpty());
    EXPECT_TRUE(cambios.isEmpty());
    EXPECT_TRUE(avisos.isEmpty());
    EXPECT_EQ(copias, 0);

    // Each entry says what came of it, a failure as a failure.
    confirma = true;
    // The file chosen above is still in elegido, so the restore has to run before the next line
    // replaces it.
    ficha.RestaurarCopiaSeguridad->trigger();
    elegido = "/otra/OTRA.FDB";
    ficha.CambioBD->trigger();
    ficha.CrearCopiaSeguridad->trigger();
    ficha.CrearCopiaSeguridad->trigger();
    EXPECT_EQ(restauradas, QStringList{"/copias/VALMO-1.fbk"});
    EXPECT_EQ(cambios, QStringList{"/otra/OTRA.FDB"});
    EXPECT_EQ(copias, 2);
    // Notices come in the order of the triggers. A success names the file involved, while a
    // failure shows just the action's own text.
    EXPECT_EQ(avisos, (QStringList{"+Copia restaurada. La base de datos anterior se ha guardado en "
                                   "/datos/VALMO.FDB.anterior",
                                   "-No se ha cambiado la base de datos: rota",
                                   "+Copia de seguridad realizada en /copias/VALMO-1.fbk",
                                   "-La copia no se ha hecho"}));
}
