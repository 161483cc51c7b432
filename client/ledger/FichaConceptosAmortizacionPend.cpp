/*
 * Runs two dialogs around the depreciation quotas that are still pending. The first takes a date
 * range, proposes the limits of the current financial year, checks what was typed and has the
 * shared TAmortizacionMD open the matching quotas. The second shows ConceptoAmortPendCDS in a grid
 * where rows are marked, edited, saved or turned into entries. The two share no members: the
 * module's data set is what links them, so AbrePendientes has to run before the grid has the
 * chosen range to show.
 */
#include "client/ledger/FichaConceptosAmortizacionPend.h"

#include "client/core/ModuloDatos.h"
#include "client/data/DataSetModel.h"
#include "client/data/Formatos.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ledger/AmortizacionMD.h"
#include "client/ledger/FichaInventario.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace valmo {

namespace {

// The unnamed namespace gives these helpers internal linkage, so the element card's source can
// define its own u and am without a clash at link time.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

TAmortizacionMD& am() {
    return *AmortizacionMD();
}

// Returns an invalid QDate both when the text cannot be parsed and when its numbers form no real
// date, so callers need a single isValid test. Blanks around the date are ignored.
QDate fechaDe(const QLineEdit* e) {
    DateTime d;
    if (!data::TryStrToDateTime(e->text().trimmed().toStdString(), d)) return {};
    const QDate q(d.year, d.month, d.day);
    return q;
}

// Opens on the date already typed, or hands over an invalid one if the text is not a date.
// Cancelling keeps the text as it was, even when it is wrong.
void calendario(QLineEdit* e, const QString& titulo) {
    const QDate d = EligeFecha(u("VALMO -- ") + titulo, fechaDe(e));
    if (d.isValid()) e->setText(d.toString("dd/MM/yyyy"));
}

// Null gives an empty text. Otherwise the day and month are padded to two digits, so 5 January
// 2024 becomes 05/01/2024, the same form that calendario writes.
QString texto(const Value& v) {
    if (v.isNull()) return {};
    const DateTime d = v.asDateTime();
    return QDate(d.year, d.month, d.day).toString("dd/MM/yyyy");
}

} // namespace

// ---- date range

TFichaFiltroFecha::TFichaFiltroFecha(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaFiltroFecha");
    setWindowTitle(u("VALMO®"));
    auto* root = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    FechaIEdit = new QLineEdit(this);
    FechaFEdit = new QLineEdit(this);
    CalendarioIBtn = NuevoBotonRapido(this, "CalendarioIBtn", u("Calendario"),
                                      QIcon::fromTheme("x-office-calendar"), "...");
    CalendarioFBtn = NuevoBotonRapido(this, "CalendarioFBtn", u("Calendario"),
                                      QIcon::fromTheme("x-office-calendar"), "...");
    g->addWidget(new QLabel(u("Desde:"), this), 0, 0);
    g->addWidget(FechaIEdit, 0, 1);
    g->addWidget(CalendarioIBtn, 0, 2);
    g->addWidget(new QLabel(u("Hasta:"), this), 1, 0);
    g->addWidget(FechaFEdit, 1, 1);
    g->addWidget(CalendarioFBtn, 1, 2);
    root->addLayout(g);
    FrameBtnAceptarCancelar1 = new TFrameBtnAceptarCancelar(this);
    // Stops the accept button from ending the dialog by itself. OKBtnClick calls done(1) once both
    // dates pass; with a result set here, a wrong date could close the window.
    FrameBtnAceptarCancelar1->BtnAceptar->ModalResult = 0;
    auto* lb = new QHBoxLayout;
    lb->addStretch();
    lb->addWidget(FrameBtnAceptarCancelar1);
    root->addLayout(lb);
    FechaIEdit->installEventFilter(this);
    FechaFEdit->installEventFilter(this);
    connect(CalendarioIBtn, &QToolButton::clicked, this, &TFichaFiltroFecha::CalendarioIBtnClick);
    connect(CalendarioFBtn, &QToolButton::clicked, this, &TFichaFiltroFecha::CalendarioFBtnClick);
    connect(FrameBtnAceptarCancelar1->BtnAceptar, &QPushButton::clicked, this,
            &TFichaFiltroFecha::OKBtnClick);
}

