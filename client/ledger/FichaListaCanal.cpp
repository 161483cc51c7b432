/*
 * Shows the channels in a read-only grid to browse, search, pick and print. The form and its
 * report work directly on the shared FichaModuloDatos->CanalCDS, with no copy, so the cursor
 * buttons, the search and the report all act on one current row. InformeBtnClick therefore
 * brackets the report with a save and a restore of that row. FichaModuloDatos must exist before
 * either class is constructed, since both constructors take the dataset from it.
 */
#include "client/ledger/FichaListaCanal.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaBusqueda.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/Frames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace valmo {

// The report keeps a raw pointer to the source held in fuente_, so an instance has to stay alive
// for as long as its Informe is being shown or printed.
TFichaInformeListaCanales::TFichaInformeListaCanales() {
    using report::BandType;
    data::ClientDataSet& ds = FichaModuloDatos->CanalCDS;
    fuente_ = std::make_unique<report::ClientDataSetSource>(ds);
    Informe.SetDataSource(fuente_.get());
    Informe.ReportTitle = QStringLiteral("LISTADO DE CANALES");
    Informe.Description << QStringLiteral("Listado de Canales");
    Informe.PrimeraPagina = FichaModuloDatos->PrimeraPagina;
    auto& cab = Informe.AddBand(BandType::PageHeader, 6);
    cab.AddDate(0, 0, 40, 5, QStringLiteral("dd/mm/yyyy hh:nn"));
    cab.AddPageNumber(150, 0, 40, 5).SetAlign(Qt::AlignRight);
    auto& titulo = Informe.AddBand(BandType::Title, 18);
    titulo.AddLabel(0, 0, 190, 8, QStringLiteral("LISTADO DE CANALES"))
        .SetFont("Arial", 14, true)
        .SetAlign(Qt::AlignHCenter);
    // The company name is read when the report is built, not when it is printed. With the company
    // dataset closed the label stays, but blank, because reading a field needs an open dataset.
    const QString empresa =
        FichaModuloDatos->EmpresaCDS.Active()
            ? QString::fromStdString(FichaModuloDatos->EmpresaCDS["NOMBRE"].AsString())
            : QString();
    titulo.AddLabel(0, 9, 190, 6, empresa).SetAlign(Qt::AlignHCenter);
    auto& col = Informe.AddBand(BandType::ColumnHeader, 7);
    col.AddLabel(0, 0, 25, 5, QStringLiteral("Id. Canal")).SetBold().SetAlign(Qt::AlignRight);
    col.AddLabel(30, 0, 160, 5, QString::fromUtf8("Descripción")).SetBold();
    col.AddLine(0, 6, 190);
    auto& det = Informe.AddBand(BandType::Detail, 5);
    // The offsets and widths repeat those of the column header (0 and 25 for the number, 30 and
    // 160 for the text). Change both bands together or the titles no longer stand over their data.
    det.AddField(0, 0, 25, 5, "ID_CANAL").SetAlign(Qt::AlignRight);
    det.AddField(30, 0, 160, 5, "DESCRIPCION");
}

