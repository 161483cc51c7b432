#pragma once
// The template editor and the template picker of the journal.

#include "client/ui/MiForm.h"

class QFrame;
class QMenuBar;
class QToolButton;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
} // namespace data
class TFrameCursores;
class TFrameNewActDes;
class TFrameSalir;

class TFichaAsientoPredefinido : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaAsientoPredefinido(QWidget* parent = nullptr);

    data::DBEdit* CodAsientoEdit;
    data::DBEdit* DescripcionEdit;
    data::DBEdit* IdAsientoEdit;
    QFrame* PanelGrid;
    data::DBGrid* Grid;
    QToolButton* CuentaBtn; // the account column's ellipsis
    TFrameCursores* FrameCursores1;
    QToolButton* IrABtn;
    QToolButton* EliminarBtn;
    TFrameNewActDes* FrameNewActDes1;
    TFrameSalir* FrameSalir1;

    // Change of template: locks the reserved kinds, shows the template's lines.
    void CodAsientoEditChange();
    void NuevoBtnClick();
    void EliminarBtnClick();
    void CuentaBtnClick();
    // Leaving the account cell with text.
    void CuentaSalida(const QString& texto);
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void IrABtnClick();

protected:
    void done(int r) override;

private:
    std::uint64_t sigue_ = 0;
};

class TFichaTipoAsiento : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaTipoAsiento(QWidget* parent = nullptr);
    data::DBGrid* Grid;
    TFrameCursores* FrameCursores1;
    TFrameSalir* FrameSalir1;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
