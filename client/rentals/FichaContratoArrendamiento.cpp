/*
 * Shows, edits, saves and cancels rental leases in one window, with a small dialog for the bank
 * account of the deposit. The widgets are bound to datasets of a shared data module: ContratoCDS
 * holds the current lease and cContratoCDS feeds the list beside it. A data link on ContratoCDS
 * calls ContratoNoEditChange when the lease number or its active state changes, and that method
 * decides what can be edited and which units are listed. Saving, undoing, cancelling and changing
 * units are handed to alquiler functions, after which numeroMostrado_ is reset and the link fired
 * by hand to force a redisplay. FormShow opens the datasets; done() can refuse to leave, and
 * otherwise FormClose closes them.
 */
#include "client/rentals/FichaContratoArrendamiento.h"

#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaFecha.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/rentals/ColoresRejilla.h"
#include "client/rentals/FichaListaFincaInm.h"
#include "client/rentals/OperacionesContrato.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;

namespace {

// Dereferences the global module pointer without a check, so the module has to exist before a
// window here is built and until it is destroyed.
TFichaInmobiliariaMD& S() {
    return *FichaInmobiliariaMD;
}

// Literals are read as UTF-8, so the accents and the ® in the captions come out right only while
// the source is saved in that encoding.
QString U(const char* t) {
    return QString::fromUtf8(t);
}

// Backgrounds for the number box and the units header: kAzul while the lease is editable, kNaranja
// when it is not. ColorFijo makes the choice.
const QColor kAzul(174, 206, 255), kNaranja(254, 190, 120);

// A null value becomes an invalid QDate, which prints as empty text. The time of day is dropped.
QDate AQDate(const Value& v) {
    if (v.isNull()) return {};
    const DateTime t = v.asDateTime();
    return QDate(t.year, t.month, t.day);
}

// Does not check its argument: an invalid QDate would give year, month and day 0. The callers test
// isValid() first and keep that rule.
DateTime DeQDate(const QDate& q) {
    DateTime t;
    t.year = q.year();
    t.month = q.month();
    t.day = q.day();
    return t;
}

// The parent owns the button, so nobody deletes it by hand. The caption doubles as the tooltip.
QToolButton* Boton(QWidget* padre, const QString& texto) {
    auto* b = new QToolButton(padre);
    b->setText(texto);
    b->setToolTip(texto);
    return b;
}

} // namespace

// ---- the deposit bank account

TFichaBancoFianza::TFichaBancoFianza(QWidget* parent) : TMiForm(parent) {
    // The boxes are bound straight to fields of the current lease, so what is typed goes into
    // ContratoCDS and this dialog has no save step of its own. It becomes part of the lease's
    // pending changes.
    setWindowTitle(U("VALMO®. Asignación de Banco Fianza"));
    ClientDataSet& c = S().ContratoCDS;
    auto* raiz = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    // Builds one labelled box. The width serves twice, as maximum length and in the pattern: 4
    // gives [0-9]{0,4}, which accepts an empty box or up to four digits, so a partly filled
    // account is not refused here.
    auto caja = [&](const char* etiqueta, const char* campo, int ancho) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&c, campo);
        e->setMaxLength(ancho);
        // Digits only, to the field's width.
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(ancho)), e));
        f->addRow(U(etiqueta), e);
        return e;
    };
    EntidadEdit = caja("Entidad", "FIANZA_CC_ENTIDAD", 4);
    OficinaEdit = caja("Oficina", "FIANZA_CC_OFICINA", 4);
    DCEdit = caja("D.C.", "FIANZA_CC_DC", 2);
    CuentaEdit = caja("Número de Cuenta", "FIANZA_CC_NUMCTA", 10);
    raiz->addLayout(f);
    FrameBtnAceptar1 = new TFrameBtnAceptar(this);
    raiz->addWidget(FrameBtnAceptar1);
}

// To be called before the dialog is run; SpeedButton3Click passes true for a lease that is not
// editable, so its account can still be consulted.
void TFichaBancoFianza::SoloLectura(bool si) {
    for (data::DBEdit* e : {EntidadEdit, OficinaEdit, DCEdit, CuentaEdit})
        e->setReadOnly(si);
}

// ---- the lease window

// Follows the lease shown: a new number redisplays the lease.
class TFichaContratoArrendamiento::Enlace : public data::DataLink {
public:
    explicit Enlace(TFichaContratoArrendamiento& v) : v_(v) {}
    // Filters the dataset's events down to real changes of lease or state. A closed or empty
    // dataset counts as a null number with an empty state, so emptying the dataset is noticed too.
    void dataEvent(data::DataEvent ev, data::Field*) override {
        if (ev == data::DataEvent::Scroll || ev == data::DataEvent::DataSetChange ||
            ev == data::DataEvent::Active || ev == data::DataEvent::RecordChange) {
            ClientDataSet& c = S().ContratoCDS;
            const Value n = c.Active() && !c.IsEmpty() ? c["CONTRATO_CVNO"].AsValue() : Value();
            const std::string a = c.Active() && !c.IsEmpty() ? c["ACTIVO"].AsString() : "";
            // The state is compared as well as the number because cancelling a lease changes
            // ACTIVO while the number stays the same.
            if (n == v_.numeroMostrado_ && a == activo_) return;
            // Both values are stored before the call, because ContratoNoEditChange works on the
            // datasets and may raise further events. A nested event for the same lease then stops
            // at the comparison above instead of recursing.
            v_.numeroMostrado_ = n;
            activo_ = a;
            v_.ContratoNoEditChange();
        }
    }

private:
    TFichaContratoArrendamiento& v_;
    std::string activo_;
};

