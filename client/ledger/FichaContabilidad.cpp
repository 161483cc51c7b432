/*
 * Runs the accounting journal window: the header of the current entry, a grid with its lines, and
 * the menus and buttons that act on them. Both live in datasets of the accounting data module,
 * reached through cab() for headers and lin() for lines. When the header cursor moves,
 * SigueAsiento calls AsientoNoEditChange, which refilters the lines and decides which columns are
 * protected. Account and centre edits go through DelegadoDiario to CuentaSalida and CentroSalida.
 * Commands run inside protege, and many begin with GridExit, whose silent Abort on an unbalanced
 * entry stops them. FormShow opens the datasets, FormClose closes them, and features of other
 * modules are called through ganchos().
 */
#include "client/ledger/FichaContabilidad.h"
#include "client/core/ConsultasNombradas.h"

#include "client/core/Aplicacion.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Permisos.h"
#include "client/core/Pgc.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ledger/FichaAsientoPredefinido.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaFiltroAsientos.h"
#include "client/ledger/FichaListaCanal.h"
#include "client/ledger/FichaListaCentro.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace valmo {

// Stays a null character until someone sets it; while it is null, CuentaSalida uses the decimal
// point of the system locale.
QChar TFichaContabilidad::SeparadorDecimal;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}
TFichaContabilidadMD& cmd() {
    return *FichaContabilidadMD;
}
TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}
data::ClientDataSet& cab() {
    return cmd().AsientoCtbleCDS;
}
data::ClientDataSet& lin() {
    return cmd().ApunteCtbleCDS;
}
// True when one of the three open datasets has logged changes or a record still being edited or
// inserted. The state test matters: an edit not yet posted may not show in ChangeCount. Closed
// datasets are skipped.
bool hayCambios() {
    for (data::ClientDataSet* ds : {&cab(), &lin(), &md().EjercicioCtbleCDS})
        if (ds->Active() && (ds->ChangeCount() > 0 || ds->State() != data::DataSetState::Browse))
            return true;
    return false;
}
// Wait cursor tied to a scope: the destructor restores the normal cursor on early returns and
// exceptions too.
struct Reloj {
    Reloj() { TFichaModuloDatos::CursorEspera(); }
    ~Reloj() { TFichaModuloDatos::CursorNormal(); }
};

// Grid column positions. They must follow the order of the list in ProtegeColumnas: kSubcuenta is
// 0 and kPunteo is 6, the seventh column there.
enum Columna { kSubcuenta, kCC, kDocumento, kConcepto, kDebe, kHaber, kPunteo };

// The journal grid's cells: the account and centre rules on leaving a cell, the tick
// drawn as a check or a cross, protected columns in grey, obsolete accounts of an
// opening entry in red.
class DelegadoDiario : public QStyledItemDelegate {
public:
    DelegadoDiario(TFichaContabilidad* f, QObject* parent) : QStyledItemDelegate(parent), f_(f) {}
    // Centre numbers offered by the CC combo. FormShow fills the list; an editor copies it when
    // created, so a later change shows from the next edit on.
    QStringList Centros;

    // The CC column gets an editable combo, so a centre outside the list can still be typed;
    // CentroSalida does the checking. Other columns keep the standard editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o,
                          const QModelIndex& i) const override {
        if (i.column() == kCC) {
            auto* c = new QComboBox(parent);
            c->setEditable(true);
            c->addItems(Centros);
            return c;
        }
        return QStyledItemDelegate::createEditor(parent, o, i);
    }
    // Account and centre texts go to the form instead of the model, because they need expansion,
    // lookups and messages. Other columns are stored the standard way. The grid calls this from
    // Qt's event handling, which exceptions must not cross, so they stop here: EAbort in silence,
    // the rest through the application's handler.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& i) const override {
        try {
            if (i.column() == kSubcuenta) {
                if (auto* e = qobject_cast<QLineEdit*>(editor)) f_->CuentaSalida(e->text());
                return;
            }
            if (i.column() == kCC) {
                if (auto* c = qobject_cast<QComboBox*>(editor)) f_->CentroSalida(c->currentText());
                return;
            }
            QStyledItemDelegate::setModelData(editor, model, i);
        } catch (const data::EAbort&) {
        } catch (const std::exception& e) {
            TAplicacion::ManejaExcepcion(f_, e);
        }
    }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        QStyleOptionViewItem op(o);
        initStyleOption(&op, i);
        if (f_->AsientoAutomatico && i.column() != kConcepto && i.column() != kPunteo)
            op.palette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
        // Tested after the grey, so an obsolete account in an automatic entry shows red and not
        // grey.
        if (i.column() == kSubcuenta && obsoleta(op.text))
            op.palette.setColor(QPalette::Text, Qt::red);
        // A PUNTEADO cell with no text is painted as a plain empty cell, without frame or cross.
        if (i.column() != kPunteo || op.text.isEmpty()) {
            QStyledItemDelegate::paint(p, op, i);
            return;
        }
        // The tick: a teal check for 'S', a red cross otherwise, framed in navy.
        const QRect r = o.rect;
        // The painter is shared with the other cells, so the pen changes are undone by restore()
        // at the end.
        p->save();
        p->fillRect(r, o.palette.base());
        p->setPen(QPen(QColor(0, 0, 128), 2));
        p->drawRect(r.adjusted(1, 1, -1, -1));
        if (op.text == "S") {
            p->setPen(QPen(QColor(0, 128, 128), 2));
            // The check runs down from a to b and up to c, at fixed offsets from the cell's edges.
            // In a cell 30 wide and 20 high placed at 0,0, right() is 29 and bottom() is 19,
            // giving a = (3,9), b = (7,14) and c = (24,3).
            const QPoint a(r.left() + 3, r.bottom() - 10), b(r.left() + 7, r.bottom() - 5),
                c(r.right() - 5, r.top() + 3);
            p->drawLine(a, b);
            p->drawLine(b, c);
        } else {
            p->setPen(QPen(Qt::red, 2));
            p->drawLine(r.topLeft() + QPoint(4, 4), r.bottomRight() - QPoint(4, 4));
            p->drawLine(r.topRight() + QPoint(-4, 4), r.bottomLeft() + QPoint(4, -4));
        }
        p->restore();
    }

private:
    // In the opening entry of a year after 2007: accounts not in the chart, and groups
    // 27, 143 and 144 of the older plan.
    bool obsoleta(const QString& cuenta) const {
        // Painting can happen while the journal is closed or empty, when there is no header to
        // read the entry type from.
        if (cuenta.isEmpty() || !cab().Active() || cab().IsEmpty()) return false;
        const data::Field& tipo = cab()["ID_ASIENTOPREDEF"];
        // Type 1 is the opening entry. The year 2007 itself is excluded, so 2008 is the first year
        // checked.
        if (tipo.IsNull() || tipo.AsInteger() != 1 || cmd().Ejercicio() <= 2007) return false;
        // A null Lookup means that the chart has no such account. The older groups are matched by
        // prefix, so 2700000000 counts as obsolete even if the chart still lists it.
        return md().PGCCDS.Lookup("CUENTA_CONTABLE", Value(cuenta.toStdString()), "CUENTA_CONTABLE")
                   .isNull() ||
               cuenta.startsWith("27") || cuenta.startsWith("143") || cuenta.startsWith("144");
    }
    TFichaContabilidad* f_;
};

