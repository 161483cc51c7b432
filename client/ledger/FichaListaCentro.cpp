/*
 * Lists the cost centres in a read-only grid and prints them, working throughout on the shared
 * FichaModuloDatos->CentroCDS. A caller sets CentroInicial before showing the form; showEvent then
 * runs FormShow, which moves the dataset to that centre. Searching moves the same current row, and
 * printing saves and restores it. The module object must exist before the form or its report is
 * constructed.
 */
#include "client/ledger/FichaListaCentro.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaBusqueda.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/Frames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QShortcut>
#include <QVBoxLayout>

namespace valmo {

namespace {
// The form's report through the shared preview, or the tests' stand-in.
void muestra(report::Report& r, const std::function<void(report::Report&)>& f) {
    // An empty std::function tests false, so the preview window is used until a replacement has
    // been assigned.
    if (f)
        f(r);
    else
        PrevisualizaInforme(r);
}
} // namespace

// The source object is owned by fuente_ while the report holds only its raw pointer, so the report
// can be shown only during the lifetime of this object.
TFichaInformeListaCentros::TFichaInformeListaCentros() {
    using report::BandType;
    data::ClientDataSet& ds = FichaModuloDatos->CentroCDS;
    fuente_ = std::make_unique<report::ClientDataSetSource>(ds);
    Informe.SetDataSource(fuente_.get());
    Informe.ReportTitle = QStringLiteral("LISTADO DE CENTROS");
    Informe.Description << QStringLiteral("Listado de Centros");
    Informe.PrimeraPagina = FichaModuloDatos->PrimeraPagina;
    auto& cab = Informe.AddBand(BandType::PageHeader, 6);
    cab.AddDate(0, 0, 40, 5);
    cab.AddPageNumber(150, 0, 40, 5, QStringLiteral("Página ")).SetAlign(Qt::AlignRight);
    auto& titulo = Informe.AddBand(BandType::Title, 18);
    titulo.AddLabel(0, 0, 190, 8, QStringLiteral("LISTADO DE CENTROS"))
        .SetFont("Arial", 14, true)
        .SetAlign(Qt::AlignHCenter);
    // A closed company dataset gives an empty name instead of a field access on a dataset that is
    // not open; the title band keeps its height either way.
    const QString empresa =
        FichaModuloDatos->EmpresaCDS.Active()
            ? QString::fromStdString(FichaModuloDatos->EmpresaCDS["NOMBRE"].AsString())
            : QString();
    titulo.AddLabel(0, 9, 190, 6, empresa).SetAlign(Qt::AlignHCenter);
    auto& col = Informe.AddBand(BandType::ColumnHeader, 7);
    col.AddLabel(0, 0, 25, 5, QStringLiteral("Id. Centro")).SetBold();
    col.AddLabel(30, 0, 60, 5, QString::fromUtf8("Título")).SetBold();
    col.AddLabel(95, 0, 95, 5, QString::fromUtf8("Descripción")).SetBold();
    col.AddLine(0, 6, 190);
    auto& det = Informe.AddBand(BandType::Detail, 5);
    // The number is right-aligned in 20 units and the title begins at 30, which leaves a gap of 10
    // between them. The two text columns start where their headers do, at 30 and 95.
    det.AddField(0, 0, 20, 5, "ID_CENTRO").SetAlign(Qt::AlignRight);
    det.AddField(30, 0, 60, 5, "TITULO");
    det.AddField(95, 0, 95, 5, "DESCRIPCION");
}

TFichaListaCentro::TFichaListaCentro(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaListaCentro");
    setWindowTitle(QString::fromUtf8("VALMO® ") + QStringLiteral("Lista de Centros"));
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
    CentroGrid = new data::DBGrid(this);
    CentroGrid->setObjectName("CentroGrid");
    CentroGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CentroGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CentroGrid->model()->sortByTitle = false;
    root->addWidget(CentroGrid);
    resize(560, 380);

    data::ClientDataSet& ds = FichaModuloDatos->CentroCDS;
    CentroGrid->setDataSet(&ds);
    CentroGrid->model()->setColumns({{"ID_CENTRO", QStringLiteral("Id. Centro"), true},
                                     {"TITULO", QString::fromUtf8("Título"), true},
                                     {"DESCRIPCION", QString::fromUtf8("Descripción"), true}});
    CentroGrid->horizontalHeader()->setStretchLastSection(true);
    // The cursor frame receives the dataset itself, so this form has no slots of its own for
    // first, previous, next and last.
    FrameCursores1->Enlaza(ds, {});
    connect(FrameBtnBuscar1->BuscarBtn, &QToolButton::clicked, this,
            &TFichaListaCentro::BuscarBtnClick);
    connect(new QShortcut(QKeySequence("Ctrl+B"), this), &QShortcut::activated, this,
            &TFichaListaCentro::BuscarBtnClick);
    connect(FrameBtnInforme1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaCentro::InformeBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::accept);
}

// Positioning is repeated at each show event, so a form that is kept and shown again returns to
// CentroInicial, not to the row where it was left.
void TFichaListaCentro::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaListaCentro::FormShow() {
    data::ClientDataSet& ds = FichaModuloDatos->CentroCDS;
    // The default is written back into CentroInicial, so the property holds 0 from then on until a
    // caller sets another centre.
    if (CentroInicial.isNull() || !CentroInicial.isValid()) CentroInicial = 0;
    // A closed dataset is left alone. A value that is not a number becomes 0 through toInt(), so
    // it also looks for centre 0.
    if (ds.Active()) ds.Locate("ID_CENTRO", Value(CentroInicial.toInt()));
}

void TFichaListaCentro::BuscarBtnClick() {
    TFichaBusqueda::instancia()->BuscaEnLista(FichaModuloDatos->CentroCDS, "ID_CENTRO", "TITULO");
}

void TFichaListaCentro::InformeBtnClick() {
    data::ClientDataSet& ds = FichaModuloDatos->CentroCDS;
    // The key is taken before the report moves through the dataset. An empty list gives a null
    // value, and vuelve then only enables the controls.
    const Value actual = ds.IsEmpty() ? Value() : ds["ID_CENTRO"].AsValue();
    ds.DisableControls();
    // The centre is located while the controls are still disabled, so the grid shows the final row
    // at once. Both the normal end and the catch block call it, which keeps each DisableControls
    // paired with one EnableControls.
    auto vuelve = [&] {
        if (!actual.isNull()) ds.Locate("ID_CENTRO", actual);
        ds.EnableControls();
    };
    try {
        // The report is local to the try block, so it is already destroyed, and no longer reads
        // the dataset, when vuelve moves the row.
        TFichaInformeListaCentros informe;
        muestra(informe.Informe, MuestraInforme);
    } catch (...) {
        vuelve();
        throw;
    }
    vuelve();
}

} // namespace valmo
