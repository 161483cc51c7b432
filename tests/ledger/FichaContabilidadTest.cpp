// The journal window, the template editor and the entry viewers, headless against a real
// Servidor.

#include "client/ledger/FichaContabilidad.h"
#include "client/core/FichaTransmitiendo.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaAsientoEnlazado.h"
#include "client/ledger/FichaAsientoPredefinido.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaListaCanal.h"
#include "client/ledger/FichaPGC.h"
#include "server/fb/Database.h"
#include "tests/ledger/Contable.h"

#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using namespace valmo;
using namespace valmo::test;

namespace {

// Fixture that builds the journal window afresh around the data module the base class opens. Modal
// dialogs, typed answers and error reports go through static hooks, so no test waits for a user.
// Tests call the window's click handlers, then look at the data sets the window shares with them
// through c, at the messages collected in mensajes, or at the database itself through a
// transaction of their own.
class Diario : public Contable {
protected:
    // The base goes first because contabilidad comes from it. The hooks are in place before the
    // window is created and shown, so a dialog or error raised while it opens already meets them.
    void SetUp() override {
        Contable::SetUp();
        c = contabilidad;
        TFichaPGC::Crea();
        TFichaContabilidad::SeparadorDecimal = '.';
        // Errors are counted instead of shown, and tests compare refusadas with the number they
        // expect. The lambda holds this, so TearDown has to remove it before the fixture goes.
        setObservadorTrataError([this](TFichaTrataError&) { ++refusadas; });
        // The lists and pickers the window shows close at once, leaving their row.
        TFichaContabilidad::EjecutaDialogo = [](QDialog&) { return int(mrOk); };
        f = new TFichaContabilidad;
        f->show();
    }
    // The hooks are static and outlive the test, while many of them capture its locals by
    // reference. They are emptied before the window is deleted, and the rest is undone in the
    // reverse of SetUp's order.
    void TearDown() override {
        TFichaContabilidad::EjecutaDialogo = {};
        TFichaContabilidad::PideDatoFn = {};
        TFichaAsientoVisor::EjecutaVisor = {};
        setObservadorTrataError({});
        delete f;
        TFichaPGC::Destruye();
        Contable::TearDown();
    }
    // These are the module's own sets, not copies: moving the cursor or editing here moves and
    // edits what the window works on.
    data::ClientDataSet& cab() { return c->AsientoCtbleCDS; }
    data::ClientDataSet& lin() { return c->ApunteCtbleCDS; }
    // A manual entry with its lines, saved.
    int asiento(std::initializer_list<std::tuple<const char*, double, double>> lineas,
                bool guardar = true) {
        // A new entry comes with one line already open, so the first tuple fills that line and
        // later ones insert their own. Inserting for the first too would leave an extra blank
        // line.
        f->NuevoAsientoClick();
        bool primera = true;
        for (auto [cta, d, h] : lineas) {
            if (!primera) lin().Insert();
            primera = false;
            lin()["CUENTA_CONTABLE"].SetAsString(cta);
            // A zero is not written, so that side keeps what the line already holds. This matters
            // because an inserted line may arrive with a proposed balancing amount.
            if (d != 0) lin()["SALDO_DEBE"].SetAsFloat(d);
            if (h != 0) lin()["SALDO_HABER"].SetAsFloat(h);
            lin().Post();
        }
        // With guardar false the lines stay pending in the client sets, which lets a test hold an
        // entry whose debits and credits differ.
        if (guardar) EXPECT_TRUE(f->AplicarCambiosBtnClick());
        return cab()["ASIENTONO"].AsInteger();
    }
    // Writes behind the client's back in a committed transaction. Sets already open do not show
    // the change until they are loaded again, which several tests depend on.
    void ejecutaSql(const std::string& s, const std::vector<Value>& p = {}) {
        db::Transaction tr(srv->database());
        db::execute(tr, s, p);
        tr.commit();
    }
    TFichaContabilidadMD* c = nullptr;
    TFichaContabilidad* f = nullptr;
    int refusadas = 0;
};

// Keys as the user types them into a grid: to the widget with the focus (the grid or its
// cell editor), letting what they posted run.
void Teclea(const QString& texto) {
    // The focus is looked up again for every character: the first key may open a cell editor that
    // takes the focus, and the rest must go to that editor, not to the grid.
    for (QChar c : texto)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QCoreApplication::processEvents();
}
void Tecla(Qt::Key k) {
    QTest::keyClick(QApplication::focusWidget(), k);
    QCoreApplication::processEvents();
}
// The focus on a cell of a grid of an active window, as a click there leaves it.
void Celda(data::DBGrid* g, int fila, int columna) {
    // The order matters: QApplication::focusWidget() is null unless a window of the application is
    // active, so the window is activated and waited for before the grid takes the focus and the
    // cell is made current.
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(g->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(g->window()));
    g->setFocus(Qt::MouseFocusReason);
    g->setCurrentIndex(g->model()->index(fila, columna));
}

} // namespace

