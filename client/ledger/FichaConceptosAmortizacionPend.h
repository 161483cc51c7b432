#pragma once
// Pending depreciation quotas of many elements: the date-range dialog and the window that
// posts one entry per element.

#include "client/ui/MiForm.h"

#include <QDate>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameBtnAceptarCancelar;
class TFrameCursores;
class TFrameMarcas;
class TFrameActDes;
class TFrameSalir;

class TFichaFiltroFecha : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroFecha(QWidget* parent = nullptr);
    QLineEdit* FechaIEdit;
    QLineEdit* FechaFEdit;
    QToolButton* CalendarioIBtn;
    QToolButton* CalendarioFBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    void FormShow();
    void CalendarioIBtnClick();
    void CalendarioFBtnClick();
    // Checks both dates, installs the query and opens the pending quotas (result 1).
    void OKBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

class TFichaConceptosAmortizacionPend : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaConceptosAmortizacionPend(QWidget* parent = nullptr);
    data::DBGrid* PendGrid;
    QPushButton* IrABtn;
    QPushButton* GenerarBtn;
    TFrameCursores* FrameCursores1;
    TFrameMarcas* FrameMarcas1;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;
    void IrABtnClick();
    void GenerarBtnClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();

protected:
    void done(int r) override;
};

} // namespace valmo
