// The payment-form master window and its pick list against a real Servidor: the built-in
// forms' locked terms, direct payment and its bank account, a new form's real key, the
// deletion a used form refuses, the printed list.

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/portfolio/FichaFormasPago.h"
#include "tests/client/ClienteFixture.h"

#include <QApplication>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// Tests drive the window as a user would, through its buttons and the shared FormaPagoCDS dataset,
// and then compare three places: the controls, the client dataset and the database behind the
// server. SetUp must insert its rows before it logs in and opens the window, or the datasets would
// load without them. Edits stay in the client until AplicarCambiosBtnClick sends them, so valor,
// which queries the database directly, tells a pending change from a stored one. Questions and
// warnings go through m, which supplies scripted replies and keeps the texts.
class FormasPago : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        // Layout 5 exists so that a test can point a built-in form at it.
        sql("INSERT INTO CONFIRMING (ID_CONFIRMING, DESCRIPCION) VALUES (5, 'NORMA 68')");
        // Form 22 is the one that is not built in: its terms can be edited and it can be deleted.
        // It starts without direct payment and without a bank account.
        sql("INSERT INTO TIPO_PAGO (ID_TIPOPAGO, DESCRIPCION, NUM_PAGOS, INTERVALO_PRIMERPAGO, "
            "PERIODICIDAD, CUENTA_CONTABLE, ID_CONFIRMING, PAGO_DIRECTO) VALUES (22, "
            "'RECIBO A 60', 2, 60, 30, '2', 0, 'N')");
        // A failure here skips the test body but TearDown still runs, which is why it checks f
        // before using it.
        ASSERT_EQ(loginDemo(), mrOk);
        // The list report prints the company's name from this dataset, so it must be open.
        for (auto* d : {&md->EmpresaCDS})
            if (!d->Active()) d->Open();
        f = std::make_unique<TFichaFormasPago>();
        f->FormShow();
        f->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (f) {
            // Closing with unsaved edits asks a question; the scripted Yes discards them so that
            // teardown can go on.
            m.respuestas = {mrYes};
            f->done(mrCancel);
        }
        // The window works on the datasets of md, so it goes before the base class takes the
        // client down.
        f.reset();
        Cliente::TearDown();
    }
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        // Without the commit, the server's own transactions would not see the row.
        tr.commit();
    }
    // Opens its own transaction for one query, so the answer is what has reached the database,
    // whatever the client dataset holds at that moment.
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    data::ClientDataSet& fp() { return md->FormaPagoCDS; }
    // Moves the shared dataset to a form and lets pending events run, so the controls show that
    // record before the test looks at them.
    void ve(int id) {
        ASSERT_TRUE(fp().Locate("ID_TIPOPAGO", Value(id)));
        QApplication::processEvents();
    }
    // Declared before f and so destroyed after it: the window can still raise messages while it
    // goes.
    Mensajes m;
    std::unique_ptr<TFichaFormasPago> f;
};

