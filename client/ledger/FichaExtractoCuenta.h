#pragma once
// The account extract window (and its ledger mode), the monthly balances window, and
// the journal's launchers of both.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "shared/Value.h"
#endif

#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace valmo {

namespace data {
class ClientDataSet;
class DBGrid;
} // namespace data
class TFrameCursores;
class TFrameSalir;

// What the statements' reports of these windows receive.
struct DatosInformeExtracto {
    bool Mayor = false;
    bool NuevaPagina = false;
    bool Vertical = false;
    QString FechaInicial, FechaFinal, CuentaInicial, CuentaFinal;
    QStringList Canales, Centros;
};

class TFichaExtractoCuenta : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaExtractoCuenta(QWidget* parent = nullptr);
    ~TFichaExtractoCuenta() override;

    bool Mayor = false;
    QStringList Canales, Centros;
    DateTime FechaInicial, FechaFinal;
    QString CuentaInicial, CuentaFinal;

    QLineEdit* CuentaEdit;
    QLineEdit* DescripcionEdit;
    data::DBGrid* Grid;
    QLineEdit *PeriodoDEdit, *PeriodoHEdit, *PeriodoSEdit, *PeriodoTEdit;
    QLineEdit *GeneralDEdit, *GeneralHEdit, *GeneralSEdit, *GeneralTEdit;
    TFrameCursores* FrameCursores1;
    QCheckBox* AgrupadoCentrosCheck;
    QCheckBox* NuevaPaginaCheck;
    QCheckBox* VerticalCheck;
    QPushButton* InformeBtn;
    TFrameSalir* FrameSalir1;

    void FormShow();
    // The header's account changed: its lines and their running balance.
    void CambioCuenta();
    void GridTituloClick(int columna);
    void GridDblClick();
    void InformeBtnClick();
    void FormClose();

    // The statements' reports (previewed by them).
    static inline std::function<void(QWidget*, const DatosInformeExtracto&)> InformeExtractoCuenta,
        InformeExtractoCtaCC;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    QString orden() const;
    DatosInformeExtracto datosInforme() const;
};

class TFichaSaldosMensuales : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaSaldosMensuales(QWidget* parent = nullptr);

    QStringList Canales, Centros;
    DateTime FechaInicial, FechaFinal;
    QString CuentaInicial, CuentaFinal;

    QLineEdit* CuentaEdit;
    QLineEdit* DescripcionEdit;
    // "PanelD01" .. "PanelS14": column letter and MES; the tag (-1, -2, -3) in "Tag".
    QList<QLabel*> Paneles;
    TFrameCursores* FrameCursores1;
    QPushButton* InformeBtn;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void CambioCuenta();
    void MuestraSaldosMes();
    void InformeBtnClick();

    static inline std::function<void(QWidget*, const DatosInformeExtracto&)> InformeSaldosMensuales;

protected:
    void showEvent(QShowEvent* e) override;
};

// The journal's launchers: the extract (ledger mode when `mayor`) and the monthly
// balances, each through the statements' filter dialog.
void ExtractoCuentaBtnClick(QWidget* diario, bool mayor);
void SaldosMensualesBtnClick(QWidget* diario);

// Headless runs: how the launchers run the filter and the result windows.
inline std::function<int(QDialog&)> EjecutaVentanaExtracto;

} // namespace valmo
