// The bill store against a real Servidor, on bills and entries the tests write and the
// store saves: new entries and their lines (provisional numbers replaced in one save),
// reversals, deferred VAT with the remainder, the invoice total lowered in the same save,
// a save refused whole, an operation that stops and gives back the state before it, the
// bill rules and the portfolio queries.

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/util/CamposFijos.h"
#include "client/util/Fechas.h"
#include "tests/client/ClienteFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace valmo;
using namespace valmo::test;

namespace {

// Fixture of the store tests. Test rows go straight into the server's database through sql() and
// efecto(), while the operations under test run through the store in cartera; valor(), importe()
// and cuenta() then read back what was committed. A change still pending in the client's datasets
// is invisible to those three, so tests can tell "done in the store" from "saved".
class Cartera : public Cliente {
protected:
    // The order matters: the parties and channel 2 are in the database before the login, both
    // modules are created after it, and the year is read once EjercicioCDS is open.
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA) VALUES "
            "(1, 1, 'DUNDER', '4300000001', 'S')");
        sql("INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CUENTA_CONTABLE) VALUES "
            "(1, 1, 'BRATTON', '4000000001')");
        // UPDATE OR INSERT with MATCHING works whether or not channel 2 already exists, where a
        // plain INSERT would fail on a duplicate key.
        sql("UPDATE OR INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 2, "
            "'Dos') MATCHING (ID_EMPRESA, ID_CANAL)");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        cartera = std::make_unique<TFichaCarteraMD>();
        cartera->FichaCarteraMDCreate();
        // Datasets that are already active are left as they are; the rest are opened here, because
        // the tests and the line below read them.
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS, &md->FormaPagoCDS, &md->IRPFCDS,
                        &md->ClienteCDS, &md->ProveedorCDS, &md->CentroCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
        // Dates in the tests are built from this year, so the entries fall inside the open year
        // whatever the calendar says.
        ano = int(md->EjercicioCDS["ID_EJERCICIO"].AsInteger());
        // The observer captures this fixture, so TearDown has to remove it before the fixture is
        // gone.
        setObservadorTrataError([this](TFichaTrataError&) { ++rechazos; });
    }
    // Undoes SetUp backwards: the observer first, then the portfolio module, then the invoicing
    // module it was created after, and the base fixture last.
    void TearDown() override {
        setObservadorTrataError({});
        cartera.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Runs in a transaction of its own, so it answers from the database and not from the store's
    // datasets.
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    // SUM over no rows is NULL, which becomes 0.0 here; a test for an amount therefore fails on
    // the number instead of on a null conversion.
    double importe(const std::string& s) {
        const Value v = valor(s);
        return v.isNull() ? 0.0 : v.asDouble();
    }
    // Commits at once. Rows written this way are outside the store's undo, which also lets a test
    // play another user who changes data meanwhile.
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    std::string y() const { return std::to_string(ano); }
    // A client bill of channel 0 (state, amount, due month/day, invoice or none).
    void efecto(int id, const char* estado, double imp, const std::string& vence,
                const std::string& factura = "NULL", const char* activo = "S", int canal = 0,
                const char* tabla = "CARTERA_CLIENTE", const char* sujeto = "ID_CLIENTE") {
        // Two fixed decimals, so 40.35 goes into the statement as exactly 40.35 and not with a
        // binary tail.
        char b[40];
        std::snprintf(b, sizeof b, "%.2f", imp);
        // Table and party column are spliced in, so the same helper writes supplier bills too,
        // with the same 4300000001 account. Date literals here are month first: "4/7" is 7 April,
        // whereas the strings handed to the store ("20/03/...") are day first. The invoice year is
        // NULL without an invoice and the open year with one.
        sql(std::string("INSERT INTO ") + tabla + " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, " +
            sujeto +
            ", ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, "
            "ID_CENTRO, SELECCIONADO, ACTIVO, ID_FACTURA, ID_EJERCICIO_FRA, CONCEPTO, ID_EFECTO) "
            "VALUES (1, " +
            y() + ", " + std::to_string(canal) + ", 1, 4, '" + estado + "', " + b + ", '1/2/" +
            y() + "', '" + vence + "/" + y() + "', '4300000001', 0, 'S', '" + activo + "', " +
            factura + ", " + (factura == "NULL" ? "NULL" : y()) + ", 'Plazo', " +
            std::to_string(id) + ")");
    }
    // The argument is whatever follows FROM, so it may carry an alias, joins and a WHERE clause.
    int cuenta(const std::string& s) { return int(valor("SELECT COUNT(*) FROM " + s).asInt()); }
    // NuevoAsiento and NuevoApunte write into these two datasets, headers and lines, so tests call
    // this before their first operation.
    void abreEntradas() {
        for (auto* d : {&cartera->AsCtbleCarCDS, &cartera->ApCtbleCarCDS})
            if (!d->Active()) d->Open();
    }

    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaCarteraMD> cartera;
    // Collects the messages shown to the user in vistos. Tests clear it between steps, since they
    // check the exact number of messages.
    Mensajes m;
    int ano = 0;
    // Counts the errors that reach the observer set in SetUp; a refused save is expected to add
    // one.
    int rechazos = 0;
};

} // namespace

