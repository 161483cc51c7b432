/*
 * Tells connection failures from other errors by their type and shows them with the reason
 * translated.
 */
#include "client/core/FalloConexion.h"

#include "client/core/Traducciones.h"
#include "client/data/Conexion.h"
#include "client/ui/FichaMensaje.h"
#include "shared/Protocol.h"

namespace valmo {

bool EsFalloConexion(const std::exception& e) {
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, and also
    // matches derived classes.
    return dynamic_cast<const data::EConnectionError*>(&e) ||
           dynamic_cast<const proto::TransportError*>(&e);
}

void MuestraFalloConexion(const std::exception& e) {
    MuestraMensaje(QString::fromUtf8("Falló la conexión con el servidor.") + "\n\r" +
                       TraduceMensaje(QString::fromUtf8(e.what())).texto,
                   "Fuente: Servidor", IDI_ERROR);
}

} // namespace valmo
