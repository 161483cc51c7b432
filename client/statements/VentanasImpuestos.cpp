/*
 * Ties three tax dialog class names to callbacks that build the dialog on the stack, run it
 * modally and destroy it once closed.
 */
#include "client/statements/VentanasImpuestos.h"

#include "client/core/FichaPrincipal.h"
#include "client/statements/FichaFiltroIVA.h"
#include "client/statements/FichaFiltroM190.h"
#include "client/statements/FichaModelo340.h"

namespace valmo {

void RegistraVentanasImpuestos() {
    RegistraVentanaModulo("TFichaFiltroIVA", [](QWidget* principal) {
        TFichaFiltroIVA f(principal);
        // Has to come before exec(), which returns only after the dialog has closed.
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
}

} // namespace valmo
