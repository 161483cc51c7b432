/*
 * Builds a fixed-size notice window and fills its read-only text box whenever the window is shown.
 * showEvent runs FormShow before the base class handles the event, FormShow appends one paragraph
 * for each string that Lineas returns, and Lineas chooses its source from the two list pointers.
 * The opener must set a pointer before showing the window, because the lists are read at that
 * moment and not watched afterwards.
 */
#include "client/invoicing/FichaAvisoFactura.h"

#include "client/ui/Frames.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace valmo {

TFichaAvisoFacturas::TFichaAvisoFacturas(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaAvisoFacturas"));
    setWindowTitle(QStringLiteral("VALMO®"));
    setFixedSize(539, 323);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 8);
    Panel1 = new QFrame(this);
    Panel1->setFixedHeight(45);
    auto* banda = new QHBoxLayout(Panel1);
    auto* atencion = new QLabel(QStringLiteral("¡Atención!"), Panel1);
    QFont f = atencion->font();
    f.setPointSize(16);
    f.setBold(true);
    atencion->setFont(f);
    atencion->setStyleSheet(QStringLiteral("color: navy;"));
    banda->addWidget(atencion, 0, Qt::AlignCenter);
    root->addWidget(Panel1);
    auto* fila = new QHBoxLayout;
    fila->setContentsMargins(12, 0, 12, 0);
    Label2 = new QLabel(QStringLiteral("A fecha "), this);
    FechaAviso = new QLabel(QStringLiteral("01/01/1999"), this);
    Label4 = new QLabel(QStringLiteral("se han generado las siguientes facturas:"), this);
    fila->addWidget(Label2);
    fila->addWidget(FechaAviso);
    fila->addWidget(Label4, 1);
    root->addLayout(fila);
    ListadoMemo = new QPlainTextEdit(this);
    ListadoMemo->setReadOnly(true);
    auto* memo = new QHBoxLayout;
    memo->setContentsMargins(12, 0, 12, 0);
    memo->addWidget(ListadoMemo);
    root->addLayout(memo, 1);
    FrameBtnAceptar1 = new TFrameBtnAceptar(this);
    root->addWidget(FrameBtnAceptar1, 0, Qt::AlignHCenter);
}

// A non-null facturas wins even when its list is empty, so lineas counts only when facturas is
// null; with both null the result is empty. The triple "15", "A", "Ana" gives "Factura Nº A/15"
// followed by the client Ana: the second element is written before the first.
QStringList TFichaAvisoFacturas::Lineas(const QStringList* facturas, const QStringList* lineas) {
    QStringList r;
    if (facturas) {
        // Whole triples only: a short list never reads past its end.
        for (qsizetype i = 0; i + 2 < facturas->size(); i += 3)
            r << "Factura Nº " + facturas->at(i + 1) + "/" + facturas->at(i) +
                     ";      Cliente:    " + facturas->at(i + 2);
    } else if (lineas) {
        r = *lineas;
    }
    return r;
}

void TFichaAvisoFacturas::FormShow() {
    // The window can be shown more than once, and without this the earlier lines would stay above
    // the new ones.
    ListadoMemo->clear();
    for (const QString& l : Lineas(ListaFacturas, ListaLineas))
        ListadoMemo->appendPlainText(l);
}

void TFichaAvisoFacturas::showEvent(QShowEvent* e) {
    FormShow();
    TMiForm::showEvent(e);
}

} // namespace valmo
