#pragma once
// The journal's search of entry lines by amount: the filter window, the result window
// and the search that joins them through the portfolio's line dataset.

#include "client/ui/MiForm.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace valmo {

namespace data {
class DBGrid;
} // namespace data
class TFrameBtnAceptarCancelar;
class TFrameCursores;
class TFrameSalir;

// The typed amount as a number (decimal comma or point); none when it is no number.
std::optional<double> ImporteTecleado(const QString& texto);

class TFichaFiltroApunte : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroApunte(QWidget* parent = nullptr);
    QLineEdit* ImporteIEdit;
    QLineEdit* ImporteFEdit;
    QListWidget* ListaCanalCheck;
    QPushButton* MarcarCanalesBtn;
    QPushButton* DesmarcarCanalesBtn;
    TFrameBtnAceptarCancelar* Botones;

    void FormShow();
    // Leaving an amount edit: false (focus back) when it is no number.
    bool ImporteEditExit(QLineEdit* edit);
    QStringList Canales() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

class TFichaApunteLocalizado : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaApunteLocalizado(QWidget* parent = nullptr);
    QLineEdit* EditRegistros;
    data::DBGrid* Grid;
    TFrameCursores* FrameCursores1;
    TFrameSalir* FrameSalir1;

    void FormShow();
    void GridTituloClick(int columna);
    void GridDblClick();

protected:
    void showEvent(QShowEvent* e) override;
};

// "Buscar Apunte" / "Por Importe..." of the journal window.
void BuscarApunteImporte(QWidget* diario);

// Headless runs: how the search runs its two windows.
inline std::function<int(QDialog&)> EjecutaVentanaBusqueda;

} // namespace valmo
