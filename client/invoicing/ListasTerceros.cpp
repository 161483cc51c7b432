// The four party lists: maintenance windows and pick lists over the central datasets.

#include "client/core/ModuloDatos.h"
#include "client/core/Permisos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaBusqueda.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {
using data::ClientDataSet;

// Turns the UTF-8 bytes of a literal into a QString, so that the accented letters and signs in the
// window titles come out right.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Dereferences the global data module without a check, so it must exist before a list is built:
// the base constructor already binds its grid to one of the module's datasets.
TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}
} // namespace

// When the EjecutaVentanaTerceros hook is set, it receives the dialog in place of exec() and its
// result is returned. The windows opened from the lists pass through here, so one hook can stand
// in for the modal loop.
int EjecutaVentana(QDialog& d) {
    return EjecutaVentanaTerceros ? EjecutaVentanaTerceros(d) : d.exec();
}

// Builds what the four lists share: a button bar, a grid bound to the dataset of `tipo`, and the
// connections. The bar is item 0 of the root layout and the grid comes after it; subclasses insert
// their own widgets by these positions, so moving anything here shifts theirs. The grid shows a
// central dataset and not a copy, so the cursor buttons move the record that other windows on that
// dataset see.
TFichaListaTerceros::TFichaListaTerceros(const TipoTercero& tipo, QWidget* parent)
    : TMiForm(parent), tipo_(tipo) {
    auto* root = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameMasModMenos1 = new TFrameMasModMenos(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameBtnBuscar1 = new TFrameBtnBuscar(this);
    FrameBtnInforme1 = new TFrameBtnInforme(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameMasModMenos1);
    barra->addWidget(FrameActDes1);
    barra->addWidget(FrameBtnBuscar1);
    barra->addWidget(FrameBtnInforme1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    // Cells can't be edited in place; changes go through the form that abreFicha opens.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model's own sorting by title is turned off because GridTitleClick sets the index itself,
    // with the company in front.
    Grid->model()->sortByTitle = false;
    Grid->setDataSet(tipo_.ds);
    root->addWidget(Grid);
    resize(640, 440);

    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::PrimeroBtnClick);
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::AnteriorBtnClick);
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::SiguienteBtnClick);
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::UltimoBtnClick);
    connect(FrameMasModMenos1->NuevoBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::AnniadirBtnClick);
    connect(FrameMasModMenos1->SpeedButton1, &QToolButton::clicked, this,
            [this] { EliminarBtnClick(); });
    connect(FrameMasModMenos1->SpeedButton2, &QToolButton::clicked, this,
            &TFichaListaTerceros::ModificarBtnClick);
    FrameActDes1->AplicarCambiosBtn->setToolTip("Guardar Cambios en Disco");
    FrameActDes1->DeshacerBtn->setToolTip("Deshacer Cambios");
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            [this] { AplicarBtnClick(); });
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this, [this] { DeshacerBtnClick(); });
    connect(FrameBtnBuscar1->BuscarBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::BuscarBtnClick);
    connect(new QShortcut(QKeySequence("Ctrl+B"), this), &QShortcut::activated, this,
            &TFichaListaTerceros::BuscarBtnClick);
    connect(FrameBtnInforme1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::InformeBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaTerceros::SalirBtnClick);
    // A double click takes the same path as the modify button, with its check for an empty list.
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TFichaListaTerceros::ModificarBtnClick);
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFichaListaTerceros::GridTitleClick);
}

// The datasets are opened on showing and not in the constructor, because a virtual call made from
// the base constructor would not reach the subclass's FormShow.
void TFichaListaTerceros::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// The query comes first: when it returns false the window stays open and nothing has been closed.
// FormClose must follow it, since it closes datasets whose pending changes the query asks about.
void TFichaListaTerceros::done(int r) {
    if (!FormCloseQuery()) return;
    FormClose();
    TMiForm::done(r);
}

