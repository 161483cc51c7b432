#pragma once
// Settings of the application server, read from one configuration file.

#include <QString>

namespace valmo::server {

struct ServerSettings {
    QString fichero;      // the file they were read from
    QString carpetaDatos; // data folder; the embedded database lives here
    QString baseDatos;    // database file or "host/port:path"; empty: <carpetaDatos>/VALMO.FDB
    QString usuarioBD = "SYSDBA";
    QString claveBD = "dovecrank";
    // The database user installed statements run as (role VALMO_LECTURA).
    // Its password matters only on a Firebird server, where the first start creates
    // the user with a random password and records it here.
    QString usuarioConsultaBD = "VALMO_CONSULTA";
    QString claveConsultaBD;
    QString direccion = "0.0.0.0"; // address the socket transport listens on
    int puerto = 2110;             // socket transport port; 0: any free one, negative: none
    QString socketLocal;           // local activation socket (path or name)
    QString claveAdministracion = "MURAL7319";
    QString certificadoTLS; // both given: the socket transport runs over TLS
    QString clavePrivadaTLS;
    QString carpetaScripts;            // schema scripts; empty: beside the program
    QString raizFirebird;              // private engine root; empty: beside the program
    int inactividadGuardado = 300;     // seconds a save may stay idle before it is rolled back
    int tramaAntesDeLogin = 64 * 1024; // largest frame accepted before login, in bytes
    int esperaAntesDeLogin = 60;       // seconds a connection may stay idle before login
    int conexionesPorDireccion = 64;   // open TCP connections per client address
    QString carpetaCopias;             // backups; empty: <carpetaDatos>/Copias
    int copiasGuardadas = 10;          // backups kept (the oldest go); 0: all

    QString rutaCopias() const;

    // Database path as the engine wants it.
    QString rutaBaseDatos() const;
    bool usaTLS() const { return !certificadoTLS.isEmpty() && !clavePrivadaTLS.isEmpty(); }

    // The file named by VALMO_SERVIDOR_CONF, or the user's
    // "Quentaris Software/Servidor.conf". A missing file is created with the
    // defaults; the file is kept readable by its owner only, as it holds a password.
    static QString ficheroPorDefecto();
    static ServerSettings carga(const QString& fichero = ficheroPorDefecto());
    // Records one setting in the file it was read from.
    void guarda(const QString& clave, const QString& valor) const;
};

// Default local socket of the server on this computer.
QString socketLocalPorDefecto();

} // namespace valmo::server
