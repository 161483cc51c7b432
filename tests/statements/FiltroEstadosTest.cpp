// The accounting report filter as each statement sets it up and takes it back, and the
// dialog's edge cases, against a real Servidor (the demonstration company, a second
// channel and two more centres).

#include "client/statements/FiltroEstados.h"
#include "client/core/Pgc.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/FichaPGC.h"
#include "tests/ledger/Contable.h"
#include "tests/server/SesionModulo.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <optional>

namespace valmo::test {
namespace {

// The low byte is red, the middle one green and the high one blue: red 174, green 206, blue 255.
const QColor kFijo(16764590 & 0xFF, (16764590 >> 8) & 0xFF, 16764590 >> 16); // fixed edits

// Adds a second channel and two more centres to the accounting fixture, so that "the first one"
// and "all of them" give different results in the tests.
class FiltroEstados : public Contable {
protected:
    // The base set-up goes first because the masters and the current year are reached through md.
    // The year is kept as text to build the expected dates.
    void SetUp() override {
        Contable::SetUp();
        nuevoMaestro(md->CanalCDS, "ID_CANAL", "DESCRIPCION", "Canal dos");
        nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra norte");
        nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra sur");
        ano = QString::number(md->EjercicioActual().idEjercicio);
    }
    void TearDown() override {
        // The hook is shared by all tests and may hold a lambda that captured a finished test's
        // locals by reference, so it is emptied before the next one runs.
        EjecutaFiltroEstado = nullptr;
        Contable::TearDown();
    }
    // Values no statement writes, to see which fields a statement leaves alone.
    void marcaEstado() {
        // The flags are the opposite of what acceptance usually leaves: FiltroSinMovimientos
        // starts false and FiltroSaldoCero true. DiarioPorCentros starts true, so a false
        // afterwards proves that the statement wrote it.
        TFichaContabilidadMD& s = *contabilidad;
        s.FiltroFechaInicial = DateTime{1999, 9, 9};
        s.FiltroFechaFinal = DateTime{1999, 9, 10};
        s.FiltroNivelInicial = 7;
        s.FiltroNivelFinal = 8;
        s.FiltroCuentaInicial = "77";
        s.FiltroCuentaFinal = "88";
        s.FiltroSinMovimientos = false;
        s.FiltroCanales = QStringList{"99"};
        s.FiltroCentros = QStringList{"99"};
        s.FiltroSaldoCero = true;
        s.DiarioPorCentros = true;
    }
    QString ano;
};

// One expected row per statement, filled by position. A new member needs a value at the same place
// in every row; among the neighbouring bools a shift would still compile.
struct Caso {
    FiltroEstado tipo;
    const char* titulo;
    bool fechasFijas;
    // Account panel: null when hidden; the end account null for the chart's last group-7
    // account.
    const char* ctaI;
    const char* ctaF;
    // True only when the panel and both of its edits are enabled.
    bool cuentasEditables;
    const char* nivI; // null: level panel hidden
    const char* nivF;
    bool nivFEditable;
    bool movVisible, movEditable, saldo0Visible, saldo0Editable, centros;
    // Filter state after acceptance.
    std::optional<std::pair<const char*, const char*>> cuentasTomadas;
    // The first is the zero-balance flag expected after the box was ticked wherever it could be.
    // The second marks a statement that takes just dates, channels and centres and leaves the
    // other marked values as they were.
    bool saldoCeroTomado, soloFechasYListas;
    // Empty when the statement does not touch DiarioPorCentros. Having a value at all, even false,
    // also marks the row as a journal, with its own caption on the movements box.
    std::optional<bool> porCentros;
};

// Each row marks the state, opens a fresh dialog, checks what it shows, accepts it almost
// unchanged and compares the state with the row.
TEST_F(FiltroEstados, EachStatementSetsUpTheDialogAndTakesItsValues) {
    using F = FiltroEstado;
    const std::pair<const char*, const char*> todas{"0", "9"};
    // What a row shows and what it takes can differ: CashFlow hides the account panel yet takes
    // accounts 1 to 6, and the monthly balance shows the zero-balance box but disabled, so it
    // takes false.
    const Caso casos[] = {
        {F::SumasYSaldosEjercicio,
         "BALANCE DE SUMAS Y SALDOS (Ejercicio)",
         false,
         "0",
         "9",
         true,
         "1",
         "10",
         true,
         true,
         true,
         true,
         true,
         true,
         todas,
         true,
         false,
         {}},
        {F::SumasYSaldosPeriodos,
         "BALANCE DE SUMAS Y SALDOS (Periodos)",
         false,
         "0",
         "9",
         true,
         "1",
         "10",
         true,
         true,
         true,
         true,
         true,
         true,
         todas,
         true,
         false,
         {}},
        {F::SumasYSaldosGeneral,
         "BALANCE DE SUMAS Y SALDOS (General)",
         false,
         "0",
         "9",
         true,
         "1",
         "10",
         true,
         true,
         true,
         true,
         true,
         true,
         todas,
         true,
         false,
         {}},
        {F::SumasYSaldosCentros,
         "BALANCE DE SUMAS Y SALDOS (General dividido por CC)",
         false,
         "0",
         "9",
         true,
         "1",
         "10",
         true,
         true,
         false,
         true,
         true,
         true,
         todas,
         true,
         false,
         {}},
        {F::SumasYSaldosMensual,
         "BALANCE MENSUAL DE SUMAS Y SALDOS",
         true,
         "0",
         "9",
         false,
         "4",
         "4",
         false,
         true,
         false,
         true,
         false,
         true,
         todas,
         false,
         false,
         {}},
        {F::BalanceInicial,
         "Balance Inicial",
         true,
         "0",
         "9",
         true,
         "1",
         "10",
         true,
         false,
         false,
         false,
         false,
         true,
         todas,
         false,
         false,
         {}},
        {F::CuentaExplotacionResumida,
         "CUENTA DE EXPLOTACIÓN (Resumida)",
         false,
         "6",
         nullptr,
         false,
         "1",
         "10",
         true,
         true,
         true,
         false,
         false,
         true,
         std::pair{"6", ""},
         false,
         false,
         {}},
        {F::CuentaExplotacionDetallada,
         "CUENTA DE EXPLOTACIÓN (Detallada)",
         false,
         "6",
         nullptr,
         false,
         "1",
         "10",
         true,
         true,
         true,
         false,
         false,
         true,
         std::pair{"6", ""},
         false,
         false,
         {}},
        {F::CashFlow,
         "CASH FLOW DE TESORERÍA",
         false,
         nullptr,
         nullptr,
         false,
         nullptr,
         nullptr,
         false,
         false,
         false,
         false,
         false,
         true,
         std::pair{"1", "6"},
         false,
         false,
         {}},
        {F::CuentasAnuales,
         "BALANCE DE SITUACIÓN NORMAL",
         false,
         nullptr,
         nullptr,
         false,
         nullptr,
         nullptr,
         false,
         true,
         true,
         false,
         false,
         true,
         std::nullopt,
         false,
         true,
         {}},
        {F::DiarioOficial, "Parámetros del Diario Oficial", false, nullptr, nullptr, false, nullptr,
         nullptr, false, true, true, false, false, false, std::nullopt, false, false, false},
        {F::Diario, "Parámetros del Diario", false, nullptr, nullptr, false, nullptr, nullptr,
         false, true, true, false, false, false, std::nullopt, false, false, false},
        {F::DiarioCentros, "Parámetros del Diario por Centros", false, nullptr, nullptr, false,
         nullptr, nullptr, false, true, true, false, false, true, std::nullopt, false, false, true},
    };
    // Read from the chart rather than written here, since the operating account ends at whichever
    // group 7 account comes last. The assertion stops the test before an unusable value is
    // compared thirteen times.
    const QString ultima7 = md->UltimaCuentaGrupo7();
    ASSERT_TRUE(ultima7.startsWith('7'));
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.titulo);
        // The marks must be set before the dialog is prepared, because the check after opening
        // expects FiltroSaldoCero to have gone from true to false.
        marcaEstado();
        TFichaFiltroContabilidad f;
        // The same title is passed for every statement, but only CuentasAnuales is expected to
        // show it; the others must keep their own.
        PreparaFiltroEstado(f, k.tipo, u("BALANCE DE SITUACIÓN NORMAL"));
        f.show();
        EXPECT_EQ(f.Titulo->text(), u(k.titulo));

