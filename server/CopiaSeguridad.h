#pragma once
// The database backup: the installation's script "CopiaBD.sh" beside the
// program, started with an argument list (never through a shell): the
// program's folder (ending in '/') and the data folder.

#include <QString>

namespace valmo::server {

// Starts the script and does not wait for it. False when there is no script
// or it could not start; nothing happens then.
bool EjecutaCopiaBD(const QString& carpetaPrograma, const QString& carpetaDatos);

} // namespace valmo::server
