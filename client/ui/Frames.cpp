/*
 * Builds the client's reusable button strips and the button that closes dialogs. The tool button
 * strips derive from TFrameBase, whose boton() creates a button and appends it to one row, so the
 * order of calls in a constructor is the order on screen; hosts connect the clicks. The Aceptar
 * and Cancelar frames use TBotonModal instead, which ends its dialog with ModalResult after the
 * host's click handlers have run, unless AnulaCierre has set a veto on the dialog.
 */
#include "client/ui/Frames.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace valmo {

namespace {
// Name of the dynamic property that carries the veto from AnulaCierre to cierra(). Being dynamic,
// it works on any QDialog without a special base class.
const char* kAnulaCierre = "valmoAnulaCierre";

QIcon icono(QStyle::StandardPixmap p) {
    return QApplication::style()->standardIcon(p);
}

// A plain child widget does not paint its own background, so the palette colour would not show
// without the auto-fill flag.
void colorFondo(QWidget* w, const QColor& c) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}
} // namespace

TBotonModal::TBotonModal(const QString& texto, int modalResult, QWidget* parent)
    : QPushButton(texto, parent), ModalResult(modalResult) {
    conectaCierre();
}

// Drops the old closing connection and makes a new one, which puts it last in the signal's list.
// With handlers A and B connected by the host, the order ends as A, B, closing. The flag is needed
// because connect() itself calls connectNotify for the same signal, which would otherwise come
// back here without end.
void TBotonModal::conectaCierre() {
    conectando_ = true;
    if (cierre_) disconnect(cierre_);
    cierre_ = connect(this, &QPushButton::clicked, this, [this] { cierra(); });
    conectando_ = false;
}

// Qt calls this once the new connection is already in the list, so reconnecting the closing here
// places it after that handler.
void TBotonModal::connectNotify(const QMetaMethod& signal) {
    QPushButton::connectNotify(signal);
    // Slots run in the order they were connected: the closing moves behind every handler
    // the host connects.
    if (!conectando_ && signal == QMetaMethod::fromSignal(&QPushButton::clicked)) conectaCierre();
}

// Runs last on each click, so the host's handlers have had their chance to validate, change
// ModalResult or veto. In a window that is not a QDialog the button closes nothing.
void TBotonModal::cierra() {
    auto* dlg = qobject_cast<QDialog*>(window());
    if (!dlg) return;
    if (dlg->property(kAnulaCierre).toBool()) {
        // The veto is used up by one click: the dialog stays open now, and the next click closes
        // it unless it is vetoed again.
        dlg->setProperty(kAnulaCierre, false);
        return;
    }
    // A result of 0 leaves the dialog open. The visibility test covers a handler that has already
    // closed it, whose result would otherwise be overwritten by this one.
    if (ModalResult != 0 && dlg->isVisible()) dlg->done(ModalResult);
}

// Meant to be called from a click handler, with any widget inside the dialog. The mark stays until
// a modal button consumes it, so setting it outside a click holds back the next one.
void AnulaCierre(QWidget* w) {
    if (auto* dlg = qobject_cast<QDialog*>(w->window())) dlg->setProperty(kAnulaCierre, true);
}