void TFichaListaTerceros::PrimeroBtnClick() {
    tipo_.ds->First();
}
void TFichaListaTerceros::AnteriorBtnClick() {
    tipo_.ds->Prior();
}
void TFichaListaTerceros::SiguienteBtnClick() {
    tipo_.ds->Next();
}
void TFichaListaTerceros::UltimoBtnClick() {
    tipo_.ds->Last();
}
// Leaves through done(), so the button meets the same check for pending changes.
void TFichaListaTerceros::SalirBtnClick() {
    done(mrOk);
}

const char* TFichaListaTerceros::ordenAnniadir() const {
    return tipo_.tipo == 'C'   ? "ID_EMPRESA;ID_CLIENTE"
           : tipo_.tipo == 'P' ? "ID_EMPRESA;ID_PROVEEDOR"
                               : "ID_EMPRESA;ID_ACREEDOR";
}

// Inserts under the order given by ordenAnniadir, puts back the order the user had, and opens the
// form on the new record. It relies on the key being filled in by the time Insert returns.
void TFichaListaTerceros::AnniadirBtnClick() {
    ClientDataSet& d = *tipo_.ds;
    const std::string orden = d.IndexFieldNames();
    d.SetIndexFieldNames(ordenAnniadir());
    try {
        d.Insert();
    } catch (const data::EAbort&) {
        // An aborted insertion ends quietly: the previous order returns and no form opens.
        d.SetIndexFieldNames(orden);
        return;
    }
    // The key is read before the order changes, so that the new record can be found again whatever
    // row the change leaves current.
    const Value nuevo = d[tipo_.clave].AsValue();
    d.SetIndexFieldNames(orden);
    d.Locate(tipo_.clave, nuevo);
    abreFicha();
}

// Without this check the form would open with no current record to edit.
void TFichaListaTerceros::ModificarBtnClick() {
    if (!tipo_.ds->Active() || tipo_.ds->IsEmpty()) return;
    abreFicha();
}

void TFichaListaTerceros::EliminarBtnClick() {
    BorraTercero(this, tipo_);
}

// Offers the name and the identity column of the kind as search fields, with the key to identify
// the record found.
void TFichaListaTerceros::BuscarBtnClick() {
    TFichaBusqueda::instancia()->BuscaTercero(*tipo_.ds, tipo_.clave, "NOMBRE", tipo_.identidad);
}

// Sorts the dataset for printing while the report runs. Afterwards the list goes to key order, not
// to the order it had: a client list sorted by province comes back as "ID_EMPRESA;ID_CLIENTE". A
// report that throws leaves that same order before the exception goes on.
void TFichaListaTerceros::InformeBtnClick() {
    ClientDataSet& d = *tipo_.ds;
    const std::string clave = std::string("ID_EMPRESA;") + tipo_.clave;
    d.SetIndexFieldNames(ordenInforme());
    try {
        informe();
    } catch (...) {
        d.SetIndexFieldNames(clave);
        throw;
    }
    d.SetIndexFieldNames(clave);
}

// Sorts by the clicked column within the company: a click on PROVINCIA gives
// "ID_EMPRESA;PROVINCIA". Calculated fields are skipped, as are positions with no field. A lookup
// column is sorted by its key fields, so the rows follow the code and not the text displayed.
void TFichaListaTerceros::GridTitleClick(int columna) {
    data::Field* f = Grid->model()->fieldAt(columna);
    if (!f || f->Kind() == data::FieldKind::Calculated) return;
    const std::string campo = f->Kind() == data::FieldKind::Lookup ? f->KeyFields : f->FieldName();
    tipo_.ds->SetIndexFieldNames("ID_EMPRESA;" + campo);
}

// ---------------------------------------------------------------- clients