// Follows the header dataset: a move to another entry runs the change of entry.
class SigueAsiento : public data::DataLink {
public:
    explicit SigueAsiento(std::function<void()> f) : f_(std::move(f)) {}
    // Turns dataset events into one call per change of entry. The key joins channel and number,
    // for instance "0/15", and an event that leaves the key as it was is ignored, so edits inside
    // the same entry do not refilter the lines. A closed or empty journal gives the empty key.
    void dataEvent(data::DataEvent ev, data::Field*) override {
        if (ev != data::DataEvent::Scroll && ev != data::DataEvent::DataSetChange &&
            ev != data::DataEvent::Active)
            return;
        data::ClientDataSet& h = cab();
        const QString clave = !h.Active() || h.IsEmpty()
                                  ? QString()
                                  : QString::fromStdString(h["ID_CANAL"].AsString() + "/" +
                                                           h["ASIENTONO"].AsString());
        if (clave == ultima_) return;
        // Stored before the call: events raised by the callback itself then find the same key and
        // return, instead of calling it again.
        ultima_ = clave;
        f_();
    }
    // "-" cannot equal a real key, which is either empty or contains a slash, so the next event
    // runs the callback whatever the entry.
    void olvida() { ultima_ = "-"; }

private:
    std::function<void()> f_;
    QString ultima_ = "-";
};

// A QPointer goes back to null when the window is destroyed, and instancia() then builds a new
// one.
QPointer<TFichaContabilidad> unica;
// Created and linked to the header dataset by the constructor, unlinked and deleted by the
// destructor. There is a single slot, in keeping with the single window of instancia().
SigueAsiento* sigue = nullptr;

} // namespace

// The hooks through which other modules plug in their commands. Being a local static, the table is
// created on first use, so modules can register from their own static initialisation in whatever
// order that runs. An empty hook is skipped by its callers.
TFichaContabilidad::Ganchos& TFichaContabilidad::ganchos() {
    static Ganchos g;
    return g;
}

TFichaContabilidad* TFichaContabilidad::instancia() {
    if (!unica) unica = new TFichaContabilidad;
    return unica;
}