        EXPECT_EQ(f.FIEdit->text(), "01/01/" + ano);
        EXPECT_EQ(f.FFEdit->text(), "31/12/" + ano);
        for (QLineEdit* e : {f.FIEdit, f.FFEdit}) {
            // Fixed dates are expected to be read-only and coloured, not disabled. Comparing with
            // the flag checks both directions, so an editable date with the fixed colour fails
            // too.
            EXPECT_EQ(e->isReadOnly(), k.fechasFijas);
            EXPECT_EQ(e->palette().color(QPalette::Base) == kFijo, k.fechasFijas);
        }
        // isVisibleTo asks whether the panel shows within the dialog, whatever the state of the
        // dialog's own window.
        EXPECT_EQ(f.PanelCuenta->isVisibleTo(&f), k.ctaI != nullptr);
        if (k.ctaI) {
            EXPECT_EQ(f.CtaIEdit->text(), k.ctaI);
            EXPECT_EQ(f.CtaFEdit->text(), k.ctaF ? QString(k.ctaF) : ultima7);
            EXPECT_EQ(f.PanelCuenta->isEnabled() && f.CtaIEdit->isEnabled() &&
                          f.CtaFEdit->isEnabled(),
                      k.cuentasEditables);
        }
        EXPECT_EQ(f.PanelNivel->isVisibleTo(&f), k.nivI != nullptr);
        if (k.nivI) {
            EXPECT_EQ(f.NivelIEdit->text(), k.nivI);
            EXPECT_EQ(f.NivelFEdit->text(), k.nivF);
            // The end level's edit and its two step buttons must be locked together, or a button
            // could still change a fixed level. The list is typed because its pointers are of
            // different widget classes.
            for (QWidget* w : std::initializer_list<QWidget*>{f.NivelFEdit, f.NivelFSiguienteBtn,
                                                              f.NivelFAnteriorBtn})
                EXPECT_EQ(w->isEnabled(), k.nivFEditable);
            EXPECT_EQ(f.NivelFEdit->palette().color(QPalette::Base) == kFijo, !k.nivFEditable);
        }
        // The movements box is ticked whether shown or not.
        EXPECT_TRUE(f.MovimientosCheck->isChecked());
        EXPECT_EQ(f.MovimientosCheck->isVisibleTo(&f), k.movVisible);
        // A hidden box is not checked for being enabled, so movEditable means nothing in a row
        // where movVisible is false.
        if (k.movVisible) EXPECT_EQ(f.MovimientosCheck->isEnabled(), k.movEditable);
        // The condition tests whether porCentros has a value, not the value itself: DiarioOficial
        // holds false and still expects the opening-entry caption.
        EXPECT_EQ(f.MovimientosCheck->text().trimmed(), k.porCentros
                                                            ? u("Excluir Asiento de Apertura")
                                                            : u("Excluir Cuentas Sin Movimientos"));
        EXPECT_EQ(f.Saldo0Check->isVisibleTo(&f), k.saldo0Visible);
        if (k.saldo0Visible) EXPECT_EQ(f.Saldo0Check->isEnabled(), k.saldo0Editable);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 f.CentrosCheck, f.CentroLabel, f.MarcarCentrosBtn, f.DesmarcarCentrosBtn})
            EXPECT_EQ(w->isVisibleTo(&f), k.centros);
        EXPECT_TRUE(f.CanalesCheck->isVisibleTo(&f));
        EXPECT_FALSE(contabilidad->FiltroSaldoCero); // the dialog's opening clears it

        // Accepted as it opened, with the zero-balance box ticked where it can be.
        if (k.saldo0Visible && k.saldo0Editable) f.Saldo0Check->setChecked(true);
        IncorporaFiltroEstado(f, k.tipo);
        const TFichaContabilidadMD& s = *contabilidad;
        EXPECT_EQ(s.FiltroFechaInicial, (DateTime{ano.toInt(), 1, 1}));
        EXPECT_EQ(s.FiltroFechaFinal, (DateTime{ano.toInt(), 12, 31}));
        // Channels open with just the first one ticked, although the fixture has two, while
        // centres open with all ticked.
        EXPECT_EQ(s.FiltroCanales, QStringList{f.CanalesCheck->item(0)->text()});
        EXPECT_EQ(s.FiltroCentros.size(), 3); // every centre, shown or not
        // The values compared here are the ones marcaEstado wrote. The continue is needed because
        // the checks below expect values taken from the dialog.
        if (k.soloFechasYListas) {
            EXPECT_EQ(s.FiltroNivelInicial, 7);
            EXPECT_EQ(s.FiltroNivelFinal, 8);
            EXPECT_EQ(s.FiltroCuentaInicial, "77");
            EXPECT_EQ(s.FiltroCuentaFinal, "88");
            EXPECT_FALSE(s.FiltroSinMovimientos);
            continue;
        }
        EXPECT_TRUE(s.FiltroSinMovimientos);
        // An empty end account stands for the last group 7 account, so {"6", ""} expects 6 to
        // ultima7, while {"1", "6"} is compared as written.
        if (k.cuentasTomadas) {
            EXPECT_EQ(s.FiltroCuentaInicial, k.cuentasTomadas->first);
            EXPECT_EQ(s.FiltroCuentaFinal,
                      *k.cuentasTomadas->second ? QString(k.cuentasTomadas->second) : ultima7);
        } else {
            // The journals must leave null accounts, which QString tells apart from an empty text;
            // the marks "77" and "88" have to be gone.
            EXPECT_TRUE(s.FiltroCuentaInicial.isNull());
            EXPECT_TRUE(s.FiltroCuentaFinal.isNull());
        }
        // Where the level panel is hidden, the levels taken are left unchecked.
        if (k.nivI) {
            EXPECT_EQ(s.FiltroNivelInicial, QString(k.nivI).toInt());
            EXPECT_EQ(s.FiltroNivelFinal, QString(k.nivF).toInt());
        }
        // Only the trial balances copy the zero-balance box; the others leave what the
        // dialog's opening left.
        EXPECT_EQ(s.FiltroSaldoCero, k.saldoCeroTomado);
        // Without an expectation the flag must still be the true that marcaEstado set.
        EXPECT_EQ(s.DiarioPorCentros, k.porCentros.value_or(true));
    }
}

