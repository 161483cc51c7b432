/*
 * Shows the chart of accounts as a tree and lets the user pick, add, rename, delete, search and
 * list accounts. The tree is a picture of FichaModuloDatos->PGCCDS: ConstruyeArbol makes it from
 * the rows, and the edit commands change the dataset first and then the affected node. Node text
 * has the form "code. description", and the code is read back from it to find the row. Changes
 * wait in the dataset until AplicarCambiosBtnClick saves them or DeshacerBtnClick cancels them.
 * Closing passes through done, which settles pending changes and then records the selected account
 * for the caller.
 */
#include "client/ledger/FichaPGC.h"

#include "client/core/FichaPrincipal.h"
#include "client/core/FiltroContable.h"
#include "client/core/ModuloDatos.h"
#include "client/core/TareasDataSet.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/dialogs/FichaBuscando.h"
#include "client/ledger/LogicaContable.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace valmo {

namespace {

// The one shared picker. QPointer goes back to null when the window is deleted, so Crea can build
// another after Destruye.
QPointer<TFichaPGC> unica;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

data::ClientDataSet& pgc() {
    return FichaModuloDatos->PGCCDS;
}

// Gives 0 when no fiscal year is open. ModificarClick compares the result with 2007, so having no
// year counts as an early one.
int ejercicioActual() {
    data::ClientDataSet& e = FichaModuloDatos->EjercicioCDS;
    return e.Active() && !e.IsEmpty() ? e["ID_EJERCICIO"].AsInteger() : 0;
}

// The five level pictures: a folder-like tab for groups, growing darker with depth, and
// a sheet for accounts.
QIcon iconoNivel(int nivel) {
    // Expects a level from 1 to 5; a smaller one would index before the colour table. Level 3, for
    // example, takes colores[2] and draws a 3 on the tab, while level 5 goes to the sheet branch.
    QPixmap pm(16, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colores[5] = {QColor(0, 70, 140), QColor(30, 110, 180),
                                      QColor(70, 150, 210), QColor(120, 185, 230),
                                      QColor(250, 250, 235)};
    if (nivel < 5) {
        p.setPen(QColor(0, 40, 90));
        p.setBrush(colores[nivel - 1]);
        p.drawRect(1, 4, 13, 10);
        p.drawRect(1, 2, 6, 2);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(1, 4, 13, 10), Qt::AlignCenter, QString::number(nivel));
    } else {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(colores[4]);
        p.drawRect(3, 1, 10, 14);
        // Draws three text lines, at y = 4, 7 and 10; the next step, 13, is past the limit.
        for (int y = 4; y <= 12; y += 3)
            p.drawLine(5, y, 11, y);
    }
    return QIcon(pm);
}

// NuevaSubcuentaClick compares the selected code as a whole with this list, so the block applies
// to these exact four-digit nodes and not to others that merely begin with the same digits.
const QStringList kGruposBloqueados = {"4000", "4100", "4300", "4400", "5720",
                                       "4370", "4371", "4381", "4380"};

} // namespace

// Null before Crea and after Destruye, so callers have to check the result.
TFichaPGC* TFichaPGC::instancia() {
    return unica;
}

// The flag lives in the data module, and this object only forwards to it. Without a module it
// reads as false, so code that tests it needs no check of its own.
TFichaPGC::Bandera::operator bool() const {
    return FichaModuloDatos && FichaModuloDatos->RecargarArbol;
}

// Without a module the assignment is dropped silently. Otherwise the change is seen by all code
// that uses the module's flag.
TFichaPGC::Bandera& TFichaPGC::Bandera::operator=(bool v) {
    if (FichaModuloDatos) FichaModuloDatos->RecargarArbol = v;
    return *this;
}

// A second call keeps the existing window and only registers the opener again.
void TFichaPGC::Crea() {
    if (!unica) unica = new TFichaPGC;
    // Windows of other modules open the picker by name and read its choice from their
    // own property "CuentaSeleccionada" (an account, or empty for a group or nothing).
    RegistraVentanaModulo("TFichaPGC", [](QWidget* llamante) {
        // The picker is looked up at each opening and not captured, so an opener still registered
        // after Destruye finds null and returns.
        TFichaPGC* p = TFichaPGC::instancia();
        if (!p) return;
        p->exec();
        // CuentaSeleccionada is filled in while the dialog closes, so the property can be copied
        // only after exec() has returned. A null caller still gets the window, just not the
        // answer.
        if (llamante) llamante->setProperty("CuentaSeleccionada", p->CuentaSeleccionada);
    });
}

void TFichaPGC::Destruye() {
    delete unica.data();
}