// Builds the widgets and connections but opens no data; FormShow does that. The controls are bound
// to cab() and lin() here, so the accounting data module must exist before the window is created.
TFichaContabilidad::TFichaContabilidad(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaContabilidad");
    setWindowTitle(u("VALMO® ") + u("(Módulo Gestión Contable)"));
    auto* root = new QVBoxLayout(this);
    Menu = new QMenuBar(this);
    root->setMenuBar(Menu);

    // Tool bar.
    auto* barra = new QHBoxLayout;
    auto rapido = [this](const char* nombre, const QString& hint, const QString& texto) {
        return NuevoBotonRapido(this, nombre, hint, {}, texto);
    };
    PGCBtn = rapido("PGCBtn", "Plan General Contable", "PGC");
    AsientosPredefinidosBtn =
        rapido("AsientosPredefinidosBtn", u("Edición de Asientos Predefinidos"), "AP");
    CanalBtn = rapido("CanalBtn", "Establecer Canal", "Canal");
    IrABtn = rapido("IrABtn", "Ir A (Asiento)...", u("Nº"));
    SpeedButton1 = rapido("SpeedButton1", "Ir A (Orden)...", "Ord");
    EliminarAsientoBtn = rapido("EliminarAsientoBtn", "Eliminar Asiento", "X");
    ImprimirAsientoBtn = rapido("ImprimirAsientoBtn", u("Imprimir Asientos por número"), "Imp");
    BtnVer = rapido("BtnVer", "Seleccionar Filtro", "Filtro");
    SpeedButton2 = rapido("SpeedButton2", "Extracto de Cuenta", "Ext");
    SpeedButton3 = rapido("SpeedButton3", "Saldos Mensuales de Cuenta", "Mes");
    DocumentoScanerBtn = rapido("DocumentoScanerBtn", "Asociar Documento Escaneado", "Doc");
    VerDocumentoBtn = rapido("VerDocumentoBtn", "Visualizar Documento Escaneado", "Ver");
    btnDuplicar = rapido("btnDuplicar", "Duplicar Asiento", "Dup");
    FrameCursores1 = new TFrameCursores(this);
    FrameNewActDes1 = new TFrameNewActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    for (QToolButton* b : {PGCBtn, AsientosPredefinidosBtn, CanalBtn, IrABtn, SpeedButton1,
                           EliminarAsientoBtn, ImprimirAsientoBtn, BtnVer, SpeedButton2,
                           SpeedButton3, DocumentoScanerBtn, VerDocumentoBtn, btnDuplicar})
        barra->addWidget(b);
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameNewActDes1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    // Header.
    auto* cabecera = new QGridLayout;
    // Makes an edit bound to a header field. Of the fields made with it, FECHA is the one that can
    // be typed in; the others are shown read-only.
    auto edit = [this](const char* nombre, const char* campo, bool soloLectura) {
        auto* e = new data::DBEdit(this);
        e->setObjectName(nombre);
        e->setReadOnly(soloLectura);
        e->setDataSource(&cab(), campo);
        return e;
    };
    AsientoNoEdit = edit("AsientoNoEdit", "ASIENTONO", true);
    AsientoNoEdit->setToolTip(u("Nº Asiento de Trabajo"));
    DBEdit1 = edit("DBEdit1", "ID_ASIENTO", true);
    DBEdit1->setToolTip(u("Nº Asiento Oficial"));
    FAsientoEdit = edit("FAsientoEdit", "FECHA", false);
    // Through eventFilter, Enter in the date opens the calendar and leaving it checks the date
    // against the financial year.
    FAsientoEdit->installEventFilter(this);
    FAsientoCalendarioBtn = rapido("FAsientoCalendarioBtn", "Calendario", "...");
    CanalEdit = edit("CanalEdit", "ID_CANAL", true);
    TipoAsientoEdit = edit("TipoAsientoEdit", "DescripcionAsPredef", true);
    TipoAsientoEdit->setToolTip(u("Pulse botón derecho para opciones."));
    // With this policy Qt builds the context menu from the widget's own actions, which is why the
    // two actions are added to the edit and not to a menu.
    TipoAsientoEdit->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* asignar = new QAction(u("Asignar Asiento Predefinido..."), TipoAsientoEdit);
    auto* quitar = new QAction(u("Quitar Asignación"), TipoAsientoEdit);
    TipoAsientoEdit->addAction(asignar);
    TipoAsientoEdit->addAction(quitar);
    SaldoAsientoEdit = edit("SaldoAsientoEdit", "SaldoPositivo", true);
    SaldoAsientoDHEdit = edit("SaldoAsientoDHEdit", "TipoSaldo", true);
    BtnBola = rapido("BtnBola", "Asiento Manual", u("●"));
    cabecera->addWidget(new QLabel("Asiento:", this), 0, 0);
    cabecera->addWidget(AsientoNoEdit, 0, 1);
    cabecera->addWidget(new QLabel("Orden:", this), 0, 2);
    cabecera->addWidget(DBEdit1, 0, 3);
    cabecera->addWidget(new QLabel("Fecha:", this), 0, 4);
    cabecera->addWidget(FAsientoEdit, 0, 5);
    cabecera->addWidget(FAsientoCalendarioBtn, 0, 6);
    cabecera->addWidget(CanalEdit, 0, 7);
    cabecera->addWidget(new QLabel("Tipo:", this), 0, 8);
    cabecera->addWidget(TipoAsientoEdit, 0, 9);
    cabecera->addWidget(SaldoAsientoEdit, 0, 10);
    cabecera->addWidget(SaldoAsientoDHEdit, 0, 11);
    cabecera->addWidget(BtnBola, 0, 12);
    root->addLayout(cabecera);

    // Lines.
    auto* lineas = new QHBoxLayout;
    FrameCursores2 = new TFrameCursores(this);
    FrameCursores2->PrimerBtn->setToolTip("Ir al Primer Apunte");
    FrameCursores2->AnteriorBtn->setToolTip("Ir al Apunte Anterior");
    FrameCursores2->SiguienteBtn->setToolTip("Ir al Apunte Siguiente");
    FrameCursores2->UltimoBtn->setToolTip(u("Ir al Último Apunte"));
    FrameMasMenos1 = new TFrameMasMenos(this);
    FrameMasMenos1->NuevoBtn->setToolTip(u("Añadir Apunte"));
    FrameMasMenos1->SpeedButton1->setToolTip("Eliminar Apunte");
    CuentaBtn = rapido("CuentaBtn", "Plan General Contable", "...");
    lineas->addWidget(FrameCursores2);
    lineas->addWidget(FrameMasMenos1);
    lineas->addWidget(CuentaBtn);
    lineas->addStretch();
    root->addLayout(lineas);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    // Title clicks have another use here: on the CC column they open the list of centres,
    // connected further down.
    Grid->model()->sortByTitle = false;
    Grid->setDataSet(&lin());
    Grid->installEventFilter(this);
    // setItemDelegate does not take ownership, so the grid is given as parent. FormShow casts the
    // grid's delegate to DelegadoDiario without a check; replacing it by another type would break
    // that cast.
    auto* delegado = new DelegadoDiario(this, Grid);
    Grid->setItemDelegate(delegado);
    root->addWidget(Grid, 1);

    // Account description and balance panel.
    auto* pie = new QHBoxLayout;
    TituloCuentaEdit = new data::DBEdit(this);
    TituloCuentaEdit->setObjectName("TituloCuentaEdit");
    TituloCuentaEdit->setReadOnly(true);
    TituloCuentaEdit->setDataSource(&lin(), "DescripcionCuenta");
    // The description follows the current line's account. When it changes, the balances on show
    // belong to another account and are blanked until they are calculated again.
    connect(TituloCuentaEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        TituloCuentaEdit->setToolTip(t);
        BlanqueaSaldos();
    });
    auto panel = [this](const char* nombre) {
        auto* e = new QLineEdit(this);
        e->setObjectName(nombre);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        return e;
    };
    SaldoDebeEdit = panel("SaldoDebeEdit");
    SaldoHaberEdit = panel("SaldoHaberEdit");
    SaldoEdit = panel("SaldoEdit");
    DHEdit = panel("DHEdit");
    DHEdit->setMaximumWidth(30);
    CalculoSaldosBtn = rapido("CalculoSaldos",
                              "Calcular Saldo de la Cuenta Seleccionada en el Canal actual hasta "
                              "la Fecha del Asiento.",
                              "=");
    pie->addWidget(TituloCuentaEdit, 2);
    // The casts give the list one common element type; without them the mixed pointers would not
    // deduce to a single initializer list.
    for (QWidget* w : {static_cast<QWidget*>(CalculoSaldosBtn),
                       static_cast<QWidget*>(SaldoDebeEdit), static_cast<QWidget*>(SaldoHaberEdit),
                       static_cast<QWidget*>(SaldoEdit), static_cast<QWidget*>(DHEdit)})
        pie->addWidget(w);
    root->addLayout(pie);
    resize(980, 620);

    construyeMenus();
    conecta(PGCBtn, &TFichaContabilidad::PGCBtnClick);
    conecta(AsientosPredefinidosBtn, &TFichaContabilidad::AsientosPredefinidosBtnClick);
    conecta(CanalBtn, &TFichaContabilidad::CanalBtnClick);
    conecta(IrABtn, &TFichaContabilidad::IrABtnClick);
    conecta(SpeedButton1, &TFichaContabilidad::SpeedButton1Click);
    conecta(EliminarAsientoBtn, &TFichaContabilidad::EliminarAsientoBtnClick);
    conecta(BtnVer, &TFichaContabilidad::BtnVerClick);
    conecta(SpeedButton2, &TFichaContabilidad::ExtractoCuentaBtnClick);
    conecta(DocumentoScanerBtn, &TFichaContabilidad::DocumentoScanerBtnClick);
    conecta(VerDocumentoBtn, &TFichaContabilidad::VerDocumentoBtnClick);
    conecta(btnDuplicar, &TFichaContabilidad::btnDuplicarClick);
    conecta(FAsientoCalendarioBtn, &TFichaContabilidad::FAsientoCalendarioBtnClick);
    conecta(BtnBola, &TFichaContabilidad::BtnBolaClick);
    conecta(CuentaBtn, &TFichaContabilidad::CuentaBtnClick);
    conecta(CalculoSaldosBtn, &TFichaContabilidad::CalculoSaldosClick);
    conecta(FrameCursores1->PrimerBtn, &TFichaContabilidad::PrimeroClick);
    conecta(FrameCursores1->AnteriorBtn, &TFichaContabilidad::AnteriorClick);
    conecta(FrameCursores1->SiguienteBtn, &TFichaContabilidad::SiguienteClick);
    conecta(FrameCursores1->UltimoBtn, &TFichaContabilidad::UltimoClick);
    // The line cursors are tied straight to the dataset. The header cursors above have their own
    // handlers because they must run the balance check before moving.
    FrameCursores2->Enlaza(lin(), {});
    conecta(FrameMasMenos1->NuevoBtn, &TFichaContabilidad::AnadirApunteClick);
    conecta(FrameMasMenos1->SpeedButton1, &TFichaContabilidad::EliminarApunteClick);
    conecta(FrameNewActDes1->NuevoBtn, &TFichaContabilidad::NuevoAsientoClick);
    // AplicarCambiosBtnClick returns bool and does not fit the void method pointer that conecta
    // takes, so it is wrapped here and its result dropped.
    connect(FrameNewActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            [this] { protege([this] { AplicarCambiosBtnClick(); }); });
    conecta(FrameNewActDes1->DeshacerBtn, &TFichaContabilidad::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
    connect(ImprimirAsientoBtn, &QToolButton::clicked, this, [this] {
        if (ganchos().ImprimirAsientosPorNumero) ganchos().ImprimirAsientosPorNumero(this);
    });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] {
        protege([this] {
            GridExit();
            if (ganchos().SaldosMensuales) ganchos().SaldosMensuales(this);
        });
    });
    connect(asignar, &QAction::triggered, this,
            [this] { protege([this] { AsignarAsientoPredefinidoClick(); }); });
    connect(quitar, &QAction::triggered, this,
            [this] { protege([this] { QuitarAsignacionClick(); }); });
    connect(Grid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { protege([this, i] { GridDblClick(i.column()); }); });
    // The section number is the column's position in the model, comparable with Columna.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        if (c == kCC) protege([this] { CentroTituloClick(); });
    });

    // Header moves count while visible_ is set, from the end of FormShow to FormClose. Those
    // caused by opening and closing the datasets are ignored.
    sigue = new SigueAsiento([this] {
        if (visible_) protege([this] { AsientoNoEditChange(); });
    });
    cab().AddDataLink(sigue);
}

// At shutdown the data module may already be gone; then there is no dataset to unlink from and the
// link is just deleted.
TFichaContabilidad::~TFichaContabilidad() {
    if (FichaContabilidadMD && sigue) cab().RemoveDataLink(sigue);
    delete sigue;
    sigue = nullptr;
}