TEST_F(FormasPago, BuiltInFormKeepsItsTermsButTakesLayoutAndDirectPayment) {
    ve(3);
    captura(f.get(), "formas_pago");
    // A built-in form locks its terms, and its account box is read-only as well as disabled until
    // direct payment is ticked.
    for (data::DBEdit* e : {f->DiasEdit, f->DescripcionEdit, f->NumPagosEdit, f->PeriodicidadEdit,
                            f->CuentaBancoEdit})
        EXPECT_TRUE(e->isReadOnly());
    EXPECT_FALSE(f->CuentaBancoEdit->isEnabled());
    f->PagoDirectoCheck->click();
    EXPECT_TRUE(f->CuentaBancoEdit->isEnabled());
    EXPECT_TRUE(f->CuentaBancoBtn->isEnabled());
    // The hook stands in for the account picker, which would otherwise wait for a user. It is
    // static and outlasts this window, so it is emptied right after use.
    TFichaFormasPago::EligeCuenta = [](QWidget*) { return QString("5720000001"); };
    f->CuentaBancoBtnClick();
    TFichaFormasPago::EligeCuenta = {};
    fp()["ID_CONFIRMING"].SetAsInteger(5); // the question is answered Yes
    ASSERT_TRUE(f->AplicarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT ID_CONFIRMING FROM TIPO_PAGO WHERE ID_TIPOPAGO = 3").asInt(), 5);
    EXPECT_EQ(valor("SELECT PAGO_DIRECTO FROM TIPO_PAGO WHERE ID_TIPOPAGO = 3").asString(), "S");
    EXPECT_EQ(valor("SELECT CUENTA_BANCO FROM TIPO_PAGO WHERE ID_TIPOPAGO = 3").asString(),
              "5720000001");
    // Assigning ID_CONFIRMING on its own raised the question; no button was involved.
    EXPECT_TRUE(
        m.textos().join("|").contains(u("¿Está seguro/a de cambiar el tipo de confirming")));
}

TEST_F(FormasPago, DirectPaymentBoxEnablesTheBankAndNeedsTenCharacters) {
    ve(22);
    for (data::DBEdit* e : {f->DiasEdit, f->DescripcionEdit, f->NumPagosEdit, f->PeriodicidadEdit})
        EXPECT_FALSE(e->isReadOnly());
    EXPECT_FALSE(f->CuentaBancoEdit->isEnabled());
    EXPECT_FALSE(f->CuentaBancoLabel->isEnabled());
    f->PagoDirectoCheck->click();
    // The click writes to the dataset at once, before any save.
    EXPECT_EQ(fp()["PAGO_DIRECTO"].AsString(), "S");
    EXPECT_TRUE(f->CuentaBancoEdit->isEnabled());
    EXPECT_TRUE(f->CuentaBancoLabel->isEnabled());
    // No account: the save stops before anything is sent.
    EXPECT_FALSE(f->AplicarCambiosBtnClick());
    EXPECT_TRUE(m.textos().back().contains(u("cuenta de banco de diez dígitos")));
    // The refusal came before the server was reached: the dataset says S while the database still
    // says N.
    EXPECT_EQ(valor("SELECT PAGO_DIRECTO FROM TIPO_PAGO WHERE ID_TIPOPAGO = 22").asString(), "N");
    EXPECT_EQ(fp()["ID_TIPOPAGO"].AsInteger(), 22);
    // The record has to be in edit state before a field is assigned.
    fp().Edit();
    fp()["CUENTA_BANCO"].SetAsString("5720000002");
    ASSERT_TRUE(f->AplicarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT CUENTA_BANCO FROM TIPO_PAGO WHERE ID_TIPOPAGO = 22").asString(),
              "5720000002");
    f->PagoDirectoCheck->click();
    EXPECT_FALSE(f->CuentaBancoBtn->isEnabled());
}

TEST_F(FormasPago, NewFormIsStoredAtOnceWithItsRealKey) {
    f->NuevoBtnClick();
    const int id = fp()["ID_TIPOPAGO"].AsInteger();
    // The key is already above the highest one seeded, with no save requested, so it is not a
    // temporary number waiting to be replaced.
    EXPECT_GT(id, 22);
    EXPECT_EQ(f->IdentificadorEdit->text().toInt(), id);
    // These defaults come with the new record; the query below shows that the account type was
    // stored with it.
    EXPECT_EQ(fp()["CUENTA_CONTABLE"].AsString(), "2");
    EXPECT_EQ(fp()["PERIODICIDAD"].AsInteger(), 0);
    EXPECT_FALSE(f->DescripcionEdit->isReadOnly());
    EXPECT_EQ(
        valor("SELECT CUENTA_CONTABLE FROM TIPO_PAGO WHERE ID_TIPOPAGO = " + std::to_string(id))
            .asString(),
        "2");
}

TEST_F(FormasPago, UsedFormIsNotDeletedAndBuiltInFormsStay) {
    sql("INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CUENTA_CONTABLE, ID_TIPOPAGO) "
        "VALUES (1, 1, 'BRATTON', '4000000001', 22)");
    const int filas = fp().RecordCount();
    // Form 5 is built in, so the button leaves the row count as it was.
    ve(5);
    f->BorrarBtnClick();
    EXPECT_EQ(fp().RecordCount(), filas);
    ve(22);
    f->BorrarBtnClick();
    // Deleting takes the row out of the client dataset at once; whether it may go is decided when
    // the change is applied.
    EXPECT_EQ(fp().RecordCount(), filas - 1);
    QString memo;
    // The error text is copied while the error window exists. The observer refers to the local
    // memo, so it is removed straight after the save.
    setObservadorTrataError([&](TFichaTrataError& e) { memo = e.MensajeError->toPlainText(); });
    EXPECT_FALSE(f->AplicarCambiosBtnClick());
    setObservadorTrataError({});
    EXPECT_TRUE(memo.contains(u("No se puede eliminar la forma de pago nº 22: la utilizan "
                                "terceros.")))
        << memo.toStdString();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM TIPO_PAGO WHERE ID_TIPOPAGO = 22").asInt(), 1);
    // Once nothing refers to it, it goes.
    sql("DELETE FROM PROVEEDOR WHERE ID_PROVEEDOR = 1");
    // The refused deletion is still pending, so applying again is enough, without another press of
    // the delete button.
    ASSERT_TRUE(f->AplicarCambiosBtnClick());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM TIPO_PAGO WHERE ID_TIPOPAGO = 22").asInt(), 0);
}

TEST_F(FormasPago, PickListClosesOnTheFormDoubleClicked) {
    TFichaListaFPago l;
    l.show();
    QApplication::processEvents();
    // The list has no cursor of its own: moving the shared dataset changes the description it
    // shows, and after the double click the caller reads the choice from that same record.
    ve(7);
    captura(&l, "lista_formas_pago");
    EXPECT_EQ(l.DescripcionText->text().toStdString(), fp()["DESCRIPCION"].AsString());
    l.FPagoGridDblClick();
    EXPECT_EQ(l.result(), int(QDialog::Accepted));
    EXPECT_EQ(fp()["ID_TIPOPAGO"].AsInteger(), 7);
}

TEST_F(FormasPago, ListReportPrintsEveryFormInKeyOrder) {
    ve(5);
    std::vector<QString> textos;
    // Receives the report in place of showing it. An ASSERT in here leaves just the lambda, and
    // the size check further down then catches the empty list.
    TFichaFormasPago::MuestraInforme = [&](report::Report& r) {
        ASSERT_EQ(r.Generate(), 1);
        r.PageImage(0, 72).save(QString(VALMO_SCREENS_DIR) + "/listado_formas_pago.png");
        for (const auto& it : r.Pages()[0].items)
            if (it.kind == report::PageItem::Text) textos.push_back(it.text);
    };
    f->InformeBtnClick();
    TFichaFormasPago::MuestraInforme = {};
    const QString empresa = QString::fromStdString(md->EmpresaCDS["NOMBRE"].AsString());
    // Texts in drawing order: title, company, five column headings and then the first row, which
    // is form 1.
    const std::vector<QString> cabecera = {"LISTADO FORMAS DE PAGO",
                                           empresa,
                                           "Id. Pago",
                                           u("Descripción"),
                                           u("Intervalo 1º Pago"),
                                           "Num. Pagos",
                                           "Periodicidad",
                                           "1",
                                           "CONTADO",
                                           "0",
                                           "1",
                                           "0"};
    // Stops before the loop would index past the end of a shorter page.
    ASSERT_GE(textos.size(), cabecera.size());
    for (size_t i = 0; i < cabecera.size(); ++i)
        EXPECT_EQ(textos[i], cabecera[i]) << i;
    EXPECT_NE(std::find(textos.begin(), textos.end(), QString("RECIBO A 60")), textos.end());
    // Printing walks through the forms but must leave the user on the record where they were.
    EXPECT_EQ(fp()["ID_TIPOPAGO"].AsInteger(), 5);
}

TEST_F(FormasPago, ClosingAsksBeforeLosingChanges) {
    ve(22);
    fp().Edit();
    fp()["DESCRIPCION"].SetAsString("OTRA");
    // No keeps the window open; its still active dataset is the evidence. The later Yes closes
    // both datasets.
    m.respuestas = {mrNo};
    f->done(mrCancel);
    EXPECT_TRUE(md->FormaPagoCDS.Active()); // still open: the user stayed
    m.respuestas = {mrYes};
    f->done(mrCancel);
    EXPECT_FALSE(md->FormaPagoCDS.Active());
    EXPECT_FALSE(md->ConfirmingCDS.Active());
    // Dropping the window here makes TearDown skip its own closing, as this one is already closed.
    f.reset();
    EXPECT_EQ(valor("SELECT DESCRIPCION FROM TIPO_PAGO WHERE ID_TIPOPAGO = 22").asString(),
              "RECIBO A 60");
}

} // namespace