QToolButton* NuevoBotonRapido(QWidget* parent, const QString& nombre, const QString& hint,
                              const QIcon& ic, const QString& texto) {
    auto* b = new QToolButton(parent);
    b->setObjectName(nombre);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    // Without focus, a click on the button leaves the keyboard in the field being edited.
    b->setFocusPolicy(Qt::NoFocus);
    if (!ic.isNull()) b->setIcon(ic);
    if (!texto.isEmpty()) {
        b->setText(texto);
        // A null icon gives text only, and an icon with text puts them side by side. With no text
        // the style is left at the tool button's default, icon only.
        b->setToolButtonStyle(ic.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    }
    b->setIconSize(QSize(20, 20));
    b->setMinimumSize(28, 28);
    return b;
}

// With fondoBlanco false the strip keeps the background it inherits. The row must exist before a
// derived constructor calls boton() or separador(), which append to it.
TFrameBase::TFrameBase(QWidget* parent, bool fondoBlanco) : QFrame(parent) {
    if (fondoBlanco) colorFondo(this, Qt::white);
    setFrameShape(QFrame::StyledPanel);
    fila = new QHBoxLayout(this);
    fila->setContentsMargins(2, 2, 2, 2);
    fila->setSpacing(2);
}

QToolButton* TFrameBase::boton(const QString& nombre, const QString& hint, const QIcon& ic,
                               const QString& texto) {
    QToolButton* b = NuevoBotonRapido(this, nombre, hint, ic, texto);
    fila->addWidget(b);
    return b;
}

void TFrameBase::separador() {
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    fila->addWidget(bevel);
}

TFrameSalir::TFrameSalir(QWidget* parent) : TFrameBase(parent, true) {
    setObjectName("FrameSalir");
    SalirBtn = boton("SalirBtn", "Salir", icono(QStyle::SP_DialogCloseButton));
}

TFrameCursores::TFrameCursores(QWidget* parent) : TFrameBase(parent, true) {
    setObjectName("FrameCursores");
    PrimerBtn = boton("PrimerBtn", "Ir al Primer Registro", icono(QStyle::SP_MediaSkipBackward));
    AnteriorBtn =
        boton("AnteriorBtn", "Ir al Registro Anterior", icono(QStyle::SP_MediaSeekBackward));
    SiguienteBtn =
        boton("SiguienteBtn", "Ir al Registro Siguiente", icono(QStyle::SP_MediaSeekForward));
    UltimoBtn = boton("UltimoBtn", QString::fromUtf8("Ir al Último Registro"),
                      icono(QStyle::SP_MediaSkipForward));
}

// The results 1 and 2 are starting values: ModalResult is read at click time, so a host can
// replace them after construction, as the message box does with 6 and 7.
TFrameBtnAceptarCancelar::TFrameBtnAceptarCancelar(QWidget* parent) : QFrame(parent) {
    setObjectName("FrameBtnAceptarCancelar");
    colorFondo(this, QColor(ColorVentanaR, ColorVentanaG, ColorVentanaB));
    BtnAceptar = new TBotonModal("&Aceptar", 1, this);
    BtnAceptar->setObjectName("BtnAceptar");
    BtnAceptar->setDefault(true);
    BtnCancelar = new TBotonModal("&Cancelar", 2, this);
    BtnCancelar->setObjectName("BtnCancelar");
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(BtnAceptar);
    l->addWidget(BtnCancelar);
}

TFrameBtnAceptar::TFrameBtnAceptar(QWidget* parent) : QFrame(parent) {
    setObjectName("FrameBtnAceptar");
    colorFondo(this, QColor(ColorVentanaR, ColorVentanaG, ColorVentanaB));
    BtnAceptar = new TBotonModal("&Aceptar", 1, this);
    BtnAceptar->setObjectName("BtnAceptar");
    BtnAceptar->setDefault(true);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(BtnAceptar);
}

// This button has the same object name as the one in TFrameSalir, so a lookup by name in a window
// holding both should start from the frame.
TFrameBtnInforme::TFrameBtnInforme(QWidget* parent) : TFrameBase(parent, true) {
    setObjectName("FrameBtnInforme");
    SalirBtn = boton("SalirBtn", "Informe...", icono(QStyle::SP_FileDialogDetailedView));
}

TFrameActDes::TFrameActDes(QWidget* parent) : TFrameBase(parent, true) {
    setObjectName("FrameActDes");
    AplicarCambiosBtn =
        boton("AplicarCambiosBtn", "Guardar Cambios en Disco", icono(QStyle::SP_DialogSaveButton));
    DeshacerBtn = boton("DeshacerBtn", "Deshacer Cambios", icono(QStyle::SP_DialogResetButton));
}

TFrameNewActDes::TFrameNewActDes(QWidget* parent) : TFrameBase(parent, true) {
    setObjectName("FrameNewActDes");
    AplicarCambiosBtn =
        boton("AplicarCambiosBtn", "Guardar Cambios en Disco", icono(QStyle::SP_DialogSaveButton));
    DeshacerBtn = boton("DeshacerBtn", "Deshacer Cambios", icono(QStyle::SP_DialogResetButton));
    // Placed between the calls because the row fills from left to right: save and undo, the line,
    // then new.
    separador();
    NuevoBtn = boton("NuevoBtn", "Nuevo...", icono(QStyle::SP_FileIcon));
}

TFrameMasMenos::TFrameMasMenos(QWidget* parent) : TFrameBase(parent, false) {
    setObjectName("FrameMasMenos");
    // The null icon makes NuevoBotonRapido show the sign as text only.
    NuevoBtn = boton("NuevoBtn", QString::fromUtf8("Añadir Registro"), QIcon(), "+");
    SpeedButton1 = boton("SpeedButton1", "Eliminar Registro", QIcon(), QString::fromUtf8("−"));
}

TFrameMasModMenos::TFrameMasModMenos(QWidget* parent) : TFrameBase(parent, false) {
    setObjectName("FrameMasModMenos");
    NuevoBtn = boton("NuevoBtn", QString::fromUtf8("Añadir Registro"), QIcon(), "+");
    SpeedButton1 = boton("SpeedButton1", "Eliminar Registro", QIcon(), QString::fromUtf8("−"));
    SpeedButton2 = boton("SpeedButton2", "Modificar Registro", QIcon(), "...");
}

TFrameBtnBuscar::TFrameBtnBuscar(QWidget* parent) : TFrameBase(parent, true) {
    setObjectName("FrameBtnBuscar");
    BuscarBtn = boton("BuscarBtn", "Buscar...", icono(QStyle::SP_FileDialogContentsView));
}

TFrameMarcas::TFrameMarcas(QWidget* parent) : TFrameBase(parent, false) {
    setObjectName("FrameMarcas");
    MarcarBtn = boton(QString("MarcarBtn"), QString::fromUtf8("Marcar todas las líneas"), QIcon(),
                      QString::fromUtf8("✔"));
    InvertirBtn = boton("InvertirBtn", QString::fromUtf8("Invertir selección"), QIcon(),
                        QString::fromUtf8("⇄"));
    DesmarcarBtn = boton("DesmarcarBtn", QString::fromUtf8("Desmarcar todas las líneas"), QIcon(),
                         QString::fromUtf8("✘"));
}

TFrameBtnCalendario::TFrameBtnCalendario(QWidget* parent) : TFrameBase(parent, false) {
    setObjectName("FrameBtnCalendario");
    FFraCalendarioBtn = boton("FFraCalendarioBtn", "Calendario",
                              icono(QStyle::SP_FileDialogInfoView), "Calendario");
    // Picture to the right of the text.
    FFraCalendarioBtn->setLayoutDirection(Qt::RightToLeft);
}

TFrameVisas::TFrameVisas(QWidget* parent) : TFrameBase(parent, false) {
    setObjectName("FrameVisas");
    BtnGenerarFP = boton("BtnGenerarFP", QString::fromUtf8("Generar múltiples Formas de Pago"),
                         icono(QStyle::SP_FileDialogListView));
}

// Uses the object names of the save and undo strip for recalculating and deleting a line, so
// handlers must be matched to the frame, not just to the name.
TFrameCalculaElimina::TFrameCalculaElimina(QWidget* parent) : TFrameBase(parent, false) {
    setObjectName("FrameCalculaElimina");
    AplicarCambiosBtn = boton("AplicarCambiosBtn", "Recalcular", icono(QStyle::SP_BrowserReload));
    DeshacerBtn = boton("DeshacerBtn", "Eliminar Linea", icono(QStyle::SP_TrashIcon));
}

QPixmap LogoValmo(const QSize& tamano) {
    QPixmap pm(tamano);
    // A new pixmap's contents are undefined until filled; transparent lets the frame's colour show
    // behind the letters.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f("DejaVu Sans");
    f.setBold(true);
    // Six tenths of the height in whole pixels: a height of 50 gives letters of 30. The width
    // plays no part, so a narrow size can cut the word.
    f.setPixelSize(tamano.height() * 6 / 10);
    p.setFont(f);
    p.setPen(QColor(253, 145, 26));
    p.drawText(pm.rect(), Qt::AlignCenter, QString::fromUtf8("VALMO®"));
    return pm;
}

TFrameLogo::TFrameLogo(QWidget* parent) : QFrame(parent) {
    setObjectName("FrameLogo");
    colorFondo(this, QColor(ColorVentanaR, ColorVentanaG, ColorVentanaB));
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    // The label stretches the picture to its own size without keeping the proportions, so the
    // host's layout decides how the logo looks.
    Image1->setScaledContents(true);
    Image1->setPixmap(LogoValmo());
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Image1);
}

// Same picture and colour as the base; only the object name set by the base constructor is
// replaced.
TFrameLogoBasic::TFrameLogoBasic(QWidget* parent) : TFrameLogo(parent) {
    setObjectName("FrameLogoBasic");
}

} // namespace valmo
