/*
 * Edits a budget or a budget template as a tree and writes the tree back as rows addressed by
 * dotted paths. Opening turns the active structure's rows into nodes; buttons, menus and drag and
 * drop then change only the nodes, and saving walks the tree, renumbers the paths and replaces the
 * stored rows. The mode, the root name and the active structure live in the shared data module, so
 * callers set them before building the editor. The smaller dialogs create a template or budget
 * header, or pick an account, and share the dataset cursors with the editor.
 */
#include "client/budgets/FichaPresupuesto.h"

#include "client/budgets/FichasListasPresupuestos.h"
#include "client/budgets/LogicaPresupuestos.h"
#include "client/core/FichaPrincipal.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QCloseEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <stdexcept>

namespace valmo {

using data::ClientDataSet;

namespace {

// Literals with accents are UTF-8 bytes in the source, so they are decoded explicitly.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Dereferences the global data module without a check: it must exist before any window of this
// unit is built, and until the last of them has closed.
TFichaPresupuestoMD& md() {
    return *FichaPresupuestoMD;
}

// The 10 × 10 images of the node kinds, drawn once.
QIcon DibujaImagen(int tipo) {
    QPixmap p(10, 10);
    p.fill(Qt::transparent);
    QPainter g(&p);
    if (tipo == NodoCuenta) {
        g.setBrush(QColor(0, 64, 255));
        g.setPen(Qt::NoPen);
        g.drawEllipse(1, 1, 8, 8);
    } else if (tipo == NodoSuperior) {
        g.setBrush(QColor(0, 128, 128));
        g.setPen(Qt::NoPen);
        g.drawRect(1, 1, 8, 8);
    } else {
        // The remaining kinds, root and group, share this drawing.
        g.setPen(QColor(128, 96, 0));
        g.setBrush(QColor(255, 220, 120));
        g.drawRect(0, 2, 9, 7);
    }
    return QIcon(p);
}

// The icons are function statics, so they are built at the first call and not at program start: a
// QPixmap needs the GUI application to exist already. An unknown kind gets the root's icon.
const QIcon& Imagen(int tipo) {
    static const QIcon raiz = DibujaImagen(NodoRaiz), superior = DibujaImagen(NodoSuperior),
                       grupo = DibujaImagen(NodoGrupo), cuenta = DibujaImagen(NodoCuenta);
    return tipo == NodoCuenta     ? cuenta
           : tipo == NodoSuperior ? superior
           : tipo == NodoGrupo    ? grupo
                                  : raiz;
}

// Marks a drag as a tree node. The data under it is just "1"; the node being moved is taken from
// the tree's current item, so the drag means nothing outside this widget.
const char* kPropiedadNodo = "valmo/nodo-presupuesto";

} // namespace

// ---- the tree widget

TArbolPresupuesto::TArbolPresupuesto(TFichaPresupuesto* editor)
    : QTreeWidget(editor), editor_(editor) {
    // Edit triggers are off, so an item is edited only when the editor calls editItem. The custom
    // context menu policy makes the tree emit the signal that the editor answers with its own
    // popup.
    setObjectName("Arbol");
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(25);
    setIconSize(QSize(10, 10));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

bool TArbolPresupuesto::viewportEvent(QEvent* e) {
    // No tool tips.
    if (e->type() == QEvent::ToolTip) return true;
    return QTreeWidget::viewportEvent(e);
}

// Tells whether the pointer is in the blank strip left of an item, which turns a drop from "into
// this node" to "before this node". With an indentation of 25 and no root decoration, an item two
// levels below the root starts at x = 50 when not scrolled sideways, so x = 30 is in its strip and
// x = 60 is not.
bool TArbolPresupuesto::enSangria(QTreeWidgetItem* item, const QPoint& p) const {
    const QRect r = visualItemRect(item);
    // The text and icon start after the item's indentation.
    return p.x() < r.left();
}

// Replaces Qt's own drag, which would carry the item data. exec returns once the drag has ended in
// whatever way, so the call after it stops the scroll timer even when the drop fell outside the
// tree or was cancelled.
void TArbolPresupuesto::startDrag(Qt::DropActions) {
    QTreeWidgetItem* n = currentItem();
    if (!n || editor_->ArrastreDe(n) == TFichaPresupuesto::Arrastre::Ninguno) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kPropiedadNodo, QByteArray("1"));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    editor_->AutoScroll(-1);
}

void TArbolPresupuesto::dragEnterEvent(QDragEnterEvent* e) {
    if (e->source() == this && e->mimeData()->hasFormat(kPropiedadNodo))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Scrolling is updated before the target is looked up and even over places that refuse the drop,
// so the user can reach nodes out of view. The test is the one Suelta repeats, so the cursor shown
// here and the result of the drop agree.
void TArbolPresupuesto::dragMoveEvent(QDragMoveEvent* e) {
    const QPoint p = e->position().toPoint();
    editor_->AutoScroll(p.y());
    QTreeWidgetItem* destino = itemAt(p);
    if (e->source() == this &&
        editor_->AceptaSoltar(currentItem(), destino, destino && enSangria(destino, p)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TArbolPresupuesto::dragLeaveEvent(QDragLeaveEvent* e) {
    QTreeWidget::dragLeaveEvent(e);
}

// The target is worked out again from the drop position; nothing is remembered from the last move
// event. Suelta does its own check and returns false with the tree unchanged if the drop is
// refused.
void TArbolPresupuesto::dropEvent(QDropEvent* e) {
    editor_->AutoScroll(-1);
    const QPoint p = e->position().toPoint();
    QTreeWidgetItem* destino = itemAt(p);
    if (e->source() == this &&
        editor_->Suelta(currentItem(), destino, destino && enSangria(destino, p))) {
        e->setDropAction(Qt::IgnoreAction); // the move is done; nothing for Qt to remove
        e->accept();
    } else {
        e->ignore();
    }
}

// ---- the editor

TFichaPresupuesto::TFichaPresupuesto(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaPresupuesto");
    // The mode is read once, here. Changing ModoPlantillas later does not alter an open editor,
    // and PlantillaNueva is not known yet at this point because the caller sets it after
    // construction.
    plantillas_ = md().ModoPlantillas;
    setWindowTitle(plantillas_ ? u("Plantillas de Presupuestos") : u("Presupuestos"));
    auto* raiz = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    MenuOpciones = menus->addMenu(u("&Opciones"));
    NuevaSubcuenta = MenuOpciones->addAction(u("&Nueva Subcuenta"));
    NuevaSubcuenta->setShortcut(QKeySequence("Ctrl+N"));
    EliminarSubcuenta = MenuOpciones->addAction(u("&Eliminar Subcuenta"));
    EliminarSubcuenta->setShortcut(QKeySequence("Ctrl+E"));
    GuardarCambios = MenuOpciones->addAction(u("&Guardar Cambios"));
    GuardarCambios->setShortcut(QKeySequence("Ctrl+G"));
    MenuOpciones->addSeparator();
    Salir = MenuOpciones->addAction(u("&Salir"));
    Salir->setShortcut(QKeySequence("Ctrl+X"));
    QMenu* ayuda = menus->addMenu(u("A&yuda"));
    QAction* acerca = ayuda->addAction(u("Acerca de VALMO"));
    raiz->setMenuBar(menus);
    for (QAction* a : {NuevaSubcuenta, EliminarSubcuenta, GuardarCambios, Salir})
        a->setShortcutContext(Qt::WindowShortcut);

    auto* barra = new QHBoxLayout;
    NuevaSubCtaBtn = NuevoBotonRapido(this, "NuevaSubCtaBtn", u("Nuevo Epigrafe"), {}, u("Nuevo"));
    PGCBtn = NuevoBotonRapido(this, "PGCBtn", u("Añadir Cuenta Contable"), {}, u("Cuenta"));
    EliminarSubCtaBtn =
        NuevoBotonRapido(this, "EliminarSubCtaBtn", u("Eliminar Epigrafe"), {}, u("Eliminar"));
    AplicarCambiosBtn = NuevoBotonRapido(this, "AplicarCambiosBtn", u("Guardar Cambios en Disco"),
                                         {}, u("Guardar"));
    ExpandirArbolPGC =
        NuevoBotonRapido(this, "ExpandirArbolPGC", u("Expandir Árbol"), {}, u("Expandir"));
    ContraerArbolBnt =
        NuevoBotonRapido(this, "ContraerArbolBnt", u("Contraer Árbol"), {}, u("Contraer"));
    Fuentes = NuevoBotonRapido(this, "Fuentes", u("Cambiar Fuentes"), {}, u("Fuentes"));
    for (QToolButton* b : {NuevaSubCtaBtn, PGCBtn, EliminarSubCtaBtn, AplicarCambiosBtn,
                           ExpandirArbolPGC, ContraerArbolBnt, Fuentes})
        barra->addWidget(b);
    barra->addStretch();
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);

    Arbol = new TArbolPresupuesto(this);
    raiz->addWidget(Arbol);
    resize(620, 560);

    Popup = new QMenu(this);
    PopNuevo = Popup->addAction(u("&Nuevo Epigrafe"));
    PopCuenta = Popup->addAction(u("Añadir &Cuenta Contable"));
    PopEliminar = Popup->addAction(u("&Eliminar Epigrafe"));
    PopRenombrar = Popup->addAction(u("Renombrar"));
    Popup->addSeparator();
    PopExpandir = Popup->addAction(u("Expandir Rama"));
    PopContraer = Popup->addAction(u("Contraer Rama"));

    // While a drag is near an edge the timer moves the view one step every 100 ms, even if the
    // mouse is still. AutoScroll sets the direction and starts or stops it.
    TimerScroll = new QTimer(this);
    TimerScroll->setInterval(100);
    connect(TimerScroll, &QTimer::timeout, this, [this] {
        QScrollBar* s = Arbol->verticalScrollBar();
        if (DireccionScroll < 0) s->triggerAction(QAbstractSlider::SliderSingleStepSub);
        if (DireccionScroll > 0) s->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    });

    connect(NuevaSubCtaBtn, &QToolButton::clicked, this, &TFichaPresupuesto::NuevoGrupoClick);
    connect(NuevaSubcuenta, &QAction::triggered, this, &TFichaPresupuesto::NuevoGrupoClick);
    connect(PopNuevo, &QAction::triggered, this, &TFichaPresupuesto::NuevoGrupoClick);
    connect(PGCBtn, &QToolButton::clicked, this, &TFichaPresupuesto::AnadirCuentaClick);
    connect(PopCuenta, &QAction::triggered, this, &TFichaPresupuesto::AnadirCuentaClick);
    // In this window Ctrl+C adds an account. The button's state is the test, so the shortcut does
    // nothing where the button is disabled.
    auto* ctrlC = new QShortcut(QKeySequence("Ctrl+C"), this);
    connect(ctrlC, &QShortcut::activated, this, [this] {
        if (PGCBtn->isEnabled()) AnadirCuentaClick();
    });
    connect(EliminarSubCtaBtn, &QToolButton::clicked, this, &TFichaPresupuesto::EliminarClick);
    connect(EliminarSubcuenta, &QAction::triggered, this, &TFichaPresupuesto::EliminarClick);
    connect(PopEliminar, &QAction::triggered, this, &TFichaPresupuesto::EliminarClick);
    connect(PopRenombrar, &QAction::triggered, this, &TFichaPresupuesto::RenombrarClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this,
            &TFichaPresupuesto::RenombrarClick);
    connect(AplicarCambiosBtn, &QToolButton::clicked, this, [this] { GuardarClick(); });
    connect(GuardarCambios, &QAction::triggered, this, [this] { GuardarClick(); });
    connect(ExpandirArbolPGC, &QToolButton::clicked, this, &TFichaPresupuesto::ExpandirTodoClick);
    connect(ContraerArbolBnt, &QToolButton::clicked, this, &TFichaPresupuesto::ContraerTodoClick);
    connect(PopExpandir, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* n = Arbol->currentItem()) n->setExpanded(true);
    });
    connect(PopContraer, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* n = Arbol->currentItem()) n->setExpanded(false);
    });
    connect(Fuentes, &QToolButton::clicked, this, &TFichaPresupuesto::FuentesClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QWidget::close);
    connect(Salir, &QAction::triggered, this, &QWidget::close);
    connect(acerca, &QAction::triggered, this,
            [this] { AbreVentanaModulo("TFichaAcercaDe", this); });
    connect(Arbol, &QTreeWidget::currentItemChanged, this, [this] { ActualizaBotones(); });
    // Catches texts edited in place. Changes before the first show are part of loading and do not
    // count.
    connect(Arbol, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
        if (mostrado_) marcaCambio();
    });
    // A right click first makes the node under the pointer current, because the popup's actions
    // work on the current item. Over empty space the previous node stays current and the menu
    // refers to it.
    connect(Arbol, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (QTreeWidgetItem* n = Arbol->itemAt(p)) Arbol->setCurrentItem(n);
        ActualizaBotones();
        Popup->popup(Arbol->viewport()->mapToGlobal(p));
    });

    // Opening: the structure by mode, the budget's lines noted, the tree loaded.
    md().EligeEstructura(plantillas_);
    ClientDataSet& lineas = *md().EstructuraActiva.lineas;
    AbreSiCerrado(lineas);
    if (!plantillas_) md().CopiaLineas();
    CargaArbol();
    ActualizaBotones();
}

