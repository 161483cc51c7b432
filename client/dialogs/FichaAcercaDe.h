#pragma once
// The about box: system, memory and the program's version date.

#include <QDialog>

class QLabel;

namespace valmo {

class TFrameLogo;
class TFrameBtnAceptar;

class TFichaAcercaDe : public QDialog {
    Q_OBJECT
public:
    explicit TFichaAcercaDe(QWidget* parent = nullptr);
    static TFichaAcercaDe* instancia();

    QLabel* SO;
    QLabel* MemoriaFisica;
    QLabel* LVersion;
    QLabel* Label1;
    TFrameLogo* FrameLogo1;
    TFrameLogo* FrameLogo2;
    TFrameBtnAceptar* FrameBtnAceptar1;

    // "1.234.567": thousands groups, no decimals.
    static QString Miles(qint64 n);

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace valmo
