/*
 * Runs LibreOffice as a child process and moves its output into place. A conversion works in a
 * temporary folder holding its profile and output, waits for a machine-wide slot, checks the run's
 * outcome file by file and then copies the result beside the target and renames it. The single
 * conversion makes up to two such attempts; the one for many inputs makes one shared run and sends
 * what is left through the single one. Failures travel as text in Intento::fallo until a public
 * function hands them to the caller.
 */
#include "client/office/ConversionOffice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace valmo::office {

namespace {

// A machine-wide slot among a few: a cold LibreOffice start under full load can abort
// while building its profile, so only so many run at once. The lock goes with the
// process, even when it dies.
class PuestoOffice {
public:
    // Takes the first free slot by locking one of the files puesto-0 to puesto-(max-1), and polls
    // every 50 ms while all are held. The open descriptor is the slot: fd_ stays -1 when the
    // constructor gives up, and the conversion then goes ahead without one.
    PuestoOffice() {
        QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            dir = QDir::tempPath() + QStringLiteral("/valmo-office-%1").arg(getuid());
        else
            dir += QStringLiteral("/valmo-office");
        QDir().mkpath(dir);
        // A folder someone else made is not trusted: then conversions run without a cap.
        const QFileInfo fi(dir);
        if (!fi.isDir() || fi.isSymLink() || fi.ownerId() != getuid()) return;
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        int max = qEnvironmentVariableIntValue("VALMO_SOFFICE_MAX");
        // A quarter of the threads with a floor of two: 16 threads give 4 slots, 4 threads give 2.
        if (max <= 0) max = std::max(2, QThread::idealThreadCount() / 4);
        for (;;) {
            bool alguno = false;
            for (int i = 0; i < max; ++i) {
                const QByteArray path =
                    QFile::encodeName(dir + QStringLiteral("/puesto-%1").arg(i));
                // O_CLOEXEC matters here: a flock lives as long as any copy of the descriptor, so
                // a child that inherited it could hold the slot after this object is gone.
                const int fd =
                    ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (fd < 0) continue;
                alguno = true;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    fd_ = fd;
                    return;
                }
                ::close(fd);
            }
            // Not one slot file could be opened, so waiting would never end.
            if (!alguno) return;
            QThread::msleep(50);
        }
    }
    ~PuestoOffice() {
        if (fd_ >= 0) ::close(fd_);
    }
    PuestoOffice(const PuestoOffice&) = delete;
    PuestoOffice& operator=(const PuestoOffice&) = delete;

private:
    int fd_ = -1;
};

// Trims the program's output, drops blank lines and keeps the last n, short enough to go into an
// error message.
QString UltimasLineas(const QByteArray& out, int n = 6) {
    QStringList lines = QString::fromLocal8Bit(out).split('\n', Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    lines.removeAll(QString());
    if (lines.size() > n) lines = lines.mid(lines.size() - n);
    return lines.join('\n');
}

// An empty fallo means success, and salida is set just in that case.
struct Intento {
    QString salida; // the converted file inside the work folder
    QString fallo;  // why it failed, when it did
};

// Converts the inputs in one run; one result per input, in their order.
std::vector<Intento> ConvierteVarios(const QString& program, const QStringList& inputs,
                                     const QString& target, const QString& work, int timeoutMs) {
    std::vector<Intento> rs(inputs.size());
    // LibreOffice locks its profile while it runs, so a profile inside the work folder lets
    // several conversions run side by side.
    const QString profile = work + QStringLiteral("/perfil");
    const QString outDir = work + QStringLiteral("/salida");
    QDir().mkpath(outDir);
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, so a time-out ends soffice.bin as well as its launcher.
    proc.setChildProcessModifier([] { ::setsid(); });
    QStringList args{QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(profile).toString(),
                     QStringLiteral("--headless"),
                     QStringLiteral("--invisible"),
                     QStringLiteral("--norestore"),
                     QStringLiteral("--nolockcheck"),
                     QStringLiteral("--convert-to"),
                     target,
                     QStringLiteral("--outdir"),
                     outDir};
    args += inputs;
    proc.start(program, args);
    if (!proc.waitForStarted(30000)) {
        for (Intento& r : rs)
            r.fallo = QStringLiteral("no se pudo iniciar %1 (%2)").arg(program, proc.errorString());
        return rs;
    }
    const bool acabo = proc.waitForFinished(timeoutMs);
    // setsid made the child the leader of its own group, so the negative process id reaches the
    // launcher's descendants too. The wait afterwards reaps it and lets the last output be read.
    if (!acabo) {
        ::kill(-pid_t(proc.processId()), SIGKILL);
        proc.kill();
        proc.waitForFinished(5000);
    }
    const QString lineas = UltimasLineas(proc.readAll());
    // The part before the colon is the extension: "xls:MS Excel 97" gives "xls".
    const QString ext = target.section(':', 0, 0);
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        Intento& r = rs[i];
        const QString out =
            QDir(outDir).filePath(QFileInfo(inputs[i]).completeBaseName() + '.' + ext);
        const QFileInfo fi(out);
        // The process outcome is shared by all inputs, so a time-out, crash or bad exit code fails
        // every one, even those whose file was written. After a normal exit each input is judged
        // by its own file, and an empty file counts as a failure.
        if (!acabo)
            r.fallo = QStringLiteral("no terminó en %1 s").arg(timeoutMs / 1000);
        else if (proc.exitStatus() != QProcess::NormalExit)
            r.fallo = QStringLiteral("terminó de forma anormal");
        else if (proc.exitCode() != 0)
            r.fallo = QStringLiteral("terminó con el código %1").arg(proc.exitCode());
        else if (!fi.isFile() || fi.size() == 0)
            r.fallo = QStringLiteral("no produjo el archivo convertido");
        else
            r.salida = out;
        if (!r.fallo.isEmpty() && !lineas.isEmpty()) r.fallo += QStringLiteral(":\n") + lineas;
    }
    return rs;
}

