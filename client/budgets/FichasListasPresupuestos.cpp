/*
 * Runs the template list, the budget list and the window that creates or changes a budget. They
 * pass work along through shared state: the current rows of the budget module's datasets, and its
 * ModoPlantillas, EstructuraExistente and NombreRaiz, which must be set before the structure
 * editor opens. In creation the budget's row already exists when the window shows: accepting fills
 * it in and copies the template's headings into its lines, cancelling deletes it again. Deletions
 * run inside a server transaction, while edits are saved through GuardaCambios. Both lists close
 * the shared datasets on closing, so whoever comes next has to open them.
 */
#include "client/budgets/FichasListasPresupuestos.h"

#include "client/budgets/FichaPresupuesto.h"
#include "client/budgets/LogicaPresupuestos.h"
#include "client/core/FalloConexion.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QCloseEvent>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;

namespace {

// The literals hold accented Spanish text in UTF-8, so they are decoded explicitly as such.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Dereferences the global pointer unchecked: the data module must exist before one of these
// windows is built. The destructor of the creation window tests the pointer first for that reason.
TFichaPresupuestoMD& md() {
    return *FichaPresupuestoMD;
}

// Gives an empty text when the company dataset is closed or has no row, so the windows can be
// built without a company. The labels take the result once, in the constructors.
QString NombreEmpresa() {
    ClientDataSet& e = FichaModuloDatos->EmpresaCDS;
    return e.Active() && !e.IsEmpty() ? QString::fromStdString(e["NOMBRE"].AsString()) : QString();
}

// Event filter that swallows the keys with which a grid user would add or delete rows, since the
// lists do both through their buttons. It is a child of the grid it watches, so the two are
// destroyed together.
class TeclasGrid : public QObject {
public:
    TeclasGrid(data::DBGrid* g, int columna) : QObject(g), grid_(g), columna_(columna) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // Qt sends ShortcutOverride before the key press to ask whether the widget wants the key.
        // Both are filtered, so a swallowed key does not come back as a shortcut either.
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        ClientDataSet* ds = grid_->model()->dataSet();
        // RecNo counts from 1: with 3 visible rows, record 3 gives 3 >= 3 and is the last. A
        // missing or empty dataset also counts as being on the last row.
        const bool ultima = !ds || ds->IsEmpty() || ds->RecNo() >= int(ds->VisibleRows().size());
        bool ignora = false;
        if (k->key() == Qt::Key_Insert) ignora = true;
        // Delete without Ctrl passes through, so it still works while editing a cell's text.
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) ignora = true;
        // Down is stopped on the last row alone; further up it moves the selection as usual.
        if (k->key() == Qt::Key_Down && ultima) ignora = true;
        // Tab is stopped just where it would leave the last row, in the column given by the caller
        // (counted from 0). In other cells or rows it still moves on.
        if (k->key() == Qt::Key_Tab && ultima && grid_->currentIndex().column() == columna_)
            ignora = true;
        if (!ignora) return false;
        e->accept();
        return true;
    }

private:
    data::DBGrid* grid_;
    int columna_;
};

// The two row deletions of the lists: the rows of the detail, then the header, in one
// server transaction; a failure rolls back and drops both datasets' pending changes.
bool BorraConLineas(QWidget* ventana, ClientDataSet& cabecera, ClientDataSet& lineas) {
    TFichaModuloDatos& m = *FichaModuloDatos;
    // Stands outside the try: if the transaction cannot be started, the exception goes to the
    // caller and no rollback is attempted.
    m.ComienzaTransaccion(ventana);
    try {
        AbreSiCerrado(lineas);
        // Empties whatever the dataset shows, so it must hold the lines of the header being
        // deleted and no others. Going back to the first row each time is enough, as the loop ends
        // when no row is left.
        while (!lineas.IsEmpty()) {
            lineas.First();
            lineas.Delete();
        }
        // The deletions so far are local; this sends them. A count of errors above 0 is turned
        // into an exception so that the handler below undoes the whole operation. The lines go
        // before the header, so that no line is left pointing to a header already gone.
        if (lineas.ApplyUpdates(0) > 0) throw data::EAbort();
        lineas.Refresh();
        cabecera.Delete();
        if (cabecera.ApplyUpdates(0) > 0) throw data::EAbort();
        cabecera.Refresh();
        // Commits after both datasets have been applied and refreshed, so a failure in any earlier
        // step still reaches the rollback.
        m.AplicarCambios(ventana);
    } catch (const std::exception&) {
        m.DeshacerCambios(ventana);
        lineas.CancelUpdates();
        cabecera.CancelUpdates();
        return false;
    }
    return true;
}

} // namespace

// Shared by both lists. The filter needs no delete here, because its constructor makes the grid
// its parent.
void InstalaTeclasGrid(data::DBGrid* grid, int columnaTab) {
    grid->addsRows = false;
    grid->installEventFilter(new TeclasGrid(grid, columnaTab));
}

