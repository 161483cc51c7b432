#pragma once
// Starts the remote-assistance launcher Soporte from the client: the program beside the
// running one, without arguments, not waited for.

#include <QString>

namespace valmo {

// Starts "Soporte" from the running program's folder. False when it could not be started.
bool LanzaSoporte();
// The same from a given folder (for tests and other installations).
bool LanzaSoporte(const QString& carpeta);

} // namespace valmo