Intento Convierte(const QString& program, const QString& input, const QString& target,
                  const QString& work, int timeoutMs) {
    return ConvierteVarios(program, {input}, target, work, timeoutMs).front();
}

// Copies `from` beside `to` and renames it into place, so the target is whole or absent.
bool Coloca(const QString& from, const QString& to, QString* why) {
    // The temporary name lies in the target's folder, so the rename stays within one file system,
    // and carries the process id, so two processes writing the same target don't share it.
    const QString tmp = to + QStringLiteral(".%1.tmp").arg(::getpid());
    // QFile::copy refuses to overwrite, so a leftover must go first.
    QFile::remove(tmp);
    if (!QFile::copy(from, tmp)) {
        *why = QStringLiteral("no se puede escribir ") + QDir::toNativeSeparators(to);
        return false;
    }
    // std::rename replaces an existing target on this platform, which QFile::rename would not do.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(tmp);
        *why = QStringLiteral("no se puede escribir ") + QDir::toNativeSeparators(to);
        return false;
    }
    return true;
}

} // namespace

QString ProgramaOffice() {
    QString program = qEnvironmentVariable("VALMO_SOFFICE");
    if (program.isEmpty()) program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (program.isEmpty()) program = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    return program;
}

QString ConvertWithOffice(const QString& input, const QString& target, const QString& outDir,
                          QString* error, int timeoutMs) {
    const QString nombre = QDir::toNativeSeparators(input);
    auto falla = [&](const QString& why) {
        if (error)
            *error =
                QStringLiteral("LibreOffice no pudo convertir el archivo %1: %2").arg(nombre, why);
        return QString();
    };
    const QString program = ProgramaOffice();
    if (program.isEmpty()) {
        if (error) *error = QStringLiteral("No se encuentra LibreOffice.");
        return QString();
    }
    if (!QFileInfo(input).isFile()) return falla(QStringLiteral("el archivo no existe"));
    const QString ext = target.section(':', 0, 0);
    const QString dest = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + '.' + ext);
    const QString abs = QFileInfo(input).absoluteFilePath();

    QString fallo;
    // Each attempt has a new work folder, deleted at the end of the loop body; the result must
    // therefore be placed before that.
    for (int intento = 0; intento < 2; ++intento) {
        QTemporaryDir work;
        if (!work.isValid()) return falla(work.errorString());
        Intento r;
        {
            // The inner block gives the slot back as soon as LibreOffice has ended, before copying
            // or trying again.
            PuestoOffice puesto;
            r = Convierte(program, abs, target, work.path(), timeoutMs);
        }
        if (r.fallo.isEmpty()) {
            QString why;
            // A target that cannot be written is not retried, since converting again would not
            // help.
            if (!Coloca(r.salida, dest, &why)) return falla(why);
            return dest;
        }
        fallo = r.fallo;
    }
    return falla(fallo);
}

QStringList ConvertManyWithOffice(const QStringList& inputs, const QString& target,
                                  const QString& outDir, QStringList* errors, int timeoutMs) {
    QStringList salidas, errores;
    // One empty entry per input up front, so results can be stored by index and stay in input
    // order.
    for (qsizetype i = 0; i < inputs.size(); ++i)
        salidas << QString(), errores << QString();
    const QString program = ProgramaOffice();
    QStringList abs;
    for (const QString& in : inputs)
        abs << QFileInfo(in).absoluteFilePath();
    std::vector<Intento> rs;
    if (!program.isEmpty() && !inputs.isEmpty()) {
        QTemporaryDir work;
        if (work.isValid()) {
            // This slot is released before the loop below, where ConvertWithOffice takes its own.
            // Holding both could block for good with a limit of one.
            PuestoOffice puesto;
            rs = ConvierteVarios(program, abs, target, work.path(), timeoutMs);
            const QString ext = target.section(':', 0, 0);
            for (qsizetype i = 0; i < inputs.size(); ++i) {
                if (!rs[i].fallo.isEmpty()) continue;
                const QString dest =
                    QDir(outDir).filePath(QFileInfo(inputs[i]).completeBaseName() + '.' + ext);
                QString why;
                if (Coloca(rs[i].salida, dest, &why))
                    salidas[i] = dest;
                else
                    rs[i].fallo = why;
            }
        }
    }
    // What the shared run did not convert goes one by one, with its retry.
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        if (!salidas[i].isEmpty()) continue;
        QString e;
        // A missing program or an unusable work folder also ends up here, so the reasons reported
        // come from the single conversion and not from the shared run. timeoutMs applies to each
        // run: three inputs can take up to seven runs.
        salidas[i] = ConvertWithOffice(inputs[i], target, outDir, &e, timeoutMs);
        errores[i] = e;
    }
    if (errors) *errors = errores;
    return salidas;
}

} // namespace valmo::office