TFichaPGC::TFichaPGC(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaPGC");
    setWindowTitle(u("VALMO® ") + u("Estructura del Plan General Contable"));
    // Slot i holds the picture of level i + 1; the users of iconos_ subtract one from the level
    // accordingly.
    for (int i = 0; i < 5; ++i)
        iconos_[i] = iconoNivel(i + 1);
    auto* root = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    root->setMenuBar(menu);

    auto* barra = new QHBoxLayout;
    FuentesBtn = NuevoBotonRapido(this, "FuentesBtn", "Cambiar Fuentes", {}, "A");
    ContraerBtn = NuevoBotonRapido(this, "ContraerBtn", u("Contraer Árbol"), {}, "-");
    ExpandirBtn = NuevoBotonRapido(this, "ExpandirBtn", u("Expandir Árbol"), {}, "+");
    EliminarBtn = NuevoBotonRapido(this, "EliminarBtn", "Eliminar Subcuenta", {}, "X");
    BuscarBtn = NuevoBotonRapido(this, "BuscarBtn", "Buscar Cuenta por nombre", {}, "?");
    RepetirBtn = NuevoBotonRapido(this, "RepetirBtn", u("Repetir Búsqueda"), {}, "??");
    NuevaBtn = NuevoBotonRapido(this, "NuevaBtn", "Nueva Subcuenta", {}, "N");
    ImprimirBtn = NuevoBotonRapido(this, "ImprimirBtn", "Listado", {}, "I");
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    for (QToolButton* b : {FuentesBtn, ContraerBtn, ExpandirBtn, EliminarBtn, BuscarBtn, RepetirBtn,
                           NuevaBtn, ImprimirBtn})
        barra->addWidget(b);
    barra->addWidget(FrameActDes1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);

    auto* busqueda = new QHBoxLayout;
    busqueda->addWidget(new QLabel(u("Búsqueda de Cuenta:"), this));
    ECuenta = new QLineEdit(this);
    ECuenta->setObjectName("ECuenta");
    ECuenta->setToolTip("Introducir los primeros dígitos de la cuenta a buscar");
    ECuenta->setToolTip(u("Introducir los primeros dígitos de la cuenta a buscar"));
    // The event filter gives this box its digits-only rule and makes Enter start the search.
    ECuenta->installEventFilter(this);
    SpeedButton3 =
        NuevoBotonRapido(this, "SpeedButton3", u("Búsqueda rápida de cuentas"), {}, u("»"));
    busqueda->addWidget(ECuenta);
    busqueda->addWidget(SpeedButton3);
    busqueda->addStretch();
    root->addLayout(busqueda);

    PGCArbol = new QTreeWidget(this);
    PGCArbol->setObjectName("PGCArbol");
    PGCArbol->setHeaderHidden(true);
    PGCArbol->setRootIsDecorated(false);
    PGCArbol->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PGCArbol->setSortingEnabled(true);
    PGCArbol->sortByColumn(0, Qt::AscendingOrder);
    PGCArbol->setContextMenuPolicy(Qt::ActionsContextMenu);
    PGCArbol->installEventFilter(this);
    root->addWidget(PGCArbol);
    resize(640, 560);

    auto* opciones = menu->addMenu("&Opciones");
    auto accion = [this](QMenu* m, const QString& t, const QKeySequence& k, auto fn) {
        QAction* a = m->addAction(t);
        a->setShortcut(k);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    accion(opciones, "&Nueva Subcuenta", QKeySequence("Ctrl+N"), &TFichaPGC::NuevaSubcuentaClick);
    accion(opciones, "&Guardar Cambios", QKeySequence("Ctrl+G"),
           &TFichaPGC::AplicarCambiosBtnClick);
    accion(opciones, "&Deshacer", QKeySequence("Ctrl+D"), &TFichaPGC::DeshacerBtnClick);
    accion(opciones, "&Eliminar Subcuenta", QKeySequence("Ctrl+E"),
           &TFichaPGC::EliminarSubcuentaClick);
    accion(opciones, "&Imprimir", QKeySequence("Ctrl+I"), &TFichaPGC::ImprimirClick);
    accion(opciones, "&Buscar...", QKeySequence("Ctrl+B"), &TFichaPGC::BuscarPorNombreClick);
    accion(opciones, u("&Repetir búsqueda..."), QKeySequence("F3"),
           &TFichaPGC::RepetirBusquedaClick);
    QAction* salir = opciones->addAction("&Salir");
    salir->setShortcut(QKeySequence("Ctrl+X"));
    connect(salir, &QAction::triggered, this, &QDialog::close);
    auto* ayuda = menu->addMenu("&Ayuda");
    connect(ayuda->addAction("Acerca de VALMO"), &QAction::triggered, this,
            [] { TFichaAcercaDe::instancia()->exec(); });

    // These actions belong to the tree, which shows them as its context menu through
    // Qt::ActionsContextMenu.
    auto contexto = [this](const QString& t, const QKeySequence& k, auto fn) {
        auto* a = new QAction(t, PGCArbol);
        a->setShortcut(k);
        // Limits the shortcut to the moments when the tree itself has the focus. With the default
        // window-wide context, pressing Delete while correcting digits in ECuenta could start the
        // deletion of an account.
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, fn);
        PGCArbol->addAction(a);
    };
    contexto("Nueva Subcuenta...", QKeySequence(Qt::Key_Insert), &TFichaPGC::NuevaSubcuentaClick);
    contexto("Eliminar Subcuenta", QKeySequence(Qt::Key_Delete),
             &TFichaPGC::EliminarSubcuentaClick);
    contexto("Modificar...", QKeySequence(Qt::Key_F2), &TFichaPGC::ModificarClick);

    connect(FuentesBtn, &QToolButton::clicked, this, &TFichaPGC::CambiarFuentesClick);
    connect(ContraerBtn, &QToolButton::clicked, this, &TFichaPGC::ContraerClick);
    connect(ExpandirBtn, &QToolButton::clicked, this, &TFichaPGC::ExpandirClick);
    connect(EliminarBtn, &QToolButton::clicked, this, &TFichaPGC::EliminarSubcuentaClick);
    connect(BuscarBtn, &QToolButton::clicked, this, &TFichaPGC::BuscarPorNombreClick);
    connect(RepetirBtn, &QToolButton::clicked, this, &TFichaPGC::RepetirBusquedaClick);
    connect(NuevaBtn, &QToolButton::clicked, this, &TFichaPGC::NuevaSubcuentaClick);
    connect(ImprimirBtn, &QToolButton::clicked, this, &TFichaPGC::ImprimirClick);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFichaPGC::BuscaCuenta);
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaPGC::AplicarCambiosBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this, &TFichaPGC::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);

    CuentaInicial.clear();
    // If the chart is not open yet, the tree stays empty and FormShow builds it at the first show
    // that finds rows.
    if (pgc().Active()) ConstruyeArbol();
    MantenerCuentasAnuales = false;
}

TFichaPGC::~TFichaPGC() = default;

// Every dialog of this window is run through here, so one assignment to EjecutaDialogo replaces
// them all.
int TFichaPGC::ejecuta(QDialog& d) {
    return EjecutaDialogo ? EjecutaDialogo(d) : d.exec();
}

// Other code depends on this layout: the code, a full stop, one blank, the description.
// TFichaSubCta::FormShow skips exactly those two characters to get the description back. A null
// description gets a fixed text, while an empty one leaves nothing after the blank.
QString TFichaPGC::TextoNodo(const QString& codigo, const Value& descripcion) {
    if (descripcion.isNull()) return codigo + u(". Descripción Desconocida");
    return codigo + ". " + QString::fromStdString(descripcion.asString());
}