// NuevoAsiento and NuevoApunte: their refusals, the line numbers, and one save that gives
// the headers their numbers and the lines the same.
TEST_F(Cartera, NewEntriesTakeTheirNumbersInTheSave) {
    abreEntradas();
    auto& c = *cartera;
    // A null channel is refused with -1, and the change count below shows that no header was left
    // half made.
    EXPECT_EQ(c.NuevoAsiento(Value("10/03/" + y()), Value()), -1);
    EXPECT_EQ(c.AsCtbleCarCDS.ChangeCount(), 0);
    // A date outside the year is told and replaced by today's day and month in the year.
    ASSERT_TRUE(
        c.Operacion([&] { c.NuevoAsiento(Value("10/03/" + std::to_string(ano - 3)), Value(0)); }));
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_TRUE(m.vistos[0].texto.startsWith("La Fecha no pertenece al Ejercicio"));
    // The replacement keeps today's day and month but takes the open year, with no time of day:
    // run on 5 June, it gives 5 June of ano.
    const DateTime hoy = util::Hoy();
    EXPECT_EQ(c.AsCtbleCarCDS["FECHA"].AsDateTime(), (DateTime{ano, hoy.month, hoy.day}));
    // Drops the header just made and its message, so that the counts and the empty message list
    // checked further down belong to the next operation alone.
    c.DeshaceCartera();
    m.vistos.clear();
    int a = 0, b = 0;
    ASSERT_TRUE(c.Operacion([&] {
        a = c.NuevoAsiento(Value("10/03/" + y()), Value(0));
        b = c.NuevoAsiento(Value("11/03/" + y()), Value(0));
        // Until the save, a header has a provisional number below -1000000. It can't collide with
        // a database number, which is positive, and it differs per header so that lines can
        // already refer to theirs.
        EXPECT_LT(a, -1000000);
        EXPECT_NE(a, b);
        c.NuevoApunte(Value(a), Value(0), Value(0), Value("5720000000"), 50, 0, Value("D"),
                      Value("Uno"));
        c.NuevoApunte(Value(a), Value(0), Value(0), Value("4300000001"), 0, 50, Value("D"),
                      Value("Uno"));
        c.NuevoApunte(Value(a), Value(0), Value(0), Value("4300000001"), 0, 0, Value("D"),
                      Value("Nada"));
        c.NuevoApunte(Value(b), Value(0), Value(0), Value("5720000000"), 7, 0, Value(),
                      Value("Dos"));
    }));
    EXPECT_TRUE(m.vistos.empty());
    // Lines 1 and 2 of the first entry; the second starts again at 1.
    std::vector<std::pair<int, int>> numeros;
    // The filter is lifted so that the walk meets the lines of both entries.
    c.ApCtbleCarCDS.SetFiltered(false);
    for (c.ApCtbleCarCDS.First(); !c.ApCtbleCarCDS.Eof(); c.ApCtbleCarCDS.Next())
        numeros.emplace_back(int(c.ApCtbleCarCDS["ASIENTONO"].AsInteger()),
                             int(c.ApCtbleCarCDS["APUNTENO"].AsInteger()));
    std::sort(numeros.begin(), numeros.end());
    // b comes first because provisional numbers go downwards: with a = -1000001 and b = -1000002,
    // the ascending sort puts b ahead.
    EXPECT_EQ(numeros, (std::vector<std::pair<int, int>>{{b, 1}, {a, 1}, {a, 2}}));
    EXPECT_EQ(cuenta("ASIENTO_CONTABLE WHERE MODULO = 'C'"), 0); // nothing stored yet
    // The list names the bill datasets to be saved along with the entries; here it is empty, so
    // headers and lines go alone.
    ASSERT_TRUE(c.GuardaCartera(nullptr, {}));
    // The store holds the numbers the database gave, and nothing pending.
    c.AsCtbleCarCDS.SetFiltered(false);
    c.ApCtbleCarCDS.SetFiltered(false);
    for (auto* d : {&c.AsCtbleCarCDS, &c.ApCtbleCarCDS}) {
        // The real numbers must arrive without counting as new edits, otherwise the next save
        // would send them again.
        EXPECT_EQ(d->ChangeCount(), 0);
        for (d->First(); !d->Eof(); d->Next())
            EXPECT_GT((*d)["ASIENTONO"].AsInteger(), 0);
    }
    EXPECT_EQ(cuenta("ASIENTO_CONTABLE WHERE MODULO = 'C' AND ASIENTONO > 0"), 2);
    EXPECT_EQ(cuenta("ASIENTO_CONTABLE WHERE ASIENTONO < 0"), 0);
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE ASIENTONO < 0"), 0);
    // Each line went to its own header: the 50.00 pair balances in one entry.
    EXPECT_EQ(cuenta("APUNTE_CONTABLE L JOIN ASIENTO_CONTABLE A ON A.ID_EMPRESA = L.ID_EMPRESA "
                     "AND A.ID_EJERCICIO = L.ID_EJERCICIO AND A.ID_CANAL = L.ID_CANAL AND "
                     "A.ASIENTONO = L.ASIENTONO WHERE L.MODULO = 'C'"),
              3);
    // Both 'Uno' lines must share one entry number. A mix-up between the two headers would give
    // two distinct numbers here, even though the join above still counted three lines.
    EXPECT_EQ(valor("SELECT COUNT(DISTINCT ASIENTONO) FROM APUNTE_CONTABLE WHERE MODULO = 'C' "
                    "AND CONCEPTO = 'Uno'")
                  .asInt(),
              1);
    // The date went in as "11/03/...", so day 11 also proves that the store reads it day first;
    // month first would give 3.
    EXPECT_EQ(valor("SELECT CAST(FECHA AS DATE) FROM ASIENTO_CONTABLE A WHERE EXISTS (SELECT 1 "
                    "FROM APUNTE_CONTABLE L WHERE L.ASIENTONO = A.ASIENTONO AND L.CONCEPTO = "
                    "'Dos')")
                  .asDateTime()
                  .day,
              11);
}

// A refused line stops the operation: the store is as before it, an edit typed earlier
// kept, and nothing reached the server.
TEST_F(Cartera, AFailingOperationGivesBackTheStateBeforeIt) {
    efecto(1, "Emitido", 100, "3/1");
    abreEntradas();
    auto& c = *cartera;
    c.AbreCartera(c.CarteraCliCDS);
    ASSERT_EQ(c.CarteraCliCDS.RecordCount(), 1);
    // This edit is deliberately not posted before the operation starts: the undo has to return to
    // a state that includes typing still in progress.
    c.CarteraCliCDS.Edit();
    c.CarteraCliCDS["CONCEPTO"] = Value("Editado antes");
    // A null mensaje means the operation must stop without showing anything.
    struct Caso {
        const char* nombre;
        Value cuenta, centro;
        const char* mensaje;
    };
    // The first two cases stop with a message. The third has an account of nine characters instead
    // of ten and stops silently.
    for (const Caso& k : {Caso{"null account", Value(), Value(0), "Error. Cuenta Contable NULA"},
                          Caso{"null centre", Value("5720000000"), Value(),
                               "Error. Asiento, Canal o Centro Inexistente"},
                          Caso{"nine characters", Value("572000000"), Value(0), nullptr}}) {
        m.vistos.clear();
        const bool hecho = c.Operacion([&] {
            c.CarteraCliCDS.Edit();
            c.CarteraCliCDS["ESTADO"] = Value("Cobrado");
            c.CarteraCliCDS.Post();
            const int a = c.NuevoAsiento(Value("10/03/" + y()), Value(0));
            // This line is valid, so by the time the next one is refused the bill, a header and a
            // line have all changed, and the undo has something to take back in three datasets.
            c.NuevoApunte(Value(a), Value(0), Value(0), Value("4300000001"), 0, 100, Value(),
                          Value("Cobro"));
            c.NuevoApunte(Value(a), Value(0), k.centro, k.cuenta, 100, 0, Value(), Value("Cobro"));
        });
        EXPECT_FALSE(hecho) << k.nombre;
        if (k.mensaje) {
            ASSERT_EQ(m.vistos.size(), 1u) << k.nombre;
            EXPECT_EQ(m.vistos[0].texto, k.mensaje);
        } else {
            EXPECT_TRUE(m.vistos.empty()) << k.nombre;
        }
        // Zero changes means that the header and the valid first line are gone too, not just the
        // refused one.
        EXPECT_EQ(c.AsCtbleCarCDS.ChangeCount(), 0) << k.nombre;
        EXPECT_EQ(c.ApCtbleCarCDS.ChangeCount(), 0) << k.nombre;
        EXPECT_EQ(c.CarteraCliCDS["ESTADO"].AsString(), "Emitido") << k.nombre;
        EXPECT_EQ(c.CarteraCliCDS["CONCEPTO"].AsString(), "Editado antes") << k.nombre;
    }
    // Saving after three failed operations must write the early edit and nothing else: the concept
    // changes and no entry appears.
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&c.CarteraCliCDS}));
    EXPECT_EQ(valor("SELECT CONCEPTO FROM CARTERA_CLIENTE").asString(), "Editado antes");
    EXPECT_EQ(cuenta("ASIENTO_CONTABLE WHERE MODULO = 'C'"), 0);
}

