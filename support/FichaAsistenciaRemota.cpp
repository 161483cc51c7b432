/*
 * Runs one x11vnc process at a time behind a small dialog. ConectarBtnClick checks the address,
 * finds the program and starts it; from then on the process reports back through two signals,
 * output going to LeeSalida and its end to ServidorTerminado. Both share conectado_, set once the
 * output shows the connection made, and desconectando_, which marks an end the user asked for so
 * that it is not reported twice. DetieneServidor is the common way to stop it, used by the
 * Desconectar button and the destructor.
 */
#include "support/FichaAsistenciaRemota.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <csignal>
#include <sys/prctl.h>

namespace valmo::soporte {

namespace {

const char* const kDebeEscribirIP = "Debe escribir la IP que le proporcione el Dto. Técnico.";

QPixmap Dibujo() {
    QPixmap p(100, 100);
    // A new QPixmap holds undefined pixels; without this fill the corners would show rubbish.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(30, 60, 120), 3));
    g.setBrush(QColor(200, 220, 245));
    g.drawRoundedRect(10, 14, 80, 54, 6, 6); // screen
    g.drawLine(50, 68, 50, 82);
    g.drawLine(32, 84, 68, 84);
    g.setBrush(QColor(30, 60, 120));
    g.drawEllipse(QPointF(50, 41), 9, 9); // the technician on the other side
    return p;
}

} // namespace

TFichaAsistenciaRemota::TFichaAsistenciaRemota(ConfiguracionSoporte cfg, QWidget* parent)
    : QDialog(parent), cfg_(std::move(cfg)) {
    setWindowTitle("VALMO. Asistencia Remota");
    muestraMensaje = [this](const QString& texto) {
        QMessageBox caja(QMessageBox::NoIcon, QApplication::applicationDisplayName(), texto,
                         QMessageBox::Ok, this);
        caja.exec();
    };

    auto* imagen = new QLabel;
    imagen->setPixmap(Dibujo());
    imagen->setFixedSize(100, 100);

    auto* explicacion = new QLabel(
        QString("Un técnico de VALMO puede prestarle asistencia de forma remota.\n\n"
                "Solicite al servicio técnico, por teléfono o por correo electrónico (%1), "
                "una dirección de conexión y escríbala a continuación.\n\n"
                "Una vez conectado, el técnico podrá manejar su ordenador a distancia, "
                "siempre bajo su control y a su vista.")
            .arg(cfg_.correo));
    explicacion->setWordWrap(true);
    explicacion->setMinimumWidth(300);

    LIP_ = new QLabel("IP:");
    // QLabel has no clicked signal, so eventFilter turns a mouse release on it into LIPClick.
    LIP_->installEventFilter(this);
    EDireccion = new QLineEdit;
    EDireccion->setToolTip("Debe solicitarla al servicio técnico ");
    ConectarBtn = new QPushButton("Conectar");
    DesconectarBtn = new QPushButton("Desconectar");
    CerrarBtn = new QPushButton("Cerrar");
    for (auto* b : {ConectarBtn, DesconectarBtn, CerrarBtn}) {
        // Buttons in a QDialog are autoDefault at first: Return in the address field would press
        // one of them besides emitting returnPressed.
        b->setAutoDefault(false); // Enter belongs to the address field
        b->setDefault(false);
    }

    auto* estado = new QGroupBox(" Estado ");
    LConexion = new QLabel;
    LConexion->setWordWrap(true);
    LConexion->setMinimumHeight(64);
    LConexion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(estado))->addWidget(LConexion);

