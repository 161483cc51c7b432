/*
 * Loads the server's settings from an INI file over the defaults, and writes single values back to
 * it. carga first computes the defaults that depend on the user's folders, then lets each key
 * found in the file replace its field; a file it has just created receives the defaults instead.
 * Both carga and guarda finish by narrowing the file's mode. Empty database and backup paths stay
 * empty in the fields and are resolved on each call of the ruta methods.
 */
#include "server/ServerSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace valmo::server {

QString ServerSettings::rutaBaseDatos() const {
    if (!baseDatos.isEmpty()) return baseDatos;
    return QDir(carpetaDatos).filePath("VALMO.FDB");
}

QString ServerSettings::rutaCopias() const {
    if (!carpetaCopias.isEmpty()) return carpetaCopias;
    return QDir(carpetaDatos).filePath("Copias");
}

QString ServerSettings::ficheroPorDefecto() {
    QByteArray env = qgetenv("VALMO_SERVIDOR_CONF");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + "/Quentaris Software/Servidor.conf";
}

QString socketLocalPorDefecto() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Not every session has a runtime folder; the temporary one stands in for it.
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + "/valmo-servidor.sock";
}

static void soloPropietario(const QString& fichero) {
    ::chmod(QFile::encodeName(fichero).constData(), S_IRUSR | S_IWUSR);
}

ServerSettings ServerSettings::carga(const QString& fichero) {
    ServerSettings s;
    s.fichero = fichero;
    s.carpetaDatos = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     "/Quentaris Software/Servidor";
    s.socketLocal = socketLocalPorDefecto();

    QFileInfo info(fichero);
    // Taken before the file is created below, as it decides later whether defaults are written. An
    // existing file that lacks a key is left without it.
    bool nuevo = !info.exists();
    if (nuevo) {
        QDir().mkpath(info.absolutePath());
        // Create it empty and private before anything is written into it.
        QFile f(fichero);
        if (f.open(QIODevice::WriteOnly)) f.close();
    }
    // Existing files are narrowed too, before their passwords are read.
    soloPropietario(fichero);

    QSettings q(fichero, QSettings::IniFormat);
    q.beginGroup("Servidor");
    // `destino` must already hold its default here. A key present with an empty value still counts
    // as present and clears that default.
    auto texto = [&](const char* clave, QString& destino) {
        if (q.contains(clave))
            destino = q.value(clave).toString();
        else if (nuevo)
            q.setValue(clave, destino);
    };
    texto("CarpetaDatos", s.carpetaDatos);
    texto("BaseDatos", s.baseDatos);
    texto("UsuarioBD", s.usuarioBD);
    texto("ClaveBD", s.claveBD);
    texto("UsuarioConsultaBD", s.usuarioConsultaBD);
    texto("ClaveConsultaBD", s.claveConsultaBD);
    texto("Direccion", s.direccion);
    // Read without a minimum, unlike the numbers below, since zero and negative ports have
    // meanings of their own.
    if (q.contains("Puerto"))
        s.puerto = q.value("Puerto").toInt();
    else if (nuevo)
        q.setValue("Puerto", s.puerto);
    texto("SocketLocal", s.socketLocal);
    texto("ClaveAdministracion", s.claveAdministracion);
    texto("CertificadoTLS", s.certificadoTLS);
    texto("ClavePrivadaTLS", s.clavePrivadaTLS);
    texto("CarpetaScripts", s.carpetaScripts);
    texto("RaizFirebird", s.raizFirebird);
    texto("CarpetaCopias", s.carpetaCopias);
    // A value that is no number or lies under `minimo` is ignored and the default stays:
    // TramaAntesDeLogin=512 is below 1024, so 65536 is kept. The file's text is not corrected.
    auto entero = [&](const char* clave, int& destino, int minimo) {
        if (q.contains(clave)) {
            bool ok = false;
            int v = q.value(clave).toInt(&ok);
            if (ok && v >= minimo) destino = v;
        } else if (nuevo) {
            q.setValue(clave, destino);
        }
    };
    entero("InactividadGuardado", s.inactividadGuardado, 1);
    entero("TramaAntesDeLogin", s.tramaAntesDeLogin, 1024);
    entero("EsperaAntesDeLogin", s.esperaAntesDeLogin, 1);
    entero("ConexionesPorDireccion", s.conexionesPorDireccion, 1);
    // Zero is allowed here because it means that all backups are kept.
    entero("CopiasGuardadas", s.copiasGuardadas, 0);
    q.endGroup();
    q.sync();
    // Comes after sync, so that the mode is set on the file as the write leaves it.
    soloPropietario(fichero);
    return s;
}

} // namespace valmo::server

namespace valmo::server {

// Changes the file alone; the field in memory keeps its value until the settings are loaded again.
void ServerSettings::guarda(const QString& clave, const QString& valor) const {
    if (fichero.isEmpty()) return;
    {
        // The inner block destroys `q` before the mode is set, so no write of its own can follow.
        QSettings q(fichero, QSettings::IniFormat);
        q.beginGroup("Servidor");
        q.setValue(clave, valor);
        q.endGroup();
        q.sync();
    }
    soloPropietario(fichero);
}

} // namespace valmo::server