void TFichaFiltroFecha::showEvent(QShowEvent* e) {
    TMiForm::showEvent(e);
    FormShow();
}

// Proposes the opening and closing dates of the financial year each time the dialog is shown,
// replacing what was typed before. Without an open year both fields keep their text.
void TFichaFiltroFecha::FormShow() {
    TFichaModuloDatos::CursorEspera();
    data::ClientDataSet& ej = FichaModuloDatos->EjercicioCDS;
    if (ej.Active() && !ej.IsEmpty()) {
        FechaIEdit->setText(texto(ej["FECHA_APERTURA"].AsValue()));
        FechaFEdit->setText(texto(ej["FECHA_CIERRE"].AsValue()));
    }
    TFichaModuloDatos::CursorNormal();
}

bool TFichaFiltroFecha::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        // Enter opens the calendar of the field that has the focus. It is consumed, so it does not
        // also press the dialog's default button; OK has to be reached in another way from these
        // fields.
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == FechaIEdit) return CalendarioIBtnClick(), true;
            if (o == FechaFEdit) return CalendarioFBtnClick(), true;
        }
    }
    return TMiForm::eventFilter(o, e);
}

void TFichaFiltroFecha::CalendarioIBtnClick() {
    calendario(FechaIEdit, u("Fecha de Amortización Inicial."));
}

void TFichaFiltroFecha::CalendarioFBtnClick() {
    calendario(FechaFEdit, u("Fecha de Amortización Final."));
}

// Checks the start date first and stops at the first bad one, with the message quoting the text
// and the focus moved to that field. An empty field is refused too, so the range has both ends
// when it reaches the module.
void TFichaFiltroFecha::OKBtnClick() {
    // Typed dates are checked here and travel bound, never inside the query's text.
    for (QLineEdit* e : {FechaIEdit, FechaFEdit})
        if (!fechaDe(e).isValid()) {
            MuestraMensaje(u("'") + e->text() + u("' no es una fecha válida."), u("VALMO"),
                           IDI_WARNING);
            e->setFocus();
            return;
        }
    // Runs before done, so the pending quotas have been requested by the time the caller sees
    // result 1.
    am().AbrePendientes(fechaDe(FechaIEdit), fechaDe(FechaFEdit));
    done(1);
}

// ---- pending quotas