    auto* arriba = new QHBoxLayout;
    arriba->addWidget(imagen, 0, Qt::AlignTop);
    arriba->addWidget(explicacion, 1);
    auto* linea = new QHBoxLayout;
    linea->addWidget(LIP_);
    linea->addWidget(EDireccion, 1);
    linea->addWidget(ConectarBtn);
    linea->addWidget(DesconectarBtn);
    auto* abajo = new QHBoxLayout;
    abajo->addStretch(1);
    abajo->addWidget(CerrarBtn);
    auto* todo = new QVBoxLayout(this);
    todo->addLayout(arriba);
    todo->addLayout(linea);
    todo->addWidget(estado);
    todo->addLayout(abajo);
    // The window keeps to its size hint: the user cannot resize it, and it grows when the status
    // text needs more lines.
    todo->setSizeConstraint(QLayout::SetFixedSize);

    connect(ConectarBtn, &QPushButton::clicked, this, &TFichaAsistenciaRemota::ConectarBtnClick);
    connect(EDireccion, &QLineEdit::returnPressed, this, &TFichaAsistenciaRemota::ConectarBtnClick);
    connect(DesconectarBtn, &QPushButton::clicked, this,
            &TFichaAsistenciaRemota::DesconectarBtnClick);
    connect(CerrarBtn, &QPushButton::clicked, this, &TFichaAsistenciaRemota::CerrarBtnClick);
}

// Can block for up to five seconds: 3000 ms after terminate and 2000 ms more after kill.
TFichaAsistenciaRemota::~TFichaAsistenciaRemota() {
    // Closing the launcher takes the desktop back: no session outlives its window.
    DetieneServidor();
}

void TFichaAsistenciaRemota::showEvent(QShowEvent* e) {
    LConexion->clear();
    // rect().center() is the distance from the window's corner to its middle. On a free area of
    // 1920x1080 at the origin a 500x400 window goes to 959-249 = 710 and 539-199 = 340.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(e);
}

bool TFichaAsistenciaRemota::eventFilter(QObject* o, QEvent* e) {
    if (o == LIP_ && e->type() == QEvent::MouseButtonRelease) LIPClick();
    return QDialog::eventFilter(o, e);
}

void TFichaAsistenciaRemota::AnadeEstado(const QString& linea) {
    const QString actual = LConexion->text();
    LConexion->setText(actual.isEmpty() ? linea : actual + "\n" + linea);
}

void TFichaAsistenciaRemota::LIPClick() {
    // Only a connection that exists is reported.
    if (conectado_) AnadeEstado("- Conexión establecida con éxito");
}

// The 0 covers both no process object and one that has already ended; the rest of the class tests
// for it to know whether a session is running.
qint64 TFichaAsistenciaRemota::pidServidor() const {
    return servidor_ && servidor_->state() != QProcess::NotRunning ? servidor_->processId() : 0;
}

void TFichaAsistenciaRemota::ConectarBtnClick() {
    if (pidServidor() != 0) return; // one session at a time
    const QString direccion = DireccionValida(EDireccion->text());
    if (direccion.isEmpty()) {
        muestraMensaje(kDebeEscribirIP);
        return;
    }
    const ProgramaEncontrado programa = BuscaX11vnc(cfg_);
    if (programa.error == 2) {
        muestraMensaje("Error 2: Archivo no encontrado. Asegúrese de tener la carpeta VNC dentro "
                       "de la carpeta VALMO.");
        return;
    }
    if (programa.error == 3) {
        muestraMensaje("Error 3: Ruta no encontrada. Asegúrese de tener la carpeta VNC dentro de "
                       "la carpeta VALMO.");
        return;
    }

    // Only a reverse connection to the support address: no listening port (-rfbport 0, no
    // IPv6 listener), one session (-once), exits when the connection fails, no rc file, no
    // external commands and no remote control of this x11vnc.
    QStringList args;
    const QString display = cfg_.display.isEmpty() ? qEnvironmentVariable("DISPLAY") : cfg_.display;
    if (!display.isEmpty()) args << "-display" << display;
    args << "-connect_or_exit" << direccion << "-rfbport"
         << "0"
         << "-no6"
         << "-once"
         << "-nopw"
         << "-norc"
         << "-nocmds"
         << "-noremote";

    // The guard at the top leaves only a null or finished process here. Deleting it also drops its
    // signal connections.
    delete servidor_;
    servidor_ = new QProcess(this);
    // LeeSalida then sees the connection line whichever of the two output streams carries it.
    servidor_->setProcessChannelMode(QProcess::MergedChannels);
    conectado_ = false;
    // DetieneServidor leaves this flag set. Unless it is cleared here, the next session's end
    // would go unreported and Cerrar would stay disabled.
    desconectando_ = false;
    pendiente_.clear();
    // Connected before start, so that neither early output nor a quick end is lost.
    connect(servidor_, &QProcess::readyRead, this, &TFichaAsistenciaRemota::LeeSalida);
    connect(servidor_, &QProcess::finished, this, &TFichaAsistenciaRemota::ServidorTerminado);
    // Should this launcher die without a chance to clean up, x11vnc goes with it.
    servidor_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    servidor_->start(programa.ruta, args);
    if (!servidor_->waitForStarted(5000)) {
        // A program that exists but cannot run: no message, as for the other start codes.
        servidor_->deleteLater();
        servidor_ = nullptr;
        return;
    }
    LConexion->setText("- Se está intentando establecer la comunicación.\n"
                       "- Por favor, espere unos instantes...");
    CerrarBtn->setEnabled(false);
}

