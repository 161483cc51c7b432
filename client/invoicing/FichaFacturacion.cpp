/*
 * Drives one invoice window for four kinds of party; the class given at construction decides which
 * datasets it binds and which controls it has. construye creates and wires the controls, FormShow
 * opens the datasets and lands on the last invoice, and FacturaNoEditChange then follows the
 * header cursor, refiltering the detail and setting what is visible and editable. Edits stay
 * pending in the datasets: recalcula hands them to the invoice module for the arithmetic and
 * guarda sends them in one save. The detail filters depend on keys shared through
 * FichaFacturacionMD, such as FacturaActual and CanalFactura, so a key must be set before its
 * dataset is refiltered.
 */
#include "client/invoicing/FichaFacturacion.h"

#include "client/core/Aplicacion.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/ledger/FichaAsientoEnlazado.h"
#include "client/ledger/FichaListaCanal.h"
#include "client/ledger/FichaListaCentro.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include <array>

namespace valmo {

using data::ClientDataSet;
using data::DataSetState;

namespace {

// Taken once at program start, so a later change of working directory does not move the folder
// where DocumentoScanerBtnClick begins its search.
const QString kDirectorioInicial = QDir::currentPath();

// The five datasets one class of invoice works on: header, lines, VAT rows, instalments and party.
// These are plain pointers into the two data modules, which keep the ownership.
struct Datos {
    ClientDataSet *cab, *lin, *iva, *pla, *suj;
};

// Dereferences both global data modules, so they must exist before a window is constructed. The
// constructor binds its reference members from this result, and the choice therefore holds for the
// window's whole life.
Datos datosDe(ClaseFactura c) {
    auto& f = *FichaFacturacionMD;
    auto& m = *FichaModuloDatos;
    switch (c) {
    case ClaseFactura::Cliente:
        return {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                &m.ClienteCDS};
    case ClaseFactura::Deudor:
        return {&f.FraDeudorCDS, &f.ConceptoFraDeudorCDS, &f.IVA_FraDeuCDS, &f.FPagoDeuCDS,
                &m.DeudorCDS};
    case ClaseFactura::Proveedor:
        return {&f.FraProCDS, &f.ConceptoFraProCDS, &f.IVA_FraProCDS, &f.FPagoProCDS,
                &m.ProveedorCDS};
    default:
        return {&f.FraAcreCDS, &f.ConceptoFraAcreCDS, &f.IVA_FraAcrCDS, &f.FPagoAcrCDS,
                &m.AcreedorCDS};
    }
}

// Applies the filter again: a keyed detail filter finds its rows through the index, with
// no pass over the whole year.
void refiltra(ClientDataSet& d) {
    // Lets callers refilter without first checking whether the dataset is open.
    if (!d.Active()) return;
    // Called even when the filter is already on: the aim is to have it evaluated again after a
    // shared key such as FacturaActual has changed.
    d.SetFiltered(true);
}

// An open dataset is left alone, so its cursor and its pending changes survive.
void abre(ClientDataSet& d) {
    if (!d.Active()) d.Open();
}

// A row being inserted counts as being edited, so a new invoice or line is treated like an
// existing one under change.
bool editando(ClientDataSet& d) {
    return d.State() == DataSetState::Edit || d.State() == DataSetState::Insert;
}

// Allows a handler to assign a field whether or not the user has already begun to edit or insert
// the row.
void edita(ClientDataSet& d) {
    if (!editando(d)) d.Edit();
}

// When the EjecutaVentanaFactura hook is set it takes the place of the modal loop and supplies the
// result. The windows opened through here can so be driven without a user.
int ejecuta(QDialog& d) {
    return EjecutaVentanaFactura ? EjecutaVentanaFactura(d) : d.exec();
}

// Same arrangement as ejecuta, for the one-value prompt. Callers read a false return as a
// cancelled prompt and ignore the text.
bool pideDato(const QString& caption, const QString& prompt, QString& texto) {
    return PideDatoFactura ? PideDatoFactura(caption, prompt, texto)
                           : PideDato(caption, prompt, texto);
}

// Restores the cursor and the display whatever a step does.
struct Reloj {
    // Qt keeps override cursors on a stack, so this push needs exactly one restore. Leaving that
    // to the destructor covers early returns and exceptions too.
    Reloj() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Reloj() { QApplication::restoreOverrideCursor(); }
};

// The edit belongs to p through Qt's parent ownership. FormShow later finds these edits by their
// type to limit how much can be typed in them.
data::DBEdit* campo(QWidget* p, ClientDataSet& ds, const char* f, bool soloLectura = false) {
    auto* e = new data::DBEdit(p);
    e->setDataSource(&ds, f);
    e->setReadOnly(soloLectura);
    return e;
}

// Puts on the control the mark that HabilitaEdicion looks for when an invoice is locked or
// unlocked. A control without it keeps its own state, which is why construye applies it class by
// class.
void bloqueable(QWidget* w) {
    w->setProperty("tag", -1);
}

} // namespace

// Accepts an existing regular file whose last extension is pdf in either case: "scan.PDF" passes,
// a folder named "scan.pdf" does not, and "scan.pdf.exe" fails because suffix() returns what
// follows the last dot.
bool DocumentoAbrible(const QString& ruta) {
    if (ruta.isEmpty()) return false;
    const QFileInfo fi(ruta);
    return fi.exists() && fi.isFile() && fi.suffix().compare("pdf", Qt::CaseInsensitive) == 0;
}

TFichaFacturacion::TFichaFacturacion(ClaseFactura clase, QWidget* parent)
    : TMiForm(parent), Cabecera(*datosDe(clase).cab), Lineas(*datosDe(clase).lin),
      IVAs(*datosDe(clase).iva), Plazos(*datosDe(clase).pla), Sujetos(*datosDe(clase).suj),
      clase_(clase) {
    // These arrays, like those in construye, are indexed by the numeric value of the class, so
    // their order must stay that of the enumeration: client, debtor, supplier, creditor.
    static const char* claves[] = {"ID_CLIENTE", "ID_DEUDOR", "ID_PROVEEDOR", "ID_ACREEDOR"};
    static const char* nombres[] = {"NombreCliente", "NombreDeudor", "NombrePro", "NombreAcr"};
    sujeto_ = claves[int(clase)];
    nombreSujeto_ = nombres[int(clase)];
    // Must come after the two field names are set, because the party's name edit is bound to
    // nombreSujeto_ while the controls are built.
    construye();
}

TFichaFacturacion::~TFichaFacturacion() = default;

// Client and debtor invoices are issued, supplier and creditor invoices received. The answer
// selects the recalculation routine, the withholding and surcharge controls, and whether the check
// for a duplicated supplier number applies.
bool TFichaFacturacion::emitida() const {
    return clase_ == ClaseFactura::Cliente || clase_ == ClaseFactura::Deudor;
}

QString TFichaFacturacion::CaptionDialogos() const {
    switch (clase_) {
    case ClaseFactura::Cliente:
        return "Módulo Gestión de Facturación de Clientes";
    case ClaseFactura::Deudor:
        return "Módulo Gestión de Facturación de Deudores";
    case ClaseFactura::Proveedor:
        return "Módulo Gestión de Facturación de Proveedores";
    default:
        return "Módulo Gestión de Facturación de Acreedores";
    }
}

// The client and supplier windows use the information icon where the others use the error
// icon.
int TFichaFacturacion::icono(int cliente) const {
    return clase_ == ClaseFactura::Cliente || clase_ == ClaseFactura::Proveedor ? cliente
                                                                                : IDI_ERROR;
}

// Builds the controls from top to bottom and connects them at the end, when they all exist. The
// header grid uses one running row counter, fila, and a class that lacks a block skips its
// increment, so the following blocks move up without gaps. Controls belonging to some classes are
// created inside tests of the class, and code used by all classes must test those pointers first.
void TFichaFacturacion::construye() {
    const bool cli = clase_ == ClaseFactura::Cliente;
    const bool pro = clase_ == ClaseFactura::Proveedor;
    const bool acr = clase_ == ClaseFactura::Acreedor;
    auto& md = *FichaModuloDatos;
    auto& fm = *FichaFacturacionMD;
    static const char* captions[] = {"VALMO® (Módulo Gestión Facturación de Clientes)",
                                     "VALMO® (Módulo Gestión Facturación de Deudores)",
                                     "VALMO® (Módulo Gestión Facturación Proveedores)",
                                     "VALMO® (Módulo Gestión Facturación Acreedores)"};
    setWindowTitle(QString::fromUtf8(captions[int(clase_)]));
    // Only the creditor window closes on Esc.
    setKeyPreview(acr);

    auto* raiz = new QVBoxLayout(this);
    Menu = new QMenuBar(this);
    raiz->setMenuBar(Menu);
    QMenu* opciones = Menu->addMenu("&Opciones");
    QMenu* ayuda = Menu->addMenu("&Ayuda");

    // Tool bar.
    auto* barra = new QHBoxLayout;
    raiz->addLayout(barra);
    FrameNewActDes1 = new TFrameNewActDes(this);
    barra->addWidget(FrameNewActDes1);
    if (emitida()) {
        // The invoice's own printing, told apart from the report button beside it.
        ImprimirBtn = NuevoBotonRapido(this, "ImprimirBtn", "Imprimir Documento",
                                       QIcon::fromTheme("document-print"), "Imprimir");
        barra->addWidget(ImprimirBtn);
    }
    if (cli) {
        LImprimida = new QLabel("✔", this);
        LImprimida->setObjectName("LImprimida");
        LImprimida->setStyleSheet("color: rgb(255,128,0); font-weight: bold;");
        LImprimida->setVisible(false);
        LImprimida->setCursor(Qt::PointingHandCursor);
        LImprimida->installEventFilter(this); // a click prints again
        barra->addWidget(LImprimida);
    }
    FrameBtnInforme1 = new TFrameBtnInforme(this);
    barra->addWidget(FrameBtnInforme1);
    CanalBtn = NuevoBotonRapido(this, "CanalBtn", "Establecer Canal");
    EliminarFacturaBtn = NuevoBotonRapido(this, "EliminarFacturaBtn", "Eliminar Factura");
    DocumentoScanerBtn = NuevoBotonRapido(this, "DocumentoScanerBtn", "");
    VerDocumentoBtn = NuevoBotonRapido(this, "VerDocumentoBtn", "");
    FrameCursores1 = new TFrameCursores(this);
    IrABtn = NuevoBotonRapido(this, "IrABtn", "Ir A ...", QIcon(), "Ir A ...");
    for (QWidget* w :
         std::initializer_list<QWidget*>{CanalBtn, EliminarFacturaBtn, DocumentoScanerBtn,
                                         VerDocumentoBtn, FrameCursores1, IrABtn})
        barra->addWidget(w);
    if (cli) {
        LRevisado = new QLabel("Contrato Revisado (I.P.C.)", this);
        LRevisado->setStyleSheet("color: rgb(255,128,0);");
        LRevisado->setVisible(false);
        barra->addWidget(LRevisado);
    }
    // Debtor invoices keep no scanned document.
    DocumentoScanerBtn->setVisible(clase_ != ClaseFactura::Deudor);
    VerDocumentoBtn->setVisible(clase_ != ClaseFactura::Deudor);
    barra->addStretch();
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameSalir1);