// Builds the menu bar. The handlers go through protege, like the buttons. Most hooks are looked up
// when the item is clicked, so they may be registered later, but the Informes hook is called right
// here and has an effect only if it was registered before the window was built.
void TFichaContabilidad::construyeMenus() {
    // A null key means no shortcut. fn is copied into the connection and receives the form as its
    // argument.
    auto accion = [this](QMenu* m, const QString& t, const char* k, auto fn) {
        QAction* a = m->addAction(t);
        if (k) a->setShortcut(QKeySequence(k));
        connect(a, &QAction::triggered, this, [this, fn] { protege([this, fn] { fn(this); }); });
        return a;
    };
    // Turns a member of Ganchos into a menu handler. With gridExit set, the balance check runs
    // first; its Abort on an unbalanced entry leaves through protege before the hook is reached.
    auto gancho = [this](std::function<void(QWidget*)> Ganchos::*g, bool gridExit) {
        return [g, gridExit](TFichaContabilidad* f) {
            if (gridExit) f->GridExit();
            if (ganchos().*g) (ganchos().*g)(f);
        };
    };
    QMenu* opciones = Menu->addMenu("&Opciones");
    accion(opciones, "&Nuevo Asiento", "Ctrl+N", [](auto* f) { f->NuevoAsientoClick(); });
    accion(opciones, "&Guardar Cambios", "Ctrl+G", [](auto* f) { f->AplicarCambiosBtnClick(); });
    accion(opciones, "&Deshacer", "Ctrl+D", [](auto* f) { f->DeshacerBtnClick(); });
    accion(opciones, "&Imprimir...", "Ctrl+I", gancho(&Ganchos::ImprimirAsientos, true));
    accion(opciones, "&Salir", "Ctrl+X", [](auto* f) { f->close(); });
    accion(Menu->addMenu("&P.G.C."), "&P.G.C.", nullptr, [](auto* f) { f->PGCBtnClick(); });
    Informes1 = Menu->addMenu("&Informes");
    QMenu* extractos = Informes1->addMenu("Extractos...");
    accion(extractos, "... de Cuenta", "Ctrl+E", [](auto* f) { f->ExtractoCuentaBtnClick(); });
    accion(extractos, "... mensual de Cuenta", nullptr, gancho(&Ganchos::SaldosMensuales, true));
    if (ganchos().Informes) ganchos().Informes(Informes1);
    // The statements' own "Cuentas Anuales..." menu when they made one.
    QMenu* anuales = nullptr;
    // The menu is recognised by its exact text. If the caption differs, the line below creates a
    // new menu instead of adding to the existing one.
    for (QAction* a : Informes1->actions())
        if (a->menu() && a->text() == "Cuentas Anuales...") anuales = a->menu();
    if (!anuales) anuales = Informes1->addMenu("Cuentas Anuales...");
    QMenu* estado = anuales->addMenu("Estado de Ingresos y Gastos Reconocidos...");
    // Kept so that FormShow can show or hide the whole submenu according to the year.
    EstadoIngresosGastos1 = estado->menuAction();
    accion(estado, "... Normal", nullptr, gancho(&Ganchos::EstadoIngresosGastosNormal, true));
    accion(estado, "... Abreviado", nullptr, gancho(&Ganchos::EstadoIngresosGastosAbreviado, true));
    QMenu* datos = Menu->addMenu("Datos");
    // Menu text and window class name. The permission name is the class name without its first
    // letter: "TFichaListaCliente" opens the window and "FichaListaCliente" is the permission
    // asked for.
    const std::pair<const char*, const char*> listas[] = {
        {"Clientes...", "TFichaListaCliente"},
        {"Deudores...", "TFichaListaDeudor"},
        {"Proveedores...", "TFichaListaProveedor"},
        {"Acreedores...", "TFichaListaAcreedor"},
        {"Bancos...", "TFichaListaBanco"}};
    for (auto [texto, clase] : listas) {
        // A copy in an ordinary variable, captured by value: the handler outlives the loop, and
        // C++17 lambdas cannot capture structured bindings.
        const QString ventana = clase;
        accion(datos, texto, nullptr,
               [ventana](auto* f) { f->DatosClick(ventana, ventana.mid(1)); });
    }
    QMenu* utilidades = Menu->addMenu("&Utilidades");
    accion(utilidades, "Asientos Predefinidos...", nullptr,
           [](auto* f) { f->AsientosPredefinidosBtnClick(); });
    accion(utilidades, "Renumerar Asientos", nullptr,
           [](auto* f) { f->RenumerarAsientos1Click(); });
    accion(utilidades, "Amortizaciones...", nullptr, gancho(&Ganchos::Amortizaciones, true));
    accion(utilidades, u("Conciliación Bancaria (Mod. 43)..."), nullptr,
           gancho(&Ganchos::ConciliacionBancaria, true));
    QMenu* buscar = utilidades->addMenu("Buscar Apunte");
    accion(buscar, "Por Importe...", "Ctrl+F", gancho(&Ganchos::BuscarPorImporte, true));
    QMenu* fin = utilidades->addMenu("Fin de Ejercicio");
    accion(fin, "Realizar Cierre", nullptr, gancho(&Ganchos::RealizarCierre, true));
    accion(fin, "Invertir Cierre", nullptr, gancho(&Ganchos::InvertirCierre, true));
    accion(Menu->addMenu("A&yuda"), "Acerca de ...", nullptr,
           [](auto*) { TFichaAcercaDe::instancia()->exec(); });
}

// Connects a button to a handler without arguments or result, run inside protege.
void TFichaContabilidad::conecta(QToolButton* b, void (TFichaContabilidad::*fn)()) {
    connect(b, &QToolButton::clicked, this, [this, fn] { protege([this, fn] { (this->*fn)(); }); });
}

// The barrier around the commands. EAbort means "stop here, the user already knows" and ends in
// silence; other standard exceptions go to the application's handler. Code in fn after the point
// of the throw does not run, which is how GridExit cancels the command that called it.
void TFichaContabilidad::protege(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const data::EAbort&) {
    } catch (const std::exception& e) {
        TAplicacion::ManejaExcepcion(this, e);
    }
}

// Runs a modal dialog, or hands it to EjecutaDialogo when that is set, so that a caller can answer
// without a user. Dialogs of this window should be run through here.
int TFichaContabilidad::ejecuta(QDialog& d) {
    return EjecutaDialogo ? EjecutaDialogo(d) : d.exec();
}

// ---- show and close

void TFichaContabilidad::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // A second show while the window is in use, such as after minimising, must not reload the
    // journal. If FormShow fails before setting visible_, the next show tries again.
    if (!visible_) protege([this] { FormShow(); });
}

// Prepares the data in order: shared tables, annual accounts of the year, current channel, entries
// and filters. visible_ is set near the end, so the header link stays quiet until everything is
// open.
void TFichaContabilidad::FormShow() {
    Reloj reloj;
    TFichaModuloDatos& m = md();
    // Tables that another window already opened are left as they are.
    for (data::ClientDataSet* ds :
         {&m.EmpresaCDS, &m.EjercicioCDS, &m.EjercicioCtbleCDS, &m.CentroCDS, &m.CanalCDS,
          &m.IVACDS, &m.IRPFCDS, &m.NaturalezaCtaCDS})
        if (!ds->Active()) ds->Open();
    m.CanalCDS.First();
    // Closed before installing, so that the reopened dataset holds the accounts of the current
    // year and not those of an earlier session.
    m.CtasAnualesCDS.Close();
    InstalaCuentasAnuales(m, cmd().Ejercicio());
    m.CtasAnualesCDS.Open();
    QStringList centros;
    // Read by visible row index, without walking the dataset's cursor.
    for (int i = 0; i < int(m.CentroCDS.VisibleRows().size()); ++i)
        centros << QString::fromStdString(
            m.CentroCDS.ValueAt(i, m.CentroCDS["ID_CENTRO"]).asString());
    static_cast<DelegadoDiario*>(Grid->itemDelegate())->Centros = centros;
    // With no starting channel set, channel 0 is used.
    const int canal = m.CanalDesde.isNull() ? 0 : m.CanalDesde.toInt();
    cmd().CanalActual = Value(canal);
    cmd().AsientoActual = Value();
    cmd().AsientoPredefActual = Value();
    cmd().AsientoPredefCDS.Open();
    cmd().ApuntePredefCDS.Open();
    // The same criterion and text that CanalBtnClick passes after a change of channel; BtnVerClick
    // replaces them with those of the filter dialog.
    cmd().AbreAsientos(0, "100", canal);
    cab().SetFiltered(true);
    cmd().ApuntePredefCDS.SetFiltered(true);
    if (TFichaPGC* p = TFichaPGC::instancia()) p->MantenerCuentasAnuales = true;
    EstadoIngresosGastos1->setVisible(cmd().Ejercicio() > 2007);
    cmd().VentanaContableVisible = true;
    cmd().Ventana = this;
    visible_ = true;
    // Forgets the key of the previous session. Otherwise, reopening on the same entry would look
    // like no change and the callback would not run.
    sigue->olvida();
    cab().Last();
    // Called directly as well, so that the lines and column protection are set even if Last()
    // raised no event.
    AsientoNoEditChange();
}

