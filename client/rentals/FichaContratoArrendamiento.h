#pragma once
// The lease window (TFichaContratoArrendamiento) and its deposit-bank dialog
// (TFichaBancoFianza). The window is thin over the rental store and the lease operations
// (OperacionesContrato.h).

#include "client/ui/MiForm.h"
#include "shared/Value.h"

#include <QColor>

#include <functional>

class QAction;
class QCheckBox;
class QDialog;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
class DBMemo;
class DBCheckBox;
class DBComboBox;
class DBLookupComboBox;
} // namespace data

class TFrameCursores;
class TFrameActDes;
class TFrameMasMenos;
class TFrameSalir;
class TFrameBtnAceptar;

class TFichaBancoFianza : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaBancoFianza(QWidget* parent = nullptr);
    data::DBEdit* EntidadEdit;
    data::DBEdit* OficinaEdit;
    data::DBEdit* DCEdit;
    data::DBEdit* CuentaEdit;
    TFrameBtnAceptar* FrameBtnAceptar1;
    // A cancelled lease's account is shown, not changed.
    void SoloLectura(bool si);
};

class TFichaContratoArrendamiento : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaContratoArrendamiento(QWidget* parent = nullptr);
    ~TFichaContratoArrendamiento() override;

    // What other modules fill: the lease reports, the documents and letters; the
    // rescission document may throw (the cancellation is then undone).
    struct Ganchos {
        std::function<void(QWidget*)> Informes, ImprimirDocumento, GenerarCartas, AsociarPlantilla,
            AsignarDocumento, VerDocumento, Rescision;
    };
    static Ganchos& ganchos();
    // Tests answer the modal dialogs and the one-value question here.
    static inline std::function<int(QDialog&)> EjecutaDialogo;
    static inline std::function<bool(const QString&, const QString&, QString&)> PideDatoFn;

    bool ContratoEditable = false;

    data::DBEdit* NumeroEdit;
    data::DBEdit* FContratoEdit;
    QToolButton* FContratoCalendario;
    data::DBEdit* FRevisionIPCEdit;
    QToolButton* FRevisionIPCCalendario;
    data::DBEdit* FianzaEdit;
    data::DBEdit* FFinEdit;
    data::DBLookupComboBox* CentroLookup;
    data::DBEdit* PtllaContratoEdit;
    data::DBCheckBox* SeguroCheck;
    data::DBEdit* FSeguroEdit;
    data::DBCheckBox* ArbitrajeCheck;
    data::DBCheckBox* AvalCheck;
    data::DBEdit* AvalEdit;
    data::DBEdit* FCadAvalEdit;
    QToolButton* BancoBtn;
    data::DBCheckBox* OpcionCompraCheck;
    data::DBLookupComboBox* ClienteLookup;
    QToolButton* ClienteBtn;
    data::DBLookupComboBox* ComercialLookup;
    data::DBComboBox* PeriodicidadCombo;
    data::DBLookupComboBox* FormaPagoLookup;
    data::DBGrid* Grid;
    QTabWidget* Paginas;
    data::DBGrid* FincasGrid;
    QMenu* FincasMenu;
    QAction* Aadirelemento1;
    QAction* Quitarelemento1;
    data::DBLookupComboBox* IRPFLookup;
    data::DBGrid* GastosGrid;
    QToolButton* ActualizarTotalesBtn;
    QToolButton* EliminarLineaBtn;
    data::DBMemo* ObservacionesMemo;
    QCheckBox* CBCancelados;
    TFrameCursores* FrameCursores1;
    TFrameMasMenos* FrameMasMenos1;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;
    QToolButton* IrABtn;
    QToolButton* CancelarContratoBtn;
    QToolButton* InformesBtn;
    QToolButton* ImprimirBtn;
    QToolButton* CartaAClientesBtn;

    void FormShow();
    void ContratoNoEditChange();
    void NuevoContratoBtnClick();
    void FContratoEditExit();
    void FContratoCalendarioClick();
    void ClienteBtnClick();
    void SpeedButton3Click();
    void IrABtnClick();
    bool GuardarCambiosBtnClick();
    void DeshacerBtnClick();
    void FrameMasMenos1SpeedButton1Click();
    void CancelarContratoBtnClick();
    void Aadirelemento1Click();
    void Quitarelemento1Click();
    void ActualizarTotalesBtnClick();
    void EliminarLineaBtnClick();
    void CBCanceladosMouseUp();
    void GridDblClick();
    void InformesBtnClick();
    void FormClose();
    // The fixed-cell colour of the lease shown (light blue active, light orange cancelled).
    QColor ColorFijo() const;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int ejecuta(QDialog& d);
    bool eligeFincas();
    class Enlace;
    Enlace* enlace_ = nullptr;
    Value numeroMostrado_;
    bool cerrado_ = false;
};

} // namespace valmo