// ---- template list

TFichaListaPresupuestos::TFichaListaPresupuestos(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaListaPresupuestos");
    setWindowTitle(u("VALMO® Lista de Plantillas de Presupuestos"));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameMasModMenos1 = new TFrameMasModMenos(this);
    GuardarBtn =
        NuevoBotonRapido(this, "GuardarBtn", u("Guardar Cambios en Disco"), {}, u("Guardar"));
    FrameCursores1 = new TFrameCursores(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameMasModMenos1);
    barra->addWidget(GuardarBtn);
    barra->addWidget(FrameCursores1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);
    EmpresaLabel = new QLabel(NombreEmpresa(), this);
    EmpresaLabel->setObjectName("EmpresaLabel");
    raiz->addWidget(EmpresaLabel);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setToolTip(u("Para añadir una Plantilla, seleccione la que desee copiar"));
    raiz->addWidget(Grid);
    resize(520, 400);

    ClientDataSet& t = md().TipoPresupCDS;
    // Opened before the grid is bound to it. The budget list differs: it leaves the opening to
    // showEvent.
    AbreSiCerrado(t);
    Grid->setDataSet(&t);
    Grid->model()->setColumns(
        {{"ID_TIPO_PRESUP", u("Id."), true}, {"TIPO_PRESUP", u("Nombre Plantilla"), false}});
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Column 1 is the name, the last of the two, where Tab on the last row would run past the end
    // of the grid.
    InstalaTeclasGrid(Grid, 1);
    FrameCursores1->Enlaza(t, {});
    connect(FrameMasModMenos1->NuevoBtn, &QToolButton::clicked, this,
            &TFichaListaPresupuestos::NuevoClick);
    connect(FrameMasModMenos1->SpeedButton1, &QToolButton::clicked, this,
            &TFichaListaPresupuestos::EliminarClick);
    connect(FrameMasModMenos1->SpeedButton2, &QToolButton::clicked, this,
            &TFichaListaPresupuestos::ModificarClick);
    connect(Grid, &QAbstractItemView::doubleClicked, this,
            &TFichaListaPresupuestos::ModificarClick);
    connect(GuardarBtn, &QToolButton::clicked, this, &TFichaListaPresupuestos::GuardarClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QWidget::close);
}

// EstructuraExistente goes to false before the dialog opens, as the new template has no headings
// yet; ModificarClick sets it to true. When the AbreNuevaPlantilla hook is set it replaces the
// dialog.
void TFichaListaPresupuestos::NuevoClick() {
    md().EstructuraExistente = false;
    if (AbreNuevaPlantilla) {
        AbreNuevaPlantilla(this);
        return;
    }
    TFpresupuestoNuevo f(this);
    f.exec();
}

void TFichaListaPresupuestos::ModificarClick() {
    ClientDataSet& t = md().TipoPresupCDS;
    if (!t.Active() || t.IsEmpty()) return;
    // The template with id 1 is the basic one and its structure is not opened from here. The check
    // comes before the module's state is touched, so a refusal leaves that state as it was.
    if (t["ID_TIPO_PRESUP"].AsInteger() == 1) {
        MuestraMensaje(u("No se puede utilizar la Plantilla Básica. Seleccione otra."),
                       windowTitle(), IDI_ERROR);
        return;
    }
    // Settles an edit still open in the grid, so that the name read below for the root is the one
    // the row really holds.
    t.CheckBrowseMode();
    // The editor gets nothing but a parent window and takes its subject from these values, so they
    // must be set before it opens. A template's root is shown in capitals ("Ventas" gives
    // "VENTAS"), while a budget's keeps its name as written.
    md().ModoPlantillas = true;
    md().EstructuraExistente = true;
    md().NombreRaiz = QString::fromStdString(t["TIPO_PRESUP"].AsString()).toUpper();
    if (AbreEditor)
        AbreEditor(this);
    else
        AbreEditorPresupuesto(this);
}

