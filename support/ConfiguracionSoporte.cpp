/*
 * Reads the remote support settings of an installation, finds the x11vnc program to run and checks
 * the address typed for a connection. The settings read from the installation folder feed the
 * program search, which reports a path with code 0 or an empty path with a nonzero code. The
 * address check stands apart and uses no settings.
 */
#include "support/ConfiguracionSoporte.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

namespace valmo::soporte {

ConfiguracionSoporte LeeConfiguracion(const QString& carpetaInstalacion) {
    ConfiguracionSoporte cfg;
    cfg.carpetaInstalacion = carpetaInstalacion;
    const QString fichero = QDir(carpetaInstalacion).filePath("Soporte.ini");
    if (!QFileInfo::exists(fichero)) return cfg;
    QSettings s(fichero, QSettings::IniFormat);
    s.beginGroup("Soporte");
    cfg.programa = s.value("Programa").toString().trimmed();
    const QString correo = s.value("Correo").toString().trimmed();
    // An empty or absent entry keeps the value that cfg was constructed with.
    if (!correo.isEmpty()) cfg.correo = correo;
    return cfg;
}

ProgramaEncontrado BuscaX11vnc(const ConfiguracionSoporte& cfg) {
    auto ejecutable = [](const QString& ruta) {
        const QFileInfo f(ruta);
        return f.isFile() && f.isExecutable();
    };
    // A configured program is the only candidate: if it cannot be used, the standard places are
    // not tried.
    if (!cfg.programa.isEmpty()) {
        // A relative setting is taken from the installation folder, not the current one.
        const QString ruta = QDir(cfg.carpetaInstalacion).absoluteFilePath(cfg.programa);
        const QFileInfo f(ruta);
        if (ejecutable(ruta)) return {f.absoluteFilePath(), 0};
        // 2 means the folder exists but holds no such executable file, 3 that the folder itself is
        // missing.
        return {{}, f.absoluteDir().exists() ? 2 : 3};
    }
    QStringList candidatos;
    // An empty QDir path stands for the current folder, which must not be searched.
    if (!cfg.carpetaInstalacion.isEmpty()) {
        const QDir inst(cfg.carpetaInstalacion);
        candidatos << inst.filePath("VNC/x11vnc") << inst.filePath("x11vnc");
    }
    candidatos << "/usr/local/bin/x11vnc"
               << "/usr/bin/x11vnc"
               << "/bin/x11vnc";
    for (const QString& c : candidatos)
        if (ejecutable(c)) return {QFileInfo(c).absoluteFilePath(), 0};
    return {{}, 2};
}

// Returns the trimmed text, or an empty string when refused. Host labels have 1 to 63 letters,
// digits or inner hyphens, so "equipo-1.local:5500" passes while "-equipo" and "equipo:0" do not.
QString DireccionValida(const QString& texto) {
    static const QRegularExpression forma(
        R"(^([A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)(?::([0-9]{1,5}))?$)");
    const QString t = texto.trimmed();
    // 253 characters of host name plus 6 for the longest port suffix, such as ":65535".
    if (t.isEmpty() || t.size() > 253 + 6) return {};
    const auto m = forma.match(t);
    if (!m.hasMatch() || m.captured(1).size() > 253) return {};
    if (m.hasCaptured(2)) {
        const int puerto = m.captured(2).toInt();
        if (puerto < 1 || puerto > 65535) return {};
    }
    return t;
}

} // namespace valmo::soporte
