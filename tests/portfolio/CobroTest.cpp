// The collection of client bills against a real Servidor: the operation dialog answered
// by the test, the entries read back from the database, the bank charge per bill, the
// states the collection leaves alone, and a failure that keeps what was typed before it.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ledger/FichaCobroPago.h"
#include "client/portfolio/FichaCarteraGastoBancario.h"
#include "tests/client/ClienteFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// Runs client bills through the collection, from seeded CARTERA_CLIENTE rows to the entry lines
// booked for them. A typical test writes bills with efecto, loads them with AbreCartera, installs
// the dialog answer with responde and calls cobra, which collects and saves; lineas,
// fechasAsientos, vence and valor then query the database in transactions of their own. The dialog
// answers are static hooks that capture test state, so the fixture clears them when a test ends.
// The last tests drive the two dialogs directly, without a collection.
struct Linea {
    std::string cuenta;
    double debe, haber;
    std::string concepto;
};

class Cobro : public Cliente {
protected:
    // The client and accounts are inserted before the datasets are opened below, so those opens
    // can see them. If the login assertion fails, SetUp stops there with fac and cartera still
    // null; TearDown still runs and copes with that, since resetting an empty unique_ptr does
    // nothing.
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA) VALUES "
            "(1, 1, 'DUNDER', '4300000001', 'S')");
        // UPDATE OR INSERT with MATCHING works whether or not the company already has the account,
        // where a plain INSERT would fail on a duplicate.
        for (const char* c : {"6260000000", "5720000001"})
            sql(std::string("UPDATE OR INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION) "
                            "VALUES (1, '") +
                c + "', 'Cuenta') MATCHING (ID_EMPRESA, CUENTA_CONTABLE)");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        cartera = std::make_unique<TFichaCarteraMD>();
        cartera->FichaCarteraMDCreate();
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS, &md->FormaPagoCDS, &md->IRPFCDS,
                        &md->ClienteCDS, &md->CentroCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
        // Every date the tests seed is built with this year, so the bills fall in the exercise
        // that is current after login.
        ano = int(md->EjercicioCDS["ID_EJERCICIO"].AsInteger());
        for (auto* d : {&cartera->AsCtbleCarCDS, &cartera->ApCtbleCarCDS})
            if (!d->Active()) d->Open();
    }
    void TearDown() override {
        // The hooks are static and hold the fixture pointer or references to a test's locals. Left
        // in place, they would dangle and could be called by the next test that opens a dialog.
        TFichaCobroPago::Ejecuta = {};
        TFichaCarteraGastoBancario::Ejecuta = {};
        // The forms go in reverse order of creation, and before the base class takes down what
        // SetUp built them on.
        cartera.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Opens a fresh transaction per call, so it sees what has been committed up to then and not
    // changes still pending in a dataset.
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    // Commits at once, because the readers and the datasets work in other transactions. The text
    // is run as given, so callers must quote their literals.
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    std::string y() const { return std::to_string(ano); }
    // Seeds one selected bill. efecto(1, "Emitido", 100, "3/1") gives receipt 41, amount 100.00,
    // due on 1 March of ano: dates are month/day here, unlike the day/month typed in the dialogs.
    // ctaBanco and ctaRemesa are pasted as SQL, so pass NULL or a literal with its own quotes,
    // such as "'5720000009'". Give each bill its own id, since vence finds it by receipt number.
    void efecto(int id, const char* estado, double imp, const std::string& vence,
                const char* ctaBanco = "NULL", const char* ctaRemesa = "NULL") {
        char b[40];
        std::snprintf(b, sizeof b, "%.2f", imp);
        sql("INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, "
            "ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, ID_CENTRO, "
            "SELECCIONADO, ACTIVO, CONCEPTO, ID_EFECTO, RECIBONO, CTA_BANCO, CTA_REMESA) VALUES "
            "(1, " +
            y() + ", 0, 1, 4, '" + estado + "', " + b + ", '1/2/" + y() + "', '" + vence + "/" +
            y() + "', '4300000001', 0, 'S', 'S', 'Plazo', " + std::to_string(id) + ", " +
            std::to_string(40 + id) + ", " + ctaBanco + ", " + ctaRemesa + ")");
    }
    // The lines of the portfolio's entries in entry and line order.
    std::vector<Linea> lineas() {
        std::vector<Linea> r;
        db::Transaction tr(srv->database(), db::TxOptions{true});
        db::Statement st(tr, "SELECT CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, CONCEPTO FROM "
                             "APUNTE_CONTABLE WHERE MODULO = 'C' ORDER BY ASIENTONO, APUNTENO");
        st.execute();
        while (st.fetch())
            r.push_back({st.value(std::size_t(0)).asString(), st.value(std::size_t(1)).asDouble(),
                         st.value(std::size_t(2)).asDouble(), st.value(std::size_t(3)).asString()});
        return r;
    }
    // One string per entry as month/day without leading zeros, the same form efecto takes, so 1
    // March reads "3/1".
    std::vector<std::string> fechasAsientos() {
        std::vector<std::string> r;
        db::Transaction tr(srv->database(), db::TxOptions{true});
        db::Statement st(tr, "SELECT EXTRACT(MONTH FROM FECHA) || '/' || EXTRACT(DAY FROM FECHA) "
                             "FROM ASIENTO_CONTABLE WHERE MODULO = 'C' ORDER BY ASIENTONO");
        st.execute();
        while (st.fetch())
            r.push_back(st.value(std::size_t(0)).asString());
        return r;
    }
    // Reads the due date back in the form efecto took it; id 2 looks for receipt 42.
    std::string vence(int id) {
        return valor("SELECT EXTRACT(MONTH FROM FECHA_VENCIMIENTO) || '/' || EXTRACT(DAY FROM "
                     "FECHA_VENCIMIENTO) FROM CARTERA_CLIENTE WHERE RECIBONO = " +
                     std::to_string(40 + id))
            .asString();
    }
    // Answers the operation dialog: OK with the date typed (none: the bills' own), the
    // bank account and the charge box; records what it showed.
    void responde(const char* fecha, const char* banco = "5720000001", bool gasto = false) {
        // The capture copies the fecha and banco pointers, not their characters, so the caller's
        // strings must live until the dialog has been answered.
        TFichaCobroPago::Ejecuta = [=, this](TFichaCobroPago& d) {
            // Called by hand and first, so that the values typed below replace whatever it puts in
            // the fields.
            d.FormShow();
            ++dialogos;
            // isVisibleTo tells whether the control would show if the dialog did. Plain isVisible
            // would be false for any control of a dialog that is not on screen.
            bancoVisible = d.DatosBanco->isVisibleTo(&d);
            opciones = d.CBFechaAuto->isVisibleTo(&d) && d.CBGastoBancario->isVisibleTo(&d);
            if (fecha)
                d.FValorEdit->setText(QString::fromUtf8(fecha));
            else
                d.CBFechaAuto->setChecked(true);
            d.CtaBancoEdit->setText(banco);
            d.CBGastoBancario->setChecked(gasto);
            return 1;
        };
    }
    // True only if the collection and the save both succeed; the save is skipped when Operacion
    // returns false.
    bool cobra(const char* estado) {
        auto& c = *cartera;
        const bool hecho =
            c.Operacion([&] { c.CobroCarteraCliDeu(c.CarteraCliCDS, QString::fromUtf8(estado)); });
        return hecho && c.GuardaCartera(nullptr, {&c.CarteraCliCDS});
    }

    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaCarteraMD> cartera;
    // Keeps the message texts shown to the user; the charge dialog test reads the latest one.
    Mensajes m;
    int ano = 0;
    // Counts hook calls and is not reset by responde, so a test that runs several collections sets
    // it to zero itself.
    int dialogos = 0;
    // What the latest dialog showed. They keep their old values when a collection opens no dialog.
    bool bancoVisible = false, opciones = false;
};