TFichaListaCliente::TFichaListaCliente(QWidget* parent) : TFichaListaTerceros(Clientes(), parent) {
    setObjectName("FichaListaCliente");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Clientes)"));
    NombreLabel = new data::DBText(this);
    NombreLabel->setObjectName("NombreLabel");
    NombreLabel->setDataSource(&md().ClienteCDS, "NOMBRE");
    QFont fuente = NombreLabel->font();
    fuente.setBold(true);
    NombreLabel->setFont(fuente);
    // Position 1 falls between the button bar and the grid. The label is bound to NOMBRE, so it
    // follows the current client.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, NombreLabel);
    ClientesBtn = NuevoBotonRapido(this, "ClientesBtn", "Paso a archivo de deudores", QIcon(), "D");
    // The base constructor puts five frames in the bar, at 0 to 4, so 5 places the button after
    // the report frame and before the stretch.
    static_cast<QHBoxLayout*>(layout()->itemAt(0)->layout())->insertWidget(5, ClientesBtn);
    connect(ClientesBtn, &QToolButton::clicked, this, &TFichaListaCliente::DeudoresBtnClick);
    Grid->model()->setColumns({{"ID_CLIENTE", "Cod.", true},
                               {"NOMBRE", "Nombre", true},
                               {"CIF_NIF", "CIF/NIF", true},
                               {"PROVINCIA", "Provincia", true},
                               {"BIC", "Swift BIC", true}});
    // Column 1 is NOMBRE, which takes the spare width; the index must follow any change in the
    // column list above.
    Grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

// EstabaActivo is kept for FormClose, which uses it to decide whether the client dataset is closed
// again. A CanalFiltro of -1 means no channel filter; a caller wanting one has to set it before
// the window is shown.
void TFichaListaCliente::FormShow() {
    AbreSiCerrado(EstabaActivo, md().ClienteCDS);
    AbreSiCerrado(md().PaisCDS);
    AbreSiCerrado(md().CanalCDS);
    if (CanalFiltro != -1) ActivarFiltroPorCanal();
}

// Swaps the bank code column for the channel and narrows the dataset. With CanalFiltro 3 the
// filter reads "(ID_CANAL=3)OR(ID_CANAL=NULL)", the second part being for clients with no channel.
// The channel is also left in the data module, and FormClose has to undo both.
void TFichaListaCliente::ActivarFiltroPorCanal() {
    Grid->model()->setColumns({{"ID_CLIENTE", "Cod.", true},
                               {"NOMBRE", "Nombre", true},
                               {"CIF_NIF", "CIF/NIF", true},
                               {"PROVINCIA", "Provincia", true},
                               {"ID_CANAL", "Canal", true}});
    ClientDataSet& c = md().ClienteCDS;
    c.SetFilter("(ID_CANAL=" + std::to_string(CanalFiltro) + ")OR(ID_CANAL=NULL)");
    c.SetFiltered(true);
    md().CanalFiltroClientes = CanalFiltro;
}

// Debtors are included because this window can create one from a client, which leaves changes in
// both datasets.
bool TFichaListaCliente::FormCloseQuery() {
    return md().PermiteSalir(3, {&md().ClienteCDS, &md().PGCCDS, &md().DeudorCDS});
}

void TFichaListaCliente::FormClose() {
    ClientDataSet& c = md().ClienteCDS;
    if (md().DeudorCDS.Active()) md().DeudorCDS.Close();
    // The chosen client is taken before the filter is removed and the dataset closed, since either
    // step can lose the current row. Callers get -1 when there was none.
    ClienteElegido = c.Active() && !c.IsEmpty() ? c["ID_CLIENTE"].AsInteger() : -1;
    if (CanalFiltro != -1) {
        c.SetFilter("");
        c.SetFiltered(false);
    }
    // Both marks go back to -1, so the next showing starts unfiltered unless a channel is set
    // again.
    CanalFiltro = -1;
    md().CanalFiltroClientes = -1;
    if (!EstabaActivo && c.Active()) c.Close();
}