// Lines typed into the journal grid: Down on the last line appends one, Escape drops a
// new line that holds nothing, Insert inserts one; the entry is saved with its two lines.
TEST_F(Diario, LinesTypedIntoTheGrid) {
    f->NuevoAsientoClick();
    const int n = cab()["ASIENTONO"].AsInteger();
    ASSERT_EQ(lin().VisibleRows().size(), 1u);
    Celda(f->Grid, 0, 0);
    Teclea("5700000000");
    Tecla(Qt::Key_Return);
    // Column 4 takes the debit and column 5 the credit, as the query at the end confirms.
    Celda(f->Grid, 0, 4);
    Teclea("100");
    Tecla(Qt::Key_Return);
    Tecla(Qt::Key_Down);
    ASSERT_EQ(lin().VisibleRows().size(), 2u);
    // Down keeps the column of the amount just typed, so Home is needed to reach the account
    // column of the new line.
    Tecla(Qt::Key_Home);
    Teclea("4300000000");
    Tecla(Qt::Key_Return);
    Celda(f->Grid, 1, 5);
    Teclea("100");
    Tecla(Qt::Key_Return);
    // The second line now holds data, so Down appends a third, blank one. Escape must drop that
    // line alone and leave the two filled ones.
    Tecla(Qt::Key_Down);
    EXPECT_EQ(lin().VisibleRows().size(), 3u);
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(lin().VisibleRows().size(), 2u);
    Tecla(Qt::Key_Insert);
    EXPECT_EQ(lin().VisibleRows().size(), 3u);
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(lin().VisibleRows().size(), 2u);
    // Escape has to be used up by the grid: the window stays open and no error has been reported.
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(refusadas, 0);
    ASSERT_TRUE(f->AplicarCambiosBtnClick());
    db::Transaction tr(srv->database());
    // Debit minus credit puts amount and side in one signed number: 100 - 0 gives 100 for the
    // first line and 0 - 100 gives -100 for the second. The inner ORDER BY sets the order in which
    // LIST joins them.
    EXPECT_EQ(db::queryValue(tr,
                             "SELECT LIST(CUENTA_CONTABLE || '=' || CAST(SALDO_DEBE - SALDO_HABER "
                             "AS INTEGER), ';') FROM (SELECT * FROM APUNTE_CONTABLE WHERE "
                             "ASIENTONO = ? AND MODULO <> 'F' ORDER BY APUNTENO)",
                             {Value(n)})
                  .asString(),
              "5700000000=100;4300000000=-100");
    tr.commit();
}

// The template editor's lines: typing into the empty grid starts the first line, Down
// then Escape leaves no empty line, and the template is saved with the one line.
TEST_F(Diario, TemplateLinesTypedIntoTheGrid) {
    // The editor works on the template sets of the same module c, so the test reads its lines
    // there and does not need the journal window.
    TFichaAsientoPredefinido e;
    e.show();
    e.NuevoBtnClick();
    data::ClientDataSet& l = c->ApuntePredefCDS;
    ASSERT_TRUE(l.IsEmpty());
    Celda(e.Grid, 0, 0);
    Teclea("572");
    Tecla(Qt::Key_Return);
    ASSERT_EQ(l.VisibleRows().size(), 1u);
    // A short code is filled with zeros on the right up to ten digits: 572 gets seven of them.
    EXPECT_EQ(l["CUENTA_CONTABLE"].AsString(), "5720000000");
    // In this grid the debit is column 2, not column 4 as in the journal.
    Celda(e.Grid, 0, 2);
    Teclea("50");
    Tecla(Qt::Key_Return);
    Tecla(Qt::Key_Down);
    EXPECT_EQ(l.VisibleRows().size(), 2u);
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(l.VisibleRows().size(), 1u);
    e.AplicarCambiosBtnClick();
    const int id = c->AsientoPredefCDS["ID_ASIENTO"].AsInteger();
    db::Transaction tr(srv->database());
    EXPECT_EQ(db::queryValue(tr,
                             "SELECT LIST(CUENTA_CONTABLE || '=' || CAST(SALDO_DEBE AS INTEGER)) "
                             "FROM APUNTE_PREDEFINIDO WHERE ID_ASIENTO = ?",
                             {Value(id)})
                  .asString(),
              "5720000000=50");
    tr.commit();
}

// Showing the window is enough to open the header set. A saved manual entry stays current with
// both its lines, and the tip of BtnBola tells the kind of entry, manual here and automatic in
// AutomaticEntryIsLocked.
TEST_F(Diario, ShowsTheLastEntriesOfTheUsersChannel) {
    EXPECT_TRUE(cab().Active());
    EXPECT_TRUE(QFile::exists(md->CarpetaTemporal + "Asientos.sql"));
    const int n = asiento({{"5700000000", 100, 0}, {"4300000000", 0, 100}});
    EXPECT_GT(n, 0);
    EXPECT_EQ(lin().RecordCount(), 2);
    EXPECT_EQ(f->BtnBola->toolTip(), "Asiento Manual");
    captura(f, "diario");
}