    // Header.
    auto* cab = new QGridLayout;
    raiz->addLayout(cab);
    int fila = 0;
    auto etiqueta = [&](const QString& t, int f, int c) {
        cab->addWidget(new QLabel(t, this), f, c);
    };
    FacturaNoEdit = campo(this, Cabecera, "ID_FACTURA", true);
    etiqueta("Nº Factura:", fila, 0);
    cab->addWidget(FacturaNoEdit, fila, 1);
    if (cli) {
        DBEdit1 = campo(this, Cabecera, "FACTURANO");
        DBEdit1->setToolTip("Atención: Al insertar nº personalizado de factura,\n"
                            "este se tendrá en cuenta para la confección del \n"
                            "libro de IVA, conceptos de Asiento y Documento,\n"
                            "en lugar de Nº de Factura.");
        etiqueta("Nº Personaliz.:", fila, 2);
        cab->addWidget(DBEdit1, fila, 3);
    }
    RegistroIVAEdit = campo(this, Cabecera, "REGISTROIVANO");
    SpeedButton1 = NuevoBotonRapido(this, "SpeedButton1", "Ir A ...", QIcon(), "Ir A ...");
    etiqueta("Nº Reg. IVA:", fila, 4);
    cab->addWidget(RegistroIVAEdit, fila, 5);
    cab->addWidget(SpeedButton1, fila, 6);
    ++fila;
    FFraEdit = campo(this, Cabecera, "FECHA");
    // In the client window the date is locked together with the invoice; in the others
    // HabilitaEdicion leaves it as it is.
    if (cli) bloqueable(FFraEdit);
    FFraCalendarioBtn = NuevoBotonRapido(this, "FFraCalendarioBtn", "Calendario");
    etiqueta("Fecha:", fila, 0);
    cab->addWidget(FFraEdit, fila, 1);
    cab->addWidget(FFraCalendarioBtn, fila, 2);
    CanalEdit = campo(this, Cabecera, "ID_CANAL", true);
    if (cli) bloqueable(CanalEdit);
    cab->addWidget(CanalEdit, fila, 3);
    CentroLookUp = new data::DBLookupComboBox(this);
    CentroLookUp->setDataSource(&Cabecera, "ID_CENTRO");
    CentroLookUp->setListSource(&md.CentroCDS, "ID_CENTRO", "TITULO");
    if (cli || acr) bloqueable(CentroLookUp);
    etiqueta("Centro:", fila, 4);
    cab->addWidget(CentroLookUp, fila, 5);
    ++fila;
    if (!emitida()) {
        FacturaProveedorNoEdit = campo(this, Cabecera, "NUM_SFRA");
        FacturaProveedorNoEdit->setObjectName(acr ? "FacturaAcreedorNoEdit"
                                                  : "FacturaProveedorNoEdit");
        FSFraEdit = campo(this, Cabecera, "FECHA_SFRA");
        FSFraCalendarioBtn = NuevoBotonRapido(this, "FSFraCalendarioBtn", "Calendario");
        etiqueta("Nº s/Fra.:", fila, 0);
        cab->addWidget(FacturaProveedorNoEdit, fila, 1);
        etiqueta("Fecha s/Fra:", fila, 2);
        cab->addWidget(FSFraEdit, fila, 3);
        cab->addWidget(FSFraCalendarioBtn, fila, 4);
        FacturaProveedorNoEdit->installEventFilter(this);
        FSFraEdit->installEventFilter(this);
        ++fila;
    }
    // Development and contract.
    PanelContrato = new QWidget(this);
    auto* pc = new QHBoxLayout(PanelContrato);
    pc->setContentsMargins(0, 0, 0, 0);
    // Typing a contract number is possible for debtor invoices alone. The client window picks the
    // contract from ContratoCB, and this edit, bound to the same field, just shows it.
    ContratoEdit = campo(PanelContrato, Cabecera, "CONTRATO_CVNO", clase_ != ClaseFactura::Deudor);
    EtiquetaLibre = new QLabel("Factura Libre", this);
    if (cli) {
        PromocionCB = new data::DBLookupComboBox(this);
        PromocionCB->setDataSource(&Cabecera, "ID_PROMOCION");
        PromocionCB->setListSource(&fm.FraPromocionCDS, "ID_PROMOCION", "NOMBRE");
        bloqueable(PromocionCB);
        ContratoCB = new data::DBLookupComboBox(PanelContrato);
        ContratoCB->setDataSource(&Cabecera, "CONTRATO_CVNO");
        ContratoCB->setListSource(&fm.FraContratoCDS, "CONTRATO_CVNO", "CONTRATO_CVNO");
        bloqueable(ContratoCB);
        pc->addWidget(ContratoCB);
        etiqueta("Promoción:", fila, 0);
        cab->addWidget(PromocionCB, fila, 1);
    } else if (clase_ == ClaseFactura::Deudor) {
        PromocionEdit = campo(this, Cabecera, "DescripcionPromocion", true);
        etiqueta("Promoción:", fila, 0);
        cab->addWidget(PromocionEdit, fila, 1);
    }
    pc->addWidget(new QLabel("Contrato:", PanelContrato));
    pc->addWidget(ContratoEdit);
    if (emitida()) {
        cab->addWidget(PanelContrato, fila, 2, 1, 2);
        cab->addWidget(EtiquetaLibre, fila, 4);
        ++fila;
    } else {
        // Received invoices have these controls too, but hidden. ContratoEdit can therefore be
        // connected below without a test of the class.
        PanelContrato->hide();
        EtiquetaLibre->hide();
    }
    // Party.
    static const char* botones[] = {"ClientesBtn", "DeudorBtn", "ProveedorBtn", "AcreedorBtn"};
    static const char* hints[] = {"Mantenimiento de Clientes", "Mantenimiento de Clientes",
                                  "Mantenimiento de Proveedores", "Mantenimiento de Acreedores"};
    static const char* etiquetas[] = {"Cliente:", "Deudor:", "Proveedor:", "Acreedor:"};
    SujetoBtn = NuevoBotonRapido(this, botones[int(clase_)], hints[int(clase_)]);
    if (cli || acr) bloqueable(SujetoBtn);
    NombreEdit = campo(this, Cabecera, nombreSujeto_, true);
    etiqueta(etiquetas[int(clase_)], fila, 0);
    cab->addWidget(NombreEdit, fila, 1, 1, 3);
    cab->addWidget(SujetoBtn, fila, 4);
    ++fila;
    // Payment form.
    PanelFormaPago = new QWidget(this);
    auto* pf = new QHBoxLayout(PanelFormaPago);
    pf->setContentsMargins(0, 0, 0, 0);
    FormaPagoLookup = new data::DBLookupComboBox(PanelFormaPago);
    FormaPagoLookup->setDataSource(&Cabecera, "ID_TIPOPAGO");
    FormaPagoLookup->setListSource(&md.FormaPagoCDS, "ID_TIPOPAGO", "DESCRIPCION");
    FormaPagoLookup->installEventFilter(this);
    FormaPagoBtn = NuevoBotonRapido(PanelFormaPago, "FormaPagoBtn", "Formas de Pago");
    pf->addWidget(FormaPagoLookup);
    pf->addWidget(FormaPagoBtn);
    EtiquetaEmision =
        new QLabel(cli ? "Cobro Mediante Emisión Libre" : "Facturación de Efecto Libre", this);
    EtiquetaEmision->hide();
    cab->addWidget(PanelFormaPago, fila, 0, 1, 3);
    cab->addWidget(EtiquetaEmision, fila, 3);
    if (cli) {
        PIVADiferido = new QWidget(this);
        auto* pd = new QHBoxLayout(PIVADiferido);
        IVADiferidoFraccionCheck =
            new data::DBCheckBox("I.V.A. Diferido por entregas", PIVADiferido);
        IVADiferidoFraccionCheck->setDataSource(&Cabecera, "IVA_DIFERIDO");
        IVADiferidoFraccionCheck->setToolTip(
            "El IVA se ajusta en partes proporcionales a cada entrega");
        IVADiferidoEnteroCheck = new data::DBCheckBox("I.V.A. Diferido", PIVADiferido);
        IVADiferidoEnteroCheck->setDataSource(&Cabecera, "IVA_DIFERIDO_ENTERO");
        IVADiferidoEnteroCheck->setToolTip("El IVA se ajusta en la 1ª entrega");
        IVADiferidoEnteroCheck->setProperty("tag", 1);
        pd->addWidget(IVADiferidoFraccionCheck);
        pd->addWidget(IVADiferidoEnteroCheck);
        cab->addWidget(PIVADiferido, fila, 4, 1, 2);
        // The click handler makes the two boxes exclude each other, and the event filter catches
        // the moment either loses the focus, which is when the totals are recalculated. Qt sends
        // clicked for a user's click and not for a programmatic change, so moving to another
        // invoice does not run the handler.
        for (auto* c : {IVADiferidoFraccionCheck, IVADiferidoEnteroCheck}) {
            connect(c, &QCheckBox::clicked, this, [this, c] { IVADiferidoCheckClick(c); });
            c->installEventFilter(this);
        }
        ++fila;
        CBRectificativa = new data::DBCheckBox("Rectificativa", this);
        // This column stores "1" and "0", unlike the flags the rest of the window compares with
        // "S" and "N", so the box has to be told its two values.
        CBRectificativa->ValueChecked = "1";
        CBRectificativa->ValueUnchecked = "0";
        CBRectificativa->setDataSource(&Cabecera, "RECTIFICATIVA");
        CBRectificativa->setToolTip("La factura emitida es rectificativa");
        RectificativaEdit = campo(this, Cabecera, "ID_FACTURA_RECTIF");
        RectificativaEdit->setToolTip("Nº Factura rectificada");
        cab->addWidget(CBRectificativa, fila, 0);
        etiqueta("ID. Factura Rectificada:", fila, 1);
        cab->addWidget(RectificativaEdit, fila, 2);
    }
    if (cli || pro || acr) {
        ISPCheck = new data::DBCheckBox("Inv. Suj. Pas.(84.2.f)", this);
        ISPCheck->setDataSource(&Cabecera, "ISP");
        cab->addWidget(ISPCheck, fila, 3);
    }
    if (pro) {
        IvaDiferidoCheck = new data::DBCheckBox("I.V.A. Diferido", this);
        IvaDiferidoCheck->setDataSource(&Cabecera, "IVA_DIFERIDO");
        cab->addWidget(IvaDiferidoCheck, fila, 4);
        // Deferred VAT and reverse charge exclude each other on a supplier invoice, and whichever
        // box the user has just ticked wins. The client and creditor windows have the
        // reverse-charge box without this pairing.
        connect(IvaDiferidoCheck, &QCheckBox::clicked, this, [this] { IvaDiferidoCheckMouseUp(); });
        connect(ISPCheck, &QCheckBox::clicked, this, [this] { ISPCheckMouseUp(); });
    }
    if (!emitida()) {
        DBCheckBox1 = new data::DBCheckBox("Reg. Criterio Caja", this);
        DBCheckBox1->setDataSource(&Cabecera, "CRITERIO_CAJA");
        cab->addWidget(DBCheckBox1, fila, 5);
    }
    ++fila;
    ObservacionesEdit = campo(this, Cabecera, "OBSERVACIONES");
    etiqueta("Observac.:", fila, 0);
    cab->addWidget(ObservacionesEdit, fila, 1, 1, 5);