void TFichaListaCliente::AplicarBtnClick() {
    // The debtor is listed ahead of the client because the client's DEUDORNO points to it.
    GuardaTerceros(this, tipo_, {&md().PGCCDS, &md().DeudorCDS, &md().ClienteCDS});
}

void TFichaListaCliente::DeshacerBtnClick() {
    // Clients and chart are read again after cancelling; the debtors only drop their changes.
    DeshaceTerceros({&md().ClienteCDS, &md().PGCCDS}, {&md().DeudorCDS});
}

// The debtor and its link stay pending until the changes are applied, and undoing drops both.
void TFichaListaCliente::DeudoresBtnClick() {
    DeudorDesdeCliente();
}

// The form is modal and lives on the stack; it works on the current record of the shared dataset,
// so nothing has to be passed to it.
void TFichaListaCliente::abreFicha() {
    TFichaCliente f(this);
    EjecutaVentana(f);
}

// Relies on InformeBtnClick having set the report order first.
void TFichaListaCliente::informe() {
    TFichaInformeListaClientes i;
    MuestraInforme(i.Informe);
}

// ---------------------------------------------------------------- debtors

TFichaListaDeudor::TFichaListaDeudor(QWidget* parent) : TFichaListaTerceros(Deudores(), parent) {
    setObjectName("FichaListaDeudor");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Deudores)"));
    Grid->setObjectName("DeudorGrid");
    Grid->model()->setColumns({{"ID_DEUDOR", "Cod. Deudor", true},
                               {"NOMBRE", "Nombre", true},
                               {"CIF_NIF", "CIF/NIF", true}});
    Grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

// Clients are opened too, because deleting a debtor clears the DEUDORNO of the client linked to
// it. Each dataset has its own flag, so that FormClose can leave open whatever another window had
// open.
void TFichaListaDeudor::FormShow() {
    AbreSiCerrado(ClientesActivos, md().ClienteCDS);
    AbreSiCerrado(DeudoresActivos, md().DeudorCDS);
    AbreSiCerrado(md().PaisCDS);
}

bool TFichaListaDeudor::FormCloseQuery() {
    return md().PermiteSalir(3, {&md().DeudorCDS, &md().PGCCDS, &md().ClienteCDS});
}

void TFichaListaDeudor::FormClose() {
    if (!DeudoresActivos && md().DeudorCDS.Active()) md().DeudorCDS.Close();
    if (!ClientesActivos && md().ClienteCDS.Active()) md().ClienteCDS.Close();
}

void TFichaListaDeudor::AplicarBtnClick() {
    // Clients come before debtors here, the reverse of the client list: a link has to be cleared
    // before the debtor it names goes. BorraTercero keeps the same order.
    GuardaTerceros(this, tipo_, {&md().PGCCDS, &md().ClienteCDS, &md().DeudorCDS});
}

void TFichaListaDeudor::DeshacerBtnClick() {
    // The clients are read again as well, since a debtor's changes can reach their DEUDORNO.
    DeshaceTerceros({&md().DeudorCDS, &md().PGCCDS, &md().ClienteCDS});
}

void TFichaListaDeudor::abreFicha() {
    TFichaDeudor f(this);
    EjecutaVentana(f);
}

void TFichaListaDeudor::informe() {
    TFichaInformeListadoDeudores i;
    MuestraInforme(i.Informe);
}

// ---------------------------------------------------------------- suppliers

