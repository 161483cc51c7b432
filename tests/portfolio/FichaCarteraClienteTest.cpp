// The client portfolio window against a real Servidor: the marked-bill road (no bill,
// the collection saved with its entries, the same row after it, a failure that undoes
// the operation only), marks in one pass, the expected bank account stopping at a
// settled bill, the other-year invoice and closing with pending changes.

#include "client/portfolio/FichaCarteraCliente.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/DBControls.h"
#include "client/ledger/FichaCobroPago.h"
#include "tests/client/ClienteFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// Keeps the server, the data modules and the window together. Tests insert bills by SQL, open the
// window, act on it, then compare the client dataset (b) with what reached the database (valor).
class VentanaCartera : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA) VALUES "
            "(1, 1, 'DUNDER', '4300000001', 'S')");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        cartera = std::make_unique<TFichaCarteraMD>();
        cartera->FichaCarteraMDCreate();
        // The year is read from the open dataset, and the bills' dates are built from it, so they
        // fall in the year the client works in.
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS})
            if (!d->Active()) d->Open();
        ano = int(md->EjercicioCDS["ID_EJERCICIO"].AsInteger());
    }
    void TearDown() override {
        // The hook is static and may hold references to a test's locals, so it is cleared even
        // when an ASSERT ended the test early.
        TFichaCobroPago::Ejecuta = {};
        if (f) {
            // Some tests end with unsaved changes, and closing then asks. The answer must be
            // queued before done.
            m.respuestas = {mrYes};
            f->done(mrCancel);
        }
        // The window goes before the data modules it works on, and these go in reverse order of
        // creation.
        f.reset();
        cartera.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Asks the server's database in its own transaction, so edits still pending in the client
    // dataset don't show here.
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    std::string y() const { return std::to_string(ano); }
    // vence is month/day: "3/20" in 2024 becomes '3/20/2024'. factura goes into the SQL unquoted,
    // so its default is the word NULL, and anoFra is then ignored.
    void efecto(int recibo, const char* estado, const std::string& vence, const char* sel = "N",
                const std::string& factura = "NULL", int anoFra = 0) {
        sql("INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, "
            "ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, ID_CENTRO, "
            "SELECCIONADO, ACTIVO, CONCEPTO, RECIBONO, ID_FACTURA, ID_EJERCICIO_FRA) VALUES (1, " +
            y() + ", 0, 1, 4, '" + estado + "', 100, '1/2/" + y() + "', '" + vence + "/" + y() +
            "', '4300000001', 0, '" + sel + "', 'S', 'Plazo', " + std::to_string(recibo) + ", " +
            factura + ", " + (factura == "NULL" ? "NULL" : std::to_string(anoFra)) + ")");
    }
    // Bills are inserted before this call, so that the dataset holds them when the window shows.
    void abre() {
        f = std::make_unique<TFichaCarteraCliente>();
        f->FormShow();
        f->show();
        QApplication::processEvents();
    }
    data::ClientDataSet& b() { return cartera->CarteraCliCDS; }
    int recibo() { return int(b()["RECIBONO"].AsInteger()); }

    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaCarteraMD> cartera;
    std::unique_ptr<TFichaCarteraCliente> f;
    Mensajes m;
    int ano = 0;
};

TEST_F(VentanaCartera, NoMarkedBillChangesNothing) {
    efecto(1, "Emitido", "3/1");
    abre();
    captura(f.get(), "cartera_clientes");
    bool llamado = false;
    // Stands in for the collection dialog; being called at all would mean the window went on
    // without a marked bill.
    TFichaCobroPago::Ejecuta = [&](TFichaCobroPago&) {
        llamado = true;
        return 0;
    };
    f->CobroBtnClick();
    f->CtaPrevisionBtnClick();
    EXPECT_FALSE(llamado);
    ASSERT_EQ(m.vistos.size(), 2u);
    EXPECT_EQ(m.vistos[0].texto, u("Deberá Seleccionar al menos UN EFECTO"));
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
    EXPECT_EQ(m.vistos[1].icono, IDI_INFORMATION);
    EXPECT_EQ(b().ChangeCount(), 0);
}