TFichaConceptosAmortizacionPend::TFichaConceptosAmortizacionPend(QWidget* parent)
    : TMiForm(parent) {
    setObjectName("FichaConceptosAmortizacionPend");
    setWindowTitle(u("VALMO® ") + u("(Gestión de Amortizaciones Pendientes)"));
    auto* root = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    IrABtn = new QPushButton(u("Ir A ..."), this);
    GenerarBtn = new QPushButton(u("Generar Asientos"), this);
    FrameCursores1 = new TFrameCursores(this);
    FrameCursores1->PrimerBtn->setToolTip(u("Ir al Primer Elemento"));
    FrameCursores1->AnteriorBtn->setToolTip(u("Ir al Elemento Anterior"));
    FrameCursores1->SiguienteBtn->setToolTip(u("Ir al Elemento Siguiente"));
    FrameCursores1->UltimoBtn->setToolTip(u("Ir al Último Elemento"));
    FrameMarcas1 = new TFrameMarcas(this);
    FrameActDes1 = new TFrameActDes(this);
    FrameSalir1 = new TFrameSalir(this);
    for (QWidget* w : std::initializer_list<QWidget*>{IrABtn, GenerarBtn, FrameCursores1,
                                                      FrameMarcas1, FrameActDes1})
        barra->addWidget(w);
    barra->addStretch();
    barra->addWidget(FrameSalir1);
    root->addLayout(barra);
    data::ClientDataSet& p = am().ConceptoAmortPendCDS;
    PendGrid = new data::DBGrid(this);
    PendGrid->setObjectName("PendGrid");
    PendGrid->model()->sortByTitle = false;
    PendGrid->addsRows = false; // rows come from their commands, cells are edited
    PendGrid->setDataSet(&p);
    PendGrid->model()->setColumns({{"SELECCIONADO", u("S"), true},
                                   {"CUENTA_CONTABLE", u("Cta. Contable")},
                                   {"ID_CENTRO", u("CC")},
                                   {"ID_ELEMENTO", u("Id Elemento")},
                                   {"DESCRIPCION", u("Descripción")},
                                   {"CUOTA", u("Fecha")},
                                   {"CUOTA_DOTACION", u("Cuota Dotación")}});
    PendGrid->model()->setMarkField("SELECCIONADO");
    // Keeps rows with a null CUOTA from being marked in the grid, the same rule as in the element
    // card.
    PendGrid->model()->markAllowed = [](data::ClientDataSet& d) { return !d["CUOTA"].IsNull(); };
    PendGrid->setItemDelegate(new TDelegadoAmortizacion(PendGrid, {}, 0));
    PendGrid->horizontalHeader()->setStretchLastSection(true);
    FiltraTeclasGrid(PendGrid);
    root->addWidget(PendGrid, 1);
    resize(900, 480);
    // No callback is needed when the row changes: this window has no control to refill apart from
    // the grid, which follows the data set.
    FrameCursores1->Enlaza(p, {});
    connect(IrABtn, &QPushButton::clicked, this, &TFichaConceptosAmortizacionPend::IrABtnClick);
    connect(GenerarBtn, &QPushButton::clicked, this,
            &TFichaConceptosAmortizacionPend::GenerarBtnClick);
    // The lambdas capture nothing and look the module up when clicked. The numbers are the
    // operations of Marca: 0 marks, 1 inverts, 2 unmarks.
    connect(FrameMarcas1->MarcarBtn, &QToolButton::clicked, this,
            [] { TAmortizacionMD::Marca(am().ConceptoAmortPendCDS, 0); });
    connect(FrameMarcas1->InvertirBtn, &QToolButton::clicked, this,
            [] { TAmortizacionMD::Marca(am().ConceptoAmortPendCDS, 1); });
    connect(FrameMarcas1->DesmarcarBtn, &QToolButton::clicked, this,
            [] { TAmortizacionMD::Marca(am().ConceptoAmortPendCDS, 2); });
    connect(FrameActDes1->AplicarCambiosBtn, &QToolButton::clicked, this,
            &TFichaConceptosAmortizacionPend::AplicarCambiosBtnClick);
    connect(FrameActDes1->DeshacerBtn, &QToolButton::clicked, this,
            &TFichaConceptosAmortizacionPend::DeshacerBtnClick);
    connect(FrameSalir1->SalirBtn, &QToolButton::clicked, this, &QDialog::close);
}

void TFichaConceptosAmortizacionPend::IrABtnClick() {
    QString t;
    if (PideDato(u("Gestión de Amortizaciones"), u("¿Número de Elemento?"), t)) am().IrAElemento(t);
}

// Posts first and then asks to close with result 1. The closing still passes through done below,
// so the window stays if the module does not permit leaving.
void TFichaConceptosAmortizacionPend::GenerarBtnClick() {
    am().GenerarAsientosPendientes(this);
    done(1);
}

void TFichaConceptosAmortizacionPend::AplicarCambiosBtnClick() {
    am().GuardaPendientes(this);
}

// Unlike the element card, nothing has to be redrawn by hand afterwards, as the data is shown
// through the bound grid.
void TFichaConceptosAmortizacionPend::DeshacerBtnClick() {
    am().Deshaz();
}

// Both the exit button and GenerarBtnClick end here. A refusal returns before the filters are
// removed and before the base class hides the dialog, so the user goes on with the same rows.
void TFichaConceptosAmortizacionPend::done(int r) {
    if (!am().PermiteSalir()) return;
    am().QuitaFiltros();
    TMiForm::done(r);
}

} // namespace valmo