// One set of hooks shared by all windows of this class, created on the first call. The reference
// is writable, so whoever provides documents, letters or reports installs its functions here.
TFichaContratoArrendamiento::Ganchos& TFichaContratoArrendamiento::ganchos() {
    static Ganchos g;
    return g;
}

TFichaContratoArrendamiento::TFichaContratoArrendamiento(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(U("VALMO® (Módulo Gestión Contratos de Arrendamiento)"));
    auto& md = *FichaModuloDatos;
    ClientDataSet& c = S().ContratoCDS;
    auto* raiz = new QVBoxLayout(this);

    // Menu.
    auto* menu = new QMenuBar(this);
    QMenu* opciones = menu->addMenu(U("&Opciones"));
    opciones->addAction(U("&Nuevo Contrato de Arrendamiento"), QKeySequence("Ctrl+N"), this,
                        [this] { NuevoContratoBtnClick(); });
    opciones->addAction(U("&Guardar Cambios"), QKeySequence("Ctrl+G"), this,
                        [this] { GuardarCambiosBtnClick(); });
    opciones->addAction(U("&Deshacer"), QKeySequence("Ctrl+D"), this,
                        [this] { DeshacerBtnClick(); });
    opciones->addAction(U("&Imprimir"), QKeySequence("Ctrl+I"), this,
                        [this] { InformesBtnClick(); });
    // Leaves through done(), as the exit button does, so the check for unsaved changes applies to
    // both.
    opciones->addAction(U("&Salir"), QKeySequence("Ctrl+X"), this, [this] { done(mrCancel); });
    QMenu* ayuda = menu->addMenu(U("A&yuda"));
    ayuda->addAction(U("Acerca de VALMO"), this,
                     [this] { AbreVentanaModulo("TFichaAcercaDe", this); });
    raiz->setMenuBar(menu);

    // Toolbar.
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameMasMenos1 = new TFrameMasMenos(this);
    FrameMasMenos1->NuevoBtn->setToolTip(U("Contrato Nuevo"));
    FrameMasMenos1->SpeedButton1->setToolTip(U("Eliminar Contrato"));
    FrameActDes1 = new TFrameActDes(this);
    InformesBtn = Boton(this, U("Informes"));
    IrABtn = Boton(this, U("Ir A ..."));
    CancelarContratoBtn = Boton(this, U("Cancelar Contrato"));
    ImprimirBtn = Boton(this, U("Imprimir Documento"));
    CartaAClientesBtn = Boton(this, U("Generar Cartas"));
    auto* asignaDoc = Boton(this, U("Asignar Documento"));
    auto* verDoc = Boton(this, U("Ver Documento"));
    FrameSalir1 = new TFrameSalir(this);
    CBCancelados = new QCheckBox(U("Ver Cancelados"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{
             FrameCursores1, FrameMasMenos1, FrameActDes1, InformesBtn, IrABtn, CancelarContratoBtn,
             ImprimirBtn, CartaAClientesBtn, asignaDoc, verDoc})
        barra->addWidget(w);
    barra->addStretch();
    barra->addWidget(CBCancelados);
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);

    // These three helpers bind a widget to a field of the current lease. The widgets start as
    // children of the window, and the layout that takes them in gives them their final parent.
    auto edit = [&](const char* campo) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&c, campo);
        return e;
    };
    auto check = [&](const char* texto, const char* campo) {
        auto* e = new data::DBCheckBox(U(texto), this);
        e->setDataSource(&c, campo);
        return e;
    };
    // The lease field campo holds the key, lista supplies the rows, clave is the column matched
    // and muestra the one displayed. Key names may differ on the two sides: ID_COMERCIAL in the
    // lease is looked up as ID_USUARIO in UsuarioCDS.
    auto lookup = [&](const char* campo, ClientDataSet& lista, const char* clave,
                      const char* muestra) {
        auto* e = new data::DBLookupComboBox(this);
        e->setDataSource(&c, campo);
        e->setListSource(&lista, clave, muestra);
        return e;
    };

    // Lease data.
    auto* datos = new QGroupBox(U(" Datos Contrato de Arrendamiento "), this);
    auto* g = new QGridLayout(datos);
    NumeroEdit = edit("CONTRATO_CVNO");
    NumeroEdit->setReadOnly(true);
    FContratoEdit = edit("FECHA");
    FContratoCalendario = Boton(this, "...");
    FRevisionIPCEdit = edit("FECHA_IPC");
    // Not typed by hand: the date changes through the calendar button, which ContratoNoEditChange
    // disables when the lease is not editable.
    FRevisionIPCEdit->setReadOnly(true);
    FRevisionIPCCalendario = Boton(this, "...");
    FianzaEdit = edit("FIANZA");
    FFinEdit = edit("FECHA_FIN");
    auto* fFinCal = Boton(this, "...");
    CentroLookup = lookup("ID_CENTRO", md.CentroCDS, "ID_CENTRO", "TITULO");
    PtllaContratoEdit = edit("PTLLA_CONTRATO");
    auto* plantillaBtn = Boton(this, U("Asociar Plantilla Word."));
    SeguroCheck = check("Seguro - Fecha:", "SEGURO");
    FSeguroEdit = edit("FECHA_SEGURO");
    auto* fSeguroCal = Boton(this, "...");
    ArbitrajeCheck = check("Arbitraje", "ARBITRAJE");
    AvalCheck = check("Aval - Importe:", "AVAL");
    AvalEdit = edit("IMPORTE_SUBROGADO");
    FCadAvalEdit = edit("FECHA_CAD_AVAL");
    auto* fAvalCal = Boton(this, "...");
    BancoBtn = Boton(this, U("Asignación de Banco"));
    OpcionCompraCheck = check("Opción Cpra.", "ESCRITURADO");
    int fila = 0;
    // Fills one grid row per call and moves fila on. With a label the widgets start at column 1,
    // as in "Fecha Inicio:" with its edit in 1 and its button in 2. With nullptr they start at
    // column 0, so the check box of SeguroCheck stands where a label would be.
    auto pon = [&](const char* etiqueta, std::initializer_list<QWidget*> ws) {
        int col = 0;
        if (etiqueta) g->addWidget(new QLabel(U(etiqueta), datos), fila, col++);
        for (QWidget* w : ws)
            g->addWidget(w, fila, col++);
        ++fila;
    };
    pon("Nº:", {NumeroEdit});
    pon("Fecha Inicio:", {FContratoEdit, FContratoCalendario});
    pon("I.P.C. :", {FRevisionIPCEdit, FRevisionIPCCalendario});
    pon("Fianza:", {FianzaEdit});
    pon("Fecha Fin:", {FFinEdit, fFinCal});
    pon("Centro:", {CentroLookup});
    pon("Plantilla CA:", {PtllaContratoEdit, plantillaBtn});
    pon(nullptr, {SeguroCheck, FSeguroEdit, fSeguroCal});
    pon(nullptr, {ArbitrajeCheck, OpcionCompraCheck});
    pon(nullptr, {AvalCheck, AvalEdit});
    pon("Caduc. Aval:", {FCadAvalEdit, fAvalCal, BancoBtn});

    // Tenant.
    auto* inquilino = new QGroupBox(U(" Datos Arrendatario "), this);
    auto* t = new QFormLayout(inquilino);
    ClienteLookup = lookup("ID_CLIENTE", md.ClienteCDS, "ID_CLIENTE", "NOMBRE");
    ClienteBtn = Boton(this, U("Mantenimiento de Clientes"));
    auto* filaCliente = new QHBoxLayout;
    filaCliente->addWidget(ClienteLookup, 1);
    filaCliente->addWidget(ClienteBtn);
    t->addRow(U("Nombre:"), filaCliente);
    ComercialLookup = lookup("ID_COMERCIAL", md.UsuarioCDS, "ID_USUARIO", "NOMBRE");
    t->addRow(U("Comercial:"), ComercialLookup);
    PeriodicidadCombo = new data::DBComboBox(this);
    PeriodicidadCombo->addItems({"Mensual", "Trimestral", "Cuatrimestral", "Semestral", "Anual"});
    PeriodicidadCombo->setDataSource(&c, "PERIODICIDAD");
    t->addRow(U("Periodicidad:"), PeriodicidadCombo);
    FormaPagoLookup = lookup("ID_TIPOPAGO", md.FormaPagoCDS, "ID_TIPOPAGO", "DESCRIPCION");
    t->addRow(U("F. de Pago:"), FormaPagoLookup);

    auto* arriba = new QHBoxLayout;
    arriba->addWidget(datos, 3);
    auto* derecha = new QVBoxLayout;
    derecha->addWidget(inquilino);
    // The lease list.
    Grid = new data::DBGrid(this);
    // The list has its own dataset, so scrolling through it does not change the lease being
    // edited; GridDblClick carries the choice over to ContratoCDS.
    Grid->setDataSet(&S().cContratoCDS);
    Grid->model()->setColumns({{"CONTRATO_CVNO", U("Nº CV"), true},
                               {"FECHA", U("Fecha Ini"), true},
                               {"Cliente", U("Cliente"), true},
                               {"FECHA_FIN", U("Fecha Fin"), true},
                               {"TotalFactura", U("Importe Total"), true},
                               {"FECHA_IPC", U("F. Rev. IPC"), true}});
    // The model's own sorting by title is off because the header handler further down sets the
    // index itself.
    Grid->model()->sortByTitle = false;
    Grid->addsRows = false;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cancelled leases in red.
    Grid->setItemDelegate(new DelegadoColor(
        [](int fila, int) -> std::optional<QColor> {
            ClientDataSet& l = S().cContratoCDS;
            // Painting may ask for a row when the dataset is closed or has fewer visible rows than
            // the view expects; such a row keeps the default colour.
            if (!l.Active() || fila >= int(l.VisibleRows().size())) return {};
            if (l.ValueAt(fila, l["ACTIVO"]).asString() == "N") return QColor(Qt::red);
            return {};
        },
        Grid));
    derecha->addWidget(Grid, 1);
    arriba->addLayout(derecha, 4);
    raiz->addLayout(arriba);

    // Pages.
    Paginas = new QTabWidget(this);
    auto* unidades = new QWidget(Paginas);
    auto* u = new QVBoxLayout(unidades);
    FincasGrid = new data::DBGrid(unidades);
    FincasGrid->setDataSet(&S().FincaCDS);
    FincasGrid->model()->setColumns({{"ID_FINCA", U("Nº Elmto"), true},
                                     {"TIPO_FINCA", U("Tipo"), true},
                                     {"ID_CENTRO", U("CC"), true},
                                     {"LuTipoConstruccion", U("Tipo Construcción"), true},
                                     {"BASE_IMPONIBLE", U("Base Imponible"), true},
                                     {"CuotaIVA", U("I.V.A."), true}});
    FincasGrid->model()->sortByTitle = false;
    FincasGrid->addsRows = false;
    FincasGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FincasGrid->setItemDelegate(new DelegadoColor(
        [this](int, int col) -> std::optional<QColor> {
            // The numbers are positions in the column list above, 4 for BASE_IMPONIBLE and 5 for
            // CuotaIVA. Inserting or moving a column there means changing them here.
            if (col != 4 && col != 5) return {};
            // The flag is read at painting time, so ContratoNoEditChange has to repaint the grid
            // after changing it. On an editable lease with IVAS_N other than "S", the base is
            // black and the I.V.A. red; on one that is not editable, both are red.
            if (!ContratoEditable) return QColor(Qt::red);
            if (col == 5 && S().ContratoCDS["IVAS_N"].AsString() != "S") return QColor(Qt::red);
            return QColor(Qt::black);
        },
        FincasGrid));
    FincasMenu = new QMenu(FincasGrid);
    Aadirelemento1 =
        FincasMenu->addAction(U("Añadir Inmueble..."), this, [this] { Aadirelemento1Click(); });
    Quitarelemento1 =
        FincasMenu->addAction(U("Quitar Inmueble..."), this, [this] { Quitarelemento1Click(); });
    // Without this policy Qt does not emit customContextMenuRequested and the menu would not open.
    FincasGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FincasGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { FincasMenu->popup(FincasGrid->mapToGlobal(p)); });
    u->addWidget(FincasGrid);
    auto* totales = new QFormLayout;
    // Used for the totals, which are shown but not typed. GASTOS_COMUNES appears on two pages
    // through two boxes bound to the same field.
    auto soloLectura = [&](const char* campo) {
        auto* e = edit(campo);
        e->setReadOnly(true);
        return e;
    };
    totales->addRow(U("Base Imponible:"), soloLectura("TOTAL_BASE_IMPONIBLE"));
    auto* gastos = new QHBoxLayout;
    gastos->addWidget(soloLectura("GASTOS_COMUNES"));
    gastos->addWidget(soloLectura("IVA_GASTOS"));
    totales->addRow(U("Gtos. Comunes/IVA:"), gastos);
    totales->addRow(U("I.V.A. :"), soloLectura("TOTAL_IVA"));
    totales->addRow(U("Recargo Equivalencia:"), soloLectura("R_EQUIVALENCIA"));
    auto* retencion = new QHBoxLayout;
    IRPFLookup = lookup("ID_IRPF", md.IRPFCDS, "ID_IRPF", "VALOR_IRPF");
    retencion->addWidget(IRPFLookup);
    retencion->addWidget(soloLectura("CantidadIRPF"));
    totales->addRow(U("Retención:"), retencion);
    totales->addRow(U("Total a Facturar:"), soloLectura("TotalFactura"));
    u->addLayout(totales);
    Paginas->addTab(unidades, U("Elementos Arrendados"));

    auto* paginaGastos = new QWidget(Paginas);
    auto* gl = new QVBoxLayout(paginaGastos);
    GastosGrid = new data::DBGrid(paginaGastos);
    GastosGrid->setDataSet(&S().ConceptosContratoCDS);
    GastosGrid->model()->setColumns({{"CONCEPTO", U("Concepto"), false},
                                     {"BASE_IMPONIBLE", U("Importe"), false},
                                     {"TipoIVA", U("% IVA"), true},
                                     {"CUENTA_CONTABLE", U("Cta. Gasto"), false},
                                     {"Lu_DescripcionCta", U("Descripcion"), true}});
    GastosGrid->model()->sortByTitle = false;
    GastosGrid->setToolTip(U("Al terminar de modificar, pulse \"Actualizar Totales\" abajo."));
    gl->addWidget(GastosGrid);
    auto* obs = edit("OBSERVACION_FACTURA");
    obs->setToolTip(U("Al facturar, se copia este campo."));
    auto* gf = new QFormLayout;
    gf->addRow(U("Obser. Factura:"), obs);
    gf->addRow(U("Total Gtos. Comunes:"), soloLectura("GASTOS_COMUNES"));
    gl->addLayout(gf);
    auto* gb = new QHBoxLayout;
    ActualizarTotalesBtn = Boton(paginaGastos, U("Actualizar Totales"));
    EliminarLineaBtn = Boton(paginaGastos, U("Eliminar Línea"));
    gb->addWidget(ActualizarTotalesBtn);
    gb->addWidget(EliminarLineaBtn);
    gb->addStretch();
    gl->addLayout(gb);
    Paginas->addTab(paginaGastos, U("Gastos Comunes"));

    auto* paginaObs = new QWidget(Paginas);
    auto* ol = new QVBoxLayout(paginaObs);
    ObservacionesMemo = new data::DBMemo(paginaObs);
    ObservacionesMemo->setDataSource(&c, "OBSERVACIONES");
    ol->addWidget(ObservacionesMemo);
    Paginas->addTab(paginaObs, U(" Observaciones"));
    raiz->addWidget(Paginas, 1);

    // Wiring.
    FrameCursores1->Enlaza(c, [] {});
    connect(FrameMasMenos1->NuevoBtn, &QToolButton::clicked, this,
            [this] { NuevoContratoBtnClick(); });
    connect(FrameMasMenos1->SpeedButton1, &QToolButton::clicked, this,
            [this] { FrameMasMenos1SpeedButton1Click(); });
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            [this] { GuardarCambiosBtnClick(); });
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this, [this] { DeshacerBtnClick(); });
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
    connect(IrABtn, &QToolButton::clicked, this, [this] { IrABtnClick(); });
    connect(CancelarContratoBtn, &QToolButton::clicked, this,
            [this] { CancelarContratoBtnClick(); });
    connect(InformesBtn, &QToolButton::clicked, this, [this] { InformesBtnClick(); });
    // Takes a pointer to a member of Ganchos and looks the hook up on each click, not now. A hook
    // installed after the window was built therefore works, and one that is not set makes the
    // button do nothing.
    auto gancho = [this](std::function<void(QWidget*)> Ganchos::*g) {
        return [this, g] {
            if (ganchos().*g) (ganchos().*g)(this);
        };
    };
    connect(ImprimirBtn, &QToolButton::clicked, this, gancho(&Ganchos::ImprimirDocumento));
    connect(CartaAClientesBtn, &QToolButton::clicked, this, gancho(&Ganchos::GenerarCartas));
    connect(plantillaBtn, &QToolButton::clicked, this, gancho(&Ganchos::AsociarPlantilla));
    connect(asignaDoc, &QToolButton::clicked, this, gancho(&Ganchos::AsignarDocumento));
    connect(verDoc, &QToolButton::clicked, this, gancho(&Ganchos::VerDocumento));
    connect(FContratoCalendario, &QToolButton::clicked, this,
            [this] { FContratoCalendarioClick(); });
    // Makes the click handler for a date field. The handler outlives this constructor, so it
    // fetches the dataset again instead of capturing the local reference; the two pointers stay
    // valid because they are passed as string literals.
    auto calendario = [this](const char* titulo, const char* campo) {
        return [this, titulo, campo] {
            ClientDataSet& c = S().ContratoCDS;
            if (!c.Active() || c.IsEmpty()) return;
            const QDate d = EligeFecha(U(titulo), AQDate(c[campo].AsValue()));
            // An invalid date means nothing was chosen; returning before Edit() keeps the lease
            // from entering edit mode for no change.
            if (!d.isValid()) return;
            c.Edit();
            c[campo].SetAsDateTime(DeQDate(d));
        };
    };
    connect(FRevisionIPCCalendario, &QToolButton::clicked, this,
            calendario("VALMO -- Fecha Revisión I.P.C.", "FECHA_IPC"));
    connect(fFinCal, &QToolButton::clicked, this,
            calendario("VALMO -- Fecha Fin de Contrato.", "FECHA_FIN"));
    connect(fSeguroCal, &QToolButton::clicked, this,
            calendario("VALMO -- Fecha Seguro.", "FECHA_SEGURO"));
    connect(fAvalCal, &QToolButton::clicked, this,
            calendario("VALMO -- Fecha Caducidad Aval.", "FECHA_CAD_AVAL"));
    // Qt sends editingFinished on Enter as well as on loss of focus, so the end date is adjusted
    // in both cases.
    connect(FContratoEdit, &QLineEdit::editingFinished, this, [this] { FContratoEditExit(); });
    connect(ClienteBtn, &QToolButton::clicked, this, [this] { ClienteBtnClick(); });
    connect(BancoBtn, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(ActualizarTotalesBtn, &QToolButton::clicked, this,
            [this] { ActualizarTotalesBtnClick(); });
    connect(EliminarLineaBtn, &QToolButton::clicked, this, [this] { EliminarLineaBtnClick(); });
    // clicked is used rather than toggled because setChecked in FormShow does not emit it; setting
    // the box to match the filter therefore does not change the filter.
    connect(CBCancelados, &QCheckBox::clicked, this, [this] { CBCanceladosMouseUp(); });
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });
    // Sorting the list: a stored column after company and development; the client by its
    // number; other computed columns not at all.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        ClientDataSet& l = S().cContratoCDS;
        data::Field* f = Grid->model()->fieldAt(col);
        if (!f || !l.Active()) return;
        std::string campo = f->FieldName();
        if (campo == "Cliente")
            campo = "ID_CLIENTE";
        else if (f->Kind() != data::FieldKind::Data)
            return;
        // A click on "Fecha Ini" gives ID_EMPRESA;ID_PROMOCION;FECHA, so leases are ordered by
        // date only within the same company and development.
        l.SetIndexFieldNames("ID_EMPRESA;ID_PROMOCION;" + campo);
    });

    // Attached last, since an event leads to ContratoNoEditChange, which touches the edits, the
    // tabs and the units grid; all of them must exist by then.
    enlace_ = new Enlace(*this);
    c.AddDataLink(enlace_);
    resize(1100, 760);
}