// A root node is level 1 and each ancestor adds one. The cap at 5 keeps the result within the five
// pictures, however deep the tree goes.
int TFichaPGC::NivelNodo(const QTreeWidgetItem* n) {
    int nivel = 1;
    for (const QTreeWidgetItem* p = n->parent(); p; p = p->parent())
        ++nivel;
    return std::min(nivel, 5);
}

// Lists the nodes in display order, each parent before its children, with collapsed branches
// included. ConstruyeArbol and the text search use positions in this list as node numbers, so the
// order matters to them.
QList<QTreeWidgetItem*> TFichaPGC::Nodos() const {
    QList<QTreeWidgetItem*> l;
    std::function<void(QTreeWidgetItem*)> anade = [&](QTreeWidgetItem* n) {
        l << n;
        for (int i = 0; i < n->childCount(); ++i)
            anade(n->child(i));
    };
    for (int i = 0; i < PGCArbol->topLevelItemCount(); ++i)
        anade(PGCArbol->topLevelItem(i));
    return l;
}

void TFichaPGC::ConstruyeArbol() {
    // The selection is kept as a position, because the node pointers do not survive the rebuild.
    // If rows were added or removed before it, the same position may hold another account
    // afterwards.
    const int indice = PGCArbol->currentItem() ? Nodos().indexOf(PGCArbol->currentItem()) : -1;
    PGCArbol->setVisible(false);
    // With sorting on, the tree would reorder itself as nodes are added. It is switched back on
    // once, after the last node.
    PGCArbol->setSortingEnabled(false);
    PGCArbol->clear();
    // clear() has just deleted the nodes these pointers referred to, and BuscaCuenta would follow
    // them. Groups without a row stay null.
    NodoGrupo.fill(nullptr);
    data::ClientDataSet& ds = pgc();
    QStringList codigos;
    std::vector<Value> descripciones;
    if (ds.Active()) {
        ds.DisableControls();
        data::Field& cuenta = ds["CUENTA_CONTABLE"];
        data::Field& desc = ds["DESCRIPCION"];
        const int n = int(ds.VisibleRows().size());
        for (int i = 0; i < n; ++i) {
            codigos << QString::fromStdString(ds.ValueAt(i, cuenta).asString()).trimmed();
            descripciones.push_back(ds.ValueAt(i, desc));
        }
        ds.EnableControls();
    }
    // For each code this gives the index of its parent in the same list, or a negative number for
    // none. codigos, descripciones, padres and nodos all share that index.
    const std::vector<int> padres = PadresArbolPGC(codigos);
    std::vector<QTreeWidgetItem*> nodos(codigos.size(), nullptr);
    for (int i = 0; i < codigos.size(); ++i) {
        const QString& c = codigos[i];
        // A blank code makes no node and leaves its slot null, which keeps the indexes of the
        // later rows in step.
        if (c.isEmpty()) continue;
        // The parent is used only if its node already exists, so parents have to come before their
        // children in the rows. A child met first, or one without a parent, becomes a root.
        auto* n = padres[i] >= 0 && nodos[padres[i]] ? new QTreeWidgetItem(nodos[padres[i]])
                                                     : new QTreeWidgetItem(PGCArbol);
        n->setText(0, TextoNodo(c, descripciones[i]));
        nodos[i] = n;
        // Remembers the one-digit groups by their digit, so "4" goes to NodoGrupo[4]. BuscaCuenta
        // starts its descent from there.
        if (c.size() == 1 && c[0].isDigit()) NodoGrupo[c[0].digitValue()] = n;
    }
    // The image follows the depth the node has in the tree.
    for (QTreeWidgetItem* n : Nodos())
        n->setIcon(0, iconos_[NivelNodo(n) - 1]);
    PGCArbol->setSortingEnabled(true);
    PGCArbol->sortByColumn(0, Qt::AscendingOrder);
    // Listed after sorting, because the saved position was also taken from a sorted tree. The
    // range check covers a chart that has become shorter.
    const QList<QTreeWidgetItem*> todos = Nodos();
    if (indice >= 0 && indice < todos.size()) {
        PGCArbol->setCurrentItem(todos[indice]);
        PGCArbol->scrollToItem(todos[indice]);
    }
    PGCArbol->setVisible(true);
    RecargarArbol = false;
}

void TFichaPGC::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaPGC::FormShow() {
    TFichaModuloDatos::CursorEspera();
    // The destructor puts the cursor back on each way out, including the early return for an empty
    // chart and an exception.
    struct Normal {
        ~Normal() { TFichaModuloDatos::CursorNormal(); }
    } normal;
    if (!FichaModuloDatos->NaturalezaCtaCDS.Active()) FichaModuloDatos->NaturalezaCtaCDS.Open();
    if (!pgc().Active() || pgc().IsEmpty()) return;
    if (RecargarArbol || PGCArbol->topLevelItemCount() == 0) {
        // ConstruyeArbol clears the flag, so its value is copied first. A requested reload also
        // saves the pending changes, while filling a tree that was merely empty does not.
        const bool guardar = RecargarArbol;
        ConstruyeArbol();
        if (guardar) AplicarCambiosBtnClick();
    }
    // The initial account goes through the search box so that it follows the same path as typed
    // digits. BuscaCuenta leaves the focus on the tree, which is why the box is cleared and
    // focused afterwards. CuentaInicial keeps its value for the next show.
    if (!CuentaInicial.isEmpty()) {
        ECuenta->setText(CuentaInicial);
        BuscaCuenta();
    }
    ECuenta->clear();
    ECuenta->setFocus();
}

