/*
 * Edits predefined journal entries and their lines, and offers a read-only list for picking one.
 * Both windows work on AsientoPredefCDS in the shared data module, so the row they leave current
 * there is what the rest of the program sees as chosen. In the editor, a data link reports cursor
 * moves to CodAsientoEditChange, which sets AsientoPredefActual and refilters ApuntePredefCDS to
 * the lines of the current template. The buttons and menu actions then edit those two datasets,
 * and GuardaCambios or CancelUpdates settles both together. The data module must exist before
 * either window is built.
 */
#include "client/ledger/FichaAsientoPredefinido.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ledger/DelegadoCuenta.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QVBoxLayout>

namespace valmo {

namespace {
QString u(const char* s) {
    return QString::fromUtf8(s);
}
TFichaContabilidadMD& md() {
    return *FichaContabilidadMD;
}
// Watches the template dataset for moves to another template.
class SigueCursor : public data::DataLink {
public:
    // The callback runs inside the dataset's own notification, so it has to tolerate repeated
    // calls for a row that has not changed; CodAsientoEditChange does this by comparing against
    // sigue_.
    explicit SigueCursor(std::function<void()> f) : f_(std::move(f)) {}
    void dataEvent(data::DataEvent ev, data::Field*) override {
        if (ev == data::DataEvent::Scroll || ev == data::DataEvent::DataSetChange ||
            ev == data::DataEvent::Active)
            f_();
    }

private:
    std::function<void()> f_;
};
} // namespace

TFichaAsientoPredefinido::TFichaAsientoPredefinido(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaAsientoPredefinido");
    setWindowTitle(u("VALMO® ") + u("Gestión de Asientos Predefinidos"));
    auto* root = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    root->setMenuBar(menu);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    IrABtn = NuevoBotonRapido(this, "IrABtn", "Ir A ...", {}, "Ir A ...");
    EliminarBtn = NuevoBotonRapido(this, "EliminarBtn", "Eliminar Asiento", {}, "X");
    FrameNewActDes1 = new TFrameNewActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(IrABtn);
    barra->addWidget(FrameNewActDes1);
    barra->addWidget(EliminarBtn);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    data::ClientDataSet& p = md().AsientoPredefCDS;
    auto* form = new QFormLayout;
    CodAsientoEdit = new data::DBEdit(this);
    CodAsientoEdit->setObjectName("CodAsientoEdit");
    DescripcionEdit = new data::DBEdit(this);
    DescripcionEdit->setObjectName("DescripcionEdit");
    IdAsientoEdit = new data::DBEdit(this);
    IdAsientoEdit->setObjectName("IdAsientoEdit");
    IdAsientoEdit->setReadOnly(true);
    CodAsientoEdit->setDataSource(&p, "COD_TIPOASIENTO");
    DescripcionEdit->setDataSource(&p, "DESCRIPCION");
    IdAsientoEdit->setDataSource(&p, "ID_ASIENTO");
    form->addRow(u("Código de Asiento:"), CodAsientoEdit);
    form->addRow(u("Descripción:"), DescripcionEdit);
    form->addRow("Id. Asiento:", IdAsientoEdit);
    root->addLayout(form);

    PanelGrid = new QFrame(this);
    PanelGrid->setObjectName("PanelGrid");
    auto* lp = new QVBoxLayout(PanelGrid);
    CuentaBtn = NuevoBotonRapido(PanelGrid, "CuentaBtn", "Plan General Contable", {}, "...");
    lp->addWidget(CuentaBtn, 0, Qt::AlignLeft);
    Grid = new data::DBGrid(PanelGrid);
    Grid->setObjectName("Grid");
    Grid->model()->sortByTitle = false;
    Grid->setDataSet(&md().ApuntePredefCDS);
    Grid->model()->setColumns({{"CUENTA_CONTABLE", "Subcuenta"},
                               {"CONCEPTO", "Concepto"},
                               {"SALDO_DEBE", "Debe"},
                               {"SALDO_HABER", "Haber"}});
    // Column 0 is CUENTA_CONTABLE in the list above, so reordering the columns means changing this
    // index too. The view does not take ownership of a delegate; passing Grid as its parent is
    // what gets it freed.
    Grid->setItemDelegateForColumn(
        0, new TDelegadoCuenta([this](const QString& t) { CuentaSalida(t); }, Grid));
    lp->addWidget(Grid);
    root->addWidget(PanelGrid);
    resize(720, 460);

    auto* opciones = menu->addMenu("&Opciones");
    // Each action runs the same slot as the matching button, so the shortcuts and the buttons
    // cannot drift apart.
    auto accion = [&](const QString& t, const char* k, auto fn) {
        QAction* a = opciones->addAction(t);
        a->setShortcut(QKeySequence(k));
        connect(a, &QAction::triggered, this, fn);
    };
    accion("&Nuevo Asiento", "Ctrl+N", &TFichaAsientoPredefinido::NuevoBtnClick);
    accion("&Guardar Cambios", "Ctrl+G", &TFichaAsientoPredefinido::AplicarCambiosBtnClick);
    accion("&Deshacer", "Ctrl+D", &TFichaAsientoPredefinido::DeshacerBtnClick);
    accion("&Eliminar Asiento", "Ctrl+E", &TFichaAsientoPredefinido::EliminarBtnClick);
    connect(menu->addAction("Acerca de VALMO"), &QAction::triggered, this,
            [] { TFichaAcercaDe::instancia()->exec(); });

    FrameCursores1->Enlaza(p, {});
    connect(IrABtn, &QToolButton::clicked, this, &TFichaAsientoPredefinido::IrABtnClick);
    connect(EliminarBtn, &QToolButton::clicked, this, &TFichaAsientoPredefinido::EliminarBtnClick);
    connect(FrameNewActDes1->NuevoBtn, &QToolButton::clicked, this,
            &TFichaAsientoPredefinido::NuevoBtnClick);
    connect(FrameNewActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaAsientoPredefinido::AplicarCambiosBtnClick);
    connect(FrameNewActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaAsientoPredefinido::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
    connect(CuentaBtn, &QToolButton::clicked, this, &TFichaAsientoPredefinido::CuentaBtnClick);

    // The link is a plain object, not a QObject child, so its lifetime is handled by hand. It is
    // taken off the dataset before being deleted, or the dataset would keep a dangling pointer.
    // The test on FichaContabilidadMD covers the data module having gone first at shutdown. The
    // lambda captures just the pointer because by the time destroyed is emitted the members of
    // this class no longer exist.
    auto* sigue = new SigueCursor([this] { CodAsientoEditChange(); });
    p.AddDataLink(sigue);
    connect(this, &QObject::destroyed, [sigue] {
        if (FichaContabilidadMD) FichaContabilidadMD->AsientoPredefCDS.RemoveDataLink(sigue);
        delete sigue;
    });
    // The dataset may already be open and standing on a row, so the first lock and filter are
    // applied here without waiting for an event.
    CodAsientoEditChange();
}

// Runs on every reported move and change of the header dataset. The locks are worked out each
// time, while the lines are refiltered just when the template differs from the last one seen.
void TFichaAsientoPredefinido::CodAsientoEditChange() {
    data::ClientDataSet& p = md().AsientoPredefCDS;
    if (!p.Active()) return;
    // The id is stored plus one so that 0 can stand for an empty dataset: template 7 gives 8, and
    // a template with id 0 would give 1.
    const std::uint64_t id = p.IsEmpty() ? 0 : std::uint64_t(p["ID_ASIENTO"].AsInteger()) + 1;
    const QString codigo =
        p.IsEmpty() ? QString() : QString::fromStdString(p["COD_TIPOASIENTO"].AsString());
    // The comparison is exact and case-sensitive: "Ape" locks the code and description and hides
    // the lines, "ape" does not. It comes before the sigue_ test so that a changed code on the
    // same template is noticed.
    const bool reservado = QStringList{"Ape", "Cie", "VEx", "PyG"}.contains(codigo);
    CodAsientoEdit->setReadOnly(reservado);
    DescripcionEdit->setReadOnly(reservado);
    PanelGrid->setVisible(!reservado);
    if (id == sigue_) return;
    sigue_ = id;
    data::ClientDataSet& l = md().ApuntePredefCDS;
    if (!l.Active()) return;
    // The filter is off while AsientoPredefActual changes, and switching it back on makes the
    // lines be selected again for the new id. Changing the value alone would leave the old
    // selection on screen.
    l.SetFiltered(false);
    md().AsientoPredefActual = p.IsEmpty() ? Value() : p["ID_ASIENTO"].AsValue();
    l.SetFiltered(true);
}

void TFichaAsientoPredefinido::NuevoBtnClick() {
    md().AsientoPredefCDS.Insert();
    CodAsientoEdit->setFocus();
}

void TFichaAsientoPredefinido::EliminarBtnClick() {
    data::ClientDataSet& p = md().AsientoPredefCDS;
    data::ClientDataSet& l = md().ApuntePredefCDS;
    if (p.IsEmpty()) return;
    try {
        // Templates with ids up to 4 cannot be deleted: 4 stops here, 5 goes on. Abort raises
        // EAbort, which is caught below, so the refusal is silent, as is an abort raised by the
        // deletions themselves.
        if (p["ID_ASIENTO"].AsInteger() <= 4) data::Abort();
        // The lines go first, while the filter still limits them to this template. Deleting the
        // header changes the current row, and the link could then filter the lines to a
        // neighbouring template.
        while (!l.IsEmpty()) {
            l.First();
            l.Delete();
        }
        p.Delete();
    } catch (const data::EAbort&) {
    }
}

void TFichaAsientoPredefinido::CuentaBtnClick() {
    TFichaPGC* pgc = TFichaPGC::instancia();
    data::ClientDataSet& l = md().ApuntePredefCDS;
    if (!pgc) return;
    pgc->exec();
    // Leaving the chart of accounts with no account selected changes nothing.
    if (pgc->CuentaSeleccionada.isEmpty()) return;
    // A field can be written just in insert or edit state. With no lines, Insert creates one and
    // the state is no longer Browse, so Edit is skipped; a line already being edited is left in
    // its state.
    if (l.IsEmpty()) l.Insert();
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["CUENTA_CONTABLE"].SetAsString(pgc->CuentaSeleccionada.toStdString());
}

void TFichaAsientoPredefinido::CuentaSalida(const QString& texto) {
    data::ClientDataSet& l = md().ApuntePredefCDS;
    // Called by the delegate of the account column. Empty text leaves the stored account alone;
    // other text goes through RellenaCuentaPredef first, so the field receives its result and not
    // the raw typing.
    if (texto.isEmpty()) return;
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["CUENTA_CONTABLE"].SetAsString(RellenaCuentaPredef(texto).toStdString());
}

void TFichaAsientoPredefinido::AplicarCambiosBtnClick() {
    data::ClientDataSet& p = md().AsientoPredefCDS;
    // The id is copied before saving because the save may move the cursor. After a successful save
    // the same template is looked up again; an empty dataset or a row with a null id has nothing
    // to return to.
    const Value actual = p.IsEmpty() ? Value() : p["ID_ASIENTO"].AsValue();
    if (FichaModuloDatos->GuardaCambios(this, {&md().ApuntePredefCDS, &p}) && !actual.isNull())
        p.Locate("ID_ASIENTO", actual);
}

void TFichaAsientoPredefinido::DeshacerBtnClick() {
    for (data::ClientDataSet* ds : {&md().AsientoPredefCDS, &md().ApuntePredefCDS}) {
        ds->CancelUpdates();
        ds->Refresh();
    }
    // Undo usually ends on the same template, and CodAsientoEditChange would then return early: id
    // 7 matches the stored 8. Resetting to 0 forces the reloaded lines to be filtered again.
    sigue_ = 0;
    CodAsientoEditChange();
}

void TFichaAsientoPredefinido::IrABtnClick() {
    QString texto;
    if (!PideDato(u("Módulo de Contabilidad"), u("¿Código de Asiento Predefinido?"), texto)) return;
    if (texto.isEmpty()) return;
    bool ok = false;
    // The search is by ID_ASIENTO, not by the letter code: "12" is looked up, "Ape" gets the error
    // message. Cancelling or leaving the text empty ends quietly. A successful Locate moves the
    // cursor, and the link brings the lines along.
    const int id = texto.toInt(&ok);
    if (!ok) {
        MuestraMensaje(u("El Identificador del Asiento Predefinido ha de ser un NÚMERO, y no ") +
                           "\"" + texto + "\"",
                       windowTitle(), IDI_ERROR);
        return;
    }
    if (!md().AsientoPredefCDS.Locate("ID_ASIENTO", Value(id)))
        MuestraMensaje("Asiento Predefinido No Existente", windowTitle(), IDI_ERROR);
}

void TFichaAsientoPredefinido::done(int r) {
    // Closing the dialog also ends up here through reject, so this one check covers the exit
    // button and the window frame. When PermiteSalir refuses, returning without calling the base
    // keeps the window open. A window that is not visible is closed without asking.
    if (isVisible() &&
        !FichaModuloDatos->PermiteSalir(2, {&md().AsientoPredefCDS, &md().ApuntePredefCDS}))
        return;
    TMiForm::done(r);
}

// ---- picker

TFichaTipoAsiento::TFichaTipoAsiento(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaTipoAsiento");
    setWindowTitle(u("VALMO® ") + u("Mantenimiento de Tipos de Asiento"));
    auto* root = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameCursores1->PrimerBtn->setToolTip(u("Ir al Primer Código"));
    FrameCursores1->AnteriorBtn->setToolTip(u("Ir al Código Anterior"));
    FrameCursores1->SiguienteBtn->setToolTip(u("Ir al Código Siguiente"));
    FrameCursores1->UltimoBtn->setToolTip(u("Ir al Último Código"));
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->model()->sortByTitle = false;
    Grid->setDataSet(&md().AsientoPredefCDS);
    Grid->model()->setColumns(
        {{"COD_TIPOASIENTO", "Cod. Asiento", true}, {"DESCRIPCION", u("Descripción"), true}});
    Grid->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(Grid);
    resize(420, 360);
    FrameCursores1->Enlaza(md().AsientoPredefCDS, {});
    // Leaving by the button accepts just as a double click does; the result is the current row of
    // AsientoPredefCDS. An editor that still exists follows the moves made here, since its link
    // listens to the same dataset.
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::accept);
    connect(Grid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
}

void TFichaTipoAsiento::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // Drops the template id left by the editor each time the picker is shown.
    md().AsientoPredefActual = Value();
}

} // namespace valmo