void TFichaAsistenciaRemota::LeeSalida() {
    if (!servidor_) return;
    // Output arrives in arbitrary pieces: "reverse_connect: equipo O" stays in pendiente_ until
    // "K" and a newline complete the line and it can match.
    pendiente_ += servidor_->readAll();
    static const QRegularExpression conectada(R"(reverse_connect: \S+ OK\s*$)");
    qsizetype fin;
    while ((fin = pendiente_.indexOf('\n')) >= 0) {
        // Decoded only once the line is whole, so a multi-byte character cut between two reads is
        // not damaged.
        const QString linea = QString::fromLocal8Bit(pendiente_.left(fin));
        pendiente_.remove(0, fin + 1);
        if (!conectado_ && conectada.match(linea).hasMatch()) {
            conectado_ = true;
            AnadeEstado("- Conexión establecida con éxito");
        }
    }
}

void TFichaAsistenciaRemota::ServidorTerminado() {
    // The connection line may still be unread when the process ends; skipping this would report a
    // short session as one never established.
    LeeSalida();
    if (desconectando_) return; // Desconectar reports it
    AnadeEstado(conectado_ ? "- Desconexión realizada con éxito"
                           : "- No se ha podido establecer la comunicación.");
    conectado_ = false;
    CerrarBtn->setEnabled(true);
}

void TFichaAsistenciaRemota::DetieneServidor() {
    if (!servidor_ || servidor_->state() == QProcess::NotRunning) return;
    // Set before terminate, since waitForFinished can run ServidorTerminado from inside this
    // method.
    desconectando_ = true;
    servidor_->terminate(); // x11vnc restores the keyboard and leaves on SIGTERM
    if (!servidor_->waitForFinished(3000)) {
        servidor_->kill();
        servidor_->waitForFinished(2000);
    }
}

void TFichaAsistenciaRemota::DesconectarBtnClick() {
    LConexion->setText("- Desconectando de la conexión remota...");
    // Painted at once, because DetieneServidor then blocks the event loop.
    LConexion->repaint();
    // Taken before the stop; afterwards a session just ended and none at all look the same.
    const bool habia = pidServidor() != 0;
    DetieneServidor();
    if (!habia)
        AnadeEstado("- No hay ninguna conexión remota activa.");
    else if (pidServidor() == 0)
        AnadeEstado("- Desconexión realizada con éxito");
    else
        AnadeEstado("- No se ha podido detener la conexión remota.");
    conectado_ = pidServidor() != 0 && conectado_;
    CerrarBtn->setEnabled(pidServidor() == 0);
}

void TFichaAsistenciaRemota::CerrarBtnClick() {
    // Closing the dialog emits finished, which main turns into the end of the program.
    close();
}

} // namespace valmo::soporte
