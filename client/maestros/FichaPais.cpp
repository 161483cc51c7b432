/*
 * Edits the country list through a grid and three bound controls that all work on one dataset held
 * by the data module, so they follow the same current row. The constructor only binds and
 * connects; FormShow opens the dataset and has to run before there are rows to show. New, delete
 * and field edits stay pending in the dataset until the apply button hands it to GuardaCambios, or
 * undo drops them. Leaving passes through done, which can refuse to close and otherwise closes the
 * dataset.
 */
#include "client/maestros/FichaPais.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaBusqueda.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace valmo {

namespace {
// The data module must exist before this form is built, since the constructor already binds its
// controls to this dataset. It belongs to the module, not to the form.
data::ClientDataSet& paises() {
    return FichaModuloDatos->PaisCDS;
}
} // namespace

TFichaPais::TFichaPais(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(QString::fromUtf8("VALMO® ") + "Mantenimiento de Paises");
    data::ClientDataSet& ds = paises();
    auto* raiz = new QVBoxLayout(this);
    auto* botones = new QHBoxLayout;
    FrameCursores = new TFrameCursores(this);
    FrameCursores->Enlaza(ds, nullptr);
    FrameMasMenos = new TFrameMasMenos(this);
    FrameActDes = new TFrameActDes(this);
    FrameBuscar = new TFrameBtnBuscar(this);
    FrameInforme = new TFrameBtnInforme(this);
    FrameSalir = new TFrameSalir(this);
    for (QWidget* w : std::initializer_list<QWidget*>{FrameCursores, FrameMasMenos, FrameActDes,
                                                      FrameBuscar, FrameInforme})
        botones->addWidget(w);
    botones->addStretch();
    botones->addWidget(FrameSalir);
    raiz->addLayout(botones);

    Rejilla = new data::DBGrid(this);
    Rejilla->setDataSet(&ds);
    Rejilla->model()->setColumns({{"ID_PAIS", QString::fromUtf8("Id. País"), true},
                                  {"COD_PAIS", QString::fromUtf8("Código"), true},
                                  {"DESCRIPCION", "Nombre", true},
                                  {"INTRACOMUNITARIO", "Intracomunitario", true}});
    // The grid is for choosing a row; changes are typed in the fields below it.
    Rejilla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    raiz->addWidget(Rejilla);

    auto* f = new QFormLayout;
    NombreEdit = new data::DBEdit(this);
    NombreEdit->setDataSource(&ds, "DESCRIPCION");
    CodigoEdit = new data::DBEdit(this);
    CodigoEdit->setDataSource(&ds, "COD_PAIS");
    IntracomunitarioCheck = new data::DBCheckBox("Intracomunitario", this);
    IntracomunitarioCheck->ValueChecked = "1";
    IntracomunitarioCheck->ValueUnchecked = "0";
    IntracomunitarioCheck->setDataSource(&ds, "INTRACOMUNITARIO");
    f->addRow("Nombre:", NombreEdit);
    f->addRow(QString::fromUtf8("Código:"), CodigoEdit);
    f->addRow(IntracomunitarioCheck);
    raiz->addLayout(f);

    connect(FrameMasMenos->NuevoBtn, &QToolButton::clicked, this, &TFichaPais::NuevoBtnClick);
    connect(FrameMasMenos->SpeedButton1, &QToolButton::clicked, this, &TFichaPais::BorrarBtnClick);
    connect(FrameActDes->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaPais::AplicarCambiosBtnClick);
    connect(FrameActDes->DeshacerBtn, &QToolButton::clicked, this, &TFichaPais::DeshacerBtnClick);
    connect(FrameBuscar->BuscarBtn, &QToolButton::clicked, this, &TFichaPais::BuscarBtnClick);
    // The report button does nothing.
    connect(FrameSalir->SalirBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
    auto* ctrlB = new QShortcut(QKeySequence("Ctrl+B"), this);
    connect(ctrlB, &QShortcut::activated, this, &TFichaPais::BuscarBtnClick);
    resize(560, 480);
}

void TFichaPais::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        // A dataset that is already open is kept as it stands, with its pending changes.
        if (!paises().Active()) paises().Open();
    } catch (...) {
        // The wait cursor is put back on failure too, and the error still reaches the caller.
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

void TFichaPais::NuevoBtnClick() {
    paises().Append();
    NombreEdit->setFocus();
}

void TFichaPais::BorrarBtnClick() {
    data::ClientDataSet& ds = paises();
    if (ds.IsEmpty()) return;
    data::Field& id = ds["ID_PAIS"];
    // A row with a null, zero or negative id is left alone: 0 returns here, while 1 goes on to
    // Delete.
    if (id.IsNull() || id.AsInteger() <= 0) return;
    ds.Delete();
}

void TFichaPais::AplicarCambiosBtnClick() {
    // One transaction: a refused row keeps the whole save pending.
    FichaModuloDatos->GuardaCambios(this, {&paises()});
}

void TFichaPais::DeshacerBtnClick() {
    data::ClientDataSet& ds = paises();
    // The row being edited is abandoned first, then CancelUpdates reverts the changes already
    // posted.
    if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    ds.CancelUpdates();
}

void TFichaPais::BuscarBtnClick() {
    TFichaBusqueda::instancia()->BuscaEnLista(paises(), "ID_Pais", "DESCRIPCION");
}

// A refusal from PermiteSalir returns before anything is discarded or closed, so the form stays up
// with its changes. Once leaving is allowed, HabiaCambios decides whether pending changes are
// undone, which must happen while the dataset is still open.
void TFichaPais::done(int r) {
    data::ClientDataSet& ds = paises();
    if (ds.Active()) ds.CheckBrowseMode();
    if (!FichaModuloDatos->PermiteSalir(1, {&ds})) return;
    if (FichaModuloDatos->HabiaCambios) DeshacerBtnClick();
    ds.Close();
    TMiForm::done(r);
}

} // namespace valmo
