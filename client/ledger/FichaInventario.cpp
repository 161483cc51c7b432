/*
 * Shows the inventory of depreciable assets in a grid over AmortizacionCDS and offers the commands
 * that find, group, retire, delete, edit and create elements. The window keeps no asset data of
 * its own: its commands ask the user what is needed and then call the shared amortization module.
 * AbreInventarioAmortizaciones opens that module before building the window, whose constructor
 * binds the grid to the module's data set, and closes it afterwards. Leaving goes through done,
 * where the module can refuse the exit. The account dialog chooses the account for a new element
 * and sets it in the same module.
 */
#include "client/ledger/FichaInventario.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DataSetModel.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ledger/AmortizacionMD.h"
#include "client/ledger/FichaConceptosAmortizacion.h"
#include "client/ledger/FichaConceptosAmortizacionPend.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace valmo {

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Dereferences the module without a test, so the windows here may be built only while it exists;
// AbreInventarioAmortizaciones checks that first.
TAmortizacionMD& am() {
    return *AmortizacionMD();
}

class FiltroTeclas : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the delivery, so the grid never receives a Tab or a Ctrl+Delete key
    // press. Other events go on as usual.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab) return true;
            // Tests only the Ctrl bit, so Ctrl+Shift+Delete is swallowed too, while Delete alone
            // passes.
            if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) return true;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

// Uses the EligeCuentaPGC hook when set, otherwise the single chart window. The choice is read
// from CodigoSeleccionado and not from the result of exec; without a chart window the answer is
// empty, which callers treat as no choice.
QString EligeCuentaDelPGC(QWidget* parent) {
    if (EligeCuentaPGC) return EligeCuentaPGC(parent);
    TFichaPGC* p = TFichaPGC::instancia();
    if (!p) return {};
    p->exec();
    return p->CodigoSeleccionado;
}

void FiltraTeclasGrid(data::DBGrid* grid) {
    // The grid is the parent of the filter and deletes it along with itself.
    grid->installEventFilter(new FiltroTeclas(grid));
}

// Takes the columns that may be struck out and the one column drawn as a check box. A marca of -1
// means no such column, since painted cells have no negative column.
TDelegadoAmortizacion::TDelegadoAmortizacion(data::DBGrid* grid, std::vector<int> tachadas,
                                             int marca)
    : QStyledItemDelegate(grid), grid_(grid), tachadas_(std::move(tachadas)), marca_(marca) {}

// Adds the row's state to the normal cell style. The base call goes first because it fills the
// option, and would otherwise overwrite the colour and the font set here.
void TDelegadoAmortizacion::initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const {
    QStyledItemDelegate::initStyleOption(o, i);
    data::ClientDataSet* ds = grid_->model()->dataSet();
    // The view can ask for a cell while the set is closed or already has fewer rows; such a cell
    // keeps the plain style.
    if (!ds || !ds->Active() || i.row() >= int(ds->VisibleRows().size())) return;
    // Both fields are optional: in a set without them the rule is skipped, so the delegate also
    // fits other grids.
    if (data::Field* estado = ds->FindField("ESTADO")) {
        const Value v = ds->ValueAt(i.row(), *estado);
        // The colour applies to each column of the row, not just to the account.
        if (!v.isNull() && v.asString() == "B") o->palette.setColor(QPalette::Text, Qt::red);
    }
    if (data::Field* el = ds->FindField("ID_ELEMENTO")) {
        const Value v = ds->ValueAt(i.row(), *el);
        // A negative element number strikes the text out, but only in the columns given to the
        // constructor.
        if (!v.isNull() && v.asInt() < 0 &&
            std::find(tachadas_.begin(), tachadas_.end(), i.column()) != tachadas_.end())
            o->font.setStrikeOut(true);
    }
}