// Descends one digit at a time and selects the deepest node that matches. For "430" it starts at
// group 4, finds "43" at i = 2 and "430" at i = 3. Text that is empty or starts with a group not
// in the tree changes nothing.
void TFichaPGC::BuscaCuenta() {
    const QString texto = ECuenta->text();
    if (texto.isEmpty() || !texto[0].isDigit()) return;
    QTreeWidgetItem* nodo = NodoGrupo[texto[0].digitValue()];
    if (!nodo) return;
    for (int i = 2; i <= texto.size(); ++i) {
        nodo->setExpanded(true);
        QTreeWidgetItem* siguiente = nullptr;
        for (int k = 0; k < nodo->childCount() && !siguiente; ++k) {
            QTreeWidgetItem* h = nodo->child(k);
            const QString c = CodigoDeNodo(h->text(0));
            // A child with exactly i digits needs only its last digit compared, since its
            // ancestors matched the others. The second test serves the jump from 4 to 10 digits:
            // with "43000012" typed, the children of 4300 are longer than i = 5, so the first one
            // starting with the whole text is taken.
            if ((c.size() == i && c[i - 1] == texto[i - 1]) ||
                (c.size() > i && c.startsWith(texto)))
                siguiente = h;
        }
        // No closer child exists, so the search settles for the node reached so far.
        if (!siguiente) break;
        nodo = siguiente;
    }
    PGCArbol->setCurrentItem(nodo);
    PGCArbol->scrollToItem(nodo);
    PGCArbol->setFocus();
}

void TFichaPGC::NuevaSubcuentaClick() {
    QTreeWidgetItem* padre = PGCArbol->currentItem();
    if (!padre) return;
    const int nivel = NivelNodo(padre);
    // Level 5 holds the accounts themselves, which take no children.
    if (nivel >= 5) return;
    const QString codigoPadre = CodigoDeNodo(padre->text(0));
    if (kGruposBloqueados.contains(codigoPadre)) {
        MuestraMensaje(u("No se pueden crear Cuentas Contables en este Grupo."), windowTitle(),
                       IDI_ERROR);
        return;
    }
    TFichaSubCta f(this);
    // Both values must be set before the dialog is shown, because its FormShow derives the parent
    // code, the required length and the input mask from them.
    f.LongitudPadre = int(codigoPadre.size());
    f.TextoPadre = padre->text(0);
    if (ejecuta(f) != mrOk) return;
    // The dialog has inserted and posted the row itself, and that row is still current, so the
    // node is filled from the dataset and not from the dialog's boxes.
    const QString c = QString::fromStdString(pgc()["CUENTA_CONTABLE"].AsString()).trimmed();
    auto* n = new QTreeWidgetItem(padre);
    n->setText(0, TextoNodo(c, pgc()["DESCRIPCION"].AsValue()));
    // The new node is one level below its parent and the pictures count from zero, so the parent's
    // level is already the right index: under level 3 it takes iconos_[3], the picture of level 4.
    n->setIcon(0, iconos_[std::min(nivel, 4)]);
    padre->setExpanded(true);
}

// Root groups cannot be deleted, and a node with children is refused, so no account loses its
// parent. The row is located before the question is asked, since Delete acts on the current row.
void TFichaPGC::EliminarSubcuentaClick() {
    QTreeWidgetItem* n = PGCArbol->currentItem();
    if (!n || !n->parent()) return;
    if (n->childCount() > 0) {
        MuestraMensaje(u("Para Eliminar esta Cuenta, primero deberá eliminar todas y cada una de "
                         "sus SubCuentas"),
                       windowTitle(), IDI_INFORMATION);
        return;
    }
    const QString codigo = CodigoDeNodo(n->text(0));
    if (!pgc().Locate("CUENTA_CONTABLE", Value(codigo.toStdString()))) return;
    if (!ConfirmaBorrado()) return;
    try {
        // EAbort means that the deletion was refused. The method then returns before the node is
        // removed, so the tree still agrees with the dataset.
        pgc().Delete();
    } catch (const data::EAbort&) {
        MuestraMensaje("Esta Cuenta No se puede Eliminar", windowTitle(), IDI_ERROR);
        return;
    }
    // Destroying a QTreeWidgetItem also takes it out of its parent.
    delete n;
}

void TFichaPGC::ModificarClick() {
    QTreeWidgetItem* n = PGCArbol->currentItem();
    if (!n) return;
    const QString codigo = CodigoDeNodo(n->text(0)).left(10);
    // Moves the dataset to the account, and the dialog relies on it: TFichaRenombrar reads and
    // writes TIPO_PGC on the current row.
    if (!pgc().Locate("CUENTA_CONTABLE", Value(codigo.toStdString()))) return;
    TFichaRenombrar f(this);
    f.CuentaEdit->setText(codigo);
    f.DescripcionEdit->setText(QString::fromStdString(pgc()["DESCRIPCION"].AsString()));
    if (ejecuta(f) != mrOk) return;
    const QString desc = f.DescripcionEdit->text();
    // Editing starts only after the dialog has closed, because the dialog may run its own Edit and
    // Post on this same row while it is open.
    pgc().Edit();
    // The fiscal year chooses the column: 2008 writes DESCRIPCION, whereas 2007, or no open year,
    // writes DESCRIPCION_91.
    pgc()[ejercicioActual() > 2007 ? "DESCRIPCION" : "DESCRIPCION_91"].SetAsString(
        desc.toStdString());
    pgc().Post();
    n->setText(0, codigo + ". " + desc);
}

// The annual accounts are saved together with the chart, but only if they are open. The tree is
// built again afterwards whatever GuardaCambios reports, so it shows what the dataset then holds.
void TFichaPGC::AplicarCambiosBtnClick() {
    std::vector<data::ClientDataSet*> l;
    if (FichaModuloDatos->CtasAnualesCDS.Active()) l.push_back(&FichaModuloDatos->CtasAnualesCDS);
    l.push_back(&pgc());
    FichaModuloDatos->GuardaCambios(this, l);
    ConstruyeArbol();
}

// Cancels the pending changes of the same datasets that AplicarCambiosBtnClick saves. The rebuild
// is needed because the edit commands had already altered nodes one by one.
void TFichaPGC::DeshacerBtnClick() {
    if (FichaModuloDatos->CtasAnualesCDS.Active()) FichaModuloDatos->CtasAnualesCDS.CancelUpdates();
    pgc().CancelUpdates();
    ConstruyeArbol();
}