    // Lines.
    LineasGrid = new data::DBGrid(this);
    LineasGrid->setObjectName(cli   ? "FraCliGrid"
                              : pro ? "FacturaProGrid"
                              : acr ? "FraAcreGrid"
                                    : "FraDeudorGrid");
    if (acr) bloqueable(LineasGrid);
    LineasGrid->setDataSet(&Lineas);
    // A click on a column title already has a use here: GridTitleClick opens the list of centres.
    // Sorting by title would compete with it.
    LineasGrid->model()->sortByTitle = false;
    // The position of the rate column matters: EstableceFacturaLibre and ContratoEditChange change
    // its title through index 3, counting CONCEPTO as 0. Inserting a column before it means
    // changing both.
    LineasGrid->model()->setColumns(
        {{"CONCEPTO", "Concepto"},
         {"ID_CENTRO", "CC"},
         {"BASE_IMPONIBLE", "Base Imponible"},
         {"TipoIVA", cli ? "% I.V.A." : "% IVA"},
         {"CUENTA_CONTABLE", cli ? "Cta. de Ventas" : "Cuenta Contable"},
         {"Lu_DescripcionCta", "Descripción", true}});
    LineasGrid->installEventFilter(this);
    connect(LineasGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { GridTitleClick(c); });
    // The account column is the one with a picker, so a double click elsewhere in the grid keeps
    // its normal effect.
    connect(LineasGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (LineasGrid->model()->columns()[i.column()].field == "CUENTA_CONTABLE")
            GridEditButtonClick();
    });
    // The check of the column just left runs when the column changes, so moving down within the
    // centre column does not start it. The previous index is invalid when the grid had no current
    // cell.
    connect(LineasGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& ahora, const QModelIndex& antes) {
                if (antes.isValid() && ahora.column() != antes.column())
                    GridColExit(antes.column());
            });
    raiz->addWidget(LineasGrid, 1);
    auto* botonesLineas = new QHBoxLayout;
    ActualizarTotalesBtn = NuevoBotonRapido(this, "ActualizarTotalesBtn", "Actualizar Totales",
                                            QIcon(), "Actualizar Totales");
    EliminarLineaBtn =
        NuevoBotonRapido(this, "EliminarLineaBtn", "Eliminar Línea", QIcon(), "Eliminar Línea");
    botonesLineas->addWidget(ActualizarTotalesBtn);
    botonesLineas->addWidget(EliminarLineaBtn);
    botonesLineas->addStretch();
    raiz->addLayout(botonesLineas);

    // Totals and VAT pages.
    Paginas = new QTabWidget(this);
    auto* totales = new QWidget;
    auto* tg = new QGridLayout(totales);
    TotalBaseEdit = campo(totales, Cabecera, "BASE_IMPONIBLE", true);
    TotalIVAEdit = campo(totales, Cabecera, "CUOTA_IVA", true);
    EtiquetaIVA = new QLabel(emitida() && cli ? "Total I.V.A. :" : "Total IVA:", totales);
    tg->addWidget(new QLabel("Total Base:", totales), 0, 0);
    tg->addWidget(TotalBaseEdit, 0, 1);
    tg->addWidget(EtiquetaIVA, 0, 2);
    tg->addWidget(TotalIVAEdit, 0, 3);
    IRPFLookUp = new data::DBLookupComboBox(totales);
    IRPFLookUp->setDataSource(&Cabecera, "ID_IRPF");
    IRPFLookUp->setListSource(&md.IRPFCDS, "ID_IRPF", "VALOR_IRPF");
    if (cli || acr) bloqueable(IRPFLookUp);
    if (emitida()) {
        TotalREEdit = campo(totales, Cabecera, "R_EQUIVALENCIA", true);
        tg->addWidget(new QLabel("Total REQ.:", totales), 0, 4);
        tg->addWidget(TotalREEdit, 0, 5);
        IRPFEdit = campo(totales, Cabecera, "TotalIRPF", true);
        tg->addWidget(IRPFLookUp, 1, 0);
        tg->addWidget(new QLabel("Retención:", totales), 1, 1);
        tg->addWidget(IRPFEdit, 1, 2);
    } else {
        BaseIRPFEdit = campo(totales, Cabecera, "BASE_IRPF");
        if (acr) bloqueable(BaseIRPFEdit);
        tg->addWidget(new QLabel(acr ? "Base Retención:" : "Base Ret.:", totales), 1, 0);
        tg->addWidget(BaseIRPFEdit, 1, 1);
        IRPFEdit = campo(totales, Cabecera, "Total_IRPF1", true);
        tg->addWidget(new QLabel("Retención:", totales), 1, 2);
        tg->addWidget(IRPFLookUp, 1, 3);
        tg->addWidget(IRPFEdit, 1, 4);
        IRPF2LookUp = new data::DBLookupComboBox(totales);
        IRPF2LookUp->setDataSource(&Cabecera, "ID_IRPF2");
        IRPF2LookUp->setListSource(&md.IRPFCDS, "ID_IRPF", "VALOR_IRPF");
        if (acr) bloqueable(IRPF2LookUp);
        IRPF2Edit = campo(totales, Cabecera, "Total_IRPF2", true);
        tg->addWidget(new QLabel("Ret. Calid.:", totales), 2, 2);
        tg->addWidget(IRPF2LookUp, 2, 3);
        tg->addWidget(IRPF2Edit, 2, 4);
        TotalIRPF = campo(totales, Cabecera, "Total_IRPF", true);
        tg->addWidget(new QLabel("Total Retención:", totales), 3, 2);
        tg->addWidget(TotalIRPF, 3, 4);
        // A supplier invoice recalculates as soon as a withholding rate is chosen. The activated
        // signal comes from the user's choice, not from the box following the dataset, so browsing
        // invoices does not recalculate them.
        if (pro)
            for (auto* l : {IRPFLookUp, IRPF2LookUp})
                connect(l, qOverload<int>(&QComboBox::activated), this,
                        [this] { IRPFLookUpClick(); });
    }
    TotalFacturaEdit = campo(totales, Cabecera, "TotalFactura", true);
    tg->addWidget(new QLabel("Total FACTURA:", totales), 4, 0);
    tg->addWidget(TotalFacturaEdit, 4, 1);
    AsientoNoEdit = campo(totales, Cabecera, "ASIENTONO", true);
    AsientoBtn = NuevoBotonRapido(totales, "AsientoBtn", acr ? "Ver Asiento..." : "Ver Asiento",
                                  QIcon(), acr ? "Ver Asiento..." : "Ver Asiento");
    tg->addWidget(new QLabel("Asiento Nº:", totales), 4, 2);
    tg->addWidget(AsientoNoEdit, 4, 3);
    tg->addWidget(AsientoBtn, 4, 4);
    Paginas->addTab(totales, "Totales");
    auto* paginaIVA = new QWidget;
    auto* iv = new QVBoxLayout(paginaIVA);
    iv->addWidget(new QLabel("Desglose de IVA:", paginaIVA));
    IVAGrid = new data::DBGrid(paginaIVA);
    IVAGrid->setDataSet(&IVAs);
    // The VAT rows are a result of the recalculation from the lines, so they are shown without
    // editing; a typed value would be overwritten by the next one.
    IVAGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (emitida())
        IVAGrid->model()->setColumns({{"BASE_IMPONIBLE", "Base Imponible", true},
                                      {"TipoIVA", "% IVA", true},
                                      {"Ca_CuotaIVA", "Cuota IVA", true},
                                      {"TipoREQ", "% REQ", true},
                                      {"Ca_CuotaRE", "Cuota REQ", true}});
    else
        IVAGrid->model()->setColumns({{"BASE_IMPONIBLE", "Base Imponible", true},
                                      {"TipoIVA", "% IVA", true},
                                      {"Ca_CuotaIVA", "Cuota", true}});
    iv->addWidget(IVAGrid);
    Paginas->addTab(paginaIVA, "IVA");
    raiz->addWidget(Paginas);

    // Commands.
    auto conecta = [this](QAbstractButton* b, void (TFichaFacturacion::*h)()) {
        connect(b, &QAbstractButton::clicked, this, [this, h] { (this->*h)(); });
    };
    conecta(FrameNewActDes1->NuevoBtn, &TFichaFacturacion::NuevaFacturaBtnClick);
    connect(FrameNewActDes1->AplicarCambiosBtn, &QAbstractButton::clicked, this,
            [this] { AplicarCambiosBtnClick(); });
    conecta(FrameNewActDes1->DeshacerBtn, &TFichaFacturacion::DeshacerBtnClick);
    conecta(FrameCursores1->PrimerBtn, &TFichaFacturacion::PrimeraFacturaBtnClick);
    conecta(FrameCursores1->AnteriorBtn, &TFichaFacturacion::AnteriorFacturaBtnClick);
    conecta(FrameCursores1->SiguienteBtn, &TFichaFacturacion::SiguienteFacturaBtnClick);
    conecta(FrameCursores1->UltimoBtn, &TFichaFacturacion::UltimaFacturaBtnClick);
    conecta(IrABtn, &TFichaFacturacion::IrABtnClick);
    conecta(SpeedButton1, &TFichaFacturacion::SpeedButton1Click);
    conecta(CanalBtn, &TFichaFacturacion::CanalBtnClick);
    conecta(EliminarFacturaBtn, &TFichaFacturacion::EliminarFacturaBtnClick);
    if (ImprimirBtn) conecta(ImprimirBtn, &TFichaFacturacion::ImprimirBtnClick);
    // Despite its name, the button inside this frame is the one that opens the report, not an exit
    // button.
    conecta(FrameBtnInforme1->SalirBtn, &TFichaFacturacion::InformesBtnClick);
    conecta(AsientoBtn, &TFichaFacturacion::AsientoBtnClick);
    conecta(ActualizarTotalesBtn, &TFichaFacturacion::ActualizarTotalesBtnClick);
    conecta(EliminarLineaBtn, &TFichaFacturacion::EliminarLineaBtnClick);
    conecta(FormaPagoBtn, &TFichaFacturacion::FormaPagoBtnClick);
    conecta(SujetoBtn, &TFichaFacturacion::SujetoBtnClick);
    conecta(FFraCalendarioBtn, &TFichaFacturacion::FFraCalendarioBtnClick);
    if (FSFraCalendarioBtn)
        conecta(FSFraCalendarioBtn, &TFichaFacturacion::FSFraCalendarioBtnClick);
    conecta(DocumentoScanerBtn, &TFichaFacturacion::DocumentoScanerBtnClick);
    conecta(VerDocumentoBtn, &TFichaFacturacion::VerDocumentoBtnClick);
    conecta(FrameSalir1->SalirBtn, &TFichaFacturacion::SalirBtnClick);
    connect(FormaPagoLookup, qOverload<int>(&QComboBox::activated), this,
            [this] { FormaPagoLookupCloseUp(); });
    if (PromocionCB)
        connect(PromocionCB, qOverload<int>(&QComboBox::activated), this,
                [this] { PromocionCBCloseUp(); });
    if (ContratoCB)
        connect(ContratoCB, qOverload<int>(&QComboBox::activated), this,
                [this] { ContratoCBCloseUp(); });
    connect(ContratoEdit, &QLineEdit::textChanged, this, [this] { ContratoEditChange(); });
    // This link makes the window follow the cursor: a move of the header changes the number shown,
    // and that change refreshes the detail and the state of the controls. When the number shown
    // stays the same no signal comes, so mueve and the other navigation handlers call the refresh
    // themselves.
    connect(FacturaNoEdit, &QLineEdit::textChanged, this, [this] { FacturaNoEditChange(); });
    // In the creditor window a change of the channel shown also counts, since two channels can
    // show the same invoice number one after the other.
    if (acr) connect(CanalEdit, &QLineEdit::textChanged, this, [this] { FacturaNoEditChange(); });
    FFraEdit->installEventFilter(this);
    // The lookup boxes take no typing: a value is only chosen from the list.
    for (QWidget* w : std::initializer_list<QWidget*>{FormaPagoLookup, CentroLookUp})
        w->installEventFilter(this);
    if (PromocionCB) PromocionCB->installEventFilter(this);
    if (ContratoCB) ContratoCB->installEventFilter(this);

    opciones->addAction("&Nueva Factura", QKeySequence("Ctrl+N"), this,
                        [this] { NuevaFacturaBtnClick(); });
    opciones->addAction("&Guardar Cambios", QKeySequence("Ctrl+G"), this,
                        [this] { AplicarCambiosBtnClick(); });
    opciones->addAction("&Deshacer", QKeySequence("Ctrl+D"), this, [this] { DeshacerBtnClick(); });
    // The shortcut prints the document itself for debtor invoices and opens the report for the
    // other three classes.
    opciones->addAction("&Imprimir", QKeySequence("Ctrl+I"), this, [this] {
        if (clase_ == ClaseFactura::Deudor)
            ImprimirBtnClick();
        else
            InformesBtnClick();
    });
    opciones->addAction("&Salir", QKeySequence("Ctrl+X"), this, [this] { SalirBtnClick(); });
    ayuda->addAction("Acerca de VALMO", this,
                     [this] { AbreVentanaModulo("TFichaAcercaDe", this); });
    resize(900, 700);
}