// Both cases book the same amounts and differ only in dates: with CBFechaAuto each bill keeps its
// own due date, while a typed 20/06 dates all three entries and also replaces the bills' due
// dates.
TEST_F(Cobro, IssuedBillsBookOneEntryEachWithTheirOwnOrTheTypedDate) {
    struct Caso {
        const char* nombre;
        const char* fecha; // null: CBFechaAuto ticked
        std::vector<std::string> fechas, vencimientos;
    };
    const std::string d = "20/06/" + std::to_string(QDate::currentDate().year());
    for (const Caso& k :
         {Caso{"own due dates", nullptr, {"3/1", "4/1", "5/1"}, {"3/1", "4/1", "5/1"}},
          Caso{"typed date", "20/06/", {"6/20", "6/20", "6/20"}, {"6/20", "6/20", "6/20"}}}) {
        sql("DELETE FROM CARTERA_CLIENTE");
        // The second case again expects exactly six lines, so the lines of the first case have to
        // disappear along with these entries.
        sql("DELETE FROM ASIENTO_CONTABLE WHERE MODULO = 'C'");
        efecto(1, "Emitido", 100, "3/1");
        efecto(2, "Emitido", 200, "4/1");
        efecto(3, "Emitido", 300.5, "5/1");
        cartera->AbreCartera(cartera->CarteraCliCDS);
        // Named and kept in the loop body because responde stores only a pointer to its text.
        const std::string fecha = k.fecha ? k.fecha + y() : std::string();
        responde(k.fecha ? fecha.c_str() : nullptr);
        dialogos = 0;
        ASSERT_TRUE(cobra("Emitido")) << k.nombre;
        // Three bills share one dialog, so its answer applies to the whole collection.
        EXPECT_EQ(dialogos, 1) << k.nombre;
        EXPECT_TRUE(bancoVisible && opciones) << k.nombre;
        EXPECT_EQ(fechasAsientos(), k.fechas) << k.nombre;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(vence(i + 1), k.vencimientos[size_t(i)]) << k.nombre << i;
        }
        const std::vector<Linea> l = lineas();
        ASSERT_EQ(l.size(), 6u) << k.nombre;
        const double importes[] = {100, 200, 300.5};
        for (int i = 0; i < 3; ++i) {
            const std::string concepto =
                "Cobro de Efecto Recibo Nº 000" + std::to_string(41 + i) + " Plazo";
            EXPECT_EQ(l[size_t(2 * i)].cuenta, "5720000001") << k.nombre;
            EXPECT_DOUBLE_EQ(l[size_t(2 * i)].debe, importes[i]) << k.nombre;
            EXPECT_EQ(l[size_t(2 * i)].concepto, concepto) << k.nombre;
            EXPECT_EQ(l[size_t(2 * i + 1)].cuenta, "4300000001") << k.nombre;
            EXPECT_DOUBLE_EQ(l[size_t(2 * i + 1)].haber, importes[i]) << k.nombre;
        }
        // One count covers every condition: a bill that misses any of them, such as one still
        // selected, drops the result below 3.
        EXPECT_EQ(valor("SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ESTADO = 'Cobrado' AND "
                        "SELECCIONADO = 'N' AND CTA_BANCO = '5720000001' AND ID_EJERCICIONO = " +
                        y() + " AND ASIENTONO IS NOT NULL")
                      .asInt(),
                  3)
            << k.nombre;
    }
}

