/*
 * Checks the date, calendar, question and about dialogs through their buttons, keys and handlers.
 * A modal dialog blocks the call that opens it, so a test first queues a callback with AlAbrirse
 * and then triggers the opening; the callback inspects the dialog and closes it, and the test
 * resumes with the result. Messages about refused dates are caught by Mensajes, which answers them
 * in place of a user.
 */
#include "Mensajes.h"
#include "client/dialogs/FichaAcercaDe.h"
#include "client/dialogs/FichaCalendario.h"
#include "client/dialogs/FichaFecha.h"
#include "client/dialogs/FichaInputDato.h"
#include "client/ui/Frames.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace valmo;
using valmo::pruebas::Mensajes;

namespace {

// Runs `accion` on the next modal dialog shown, once the event loop has started.
void AlAbrirse(std::function<void(QWidget*)> accion) {
    // A zero timer fires when an event loop next runs, which here is the modal dialog's own loop.
    // It has to be queued before the opening call, because the test then waits inside that call
    // until the dialog closes.
    QTimer::singleShot(0, [accion] {
        QWidget* w = QApplication::activeModalWidget();
        // A failed ASSERT leaves just this lambda, not the test that queued it.
        ASSERT_NE(w, nullptr);
        accion(w);
    });
}

void Pulsa(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

} // namespace

TEST(FichaFecha, RefusesImpossibleDatesAndKeepsTheTypedOne) {
    Mensajes m;
    TFichaFecha f;
    f.show();
    EXPECT_EQ(f.FechaEdit->text(), QDate::currentDate().toString("dd/MM/yyyy"));
    struct Caso {
        const char* texto;
        bool valida;
    } casos[] = {{"31/04/2026", false}, {"29/02/2025", false}, {"12/13/2026", false},
                 {"hoy", false},        {"", false},           {"29/02/2024", true},
                 {"30/04/26", true}};
    // April has 30 days, 2025 is no leap year and there is no month 13, while 29/02/2024 exists
    // and a two-digit year is accepted.
    for (const Caso& c : casos) {
        m.vistos.clear();
        // An accepted date closes the dialog, so it is shown again before each case.
        f.show();
        f.FechaEdit->setText(c.texto);
        Pulsa(f.FrameBtnAceptarCancelar1->BtnAceptar);
        EXPECT_EQ(f.isVisible(), !c.valida) << c.texto;
        if (c.valida) {
            EXPECT_EQ(f.result(), mrOk) << c.texto;
            EXPECT_TRUE(m.vistos.empty());
        } else {
            ASSERT_EQ(m.vistos.size(), 1u) << c.texto;
            EXPECT_EQ(m.vistos[0].texto, QString::fromUtf8("Fecha No Válida"));
            EXPECT_EQ(m.vistos[0].caption, f.windowTitle());
            EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
            // The refused text stays and is fully selected, so typing replaces it; in the empty
            // case both sides are empty.
            EXPECT_EQ(f.FechaEdit->selectedText(), f.FechaEdit->text());
        }
    }
    // Shown again, it keeps the date typed last time.
    f.show();
    // The text comes back as it was typed, neither expanded to a four-digit year nor reset to
    // today.
    EXPECT_EQ(f.FechaEdit->text(), "30/04/26");
    Pulsa(f.FrameBtnAceptarCancelar1->BtnCancelar);
    EXPECT_EQ(f.result(), mrCancel);
}

TEST(FichaFecha, CalendarFillsTheEdit) {
    TFichaFecha f;
    f.show();
    f.FechaEdit->setText("15/03/2026");
    AlAbrirse([](QWidget* w) {
        auto* cal = qobject_cast<TFichaCalendario*>(w);
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(cal->windowTitle(), "VALMO.");
        EXPECT_EQ(cal->FechaSeleccionada(), QDate(2026, 3, 15));
        cal->MesSiguienteBtnClick();
        cal->done(mrOk);
    });
    // Returns once the callback has closed the calendar: 15 March plus one month gives 15 April.
    QTest::keyClick(f.FechaEdit, Qt::Key_Return);
    EXPECT_EQ(f.FechaEdit->text(), "15/04/2026");
    EXPECT_EQ(f.FechaEdit->selectedText(), "15/04/2026");

    // Date range: each edit opens its own calendar; OK takes the texts as they are.
    TFichaEntreFechas r;
    r.show();
    AlAbrirse([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "VALMO -- Fecha Final.");
        static_cast<TFichaCalendario*>(w)->AsignaFecha(QDate(2026, 12, 31));
        static_cast<QDialog*>(w)->done(mrOk);
    });
    r.CaFBtnClick();
    EXPECT_EQ(r.FechaFEdit->text(), "31/12/2026");
    AlAbrirse([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "VALMO -- Fecha Inicial.");
        static_cast<QDialog*>(w)->done(mrCancel);
    });
    // The keypad's Enter opens the calendar here, and cancelling leaves the edit as it was, empty.
    QTest::keyClick(r.FechaIEdit, Qt::Key_Enter);
    EXPECT_EQ(r.FechaIEdit->text(), "");
    r.FechaIEdit->setText("no es fecha");
    Pulsa(r.FrameBtnAceptarCancelar1->BtnAceptar);
    EXPECT_EQ(r.result(), mrOk);
}

