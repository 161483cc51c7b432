#include "server/CopiaSeguridad.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace valmo::server {

bool EjecutaCopiaBD(const QString& carpetaPrograma, const QString& carpetaDatos) {
    QString carpeta = QDir(carpetaPrograma).absolutePath();
    if (!carpeta.endsWith('/')) carpeta += '/';
    QFileInfo script(carpeta + "CopiaBD.sh");
    if (!script.isFile()) return false;
    QString datos = QDir(carpetaDatos).absolutePath();
    if (!datos.endsWith('/')) datos += '/';
    // The script need not be executable: run it through bash with its path as an argument.
    return QProcess::startDetached("/bin/bash", {script.absoluteFilePath(), carpeta, datos},
                                   carpeta);
}

} // namespace valmo::server