void TFichaPGC::BuscarPorNombreClick() {
    TFichaBusquedaPGC f(this);
    if (ejecuta(f) != mrOk) return;
    const QString t = f.CadenaBusqueda->text();
    if (t.isEmpty()) return;
    // Kept in upper case, as BuscaTexto requires, and stored so that RepetirBusquedaClick can go
    // on with it. An empty entry leaves the earlier text in place.
    TextoBuscado = t.toUpper();
    BuscaTexto(TextoBuscado, 0);
}

void TFichaPGC::RepetirBusquedaClick() {
    if (TextoBuscado.isEmpty()) return;
    const QList<QTreeWidgetItem*> nodos = Nodos();
    // Continues with the node after the selected one, so the current match is not found again.
    // Without a selection indexOf gives -1 and the search starts at 0.
    BuscaTexto(TextoBuscado, int(nodos.indexOf(PGCArbol->currentItem())) + 1);
}

// Looks for the text from position desde to the end, without going back to the start. The text
// must arrive in upper case, because only the node side is converted. Code and description are
// searched together, so digits match too. Without a match the selection stays and the result is
// false.
bool TFichaPGC::BuscaTexto(const QString& texto, int desde) {
    const QList<QTreeWidgetItem*> nodos = Nodos();
    TFichaBuscando aviso(this);
    aviso.LBusqueda->setText("\"" + texto + "\"");
    aviso.Progreso->setRange(desde, std::max<int>(desde, nodos.size()));
    aviso.show();
    PGCArbol->setVisible(false);
    QTreeWidgetItem* hallado = nullptr;
    for (int i = desde; i < nodos.size() && !hallado; ++i) {
        aviso.Progreso->setValue(i);
        if (nodos[i]->text(0).toUpper().contains(texto)) hallado = nodos[i];
    }
    // The tree is shown again before the match is scrolled to and focused, since a hidden widget
    // cannot take the focus.
    PGCArbol->setVisible(true);
    aviso.hide();
    if (!hallado) return false;
    PGCArbol->scrollToItem(hallado);
    PGCArbol->setCurrentItem(hallado);
    PGCArbol->setFocus();
    return true;
}

void TFichaPGC::ExpandirClick() {
    // Hidden while all the nodes change, so the tree is redrawn once and not node by node.
    PGCArbol->setVisible(false);
    PGCArbol->expandAll();
    PGCArbol->setVisible(true);
}

void TFichaPGC::ContraerClick() {
    PGCArbol->setVisible(false);
    PGCArbol->collapseAll();
    PGCArbol->setVisible(true);
}

void TFichaPGC::CambiarFuentesClick() {
    QFontDialog d(PGCArbol->font(), this);
    if (ejecuta(d) == QDialog::Accepted) PGCArbol->setFont(d.selectedFont());
}

void TFichaPGC::ImprimirClick() {
    data::ClientDataSet& ds = pgc();
    // The chart's filter and its handler are saved because the listing borrows the shared dataset.
    // The sort order is not saved: restaura sets the code order.
    auto filtroPrevio = ds.OnFilterRecord;
    const bool filtradoPrevio = ds.Filtered();
    // Filtering is off while the handler and the index change, so the rows are not filtered
    // halfway through. It is switched on again only if it was on before. Cancelling, failing and
    // finishing all pass through here.
    auto restaura = [&] {
        ds.SetFiltered(false);
        ds.OnFilterRecord = filtroPrevio;
        ds.SetIndexFieldNames("ID_EMPRESA;CUENTA_CONTABLE");
        if (filtradoPrevio) ds.SetFiltered(true);
    };
    TFichaFiltroPGC f(this);
    if (ejecuta(f) != mrOk) {
        restaura();
        return;
    }
    try {
        const bool porDescripcion = f.PorDescripcion->isChecked();
        if (porDescripcion) ds.SetIndexFieldNames("ID_EMPRESA;DESCRIPCION;CUENTA_CONTABLE");
        // The statements' filter state drives the chart's own row filter.
        TEstadoFiltroContable& estado = EstadoFiltroContable();
        // The level boxes hold numbers of digits: levels 1 to 4 list codes of one to four digits
        // and leave out the ten-digit accounts.
        estado.LongitudMinimaCuenta = f.NivelIEdit->text().toInt();
        estado.LongitudMaximaCuenta = f.NivelFEdit->text().toInt();
        estado.CuentaDesde = f.CtaIEdit->text();
        estado.CuentaHasta = f.CtaFEdit->text();
        estado.SoloConSaldo = false;
        FichaModuloDatos->TipoListadoPGC = 0;
        // Switched off here and on again below, so a filter that was already active is applied
        // afresh with the new limits.
        ds.SetFiltered(false);
        // A handler that is already installed stays in charge; this one serves only a dataset
        // without any.
        if (!ds.OnFilterRecord)
            ds.OnFilterRecord = [](data::ClientDataSet& d, bool& acepta) {
                const TEstadoFiltroContable& e = EstadoFiltroContable();
                const QString c = QString::fromStdString(d["CUENTA_CONTABLE"].AsString());
                // Both the length and the code range must fit. Codes compare as text, so 4300 lies
                // between 4 and 5. A null limit leaves its side open.
                acepta = c.size() >= e.LongitudMinimaCuenta && c.size() <= e.LongitudMaximaCuenta &&
                         (e.CuentaDesde.isNull() || c >= e.CuentaDesde) &&
                         (e.CuentaHasta.isNull() || c <= e.CuentaHasta);
            };
        ds.SetFiltered(true);
        // Built once the filter and the order are set, and destroyed before restaura changes them
        // back.
        TFichaInformePGC informe(porDescripcion);
        if (MuestraInforme)
            MuestraInforme(informe.Informe);
        else
            PrevisualizaInforme(informe.Informe, this);
    } catch (...) {
        restaura();
        throw;
    }
    restaura();
}

