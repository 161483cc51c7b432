// The collection of receivable bills (client and debtor): the operation dialog, the
// collection entry of each bill, its bank charge and the deferred VAT of its invoice.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ledger/FichaCobroPago.h"
#include "client/portfolio/FichaCarteraGastoBancario.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

namespace valmo {

using data::ClientDataSet;

namespace {

std::string texto(ClientDataSet& ds, const char* campo) {
    return ds[campo].IsNull() ? std::string() : ds[campo].AsString();
}

QString fecha(const data::Field& f) {
    if (f.IsNull()) return {};
    const DateTime d = f.AsDateTime();
    return QDate(d.year, d.month, d.day).toString("dd/MM/yyyy");
}

} // namespace

// Works in one of three ways by state: "¿Cobrado?" skips the dialog and the collection entry and
// only moves the VAT, "Emitido" debits the bank, and other open states debit the remittance
// account. The dialog is asked once and its answers serve for all the rows of the run; the bills
// still end as "Cobrado" in the three cases.
void TFichaCarteraMD::CobroCarteraCliDeu(ClientDataSet& efectos, const QString& estado) {
    if (estado == "Renovado" || estado == "Devuelto" || estado == "Cobrado") return;
    if (!efectos.Active() || efectos.IsEmpty()) return;
    const bool cliente = &efectos == &CarteraCliCDS;
    const bool confirmacion = estado == QString::fromUtf8("¿Cobrado?");
    const bool emitido = estado == "Emitido";
    // Stays null in a confirmation, which is why the reads of the dialog further down test the
    // pointer first.
    std::unique_ptr<TFichaCobroPago> dialogo;
    if (!confirmacion) {
        dialogo = std::make_unique<TFichaCobroPago>();
        dialogo->Titulo->setText(QString::fromUtf8("GESTIÓN COBRO DE EFECTOS"));
        dialogo->CBFechaAuto->show();
        dialogo->CBGastoBancario->show();
        if (!efectos["CTA_BANCO"].IsNull())
            dialogo->CuentaBancoPorDefecto =
                QString::fromStdString(efectos["CTA_BANCO"].AsString());
        if (!efectos["FECHA_VENCIMIENTO"].IsNull()) {
            const DateTime v = efectos["FECHA_VENCIMIENTO"].AsDateTime();
            dialogo->FechaPorDefecto = QDate(v.year, v.month, v.day);
        }
        dialogo->DatosBanco->setVisible(emitido);
        // Leaving the dialog here ends the run before a bill or an entry has been touched.
        if (dialogo->Muestra() != 1) return;
    }
    const bool fechaAuto = dialogo && dialogo->CBFechaAuto->isChecked();
    const bool gasto = dialogo && dialogo->CBGastoBancario->isChecked();
    const QString cuentaBanco = dialogo ? dialogo->CtaBancoEdit->text().trimmed() : QString();
    // Stays null with the automatic date, and each bill then keeps its own due date as the
    // collection date.
    Value fechaValor;
    if (dialogo && !fechaAuto) {
        const QDate d = dialogo->Fecha();
        fechaValor = Value(DateTime{d.year(), d.month(), d.day()});
    }
    ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
    const Value ejercicio = ej.Active() && !ej.IsEmpty() ? ej["ID_EJERCICIO"].AsValue() : Value();
    // These three lists remember the invoices whose whole quota was moved in this run;
    // IVADiferidoCobro fills and reads them, so they must start empty.
    EjerciciosAjustados.clear();
    CanalesAjustados.clear();
    FacturasAjustadas.clear();
    if (cliente) PreparaIVADiferido(efectos);

    // Handled bills leave the marked set: walk the rows as they stand now.
    std::vector<data::Bookmark> marcados;
    for (efectos.First(); !efectos.Eof(); efectos.Next())
        marcados.push_back(efectos.GetBookmark());
    for (const data::Bookmark& b : marcados) {
        efectos.GotoBookmark(b);
        const QString ref = RefEfecto(efectos, true);
        const Value doc = DocEfecto(efectos);
        const bool conFactura = cliente && !efectos["ID_FACTURA"].IsNull();
        efectos.Edit();
        if (confirmacion) {
            if (conFactura) IVADiferidoConfirmacion(efectos);
        } else {
            if (emitido) efectos["CTA_BANCO"] = Value(cuentaBanco.toStdString());
            // The typed date replaces the due date before it is read back as the collection date.
            // A bill due on 10/03 and collected on 15/03 gets an entry of 15/03 and keeps 15/03 as
            // its due date.
            if (!fechaAuto) efectos["FECHA_VENCIMIENTO"] = fechaValor;
            const Value fechaCobro = efectos["FECHA_VENCIMIENTO"].AsValue();
            const Value canal = efectos["ID_CANAL"].AsValue();
            const Value centro = efectos["ID_CENTRO"].AsValue();
            const double importe = efectos["IMPORTE"].IsNull() ? 0.0 : efectos["IMPORTE"].AsFloat();
            const Value asiento = Value(NuevoAsiento(fechaCobro, canal));
            efectos["ASIENTONO"] = asiento;
            const std::string concepto = texto(efectos, "CONCEPTO");
            if (emitido)
                NuevoApunte(asiento, canal, centro, efectos["CTA_BANCO"].AsValue(), importe, 0, doc,
                            Value("Cobro de Efecto " + ref.toStdString() + " " + concepto));
            else
                NuevoApunte(
                    asiento, canal, centro, efectos["CTA_REMESA"].AsValue(), importe, 0, doc,
                    Value("Cobro de Efecto Remesado " + ref.toStdString() + " " + concepto));
            // The credit repeats the debited amount on the bill's own account, so the entry
            // balances: 1000 to the bank or remittance account, 1000 off the bill.
            NuevoApunte(asiento, canal, centro, efectos["CUENTA_CONTABLE"].AsValue(), 0, importe,
                        doc,
                        Value((emitido ? "Cobro de Efecto " : "Cobro de Efecto Remesado ") +
                              ref.toStdString() + " " + concepto));
            if (gasto) {
                // Asked again for each bill, since the charge may differ. Cancelling it leaves out
                // only the charge; the collection lines already made remain.
                TFichaCarteraGastoBancario g;
                g.ESujeto->setText(QString::fromStdString(
                    efectos.FindField("NombreCliente") ? texto(efectos, "NombreCliente")
                    : efectos.FindField("Nombre")      ? texto(efectos, "Nombre")
                                                       : std::string()));
                g.EFVto->setText(fecha(efectos["FECHA_VENCIMIENTO"]));
                g.EFEmision->setText(fecha(efectos["FECHA"]));
                g.ETipo->setText(QString::fromStdString(texto(efectos, "ID_TIPOPAGO")));
                g.ECtaContrapartida->setText(cuentaBanco);
                if (g.Muestra() == 1) {
                    // The dialog gives whole cents: 1250 becomes 12.50 in the entry.
                    const double cargo = double(g.GastoCentimos()) / 100.0;
                    const Value conceptoGasto =
                        Value((g.EConcepto->text() + " " + ref).toStdString());
                    NuevoApunte(asiento, canal, centro, Value(g.ECtaGasto->text().toStdString()),
                                cargo, 0, doc, conceptoGasto);
                    NuevoApunte(asiento, canal, centro,
                                Value(g.ECtaContrapartida->text().toStdString()), 0, cargo, doc,
                                conceptoGasto);
                }
            }
            // Must follow the writing of ASIENTONO above, because for a bill of another year it
            // opens a separate entry and puts that number in the field instead.
            if (conFactura) IVADiferidoCobro(efectos, asiento, fechaCobro);
            efectos["ID_EJERCICIONO"] = ejercicio;
        }
        // Written only after the VAT rules have run. Posting before the next bill matters, as
        // ultimoPendiente asks this same dataset for the state of the invoice's other bills.
        efectos["ESTADO"] = Value(std::string("Cobrado"));
        efectos["SELECCIONADO"] = Value(std::string("N"));
        efectos.Post();
    }
}

} // namespace valmo