TFichaPresupuesto::~TFichaPresupuesto() = default;

// Gives the kind stored by nuevoNodo, whose bits are tested across the editor: 2 can be deleted or
// dragged, 4 can hold children, 8 is an account. A null node gives -1, which has all bits set, so
// callers must test the pointer or the sign before testing a bit.
int TFichaPresupuesto::Tipo(const QTreeWidgetItem* n) {
    return n ? n->data(0, Qt::UserRole).toInt() : -1;
}

QTreeWidgetItem* TFichaPresupuesto::Raiz() const {
    return Arbol->topLevelItemCount() ? Arbol->topLevelItem(0) : nullptr;
}

// Counts every node, the root included and collapsed branches too. HayCambios compares it with the
// count taken at the first show or the last save.
int TFichaPresupuesto::CuentaNodos() const {
    int n = 0;
    for (QTreeWidgetItemIterator it(Arbol); *it; ++it)
        ++n;
    return n;
}

// With a parent the node is appended as its last child and the parent owns it; without one it is
// detached and the caller must add it to the tree. The kind goes in UserRole, where Tipo reads it.
// Each node gets the drop flag, since the real rule is in AceptaSoltar.
QTreeWidgetItem* TFichaPresupuesto::nuevoNodo(QTreeWidgetItem* padre, const QString& texto,
                                              int tipo) {
    auto* n = padre ? new QTreeWidgetItem(padre) : new QTreeWidgetItem;
    n->setText(0, texto);
    n->setData(0, Qt::UserRole, tipo);
    n->setIcon(0, Imagen(tipo));
    n->setFlags(n->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    return n;
}

// Rebuilds the whole tree from the visible rows of the active lines. Rows are read by position
// with ValueAt, so the dataset's cursor does not move. A parent is found only if its row came
// earlier, so the rows must be in an order that puts parents before children.
void TFichaPresupuesto::CargaArbol() {
    // Loading must not fire the handlers for current item or item changes; the constructor updates
    // the buttons itself afterwards.
    const QSignalBlocker bloqueo(Arbol);
    Arbol->clear();
    QTreeWidgetItem* raiz = nuevoNodo(nullptr, md().NombreRaiz, NodoRaiz);
    const auto& e = md().EstructuraActiva;
    ClientDataSet& l = *e.lineas;
    // CalculaLineas is off while the rows are read and gets its earlier value back afterwards,
    // whatever it was.
    const bool calcula = md().CalculaLineas;
    md().CalculaLineas = false;
    data::Field& fRuta = l[e.ruta];
    data::Field& fCuenta = l[e.cuenta];
    data::Field& fTexto = l[e.epigrafe];
    std::map<std::string, QTreeWidgetItem*> porRuta;
    for (int p = 0; p < int(l.VisibleRows().size()); ++p) {
        const Value vr = l.ValueAt(p, fRuta), vc = l.ValueAt(p, fCuenta), vt = l.ValueAt(p, fTexto);
        const std::string ruta = vr.isNull() ? "" : vr.asString();
        const std::string cuenta = vc.isNull() ? "" : vc.asString();
        const QString texto = QString::fromStdString(vt.isNull() ? "" : vt.asString());
        const int nivel = presupuestos::NivelRuta(ruta);
        // The parent is the row whose path is this one's without its last position; a
        // parent that is missing gives way to its nearest stored ancestor, and a third top
        // heading (or a deeper row with none) goes under the last top heading.
        QTreeWidgetItem* padre = raiz;
        std::string arriba = ruta;
        while (nivel > 1) {
            const std::size_t punto = arriba.rfind('.');
            if (punto == std::string::npos) break;
            arriba.resize(punto);
            const auto it = porRuta.find(arriba);
            if (it != porRuta.end()) {
                padre = it->second;
                break;
            }
        }
        // Example: with "0.0" and "0.1" already placed, a row "0.2" becomes a child of "0.1". It
        // is then no longer under the root, so it is made a group or an account, and the next save
        // gives it a path under "0.1". With no top heading yet, any row goes directly under the
        // root.
        if (padre == raiz && (nivel != 1 || raiz->childCount() >= 2) && raiz->childCount() > 0)
            padre = raiz->child(raiz->childCount() - 1);
        QTreeWidgetItem* hecho = nullptr;
        // The place decides before the account does: a row directly under the root is a top
        // heading whatever its account column holds. An account node shows code and heading joined
        // by a dot, such as "600.Compras", and saving splits that text again.
        if (padre == raiz)
            hecho = nuevoNodo(raiz, texto, NodoSuperior);
        else if (!cuenta.empty())
            hecho = nuevoNodo(padre, QString::fromStdString(cuenta) + "." + texto, NodoCuenta);
        else
            hecho = nuevoNodo(padre, texto, NodoGrupo);
        // If two rows have the same path, both get a node and later children go to the second.
        porRuta[ruta] = hecho;
    }
    md().CalculaLineas = calcula;
    // The whole tree joins the view at once.
    Arbol->addTopLevelItem(raiz);
    Arbol->setCurrentItem(raiz);
}

// The first show sets the baseline for HayCambios. Later shows return early, so hiding and showing
// the window neither loses the change mark nor opens branches the user had closed.
void TFichaPresupuesto::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (mostrado_) return;
    mostrado_ = true;
    nodosGuardados_ = CuentaNodos();
    cambios_ = false;
    Arbol->setUpdatesEnabled(false);
    Arbol->expandAll();
    Arbol->setUpdatesEnabled(true);
}