// The hook takes the place of the modal run: it receives the prepared dialog, acts as the user and
// returns the dialog's result.
TEST_F(FiltroEstados, AStatementRunsOnlyOnAcceptanceAndKeepsTheStateOtherwise) {
    marcaEstado();
    int vista = 0;
    EjecutaFiltroEstado = [&](TFichaFiltroContabilidad& f) {
        ++vista;
        f.show();
        // Any result but acceptance must leave the state alone; 2 is neither of Qt's two standard
        // results, Rejected (0) and Accepted (1).
        return 2;
    };
    EXPECT_FALSE(PideFiltroEstado(nullptr, FiltroEstado::SumasYSaldosGeneral));
    EXPECT_EQ(vista, 1);
    EXPECT_EQ(contabilidad->FiltroCuentaInicial, "77");
    EXPECT_EQ(contabilidad->FiltroFechaInicial, (DateTime{1999, 9, 9}));

    // No channel ticked: nothing of any channel is asked for.
    EjecutaFiltroEstado = [&](TFichaFiltroContabilidad& f) {
        f.show();
        f.DesmarcarCanalesBtn->click();
        EXPECT_EQ(ListaMarcados(*f.CanalesCheck), "-1");
        // The button's handler sets the dialog's result, so it has to run before result() is read.
        f.AplicarBtnClick();
        return f.result();
    };
    EXPECT_TRUE(PideFiltroEstado(nullptr, FiltroEstado::SumasYSaldosGeneral));
    // The two forms differ: the list text for no ticks is "-1", while the state keeps an empty
    // list.
    EXPECT_TRUE(contabilidad->FiltroCanales.isEmpty());
    EXPECT_EQ(contabilidad->FiltroCuentaInicial, "0");
}

