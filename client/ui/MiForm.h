#pragma once
// The base window of the client: Esc closes it whichever control has the focus, and
// minimising or restoring it minimises or restores the whole application.

#include <QDialog>
#include <QObject>

class QShortcut;

namespace valmo {

// The two behaviours as an installable helper, for windows that cannot derive from
// TMiForm (the main window is a QMainWindow).
class ComportamientoMiForm : public QObject {
    Q_OBJECT
public:
    // Installs itself on `ventana`; `cerrarConEsc` adds the Esc key preview.
    ComportamientoMiForm(QWidget* ventana, bool cerrarConEsc);
    void setCerrarConEsc(bool si);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* ventana_;
    QShortcut* esc_;
};

// Minimises (or restores) every visible top-level window of the application.
void MinimizaAplicacion();
void RestauraAplicacion();

class TMiForm : public QDialog {
    Q_OBJECT
public:
    explicit TMiForm(QWidget* parent = nullptr);

    // Key preview: on (the default), Esc closes the window from any control.
    void setKeyPreview(bool si);

protected:
    // Closing a modal window without a result answers mrCancel (2).
    void reject() override;

private:
    ComportamientoMiForm* comportamiento_;
};

} // namespace valmo
