/*
 * Shows the payment terms of one invoice in a grid, with its total, the sum of the lines and the
 * balance pending above it. The class of invoice picks the header and terms datasets at
 * construction, and both belong to the shared invoice store, so edits here act on the same data
 * the invoice form uses. FormShow decides whether the terms can be edited and recalculates them;
 * the buttons and the grid then work on the current term. Leaving through either the exit button
 * or the window's close passes through FormClose, which releases the filter on the payment forms.
 */
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/invoicing/FichaGenerarFP.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;
using data::DataSetState;

namespace {
// The array is indexed by the value of ClaseFactura, so its order (client, debtor, supplier,
// creditor) must match the enum, plazosDe and the label and name arrays in the constructor. It is
// not the TipoSujeto numbering of the filter dialog. The store must exist already, as the pointer
// is not tested.
ClientDataSet& cabeceraDe(ClaseFactura c) {
    auto& f = *FichaFacturacionMD;
    ClientDataSet* d[] = {&f.FraCliCDS, &f.FraDeudorCDS, &f.FraProCDS, &f.FraAcreCDS};
    return *d[int(c)];
}
ClientDataSet& plazosDe(ClaseFactura c) {
    auto& f = *FichaFacturacionMD;
    ClientDataSet* d[] = {&f.FPagoCliCDS, &f.FPagoDeuCDS, &f.FPagoProCDS, &f.FPagoAcrCDS};
    return *d[int(c)];
}
// Builds a read-only edit bound to one field, so the header figures are shown here but not typed
// over.
data::DBEdit* campo(QWidget* p, ClientDataSet& ds, const char* f) {
    auto* e = new data::DBEdit(p);
    e->setDataSource(&ds, f);
    e->setReadOnly(true);
    return e;
}
// The hook, when set, runs the dialog in place of exec().
int ejecuta(QDialog& d) {
    return EjecutaVentanaFactura ? EjecutaVentanaFactura(d) : d.exec();
}
} // namespace