// Bills 1 and 3 are marked and the cursor stands on 2, so both the collected rows and the
// untouched one can be checked afterwards.
TEST_F(VentanaCartera, CollectionSavesAndStaysOnTheSameRow) {
    efecto(1, "Emitido", "3/1", "S");
    efecto(2, "Emitido", "4/1");
    efecto(3, "Emitido", "5/1", "S");
    abre();
    ASSERT_EQ(b().RecordCount(), 3);
    b().SetRecNo(2);
    ASSERT_EQ(recibo(), 2);
    // A due date typed by hand before the operation goes with it.
    b().Edit();
    b()["CONCEPTO"] = Value(std::string("Editado"));
    b().Post();
    // The hook fills the dialog in code. FormShow comes first, so the values set here are the last
    // ones written.
    TFichaCobroPago::Ejecuta = [](TFichaCobroPago& d) {
        d.FormShow();
        d.CBFechaAuto->setChecked(true);
        d.CtaBancoEdit->setText("5720000001");
        return 1;
    };
    f->CobroBtnClick();
    EXPECT_EQ(recibo(), 2);
    EXPECT_FALSE(b().Filtered());
    EXPECT_EQ(b().ChangeCount(), 0);
    // Bill 2 is unmarked too but still Emitido, so a count of 2 means that 1 and 3 were collected
    // and lost their marks.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ESTADO = 'Cobrado' AND "
                    "SELECCIONADO = 'N'")
                  .asInt(),
              2);
    // The edited bill was not part of the collection, so this shows that pending changes on other
    // rows are saved with it.
    EXPECT_EQ(valor("SELECT CONCEPTO FROM CARTERA_CLIENTE WHERE RECIBONO = 2").asString(),
              "Editado");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'C'").asInt(), 2);
}

