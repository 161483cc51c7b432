#pragma once
// Fiscal-year change, the link editor and the list of open client datasets.

#include "client/ui/MiForm.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace valmo {

class TFichaEjercicio : public QDialog {
    Q_OBJECT
public:
    explicit TFichaEjercicio(QWidget* parent = nullptr);
    QLabel* LEjercicio;
    QPushButton* AnteriorBtn;
    QPushButton* SiguienteBtn;
    QPushButton* AceptarBtn;

    void FormShow();
    void AnteriorBtnClick();
    void SiguienteBtnClick();
    void AceptarBtnClick();
    // Whether the last accept read the chart again.
    bool PGCRecargado = false;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void mueve(int paso);
    int ejercicio() const;
    int inicial_ = 0;
};

// Set by the chart window: its change flag, raised when the chart is read again.
extern bool* CambioPGCPendiente;

class TFichaAsignarEnlace : public QDialog {
    Q_OBJECT
public:
    TFichaAsignarEnlace(int enlace, QWidget* parent = nullptr);
    int Enlace;
    QLineEdit* EDireccion;
    QLineEdit* ETexto;
    QLineEdit* EDescripcion;
    void AceptarClick();
};

class TFListaDataSets : public TMiForm {
    Q_OBJECT
public:
    explicit TFListaDataSets(QWidget* parent = nullptr);
    static TFListaDataSets* instancia();
    QListWidget* Lista;
    // Updates the lines from the data modules and the caption.
    void Actualiza();
    QStringList Lineas() const;
    bool Guarda(const QString& fichero) const;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

} // namespace valmo
