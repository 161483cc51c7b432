#pragma once
// The development picker. The choice is the current row of the invoice store's
// FraPromocionCDS when the picker closes; destroying the picker closes that dataset when
// it opened it, so the caller reads the row first.

#include "client/ui/MiForm.h"

#include <QString>

namespace valmo {

namespace data {
class DBGrid;
}
class TFrameCursores;
class TFrameSalir;

class TFichaListaPromocion : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaListaPromocion(QWidget* parent = nullptr);
    ~TFichaListaPromocion() override;

    // "PRO": real developments only; otherwise every row, the rentals' -1 included.
    QString TipoLista;

    data::DBGrid* PromocionGrid;
    TFrameCursores* FrameCursores1;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void SalirBtnClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool abrio_ = false;
};

} // namespace valmo
