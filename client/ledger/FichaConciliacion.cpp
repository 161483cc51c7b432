/*
 * Lets the user tick the journal entries of one bank account against an imported Norma 43 bank
 * statement, store the result as a saved reconciliation and bring it back later.
 * AbreConciliacionBancaria drives a run: filter dialog, server call that prepares the journal
 * statement, opening of the journal dataset, then the window. The window shares three server
 * datasets through TConciliacionDatos::instancia() and keeps the bank lines in a dataset of its
 * own. Marks live in the rows ("S" in SELECCIONADO for the journal, in DOCUMENTO for the bank),
 * and the totals follow the journal marks in whole cents. The journal has to be open before the
 * window is built, and it is closed after the window is destroyed.
 */
#include "client/ledger/FichaConciliacion.h"

#include "client/core/ConsultasNombradas.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DataSetModel.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/ui/Registro.h"
#include "client/util/Fechas.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace valmo {

using namespace ledger;

namespace {

// Literals with accents are stored as UTF-8 bytes, so they go through here to reach Qt undamaged.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kCaption = "VALMO";

// A function-local static is built on first use, so the report can be registered during program
// start-up, whatever the order in which files are initialised. Until then it is empty and
// ImprimirClick does nothing.
InformeConciliacionB& informe() {
    static InformeConciliacionB f;
    return f;
}

// The mark cell: white, with a red check for "S" (the ledger grid frames it in navy).
class DelegadoMarca : public QStyledItemDelegate {
public:
    // marco chooses the navy frame: true for the journal grid, false for the bank grid.
    DelegadoMarca(QObject* parent, bool marco) : QStyledItemDelegate(parent), marco_(marco) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        // The cast gives null for any other kind of model. That case, a closed dataset and a
        // missing mark field all fall back to the standard painting.
        const auto* m = qobject_cast<const data::DataSetModel*>(i.model());
        data::ClientDataSet* ds = m ? m->dataSet() : nullptr;
        if (!ds || !ds->Active() || !ds->FindField(m->markField())) {
            QStyledItemDelegate::paint(p, o, i);
            return;
        }
        // The value is read by row number, so painting a cell does not depend on which record is
        // current.
        const Value v = ds->ValueAt(i.row(), (*ds)[m->markField()]);
        const std::string marca = v.isNull() ? std::string() : v.asString();
        // The painter is shared with the cells painted next, so the pen and the antialiasing set
        // here are undone by restore() below.
        p->save();
        // A row with no mark keeps the grid's own background, which sets it apart from a markable
        // row that is merely unticked.
        p->fillRect(o.rect, marca.empty() ? o.palette.base() : QBrush(Qt::white));
        if (!marca.empty() && marco_) {
            p->setPen(QColor(0, 0, 128));
            // With a one-pixel pen, drawRect reaches one pixel past the rectangle's right and
            // bottom edges, hence -2 there against 1 on the other sides. In a cell covering x 0 to
            // 99 the frame falls on 1 and 98, one pixel clear of each edge.
            p->drawRect(o.rect.adjusted(1, 1, -2, -2));
        }
        if (marca == "S") {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(Qt::red, 2));
            // The tick is two strokes that scale with the cell. For a cell at 0,0 of 22 by 20
            // pixels, r spans x 5 to 16 and y 4 to 15, so the tick goes from (5,9) down to (9,15)
            // and up to (16,4).
            const QRect r = o.rect.adjusted(5, 4, -5, -4);
            const QPoint a(r.left(), r.center().y()), b(r.left() + r.width() / 3, r.bottom()),
                c(r.right(), r.top());
            p->drawLine(a, b);
            p->drawLine(b, c);
        }
        p->restore();
    }

private:
    bool marco_;
};

// Takes whole cents and turns them into a decimal amount just for display: 12345 gives 123.45.
// Sums are done before this point, in integers.
QString importe(std::int64_t centimos) {
    return QString::fromStdString(data::FloatToStr(static_cast<double>(centimos) / 100.0));
}

// A null amount counts as 0 cents, so a row with just a debit or just a credit can be added
// without special cases.
std::int64_t centimosCampo(const data::Field& f) {
    return f.IsNull() ? 0 : Centimos(f.AsFloat());
}

// Leaves an open dataset as it is, with its current record and pending changes. The result tells
// whether the dataset is open afterwards.
bool abreSiCerrado(data::ClientDataSet& ds) {
    if (!ds.Active()) ds.Open();
    return ds.Active();
}

// An invalid date becomes a null value, not a made-up day. The time part keeps the defaults of
// DateTime.
Value fechaDe(const QDate& d) {
    if (!d.isValid()) return {};
    DateTime t;
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return Value(t);
}

// The largest statement file read, from the workstation settings (megabytes).
qint64 TamanoMaximoNorma43() {
    const QVariant v = Registro().LeeRegistro("TamanoMaximoNorma43");
    bool ok = false;
    const qint64 mb = v.toLongLong(&ok);
    // A setting that is absent, not a number, zero or negative gives 64 megabytes, that is
    // 67,108,864 bytes. The setting is counted in megabytes, the result in bytes.
    return (ok && mb > 0 ? mb : 64) * 1024 * 1024;
}

// A regular, readable file within the size limit, whole; nothing otherwise.
std::optional<QByteArray> LeeFicheroNorma43(const QString& ruta) {
    const QFileInfo info(ruta);
    // The size is tested before opening, so a file that is too large is turned away without
    // reading any of it.
    if (!info.exists() || !info.isFile() || !info.isReadable() ||
        info.size() > TamanoMaximoNorma43())
        return std::nullopt;
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Asks for one byte more than the limit, because the file may have grown since its size was
    // looked up. With the 64 megabyte limit, getting 67,108,865 bytes proves it is too long, and
    // the next line refuses it instead of passing on a cut-off statement.
    QByteArray b = f.read(TamanoMaximoNorma43() + 1);
    if (b.size() > TamanoMaximoNorma43()) return std::nullopt;
    return b;
}

} // namespace

// Replaces whatever report was registered before. Registering an empty function turns printing off
// again.
void RegistraInformeConciliacionB(InformeConciliacionB f) {
    informe() = std::move(f);
}

// ---- datasets