// The reversal of a stored entry and the renewal's inversion (437 becomes 438 from 2008).
TEST_F(Cartera, ReversalsBookTheOppositeSides) {
    sql("INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, MODULO, "
        "FECHA) VALUES (1, " +
        y() + ", 0, 40, 'C', '1/15/" + y() + "')");
    int n = 0;
    // A balanced entry, 125.00 on each side. The last account contains 437 but doesn't start with
    // it, so it catches an inversion that replaces the digits anywhere instead of at the start.
    for (auto [cta, d, h] : {std::tuple{"4310000000", 100.0, 0.0},
                             {"7000000000", 0.0, 100.0},
                             {"4370000001", 25.0, 0.0},
                             {"4304370000", 0.0, 25.0}})
        sql("INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO, CONCEPTO, "
            "DOCUMENTO, MODULO) VALUES (1, " +
            y() + ", 0, 40, " + std::to_string(++n) + ", '" + cta + "', " + std::to_string(d) +
            ", " + std::to_string(h) + ", 0, 'Venta', 'Fra Nº 0/1', 'C')");
    abreEntradas();
    auto& c = *cartera;
    // A null number and a number that doesn't exist are both "not found", without an exception.
    EXPECT_FALSE(c.BuscaAsiento(Value(ano), Value(0), Value()));
    EXPECT_FALSE(c.BuscaAsiento(Value(ano), Value(0), Value(41)));
    ASSERT_TRUE(c.BuscaAsiento(Value(ano), Value(0), Value(40)));
    ASSERT_TRUE(c.Operacion([&] {
        c.AnulaAsiento(Value(ano), Value(0), Value(40), Value("12/03/" + y()));
        // InvierteAsiento is given the target entry r but no source. Its source is the entry
        // selected here, with its lines open in ApuntesCDS, so selecting and opening must come
        // before the call.
        c.SeleccionaAsiento(Value(40), Value(0), Value(ano));
        c.ApuntesCDS.Open();
        const int r = c.NuevoAsiento(Value("12/03/" + y()), Value(0));
        c.InvierteAsiento("DUNDER", Value(r), Value(0));
        c.ApuntesCDS.Close();
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {}));
    // The expected concepts pass through CampoAlfanumerico with lengths 80 and 40, so that the
    // comparison uses the text in the form that function gives it.
    const std::string anulacion =
        util::CampoAlfanumerico(Value(std::string("Anulación de Venta")), 80);
    const std::string renovacion =
        util::CampoAlfanumerico(Value(std::string("Renovación de Efectos. DUNDER")), 40);
    struct Linea {
        std::string cuenta;
        double debe, haber;
        std::string concepto;
    };
    // Sides are swapped in both new entries. In the renewal, 4370000001 with 25.00 debit becomes
    // 4380000001 with 25.00 credit, while 4304370000 keeps its number. The query leaves out entry
    // 40, so the original lines can't satisfy it.
    for (const Linea& l : {Linea{"4310000000", 0, 100, anulacion},
                           {"7000000000", 100, 0, anulacion},
                           {"4310000000", 0, 100, renovacion},
                           {"4380000001", 0, 25, renovacion},
                           {"4304370000", 25, 0, renovacion}})
        EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE ASIENTONO <> 40 AND CUENTA_CONTABLE = '" +
                         l.cuenta + "' AND SALDO_DEBE = " + std::to_string(l.debe) +
                         " AND SALDO_HABER = " + std::to_string(l.haber) + " AND CONCEPTO = '" +
                         l.concepto + "' AND DOCUMENTO = 'Fra Nº 0/1'"),
                  1)
            << l.cuenta << " " << l.concepto;
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '4370000001' AND CONCEPTO = '" +
                     renovacion + "'"),
              0);
    // The two-line reversals of a bill: sides and concept.
    efecto(1, "Emitido", 80, "3/1", "NULL");
    c.AbreCartera(c.CarteraCliCDS);
    ASSERT_EQ(c.CarteraCliCDS.RecordCount(), 1);
    Value asiento;
    ASSERT_TRUE(c.Operacion([&] {
        // A collection debits the bank and credits the client; its annulment does the opposite,
        // here 80.00 debit on 4300000001 and 80.00 credit on 5720000001.
        c.AnulaCobro(Value(0), Value(0), 80, c.DocEfecto(c.CarteraCliCDS), Value("4300000001"),
                     Value("5720000001"), Value("13/03/" + y()), Value("Plazo"),
                     c.RefEfecto(c.CarteraCliCDS), asiento);
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {}));
    const std::string cobro =
        "Cobro del Efecto Anulado " + c.RefEfecto(c.CarteraCliCDS).toStdString() + " Plazo";
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '4300000001' AND SALDO_DEBE = 80 "
                     "AND CONCEPTO = '" +
                     cobro + "'"),
              1);
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '5720000001' AND SALDO_HABER = 80"),
              1);
}