// The account 4300000001 is first added to the chart and saved, so that the short forms have
// something to resolve to. For 43.1 the dot marks where zeros go: 43, seven zeros and 1 make ten
// digits. 57 has no dot and is filled on the right.
TEST_F(Diario, ShortAccountCodes) {
    md->PGCCDS.Insert();
    md->PGCCDS["ID_EMPRESA"].SetAsInteger(1);
    md->PGCCDS["CUENTA_CONTABLE"].SetAsString("4300000001");
    md->PGCCDS["DESCRIPCION"].SetAsString("Cliente uno");
    md->PGCCDS.Post();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&md->PGCCDS}));
    f->NuevoAsientoClick();
    // Both refusals throw EAbort, but they differ in what the user sees: the all-zero code is
    // turned down without a message, while 4399 is reported as not in the chart and leaves the
    // field null.
    struct Caso {
        const char* tecleado;
        const char* guardado; // null: refused
        const char* mensaje;
    } casos[] = {
        {"43.1", "4300000001", ""},
        {"4301", "4300000001", ""},
        {"57", "5700000000", ""},
        {"0000000000", nullptr, ""},
        {"4399", nullptr, "La Subcuenta no se encuentra en el PGC."},
    };
    for (const Caso& k : casos) {
        // Messages pile up over the test, so they are cleared for each case; otherwise the size
        // checks would count those of earlier cases.
        mensajes.vistos.clear();
        if (k.guardado) {
            f->CuentaSalida(k.tecleado);
            EXPECT_EQ(lin()["CUENTA_CONTABLE"].AsString(), k.guardado) << k.tecleado;
        } else {
            EXPECT_THROW(f->CuentaSalida(k.tecleado), data::EAbort) << k.tecleado;
        }
        if (*k.mensaje) {
            ASSERT_EQ(mensajes.vistos.size(), 1u);
            EXPECT_EQ(mensajes.vistos[0].texto, u(k.mensaje));
            EXPECT_TRUE(lin()["CUENTA_CONTABLE"].IsNull());
        } else {
            EXPECT_TRUE(mensajes.vistos.empty()) << k.tecleado;
        }
    }
    // A centre that does not exist is only reported.
    mensajes.vistos.clear();
    f->CentroSalida("7");
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, u("No existe el Centro 7. Establézcalo de nuevo."));
    // The unknown centre stays in the line and nothing is thrown, whereas an unknown account is
    // cleared and aborts.
    EXPECT_EQ(lin()["ID_CENTRO"].AsInteger(), 7);
}

// The first entry gives AnteriorClick somewhere to go. The second has 100 in debit and 90 in
// credit and is left unsaved, so the refusal must come from the imbalance.
TEST_F(Diario, UnbalancedEntryCannotBeLeft) {
    const int primero = asiento({{"5700000000", 10, 0}, {"4300000000", 0, 10}});
    const int n = asiento({{"5700000000", 100, 0}, {"4300000000", 0, 90}}, false);
    ASSERT_NE(primero, n);
    mensajes.vistos.clear();
    // EAbort stops the handler before it moves, so the header is still on entry n afterwards.
    // Starting a new entry is held back in the same way.
    EXPECT_THROW(f->AnteriorClick(), data::EAbort);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, u("¡¡Asiento Nº %1 con Descuadre!!").arg(n));
    EXPECT_EQ(mensajes.vistos[0].caption, f->windowTitle());
    EXPECT_EQ(cab()["ASIENTONO"].AsInteger(), n);
    EXPECT_THROW(f->NuevoAsientoClick(), data::EAbort);
    // Balanced, it may be left.
    lin().Insert();
    lin()["CUENTA_CONTABLE"].SetAsString("4300000000");
    // Debits are 100 and credits 90, so the new line is offered 100 - 90 = 10 on the credit side.
    EXPECT_DOUBLE_EQ(lin()["SALDO_HABER"].AsFloat(), 10); // the proposal balances it
    lin().Post();
    f->AnteriorClick();
    EXPECT_EQ(cab()["ASIENTONO"].AsInteger(), primero);
    EXPECT_EQ(lin().RecordCount(), 2);
}