TConciliacionDatos::TConciliacionDatos() {
    ConciliaBancariaCDS.ProviderName = "prConciliacionB";
    // The calculated fields declared here are filled by OnCalcFields below; a new one needs both
    // its declaration and a line in that handler.
    ConciliaBancariaCDS.AddField("AsientoCanal", data::FieldType::String, 30,
                                 data::FieldKind::Calculated);
    ConciliaBancariaCDS.AddField("DescripcionCta", data::FieldType::String, 80,
                                 data::FieldKind::Calculated);
    ConciliaBancariaCDS.AddField("LoCCE", data::FieldType::String, 4, data::FieldKind::Calculated);
    ConciliaBancariaCDS.AddField("LoCCO", data::FieldType::String, 4, data::FieldKind::Calculated);
    ConciliaBancariaCDS.AddField("LoCCCta", data::FieldType::String, 10,
                                 data::FieldKind::Calculated);
    // The handler captures nothing and works on the dataset it is given, so it does not depend on
    // the lifetime of this object.
    ConciliaBancariaCDS.OnCalcFields = [](data::ClientDataSet& d) {
        const auto& canal = d["ID_CANAL"];
        const auto& asiento = d["ASIENTONO"];
        // Both parts are required: channel 2 with entry 15 gives "2/15", while a row lacking
        // either one shows blank instead of half a reference.
        d["AsientoCanal"].SetAsString(canal.IsNull() || asiento.IsNull()
                                          ? std::string()
                                          : canal.AsString() + "/" + asiento.AsString());
        const Value cuenta = d["CUENTA_CONTABLE"].AsValue();
        // Finds one field of the record with this row's account. A closed dataset, a null account
        // or an unknown field gives a null value, so the calculated field is cleared and the row
        // still loads.
        auto busca = [&](data::ClientDataSet& en, const char* campo) -> Value {
            if (!en.Active() || cuenta.isNull() || !en.FindField(campo)) return {};
            return en.Lookup("CUENTA_CONTABLE", cuenta, campo);
        };
        // Without the main data module there is nowhere to look up, and these four fields are not
        // assigned.
        if (FichaModuloDatos) {
            d["DescripcionCta"].SetValue(busca(FichaModuloDatos->PGCCDS, "DESCRIPCION"));
            d["LoCCE"].SetValue(busca(FichaModuloDatos->BancoCDS, "CC_ENTIDAD"));
            d["LoCCO"].SetValue(busca(FichaModuloDatos->BancoCDS, "CC_OFICINA"));
            d["LoCCCta"].SetValue(busca(FichaModuloDatos->BancoCDS, "CC_NUMCTA"));
        }
    };
    ConciliacionCCDS.ProviderName = "prConciliacion_C";
    ConciliacionLCDS.ProviderName = "prConciliacion_L";
    // Ties the lines to the current header by company and reconciliation number. Moving the header
    // cursor therefore changes which lines are seen, and rebuildLineas and
    // RecuperarConciliacionClick both rely on that.
    ConciliacionLCDS.SetMasterSource(&ConciliacionCCDS, "ID_EMPRESA;ID_CONCILIACION",
                                     "ID_EMPRESA;ID_CONCILIACION");
}

namespace {
// The instance belongs to the ledger data module: made with it, gone with it.
class PortadorConciliacion : public QObject {
public:
    explicit PortadorConciliacion(QObject* padre) : QObject(padre) {
        // instancia() finds the holder by this name, so the two texts must stay equal.
        setObjectName("ConciliacionDatos");
    }
    TConciliacionDatos datos;
};
} // namespace

TConciliacionDatos& TConciliacionDatos::instancia() {
    // With no ledger module, one fallback instance serves for the rest of the program. Once the
    // module exists, callers get a different object, so a reference taken earlier does not point
    // to the same datasets.
    if (!FichaContabilidadMD) {
        static TConciliacionDatos suelto;
        return suelto;
    }
    // The holder class has no Q_OBJECT, so its type does not tell it apart from other QObject
    // children. The name does, and it must stay unique among the module's direct children.
    auto* p = FichaContabilidadMD->findChild<PortadorConciliacion*>("ConciliacionDatos",
                                                                    Qt::FindDirectChildrenOnly);
    if (!p) {
        // The module becomes the owner, so the datasets die with it and references to them must
        // not be kept longer. Registration sits inside this branch so that it happens once for
        // each holder, when it is made.
        p = new PortadorConciliacion(FichaContabilidadMD);
        FichaContabilidadMD->RegistraDataSet(p->datos.ConciliaBancariaCDS);
        FichaContabilidadMD->RegistraDataSet(p->datos.ConciliacionCCDS);
        FichaContabilidadMD->RegistraDataSet(p->datos.ConciliacionLCDS);
    }
    return p->datos;
}

// ---- window

std::function<QString(QWidget*)> TFichaConciliacion::PideFichero;
// When set, this is called instead of exec() and its result is read in the same way: mrOk
// continues, anything else cancels. The same goes for EjecutaCargar.
std::function<int(TFichaConciliacionGuardar&)> TFichaConciliacion::EjecutaGuardar;
std::function<int(TFichaConciliacionCargar&)> TFichaConciliacion::EjecutaCargar;

// Order matters here: the bank dataset is created before construye() hands it to its grid, and the
// labels must exist before muestraBanco() and calculaTotales() write to them.
TFichaConciliacion::TFichaConciliacion(const FiltroConciliacion& filtro, QWidget* parent)
    : TMiForm(parent), d_(TConciliacionDatos::instancia()), filtro_(filtro) {
    setObjectName("FichaConciliacion");
    setWindowTitle(u("VALMO® ") + u("Conciliación Bancaria"));
    // The bank dataset is built in memory from these definitions, with no provider set, and
    // CargaNorma43 fills it. The fields have to be defined before CreateDataSet().
    ExtractoBancoCDS.AddField("FECHA", data::FieldType::DateTime);
    ExtractoBancoCDS.AddField("CONCEPTO", data::FieldType::String, 80);
    ExtractoBancoCDS.AddField("SALDOD", data::FieldType::Float).Tag = data::kTagMoneda;
    ExtractoBancoCDS.AddField("SALDOH", data::FieldType::Float).Tag = data::kTagMoneda;
    // In this dataset DOCUMENTO carries the mark of the line, not a document number. The grid's
    // first column, the context menu and the automatic matching all use it that way.
    ExtractoBancoCDS.AddField("DOCUMENTO", data::FieldType::String, 1);
    ExtractoBancoCDS.AddField("ID_CANAL", data::FieldType::Integer);
    ExtractoBancoCDS.AddField("ASIENTONO", data::FieldType::Integer);
    ExtractoBancoCDS.AddField("SALDO", data::FieldType::Float);
    ExtractoBancoCDS.AddField("CUENTA_CONTABLE", data::FieldType::String, 10);
    ExtractoBancoCDS.AddField("ID_CENTRO", data::FieldType::Integer);
    ExtractoBancoCDS.AddField("NUM_LINEA", data::FieldType::Integer);
    ExtractoBancoCDS.AddField("APUNTENO", data::FieldType::Integer);
    data::AplicaFormatos(ExtractoBancoCDS, data::FormatVariant::SinTresDecimales);
    ExtractoBancoCDS["SALDOD"].OnChange = nullptr;
    ExtractoBancoCDS["SALDOH"].OnChange = nullptr;
    ExtractoBancoCDS.CreateDataSet();
    construye();
    auto& ds = d_.ConciliaBancariaCDS;
    if (ds.Active()) {
        // Sorting by date also fixes the row positions that the marking code uses. Marking a row
        // does not touch FECHA, so the row stays in place.
        ds.SetIndexFieldNames("FECHA");
        // Adjusts the totals by the one row that changed instead of adding up the whole statement
        // again. The amounts go in as cents with the new state, so ticking a debit of 100.00
        // passes 10000, 0 and true.
        if (auto* f = ds.FindField("SELECCIONADO"))
            f->OnChange = [this](data::Field& campo) {
                // While a saved reconciliation is being restored, rows are appended with their
                // marks already set. Those are not user ticks, and calculaTotales() counts them
                // once at the end.
                if (recalculando_) return;
                const auto& d = campo.DataSet();
                totales_.Marca(centimosCampo(d["SALDOD"]), centimosCampo(d["SALDOH"]),
                               campo.AsString() == "S");
                muestraTotales();
            };
        ds.First();
    }
    muestraBanco();
    calculaTotales();
}

