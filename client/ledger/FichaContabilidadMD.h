#pragma once
// The ledger data module: the ledger child of the server through its shared connection,
// its datasets and the statements' filter state. Created third at start-up, after the
// central data module.

#include "client/core/FiltroContable.h"
#include "client/core/ModulosDatos.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

namespace valmo {

class TFichaContabilidadMD : public TModuloDatosModulo, public TEstadoFiltroContable {
    Q_OBJECT
public:
    explicit TFichaContabilidadMD(QObject* parent = nullptr);
    ~TFichaContabilidadMD() override;
    ConexionCompartida* ConexContabilidad;

    // Layouts of the company's statements (details of the company row): the treasury
    // cash flow and the forecast of collections and payments.
    data::ClientDataSet CashFlowCDS{"CashFlowCDS"};
    data::ClientDataSet ConfPrevComercialCDS{"ConfPrevComercialCDS"};
};

extern TFichaContabilidadMD* FichaContabilidadMD;

} // namespace valmo