// The question about pending changes is asked only while the window is visible. Returning without
// calling the base method keeps the dialog open. Changes still flagged in HabiaCambios after
// permission to leave are undone here, so they do not linger in the shared dataset.
void TFichaPGC::done(int r) {
    if (isVisible()) {
        if (!FichaModuloDatos->PermiteSalir(1, {&pgc()})) return;
        if (FichaModuloDatos->HabiaCambios) DeshacerBtnClick();
    }
    // Has to come before the base call, so that the selection is ready when exec() returns to the
    // caller, and after the undo, which rebuilds the tree.
    alCerrar();
    TMiForm::done(r);
}

void TFichaPGC::closeEvent(QCloseEvent* e) {
    TMiForm::closeEvent(e);
}

void TFichaPGC::alCerrar() {
    // With MantenerCuentasAnuales set, both datasets stay open for the caller. Otherwise FormShow
    // opens the second one again next time.
    if (!MantenerCuentasAnuales) {
        FichaModuloDatos->CtasAnualesCDS.Close();
        FichaModuloDatos->NaturalezaCtaCDS.Close();
    }
    // The selection is read from the node text. With no current node CuentaSeleccionada is
    // emptied, while CodigoSeleccionado keeps its last value.
    if (QTreeWidgetItem* n = PGCArbol->currentItem()) {
        CodigoSeleccionado = CodigoDeNodo(n->text(0));
        CuentaSeleccionada = CuentaDeNodo(n->text(0));
    } else {
        CuentaSeleccionada.clear();
    }
}

bool TFichaPGC::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (o == ECuenta) {
            // Enter is consumed here so that it does not go on to the dialog, where it could press
            // a default button.
            if (enter) {
                BuscaCuenta();
                return true;
            }
            const QString t = k->text();
            // Swallows printable characters other than digits. Backspace, arrows and the like
            // carry no printable text, so they still reach the box.
            if (!t.isEmpty() && t[0].isPrint() && !t[0].isDigit()) return true;
        } else if (o == PGCArbol && enter) {
            close();
            return true;
        }
    }
    return TMiForm::eventFilter(o, e);
}

// ---- new sub-account

TFichaSubCta::TFichaSubCta(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaSubCta");
    setWindowTitle(u("VALMO® ") + u("(Módulo Gestión de Subcuentas)"));
    auto* root = new QVBoxLayout(this);
    auto* superior = new QGroupBox(" Cuenta de Nivel Superior ", this);
    auto* ls = new QVBoxLayout(superior);
    PadreLabel = new QLabel(superior);
    ls->addWidget(PadreLabel);
    root->addWidget(superior);
    auto* nueva = new QGroupBox(" Nueva Subcuenta ", this);
    auto* ln = new QFormLayout(nueva);
    CodigoEdit = new QLineEdit(nueva);
    CodigoEdit->setObjectName("CodigoEdit");
    CodigoEdit->installEventFilter(this);
    DescripcionEdit = new QLineEdit(nueva);
    DescripcionEdit->setObjectName("DescripcionEdit");
    DescripcionEdit->setMaxLength(100);
    ln->addRow(u("Código:"), CodigoEdit);
    ln->addRow(u("Descripción:"), DescripcionEdit);
    root->addWidget(nueva);
    Botones = new TFrameBtnAceptarCancelar(this);
    root->addWidget(Botones, 0, Qt::AlignRight);
    connect(Botones->BtnAceptar, &QPushButton::clicked, this, [this] {
        // OKBtnClick has already told the user what is wrong when it returns false, and only then
        // is the closing of this dialog cancelled.
        if (!OKBtnClick()) AnulaCierre(this);
    });
    setMinimumWidth(420);
}

void TFichaSubCta::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

void TFichaSubCta::FormShow() {
    TFichaModuloDatos::CursorEspera();
    // TextoPadre begins with the parent's code, so its first LongitudPadre characters are that
    // code.
    CodigoPadre = TextoPadre.left(LongitudPadre);
    // Each level adds one digit up to four; below a four-digit group come the full accounts. A
    // parent of 3 digits asks for 4, and one of 4 asks for 10.
    LongitudCuenta = LongitudPadre == 4 ? 10 : LongitudPadre + 1;
    // One mask position per digit, shown as an underscore while empty. The mask stops longer
    // codes, and OKBtnClick still checks for shorter ones.
    CodigoEdit->setInputMask(QString(LongitudCuenta, '9') + ";_");
    CodigoEdit->setText(QString());
    pgc().Locate("CUENTA_CONTABLE", Value(CodigoPadre.toStdString()));
    PadreLabel->setText(TextoPadre);
    // Proposes the parent's description by skipping the code and the ". " after it: for "430.
    // Clientes" with length 3, mid(5) gives "Clientes".
    DescripcionEdit->setText(TextoPadre.mid(LongitudPadre + 2));
    TFichaModuloDatos::CursorNormal();
}

// Checks everything before touching the dataset, so a refused entry leaves no half-filled row.
// Returns true only after the row is posted, and leaves it current for NuevaSubcuentaClick.
bool TFichaSubCta::OKBtnClick() {
    const QString codigo = CodigoEdit->text().remove('_').trimmed();
    auto falla = [this](const QString& texto, int icono, QLineEdit* e) {
        MuestraMensaje(texto, windowTitle(), icono);
        e->setFocus();
        return false;
    };
    // A null result means that no account has this code yet.
    if (!pgc().Lookup("CUENTA_CONTABLE", Value(codigo.toStdString()), "CUENTA_CONTABLE").isNull())
        return falla("Ya existe dicha Cuenta Contable", IDI_INFORMATION, CodigoEdit);
    if (codigo.size() != LongitudCuenta)
        return falla(u("La cuenta deberá tener exactamente %1 dígitos").arg(LongitudCuenta),
                     IDI_INFORMATION, CodigoEdit);
    if (DescripcionEdit->text().trimmed().isEmpty())
        return falla(u("El campo Descripción no puede estar vacío"), IDI_INFORMATION,
                     DescripcionEdit);
    // The mask does not stop the user from overwriting the proposed prefix: under 430, the code
    // 4311 has the right length but is refused here.
    if (!codigo.startsWith(CodigoPadre))
        return falla("La Subcuenta NO pertenece al Subgrupo indicado.", IDI_ERROR, CodigoEdit);
    data::ClientDataSet& ds = pgc();
    ds.Insert();
    ds["CUENTA_CONTABLE"].SetAsString(codigo.toStdString());
    ds["MODIFICABLE"].SetAsString("S");
    ds["DESCRIPCION"].SetAsString(DescripcionEdit->text().toStdString());
    ds.Post();
    return true;
}