// cierra() can run twice for one window, from closeEvent() and again here, so it has to remain
// repeatable.
TFichaConciliacion::~TFichaConciliacion() {
    // Esc and the exit button close without a close event.
    cierra();
    // The journal dataset outlives the window while this handler holds a pointer to it, so a later
    // mark change would otherwise call into a destroyed object.
    if (auto* f = d_.ConciliaBancariaCDS.FindField("SELECCIONADO")) f->OnChange = nullptr;
}

// Creates the widgets and connects them; it is called once, from the constructor. Widgets get a Qt
// parent that deletes them, so the destructor does not have to.
void TFichaConciliacion::construye() {
    auto* root = new QVBoxLayout(this);
    MainMenu = new QMenuBar(this);
    root->setMenuBar(MainMenu);
    QMenu* opciones = MainMenu->addMenu(u("&Opciones"));
    RecuperarConciliacion = opciones->addAction(u("&Recuperar Conciliación..."));
    RecuperarConciliacion->setShortcut(QKeySequence("Ctrl+R"));
    GuardarNuevaConciliacion = opciones->addAction(u("&Guardar Nueva Conciliación..."));
    GuardarNuevaConciliacion->setShortcut(QKeySequence("Ctrl+G"));
    Imprimir = opciones->addAction(u("&Imprimir"));
    Imprimir->setShortcut(QKeySequence("Ctrl+I"));
    Salir = opciones->addAction(u("&Salir"));
    Salir->setShortcut(QKeySequence("Ctrl+X"));
    QMenu* ayuda = MainMenu->addMenu(u("A&yuda"));
    QAction* acerca = ayuda->addAction(u("Acerca de VALMO"));
    connect(acerca, &QAction::triggered, this, [] { TFichaAcercaDe::instancia()->exec(); });
    connect(RecuperarConciliacion, &QAction::triggered, this,
            &TFichaConciliacion::RecuperarConciliacionClick);
    connect(GuardarNuevaConciliacion, &QAction::triggered, this,
            &TFichaConciliacion::GuardarNuevaConciliacionClick);
    connect(Imprimir, &QAction::triggered, this, &TFichaConciliacion::ImprimirClick);
    connect(Salir, &QAction::triggered, this, &QDialog::close);

    // Bank in the journal, and the bank of the statement.
    auto* paneles = new QHBoxLayout;
    auto* banco = new QGroupBox(this);
    banco->setToolTip(u("Datos referentes al banco en el Diario"));
    auto* lb = new QGridLayout(banco);
    CuentaLbl = new QLabel(banco);
    CuentaLbl->setObjectName("CuentaLbl");
    DescripcionCtaLbl = new QLabel(banco);
    EntidadLbl = new QLabel(banco);
    EntidadLbl->setToolTip(u("Entidad"));
    OficinaLbl = new QLabel(banco);
    OficinaLbl->setToolTip(u("Oficina"));
    NumCuentaLbl = new QLabel(banco);
    NumCuentaLbl->setToolTip(u("Nº Cuenta"));
    lb->addWidget(CuentaLbl, 0, 0);
    lb->addWidget(DescripcionCtaLbl, 0, 1, 1, 3);
    lb->addWidget(EntidadLbl, 1, 0);
    lb->addWidget(OficinaLbl, 1, 1);
    lb->addWidget(NumCuentaLbl, 1, 2);
    auto* botones = new QHBoxLayout;
    FrameActDes1 = new TFrameActDes(banco);
    FrameBtnInforme1 = new TFrameBtnInforme(banco);
    FrameSalir1 = new TFrameSalir(banco);
    botones->addWidget(FrameActDes1);
    botones->addWidget(FrameBtnInforme1);
    botones->addStretch();
    botones->addWidget(FrameSalir1);
    lb->addLayout(botones, 2, 0, 1, 4);
    paneles->addWidget(banco, 1);

    auto* soporte = new QGroupBox(this);
    soporte->setToolTip(u("Datos referentes al banco del soporte magnético"));
    auto* ls = new QGridLayout(soporte);
    // Adds one titled box: the title in row 0 and a read-only field below it in the same column.
    // CargaNorma43 fills these from the statement file.
    auto caja = [&](const char* titulo, int col, int ancho) {
        ls->addWidget(new QLabel(u(titulo), soporte), 0, col);
        auto* e = new QLineEdit(soporte);
        e->setReadOnly(true);
        e->setMinimumWidth(ancho);
        ls->addWidget(e, 1, col);
        return e;
    };
    EntidadEdit = caja("Entidad", 0, 50);
    OficinaEdit = caja("Oficina", 1, 50);
    NumCtaEdit = caja("Nº Cta.", 2, 100);
    FInicioEdit = caja("F. Inicio", 3, 80);
    FFinEdit = caja("F. Fin", 4, 80);
    EntidadEdit->setObjectName("EntidadEdit");
    OficinaEdit->setObjectName("OficinaEdit");
    NumCtaEdit->setObjectName("NumCtaEdit");
    FInicioEdit->setObjectName("FInicioEdit");
    FFinEdit->setObjectName("FFinEdit");
    paneles->addWidget(soporte, 1);
    root->addLayout(paneles);

    // Settings common to both grids. Cell editing and sorting by title are off, so marks change
    // through the model and the rows keep the order of the dataset.
    auto rejilla = [this](const char* nombre, const QString& hint) {
        auto* g = new data::DBGrid(this);
        g->setObjectName(nombre);
        g->setToolTip(hint);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->model()->sortByTitle = false;
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        // Remembers which grid was right-clicked, since both share one menu and its actions act on
        // ultimaRejilla_. MenuGrids is created further down, which works because this runs when
        // the user clicks. The position arrives in viewport coordinates, hence the mapping through
        // the viewport.
        connect(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint& p) {
            ultimaRejilla_ = g;
            MenuGrids->popup(g->viewport()->mapToGlobal(p));
        });
        return g;
    };
    auto* grids = new QHBoxLayout;
    DiarioGrid = rejilla("DiarioGrid", QString::asprintf("Extracto Cuenta %s (Opciones... pulsando "
                                                         "Btn. Dcho.)",
                                                         "VALMO\xC2\xAE"));
    DiarioGrid->setDataSet(&d_.ConciliaBancariaCDS);
    DiarioGrid->model()->setColumns({{"SELECCIONADO", "S", true},
                                     {"AsientoCanal", "Asiento", true},
                                     {"FECHA", "Fecha", true},
                                     {"DOCUMENTO", "Documento", true},
                                     {"CONCEPTO", "Concepto", true},
                                     {"SALDOD", "Debe", true},
                                     {"SALDOH", "Haber", true}});
    // The delegate and aplicaMarcas() ask the model for this name. The mark has to remain the
    // first column too, because the delegate is installed on column 0.
    DiarioGrid->model()->setMarkField("SELECCIONADO");
    DiarioGrid->setItemDelegateForColumn(0, new DelegadoMarca(DiarioGrid, true));
    BancoGrid = rejilla("BancoGrid", u("Extracto Banco CSB43 (Opciones... pulsando Btn. Dcho.)"));
    BancoGrid->setDataSet(&ExtractoBancoCDS);
    BancoGrid->model()->setColumns({{"DOCUMENTO", "S", true},
                                    {"FECHA", "Fecha", true},
                                    {"CONCEPTO", "Concepto", true},
                                    {"SALDOD", "Debe", true},
                                    {"SALDOH", "Haber", true}});
    BancoGrid->model()->setMarkField("DOCUMENTO");
    // The initial-balance line carries no mark and takes none.
    BancoGrid->model()->markAllowed = [](data::ClientDataSet& d) {
        return !d["DOCUMENTO"].AsString().empty();
    };
    BancoGrid->setItemDelegateForColumn(0, new DelegadoMarca(BancoGrid, false));
    // Widths follow the order of the columns set above. Adding a column means extending the array
    // and the loop limit together.
    const int anchosDiario[] = {22, 50, 85, 80, 150, 80, 80};
    for (int c = 0; c < 7; ++c)
        DiarioGrid->setColumnWidth(c, anchosDiario[c]);
    const int anchosBanco[] = {22, 85, 220, 80, 80};
    for (int c = 0; c < 5; ++c)
        BancoGrid->setColumnWidth(c, anchosBanco[c]);
    grids->addWidget(DiarioGrid, 1);
    grids->addWidget(BancoGrid, 1);
    root->addLayout(grids, 1);

    MenuGrids = new QMenu(this);
    MarcarTodos = MenuGrids->addAction(u("Marcar todos"));
    DesmarcarTodos = MenuGrids->addAction(u("Desmarcar todos"));
    InvertirMarcacion = MenuGrids->addAction(u("Invertir Marcación"));
    connect(MarcarTodos, &QAction::triggered, this, &TFichaConciliacion::MarcarTodosClick);
    connect(DesmarcarTodos, &QAction::triggered, this, &TFichaConciliacion::DesmarcarTodosClick);
    connect(InvertirMarcacion, &QAction::triggered, this,
            &TFichaConciliacion::InvertirMarcacionClick);

    auto* pie = new QHBoxLayout;
    AutoConciliarBtn = new QPushButton(u("AutoConciliar"), this);
    AutoConciliarBtn->setToolTip(u("Concilia los mismos cargos y abonos de ambas tablas"));
    SopMagneticoBtn = new QPushButton(u("Sop. Magnét."), this);
    SopMagneticoBtn->setToolTip(u("Importar Datos del Banco"));
    pie->addWidget(AutoConciliarBtn);
    pie->addWidget(SopMagneticoBtn);
    pie->addStretch();
    auto* totales = new QGridLayout;
    const char* columnas[] = {"Debe", "Haber", "Saldo"};
    for (int c = 0; c < 3; ++c)
        totales->addWidget(new QLabel(u(columnas[c]), this), 0, c + 1, Qt::AlignRight);
    const char* filas[] = {"Conciliado:", "Pendiente:", "Total:"};
    // Holds the addresses of the label members, so the loop below can create each label and store
    // it in its member in one pass. Rows follow filas and columns follow columnas.
    QLabel** celdas[3][3] = {{&ConciliadoDebe, &ConciliadoHaber, &ConciliadoSaldo},
                             {&PendienteDebe, &PendienteHaber, &PendienteSaldo},
                             {&TotalDebe, &TotalHaber, &TotalSaldo}};
    // Grid row 0 and column 0 hold the titles, hence the + 1 on both positions. The object name
    // joins the row title without its colon and the column title: "Conciliado:" and "Debe" give
    // "ConciliadoDebe".
    for (int f = 0; f < 3; ++f) {
        totales->addWidget(new QLabel(u(filas[f]), this), f + 1, 0);
        for (int c = 0; c < 3; ++c) {
            *celdas[f][c] = new QLabel("0", this);
            (*celdas[f][c])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            (*celdas[f][c])->setMinimumWidth(90);
            (*celdas[f][c])->setObjectName(QString(filas[f]).chopped(1) + columnas[c]);
            totales->addWidget(*celdas[f][c], f + 1, c + 1);
        }
    }
    pie->addLayout(totales);
    root->addLayout(pie);

    connect(AutoConciliarBtn, &QPushButton::clicked, this,
            &TFichaConciliacion::AutoConciliarBtnClick);
    connect(SopMagneticoBtn, &QPushButton::clicked, this,
            &TFichaConciliacion::SopMagneticoBtnClick);
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaConciliacion::AplicarCambiosBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaConciliacion::DeshacerBtnClick);
    connect(FrameBtnInforme1->SalirBtn, &QToolButton::clicked, this,
            &TFichaConciliacion::ImprimirClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);

    // The bank panel follows the current ledger line.
    connect(DiarioGrid->model(), &data::DataSetModel::cursorMoved, this,
            &TFichaConciliacion::muestraBanco);
    resize(1100, 620);
}

