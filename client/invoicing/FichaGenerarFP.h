#pragma once
// The instalment generator: a run of equal bills or instalments appended to a caller's
// line dataset, with due dates stepped by whole months.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

class QComboBox;
class QLineEdit;
class QPushButton;

namespace valmo {

namespace data {
class DBEdit;
class DBLookupComboBox;
} // namespace data

// Months between due dates of a periodicity ("Mensual" ... "Anual"); -1 when unknown.
int MesesPeriodicidad(const QString& periodicidad);

// Appends n - 1 lines after the current one of `ds`, each a copy of its issue date, amount
// and form, with due dates `meses` months apart from the current one's (the day of the
// first due date kept where the month has it).
void GeneraLineasPago(data::ClientDataSet& ds, int n, int meses);

class TFichaGenerarFP : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaGenerarFP(QWidget* parent = nullptr);
    data::DBEdit* FechaEdit;
    data::DBLookupComboBox* TipoPagoLookup;
    data::DBEdit* ImporteEdit;
    QLineEdit* NumeroPagosEdit;
    QComboBox* PeriodicidadCB;
    data::DBEdit* VencimientoEdit;
    QPushButton* BitBtnGenerar;
    QPushButton* BitBtnCancelar;

    // Shows the dialog over `ds` (nothing when null); false when it ended without Generar
    // (the line appended at opening is then removed).
    bool GeneraPagos(data::ClientDataSet* ds);
    void FormShow();
    void BitBtnGenerarClick();
    void FormClose();

private:
    data::ClientDataSet* ds_ = nullptr;
    bool filtrada_ = false;
};

// How the generator is run (tests replace it; default: exec()).
inline std::function<int(TFichaGenerarFP&)> EjecutaGenerarFP;

} // namespace valmo
