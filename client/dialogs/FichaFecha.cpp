/*
 * Builds two small dialogs, one asking for a single date and one for the two ends of a range.
 * Dates are held as dd/MM/yyyy text in line edits; ADate and DeDate convert at the edges, and an
 * invalid QDate stands for "no date". The calendar button and Enter in an edit share one path,
 * PideAlCalendario, which writes the chosen day back into that edit. The single-date dialog checks
 * its text when the accept button is clicked.
 */
#include "client/dialogs/FichaFecha.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace valmo {

namespace {

// Folds two kinds of failure into one: text the parser throws on, and numbers that form no
// calendar day, both end as an invalid QDate. Callers test isValid() and need no try block.
QDate ADate(const QString& texto) {
    try {
        const DateTime d = util::TextoAFecha(texto.toStdString());
        return QDate(d.year, d.month, d.day);
    } catch (const std::exception&) {
        return QDate();
    }
}

// MM must stay in capitals, because lower-case mm is not the month in a QDate format. An invalid
// date gives an empty string.
QString DeDate(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// Enter in a date edit, or its button, opens the calendar on the edit's date; the
// chosen date replaces the text, selected.
void PideAlCalendario(QLineEdit* edit, const QString& caption) {
    const QDate elegida = EligeFecha(caption, ADate(edit->text()));
    // An invalid date means nothing was picked, so the edit keeps its text.
    if (!elegida.isValid()) return;
    edit->setText(DeDate(elegida));
    edit->selectAll();
    edit->setFocus();
}

// Key_Return is the main key and Key_Enter the one on the keypad; both count. The type test comes
// first, since only a key event may be cast to QKeyEvent.
bool EsIntro(QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const int k = static_cast<QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

} // namespace

// Uses the same conversion as the calendar path, so a text accepted here is also one the calendar
// can open on.
bool EsFechaValida(const QString& texto) {
    return ADate(texto).isValid();
}

TFichaFecha::TFichaFecha(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FichaFecha"));
    setWindowTitle(QStringLiteral("VALMO® (Cancelación de Contratos)"));
    auto* root = new QVBoxLayout(this);
    CadenaMensaje = new QGroupBox(QStringLiteral(" ¿Desea Dar de Baja el Contrato Nº 1? "), this);
    auto* g = new QGridLayout(CadenaMensaje);
    FechaLabel = new QLabel(QStringLiteral("Fecha de Contrato:"), CadenaMensaje);
    FechaEdit = new QLineEdit(CadenaMensaje);
    FechaEdit->setObjectName("FechaEdit");
    FechaEdit->installEventFilter(this);
    CalendarioBtn = NuevoBotonRapido(CadenaMensaje, "CalendarioBtn", "Calendario", QIcon(), "...");
    LComentario = new QLabel(QStringLiteral("IMPORTANTE: Una vez cancelado el Contrato, no podrá "
                                            "realizar\ncambios en los efectos comerciales a "
                                            "cobrar del mismo."),
                             CadenaMensaje);
    CBDocumento = new QCheckBox(QStringLiteral("Generar documento de Rescisión"), CadenaMensaje);
    g->addWidget(FechaLabel, 0, 0);
    g->addWidget(FechaEdit, 0, 1);
    g->addWidget(CalendarioBtn, 0, 2);
    g->addWidget(LComentario, 1, 0, 1, 3);
    g->addWidget(CBDocumento, 2, 0, 1, 3);
    root->addWidget(CadenaMensaje);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    connect(CalendarioBtn, &QToolButton::clicked, this, &TFichaFecha::CalendarioBtnClick);
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaFecha::BtnAceptarClick);
}

void TFichaFecha::showEvent(QShowEvent* e) {
    // Today is only a default: text set before the dialog is shown, or left from an earlier
    // showing, is kept.
    if (FechaEdit->text().isEmpty()) FechaEdit->setText(DeDate(QDate::currentDate()));
    QDialog::showEvent(e);
}

void TFichaFecha::CalendarioBtnClick() {
    PideAlCalendario(FechaEdit, QStringLiteral("VALMO."));
}

void TFichaFecha::BtnAceptarClick() {
    if (EsFechaValida(FechaEdit->text())) return; // the button closes with result 1
    // Reached only with a bad date. The close is called off before the message, and the text is
    // then selected so that typing replaces it.
    AnulaCierre(FrameBtnAceptarCancelar1->BtnAceptar);
    MuestraMensaje(QStringLiteral("Fecha No Válida"), windowTitle(), IDI_ERROR);
    FechaEdit->selectAll();
    FechaEdit->setFocus();
}

bool TFichaFecha::eventFilter(QObject* o, QEvent* e) {
    if (o == FechaEdit && EsIntro(e)) {
        CalendarioBtnClick();
        // Swallowing the key keeps it from travelling on to the dialog, where Enter could press a
        // default button.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

TFichaEntreFechas::TFichaEntreFechas(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FichaEntreFechas"));
    setWindowTitle(QStringLiteral("VALMO®"));
    auto* root = new QVBoxLayout(this);
    Titulo = new QLabel(this);
    Titulo->setObjectName("Titulo");
    root->addWidget(Titulo);
    auto* g = new QGridLayout;
    FechaIEdit = new QLineEdit(this);
    FechaIEdit->setObjectName("FechaIEdit");
    CaIBtn = NuevoBotonRapido(this, "CaIBtn", "Calendario", QIcon(), "...");
    FechaFEdit = new QLineEdit(this);
    FechaFEdit->setObjectName("FechaFEdit");
    CaFBtn = NuevoBotonRapido(this, "CaFBtn", "Calendario", QIcon(), "...");
    g->addWidget(new QLabel(QStringLiteral("Entre Fecha:"), this), 0, 0);
    g->addWidget(FechaIEdit, 0, 1);
    g->addWidget(CaIBtn, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("y Fecha:"), this), 1, 0);
    g->addWidget(FechaFEdit, 1, 1);
    g->addWidget(CaFBtn, 1, 2);
    root->addLayout(g);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    root->addWidget(FrameBtnAceptarCancelar1, 0, Qt::AlignRight);
    // Installed after both edits exist: eventFilter compares against both pointers, which hold no
    // defined value until they are assigned above.
    FechaIEdit->installEventFilter(this);
    FechaFEdit->installEventFilter(this);
    connect(CaIBtn, &QToolButton::clicked, this, &TFichaEntreFechas::CaIBtnClick);
    connect(CaFBtn, &QToolButton::clicked, this, &TFichaEntreFechas::CaFBtnClick);
}

void TFichaEntreFechas::CaIBtnClick() {
    PideAlCalendario(FechaIEdit, QStringLiteral("VALMO -- ") + QStringLiteral("Fecha Inicial."));
}

void TFichaEntreFechas::CaFBtnClick() {
    PideAlCalendario(FechaFEdit, QStringLiteral("VALMO -- ") + QStringLiteral("Fecha Final."));
}

bool TFichaEntreFechas::eventFilter(QObject* o, QEvent* e) {
    if (EsIntro(e) && (o == FechaIEdit || o == FechaFEdit)) {
        o == FechaIEdit ? CaIBtnClick() : CaFBtnClick();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace valmo