// Shows the account and bank data of the current journal line. It runs once when the window is
// built and again whenever the journal cursor moves.
void TFichaConciliacion::muestraBanco() {
    {
        auto& ds = d_.ConciliaBancariaCDS;
        // Gives an empty text when the dataset is closed, has no rows or lacks the field, so the
        // labels are cleared instead of keeping the data of an earlier line.
        auto texto = [&](const char* campo) {
            return ds.Active() && !ds.IsEmpty() && ds.FindField(campo)
                       ? QString::fromStdString(ds[campo].AsString())
                       : QString();
        };
        // With no journal line to read, the account chosen in the filter is shown so that the user
        // still sees which one is being reconciled.
        CuentaLbl->setText(ds.Active() && !ds.IsEmpty() ? texto("CUENTA_CONTABLE")
                                                        : filtro_.Cuenta);
        DescripcionCtaLbl->setText(texto("DescripcionCta"));
        EntidadLbl->setText(texto("LoCCE"));
        OficinaLbl->setText(texto("LoCCO"));
        NumCuentaLbl->setText(texto("LoCCCta"));
    }
}

// ---- totals

void TFichaConciliacion::calculaTotales() {
    // Counts from scratch, for when the rows themselves have been replaced. Single mark changes go
    // through the SELECCIONADO handler instead, and both ways must treat amounts and marks alike.
    totales_.Limpia();
    auto& ds = d_.ConciliaBancariaCDS;
    if (ds.Active() && ds.FindField("SALDOD")) {
        const auto& fd = ds["SALDOD"];
        const auto& fh = ds["SALDOH"];
        const auto& fs = ds["SELECCIONADO"];
        const int n = ds.RecordCount();
        // Rows are numbered from 0 in ValueAt, while RecNo and SetRecNo count from 1.
        for (int i = 0; i < n; ++i) {
            const Value d = ds.ValueAt(i, fd), h = ds.ValueAt(i, fh), s = ds.ValueAt(i, fs);
            // Amounts are added as whole cents, which avoids the small errors that pile up when
            // many decimal fractions are summed as doubles. Nulls count as 0, and a null mark
            // counts as not reconciled.
            totales_.Suma(d.isNull() ? 0 : Centimos(d.asDouble()),
                          h.isNull() ? 0 : Centimos(h.asDouble()),
                          !s.isNull() && s.asString() == "S");
        }
    }
    // Done even if the statement is closed, so the labels are rewritten in that case too.
    totales_.Recalcula();
    muestraTotales();
}

