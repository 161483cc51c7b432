/*
 * Shows the units of FincaCDS in a grid and toggles their S/N mark in SELECCIONADO, one row at a
 * time by a click in the first column or the space bar, or over all the rows with the three mark
 * buttons. The marks are written straight into the shared dataset, so nothing is handed back when
 * the window closes: the caller finds them there. Showing the window opens the dataset if needed
 * and switches its filter off. done() settles a pending edit, switches the filter on and only then
 * closes.
 */
#include "client/development/FichaListaFincaProm.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DataSetModel.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace valmo {

using data::ClientDataSet;

namespace {

// The store belongs to the data module, not to this window: its cursor, filter and pending edits
// are shared with whatever else uses it.
ClientDataSet& fincas() {
    return FichaPromocionMD->FincaCDS;
}

// The mark cell: window colour, a navy frame and a red tick on a marked unit.
class MarcaDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the whole cell itself, so the letter S or N is not shown as text. The tick is two
    // lines through points scaled to the cell. In a 40 by 20 cell at the origin, r runs from (1,1)
    // to (37,17), which gives a = (13,9), b = (19,15) and c = (35,3).
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        // The view uses one painter for many cells, so the pen set here has to be undone by
        // restore() or it would carry over to the next one.
        p->save();
        // The frame is pulled inwards because its pen is two pixels wide and would otherwise spill
        // over the cell's edge.
        const QRect r = o.rect.adjusted(1, 1, -2, -2);
        p->fillRect(o.rect, o.palette.base());
        p->setPen(QPen(QColor(Qt::darkBlue), 2));
        p->drawRect(r);
        if (i.data(Qt::DisplayRole).toString() == "S") {
            p->setPen(QPen(Qt::red, 2));
            const QPoint a(r.left() + r.width() / 3, r.top() + r.height() / 2);
            const QPoint b(r.left() + r.width() / 2, r.bottom() - 2);
            const QPoint c(r.right() - 2, r.top() + 2);
            p->drawLine(a, b);
            p->drawLine(b, c);
        }
        p->restore();
    }
};

} // namespace

TFichaListaFincaProm::TFichaListaFincaProm(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaListaFincaProm");
    setWindowTitle(QString::fromUtf8("VALMO® (Gestión de Elementos Individuales)"));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    FrameCursores1 = new TFrameCursores(this);
    FrameMarcas1 = new TFrameMarcas(this);
    FrameSalir1 = new TFrameSalir(this);
    barra->addWidget(FrameCursores1);
    barra->addWidget(FrameMarcas1);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    raiz->addLayout(barra);
    FrameMarcas1->MarcarBtn->setToolTip(QString::fromUtf8("Marcar todas las líneas"));
    FrameMarcas1->DesmarcarBtn->setToolTip(QString::fromUtf8("Desmarcar todas las líneas"));
    FrameMarcas1->InvertirBtn->setToolTip(QString::fromUtf8("Invertir selección"));
    Grid = new data::DBGrid(this);
    Grid->setObjectName("Grid");
    Grid->setDataSet(&fincas());
    // SELECCIONADO has to stay in first place: the tick delegate and the click handler both go by
    // column 0, not by the field name.
    Grid->model()->setColumns({{"SELECCIONADO", "S", true},
                               {"ID_FINCA", "Identif.", true},
                               {"ENTIDAD", "N.O.D.H.", true},
                               {"TIPO_FINCA", "Tipo Finca", true},
                               {"TIPO_CONSTRUCCION", QString::fromUtf8("Tipo Construcción"), true},
                               {"BASE_IMPONIBLE", "Base Imponible", true},
                               {"ESTADO_FINCA", "Estado", true}});
    Grid->model()->sortByTitle = false;
    // Nothing can be typed into the cells, so from this window the mark changes only through
    // GridCellClick and marca, which write S or N.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->addsRows = false;
    Grid->setItemDelegateForColumn(0, new MarcaDelegate(Grid));
    Grid->horizontalHeader()->setStretchLastSection(true);
    // The filter sees the keys before the grid does, which is what lets eventFilter take Delete
    // and Space away from it.
    Grid->installEventFilter(this);
    raiz->addWidget(Grid, 1);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    raiz->addWidget(FrameBtnAceptarCancelar1);

    // The lambdas capture the dataset this reference is bound to, a member of the data module, so
    // they stay valid after the constructor returns.
    ClientDataSet& ds = fincas();
    connect(FrameCursores1->PrimerBtn, &QToolButton::clicked, this, [&ds] { ds.First(); });
    connect(FrameCursores1->AnteriorBtn, &QToolButton::clicked, this, [&ds] { ds.Prior(); });
    connect(FrameCursores1->SiguienteBtn, &QToolButton::clicked, this, [&ds] { ds.Next(); });
    connect(FrameCursores1->UltimoBtn, &QToolButton::clicked, this, [&ds] { ds.Last(); });
    connect(FrameMarcas1->MarcarBtn, &QToolButton::clicked, this,
            &TFichaListaFincaProm::MarcarSelecBtnClick);
    connect(FrameMarcas1->DesmarcarBtn, &QToolButton::clicked, this,
            &TFichaListaFincaProm::DesmarcarSelecBtnClick);
    connect(FrameMarcas1->InvertirBtn, &QToolButton::clicked, this,
            &TFichaListaFincaProm::InvertirBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this,
            &TFichaListaFincaProm::SalirBtnClick);
    connect(Grid, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        if (i.column() == 0) GridCellClick(i.row());
    });
    resize(720, 460);
}

