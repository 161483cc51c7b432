#pragma once
// The one message box of the client: every message, warning and yes/no question
// reaches the user through MuestraMensaje.

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QTextEdit;

namespace valmo {

class TFrameBtnAceptarCancelar;
class TFrameBtnAceptar;

// Standard system icon identifiers, as callers pass them.
enum : int {
    IDI_ERROR = 32513,
    IDI_QUESTION = 32514,
    IDI_WARNING = 32515,
    IDI_INFORMATION = 32516,
};

// Modal results of the client's dialogs.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

class TFichaMensaje : public QDialog {
    Q_OBJECT
public:
    explicit TFichaMensaje(QWidget* parent = nullptr);

    // Shows the text modally; result 6 (Si), 7 (No), 1 (Aceptar) or 2 (closed).
    int MuestraMensaje(const QString& texto, const QString& caption, int icono);

    QLabel* Imagen;
    QTextEdit* Mensaje;
    TFrameBtnAceptarCancelar* FrBotones;
    TFrameBtnAceptar* FrBoton;

    // Lines currently in the box, as the user sees them (for tests and screenshots).
    QStringList Lineas() const;

    // Headless runs and tests: when set, it is called with the box filled and
    // visible-state prepared instead of running the box modally, and its answer is
    // the result. The box is cleared afterwards as if the user had closed it.
    using Respondedor = std::function<int(TFichaMensaje& ficha, const QString& texto,
                                          const QString& caption, int icono)>;
    static void setRespondedor(Respondedor r);
    static bool hayRespondedor();

    // The single instance, made on first use when start-up has not made it yet.
    static TFichaMensaje* instancia();

protected:
    void done(int r) override;
    void reject() override;

private:
    void limpia();
};

// Shorthand for TFichaMensaje::instancia()->MuestraMensaje(...).
int MuestraMensaje(const QString& texto, const QString& caption = QString(),
                   int icono = IDI_INFORMATION);

// The text and date helpers (fixed-width fields, dates) tell the user through this box:
// their message, their caption (empty: the box's current one) and their icon.
void InstalaMensajeroAvisos();

} // namespace valmo