// QDialog's accept and reject both end here, which makes it the place to stop a close. When
// PermiteSalir refuses, the window stays open with its data untouched. If FormShow did not
// complete, there is nothing to ask or close.
void TFichaContabilidad::done(int r) {
    if (visible_) {
        if (!md().PermiteSalir(3, {&cab(), &lin(), &md().EjercicioCtbleCDS})) return;
        FormClose();
    }
    TMiForm::done(r);
}

void TFichaContabilidad::FormClose() {
    // Leaving the grid this way runs the balance check of the entry.
    FAsientoEdit->setFocus();
    // Cleared after moving the focus, since eventFilter runs the balance check while it is set,
    // and before closing the datasets, so that their events do not reach AsientoNoEditChange.
    visible_ = false;
    cmd().VentanaContableVisible = false;
    lin().Close();
    cab().Close();
    // The filters are switched off on the shared datasets; FormShow and AsientoNoEditChange switch
    // them on again for the next session.
    lin().SetFiltered(false);
    cab().SetFiltered(false);
    cmd().AsientoPredefCDS.Close();
    cmd().ApuntePredefCDS.Close();
    cmd().CashFlowCDS.Close();
    cmd().SaldosCDS.Close();
    if (TFichaPGC* p = TFichaPGC::instancia()) p->MantenerCuentasAnuales = false;
    TFichaModuloDatos& m = md();
    // EmpresaCDS, EjercicioCDS and CanalCDS are not in the list and stay open, although FormShow
    // may have opened them.
    for (data::ClientDataSet* ds : {&m.NaturalezaCtaCDS, &m.CtasAnualesCDS, &m.EjercicioCtbleCDS,
                                    &m.CentroCDS, &m.IVACDS, &m.IRPFCDS})
        ds->Close();
}

// ---- change of entry

void TFichaContabilidad::AsientoNoEditChange() {
    // Brings the window into line with the current header. It is called by the header link and
    // also directly after commands that reload or save, so it must bear being run twice for the
    // same entry.
    if (!lin().Active()) return;
    const bool vacio = !cab().Active() || cab().IsEmpty();
    // An entry whose module is not "B" counts as automatic, and most of its columns are then
    // protected. An empty journal counts as manual.
    AsientoAutomatico = !vacio && cab()["MODULO"].AsString() != "B";
    BlanqueaSaldos();
    // The filter goes off before AsientoActual and CanalActual change and on again afterwards, so
    // that it is applied with the new values. The controls are disabled meanwhile, or the grid
    // would show the unfiltered lines for a moment.
    lin().DisableControls();
    lin().SetFiltered(false);
    cmd().AsientoActual = vacio ? Value() : cab()["ASIENTONO"].AsValue();
    // An empty journal keeps the last channel, which BtnVerClick and irA still need to load
    // entries.
    if (!vacio) cmd().CanalActual = cab()["ID_CANAL"].AsValue();
    lin().SetFiltered(true);
    lin().EnableControls();
    ProtegeColumnas();
    if (isVisible()) FAsientoEdit->setFocus();
}

// The flag of each column makes it read-only. In an automatic entry the concept can still be
// edited. The tick column is read-only in both cases because GridDblClick changes it. Keep the
// order in step with Columna.
void TFichaContabilidad::ProtegeColumnas() {
    const bool a = AsientoAutomatico;
    Grid->model()->setColumns({{"CUENTA_CONTABLE", "Subcuenta", a},
                               {"ID_CENTRO", "CC", a},
                               {"DOCUMENTO", "Documento", a},
                               {"CONCEPTO", "Concepto", false},
                               {"SALDO_DEBE", "Debe", a},
                               {"SALDO_HABER", "Haber", a},
                               {"PUNTEADO", "P?", true}});
    BtnBola->setEnabled(a);
    BtnBola->setToolTip(a ? u("Asiento Automático") : u("Asiento Manual"));
    CuentaBtn->setVisible(!a);
    Grid->viewport()->update();
}

// Question marks stand for "not calculated", which differs from a zero balance.
void TFichaContabilidad::BlanqueaSaldos() {
    for (QLineEdit* e : {SaldoDebeEdit, SaldoHaberEdit, SaldoEdit})
        e->setText(u("¿?"));
    DHEdit->clear();
}

// ---- the grid

void TFichaContabilidad::GridExit() {
    // The balance check of the entry, run when the focus leaves the grid and at the start of many
    // commands. An unbalanced entry brings a warning, returns the focus to the grid and raises
    // Abort, so that the caller goes no further. Callers must therefore place it before any change
    // they make.
    if (!cab().Active() || !lin().Active()) return;
    try {
        // If the recalculation itself aborts, the check is skipped and the caller carries on.
        cmd().RecalculoSaldoAsiento();
    } catch (const data::EAbort&) {
        return;
    }
    if (cab().IsEmpty() || cab()["ASIENTONO"].IsNull()) return;
    const data::Field& s = cab()["SaldoPositivo"];
    // There is no tolerance: a difference of 0.01 already counts as unbalanced.
    if (!s.IsNull() && s.AsFloat() != 0) {
        MuestraMensaje(u("¡¡Asiento Nº %1 con Descuadre!!")
                           .arg(QString::fromStdString(cab()["ASIENTONO"].AsString())),
                       windowTitle(), IDI_WARNING);
        Grid->setFocus();
        data::Abort();
    }
}

// In an automatic entry the cursor goes to the first column of the same row.
void TFichaContabilidad::GridEnter() {
    if (AsientoAutomatico)
        Grid->setCurrentIndex(Grid->model()->index(Grid->currentIndex().row(), 0));
}

// Called by the delegate with the text typed in the account cell. An empty text leaves the line as
// it was. The account is expanded, written to the line and then looked up in the chart; an unknown
// one is cleared again and the Abort ends the edit, leaving the line in edit state with no
// account.
void TFichaContabilidad::CuentaSalida(const QString& texto) {
    if (texto.isEmpty()) return;
    // Ten zeros stand for an account not filled in yet; AsignarAsientoPredefinidoClick recognises
    // a blank line by them too.
    if (texto == "0000000000") data::Abort();
    const QString cuenta = ExpandeCuenta(
        texto, SeparadorDecimal.isNull() ? QLocale().decimalPoint().at(0) : SeparadorDecimal);
    data::ClientDataSet& l = lin();
    // An empty entry gets its first line here. A line being inserted or edited keeps its state;
    // Edit is needed just from Browse.
    if (l.IsEmpty()) l.Insert();
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["CUENTA_CONTABLE"].SetAsString(cuenta.toStdString());
    if (md().PGCCDS.Lookup("CUENTA_CONTABLE", Value(cuenta.toStdString()), "CUENTA_CONTABLE")
            .isNull()) {
        MuestraMensaje("La Subcuenta no se encuentra en el PGC.", windowTitle(), IDI_ERROR);
        l["CUENTA_CONTABLE"].Clear();
        data::Abort();
    }
}

