// TDMPresupuestos: the budgets child module. Its providers serve the company's budget
// templates with their headings and its budgets with their lines; its members install the
// statements of the budgets module over the ledger (account movements and entries), turn
// a budget's structure into a new template (PasaAPlantilla) and clear a structure for its
// rewrite (BorraEstructura).
//
// The stock and catalogue group has no client.

#include "server/ModuloHijo.h"
#include "server/consultas/Modulos.h"

namespace valmo::server {

TDMPresupuestos::TDMPresupuestos(TServidorVALMO& p) : ModuloHijo("DMPresupuestos", p) {
    declara(DefProveedor{"prTipoPresupuesto",
                         "SELECT * FROM TIPO_PRESUPUESTO WHERE ID_EMPRESA = :ID_EMPRESA",
                         "TIPO_PRESUPUESTO",
                         {"ID_EMPRESA", "ID_TIPO_PRESUP"},
                         Politica{}});
    declara(DefProveedor{"prTipoEpigrafe",
                         "SELECT * FROM TIPO_EPIGRAFE WHERE ID_EMPRESA = :ID_EMPRESA AND "
                         "ID_PRESUPUESTO = :ID_PRESUPUESTO",
                         "TIPO_EPIGRAFE",
                         {"ID_EMPRESA", "ID_PRESUPUESTO", "ID_EPIGRAFE"},
                         Politica{}});
    declara(DefProveedor{"prPresupuesto",
                         "SELECT * FROM PRESUPUESTO WHERE ID_EMPRESA = :ID_EMPRESA",
                         "PRESUPUESTO",
                         {"ID_EMPRESA", "ID_PRESUPUESTO"},
                         Politica{}});
    {
        DefProveedor d{"prEpigrafe",
                       "SELECT * FROM EPIGRAFE WHERE ID_EMPRESA = :ID_EMPRESA AND "
                       "ID_PRESUPUESTO = :ID_PRESUPUESTO",
                       "EPIGRAFE",
                       {"ID_EMPRESA", "ID_PRESUPUESTO", "ID_EPIGRAFE"},
                       Politica{}};
        // Lines deleted with their budget in the same save.
        d.tablaPadre = "PRESUPUESTO";
        d.clavePadre = {"ID_EMPRESA", "ID_PRESUPUESTO"};
        declara(std::move(d));
    }

    declara(DefProveedor{"prConsultapresup", "", "", {}, lectura()});
    declara(DefProveedor{"prMovimientosCta", "", "", {}, lectura()});
    declaraConsultas(consultas::MiembrosPresupuestos());

    // PasaAPlantilla(company, budget): the procedure checks that the budget is of the
    // company; the company must be the session's.
    declaraMiembro("PasaAPlantilla", [this](const Argumentos& a) {
        Value empresa = empresaDeSesion(argumento(a, 0));
        Value presupuesto = entero(argumento(a, 1), "Presupuesto");
        ejecuta("EXECUTE PROCEDURE DE_PRESUPUESTO_A_PLANTILLA ?, ?", {presupuesto, empresa});
        return Value();
    });
    // BorraEstructura(company, template (1) or budget (0), key): the rows of one
    // structure, which the tree editor's save writes again, in one statement of the
    // caller's transaction.
    declaraMiembro("BorraEstructura", [this](const Argumentos& a) {
        Value empresa = empresaDeSesion(argumento(a, 0));
        const bool plantilla = entero(argumento(a, 1), "Plantilla").asInt() != 0;
        Value clave = entero(argumento(a, 2), "Clave");
        ejecuta(plantilla ? "DELETE FROM TIPO_EPIGRAFE WHERE ID_EMPRESA = ? AND ID_PRESUPUESTO = ?"
                          : "DELETE FROM EPIGRAFE WHERE ID_EMPRESA = ? AND ID_PRESUPUESTO = ?",
                {empresa, clave});
        return Value();
    });
}

} // namespace valmo::server
