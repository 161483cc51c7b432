/*
 * Gives the administration dialogs their shape: each keeps its input widgets as public pointers
 * and most of its handlers as public methods, so other code can fill the fields and call a handler
 * without a click. Four are plain QDialogs; the company administration window builds on TMiForm.
 */
#pragma once
// Users, permissions and administration: the permission dialog, the users window, the
// system administration window, the chart-type dialog and the password change.

#include "client/ui/MiForm.h"

#include <QDialog>
#include <array>
#include <cstdint>

// The classes hold only pointers to these types, so forward declarations are enough; code that
// uses the widgets has to include their headers.
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QPushButton;
class QRadioButton;

namespace valmo {

class TFrameCursores;
class TFrameMasMenos;
class TFrameSalir;
class TFrameActDes;
class TFrameBtnAceptarCancelar;

class TFichaPermisos : public QDialog {
    Q_OBJECT
public:
    explicit TFichaPermisos(std::int64_t mascara, QWidget* parent = nullptr);
    // Value-initialised: the 29 entries are null until they are filled.
    std::array<QCheckBox*, 29> Casillas{};
    std::int64_t Mascara;
    void CalculaMascara();

private:
    bool cargando_ = false;
};

class TFichaSeguridad : public QDialog {
    Q_OBJECT
public:
    explicit TFichaSeguridad(QWidget* parent = nullptr);
    // Pointers without an initialiser hold no valid value until the constructor assigns them.
    QLineEdit* EEmpresa;
    QLineEdit* EUsuario;
    QLineEdit* EAntigua;
    QLineEdit* ENueva;
    QLineEdit* ERepetir;
    TFrameBtnAceptarCancelar* Botones;
    void FormShow();
    void AceptarClick();

protected:
    // Qt also sends a show event when a minimised window comes back, so work done here can run
    // more than once.
    void showEvent(QShowEvent* e) override;
};

class TFichaUsuario : public QDialog {
    Q_OBJECT
public:
    explicit TFichaUsuario(QWidget* parent = nullptr);
    QLineEdit* EIdUsuario;
    QLineEdit* ENombre;
    QLineEdit* EClave;
    QLineEdit* ENivel1;
    QLineEdit* ENivel2;
    QLineEdit* ENivel3;
    QPushButton* PermisosBtn;
    QTableWidget* Rejilla;
    TFrameCursores* FrameCursores1;
    TFrameMasMenos* FrameMasMenos1;
    TFrameSalir* FrameSalir1;

    void NuevoBtnClick();
    void BorrarBtnClick();
    void PermisosBtnClick();
    void SalirBtnClick();
    // Reads the current row into the fields.
    void MuestraFila();
    // The password field was left: stores the scramble of a changed text.
    void ClaveExit();
    void NivelExit(QLineEdit* e, const char* campo);
    void NombreExit();

protected:
    // Returning true swallows the event, so the watched widget would no longer receive it.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void refresca();
    QString claveAlEntrar_;
};

class TFichaTipoPGC : public QDialog {
    Q_OBJECT
public:
    explicit TFichaTipoPGC(QWidget* parent = nullptr);
    QRadioButton* General;
    QRadioButton* Promotoras;
    QChar Tipo() const;
};

class TFichaAdministrador : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaAdministrador(QWidget* parent = nullptr);
    QTableWidget* Rejilla;
    QLineEdit* ECodigo;
    QLineEdit* ENombre;
    QLineEdit* ECIF;
    QLineEdit* EFechaAlta;
    TFrameActDes* FrameActDes1;
    TFrameCursores* FrameCursores1;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void NuevaEmpresaClick();
    void EliminarEmpresaClick();
    void UsuariosClick();
    void EmpresaClick(int pagina);
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void MuestraFila();

protected:
    void showEvent(QShowEvent* e) override;
    // In a Qt dialog accept and reject both end in done, whichever way the window is finished.
    void done(int r) override;

private:
    void refresca();
    void guardaCampo(const char* campo, QLineEdit* e);
};

} // namespace valmo