TEST_F(VentanaCartera, AFailedCollectionUndoesItselfAndKeepsEarlierEdits) {
    efecto(1, "Emitido", "3/1", "S");
    abre();
    b().Edit();
    b()["FECHA_VENCIMIENTO"] = Value(DateTime{ano, 3, 15});
    b().Post();
    TFichaCobroPago::Ejecuta = [](TFichaCobroPago& d) {
        d.FormShow();
        d.CBFechaAuto->setChecked(true);
        d.CtaBancoEdit->setText("57200"); // too short
        return 1;
    };
    f->CobroBtnClick();
    EXPECT_TRUE(m.textos().contains(u("Se desharán los cambios debido a un error en el proceso.")));
    EXPECT_EQ(b()["ESTADO"].AsString(), "Emitido");
    EXPECT_EQ(b()["FECHA_VENCIMIENTO"].AsDateTime().day, 15);
    // Exactly the earlier edit stays pending. Cancelling all the changes would give 0 and bring
    // the day back from 15 to 1.
    EXPECT_EQ(b().ChangeCount(), 1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'C'").asInt(), 0);
}

TEST_F(VentanaCartera, MarksChangeInOnePassAndKeepTheRow) {
    efecto(1, "Emitido", "3/1", "S");
    efecto(2, "Emitido", "4/1");
    efecto(3, "Emitido", "5/1");
    abre();
    b().SetRecNo(2);
    // Reads by position without moving the cursor, so it can't disturb the row checked at the end.
    // Positions count from 0, while SetRecNo counts from 1.
    auto marcas = [&] {
        std::string s;
        for (int p = 0; p < b().RecordCount(); ++p)
            s += b().ValueAt(p, b()["SELECCIONADO"]).asString();
        return s;
    };
    // From "SNN", inverting gives "NSS"; after all and none, CambiaMarca touches just the current
    // row, the second, giving "NSN".
    f->InvertirMarcas();
    EXPECT_EQ(marcas(), "NSS");
    f->MarcarTodos();
    EXPECT_EQ(marcas(), "SSS");
    f->DesmarcarTodos();
    EXPECT_EQ(marcas(), "NNN");
    f->CambiaMarca();
    EXPECT_EQ(marcas(), "NSN");
    EXPECT_EQ(recibo(), 2);
}

// Contract mode shows the contract's bills, settled ones too; the expected account runs
// over the marked bills in due-date order and stops at the first one that refuses it.
TEST_F(VentanaCartera, ContractModeAndTheExpectedAccountStoppingAtASettledBill) {
    efecto(1, "Emitido", "3/1", "S");
    efecto(2, "Cobrado", "3/20", "S");
    efecto(3, "Emitido", "5/1", "S");
    efecto(4, "Emitido", "6/1", "S");
    // Bill 4 stays outside the contract, which is why three rows are expected below.
    sql("UPDATE CARTERA_CLIENTE SET ID_PROMOCION = 7, CONTRATO_CVNO = 9 WHERE RECIBONO < 4");
    f = std::make_unique<TFichaCarteraCliente>();
    // The mode is set before FormShow, so this test builds the window itself instead of calling
    // abre.
    f->ModoContrato(Value(1), Value(7), Value(9));
    f->FormShow();
    f->show();
    QApplication::processEvents();
    EXPECT_FALSE(f->FiltroBtn->isEnabled());
    EXPECT_FALSE(f->EmisionFrasBtn->isEnabled());
    ASSERT_EQ(b().RecordCount(), 3);
    f->EstableceCtaPrevision("5720000003");
    std::string cuentas;
    for (int p = 0; p < b().RecordCount(); ++p)
        cuentas += b().ValueAt(p, b()["CTA_BANCO"]).isNull() ? "-" : "C";
    // Bill 3 is marked and unsettled but comes after the settled bill 2, so it gets no account.
    // Skipping bill 2 instead of stopping would give "C-C".
    EXPECT_EQ(cuentas, "C--");
    EXPECT_FALSE(b().Filtered());
}

TEST_F(VentanaCartera, OtherYearInvoiceOnlyTellsTheUser) {
    efecto(1, "Emitido", "3/1", "N", "7", 0);
    sql("UPDATE CARTERA_CLIENTE SET ID_EJERCICIO_FRA = " + std::to_string(ano - 1));
    abre();
    bool abierta = false;
    TFichaCarteraCliente::Ganchos["Factura"] = [&](TFichaCarteraCliente&) { abierta = true; };
    f->FacturaEllipsis();
    // TearDown doesn't clear this static map. Erasing before the assertions keeps a failed ASSERT
    // from leaving a hook that refers to a dead local.
    TFichaCarteraCliente::Ganchos.erase("Factura");
    EXPECT_FALSE(abierta);
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto,
              u("Esta Factura pertenece a otro Ejercicio (%1), cambie de Ejercicio para verla.")
                  .arg(ano - 1));
}

TEST_F(VentanaCartera, RentalBillsShowTheirFormInGreenAndReissuedInRed) {
    efecto(1, "Emitido", "3/1");
    efecto(2, "Emitido", "4/1");
    efecto(3, "Emitido", "5/1");
    sql("UPDATE CARTERA_CLIENTE SET ID_PROMOCION = -1 WHERE RECIBONO = 2");
    sql("UPDATE CARTERA_CLIENTE SET REEMITIDO = 'S' WHERE RECIBONO = 3");
    abre();
    // An invalid QColor means no special colour. Positions 0, 1 and 2 are bills 1, 2 and 3.
    EXPECT_FALSE(ColorTipoEfecto(b(), 0).isValid());
    EXPECT_EQ(ColorTipoEfecto(b(), 1), QColor(Qt::darkGreen));
    EXPECT_EQ(ColorTipoEfecto(b(), 2), QColor(Qt::red));
}

TEST_F(VentanaCartera, ClosingAsksWithPendingChanges) {
    efecto(1, "Emitido", "3/1");
    abre();
    // Leaves one unsaved change, which is what makes closing ask. No keeps the dataset open; Yes
    // closes it.
    f->CambiaMarca();
    m.respuestas = {mrNo};
    f->done(mrCancel);
    EXPECT_TRUE(b().Active());
    m.respuestas = {mrYes};
    f->done(mrCancel);
    EXPECT_FALSE(b().Active());
    // With the window gone, TearDown doesn't close it again. The stored mark is still N, so
    // answering Yes dropped the change.
    f.reset();
    EXPECT_EQ(valor("SELECT SELECCIONADO FROM CARTERA_CLIENTE").asString(), "N");
}

} // namespace
