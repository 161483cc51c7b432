#pragma once
// The cost-centre list and picker, and its printed list. The picker's choice is the
// current row of the central CentroCDS when it closes.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#endif

#include <QVariant>

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameCursores;
class TFrameBtnBuscar;
class TFrameBtnInforme;
class TFrameSalir;

class TFichaInformeListaCentros {
public:
    TFichaInformeListaCentros();
    report::Report Informe;

private:
    std::unique_ptr<report::ClientDataSetSource> fuente_;
};

class TFichaListaCentro : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaCentro(QWidget* parent = nullptr);

    // The centre to open on; null opens on centre 0.
    QVariant CentroInicial;

    data::DBGrid* CentroGrid;
    TFrameCursores* FrameCursores1;
    TFrameBtnBuscar* FrameBtnBuscar1;
    TFrameBtnInforme* FrameBtnInforme1;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void BuscarBtnClick();
    void InformeBtnClick();

    // How the report is shown (tests replace it; default: the preview window).
    static inline std::function<void(report::Report&)> MuestraInforme;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
