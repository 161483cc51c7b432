#pragma once
// The payment forms: the master window, the pick list and the printed list. Forms 1-21
// come with the database: only their confirming layout and direct payment change.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#endif

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace valmo {

namespace data {
class DBCheckBox;
class DBEdit;
class DBGrid;
class DBLookupComboBox;
class DBText;
} // namespace data

class TFrameActDes;
class TFrameBtnBuscar;
class TFrameBtnInforme;
class TFrameCursores;
class TFrameMasMenos;
class TFrameSalir;

// Forms up to this key are built in.
inline constexpr int UltimaFormaPagoFija = 21;

class TFichaInformeFormasPago {
public:
    TFichaInformeFormasPago();
    report::Report Informe;

private:
    std::unique_ptr<report::ClientDataSetSource> fuente_;
};

class TFichaFormasPago : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFormasPago(QWidget* parent = nullptr);
    ~TFichaFormasPago() override;
    // Closing asks before unsaved changes are lost.
    void done(int r) override;

    void FormShow();

    data::DBGrid* FormasPagoGrid;
    data::DBEdit* IdentificadorEdit;
    data::DBEdit* DiasEdit;
    data::DBEdit* DescripcionEdit;
    data::DBEdit* NumPagosEdit;
    data::DBEdit* PeriodicidadEdit;
    data::DBLookupComboBox* ConfirmingCombo;
    data::DBCheckBox* PagoDirectoCheck;
    QLabel* CuentaBancoLabel;
    data::DBEdit* CuentaBancoEdit;
    QToolButton* CuentaBancoBtn;
    QPushButton* ConfirmingBtn;
    TFrameCursores* FrameCursores;
    TFrameMasMenos* FrameMasMenos;
    TFrameActDes* FrameActDes;
    TFrameBtnBuscar* FrameBuscar;
    TFrameBtnInforme* FrameInforme;
    TFrameSalir* FrameSalir;

    void ActualizaControles();
    void PagoDirectoCheckClick();
    void CuentaBancoBtnClick();
    void ConfirmingBtnClick();
    void NuevoBtnClick();
    void BorrarBtnClick();
    // False when the save was stopped or refused.
    bool AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void BuscarBtnClick();
    void InformeBtnClick();

    // The confirming layout editor; empty until the payables window fills it.
    static inline std::function<void(QWidget*)> AbreConfirming;
    // The account picker (default: the chart window); returns the account or empty.
    static inline std::function<QString(QWidget*)> EligeCuenta;
    // How the report is shown (tests replace it; default: the preview window).
    static inline std::function<void(report::Report&)> MuestraInforme;

private:
    struct Enlace;
    std::unique_ptr<Enlace> enlace_;
};

class TFichaListaFPago : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaFPago(QWidget* parent = nullptr);

    data::DBText* DescripcionText;
    data::DBGrid* FPagoGrid;
    TFrameCursores* FrameCursores;
    TFrameSalir* FrameSalir;

    void FPagoGridDblClick();

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
