#include "server/CopiaSeguridad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace valmo::server {

bool EjecutaCopiaBD(const QString& carpetaPrograma, const QString& carpetaDatos) {
    QString carpeta = QDir(carpetaPrograma).absolutePath();
    if (!carpeta.endsWith('/')) carpeta += '/';
    QFileInfo script(carpeta + "CopiaBD.sh");
    if (!script.isFile()) return false;
    QString datos = QDir(carpetaDatos).absolutePath();
    if (!datos.endsWith('/')) datos += '/';

    // The script need not be executable: bash runs it, its path an argument.
    std::string bash = "/bin/bash";
    std::string ruta = QFile::encodeName(script.absoluteFilePath()).toStdString();
    std::string a1 = QFile::encodeName(carpeta).toStdString();
    std::string a2 = QFile::encodeName(datos).toStdString();
    std::string cwd = a1;
    char* argv[] = {bash.data(), ruta.data(), a1.data(), a2.data(), nullptr};

    // The server blocks and ignores signals for its own reasons; the script
    // starts with the ordinary ones.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t vacio, porDefecto;
    sigemptyset(&vacio);
    sigemptyset(&porDefecto);
    sigaddset(&porDefecto, SIGPIPE);
    sigaddset(&porDefecto, SIGTERM);
    sigaddset(&porDefecto, SIGINT);
    posix_spawnattr_setsigmask(&attr, &vacio);
    posix_spawnattr_setsigdefault(&attr, &porDefecto);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addchdir_np(&acciones, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, bash.c_str(), &acciones, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Not waited for by the caller; reaped when it ends.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace valmo::server
