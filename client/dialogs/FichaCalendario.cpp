/*
 * Lets the user pick a date in one shared modal dialog. The navigation buttons and the Ctrl+arrow
 * keys compute a new date from the selected one and pass it to CambiaFecha, which keeps the
 * selection, the visible month and the title in step. Clicks in the grid reach the title through
 * selectionChanged instead. The selected date is held by the calendar widget itself, and
 * EligeFecha sets it, runs the dialog and reads it back.
 */
#include "client/dialogs/FichaCalendario.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {
const char* const kMeses[] = {"Enero",      "Febrero", "Marzo",     "Abril",
                              "Mayo",       "Junio",   "Julio",     "Agosto",
                              "Septiembre", "Octubre", "Noviembre", "Diciembre"};
TFichaCalendario* gInstancia = nullptr;
} // namespace

// An invalid date gives an empty title, which also protects the month index. The year is padded to
// four digits, so 987 shows as "0987".
QString TFichaCalendario::TituloMes(const QDate& fecha) {
    if (!fecha.isValid()) return QString();
    return QString::fromUtf8(kMeses[fecha.month() - 1]) + " de " +
           QString::number(fecha.year()).rightJustified(4, '0');
}

TFichaCalendario::TFichaCalendario(QWidget* parent) : TMiForm(parent) {
    setObjectName(QStringLiteral("FichaCalendario"));
    setWindowTitle(QStringLiteral("VALMO®"));
    auto* root = new QVBoxLayout(this);
    auto* cabecera = new QHBoxLayout;
    AnnioAnteriorBtn = NuevoBotonRapido(this, "AnnioAnteriorBtn", "Año Anterior", QIcon(), "<<");
    MesAnteriorBtn = NuevoBotonRapido(this, "MesAnteriorBtn", "Mes Anterior", QIcon(), "<");
    EtiquetaTitulo = new QLabel(this);
    EtiquetaTitulo->setObjectName("EtiquetaTitulo");
    EtiquetaTitulo->setAlignment(Qt::AlignCenter);
    QFont f = EtiquetaTitulo->font();
    f.setBold(true);
    EtiquetaTitulo->setFont(f);
    MesSiguienteBtn = NuevoBotonRapido(this, "MesSiguienteBtn", "Mes Siguiente", QIcon(), ">");
    AnnioSiguienteBtn = NuevoBotonRapido(this, "AnnioSiguienteBtn", "Año Siguiente", QIcon(), ">>");
    cabecera->addWidget(AnnioAnteriorBtn);
    cabecera->addWidget(MesAnteriorBtn);
    cabecera->addWidget(EtiquetaTitulo, 1);
    cabecera->addWidget(MesSiguienteBtn);
    cabecera->addWidget(AnnioSiguienteBtn);
    root->addLayout(cabecera);

    Calendario = new QCalendarWidget(this);
    Calendario->setObjectName("Calendario");
    Calendario->setFirstDayOfWeek(Qt::Monday);
    // The built-in navigation bar is hidden because the header row above replaces it.
    Calendario->setNavigationBarVisible(false);
    Calendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendario->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    Calendario->installEventFilter(this);
    // Keyboard focus can sit in one of the calendar's inner widgets, so these need the filter too
    // for the Ctrl+arrow keys to be seen.
    for (QWidget* w : Calendario->findChildren<QWidget*>())
        w->installEventFilter(this);
    root->addWidget(Calendario);

    auto* pie = new QHBoxLayout;
    BtnHoy = new QPushButton(QStringLiteral("&Hoy"), this);
    BtnHoy->setObjectName("BtnHoy");
    // Keeps Enter from pressing this button as an automatic default of the dialog.
    BtnHoy->setAutoDefault(false);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    pie->addWidget(BtnHoy);
    pie->addStretch(1);
    pie->addWidget(FrameBtnAceptarCancelar1);
    root->addLayout(pie);

    connect(AnnioAnteriorBtn, &QToolButton::clicked, this,
            &TFichaCalendario::AnnioAnteriorBtnClick);
    connect(AnnioSiguienteBtn, &QToolButton::clicked, this,
            &TFichaCalendario::AnnioSiguienteBtnClick);
    connect(MesAnteriorBtn, &QToolButton::clicked, this, &TFichaCalendario::MesAnteriorBtnClick);
    connect(MesSiguienteBtn, &QToolButton::clicked, this, &TFichaCalendario::MesSiguienteBtnClick);
    connect(BtnHoy, &QPushButton::clicked, this, &TFichaCalendario::BtnHoyClick);
    connect(Calendario, &QCalendarWidget::selectionChanged, this,
            [this] { EtiquetaTitulo->setText(TituloMes(Calendario->selectedDate())); });
    // Activating a day, by double click or Enter, closes with the same result that EligeFecha
    // tests for.
    connect(Calendario, &QCalendarWidget::activated, this, [this] { done(mrOk); });
    CambiaFecha(QDate::currentDate());
}

