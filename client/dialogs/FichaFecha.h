#pragma once
// The single-date dialog used when contracts are cancelled, and the date-range dialog.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

// True when `texto` is a date as the user types it (dd/mm/yyyy, two-digit years too).
bool EsFechaValida(const QString& texto);

class TFichaFecha : public QDialog {
    Q_OBJECT
public:
    explicit TFichaFecha(QWidget* parent = nullptr);
    QGroupBox* CadenaMensaje;
    QLabel* FechaLabel;
    QLineEdit* FechaEdit;
    QToolButton* CalendarioBtn;
    QLabel* LComentario;
    QCheckBox* CBDocumento;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    void CalendarioBtnClick();
    void BtnAceptarClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

class TFichaEntreFechas : public QDialog {
    Q_OBJECT
public:
    explicit TFichaEntreFechas(QWidget* parent = nullptr);
    QLabel* Titulo;
    QLineEdit* FechaIEdit;
    QToolButton* CaIBtn;
    QLineEdit* FechaFEdit;
    QToolButton* CaFBtn;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    void CaIBtnClick();
    void CaFBtnClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace valmo