// Deferred VAT, proportional: 121.04 with a quota of 21.01 in three bills moves 7.00, 7.00
// and, with the last bill, the 7.01 left; stored and pending moves both count.
TEST_F(Cartera, DeferredVatMovesTheRemainderWithTheLastBill) {
    // 100.03 + 21.01 = 121.04, the sum of the three bills below. The share of 40.35 is 21.01 *
    // 40.35 / 121.04 = 7.0039, so 7.00; the share of 40.34 would also round to 7.00 and lose a
    // cent, hence the remainder rule.
    sql("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_CLIENTE, BASE_IMPONIBLE, CUOTA_IVA, R_EQUIVALENCIA, ID_IRPF, IVA_DIFERIDO) VALUES "
        "(1, " +
        y() + ", 0, 5, '1/2/" + y() + "', 1, 100.03, 21.01, 0, 1, 'S')");
    efecto(1, "Emitido", 40.35, "3/1", "5");
    efecto(2, "Emitido", 40.35, "4/1", "5");
    efecto(3, "Emitido", 40.34, "5/1", "5");
    abreEntradas();
    auto& c = *cartera;
    c.AbreCartera(c.CarteraCliCDS);
    auto& b = c.CarteraCliCDS;
    // Collects one bill as the windows would see it: new entry, bill marked and pointed at that
    // entry, then the VAT move. A failed ASSERT_TRUE leaves this lambda only, not the test.
    auto cobra = [&](int id) {
        ASSERT_TRUE(b.Locate("ID_EFECTO", Value(id)));
        const int a = c.NuevoAsiento(Value("20/03/" + y()), Value(0));
        b.Edit();
        b["ESTADO"] = Value("Cobrado");
        b["ASIENTONO"] = Value(a);
        b["ID_EJERCICIONO"] = Value(ano);
        b.Post();
        c.IVADiferidoCobro(b, Value(a), Value(DateTime{ano, 3, 20}));
    };
    // The first alone, saved; the other two in one run.
    ASSERT_TRUE(c.Operacion([&] {
        // Called at the start of the run, before the first VAT move, and again in the next run.
        c.PreparaIVADiferido(b);
        cobra(1);
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    ASSERT_TRUE(c.Operacion([&] {
        c.PreparaIVADiferido(b);
        cobra(2);
        // For this bill the store must subtract 7.00 already saved with bill 1 and 7.00 of bill 2
        // that is still pending in the same run: 21.01 - 14.00 = 7.01. Counting just one source
        // would leave 14.01 as the remainder.
        cobra(3);
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    std::vector<double> movidos;
    {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        // Sorted by amount, so the checks by position don't depend on the order in which the rows
        // were stored.
        db::Statement st(tr, "SELECT SALDO_HABER FROM IVA_REPERCUTIDO_DIFERIDO ORDER BY "
                             "SALDO_HABER");
        st.execute();
        while (st.fetch())
            movidos.push_back(st.value(std::size_t(0)).asDouble());
    }
    ASSERT_EQ(movidos.size(), 3u);
    EXPECT_NEAR(movidos[0], 7.00, 1e-9);
    EXPECT_NEAR(movidos[1], 7.00, 1e-9);
    EXPECT_NEAR(movidos[2], 7.01, 1e-9);
    // The moves take the VAT out of 4780000001 by debit and into 4770000000 by credit, and both
    // totals equal the full quota to the cent.
    EXPECT_NEAR(importe("SELECT SUM(SALDO_DEBE) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = "
                        "'4780000001'"),
                21.01, 1e-9);
    EXPECT_NEAR(importe("SELECT SUM(SALDO_HABER) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = "
                        "'4770000000'"),
                21.01, 1e-9);
    // Every move sits in the entry its bill points to.
    EXPECT_EQ(cuenta("CARTERA_CLIENTE B WHERE EXISTS (SELECT 1 FROM APUNTE_CONTABLE L WHERE "
                     "L.ASIENTONO = B.ASIENTONO AND L.CUENTA_CONTABLE = '4780000001')"),
              3);
    // Rolled back, the first bill reverses exactly what its collection moved.
    ASSERT_TRUE(b.Locate("ID_EFECTO", Value(1)));
    ASSERT_TRUE(c.Operacion([&] {
        c.PreparaIVADiferido(b);
        const int a = c.NuevoAsiento(Value("25/03/" + y()), Value(0));
        // Called while the bill still says "Cobrado"; the state goes back to "Emitido" afterwards.
        c.IVADiferidoRetroceso(b, false, Value(a), Value(DateTime{ano, 3, 25}));
        b.Edit();
        b["ESTADO"] = Value("Emitido");
        b.Post();
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    // 21.01 less the 7.00 of bill 1. A recalculated share or the remainder of 7.01 would show up
    // here as another sum.
    EXPECT_NEAR(importe("SELECT SUM(SALDO_HABER) FROM IVA_REPERCUTIDO_DIFERIDO"), 14.01, 1e-9);
}

// A bill confirmed from "¿Cobrado?", and one of a previous year collected: each moves its
// share (105.00 of 1210.00 with 210.00 of VAT for 605.00) in an entry of its own, which the
// bill then points to instead of the collection entry.
TEST_F(Cartera, DeferredVatOfAConfirmationOrAnEarlierYearGoesToAnEntryOfItsOwn) {
    // Two equal invoices of 1210.00, one per case, so the move of one can't use up the quota of
    // the other.
    for (int f : {10, 11})
        sql("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
            "ID_CLIENTE, BASE_IMPONIBLE, CUOTA_IVA, R_EQUIVALENCIA, ID_IRPF, IVA_DIFERIDO) "
            "VALUES (1, " +
            y() + ", 0, " + std::to_string(f) + ", '1/2/" + y() + "', 1, 1000, 210, 0, 1, 'S')");
    // Bills 2 and 4 stay uncollected, which leaves half of each invoice outstanding: 210 * 605 /
    // 1210 = 105.00.
    efecto(1, "¿Cobrado?", 605, "3/1", "10");
    efecto(2, "Emitido", 605, "3/2", "10");
    efecto(3, "Emitido", 605, "3/3", "11");
    efecto(4, "Emitido", 605, "3/4", "11");
    // The bill's own year changes while its invoice year stays at ano, so it still belongs to
    // invoice 11.
    sql("UPDATE CARTERA_CLIENTE SET ID_EJERCICIO = " + std::to_string(ano - 1) +
        " WHERE ID_EFECTO = 3");
    abreEntradas();
    auto& c = *cartera;
    c.AbreCartera(c.CarteraCliCDS);
    auto& b = c.CarteraCliCDS;
    int cobro = 0;
    ASSERT_TRUE(c.Operacion([&] {
        c.PreparaIVADiferido(b);
        ASSERT_TRUE(b.Locate("ID_EFECTO", Value(1)));
        // No entry is passed: the confirmation has no collection entry at hand and makes one for
        // the VAT.
        c.IVADiferidoConfirmacion(b);
        ASSERT_TRUE(b.Locate("ID_EFECTO", Value(3)));
        cobro = c.NuevoAsiento(Value("20/03/" + y()), Value(0));
        c.NuevoApunte(Value(cobro), Value(0), Value(0), Value("5700000000"), 605, 0, Value(),
                      Value("Cobro"));
        c.NuevoApunte(Value(cobro), Value(0), Value(0), Value("4300000001"), 0, 605, Value(),
                      Value("Cobro"));
        // The collection entry is passed in, yet for a bill of an earlier year the move must not
        // be booked in it.
        c.IVADiferidoCobro(b, Value(cobro), Value(DateTime{ano, 3, 20}));
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    for (int id : {1, 3}) {
        const std::string e = std::to_string(id);
        EXPECT_EQ(cuenta("APUNTE_CONTABLE L JOIN CARTERA_CLIENTE B ON B.ASIENTONO = L.ASIENTONO "
                         "WHERE B.ID_EFECTO = " +
                         e + " AND L.CUENTA_CONTABLE = '4780000001' AND L.SALDO_DEBE = 105"),
                  1)
            << id;
        // Its entry holds the move alone.
        EXPECT_EQ(cuenta("APUNTE_CONTABLE L JOIN CARTERA_CLIENTE B ON B.ASIENTONO = L.ASIENTONO "
                         "WHERE B.ID_EFECTO = " +
                         e),
                  2)
            << id;
    }
    EXPECT_EQ(valor("SELECT ID_EJERCICIONO FROM CARTERA_CLIENTE WHERE ID_EFECTO = 1").asInt(), ano);
    // The collection entry is still saved in full, although the bill no longer points to it.
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '4300000001' AND SALDO_HABER = 605"),
              1);
    // Two moves of two lines each, with the bill's own concept carried into the text.
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE CONCEPTO STARTING WITH 'Ajuste IVA Diferido ' AND "
                     "CONCEPTO CONTAINING 'Plazo'"),
              4);
}

// The limit counts what is recorded: 200.00 of a 210.00 quota already moved leaves 10.00.
TEST_F(Cartera, DeferredVatLimitCountsRecordedMoves) {
    sql("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_CLIENTE, BASE_IMPONIBLE, CUOTA_IVA, R_EQUIVALENCIA, ID_IRPF, IVA_DIFERIDO) VALUES "
        "(1, " +
        y() + ", 0, 6, '1/2/" + y() + "', 1, 1000, 210, 0, 1, 'S')");
    // The 200.00 is written directly to the table with no accounting entry behind it, so the store
    // can learn of it only by reading the recorded moves.
    sql("INSERT INTO IVA_REPERCUTIDO_DIFERIDO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
        "SALDO_HABER, CUENTA_CONTABLE) VALUES (1, " +
        y() + ", 0, 6, 200, '4770000000')");
    efecto(1, "Emitido", 605, "3/1", "6");
    efecto(2, "Emitido", 605, "4/1", "6");
    abreEntradas();
    auto& c = *cartera;
    c.AbreCartera(c.CarteraCliCDS);
    auto& b = c.CarteraCliCDS;
    ASSERT_TRUE(b.Locate("ID_EFECTO", Value(1)));
    ASSERT_TRUE(c.Operacion([&] {
        // This run does without PreparaIVADiferido, and the limit has to hold all the same. By
        // share the bill would move 105.00; the sum checked below allows just the 10.00 left.
        const int a = c.NuevoAsiento(Value("20/03/" + y()), Value(0));
        c.IVADiferidoCobro(b, Value(a), Value(DateTime{ano, 3, 20}));
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    EXPECT_NEAR(importe("SELECT SUM(SALDO_HABER) FROM IVA_REPERCUTIDO_DIFERIDO"), 210, 1e-9);
}

// Whole quota: bills of 100.00 and 1110.00 collected together move the whole 210.00 with the
// 1110.00 bill, in an entry of its own dated with its due date; a later collection of the
// invoice moves nothing.
TEST_F(Cartera, WholeQuotaMovesOnceWithTheFirstBillLargeEnough) {
    // The invoice is marked in IVA_DIFERIDO_ENTERO, not in IVA_DIFERIDO as in the proportional
    // tests: its 210.00 moves in one piece or not at all.
    sql("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_CLIENTE, BASE_IMPONIBLE, CUOTA_IVA, R_EQUIVALENCIA, ID_IRPF, IVA_DIFERIDO_ENTERO) "
        "VALUES (1, " +
        y() + ", 0, 9, '1/2/" + y() + "', 1, 1000, 210, 0, 1, 'S')");
    // Bill 1 of 100.00 is smaller than the 210.00 quota and can't carry it, even though it is
    // collected first.
    efecto(1, "Emitido", 100, "3/1", "9");
    efecto(2, "Emitido", 1110, "4/7", "9");
    efecto(3, "Emitido", 1110, "5/1", "9");
    abreEntradas();
    auto& c = *cartera;
    c.AbreCartera(c.CarteraCliCDS);
    auto& b = c.CarteraCliCDS;
    auto cobra = [&](std::initializer_list<int> ids) {
        ASSERT_TRUE(c.Operacion([&] {
            c.PreparaIVADiferido(b);
            for (int id : ids) {
                ASSERT_TRUE(b.Locate("ID_EFECTO", Value(id)));
                const int a = c.NuevoAsiento(Value("20/03/" + y()), Value(0));
                c.IVADiferidoCobro(b, Value(a), Value(DateTime{ano, 3, 20}));
            }
            // These three lists run in parallel: one position gives year, channel and invoice.
            // Emptied at the end of the run, they can't be what stops the second collection; that
            // has to come from the move already saved.
            c.EjerciciosAjustados.clear();
            c.CanalesAjustados.clear();
            c.FacturasAjustadas.clear();
        }));
        ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    };
    cobra({1, 2});
    cobra({3});
    EXPECT_EQ(cuenta("IVA_REPERCUTIDO_DIFERIDO"), 1);
    EXPECT_NEAR(importe("SELECT SUM(SALDO_HABER) FROM IVA_REPERCUTIDO_DIFERIDO"), 210, 1e-9);
    // ASIENTODIF links the bill to the entry of the VAT, apart from the collection. It has to hold
    // the final positive number, not the provisional one given before the save.
    const Value asiento = valor("SELECT ASIENTODIF FROM CARTERA_CLIENTE WHERE ID_EFECTO = 2");
    ASSERT_FALSE(asiento.isNull());
    EXPECT_GT(asiento.asInt(), 0);
    EXPECT_EQ(cuenta("CARTERA_CLIENTE WHERE ASIENTODIF IS NOT NULL"), 1);
    // Month * 100 + day: the due date "4/7" gives 4 * 100 + 7 = 407. The collection date, 20
    // March, would give 320.
    EXPECT_EQ(valor("SELECT EXTRACT(MONTH FROM FECHA) * 100 + EXTRACT(DAY FROM FECHA) FROM "
                    "ASIENTO_CONTABLE WHERE ASIENTONO = " +
                    std::to_string(asiento.asInt()))
                  .asInt(),
              407);
    // Each line has 210.00 on one side and nothing on the other, so adding both sides matches the
    // debit line and the credit line alike.
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE ASIENTONO = " + std::to_string(asiento.asInt()) +
                     " AND SALDO_DEBE + SALDO_HABER = 210"),
              2);
}

// The input side is capped at the quota the same way: 15.00 of 21.00 stored, then three
// moves of 4.00 in one run move 4.00, 2.00 and nothing.
TEST_F(Cartera, InputVatIsCappedAtTheQuota) {
    sql("INSERT INTO IVA_SOPORTADO_DIFERIDO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
        "SALDO_DEBE, CUENTA_CONTABLE) VALUES (1, " +
        y() + ", 0, 8, 15, '4720000000')");
    abreEntradas();
    auto& c = *cartera;
    ASSERT_TRUE(c.Operacion([&] {
        const int a = c.NuevoAsiento(Value("20/03/" + y()), Value(0));
        // The last argument is the quota. The moves ask for 12.00 but 21 - 15 = 6 is left: 4.00
        // fits, 2.00 of the second fits, and the third finds nothing.
        for (int i = 0; i < 3; ++i)
            c.AjusteIVASoportado(Value(a), Value(0), Value(0), 4, Value(), Value("Pago"), Value(8),
                                 Value(ano), Value(DateTime{ano, 3, 20}), Value("P"), Value(21.0));
        // Asked inside the operation, before any save, so the pending 4.00 and 2.00 have to be
        // counted along with the stored 15.00.
        EXPECT_NEAR(c.IVASoportadoPendiente(Value(ano), Value(0), Value(8), 21), 0, 1e-9);
    }));
    ASSERT_TRUE(c.GuardaCartera(nullptr, {}));
    EXPECT_NEAR(importe("SELECT SUM(SALDO_DEBE) FROM IVA_SOPORTADO_DIFERIDO"), 21, 1e-9);
    // 6.00 and not 21.00, because the initial 15.00 was inserted as a VAT row without accounting
    // lines.
    EXPECT_NEAR(importe("SELECT SUM(SALDO_DEBE) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = "
                        "'4720000000'"),
                6, 1e-9);
    EXPECT_NEAR(importe("SELECT SUM(SALDO_HABER) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = "
                        "'4780000002'"),
                6, 1e-9);
}

// Deleting a portfolio-issued bill of an invoice lowers its total in the store's save; a
// total changed by someone else meanwhile refuses the whole save (10259): no header, line,
// VAT row or lowered total stays, and the changes are still pending.
TEST_F(Cartera, ARefusedSaveLeavesNothingBehind) {
    sql("INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_PROVEEDOR, BASE_IMPONIBLE, CUOTA_IVA, TOTAL_LINEAS, ID_TIPOPAGO) VALUES (1, " +
        y() + ", 0, 7, '1/2/" + y() + "', 1, 300, 0, 300, 4)");
    // Both bills belong to invoice 7, with 300.00 in lines. They differ in ACTIVO, 'S' and 'N',
    // which decides whether deleting them lowers that total.
    efecto(1, "Emitido", 100, "3/1", "7", "S", 0, "CARTERA_PROVEEDOR", "ID_PROVEEDOR");
    efecto(2, "Emitido", 50, "4/1", "7", "N", 0, "CARTERA_PROVEEDOR", "ID_PROVEEDOR");
    abreEntradas();
    auto& c = *cartera;
    c.AbreCartera(c.CarteraProCDS);
    auto& b = c.CarteraProCDS;
    ASSERT_EQ(b.RecordCount(), 2);
    // The same steps serve twice, first for the refused save and then for the one that goes
    // through, so the two outcomes differ only through the data on the server.
    auto opera = [&] {
        return c.Operacion([&] {
            // The bill of ACTIVO 'N' changes no total.
            ASSERT_TRUE(b.Locate("ID_EFECTO", Value(2)));
            b.Delete();
            ASSERT_TRUE(b.Locate("ID_EFECTO", Value(1)));
            b.Delete();
            const int a = c.NuevoAsiento(Value("20/03/" + y()), Value(0));
            c.NuevoApunte(Value(a), Value(0), Value(0), Value("4000000001"), 100, 0, Value(),
                          Value("Baja"));
            c.AjusteIVASoportado(Value(a), Value(0), Value(0), 5, Value(), Value("Ajuste"),
                                 Value(7), Value(ano), Value(DateTime{ano, 3, 20}), Value("P"));
        });
    };
    ASSERT_TRUE(opera());
    // 300 - 100 = 200; counting the 50.00 of the inactive bill would give 150. The new total is
    // pending in the store, not yet on the server.
    EXPECT_EQ(c.TotalLineasCDS["TOTAL_LINEAS"].AsFloat(), 200);
    // Plays another user: the store read 300, so its update no longer matches the row it wants to
    // change.
    sql("UPDATE FACTURA_PROVEEDOR SET TOTAL_LINEAS = 299 WHERE ID_FACTURA = 7");
    // The failure is reported by the return value and once through the observer, not by an
    // exception that reaches the caller.
    EXPECT_FALSE(c.GuardaCartera(nullptr, {&b}));
    EXPECT_EQ(rechazos, 1);
    EXPECT_EQ(cuenta("ASIENTO_CONTABLE WHERE MODULO = 'C'"), 0);
    EXPECT_EQ(cuenta("APUNTE_CONTABLE WHERE MODULO = 'C'"), 0);
    EXPECT_EQ(cuenta("IVA_SOPORTADO_DIFERIDO"), 0);
    EXPECT_EQ(cuenta("CARTERA_PROVEEDOR"), 2);
    // The other user's 299 survives; neither 200 nor 300 is written over it.
    EXPECT_EQ(importe("SELECT TOTAL_LINEAS FROM FACTURA_PROVEEDOR"), 299);
    // Still pending with their provisional numbers: undone, then done again on the new
    // total, the save goes through.
    EXPECT_LT(c.AsCtbleCarCDS["ASIENTONO"].AsInteger(), -1000000);
    // The lines got their header's real number inside the save; the rollback gave them back
    // the provisional one.
    c.ApCtbleCarCDS.SetFiltered(false);
    // One line from NuevoApunte and two from the VAT adjustment, its debit and its credit.
    ASSERT_EQ(c.ApCtbleCarCDS.RecordCount(), 3);
    for (c.ApCtbleCarCDS.First(); !c.ApCtbleCarCDS.Eof(); c.ApCtbleCarCDS.Next())
        EXPECT_EQ(c.ApCtbleCarCDS["ASIENTONO"].AsInteger(),
                  c.AsCtbleCarCDS["ASIENTONO"].AsInteger());
    // The filter goes back on before the store is used again, since it was lifted just for the
    // walk above.
    c.ApCtbleCarCDS.SetFiltered(true);
    // Two undos are needed: this one for the store's own entries, and CancelUpdates for the
    // deleted bills, which are in their own dataset. The bills are then read again before the
    // operation is repeated.
    c.DeshaceCartera();
    b.CancelUpdates();
    c.AbreCartera(c.CarteraProCDS);
    ASSERT_TRUE(opera());
    ASSERT_TRUE(c.GuardaCartera(nullptr, {&b}));
    // 299 - 100 = 199: the second attempt starts from the total the other user left, not from the
    // one read the first time.
    EXPECT_EQ(importe("SELECT TOTAL_LINEAS FROM FACTURA_PROVEEDOR"), 199);
    EXPECT_EQ(cuenta("CARTERA_PROVEEDOR"), 0);
    EXPECT_EQ(cuenta("IVA_SOPORTADO_DIFERIDO WHERE SALDO_DEBE = 5 AND CUENTA_CONTABLE = "
                     "'4720000000' AND ORIGEN = 'P'"),
              1);
    EXPECT_EQ(cuenta("APUNTE_CONTABLE L JOIN ASIENTO_CONTABLE A ON A.ID_EMPRESA = L.ID_EMPRESA "
                     "AND A.ID_EJERCICIO = L.ID_EJERCICIO AND A.ID_CANAL = L.ID_CANAL AND "
                     "A.ASIENTONO = L.ASIENTONO WHERE L.MODULO = 'C'"),
              3);
}

// The checks on a bill's accounts.
TEST_F(Cartera, AccountChecksRefuseWithOrWithoutAWord) {
    efecto(1, "Cobrado", 100, "3/1");
    efecto(2, "Emitido", 100, "3/2");
    auto& c = *cartera;
    auto& b = c.CarteraCliCDS;
    b.Open();
    ASSERT_TRUE(b.Locate("ID_EFECTO", Value(2)));
    b.Edit();
    // The check runs on the assignment itself, not on Post. The value with nine characters is
    // dropped, the field keeps its old content, and the edit stays open, so the next assignment
    // still works.
    EXPECT_THROW(b["CUENTA_CONTABLE"] = Value("430000000"), data::EAbort);
    EXPECT_EQ(b["CUENTA_CONTABLE"].AsString(), "4300000001");
    b["CTA_BANCO"] = Value("5720000001");
    b.Post();
    EXPECT_TRUE(m.vistos.empty());
    ASSERT_TRUE(b.Locate("ID_EFECTO", Value(1)));
    b.Edit();
    // The account is well formed this time; it is refused because the bill is "Cobrado", and
    // unlike the length check this refusal tells the user why.
    EXPECT_THROW(b["CTA_BANCO"] = Value("5720000001"), data::EAbort);
    b.Cancel();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto,
              "No puede cambiar la cuenta a efectos que no estén en estado \"Emitido\"");
    EXPECT_EQ(m.vistos[0].caption, "Cartera de Efectos");
    EXPECT_TRUE(b["CTA_BANCO"].IsNull());
    // A new row must come with both flags at 'N' without anyone typing them.
    b.Insert();
    EXPECT_EQ(b["REEMITIDO"].AsString(), "N");
    EXPECT_EQ(b["ANTICIPADO"].AsString(), "N");
    b.Cancel();
}

// The names a bill shows: its party's, account, form, development, the received invoice's
// number and date; and a development's active sale contracts.
TEST_F(Cartera, BillsShowTheirLookups) {
    sql("UPDATE PROVEEDOR SET DIRECCION = 'Calle 1', LOCALIDAD = 'Scranton', CC_ENTIDAD = "
        "'2100' WHERE ID_PROVEEDOR = 1");
    sql("INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_PROVEEDOR, NUM_SFRA, FECHA_SFRA, BASE_IMPONIBLE) VALUES (1, " +
        y() + ", 0, 3, '1/2/" + y() + "', 1, 'SF-9', '1/28/" + y() + "', 10)");
    sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE) VALUES (1, 1, 'SCRANTON')");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, ACTIVO) "
        "VALUES (1, 1, 4, 1, 'S')");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, ACTIVO) "
        "VALUES (1, 1, 5, 1, 'N')");
    efecto(1, "Emitido", 10, "3/1", "3", "S", 0, "CARTERA_PROVEEDOR", "ID_PROVEEDOR");
    efecto(2, "Emitido", 10, "3/1");
    // No WHERE is needed: bill 2 is the only row in CARTERA_CLIENTE, as bill 1 went to the
    // supplier table.
    sql("UPDATE CARTERA_CLIENTE SET ID_PROMOCION = 1, CTA_BANCO = '5700000000'");
    // SetUp opened this dataset before the address was changed, so it has to be reopened for the
    // lookups to find the new values.
    md->ProveedorCDS.Close();
    md->ProveedorCDS.Open();
    auto& c = *cartera;
    fac->FraProCDS.Open();
    c.PromocionCDS.Open();
    // The development is located before the contracts are opened, and then contract 4 appears
    // alone: contract 5 is inactive.
    ASSERT_TRUE(c.PromocionCDS.Locate("ID_PROMOCION", Value(1)));
    c.ContratoCDS.Open();
    EXPECT_EQ(c.ContratoCDS.RecordCount(), 1);
    EXPECT_EQ(c.ContratoCDS["CONTRATO_CVNO"].AsInteger(), 4);
    c.AbreCartera(c.CarteraProCDS);
    c.AbreCartera(c.CarteraCliCDS);
    auto& p = c.CarteraProCDS;
    auto& b = c.CarteraCliCDS;
    for (auto [ds, campo, valor] : {std::tuple{&p, "NombrePro", "BRATTON"},
                                    {&p, "CtaSujeto", "4000000001"},
                                    {&p, "LuNumSFra", "SF-9"},
                                    {&p, "LuDireccion", "Calle 1"},
                                    {&p, "LuLocalidad", "Scranton"},
                                    {&p, "LuCC_Entidad", "2100"},
                                    {&b, "NombreCli", "DUNDER"},
                                    {&b, "NombrePromocion", "SCRANTON"},
                                    {&b, "CtaSujeto", "4300000001"}})
        EXPECT_EQ((*ds)[campo].AsString(), valor) << campo;
    EXPECT_EQ(p["LuFechaSFra"].AsDateTime(), (DateTime{ano, 1, 28}));
    EXPECT_FALSE(b["TipoPago"].IsNull());
    EXPECT_EQ(b["LuDescripcionCta"].AsString(), "Caja, euros");
}

// The portfolio windows' default contents, a contract's bills and the receipt number.
TEST_F(Cartera, QueriesSelectTheYearsPendingBillsOfTheUsersChannels) {
    // Amounts and due dates are in different orders, bill 1 being the smallest and the last due,
    // so the ordering checks below can't pass by chance. The collected bill 3 and the paid bill 5
    // must stay out of the windows, while "¿Pagado?" still counts as pending.
    efecto(1, "Emitido", 10, "12/31");
    efecto(2, "Remesado", 20, "6/1");
    efecto(3, "Cobrado", 30, "6/2");
    efecto(4, "Emitido", 40, "6/3", "NULL", "S", 2);
    efecto(5, "Pagado", 50, "6/1", "NULL", "S", 0, "CARTERA_PROVEEDOR", "ID_PROVEEDOR");
    efecto(6, "¿Pagado?", 60, "6/1", "NULL", "S", 0, "CARTERA_PROVEEDOR", "ID_PROVEEDOR");
    sql("UPDATE CARTERA_CLIENTE SET ID_PROMOCION = 1, CONTRATO_CVNO = 9, RECIBONO = ID_EFECTO, "
        "CLASE_EFECTO = 'L', NUMERO_EFECTO = '000' || ID_EFECTO");
    auto& c = *cartera;
    // Sorts the ids, so the comparison is about which bills are selected and not about their
    // order. It leaves the dataset at its end.
    auto ids = [](data::ClientDataSet& d) {
        std::vector<int> r;
        for (d.First(); !d.Eof(); d.Next())
            r.push_back(int(d["ID_EFECTO"].AsInteger()));
        std::sort(r.begin(), r.end());
        return r;
    };
    struct Caso {
        QVariant desde, hasta;
        std::vector<int> clientes;
    };
    // Channels 0 to 2 give every pending client bill; 2 to 2 leaves just bill 4.
    for (const Caso& k : {Caso{0, 2, {1, 2, 4}}, Caso{2, 2, {4}}}) {
        md->CanalDesde = k.desde;
        md->CanalHasta = k.hasta;
        c.AbreCartera(c.CarteraCliCDS);
        EXPECT_EQ(ids(c.CarteraCliCDS), k.clientes) << k.desde.toInt();
    }
    md->CanalDesde = 0;
    md->CanalHasta = 2;
    c.AbreCartera(c.CarteraProCDS);
    EXPECT_EQ(ids(c.CarteraProCDS), std::vector<int>{6});
    // Due-date order whatever order was set before.
    c.CarteraCliCDS.SetIndexFieldNames("IMPORTE");
    c.AbreCartera(c.CarteraCliCDS);
    c.CarteraCliCDS.First();
    // By amount, bill 1 with 10.00 would come first; by due date it is bill 2, 1 June against 31
    // December.
    EXPECT_EQ(c.CarteraCliCDS["ID_EFECTO"].AsInteger(), 2);

    auto& h = c.HistoricoFPagoCDS;
    // The query has to be handed to the server before the dataset is opened, because Open reads
    // its result; the receipt number below works the same way.
    c.ConexCartera->AppServer("CreaHistoricoFPago",
                              c.ConsultaEfectosContrato(Value(1), Value(1), Value(9)));
    h.Open();
    // A contract's bills come whole: the collected bill 3 and bill 4 of channel 2 are included,
    // unlike in the portfolio window.
    ASSERT_EQ(h.RecordCount(), 4);
    h.First();
    EXPECT_EQ(h["IMPORTE"].AsFloat(), 20); // due 1 June, the first
    h.Last();
    // The last due is bill 1: class 'L' followed by number '0001'.
    EXPECT_EQ(h["Clase_Numero_Efecto"].AsString(), "L0001");
    h.Close();

    c.ConexCartera->AppServer("EjecutaReciboNo", c.ConsultaReciboNo("CARTERA_CLIENTE", Value(0)));
    c.ReciboNoCDS.Open();
    // The highest number in use in channel 0, not the next free one. Bill 4 has receipt 4, but in
    // channel 2, so it doesn't count.
    EXPECT_EQ(c.ReciboNoCDS["RECIBONO"].AsInteger(), 3);
    c.ReciboNoCDS.Close();
    // A table that isn't a portfolio is refused with an exception instead of being queried.
    EXPECT_THROW(c.ConexCartera->AppServer("EjecutaReciboNo",
                                           c.ConsultaReciboNo("FACTURA_CLIENTE", Value(0))),
                 std::exception);
}

// Needs no fixture or server, as the function is static and works on the lists it is given. In the
// second check "2026", "0" and "8" each appear in their list, but "0" is at position 0 and the
// others at 1, so searching the lists separately would wrongly answer true. Empty lists give
// false.
TEST(CarteraReglas, FacturaYaAjustadaMatchesOnePositionOfTheThreeLists) {
    const QStringList a{"2025", "2026"}, c{"0", "1"}, f{"7", "8"};
    EXPECT_TRUE(TFichaCarteraMD::FacturaYaAjustada(a, c, f, "2026", "1", "8"));
    EXPECT_FALSE(TFichaCarteraMD::FacturaYaAjustada(a, c, f, "2026", "0", "8"));
    EXPECT_FALSE(TFichaCarteraMD::FacturaYaAjustada({}, {}, {}, "2026", "1", "8"));
}
