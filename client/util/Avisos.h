#pragma once
// The way the text and date helpers talk to the user. The helpers have no window of
// their own: the client installs its message box here, tests install a recorder.

#include <functional>
#include <string>

namespace valmo::util {

// Icons of the system's message box.
enum Icono : int {
    IconoError = 32513,
    IconoPregunta = 32514,
    IconoAviso = 32515,
    IconoInformacion = 32516
};

// text, caption (empty: the box's current caption), icon
using Mensajero = std::function<void(const std::string&, const std::string&, int)>;

// Installs the receiver of the helpers' messages and returns the previous one.
Mensajero EstableceMensajero(Mensajero m);

// Hands a message to the installed receiver (by default: standard error).
void Avisa(const std::string& texto, const std::string& titulo, int icono);

} // namespace valmo::util
