#pragma once
// The journal's entry filter: the last N entries, the manual entries, or all of them.

#include "client/ui/MiForm.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class QFrame;

namespace valmo {

class TFrameBtnAceptarCancelar;

class TFichaFiltroAsientos : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroAsientos(QWidget* parent = nullptr);

    QLabel* Titulo;
    // rgCriterios: the three choices, index 0 to 2.
    QButtonGroup* rgCriterios;
    QRadioButton* rbUltimos;
    QRadioButton* rbManuales;
    QRadioButton* rbTodos;
    QLineEdit* ENumAsientos;
    QFrame* PanelAdvertencia;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    int Criterio() const;
    void rgCriteriosClick();
    void ENumAsientosExit();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace valmo
