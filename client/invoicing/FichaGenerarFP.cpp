/*
 * Adds a run of equal payments to a caller's line dataset. GeneraPagos binds the edits to that
 * dataset, FormShow posts a first line with amount 0 for the user to complete, and
 * BitBtnGenerarClick has GeneraLineasPago copy it for the remaining payments before accepting.
 * FormClose then removes that first line unless the dialog was accepted. The steps share ds_ and
 * the dialog result, so FormShow has to come before the run and FormClose after it.
 */
#include "client/invoicing/FichaGenerarFP.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/ui/FichaMensaje.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace valmo {

using data::ClientDataSet;
using data::DataSetState;

// The texts must match the entries of PeriodicidadCB exactly, since the combo's current text is
// passed in.
int MesesPeriodicidad(const QString& p) {
    if (p == "Mensual") return 1;
    if (p == "Trimestral") return 3;
    if (p == "Cuatrimestral") return 4;
    if (p == "Semestral") return 6;
    if (p == "Anual") return 12;
    return -1;
}

namespace {
// Expects m from 1 to 12, as m - 1 indexes the table. February has 29 days in 2024 and 2000, 28 in
// 1900.
int diasMes(int y, int m) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bisiesto = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return dias[m - 1] + (m == 2 && bisiesto ? 1 : 0);
}
} // namespace

void GeneraLineasPago(ClientDataSet& ds, int n, int meses) {
    // Read before the loop, because Append moves the dataset to a new record.
    const Value fecha = ds["FECHA"].AsValue();
    const Value importe = ds["IMPORTE"].AsValue();
    const Value forma = ds["ID_TIPOPAGO"].AsValue();
    const DateTime v = ds["FECHA_VENCIMIENTO"].AsDateTime();
    int y = v.year, m = v.month;
    const int d = v.day;
    ds.DisableControls();
    struct Fin {
        ClientDataSet& ds;
        ~Fin() { ds.EnableControls(); }
    } fin{ds};
    for (int i = 1; i < n; ++i) {
        m += meses;
        // One subtraction is enough while meses is at most 12: November plus 3 gives 14, which
        // becomes February of the next year.
        if (m > 12) {
            m -= 12;
            ++y;
        }
        ds.Append();
        ds["FECHA"] = fecha;
        ds["IMPORTE"] = importe;
        ds["ID_TIPOPAGO"] = forma;
        // d stays the first due date's day, so a short month does not shorten the later ones:
        // monthly from 31 January 2023 gives 28 February, then 31 March.
        ds["FECHA_VENCIMIENTO"] = Value(DateTime{y, m, std::min(d, diasMes(y, m))});
    }
    // Posts the last appended line, or an edit still pending on the first line when n is 1 or
    // less.
    if (ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert) ds.Post();
}

TFichaGenerarFP::TFichaGenerarFP(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(QString::fromUtf8("VALMO® Múltiples Formas Pago"));
    auto* f = new QFormLayout(this);
    FechaEdit = new data::DBEdit(this);
    TipoPagoLookup = new data::DBLookupComboBox(this);
    ImporteEdit = new data::DBEdit(this);
    ImporteEdit->setToolTip("Importe de cada Efecto");
    NumeroPagosEdit = new QLineEdit("1", this);
    NumeroPagosEdit->setMaxLength(4);
    PeriodicidadCB = new QComboBox(this);
    PeriodicidadCB->addItems({"Mensual", "Trimestral", "Cuatrimestral", "Semestral", "Anual"});
    VencimientoEdit = new data::DBEdit(this);
    f->addRow("Fecha de Emisión:", FechaEdit);
    f->addRow("Tipo de Pago:", TipoPagoLookup);
    f->addRow("Importe/pago:", ImporteEdit);
    f->addRow("Número de pagos:", NumeroPagosEdit);
    f->addRow("Periodicidad:", PeriodicidadCB);
    f->addRow("Fecha del 1er Vto:", VencimientoEdit);
    auto* b = new QHBoxLayout;
    BitBtnGenerar = new QPushButton("&Generar", this);
    BitBtnCancelar = new QPushButton("&Cancelar", this);
    b->addWidget(BitBtnGenerar);
    b->addWidget(BitBtnCancelar);
    f->addRow(b);
    connect(BitBtnGenerar, &QPushButton::clicked, this, [this] { BitBtnGenerarClick(); });
    connect(BitBtnCancelar, &QPushButton::clicked, this, [this] { reject(); });
}

bool TFichaGenerarFP::GeneraPagos(ClientDataSet* ds) {
    if (!ds) return false;
    ds_ = ds;
    FechaEdit->setDataSource(ds, "FECHA");
    TipoPagoLookup->setDataSource(ds, "ID_TIPOPAGO");
    TipoPagoLookup->setListSource(&FichaModuloDatos->FormaPagoCDS, "ID_TIPOPAGO", "DESCRIPCION");
    ImporteEdit->setDataSource(ds, "IMPORTE");
    VencimientoEdit->setDataSource(ds, "FECHA_VENCIMIENTO");
    setResult(0);
    FormShow();
    const int r = EjecutaGenerarFP ? EjecutaGenerarFP(*this) : exec();
    // Accepted counts only if done() has stored it; any other return value is stored here, so that
    // FormClose sees it.
    if (r != QDialog::Accepted) setResult(r);
    FormClose();
    return result() == QDialog::Accepted;
}

void TFichaGenerarFP::FormShow() {
    auto& fp = FichaModuloDatos->FormaPagoCDS;
    // Kept for FormClose to restore. Switching the filter off and on makes the payment types be
    // selected afresh.
    filtrada_ = fp.Filtered();
    fp.SetFiltered(false);
    fp.SetFiltered(true);
    if (ds_->State() == DataSetState::Edit || ds_->State() == DataSetState::Insert) ds_->Post();
    ds_->Append();
    (*ds_)["IMPORTE"] = Value(0.0);
    ds_->Post();
    TipoPagoLookup->setFocus();
}

void TFichaGenerarFP::BitBtnGenerarClick() {
    const int meses = MesesPeriodicidad(PeriodicidadCB->currentText());
    if (meses < 0) {
        MuestraMensaje("Error al generar las formas de pago automáticas. Vuelva a intentarlo",
                       windowTitle(), IDI_ERROR);
        return;
    }
    bool ok = false;
    int n = NumeroPagosEdit->text().toInt(&ok);
    // With -1, as with 0 or 1, the loop adds nothing and the dialog still accepts with the single
    // first line.
    if (!ok) n = -1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Fin {
        ~Fin() { QApplication::restoreOverrideCursor(); }
    } fin;
    GeneraLineasPago(*ds_, n, meses);
    done(QDialog::Accepted);
}

void TFichaGenerarFP::FormClose() {
    if (result() != QDialog::Accepted && ds_ && !ds_->IsEmpty()) {
        try {
            // Deletes the current record, which is the line FormShow appended as long as the
            // cursor has not moved. A failed delete is ignored so that the filter below is still
            // restored.
            ds_->Delete();
        } catch (const std::exception&) {
        }
    }
    auto& fp = FichaModuloDatos->FormaPagoCDS;
    fp.SetFiltered(filtrada_);
}

} // namespace valmo