TFichaListaProveedor::TFichaListaProveedor(QWidget* parent)
    : TFichaListaTerceros(Proveedores(), parent) {
    setObjectName("FichaListaProveedor");
    setWindowTitle(u("VALMO® (Módulo Mantenimiento de Proveedores)"));
    CalculoSaldos = NuevoBotonRapido(
        this, "CalculoSaldos",
        "Calcular Saldo de la Cuenta Seleccionada en el Canal actual hasta la Fecha del Asiento.",
        QIcon(), "S");
    // Same slot as the extra button of the client list: after the five common frames.
    static_cast<QHBoxLayout*>(layout()->itemAt(0)->layout())->insertWidget(5, CalculoSaldos);
    connect(CalculoSaldos, &QToolButton::clicked, this, &TFichaListaProveedor::CalculoSaldosClick);
    Grid->model()->setColumns({{"ID_PROVEEDOR", "Cod. Proveedor", true},
                               {"EsContratista", "Tipo", true},
                               {"NOMBRE", "Nombre", true},
                               {"CIF", "", true}});
    // NOMBRE is column 2 here, because the type column comes before it.
    Grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
}

void TFichaListaProveedor::FormShow() {
    AbreSiCerrado(EstabaActivo, md().ProveedorCDS);
    AbreSiCerrado(md().PaisCDS);
}

bool TFichaListaProveedor::FormCloseQuery() {
    // Only the suppliers and the chart can hold changes made from this window.
    return md().PermiteSalir(2, {&md().ProveedorCDS, &md().PGCCDS});
}

void TFichaListaProveedor::FormClose() {
    // Closes the suppliers only if FormShow had to open them; the countries stay open.
    if (!EstabaActivo && md().ProveedorCDS.Active()) md().ProveedorCDS.Close();
}

void TFichaListaProveedor::AplicarBtnClick() {
    GuardaTerceros(this, tipo_, {&md().ProveedorCDS, &md().PGCCDS});
}

void TFichaListaProveedor::DeshacerBtnClick() {
    DeshaceTerceros({&md().ProveedorCDS, &md().PGCCDS});
}

void TFichaListaProveedor::CalculoSaldosClick() {
    // Balances are accounting data, so the filter window opens only for users with permission on
    // that module.
    if (!TienePermisoModulo("FichaContabilidad", md().Permisos(), true)) return;
    TFichaFiltroSaldoProveedor f(this);
    EjecutaVentana(f);
}

void TFichaListaProveedor::abreFicha() {
    TFichaProveedor f(this);
    EjecutaVentana(f);
}

void TFichaListaProveedor::informe() {
    TFichaInformeListadoProveedores i;
    MuestraInforme(i.Informe);
}

// ---------------------------------------------------------------- creditors

TFichaListaAcreedor::TFichaListaAcreedor(QWidget* parent)
    : TFichaListaTerceros(Acreedores(), parent) {
    setObjectName("FichaListaAcreedor");
    setWindowTitle(u("(Mantenimiento de Acreedores)"));
    Grid->model()->setColumns(
        {{"ID_ACREEDOR", "Cod. Acreedor", true}, {"NOMBRE", "Nombre", true}, {"CIF", "", true}});
    Grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

void TFichaListaAcreedor::FormShow() {
    AbreSiCerrado(EstabaActivo, md().AcreedorCDS);
    AbreSiCerrado(md().PaisCDS);
}

bool TFichaListaAcreedor::FormCloseQuery() {
    // Creditors have no linked party, so their own records and the chart are enough.
    return md().PermiteSalir(2, {&md().AcreedorCDS, &md().PGCCDS});
}

void TFichaListaAcreedor::FormClose() {
    if (!EstabaActivo && md().AcreedorCDS.Active()) md().AcreedorCDS.Close();
}

void TFichaListaAcreedor::AplicarBtnClick() {
    GuardaTerceros(this, tipo_, {&md().AcreedorCDS, &md().PGCCDS});
}

void TFichaListaAcreedor::DeshacerBtnClick() {
    DeshaceTerceros({&md().AcreedorCDS, &md().PGCCDS});
}

void TFichaListaAcreedor::abreFicha() {
    TFichaAcreedor f(this);
    EjecutaVentana(f);
}

void TFichaListaAcreedor::informe() {
    TFichaInformeListadoAcreedores i;
    MuestraInforme(i.Informe);
}

} // namespace valmo