// The typed centre is written first and checked afterwards. An unknown centre brings a message but
// no Abort, so the text stays on the line, unlike an account in CuentaSalida.
void TFichaContabilidad::CentroSalida(const QString& texto) {
    data::ClientDataSet& l = lin();
    if (l.IsEmpty()) return;
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["ID_CENTRO"].SetText(texto.toStdString());
    bool ok = false;
    // ok stays false for an empty text or one such as "12a", which then gets the same message as a
    // missing centre.
    const int centro = texto.trimmed().toInt(&ok);
    if (!ok || md().CentroCDS.Lookup("ID_CENTRO", Value(centro), "ID_CENTRO").isNull())
        MuestraMensaje(u("No existe el Centro %1. Establézcalo de nuevo.").arg(texto),
                       windowTitle(), IDI_INFORMATION);
}

void TFichaContabilidad::CuentaBtnClick() {
    if (AsientoAutomatico) return;
    TFichaPGC* pgc = TFichaPGC::instancia();
    if (!pgc) return;
    ejecuta(*pgc);
    // The chart window returns its choice in CuentaSeleccionada; empty means that nothing was
    // chosen and the line is left alone.
    if (pgc->CuentaSeleccionada.isEmpty()) return;
    data::ClientDataSet& l = lin();
    if (l.IsEmpty()) l.Insert();
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["CUENTA_CONTABLE"].SetAsString(pgc->CuentaSeleccionada.toStdString());
}

// The list opens on the centre of the current line, and the result is read from the position at
// which it leaves CentroCDS. With an empty or automatic entry the list is shown but no line
// changes.
void TFichaContabilidad::CentroTituloClick() {
    TFichaListaCentro f(this);
    data::ClientDataSet& l = lin();
    f.CentroInicial =
        l.IsEmpty() || l["ID_CENTRO"].IsNull() ? QVariant() : QVariant(l["ID_CENTRO"].AsInteger());
    ejecuta(f);
    if (l.IsEmpty() || AsientoAutomatico) return;
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["ID_CENTRO"].SetValue(md().CentroCDS["ID_CENTRO"].AsValue());
}

// Switches the tick of the current line and posts it at once. A value other than "S" becomes "S".
// Automatic entries are not excluded, so their lines can be ticked as well.
void TFichaContabilidad::GridDblClick(int columna) {
    data::ClientDataSet& l = lin();
    if (columna != kPunteo || l.IsEmpty()) return;
    const bool marcado = l["PUNTEADO"].AsString() == "S";
    if (l.State() == data::DataSetState::Browse) l.Edit();
    l["PUNTEADO"].SetAsString(marcado ? "N" : "S");
    l.Post();
}

// Asks the server for the balance of the line's account in its year and channel up to the entry's
// date, which comes from the header. The reply is read from SaldosCDS after reopening it.
void TFichaContabilidad::CalculoSaldosClick() {
    data::ClientDataSet& l = lin();
    if (cab().IsEmpty() || l.IsEmpty()) return;
    data::ClientDataSet& s = cmd().SaldosCDS;
    s.Close();
    GrabaTrazasConsulta(
        md().CarpetaTemporal,
        cmd().ConexContabilidad->AppServer(
            "VerSaldoCuenta",
            ArgumentosConsulta("SaldoCuenta", {{"EJERCICIO", Value(l["ID_EJERCICIO"].AsInteger())},
                                               {"CANAL", Value(l["ID_CANAL"].AsInteger())},
                                               {"CUENTA", Value(l["CUENTA_CONTABLE"].AsString())},
                                               {"FECHA", Value(cab()["FECHA"].AsDateTime())}})),
        {"SaldoCuenta.sql"});
    s.Open();
    // An account without movements can give null sums, which count as zero.
    const double debe = s["SALDO_DEBE"].IsNull() ? 0 : s["SALDO_DEBE"].AsFloat();
    const double haber = s["SALDO_HABER"].IsNull() ? 0 : s["SALDO_HABER"].AsFloat();
    auto f = [](double v) { return QString::fromStdString(data::FormatFloat("#,##0.00", v)); };
    SaldoDebeEdit->setText(f(debe));
    SaldoHaberEdit->setText(f(haber));
    // The amount is shown without sign and DHEdit tells the side: debit 1,500 and credit 2,000
    // give 500 and "H". Equal sums give a blank.
    SaldoEdit->setText(f(std::abs(debe - haber)));
    DHEdit->setText(debe > haber ? "D" : haber > debe ? "H" : " ");
}

// ---- navigation, new, delete

void TFichaContabilidad::PrimeroClick() {
    // The check precedes the move: on an unbalanced entry its Abort leaves the cursor where it is.
    // The other three moves work the same way.
    GridExit();
    cab().First();
}
void TFichaContabilidad::AnteriorClick() {
    GridExit();
    cab().Prior();
}
void TFichaContabilidad::SiguienteClick() {
    GridExit();
    cab().Next();
}
void TFichaContabilidad::UltimoClick() {
    GridExit();
    cab().Last();
}

void TFichaContabilidad::NuevoAsientoClick() {
    GridExit();
    cab().Insert();
    // The store left the cursor on the header it stored.
    AsientoNoEditChange();
    // The first line is started after AsientoNoEditChange; before it, the line filter and
    // AsientoActual would still belong to the previous entry.
    lin().Insert();
    FAsientoEdit->setFocus();
}

void TFichaContabilidad::AnadirApunteClick() {
    // Lines of an automatic entry cannot be added by hand, and without a header there is no entry
    // to add them to.
    if (AsientoAutomatico || cab().IsEmpty()) return;
    lin().Insert();
    Grid->setFocus();
}

void TFichaContabilidad::EliminarApunteClick() {
    if (AsientoAutomatico || lin().IsEmpty()) return;
    if (!ConfirmaBorrado()) return;
    lin().Delete();
}

// Recalculates the balance directly and not through GridExit, whose Abort would make an unbalanced
// entry impossible to delete.
void TFichaContabilidad::EliminarAsientoBtnClick() {
    if (!ConfirmaBorrado()) return;
    // The entry's balance is brought up to date; an unbalanced entry may still go.
    cmd().RecalculoSaldoAsiento();
    if (AsientoAutomatico) {
        MuestraMensaje(u("Al ser un Asiento automático no se puede eliminar. Si está vacío puede "
                         "ser que se trate de un asiento enlazado con factura sin rellenar."),
                       windowTitle(), IDI_ERROR);
        return;
    }
    if (!cab().IsEmpty()) cab().Delete();
}

// ---- save and undo

bool TFichaContabilidad::AplicarCambiosBtnClick() {
    // Saves the accounting year, headers and lines together. An unbalanced entry aborts here,
    // before anything is sent. Returns false when GuardaCambios reports failure, which
    // guardaPendientes uses to stop the calling command.
    GridExit();
    // Remembered because saving may move the header cursor; after success the same entry is found
    // again by channel and number.
    const Value recordado = cab().IsEmpty() ? Value() : cab()["ASIENTONO"].AsValue();
    cab().DisableControls();
    lin().DisableControls();
    const bool ok = md().GuardaCambios(this, {&md().EjercicioCtbleCDS, &cab(), &lin()});
    if (ok && !recordado.isNull())
        cab().Locate("ID_CANAL;ASIENTONO", {cmd().CanalActual, recordado});
    lin().EnableControls();
    cab().EnableControls();
    AsientoNoEditChange();
    return ok;
}

// Discards unsaved changes in the accounting year, headers and lines. GridExit is left out on
// purpose of the command: an unbalanced entry must be possible to undo.
void TFichaContabilidad::DeshacerBtnClick() {
    md().EjercicioCtbleCDS.CancelUpdates();
    md().EjercicioCtbleCDS.Refresh();
    const Value recordado = cab().IsEmpty() ? Value() : cab()["ASIENTONO"].AsValue();
    for (data::ClientDataSet* ds : {&cab(), &lin()}) {
        // The open edit goes first, then the logged changes, and then the data is read again.
        ds->Cancel();
        ds->CancelUpdates();
        ds->Refresh();
    }
    // An entry that existed just as an unsaved insert is no longer found; AsientoNoEditChange then
    // follows whichever header is current.
    if (!recordado.isNull()) cab().Locate("ASIENTONO", recordado);
    AsientoNoEditChange();
}