void TFichaListaPresupuestos::EliminarClick() {
    ClientDataSet& t = md().TipoPresupCDS;
    // The last remaining template cannot be deleted: with one row the count is 1 and the click
    // does nothing.
    if (!t.Active() || t.RecordCount() <= 1) return;
    // Comes before ChangeCount, so that a name still being typed is counted among the pending
    // changes.
    t.CheckBrowseMode();
    // Pending edits are refused because BorraConLineas applies the whole dataset: on success it
    // would also store them unasked, and on failure its CancelUpdates would throw them away.
    if (t.ChangeCount() > 0) {
        MuestraMensaje(u("Antes deberá Aplicar Cambios o Deshacer"), windowTitle(),
                       IDI_INFORMATION);
        return;
    }
    if (MuestraMensaje(u("Va a Eliminar una Plantilla de Presupuesto. Esta operación no afecta a "
                         "los presupuestos basados en esta plantilla.\n\r\n\r  ¿Está "
                         "Seguro(a)?"),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    BorraConLineas(this, t, md().TipoEpigrafeCDS);
}

void TFichaListaPresupuestos::GuardarClick() {
    ClientDataSet& t = md().TipoPresupCDS;
    // Closes the edit in progress first; otherwise a name just typed would not be counted and the
    // click would save nothing.
    t.CheckBrowseMode();
    if (t.ChangeCount() == 0) return;
    FichaModuloDatos->GuardaCambios(this, {&t});
}

void TFichaListaPresupuestos::closeEvent(QCloseEvent* e) {
    ClientDataSet& t = md().TipoPresupCDS;
    // The open edit is settled first so that PermiteSalir sees it as a change.
    if (t.Active()) t.CheckBrowseMode();
    if (!FichaModuloDatos->PermiteSalir(1, {&t})) {
        // Ignoring the event is what keeps the window open, with the datasets and their changes
        // untouched.
        e->ignore();
        return;
    }
    // Reached when leaving is permitted: changes still pending here are dropped before the
    // headings and then the templates are closed.
    t.CancelUpdates();
    md().TipoEpigrafeCDS.Close();
    t.Close();
    TMiForm::closeEvent(e);
}

// ---- budget list

TFichaPresupuestos::TFichaPresupuestos(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaPresupuestos");
    setWindowTitle(u("VALMO® Lista de Presupuestos"));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameMasModMenos1 = new TFrameMasModMenos(this);
    CalcularBtn = NuevoBotonRapido(this, "CalcularBtn", u("Calcular"), {}, u("C&alcular"));
    PlantillaBtn = NuevoBotonRapido(this, "PlantillaBtn",
                                    u("Convierte a Plantilla la estructura del Presupuesto."), {},
                                    u("A Plantilla"));
    FrameCursores1 = new TFrameCursores(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameMasModMenos1);
    barra->addWidget(CalcularBtn);
    barra->addWidget(PlantillaBtn);
    barra->addWidget(FrameCursores1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);
    EmpresaLabel = new QLabel(NombreEmpresa(), this);
    EmpresaLabel->setObjectName("EmpresaLabel");
    raiz->addWidget(EmpresaLabel);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    raiz->addWidget(Grid);
    resize(720, 420);

    // The centres, for the centre column.
    ClientDataSet& centros = FichaModuloDatos->CentroCDS;
    // Remembers whether the centres were already open, since that dataset belongs to the general
    // data module and others may be using it. closeEvent closes it just when this window opened
    // it.
    centrosAbiertos_ = centros.Active();
    AbreSiCerrado(centros);
    ClientDataSet& p = md().PresupuestoCDS;
    Grid->setDataSet(&p);
    Grid->model()->setColumns({{"ID_PRESUPUESTO", u("Nº Pres."), true},
                               {"PRESUPUESTO", u("Nombre Presupuesto"), true},
                               {"FECHA_INI", u("F. Inicio"), true},
                               {"FECHA_FIN", u("F. Fin"), true},
                               {"CaCentro", u("Centro"), true}});
    Grid->horizontalHeader()->setStretchLastSection(true);
    InstalaTeclasGrid(Grid, 2);
    FrameCursores1->Enlaza(p, {});
    connect(FrameMasModMenos1->NuevoBtn, &QToolButton::clicked, this,
            &TFichaPresupuestos::NuevoClick);
    connect(FrameMasModMenos1->SpeedButton1, &QToolButton::clicked, this,
            &TFichaPresupuestos::EliminarClick);
    connect(FrameMasModMenos1->SpeedButton2, &QToolButton::clicked, this,
            &TFichaPresupuestos::ModificarClick);
    connect(CalcularBtn, &QToolButton::clicked, this, &TFichaPresupuestos::CalcularClick);
    // A double click calculates the budget here, whereas in the template list it opens the
    // structure for changes.
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TFichaPresupuestos::CalcularClick);
    connect(PlantillaBtn, &QToolButton::clicked, this, &TFichaPresupuestos::PasaAPlantillaClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QWidget::close);
}

void TFichaPresupuestos::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    ClientDataSet& p = md().PresupuestoCDS;
    // closeEvent closes the budgets, so a window that is shown again finds them closed and must
    // open them and bind the grid once more.
    if (!p.Active()) {
        p.Open();
        Grid->setDataSet(&p);
    }
}

// Opens the templates and their headings before the chooser: the user picks from the first, and on
// accepting the creation window copies the rows of the second into the budget's lines.
void TFichaPresupuestos::NuevoClick() {
    Creando = true;
    AbreSiCerrado(md().TipoPresupCDS);
    AbreSiCerrado(md().TipoEpigrafeCDS);
    if (AbreEleccion) {
        AbreEleccion(this);
        return;
    }
    TFelegirplantilla f(this);
    f.exec();
}