// The order matters. FormClose runs while the link and the widgets still exist, because closing
// ContratoCDS may notify the link. The link is then taken off the dataset before being deleted, or
// the shared dataset would keep a dangling pointer.
TFichaContratoArrendamiento::~TFichaContratoArrendamiento() {
    FormClose();
    S().ContratoCDS.RemoveDataLink(enlace_);
    delete enlace_;
}

// Runs a dialog through EjecutaDialogo when that is set, so the dialogs opened here can be
// answered without appearing on screen; otherwise exec() blocks until the user closes it.
int TFichaContratoArrendamiento::ejecuta(QDialog& d) {
    return EjecutaDialogo ? EjecutaDialogo(d) : d.exec();
}

void TFichaContratoArrendamiento::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Opens what the window needs and starts on the last lease. Datasets already open are left as they
// are, and the lists the combo boxes look up come before the leases that refer to them.
void TFichaContratoArrendamiento::FormShow() {
    auto& md = *FichaModuloDatos;
    auto& s = S();
    TFichaModuloDatos::CursorEspera();
    try {
        for (ClientDataSet* d :
             {&md.ClienteCDS, &md.IRPFCDS, &md.UsuarioCDS, &md.FormaPagoCDS, &md.CentroCDS,
              &md.IVACDS, &s.PromocionCDS, &s.FincaCDS, &s.HistoricoContratosCDS, &s.ContratoCDS,
              &s.ConceptosContratoCDS, &s.cContratoCDS})
            if (!d->Active()) d->Open();
        s.ContratoCDS.Last();
        s.cContratoCDS.Last();
        s.ContratoActual = Value();
        s.FincasHistoricas = false;
        // The box follows the list's filter, not the reverse: a filtered list hides cancelled
        // leases, so the box starts unticked.
        CBCancelados->setChecked(!s.cContratoCDS.Filtered());
    } catch (...) {
        // The wait cursor has to be taken away on failure too, before the error goes on to the
        // caller.
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
    Paginas->setCurrentIndex(0);
    // ContratoActual was cleared above. If the link already noticed this lease while the datasets
    // were opening, an event with the same number would return early and leave it null; a
    // different stored number makes the comparison fail and forces the full refresh.
    numeroMostrado_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

QColor TFichaContratoArrendamiento::ColorFijo() const {
    return ContratoEditable ? kAzul : kNaranja;
}

// Puts the window in step with the current lease: first the editing rights, then the source of the
// units, last the colours. It is reached through the link, so other methods fire the link instead
// of calling it.
void TFichaContratoArrendamiento::ContratoNoEditChange() {
    auto& s = S();
    ClientDataSet& c = s.ContratoCDS;
    if (!c.Active()) return;
    // Only "S" makes a lease editable; an empty dataset or another state locks the fields below.
    // The flag is also read by the grid colours, the unit actions and the expense buttons.
    ContratoEditable = !c.IsEmpty() && c["ACTIVO"].AsString() == "S";
    const bool e = ContratoEditable;
    FianzaEdit->setReadOnly(!e);
    FContratoEdit->setReadOnly(!e);
    ClienteLookup->setEnabled(e);
    ClienteBtn->setEnabled(e);
    IRPFLookup->setEnabled(e);
    FContratoCalendario->setEnabled(e);
    FRevisionIPCCalendario->setEnabled(e);
    // With no number there are no units to look for, so the method stops after setting the editing
    // rights; the tab title, unit filter and colours stay as they were.
    if (c.IsEmpty() || c["CONTRATO_CVNO"].IsNull()) return;
    const Value numero = c["CONTRATO_CVNO"].AsValue();
    // Set before the history filter is switched on and before FiltraFincas, so that both run with
    // the module already pointing at this lease.
    s.ContratoActual = numero;
    if (e) {
        Paginas->setTabText(0, U("Elementos Arrendados"));
        s.FincasHistoricas = false;
    } else {
        Paginas->setTabText(0, U("Hist. de Elmtos. Arrend. Cancelación: ") +
                                   AQDate(c["FECHA_CANCELACION"].AsValue()).toString("dd/MM/yyyy"));
        if (!s.HistoricoContratosCDS.Active()) s.HistoricoContratosCDS.Open();
        // Off and on again, so the filter is applied afresh for this lease even if it was already
        // on for the previous one.
        s.HistoricoContratosCDS.SetFiltered(false);
        s.HistoricoContratosCDS.SetFiltered(true);
        s.FincasHistoricas = true;
    }
    s.FiltraFincas();
    const QColor fijo = ColorFijo();
    QPalette p = NumeroEdit->palette();
    p.setColor(QPalette::Base, fijo);
    NumeroEdit->setPalette(p);
    FincasGrid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; }").arg(fijo.name()));
    // The cell colours depend on ContratoEditable, which the grid's model knows nothing about, so
    // the repaint must be asked for.
    FincasGrid->viewport()->update();
}

// Ctrl with the arrows moves between leases: up and down to the first and last, left and right to
// the neighbours. The focused child gets a key first, so only keys it does not use arrive here.
// Each move is preceded by CheckBrowseMode, to settle an open edit before leaving the record, and
// returns without passing the key on.
void TFichaContratoArrendamiento::keyPressEvent(QKeyEvent* e) {
    ClientDataSet& c = S().ContratoCDS;
    if (e->modifiers() & Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_Up:
            c.CheckBrowseMode(), c.First();
            return;
        case Qt::Key_Left:
            c.CheckBrowseMode(), c.Prior();
            return;
        case Qt::Key_Right:
            c.CheckBrowseMode(), c.Next();
            return;
        case Qt::Key_Down:
            c.CheckBrowseMode(), c.Last();
            return;
        default:
            break;
        }
    }
    TMiForm::keyPressEvent(e);
}

