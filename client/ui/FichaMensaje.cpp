/*
 * Fills and runs one shared message box. The free MuestraMensaje goes to the single instance,
 * which sets icon, caption, text and buttons, then either hands itself to an installed responder
 * or runs modally, and returns the answer as an integer. The text is cleared on both paths, but
 * the caption stays, so a later call without one shows the previous title.
 */
#include "client/ui/FichaMensaje.h"

#include "client/ui/Frames.h"
#include "client/util/Avisos.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

namespace valmo {

namespace {
// A function-local static, built on first use, so a responder can be installed at any point of
// start-up. While it is empty, messages run modally.
TFichaMensaje::Respondedor& respondedor() {
    static TFichaMensaje::Respondedor r;
    return r;
}
// The QPointer turns null if the dialog is destroyed, so instancia() then builds a new one instead
// of returning a dangling pointer.
QPointer<TFichaMensaje>& unica() {
    static QPointer<TFichaMensaje> f;
    return f;
}

QStyle::StandardPixmap pixmapDeIcono(int icono) {
    switch (icono) {
    case IDI_ERROR:
        return QStyle::SP_MessageBoxCritical;
    case IDI_QUESTION:
        return QStyle::SP_MessageBoxQuestion;
    case IDI_WARNING:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}
} // namespace

TFichaMensaje::TFichaMensaje(QWidget* parent) : QDialog(parent) {
    setObjectName("FichaMensaje");
    setWindowTitle(QString::fromUtf8("VALMO®"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(403, 160);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(217, 232, 255));
    setPalette(pal);

    Imagen = new QLabel(this);
    Imagen->setObjectName("Imagen");
    Imagen->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    Mensaje = new QTextEdit(this);
    Mensaje->setObjectName("Mensaje");
    Mensaje->setReadOnly(true);
    Mensaje->setFrameShape(QFrame::NoFrame);
    Mensaje->setFocusPolicy(Qt::NoFocus);
    Mensaje->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Mensaje->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette mp = Mensaje->palette();
    mp.setColor(QPalette::Base, QColor(174, 206, 255));
    Mensaje->setPalette(mp);

    FrBotones = new TFrameBtnAceptarCancelar(this);
    FrBotones->setObjectName("FrBotones");
    FrBotones->BtnAceptar->setText("&Si");
    // The frame's buttons come with results 1 and 2; here they become 6 and 7, which the button
    // passes to done() and exec() returns.
    FrBotones->BtnAceptar->ModalResult = mrYes;
    // The frame's constructor makes this button the default; both flags are cleared so that Enter
    // does not answer Si by default.
    FrBotones->BtnAceptar->setDefault(false);
    FrBotones->BtnAceptar->setAutoDefault(false);
    FrBotones->BtnCancelar->setText("&No");
    FrBotones->BtnCancelar->ModalResult = mrNo;

    FrBoton = new TFrameBtnAceptar(this);
    FrBoton->setObjectName("FrBoton");

    auto* arriba = new QHBoxLayout;
    arriba->addWidget(Imagen);
    arriba->addWidget(Mensaje, 1);
    auto* abajo = new QHBoxLayout;
    abajo->addStretch();
    abajo->addWidget(FrBotones);
    abajo->addWidget(FrBoton);
    abajo->addStretch();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 8, 8, 6);
    l->addLayout(arriba, 1);
    l->addLayout(abajo);

    // Both button frames share one row, and a hidden one takes no space, so the stretches centre
    // whichever is visible.
    FrBotones->hide();
}

// The box has no parent, so no other window deletes it along with itself. A box constructed
// directly does not become the shared instance.
TFichaMensaje* TFichaMensaje::instancia() {
    if (!unica()) unica() = new TFichaMensaje;
    return unica();
}

void TFichaMensaje::setRespondedor(Respondedor r) {
    respondedor() = std::move(r);
}
bool TFichaMensaje::hayRespondedor() {
    return bool(respondedor());
}

// An empty text document still holds one block, which would read as one blank line; that case
// gives an empty list. The blank line put before short messages does count: "Hola" gives "" and
// "Hola".
QStringList TFichaMensaje::Lineas() const {
    QStringList l;
    for (QTextBlock b = Mensaje->document()->begin(); b.isValid(); b = b.next())
        l << b.text();
    if (l.size() == 1 && l.front().isEmpty() && Mensaje->document()->isEmpty()) l.clear();
    return l;
}

int TFichaMensaje::MuestraMensaje(const QString& texto, const QString& caption, int icono) {
    const int lado = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    Imagen->setPixmap(style()->standardIcon(pixmapDeIcono(icono), nullptr, this).pixmap(lado));
    Imagen->setFixedSize(lado, lado);
    if (!caption.isEmpty()) setWindowTitle(caption);

    // A memo splits on CR, LF or CR LF and drops one trailing line break.
    QString t = texto;
    // CR LF must be replaced first, or each pair would become two breaks. "a\r\nb\r" becomes
    // "a\nb\n", splits into "a", "b" and "", and loses the last piece.
    t.replace("\r\n", "\n").replace('\r', '\n');
    QStringList lineas = t.split('\n');
    if (t.endsWith('\n')) lineas.removeLast();
    // Short messages stand near the middle of the box.
    if (lineas.size() <= 2) lineas.prepend(QString());
    Mensaje->setPlainText(lineas.join('\n'));
    QTextCursor c(Mensaje->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setAlignment(Qt::AlignHCenter);
    // Must follow setPlainText, which rebuilds the blocks. Merging changes the alignment alone.
    c.mergeBlockFormat(f);

    const bool pregunta = icono == IDI_QUESTION;
    FrBotones->setVisible(pregunta);
    FrBoton->setVisible(!pregunta);
    if (!pregunta) FrBoton->BtnAceptar->setDefault(true);

    if (respondedor()) {
        // The responder gets the text as the caller passed it, not the normalised lines. This path
        // skips exec(), so the clearing that done() would do happens here.
        const int r = respondedor()(*this, texto, caption, icono);
        limpia();
        return r;
    }
    // Over the window that raised it; the screen's middle when there is none.
    QWidget* sobre = QApplication::activeModalWidget();
    // When this box is itself the active modal widget, the active window is tried instead, so the
    // box is not centred on itself. For a window centred at (800, 500), the 403 by 160 box, whose
    // own centre is (201, 79), moves to (599, 421).
    if (!sobre || sobre == this) sobre = QApplication::activeWindow();
    if (sobre == this) sobre = nullptr;
    if (sobre && sobre->isVisible())
        move(sobre->frameGeometry().center() - rect().center());
    else if (auto* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    return exec();
}

void TFichaMensaje::limpia() {
    Mensaje->clear();
}

// The buttons and reject() both end here. Clearing comes after the base call, so handlers of the
// finished signal can still read the text.
void TFichaMensaje::done(int r) {
    QDialog::done(r);
    limpia();
}

// Closing from the system menu (or Esc) answers 2, as the platform's cancel result.
void TFichaMensaje::reject() {
    done(mrCancel);
}

int MuestraMensaje(const QString& texto, const QString& caption, int icono) {
    return TFichaMensaje::instancia()->MuestraMensaje(texto, caption, icono);
}

// The box's answer is dropped, so a helper cannot learn through this route which button was
// pressed. Its strings are read as UTF-8.
void InstalaMensajeroAvisos() {
    util::EstableceMensajero([](const std::string& texto, const std::string& titulo, int icono) {
        MuestraMensaje(QString::fromStdString(texto), QString::fromStdString(titulo), icono);
    });
}

} // namespace valmo
