// TDMPresupuestos: the budgets child module. Its members install the statements of the
// budgets module over the ledger (account movements and entries).
//
// The budget tables' providers and the template procedure come with the budgets module;
// the stock and catalogue group has no client.

#include "server/ModuloHijo.h"
#include "server/consultas/Modulos.h"

namespace valmo::server {

TDMPresupuestos::TDMPresupuestos(TServidorVALMO& p) : ModuloHijo("DMPresupuestos", p) {
    declara(DefProveedor{"prConsultapresup", "", "", {}, lectura()});
    declara(DefProveedor{"prMovimientosCta", "", "", {}, lectura()});
    declaraConsultas(consultas::MiembrosPresupuestos());
}

} // namespace valmo::server
