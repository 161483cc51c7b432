/*
 * Shows one invoice read-only, with its header fields and its lines, for clients, debtors,
 * suppliers or creditors. The constructor binds the controls to the shared FichaFacturacionMD
 * datasets that the class selects. Running exec calls FormShow, which sets channel and invoice,
 * opens and filters the datasets and looks the invoice up; if it is not there, the window never
 * appears. IdCanal and IdFactura must therefore be set before exec. Each way of closing leads to
 * FormClose, which closes the two datasets.
 */
#include "client/invoicing/FichaVistasFactura.h"

#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;

namespace {
// The class value is used as the index, so the order here, in lineasDe and in the constructor's
// text tables must follow the ClaseFactura enumeration: client, debtor, supplier, creditor.
ClientDataSet& cabeceraDe(ClaseFactura c) {
    auto& f = *FichaFacturacionMD;
    ClientDataSet* d[] = {&f.FraCliCDS, &f.FraDeudorCDS, &f.FraProCDS, &f.FraAcreCDS};
    return *d[int(c)];
}
ClientDataSet& lineasDe(ClaseFactura c) {
    auto& f = *FichaFacturacionMD;
    ClientDataSet* d[] = {&f.ConceptoFraCliCDS, &f.ConceptoFraDeudorCDS, &f.ConceptoFraProCDS,
                          &f.ConceptoFraAcreCDS};
    return *d[int(c)];
}
// Switching off and on makes the filter run again after the values it depends on have changed;
// setting it to true alone might change nothing.
void refiltra(ClientDataSet& d) {
    d.SetFiltered(false);
    d.SetFiltered(true);
}
} // namespace

TFichaVisualizacionFra::TFichaVisualizacionFra(ClaseFactura clase, QWidget* parent)
    : TMiForm(parent), Cabecera(cabeceraDe(clase)), Lineas(lineasDe(clase)), clase_(clase) {
    // Client and debtor invoices are issued ones. They show development and contract, where
    // received ones show the other party's invoice number and date.
    const bool emitida = clase == ClaseFactura::Cliente || clase == ClaseFactura::Deudor;
    const bool cli = clase == ClaseFactura::Cliente;
    static const char* captions[] = {"VALMO® Visualización Facturas de Clientes.",
                                     "VALMO® Visualización Facturas de Deudores",
                                     "VALMO® Visualización Facturas de Proveedores.",
                                     "VALMO® Visualización Facturas de Acreedores"};
    setWindowTitle(QString::fromUtf8(captions[int(clase)]));
    auto* raiz = new QVBoxLayout(this);
    if (clase != ClaseFactura::Proveedor) {
        auto* menu = new QMenuBar(this);
        raiz->setMenuBar(menu);
        menu->addMenu("&Opciones")->addAction("&Salir", QKeySequence("Ctrl+X"), this, [this] {
            SalirBtnClick();
        });
        menu->addMenu("&Ayuda")->addAction("Acerca de VALMO", this,
                                           [this] { AbreVentanaModulo("TFichaAcercaDe", this); });
    }
    auto* g = new QGridLayout;
    raiz->addLayout(g);
    int fila = 0, col = 0;
    // Each call takes two grid columns, label and field, and a row holds three such pairs. The
    // wrap is checked before placing, so a full row is left only when another pair follows.
    auto pon = [&](const QString& etiqueta, QWidget* w) {
        if (col >= 6) {
            col = 0;
            ++fila;
        }
        g->addWidget(new QLabel(etiqueta, this), fila, col++);
        g->addWidget(w, fila, col++);
    };
    // The optional parent lets a field live inside PanelContrato, so that it is hidden and shown
    // together with the panel.
    auto campo = [&](const char* f, QWidget* p = nullptr) {
        auto* e = new data::DBEdit(p ? p : this);
        e->setDataSource(&Cabecera, f);
        e->setReadOnly(true);
        return e;
    };
    static const char* nombres[] = {"NombreCliente", "NombreDeudor", "NombrePro", "NombreAcr"};
    static const char* etiquetas[] = {"Cliente:", "Deudor:", "Proveedor:", "Acreedor:"};
    auto* factura = campo("ID_FACTURA");
    connect(factura, &QLineEdit::textChanged, this, [this] { FacturaNoEditChange(); });
    pon("Nº Factura:", factura);
    pon("Fecha:", campo("FECHA"));
    pon("", campo("ID_CANAL"));
    pon("Nº Reg. IVA:", campo("REGISTROIVANO"));
    pon(etiquetas[int(clase)], campo(nombres[int(clase)]));
    pon("Observac.:", campo("OBSERVACIONES"));
    PanelContrato = new QWidget(this);
    auto* pc = new QHBoxLayout(PanelContrato);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->addWidget(new QLabel("Contrato:", PanelContrato));
    pc->addWidget(campo("CONTRATO_CVNO", PanelContrato));
    EtiquetaLibre = new QLabel("Factura Libre", this);
    if (emitida) {
        pon("Promoción:", campo("DescripcionPromocion"));
        // These two go into single columns without a wrap check. Six pairs have filled rows 0 and
        // 1 and the development takes columns 0 and 1 of row 2, so they land in 2 and 3, and the
        // payment form completes the row in 4 and 5. A field added above would shift this.
        g->addWidget(PanelContrato, fila, col++);
        g->addWidget(EtiquetaLibre, fila, col++);
    } else {
        PanelContrato->hide();
        EtiquetaLibre->hide();
        pon("Nº s/Fra.:", campo("NUM_SFRA"));
        pon("Fecha s/Fra:", campo("FECHA_SFRA"));
    }
    pon(cli || clase == ClaseFactura::Proveedor ? "F. de Pago:" : "Forma de Pago:",
        campo("FormaPago"));
    pon("Total Base:", campo("BASE_IMPONIBLE"));
    pon(cli ? "Total I.V.A.:" : "Total IVA:", campo("CUOTA_IVA"));
    if (emitida) {
        pon("Retenc.", campo("CuotaIRPF"));
        pon("", campo("TotalIRPF"));
        pon("Total REQ.:", campo("R_EQUIVALENCIA"));
    } else {
        pon("Base Ret.:", campo("BASE_IRPF"));
        pon("Retenc.", campo("CuotaIRPF"));
        pon("Total Retención:", campo("Total_IRPF"));
    }
    pon("Total FACTURA:", campo("TotalFactura"));
    pon("Asiento Nº:", campo("ASIENTONO"));
    LineasGrid = new data::DBGrid(this);
    LineasGrid->setDataSet(&Lineas);
    LineasGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LineasGrid->model()->sortByTitle = false;
    LineasGrid->model()->setColumns(
        {{"CONCEPTO", "Concepto", true},
         {"EnlaceCentro", "CC", true},
         {"BASE_IMPONIBLE", "Base Imponible", true},
         {"TipoIVA", cli ? "% I.V.A." : "% IVA", true},
         {"CUENTA_CONTABLE", cli ? "Cta. de Ventas" : "Cuenta Contable", true}});
    raiz->addWidget(LineasGrid, 1);
    FrameSalir1 = new TFrameSalir(this);
    auto* abajo = new QHBoxLayout;
    abajo->addStretch();
    abajo->addWidget(FrameSalir1);
    raiz->addLayout(abajo);
    connect(FrameSalir1->SalirBtn, &QAbstractButton::clicked, this, [this] { SalirBtnClick(); });
    resize(820, 520);
}

