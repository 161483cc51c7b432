/*
 * Lays out a prompt, an edit and the accept/cancel frame in a small dialog, which PideDato runs
 * modally to obtain one line of text.
 */
#include "client/dialogs/FichaInputDato.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace valmo {

TFichaInputDato::TFichaInputDato(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaInputDato"));
    auto* root = new QVBoxLayout(this);
    LMensaje = new QLabel(this);
    LMensaje->setObjectName("LMensaje");
    LMensaje->setWordWrap(true);
    Edato = new QLineEdit(this);
    Edato->setObjectName("Edato");
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(LMensaje);
    root->addWidget(Edato);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    setMinimumWidth(360);
}

bool PideDato(const QString& caption, const QString& mensaje, QString& texto) {
    // Each call builds its own dialog without a parent and destroys it on return, so the answer
    // has to be copied out before then.
    TFichaInputDato ficha;
    ficha.setWindowTitle(caption);
    ficha.LMensaje->setText(mensaje);
    ficha.Edato->clear();
    if (ficha.exec() != mrOk) return false;
    texto = ficha.Edato->text();
    return true;
}

} // namespace valmo