// The lock follows the MODULO of the current header: F makes the entry automatic. The row is
// written past the client, so the channel must be reloaded before Locate can find it.
TEST_F(Diario, AutomaticEntryIsLocked) {
    // An invoicing entry written directly, as the invoice store does.
    ejecutaSql("INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
               "FECHA, MODULO, ACTIVO, SALDO) VALUES (1, ?, 0, -3, CURRENT_TIMESTAMP, 'F', 'N', 0)",
               {Value(c->Ejercicio())});
    const int n = asiento({{"5700000000", 1, 0}, {"4300000000", 0, 1}}) - 0;
    (void)n;
    f->CanalBtnClick(); // reloads the channel (the list shows channel 0 current)
    ASSERT_TRUE(cab().Locate("MODULO", Value("F")));
    EXPECT_TRUE(f->AsientoAutomatico);
    // Qt views ask the model's flags before opening an editor, so a cell without ItemIsEditable
    // cannot be typed into. Column 3 is not among those checked.
    for (int col : {0, 1, 2, 4, 5})
        EXPECT_FALSE(f->Grid->model()->flags(f->Grid->model()->index(0, col)) & Qt::ItemIsEditable);
    EXPECT_EQ(f->BtnBola->toolTip(), u("Asiento Automático"));
    const int lineas = lin().RecordCount();
    // Adding a line is ignored without an exception, unlike deleting the entry, which ends in a
    // message.
    f->AnadirApunteClick();
    EXPECT_EQ(lin().RecordCount(), lineas);
    mensajes.vistos.clear();
    f->EliminarAsientoBtnClick();
    ASSERT_EQ(mensajes.vistos.size(), 2u); // the question, then the refusal
    EXPECT_TRUE(mensajes.vistos[1].texto.startsWith(u("Al ser un Asiento automático")));
    EXPECT_TRUE(cab().Locate("MODULO", Value("F")));
    f->BtnBolaClick();
    EXPECT_EQ(mensajes.vistos.back().texto, u("Asiento del Módulo de Facturación"));
    f->AsignarAsientoPredefinidoClick();
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("Este asiento es automático. Cree un asiento nuevo."));
}

// Entries outside the loaded window must open in the viewer without disturbing the journal. No row
// is inserted with number 3 or 5, as each passes -3, so the lookups below rely on numbers being
// given on insertion.
TEST_F(Diario, GoToAnOldEntryShowsItInTheViewer) {
    // 500 entries in channel 0, the window holding the last 100.
    {
        db::Transaction tr(srv->database());
        for (int i = 0; i < 500; ++i)
            db::execute(tr,
                        "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, FECHA, MODULO, ACTIVO, SALDO) VALUES (1, ?, 0, -3, "
                        "CURRENT_TIMESTAMP, 'B', 'S', 0)",
                        {Value(c->Ejercicio())});
        tr.commit();
    }
    f->CanalBtnClick();
    EXPECT_EQ(cab().RecordCount(), 100);
    int visto = 0;
    // Runs in place of the viewer's modal loop. The number is read here, while the dialog is
    // alive, and the cast holds because this hook receives entry viewers.
    TFichaAsientoVisor::EjecutaVisor = [&](QDialog& d) {
        auto& v = static_cast<TFichaAsientoVisor&>(d);
        visto = v.AsientoNoEdit->text().toInt();
        captura(&d, "visor_asiento");
        return int(mrOk);
    };
    // The answer goes back through t, and true means the user accepted the prompt.
    TFichaContabilidad::PideDatoFn = [](const QString&, const QString&, QString& t) {
        t = "3";
        return true;
    };
    const int antes = cab()["ASIENTONO"].AsInteger();
    f->IrABtnClick();
    EXPECT_EQ(visto, 3);
    // The header has not moved and the set still holds 100 rows: the old entry was shown apart,
    // not merged into the working set.
    EXPECT_EQ(cab()["ASIENTONO"].AsInteger(), antes);
    EXPECT_EQ(cab().RecordCount(), 100);
    // A number that is no number is reported.
    TFichaContabilidad::PideDatoFn = [](const QString&, const QString&, QString& t) {
        t = "3a";
        return true;
    };
    // The text must be a number as a whole; starting with a digit is not enough.
    f->IrABtnClick();
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("El Número de Asiento ha de ser un NÚMERO, y no \"3a\""));
    // The linked viewer of an entry outside the working set shows it once, through the
    // standard viewer, and says nothing more.
    visto = 0;
    // Both visto and the messages are reset, so that the 3 and the report from the earlier steps
    // cannot be taken for results of this viewer.
    mensajes.vistos.clear();
    TFichaAsientoEnlazado enlazado;
    enlazado.AsientoEnlazado = 5;
    enlazado.CanalEnlazado = 0;
    EXPECT_EQ(enlazado.exec(), mrOk);
    EXPECT_EQ(visto, 5);
    EXPECT_TRUE(mensajes.vistos.empty());
}

