#include "client/statements/VentanasImpuestos.h"

#include "client/core/FichaPrincipal.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/statements/FichaFiltroIVA.h"
#include "client/statements/FichaFiltroM190.h"
#include "client/statements/FichaModelo340.h"

#include <QMenu>

namespace valmo {

void RegistraVentanasImpuestos() {
    RegistraVentanaModulo("TFichaFiltroIVA", [](QWidget* principal) {
        TFichaFiltroIVA f(principal);
        f.PreparaTiposIVA('C');
        f.exec();
    });
    RegistraVentanaModulo("TFichaModelo340", [](QWidget* principal) {
        TFichaModelo340 f(principal);
        f.exec();
    });
    RegistraVentanaModulo("TFichaFiltroM190", [](QWidget* principal) {
        TFichaFiltroM190 f(principal);
        f.exec();
    });
    // Added to whatever the statements put in the menu, under their "Impuestos..." if any.
    auto previo = TFichaContabilidad::ganchos().Informes;
    TFichaContabilidad::ganchos().Informes = [previo](QMenu* informes) {
        if (previo) previo(informes);
        QMenu* impuestos = nullptr;
        for (QAction* a : informes->actions())
            if (a->menu() && a->text() == "Impuestos...") impuestos = a->menu();
        if (!impuestos) impuestos = informes->addMenu("Impuestos...");
        QWidget* ventana = informes->parentWidget();
        auto abre = [impuestos, ventana](const QString& texto, const char* clase) {
            QObject::connect(impuestos->addAction(texto), &QAction::triggered, impuestos,
                             [ventana, clase] {
                                 AbreVentanaModulo(clase, ventana ? ventana->window() : nullptr);
                             });
        };
        abre("... Libro de IVA", "TFichaFiltroIVA");
        abre("... Modelo 340", "TFichaModelo340");
        abre("... Retenciones a Profesionales", "TFichaFiltroM190");
    };
}

} // namespace valmo
