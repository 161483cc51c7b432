/*
 * Lists the developments of the invoice store's FraPromocionCDS and leaves the chosen one as the
 * current row of that dataset. The exit button and a double click both accept the window. FormShow
 * opens the dataset if it was closed and applies the filter that TipoLista asks for, so TipoLista
 * has to be set before the window is shown. The destructor undoes whichever of the two FormShow
 * did.
 */
#include "client/development/FichaListaPromocion.h"

#include "client/core/ModulosDatos.h"
#include "client/data/DataSetModel.h"
#include "client/ui/Frames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace valmo {

namespace {

data::ClientDataSet& promociones() {
    return FichaFacturacionMD->FraPromocionCDS;
}

} // namespace

TFichaListaPromocion::TFichaListaPromocion(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaListaPromocion");
    setWindowTitle(QString::fromUtf8("VALMO® Lista de Promociones."));
    auto* root = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    PromocionGrid = new data::DBGrid(this);
    PromocionGrid->setObjectName("PromocionGrid");
    PromocionGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PromocionGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    PromocionGrid->model()->sortByTitle = false;
    root->addWidget(PromocionGrid);
    resize(460, 360);

    data::ClientDataSet& ds = promociones();
    // The grid is bound while the dataset may still be closed; FormShow opens it later.
    PromocionGrid->setDataSet(&ds);
    PromocionGrid->model()->setColumns(
        {{"ID_PROMOCION", QStringLiteral("Id. Prom."), true}, {"NOMBRE", "Nombre", true}});
    PromocionGrid->horizontalHeader()->setStretchLastSection(true);
    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this, [&ds] { ds.First(); });
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this, [&ds] { ds.Prior(); });
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this, [&ds] { ds.Next(); });
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this, [&ds] { ds.Last(); });
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaPromocion::SalirBtnClick);
    connect(PromocionGrid, &QAbstractItemView::doubleClicked, this,
            &TFichaListaPromocion::SalirBtnClick);
}

// An invoice window may still use the developments (lookups, contracts): they stay open
// for it, without the picker's filter.
TFichaListaPromocion::~TFichaListaPromocion() {
    data::ClientDataSet& ds = promociones();
    // abrio_ tells who opened the dataset. If it was this window, closing it is enough.
    if (abrio_) {
        ds.Close();
    } else {
        ds.SetFiltered(false);
        ds.SetFilter("");
    }
    TipoLista.clear();
}

void TFichaListaPromocion::showEvent(QShowEvent* e) {
    // The data is opened and filtered before the base class handles the event.
    FormShow();
    TMiForm::showEvent(e);
}

void TFichaListaPromocion::FormShow() {
    data::ClientDataSet& ds = promociones();
    if (!ds.Active()) {
        ds.Open();
        // Set only on a real opening and never cleared, so a second show, which finds the dataset
        // open, does not lose the duty to close it.
        abrio_ = true;
    }
    // A filter left by an earlier user is dropped first, so a TipoLista other than PRO really
    // shows every row. With PRO, rows -1 and 0 go and row 1 stays.
    ds.SetFiltered(false);
    ds.SetFilter("");
    if (TipoLista == QStringLiteral("PRO")) ds.SetFilter("ID_PROMOCION > 0");
    ds.SetFiltered(true);
}

// No cancel: the row current when the picker closes is the choice.
void TFichaListaPromocion::SalirBtnClick() {
    accept();
}

} // namespace valmo