// ---------------------------------------------------------------- opening and state

void TFichaFacturacion::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // Qt sends a show event whenever the window reappears, but the datasets are to be opened and
    // positioned once. The flag is set before the call so that a nested show event cannot start a
    // second opening.
    if (!mostrada_) {
        mostrada_ = true;
        FormShow();
    }
    FormActivate();
}

void TFichaFacturacion::FormShow() {
    auto& md = *FichaModuloDatos;
    auto& f = *FichaFacturacionMD;
    Paginas->setCurrentIndex(0);
    Reloj reloj;
    // This comes down to every class except the client one.
    if (!emitida() || clase_ == ClaseFactura::Deudor) {
        abre(md.EmpresaCDS);
        abre(md.EjercicioCDS);
    }
    abre(Sujetos);
    abre(md.CentroCDS);
    // A channel list that is already open keeps its current row, because that row is a choice the
    // user may have made elsewhere. When the list is opened here it starts on the first channel.
    if (!md.CanalCDS.Active()) {
        md.CanalCDS.Open();
        md.CanalCDS.First();
    }
    for (ClientDataSet* d : {&md.IRPFCDS, &md.IVACDS, &md.FormaPagoCDS})
        abre(*d);
    if (clase_ == ClaseFactura::Proveedor) abre(md.PGCCDS);
    if (clase_ == ClaseFactura::Cliente) {
        abre(f.FraPromocionCDS);
        abre(f.FraContratoCDS);
    }
    for (ClientDataSet* d :
         {&Cabecera, &Lineas, &Plazos, &IVAs, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        abre(*d);
    // The four classes share these keys in one module, so values left by another invoice window
    // are cleared before this one sets its own.
    f.AsientoFactura = Value();
    f.FacturaActual = Value();
    f.ClienteContratos = Value();
    f.ContratoFincas = Value();
    // An unset CanalDesde gives channel 0. The header is refiltered next, so the channel has to be
    // in place first.
    f.CanalFactura = md.CanalDesde.isValid() ? md.CanalDesde.toInt() : 0;
    refiltra(Cabecera);
    Cabecera.Last();
    // The cursor has just been sent to the last invoice. EliminarFacturaBtnClick reads this flag
    // to decide whether an issued invoice may be deleted.
    FinDeLista = true;
    // Called directly because changes of the number shown while the datasets were still opening
    // were ignored by the guards of that method, and an empty list causes no change at all.
    FacturaNoEditChange();
    RefrescaIVADiferido();
    // Text is limited to the width of its column, so an overlong value is stopped while typing.
    // Fields that are not strings, or have no size, get 32767, the usual QLineEdit limit.
    for (auto* e : findChildren<data::DBEdit*>()) {
        data::Field* c = e->field();
        e->setMaxLength(c && c->DataType() == data::FieldType::String && c->Size() > 0 ? c->Size()
                                                                                       : 32767);
    }
    // The centre column's drop-down list: every centre number.
    QStringList centros;
    // Read by position with ValueAt, so the centre list's own cursor stays where it was.
    for (int i = 0; i < md.CentroCDS.RecordCount(); ++i)
        centros << QString::fromStdString(
            md.CentroCDS.ValueAt(i, md.CentroCDS["ID_CENTRO"]).asString());
    LineasGrid->setItemDelegateForColumn(LineasGrid->model()->columnOf("ID_CENTRO"),
                                         new DelegadoLista(centros, LineasGrid));
    if (CentroLookUp) CentroLookUp->setFocus();
}

void TFichaFacturacion::FormActivate() {
    if (clase_ == ClaseFactura::Cliente) RefrescaIVADiferido();
}

void TFichaFacturacion::refiltraDetalle() {
    auto& f = *FichaFacturacionMD;
    // The key is assigned before the three refilters, since they select by it. With no invoice it
    // becomes null, so that no invoice's rows remain selected from before.
    f.FacturaActual = Cabecera.IsEmpty() ? Value() : Cabecera["ID_FACTURA"].AsValue();
    for (ClientDataSet* d : {&Lineas, &IVAs, &Plazos})
        refiltra(*d);
}

// Brings the whole window in line with the current header row: detail rows, contract panel,
// editing lock, printed and revised marks, colour and hints. It is reached from text changes as
// well as from direct calls, so it must tolerate being called at awkward moments, and its opening
// guards do that work.
void TFichaFacturacion::FacturaNoEditChange() {
    auto& f = *FichaFacturacionMD;
    // Refiltering can alter bound controls and bring the call back here, so a refresh already
    // running is not entered again. Closed datasets mean that FormShow has not finished or
    // FormClose has begun.
    if (enRefresco_ || !Cabecera.Active() || !Plazos.Active()) return;
    const bool cli = clase_ == ClaseFactura::Cliente;
    // Printing may walk the header through several invoices, and refreshing the window for each
    // would be wasted. The contract dataset is used further down, so it has to be open as well.
    if (cli && (Imprimiendo || !f.FraContratoCDS.Active())) return;
    if (!Cabecera.IsEmpty() && Cabecera["ID_FACTURA"].AsInteger() == -3) return;
    enRefresco_ = true;
    // mueve compares this counter before and after a cursor move to learn whether the change of
    // number has already caused a refresh.
    ++refrescos_;
    // Clears the flag on an exception too; left set, it would stop the window from refreshing for
    // the rest of its life.
    struct Fin {
        bool& b;
        ~Fin() { b = false; }
    } fin{enRefresco_};
    const bool vacia = Cabecera.IsEmpty();
    refiltraDetalle();
    if (emitida()) {
        // Development -2 marks an invoice without contract: the panel is hidden and the "Factura
        // Libre" label shown. An empty list also sets libre, but the tests on vacia then keep the
        // panel visible and the label hidden.
        const bool libre = vacia || Cabecera["ID_PROMOCION"].AsInteger() == -2;
        PanelContrato->setVisible(!libre || vacia);
        EtiquetaLibre->setVisible(libre && !vacia);
    }
    // An ACTIVO of "N" is what locks an invoice; another value, or an empty list, leaves the
    // window editable.
    const bool bloqueada = !vacia && Cabecera["ACTIVO"].AsString() == "N";
    FacturaEditable = !bloqueada;
    PanelFormaPago->setVisible(!bloqueada);
    EtiquetaEmision->setVisible(bloqueada);
    HabilitaEdicion(!bloqueada);
    if (LImprimida) LImprimida->setVisible(!vacia && Cabecera["IMPRIMIDA"].AsString() == "S");
    if (cli) {
        // The contract box offers the contracts of the client in ClienteContratos, so the key is
        // set before the refilter.
        f.ClienteContratos = vacia ? Value() : Cabecera["ID_CLIENTE"].AsValue();
        refiltra(f.FraContratoCDS);
    }
    coloreaFormaPago();
    if (LRevisado) LRevisado->setVisible(!vacia && Cabecera["CA_REVISADO"].AsString() == "S");
    fijaHintsDocumento();
    RefrescaIVADiferido();
}

void TFichaFacturacion::coloreaFormaPago() {
    // The payment form is coloured when the instalments reach the invoice total. The margin of
    // 0.001 absorbs binary rounding: instalments of 99.9999 cover a total of 100, since 100.0009
    // is not below it, while 99.99 does not, as 99.991 still is. An invoice with both amounts at
    // zero counts as covered.
    const bool cubre = !Cabecera.IsEmpty() && Cabecera["TOTAL_LINEAS"].AsFloat() + 0.001 >=
                                                  Cabecera["TotalFactura"].AsFloat();
    FormaPagoLookup->setStyleSheet(cubre ? "background-color: rgb(254, 209, 160);"
                                         : "background-color: white;");
    // Keeps the result as a value that can be read back without parsing the style sheet.
    FormaPagoLookup->setProperty("Cubierta", cubre);
}

// Both hints end with the file's name without its folder, so a path ending in "docs/fra7.pdf"
// shows as "fra7.pdf" in quotes. A header without the RUTA_DOC column is handled like one with no
// document.
void TFichaFacturacion::fijaHintsDocumento() {
    const QString ruta = Cabecera.IsEmpty() || !Cabecera.FindField("RUTA_DOC")
                             ? QString()
                             : QString::fromStdString(Cabecera["RUTA_DOC"].AsString());
    const QString cola =
        ruta.isEmpty() ? "<Ningún Documento Asociado>" : "\"" + QFileInfo(ruta).fileName() + "\"";
    DocumentoScanerBtn->setToolTip("Asociar Documento Escaneado\r" + cola);
    VerDocumentoBtn->setToolTip("Visualizar Documento Escaneado\r" + cola);
}

// Looks through the window's descendants for those marked by bloqueable. Edits become read-only
// rather than disabled, so their text can still be selected and copied on a locked invoice.
void TFichaFacturacion::HabilitaEdicion(bool habilitar) {
    for (QWidget* w : findChildren<QWidget*>()) {
        // A widget that was given no tag yields an invalid property, which converts to 0 and is
        // skipped.
        if (w->property("tag").toInt() != -1) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setEnabled(habilitar);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setReadOnly(!habilitar || e == CanalEdit);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            c->setEnabled(habilitar);
    }
}

void TFichaFacturacion::RefrescaIVADiferido() {
    if (!PIVADiferido || !Lineas.Active()) return;
    // The deferral options of a client invoice can be changed while it has no lines. Once there is
    // a line they are frozen, so the routines that add or delete lines call this afterwards.
    PIVADiferido->setEnabled(Lineas.IsEmpty());
}

// ---------------------------------------------------------------- invoices

void TFichaFacturacion::NuevaFacturaBtnClick() {
    Cabecera.Append();
    Cabecera.Last();
    FinDeLista = true;
    FacturaNoEditChange();
    if (FacturaProveedorNoEdit)
        FacturaProveedorNoEdit->setFocus();
    else
        FFraEdit->setFocus();
    // The date of the new invoice is checked at once, and the focus moves to it when it does not
    // fall in the current accounting year.
    FFraEditExit();
}

// Gives the order in which the datasets go to the save. A header precedes its detail: the invoice
// before its lines, VAT rows and instalments, and the entry before its entry lines. The client
// class sends the invoice ahead of the entry, while the other three send the entry first; keep
// that difference when adding a dataset.
std::vector<ClientDataSet*> TFichaFacturacion::ordenGuardado() const {
    auto& f = *FichaFacturacionMD;
    auto* self = const_cast<TFichaFacturacion*>(this);
    switch (clase_) {
    case ClaseFactura::Cliente:
        return {&self->Cabecera, &self->Lineas,    &self->IVAs,
                &self->Plazos,   &f.AsCtbleFraCDS, &f.ApCtbleFraCDS};
    case ClaseFactura::Deudor:
        return {&f.AsCtbleFraCDS, &f.ApCtbleFraCDS, &self->Cabecera,
                &self->Lineas,    &self->IVAs,      &self->Plazos};
    case ClaseFactura::Proveedor:
        return {&f.AsCtbleFraCDS, &f.ApCtbleFraCDS, &self->Cabecera,
                &self->Lineas,    &self->Plazos,    &self->IVAs};
    default:
        return {&f.AsCtbleFraCDS, &f.ApCtbleFraCDS, &self->Cabecera,
                &self->Lineas,    &self->IVAs,      &self->Plazos};
    }
}

// One save through the client's save road: a refused row or a lost connection stores
// nothing and leaves every change pending. The rows sent stay as sent (with what the
// database gave the new ones) instead of the whole year being read again; what the
// database deleted with an invoice is dropped here.
bool TFichaFacturacion::guarda() {
    if (clase_ == ClaseFactura::Cliente && editando(Cabecera)) Cabecera.Post();
    Cabecera.CheckBrowseMode();
    // The save may leave the cursor on another row, so the invoice in view is remembered by its
    // number and found again at the end.
    const Value actual = Cabecera.IsEmpty() ? Value() : Cabecera["ID_FACTURA"].AsValue();
    // The invoices this save deletes: channel, number and entry as they were read.
    std::vector<std::array<Value, 3>> borradas;
    if (Cabecera.Active()) {
        const proto::Delta delta = Cabecera.GetDelta();
        // Positions of the three key columns in the pending changes, found by name; -1 means the
        // column is absent. Without channel or number a deletion is passed over, and without an
        // entry number the entry is recorded as null.
        std::array<int, 3> col{-1, -1, -1};
        static const char* claves[] = {"ID_CANAL", "ID_FACTURA", "ASIENTONO"};
        for (std::size_t i = 0; i < delta.fields.size(); ++i)
            for (int k = 0; k < 3; ++k)
                if (data::sameName(delta.fields[i].name, claves[k])) col[k] = int(i);
        for (const proto::DeltaRow& r : delta.rows)
            if (r.kind == proto::UpdateKind::Delete && col[0] >= 0 && col[1] >= 0)
                borradas.push_back({r.oldValues[col[0]], r.oldValues[col[1]],
                                    col[2] >= 0 ? r.oldValues[col[2]] : Value()});
    }
    const bool ok = FichaModuloDatos->GuardaCambios(this, ordenGuardado(), false);
    // The local detail is dropped once the database has accepted the deletion. After a failed save
    // those rows are still needed, because the deletion may be undone.
    if (ok)
        for (const auto& [canal, factura, asiento] : borradas)
            olvidaFactura(canal, factura, asiento);
    if (!actual.isNull() && (Cabecera.IsEmpty() || !(Cabecera["ID_FACTURA"].AsValue() == actual)))
        Cabecera.Locate("ID_FACTURA", actual);
    return ok;
}

// Drops, without logging them, the lines, VAT rows, instalments and entry of an invoice
// the database has deleted with it, so that a later invoice given its number starts empty.
void TFichaFacturacion::olvidaFactura(const Value& canal, const Value& factura,
                                      const Value& asiento) {
    // Works by borrowing the shared keys: they are pointed at the deleted invoice, so that the
    // filtered datasets show its rows alone, and put back at the end. The previous values are
    // saved first because the window may now be on another invoice.
    auto& f = *FichaFacturacionMD;
    const int canalAntes = f.CanalFactura;
    const Value facturaAntes = f.FacturaActual, asientoAntes = f.AsientoFactura;
    f.CanalFactura = int(canal.asInt());
    f.FacturaActual = factura;
    f.AsientoFactura = asiento;
    std::vector<ClientDataSet*> detalle{&Lineas, &IVAs, &Plazos};
    // Without an entry number there is no entry whose lines could be selected, so that dataset is
    // left untouched.
    if (!asiento.isNull()) detalle.push_back(&f.ApCtbleFraCDS);
    // Remembers which datasets were filtered before, since the deletion below turns the filter on
    // in each one it visits.
    std::vector<std::pair<ClientDataSet*, bool>> filtrados;
    // Runs a step with change logging off. The database has already deleted these rows, and logged
    // deletions would be sent to it again with the next save. The inner object restores the
    // earlier setting even if the step throws.
    auto sinRegistro = [](ClientDataSet& d, auto&& fn) {
        const bool registra = d.LogChanges;
        d.LogChanges = false;
        struct Fin {
            ClientDataSet& d;
            bool registra;
            ~Fin() { d.LogChanges = registra; }
        } fin{d, registra};
        fn();
    };
    for (ClientDataSet* d : detalle) {
        if (!d->Active()) continue;
        filtrados.emplace_back(d, d->Filtered());
        // The loop below deletes until the dataset looks empty, so the filter has to be on here;
        // without it the rows of the other invoices would go as well.
        d->SetFiltered(true);
        sinRegistro(*d, [d] {
            while (!d->IsEmpty()) {
                // Deleting moves the rows up, so going back to the first one each time reaches
                // them all without keeping an index.
                d->First();
                d->Delete();
            }
        });
    }
    ClientDataSet& as = f.AsCtbleFraCDS;
    // Entry numbers are looked up together with their channel, as the same number can occur in
    // more than one.
    if (!asiento.isNull() && as.Active() && as.Locate("ID_CANAL;ASIENTONO", {canal, asiento}))
        sinRegistro(as, [&as] { as.Delete(); });
    f.CanalFactura = canalAntes;
    f.FacturaActual = facturaAntes;
    f.AsientoFactura = asientoAntes;
    // Done after the keys are back, so that the filters select the invoice in view again and not
    // the deleted one.
    for (auto [d, filtrado] : filtrados)
        d->SetFiltered(filtrado);
}

bool TFichaFacturacion::AplicarCambiosBtnClick() {
    // Taking the focus away from the control in use triggers its exit handling before the save.
    // For the lines grid this means that the row being typed is posted and the totals
    // recalculated, so both are included.
    if (clase_ == ClaseFactura::Cliente) CanalEdit->setFocus();
    const bool ok = guarda();
    FacturaNoEditChange();
    return ok;
}

// Throws away the pending changes of the whole set of datasets, not just those of the invoice in
// view. It then returns to that invoice if it still exists; one that had never been saved is gone.
void TFichaFacturacion::DeshacerBtnClick() {
    auto& f = *FichaFacturacionMD;
    const Value actual = Cabecera.IsEmpty() ? Value() : Cabecera["ID_FACTURA"].AsValue();
    // The refresh runs on leaving the method, also after an exception, so the window does not keep
    // showing rows that were undone.
    struct Fin {
        TFichaFacturacion* w;
        ~Fin() { w->FacturaNoEditChange(); }
    } fin{this};
    for (ClientDataSet* d :
         {&Lineas, &Cabecera, &Plazos, &IVAs, &f.ApCtbleFraCDS, &f.AsCtbleFraCDS}) {
        // The row still being edited is abandoned first; CancelUpdates then discards what had
        // already been posted to the change log.
        if (editando(*d)) d->Cancel();
        d->CancelUpdates();
        // The cursor is restored as soon as the header is reverted, so the datasets that follow
        // are undone with the right invoice current.
        if (d == &Cabecera && !actual.isNull()) Cabecera.Locate("ID_FACTURA", actual);
    }
}

// The four cursor buttons meet here: 0 is first, 1 previous, 2 next and another value last. The
// row being edited is settled before moving.
void TFichaFacturacion::mueve(int como) {
    Cabecera.CheckBrowseMode();
    const int antes = refrescos_;
    // Assumed false and raised again below when the move ends at the end of the list. The deletion
    // rule for issued invoices depends on it, so other ways of moving the cursor must keep it up
    // to date too.
    FinDeLista = false;
    switch (como) {
    case 0:
        Cabecera.First();
        break;
    case 1:
        Cabecera.Prior();
        break;
    case 2:
        Cabecera.Next();
        FinDeLista = Cabecera.Eof();
        break;
    default:
        Cabecera.Last();
        FinDeLista = true;
    }
    // A new invoice number shown has already refreshed the state.
    if (refrescos_ == antes) FacturaNoEditChange();
}

void TFichaFacturacion::PrimeraFacturaBtnClick() {
    mueve(0);
}
void TFichaFacturacion::AnteriorFacturaBtnClick() {
    mueve(1);
}
void TFichaFacturacion::SiguienteFacturaBtnClick() {
    mueve(2);
}
void TFichaFacturacion::UltimaFacturaBtnClick() {
    mueve(3);
}

// Qt passes a key up to the window when the focused control has not used it, so these shortcuts
// work where Ctrl with an arrow means nothing to the control. The creditor window does without
// them.
void TFichaFacturacion::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && clase_ != ClaseFactura::Acreedor) {
        switch (e->key()) {
        case Qt::Key_Left:
            AnteriorFacturaBtnClick();
            return;
        case Qt::Key_Up:
            PrimeraFacturaBtnClick();
            return;
        case Qt::Key_Right:
            SiguienteFacturaBtnClick();
            return;
        case Qt::Key_Down:
            UltimaFacturaBtnClick();
            return;
        default:
            break;
        }
    }
    TMiForm::keyPressEvent(e);
}