// One dialog is carried through most of the steps, so each starts from the texts that the previous
// one left.
TEST_F(FiltroEstados, DialogEdgeCases) {
    TFichaFiltroContabilidad f;
    PreparaFiltroEstado(f, FiltroEstado::SumasYSaldosGeneral);
    f.show();

    // The start level may be stepped above the end level; the chart then keeps no row.
    f.NivelFAnteriorBtnClick(); // 10 -> 4
    f.NivelFAnteriorBtnClick(); // 4 -> 3
    f.NivelFAnteriorBtnClick(); // 3 -> 2
    f.NivelFAnteriorBtnClick(); // 2 -> 1
    f.NivelFAnteriorBtnClick(); // not below the start level
    EXPECT_EQ(f.NivelFEdit->text(), "1");
    // The start level goes 1, 2, 3 although the end level is already 1: stepping up has no upper
    // bound at the end level, unlike stepping the end level down.
    f.NivelISiguienteBtnClick();
    f.NivelISiguienteBtnClick();
    EXPECT_EQ(f.NivelIEdit->text(), "3");
    IncorporaFiltroEstado(f, FiltroEstado::SumasYSaldosGeneral);
    EXPECT_EQ(contabilidad->FiltroNivelInicial, 3);
    EXPECT_EQ(contabilidad->FiltroNivelFinal, 1);
    // The codes have 1, 2, 3, 4 and 10 digits, one for each level the edit stepped through, and
    // none can be at least 3 and at most 1.
    for (const char* cuenta : {"5", "57", "570", "5700", "5700000000"})
        EXPECT_FALSE(AceptaCuentaPGC(QString(cuenta), SaldosPGC{}, 0)) << cuenta;

    // Leaving the start account after another end account was chosen resets the end.
    f.CtaIEdit->setText("4300000000");
    f.CtaFEdit->setText("5700000000");
    // Setting the text from code does not make the edit lose focus, so the event is sent by hand.
    // sendEvent returns after it is handled, and the results can be read at once.
    QFocusEvent sale(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(f.CtaIEdit, &sale);
    EXPECT_EQ(f.CtaFEdit->text(), "4300000000");
    // Leaving the edit also moves the start level to the account's length: ten digits, level 10.
    EXPECT_EQ(f.NivelIEdit->text(), "10");

    // A typed date that is no date stops the statement with its conversion error and
    // leaves the state as the previous statement left it.
    marcaEstado();
    // Only the end date is wrong. The start date is valid, yet the state must keep 1999 for it, so
    // neither date may be written before both have been converted.
    f.FFEdit->setText("31/02/" + ano);
    try {
        IncorporaFiltroEstado(f, FiltroEstado::SumasYSaldosGeneral);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "'31/02/" + ano + u("' no es una fecha válida"));
    }
    EXPECT_EQ(contabilidad->FiltroFechaInicial, (DateTime{1999, 9, 9}));
    EXPECT_EQ(contabilidad->FiltroNivelInicial, 7);
    // The marks were set after this dialog had opened, so true shows that the failed acceptance
    // did not write the flag.
    EXPECT_TRUE(contabilidad->FiltroSaldoCero);
    // CuentasAnuales takes fewer fields but converts the same dates, so it must fail before it
    // replaces the channels.
    EXPECT_THROW(IncorporaFiltroEstado(f, FiltroEstado::CuentasAnuales), std::exception);
    EXPECT_EQ(contabilidad->FiltroCanales, QStringList{"99"});

    // A fixed date's calendar does nothing.
    TFichaFiltroContabilidad m;
    PreparaFiltroEstado(m, FiltroEstado::SumasYSaldosMensual);
    m.show();
    m.CalendarioIBtnClick();
    EXPECT_EQ(m.FIEdit->text(), "01/01/" + ano);
}

