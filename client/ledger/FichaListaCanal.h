#pragma once
// The channel picker and its printed list. The choice is the current row of the central
// CanalCDS when the picker closes.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#endif

#include <functional>

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameCursores;
class TFrameBtnBuscar;
class TFrameBtnInforme;
class TFrameSalir;

class TFichaInformeListaCanales {
public:
    TFichaInformeListaCanales();
    report::Report Informe;

private:
    std::unique_ptr<report::ClientDataSetSource> fuente_;
};

class TFichaListaCanal : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaCanal(QWidget* parent = nullptr);
    // The instance made at start-up (made on first use otherwise).
    static TFichaListaCanal* instancia();

    data::DBGrid* CanalGrid;
    TFrameCursores* FrameCursores1;
    TFrameBtnBuscar* FrameBtnBuscar1;
    TFrameBtnInforme* FrameBtnInforme1;
    TFrameSalir* FrameSalir1;

    void PrimerCanalBtnClick();
    void CanalAnteriorBtnClick();
    void SiguienteCanalBtnClick();
    void UltimoCanalBtnClick();
    void SalirBtnClick();
    void CanalGridDblClick();
    void BuscarBtnClick();
    void InformeBtnClick();

    // How the report is shown (tests replace it; default: the preview window).
    static inline std::function<void(report::Report&)> MuestraInforme;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