void TFichaListaFincaProm::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Runs at every show event, without a first-time guard. Repeating it does no more than switch the
// filter off again, since the dataset is opened only when it is closed.
void TFichaListaFincaProm::FormShow() {
    TFichaModuloDatos::CursorEspera();
    try {
        if (!fincas().Active()) fincas().Open();
        fincas().SetFiltered(false);
    } catch (...) {
        // The wait cursor is taken down before the error travels on, otherwise it would stay on
        // screen behind the message.
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    TFichaModuloDatos::CursorNormal();
}

// Counterpart of FormShow. The filter is switched on whatever its state was before the window
// opened.
void TFichaListaFincaProm::FormClose() {
    FichaPromocionMD->FiltroHistorico = false;
    fincas().SetFiltered(true);
}

// The edit is settled before the filter returns, while the edited row is still in view. The result
// r is not looked at: marks made before a cancel stay in the store.
void TFichaListaFincaProm::done(int r) {
    fincas().CheckBrowseMode();
    FormClose();
    TMiForm::done(r);
}

// Toggles one unit. fila counts from 0 and record numbers from 1, so grid row 4 is record 5. Any
// value other than S, null included, becomes S.
void TFichaListaFincaProm::GridCellClick(int fila) {
    ClientDataSet& ds = fincas();
    if (ds.IsEmpty() || fila < 0) return;
    if (fila >= int(ds.VisibleRows().size())) return;
    ds.SetRecNo(fila + 1);
    // Edit() is called only from browse state; a row already being edited is carried on with and
    // posted below.
    if (ds.State() == data::DataSetState::Browse) ds.Edit();
    ds["SELECCIONADO"].SetAsString(ds["SELECCIONADO"].AsString() == "S" ? "N" : "S");
    ds.Post();
}

bool TFichaListaFincaProm::eventFilter(QObject* o, QEvent* e) {
    if (o == Grid && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Delete) return true; // units are not deleted here
        if (k->key() == Qt::Key_Space) {
            // The current record is turned into a grid row, which GridCellClick turns back: record
            // 3 becomes row 2 and then record 3 again.
            GridCellClick(fincas().RecNo() - 1);
            return true;
        }
    }
    return TMiForm::eventFilter(o, e);
}

// Walks the visible rows and writes only where the mark changes, so units that already have the
// wanted mark get no pending change.
void TFichaListaFincaProm::marca(int como) {
    ClientDataSet& ds = fincas();
    if (!ds.Active() || ds.IsEmpty()) return;
    TFichaModuloDatos::CursorEspera();
    // The grid is cut off during the walk, or it would follow the cursor through each row. The
    // bookmark remembers where the user was.
    ds.DisableControls();
    const data::Bookmark donde = ds.GetBookmark();
    try {
        ds.First();
        while (!ds.Eof()) {
            const bool marcada = ds["SELECCIONADO"].AsString() == "S";
            // A negative como inverts: S gives false and becomes N. Otherwise only 1 marks, so 0
            // clears.
            const bool nueva = como < 0 ? !marcada : como == 1;
            if (nueva != marcada) {
                ds.Edit();
                ds["SELECCIONADO"].SetAsString(nueva ? "S" : "N");
                ds.Post();
            }
            ds.Next();
        }
    } catch (...) {
        ds.EnableControls();
        TFichaModuloDatos::CursorNormal();
        throw;
    }
    // Going back happens before the controls are enabled, so the grid wakes up on the user's own
    // row.
    if (ds.BookmarkValid(donde)) ds.GotoBookmark(donde);
    ds.EnableControls();
    TFichaModuloDatos::CursorNormal();
}

void TFichaListaFincaProm::MarcarSelecBtnClick() {
    marca(1);
}
void TFichaListaFincaProm::DesmarcarSelecBtnClick() {
    marca(0);
}
void TFichaListaFincaProm::InvertirBtnClick() {
    marca(-1);
}
void TFichaListaFincaProm::SalirBtnClick() {
    done(mrCancel);
}

} // namespace valmo
