#pragma once
// The connections of the program: type 1 reaches the server over TCP at the host or
// address of the settings; type 0 (local activation) reaches the server of this
// computer through its local socket, starting the registered server program when none
// answers, or TCP to the named computer when the settings name another one.

#include "client/core/ModulosDatos.h"

#include <memory>

namespace valmo {

std::unique_ptr<IConexion> CreaConexionCliente(int tipo);

} // namespace valmo