// A remitted bill is booked against its own remittance account, so the dialog asks for no bank.
TEST_F(Cobro, RemittedConfirmedAndSettledBills) {
    efecto(1, "Remesado", 80, "3/1", "'5720000009'", "'5208000000'");
    cartera->AbreCartera(cartera->CarteraCliCDS);
    responde(nullptr);
    ASSERT_TRUE(cobra("Remesado"));
    EXPECT_FALSE(bancoVisible);
    std::vector<Linea> l = lineas();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].cuenta, "5208000000");
    EXPECT_EQ(l[0].concepto, "Cobro de Efecto Remesado Recibo Nº 00041 Plazo");
    EXPECT_EQ(l[1].cuenta, "4300000001");
    // The hook typed 5720000001, yet the bill keeps the bank it was remitted to. Without a WHERE
    // this query relies on there being a single bill.
    EXPECT_EQ(valor("SELECT CTA_BANCO FROM CARTERA_CLIENTE").asString(), "5720000009");

    // "¿Cobrado?": no dialog, no collection entry.
    sql("DELETE FROM CARTERA_CLIENTE");
    efecto(2, "¿Cobrado?", 50, "4/1", "'5720000001'");
    cartera->AbreCartera(cartera->CarteraCliCDS);
    dialogos = 0;
    ASSERT_TRUE(cobra("¿Cobrado?"));
    EXPECT_EQ(dialogos, 0);
    // Still the two lines of the remitted bill: only CARTERA_CLIENTE was emptied, not the entries.
    EXPECT_EQ(lineas().size(), 2u);
    EXPECT_EQ(valor("SELECT ESTADO FROM CARTERA_CLIENTE").asString(), "Cobrado");

    // The states the collection leaves alone.
    for (const char* estado : {"Devuelto", "Renovado", "Cobrado"}) {
        sql("DELETE FROM CARTERA_CLIENTE");
        efecto(3, estado, 60, "4/1");
        cartera->AbreCartera(cartera->CarteraCliCDS);
        ASSERT_TRUE(cobra(estado)) << estado;
        // Success here means nothing was done: no pending change in the dataset, and the bill
        // stays selected.
        EXPECT_EQ(cartera->CarteraCliCDS.ChangeCount(), 0) << estado;
        EXPECT_EQ(valor("SELECT SELECCIONADO FROM CARTERA_CLIENTE").asString(), "S") << estado;
    }
    EXPECT_EQ(dialogos, 0);
    EXPECT_EQ(lineas().size(), 2u);
}

