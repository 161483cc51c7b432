#pragma once
// The accounting statements' parameter dialog, and the filter state it fills in the
// ledger data module.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "shared/Value.h"
#endif

#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

// The ticked items of a check list joined with ", ", or "-1" when none is ticked.
QString ListaMarcados(const QListWidget& lista);

// The same day one year earlier (29 February becomes 28 February).
DateTime FechaAnoAnterior(const DateTime& fecha);

class TFichaFiltroContabilidad : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroContabilidad(QWidget* parent = nullptr);

    QLabel* Titulo;
    QLineEdit* FIEdit;
    QLineEdit* FFEdit;
    QToolButton* CalendarioIBtn;
    QToolButton* CalendarioFBtn;
    QFrame* PanelCuenta;
    QLineEdit* CtaIEdit;
    QLineEdit* CtaFEdit;
    QToolButton* CtaIBtn;
    QToolButton* CtaFBtn;
    QFrame* PanelNivel;
    QLineEdit* NivelIEdit;
    QLineEdit* NivelFEdit;
    QToolButton* NivelISiguienteBtn;
    QToolButton* NivelIAnteriorBtn;
    QToolButton* NivelFSiguienteBtn;
    QToolButton* NivelFAnteriorBtn;
    QFrame* PanelCentroCanal;
    QListWidget* CanalesCheck;
    QListWidget* CentrosCheck;
    QLabel* CentroLabel;
    QPushButton* MarcarCanalesBtn;
    QPushButton* DesmarcarCanalesBtn;
    QPushButton* MarcarCentrosBtn;
    QPushButton* DesmarcarCentrosBtn;
    QFrame* PanelExclusion;
    QCheckBox* MovimientosCheck;
    QCheckBox* Saldo0Check;
    QFrame* PanelBotones;
    TFrameBtnAceptarCancelar* Botones;

    QString NivelMinimo;
    // Shows the chart picker (tests replace it; default: exec()).
    static inline std::function<int(QDialog&)> EjecutaSelector;

    void FormShow();
    void CalendarioIBtnClick();
    void CalendarioFBtnClick();
    void CtaIBtnClick();
    void CtaFBtnClick();
    void CtaIEditExit();
    void CtaIEditChange();
    void NivelISiguienteBtnClick();
    void NivelIAnteriorBtnClick();
    void NivelFSiguienteBtnClick();
    void NivelFAnteriorBtnClick();
    void AplicarBtnClick();
    void CancelarBtnClick();
    // Copies the dialog into the ledger data module's filter state. A date typed that is
    // no date raises its conversion error before anything is copied.
    void IncorporaDatosFiltro() const;
    // Refills the filter state's channel and centre lists with the ticked codes.
    void IncorporaListas() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void calendario(QToolButton* b, QLineEdit* e, const QString& titulo);
    void cuenta(QToolButton* b, QLineEdit* e, bool ambas);
};

} // namespace valmo
