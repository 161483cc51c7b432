#pragma once
// Turns the data-access layer's English error messages into the user's Spanish texts.

#include <QString>

namespace valmo {

struct Traduccion {
    QString texto;
    bool servidorOcupado = false; // the server is inside another client's transaction
};

// The first pattern found in the upper-cased message picks the text; none found, the
// message itself.
Traduccion TraduceMensaje(const QString& mensaje);

} // namespace valmo