void TFichaPresupuestos::ModificarClick() {
    ClientDataSet& p = md().PresupuestoCDS;
    AbreSiCerrado(p);
    if (p.IsEmpty()) return;
    Creando = false;
    // The key is kept because the window may save or move the current row; the Locate at the end
    // puts the selection back on the same budget.
    const Value clave = p["ID_PRESUPUESTO"].AsValue();
    if (AbreModificacion)
        AbreModificacion(this);
    else {
        TFichaGenerarPresup f(this);
        // Must be set before exec, because FormShow reads it on the first show to choose the
        // dates, and OKClick and CancelClick depend on it too.
        f.Creando = false;
        f.exec();
    }
    if (p.Active()) p.Locate("ID_PRESUPUESTO", clave);
}

void TFichaPresupuestos::EliminarClick() {
    ClientDataSet& p = md().PresupuestoCDS;
    if (!p.Active() || p.IsEmpty()) return;
    // Refused for the same reason as in the template list: deleting applies or cancels the pending
    // changes of the whole dataset.
    if (p.ChangeCount() > 0) {
        MuestraMensaje(u("Antes deberá Aplicar Cambios o Deshacer"), windowTitle(),
                       IDI_INFORMATION);
        return;
    }
    if (!ConfirmaBorrado()) return;
    BorraConLineas(this, p, md().EpigrafeCDS);
}

// Works on the current budget, which the calculation window is not told by parameter. Without the
// AbreCalculo hook that window is opened by its class name.
void TFichaPresupuestos::CalcularClick() {
    ClientDataSet& p = md().PresupuestoCDS;
    if (!p.Active() || p.IsEmpty()) return;
    if (AbreCalculo)
        AbreCalculo(this);
    else
        AbreVentanaModulo("TFichaCalculaPresup", this);
}

void TFichaPresupuestos::PasaAPlantillaClick() {
    ClientDataSet& p = md().PresupuestoCDS;
    if (!p.Active() || p.IsEmpty()) return;
    if (MuestraMensaje(u("¿Quiere realmente pasar la estructura del Presupuesto a Plantilla?"),
                       windowTitle(), IDI_QUESTION) != mrYes)
        return;
    TFichaModuloDatos& m = *FichaModuloDatos;
    try {
        m.ComienzaTransaccion(this);
        // The server makes the copy by itself: it gets the company and budget keys, and no rows
        // pass through the client's datasets.
        md().ConexPresupuestos->AppServer(
            "PasaAPlantilla",
            {FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue(), p["ID_PRESUPUESTO"].AsValue()});
        m.AplicarCambios(this);
    } catch (const std::exception& e) {
        // A lost connection is passed on without attempting a rollback over it. Other errors are
        // shown with their own text and the transaction is undone.
        if (EsFalloConexion(e)) throw;
        MuestraMensaje(QString::fromStdString(e.what()), windowTitle(), IDI_ERROR);
        m.DeshacerCambios(this);
    }
}

void TFichaPresupuestos::closeEvent(QCloseEvent* e) {
    TMiForm::closeEvent(e);
    // Lines are closed before the headers they belong to, for budgets and for templates alike.
    md().EpigrafeCDS.Close();
    md().PresupuestoCDS.Close();
    md().TipoEpigrafeCDS.Close();
    md().TipoPresupCDS.Close();
    if (!centrosAbiertos_) FichaModuloDatos->CentroCDS.Close();
}

// ---- creation window

