/*
 * Builds a plain read-only text window whose title and text start empty; the caller fills both
 * before running it, as the model 340 window does with the two lines kept here.
 */
#include "client/statements/FichaInformacion.h"

#include "client/ui/Frames.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace valmo {

TFichaInformacion::TFichaInformacion(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaInformacion");
    setWindowTitle(QString::fromUtf8("Información"));
    auto* l = new QVBoxLayout(this);
    LTitulo = new QLabel(this);
    LTitulo->setObjectName("LTitulo");
    QFont f = LTitulo->font();
    f.setBold(true);
    LTitulo->setFont(f);
    MTexto = new QPlainTextEdit(this);
    MTexto->setObjectName("MTexto");
    MTexto->setReadOnly(true);
    MTexto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FrameBtnAceptar1 = new TFrameBtnAceptar(this);
    l->addWidget(LTitulo);
    l->addWidget(MTexto);
    l->addWidget(FrameBtnAceptar1, 0, Qt::AlignRight);
    resize(640, 260);
}

// One sentence split over two entries, which the caller joins with a line break; a change to one
// must still read on into the other.
QStringList LineasInformacion340() {
    return {QString::fromUtf8("Los registros que aparecen en la pantalla anterior se pueden "
                              "editar para generar el archivo con formato B.O.E., no afectando "),
            QString::fromUtf8("dichas modificaciones al origen de los datos.")};
}

} // namespace valmo