// ---- date

void TFichaContabilidad::FAsientoCalendarioBtnClick() {
    if (!FAsientoCalendarioBtn->isEnabled() || FAsientoEdit->isReadOnly() || cab().IsEmpty())
        return;
    QDate inicial;
    if (!cab()["FECHA"].IsNull()) {
        const DateTime d = cab()["FECHA"].AsDateTime();
        inicial = QDate(d.year, d.month, d.day);
    }
    // An invalid date means that none was chosen, and the header is not touched.
    const QDate d = EligeFecha("Fecha Alta de Asiento.", inicial);
    if (!d.isValid()) return;
    if (cab().State() == data::DataSetState::Browse) cab().Edit();
    // The header is left in edit state; the date is posted later with the rest of the entry.
    cab()["FECHA"].SetAsDateTime(DateTime{d.year(), d.month(), d.day()});
    FAsientoEdit->selectAll();
    FAsientoEdit->setFocus();
}

// Checks the typed text against the financial year and puts the focus back in the field when it
// does not pass. A null opening or closing date leaves the default of util::Ejercicio in place.
void TFichaContabilidad::FAsientoEditExit() {
    util::Ejercicio e;
    data::ClientDataSet& ej = md().EjercicioCDS;
    if (!ej.Active() || ej.IsEmpty()) return;
    e.idEjercicio = ej["ID_EJERCICIO"].AsInteger();
    if (!ej["FECHA_APERTURA"].IsNull()) e.apertura = ej["FECHA_APERTURA"].AsDateTime();
    if (!ej["FECHA_CIERRE"].IsNull()) e.cierre = ej["FECHA_CIERRE"].AsDateTime();
    if (!util::FechaEnEjercicio(FAsientoEdit->text().toStdString(), e)) FAsientoEdit->setFocus();
}

// ---- channel, filter, go to

bool TFichaContabilidad::guardaPendientes() {
    // Header changes travel as well as line changes; a failed save stops the command.
    if (!hayCambios()) return true;
    // Saving begins with GridExit, so an unbalanced entry aborts through here and ends the calling
    // command as well.
    return AplicarCambiosBtnClick();
}

// Loads another set of entries and goes to the last one. CanalActual is set explicitly because an
// empty result has no header for AsientoNoEditChange to take the channel from.
void TFichaContabilidad::recargaCanal(int tipo, const QString& n, int canal) {
    Reloj reloj;
    cmd().AbreAsientos(tipo, n, canal);
    cmd().CanalActual = Value(canal);
    cab().Last();
    AsientoNoEditChange();
}

void TFichaContabilidad::CanalBtnClick() {
    GridExit();
    // Loading a channel replaces the entries in memory, so pending changes must be saved before.
    if (!guardaPendientes()) return;
    TFichaListaCanal* l = TFichaListaCanal::instancia();
    ejecuta(*l);
    data::ClientDataSet& c = md().CanalCDS;
    if (c.IsEmpty()) return;
    recargaCanal(0, "100", c["ID_CANAL"].AsInteger());
}

void TFichaContabilidad::BtnVerClick() {
    if (!guardaPendientes()) return;
    TFichaFiltroAsientos f(this);
    if (ejecuta(f) != mrOk) return;
    // The filter applies within the current channel, or channel 0 when none is set.
    const int canal = cmd().CanalActual.isNull() ? 0 : cmd().CanalActual.asInt();
    recargaCanal(f.Criterio(), f.ENumAsientos->text(), canal);
}

void TFichaContabilidad::irA(bool porNumero) {
    // Goes to an entry by its working number (ASIENTONO) or its official order number
    // (ID_ASIENTO). The entries already loaded are searched first; if the number is not among
    // them, CargaAsiento is asked for it.
    GridExit();
    QString texto;
    const QString pregunta = porNumero ? u("¿Número de Asiento?") : u("¿Número de Orden?");
    const bool ok = PideDatoFn ? PideDatoFn(u("Módulo de Contabilidad"), pregunta, texto)
                               : PideDato(u("Módulo de Contabilidad"), pregunta, texto);
    if (!ok || texto.isEmpty()) return;
    bool numero = false;
    // Spaces around the number are accepted, so " 120 " gives 120, while "12.5" or "abc" brings
    // the error message.
    const int valor = texto.trimmed().toInt(&numero);
    if (!numero) {
        MuestraMensaje((porNumero ? u("El Número de Asiento ha de ser un NÚMERO, y no ")
                                  : u("El Número de Orden ha de ser un NÚMERO, y no ")) +
                           "\"" + texto + "\"",
                       windowTitle(), IDI_ERROR);
        return;
    }
    const char* campo = porNumero ? "ASIENTONO" : "ID_ASIENTO";
    if (cab().Locate(campo, Value(valor))) return;
    // The channel comes from the current header, failing that from CanalActual, and failing that
    // it is 0.
    const int canal = cab().IsEmpty() ? (cmd().CanalActual.isNull() ? 0 : cmd().CanalActual.asInt())
                                      : cab()["ID_CANAL"].AsInteger();
    cmd().CargaAsiento(cmd().Empresa(), cmd().Ejercicio(), canal, valor, porNumero, true);
}

void TFichaContabilidad::IrABtnClick() {
    irA(true);
}

void TFichaContabilidad::SpeedButton1Click() {
    irA(false);
}

// Tells which module made the entry. Codes other than these three show nothing. ProtegeColumnas
// enables the button for automatic entries.
void TFichaContabilidad::BtnBolaClick() {
    if (cab().IsEmpty()) return;
    const std::string m = cab()["MODULO"].AsString();
    QString t;
    if (m == "F") t = u("Asiento del Módulo de Facturación");
    if (m == "C") t = u("Asiento del Módulo de Cartera (Efectos)");
    if (m == "P") t = u("Asiento del Módulo de Amortización o Importación o Hipoteca de Promoción");
    if (!t.isEmpty()) MuestraMensaje(t, windowTitle(), IDI_INFORMATION);
}

// ---- templates

