#pragma once
// The searching notice that long searches show: the text being searched, a progress
// bar the caller advances, and an animation that runs while the notice is shown.

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace valmo {

// A small turning indicator standing in for the platform's animation control.
class TAnimacion : public QWidget {
    Q_OBJECT
public:
    explicit TAnimacion(QWidget* parent = nullptr);
    bool Active() const;
    void SetActive(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer* timer_;
    int paso_ = 0;
};

class TFichaBuscando : public QDialog {
    Q_OBJECT
public:
    explicit TFichaBuscando(QWidget* parent = nullptr);
    QLabel* Texto; // "Buscando..."
    QLabel* LBusqueda;
    QProgressBar* Progreso;
    TAnimacion* Animacion;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

} // namespace valmo
