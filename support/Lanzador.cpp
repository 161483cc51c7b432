#include "support/Lanzador.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace valmo {

bool LanzaSoporte(const QString& carpeta) {
    // An absolute path and an argument list: never the current folder, never a shell.
    const QString programa = QDir(carpeta).absoluteFilePath("Soporte");
    return QProcess::startDetached(programa, {}, carpeta);
}

bool LanzaSoporte() {
    return LanzaSoporte(QCoreApplication::applicationDirPath());
}

} // namespace valmo