bool TFichaFacturacion::VaAFactura(int idFactura) {
    Cabecera.CheckBrowseMode();
    const bool ok = Cabecera.Locate("ID_FACTURA", Value(idFactura));
    if (ok) {
        // A jump to a given number does not establish that the invoice is the last one, so the
        // flag is lowered even if it happens to be.
        FinDeLista = false;
        FacturaNoEditChange();
    }
    return ok;
}

void TFichaFacturacion::IrABtnClick() {
    static const char* captions[] = {"Módulo Gestión de Facturación de Clientes",
                                     "Módulo Gestión de Facturación de Deudores",
                                     "Módulo Gestión de Facturación a Proveedores",
                                     "Módulo Gestión de Facturación a Acreedores"};
    QString texto;
    if (!pideDato(QString::fromUtf8(captions[int(clase_)]), "¿Identificador de Factura?", texto) ||
        texto.isEmpty())
        return;
    bool numero = false;
    // numero stays false for text such as "12a" and also for a number too large for an int; both
    // receive the same message.
    const int id = texto.toInt(&numero);
    if (!numero) {
        MuestraMensaje("El Identificador de una Factura ha de ser un NÚMERO, y no \"" + texto +
                           "\"",
                       windowTitle(), icono(IDI_INFORMATION));
        return;
    }
    if (!VaAFactura(id))
        MuestraMensaje("Factura No Existente", windowTitle(),
                       clase_ == ClaseFactura::Acreedor ? IDI_ERROR : IDI_INFORMATION);
}

