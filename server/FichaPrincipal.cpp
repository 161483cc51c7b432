#include "server/FichaPrincipal.h"

#include "server/ConexionesServidor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace valmo::server {

TFichaPrincipal::TFichaPrincipal(ConexionesServidor& conexiones, std::function<void()> copia,
                                 QWidget* parent)
    : QMainWindow(parent), copia_(std::move(copia)) {
    setObjectName("FichaPrincipal");
    setWindowTitle("Servidor VALMO");

    auto* utilidades = menuBar()->addMenu("Utilidades");
    auto* mantenimiento = utilidades->addMenu("Mantenimiento BD");
    CrearCopiaSeguridad = mantenimiento->addAction("Crear Copia Seguridad...");
    RestaurarCopiaSeguridad = mantenimiento->addAction("Restaurar Copia Seguridad...");
    CambioBD = utilidades->addAction("Cambio BD...");
    connect(CrearCopiaSeguridad, &QAction::triggered, this, [this] {
        if (copia_) copia_();
    });

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    auto* panel = new QLabel("SERVIDOR VALMO", central);
    panel->setObjectName("Panel");
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameShape(QFrame::Panel);
    QFont f = panel->font();
    f.setBold(true);
    panel->setFont(f);
    v->addWidget(panel);
    auto* h = new QHBoxLayout;
    auto* etiqueta = new QLabel("Conexiones:", central);
    EtiquetaConexiones = new QLabel("0", central);
    EtiquetaConexiones->setObjectName("EtiquetaConexiones");
    h->addWidget(etiqueta);
    h->addWidget(EtiquetaConexiones);
    h->addStretch();
    v->addLayout(h);
    setCentralWidget(central);

    EtiquetaConexiones->setText(QString::number(conexiones.NumConexiones()));
    // Counts change on the sessions' threads; the label follows on the window's.
    connect(
        &conexiones, &ConexionesServidor::numConexionesCambiado, this,
        [this](int n) { EtiquetaConexiones->setText(QString::number(n)); }, Qt::QueuedConnection);
}

} // namespace valmo::server
