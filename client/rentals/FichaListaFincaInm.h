#pragma once
// The rental unit picker (TFichaListaFincaInm): the units with a mark column. The caller
// reads the marked units (SELECCIONADO 'S') or the current one from the store's FincaCDS.

#include "client/ui/MiForm.h"

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameCursores;
class TFrameMarcas;
class TFrameSalir;
class TFrameBtnAceptarCancelar;

class TFichaListaFincaInm : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaFincaInm(QWidget* parent = nullptr);
    data::DBGrid* Grid;
    TFrameCursores* FrameCursores1;
    TFrameMarcas* FrameMarcas1;
    TFrameSalir* FrameSalir1;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    void FormShow();
    void FormClose();
    void PrimeroBtnClick();
    void AnteriorBtnClick();
    void SiguienteBtnClick();
    void UltimoBtnClick();
    void MarcarSelecBtnClick();
    void DesmarcarSelecBtnClick();
    void InvertirBtnClick();
    void SalirBtnClick();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void marca(int como); // 1 'S', 0 'N', -1 the opposite
    bool cerrado_ = false;
};

} // namespace valmo
