#pragma once
// The launcher's only window: hands this desktop to the support staff by starting x11vnc
// with a reverse connection to the address they give, and takes it back.

#include "support/ConfiguracionSoporte.h"

#include <QDialog>
#include <QProcess>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace valmo::soporte {

class TFichaAsistenciaRemota : public QDialog {
    Q_OBJECT
public:
    explicit TFichaAsistenciaRemota(ConfiguracionSoporte cfg, QWidget* parent = nullptr);
    ~TFichaAsistenciaRemota() override;

    // Shows a message to the user; replaced by tests. Defaults to a plain message box.
    std::function<void(const QString&)> muestraMensaje;

    void ConectarBtnClick();
    void DesconectarBtnClick();
    void CerrarBtnClick();
    void LIPClick();

    QLineEdit* EDireccion = nullptr;
    QLabel* LConexion = nullptr;
    QPushButton* ConectarBtn = nullptr;
    QPushButton* DesconectarBtn = nullptr;
    QPushButton* CerrarBtn = nullptr;

    // The x11vnc this window started and that is still running (0 when none).
    qint64 pidServidor() const;
    bool conectado() const { return conectado_; }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void AnadeEstado(const QString& linea);
    void LeeSalida();
    void ServidorTerminado();
    void DetieneServidor();

    ConfiguracionSoporte cfg_;
    QLabel* LIP_ = nullptr;
    QProcess* servidor_ = nullptr;
    QByteArray pendiente_;
    bool conectado_ = false;
    bool desconectando_ = false;
};

} // namespace valmo::soporte