void TFichaContabilidad::AsignarAsientoPredefinidoClick() {
    if (cab().IsEmpty()) return;
    data::ClientDataSet& l = lin();
    // A first line still blank is dropped before the template pours its own.
    if (l.State() == data::DataSetState::Insert && l["CUENTA_CONTABLE"].AsString() == "0000000000")
        l.Cancel();
    // An entry takes one template at a time; the existing one has to be removed with
    // QuitarAsignacionClick before assigning another.
    if (!cab()["ID_ASIENTOPREDEF"].IsNull()) {
        MuestraMensaje(u("Este asiento ya tiene un código asociado."), windowTitle(), IDI_WARNING);
        return;
    }
    if (AsientoAutomatico) {
        MuestraMensaje(u("Este asiento es automático. Cree un asiento nuevo."), windowTitle(),
                       IDI_WARNING);
        return;
    }
    TFichaTipoAsiento t(this);
    ejecuta(t);
    // The template taken is the record on which the dialog leaves AsientoPredefCDS.
    data::ClientDataSet& p = cmd().AsientoPredefCDS;
    if (p.IsEmpty()) return;
    // The calculation handlers of the headers and the chart are detached while the template is
    // assigned. They must come back on success and on failure alike, or both datasets would be
    // left without their calculated fields.
    auto calcCab = cab().OnCalcFields;
    auto calcPgc = md().PGCCDS.OnCalcFields;
    cab().OnCalcFields = nullptr;
    md().PGCCDS.OnCalcFields = nullptr;
    auto restaura = [&] {
        cab().OnCalcFields = calcCab;
        md().PGCCDS.OnCalcFields = calcPgc;
    };
    try {
        if (cab().State() == data::DataSetState::Browse) cab().Edit();
        cab()["ID_ASIENTOPREDEF"].SetValue(p["ID_ASIENTO"].AsValue());
        // Setting the field may already have left the edit state, and Post is valid just while
        // editing.
        if (cab().State() != data::DataSetState::Browse) cab().Post();
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
    AsientoNoEditChange();
}

void TFichaContabilidad::QuitarAsignacionClick() {
    if (cab().IsEmpty()) return;
    if (AsientoAutomatico) {
        MuestraMensaje(u("El asiento actual no se generó de forma Manual."), windowTitle(),
                       IDI_INFORMATION);
        return;
    }
    const data::Field& tipo = cab()["ID_ASIENTOPREDEF"];
    if (tipo.IsNull()) return;
    // The lines have to be deleted by the user first; removing the assignment does not delete
    // them.
    if (!lin().IsEmpty()) {
        MuestraMensaje(u("Deberá BORRAR todos los apuntes antes de poder quitar la asignación del "
                         "asiento predefinido."),
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    data::ClientDataSet& ec = md().EjercicioCtbleCDS;
    // Template 1 is the opening entry, which the accounting year also records per channel in
    // ASIENTO_APERTURA. That reference is cleared with the assignment, or the channel would still
    // count as opened by this entry.
    if (tipo.AsInteger() == 1 && ec.Active() &&
        ec.Locate("ID_CANAL", cab()["ID_CANAL"].AsValue()) && !ec["ASIENTO_APERTURA"].IsNull()) {
        ec.Edit();
        ec["ASIENTO_APERTURA"].Clear();
        ec.Post();
    }
    if (cab().State() == data::DataSetState::Browse) cab().Edit();
    cab()["ID_ASIENTOPREDEF"].Clear();
    cab().Post();
}

// ---- scanned document

void TFichaContabilidad::DocumentoScanerBtnClick() {
    if (cab().IsEmpty()) return;
    const QString actual = QString::fromStdString(cab()["RUTA_DOC"].AsString());
    const QString carpeta = md().DirectorioTrabajo();
    QString elegido;
    // When EligeDocumento is set, it replaces the file dialog; it receives the folder and the
    // current path.
    if (EligeDocumento) {
        elegido = EligeDocumento(carpeta, actual);
    } else {
        QFileDialog d(this, QString(), carpeta, "*.pdf");
        d.setDefaultSuffix("PDF");
        d.selectFile(actual.isEmpty() ? "*.PDF" : actual);
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            elegido = d.selectedFiles().first();
    }
    if (elegido.isEmpty() || !QFileInfo::exists(elegido)) return;
    if (cab().State() == data::DataSetState::Browse) cab().Edit();
    // The absolute path is stored, so the link does not depend on the working directory at the
    // time of viewing.
    cab()["RUTA_DOC"].SetAsString(QFileInfo(elegido).absoluteFilePath().toStdString());
    cab().Post();
}

void TFichaContabilidad::VerDocumentoBtnClick() {
    if (cab().IsEmpty() || cab()["RUTA_DOC"].IsNull()) return;
    const QString ruta = QString::fromStdString(cab()["RUTA_DOC"].AsString());
    // Only an existing PDF file opens, in the desktop's own viewer; nothing runs a shell.
    const QFileInfo fi(ruta);
    if (ruta.isEmpty() || !fi.exists() || !fi.isFile() ||
        fi.suffix().compare("pdf", Qt::CaseInsensitive) != 0)
        return;
    QFile f(fi.absoluteFilePath());
    // The extension is not enough: the content must also begin with the PDF signature. A text file
    // renamed to .pdf is ignored without a message.
    if (!f.open(QIODevice::ReadOnly) || f.read(5) != "%PDF-") return;
    if (AbreDocumento)
        AbreDocumento(fi.absoluteFilePath());
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
}

// ---- duplicate

void TFichaContabilidad::btnDuplicarClick() {
    // Copies the current entry into a new one and saves it at once. The original is loaded into
    // AsientosCDS and ApuntesCDS, and DuplicaAsiento fills the new header and its lines from
    // there.
    if (cab().IsEmpty()) return;
    if (MuestraMensaje(u("¿Desea duplicar el actual asiento?"), "VALMO", IDI_QUESTION) != mrYes)
        return;
    const int canal = cab()["ID_CANAL"].AsInteger();
    const int numero = cab()["ASIENTONO"].AsInteger();
    if (!cmd().CargaAsiento(cmd().Empresa(), cmd().Ejercicio(), canal, numero, true, false)) return;
    GridExit();
    cab().DisableControls();
    lin().DisableControls();
    // Closes the two source datasets and enables the controls again. It has to run on the three
    // ways out: nothing loaded, an exception, and success.
    auto fin = [&] {
        cmd().AsientosCDS.Close();
        cmd().ApuntesCDS.Close();
        lin().EnableControls();
        cab().EnableControls();
    };
    try {
        cmd().AsientosCDS.Open();
        cmd().ApuntesCDS.Open();
        if (cmd().AsientosCDS.IsEmpty()) {
            fin();
            return;
        }
        cab().Insert();
        cmd().DuplicaAsiento(cab(), lin());
    } catch (...) {
        fin();
        throw;
    }
    fin();
    // Runs after fin(), since saving disables and enables the controls itself and then refreshes
    // the window for the new entry.
    AplicarCambiosBtnClick();
    FAsientoEdit->setFocus();
}

// ---- launchers

void TFichaContabilidad::PGCBtnClick() {
    GridExit();
    if (TFichaPGC* p = TFichaPGC::instancia()) ejecuta(*p);
}

void TFichaContabilidad::AsientosPredefinidosBtnClick() {
    GridExit();
    TFichaAsientoPredefinido f;
    ejecuta(f);
}

void TFichaContabilidad::ExtractoCuentaBtnClick() {
    GridExit();
    // Without a registered hook the command ends after the balance check.
    if (ganchos().ExtractoCuenta) ganchos().ExtractoCuenta(this);
}

void TFichaContabilidad::RenumerarAsientos1Click() {
    GridExit();
    if (ganchos().RenumerarAsientos) ganchos().RenumerarAsientos(this);
}

void TFichaContabilidad::DatosClick(const QString& ventana, const QString& permiso) {
    // The permission goes by the class name without its first letter, while the window is opened
    // by the full class name.
    if (!TienePermisoModulo(permiso, md().Permisos(), true)) return;
    AbreVentanaModulo(ventana, this);
}

// Handles the keys and focus of the date field and the grid, then passes the event on, except for
// Enter in the date.
bool TFichaContabilidad::eventFilter(QObject* o, QEvent* e) {
    if (o == FAsientoEdit) {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k == Qt::Key_Return || k == Qt::Key_Enter) {
                protege([this] { FAsientoCalendarioBtnClick(); });
                // The key is consumed; otherwise the dialog would also take Enter and could press
                // its default button.
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            protege([this] { FAsientoEditExit(); });
        }
    } else if (o == Grid) {
        // The grid counts as left when the focus goes outside it. A popup menu, or a cell editor,
        // which is a child of the grid, does not count; without these tests, starting to edit a
        // cell of an unfinished entry would bring the unbalanced warning.
        if (e->type() == QEvent::FocusOut && visible_ &&
            static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason &&
            !Grid->isAncestorOf(QApplication::focusWidget()))
            protege([this] { GridExit(); });
        else if (e->type() == QEvent::FocusIn)
            GridEnter();
    }
    return TMiForm::eventFilter(o, e);
}

} // namespace valmo