void TFichaContratoArrendamiento::NuevoContratoBtnClick() {
    S().ContratoCDS.Append();
    S().cContratoCDS.Refresh();
    FContratoEdit->setFocus();
}

// Keeps the end date from being empty or earlier than the start. Only whole days are compared, and
// an end on the same day as the start is accepted and left alone.
void TFichaContratoArrendamiento::FContratoEditExit() {
    ClientDataSet& c = S().ContratoCDS;
    if (!c.Active() || c.IsEmpty() || c["FECHA"].IsNull()) return;
    const DateTime inicio = c["FECHA"].AsDateTime();
    const long dias = DaysFromCivil(inicio.year, inicio.month, inicio.day);
    const Value fin = c["FECHA_FIN"].AsValue();
    if (!fin.isNull()) {
        const DateTime f = fin.asDateTime();
        if (DaysFromCivil(f.year, f.month, f.day) >= dias) return;
    }
    DateTime nuevo;
    // Adds 365 days, not a calendar year: a start on 10/03/2023 gives 09/03/2024, because
    // 29/02/2024 falls in between.
    CivilFromDays(dias + 365, nuevo.year, nuevo.month, nuevo.day);
    c.Edit();
    c["FECHA_FIN"].SetAsDateTime(nuevo);
}

void TFichaContratoArrendamiento::FContratoCalendarioClick() {
    // Repeats the button's own state, so a direct call cannot change the start date of a lease
    // that is not editable.
    if (!FContratoCalendario->isEnabled()) return;
    ClientDataSet& c = S().ContratoCDS;
    const QDate d = EligeFecha(U("VALMO -- Fecha Alta de Contrato."), AQDate(c["FECHA"].AsValue()));
    if (!d.isValid()) return;
    c.Edit();
    c["FECHA"].SetAsDateTime(DeQDate(d));
}