// The node count detects added and removed nodes; moves and renames leave it equal and depend on
// the flag.
bool TFichaPresupuesto::HayCambios() const {
    return cambios_ || CuentaNodos() != nodosGuardados_;
}

// The children of a node are either all groups or all accounts, and the first child tells which.
// An empty container allows both, one whose first child is an account allows only more accounts,
// and a node without bit 4 allows neither. NuevoGrupoClick and AnadirCuentaClick use the resulting
// button states as their own permission test.
void TFichaPresupuesto::ActualizaBotones() {
    QTreeWidgetItem* n = Arbol->currentItem();
    const int t = Tipo(n);
    const bool contiene = n && (t & 4);
    const QTreeWidgetItem* primero = n && n->childCount() ? n->child(0) : nullptr;
    const bool nuevoGrupo = contiene && (!primero || !(Tipo(primero) & 8));
    const bool nuevaCuenta = contiene && (!primero || (Tipo(primero) & 8));
    const bool elimina = n && (t & 2);
    NuevaSubCtaBtn->setEnabled(nuevoGrupo);
    NuevaSubcuenta->setEnabled(nuevoGrupo);
    PopNuevo->setEnabled(nuevoGrupo);
    PGCBtn->setEnabled(nuevaCuenta);
    PopCuenta->setEnabled(nuevaCuenta);
    EliminarSubCtaBtn->setEnabled(elimina);
    EliminarSubcuenta->setEnabled(elimina);
    PopEliminar->setEnabled(elimina);
    PopRenombrar->setEnabled(n != nullptr);
    PopExpandir->setEnabled(n != nullptr);
    PopContraer->setEnabled(n != nullptr);
}

