#pragma once
// The calendar every date field opens. One instance lives for the whole run and keeps
// the date last chosen, which other windows take as the working date.

#include "client/ui/MiForm.h"

#include <QDate>

class QCalendarWidget;
class QLabel;
class QToolButton;
class QPushButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

class TFichaCalendario : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaCalendario(QWidget* parent = nullptr);
    static TFichaCalendario* instancia();

    void AsignaFecha(const QDate& fecha);
    QDate FechaSeleccionada() const;

    QLabel* EtiquetaTitulo;
    QCalendarWidget* Calendario;
    QToolButton* AnnioAnteriorBtn;
    QToolButton* AnnioSiguienteBtn;
    QToolButton* MesAnteriorBtn;
    QToolButton* MesSiguienteBtn;
    QPushButton* BtnHoy;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    void AnnioAnteriorBtnClick();
    void AnnioSiguienteBtnClick();
    void MesAnteriorBtnClick();
    void MesSiguienteBtnClick();
    void BtnHoyClick();

    // "Marzo de 2026".
    static QString TituloMes(const QDate& fecha);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CambiaFecha(const QDate& fecha);
};

// Opens the shared calendar with `caption` on `fecha` (today when invalid) and returns
// the chosen date, or an invalid date when cancelled.
QDate EligeFecha(const QString& caption, const QDate& fecha);

} // namespace valmo
