#pragma once
// The server's small status window: connection count and the maintenance menu.

#include "server/CopiaSeguridad.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QAction;

namespace valmo::server {

class ConexionesServidor;

// What the maintenance menu runs. A restore and a change of database cut every
// connection while they work.
struct AccionesMantenimiento {
    std::function<ResultadoCopia()> copia;
    std::function<ResultadoCopia(const QString& copia)> restaura;
    std::function<ResultadoCopia(const QString& ruta)> cambiaBaseDatos;
    QString carpetaCopias; // where the restore's file dialog opens
    QString carpetaDatos;  // where the change of database's file dialog opens
};

class TFichaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    TFichaPrincipal(ConexionesServidor& conexiones, AccionesMantenimiento acciones,
                    QWidget* parent = nullptr);

    QLabel* EtiquetaConexiones = nullptr;
    QAction* CrearCopiaSeguridad = nullptr;
    QAction* RestaurarCopiaSeguridad = nullptr;
    QAction* CambioBD = nullptr;

    // The dialogs the entries show (replaced in tests): a file to open (empty:
    // none chosen), a yes/no question, and the outcome.
    std::function<QString(const QString& titulo, const QString& carpeta, const QString& filtro)>
        PideFichero;
    std::function<bool(const QString& pregunta)> Confirma;
    std::function<void(bool hecho, const QString& texto)> Informa;

private:
    void informa(const ResultadoCopia& r, const QString& hecho);
    AccionesMantenimiento acciones_;
};

} // namespace valmo::server