void TFichaFacturacion::SpeedButton1Click() {
    QString texto;
    if (!pideDato(CaptionDialogos(), "¿Nº de Registro de IVA?", texto) || texto.isEmpty()) return;
    bool numero = false;
    const long n = texto.toLong(&numero);
    if (!numero) {
        MuestraMensaje("El Nº Registro IVA de una Factura ha de ser un NÚMERO, y no \"" + texto +
                           "\"",
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    Cabecera.CheckBrowseMode();
    // The register number is stored as text, so what the user typed is first read as a number and
    // then formatted. Leading zeros in the input therefore make no difference to the search.
    if (!Cabecera.Locate("REGISTROIVANO", Value(TFichaFacturacionMD::FormateaRegistroIVA(n)))) {
        MuestraMensaje("Nº de Registro IVA no existente", windowTitle(), IDI_INFORMATION);
        return;
    }
    FinDeLista = false;
    FacturaNoEditChange();
}

// The channel is taken from the row the list leaves current, whatever result the dialog returned.
// Edits are settled before the header is refiltered, because the row concerned may no longer be in
// view afterwards.
void TFichaFacturacion::CanalBtnClick() {
    auto& md = *FichaModuloDatos;
    ejecuta(*TFichaListaCanal::instancia());
    Cabecera.CheckBrowseMode();
    FichaFacturacionMD->CanalFactura = md.CanalCDS["ID_CANAL"].AsInteger();
    refiltra(Cabecera);
    Cabecera.Last();
    FinDeLista = true;
    FacturaNoEditChange();
}

void TFichaFacturacion::EliminarFacturaBtnClick() {
    if (Cabecera.IsEmpty()) return;
    const int id = Cabecera["ID_FACTURA"].AsInteger();
    // Received invoices can be deleted from the middle; issued ones only from the end, which keeps
    // their numbering without gaps. For a client the number may also equal the count of invoices
    // in view: with 12 listed, number 12 passes even if it was reached by a jump. A debtor invoice
    // depends on FinDeLista alone.
    bool permitido = true;
    if (clase_ == ClaseFactura::Cliente)
        permitido = id == Cabecera.RecordCount() || FinDeLista;
    else if (clase_ == ClaseFactura::Deudor)
        permitido = FinDeLista;
    if (!permitido) {
        MuestraMensaje("Al no ser la última factura no se puede borrar. Posiciónese sobre la "
                       "última.",
                       windowTitle(), IDI_WARNING);
        return;
    }
    if (MuestraMensaje("¿Desea eliminar la factura nº " + QString::number(id) + "?", windowTitle(),
                       IDI_QUESTION) != mrYes)
        return;
    // At this point the deletion is merely pending in the dataset; the save that follows carries
    // it to the database and clears the local detail.
    Cabecera.Delete();
    if (!guarda()) {
        // The database refused (another user has added a later invoice): the invoice
        // stays, so the series keeps no gap.
        Cabecera.CancelUpdates();
        Cabecera.Locate("ID_FACTURA", Value(id));
    }
    FacturaNoEditChange();
}

namespace {

// Back on the invoice a print or report started from. It runs from destructors, also while
// an error unwinds, so it never throws: what fails then goes to the application's handler
// (unless another error is already on its way there).
void VuelveAFactura(TFichaFacturacion* w, const Value& actual, bool refresca) noexcept {
    try {
        // The window may have closed its datasets while the print or report was running, and then
        // there is no position to restore.
        if (!w->Cabecera.Active()) return;
        w->Cabecera.Locate("ID_FACTURA", actual);
        if (refresca) w->FacturaNoEditChange();
    } catch (const std::exception& e) {
        // The exception caught here no longer counts as uncaught, so zero means that no other
        // error is unwinding and this one can be reported.
        if (std::uncaught_exceptions() == 0) TAplicacion::ManejaExcepcion(w, e);
    }
}

} // namespace

void TFichaFacturacion::ImprimirBtnClick() {
    if (Cabecera.IsEmpty() || !emitida()) return;
    auto& f = *FichaFacturacionMD;
    const bool cli = clase_ == ClaseFactura::Cliente;
    const Value actual = Cabecera["ID_FACTURA"].AsValue();
    // Keeps FacturaNoEditChange quiet while the client invoices are printed, when the header
    // cursor may move.
    if (cli) Imprimiendo = true;
    struct Fin {
        TFichaFacturacion* w;
        Value actual;
        bool cli;
        // The order matters for the client window: the cursor goes back first, while Imprimiendo
        // still holds off the refresh. The flag is then lowered and the printed mark alone is
        // updated, since printing can change it.
        ~Fin() {
            // Runs also while an error unwinds: it never throws.
            VuelveAFactura(w, actual, false);
            if (cli) {
                w->Imprimiendo = false;
                if (w->Cabecera.Active())
                    w->LImprimida->setVisible(!w->Cabecera.IsEmpty() &&
                                              w->Cabecera["IMPRIMIDA"].AsString() == "S");
            }
        }
    } fin{this, actual, cli};
    // The contract list is normally narrowed to the client in view, but a print run may need
    // contracts of other clients. The filter is put back when printing ends.
    if (cli) f.FraContratoCDS.SetFiltered(false);
    const QString numero = cli ? QString::number(actual.asInt()) : FacturaNoEdit->text();
    // Printing is done by a hook, and with none set nothing is printed. The last argument tells
    // the two issued classes apart: 0 for client, 1 for debtor.
    if (ImprimeFacturas) ImprimeFacturas(this, FFraEdit->text(), numero, cli ? 0 : 1);
    if (cli) f.FraContratoCDS.SetFiltered(true);
}

void TFichaFacturacion::InformesBtnClick() {
    if (Cabecera.IsEmpty()) return;
    static const char* sujetos[] = {"Cliente", "Deudor", "Proveedor", "Acreedor"};
    const Value actual = Cabecera["ID_FACTURA"].AsValue();
    // The report receives the header dataset itself and may walk through it; the bound controls
    // are detached meanwhile so that they do not follow each row.
    Cabecera.DisableControls();
    struct Fin {
        TFichaFacturacion* w;
        Value actual;
        ~Fin() {
            // Controls are attached again before the cursor returns, so they show the right
            // invoice, and the refresh is then requested explicitly.
            w->Cabecera.EnableControls();
            VuelveAFactura(w, actual, true);
        }
    } fin{this, actual};
    if (InformeFacturas) InformeFacturas(this, sujetos[int(clase_)], Cabecera);
}

void TFichaFacturacion::AsientoBtnClick() {
    if (Cabecera.IsEmpty()) return;
    // Showing it finds the entry (once).
    TFichaAsientoEnlazadoFra v(this);
    // An entry is identified by number and channel together, and both must be set before the
    // window is run because showing it performs the search.
    v.AsientoEnlazado = Cabecera["ASIENTONO"].AsInteger();
    v.CanalEnlazado = Cabecera["ID_CANAL"].AsInteger();
    ejecuta(v);
}

// ---------------------------------------------------------------- recalculation and lines

void TFichaFacturacion::recalcula() {
    auto& f = *FichaFacturacionMD;
    if (Cabecera.IsEmpty()) return;
    if (emitida())
        f.RecalculaFacturaCLIDEU(Cabecera, Lineas, IVAs, Plazos);
    else
        f.RecalculaFacturaACREPRO(Cabecera, Lineas, IVAs, Plazos);
}

void TFichaFacturacion::ActualizarTotalesBtnClick() {
    auto& f = *FichaFacturacionMD;
    if (Cabecera.IsEmpty()) return;
    // The header is posted so that the recalculation starts from the values on screen.
    if (clase_ == ClaseFactura::Cliente && editando(Cabecera)) Cabecera.Post();
    // If both options are marked on a supplier invoice, the reverse charge prevails. This is
    // settled before the arithmetic, which depends on both flags.
    if (clase_ == ClaseFactura::Proveedor && IvaDiferidoCheck->isChecked() &&
        ISPCheck->isChecked()) {
        edita(Cabecera);
        Cabecera["IVA_DIFERIDO"] = Value("N");
    }
    recalcula();
    // Follows the recalculation because that may have produced new instalments. The sum taken here
    // is in turn what coloreaFormaPago compares with the invoice total, so the three steps keep
    // this order.
    f.RecalculoFormaPago(Cabecera, Plazos);
    coloreaFormaPago();
}

void TFichaFacturacion::EliminarLineaBtnClick() {
    if (!FacturaEditable || !Lineas.Active() || Lineas.IsEmpty()) return;
    // The instalments were calculated from the total that includes this line, so the user has to
    // remove them before the line can go.
    if (!Plazos.IsEmpty()) {
        MuestraMensaje("Antes de borrar algún concepto, deberá eliminar las formas de pago "
                       "generadas",
                       windowTitle(), icono(IDI_INFORMATION));
        return;
    }
    Lineas.Delete();
    recalcula();
    // Deleting the last line makes the deferral options available again.
    RefrescaIVADiferido();
}

void TFichaFacturacion::GridEnter() {
    if (clase_ != ClaseFactura::Cliente) FacturaNoEditChange();
}

void TFichaFacturacion::GridExit() {
    if (!FacturaEditable) return;
    // A line still being typed is posted first, otherwise the recalculation would miss it.
    if (editando(Lineas)) Lineas.Post();
    recalcula();
    if (clase_ == ClaseFactura::Cliente) RefrescaIVADiferido();
    coloreaFormaPago();
}

void TFichaFacturacion::GridEditButtonClick() {
    TFichaPGC* p = TFichaPGC::instancia();
    ejecuta(*p);
    // With no line to receive the account the choice is dropped. A first line still being inserted
    // does count, which is why the editing state is tested along with emptiness.
    if (Lineas.IsEmpty() && !editando(Lineas)) return;
    edita(Lineas);
    Lineas["CUENTA_CONTABLE"].SetAsString(p->CuentaSeleccionada.toStdString());
}

// Reacts to the title of the centre column alone. The list opens on the centre of the current
// line, and the row it leaves current in CentroCDS is written to that line.
void TFichaFacturacion::GridTitleClick(int columna) {
    const auto& cols = LineasGrid->model()->columns();
    if (columna < 0 || columna >= int(cols.size()) || cols[columna].field != "ID_CENTRO") return;
    auto& md = *FichaModuloDatos;
    TFichaListaCentro l(this);
    if (!Lineas.IsEmpty()) l.CentroInicial = QString::fromStdString(Lineas["ID_CENTRO"].AsString());
    ejecuta(l);
    if (Lineas.IsEmpty() && !editando(Lineas)) return;
    edita(Lineas);
    Lineas["ID_CENTRO"] = md.CentroCDS["ID_CENTRO"].AsValue();
}

// Warns about a centre that is not in the list but leaves the typed value in place for the user to
// correct. The comparison is made on text.
void TFichaFacturacion::GridColExit(int columna) {
    const auto& cols = LineasGrid->model()->columns();
    if (Lineas.IsEmpty() || columna < 0 || columna >= int(cols.size()) ||
        cols[columna].field != "ID_CENTRO")
        return;
    const std::string texto = Lineas["ID_CENTRO"].AsString();
    auto& centros = FichaModuloDatos->CentroCDS;
    bool existe = false;
    // Reads by position instead of using Locate, so the centre dataset's cursor does not move
    // under the lookup box that lists it.
    for (int i = 0; i < centros.RecordCount() && !existe; ++i)
        existe = centros.ValueAt(i, centros["ID_CENTRO"]).asString() == texto;
    if (!existe)
        MuestraMensaje("No existe el Centro " + QString::fromStdString(texto) +
                           ". Establézcalo de nuevo.",
                       windowTitle(), IDI_INFORMATION);
}

// ---------------------------------------------------------------- payment form and party

void TFichaFacturacion::FormaPagoBtnClick() {
    if (Cabecera.IsEmpty()) return;
    TFichaFormasPagoFactura v(clase_, nullptr);
    if (Cabecera["ID_TIPOPAGO"].IsNull()) {
        const bool mayuscula = clase_ == ClaseFactura::Deudor || clase_ == ClaseFactura::Proveedor;
        MuestraMensaje(mayuscula ? "Ha de Especificar una Forma de Pago"
                                 : "Ha de especificar una Forma de Pago",
                       windowTitle(),
                       clase_ == ClaseFactura::Acreedor ? IDI_ERROR : IDI_INFORMATION);
        return;
    }
    if (Cabecera["ID_TIPOPAGO"].AsInteger() == 21) return;
    // The window's preparation and its closing work are called explicitly around the modal run.
    // The totals are recalculated after FormClose, so that what was changed in the instalments is
    // taken into account.
    v.FormShow();
    ejecuta(v);
    v.FormClose();
    ActualizarTotalesBtnClick();
}

void TFichaFacturacion::FormaPagoLookupCloseUp() {
    ActualizarTotalesBtnClick();
}

void TFichaFacturacion::FormaPagoLookupExit() {
    RefrescaIVADiferido();
}

void TFichaFacturacion::SujetoBtnClick() {
    if (Cabecera.IsEmpty()) return;
    // Holds the work to be done after the party list closes, whichever list it was. The list
    // window lives in the scope of its case and is destroyed before this object, so its own
    // closing has finished by then. Destructors are noexcept by default; noexcept(false) lets an
    // error raised while applying the party reach the caller instead of ending the program.
    struct Despues {
        TFichaFacturacion* w;
        ~Despues() noexcept(false) {
            auto& f = *FichaFacturacionMD;
            // The list may have closed the dataset it shares with this window.
            abre(w->Sujetos);
            if (w->Sujetos.IsEmpty()) return;
            edita(w->Cabecera);
            // The party is the row the list left current; the dialog's result is not consulted.
            // The same field name serves both datasets.
            w->Cabecera[w->sujeto_] = w->Sujetos[w->sujeto_].AsValue();
            if (w->emitida()) {
                if (w->clase_ == ClaseFactura::Cliente) {
                    f.ClienteContratos = w->Cabecera["ID_CLIENTE"].AsValue();
                    refiltra(f.FraContratoCDS);
                }
            } else {
                // The party's cash-basis setting is copied unless the invoice already has "S", so
                // a mark set by hand is not lost when the party changes.
                if (w->Cabecera["CRITERIO_CAJA"].AsString() != "S")
                    w->Cabecera["CRITERIO_CAJA"] = w->Sujetos["CRITERIO_CAJA"].AsValue();
                // A supplier whose account begins with 4040 turns deferred VAT on: "4040000012"
                // does, "4000000012" does not. Other accounts leave the option as it was.
                if (w->clase_ == ClaseFactura::Proveedor &&
                    w->Sujetos["CUENTA_CONTABLE"].AsString().rfind("4040", 0) == 0)
                    w->Cabecera["IVA_DIFERIDO"] = Value("S");
                // The party is part of the key that identifies a duplicated document, so choosing
                // another one calls for a new check.
                w->FacturaProveedorNoEditExit();
            }
            // The totals and the entry depend on the party's accounts and VAT liability, so they
            // are recalculated last, with the new party in place.
            w->ActualizarTotalesBtnClick();
        }
    } despues{this};
    switch (clase_) {
    case ClaseFactura::Cliente: {
        TFichaListaCliente l(this);
        ejecuta(l);
        break;
    }
    case ClaseFactura::Deudor: {
        TFichaListaDeudor l(this);
        ejecuta(l);
        break;
    }
    case ClaseFactura::Proveedor: {
        TFichaListaProveedor l(this);
        ejecuta(l);
        break;
    }
    default: {
        TFichaListaAcreedor l(this);
        ejecuta(l);
    }
    }
}

// Looks for another received invoice with the same document number, party and document date. It
// runs on leaving the number or the date and after choosing a party, the three parts of the key.
// Nothing is blocked: the user is asked and decides.
void TFichaFacturacion::FacturaProveedorNoEditExit() {
    if (emitida() || Cabecera.IsEmpty()) return;
    const int actual = Cabecera["ID_FACTURA"].AsInteger();
    // The values are copied because the fields follow the cursor, which is about to move.
    const std::vector<Value> clave{Cabecera["NUM_SFRA"].AsValue(), Cabecera[sujeto_].AsValue(),
                                   Cabecera["FECHA_SFRA"].AsValue()};
    Cabecera.CheckBrowseMode();
    if (!Cabecera.Locate(std::string("NUM_SFRA;") + sujeto_ + ";FECHA_SFRA", clave)) {
        // The failed search must not leave the user on a different invoice.
        Cabecera.Locate("ID_FACTURA", Value(actual));
        return;
    }
    // Locate finds the first one; the invoice itself may be it, so look for another.
    int hallada = Cabecera["ID_FACTURA"].AsInteger();
    // With invoices 7 and 12 sharing the key, checking 12 stops at 7 and the duplicate is found at
    // once. Checking 7 stops at itself, and the scan below is what finds 12. If the scan finds
    // nothing, the cursor is already on the right invoice.
    if (hallada == actual) {
        hallada = -1;
        for (int i = 0; i < Cabecera.RecordCount(); ++i) {
            bool igual = true;
            // Compares the row at position i without making it the current one, so the bound
            // controls do not flicker through the list.
            Cabecera.WithRecordAt(i, [&] {
                igual = Cabecera["ID_FACTURA"].AsInteger() != actual &&
                        Cabecera["NUM_SFRA"].AsValue() == clave[0] &&
                        Cabecera[sujeto_].AsValue() == clave[1] &&
                        Cabecera["FECHA_SFRA"].AsValue() == clave[2];
                if (igual) hallada = Cabecera["ID_FACTURA"].AsInteger();
            });
            if (igual) break;
        }
        if (hallada < 0) return;
        // Moves to the duplicate so that it is on screen while the question is asked.
        Cabecera.Locate("ID_FACTURA", Value(hallada));
    }
    const bool acr = clase_ == ClaseFactura::Acreedor;
    const QString texto =
        QString("Este Nº s/Fra., %1 y Fecha s/Fra. ya ha sido establecido en la "
                "factura nº %2.%3\rPosiblemente esté duplicando el documento.\n\r "
                "¿Desea establecerlo de todas formas?")
            .arg(acr ? "Acreedor" : "Proveedor")
            .arg(hallada)
            .arg(acr ? "\n\r" : "");
    // Answering yes returns to the invoice being edited; any other answer leaves the user on the
    // one that already carries the number.
    if (MuestraMensaje(texto, windowTitle(), IDI_QUESTION) == mrYes)
        Cabecera.Locate("ID_FACTURA", Value(actual));
    FacturaNoEditChange();
}

void TFichaFacturacion::IvaDiferidoCheckMouseUp() {
    // Runs after a click on this box, so if both are ticked it is the deferral the user has just
    // chosen, and the reverse charge gives way. ISPCheckMouseUp is the mirror image.
    if (IvaDiferidoCheck->isChecked() && ISPCheck->isChecked()) {
        edita(Cabecera);
        Cabecera["ISP"] = Value("N");
    }
}

void TFichaFacturacion::ISPCheckMouseUp() {
    if (IvaDiferidoCheck->isChecked() && ISPCheck->isChecked()) {
        edita(Cabecera);
        Cabecera["IVA_DIFERIDO"] = Value("N");
    }
}

void TFichaFacturacion::IRPFLookUpClick() {
    ActualizarTotalesBtnClick();
}

// ---------------------------------------------------------------- development and contract

void TFichaFacturacion::PromocionCBCloseUp() {
    if (!FacturaEditable || Cabecera.IsEmpty()) return;
    // Development -2 means an invoice without contract. Choosing a development in either case
    // drops the contract and, through the next call, the lines, because they belonged to the
    // earlier choice.
    EstableceFacturaLibre(Cabecera["ID_PROMOCION"].AsInteger() == -2);
    EstableceContrato(Value());
}

void TFichaFacturacion::EstableceFacturaLibre(bool libre) {
    if (!FacturaEditable && !Cabecera.IsEmpty()) return;
    EtiquetaIVA->setText("Total I.V.A.");
    // The columns are copied, changed and set again as a whole. Index 3 is the rate column in the
    // layout built by construye.
    LineasGrid->model()->setColumns([this] {
        auto c = LineasGrid->model()->columns();
        c[3].title = "%I.V.A.";
        return c;
    }());
    edita(Cabecera);
    Cabecera["CONTRATO_CVNO"].Clear();
    PanelContrato->setVisible(!libre);
    EtiquetaLibre->setVisible(libre);
}

// The invoice loses its lines and takes the contract; a contract then fills it.
void TFichaFacturacion::EstableceContrato(const Value& contrato) {
    if (Cabecera.IsEmpty()) return;
    edita(Cabecera);
    Cabecera["CONTRATO_CVNO"] = contrato;
    // The contract is posted in the header before the lines are replaced, so the routine that
    // fills the invoice finds it there.
    Cabecera.Post();
    // The lines are filtered to the current invoice, so emptying the view removes its lines and no
    // others.
    while (!Lineas.IsEmpty()) {
        Lineas.First();
        Lineas.Delete();
    }
    // Without a contract, or with no hook to supply its data, the invoice stays empty. The
    // recalculation that follows brings the totals into line in both cases.
    if (!contrato.isNull() && EstablecerDatosContrato) EstablecerDatosContrato(contrato, Value());
    recalcula();
    RefrescaIVADiferido();
}

void TFichaFacturacion::ContratoCBCloseUp() {
    if (FacturaEditable) CambioDeContrato();
}

void TFichaFacturacion::CambioDeContrato() {
    auto& f = *FichaFacturacionMD;
    if (Cabecera.IsEmpty() || f.FraContratoCDS.IsEmpty()) return;
    // Taken from the current row of the contract list, which by then is the one the user picked.
    EstableceContrato(f.FraContratoCDS["CONTRATO_CVNO"].AsValue());
}

void TFichaFacturacion::ContratoEditChange() {
    if (!Cabecera.Active() || Cabecera.IsEmpty() || !Cabecera.FindField("IVA_ITP")) return;
    // An IVA_ITP of "P" changes the captions from VAT to transfer tax, both in the totals and in
    // the rate column. The change hangs on the contract number shown, so it follows the cursor
    // from one invoice to another.
    const bool itp = Cabecera["IVA_ITP"].AsString() == "P";
    EtiquetaIVA->setText(itp ? "Total I.T.P. :" : "Total I.V.A. :");
    auto c = LineasGrid->model()->columns();
    c[3].title = itp ? "% I.T.P" : "% I.V.A.";
    LineasGrid->model()->setColumns(c);
}

void TFichaFacturacion::IVADiferidoCheckClick(data::DBCheckBox* marcada) {
    // Acts when a box has been ticked; unticking one leaves the other alone, so an invoice can
    // have neither option.
    if (!editando(Cabecera) || !marcada->isChecked()) return;
    data::DBCheckBox* otra =
        marcada == IVADiferidoFraccionCheck ? IVADiferidoEnteroCheck : IVADiferidoFraccionCheck;
    // Writing the field makes the other box redraw its state, and the blocker keeps it from
    // emitting signals meanwhile.
    const QSignalBlocker bloqueo(otra);
    Cabecera[otra == IVADiferidoFraccionCheck ? "IVA_DIFERIDO" : "IVA_DIFERIDO_ENTERO"] =
        Value("N");
}

void TFichaFacturacion::IVADiferidoCheckExit() {
    // The totals are recalculated on leaving the box and not at the click, so switching between
    // the two options costs one recalculation less.
    ActualizarTotalesBtnClick();
}

// ---------------------------------------------------------------- dates and documents

void TFichaFacturacion::FFraCalendarioBtnClick() {
    // The Enter key in the date edit also leads here through the event filter, so the button's
    // enabled state is tested to respect a locked invoice.
    if (!FFraCalendarioBtn->isEnabled() || Cabecera.IsEmpty() || !PideFechaCalendario) return;
    QDate d = QDate::currentDate();
    const QString caption = clase_ == ClaseFactura::Cliente    ? "Valmo -- Fecha Alta de Factura."
                            : clase_ == ClaseFactura::Acreedor ? "Fecha Alta de Factura."
                                                               : "VALMO -- Fecha Alta de Factura.";
    if (!PideFechaCalendario(this, caption, d)) return;
    edita(Cabecera);
    Cabecera["FECHA"] = Value(DateTime{d.year(), d.month(), d.day()});
    FFraEdit->selectAll();
    // Returning to the edit means that leaving it will check the chosen date against the
    // accounting year.
    FFraEdit->setFocus();
}

void TFichaFacturacion::FSFraCalendarioBtnClick() {
    // The button exists for received invoices alone. The supplier's own date is not compared with
    // the accounting year; its exit handler looks for a duplicated document instead.
    if (!FSFraCalendarioBtn || !FSFraCalendarioBtn->isEnabled() || Cabecera.IsEmpty() ||
        !PideFechaCalendario)
        return;
    QDate d = QDate::currentDate();
    if (!PideFechaCalendario(this,
                             clase_ == ClaseFactura::Acreedor
                                 ? "Fecha Emisión de Factura."
                                 : "VALMO -- Fecha Emisión de Factura.",
                             d))
        return;
    edita(Cabecera);
    Cabecera["FECHA_SFRA"] = Value(DateTime{d.year(), d.month(), d.day()});
    FSFraEdit->selectAll();
}

void TFichaFacturacion::FFraEditExit() {
    // Text that is not a date raises invalid_argument and is treated like a date outside the
    // current accounting year: the focus goes back to the edit until the value is acceptable.
    try {
        if (!util::FechaEnEjercicio(FFraEdit->text().toStdString(),
                                    FichaModuloDatos->EjercicioActual()))
            FFraEdit->setFocus();
    } catch (const std::invalid_argument&) {
        FFraEdit->setFocus();
    }
}

void TFichaFacturacion::DocumentoScanerBtnClick() {
    if (Cabecera.IsEmpty() || !Cabecera.FindField("RUTA_DOC")) return;
    const QString actual = QString::fromStdString(Cabecera["RUTA_DOC"].AsString());
    // filePath leaves an absolute path unchanged, so an invoice with a document opens the dialog
    // on that document; with none, the pattern is joined to the starting folder.
    const QString inicial = QDir(kDirectorioInicial).filePath(actual.isEmpty() ? "*.PDF" : actual);
    const QString ruta = EligeDocumentoEscaneado
                             ? EligeDocumentoEscaneado(this, inicial)
                             : QFileDialog::getOpenFileName(this, QString(), inicial, "*.pdf");
    if (ruta.isEmpty() || !QFileInfo(ruta).exists()) return;
    edita(Cabecera);
    // The absolute path is stored, so the document is found later whatever the working directory
    // is. Posting records it in the dataset, and it reaches the database with the next save.
    Cabecera["RUTA_DOC"].SetAsString(QFileInfo(ruta).absoluteFilePath().toStdString());
    Cabecera.Post();
    fijaHintsDocumento();
}

void TFichaFacturacion::VerDocumentoBtnClick() {
    if (Cabecera.IsEmpty() || !Cabecera.FindField("RUTA_DOC")) return;
    const QString ruta = QString::fromStdString(Cabecera["RUTA_DOC"].AsString());
    // Only an existing PDF file, through the desktop's default application.
    if (!DocumentoAbrible(ruta)) return;
    if (AbreDocumentoEscaneado)
        AbreDocumentoEscaneado(ruta);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(ruta));
}

// ---------------------------------------------------------------- events and closing

bool TFichaFacturacion::eventFilter(QObject* o, QEvent* e) {
    if (LImprimida && o == LImprimida && e->type() == QEvent::MouseButtonRelease) {
        ImprimirBtnClick();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (o == FFraEdit && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            // Enter in a date edit opens the calendar instead of reaching the window.
            FFraCalendarioBtnClick();
            return true;
        }
        if (FSFraEdit && o == FSFraEdit &&
            (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            FSFraCalendarioBtnClick();
            return true;
        }
        // The lookup boxes swallow every key but Tab.
        if ((o == FormaPagoLookup || o == CentroLookUp || (PromocionCB && o == PromocionCB) ||
             (ContratoCB && o == ContratoCB)) &&
            k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab)
            return true;
        // Ctrl+Delete in the lines grid is swallowed: a line goes only through "Eliminar
        // Línea" with its checks.
        if (o == LineasGrid && k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier))
            return true;
    } else if (e->type() == QEvent::FocusIn && o == LineasGrid) {
        GridEnter();
    } else if (e->type() == QEvent::FocusOut) {
        auto* fe = static_cast<QFocusEvent*>(e);
        // Opening a drop-down list or a context menu takes the focus for a moment without the user
        // leaving the control, so the exit handlers are not run.
        if (fe->reason() == Qt::PopupFocusReason) return false;
        if (o == LineasGrid) {
            // Editing a cell moves the focus to an editor inside the grid, which is not an exit.
            // Without this test the line would be posted and the invoice recalculated as soon as a
            // cell was opened.
            if (!LineasGrid->isAncestorOf(QApplication::focusWidget())) GridExit();
        } else if (o == FFraEdit) {
            FFraEditExit();
        } else if (o == FormaPagoLookup) {
            FormaPagoLookupExit();
        } else if (o == IVADiferidoFraccionCheck || o == IVADiferidoEnteroCheck) {
            IVADiferidoCheckExit();
        } else if (o == FacturaProveedorNoEdit || o == FSFraEdit) {
            FacturaProveedorNoEditExit();
        }
    }
    return TMiForm::eventFilter(o, e);
}

// Asks the main data module whether the window may close, passing the datasets that can hold
// unsaved changes. A dataset added to ordenGuardado belongs here as well.
bool TFichaFacturacion::FormCloseQuery() {
    auto& f = *FichaFacturacionMD;
    if (clase_ == ClaseFactura::Cliente)
        return FichaModuloDatos->PermiteSalir(
            6, {&f.AsCtbleFraCDS, &f.ApCtbleFraCDS, &Cabecera, &Lineas, &IVAs, &Plazos});
    return FichaModuloDatos->PermiteSalir(
        6, {&f.AsCtbleFraCDS, &f.ApCtbleFraCDS, &Cabecera, &Lineas, &Plazos, &IVAs});
}

// Closes the invoice and its detail first, then the entry, the party and the lookup tables. The
// company, accounting year, channel and chart of accounts datasets that FormShow may open stay
// open for other windows.
void TFichaFacturacion::FormClose() {
    auto& f = *FichaFacturacionMD;
    auto& md = *FichaModuloDatos;
    std::vector<ClientDataSet*> cierra{&Cabecera, &Lineas, &IVAs, &Plazos};
    if (clase_ == ClaseFactura::Cliente)
        for (ClientDataSet* d : {&f.FraPromocionCDS, &f.FraContratoCDS, &f.FraFincaCDS})
            cierra.push_back(d);
    for (ClientDataSet* d : {&f.ApCtbleFraCDS, &f.AsCtbleFraCDS, &Sujetos, &md.CentroCDS,
                             &md.IVACDS, &md.IRPFCDS, &md.FormaPagoCDS})
        cierra.push_back(d);
    for (ClientDataSet* d : cierra)
        if (d->Active()) d->Close();
}

void TFichaFacturacion::closeEvent(QCloseEvent* e) {
    // The question comes before FormClose because closing the datasets would lose their pending
    // changes. A refusal keeps the window and its datasets as they are.
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    TMiForm::closeEvent(e);
}

void TFichaFacturacion::SalirBtnClick() {
    // Goes through closeEvent, so leaving by the button or the menu asks the same question as
    // closing the window.
    close();
}

} // namespace valmo