bool TFichaVisualizacionFra::FormShow() {
    auto& f = *FichaFacturacionMD;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Fin {
        ~Fin() { QApplication::restoreOverrideCursor(); }
    } fin;
    // The channel first: the header dataset shows one channel.
    f.CanalFactura = IdCanal;
    // Set before the lines are refiltered below, so that they are narrowed to this invoice.
    f.FacturaActual = Value(IdFactura);
    if (!Cabecera.Active()) Cabecera.Open();
    if (!Lineas.Active()) Lineas.Open();
    // The lines' centre column looks its centre up.
    if (!FichaModuloDatos->CentroCDS.Active()) FichaModuloDatos->CentroCDS.Open();
    refiltra(Cabecera);
    // The number is looked up together with its channel, so the same number in another channel
    // does not match.
    Encontrada = Cabecera.Locate("ID_CANAL;ID_FACTURA", {Value(IdCanal), Value(IdFactura)});
    refiltra(Lineas);
    if (!Encontrada) {
        MuestraMensaje("Factura No Existente", windowTitle(), IDI_INFORMATION);
        return false;
    }
    // Called directly because textChanged stays silent when the number box already held the same
    // text, and the contract panel would then keep its former state.
    FacturaNoEditChange();
    return true;
}

// Shows either the contract panel or the free invoice label, never both. A client invoice has a
// contract when its development identifier is 1 or more, so 0 gives the free label; a debtor
// invoice has one when its contract number is not empty. For received invoices both stay hidden,
// as the constructor left them.
void TFichaVisualizacionFra::FacturaNoEditChange() {
    if (!Cabecera.Active() || Cabecera.IsEmpty()) return;
    bool contrato = false;
    if (clase_ == ClaseFactura::Cliente)
        contrato = Cabecera["ID_PROMOCION"].AsInteger() >= 1;
    else if (clase_ == ClaseFactura::Deudor)
        contrato = !Cabecera["CONTRATO_CVNO"].AsString().empty();
    else
        return;
    PanelContrato->setVisible(contrato);
    EtiquetaLibre->setVisible(!contrato);
}

// A missing invoice returns 2, which differs from QDialog's Accepted (1) and Rejected (0).
// FormClose is called here because no close event or done() will follow.
int TFichaVisualizacionFra::exec() {
    if (!FormShow()) {
        FormClose();
        return 2;
    }
    return TMiForm::exec();
}

// Can be reached twice in one closing, since QDialog's close handling may go on to reject() and so
// to done(); the flag lets only the first call act. Both datasets are closed even if they were
// open before the window, while CentroCDS stays open.
void TFichaVisualizacionFra::FormClose() {
    if (cerrada_) return;
    cerrada_ = true;
    if (Cabecera.Active()) Cabecera.Close();
    Lineas.SetFiltered(false);
    if (Lineas.Active()) Lineas.Close();
}

void TFichaVisualizacionFra::SalirBtnClick() {
    close();
}

void TFichaVisualizacionFra::closeEvent(QCloseEvent* e) {
    FormClose();
    TMiForm::closeEvent(e);
}

// Covers the endings that bring no close event, such as Escape, which QDialog turns into reject().
void TFichaVisualizacionFra::done(int r) {
    FormClose();
    TMiForm::done(r);
}

} // namespace valmo