TFichaCalendario* TFichaCalendario::instancia() {
    if (!gInstancia) gInstancia = new TFichaCalendario;
    return gInstancia;
}

// An invalid date is ignored and the current selection stays. The page and title are set
// explicitly because selecting the date that is already selected emits no selectionChanged.
void TFichaCalendario::CambiaFecha(const QDate& fecha) {
    if (!fecha.isValid()) return;
    Calendario->setSelectedDate(fecha);
    Calendario->setCurrentPage(fecha.year(), fecha.month());
    EtiquetaTitulo->setText(TituloMes(fecha));
}

void TFichaCalendario::AsignaFecha(const QDate& fecha) {
    CambiaFecha(fecha);
}
QDate TFichaCalendario::FechaSeleccionada() const {
    return Calendario->selectedDate();
}

// addYears moves to the last valid day when needed: 29/02/2024 goes back to 28/02/2023.
void TFichaCalendario::AnnioAnteriorBtnClick() {
    CambiaFecha(FechaSeleccionada().addYears(-1));
}
void TFichaCalendario::AnnioSiguienteBtnClick() {
    CambiaFecha(FechaSeleccionada().addYears(1));
}
// A day missing from the target month is shortened to its last one, and going forward again does
// not restore it: 31/03/2026 becomes 28/02/2026, then 28/03/2026.
void TFichaCalendario::MesAnteriorBtnClick() {
    CambiaFecha(FechaSeleccionada().addMonths(-1));
}
void TFichaCalendario::MesSiguienteBtnClick() {
    CambiaFecha(FechaSeleccionada().addMonths(1));
}
void TFichaCalendario::BtnHoyClick() {
    CambiaFecha(QDate::currentDate());
}

void TFichaCalendario::showEvent(QShowEvent* e) {
    EtiquetaTitulo->setText(TituloMes(FechaSeleccionada()));
    TMiForm::showEvent(e);
}

// Ctrl with left or right moves a month, with up or down a year, up being the later one. Returning
// true consumes the key so that the grid does not move its own selection as well; other keys go on
// to the base class.
bool TFichaCalendario::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & Qt::ControlModifier) {
            switch (k->key()) {
            case Qt::Key_Left:
                MesAnteriorBtnClick();
                return true;
            case Qt::Key_Right:
                MesSiguienteBtnClick();
                return true;
            case Qt::Key_Up:
                AnnioSiguienteBtnClick();
                return true;
            case Qt::Key_Down:
                AnnioAnteriorBtnClick();
                return true;
            default:
                break;
            }
        }
    }
    return TMiForm::eventFilter(o, e);
}

QDate EligeFecha(const QString& caption, const QDate& fecha) {
    TFichaCalendario* c = TFichaCalendario::instancia();
    c->setWindowTitle(caption);
    // CambiaFecha ignores invalid dates, so without this fallback to today the calendar would open
    // on whatever date its previous use left selected.
    c->AsignaFecha(fecha.isValid() ? fecha : QDate::currentDate());
    return c->exec() == mrOk ? c->FechaSeleccionada() : QDate();
}

} // namespace valmo
