#pragma once
// Button frames: fixed rows of flat buttons that windows embed instead of laying out
// their own navigation, saving and closing buttons. A frame has no behaviour of its
// own; the host connects each button's clicked() to its own handler. The buttons of
// the two dialog frames carry a modal result and close their dialog with it.

#include <functional>

#include <QFrame>
#include <QPushButton>
#include <QToolButton>

class QLabel;
class QHBoxLayout;

namespace valmo {

// A push button with a modal result: when clicked inside a QDialog it closes the
// dialog with that result, after the host's own click handlers have returned (so a
// handler may call AnulaCierre to keep the dialog open, e.g. on invalid input). The
// closing runs in the same click, never from an event loop a handler opens (a message
// box), which would close the dialog before the handler could keep it open.
class TBotonModal : public QPushButton {
    Q_OBJECT
public:
    explicit TBotonModal(const QString& texto, int modalResult, QWidget* parent = nullptr);
    int ModalResult = 0;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void conectaCierre();
    void cierra();
    QMetaObject::Connection cierre_;
    bool conectando_ = false;
};

// Keeps the dialog holding `w` open after the current button click.
void AnulaCierre(QWidget* w);

// A flat speed button with its hint.
QToolButton* NuevoBotonRapido(QWidget* parent, const QString& nombre, const QString& hint,
                              const QIcon& icono = QIcon(), const QString& texto = QString());

class TFrameBase : public QFrame {
    Q_OBJECT
public:
    explicit TFrameBase(QWidget* parent, bool fondoBlanco);

protected:
    QToolButton* boton(const QString& nombre, const QString& hint, const QIcon& icono,
                       const QString& texto = QString());
    void separador();
    QHBoxLayout* fila;
};

class TFrameSalir : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameSalir(QWidget* parent = nullptr);
    QToolButton* SalirBtn;
};

class TFrameCursores : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameCursores(QWidget* parent = nullptr);
    QToolButton* PrimerBtn;
    QToolButton* AnteriorBtn;
    QToolButton* SiguienteBtn;
    QToolButton* UltimoBtn;

    // Drives a dataset's cursor: a pending edit is posted before moving, and trasMover
    // refreshes the window afterwards.
    template <class DataSet> void Enlaza(DataSet& ds, std::function<void()> trasMover) {
        auto mueve = [this, &ds, trasMover](QToolButton* boton, auto accion) {
            connect(boton, &QToolButton::clicked, this, [&ds, trasMover, accion] {
                ds.CheckBrowseMode();
                accion(ds);
                if (trasMover) trasMover();
            });
        };
        mueve(PrimerBtn, [](DataSet& d) { d.First(); });
        mueve(AnteriorBtn, [](DataSet& d) { d.Prior(); });
        mueve(SiguienteBtn, [](DataSet& d) { d.Next(); });
        mueve(UltimoBtn, [](DataSet& d) { d.Last(); });
    }
};

class TFrameBtnAceptarCancelar : public QFrame {
    Q_OBJECT
public:
    explicit TFrameBtnAceptarCancelar(QWidget* parent = nullptr);
    TBotonModal* BtnAceptar;  // "&Aceptar", default, result 1
    TBotonModal* BtnCancelar; // "&Cancelar", result 2
};

class TFrameBtnAceptar : public QFrame {
    Q_OBJECT
public:
    explicit TFrameBtnAceptar(QWidget* parent = nullptr);
    TBotonModal* BtnAceptar; // "&Aceptar", default, result 1
};

class TFrameBtnInforme : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameBtnInforme(QWidget* parent = nullptr);
    QToolButton* SalirBtn; // "Informe..."
};

class TFrameActDes : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameActDes(QWidget* parent = nullptr);
    QToolButton* AplicarCambiosBtn;
    QToolButton* DeshacerBtn;
};

class TFrameNewActDes : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameNewActDes(QWidget* parent = nullptr);
    QToolButton* AplicarCambiosBtn;
    QToolButton* DeshacerBtn;
    QToolButton* NuevoBtn;
};

class TFrameMasMenos : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameMasMenos(QWidget* parent = nullptr);
    QToolButton* NuevoBtn;
    QToolButton* SpeedButton1; // remove
};

class TFrameMasModMenos : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameMasModMenos(QWidget* parent = nullptr);
    QToolButton* NuevoBtn;
    QToolButton* SpeedButton1; // remove
    QToolButton* SpeedButton2; // modify
};

class TFrameBtnBuscar : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameBtnBuscar(QWidget* parent = nullptr);
    QToolButton* BuscarBtn;
};

class TFrameMarcas : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameMarcas(QWidget* parent = nullptr);
    QToolButton* MarcarBtn;
    QToolButton* InvertirBtn;
    QToolButton* DesmarcarBtn;
};

class TFrameBtnCalendario : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameBtnCalendario(QWidget* parent = nullptr);
    QToolButton* FFraCalendarioBtn;
};

class TFrameVisas : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameVisas(QWidget* parent = nullptr);
    QToolButton* BtnGenerarFP;
};

class TFrameCalculaElimina : public TFrameBase {
    Q_OBJECT
public:
    explicit TFrameCalculaElimina(QWidget* parent = nullptr);
    QToolButton* AplicarCambiosBtn; // "Recalcular"
    QToolButton* DeshacerBtn;       // "Eliminar Linea"
};

// The product logo, centred and filling the frame.
class TFrameLogo : public QFrame {
    Q_OBJECT
public:
    explicit TFrameLogo(QWidget* parent = nullptr);
    QLabel* Image1;
};

class TFrameLogoBasic : public TFrameLogo {
    Q_OBJECT
public:
    explicit TFrameLogoBasic(QWidget* parent = nullptr);
};

// The product logo picture, drawn once.
QPixmap LogoValmo(const QSize& tamano = QSize(240, 80));

// Window colour of dialogs and logo frames.
inline constexpr int ColorVentanaR = 217, ColorVentanaG = 232, ColorVentanaB = 255;

} // namespace valmo