bool TFichaSubCta::eventFilter(QObject* o, QEvent* e) {
    if (o == CodigoEdit) {
        // An empty box receives the parent's code, with the cursor after it, so the user types
        // only the remaining digits. Leaving it empty brings the focus back. The events still go
        // on to the base class.
        if (e->type() == QEvent::FocusIn && CodigoEdit->text().remove('_').trimmed().isEmpty()) {
            CodigoEdit->setText(CodigoPadre);
            CodigoEdit->setCursorPosition(int(CodigoPadre.size()));
        } else if (e->type() == QEvent::FocusOut &&
                   CodigoEdit->text().remove('_').trimmed().isEmpty()) {
            CodigoEdit->setFocus();
        }
    }
    return TMiForm::eventFilter(o, e);
}

// ---- rename

TFichaRenombrar::TFichaRenombrar(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaRenombrar");
    setWindowTitle(u("VALMO® "));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    CuentaEdit = new QLineEdit(this);
    CuentaEdit->setReadOnly(true);
    DescripcionEdit = new QLineEdit(this);
    DescripcionEdit->setMaxLength(100);
    form->addRow("Cuenta Contable:", CuentaEdit);
    form->addRow(u("Descripción:"), DescripcionEdit);
    root->addLayout(form);
    auto* caja = new QGroupBox(" Visibilidad de la Cuenta ", this);
    auto* lc = new QVBoxLayout(caja);
    Visibilidad = new QButtonGroup(this);
    const std::pair<int, const char*> tipos[] = {{-1, "sólo PGC 2007 o anterior"},
                                                 {0, "Común a ambos PGCs"},
                                                 {1, "sólo PGC 2008 o posterior"}};
    for (auto [id, texto] : tipos) {
        auto* rb = new QRadioButton(u(texto), caja);
        Visibilidad->addButton(rb, id);
        lc->addWidget(rb);
    }
    root->addWidget(caja);
    Botones = new TFrameBtnAceptarCancelar(this);
    root->addWidget(Botones, 0, Qt::AlignRight);
    // idClicked is emitted for the user's clicks but not for setChecked(), so MuestraTipo can mark
    // a button without starting another write.
    connect(Visibilidad, &QButtonGroup::idClicked, this, &TFichaRenombrar::VisibilidadClick);
    setMinimumWidth(460);
}

void TFichaRenombrar::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    if (!FichaModuloDatos->NaturalezaCtaCDS.Active()) {
        TFichaModuloDatos::CursorEspera();
        FichaModuloDatos->NaturalezaCtaCDS.Open();
        TFichaModuloDatos::CursorNormal();
    }
    MuestraTipo();
}

void TFichaRenombrar::MuestraTipo() {
    data::Field* f = pgc().Active() ? pgc().FindField("TIPO_PGC") : nullptr;
    // Leaves the buttons as they are when the chart is closed, the column is absent or its value
    // is null.
    if (!f || f->IsNull()) return;
    if (QAbstractButton* b = Visibilidad->button(f->AsInteger())) b->setChecked(true);
}

// Writes to the row at the click, without waiting for the accept button. A refusal by EAbort is
// swallowed, and MuestraTipo reads the field again in either case.
void TFichaRenombrar::VisibilidadClick(int tipo) {
    data::ClientDataSet& ds = pgc();
    try {
        ds.Edit();
        ds["TIPO_PGC"].SetAsInteger(tipo);
        // Post is called only if the dataset is still in edit mode at this point.
        if (ds.State() == data::DataSetState::Edit) ds.Post();
    } catch (const data::EAbort&) {
    }
    MuestraTipo();
}

// ---- search text

