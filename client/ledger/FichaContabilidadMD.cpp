#include "client/ledger/FichaContabilidadMD.h"

namespace valmo {

TFichaContabilidadMD* FichaContabilidadMD = nullptr;

TFichaContabilidadMD::TFichaContabilidadMD(QObject* parent)
    : TModuloDatosModulo("FichaContabilidadMD", "DMContabilidad",
                         data::FormatVariant::SinTresDecimales, parent) {
    ConexContabilidad = Conexion();
    FichaContabilidadMD = this;
    FijaEstadoFiltroContable(this);
}

TFichaContabilidadMD::~TFichaContabilidadMD() {
    if (FichaContabilidadMD == this) FichaContabilidadMD = nullptr;
    FijaEstadoFiltroContable(nullptr);
}

} // namespace valmo
