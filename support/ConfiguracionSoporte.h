#pragma once
// What the launcher needs to know before it starts x11vnc: where the program is, which
// display to hand over and the support service's e-mail address. Read from the settings
// file "Soporte.ini" beside the program (it stands where "rem.reg" stood).

#include <QString>

namespace valmo::soporte {

struct ConfiguracionSoporte {
    // x11vnc as configured; empty = looked for in the installation folder, then in the
    // system's program folders. Never looked for in the current folder.
    QString programa;
    QString display;                     // empty = this process's DISPLAY
    QString correo = "soporte@valmo.es"; // shown in the explanatory text
    QString carpetaInstalacion;          // the program's own folder
};

// Reads <carpeta>/Soporte.ini, group [Soporte], keys Programa and Correo.
ConfiguracionSoporte LeeConfiguracion(const QString& carpetaInstalacion);

// The x11vnc to start, or the reason it cannot be started: 2 when the program file is
// missing, 3 when the folder it should be in is missing (the codes of the messages).
struct ProgramaEncontrado {
    QString ruta;
    int error = 0;
};
ProgramaEncontrado BuscaX11vnc(const ConfiguracionSoporte& cfg);

// The support address, trimmed, when it is a host name or IPv4 address with an optional
// ":port" (1-65535); an empty text otherwise. Anything else (blanks, commas, slashes,
// "pre=" forms, a leading "-") would change what x11vnc does and is refused.
QString DireccionValida(const QString& texto);

} // namespace valmo::soporte
