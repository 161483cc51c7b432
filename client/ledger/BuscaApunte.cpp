/*
 * Finds entry lines by amount through two modal windows, one that collects the bounds and channels
 * and one that lists the hits. Both run inside one search call, and the portfolio module's line
 * dataset carries the result between them. That dataset is shared, so the search closes it, lends
 * it a date field, fills it, and closes and strips it again when the list is dismissed or an error
 * escapes. Double-clicking a hit loads its whole entry through the ledger module.
 */
#include "client/ledger/BuscaApunte.h"
#include "client/core/ConsultasNombradas.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/ExtractosCuenta.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/Frames.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace valmo {

using data::ClientDataSet;

std::optional<double> ImporteTecleado(const QString& texto) {
    QString t = texto.trimmed();
    t.replace(',', '.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {
// A hook, when set, replaces the modal loop and its return value stands for the dialog result,
// where 1 means accepted.
int ejecuta(QDialog& d) {
    return EjecutaVentanaBusqueda ? EjecutaVentanaBusqueda(d) : d.exec();
}
} // namespace

// ---------------------------------------------------------------- filter

TFichaFiltroApunte::TFichaFiltroApunte(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroApunte");
    setWindowTitle(QString::fromUtf8("VALMO® ") + QString::fromUtf8("Búsqueda Apunte"));
    auto* root = new QVBoxLayout(this);
    auto* grupo = new QGroupBox(QStringLiteral(" Parámetros "), this);
    auto* g = new QGridLayout(grupo);
    ImporteIEdit = new QLineEdit("0", grupo);
    ImporteIEdit->setObjectName("ImporteIEdit");
    ImporteFEdit = new QLineEdit("0", grupo);
    ImporteFEdit->setObjectName("ImporteFEdit");
    g->addWidget(new QLabel(QStringLiteral("De Importe:"), grupo), 0, 0);
    g->addWidget(ImporteIEdit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("A Importe:"), grupo), 1, 0);
    g->addWidget(ImporteFEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Canales:"), grupo), 2, 0, Qt::AlignTop);
    ListaCanalCheck = new QListWidget(grupo);
    ListaCanalCheck->setObjectName("ListaCanalCheck");
    g->addWidget(ListaCanalCheck, 2, 1);
    auto* marcas = new QHBoxLayout;
    MarcarCanalesBtn = new QPushButton(QStringLiteral("Marcar todos los Canales"), grupo);
    DesmarcarCanalesBtn = new QPushButton(QStringLiteral("Desmarcar todos los Canales"), grupo);
    marcas->addWidget(MarcarCanalesBtn);
    marcas->addWidget(DesmarcarCanalesBtn);
    g->addLayout(marcas, 3, 1);
    root->addWidget(grupo);
    Botones = new TFrameBtnAceptarCancelar(this);
    root->addWidget(Botones);
    auto marca = [this](bool on) {
        for (int i = 0; i < ListaCanalCheck->count(); ++i)
            ListaCanalCheck->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    // The helper is captured by copy because the local one is gone once the constructor returns.
    connect(MarcarCanalesBtn, &QPushButton::clicked, this, [marca] { marca(true); });
    connect(DesmarcarCanalesBtn, &QPushButton::clicked, this, [marca] { marca(false); });
    ImporteIEdit->installEventFilter(this);
    ImporteFEdit->installEventFilter(this);
}

void TFichaFiltroApunte::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Qt reports the loss of focus here before the edit handles it. The result of the check is ignored
// and the event goes on to the base class, so the edit still completes its own focus handling.
bool TFichaFiltroApunte::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusOut && (o == ImporteIEdit || o == ImporteFEdit))
        ImporteEditExit(static_cast<QLineEdit*>(o));
    return TMiForm::eventFilter(o, e);
}

// Runs on each show: the channel list is rebuilt, which discards earlier ticks, and the bounds are
// proposed from the journal's current line.
void TFichaFiltroApunte::FormShow() {
    ClientDataSet& canales = FichaModuloDatos->CanalCDS;
    if (!canales.Active()) canales.Open();
    ListaCanalCheck->clear();
    const data::Field& f = canales["ID_CANAL"];
    for (int i = 0; i < int(canales.VisibleRows().size()); ++i) {
        auto* it = new QListWidgetItem(QString::fromStdString(canales.ValueAt(i, f).asString()),
                                       ListaCanalCheck);
        // Only the first visible channel starts ticked.
        it->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
    }
    if (FichaContabilidadMD) {
        ClientDataSet& l = FichaContabilidadMD->ApunteCtbleCDS;
        // With no current line, or with both sides null, the edits keep the text they had.
        if (l.Active() && !l.IsEmpty() &&
            !(l["SALDO_DEBE"].IsNull() && l["SALDO_HABER"].IsNull())) {
            auto v = [](const data::Field& x) { return x.IsNull() ? 0.0 : x.AsFloat(); };
            // A null side counts as 0, so a line with 120.5 in debit and no credit proposes
            // "120.50" for both bounds, a search for that exact amount.
            const QString importe =
                QString::number(v(l["SALDO_DEBE"]) + v(l["SALDO_HABER"]), 'f', 2);
            ImporteIEdit->setText(importe);
            ImporteFEdit->setText(importe);
        }
    }
}

bool TFichaFiltroApunte::ImporteEditExit(QLineEdit* edit) {
    const auto v = ImporteTecleado(edit->text());
    if (!v) {
        // Focus is still moving while the event is delivered, so the request is repeated from the
        // event loop, once the change has settled. Passing the edit as context drops the call if
        // the edit is destroyed first.
        QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
        edit->setFocus();
        return false;
    }
    // A valid lower bound is copied over the upper one: leaving the first edit with 50 sets the
    // range to 50–50. For a wider range the upper bound is therefore typed last; leaving that edit
    // merely trims its own text.
    ImporteFEdit->setText(edit->text().trimmed());
    return true;
}

