#pragma once
// The withholdings listing of model 190: its parameter window and its report form.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#endif

#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

// What the report reads of its filter window.
struct ParametrosInforme190 {
    QString FVtoI, FVtoF, FechaI, FechaF;
    std::array<std::string, 5> Canales;
    QString Empresa, Usuario;
    int Ejercicio = 0;
};

class TFichaInforme190 {
public:
    explicit TFichaInforme190(data::ClientDataSet& m190, ParametrosInforme190 p);
    report::Report Informe;
    bool OrdenPorSujeto = false;
    // The text file's lines while a listing writes one (null: none).
    QStringList* LineasRetenciones = nullptr;

private:
    data::ClientDataSet& ds_;
    report::ClientDataSetSource fuente_;
    ParametrosInforme190 p_;
    report::Control* nombre_ = nullptr;
};

class TFichaFiltroM190 : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroM190(QWidget* parent = nullptr);

    QLabel* Titulo;
    QLineEdit* FechaIEdit;
    QLineEdit* FechaFEdit;
    QToolButton* CaIBtn;
    QToolButton* CaFBtn;
    QLineEdit* FVtoIEdit;
    QLineEdit* FVtoFEdit;
    QListWidget* CanalesCheck;
    QToolButton* MarcarCanalesBtn;
    QToolButton* DesmarcarCanalesBtn;
    QCheckBox* CBOrdenSujeto;
    QCheckBox* CBArchivo;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    // Seams for headless runs: the preview of the report and the save dialog (empty: cancel).
    static inline std::function<void(report::Report&)> Previsualiza;
    static inline std::function<QString(QWidget*)> SalvarArchivo;

    void FormShow();
    void CaIBtnClick();
    void CaFBtnClick();
    void MarcarCanalesBtnClick();
    void DesmarcarCanalesBtnClick();
    void ActualizarBtnClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool mostrada_ = false;
};

} // namespace valmo