TEST_F(Cobro, TheChargeDialogOpensForEachBill) {
    efecto(1, "Emitido", 100, "3/1");
    efecto(2, "Emitido", 200, "4/1");
    cartera->AbreCartera(cartera->CarteraCliCDS);
    responde(nullptr, "5720000001", true);
    int vistos = 0;
    TFichaCarteraGastoBancario::Ejecuta = [&](TFichaCarteraGastoBancario& g) {
        ++vistos;
        // The contra account arrives filled with the bank typed in the operation dialog.
        EXPECT_EQ(g.ECtaContrapartida->text(), "5720000001");
        if (vistos == 2) return 0; // the second bill's charge is cancelled
        g.EConcepto->setText("Comisión");
        // Dot for thousands and comma for decimals, so this is 1012.5.
        g.EGasto->setText("1.012,5");
        g.OKBtnClick();
        EXPECT_EQ(g.result(), 1);
        return g.result();
    };
    ASSERT_TRUE(cobra("Emitido"));
    EXPECT_EQ(vistos, 2);
    const std::vector<Linea> l = lineas();
    ASSERT_EQ(l.size(), 6u);
    // The hook never sets the expense account, so this is the one the dialog starts with.
    EXPECT_EQ(l[2].cuenta, "6260000000");
    EXPECT_DOUBLE_EQ(l[2].debe, 1012.5);
    EXPECT_EQ(l[2].concepto, "Comisión Recibo Nº 00041");
    EXPECT_EQ(l[3].cuenta, "5720000001");
    EXPECT_DOUBLE_EQ(l[3].haber, 1012.5);
    EXPECT_EQ(l[4].cuenta, "5720000001");
    EXPECT_DOUBLE_EQ(l[4].debe, 200);
}

// First the amount parser alone, then the OK button, which has to refuse each fault and leave the
// dialog open.
TEST_F(Cobro, TheChargeDialogChecksItsAccountsAndAmount) {
    struct Caso {
        const char* texto;
        // Negative amounts are themselves refused, so -1 cannot collide with a parsed value.
        // "12,5" gives 1250, while "12.5" is refused because a dot must be followed by a group of
        // three digits.
        long long centimos; // -1: refused
    };
    for (const Caso& k :
         {Caso{"0", 0}, Caso{"12,5", 1250}, Caso{"1.234,56", 123456}, Caso{" 7 ", 700},
          Caso{"-3", -1}, Caso{"abc", -1}, Caso{"1,234", -1}, Caso{"12.5", -1}, Caso{"", -1}}) {
        const auto c = ImporteEnCentimos(QString::fromUtf8(k.texto));
        EXPECT_EQ(c ? *c : -1, k.centimos) << k.texto;
    }
    TFichaCarteraGastoBancario g;
    g.show();
    QApplication::processEvents();
    captura(&g, "gasto_bancario");
    g.ECtaContrapartida->setText("5720000001");
    g.EGasto->setText("-3");
    g.OKBtnClick();
    EXPECT_EQ(m.textos().back(), "Establezca de nuevo el importe del gasto, por favor.");
    EXPECT_TRUE(g.isVisible());
    g.EGasto->setText("3");
    // SetUp does not add this account to the plan. The amount is now valid, so the message must
    // come from the accounts.
    g.ECtaGasto->setText("6269999999");
    g.OKBtnClick();
    EXPECT_EQ(m.textos().back(),
              "Establezca de nuevo las cuentas contables del asiento, por favor.");
    EXPECT_TRUE(g.isVisible());
    g.ECtaGasto->setText("6260000000");
    g.OKBtnClick();
    EXPECT_EQ(g.result(), 1);
}