// The panel adds up an account over all its entries, not just the current one: 1500 in debit from
// the first and 2000 in credit from the second. The balance is shown without sign, 2000 - 1500 =
// 500, and the H beside it tells that credit is larger.
TEST_F(Diario, AccountBalancePanel) {
    asiento({{"5700000000", 1500, 0}, {"4300000000", 0, 1500}});
    asiento({{"5700000000", 0, 2000}, {"4300000000", 2000, 0}});
    // The panel takes the account of the current line, so the cursor is put on the 5700000000 line
    // first.
    lin().First();
    ASSERT_EQ(lin()["CUENTA_CONTABLE"].AsString(), "5700000000");
    f->CalculoSaldosClick();
    // The texts use a dot for thousands and a comma for decimals, although SeparadorDecimal is set
    // to a dot in SetUp.
    EXPECT_EQ(f->SaldoDebeEdit->text(), "1.500,00");
    EXPECT_EQ(f->SaldoHaberEdit->text(), "2.000,00");
    EXPECT_EQ(f->SaldoEdit->text(), "500,00");
    EXPECT_EQ(f->DHEdit->text(), "H");
    EXPECT_TRUE(QFile::exists(md->CarpetaTemporal + "SaldoCuenta.sql"));
    // Another entry blanks the panel.
    f->AnteriorClick();
    EXPECT_EQ(f->SaldoDebeEdit->text(), u("¿?"));
}

// Changing channel saves first and reloads afterwards. If the save fails it must stop there,
// because a reload would throw away what the user typed.
TEST_F(Diario, ChannelChangeWhoseSaveFailsKeepsTheChanges) {
    const int n = asiento({{"5700000000", 5, 0}, {"4300000000", 0, 5}});
    // Someone else removes a line; editing it here then cannot be saved.
    ejecutaSql("DELETE FROM APUNTE_CONTABLE WHERE ASIENTONO = ? AND APUNTENO = 1", {Value(n)});
    ASSERT_TRUE(lin().Locate("APUNTENO", Value(1)));
    lin().Edit();
    lin()["CONCEPTO"].SetAsString("Cambio");
    lin().Post();
    // The header gets a change of its own, which nobody else touched. It must remain pending along
    // with the line, so a failed save may not mark either set as saved.
    cab().Edit();
    cab()["RUTA_DOC"].SetAsString("/tmp/x.pdf");
    cab().Post();
    bool listaMostrada = false;
    TFichaContabilidad::EjecutaDialogo = [&](QDialog&) {
        listaMostrada = true;
        return int(mrOk);
    };
    // The save fails because the edited line no longer exists in the database. The list must not
    // even appear, and the failure reaches the error observer once.
    f->CanalBtnClick();
    EXPECT_FALSE(listaMostrada);
    EXPECT_TRUE(cab().Active());
    EXPECT_GT(lin().ChangeCount(), 0);
    EXPECT_GT(cab().ChangeCount(), 0);
    EXPECT_EQ(refusadas, 1);
}

// The reverse of the failing case: just the header has changed, no line, and that alone must make
// the channel change save before it reloads.
TEST_F(Diario, HeaderChangesAreSavedByAChannelChange) {
    asiento({{"5700000000", 5, 0}, {"4300000000", 0, 5}});
    const int n = cab()["ASIENTONO"].AsInteger();
    cab().Edit();
    cab()["RUTA_DOC"].SetAsString("/tmp/doc.pdf");
    cab().Post();
    TFichaContabilidad::EjecutaDialogo = [](QDialog&) { return int(mrOk); };
    f->CanalBtnClick();
    db::Transaction tr(srv->database());
    EXPECT_EQ(
        db::queryValue(tr, "SELECT RUTA_DOC FROM ASIENTO_CONTABLE WHERE ASIENTONO = ?", {Value(n)})
            .asString(),
        "/tmp/doc.pdf");
}

// A stock template such as Cie shows no lines grid and has a read-only code, while one made here,
// with an identifier above 4, can be edited. The editor follows the current record of the template
// set, so Locate is enough to switch it.
TEST_F(Diario, TemplateEditor) {
    TFichaAsientoPredefinido e;
    e.show();
    data::ClientDataSet& p = c->AsientoPredefCDS;
    ASSERT_TRUE(p.Locate("COD_TIPOASIENTO", Value("Cie")));
    EXPECT_FALSE(e.PanelGrid->isVisible());
    EXPECT_TRUE(e.CodAsientoEdit->isReadOnly());
    e.NuevoBtnClick();
    EXPECT_GT(p["ID_ASIENTO"].AsInteger(), 4);
    EXPECT_TRUE(e.PanelGrid->isVisible());
    EXPECT_FALSE(e.CodAsientoEdit->isReadOnly());
    // Unlike the journal, a template keeps the dot: 43.1 becomes 43.0000001, where the dot counts
    // as one of the ten characters. The other two forms expand as they do there.
    for (auto [tecleado, guardado] :
         {std::pair{"572", "5720000000"}, {"4301", "4300000001"}, {"43.1", "43.0000001"}}) {
        // CuentaSalida writes to the current line, so a line has to be inserted before the call
        // and posted after it.
        c->ApuntePredefCDS.Insert();
        e.CuentaSalida(tecleado);
        EXPECT_EQ(c->ApuntePredefCDS["CUENTA_CONTABLE"].AsString(), guardado);
        c->ApuntePredefCDS.Post();
    }
    captura(&e, "asientos_predefinidos");
    e.AplicarCambiosBtnClick();
    const int id = p["ID_ASIENTO"].AsInteger();
    db::Transaction tr(srv->database());
    EXPECT_EQ(db::queryValue(tr, "SELECT COUNT(*) FROM APUNTE_PREDEFINIDO WHERE ID_ASIENTO = ?",
                             {Value(id)})
                  .asInt(),
              3);
    tr.commit();
    // Deleting the template takes its lines along, in one save.
    e.EliminarBtnClick();
    e.AplicarCambiosBtnClick();
    db::Transaction tr2(srv->database());
    EXPECT_EQ(db::queryValue(tr2, "SELECT COUNT(*) FROM ASIENTO_PREDEFINIDO WHERE ID_ASIENTO = ?",
                             {Value(id)})
                  .asInt(),
              0);
}

