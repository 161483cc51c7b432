#pragma once
// The login window: company, user and password, checked by the server; the
// administration entry opens the system administration window instead.

#include "client/ui/MiForm.h"
#ifndef Q_MOC_RUN
#include "shared/Value.h"
#endif

#include <functional>

class QComboBox;
class QLineEdit;

namespace valmo {

class TFrameBtnAceptarCancelar;
class TFrameLogoBasic;

// Scrambles a password (or any text) as the server expects it: the bytes of
// EncriptaClave of the text. Empty when the text has a character the scrambler
// cannot take.
Value ClaveEncriptada(const QString& texto);

class TFichaClave : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaClave(QWidget* parent = nullptr);
    ~TFichaClave() override;

    QComboBox* EmpresaCombo;
    QLineEdit* UsuarioEdit;
    QLineEdit* ClaveEdit;
    TFrameBtnAceptarCancelar* Botones;
    TFrameLogoBasic* Logo;

    // Refused attempts since the window was last shown.
    static int Intentos;

    void FormShow();
    void RellenaEmpresas();
    void OKbtnClick();
    void CancelBtnClick();

    // The administration window; tests replace it (default: TFichaAdministrador).
    static inline std::function<void(QWidget*)> MuestraAdministrador;
    // Creates the chart-of-accounts window once, after a successful login.
    static inline std::function<void()> CreaFichaPGC;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool entradaAdministracion();
    bool validaUsuario();
    void aceptado();
    void rechazado();
    void cierra(int resultado);
};

} // namespace valmo
