#include "server/ModuloHijo.h"

namespace valmo::server {

TDMContabilidad::TDMContabilidad(TServidorVALMO& p) : ModuloHijo("DMContabilidad", p) {}
TDMCartera::TDMCartera(TServidorVALMO& p) : ModuloHijo("DMCartera", p) {}
TDMFacturacion::TDMFacturacion(TServidorVALMO& p) : ModuloHijo("DMFacturacion", p) {}
TDMPromociones::TDMPromociones(TServidorVALMO& p) : ModuloHijo("DMPromociones", p) {}
TDMPresupuestos::TDMPresupuestos(TServidorVALMO& p) : ModuloHijo("DMPresupuestos", p) {}

} // namespace valmo::server