// An assignment is recorded in two places, the entry's header and the ASIENTO_APERTURA of the
// year's row for its channel. Assigning must fill both and removing must clear both.
TEST_F(Diario, OpeningTemplateAssignedAndRemoved) {
    f->NuevoAsientoClick();
    // The hook gets every dialog, so the type is checked and the row is moved for the template
    // picker alone. Accepting then takes whichever template is current.
    TFichaContabilidad::EjecutaDialogo = [&](QDialog& d) {
        if (dynamic_cast<TFichaTipoAsiento*>(&d))
            c->AsientoPredefCDS.Locate("ID_ASIENTO", Value(1));
        return int(mrOk);
    };
    f->AsignarAsientoPredefinidoClick();
    EXPECT_EQ(cab()["ID_ASIENTOPREDEF"].AsInteger(), 1);
    EXPECT_EQ(cab()["DescripcionAsPredef"].AsString(), "Ape");
    // The year's set is looked up by channel, so it must be placed on the entry's own channel
    // before its reference is read.
    ASSERT_TRUE(md->EjercicioCtbleCDS.Locate("ID_CANAL", cab()["ID_CANAL"].AsValue()));
    EXPECT_EQ(md->EjercicioCtbleCDS["ASIENTO_APERTURA"].AsInteger(),
              cab()["ASIENTONO"].AsInteger());
    // The refusal comes from the template already on the header; it has to be removed before
    // another can be given.
    f->AsignarAsientoPredefinidoClick();
    EXPECT_EQ(mensajes.vistos.back().texto, u("Este asiento ya tiene un código asociado."));
    f->QuitarAsignacionClick();
    EXPECT_TRUE(cab()["ID_ASIENTOPREDEF"].IsNull());
    EXPECT_TRUE(md->EjercicioCtbleCDS["ASIENTO_APERTURA"].IsNull());
}

// The copy gets its own number and is saved at once: neither set has changes left when the handler
// returns.
TEST_F(Diario, DuplicateEntry) {
    const int n = asiento({{"5700000000", 7, 0}, {"4300000000", 0, 7}});
    f->btnDuplicarClick();
    EXPECT_NE(cab()["ASIENTONO"].AsInteger(), n);
    EXPECT_EQ(lin().RecordCount(), 2);
    EXPECT_EQ(lin().ChangeCount(), 0);
    EXPECT_EQ(cab().ChangeCount(), 0);
}

