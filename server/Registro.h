#pragma once
// What local activation needs to find the server: the class entries that
// `Servidor /regserver` records and `/unregserver` removes. They live in the
// settings file "Quentaris Software/Registro.conf" (or the file named by
// VALMO_REGISTRO), standing in for the workstation's class registry.
//
// Layout (INI):
//   [TypeLib]   <typelib id>=Servidor Library
//   [ProgID]    Servidor.ServidorVALMO=<class id>
//   [Clases]    <class id>\Nombre, \Socket (1: socket transport enabled), \Web
//   [LocalServer] <class id>=<absolute program path>, <class id>.Socket=<local socket>
// Only the main class has a local-server entry; the child classes are internal.

#include <QString>

#include <optional>

namespace valmo::server {

inline constexpr const char* kTypeLibServidor = "{9828ECB0-609D-4E31-B9B3-DC214525F90E}";
inline constexpr const char* kClsidServidorVALMO = "{A66DA41B-ED5D-4D63-9B7D-4AF7F7A7024E}";
inline constexpr const char* kProgIdServidorVALMO = "Servidor.ServidorVALMO";

QString ficheroRegistro();
void RegistraClases(const QString& programa, const QString& socketLocal);
void DesregistraClases();

struct RegistroLocal {
    QString programa;    // the server program to start when none runs
    QString socketLocal; // where it listens
};
// The local-server entry of a class, when there is one.
std::optional<RegistroLocal> LeeRegistroLocal(const QString& clsid = kClsidServidorVALMO);
// Removes only the local-server entry of a class.
void QuitaRegistroLocal(const QString& clsid = kClsidServidorVALMO);

// True for "/regserver", "-regserver" in any letter case; likewise unregserver.
bool EsSwitch(const QString& arg, const char* nombre);

} // namespace valmo::server
