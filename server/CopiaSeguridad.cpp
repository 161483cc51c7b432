/*
 * Runs the outside programs that back up and restore the database, and checks what they produced
 * before reporting success. Both go through ejecuta, which starts the program, collects its output
 * and waits for its end; the last line of that output becomes the name of the copy or the reason
 * for a failure. A restore builds a new file, opens it with CompruebaBaseDatos and only then swaps
 * it in by renaming, so a failure before the swap leaves the live database as it was.
 */
#include "server/CopiaSeguridad.h"

#include "server/fb/Database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace valmo::server {

namespace {

// Uses Qt's own file name encoding, so the started program gets the same bytes Qt uses to open the
// file.
std::string bytes(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// absolutePath drops a final slash except for the root: "/srv/datos/" and "/srv/datos" both end as
// "/srv/datos/", and "/" stays "/".
QString conBarra(QString carpeta) {
    carpeta = QDir(carpeta).absolutePath();
    if (!carpeta.endsWith('/')) carpeta += '/';
    return carpeta;
}

struct Salida {
    int codigo = -1; // exit status; -1 when it could not start or ended by a signal
    QString texto;   // what it wrote on its output and error output
};

// Runs a program with an argument list (no shell) and waits for it. The database
// user and password go in its environment, never among its arguments.
Salida ejecuta(const std::vector<std::string>& args, const std::string& carpeta,
               const QString& usuario, const QString& clave) {
    Salida s;
    std::vector<std::string> entorno;
    // Credentials inherited from the server's own environment are left out, so the child sees
    // those passed in or none, never two entries of one name.
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("ISC_USER=", 0) == 0 || v.rfind("ISC_PASSWORD=", 0) == 0) continue;
        entorno.push_back(std::move(v));
    }
    if (!usuario.isEmpty()) entorno.push_back("ISC_USER=" + usuario.toStdString());
    if (!clave.isEmpty()) entorno.push_back("ISC_PASSWORD=" + clave.toStdString());
    // These arrays point into the strings of entorno and copia, so neither vector may change
    // between here and the spawn. Each array ends in a null pointer, as exec requires.
    std::vector<char*> envp, argv;
    for (auto& v : entorno)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copia = args;
    for (auto& a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int tubo[2];
    // Close-on-exec keeps both ends out of any other program started meanwhile; one holding the
    // write end would keep the read below from ending. The dup2 copies on 1 and 2 do not carry the
    // flag.
    if (::pipe2(tubo, O_CLOEXEC) != 0) return s;
    // The server blocks and ignores signals for its own reasons; the program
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
    // Without these flags the mask and the defaults set above would have no effect, and an ignored
    // signal stays ignored across exec.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    if (!carpeta.empty()) posix_spawn_file_actions_addchdir_np(&acciones, carpeta.c_str());
    // A program that asks for input, such as a password, reads end of file instead of waiting for
    // ever.
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, hence strerror(rc) below. There is
    // no PATH search, so argv[0] must be a path.
    int rc = posix_spawn(&pid, argv[0], &acciones, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&attr);
    ::close(tubo[1]);
    if (rc != 0) {
        ::close(tubo[0]);
        s.texto = QString::fromLocal8Bit(std::strerror(rc));
        return s;
    }
    QByteArray leido;
    char b[4096];
    // Reads to the end before waitpid: a child blocked on a full pipe would never exit. End of
    // file arrives because the parent's own write end was closed after the spawn.
    for (;;) {
        ssize_t n = ::read(tubo[0], b, sizeof b);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Only the end matters (the file made, or why not).
        leido.append(b, n);
        if (leido.size() > 64 * 1024) leido = leido.right(16 * 1024);
    }
    ::close(tubo[0]);
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    s.texto = QString::fromLocal8Bit(leido).trimmed();
    return s;
}

QString ultimaLinea(const QString& texto) {
    const QStringList l = texto.split('\n', Qt::SkipEmptyParts);
    return l.isEmpty() ? QString() : l.last().trimmed();
}

QString marcaDeTiempo() {
    return QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
}

} // namespace

QString RutaGbak(const QString& carpetaPrograma) {
    QStringList candidatos{conBarra(carpetaPrograma) + "gbak"};
    const QString raiz = qEnvironmentVariable("FIREBIRD");
    if (!raiz.isEmpty()) candidatos << QDir(raiz).filePath("bin/gbak");
    const QString enRuta = QStandardPaths::findExecutable("gbak");
    if (!enRuta.isEmpty()) candidatos << enRuta;
    for (const QString& c : candidatos) {
        QFileInfo f(c);
        if (f.isFile() && f.isExecutable()) return f.absoluteFilePath();
    }
    return {};
}