void TDelegadoAmortizacion::paint(QPainter* p, const QStyleOptionViewItem& o,
                                  const QModelIndex& i) const {
    // Only the mark column is drawn by hand; the rest keep the standard painting with the style
    // set above.
    if (i.column() != marca_) {
        QStyledItemDelegate::paint(p, o, i);
        return;
    }
    // The mark: a frame, and a red tick for 'S'.
    p->save();
    const QRect r = o.rect.adjusted(3, 3, -3, -3);
    // The box is a centred square as large as the shorter side allows: a cell of 60 by 20 leaves
    // 54 by 14 after the margins, so the side is 14.
    const int lado = std::min(r.width(), r.height());
    const QRect caja(r.center().x() - lado / 2, r.center().y() - lado / 2, lado, lado);
    p->setPen(Qt::black);
    p->drawRect(caja);
    // Another value, or none, leaves the box empty.
    if (i.data().toString() == "S") {
        p->setPen(QPen(Qt::red, 2));
        p->drawLine(caja.left() + 2, caja.center().y(), caja.center().x(), caja.bottom() - 2);
        p->drawLine(caja.center().x(), caja.bottom() - 2, caja.right() - 2, caja.top() + 2);
    }
    // The view uses the same painter for the next cells, so the pens set here must not stay in it.
    p->restore();
}

// ---- account dialog

TFichaSubCtaAmort::TFichaSubCtaAmort(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaSubCtaAmort");
    setWindowTitle(u("VALMO® ") + u("Gestión de Amortizaciones"));
    auto* root = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    CuentaEdit = new QLineEdit(this);
    // Both fields are read-only, so an account enters only from the chart, through FormShow or
    // EligeCuenta.
    CuentaEdit->setReadOnly(true);
    DescripcionEdit = new QLineEdit(this);
    DescripcionEdit->setReadOnly(true);
    VerPGCBtn = new QPushButton(u("Ver P.G.C."), this);
    fila->addWidget(new QLabel(u("Cuenta:"), this));
    fila->addWidget(CuentaEdit);
    fila->addWidget(DescripcionEdit, 1);
    fila->addWidget(VerPGCBtn);
    root->addLayout(fila);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    auto* lb = new QHBoxLayout;
    lb->addStretch();
    lb->addWidget(FrameBtnAceptarCancelar1);
    root->addLayout(lb);
    connect(VerPGCBtn, &QPushButton::clicked, this, &TFichaSubCtaAmort::VerPGCBtnClick);
    resize(520, 110);
}

void TFichaSubCtaAmort::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    // The fields are refreshed each time the dialog is shown, not only when it is built.
    FormShow();
}

// Displays the account on which the chart currently stands. It does not change the module's
// current account; only EligeCuenta does that. With the chart closed or empty the fields keep
// their text.
void TFichaSubCtaAmort::FormShow() {
    data::ClientDataSet& p = FichaModuloDatos->PGCCDS;
    if (!p.Active() || p.IsEmpty()) return;
    CuentaEdit->setText(QString::fromStdString(p["CUENTA_CONTABLE"].AsString()));
    DescripcionEdit->setText(QString::fromStdString(p["DESCRIPCION"].AsString()));
}

// Validates first and changes the module last: an empty or unknown code returns false with the
// fields, the current account and the filters untouched. The chart is opened if needed and may
// stay open.
bool TFichaSubCtaAmort::EligeCuenta(const QString& cuenta) {
    data::ClientDataSet& p = FichaModuloDatos->PGCCDS;
    if (cuenta.isEmpty()) return false;
    if (!p.Active()) p.Open();
    if (!p.Locate("CUENTA_CONTABLE", Value(cuenta.toStdString()))) return false;
    CuentaEdit->setText(cuenta);
    // Locate has left the chart on the account found, so this is its description.
    DescripcionEdit->setText(QString::fromStdString(p["DESCRIPCION"].AsString()));
    TAmortizacionMD& a = am();
    // The account is set before the two filters are switched on, so that they work with the new
    // one.
    a.CuentaActual = cuenta;
    a.FiltraCuenta(true);
    a.FiltraElemento(true);
    return true;
}

void TFichaSubCtaAmort::VerPGCBtnClick() {
    // A cancelled pick arrives as an empty code, which EligeCuenta rejects, so nothing changes.
    EligeCuenta(EligeCuentaDelPGC(this));
}

// ---- inventory

