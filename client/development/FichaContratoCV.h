#pragma once
// The sale-contract card (TFichaContratoCV): the sale contracts of the current development,
// their units added and removed through the unit picker, the buyer, cancellation with its
// history rows, deletion and the contract's template.

#include "client/ui/MiForm.h"

#include <functional>

class QGroupBox;
class QLabel;
class QMenuBar;
class QRadioButton;
class QToolButton;
class QAction;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
class DBMemo;
} // namespace data

class TFichaContratoCV : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaContratoCV(QWidget* parent = nullptr);
    ~TFichaContratoCV() override;

    QMenuBar* Menu;
    data::DBEdit *ContratoNoEdit, *FContratoEdit, *FFirmaEdit, *ClienteEdit;
    QGroupBox *TipoImposicionGroup, *FincasGroup;
    QRadioButton *IvaRadio, *ItpRadio;
    QLabel* PlantillaText;
    data::DBGrid *FincasGrid, *Grid;
    QAction *Aadirelemento1, *Quitarelemento1;
    QToolButton *NuevoContratoBtn, *GuardarCambiosBtn, *DeshacerBtn, *EliminaContratoBtn,
        *AnadirBtn, *QuitarBtn, *CancelarContratoBtn, *ImprimirBtn, *HistoricoCobrosBtn,
        *DatosHipotecaBtn, *InformesBtn, *IrABtn, *SalirBtn, *ClienteBtn, *OtrosBtn,
        *PtllaContratoBtn, *FContratoCalendario, *PrimerContratoBtn, *AnteriorContratoBtn,
        *SiguienteContratoBtn, *UltimoContratoBtn;

    void FormShow();
    void FormClose();
    void ContratoNoEditChange();
    void NuevoContratoBtnClick();
    bool GuardarCambiosBtnClick();
    void DeshacerBtnClick();
    void Aadirelemento1Click();
    void Quitarelemento1Click();
    void EliminaContratoBtnClick();
    void ClienteBtnClick();
    void OtrosBtnClick();
    void CancelarContratoBtnClick();
    void PtllaContratoBtnClick();
    void HistoricoCobrosBtnClick();
    void DatosHipotecaBtnClick();
    void ImprimirBtnClick();
    void InformesBtnClick();
    void IrABtnClick();
    void SalirBtnClick();
    void FContratoCalendarioClick();

    bool Activo() const { return activo_; }
    bool SinEntregas() const { return sinEntregas_; }
    // Colour of a cell of the units grid (column "Base Imponible" or "I.V.A.").
    QColor ColorFinca(const std::string& campo) const;

    // The unit picker; true when closed with OK.
    static std::function<bool(QWidget* owner)> EligeFincas;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void ponPlantilla();
    // Marks processed by adding (true) or removing units.
    void procesaMarcadas(bool anadir);
    bool activo_ = true;
    bool sinEntregas_ = true;
    bool mostrado_ = false;
};

} // namespace valmo
