// TDMCartera: the portfolio's child module.

#include "server/ModuloHijo.h"

namespace valmo::server {

TDMCartera::TDMCartera(TServidorVALMO& p) : ModuloHijo("DMCartera", p) {}

} // namespace valmo::server