// The buttons are refreshed first because the test below reads their state, and this slot can be
// reached by menu or shortcut as well. The new group is appended last, made current and, if the
// window is visible, opened for typing its name.
void TFichaPresupuesto::NuevoGrupoClick() {
    ActualizaBotones();
    if (!NuevaSubCtaBtn->isEnabled()) return;
    QTreeWidgetItem* padre = Arbol->currentItem();
    QTreeWidgetItem* n = nuevoNodo(padre, u("Nuevo Grupo"), NodoGrupo);
    padre->setExpanded(true);
    marcaCambio();
    Arbol->setCurrentItem(n);
    if (isVisible()) Arbol->editItem(n, 0);
}

// EligeCuenta, when set, takes the place of the dialog, and its false means cancelled. Otherwise
// the chosen account is whatever row of PGCCDS is current when the dialog closes with 1. The
// parent is read from the tree only after the choice.
void TFichaPresupuesto::AnadirCuentaClick() {
    ActualizaBotones();
    if (!PGCBtn->isEnabled()) return;
    QString codigo, descripcion;
    if (EligeCuenta) {
        if (!EligeCuenta(this, codigo, descripcion)) return;
    } else {
        TFichaElegirCuenta f(this);
        if (f.exec() != 1) return;
        ClientDataSet& pgc = FichaModuloDatos->PGCCDS;
        if (!pgc.Active() || pgc.IsEmpty()) return;
        codigo = QString::fromStdString(pgc["CUENTA_CONTABLE"].AsString());
        descripcion = QString::fromStdString(pgc["DESCRIPCION"].AsString());
    }
    QTreeWidgetItem* padre = Arbol->currentItem();
    QTreeWidgetItem* n = nuevoNodo(padre, codigo + "." + descripcion, NodoCuenta);
    padre->setExpanded(true);
    marcaCambio();
    Arbol->setCurrentItem(n);
}

void TFichaPresupuesto::EliminarClick() {
    QTreeWidgetItem* n = Arbol->currentItem();
    if (!n || !(Tipo(n) & 2)) return;
    // Deleting the item also deletes its whole branch and takes it out of the tree. The stored
    // rows stay until the next save.
    delete n;
    marcaCambio();
    ActualizaBotones();
}

