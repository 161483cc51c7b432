#pragma once
// A server that cannot be reached or was lost: one way to tell such errors from the
// others, and the login's message for a server that cannot be reached.

#include <exception>

namespace valmo {

// The error says the connection with the server failed or was lost. Such errors reach
// the application's handler (or the login's message) and never turn into another
// message built on an empty result.
bool EsFalloConexion(const std::exception& e);

// "Falló la conexión con el servidor." and the reason, in Spanish.
void MuestraFalloConexion(const std::exception& e);

} // namespace valmo