TFichaInventario::TFichaInventario(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaInventario");
    setWindowTitle(u("VALMO® ") + u("(Gestión de Inventario. Amortizaciones)"));
    auto* root = new QVBoxLayout(this);
    Menu = new QMenuBar(this);
    QMenu* opciones = Menu->addMenu(u("&Opciones"));
    opciones->addAction(u("&Guardar Cambios"), QKeySequence("Ctrl+G"), this,
                        &TFichaInventario::AplicarCambiosBtnClick);
    opciones->addAction(u("&Deshacer"), QKeySequence("Ctrl+D"), this,
                        &TFichaInventario::DeshacerBtnClick);
    opciones->addAction(u("&Imprimir"), QKeySequence("Ctrl+I"), this,
                        &TFichaInventario::ImprimirClick);
    // Closes the dialog instead of accepting it, which still leads to done and its exit check.
    opciones->addAction(u("&Salir"), QKeySequence("Ctrl+X"), this, &QDialog::close);
    opciones->addAction(u("&Nueva Amortización"), QKeySequence("Ctrl+N"), this, [] {});
    Menu->addMenu(u("A&yuda"))->addAction(u("Acerca de VALMO"), this, [this] {
        TFichaAcercaDe f(this);
        f.exec();
    });
    root->setMenuBar(Menu);

    auto* barra = new QHBoxLayout;
    IrABtn = new QPushButton(u("Ir A ..."), this);
    BorrarBtn = new QPushButton(u("Borrar Elemento"), this);
    AgruparBtn = new QPushButton(u("Agrupar Elementos"), this);
    BajaBtn = new QPushButton(u("Baja Elemento"), this);
    ModificarBtn = new QPushButton(u("Modificar Elemento..."), this);
    NuevoBtn = new QPushButton(u("Nuevo..."), this);
    FrameCursores1 = new TFrameCursores(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    for (QWidget* w :
         std::initializer_list<QWidget*>{IrABtn, BorrarBtn, AgruparBtn, BajaBtn, ModificarBtn,
                                         NuevoBtn, FrameCursores1, FrameActDes1})
        barra->addWidget(w);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    InventarioGrid = new data::DBGrid(this);
    InventarioGrid->setObjectName("InventarioGrid");
    InventarioGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    InventarioGrid->model()->sortByTitle = false;
    InventarioGrid->addsRows = false; // rows come from their commands, cells are edited
    root->addWidget(InventarioGrid, 1);
    Leyenda = new QLabel(u("Si Cta. Contable de color Rojo, entonces Inmobilizado de BAJA. Si "
                           "Cta. Contable tachada, entonces Cuenta Contable no se permite en PGC "
                           "2008 y posteriores."),
                         this);
    Leyenda->setWordWrap(true);
    root->addWidget(Leyenda);
    resize(900, 500);

    TAmortizacionMD& a = am();
    data::ClientDataSet& ds = a.AmortizacionCDS;
    InventarioGrid->setDataSet(&ds);
    // The order of these columns is used by position elsewhere: the delegate strikes out 0 and 3,
    // and a double click on 3 or 4 picks an account. Moving a column means changing those numbers
    // too.
    InventarioGrid->model()->setColumns({{"CUENTA_CONTABLE", u("Cta. Contable")},
                                         {"ID_ELEMENTO", u("Elmnto"), true},
                                         {"DESCRIPCION", u("Descripción")},
                                         {"CTA_AMORTIZACION", u("Cta. Amortiz.")},
                                         {"CTA_DOTACION", u("Cta. Dotación")}});
    InventarioGrid->horizontalHeader()->setStretchLastSection(true);
    // Columns 0 and 3 are the asset's account and its amortization account; this grid has no mark
    // column.
    InventarioGrid->setItemDelegate(new TDelegadoAmortizacion(InventarioGrid, {0, 3}, -1));
    FiltraTeclasGrid(InventarioGrid);
    FrameCursores1->Enlaza(ds, {});

    connect(IrABtn, &QPushButton::clicked, this, &TFichaInventario::IrABtnClick);
    connect(BorrarBtn, &QPushButton::clicked, this, &TFichaInventario::BorrarBtnClick);
    connect(AgruparBtn, &QPushButton::clicked, this, &TFichaInventario::AgruparBtnClick);
    connect(BajaBtn, &QPushButton::clicked, this, &TFichaInventario::BajaBtnClick);
    connect(ModificarBtn, &QPushButton::clicked, this, &TFichaInventario::ModificarBtnClick);
    connect(InventarioGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        // The ellipsis columns pick an account; the others open the card.
        if (i.column() == 3) return cuentaCelda("CTA_AMORTIZACION");
        if (i.column() == 4) return cuentaCelda("CTA_DOTACION");
        ModificarBtnClick();
    });
    connect(NuevoBtn, &QPushButton::clicked, this, &TFichaInventario::NuevoBtnClick);
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaInventario::AplicarCambiosBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaInventario::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
}

TFichaInventario::~TFichaInventario() = default;