// The order is fixed: reconciled, pending and total, each as debit, credit and balance.
// muestraTotales() and the printed report take the texts by position.
QStringList TFichaConciliacion::TextosTotales() const {
    const auto& t = totales_;
    return {importe(t.ConciliadoDebe), importe(t.ConciliadoHaber), importe(t.ConciliadoSaldo),
            importe(t.PendienteDebe),  importe(t.PendienteHaber),  importe(t.PendienteSaldo),
            importe(t.TotalDebe),      importe(t.TotalHaber),      importe(t.TotalSaldo)};
}

void TFichaConciliacion::muestraTotales() {
    const QStringList t = TextosTotales();
    // Must list the labels in the same order as TextosTotales() returns the texts, since they are
    // paired by index.
    QLabel* celdas[] = {ConciliadoDebe, ConciliadoHaber, ConciliadoSaldo,
                        PendienteDebe,  PendienteHaber,  PendienteSaldo,
                        TotalDebe,      TotalHaber,      TotalSaldo};
    for (int i = 0; i < 9; ++i)
        celdas[i]->setText(t[i]);
}

// ---- marks

void TFichaConciliacion::MarcaApunte() {
    auto& ds = d_.ConciliaBancariaCDS;
    if (!ds.Active() || ds.IsEmpty()) return;
    // The record number starts at 1 and the grid row at 0, so record 1 is row 0.
    const int fila = ds.RecNo() - 1;
    DiarioGrid->model()->toggleMark(fila);
}

// Changes the marks of a whole grid: modo 0 marks, 1 unmarks and 2 inverts. It works for either
// grid because the dataset and the mark field both come from the grid's model.
void TFichaConciliacion::aplicaMarcas(data::DBGrid* grid, int modo) {
    if (!grid) return;
    data::ClientDataSet* ds = grid->model()->dataSet();
    if (!ds || !ds->Active()) return;
    const std::string campo = grid->model()->markField();
    const int n = ds->RecordCount();
    // Rows are visited by position while they are being changed. That holds as long as a mark is
    // not part of the sort order; otherwise rows could be skipped or visited twice.
    for (int i = 0; i < n; ++i) {
        const Value v = ds->ValueAt(i, (*ds)[campo]);
        const std::string m = v.isNull() ? std::string() : v.asString();
        // Since the mark is toggled and not set, rows already in the wanted state have to be left
        // out. With marks "S", "N" and blank, modo 0 toggles just the second row and modo 1 just
        // the first. Modo 2 hands over the blank row as well, which is where the bank grid's
        // markAllowed rule matters.
        const bool cambia = modo == 0 ? m == "N" : modo == 1 ? m == "S" : true;
        if (cambia) grid->model()->toggleMark(i);
    }
}

void TFichaConciliacion::MarcarTodosClick() {
    // Uses the grid last right-clicked, or the journal if neither has been yet. The three menu
    // handlers differ just in the mode they pass.
    aplicaMarcas(ultimaRejilla_ ? ultimaRejilla_ : DiarioGrid, 0);
}

void TFichaConciliacion::DesmarcarTodosClick() {
    aplicaMarcas(ultimaRejilla_ ? ultimaRejilla_ : DiarioGrid, 1);
}

void TFichaConciliacion::InvertirMarcacionClick() {
    aplicaMarcas(ultimaRejilla_ ? ultimaRejilla_ : DiarioGrid, 2);
}

void TFichaConciliacion::AutoConciliarBtnClick() {
    auto& libroDs = d_.ConciliaBancariaCDS;
    // Both sides need at least one row; otherwise there is nothing to pair.
    if (!libroDs.Active() || libroDs.IsEmpty() || ExtractoBancoCDS.IsEmpty()) return;
    std::vector<MovimientoBanco> banco;
    const int nb = ExtractoBancoCDS.RecordCount();
    banco.reserve(std::size_t(nb));
    // Each vector is filled in row order with no row left out, so an index in the vector is also a
    // row number. The marking loop below depends on this.
    for (int i = 0; i < nb; ++i) {
        const Value d = ExtractoBancoCDS.ValueAt(i, ExtractoBancoCDS["SALDOD"]);
        const Value h = ExtractoBancoCDS.ValueAt(i, ExtractoBancoCDS["SALDOH"]);
        MovimientoBanco m;
        // An absent amount leaves the member at its default value.
        if (!d.isNull()) m.Debe = Centimos(d.asDouble());
        if (!h.isNull()) m.Haber = Centimos(h.asDouble());
        banco.push_back(m);
    }
    std::vector<ApunteLibro> libro;
    const int nl = libroDs.RecordCount();
    libro.reserve(std::size_t(nl));
    for (int i = 0; i < nl; ++i) {
        const Value d = libroDs.ValueAt(i, libroDs["SALDOD"]);
        const Value h = libroDs.ValueAt(i, libroDs["SALDOH"]);
        const Value s = libroDs.ValueAt(i, libroDs["SELECCIONADO"]);
        // The journal side also says whether the entry is already marked, while the bank side
        // passes just its amounts.
        libro.push_back({d.isNull() ? 0 : Centimos(d.asDouble()),
                         h.isNull() ? 0 : Centimos(h.asDouble()),
                         !s.isNull() && s.asString() == "S"});
    }
    const auto parejas = AutoConcilia(banco, libro);
    // Display updates are held back while the two cursors jump from pair to pair, and are released
    // in the reverse order at the end.
    libroDs.DisableControls();
    ExtractoBancoCDS.DisableControls();
    // Each pair holds a bank index and a journal index, both from 0, while SetRecNo counts from 1:
    // the pair (0, 3) marks bank record 1 and journal record 4. Positions stay valid during the
    // loop because marking does not alter the date order of the journal.
    for (const auto& [b, l] : parejas) {
        libroDs.SetRecNo(int(l) + 1);
        libroDs.Edit();
        // Assigning the field sets off its change handler, which moves the totals, so no recount
        // is needed after the loop. The bank marks do not enter the totals.
        libroDs["SELECCIONADO"].SetAsString("S");
        libroDs.Post();
        ExtractoBancoCDS.SetRecNo(int(b) + 1);
        ExtractoBancoCDS.Edit();
        ExtractoBancoCDS["DOCUMENTO"].SetAsString("S");
        ExtractoBancoCDS.Post();
    }
    ExtractoBancoCDS.EnableControls();
    libroDs.EnableControls();
}

// ---- statement file

void TFichaConciliacion::SopMagneticoBtnClick() {
    QString ruta;
    // When PideFichero is set it supplies the path in place of the file dialog. On either route an
    // empty path means that the user cancelled.
    if (PideFichero) {
        ruta = PideFichero(this);
    } else {
        QFileDialog dlg(this, u("Carga de Archivo de Conciliacion (Mod. 43)"));
        dlg.setNameFilter(u("Norma 43 (*)"));
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.selectFile("csb43");
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            ruta = dlg.selectedFiles().front();
    }
    if (!ruta.isEmpty()) CargaNorma43(ruta);
}

