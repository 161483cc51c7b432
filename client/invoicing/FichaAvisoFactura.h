#pragma once
// The notice listing the invoices a run generated or e-mailed: triples of identifier,
// series and client name from rent billing, or finished lines from the e-mail sending.

#include "client/ui/MiForm.h"

#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QFrame;

namespace valmo {

class TFrameBtnAceptar;

class TFichaAvisoFacturas : public TMiForm {
public:
    explicit TFichaAvisoFacturas(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* Label2;
    QLabel* FechaAviso;
    QLabel* Label4;
    QPlainTextEdit* ListadoMemo;
    TFrameBtnAceptar* FrameBtnAceptar1;

    // Owned by the opener; at most one is used, the triples first.
    const QStringList* ListaFacturas = nullptr;
    const QStringList* ListaLineas = nullptr;

    void FormShow();
    // The memo's lines for the lists (what FormShow shows).
    static QStringList Lineas(const QStringList* facturas, const QStringList* lineas);

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
