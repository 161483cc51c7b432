/*
 * Edits rich text that is read and written through a pair of functions, which can be tied to a
 * dataset field. Binding loads the document, and later text changes convert the whole document to
 * RTF and hand it to the writer; cargando_ holds this off during the load. The ruler works in both
 * directions: cursor movement places the markers from the paragraph's format, and releasing a
 * dragged marker changes that format. File and font choices go through replaceable functions.
 */
#include "client/dialogs/FichaEditorTexto.h"
#include "client/data/ClientDataSet.h"
#include "client/data/Field.h"
#include "client/dialogs/TextoRtf.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace valmo {

namespace {
// Converts points to ruler pixels: 12 points are 16 pixels.
constexpr double kPxPorPunto = 4.0 / 3.0;
constexpr int kMargenRegla = 6;

// The parent owns the label. Its fixed width of 9 matters to the dragging code, which takes half
// of it, 4, as the grab offset.
QLabel* Marcador(QWidget* parent, const char* nombre, const QString& forma) {
    auto* m = new QLabel(forma, parent);
    m->setObjectName(nombre);
    m->setFixedSize(9, 9);
    m->setAlignment(Qt::AlignCenter);
    m->setCursor(Qt::SizeHorCursor);
    return m;
}
} // namespace

TReglaEditor::TReglaEditor(QWidget* parent) : QWidget(parent) {
    setFixedHeight(26);
    QString marcas;
    for (int i = 0; i < 100; ++i)
        marcas += QStringLiteral("\t|");
    Etiqueta = new QLabel(marcas, this);
    Etiqueta->setGeometry(kMargenRegla, 0, 4000, 12);
    RulerLine = new QFrame(this);
    RulerLine->setFrameShape(QFrame::HLine);
    FirstInd = Marcador(this, "FirstInd", QStringLiteral("▼"));
    LeftInd = Marcador(this, "LeftInd", QStringLiteral("▲"));
    RightInd = Marcador(this, "RightInd", QStringLiteral("▲"));
    FirstInd->move(0, 0);
    LeftInd->move(0, 14);
    RightInd->move(0, 14);
    for (QLabel* m : {FirstInd, LeftInd, RightInd})
        m->installEventFilter(this);
}

// The line keeps the margin on both sides: a ruler 700 wide gets a line of 688 starting at 6.
void TReglaEditor::resizeEvent(QResizeEvent* e) {
    RulerLine->setGeometry(kMargenRegla, 12, width() - 2 * kMargenRegla, 2);
    QWidget::resizeEvent(e);
}