// Cabecera and Plazos are bound for the life of the form, so one form serves one class of invoice;
// the invoice shown is whichever row is current in Cabecera.
TFichaFormasPagoFactura::TFichaFormasPagoFactura(ClaseFactura clase, QWidget* parent)
    : TMiForm(parent), Cabecera(cabeceraDe(clase)), Plazos(plazosDe(clase)), clase_(clase) {
    setWindowTitle(QString::fromUtf8("VALMO® (Gestión Formas de Pago)"));
    static const char* etiquetas[] = {"Cliente:", "Deudor:", "Proveedor:", "Acreedor:"};
    static const char* nombres[] = {"NombreCliente", "NombreDeudor", "NombrePro", "NombreAcr"};
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    RecalcularBtn = NuevoBotonRapido(this, "RecalcularBtn", "Recalcular", QIcon(), "Recalcular");
    EliminarBtn =
        NuevoBotonRapido(this, "EliminarBtn", "Eliminar Linea", QIcon(), "Eliminar Linea");
    BtnGenerarFP = NuevoBotonRapido(this, "BtnGenerarFP", "Generar múltiples Formas de Pago");
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(RecalcularBtn);
    barra->addWidget(EliminarBtn);
    barra->addWidget(BtnGenerarFP);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);
    auto* g = new QGridLayout;
    FacturaNoEdit = campo(this, Cabecera, "ID_FACTURA");
    CanalEdit = campo(this, Cabecera, "ID_CANAL");
    ClienteEdit = campo(this, Cabecera, nombres[int(clase)]);
    g->addWidget(new QLabel("Nº Factura:", this), 0, 0);
    g->addWidget(FacturaNoEdit, 0, 1);
    g->addWidget(CanalEdit, 0, 2);
    g->addWidget(new QLabel(etiquetas[int(clase)], this), 0, 3);
    g->addWidget(ClienteEdit, 0, 4, 1, 3);
    TotalFraEdit = campo(this, Cabecera, "TotalFactura");
    TotalLineasEdit = campo(this, Cabecera, "TOTAL_LINEAS");
    PendienteEdit = campo(this, Cabecera, "SaldoPendiente");
    g->addWidget(new QLabel("Total Fra:", this), 1, 0);
    g->addWidget(TotalFraEdit, 1, 1);
    g->addWidget(new QLabel("-", this), 1, 2);
    g->addWidget(new QLabel("Total Líneas:", this), 1, 3);
    g->addWidget(TotalLineasEdit, 1, 4);
    g->addWidget(new QLabel("=", this), 1, 5);
    g->addWidget(new QLabel("Pendiente", this), 1, 6);
    g->addWidget(PendienteEdit, 1, 7);
    raiz->addLayout(g);
    FormasPagoGrid = new data::DBGrid(this);
    FormasPagoGrid->setDataSet(&Plazos);
    FormasPagoGrid->model()->sortByTitle = false;
    // The handlers find the field through the column's definition, so columns can be moved without
    // touching them. The exception is FormShow, which puts the cursor on column 1, the payment
    // type.
    FormasPagoGrid->model()->setColumns({{"FECHA", "Fecha"},
                                         {"TipoFormaPago", "Tipo"},
                                         {"CONCEPTO", "Concepto"},
                                         {"IMPORTE", "Importe"},
                                         {"FECHA_VENCIMIENTO", "F. Vto."},
                                         {"CUENTA_CONTABLE", "Cuenta"}});
    raiz->addWidget(FormasPagoGrid, 1);
    // Checks the column being left and goes back to it when the check fails. Going back fires this
    // signal again, but the column left is then another one, which passes, so it does not loop:
    // from "Importe" to "F. Vto." with a zero amount, the second call checks "F. Vto.". Moves up
    // or down inside a column are not checked.
    connect(FormasPagoGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& ahora, const QModelIndex& antes) {
                if (antes.isValid() && ahora.column() != antes.column() &&
                    !FormasPagoGridColExit(antes.column()))
                    FormasPagoGrid->setCurrentIndex(antes);
            });
    connect(FormasPagoGrid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex&) { FormasPagoGridEditButtonClick(); });
    FrameCursores1->Enlaza(Plazos, nullptr);
    connect(RecalcularBtn, &QAbstractButton::clicked, this, [this] { RecalcularBtnClick(); });
    connect(EliminarBtn, &QAbstractButton::clicked, this, [this] { EliminarBtnClick(); });
    connect(BtnGenerarFP, &QAbstractButton::clicked, this, [this] { BtnGenerarFPClick(); });
    connect(FrameSalir1->SalirBtn, &QAbstractButton::clicked, this, [this] { SalirBtnClick(); });
    resize(760, 420);
}

void TFichaFormasPagoFactura::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
}

void TFichaFormasPagoFactura::FormShow() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A local guard, so the wait cursor is taken off on every way out, including an exception from
    // the recalculation.
    struct Fin {
        ~Fin() { QApplication::restoreOverrideCursor(); }
    } fin;
    // Only payment type 2 lets the terms be edited by hand. The flag also governs recalculating,
    // deleting and changing the date of a term.
    Editable = Cabecera["ID_TIPOPAGO"].AsInteger() == 2;
    FormasPagoGrid->setEditTriggers(Editable ? QAbstractItemView::AllEditTriggers
                                             : QAbstractItemView::NoEditTriggers);
    if (Editable) {
        auto& fp = FichaModuloDatos->FormaPagoCDS;
        // Switching the filter off and on makes the payment forms be tested again for the invoice
        // now shown. FormClose turns it off.
        fp.SetFiltered(false);
        fp.SetFiltered(true);
    }
    // Runs whether or not the terms are editable, so the totals above the grid start up to date.
    FichaFacturacionMD->RecalculoFormaPago(Cabecera, Plazos);
    if (clase_ == ClaseFactura::Cliente) {
        FormasPagoGrid->setFocus();
        FormasPagoGrid->setCurrentIndex(FormasPagoGrid->model()->index(0, 1));
    }
}

