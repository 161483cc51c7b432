#include "server/ModuloHijo.h"

#include "server/ContextoServidor.h"
#include "server/ServidorVALMO.h"

#include <stdexcept>

namespace valmo::server {

void ModuloHijo::declara(DefProveedor def) {
    declaraProveedor(creaProveedor(def));
}

void ModuloHijo::declaraConsulta(std::string miembro, std::string proveedor) {
    declaraMiembro(std::move(miembro), [this, proveedor](const Argumentos& a) {
        const Value& sql = argumento(a, 0);
        ProveedorServidor* p = this->proveedor(proveedor);
        if (!p) throw std::logic_error("Provider not declared: " + proveedor);
        p->instala(principal_.dbConsulta(), sql.isNull() ? std::string() : sql.asString());
        return Value();
    });
}

db::Database& ModuloHijo::db() {
    return principal_.contexto().db();
}

std::shared_ptr<db::Transaction> ModuloHijo::transaccionEscritura() {
    return principal_.transaccionEscritura();
}

TDMContabilidad::TDMContabilidad(TServidorVALMO& p) : ModuloHijo("DMContabilidad", p) {}
TDMCartera::TDMCartera(TServidorVALMO& p) : ModuloHijo("DMCartera", p) {}
TDMFacturacion::TDMFacturacion(TServidorVALMO& p) : ModuloHijo("DMFacturacion", p) {}
TDMPromociones::TDMPromociones(TServidorVALMO& p) : ModuloHijo("DMPromociones", p) {}
TDMPresupuestos::TDMPresupuestos(TServidorVALMO& p) : ModuloHijo("DMPresupuestos", p) {}

} // namespace valmo::server