// Operacion has to undo its own changes without discarding edits that were already pending in the
// same dataset.
TEST_F(Cobro, AFailureKeepsADueDateTypedBeforeIt) {
    efecto(1, "Emitido", 100, "3/1");
    auto& b = cartera->CarteraCliCDS;
    cartera->AbreCartera(b);
    b.Edit();
    b["FECHA_VENCIMIENTO"] = Value(DateTime{ano, 3, 15});
    b.Post();
    responde(nullptr, "572000001"); // nine characters
    // Calls Operacion directly, without cobra's save, so the pending changes can be inspected in
    // the datasets.
    EXPECT_FALSE(cartera->Operacion([&] { cartera->CobroCarteraCliDeu(b, "Emitido"); }));
    EXPECT_EQ(b["ESTADO"].AsString(), "Emitido");
    EXPECT_EQ(b["FECHA_VENCIMIENTO"].AsDateTime().day, 15);
    // The one change left is the typed due date; the entry and line datasets below must hold none.
    EXPECT_EQ(b.ChangeCount(), 1);
    EXPECT_EQ(cartera->AsCtbleCarCDS.ChangeCount(), 0);
    EXPECT_EQ(cartera->ApCtbleCarCDS.ChangeCount(), 0);
}

TEST_F(Cobro, TheOperationDialogShowsWhatEachCallerAsks) {
    TFichaCobroPago d;
    // Callers choose the optional controls by showing them before the dialog itself is shown.
    d.CBFechaAuto->show();
    d.CBGastoBancario->show();
    // Set before show, since the date field is expected to carry it once the dialog is up.
    d.FechaPorDefecto = QDate(ano, 3, 1);
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(d.FValorEdit->text(), QDate(ano, 3, 1).toString("dd/MM/yyyy"));
    EXPECT_EQ(d.CtaBancoEdit->text(), "5720000001");
    d.CBFechaAuto->setChecked(true);
    EXPECT_FALSE(d.FValorEdit->isEnabled());
    EXPECT_FALSE(d.CalendarioBtn->isEnabled());
    captura(&d, "cobro_pago");
    d.close();
    TFichaCobroPago r;
    r.Titulo->setText(u("GESTIÓN REMESA DE EFECTOS"));
    r.PModeloRemesa->show();
    r.show();
    QApplication::processEvents();
    EXPECT_EQ(r.CBModelos->currentText(), "<Sin Soporte>");
    captura(&r, "cobro_pago_remesa");
    r.close();
    md->FormaPagoCDS.Locate("ID_TIPOPAGO", Value(3));
    md->FormaPagoCDS.Edit();
    // Edited only in the dataset, to give the confirming list its second item; the CancelUpdates
    // at the end drops the change without it reaching the database.
    md->FormaPagoCDS["ID_CONFIRMING"] = Value(0);
    md->FormaPagoCDS.Post();
    TFichaCobroPago p;
    p.PConfirming->show();
    p.CBCuentaAuto->show();
    p.show();
    QApplication::processEvents();
    EXPECT_EQ(p.CBConfirming->count(), 2);
    EXPECT_EQ(p.FRemesaEdit->text(), QDate::currentDate().toString("dd/MM/yyyy"));
    // Choosing the confirming item also changes the caption of CBCopiaDatos, which is checked
    // next.
    p.CBConfirming->setCurrentIndex(1);
    EXPECT_EQ(p.CBCopiaDatos->text(), u("Tratar Transferencias como Nóminas"));
    p.CBCuentaAuto->setChecked(true);
    EXPECT_FALSE(p.CtaBancoEdit->isEnabled());
    captura(&p, "cobro_pago_confirming");
    p.close();
    md->FormaPagoCDS.CancelUpdates();
}

} // namespace