TFichaGenerarPresup::TFichaGenerarPresup(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaGenerarPresup");
    setWindowTitle(u("VALMO® Creación de Presupuesto"));
    // Esc does not close this window.
    setKeyPreview(false);
    auto* raiz = new QVBoxLayout(this);
    Titulo = new QLabel(u("CREACIÓN DE PRESUPUESTOS"), this);
    QFont f = Titulo->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    Titulo->setFont(f);
    Titulo->setAlignment(Qt::AlignHCenter);
    raiz->addWidget(Titulo);

    ClientDataSet& p = md().PresupuestoCDS;
    auto* datos = new QGroupBox(u(" Datos Presupuesto "), this);
    auto* fd = new QFormLayout(datos);
    NombreEdit = new data::DBEdit(datos);
    NombreEdit->setObjectName("NombreEdit");
    NombreEdit->setMaxLength(70);
    DescripcionEdit = new data::DBEdit(datos);
    DescripcionEdit->setObjectName("DescripcionEdit");
    DescripcionEdit->setMaxLength(40);
    PlantillaEdit = new data::DBEdit(datos);
    PlantillaEdit->setObjectName("PlantillaEdit");
    PlantillaEdit->setMaxLength(40);
    fd->addRow(u("Nombre Presupuesto:"), NombreEdit);
    fd->addRow(u("Descripción:"), DescripcionEdit);
    fd->addRow(u("Basado en la Plantilla:"), PlantillaEdit);
    EstructuraBtn = new QPushButton(u("Visualización de la Estructura del Presupuesto"), datos);
    fd->addRow(EstructuraBtn);
    raiz->addWidget(datos);

    auto* fechas = new QGroupBox(u(" Fechas "), this);
    auto* ff = new QHBoxLayout(fechas);
    // Both date fields are read-only, so their text comes from FormShow or from the calendar and
    // has the dd/MM/yyyy form that CalendarioClick parses back.
    FechaInicioEdit = new QLineEdit(fechas);
    FechaInicioEdit->setObjectName("FechaInicioEdit");
    FechaInicioEdit->setReadOnly(true);
    FechaFinEdit = new QLineEdit(fechas);
    FechaFinEdit->setObjectName("FechaFinEdit");
    FechaFinEdit->setReadOnly(true);
    CalInicioBtn = NuevoBotonRapido(fechas, "CalInicioBtn", u("Calendario"), {}, u("..."));
    CalFinBtn = NuevoBotonRapido(fechas, "CalFinBtn", u("Calendario"), {}, u("..."));
    ff->addWidget(new QLabel(u("Fecha Inicio:"), fechas));
    ff->addWidget(FechaInicioEdit);
    ff->addWidget(CalInicioBtn);
    ff->addWidget(new QLabel(u("Fecha Finalización:"), fechas));
    ff->addWidget(FechaFinEdit);
    ff->addWidget(CalFinBtn);
    raiz->addWidget(fechas);

    // Builds a group with a check list and its two buttons, handing them back through the
    // reference parameters. The member pointers for the lists and buttons are therefore valid only
    // after the two calls below.
    auto lista = [this](const QString& titulo, QListWidget*& l, QPushButton*& marca,
                        QPushButton*& desmarca, const QString& tm, const QString& td,
                        bool columnas) {
        auto* g = new QGroupBox(titulo, this);
        auto* v = new QVBoxLayout(g);
        l = new QListWidget(g);
        if (columnas) {
            // Six columns.
            l->setFlow(QListView::LeftToRight);
            l->setWrapping(true);
            l->setResizeMode(QListView::Adjust);
            l->setGridSize(QSize(70, 22));
        }
        v->addWidget(l);
        auto* h = new QHBoxLayout;
        marca = new QPushButton(tm, g);
        desmarca = new QPushButton(td, g);
        h->addWidget(marca);
        h->addWidget(desmarca);
        v->addLayout(h);
        return g;
    };
    raiz->addWidget(lista(u("Canales"), CanalesList, MarcarCanalesBtn, DesmarcarCanalesBtn,
                          u("Marcar todos los Canales"), u("Desmarcar todos los Canales"), true));
    raiz->addWidget(lista(u("Centros"), CentrosList, MarcarCentrosBtn, DesmarcarCentrosBtn,
                          u("Marcar todos los Centros"), u("Desmarcar todos los Centros"), false));
    CanalesList->setObjectName("CanalesList");
    CentrosList->setObjectName("CentrosList");
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    raiz->addWidget(FrameBtnAceptarCancelar1);
    resize(520, 620);

    AbreSiCerrado(p);
    NombreEdit->setDataSource(&p, "PRESUPUESTO");
    DescripcionEdit->setDataSource(&p, "DESCRIPCION");
    PlantillaEdit->setDataSource(&p, "TIPO_PRESUP");

    auto marca = [](QListWidget* l, bool si) {
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
    };
    // The connections outlive the constructor, so each lambda takes its own copy of marca and
    // reaches the list through this.
    connect(MarcarCanalesBtn, &QPushButton::clicked, this, [=, this] { marca(CanalesList, true); });
    connect(DesmarcarCanalesBtn, &QPushButton::clicked, this,
            [=, this] { marca(CanalesList, false); });
    connect(MarcarCentrosBtn, &QPushButton::clicked, this, [=, this] { marca(CentrosList, true); });
    connect(DesmarcarCentrosBtn, &QPushButton::clicked, this,
            [=, this] { marca(CentrosList, false); });
    connect(CalInicioBtn, &QToolButton::clicked, this, [this] { CalendarioClick(true); });
    connect(CalFinBtn, &QToolButton::clicked, this, [this] { CalendarioClick(false); });
    // Enter in a date field opens the calendar, as the field does not accept typing.
    connect(FechaInicioEdit, &QLineEdit::returnPressed, this, [this] { CalendarioClick(true); });
    connect(FechaFinEdit, &QLineEdit::returnPressed, this, [this] { CalendarioClick(false); });
    connect(EstructuraBtn, &QPushButton::clicked, this, &TFichaGenerarPresup::EstructuraClick);
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaGenerarPresup::OKClick);
    connect(FrameBtnAceptarCancelar1->BtnCancelar, &QPushButton::clicked, this,
            &TFichaGenerarPresup::CancelClick);
}