// May be called more than once, since it acts only when the filter is on.
void TFichaFormasPagoFactura::FormClose() {
    auto& fp = FichaModuloDatos->FormaPagoCDS;
    if (fp.Filtered()) fp.SetFiltered(false);
}

void TFichaFormasPagoFactura::closeEvent(QCloseEvent* e) {
    FormClose();
    TMiForm::closeEvent(e);
}

// Does nothing when the terms are not editable. A term still being edited is posted first, so that
// the recalculation counts the value just typed.
void TFichaFormasPagoFactura::RecalcularBtnClick() {
    if (!Editable) return;
    if (Plazos.State() == DataSetState::Edit || Plazos.State() == DataSetState::Insert)
        Plazos.Post();
    FichaFacturacionMD->RecalculoFormaPago(Cabecera, Plazos);
}

void TFichaFormasPagoFactura::EliminarBtnClick() {
    if (!Editable || Plazos.IsEmpty()) return;
    Plazos.Delete();
}

void TFichaFormasPagoFactura::BtnGenerarFPClick() {
    // The generator receives the form's own Plazos dataset, the one the grid displays, and not a
    // copy.
    TFichaGenerarFP g(this);
    g.GeneraPagos(&Plazos);
}

// Clients get a last recalculation before leaving. FormClose is called here because accept() hides
// the dialog without sending a close event, so closeEvent would not do it.
void TFichaFormasPagoFactura::SalirBtnClick() {
    if (clase_ == ClaseFactura::Cliente) RecalcularBtnClick();
    FormClose();
    accept();
}

// Serves the double click on a cell and acts by the field of its column: the two dates open the
// calendar, the account opens the chart of accounts, and other columns do nothing.
void TFichaFormasPagoFactura::FormasPagoGridEditButtonClick() {
    const QModelIndex i = FormasPagoGrid->currentIndex();
    if (!i.isValid() || Plazos.IsEmpty()) return;
    const std::string campo = FormasPagoGrid->model()->columns()[i.column()].field;
    if (campo == "FECHA" || campo == "FECHA_VENCIMIENTO") {
        // The date of a term needs an editable invoice; the due date can be changed in any case.
        if (campo == "FECHA" && !Editable) return;
        if (!PideFechaCalendario) return;
        QDate d = QDate::currentDate();
        // The calendar starts from today, not from the date stored, and a cancelled one leaves the
        // term untouched.
        if (!PideFechaCalendario(this, "VALMO -- Gestión Formas de Pago.", d)) return;
        // Edit() is called only from Browse, so a term already being edited or inserted keeps its
        // pending values. The new value stays pending too, as nothing is posted here.
        if (Plazos.State() == DataSetState::Browse) Plazos.Edit();
        Plazos[campo] = Value(DateTime{d.year(), d.month(), d.day()});
    } else if (campo == "CUENTA_CONTABLE") {
        // The picker is a shared instance that outlives the call, so its selection can still be
        // read after it closes.
        TFichaPGC* p = TFichaPGC::instancia();
        ejecuta(*p);
        if (Plazos.State() == DataSetState::Browse) Plazos.Edit();
        Plazos["CUENTA_CONTABLE"].SetAsString(p->CuentaSeleccionada.toStdString());
    }
}

// Returns false only when the amount of the current term is zero; negative amounts pass. An empty
// dataset, a column out of range or another field gives true, so the cursor is never held where
// there is nothing to correct.
bool TFichaFormasPagoFactura::FormasPagoGridColExit(int columna) {
    const auto& cols = FormasPagoGrid->model()->columns();
    if (Plazos.IsEmpty() || columna < 0 || columna >= int(cols.size()) ||
        cols[columna].field != "IMPORTE")
        return true;
    if (Plazos["IMPORTE"].AsFloat() != 0) return true;
    MuestraMensaje("Debe especificar un importe diferente a 0,00.", windowTitle(), IDI_ERROR);
    return false;
}

} // namespace valmo
