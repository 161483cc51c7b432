/*
 * Lets the user browse the rental units and mark them, working directly on the store's FincaCDS
 * instead of a copy. Showing the window lifts the dataset's filter, and closing it completes a
 * pending edit and has the units filtered again unless the store is showing them all. Marks are
 * written to SELECCIONADO row by row, so they are still there for the caller after the window
 * closes. The cursor is shared too: moving here moves it for the other users of the dataset.
 */
#include "client/rentals/FichaListaFincaInm.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DataSetModel.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {
// Reads the global store at each call, so the store must be created before this window.
data::ClientDataSet& fincas() {
    return FichaInmobiliariaMD->FincaCDS;
}
} // namespace

TFichaListaFincaInm::TFichaListaFincaInm(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(QString::fromUtf8("VALMO® (Gestión de Elementos Individuales)"));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameMarcas1 = new TFrameMarcas(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameMarcas1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);
    Grid = new data::DBGrid(this);
    Grid->setDataSet(&fincas());
    Grid->model()->setColumns({{"SELECCIONADO", "S", true},
                               {"ID_FINCA", "Id.", true},
                               {"ENTIDAD", "Entidad", true},
                               {"DIRECCION", QString::fromUtf8("Dirección"), true},
                               {"TIPO_FINCA", "Tipo Elemento", true},
                               {"LuTipoConstruccion", QString::fromUtf8("Tipo Construcción"), true},
                               {"BASE_IMPONIBLE", "Base Imponible", true},
                               {"ESTADO_FINCA", "Estado", true}});
    Grid->model()->setMarkField("SELECCIONADO");
    Grid->model()->sortByTitle = false;
    // A row added from the grid would become a stored unit at once, because FincaCDS saves on
    // insert.
    Grid->addsRows = false;
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Without this, eventFilter below would not see the grid's key presses.
    Grid->installEventFilter(this);
    raiz->addWidget(Grid);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    raiz->addWidget(FrameBtnAceptarCancelar1);

    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::PrimeroBtnClick);
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::AnteriorBtnClick);
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::SiguienteBtnClick);
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::UltimoBtnClick);
    connect(FrameMarcas1->MarcarBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::MarcarSelecBtnClick);
    connect(FrameMarcas1->InvertirBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::InvertirBtnClick);
    connect(FrameMarcas1->DesmarcarBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::DesmarcarSelecBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaFincaInm::SalirBtnClick);
    resize(760, 480);
}

void TFichaListaFincaInm::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaListaFincaInm::FormShow() {
    data::ClientDataSet& f = fincas();
    if (!f.Active()) f.Open();
    // Lifts the restriction to one lease, so units of other leases can be picked too.
    f.SetFiltered(false);
}

// The flag makes the restoring work run once, even if done is called again.
void TFichaListaFincaInm::FormClose() {
    if (cerrado_) return;
    cerrado_ = true;
    data::ClientDataSet& f = fincas();
    // Completes an edit still open before the filter changes the visible rows.
    if (f.Active()) f.CheckBrowseMode();
    if (!FichaInmobiliariaMD->MostrarTodasFincas) FichaInmobiliariaMD->FiltraFincas();
}

// Both accepting and cancelling pass through here, so the filter is put back before the dialog
// ends, whatever the result.
void TFichaListaFincaInm::done(int r) {
    FormClose();
    TMiForm::done(r);
}

void TFichaListaFincaInm::PrimeroBtnClick() {
    fincas().First();
}
void TFichaListaFincaInm::AnteriorBtnClick() {
    fincas().Prior();
}
void TFichaListaFincaInm::SiguienteBtnClick() {
    fincas().Next();
}
void TFichaListaFincaInm::UltimoBtnClick() {
    fincas().Last();
}

// Walks the whole dataset and returns to the starting row. The store sorts units by company,
// development and unit, so posting a mark doesn't move the row and the walk meets each one once.
void TFichaListaFincaInm::marca(int como) {
    data::ClientDataSet& f = fincas();
    if (!f.Active() || f.IsEmpty()) return;
    TFichaModuloDatos::CursorEspera();
    const int donde = f.RecNo();
    // Keeps the grid from following the cursor through each row of the walk.
    f.DisableControls();
    try {
        for (f.First(); !f.Eof(); f.Next()) {
            const bool marcada = f["SELECCIONADO"].AsString() == "S";
            // A row with 'S' becomes 'N' for -1, stays 'S' for 1 and becomes 'N' for 0. Any other
            // content, null included, counts as unmarked, so -1 turns it into 'S'.
            const bool nueva = como < 0 ? !marcada : como == 1;
            f.Edit();
            f["SELECCIONADO"].SetValue(Value(nueva ? "S" : "N"));
            f.Post();
        }
    } catch (...) {
        // A failed post must not leave the grid frozen or the wait cursor showing, so both are
        // restored before the error goes on.
        f.EnableControls();
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    f.EnableControls();
    f.SetRecNo(donde);
    TFichaModuloDatos::CursorNormal();
}

void TFichaListaFincaInm::MarcarSelecBtnClick() {
    marca(1);
}
void TFichaListaFincaInm::DesmarcarSelecBtnClick() {
    marca(0);
}
void TFichaListaFincaInm::InvertirBtnClick() {
    marca(-1);
}

// Leaves with the cancel result, but the marks already posted stay in the dataset.
void TFichaListaFincaInm::SalirBtnClick() {
    done(mrCancel);
}

// Units are never deleted from the picker.
bool TFichaListaFincaInm::eventFilter(QObject* o, QEvent* e) {
    // Returning true ends the event here, so the grid doesn't receive the Delete key. Other keys
    // go on as usual.
    if (o == Grid && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete)
        return true;
    return TMiForm::eventFilter(o, e);
}

} // namespace valmo