// For an account the edited text is code and heading together, so renaming can change the account.
// If the code no longer reads as a number, the save stops with a message.
void TFichaPresupuesto::RenombrarClick() {
    if (QTreeWidgetItem* n = Arbol->currentItem()) Arbol->editItem(n, 0);
}

void TFichaPresupuesto::ExpandirTodoClick() {
    Arbol->setUpdatesEnabled(false);
    Arbol->expandAll();
    Arbol->setUpdatesEnabled(true);
}

void TFichaPresupuesto::ContraerTodoClick() {
    Arbol->setUpdatesEnabled(false);
    Arbol->collapseAll();
    Arbol->setUpdatesEnabled(true);
}

// EligeFuente, when set, replaces the font dialog. The font changes only if the choice was
// accepted.
void TFichaPresupuesto::FuentesClick() {
    QFont f = Arbol->font();
    bool ok = false;
    if (EligeFuente)
        ok = EligeFuente(this, f);
    else
        f = QFontDialog::getFont(&ok, f, this);
    if (ok) Arbol->setFont(f);
}

// Saves in three stages: gather and check the tree's rows in memory, rebuild the lines dataset
// from them, then send it. Returns false when there is no header, when a row is not valid or when
// the save is refused; the tree keeps the user's work in each case, so saving can be tried again.
bool TFichaPresupuesto::GuardarClick() {
    // Set even if the save then fails: from here on, closing no longer removes a newly created
    // template.
    guardadoIntentado_ = true;
    auto& e = md().EstructuraActiva;
    ClientDataSet& cab = *e.cabecera;
    ClientDataSet& l = *e.lineas;
    AbreSiCerrado(l);
    // A template just created: the rows written next are the new template's.
    if (plantillas_ && !md().EstructuraExistente) {
        // While a new template is edited the header cursor stands on the one it was copied from.
        // It moves to the new one before any key is read, or the save would replace the lines of
        // the original.
        if (PlantillaNueva.isNull() || !cab.Locate("ID_TIPO_PRESUP", PlantillaNueva)) cab.Last();
    }
    if (cab.IsEmpty()) return false;

    // The rows of the tree in pre-order from the root "0": the child at position i of a
    // node at path P is P.i. An account whose code does not read as a number, or a path
    // too long for its column, stops the save before anything changes.
    struct Fila {
        std::string ruta, texto, cuenta;
    };
    std::vector<Fila> filas;
    bool correcto = true;
    // The first top heading is "0.0" and its second child "0.0.1". Positions are counted afresh,
    // so gaps left by deletions or moves disappear. The root is not written. Once correcto is
    // false the loops at each level end. A std::function is used because the lambda has to call
    // itself.
    std::function<void(QTreeWidgetItem*, const std::string&)> recorre =
        [&](QTreeWidgetItem* nodo, const std::string& ruta) {
            for (int i = 0; i < nodo->childCount() && correcto; ++i) {
                QTreeWidgetItem* h = nodo->child(i);
                Fila f{ruta + "." + std::to_string(i), h->text(0).toStdString(), {}};
                // The heading's column holds 70 characters (not bytes).
                const auto corta = [](const std::string& t) {
                    return QString::fromStdString(t).left(70).toStdString();
                };
                // A path the column cannot hold would be cut short and collide with
                // another: the save stops instead.
                if (f.ruta.size() > (plantillas_ ? 70u : 40u)) {
                    correcto = false;
                    return;
                }
                if (Tipo(h) & 8) {
                    std::string epigrafe;
                    // The account comes from the visible text, which the user may have edited, and
                    // not from the row that was loaded.
                    if (!presupuestos::SeparaCuenta(f.texto, f.cuenta, epigrafe)) {
                        correcto = false;
                        return;
                    }
                    f.texto = epigrafe;
                }
                // Cut after the split, so an account's code does not use up part of the 70
                // characters. Cutting the QString instead of its UTF-8 bytes keeps an accented
                // letter whole.
                f.texto = corta(f.texto);
                const std::string propia = f.ruta; // filas grows below
                filas.push_back(std::move(f));
                recorre(h, propia);
            }
        };
    recorre(Raiz(), "0");
    if (!correcto) {
        MuestraMensaje(plantillas_
                           ? u("Ha habido algún error al almacenar la Plantilla de Presupuesto. "
                               "\n\r\n\r Compruebe de nuevo los epígrafes.")
                           : u("Ha habido algún error al almacenar el Presupuesto. \n\r\n\r "
                               "Compruebe de nuevo los epígrafes."),
                       u("VALMO. Error"), IDI_ERROR);
        return false;
    }

    const bool calcula = md().CalculaLineas;
    md().CalculaLineas = false;
    // These two guards undo the settings on each way out, including the exceptions rethrown below.
    // They are destroyed in reverse order, so the controls come back while CalculaLineas is still
    // off.
    struct Restaura {
        bool v;
        ~Restaura() { FichaPresupuestoMD->CalculaLineas = v; }
    } restaura{calcula};
    l.DisableControls();
    struct Controles {
        ClientDataSet& d;
        ~Controles() { d.EnableControls(); }
    } controles{l};

    // A budget keeps the planning of its account lines: the n-th old line of an account
    // gives its values to the n-th new line of that account.
    static const char* kValores[] = {"FECHA_INI", "FECHA_FIN",    "F_TERMINADO", "CANTIDAD",
                                     "PRECIO",    "CUMPLIDO",     "RESPONSABLE", "PRIORIDAD",
                                     "OK",        "OBSERVACIONES"};
    ClientDataSet& t = md().EpigrafeTempCDS;
    // anteriores keeps, by account, the positions of its lines in the copy; usadas counts how many
    // new lines of it were written. If "600" had two old lines and the tree now has three, the
    // first two take the values of positions 0 and 1 of its list and the third starts without any.
    // For templates anteriores stays empty.
    std::map<std::string, std::vector<int>> anteriores;
    std::map<std::string, std::size_t> usadas;
    if (!plantillas_ && t.Active())
        for (int i = 0; i < int(t.VisibleRows().size()); ++i) {
            const Value c = t.ValueAt(i, t["CTA_CONTABLE"]);
            if (!c.isNull() && !c.asString().empty()) anteriores[c.asString()].push_back(i);
        }

    // The stored rows go in one statement of the save (BorraEstructura), so here they
    // leave the dataset without entering its change log; the new rows are inserted.
    const Value clave = cab[plantillas_ ? "ID_TIPO_PRESUP" : "ID_PRESUPUESTO"].AsValue();
    const Value empresa = cab["ID_EMPRESA"].AsValue();
    // Takes the lines back to what the database holds: drops an unfinished row, discards the
    // logged changes and reads again. The tree is not reloaded.
    auto vuelve = [&] {
        if (l.State() != data::DataSetState::Browse) l.Cancel();
        l.CancelUpdates();
        l.Close();
        l.Open();
    };
    try {
        l.CheckBrowseMode();
        l.CancelUpdates();
        // Logging is off only for the deletions. It must be on again before the first Append, or
        // the new rows would not be sent.
        l.LogChanges = false;
        while (!l.IsEmpty()) {
            l.Last();
            l.Delete();
        }
        l.LogChanges = true;
        data::Field& fRuta = l[e.ruta];
        data::Field& fTexto = l[e.epigrafe];
        data::Field& fCuenta = l[e.cuenta];
        // Runs parallel to kValores: index k is the same column in both. It is empty for
        // templates, which never reach its use because they have no earlier lines.
        std::vector<data::Field*> valores;
        if (!plantillas_)
            for (const char* campo : kValores)
                valores.push_back(&l[campo]);
        for (const Fila& f : filas) {
            l.Append();
            fRuta.SetAsString(f.ruta);
            fTexto.SetAsString(f.texto);
            if (!f.cuenta.empty()) {
                fCuenta.SetAsString(f.cuenta);
                const auto it = anteriores.find(f.cuenta);
                const std::size_t n = usadas[f.cuenta]++;
                if (it != anteriores.end() && n < it->second.size()) {
                    // The dates go in an order their checks accept.
                    valores[0]->Clear();
                    for (std::size_t k = 0; k < valores.size(); ++k)
                        valores[k]->SetValue(t.ValueAt(it->second[n], t[kValores[k]]));
                }
            }
            l.Post();
        }
    } catch (...) {
        // The exception may come from the deletion loop, with logging still off, so it is turned
        // on before the reload.
        l.LogChanges = true;
        vuelve();
        throw;
    }
    // The rows as sent, with the keys the database gave them, are what it now holds.
    const bool hecho = FichaModuloDatos->GuardaCambios(this, {&l}, false, [&] {
        md().ConexPresupuestos->AppServer("BorraEstructura",
                                          {empresa, Value(plantillas_ ? 1 : 0), clave});
    });
    if (!hecho) {
        vuelve();
        return false;
    }
    if (plantillas_)
        MuestraMensaje(u("La Plantilla de Presupuesto ha sido almacenada satisfactoriamente"),
                       u("VALMO. Plantilla almacenada"), IDI_INFORMATION);
    else
        MuestraMensaje(u("El Presupuesto ha sido almacenado satisfactoriamente"),
                       u("VALMO. Presupuesto almacenado"), IDI_INFORMATION);
    // The saved lines are what the next save carries values from.
    if (!plantillas_) md().CopiaLineas();
    // A new baseline: closing right after a save asks nothing.
    nodosGuardados_ = CuentaNodos();
    cambios_ = false;
    return true;
}