// Drags the markers horizontally. The press fixes the grab offset, moves shift the label, and the
// release reports it to the editor, which does the conversion to indents. Nothing is clamped
// during the drag.
bool TReglaEditor::eventFilter(QObject* o, QEvent* e) {
    auto* m = qobject_cast<QLabel*>(o);
    if (!m) return QWidget::eventFilter(o, e);
    if (e->type() == QEvent::MouseButtonPress) {
        grab_ = m->width() / 2; // grabbed at its centre
        return true;
    }
    if (e->type() == QEvent::MouseMove) {
        const auto* me = static_cast<QMouseEvent*>(e);
        // The event position is relative to the marker, so it is mapped to the ruler first;
        // subtracting the offset puts the marker's centre under the pointer.
        const int x = m->mapToParent(me->position().toPoint()).x() - grab_;
        m->move(x, m->y());
        return true;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        emit MarcadorSoltado(m, grab_);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

// g chooses between saving (true) and opening (false). A cancelled dialog gives an empty name,
// which the callers take as "do nothing".
std::function<QString(QWidget*, bool)> TFichaEditorTexto::PideFichero = [](QWidget* w, bool g) {
    const QString filtro = QStringLiteral("Texto enriquecido (*.rtf);;Texto (*.txt)");
    return g ? QFileDialog::getSaveFileName(w, QString(), QString(), filtro)
             : QFileDialog::getOpenFileName(w, QString(), QString(), filtro);
};
// The font goes in as the starting choice and comes back as the chosen one; false means cancelled.
std::function<bool(QWidget*, QFont&)> TFichaEditorTexto::PideFuente = [](QWidget* w, QFont& f) {
    bool ok = false;
    f = QFontDialog::getFont(&ok, f, w);
    return ok;
};

TFichaEditorTexto::TFichaEditorTexto(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FichaEditorTexto"));
    setWindowTitle(QStringLiteral("VALMO® ") + QStringLiteral("Editor de Texto"));
    resize(700, 500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    Menu = new QMenuBar(this);
    root->setMenuBar(Menu);
    BarraEstandar = new QToolBar(this);
    BarraFormato = new QToolBar(this);
    Regla = new TReglaEditor(this);
    Editor = new QTextEdit(this);
    Editor->setObjectName("Editor");
    Editor->setAcceptRichText(true);
    Editor->setLineWrapMode(QTextEdit::WidgetWidth);
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BarraEstado = new QStatusBar(this);
    root->addWidget(BarraEstandar);
    root->addWidget(BarraFormato);
    root->addWidget(Regla);
    root->addWidget(Editor, 1);
    root->addWidget(BarraEstado);

    // Creates a menu action, with a shortcut if one is given, and puts the same action on the
    // toolbar unless t is null.
    auto accion = [this](QMenu* m, QToolBar* t, const QString& texto, QKeySequence atajo, auto fn) {
        QAction* a = m->addAction(texto);
        if (!atajo.isEmpty()) a->setShortcut(atajo);
        connect(a, &QAction::triggered, this, fn);
        if (t) t->addAction(a);
        return a;
    };
    QMenu* archivo = Menu->addMenu(QStringLiteral("&Archivo"));
    accion(archivo, BarraEstandar, "&Abrir...", QKeySequence("Ctrl+O"), [this] { AbrirClick(); });
    accion(archivo, BarraEstandar, "&Guardar como...", {}, [this] { GuardarComoClick(); });
    accion(archivo, BarraEstandar, "&Imprimir...", {}, [this] { ImprimirClick(); });
    accion(archivo, nullptr, "&Salir", {}, [this] { close(); });
    QMenu* edicion = Menu->addMenu(QStringLiteral("&Edición"));
    accion(edicion, BarraEstandar, "&Cortar", QKeySequence("Ctrl+X"), [this] { Editor->cut(); });
    accion(edicion, BarraEstandar, "C&opiar", QKeySequence("Ctrl+C"), [this] { Editor->copy(); });
    accion(edicion, BarraEstandar, "&Pegar", QKeySequence("Ctrl+V"), [this] { Editor->paste(); });
    accion(edicion, nullptr, "&Seleccionar todo", QKeySequence("Ctrl+A"),
           [this] { Editor->selectAll(); });
    accion(edicion, BarraEstandar, "&Deshacer", QKeySequence("Ctrl+Z"), [this] { Editor->undo(); });
    accion(edicion, nullptr, "&Borrar", QKeySequence(Qt::Key_Delete),
           [this] { Editor->textCursor().removeSelectedText(); });
    QMenu* formato = Menu->addMenu(QStringLiteral("&Formato"));
    accion(formato, BarraFormato, "&Fuente...", {}, [this] { FuenteClick(); });
    accion(formato, BarraFormato, "&Negrita", QKeySequence("Ctrl+B"), [this] { NegritaClick(); });
    accion(formato, BarraFormato, "&Cursiva", QKeySequence("Ctrl+I"), [this] { CursivaClick(); });
    accion(formato, BarraFormato, "&Subrayado", QKeySequence("Ctrl+U"),
           [this] { SubrayadoClick(); });
    accion(formato, BarraFormato, "&Viñetas", {}, [this] { VinetasClick(); });
    accion(formato, BarraFormato, "&Alinear a la izquierda", {},
           [this] { AlineaClick(Qt::AlignLeft); });
    accion(formato, BarraFormato, "A&linear a la derecha", {},
           [this] { AlineaClick(Qt::AlignRight); });
    accion(formato, BarraFormato, "C&entrar", {}, [this] { AlineaClick(Qt::AlignHCenter); });

    connect(Editor, &QTextEdit::cursorPositionChanged, this, &TFichaEditorTexto::ColocaMarcadores);
    connect(Regla, &TReglaEditor::MarcadorSoltado, this, &TFichaEditorTexto::SueltaMarcador);
    // The writer receives the full RTF on each change, not a difference. Without the cargando_
    // test, merely loading a text would write it back and count as an edit.
    connect(Editor, &QTextEdit::textChanged, this, [this] {
        if (!cargando_ && escribe_) escribe_(TextoRtf());
    });
}

// Both functions are kept until the next binding, so whatever they capture must live that long.
// With an empty reader the document stays as it was.
void TFichaEditorTexto::Enlaza(std::function<QByteArray()> lee,
                               std::function<void(const QByteArray&)> escribe) {
    lee_ = std::move(lee);
    escribe_ = std::move(escribe);
    if (lee_) CargaRtf(lee_());
}

// The lambdas keep a pointer to the field, so it must outlive the binding. A null field is read as
// empty text.
void TFichaEditorTexto::Enlaza(data::Field& campo) {
    data::Field* f = &campo;
    Enlaza([f] { return QByteArray::fromStdString(f->IsNull() ? std::string() : f->AsString()); },
           [f](const QByteArray& rtf) {
               data::ClientDataSet& ds = f->DataSet();
               // A dataset in browse state is put into edit state before the field is assigned; in
               // other states the value is assigned directly.
               if (ds.State() == data::DataSetState::Browse) ds.Edit();
               f->SetAsString(rtf.toStdString());
           });
}

// Replaces the document without calling the writer. The markers are placed afterwards, since the
// cursor's paragraph may now have other indents.
void TFichaEditorTexto::CargaRtf(const QByteArray& rtf) {
    cargando_ = true;
    LeeRtf(rtf, *Editor->document());
    cargando_ = false;
    ColocaMarcadores();
}

QByteArray TFichaEditorTexto::TextoRtf() const {
    return EscribeRtf(*Editor->document());
}

// The right marker is measured from the ruler's far edge, so its place has to be worked out again
// once the dialog is shown, and likewise on resizing.
void TFichaEditorTexto::showEvent(QShowEvent* e) {
    ColocaMarcadores();
    QDialog::showEvent(e);
}

void TFichaEditorTexto::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    ColocaMarcadores();
}

// Reads into the document directly rather than through CargaRtf, so cargando_ stays false and the
// change reaches the writer. Cancelling, or a file that cannot be opened, leaves the text
// untouched.
void TFichaEditorTexto::AbrirClick() {
    const QString f = PideFichero(this, false);
    if (f.isEmpty()) return;
    QFile file(f);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray data = file.readAll();
    // Loading a file is an edit of the field like any other.
    LeeRtf(data, *Editor->document());
}

void TFichaEditorTexto::GuardarComoClick() {
    const QString f = PideFichero(this, true);
    if (f.isEmpty()) return;
    QFile file(f);
    if (file.open(QIODevice::WriteOnly)) file.write(TextoRtf());
}

void TFichaEditorTexto::ImprimirClick() {
    QPrinter impresora;
    impresora.setDocName(QStringLiteral("texto.rtf"));
    QPrintDialog dialogo(&impresora, this);
    if (dialogo.exec() == QDialog::Accepted) Editor->print(&impresora);
}

void TFichaEditorTexto::AplicaFuente(const QFont& f) {
    QTextCharFormat fmt;
    fmt.setFont(f);
    QTextCursor c = Editor->textCursor();
    // With a selection, the font is merged into it and the rest of the document keeps its own.
    if (c.hasSelection()) {
        c.mergeCharFormat(fmt);
        return;
    }
    // Nothing selected: the default attributes of the text change.
    Editor->document()->setDefaultFont(f);
    // The default font does not override fonts already set on characters, so the new one is merged
    // over the whole document too, and then set for the text typed next.
    QTextCursor todo(Editor->document());
    todo.select(QTextCursor::Document);
    todo.mergeCharFormat(fmt);
    Editor->setCurrentFont(f);
}

void TFichaEditorTexto::FuenteClick() {
    QFont f = Editor->currentFont();
    if (PideFuente(this, f)) AplicaFuente(f);
}

void TFichaEditorTexto::NegritaClick() {
    QTextCharFormat fmt;
    // DemiBold and heavier weights count as bold and are turned back to normal. Merging a format
    // that holds just the weight leaves the family, size and colour alone.
    fmt.setFontWeight(Editor->fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
    Editor->mergeCurrentCharFormat(fmt);
}

void TFichaEditorTexto::CursivaClick() {
    Editor->setFontItalic(!Editor->fontItalic());
}
void TFichaEditorTexto::SubrayadoClick() {
    Editor->setFontUnderline(!Editor->fontUnderline());
}

// Toggles bullets: a paragraph already in a list leaves it, while the list's other items stay.
void TFichaEditorTexto::VinetasClick() {
    QTextCursor c = Editor->textCursor();
    if (QTextList* l = c.currentList()) {
        l->remove(c.block());
        QTextBlockFormat bf = c.blockFormat();
        // Removing a block from a list leaves it with the list's indent, so the indent is reset or
        // the paragraph would remain shifted.
        bf.setIndent(0);
        c.setBlockFormat(bf);
        return;
    }
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    c.createList(lf);
}

void TFichaEditorTexto::AlineaClick(Qt::Alignment a) {
    Editor->setAlignment(a);
}

// Places the three markers from the cursor's paragraph. For a left margin of 36 points and a text
// indent of -18, primera and izquierda are both 18, so the first-line marker goes to 24 + 2 = 26
// and the left one to 48 + 2 = 50.
void TFichaEditorTexto::ColocaMarcadores() {
    const QTextBlockFormat bf = Editor->textCursor().blockFormat();
    // Paragraph indents in points, as the ruler counts them: the first line's indent,
    // the other lines' indent from it, the right indent.
    const double primera = PixelesAPuntos(bf.leftMargin() + bf.textIndent());
    // The sign is turned round: a hanging paragraph has a negative text indent and a positive
    // izquierda.
    const double izquierda = -PixelesAPuntos(bf.textIndent());
    const double derecha = PixelesAPuntos(bf.rightMargin());
    const int ancho = Regla->width();
    Regla->FirstInd->move(int(std::trunc(primera * kPxPorPunto)) + 2, Regla->FirstInd->y());
    Regla->LeftInd->move(int(std::trunc((izquierda + primera) * kPxPorPunto)) + 2,
                         Regla->LeftInd->y());
    // Counted from the right edge: with a ruler 700 wide and no right indent, the marker goes to
    // 700 - 8 - 6 = 686.
    Regla->RightInd->move(ancho - int(std::trunc((derecha + kMargenRegla) * kPxPorPunto)) -
                              kMargenRegla,
                          Regla->RightInd->y());
}

// Does the reverse of ColocaMarcadores for the marker just released and stores the result in the
// cursor's paragraph. The grab offset of 4 less the margin of 6 cancels the 2 added when placing,
// so a marker at 26 gives 24 pixels, or 18 points. The two conversions must be changed together,
// or markers would drift when released.
void TFichaEditorTexto::SueltaMarcador(QLabel* m, int offset) {
    QTextCursor c = Editor->textCursor();
    QTextBlockFormat bf = c.blockFormat();
    double primera = PixelesAPuntos(bf.leftMargin() + bf.textIndent());
    double izquierda = -PixelesAPuntos(bf.textIndent());
    double derecha = PixelesAPuntos(bf.rightMargin());
    const int ancho = Regla->width();
    if (m == Regla->FirstInd || m == Regla->LeftInd) {
        if (m == Regla->FirstInd)
            primera = std::trunc((Regla->FirstInd->x() + offset - kMargenRegla) / kPxPorPunto);
        // Recomputed for the first-line marker as well, since izquierda is relative to primera:
        // moving the first line must leave the other lines where they are. If primera drops from
        // 18 to 0 with the left marker at 50, izquierda grows from 18 to 36.
        izquierda =
            std::trunc((Regla->LeftInd->x() + offset - kMargenRegla) / kPxPorPunto) - primera;
    } else if (m == Regla->RightInd) {
        // Undoes the right marker's placement: at 686 on a ruler 700 wide, 14 + 4 - 2 = 16 pixels
        // are 12 points, and subtracting 12 gives an indent of 0.
        derecha = std::trunc((ancho - Regla->RightInd->x() + offset - 2) / kPxPorPunto) - 12;
    }
    // The left margin is the left marker's own position, the sum of both values. Margins are held
    // at zero or more, so a marker dragged past the edge does not give a negative one.
    bf.setLeftMargin(PuntosAPixeles(std::max(0.0, primera + izquierda)));
    bf.setTextIndent(PuntosAPixeles(-izquierda));
    bf.setRightMargin(PuntosAPixeles(std::max(0.0, derecha)));
    c.setBlockFormat(bf);
    Editor->setTextCursor(c);
    // Places the markers again from the stored format, so they settle on the truncated and limited
    // values instead of staying where the mouse left them.
    ColocaMarcadores();
}

} // namespace valmo
