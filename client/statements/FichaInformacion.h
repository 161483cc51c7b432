#pragma once
// The information window of the returns: a title and fixed lines of text.

#include "client/ui/MiForm.h"

#include <QStringList>

class QLabel;
class QPlainTextEdit;

namespace valmo {

class TFrameBtnAceptar;

class TFichaInformacion : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaInformacion(QWidget* parent = nullptr);
    QLabel* LTitulo;
    QPlainTextEdit* MTexto;
    TFrameBtnAceptar* FrameBtnAceptar1;
};

// The lines about model 340 that "+ info" shows.
QStringList LineasInformacion340();

} // namespace valmo
