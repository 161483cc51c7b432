#pragma once
// The fixed-asset inventory: every element of the company, their commands, and the small
// account dialog of a new element.

#include "client/ui/MiForm.h"

#include <QStyledItemDelegate>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QMenuBar;

namespace valmo {

namespace data {
class DBGrid;
class ClientDataSet;
} // namespace data
class TFrameCursores;
class TFrameActDes;
class TFrameSalir;
class TFrameBtnInforme;
class TFrameBtnAceptarCancelar;

// Grid painting of the fixed-asset windows: written-off elements in red, negative element
// numbers struck out in the given columns, the mark column with a frame and a red tick.
class TDelegadoAmortizacion : public QStyledItemDelegate {
public:
    TDelegadoAmortizacion(data::DBGrid* grid, std::vector<int> tachadas, int marca);
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override;

private:
    data::DBGrid* grid_;
    std::vector<int> tachadas_;
    int marca_;
};

// The chart picker as these windows use it: the chosen account code, empty when none.
// Tests replace it.
inline std::function<QString(QWidget*)> EligeCuentaPGC;
QString EligeCuentaDelPGC(QWidget* parent);

// Ignores Ctrl+Delete and Tab in a grid.
void FiltraTeclasGrid(data::DBGrid* grid);

class TFichaSubCtaAmort : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaSubCtaAmort(QWidget* parent = nullptr);
    QLineEdit* CuentaEdit;
    QLineEdit* DescripcionEdit;
    QPushButton* VerPGCBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;
    void FormShow();
    void VerPGCBtnClick();
    // Sets the chosen account (it must exist in the chart): the current account.
    bool EligeCuenta(const QString& cuenta);

protected:
    void showEvent(QShowEvent* e) override;
};

class TFichaInventario : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaInventario(QWidget* parent = nullptr);
    ~TFichaInventario() override;
    data::DBGrid* InventarioGrid;
    QLabel* Leyenda;
    QPushButton *IrABtn, *BorrarBtn, *AgruparBtn, *BajaBtn, *ModificarBtn, *NuevoBtn;
    TFrameCursores* FrameCursores1;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;
    QMenuBar* Menu;

    void IrABtnClick();
    void BorrarBtnClick();
    void AgruparBtnClick();
    void BajaBtnClick();
    void ModificarBtnClick();
    void NuevoBtnClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void ImprimirClick();

    // Tests replace the windows the commands open (default: the real ones, modal).
    static inline std::function<int(QWidget*)> AbreFicha;
    static inline std::function<int(TFichaSubCtaAmort&)> AbreSubCta;
    static inline std::function<void(QWidget*)> AbrePendientes;

protected:
    void done(int r) override;

private:
    void cuentaCelda(const char* campo);
};

// The journal's "Amortizaciones...": opens the three datasets, shows the inventory, then
// closes them.
void AbreInventarioAmortizaciones(QWidget* parent);

} // namespace valmo
