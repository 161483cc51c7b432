// The client program Valmo: the application object, the program-wide settings and the
// windows and data modules that live for the whole run, created in their fixed order.

#ifdef VALMO_CLIENTE_COMPLETO
#include "client/VentanasModulos.h"
#include "client/core/Aplicacion.h"
#include "client/core/ConexionCliente.h"
#include "client/core/FichaClave.h"
#include "client/core/FichaEjercicio.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/TraduccionesQt.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"

#include <QLocale>
#include <QPointer>

using namespace valmo;

int main(int argc, char** argv) {
    TAplicacion app(argc, argv);
    QApplication::setOrganizationName("Quentaris Software");
    QApplication::setApplicationName("VALMO");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    InstalaTraduccionesQt();
    qApp->setProperty("Title", QString::fromUtf8("VALMO. Gestión para el Sector de la Vivienda"));
    // The short date format is dd/mm/yyyy by the locale.
    FijaFicheroAyuda();

    auto* principal = new TFichaPrincipal;
    principal->setAttribute(Qt::WA_DeleteOnClose);
    // The window shows only after a validated login.
    principal->MostrarAlEnsenar = false;
    principal->MuestraLogin = [](QWidget* owner) {
        TFichaClave f(owner);
        return f.exec();
    };
    TFichaModuloDatos modulo(&CreaConexionCliente);
    TFichaContabilidadMD contabilidad;
    TFichaFacturacionMD facturacion;
    facturacion.FichaFacturacionMDCreate();
    TFichaCarteraMD cartera;
    cartera.FichaCarteraMDCreate();
    TFichaPromocionMD promocion;
    promocion.FichaPromocionMDCreate();
    TFichaInmobiliariaMD inmobiliaria;
    inmobiliaria.FichaInmobiliariaMDCreate();
    TFichaPresupuestoMD presupuestos;
    presupuestos.FichaPresupuestoMDCreate();
    RegistraVentanasModulos();
    TFichaMensaje::instancia();
    TFListaDataSets::instancia();

    QPointer<TFichaPrincipal> vivo(principal);
    if (!principal->FormShow()) {
        delete vivo.data();
        return 0;
    }
    QObject::connect(principal, &QObject::destroyed, &app, &QApplication::quit);
    principal->show();
    return app.exec();
}

#else
#include <QApplication>
#include <QLabel>

// Built before the client's libraries exist.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label("VALMO");
    label.show();
    return app.exec();
}
#endif
