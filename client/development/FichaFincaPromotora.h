#pragma once
// The unit card (TFichaFincaPromotora) with its cadastral dialog (TFichaPromotoraOtrosDatos):
// the units of the current development, their pages, reform lines, documents, and the copy
// of a unit for sale to the rentals module.

#include "client/ui/MiForm.h"

#include "shared/Value.h"
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QMenuBar;
class QTabWidget;
class QToolButton;
class QWidget;
class QFrame;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
class DBLookupComboBox;
} // namespace data
class TFrameCursores;
class TFrameActDes;
class TFrameMasMenos;
class TFrameSalir;

class TFichaPromotoraOtrosDatos : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPromotoraOtrosDatos(QWidget* parent = nullptr);
    TFrameCursores* FrameCursores1;
    TFrameMasMenos* FrameMasMenos1;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;
    data::DBEdit* FechaEdit;
    void FormShow();
    void AplicarBtnClick();
    void DeshacerBtnClick();
    void AnniadirReciboBtnClick();
    void EliminarReciboBtnClick();
    void FNotificacionCalendarioClick();
    void SalirBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
};

class TFichaFincaPromotora : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFincaPromotora(QWidget* parent = nullptr);
    ~TFichaFincaPromotora() override;

    bool SegundaMano = false;

    QMenuBar* Menu;
    QTabWidget* Paginas;
    // Pages in their design order: Principal, Datos Registrales, Hipoteca y Rentabilidad,
    // Superficies/Otros, Comisiones, Reformas, General, Propietario, Demandas.
    std::vector<QWidget*> Pagina;
    QLabel *TipoConstruccionLabel, *TipoFincaLabel;
    QFrame* TraspasoPanel;
    data::DBEdit *BaseImponibleEdit, *ElementoIndividualNoEdit;
    data::DBLookupComboBox* IvaCombo;
    data::DBGrid *Grid, *ReformasGrid, *DemandasGrid;
    QToolButton *NuevaFincaBtn, *EliminarAsientoBtn, *GuardarCambiosBtn, *DeshacerBtn, *InformesBtn,
        *SalirBtn, *IrABtn, *OtrosDatosBtn, *PasoInmobiliariaBtn, *TipoConstrBtn, *MantPortalesBtn,
        *RegistroBtn, *PropietarioBtn, *AnadirReformaBtn, *QuitarReformaBtn, *ComponerBtn,
        *PrimeraFincaBtn, *AnteriorFincaBtn, *SiguienteFincaBtn, *UltimaFincaBtn;

    void FormShow();
    void FormClose();
    void NuevaFincaBtnClick();
    void EliminarAsientoBtnClick();
    bool GuardarCambiosBtnClick();
    void DeshacerBtnClick();
    void InformesBtnClick();
    void SalirBtnClick();
    void PrimeraFincaBtnClick();
    void AnteriorFincaBtnClick();
    void SiguienteFincaBtnClick();
    void UltimaFincaBtnClick();
    void IrABtnClick();
    void OtrosDatosBtnClick();
    void PasoInmobiliariaBtnClick();
    void ModificacionesBtnClick();
    void InscripcionesBtnClick();
    void CModificado1Click();
    void COriginal1Click();
    void PlanodePlantaAcotado1Click();
    void COriginal2Click();
    void CModificado2Click();
    void DRescision2Click();
    void TipoConstrBtnClick();
    void MantPortalesBtnClick();
    void RegistroBtnClick();
    void PropietarioBtnClick();
    void FAltaCalendarioClick();
    void Aadirelemento1Click();
    void Quitarelemento1Click();
    void ComponerBtnClick();
    void Label67DblClick();
    void ElementoIndividualNoEditChange();
    // Loads the current unit's plans through the named statement.
    void CargaPlanos();
    // The reform composition of the current unit (the text stored in MODIFICACIONES).
    QString TextoReformas();

    // The reform catalogue picker; true when closed with OK.
    static std::function<bool(QWidget* owner)> EligeReformas;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ponPaginas();
    void eligeDocumento(const char* campo);
    void verDocumento(const char* campo);
    void editorTexto(const char* campo, const QString& titulo);
    // Removes the rental unit a copy stored and not yet saved, with its pending data.
    void deshazTraspaso();
    Value alquilerNuevo_; // rental unit stored by a copy not yet saved
    bool mostrado_ = false;
};

} // namespace valmo