bool TFichaConciliacion::CargaNorma43(const QString& ruta) {
    // Reads, parses and asks for confirmation, in that order, before changing the window. On each
    // path that returns false, the previous statement and its marks stay as they were.
    const auto bytes = LeeFicheroNorma43(ruta);
    if (!bytes) {
        MuestraMensaje(u("No se puede cargar el fichero elegido"), u(kCaption), IDI_ERROR);
        return false;
    }
    // The whole file is checked before anything on show changes.
    const LecturaNorma43 r = LeeNorma43(std::string_view(bytes->constData(), bytes->size()));
    if (!r.Correcta()) {
        MuestraMensaje(QString::fromStdString(r.Error.Mensaje), u("VALMO. Error"), IDI_ERROR);
        return false;
    }
    // The question appears just when there are imported lines to lose. Any answer other than yes
    // keeps them.
    if (!ExtractoBancoCDS.IsEmpty() &&
        MuestraMensaje(u("Si continúa, se borrarán los movimientos bancarios importados. "
                         "¿Desea continuar?"),
                       u(kCaption), IDI_QUESTION) != mrYes)
        return false;
    // The extract is read after Correcta() has been tested above, because a failed reading brings
    // an error message instead.
    const ExtractoNorma43& e = *r.Extracto;
    auto fecha = [](const DateTime& d) {
        return QString::fromStdString(data::FormatDateTime("dd/mm/yyyy", d));
    };
    EntidadEdit->setText(QString::fromStdString(e.Entidad));
    OficinaEdit->setText(QString::fromStdString(e.Oficina));
    NumCtaEdit->setText(QString::fromStdString(e.Cuenta));
    FInicioEdit->setText(fecha(e.FechaInicio));
    FFinEdit->setText(fecha(e.FechaFin));
    MonedaExtracto = QString::fromStdString(e.Moneda);
    ExtractoBancoCDS.DisableControls();
    // The old lines go with their marks. The marks already set in the journal are not touched by a
    // new import.
    ExtractoBancoCDS.EmptyDataSet();
    // Date, debit and credit are assigned when present and otherwise stay null, which the grids
    // show as blank and the matching code tests for.
    for (const LineaExtracto& l : e.Lineas) {
        ExtractoBancoCDS.Append();
        if (l.Fecha) ExtractoBancoCDS["FECHA"].SetAsDateTime(*l.Fecha);
        ExtractoBancoCDS["CONCEPTO"].SetAsString(l.Concepto);
        // The parser delivers whole cents and the field holds the decimal amount: 150075 is stored
        // as 1500.75.
        if (l.Debe) ExtractoBancoCDS["SALDOD"].SetAsFloat(double(*l.Debe) / 100.0);
        if (l.Haber) ExtractoBancoCDS["SALDOH"].SetAsFloat(double(*l.Haber) / 100.0);
        if (!l.Marca.empty()) ExtractoBancoCDS["DOCUMENTO"].SetAsString(l.Marca);
        ExtractoBancoCDS.Post();
    }
    // Going to the first line before display updates resume means the grid is drawn once, from the
    // top.
    ExtractoBancoCDS.First();
    ExtractoBancoCDS.EnableControls();
    return true;
}

// ---- saved reconciliations

void TFichaConciliacion::rebuildLineas() {
    auto& c = d_.ConciliacionCCDS;
    auto& l = d_.ConciliacionLCDS;
    auto& a = d_.ConciliaBancariaCDS;
    // The lines are reached through the current header, so that header has to be the one being
    // saved before this method is called.
    abreSiCerrado(l);
    // Read from the header at this moment, so every line gets the number the header holds now.
    // guardaNueva() therefore applies the header before coming here.
    const Value empresa = c["ID_EMPRESA"].AsValue();
    const Value numero = c["ID_CONCILIACION"].AsValue();
    l.DisableControls();
    l.First();
    // Each deletion brings the next line to the front, so the loop runs until none is left. The
    // master link limits it to the lines of the current header, and other reconciliations keep
    // theirs.
    while (!l.IsEmpty())
        l.Delete();
    // If the journal is closed there is nothing to copy, and the header ends up with no lines.
    const int n = a.Active() ? a.RecordCount() : 0;
    // These fields must exist in both datasets. RecuperarConciliacionClick has the same list for
    // the way back, so a field added here has to be added there.
    static const char* const kCampos[] = {
        "CUENTA_CONTABLE", "ID_CANAL", "ASIENTONO", "ID_CENTRO", "FECHA",
        "DOCUMENTO",       "CONCEPTO", "SALDOD",    "SALDOH",    "SELECCIONADO"};
    for (int i = 0; i < n; ++i) {
        l.Append();
        l["ID_EMPRESA"].SetValue(empresa);
        l["ID_CONCILIACION"].SetValue(numero);
        // Lines are numbered from 1 in the order the journal shows them.
        l["ID_LINEA"].SetAsInteger(i + 1);
        for (const char* campo : kCampos)
            l[campo].SetValue(a.ValueAt(i, a[campo]));
        l.Post();
    }
    l.EnableControls();
}

bool TFichaConciliacion::guardaNueva() {
    auto& c = d_.ConciliacionCCDS;
    auto& l = d_.ConciliacionLCDS;
    auto& a = d_.ConciliaBancariaCDS;
    abreSiCerrado(c);
    TFichaConciliacionGuardar g(this);
    // Cancelling the description dialog leaves before a header is added, so there is nothing to
    // undo.
    const int r = EjecutaGuardar ? EjecutaGuardar(g) : g.exec();
    if (r != mrOk) return false;
    // The header goes out filled in and the lines with it, in one transaction: a
    // reconciliation is never stored half made.
    c.Append();
    c["ID_EMPRESA"].SetValue(FichaModuloDatos->EmpresaCDS["ID_EMPRESA"].AsValue());
    c["ID_CONCILIACION"].SetAsInteger(-3);
    c["DESCRIPCION"].SetAsString(g.DescripcionEdit->text().toStdString());
    // The account comes from the current journal line, or from the filter when the journal has no
    // rows.
    c["CUENTA_CONTABLE"].SetAsString(a.Active() && !a.IsEmpty() ? a["CUENTA_CONTABLE"].AsString()
                                                                : filtro_.Cuenta.toStdString());
    // A filter date that is not valid is stored as null.
    c["FECHA_INI"].SetValue(fechaDe(filtro_.FechaIni));
    c["FECHA_FIN"].SetValue(fechaDe(filtro_.FechaFin));
    c["LISTA_CANALES"].SetAsString(UneLista(filtro_.Canales));
    c["LISTA_CENTROS"].SetAsString(UneLista(filtro_.Centros));
    c.Post();
    bool hecho = false;
    try {
        FichaModuloDatos->ComienzaTransaccion(this);
        // The inner block undoes the transaction on any failure and throws again; the outer one
        // decides what the user sees. EAbort ends quietly, other standard exceptions show their
        // text.
        try {
            // Zero means that no error is tolerated, and a positive result is the number of
            // records that failed. The header is sent before the lines are built because they copy
            // its number.
            if (c.ApplyUpdates(0) > 0) throw data::EAbort();
            rebuildLineas();
            if (l.ApplyUpdates(0) > 0) throw data::EAbort();
            FichaModuloDatos->AplicarCambios(this);
            // Set after the transaction has been completed, so a failure in that last step also
            // counts as not saved.
            hecho = true;
        } catch (...) {
            FichaModuloDatos->DeshacerCambios(this);
            throw;
        }
    } catch (const data::EAbort&) {
    } catch (const std::exception& e) {
        MuestraMensaje(QString::fromStdString(e.what()), u("VALMO. Error"), IDI_ERROR);
    }
    if (!hecho) {
        // Nothing of it reached the database: the new header and its lines go.
        l.CancelUpdates();
        // The lines were cancelled first because they hang from this header. This also drops other
        // pending header changes, such as a deletion made in the load dialog.
        c.CancelUpdates();
        return false;
    }
    // Kept before Refresh(), which reloads the headers, so that Locate() can return to the one
    // just saved.
    const Value numero = c["ID_CONCILIACION"].AsValue();
    // The rows are stored by now. Merging the change log marks them as unchanged, so the next save
    // does not send them again.
    l.MergeChangeLog();
    c.MergeChangeLog();
    c.Refresh();
    c.Locate("ID_CONCILIACION", numero);
    // From now on, saving as new in this window updates the current reconciliation instead of
    // creating another one.
    nuevaCreada_ = true;
    return true;
}