TFichaGenerarPresup::~TFichaGenerarPresup() {
    // Gives back the setting that FormShow switched off. The pointer is tested because the data
    // module may already be gone when the window is destroyed.
    if (FichaPresupuestoMD) md().CalculaLineas = calculaba_;
}

void TFichaGenerarPresup::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Accepted and not passed on, so neither the base class nor a parent widget acts on
        // Escape.
        e->accept();
        return;
    }
    TMiForm::keyPressEvent(e);
}

void TFichaGenerarPresup::closeEvent(QCloseEvent* e) {
    // Takes back a budget still being created when the window is closed by other means than the
    // cancel button. After a cancel, clave_ is null and the second call does nothing.
    CancelClick();
    TMiForm::closeEvent(e);
}

void TFichaGenerarPresup::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // The loading runs once. A second run, after hiding and showing, would reset the dates and
    // check marks and would store the already disabled CalculaLineas in calculaba_, losing the
    // original value.
    if (mostrado_) return;
    mostrado_ = true;
    FormShow();
}

void TFichaGenerarPresup::FormShow() {
    TFichaModuloDatos::CursorEspera();
    // The destructor brings the normal cursor back on each way out, including the early return for
    // an empty dataset and exceptions.
    struct Normal {
        ~Normal() { TFichaModuloDatos::CursorNormal(); }
    } normal;
    // Line calculation stays off while this window is open. The former value serves twice:
    // EstructuraClick puts it back while the editor runs, and the destructor restores it for good.
    calculaba_ = md().CalculaLineas;
    md().CalculaLineas = false;
    AbreSiCerrado(md().TipoPresupCDS);
    ClientDataSet& p = md().PresupuestoCDS;
    AbreSiCerrado(p);
    // Identifies the budget this window works on, whatever row becomes current later. It is null
    // when there are no budgets.
    clave_ = p.IsEmpty() ? Value() : p["ID_PRESUPUESTO"].AsValue();

    // Dates: the budget's when it has them, else today and the year's closing date.
    const QString formato = QStringLiteral("dd/MM/yyyy");
    auto texto = [&](const Value& v) {
        const DateTime d = v.asDateTime();
        return QDate(d.year, d.month, d.day).toString(formato);
    };
    // The budget's dates are used when both are present; if one is missing, both are replaced.
    // With today at 10/05/2024 and no closing date, the fields show 10/05/2024 and 31/12/2024.
    if (!Creando && !p.IsEmpty() && !p["FECHA_INI"].IsNull() && !p["FECHA_FIN"].IsNull()) {
        FechaInicioEdit->setText(texto(p["FECHA_INI"].AsValue()));
        FechaFinEdit->setText(texto(p["FECHA_FIN"].AsValue()));
    } else {
        const DateTime hoy = md().FechaHoy ? md().FechaHoy() : util::Hoy();
        FechaInicioEdit->setText(QDate(hoy.year, hoy.month, hoy.day).toString(formato));
        ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
        if (ej.Active() && !ej.IsEmpty() && !ej["FECHA_CIERRE"].IsNull())
            FechaFinEdit->setText(texto(ej["FECHA_CIERRE"].AsValue()));
        else
            FechaFinEdit->setText(QDate(hoy.year, 12, 31).toString(formato));
    }

    // The user's channels and the company's centres, checked as the budget names them.
    CanalesList->clear();
    CentrosList->clear();
    ClientDataSet& canales = FichaModuloDatos->CanalCDS;
    AbreSiCerrado(canales);
    for (int i = 0; i < int(canales.VisibleRows().size()); ++i) {
        const Value v = canales.ValueAt(i, canales["ID_CANAL"]);
        // A channel is identified by its number, which is also its visible text; ListaCanales
        // reads it back from there.
        auto* it = new QListWidgetItem(QString::number(v.isNull() ? 0 : v.asInt()), CanalesList);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // An explicit state is needed for the box to appear: a list item without one shows no
        // check box.
        it->setCheckState(Qt::Unchecked);
    }
    ClientDataSet& centros = FichaModuloDatos->CentroCDS;
    AbreSiCerrado(centros);
    for (int i = 0; i < int(centros.VisibleRows().size()); ++i) {
        const Value t = centros.ValueAt(i, centros["TITULO"]);
        const Value id = centros.ValueAt(i, centros["ID_CENTRO"]);
        auto* it = new QListWidgetItem(QString::fromStdString(t.isNull() ? "" : t.asString()),
                                       CentrosList);
        // Centres show their title, so the key travels in the item's data, where both the marking
        // below and ListaCentros look for it.
        it->setData(Qt::UserRole, id.isNull() ? 0 : int(id.asInt()));
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    if (p.IsEmpty()) return;
    // Checks the entries named by a stored list and returns false at the first number without one.
    // With channels 1 and 2 on offer and a list naming 1 and 7, entry 1 is checked, 7 is not found
    // and the result is false.
    auto marca = [](QListWidget* l, const std::string& lista, bool porClave) {
        // A piece that is no whole number names no entry.
        const auto numeros = presupuestos::LeeLista(lista);
        if (!numeros) return false;
        for (int n : *numeros) {
            bool hallado = false;
            for (int i = 0; i < l->count() && !hallado; ++i) {
                QListWidgetItem* it = l->item(i);
                const bool igual = porClave ? it->data(Qt::UserRole).toInt() == n
                                            : it->text() == QString::number(n);
                if (igual) {
                    it->setCheckState(Qt::Checked);
                    hallado = true;
                }
            }
            if (!hallado) return false;
        }
        return true;
    };
    auto lista = [&p](const char* c) { return p[c].IsNull() ? std::string() : p[c].AsString(); };
    if (!marca(CanalesList, lista("LISTA_CANALES"), false) ||
        !marca(CentrosList, lista("LISTA_CENTROS"), true)) {
        MuestraMensaje(u("El Usuario que creó este presupuesto tiene más privilegios que el "
                         "usuario actual. Cancele el Presupuesto y seleccione otro."),
                       windowTitle(), IDI_ERROR);
        // Accepting rewrites both stored lists from the check boxes, so it would drop the channels
        // or centres this user cannot see. Cancelling remains possible.
        FrameBtnAceptarCancelar1->BtnAceptar->setEnabled(false);
        EstructuraBtn->setEnabled(false);
    }
}

QString TFichaGenerarPresup::ListaCanales() const {
    std::vector<std::string> l;
    for (int i = 0; i < CanalesList->count(); ++i)
        if (CanalesList->item(i)->checkState() == Qt::Checked)
            l.push_back(CanalesList->item(i)->text().toStdString());
    return QString::fromStdString(presupuestos::UneLista(l));
}

// Returns keys, not titles, in the same form that FormShow reads back from LISTA_CENTROS.
QString TFichaGenerarPresup::ListaCentros() const {
    std::vector<std::string> l;
    for (int i = 0; i < CentrosList->count(); ++i)
        if (CentrosList->item(i)->checkState() == Qt::Checked)
            l.push_back(std::to_string(CentrosList->item(i)->data(Qt::UserRole).toInt()));
    return QString::fromStdString(presupuestos::UneLista(l));
}

void TFichaGenerarPresup::CalendarioClick(bool inicio) {
    QLineEdit* e = inicio ? FechaInicioEdit : FechaFinEdit;
    // The calendar starts on the date in the field, or on today when the text is no valid date.
    // The dialog changes d in place, and on cancel the field keeps its text.
    QDate d = QDate::fromString(e->text(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::currentDate();
    if (!PideFechaCalendario) return;
    if (!PideFechaCalendario(this,
                             inicio ? u("VALMO -- Fecha de Presupuesto Inicial")
                                    : u("VALMO -- Fecha de Presupuesto Final"),
                             d))
        return;
    e->setText(d.toString(QStringLiteral("dd/MM/yyyy")));
    e->selectAll();
}

void TFichaGenerarPresup::OKClick() {
    AnulaCierre(this);
    ClientDataSet& p = md().PresupuestoCDS;
    const std::string canales = ListaCanales().toStdString();
    const std::string centros = ListaCentros().toStdString();
    if (FechaInicioEdit->text().isEmpty() || FechaFinEdit->text().isEmpty()) {
        done(1);
        return;
    }
    // The current row may have moved since the window opened, for instance through the structure
    // editor, so the budget is found again by its key. If it is gone, nothing is written.
    if (p.IsEmpty() || (!clave_.isNull() && !p.Locate("ID_PRESUPUESTO", clave_))) return;
    Value ini, fin;
    try {
        ini = Value(util::TextoAFecha(FechaInicioEdit->text().toStdString()));
        fin = Value(util::TextoAFecha(FechaFinEdit->text().toStdString()));
    } catch (const std::invalid_argument&) {
        return;
    }
    ClientDataSet& te = md().TipoEpigrafeCDS;
    if (Creando) {
        // A template path may hold 70 characters, a line's 40: cut short, two headings would
        // share a path.
        AbreSiCerrado(te);
        for (int i = 0; i < int(te.VisibleRows().size()); ++i) {
            const Value v = te.ValueAt(i, te["NIVEL_EPIGRAFE"]);
            // Runs before the budget is edited, so a refusal leaves nothing to undo. The length is
            // taken in characters of the decoded text, where an accented letter counts once and
            // not as its two UTF-8 bytes: 40 passes, 41 is refused.
            if (v.isNull() || QString::fromStdString(v.asString()).size() <= 40) continue;
            MuestraMensaje(u("Ha habido algún error al almacenar el Presupuesto. \n\r\n\r "
                             "Compruebe de nuevo los epígrafes."),
                           windowTitle(), IDI_ERROR);
            return;
        }
    }
    try {
        // Typing in the bound fields may already have put the row in edit state; then it is
        // carried on, not started again.
        if (p.State() == data::DataSetState::Browse) p.Edit();
        // The end first when it moves later, so that neither date check sees a crossing.
        p["FECHA_INI"].Clear();
        p["FECHA_FIN"].SetValue(fin);
        p["FECHA_INI"].SetValue(ini);
        p["LISTA_CENTROS"].SetAsString(centros);
        p["LISTA_CANALES"].SetAsString(canales);
        ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
        // The currency comes from the current financial year; without one, the budget keeps the
        // value it has.
        if (ej.Active() && !ej.IsEmpty()) p["MONEDA"].SetValue(ej["ID_MONEDA"].AsValue());
        p.Post();
    } catch (const data::EAbort&) {
        // A rejected field or post ends here: the row leaves edit state with its former values and
        // the window's work stops.
        if (p.State() != data::DataSetState::Browse) p.Cancel();
        return;
    }
    if (!Creando) {
        // For an existing budget the header alone is saved; its lines are left as they are. The
        // window finishes only if the save succeeds.
        if (FichaModuloDatos->GuardaCambios(this, {&p})) done(1);
        return;
    }
    // The template's headings become the budget's lines.
    ClientDataSet& l = md().EpigrafeCDS;
    AbreSiCerrado(l);
    // Keeps bound controls from following each appended row. Both datasets are enabled again
    // before the result is tested, so a failed save does not leave them disabled.
    p.DisableControls();
    l.DisableControls();
    for (int i = 0; i < int(te.VisibleRows().size()); ++i) {
        l.Append();
        // The line takes its budget and company from the header and the rest from the template
        // row; the template's NIVEL_EPIGRAFE becomes the line's NIVEL, which is why the length was
        // checked above.
        l["ID_PRESUPUESTO"].SetValue(p["ID_PRESUPUESTO"].AsValue());
        l["ID_EMPRESA"].SetValue(p["ID_EMPRESA"].AsValue());
        l["EPIGRAFE"].SetValue(te.ValueAt(i, te["EPIGRAFE"]));
        l["NIVEL"].SetValue(te.ValueAt(i, te["NIVEL_EPIGRAFE"]));
        l["CTA_CONTABLE"].SetValue(te.ValueAt(i, te["CTA_CONTABLE"]));
        l.Post();
    }
    // Header and lines are saved in one call, header first, and its single result decides whether
    // the creation is finished.
    const bool ok = FichaModuloDatos->GuardaCambios(this, {&p, &l});
    if (ok) p.Locate("ID_PRESUPUESTO", clave_);
    l.EnableControls();
    p.EnableControls();
    if (!ok) return;
    Creando = false; // stored: closing no longer takes it back
    done(1);
}

// Deletes the budget under creation, whose row existed before the window opened. For an existing
// budget it does nothing, and neither does it after a successful creation, when OKClick has set
// Creando to false.
void TFichaGenerarPresup::CancelClick() {
    ClientDataSet& p = md().PresupuestoCDS;
    if (Creando && !clave_.isNull() && p.Active()) {
        // Open edits and pending changes are discarded first, so that the save below carries the
        // deletion and nothing else.
        if (p.State() != data::DataSetState::Browse) p.Cancel();
        p.CancelUpdates();
        if (p.Locate("ID_PRESUPUESTO", clave_)) {
            p.Delete();
            // If the deletion cannot be stored it is withdrawn locally, so that it does not linger
            // as a pending change for a later save.
            if (!FichaModuloDatos->GuardaCambios(this, {&p})) p.CancelUpdates();
        }
        // Marks the budget as dealt with: the cancel button and the closing of the window both
        // come through here.
        clave_ = Value();
    }
}

void TFichaGenerarPresup::EstructuraClick() {
    ClientDataSet& p = md().PresupuestoCDS;
    if (p.IsEmpty()) return;
    // State for the editor, set before it opens: the budget's own name as root, budget mode
    // instead of template mode, and a structure that already exists.
    md().NombreRaiz = QString::fromStdString(p["PRESUPUESTO"].AsString());
    md().ModoPlantillas = false;
    md().EstructuraExistente = true;
    ClientDataSet& l = md().EpigrafeCDS;
    const bool calcula = md().CalculaLineas;
    // Must precede the opening of the lines, so that they are loaded with the calculation setting
    // in force before this window switched it off.
    md().CalculaLineas = calculaba_;
    AbreSiCerrado(l);
    if (AbreEditor)
        AbreEditor(this);
    else
        AbreEditorPresupuesto(this);
    // Closed once the editor is done, so the next use opens the lines anew under the setting
    // restored below.
    l.Close();
    md().CalculaLineas = calcula;
}

} // namespace valmo
