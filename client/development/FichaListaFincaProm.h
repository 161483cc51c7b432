#pragma once
// The unit picker (TFichaListaFincaProm): every unit of the current development with its
// mark; the caller reads the marked units of the development store after OK.

#include "client/ui/MiForm.h"

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameCursores;
class TFrameMarcas;
class TFrameSalir;
class TFrameBtnAceptarCancelar;

class TFichaListaFincaProm : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaFincaProm(QWidget* parent = nullptr);
    data::DBGrid* Grid;
    TFrameCursores* FrameCursores1;
    TFrameMarcas* FrameMarcas1;
    TFrameSalir* FrameSalir1;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    void FormShow();
    void FormClose();
    void GridCellClick(int fila);
    void MarcarSelecBtnClick();
    void DesmarcarSelecBtnClick();
    void InvertirBtnClick();
    void SalirBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void marca(int como); // 1 mark, 0 unmark, -1 invert
};

} // namespace valmo
