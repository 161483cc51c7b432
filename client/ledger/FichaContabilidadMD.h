#pragma once
// The ledger data module: the ledger child of the server through its shared connection,
// its datasets and the statements' filter state. Created third at start-up, after the
// central data module.

#include "client/core/FiltroContable.h"
#include "client/core/ModulosDatos.h"

#include <QStringList>

namespace valmo {

class TFichaContabilidadMD : public TModuloDatosModulo, public TEstadoFiltroContable {
    Q_OBJECT
public:
    explicit TFichaContabilidadMD(QObject* parent = nullptr);
    ~TFichaContabilidadMD() override;
    ConexionCompartida* ConexContabilidad;

    // The rest of the statements' filter state (the account and level part is
    // TEstadoFiltroContable's).
    DateTime FiltroFechaInicial;
    DateTime FiltroFechaFinal;
    QStringList FiltroCanales;
    QStringList FiltroCentros;
    bool FiltroSaldoCero = false;
    bool DiarioPorCentros = false;
};

extern TFichaContabilidadMD* FichaContabilidadMD;

} // namespace valmo
