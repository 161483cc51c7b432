#pragma once
// The development card (TFichaPromocion): developments of the user's channel range, their
// general, registry, information and cooperative data, documents and templates, and the
// windows of everything a development holds.

#include "client/ui/MiForm.h"

#include <QString>
#include <functional>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenuBar;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
class DBLookupComboBox;
class DBMemo;
class Field;
} // namespace data

class TFichaPromocion : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPromocion(QWidget* parent = nullptr);
    ~TFichaPromocion() override;

    QMenuBar* Menu;
    QTabWidget* Paginas;
    QWidget *PrincipalTab, *OtrosDatosTab, *DIATab, *CooperativaTab;
    data::DBEdit *IdPromocionEdit, *NombreEdit;
    QGroupBox* TipoImposicionGroup;
    QRadioButton *LibreRadio, *VPORadio, *SegundaManoRadio, *CooperativaRadio;
    data::DBLookupComboBox *CentroCombo, *SolarCombo, *RegistroCombo, *CanalCombo;
    data::DBEdit* FAltaEdit;
    data::DBEdit* PtllaFacturaEdit;
    data::DBGrid* Grid;
    QToolButton *NuevaPromocionBtn, *EliminarPromocionBtn, *GuardarCambiosBtn, *DeshacerBtn,
        *InformesBtn, *SalirBtn, *PrimeraPromocionBtn, *AnteriorPromocionBtn,
        *SiguientePromocionBtn, *UltimaPromocionBtn, *IrABtn, *RegistrarFincasBtn,
        *DireccionPortalesBtn, *ContratoCVBtn, *ReservarBtn, *RegEscrituras, *DatosHipotecaBtn,
        *SpeedButton2, *DatosSeguroBtn, *PlanoCjtoBtn, *PtllaContratoBtn, *SpeedButton3,
        *SpeedButton4, *CentrosBtn, *SolarNoBtn, *RegistroBtn;

    void FormShow();
    void FormClose();
    void NuevaPromocionBtnClick();
    void EliminarPromocionBtnClick();
    // True when saved (or nothing to save).
    bool GuardarCambiosBtnClick();
    void DeshacerBtnClick();
    void InformesBtnClick();
    void SalirBtnClick();
    void PrimeraPromocionBtnClick();
    void AnteriorPromocionBtnClick();
    void SiguientePromocionBtnClick();
    void UltimaPromocionBtnClick();
    void IrABtnClick();
    void RegistrarFincasBtnClick();
    void DireccionPortalesBtnClick();
    void ContratoCVBtnClick();
    void ReservarBtnClick();
    void RegEscriturasClick();
    void DatosHipotecaBtnClick();
    void SpeedButton2Click();
    void DatosSeguroBtnClick();
    void ObservacionesBtnClick();
    void LibroEdificioBtnClick();
    void MemoriaCalidadesBtnClick();
    void EstatutosBtnClick();
    void PtllaContratoBtnClick();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void COriginal1Click();
    void CModificado1Click();
    void COriginal2Click();
    void CModificado2Click();
    void CentrosBtnClick();
    void SolarNoBtnClick();
    void RegistroBtnClick();
    void TipoImposicionGroupClick(int indice);
    void TipoImposicionGroupChange();
    void GridTitleClick(int columna);
    void GridDblClick();
    void FechaCalendario(const char* campo, const QString& caption);

    // The unit card of the current development (second-hand when VPO_VL is '2').
    static std::function<void(QWidget* owner, bool segundaMano)> AbreFincas;
    // The sale-contract card of the current development.
    static std::function<void(QWidget* owner)> AbreContratos;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    // Posts, saves pending changes, then opens `abre` when the development has a number.
    void abreTrasGuardar(const std::function<void()>& abre);
    void editorTexto(const char* campo, const QString& titulo);
    void eligePlantilla(const char* campo);
    void eligeDocumento(const char* campo);
    void verDocumento(const char* campo);
    void ponFiltroCanales();
    bool cambioTipoActivo_ = true;
    bool mostrado_ = false;
};

} // namespace valmo