// Asks only if there are unsaved changes, and any answer but yes keeps the window open. The
// cleanup after it runs once, even if another close event arrives, because cerrando_ is set first.
void TFichaPresupuesto::closeEvent(QCloseEvent* e) {
    if (HayCambios() &&
        MuestraMensaje(u("Los datos no han sido guardados.\n\r\n\r  ¿Desea SALIR sin GUARDAR?"),
                       windowTitle(), IDI_QUESTION) != mrYes) {
        e->ignore();
        return;
    }
    TMiForm::closeEvent(e);
    if (cerrando_) return;
    cerrando_ = true;
    TimerScroll->stop();
    auto& es = md().EstructuraActiva;
    // An abandoned new template leaves nothing behind.
    if (plantillas_ && !md().EstructuraExistente && !guardadoIntentado_ &&
        !PlantillaNueva.isNull()) {
        ClientDataSet& cab = *es.cabecera;
        if (cab.Active() && cab.Locate("ID_TIPO_PRESUP", PlantillaNueva)) {
            cab.Delete();
            if (!FichaModuloDatos->GuardaCambios(this, {&cab})) cab.CancelUpdates();
        }
    }
    es.lineas->Close();
    md().EpigrafeTempCDS.Close();
}

// ---- drag and drop

TFichaPresupuesto::Arrastre TFichaPresupuesto::ArrastreDe(const QTreeWidgetItem* n) const {
    const int t = Tipo(n);
    if (t < 0) return Arrastre::Ninguno;
    if (t & 8) return Arrastre::Cuenta;
    if (t & 2) return Arrastre::Grupo;
    return Arrastre::Ninguno;
}

