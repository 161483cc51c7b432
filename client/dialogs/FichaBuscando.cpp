/*
 * Shows a search notice whose twelve-spoke indicator turns while the dialog is visible. Showing
 * and hiding the dialog start and stop a timer; its ticks advance paso_ and request a repaint, and
 * paintEvent derives the spokes' opacity from paso_. The label and progress bar are left for the
 * caller to update through the public pointers.
 */
#include "client/dialogs/FichaBuscando.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace valmo {

TAnimacion::TAnimacion(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(32, 32);
    // Twelve steps of 100 ms make one turn in 1.2 seconds.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] {
        paso_ = (paso_ + 1) % 12;
        update();
    });
}

bool TAnimacion::Active() const {
    return timer_->isActive();
}

void TAnimacion::SetActive(bool on) {
    if (on)
        timer_->start();
    else
        timer_->stop();
}

void TAnimacion::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c = palette().color(QPalette::WindowText);
        // Spoke paso_ is the faintest and the one just before it is opaque. With paso_ = 3, spoke
        // 3 gets 1/12 and spoke 2 gets 12/12. Adding 12 keeps the remainder from going negative.
        c.setAlphaF(((i + 12 - paso_) % 12 + 1) / 12.0);
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
        const double a = i * M_PI / 6;
        p.drawLine(QPointF(7 * std::cos(a), 7 * std::sin(a)),
                   QPointF(13 * std::cos(a), 13 * std::sin(a)));
    }
}

TFichaBuscando::TFichaBuscando(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FichaBuscando"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* root = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    Animacion = new TAnimacion(this);
    Texto = new QLabel(QStringLiteral("Buscando..."), this);
    fila->addWidget(Animacion);
    fila->addWidget(Texto, 1);
    root->addLayout(fila);
    LBusqueda = new QLabel(this);
    Progreso = new QProgressBar(this);
    root->addWidget(LBusqueda);
    root->addWidget(Progreso);
    setMinimumWidth(300);
}

void TFichaBuscando::showEvent(QShowEvent* e) {
    Animacion->SetActive(true);
    QDialog::showEvent(e);
}

void TFichaBuscando::hideEvent(QHideEvent* e) {
    Animacion->SetActive(false);
    QDialog::hideEvent(e);
}

} // namespace valmo
