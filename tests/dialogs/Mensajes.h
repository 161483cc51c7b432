#pragma once
// Records the messages the dialogs show instead of showing them.

#include "client/ui/FichaMensaje.h"

#include <QString>
#include <vector>

namespace valmo::pruebas {

struct Mensajes {
    struct Visto {
        QString texto, caption;
        int icono = 0;
    };
    std::vector<Visto> vistos;
    Mensajes() {
        TFichaMensaje::setRespondedor(
            [this](TFichaMensaje&, const QString& t, const QString& c, int i) {
                vistos.push_back({t, c, i});
                return 1;
            });
    }
    ~Mensajes() { TFichaMensaje::setRespondedor(nullptr); }
};

} // namespace valmo::pruebas