TFichaListaCanal::TFichaListaCanal(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaListaCanal");
    auto* root = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameBtnBuscar1 = new TFrameBtnBuscar(this);
    FrameBtnInforme1 = new TFrameBtnInforme(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameBtnBuscar1);
    barra->addWidget(FrameBtnInforme1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    CanalGrid = new data::DBGrid(this);
    CanalGrid->setObjectName("CanalGrid");
    CanalGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CanalGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CanalGrid->model()->sortByTitle = false;
    root->addWidget(CanalGrid);
    resize(460, 360);

    CanalGrid->setDataSet(&FichaModuloDatos->CanalCDS);
    CanalGrid->model()->setColumns({{"ID_CANAL", QStringLiteral("Id. Canal"), true},
                                    {"DESCRIPCION", QString::fromUtf8("Descripción"), true}});
    CanalGrid->horizontalHeader()->setStretchLastSection(true);
    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this,
            &TFichaListaCanal::PrimerCanalBtnClick);
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this,
            &TFichaListaCanal::CanalAnteriorBtnClick);
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this,
            &TFichaListaCanal::SiguienteCanalBtnClick);
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this,
            &TFichaListaCanal::UltimoCanalBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &TFichaListaCanal::SalirBtnClick);
    // A double click on a row ends in accept(), just as the exit button does, so both ways of
    // leaving give the caller the same result.
    connect(CanalGrid, &QAbstractItemView::doubleClicked, this,
            &TFichaListaCanal::CanalGridDblClick);
    connect(FrameBtnBuscar1->BuscarBtn, &QToolButton::clicked, this,
            &TFichaListaCanal::BuscarBtnClick);
    connect(new QShortcut(QKeySequence("Ctrl+B"), this), &QShortcut::activated, this,
            &TFichaListaCanal::BuscarBtnClick);
    connect(FrameBtnInforme1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaCanal::InformeBtnClick);
}

// The window has no parent, so it belongs to no other form. QPointer turns null by itself if the
// window is destroyed, and the next call then builds a new one instead of returning a dangling
// pointer.
TFichaListaCanal* TFichaListaCanal::instancia() {
    static QPointer<TFichaListaCanal> f;
    if (!f) f = new TFichaListaCanal;
    return f;
}

void TFichaListaCanal::showEvent(QShowEvent* e) {
    setWindowTitle(QString::fromUtf8("VALMO® ") + QStringLiteral("Lista de Canales"));
    TMiForm::showEvent(e);
}

void TFichaListaCanal::PrimerCanalBtnClick() {
    FichaModuloDatos->CanalCDS.First();
}
void TFichaListaCanal::CanalAnteriorBtnClick() {
    FichaModuloDatos->CanalCDS.Prior();
}
void TFichaListaCanal::SiguienteCanalBtnClick() {
    FichaModuloDatos->CanalCDS.Next();
}
void TFichaListaCanal::UltimoCanalBtnClick() {
    FichaModuloDatos->CanalCDS.Last();
}
void TFichaListaCanal::SalirBtnClick() {
    accept();
}
void TFichaListaCanal::CanalGridDblClick() {
    accept();
}

// The three lists run in parallel: the first entry of each describes the search by code, the
// second the search by description. A new search field needs an entry in all three.
void TFichaListaCanal::BuscarBtnClick() {
    TFichaBusqueda::instancia()->BuscaEnArray(
        FichaModuloDatos->CanalCDS, {"ID_CANAL", "DESCRIPCION"},
        {QString::fromUtf8("Por &Código"), QString::fromUtf8("Por &Descripción")},
        {QString::fromUtf8("Código:"), QString::fromUtf8("Descripción:")}, 2);
}

void TFichaListaCanal::InformeBtnClick() {
    data::ClientDataSet& ds = FichaModuloDatos->CanalCDS;
    // Controls are disabled before the report starts, so that the grid does not follow the dataset
    // while the report reads it.
    ds.DisableControls();
    // The row is remembered by its key, not by its position. An empty dataset has no key to read
    // and gives a null value, which vuelve takes as nothing to locate.
    const Value actual = ds.IsEmpty() ? Value() : ds["ID_CANAL"].AsValue();
    // Runs on both the normal and the failing path. The row is located before the controls are
    // enabled again, so the grid wakes up already on the user's channel.
    auto vuelve = [&] {
        if (!actual.isNull()) ds.Locate("ID_CANAL", actual);
        ds.EnableControls();
    };
    try {
        TFichaInformeListaCanales informe;
        if (MuestraInforme)
            MuestraInforme(informe.Informe);
        else
            PrevisualizaInforme(informe.Informe);
    } catch (...) {
        // The exception is passed on to the caller, but only after the row and the controls are
        // back; otherwise the grid would stay disconnected from its dataset.
        vuelve();
        throw;
    }
    vuelve();
}

} // namespace valmo
