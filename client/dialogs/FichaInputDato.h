#pragma once
// The one-line input box.

#include "client/ui/MiForm.h"

class QLabel;
class QLineEdit;

namespace valmo {

class TFrameBtnAceptarCancelar;

class TFichaInputDato : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaInputDato(QWidget* parent = nullptr);
    QLabel* LMensaje;
    QLineEdit* Edato;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
};

// Asks for one value with `caption` as window caption and `mensaje` above an empty
// edit. On OK sets `texto` to what was typed and returns true; otherwise returns false
// and leaves `texto` as it was.
bool PideDato(const QString& caption, const QString& mensaje, QString& texto);

} // namespace valmo
