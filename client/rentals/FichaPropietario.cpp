/*
 * Edits the owners of rental units through fields and a read-only list that share the store's
 * PropietarioCDS, so choosing a row in the list changes the owner shown in the fields. Moving
 * completes a pending edit first. A new owner is stored at once by the store's own handlers, while
 * other changes wait for the apply button. Every way out that ends in done asks about pending
 * changes, and can be refused.
 */
#include "client/rentals/FichaPropietario.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace valmo {

namespace {
// The dataset belongs to the store and is shared with the unit lookups, so this window opens it
// when needed but doesn't close it.
data::ClientDataSet& propietarios() {
    return FichaInmobiliariaMD->PropietarioCDS;
}
} // namespace

TFichaPropietario::TFichaPropietario(QWidget* parent) : TMiForm(parent) {
    setWindowTitle(QString::fromUtf8("VALMO® Gestión de Propietarios"));
    data::ClientDataSet& ds = propietarios();
    auto* raiz = new QVBoxLayout(this);
    auto* botones = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameMasMenos1 = new TFrameMasMenos(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    for (QWidget* w : std::initializer_list<QWidget*>{FrameCursores1, FrameMasMenos1, FrameActDes1})
        botones->addWidget(w);
    botones->addStretch();
    botones->addWidget(FrameSalir1);
    raiz->addLayout(botones);

    auto* f = new QFormLayout;
    // Builds one labelled edit bound to a field of the owners and returns it, so that the caller
    // can keep the pointer. The form is its parent and frees it.
    auto campo = [&](const char* etiqueta, const char* nombre) {
        auto* e = new data::DBEdit(this);
        e->setDataSource(&ds, nombre);
        f->addRow(QString::fromUtf8(etiqueta), e);
        return e;
    };
    // The key is assigned by the store and the database, so it can be seen but not typed.
    IdEdit = campo("Id.:", "ID_PROPIETARIO");
    IdEdit->setReadOnly(true);
    NombreEdit = campo("Nombre:", "NOMBRE");
    DomicilioEdit = campo("Domicilio:", "DIRECCION");
    CIFEdit = campo("C.I.F. :", "CIF");
    TelefonoEdit = campo("Teléfono:", "TELEFONO");
    ObservacionesMemo = new data::DBMemo(this);
    ObservacionesMemo->setDataSource(&ds, "OBSERVACIONES");
    ObservacionesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ObservacionesMemo->setMaximumHeight(90);
    f->addRow("Observ.:", ObservacionesMemo);
    raiz->addLayout(f);

    PropietarioGrid = new data::DBGrid(this);
    PropietarioGrid->setDataSet(&ds);
    PropietarioGrid->model()->setColumns({{"ID_PROPIETARIO", "Id. Propietario", true},
                                          {"NOMBRE", "Nombre", true},
                                          {"TELEFONO", QString::fromUtf8("Teléfono"), true}});
    // Editing is left to the fields above; the list serves to choose the current owner.
    PropietarioGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PropietarioGrid->horizontalHeader()->setStretchLastSection(true);
    raiz->addWidget(PropietarioGrid);

    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this,
            &TFichaPropietario::PrimerPropietarioBtnClick);
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this,
            &TFichaPropietario::PropietarioAnteriorBtnClick);
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this,
            &TFichaPropietario::SiguientePropietarioBtnClick);
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this,
            &TFichaPropietario::UltimoPropietarioBtnClick);
    connect(FrameMasMenos1->NuevoBtn, &QToolButton::clicked, this,
            &TFichaPropietario::AnniadirPropietarioBtnClick);
    connect(FrameMasMenos1->SpeedButton1, &QToolButton::clicked, this,
            &TFichaPropietario::EliminarPropietarioBtnClick);
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaPropietario::AplicarBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaPropietario::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &TFichaPropietario::SalirBtnClick);
    NombreEdit->setFocus();
    resize(560, 520);
}

void TFichaPropietario::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaPropietario::FormShow() {
    TFichaModuloDatos::CursorEspera();
    // The wait cursor is removed on both paths, as an opening that fails would otherwise leave it
    // showing.
    try {
        if (!propietarios().Active()) propietarios().Open();
    } catch (...) {
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
    NombreEdit->setFocus();
}

void TFichaPropietario::PrimerPropietarioBtnClick() {
    // Completes an open edit before moving, here and in the other three cursor buttons, so a
    // failure there shows up while the row is still current.
    propietarios().CheckBrowseMode();
    propietarios().First();
}

void TFichaPropietario::PropietarioAnteriorBtnClick() {
    propietarios().CheckBrowseMode();
    propietarios().Prior();
}

void TFichaPropietario::SiguientePropietarioBtnClick() {
    propietarios().CheckBrowseMode();
    propietarios().Next();
}

void TFichaPropietario::UltimoPropietarioBtnClick() {
    propietarios().CheckBrowseMode();
    propietarios().Last();
}

void TFichaPropietario::AnniadirPropietarioBtnClick() {
    // The store gives it the key -3 and stores it at once.
    propietarios().Append();
    NombreEdit->setFocus();
}

void TFichaPropietario::EliminarPropietarioBtnClick() {
    data::ClientDataSet& ds = propietarios();
    // Deleting needs a current row, so a closed or empty dataset is left alone.
    if (!ds.Active() || ds.IsEmpty()) return;
    // The deletion is one of the dataset's pending changes until it is applied, so
    // DeshacerBtnClick can still bring the owner back.
    ds.Delete();
}

void TFichaPropietario::AplicarBtnClick() {
    // The window goes along as the parent, and only the owners are saved, not the other datasets
    // of the store.
    FichaModuloDatos->GuardaCambios(this, {&propietarios()});
}

void TFichaPropietario::DeshacerBtnClick() {
    data::ClientDataSet& ds = propietarios();
    // The open edit is dropped first, then the changes posted but not yet applied. If a name was
    // posted and a telephone is being typed, Cancel drops the telephone and CancelUpdates restores
    // the name. An owner stored on insert is no longer pending, so this doesn't remove it.
    if (ds.State() != data::DataSetState::Browse) ds.Cancel();
    ds.CancelUpdates();
}

void TFichaPropietario::SalirBtnClick() {
    // Goes through done, so this button meets the same question about pending changes as the other
    // ways out.
    done(mrCancel);
}

void TFichaPropietario::done(int r) {
    data::ClientDataSet& ds = propietarios();
    // Completes the open edit first, so that the question below takes it into account too.
    if (ds.Active()) ds.CheckBrowseMode();
    // Returning without calling the base method keeps the window open with its changes.
    if (!FichaModuloDatos->PermiteSalir(1, {&ds})) return;
    // Runs only once leaving is allowed. Changes still flagged at that point are dropped, since
    // the shared dataset stays open and would carry them into the next window.
    if (FichaModuloDatos->HabiaCambios) DeshacerBtnClick();
    TMiForm::done(r);
}

} // namespace valmo