// The dialog's result is not used: the client written to the lease is the one ClienteCDS stands on
// once the list is closed. The change is posted at once, and an empty client table leaves the
// lease untouched.
void TFichaContratoArrendamiento::ClienteBtnClick() {
    TFichaListaCliente lista(this);
    ejecuta(lista);
    ClientDataSet& cli = FichaModuloDatos->ClienteCDS;
    if (!cli.Active()) cli.Open();
    if (cli.IsEmpty()) return;
    ClientDataSet& c = S().ContratoCDS;
    c.Edit();
    c["ID_CLIENTE"].SetValue(cli["ID_CLIENTE"].AsValue());
    c.Post();
}

void TFichaContratoArrendamiento::SpeedButton3Click() {
    TFichaBancoFianza banco(this);
    banco.SoloLectura(!ContratoEditable);
    ejecuta(banco);
}

void TFichaContratoArrendamiento::IrABtnClick() {
    const QString caption = U("Módulo Gestión Contratos de Arrendamiento");
    const QString pregunta = U("¿Identificador de Contrato?");
    QString texto;
    // PideDatoFn, when set, answers in place of the input dialog, as EjecutaDialogo does for the
    // others.
    const bool ok =
        PideDatoFn ? PideDatoFn(caption, pregunta, texto) : PideDato(caption, pregunta, texto);
    if (!ok || texto.trimmed().isEmpty()) return;
    bool entero = false;
    // Surrounding blanks are allowed, so " 42 " finds lease 42. Text such as "12a", or a number
    // too large for an int, leaves entero false and gets the error message; a blank answer was
    // already dropped silently.
    const int numero = texto.trimmed().toInt(&entero);
    if (!entero) {
        MuestraMensaje(U("El Identificador de un Contrato ha de ser un NÚMERO, y no \"") + texto +
                           "\"",
                       windowTitle(), IDI_ERROR);
        return;
    }
    ClientDataSet& c = S().ContratoCDS;
    c.CheckBrowseMode();
    if (!c.Locate("CONTRATO_CVNO", Value(numero)))
        MuestraMensaje(U("Contrato No Existente"), windowTitle(), IDI_ERROR);
}

