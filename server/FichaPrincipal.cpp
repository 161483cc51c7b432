/*
 * Builds the server's status window and wires its three maintenance entries to the functions
 * passed in as AccionesMantenimiento. A click asks for a file and a confirmation where the entry
 * needs them, runs the action under a wait cursor and reports the ResultadoCopia through informa.
 * Dialogs go through replaceable std::function members, so the same path can run without a user.
 * The connection count arrives by a queued signal from ConexionesServidor.
 */
#include "server/FichaPrincipal.h"

#include "server/ConexionesServidor.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

namespace valmo::server {

TFichaPrincipal::TFichaPrincipal(ConexionesServidor& conexiones, AccionesMantenimiento acciones,
                                 QWidget* parent)
    : QMainWindow(parent), acciones_(std::move(acciones)) {
    // The default dialogs are set here, but the menu handlers look these members up at each click,
    // so a replacement assigned after construction takes effect.
    PideFichero = [this](const QString& titulo, const QString& carpeta, const QString& filtro) {
        return QFileDialog::getOpenFileName(this, titulo, carpeta, filtro);
    };
    // Any answer but Yes, closing the box included, counts as a refusal.
    Confirma = [this](const QString& pregunta) {
        return QMessageBox::question(this, "Servidor VALMO", pregunta) == QMessageBox::Yes;
    };
    Informa = [this](bool hecho, const QString& texto) {
        if (hecho)
            QMessageBox::information(this, "Servidor VALMO", texto);
        else
            QMessageBox::warning(this, "Servidor VALMO", texto);
    };
    setObjectName("FichaPrincipal");
    setWindowTitle("Servidor VALMO");

    auto* utilidades = menuBar()->addMenu("Utilidades");
    auto* mantenimiento = utilidades->addMenu("Mantenimiento BD");
    CrearCopiaSeguridad = mantenimiento->addAction("Crear Copia Seguridad...");
    RestaurarCopiaSeguridad = mantenimiento->addAction("Restaurar Copia Seguridad...");
    CambioBD = utilidades->addAction("Cambio BD...");
    // An entry whose function was left empty does nothing when clicked; calling an empty
    // std::function would throw std::bad_function_call.
    connect(CrearCopiaSeguridad, &QAction::triggered, this, [this] {
        if (!acciones_.copia) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ResultadoCopia r = acciones_.copia();
        // The cursor is restored before the outcome is shown, so the message box does not appear
        // under the wait cursor.
        QApplication::restoreOverrideCursor();
        informa(r, "Copia de seguridad realizada en " + r.fichero);
    });
    // Both a cancelled file dialog and a refused confirmation return before the action is called,
    // so nothing has changed by then.
    connect(RestaurarCopiaSeguridad, &QAction::triggered, this, [this] {
        if (!acciones_.restaura) return;
        const QString copia = PideFichero("Restaurar Copia Seguridad", acciones_.carpetaCopias,
                                          "Copias de seguridad (*.fbk)");
        if (copia.isEmpty()) return;
        if (!Confirma("Se cerrarán las conexiones de todos los clientes y la base de datos "
                      "se sustituirá por la copia " +
                      copia + ". La base de datos actual se guardará junto a ella. ¿Continuar?"))
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ResultadoCopia r = acciones_.restaura(copia);
        QApplication::restoreOverrideCursor();
        // Here fichero names the saved former database, not the copy that was chosen.
        informa(r, "Copia restaurada. La base de datos anterior se ha guardado en " + r.fichero);
    });
    connect(CambioBD, &QAction::triggered, this, [this] {
        if (!acciones_.cambiaBaseDatos) return;
        const QString ruta =
            PideFichero("Cambio BD", acciones_.carpetaDatos, "Bases de datos (*.fdb *.FDB)");
        if (ruta.isEmpty()) return;
        if (!Confirma("Se cerrarán las conexiones de todos los clientes y el servidor pasará "
                      "a usar la base de datos " +
                      ruta + ". ¿Continuar?"))
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ResultadoCopia r = acciones_.cambiaBaseDatos(ruta);
        QApplication::restoreOverrideCursor();
        // For this entry fichero is the database now in use. The text is built even when the
        // action failed; informa then drops it in favour of r.error.
        informa(r, "El servidor usa ahora la base de datos " + r.fichero);
    });

    // Qt parents own all these widgets, so none is deleted by hand; the row layout h gets its
    // parent when addLayout takes it.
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

    // The signal brings only later changes, so the count at opening is read directly.
    EtiquetaConexiones->setText(QString::number(conexiones.NumConexiones()));
    // Counts change on the sessions' threads; the label follows on the window's.
    connect(
        &conexiones, &ConexionesServidor::numConexionesCambiado, this,
        [this](int n) { EtiquetaConexiones->setText(QString::number(n)); }, Qt::QueuedConnection);
}

// Chooses the text by r.hecha: the caller's success sentence or the error the action left. The
// flag also decides between the information and the warning box in the default Informa.
void TFichaPrincipal::informa(const ResultadoCopia& r, const QString& hecho) {
    Informa(r.hecha, r.hecha ? hecho : r.error);
}

} // namespace valmo::server