// Rewrites the lines of the current header from the journal as it stands. The header's own
// description, dates and lists are left unchanged here.
bool TFichaConciliacion::guardaExistente() {
    auto& c = d_.ConciliacionCCDS;
    auto& l = d_.ConciliacionLCDS;
    if (c.IsEmpty()) return false;
    // Saving may move the header cursor, so the number is noted first and looked up again
    // afterwards.
    const Value numero = c["ID_CONCILIACION"].AsValue();
    rebuildLineas();
    // If saving fails, the method returns without moving the header cursor.
    if (!FichaModuloDatos->GuardaCambios(this, {&l, &c})) return false;
    c.Locate("ID_CONCILIACION", numero);
    return true;
}

void TFichaConciliacion::GuardarNuevaConciliacionClick() {
    if (nuevaCreada_) {
        AplicarCambiosBtnClick();
        return;
    }
    guardaNueva();
}

void TFichaConciliacion::AplicarCambiosBtnClick() {
    auto& c = d_.ConciliacionCCDS;
    auto& l = d_.ConciliacionLCDS;
    // Creates a new reconciliation when the saved ones have not been opened or there are none;
    // otherwise the current header is overwritten. In a fresh window this asks for a description,
    // while after a restore it updates the one restored.
    if ((!c.Active() && !l.Active()) || (c.Active() && c.IsEmpty())) {
        guardaNueva();
        return;
    }
    guardaExistente();
}

void TFichaConciliacion::DeshacerBtnClick() {
    auto& c = d_.ConciliacionCCDS;
    auto& l = d_.ConciliacionLCDS;
    // The number is noted before the refresh so that the same header can be made current again. A
    // null value means there was none.
    const Value numero = c.Active() && !c.IsEmpty() ? c["ID_CONCILIACION"].AsValue() : Value();
    // Drops unsaved changes in the saved reconciliations and reloads them, lines before header.
    // The journal on screen and its marks are not part of this.
    for (auto* ds : {&l, &c})
        if (ds->Active()) {
            ds->CancelUpdates();
            ds->Refresh();
        }
    if (c.Active() && !numero.isNull()) c.Locate("ID_CONCILIACION", numero);
}

void TFichaConciliacion::RecuperarConciliacionClick() {
    auto& c = d_.ConciliacionCCDS;
    auto& l = d_.ConciliacionLCDS;
    auto& a = d_.ConciliaBancariaCDS;
    // The dialog moves the cursor of this same header dataset, so on return its current record is
    // the user's choice.
    TFichaConciliacionCargar f(c, this);
    const int r = EjecutaCargar ? EjecutaCargar(f) : f.exec();
    // Accepting is not enough: the dataset must also be open and hold a record, or there would be
    // no header to restore from.
    if (r != mrOk || !c.Active() || c.IsEmpty()) return;
    if (MuestraMensaje(u("¿Realmente quiere restaurar los datos guardados?"), u(kCaption),
                       IDI_QUESTION) != mrYes)
        return;
    abreSiCerrado(l);
    static const char* const kCampos[] = {
        "CUENTA_CONTABLE", "ID_CANAL", "ASIENTONO", "ID_CENTRO", "FECHA",
        "DOCUMENTO",       "CONCEPTO", "SALDOD",    "SALDOH",    "SELECCIONADO"};
    // Silences the mark handler while the rows are replaced. It is lowered again before the totals
    // are counted.
    recalculando_ = true;
    a.DisableControls();
    a.EmptyDataSet();
    const Value empresa = c["ID_EMPRESA"].AsValue();
    // The master link limits the lines to the chosen header, so this counts the lines of that
    // reconciliation alone.
    const int n = l.RecordCount();
    for (int i = 0; i < n; ++i) {
        a.Append();
        // The company comes from the header, and is set just if the journal dataset has such a
        // field.
        if (auto* f = a.FindField("ID_EMPRESA")) f->SetValue(empresa);
        for (const char* campo : kCampos)
            a[campo].SetValue(l.ValueAt(i, l[campo]));
        a.Post();
    }
    a.First();
    a.EnableControls();
    recalculando_ = false;
    // The rows are new, so the totals are counted from zero instead of being adjusted.
    calculaTotales();
}

void TFichaConciliacion::ImprimirClick() {
    if (!informe()) return;
    DatosInformeConciliacion d;
    d.FechaIni = filtro_.FechaIni.toString("dd/MM/yyyy");
    d.FechaFin = filtro_.FechaFin.toString("dd/MM/yyyy");
    // The report receives the same nine texts shown in the window, so paper and screen agree on
    // the totals as they are at this moment.
    d.Totales = TextosTotales();
    d.Canales = QString::fromStdString(UneLista(filtro_.Canales));
    d.Centros = QString::fromStdString(UneLista(filtro_.Centros));
    informe()(this, d);
}

// Leaves the journal dataset open, because the destructor still needs its field;
// AbreConciliacionBancaria closes it afterwards.
void TFichaConciliacion::cierra() {
    ExtractoBancoCDS.EmptyDataSet();
    // Pending changes of saved reconciliations are dropped.
    d_.ConciliacionLCDS.Close();
    d_.ConciliacionCCDS.Close();
}

void TFichaConciliacion::closeEvent(QCloseEvent* e) {
    cierra();
    TMiForm::closeEvent(e);
}

// ---- launcher

std::function<int(TFichaFiltroContabilidad&)> EjecutaFiltroConciliacion;
// When set, this receives the finished window instead of exec(). The window is destroyed when the
// enclosing block ends, so the callee must not keep the reference.
std::function<void(TFichaConciliacion&)> EjecutaVentanaConciliacion;

