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
    QString direccion = "0.0.0.0"; // address the socket transport listens on
    int puerto = 2110;             // socket transport port; 0: any free one, negative: none
    QString socketLocal;           // local activation socket (path or name)
    QString claveAdministracion = "MURAL7319";
    QString certificadoTLS; // both given: the socket transport runs over TLS
    QString clavePrivadaTLS;
    QString carpetaScripts; // schema scripts; empty: beside the program
    QString raizFirebird;   // private engine root; empty: beside the program

    // Database path as the engine wants it.
    QString rutaBaseDatos() const;
    bool usaTLS() const { return !certificadoTLS.isEmpty() && !clavePrivadaTLS.isEmpty(); }

    // The file named by VALMO_SERVIDOR_CONF, or the user's
    // "Quentaris Software/Servidor.conf". A missing file is created with the
    // defaults; the file is kept readable by its owner only, as it holds a password.
    static QString ficheroPorDefecto();
    static ServerSettings carga(const QString& fichero = ficheroPorDefecto());
};

// Default local socket of the server on this computer.
QString socketLocalPorDefecto();

} // namespace valmo::server