TFichaBusquedaPGC::TFichaBusquedaPGC(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaBusquedaPGC");
    setWindowTitle(u("VALMO® ") + u("Búsqueda en PGC"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel("Introduzca cadena a buscar:", this));
    CadenaBusqueda = new QLineEdit(this);
    CadenaBusqueda->setObjectName("CadenaBusqueda");
    CadenaBusqueda->clear();
    root->addWidget(CadenaBusqueda);
    Botones = new TFrameBtnAceptarCancelar(this);
    root->addWidget(Botones, 0, Qt::AlignRight);
}

// ---- listing filter

TFichaFiltroPGC::TFichaFiltroPGC(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroPGC");
    setWindowTitle(u("VALMO®"));
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel("LISTADO P.G.C.", this);
    QFont f = Titulo->font();
    f.setBold(true);
    Titulo->setFont(f);
    Titulo->setAlignment(Qt::AlignCenter);
    root->addWidget(Titulo);
    auto* g = new QFormLayout;
    // Builds one row with a lower and an upper box. The boxes come in by reference because the
    // lambda creates them and stores them in the form's members. With niveles set they are
    // read-only and change only by steps, through the buttons or the arrow keys.
    auto fila = [&](const QString& a, QLineEdit*& ea, const QString& texto1, const QString& b,
                    QLineEdit*& eb, const QString& texto2, bool niveles) {
        auto* h = new QHBoxLayout;
        ea = new QLineEdit(texto1, this);
        eb = new QLineEdit(texto2, this);
        for (QLineEdit* e : {ea, eb}) {
            e->setMaxLength(10);
            if (niveles) {
                e->setReadOnly(true);
                e->installEventFilter(this);
            }
        }
        h->addWidget(ea);
        if (niveles) {
            auto* mas = NuevoBotonRapido(this, "", "", {}, "+");
            auto* menos = NuevoBotonRapido(this, "", "", {}, "-");
            // Copies the pointer and not the reference, since fila's parameters no longer exist
            // when the button is clicked.
            connect(mas, &QToolButton::clicked, this, [this, ea] { Paso(ea, true); });
            connect(menos, &QToolButton::clicked, this, [this, ea] { Paso(ea, false); });
            h->addWidget(mas);
            h->addWidget(menos);
        }
        h->addWidget(new QLabel(b, this));
        h->addWidget(eb);
        if (niveles) {
            auto* mas = NuevoBotonRapido(this, "", "", {}, "+");
            auto* menos = NuevoBotonRapido(this, "", "", {}, "-");
            connect(mas, &QToolButton::clicked, this, [this, eb] { Paso(eb, true); });
            connect(menos, &QToolButton::clicked, this, [this, eb] { Paso(eb, false); });
            h->addWidget(mas);
            h->addWidget(menos);
        }
        g->addRow(a, h);
    };
    fila("Entre Cuenta:", CtaIEdit, "0", "Y Cuenta:", CtaFEdit, "9", false);
    fila("De Nivel:", NivelIEdit, "1", "A Nivel:", NivelFEdit, "10", true);
    root->addLayout(g);
    auto* orden = new QGroupBox(" Ordenado Por: ", this);
    auto* lo = new QHBoxLayout(orden);
    PorCodigo = new QRadioButton(u("Código"), orden);
    PorDescripcion = new QRadioButton(u("Descripción"), orden);
    PorCodigo->setChecked(true);
    lo->addWidget(PorCodigo);
    lo->addWidget(PorDescripcion);
    root->addWidget(orden);
    Botones = new TFrameBtnAceptarCancelar(this);
    Botones->BtnAceptar->setText("&Aplicar");
    root->addWidget(Botones, 0, Qt::AlignRight);
}

// Moves through the levels defined by NivelSiguiente and NivelAnterior, so the box is not simply
// increased or decreased by one here.
void TFichaFiltroPGC::Paso(QLineEdit* e, bool siguiente) {
    const int n = e->text().toInt();
    e->setText(QString::number(siguiente ? NivelSiguiente(n) : NivelAnterior(n)));
}

bool TFichaFiltroPGC::eventFilter(QObject* o, QEvent* e) {
    if ((o == NivelIEdit || o == NivelFEdit) && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Up raises the level and Down lowers it. The key is consumed, so it has no further effect
        // in the box.
        if (k == Qt::Key_Up || k == Qt::Key_Down) {
            Paso(static_cast<QLineEdit*>(o), k == Qt::Key_Up);
            return true;
        }
    }
    return TMiForm::eventFilter(o, e);
}

// ---- listing

TFichaInformePGC::TFichaInformePGC(bool porDescripcion) {
    using report::BandType;
    data::ClientDataSet& ds = pgc();
    fuente_ = std::make_unique<report::ClientDataSetSource>(ds);
    Informe.SetDataSource(fuente_.get());
    Informe.ReportTitle = "LISTADO PLAN GENERAL CONTABLE";
    Informe.Description << "Listado PGC";
    Informe.PrimeraPagina = FichaModuloDatos->PrimeraPagina;
    auto& cab = Informe.AddBand(BandType::PageHeader, 6);
    cab.AddDate(0, 0, 40, 5);
    cab.AddPageNumber(150, 0, 40, 5, u("Página ")).SetAlign(Qt::AlignRight);
    auto& titulo = Informe.AddBand(BandType::Title, 18);
    titulo.AddLabel(0, 0, 190, 8, "LISTADO PLAN GENERAL CONTABLE")
        .SetFont("Arial", 14, true)
        .SetAlign(Qt::AlignHCenter);
    const QString empresa =
        FichaModuloDatos->EmpresaCDS.Active()
            ? QString::fromStdString(FichaModuloDatos->EmpresaCDS["NOMBRE"].AsString())
            : QString();
    titulo.AddLabel(0, 9, 190, 6, empresa).SetAlign(Qt::AlignHCenter);
    auto& col = Informe.AddBand(BandType::ColumnHeader, 7);
    // The group column goes with the grouping below, which exists only in the listing by code.
    if (!porDescripcion) col.AddLabel(0, 0, 20, 5, "Grupo").SetBold();
    col.AddLabel(22, 0, 40, 5, "Cuenta").SetBold();
    col.AddLabel(70, 0, 120, 5, u("Descripción")).SetBold();
    col.AddLine(0, 6, 190);
    // Turns the length of a code into its starting column, so the listing shows the hierarchy by
    // indentation. Two digits give 3, and a full account of ten gives 8.
    auto prefijo = [](const std::string& c) -> int {
        switch (c.size()) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return 4;
        case 4:
            return 6;
        default:
            return 8;
        }
    };
    if (!porDescripcion) {
        // Returns a function that is evaluated on the current row as the report advances. The
        // length is capped, so a code of one digit gives itself even when three are asked for.
        auto trozo = [](int n) {
            return [n]() -> Value {
                const std::string c = pgc()["CUENTA_CONTABLE"].AsString();
                return Value(c.substr(0, std::min<std::size_t>(n, c.size())));
            };
        };
        // Groups by the first one, two and three digits, which needs the rows in code order. Going
        // from 430 to 431 changes only the third key. Only the first group prints its digit; the
        // other headers are kept to a height of 0.1.
        for (int n = 1; n <= 3; ++n) {
            auto& g = Informe.AddGroup(trozo(n));
            auto& h = g.AddHeader(n == 1 ? 6 : 0.1);
            if (n == 1) h.AddExpr(0, 0, 20, 5, trozo(1)).SetBold();
        }
    }
    auto& det = Informe.AddBand(BandType::Detail, 5);
    det.AddExpr(22, 0, 45, 5, [porDescripcion, prefijo]() -> Value {
        const std::string c = pgc()["CUENTA_CONTABLE"].AsString();
        // Ordered by description, neighbouring rows are unrelated, so the code is printed without
        // indentation.
        if (porDescripcion) return Value(c);
        // A non-breaking blank keeps the indentation from being trimmed.
        QString p = QString(prefijo(c) - 1, ' ') + QChar(0x00A0);
        return Value((p + QString::fromStdString(c)).toStdString());
    });
    det.AddField(70, 0, 120, 5, "DESCRIPCION");
}

} // namespace valmo
