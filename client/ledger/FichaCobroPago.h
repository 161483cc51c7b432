#pragma once
// The operation dialog of the bill portfolio as the depreciation entries use it: a title,
// the operation date with its calendar and the bank panel (hidden by these callers).

#include "client/ui/MiForm.h"

#include <QDate>

class QLabel;
class QLineEdit;
class QToolButton;
class QFrame;

namespace valmo {

class TFrameBtnAceptarCancelar;

class TFichaCobroPago : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaCobroPago(QWidget* parent = nullptr);
    QLabel* Titulo;
    QLineEdit* FValorEdit; // "Fecha Valor:", filled by the calendar
    QToolButton* CalendarioBtn;
    QFrame* DatosBanco;
    QLineEdit* CtaBancoEdit;
    QToolButton* CtaBancoBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    // Preset date (invalid: the calendar's date) and bank account.
    QDate FechaPorDefecto;
    QString CuentaBancoPorDefecto = QStringLiteral("5720000001");

    // The date typed, invalid when it is none.
    QDate Fecha() const;

    void FormShow();
    void CalendarioBtnClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace valmo