// Decides without changing anything, so it can run at each mouse move. No node can be dropped
// directly under the root: top headings neither gain siblings nor get moved among themselves by
// this route.
bool TFichaPresupuesto::AceptaSoltar(QTreeWidgetItem* n, QTreeWidgetItem* destino,
                                     bool sangria) const {
    const Arrastre a = ArrastreDe(n);
    if (a == Arrastre::Ninguno || !destino || destino == n) return false;
    // The node's new parent: the target itself, or the target's parent (indent area).
    QTreeWidgetItem* padre = sangria ? destino->parent() : destino;
    if (!padre || padre == Raiz()) return false;
    // A node cannot go inside itself or its own branch. As the whole tree hangs from the root,
    // this also refuses to drag the root, so Suelta can count on the node having a parent.
    for (QTreeWidgetItem* p = padre; p; p = p->parent())
        if (p == n) return false;
    if (!(Tipo(padre) & 4)) return false;
    // The group-or-account rule, on the new parent's other children.
    const QTreeWidgetItem* primero = nullptr;
    // The moved node is left out because it may already be a child of that parent. If it is the
    // only one, the parent counts as empty and either kind fits.
    for (int i = 0; i < padre->childCount(); ++i)
        if (padre->child(i) != n) {
            primero = padre->child(i);
            break;
        }
    if (!primero) return true;
    const bool cuenta = Tipo(primero) & 8;
    return a == Arrastre::Cuenta ? cuenta : !cuenta;
}

// Moves the node with its whole branch: before the target for a drop in the indentation, or as the
// target's first child otherwise.
bool TFichaPresupuesto::Suelta(QTreeWidgetItem* n, QTreeWidgetItem* destino, bool sangria) {
    if (!AceptaSoltar(n, destino, sangria)) return false;
    const bool abierto = n->isExpanded();
    QTreeWidgetItem* viejo = n->parent();
    // Taken out before the target's index is read, so the index is right within one parent. With
    // children A, B, C and A dropped before C, removal leaves C at 1, and inserting at 1 gives B,
    // A, C.
    viejo->takeChild(viejo->indexOfChild(n));
    if (sangria) {
        QTreeWidgetItem* padre = destino->parent();
        padre->insertChild(padre->indexOfChild(destino), n);
    } else {
        destino->insertChild(0, n);
        destino->setExpanded(true);
    }
    // Taking an item out of the tree loses its expanded state, so it is put back after the
    // insertion.
    n->setExpanded(abierto);
    Arbol->setCurrentItem(n);
    marcaCambio();
    return true;
}

// The bands are 18 pixels at each edge. In a view 300 high, y = 10 scrolls up, y = 290 scrolls
// down and y = 150 stops. A negative y also stops, which is how the drag code ends the scrolling.
// A running timer is not restarted, as that would delay its next step at every mouse move.
void TFichaPresupuesto::AutoScroll(int y) {
    int d = 0;
    if (y >= 0) {
        const int alto = Arbol->viewport()->height();
        if (y < 18)
            d = -1;
        else if (y > alto - 18)
            d = 1;
    }
    DireccionScroll = d;
    if (d == 0)
        TimerScroll->stop();
    else if (!TimerScroll->isActive())
        TimerScroll->start();
}

// ---- account chooser

TFichaElegirCuenta::TFichaElegirCuenta(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaElegirCuenta");
    setWindowTitle(u("VALMO® Seleccion De Cuenta Contable"));
    auto* raiz = new QVBoxLayout(this);
    auto* forma = new QFormLayout;
    EpigrafeEdit = new QLineEdit(u("Epigrafe Desconocido"), this);
    EpigrafeEdit->setReadOnly(true);
    forma->addRow(u("Epígrafe:"), EpigrafeEdit);
    auto* fila = new QHBoxLayout;
    CuentaEdit = new QLineEdit(this);
    CuentaEdit->setReadOnly(true);
    CuentaEdit->setMaximumWidth(110);
    DescripcionEdit = new QLineEdit(this);
    DescripcionEdit->setReadOnly(true);
    VerPGCBtn = new QPushButton(u("Ver P.G.C."), this);
    fila->addWidget(CuentaEdit);
    fila->addWidget(DescripcionEdit, 1);
    fila->addWidget(VerPGCBtn);
    forma->addRow(u("Cuenta:"), fila);
    raiz->addLayout(forma);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    raiz->addWidget(FrameBtnAceptarCancelar1);
    resize(520, 140);
    connect(VerPGCBtn, &QPushButton::clicked, this, &TFichaElegirCuenta::VerPGCClick);
    for (QLineEdit* e : {CuentaEdit, DescripcionEdit})
        connect(e, &QLineEdit::returnPressed, this, &TFichaElegirCuenta::VerPGCClick);
}

// Each show puts the cursor of PGCCDS on account "1", so an earlier choice is not kept. The dialog
// has no result of its own: the caller reads the current row of that dataset.
void TFichaElegirCuenta::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    ClientDataSet& pgc = FichaModuloDatos->PGCCDS;
    AbreSiCerrado(pgc);
    pgc.Locate("CUENTA_CONTABLE", Value(std::string("1")));
    Refresca();
}

void TFichaElegirCuenta::Refresca() {
    ClientDataSet& pgc = FichaModuloDatos->PGCCDS;
    const bool hay = pgc.Active() && !pgc.IsEmpty();
    CuentaEdit->setText(hay ? QString::fromStdString(pgc["CUENTA_CONTABLE"].AsString()) : "");
    DescripcionEdit->setText(hay ? QString::fromStdString(pgc["DESCRIPCION"].AsString()) : "");
}

// Opens the chart as a modal window and then looks up the code it left selected, since browsing
// there may have moved the shared cursor. With no code selected the cursor stays where it is, and
// the fields show that row.
void TFichaElegirCuenta::VerPGCClick() {
    TFichaPGC::Crea();
    TFichaPGC* p = TFichaPGC::instancia();
    if (!p) return;
    p->exec();
    const QString codigo = p->CodigoSeleccionado;
    if (!codigo.isEmpty())
        FichaModuloDatos->PGCCDS.Locate("CUENTA_CONTABLE", Value(codigo.toStdString()));
    Refresca();
}

