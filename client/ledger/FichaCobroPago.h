#pragma once
// The operation dialog of the bill portfolio and the depreciation entries: a title, the
// operation date with its calendar, the bank panel and the options, remittance and
// confirming panels each caller shows.

#include "client/ui/MiForm.h"

#include <QDate>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QFrame;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;

namespace valmo {

class TFrameBtnAceptarCancelar;

class TFichaCobroPago : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaCobroPago(QWidget* parent = nullptr);
    QLabel* Titulo;
    QLabel* LFecha;
    QLineEdit* FValorEdit; // "Fecha Valor:", filled by the calendar
    QToolButton* CalendarioBtn;
    QFrame* DatosBanco;
    QLineEdit* CtaBancoEdit;
    QToolButton* CtaBancoBtn;
    // Options, hidden unless a caller shows them.
    QCheckBox* CBFechaAuto;
    QCheckBox* CBGastoBancario;
    QCheckBox* CBCuentaAuto;
    // Remittance panel: the bank file's layout and the due date of the remittance.
    QFrame* PModeloRemesa;
    QComboBox* CBModelos;
    QLineEdit* FVencimientoEdit;
    QToolButton* SpeedButton2;
    // Confirming panel: the payment file's layout and the remittance date.
    QGroupBox* PConfirming;
    QComboBox* CBConfirming;
    QLineEdit* FRemesaEdit;
    QToolButton* SpeedButton1;
    QCheckBox* CBCopiaDatos;
    // Where the callers that write bank files ask for the file name.
    QFileDialog* DialogoSalvar;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    // Preset date (invalid: the calendar's date) and bank account.
    QDate FechaPorDefecto;
    QString CuentaBancoPorDefecto = QStringLiteral("5720000001");

    // The date typed, invalid when it is none.
    QDate Fecha() const;

    void FormShow();
    void CalendarioBtnClick();
    void CtaBancoBtnClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void CBFechaAutoClick();
    void CBCuentaAutoClick();
    void CBConfirmingChange();
    void OKBtnClick();

    // How callers show it modally (tests answer it; default: exec).
    static inline std::function<int(TFichaCobroPago&)> Ejecuta;
    int Muestra();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace valmo