// A channel holds one opening and one closing entry. A copy therefore has to lose the template,
// the user is told which entry already has it, and the year's reference must stay on the source.
TEST_F(Diario, DuplicatingTheOpeningOrClosingEntryLeavesTheChannelOneOfEach) {
    struct Caso {
        int tipo;
        const char* referencia;
        const char* mensaje;
    };
    for (const Caso& k :
         {Caso{1, "ASIENTO_APERTURA",
               "Ya existe un Asiento de Apertura en este Canal: Asiento Nº "},
          Caso{2, "ASIENTO_CIERRE", "Ya existe un Asiento de Cierre en este Canal: Asiento Nº "}}) {
        SCOPED_TRACE(k.tipo);
        f->NuevoAsientoClick();
        // The lambda refers to the case of this round, so it is installed again each time with the
        // next template.
        TFichaContabilidad::EjecutaDialogo = [&](QDialog& d) {
            if (dynamic_cast<TFichaTipoAsiento*>(&d))
                c->AsientoPredefCDS.Locate("ID_ASIENTO", Value(k.tipo));
            return int(mrOk);
        };
        f->AsignarAsientoPredefinidoClick();
        ASSERT_EQ(cab()["ID_ASIENTOPREDEF"].AsInteger(), k.tipo);
        for (auto [cta, d, h] : {std::tuple{"5700000000", 40.0, 0.0}, {"1000000000", 0.0, 40.0}}) {
            lin().Insert();
            lin()["CUENTA_CONTABLE"].SetAsString(cta);
            if (d != 0) lin()["SALDO_DEBE"].SetAsFloat(d);
            if (h != 0) lin()["SALDO_HABER"].SetAsFloat(h);
            lin().Post();
        }
        ASSERT_TRUE(f->AplicarCambiosBtnClick());
        const int original = cab()["ASIENTONO"].AsInteger();
        // Number and channel are copied before duplicating, because afterwards the current header
        // is the copy.
        const Value canal = cab()["ID_CANAL"].AsValue();
        mensajes.vistos.clear();

        f->btnDuplicarClick();
        const int copia = cab()["ASIENTONO"].AsInteger();
        EXPECT_NE(copia, original);
        EXPECT_TRUE(cab()["ID_ASIENTOPREDEF"].IsNull());
        // Duplicating may show other messages too, so the expected one is searched for instead of
        // read at a fixed position. Its text ends just before the number, which is added here.
        EXPECT_TRUE(std::any_of(mensajes.vistos.begin(), mensajes.vistos.end(), [&](auto& m) {
            return m.texto == u(k.mensaje) + QString::number(original);
        }));
        db::Transaction tr(srv->database());
        const std::vector<Value> p{Value(c->Empresa()), Value(c->Ejercicio()), canal};
        EXPECT_EQ(db::queryValue(tr,
                                 "SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = ? AND "
                                 "ID_EJERCICIO = ? AND ID_CANAL = ? AND ID_ASIENTOPREDEF = " +
                                     std::to_string(k.tipo),
                                 p)
                      .asInt(),
                  1);
        // A column name cannot be bound to a question mark, so it is joined into the text from the
        // table of cases; the values are still passed as parameters.
        EXPECT_EQ(db::queryValue(tr,
                                 std::string("SELECT ") + k.referencia +
                                     " FROM EJERCICIO_CONTABLE WHERE ID_EMPRESA = ? AND "
                                     "ID_EJERCICIO = ? AND ID_CANAL = ?",
                                 p)
                      .asInt(),
                  original);
        // The copy itself is kept as an ordinary entry with the source's lines.
        EXPECT_EQ(db::queryValue(tr,
                                 "SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ID_EMPRESA = ? AND "
                                 "ID_EJERCICIO = ? AND ID_CANAL = ? AND ASIENTONO = " +
                                     std::to_string(copia),
                                 p)
                      .asInt(),
                  2);
    }
}

TEST_F(Diario, IncomeAndExpenseStatementEntryAndTheCashFlowLayoutClosedOnExit) {
    QAction* estado = f->EstadoIngresosGastos1;
    ASSERT_NE(estado, nullptr);
    EXPECT_EQ(estado->text(), "Estado de Ingresos y Gastos Reconocidos...");
    QMenu* anuales = nullptr;
    // The submenu is found by its caption. The null check that follows keeps a renamed caption
    // from ending in a null dereference.
    for (QAction* a : f->Informes1->actions())
        if (a->text() == "Cuentas Anuales...") anuales = a->menu();
    ASSERT_NE(anuales, nullptr);
    EXPECT_TRUE(anuales->actions().contains(estado));
    EXPECT_TRUE(estado->isVisible());
    ASSERT_NE(estado->menu(), nullptr);
    const QList<QAction*> variantes = estado->menu()->actions();
    ASSERT_EQ(variantes.size(), 2);
    EXPECT_EQ(variantes[0]->text(), "... Normal");
    EXPECT_EQ(variantes[1]->text(), "... Abreviado");
    int normal = 0, abreviado = 0;
    auto& g = TFichaContabilidad::ganchos();
    // The comparison is worked out before the addition, so the counter grows by 1 when the handler
    // passes this very window and by 0 otherwise.
    g.EstadoIngresosGastosNormal = [&](QWidget* w) { normal += w == f; };
    g.EstadoIngresosGastosAbreviado = [&](QWidget* w) { abreviado += w == f; };
    variantes[0]->trigger();
    variantes[1]->trigger();
    // The handlers are static and refer to the local counters, and TearDown does not clear them,
    // so it is done here.
    g.EstadoIngresosGastosNormal = {};
    g.EstadoIngresosGastosAbreviado = {};
    EXPECT_EQ(normal, 1);
    EXPECT_EQ(abreviado, 1);

    c->CashFlowCDS.Open();
    // Closing must hide the window without deleting it: f is shown again below and TearDown
    // deletes it.
    f->close();
    EXPECT_FALSE(c->CashFlowCDS.Active());

    // A year of the 1990 chart has no such statement.
    ejecutaSql("INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, DESCRIPCION, ID_MONEDA) "
               "VALUES (1, 2007, 'Anterior', 0)");
    // The year was inserted straight into the database, so the set is reopened before Locate can
    // find it. Showing the window again is what reconsiders the menu for the current year.
    md->EjercicioCDS.Close();
    md->EjercicioCDS.Open();
    ASSERT_TRUE(md->EjercicioCDS.Locate("ID_EJERCICIO", Value(2007)));
    f->show();
    EXPECT_FALSE(estado->isVisible());
}

