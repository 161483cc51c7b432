/*
 * Declares a dialog whose controls are public pointers, created in the constructor with Qt parents
 * that delete them, so the class frees no widgets itself. Its handlers are public too and can be
 * called without a click. The data lives in a shared module, and the class keeps just one flag of
 * its own.
 */
#pragma once
// The element card: one fixed-asset element with its depreciation schedule.

#include "client/ui/MiForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace valmo {

namespace data {
class DBGrid;
class DBEdit;
class DBLookupComboBox;
} // namespace data
class TFrameCursores;
class TFrameMarcas;
class TFrameActDes;
class TFrameSalir;
class TFrameBtnInforme;

class TFichaConceptosAmortizacion : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaConceptosAmortizacion(QWidget* parent = nullptr);
    ~TFichaConceptosAmortizacion() override;

    data::DBEdit *ElementoEdit, *DescripcionEdit, *CuentaEdit, *FAdqEdit, *VAdqEdit, *VResidualEdit,
        *CtaAmortEdit, *CtaDotacionEdit, *VidaUtilEdit, *CoeficienteEdit, *FacturaEdit, *FBajaEdit,
        *CausaBajaEdit;
    QToolButton *CuentaBtn, *VidaMasBtn, *VidaMenosBtn, *FBajaBtn;
    data::DBLookupComboBox *CentroCombo, *ProveedorCombo;
    QGroupBox* MetodoGroup;
    // Indexed by the value of TIPO_METODO, 0 to 3.
    QRadioButton* Metodos[4];
    QComboBox* PeriodicidadCombo; // "meses" / "años"
    QWidget* VidaUtilPanel;
    QLabel* CoeficienteLabel;
    QWidget* CoeficientePanel;
    data::DBGrid* CuotasGrid;
    QPushButton *IrABtn, *CreaTablaBtn, *GeneraAsientosBtn, *EliminaTablaBtn;
    TFrameCursores *CursoresElemento, *CursoresCuota;
    TFrameMarcas* FrameMarcas1;
    TFrameBtnInforme* FrameBtnInforme1;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void MuestraElemento();
    void MetodoClick(int metodo);
    void PeriodicidadChange(int indice);
    void VidaMasBtnClick();
    void VidaMenosBtnClick();
    void CuentaBtnClick();
    void FAdqCalendario();
    void FBajaCalendario();
    void IrABtnClick();
    void CreaTablaBtnClick();
    void GeneraAsientosBtnClick();
    void EliminaTablaBtnClick();
    void AsientoBtnClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void InformeBtnClick();

    // The viewer of a posted quota's entry (tests replace it).
    static inline std::function<void(QWidget*, int asiento, int canal)> VerAsiento;

protected:
    void showEvent(QShowEvent* e) override;
    // May return with the dialog still open, so a caller cannot take the call as proof that it
    // closed.
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Changes visibility alone; the field itself is written by MetodoClick.
    void panelesMetodo(int metodo);
    // True while FormShow filters and locates, so that AfterScroll does not redraw the card for
    // passing rows.
    bool mostrando_ = false;
};

} // namespace valmo
