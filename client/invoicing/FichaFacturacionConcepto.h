#pragma once
// The one line of an invoice made from a bare amount (a bill without a development
// contract, or a free invoice): concept, VAT percentage, ledger account and, for received
// invoices, the supplier's own number and date. It computes nothing; the generator reads
// its fields after it closes.

#include "client/ui/MiForm.h"

#include <QString>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace valmo::data {
class ClientDataSet;
}

namespace valmo {

class TFrameBtnAceptar;
class TFrameBtnCalendario;

class TFichaFacturacionConcepto : public TMiForm {
public:
    explicit TFichaFacturacionConcepto(QWidget* parent = nullptr);

    QLabel* Titulo;
    QLineEdit *ESujeto, *EFVto, *EFEmision, *ETipo;
    QFrame* PFacturaLibre;
    QLineEdit* EConcepto;
    QComboBox* LIVA;
    QLineEdit* ECtaConcepto;
    QLabel* LTotal;
    QFrame* PNumFactura;
    QLineEdit *ENumeroSF, *EFechaSF;
    TFrameBtnCalendario* FrameBtnCalendario2;
    TFrameBtnAceptar* FrameBtnAceptar1;

    // The bill the four read-only edits show: its dataset and the party-name field
    // (NombreCli, NombreAcr, NombrePro or NombreDeu).
    void EnlazaEfecto(data::ClientDataSet* efectos, const QString& campoSujeto);
    // The VAT percentages offered (the shared VAT rates).
    void CargaIVA(data::ClientDataSet* iva);
    // The VAT percentage typed or picked, with the decimal comma.
    double PorcentajeIVA() const;

    // The chart-of-accounts picker (TFichaPGC by default): the account chosen, empty for
    // a group or none.
    std::function<QString()> EligeCuenta;
    void SpeedButton3Click();
    void FrameBtnCalendario2FFraCalendarioBtnClick();
};

} // namespace valmo