TEST(FichaCalendario, TitleButtonsAndKeys) {
    // The calendar comes from instancia, not from new, so the test hides it at the end instead of
    // deleting it.
    TFichaCalendario* c = TFichaCalendario::instancia();
    c->AsignaFecha(QDate(2024, 1, 31));
    c->show();
    EXPECT_EQ(c->EtiquetaTitulo->text(), "Enero de 2024");
    c->MesSiguienteBtnClick(); // 31 January + one month: last day of February
    EXPECT_EQ(c->FechaSeleccionada(), QDate(2024, 2, 29));
    EXPECT_EQ(c->EtiquetaTitulo->text(), "Febrero de 2024");
    // 2025 has no 29 February, so the day drops to 28 and stays there: the step back to January
    // gives the 28th, not the 31st.
    c->AnnioSiguienteBtnClick();
    EXPECT_EQ(c->FechaSeleccionada(), QDate(2025, 2, 28));
    QTest::keyClick(c->Calendario, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(c->FechaSeleccionada(), QDate(2025, 1, 28));
    QTest::keyClick(c->Calendario, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(c->FechaSeleccionada(), QDate(2026, 1, 28));
    // Ctrl+Down takes off a year and Ctrl+Right adds a month: 28/01/2026, 28/01/2025, 28/02/2025.
    QTest::keyClick(c->Calendario, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(c->Calendario, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(c->FechaSeleccionada(), QDate(2025, 2, 28));
    EXPECT_EQ(c->EtiquetaTitulo->text(), "Febrero de 2025");
    EXPECT_EQ(c->Calendario->firstDayOfWeek(), Qt::Monday);
    c->BtnHoyClick();
    EXPECT_EQ(c->FechaSeleccionada(), QDate::currentDate());
    c->hide();
}

TEST(PideDato, ReturnsTheTypedTextOnlyOnOk) {
    QString texto = "sin tocar";
    AlAbrirse([](QWidget* w) {
        auto* d = qobject_cast<TFichaInputDato*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "VALMO. Pregunta.");
        EXPECT_EQ(d->LMensaje->text(), "Nombre del fichero:");
        d->Edato->setText("nuevo");
        d->done(mrCancel);
    });
    // Cancelling discards the typed "nuevo", and the caller's string keeps its value.
    EXPECT_FALSE(PideDato("VALMO. Pregunta.", "Nombre del fichero:", texto));
    EXPECT_EQ(texto, "sin tocar");
    AlAbrirse([](QWidget* w) {
        auto* d = static_cast<TFichaInputDato*>(w);
        // The edit starts empty: neither the caller's "sin tocar" nor the text typed before the
        // cancel is offered.
        EXPECT_EQ(d->Edato->text(), "");
        d->Edato->setText("nuevo");
        Pulsa(d->FrameBtnAceptarCancelar1->BtnAceptar);
    });
    EXPECT_TRUE(PideDato("VALMO. Pregunta.", "Nombre del fichero:", texto));
    EXPECT_EQ(texto, "nuevo");
}

TEST(FichaAcercaDe, ShowsSystemMemoryAndVersion) {
    // Dots split the digits in threes from the right, so 999 gets none.
    EXPECT_EQ(TFichaAcercaDe::Miles(12345678), "12.345.678");
    EXPECT_EQ(TFichaAcercaDe::Miles(999), "999");
    TFichaAcercaDe a;
    a.show();
    EXPECT_EQ(a.windowTitle(), QString::fromUtf8("Acerca de VALMO®"));
    // The amount of memory differs between machines, so just the fixed wording and the unit are
    // compared.
    EXPECT_TRUE(a.MemoriaFisica->text().startsWith(
        QString::fromUtf8("Memoria Física Disponible para Windows: ")));
    EXPECT_TRUE(a.MemoriaFisica->text().endsWith(" KB"));
    EXPECT_TRUE(a.LVersion->text().startsWith(QString::fromUtf8("Versión VALMO: ")));
    EXPECT_FALSE(a.SO->text().isEmpty());
    EXPECT_TRUE(a.FrameLogo1->isVisible());
    EXPECT_FALSE(a.FrameLogo2->isVisible());
}