TEST_F(Diario, PortfolioViewerShowsItsEntryOrSaysItIsMissing) {
    // The viewers get no pointer to this module and yet fill its sets, so it has to exist before
    // either of them runs.
    TFichaCarteraMD cartera;
    {
        db::Transaction tr(srv->database());
        db::execute(tr,
                    "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                    "FECHA, MODULO, ACTIVO, SALDO) VALUES (1, ?, 0, 40, CURRENT_TIMESTAMP, 'C', "
                    "'N', 0)",
                    {Value(c->Ejercicio())});
        for (auto [n, cta, d, h] :
             {std::tuple{1, "4300000000", 0.0, 50.0}, {2, "5700000000", 50.0, 0.0}})
            db::execute(tr,
                        "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, MODULO) "
                        "VALUES (1, ?, 0, 40, ?, ?, ?, ?, 'C')",
                        {Value(c->Ejercicio()), Value(n), Value(cta), Value(d), Value(h)});
        tr.commit();
    }
    // Starting at -1 tells a viewer that never ran from one that ran with no lines.
    int lineas = -1;
    TFichaAsientoVisor::EjecutaVisor = [&](QDialog&) {
        lineas = int(cartera.ApCtbleCarCDS.VisibleRows().size());
        return int(mrOk);
    };
    TFichaAsientoEnlazadoCar v;
    v.AsientoEnlazado = 40;
    v.CanalEnlazado = 0;
    v.exec();
    EXPECT_EQ(lineas, 2);
    EXPECT_EQ(cartera.AsCtbleCarCDS["ASIENTONO"].AsInteger(), 40);
    EXPECT_TRUE(mensajes.vistos.empty());
    TFichaAsientoEnlazadoCar falta;
    falta.AsientoEnlazado = 41;
    falta.CanalEnlazado = 0;
    falta.exec();
    // For the missing entry 41 the viewer still runs, now with an empty set: the count drops from
    // 2 to 0 and one error message is shown.
    EXPECT_EQ(lineas, 0);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, "Asiento Inexistente.");
    EXPECT_EQ(mensajes.vistos[0].icono, IDI_ERROR);
}

// A document is opened if it is an existing regular file with a pdf name and PDF content. Each of
// the other paths fails on at least one of these points, and just the first may reach
// AbreDocumento.
TEST_F(Diario, ScannedDocumentOpensOnlyAnExistingPdf) {
    asiento({{"5700000000", 1, 0}, {"4300000000", 0, 1}});
    QTemporaryDir dir;
    // Here f is the file and hides the window. Its destructor closes it on return, so the content
    // is on disk before the window reads it.
    auto fichero = [&](const char* nombre, const QByteArray& contenido) {
        QFile f(dir.path() + "/" + nombre);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido);
        return f.fileName();
    };
    // The three files separate name from content: both right, a pdf name over a script, and PDF
    // content under a txt name. The directory made next has the right name but is no file.
    const QString pdf = fichero("factura.pdf", "%PDF-1.4\n");
    const QString falso = fichero("programa.pdf", "#!/bin/sh\n");
    const QString texto = fichero("nota.txt", "%PDF-1.4\n");
    QDir(dir.path()).mkdir("carpeta.pdf");
    QStringList abiertos;
    // Records the path instead of starting a viewer, so the test can tell exactly what would have
    // been opened.
    TFichaContabilidad::AbreDocumento = [&](const QString& r) { abiertos << r; };
    TFichaContabilidad::EligeDocumento = [&](const QString&, const QString&) { return pdf; };
    f->DocumentoScanerBtnClick();
    EXPECT_EQ(cab()["RUTA_DOC"].AsString(), pdf.toStdString());
    for (const QString& ruta : {pdf, falso, texto, dir.path() + "/carpeta.pdf",
                                dir.path() + "/no_existe.pdf", QString("factura.pdf; rm -rf /")}) {
        cab().Edit();
        cab()["RUTA_DOC"].SetAsString(ruta.toStdString());
        cab().Post();
        f->VerDocumentoBtnClick();
    }
    // TearDown does not reset these two hooks, and they refer to locals of this test.
    TFichaContabilidad::AbreDocumento = {};
    TFichaContabilidad::EligeDocumento = {};
    // Comparing the whole list proves both that the good file was opened once, by its absolute
    // path, and that the five others were not.
    EXPECT_EQ(abiertos, QStringList{QFileInfo(pdf).absoluteFilePath()});
}
