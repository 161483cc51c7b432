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
QApplication& aplicacion() {
    static int argc = 1;
    static char nombre[] = "servidor_unit_tests";
    static char* argv[] = {nombre, nullptr};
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
    TFichaPrincipal ficha(conexiones, [&] { ++copias; });
    EXPECT_EQ(ficha.windowTitle(), "Servidor VALMO");
    QStringList etiquetas;
    for (QLabel* l : ficha.findChildren<QLabel*>())
        etiquetas << l->text();
    EXPECT_TRUE(etiquetas.contains("SERVIDOR VALMO"));
    EXPECT_TRUE(etiquetas.contains("Conexiones:"));
    EXPECT_EQ(ficha.EtiquetaConexiones->text(), "0");

    // Counts change on session threads; the label follows on the window's.
    std::thread([&] {
        conexiones.PresentaCliente("A");
        conexiones.PresentaCliente("B");
        conexiones.DespideCliente("A");
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ficha.EtiquetaConexiones->text(), "1");

    QList<QAction*> menus = ficha.menuBar()->actions();
    ASSERT_EQ(textos(menus), QStringList{"Utilidades"});
    QMenu* utilidades = menus[0]->menu();
    EXPECT_EQ(textos(utilidades->actions()), (QStringList{"Mantenimiento BD", "Cambio BD..."}));
    EXPECT_EQ(textos(utilidades->actions()[0]->menu()->actions()),
              (QStringList{"Crear Copia Seguridad...", "Restaurar Copia Seguridad..."}));
    ficha.RestaurarCopiaSeguridad->trigger();
    ficha.CambioBD->trigger();
    EXPECT_EQ(copias, 0);
    ficha.CrearCopiaSeguridad->trigger();
    EXPECT_EQ(copias, 1);
}
