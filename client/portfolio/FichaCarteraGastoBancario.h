#pragma once
// The bank charge of one collected bill: its expense account, the amount (kept in cents)
// and the account it is paid from.

#include "client/ui/MiForm.h"

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

// A Spanish decimal ("1.234,56", "12,5", "3") in cents; nothing for a negative amount or
// for anything that is not a number with at most two decimals.
std::optional<long long> ImporteEnCentimos(const QString& texto);

class TFichaCarteraGastoBancario : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaCarteraGastoBancario(QWidget* parent = nullptr);

    QLineEdit* ESujeto;
    QLineEdit* EFVto;
    QLineEdit* EFEmision;
    QLineEdit* ETipo;
    QLineEdit* EConcepto;
    QLineEdit* ECtaGasto;
    QToolButton* CtaGastoBtn;
    QLineEdit* EGasto;
    QLineEdit* ECtaContrapartida;
    QToolButton* CtaContrapartidaBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    // The charge in cents (0 when the text is not a valid amount).
    long long GastoCentimos() const;
    // False (after telling the user) when the charge is not a valid amount.
    bool EGastoExit();
    void OKBtnClick();

    // How the collection shows it (tests answer it; default: exec).
    static inline std::function<int(TFichaCarteraGastoBancario&)> Ejecuta;
    int Muestra();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace valmo