// Returns what GuardaContrato reports, but redisplays the lease either way, since the number may
// be unchanged while the rest of the data is not.
bool TFichaContratoArrendamiento::GuardarCambiosBtnClick() {
    const bool ok = alquiler::GuardaContrato(S(), this);
    numeroMostrado_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
    return ok;
}

// The list is a separate dataset, so it is refreshed on its own after the lease is undone.
void TFichaContratoArrendamiento::DeshacerBtnClick() {
    alquiler::DeshaceContrato(S());
    if (S().cContratoCDS.Active()) S().cContratoCDS.Refresh();
    numeroMostrado_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

void TFichaContratoArrendamiento::FrameMasMenos1SpeedButton1Click() {
    ClientDataSet& c = S().ContratoCDS;
    if (!c.Active() || c.IsEmpty()) return;
    if (MuestraMensaje(U("¿Desea eliminar el Contrato nº ") +
                           QString::fromStdString(c["CONTRATO_CVNO"].AsString()) + "?",
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    c.Delete();
    // The deletion is local until GuardaCambios applies it. If that fails, CancelUpdates drops the
    // pending deletion so that it does not linger and go out with a later save.
    if (!FichaModuloDatos->GuardaCambios(this, {&c})) c.CancelUpdates();
    S().cContratoCDS.Refresh();
}

void TFichaContratoArrendamiento::CancelarContratoBtnClick() {
    ClientDataSet& c = S().ContratoCDS;
    // Needs a lease with a number that is not already cancelled, so the same one cannot be
    // cancelled twice from here.
    if (!c.Active() || c.IsEmpty() || c["CONTRATO_CVNO"].IsNull() || c["ACTIVO"].AsString() == "N")
        return;
    TFichaFecha f(this);
    f.setWindowTitle(U("VALMO. Cancelación de Contratos de Arrendamiento"));
    f.CadenaMensaje->setTitle(U("¿Desea dar de Baja el Contrato Nº ") +
                              QString::fromStdString(c["CONTRATO_CVNO"].AsString()) + "?");
    f.FechaLabel->setText(U("Fecha de Cancelación:"));
    f.CBDocumento->setVisible(true);
    if (ejecuta(f) != mrOk) return;
    // The text must be a real date in day, month, year order: 31/02/2024 gives an invalid QDate,
    // and the method returns with the lease unchanged.
    const QDate fecha = QDate::fromString(f.FechaEdit->text().trimmed(), "dd/MM/yyyy");
    if (!fecha.isValid()) return;
    // Stays empty unless the document box is ticked, so CancelaContrato receives either no
    // callback or one that calls the Rescision hook if it is installed. The callback is passed in
    // because the moment to run it belongs to CancelaContrato.
    std::function<void()> rescision;
    if (f.CBDocumento->isChecked())
        rescision = [this] {
            if (ganchos().Rescision) ganchos().Rescision(this);
        };
    alquiler::CancelaContrato(S(), this, DeQDate(fecha), rescision);
    numeroMostrado_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

// Common first step for adding and removing units. It refuses a lease that is not editable or has
// no number, and settles open edits before the picker appears. Only acceptance is returned: the
// picker is gone by the time AnadeFincas or QuitaFincas runs, and these receive just the module
// and this window.
bool TFichaContratoArrendamiento::eligeFincas() {
    ClientDataSet& c = S().ContratoCDS;
    if (!ContratoEditable || !c.Active() || c.IsEmpty() || c["CONTRATO_CVNO"].IsNull())
        return false;
    c.CheckBrowseMode();
    TFichaListaFincaInm picker(this);
    return ejecuta(picker) == mrOk;
}

void TFichaContratoArrendamiento::Aadirelemento1Click() {
    if (!eligeFincas()) return;
    alquiler::AnadeFincas(S(), this);
    numeroMostrado_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

void TFichaContratoArrendamiento::Quitarelemento1Click() {
    if (!eligeFincas()) return;
    alquiler::QuitaFincas(S(), this);
    numeroMostrado_ = Value(-999999);
    enlace_->dataEvent(data::DataEvent::Scroll, nullptr);
}

void TFichaContratoArrendamiento::ActualizarTotalesBtnClick() {
    ClientDataSet& g = S().ConceptosContratoCDS;
    if (!ContratoEditable || !g.Active() || g.IsEmpty()) return;
    // Ends the edit of the expense line being typed before the totals are worked out, so that the
    // calculation does not run in the middle of an edit.
    g.CheckBrowseMode();
    alquiler::ActualizaTotalesGastos(S());
}

void TFichaContratoArrendamiento::EliminarLineaBtnClick() {
    ClientDataSet& g = S().ConceptosContratoCDS;
    if (!ContratoEditable || !g.Active() || g.IsEmpty()) return;
    g.Delete();
    // The totals are recalculated after the deletion, also when it removed the last line; in that
    // case the window goes back to the units page, as there are no expenses left to show.
    alquiler::ActualizaTotalesGastos(S());
    if (g.IsEmpty()) Paginas->setCurrentIndex(0);
}

// Ticking only switches the filter off. Unticking sets the text again before switching it on, so
// the list leaves out leases whose ACTIVO is 'N'.
void TFichaContratoArrendamiento::CBCanceladosMouseUp() {
    ClientDataSet& l = S().cContratoCDS;
    if (CBCancelados->isChecked()) {
        l.SetFiltered(false);
    } else {
        l.SetFilter("ACTIVO <> 'N'");
        l.SetFiltered(true);
    }
}

void TFichaContratoArrendamiento::GridDblClick() {
    ClientDataSet& l = S().cContratoCDS;
    if (!l.Active() || l.IsEmpty()) return;
    // The open edit is settled before moving; Locate then changes the current lease, and the link
    // redisplays the window.
    S().ContratoCDS.CheckBrowseMode();
    S().ContratoCDS.Locate("CONTRATO_CVNO", l["CONTRATO_CVNO"].AsValue());
}

void TFichaContratoArrendamiento::InformesBtnClick() {
    ClientDataSet& c = S().ContratoCDS;
    // The number is kept because a report hook may move ContratoCDS; the window returns to the
    // same lease afterwards. With no lease at the start there is nothing to return to.
    const Value numero = c.Active() && !c.IsEmpty() ? c["CONTRATO_CVNO"].AsValue() : Value();
    if (ganchos().Informes) ganchos().Informes(this);
    if (!numero.isNull() && c.Active()) c.Locate("CONTRATO_CVNO", numero);
}

// Single way out of the window. Open edits are settled first so that PermiteSalir sees them as
// changes; if it refuses, returning without the base call keeps the window open with its datasets.
void TFichaContratoArrendamiento::done(int r) {
    auto& s = S();
    for (ClientDataSet* d : {&s.ContratoCDS, &s.FincaCDS, &s.ConceptosContratoCDS})
        if (d->Active()) d->CheckBrowseMode();
    if (!FichaModuloDatos->PermiteSalir(
            4, {&s.ContratoCDS, &s.FincaCDS, &s.HistoricoContratosCDS, &s.ConceptosContratoCDS}))
        return;
    // Leaving with changes still pending undoes them, and this must come before FormClose because
    // the datasets have to be open for it.
    if (FichaModuloDatos->HabiaCambios) alquiler::DeshaceContrato(s);
    FormClose();
    TMiForm::done(r);
}

// Called from done() and again from the destructor, which also covers a window destroyed without
// being closed; cerrado_ makes the second call do nothing.
void TFichaContratoArrendamiento::FormClose() {
    if (cerrado_) return;
    cerrado_ = true;
    auto& s = S();
    auto& md = *FichaModuloDatos;
    // The units filter belongs to the lease shown here, so it is removed before the shared dataset
    // is closed and does not stay on for its next user.
    s.FincaCDS.SetFiltered(false);
    // The list includes datasets that FormShow does not open, such as TipoConstruccionCDS and
    // RegistroCDS, hence the Active() test on each.
    for (ClientDataSet* d : {&s.ConceptosContratoCDS, &s.ContratoCDS, &s.cContratoCDS, &s.FincaCDS,
                             &s.HistoricoContratosCDS, &s.PromocionCDS, &md.IRPFCDS, &md.ClienteCDS,
                             &md.IVACDS, &md.UsuarioCDS, &md.FormaPagoCDS, &md.CentroCDS,
                             &md.TipoConstruccionCDS, &md.RegistroCDS})
        if (d->Active()) d->Close();
}

} // namespace valmo
