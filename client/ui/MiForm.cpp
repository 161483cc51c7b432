/*
 * Gives a window its Esc shortcut and spreads its minimising and restoring to the whole
 * application. ComportamientoMiForm watches the window through an event filter and calls
 * MinimizaAplicacion or RestauraAplicacion, which share the enCurso flag. TMiForm installs that
 * helper on itself and owns it as a child object.
 */
#include "client/ui/MiForm.h"

#include "client/ui/FichaMensaje.h"

#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QWindowStateChangeEvent>

namespace valmo {

namespace {
bool enCurso = false; // one minimise/restore spreads to the others only once
}

void MinimizaAplicacion() {
    // Minimising another window raises a state change there too, and a filter installed on it
    // calls back here; the flag makes that nested call return at once.
    if (enCurso) return;
    enCurso = true;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized()) w->showMinimized();
    enCurso = false;
}

void RestauraAplicacion() {
    if (enCurso) return;
    enCurso = true;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isMinimized()) w->showNormal();
    enCurso = false;
}

ComportamientoMiForm::ComportamientoMiForm(QWidget* ventana, bool cerrarConEsc)
    : QObject(ventana), ventana_(ventana) {
    ventana->installEventFilter(this);
    esc_ = new QShortcut(QKeySequence(Qt::Key_Escape), ventana);
    esc_->setContext(Qt::WindowShortcut);
    connect(esc_, &QShortcut::activated, ventana, [ventana] { ventana->close(); });
    esc_->setEnabled(cerrarConEsc);
}

void ComportamientoMiForm::setCerrarConEsc(bool si) {
    esc_->setEnabled(si);
}

bool ComportamientoMiForm::eventFilter(QObject* o, QEvent* e) {
    if (o == ventana_ && e->type() == QEvent::WindowStateChange) {
        auto* ev = static_cast<QWindowStateChangeEvent*>(e);
        // The window already holds its new state here and the event carries the old one, so going
        // from normal to maximised spreads nothing.
        const bool ahora = ventana_->windowState() & Qt::WindowMinimized;
        const bool antes = ev->oldState() & Qt::WindowMinimized;
        if (ahora && !antes)
            MinimizaAplicacion();
        else if (!ahora && antes)
            RestauraAplicacion();
    }
    return false; // the window's own handling follows
}

TMiForm::TMiForm(QWidget* parent) : QDialog(parent) {
    comportamiento_ = new ComportamientoMiForm(this, true);
}

void TMiForm::setKeyPreview(bool si) {
    comportamiento_->setCerrarConEsc(si);
}

void TMiForm::reject() {
    // QDialog's close handling passes through reject, so Esc ends with mrCancel too.
    done(mrCancel);
}

} // namespace valmo