ResultadoCopia EjecutaCopiaBD(const AjustesCopia& a) {
    ResultadoCopia r;
    const QString carpeta = conBarra(a.carpetaPrograma);
    QFileInfo script(carpeta + "CopiaBD.sh");
    if (!script.isFile()) {
        r.error = "No se encuentra el programa de copia " + script.absoluteFilePath();
        return r;
    }
    // Normalised so that it compares equal to hecho.absolutePath() below: "/copias/" becomes
    // "/copias". A file in a subfolder of it does not pass.
    const QString copias = QDir(a.carpetaCopias).absolutePath();
    // The script need not be executable: bash runs it, its path an argument.
    Salida s = ejecuta({"/bin/bash", bytes(script.absoluteFilePath()), bytes(carpeta),
                        bytes(conBarra(a.carpetaDatos)), bytes(a.baseDatos), bytes(copias),
                        std::to_string(std::max(0, a.copiasGuardadas))},
                       bytes(carpeta), a.usuario, a.clave);
    const QString fichero = ultimaLinea(s.texto);
    QFileInfo hecho(fichero);
    // An exit status of 0 is not enough: the last line must also name a real, non-empty file in
    // the backup folder. Otherwise that line, which may come from the error output, is reported as
    // the reason.
    if (s.codigo != 0 || fichero.isEmpty() || !hecho.isAbsolute() || !hecho.isFile() ||
        hecho.size() == 0 || hecho.absolutePath() != copias) {
        r.error = "La copia de seguridad no se ha realizado";
        if (!fichero.isEmpty()) r.error += ": " + fichero;
        return r;
    }
    r.hecha = true;
    r.fichero = hecho.absoluteFilePath();
    return r;
}

QString CompruebaBaseDatos(const QString& baseDatos, const QString& usuario, const QString& clave) {
    try {
        db::ConnectParams p;
        p.database = baseDatos.toStdString();
        p.user = usuario.toStdString();
        p.password = clave.toStdString();
        auto db = db::Database::attach(p);
        db::Transaction tr(*db, db::TxOptions{true, db::Isolation::ReadCommitted, 0});
        // MAX over an empty table gives null, refused below as not a VALMO database; a missing
        // table throws and its message is returned. The EMPRESA count is discarded, as being able
        // to read it is the test.
        Value v = db::queryValue(tr, "SELECT MAX(VERSION) FROM SCHEMA_VERSION");
        db::queryValue(tr, "SELECT COUNT(*) FROM EMPRESA");
        tr.commit();
        if (v.isNull()) return "No es una base de datos de VALMO";
        return {};
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
}

ResultadoCopia RestauraCopiaBD(const AjustesCopia& a, const QString& copia) {
    ResultadoCopia r;
    if (a.baseDatos.contains(':')) {
        r.error = "Sólo se puede restaurar una base de datos de este equipo";
        return r;
    }
    QFileInfo origen(copia);
    if (!origen.isFile()) {
        r.error = "No existe la copia " + copia;
        return r;
    }
    const QString gbak = RutaGbak(a.carpetaPrograma);
    if (gbak.isEmpty()) {
        r.error = "No se encuentra gbak";
        return r;
    }
    const QString viva = QFileInfo(a.baseDatos).absoluteFilePath();
    const QString marca = marcaDeTiempo();
    const QString nueva = viva + ".restaurada-" + marca;
    const QString anterior = viva + ".anterior-" + marca;
    QFile::remove(nueva);

    // Beside the live database, which nothing here writes until the swap.
    Salida s = ejecuta({bytes(gbak), "-c", bytes(origen.absoluteFilePath()), bytes(nueva)},
                       std::string(), a.usuario, a.clave);
    QString fallo;
    if (s.codigo != 0 || !QFileInfo(nueva).isFile())
        fallo = "gbak no ha podido restaurar la copia: " + ultimaLinea(s.texto);
    else
        fallo = CompruebaBaseDatos(nueva, a.usuario, a.clave);
    if (!fallo.isEmpty()) {
        QFile::remove(nueva);
        r.error = "La copia no se ha restaurado: " + fallo;
        return r;
    }
    // The swap: two renames in one folder; the old file stays beside.
    if (QFileInfo::exists(viva) && !QFile::rename(viva, anterior)) {
        QFile::remove(nueva);
        r.error = "La copia no se ha restaurado: no se puede apartar " + viva;
        return r;
    }
    // QFile::rename does not overwrite, so the live file had to be moved aside first. If this
    // second step fails, the old file is renamed back and the restored one removed.
    if (!QFile::rename(nueva, viva)) {
        QFile::rename(anterior, viva);
        QFile::remove(nueva);
        r.error = "La copia no se ha restaurado: no se puede poner en su lugar " + viva;
        return r;
    }
    r.hecha = true;
    r.fichero = anterior;
    return r;
}

} // namespace valmo::server