TEST_F(FiltroEstados, TheDialogKeepsAFixedSizeWithoutTheGapsOfHiddenPanels) {
    // Opens a new dialog for each statement, since the height depends on which panels were hidden
    // while preparing it.
    auto alto = [](FiltroEstado t) {
        TFichaFiltroContabilidad f;
        PreparaFiltroEstado(f, t);
        f.show();
        EXPECT_EQ(f.minimumSize(), f.maximumSize()); // a fixed size
        return f.height();
    };
    // Heights are compared with one another, not with pixel counts, which vary with font and
    // style. The two journals compared last differ in their layout by the centre list.
    const int completo = alto(FiltroEstado::SumasYSaldosGeneral);
    const int sinNiveles = alto(FiltroEstado::CashFlow);
    EXPECT_LT(sinNiveles, completo);
    EXPECT_LT(alto(FiltroEstado::Diario), alto(FiltroEstado::DiarioCentros));
}

TEST_F(FiltroEstados, AccountsArePickedFromTheChart) {
    TFichaPGC::Crea();
    TFichaPGC* pgc = TFichaPGC::instancia();
    ASSERT_NE(pgc, nullptr);
    QTreeWidgetItem* elegido = nullptr;
    int vistos = 0;
    // Plays the user in the account picker: it selects elegido and accepts with 1. The variable is
    // captured by reference, so assigning it before a click decides what that click picks.
    TFichaFiltroContabilidad::EjecutaSelector = [&](QDialog&) {
        ++vistos;
        pgc->PGCArbol->setCurrentItem(elegido);
        return 1;
    };
    // The dot after the code makes the match exact: "6" finds the node "6." and not one starting
    // "60.". The result is null when no node matches, hence the assertions after the calls.
    auto nodo = [&](const QString& codigo) -> QTreeWidgetItem* {
        for (QTreeWidgetItem* n : pgc->Nodos())
            if (n->text(0).startsWith(codigo + ".")) return n;
        return nullptr;
    };
    TFichaFiltroContabilidad f;
    PreparaFiltroEstado(f, FiltroEstado::SumasYSaldosGeneral);
    f.show();
    // The start account's picker sets both accounts; the end one's only the end.
    elegido = nodo("5700000000");
    ASSERT_NE(elegido, nullptr);
    f.CtaIBtnClick();
    EXPECT_EQ(f.CtaIEdit->text(), "5700000000");
    EXPECT_EQ(f.CtaFEdit->text(), "5700000000");
    EXPECT_EQ(f.NivelIEdit->text(), "10");
    elegido = nodo("6");
    ASSERT_NE(elegido, nullptr);
    f.CtaFBtnClick();
    EXPECT_EQ(f.CtaIEdit->text(), "5700000000");
    EXPECT_EQ(f.CtaFEdit->text(), "6");
    // A node whose text has no "." gives an empty code.
    auto* sinPunto = new QTreeWidgetItem(pgc->PGCArbol, QStringList{"Sin codigo"});
    elegido = sinPunto;
    f.CtaFBtnClick();
    EXPECT_EQ(f.CtaFEdit->text(), "");
    // One opening for each of the three clicks. The count must still be 3 after both clicks on the
    // operating account, which proves that no picker opened there.
    EXPECT_EQ(vistos, 3);

    // The operating account's fixed accounts show no picker.
    TFichaFiltroContabilidad e;
    PreparaFiltroEstado(e, FiltroEstado::CuentaExplotacionResumida);
    e.show();
    e.CtaIBtnClick();
    e.CtaFBtnClick();
    EXPECT_EQ(vistos, 3);
    EXPECT_EQ(e.CtaIEdit->text(), "6");
    // Deleting the item also takes it out of the tree. The selector is static and refers to this
    // test's locals, so it is cleared before they go.
    delete sinPunto;
    TFichaFiltroContabilidad::EjecutaSelector = nullptr;
    TFichaPGC::Destruye();
}

// The last account is noted before the insert, so the test can show that the new one was not
// already the end of the group.
TEST_F(FiltroEstados, TheOperatingAccountReachesAGroupSevenAccountAddedLater) {
    const QString antes = md->UltimaCuentaGrupo7();
    ejecuta(*srv, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, DESCRIPCION_91, "
                  "MODIFICABLE, TIPO_PGC) VALUES (1, '7990000000', 'Ingresos nuevos', 'Ingresos "
                  "nuevos', 'S', 0)");
    // The row was inserted directly in the database, so the data set is reopened to load it before
    // the dialog is prepared.
    md->PGCCDS.Close();
    md->PGCCDS.Open();
    TFichaFiltroContabilidad f;
    PreparaFiltroEstado(f, FiltroEstado::CuentaExplotacionDetallada);
    EXPECT_NE(antes, "7990000000");
    EXPECT_EQ(f.CtaFEdit->text(), "7990000000");
}

} // namespace
} // namespace valmo::test