// Runs one reconciliation from filter to close. Both FichaModuloDatos and FichaContabilidadMD must
// exist by then, as they are used directly.
void AbreConciliacionBancaria(QWidget* parent) {
    auto& d = TConciliacionDatos::instancia();
    auto& pgc = FichaModuloDatos->PGCCDS;
    auto& ejercicio = FichaModuloDatos->EjercicioCDS;
    // The year of the current accounting period, or the calendar year when none is loaded. It sets
    // the default dates and is also sent to the server as EJERCICIO.
    const int anio = ejercicio.Active() && !ejercicio.IsEmpty()
                         ? ejercicio["ID_EJERCICIO"].AsInteger()
                         : QDate::currentDate().year();
    // Borrows the general accounting filter and narrows it to one account: the end-of-range
    // controls are disabled, and just the first account box is read back.
    TFichaFiltroContabilidad f(parent);
    f.Titulo->setText("CONCILIACION BANCARIA");
    f.PanelCuenta->show();
    f.PanelNivel->hide();
    f.PanelExclusion->hide();
    for (QLineEdit* e : {f.FIEdit, f.FFEdit, f.CtaIEdit})
        e->setReadOnly(false);
    f.CtaFEdit->setEnabled(false);
    f.CtaFBtn->setEnabled(false);
    // Tries to make the usual bank account current. The account offered below is whichever record
    // is current after this search.
    if (pgc.Active()) pgc.Locate("CUENTA_CONTABLE", Value("5720000001"));
    const QString sep(QChar('/'));
    // The default range is the full year: for 2024, from 01/01/2024 to 31/12/2024.
    f.FIEdit->setText("01" + sep + "01" + sep + QString::number(anio));
    f.FFEdit->setText("31" + sep + "12" + sep + QString::number(anio));
    const QString cuenta = pgc.Active() && !pgc.IsEmpty()
                               ? QString::fromStdString(pgc["CUENTA_CONTABLE"].AsString())
                               : QString();
    f.CtaIEdit->setText(cuenta);
    f.CtaFEdit->setText(cuenta);
    const int r = EjecutaFiltroConciliacion ? EjecutaFiltroConciliacion(f) : f.exec();
    if (r != mrOk) return;

    // Read from the dialog itself: the statements' shared filter state stays as it was.
    FiltroConciliacion filtro;
    // Only numbers from the check lists reach the statement.
    auto numeros = [](const QListWidget& l, std::vector<int>& v) {
        for (int i = 0; i < l.count(); ++i) {
            bool ok = false;
            const int n = l.item(i)->text().toInt(&ok);
            // An item counts when it is ticked and its text is a whole number. A ticked "3" adds
            // 3, while a ticked item with any other text adds nothing.
            if (ok && l.item(i)->checkState() == Qt::Checked) v.push_back(n);
        }
    };
    numeros(*f.CanalesCheck, filtro.Canales);
    numeros(*f.CentrosCheck, filtro.Centros);
    // If the text does not yield a real date, the QDate is invalid and fechaDe() later sends it as
    // null.
    auto qfecha = [](const QString& t) {
        const DateTime d = util::TextoAFecha(t.toStdString());
        return QDate(d.year, d.month, d.day);
    };
    filtro.FechaIni = qfecha(f.FIEdit->text());
    filtro.FechaFin = qfecha(f.FFEdit->text());
    filtro.Cuenta = f.CtaIEdit->text().trimmed();

    auto& ds = d.ConciliaBancariaCDS;
    // Closed before the server call so that Open() below fetches the newly prepared statement, not
    // rows from an earlier run.
    ds.Close();
    // The server builds the statement from these values and binds the company.
    GrabaTrazasConsulta(
        FichaModuloDatos->CarpetaTemporal,
        FichaContabilidadMD->ConexContabilidad->AppServer(
            "VerExtracto",
            ArgumentosConsulta("Conciliacion", {{"EJERCICIO", Value(anio)},
                                                {"CUENTA", Value(filtro.Cuenta.toStdString())},
                                                {"FECHA_INI", fechaDe(filtro.FechaIni)},
                                                {"FECHA_FIN", fechaDe(filtro.FechaFin)},
                                                {"CANALES", ListaConsulta(filtro.Canales)},
                                                {"CENTROS", ListaConsulta(filtro.Centros)}})),
        {"ExtractoCta.sql"});
    // The filter values have already travelled with the VerExtracto call, so the dataset opens
    // with no parameters of its own.
    ds.GetParams().Clear();
    // Must come before the window is built: its constructor sets the date order and the mark
    // handler just when the journal is already open.
    ds.Open();
    {
        // The inner block makes sure the window is destroyed before the journal is closed, since
        // its destructor removes the handler from a field of that dataset.
        TFichaConciliacion w(filtro, parent);
        if (EjecutaVentanaConciliacion)
            EjecutaVentanaConciliacion(w);
        else
            w.exec();
    }
    ds.Close();
}

// ---- dialogs

TFichaConciliacionGuardar::TFichaConciliacionGuardar(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaConciliacionGuardar");
    setWindowTitle(u("VALMO® ") + u("Guardar Conciliación Bancaria"));
    auto* l = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(u("Descripción "), this));
    DescripcionEdit = new QLineEdit(this);
    DescripcionEdit->setObjectName("DescripcionEdit");
    // Limits the description to 40 characters. guardaNueva() reads this box after the dialog is
    // accepted and stores the text as typed.
    DescripcionEdit->setMaxLength(40);
    DescripcionEdit->setMinimumWidth(300);
    fila->addWidget(DescripcionEdit);
    l->addLayout(fila);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    l->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignHCenter);
}

// Keeps a reference to the caller's header dataset instead of a copy, so browsing here moves the
// caller's cursor. That is how the choice gets back, and the dataset must outlive the dialog.
TFichaConciliacionCargar::TFichaConciliacionCargar(data::ClientDataSet& cabeceras, QWidget* parent)
    : TMiForm(parent), cabeceras_(cabeceras) {
    setObjectName("FichaConciliacionCargar");
    setWindowTitle(u("VALMO® ") + u("Recuperar Conciliación Bancaria"));
    auto* l = new QVBoxLayout(this);
    auto* titulo = new QLabel(u("CONCILIACIONES      GUARDADAS"), this);
    titulo->setAlignment(Qt::AlignHCenter);
    QFont fuente = titulo->font();
    fuente.setBold(true);
    titulo->setFont(fuente);
    l->addWidget(titulo);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    EliminarBtn = new QPushButton(u("Eliminar Registro"), this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(EliminarBtn);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    l->addLayout(barra);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->model()->sortByTitle = false;
    l->addWidget(Grid, 1);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    l->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignHCenter);
    FrameCursores1->Enlaza(cabeceras_, nullptr);
    connect(EliminarBtn, &QPushButton::clicked, this, &TFichaConciliacionCargar::EliminarBtnClick);
    // Leaves with mrCancel, so the caller does not take the current record as a choice.
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, [this] { done(mrCancel); });
    resize(760, 360);
}

void TFichaConciliacionCargar::showEvent(QShowEvent* e) {
    // The headers are opened when the dialog is shown, not when it is built. If they cannot be
    // opened, the caller finds the dataset closed and restores nothing.
    abreSiCerrado(cabeceras_);
    Grid->setDataSet(&cabeceras_);
    Grid->model()->setColumns({{"ID_CONCILIACION", "Id.", true},
                               {"CUENTA_CONTABLE", "Cta. Contable", true},
                               {"FECHA_INI", "Fecha Ini.", true},
                               {"FECHA_FIN", "Fecha Fin", true},
                               {"LISTA_CANALES", "Canales", true},
                               {"LISTA_CENTROS", "Centros", true},
                               {"DESCRIPCION", "Descripcion", true}});
    TMiForm::showEvent(e);
}

void TFichaConciliacionCargar::EliminarBtnClick() {
    // The last saved reconciliation listed is never deleted from here.
    if (!cabeceras_.Active() || cabeceras_.RecordCount() <= 1) return;
    if (MuestraMensaje(u("¿Realmente quiere borrar el Registro?"), u(kCaption), IDI_QUESTION) !=
        mrYes)
        return;
    // Removes the header from the dataset in memory. The deletion stays pending until the headers
    // are next saved, and it is lost if the user undoes the changes or closes the window first.
    cabeceras_.Delete();
}

} // namespace valmo
