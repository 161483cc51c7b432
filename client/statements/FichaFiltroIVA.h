#pragma once
// The VAT books' parameter window: period, channels, centres, book and party kind,
// numbering; it installs the book's statement by name and previews the printed book.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/statements/InformesIVA.h"
#endif

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QToolButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

// The period items' dates in the year (index in the list; -1: none).
bool FechasPeriodoIVA(int indice, int ano, DateTime& desde, DateTime& hasta);
// The period proposed for today's month.
int PeriodoPropuestoIVA(int mes);

class TFichaFiltroIVA : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroIVA(QWidget* parent = nullptr);

    QComboBox* CBPeriodo;
    QLineEdit* FechaIEdit;
    QLineEdit* FechaFEdit;
    QToolButton* CalendarioIBtn;
    QToolButton* CalendarioFBtn;
    QListWidget* CanalesCheck;
    QToolButton* MarcarCanalesBtn;
    QToolButton* DesmarcarCanalesBtn;
    QCheckBox* CheckCentros;
    QListWidget* CentrosCheck;
    QToolButton* MarcarCentrosBtn;
    QToolButton* DesmarcarCentrosBtn;
    QComboBox* TipoIVACombo;
    QComboBox* EntidadCombo;
    QRadioButton* RBTrabajo;
    QRadioButton* RBFiscal;
    QFrame* PAPartir;
    QLineEdit* RegistroIEdit;
    QLineEdit* RegistroFEdit;
    QCheckBox* CBVerID_Factura;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    // The checked channels as the parameters page prints them.
    std::array<std::string, 5> LineasCanales;

    // Seam for headless runs: the preview of the book's report.
    static inline std::function<void(report::Report&)> Previsualiza;

    void PreparaTiposIVA(char tipo);
    void FormShow();
    void CBPeriodoChange();
    void FechaIEditExit();
    void FechaFEditExit();
    void CalendarioIBtnClick();
    void CalendarioFBtnClick();
    void SeleccionarTodoBtnClick();
    void BorrarTodosBtnClick();
    void CheckCentrosClick();
    void MarcarCentrosBtnClick();
    void DesmarcarCentrosBtnClick();
    void TipoIVAComboChange();
    void RBFiscalMouseUp();
    void AplicarBtnClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool mostrada_ = false;
};

} // namespace valmo