// Returns the ticked channel codes in list order, or an empty list when none is ticked.
QStringList TFichaFiltroApunte::Canales() const {
    QStringList r;
    for (int i = 0; i < ListaCanalCheck->count(); ++i)
        if (ListaCanalCheck->item(i)->checkState() == Qt::Checked)
            r << ListaCanalCheck->item(i)->text();
    return r;
}

// ---------------------------------------------------------------- result

TFichaApunteLocalizado::TFichaApunteLocalizado(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaApunteLocalizado");
    setWindowTitle(QString::fromUtf8("VALMO® ") + QStringLiteral("(Apuntes Localizados)"));
    auto* root = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Apuntes Localizados:"), this));
    EditRegistros = new QLineEdit(this);
    EditRegistros->setReadOnly(true);
    EditRegistros->setFixedWidth(80);
    fila->addWidget(EditRegistros);
    fila->addStretch();
    root->addLayout(fila);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The grid's own title sorting is off because GridTituloClick orders the dataset itself.
    Grid->model()->sortByTitle = false;
    root->addWidget(Grid, 1);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    resize(860, 420);

    // The date column relies on the field that BuscarApunteImporte adds before it builds this
    // window.
    ClientDataSet& ds = FichaCarteraMD->ApuntesCDS;
    Grid->setDataSet(&ds);
    Grid->model()->setColumns({{"FECHA", "Fecha", true},
                               {"ID_CANAL", "Canal", true},
                               {"ASIENTONO", QString::fromUtf8("Nº Asiento"), true},
                               {"CUENTA_CONTABLE", "Subcuenta", true},
                               {"ID_CENTRO", "C.C.", true},
                               {"DOCUMENTO", "Documento", true},
                               {"CONCEPTO", "Concepto", true},
                               {"SALDO_DEBE", "Debe", true},
                               {"SALDO_HABER", "Haber", true}});
    FrameCursores1->Enlaza(ds, {});
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFichaApunteLocalizado::GridTituloClick);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::accept);
}

void TFichaApunteLocalizado::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// The count is read at show time, after the search has filled the dataset; a closed one shows 0.
void TFichaApunteLocalizado::FormShow() {
    ClientDataSet& ds = FichaCarteraMD->ApuntesCDS;
    EditRegistros->setText(QString::number(ds.Active() ? ds.RecordCount() : 0));
    if (ds.Active()) ds.First();
}

void TFichaApunteLocalizado::GridTituloClick(int columna) {
    ClientDataSet& ds = FichaCarteraMD->ApuntesCDS;
    data::Field* f = Grid->model()->fieldAt(columna);
    // Columns without a field, and fields that are not stored data, leave the current order
    // unchanged.
    if (!f || !ds.Active() || f->Kind() != data::FieldKind::Data) return;
    ds.SetIndexFieldNames(f->FieldName());
}

// The hit supplies the channel and entry number, while company and year come from the ledger
// module. The year matches because the search was limited to that same year.
void TFichaApunteLocalizado::GridDblClick() {
    ClientDataSet& ds = FichaCarteraMD->ApuntesCDS;
    if (!ds.Active() || ds.IsEmpty()) return;
    FichaContabilidadMD->CargaAsiento(FichaContabilidadMD->Empresa(),
                                      FichaContabilidadMD->Ejercicio(), ds["ID_CANAL"].AsInteger(),
                                      ds["ASIENTONO"].AsInteger(), true, true);
}

// ---------------------------------------------------------------- search

void BuscarApunteImporte(QWidget* diario) {
    TFichaFiltroApunte filtro(diario);
    // Any result other than accepted leaves before the shared dataset is touched.
    if (ejecuta(filtro) != 1) return;
    // The texts are parsed again because the focus check does not prevent an invalid amount from
    // remaining in an edit. In that case the search ends without a message.
    const auto desde = ImporteTecleado(filtro.ImporteIEdit->text());
    const auto hasta = ImporteTecleado(filtro.ImporteFEdit->text());
    if (!desde || !hasta) return;
    ClientDataSet& ds = FichaCarteraMD->ApuntesCDS;
    // The dataset may still hold rows from another use, so it is closed before its field list
    // changes.
    ds.Close();
    ds.AddField("FECHA", data::FieldType::DateTime);
    // Cleanup shared by the normal and the error path. The lookup before removal lets it run even
    // if the field has already gone.
    auto fin = [&] {
        ds.Close();
        if (ds.FindField("FECHA")) ds.RemoveField("FECHA");
    };
    try {
        // The lines of the year whose debit + credit (a null side counting 0) lies
        // between the bounds, in the channels ticked.
        FichaCarteraMD->ConexCartera->AppServer(
            "ConsultaApunte",
            ArgumentosConsulta("PorImporte",
                               {{"EJERCICIO", Value(FichaContabilidadMD->Ejercicio())},
                                {"CANALES", ListaConsulta(filtro.Canales())},
                                {"DESDE", Value(*desde)},
                                {"HASTA", Value(*hasta)}}));
        ds.Open();
        // Declared inside the try block so that the window, whose grid is bound to the dataset, is
        // destroyed before the cleanup removes the date field, also when an exception unwinds.
        TFichaApunteLocalizado f(diario);
        ejecuta(f);
    } catch (...) {
        fin();
        throw;
    }
    fin();
}

} // namespace valmo
