#pragma once
// The server's small status window: connection count and the maintenance menu.

#include <QMainWindow>

#include <functional>

class QLabel;
class QAction;

namespace valmo::server {

class ConexionesServidor;

class TFichaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    TFichaPrincipal(ConexionesServidor& conexiones, std::function<void()> copia,
                    QWidget* parent = nullptr);

    QLabel* EtiquetaConexiones = nullptr;
    QAction* CrearCopiaSeguridad = nullptr;
    QAction* RestaurarCopiaSeguridad = nullptr;
    QAction* CambioBD = nullptr;

private:
    std::function<void()> copia_;
};

} // namespace valmo::server
