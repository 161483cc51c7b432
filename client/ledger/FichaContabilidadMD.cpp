#include "client/ledger/FichaContabilidadMD.h"

#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"

namespace valmo {

TFichaContabilidadMD* FichaContabilidadMD = nullptr;

TFichaContabilidadMD::TFichaContabilidadMD(QObject* parent)
    : TModuloDatosModulo("FichaContabilidadMD", "DMContabilidad",
                         data::FormatVariant::SinTresDecimales, parent) {
    ConexContabilidad = Conexion();
    FichaContabilidadMD = this;
    FijaEstadoFiltroContable(this);

    CashFlowCDS.ProviderName = "prCashFlow";
    ConfPrevComercialCDS.ProviderName = "prConfPrevisionComercial";
    for (data::ClientDataSet* ds : {&CashFlowCDS, &ConfPrevComercialCDS}) {
        RegistraDataSet(*ds);
        if (FichaModuloDatos) ds->SetMasterSource(&FichaModuloDatos->EmpresaCDS, "ID_EMPRESA");
        ds->BeforeOpen = [ds](data::ClientDataSet&) {
            ds->SetIndexFieldNames("ID_EMPRESA;EPIGRAFE;DESCRIPCION");
        };
        // New rows belong to the current company.
        ds->OnNewRecord = [](data::ClientDataSet& d) {
            if (FichaModuloDatos && FichaModuloDatos->EmpresaCDS.Active() &&
                !FichaModuloDatos->EmpresaCDS.IsEmpty())
                d["ID_EMPRESA"].SetValue(FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue());
        };
    }
    LayoutsLedger = {&CashFlowCDS, &ConfPrevComercialCDS};
}

TFichaContabilidadMD::~TFichaContabilidadMD() {
    if (FichaContabilidadMD == this) FichaContabilidadMD = nullptr;
    FijaEstadoFiltroContable(nullptr);
    LayoutsLedger = {};
}

} // namespace valmo