// Writes the account picked into the given field of the current row. The picker comes first, so a
// cancelled pick never puts the row into edit.
void TFichaInventario::cuentaCelda(const char* campo) {
    const QString c = EligeCuentaDelPGC(this);
    if (c.isEmpty()) return;
    data::ClientDataSet& ds = am().AmortizacionCDS;
    // The picker opens even over an empty inventory, but then there is no row to write to.
    if (ds.IsEmpty()) return;
    ds.Edit();
    ds[campo].SetAsString(c.toStdString());
    ds.Post();
}

void TFichaInventario::IrABtnClick() {
    QString t;
    // The typed text goes to the module as it is; cancelling the question does nothing.
    if (PideDato(u("Gestión de Amortizaciones"), u("¿Número de Elemento?"), t)) am().IrAElemento(t);
}

void TFichaInventario::BorrarBtnClick() {
    if (am().AmortizacionCDS.IsEmpty()) return;
    if (MuestraMensaje(u("Si continúa, se borrará el elemento si no tiene asientos asociados. "
                         "¿Desea continuar?"),
                       u("VALMO"), IDI_QUESTION) != mrYes)
        return;
    // The question only warns about associated entries; no check for them is made here before the
    // call.
    am().BorraElemento();
}

void TFichaInventario::AgruparBtnClick() {
    // The hook replaces both windows, the date filter as well as the list of pending elements.
    if (AbrePendientes) return AbrePendientes(this);
    TFichaFiltroFecha filtro(this);
    // Only an accepted date filter, result 1, leads on to the pending elements.
    if (filtro.exec() != 1) return;
    TFichaConceptosAmortizacionPend f(this);
    f.exec();
}

void TFichaInventario::BajaBtnClick() {
    if (am().AmortizacionCDS.IsEmpty()) return;
    if (MuestraMensaje(u("Si continúa, se dará de baja el elemento sin eliminarlo. ¿Desea "
                         "continuar?"),
                       u("VALMO"), IDI_QUESTION) != mrYes)
        return;
    // Acts on the module's element only after an explicit yes; any other answer leaves it as it
    // was.
    am().BajaElemento();
}

void TFichaInventario::ModificarBtnClick() {
    TAmortizacionMD& a = am();
    if (a.AmortizacionCDS.IsEmpty()) return;
    // A cell edit still open in the grid is settled before the card is shown.
    a.AmortizacionCDS.CheckBrowseMode();
    a.SeleccionaActual();
    // SeleccionaActual must go first, because the element to show is copied from ElementoActual.
    a.ElementoMostrar = a.ElementoActual;
    if (AbreFicha) {
        AbreFicha(this);
        return;
    }
    TFichaConceptosAmortizacion f(this);
    f.exec();
}

// Unlike the edit command it does not ask for a row, so the first element can be created in an
// empty inventory. The element is created only after the account dialog is accepted.
void TFichaInventario::NuevoBtnClick() {
    TAmortizacionMD& a = am();
    a.SeleccionaActual();
    TFichaSubCtaAmort d(this);
    // The hook receives the dialog already built, so it can choose an account in it and return the
    // result in place of exec.
    const int r = AbreSubCta ? AbreSubCta(d) : d.exec();
    if (r != 1) return;
    a.NuevoElemento();
}

void TFichaInventario::AplicarCambiosBtnClick() {
    am().GuardaInventario(this);
}

void TFichaInventario::DeshacerBtnClick() {
    am().Deshaz();
}

void TFichaInventario::ImprimirClick() {
    am().Informe(this);
}

// Every way out passes the exit check.
void TFichaInventario::done(int r) {
    // Not calling the base keeps the dialog open. Closing a QDialog from its title bar ends in
    // reject and from there in done, so that way is covered as well.
    if (!am().PermiteSalir()) return;
    // Removed only once the exit is granted, so a refused exit keeps the filtered view.
    am().QuitaFiltros();
    TMiForm::done(r);
}

void AbreInventarioAmortizaciones(QWidget* parent) {
    TAmortizacionMD* a = AmortizacionMD();
    // Without the module no window is shown.
    if (!a) return;
    a->Abre();
    try {
        // The inner scope destroys the window, and with it the grid bound to the module's set,
        // before Cierra runs.
        TFichaInventario f(parent);
        f.exec();
    } catch (...) {
        // The module is closed before the exception goes on to the caller.
        a->Cierra();
        throw;
    }
    a->Cierra();
}

} // namespace valmo