// ---- new template

TFpresupuestoNuevo::TFpresupuestoNuevo(QWidget* parent) : TMiForm(parent) {
    setObjectName("FpresupuestoNuevo");
    setWindowTitle(u("VALMO® Plantilla de Presupuesto Nueva"));
    auto* raiz = new QVBoxLayout(this);
    auto* forma = new QFormLayout;
    NombreEdit = new QLineEdit(this);
    NombreEdit->setMaxLength(40);
    forma->addRow(u("Nombre Plantilla Presupuesto:"), NombreEdit);
    raiz->addLayout(forma);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    raiz->addWidget(FrameBtnAceptarCancelar1);
    resize(440, 110);
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFpresupuestoNuevo::OKClick);
}

// Stores the header of the new template first and then opens the editor on the lines of the copied
// one. Each failure calls AnulaCierre, so the dialog stays open with the name typed.
void TFpresupuestoNuevo::OKClick() {
    const QString nombre = NombreEdit->text().trimmed();
    if (nombre.isEmpty()) {
        NombreEdit->setFocus();
        AnulaCierre(this);
        return;
    }
    TFichaPresupuestoMD& m = md();
    ClientDataSet& t = m.TipoPresupCDS;
    AbreSiCerrado(t);
    // The template selected in the list is the one copied.
    const Value copiada = t.IsEmpty() ? Value() : t["ID_TIPO_PRESUP"].AsValue();
    if (!m.NuevaCabecera(t)) {
        AnulaCierre(this);
        return;
    }
    const Value nueva = t["ID_TIPO_PRESUP"].AsValue();
    t.Edit();
    t["TIPO_PRESUP"].SetAsString(nombre.toStdString());
    t.Post();
    if (!FichaModuloDatos->GuardaCambios(this, {&t})) {
        AnulaCierre(this);
        return;
    }
    m.NombreRaiz = nombre.toUpper();
    // The cursor goes back so that the editor loads the copied template's lines; the new key
    // travels separately as PlantillaNueva and is located when saving.
    if (!copiada.isNull()) t.Locate("ID_TIPO_PRESUP", copiada);
    // Both flags must be set before the editor is built. EstructuraExistente false makes it save
    // under the new key, and delete that header if the user leaves without trying to save.
    m.ModoPlantillas = true;
    m.EstructuraExistente = false;
    if (AbreEditor)
        AbreEditor(this, nueva);
    else
        AbreEditorPresupuesto(this, nueva);
}

// ---- template chooser

TFelegirplantilla::TFelegirplantilla(QWidget* parent) : TMiForm(parent) {
    setObjectName("Felegirplantilla");
    setWindowTitle(u("VALMO® Elegir Plantilla de Presupuesto"));
    auto* raiz = new QVBoxLayout(this);
    FrameCursores1 = new TFrameCursores(this);
    raiz->addWidget(FrameCursores1);
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->addsRows = false;
    raiz->addWidget(Grid);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    raiz->addWidget(FrameBtnAceptarCancelar1);
    resize(460, 360);
    // Both template datasets are opened here and closed in done, so they stay open for as long as
    // the chooser does.
    ClientDataSet& t = md().TipoPresupCDS;
    AbreSiCerrado(t);
    AbreSiCerrado(md().TipoEpigrafeCDS);
    Grid->setDataSet(&t);
    Grid->model()->setColumns({{"ID_TIPO_PRESUP", u("Id. Tipo Pres."), true},
                               {"TIPO_PRESUP", u("Tipo Presupuesto"), true}});
    Grid->horizontalHeader()->setStretchLastSection(true);
    FrameCursores1->Enlaza(t, {});
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFelegirplantilla::OKClick);
}

// Makes a budget header that carries the selected template's name and hands over to the creation
// form. Template 1 is refused, and so is an empty list.
void TFelegirplantilla::OKClick() {
    // The chooser stays open after a budget is made.
    AnulaCierre(this);
    TFichaPresupuestoMD& m = md();
    ClientDataSet& t = m.TipoPresupCDS;
    if (t.IsEmpty()) return;
    if (t["ID_TIPO_PRESUP"].AsInteger() == 1) {
        MuestraMensaje(u("No se puede utilizar la Plantilla Básica. Seleccione otra."),
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    ClientDataSet& p = m.PresupuestoCDS;
    AbreSiCerrado(p);
    if (!m.NuevaCabecera(p)) return;
    p.Edit();
    p["TIPO_PRESUP"].SetAsString(t["TIPO_PRESUP"].AsString().substr(0, 40));
    p.Post();
    if (AbreCreacion)
        AbreCreacion(this);
    else {
        TFichaGenerarPresup f(this);
        // Set before exec, so the form already knows its mode when it is shown. AbreCreacion, when
        // set, replaces the form.
        f.Creando = true;
        f.exec();
    }
}

// Accepting and cancelling both end here, so the datasets are closed either way. They are closed
// before the base class ends the dialog.
void TFelegirplantilla::done(int r) {
    md().TipoEpigrafeCDS.Close();
    md().TipoPresupCDS.Close();
    TMiForm::done(r);
}

// Runs the editor as a modal window and returns when it closes. With a null plantillaNueva the
// editor has no new header to remove on closing. The key is set after construction, which is early
// enough because only saving and closing read it.
void AbreEditorPresupuesto(QWidget* parent, const Value& plantillaNueva) {
    TFichaPresupuesto f(parent);
    f.PlantillaNueva = plantillaNueva;
    f.exec();
}

} // namespace valmo
