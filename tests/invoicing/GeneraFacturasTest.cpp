// Invoice generation against a real Servidor, amounts worked out by hand: contract bills
// spread over their units (rounding remainder, common charges, co-buyers), free bills
// through the concept dialog, an advance bill whose invoices clear its deferred VAT, rent
// invoices, refusals that store nothing, and a failed save that leaves no empty invoice
// and no gap in the series.

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/invoicing/FichaFacturacion.h"
#include "client/invoicing/FichaFacturacionConcepto.h"
#include "client/util/CamposFijos.h"
#include "tests/client/ClienteFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cmath>

using namespace valmo;
using namespace valmo::test;

namespace {

// Runs the invoicing modules against a seeded server with the dialogs answered by hooks. A test
// adds contracts and bills with contrato and efecto, generates and saves with facturaEfectos or
// the module's own calls, and reads the outcome from the database with valor. Every date is built
// from ano, the open year, so no test depends on a fixed one.
class Generacion : public Cliente {
protected:
    // The order matters: the base class first, since sql needs its server; then the master rows,
    // the login, the modules, and last the datasets. A failed login ends SetUp and GoogleTest
    // skips the test body, while TearDown still runs and finds empty pointers, which reset
    // accepts.
    void SetUp() override {
        Cliente::SetUp();
        // The last digit of each client's account is its ID_CLIENTE, and the contract test builds
        // the account it expects from that.
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA, CTA_ANTICIPO) VALUES (1, 1, 'DUNDER', '4300000001', 'S', 'N', "
            "'4380000001')");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA, CTA_ANTICIPO) VALUES (1, 2, 'HALPERT', '4300000002', 'S', 'N', "
            "'4380000002')");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA, CTA_ANTICIPO) VALUES (1, 3, 'BEESLY', '4300000003', 'S', 'N', "
            "'4380000003')");
        sql("INSERT INTO DEUDOR (ID_EMPRESA, ID_DEUDOR, NOMBRE, CUENTA_CONTABLE) VALUES (1, 1, "
            "'SCHRUTE', '4400000001')");
        sql("INSERT INTO ACREEDOR (ID_EMPRESA, ID_ACREEDOR, NOMBRE, CUENTA_CONTABLE) VALUES (1, "
            "1, 'BRATTON', '4100000001')");
        sql("INSERT INTO TIPO_CONSTRUCCION (ID_EMPRESA, ID_TIPOCONSTRUCCION, DESCRIPCION, "
            "CUENTA_CONTABLE) VALUES (1, 1, 'Vivienda', '7000000000')");
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE) VALUES (1, 1, 'SCRANTON')");
        // Development -1 is the one that holds the leases. The row is only renamed here, so it has
        // to exist already.
        sql("UPDATE PROMOCION SET NOMBRE = 'ARRENDAMIENTOS' WHERE ID_EMPRESA = 1 AND "
            "ID_PROMOCION = -1");
        sql("INSERT INTO PORTAL (ID_EMPRESA, ID_PROMOCION, ID_PORTAL, DESCRIPCION) VALUES (1, 1, "
            "1, 'A')");
        sql("UPDATE EMPRESA SET TRASPASAR_DIRECCION = 'N' WHERE ID_EMPRESA = 1");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        cartera = std::make_unique<TFichaCarteraMD>();
        cartera->FichaCarteraMDCreate();
        promocion = std::make_unique<TFichaPromocionMD>();
        promocion->FichaPromocionMDCreate();
        inmobiliaria = std::make_unique<TFichaInmobiliariaMD>();
        inmobiliaria->FichaInmobiliariaMDCreate();
        for (auto* d : {&md->EmpresaCDS, &md->EjercicioCDS, &md->FormaPagoCDS, &md->IVACDS,
                        &md->IRPFCDS, &md->ClienteCDS, &md->DeudorCDS, &md->AcreedorCDS,
                        &md->CentroCDS, &md->PGCCDS, &md->TipoConstruccionCDS})
            if (!d->Active()) d->Open();
        ano = int(md->EjercicioCDS["ID_EJERCICIO"].AsInteger());
        // Replaces the running of each invoicing dialog. The concept dialog gets its text,
        // percentage and supplier invoice data typed in; any other is just accepted, 1 being
        // QDialog::Accepted. The percentage is read at each call, so a test may change it between
        // bills.
        EjecutaVentanaFactura = [this](QDialog& d) {
            if (auto* c = dynamic_cast<TFichaFacturacionConcepto*>(&d)) {
                c->EConcepto->setText(QStringLiteral("Servicios"));
                c->LIVA->setEditText(porcentaje);
                c->ENumeroSF->setText(QStringLiteral("SF-7"));
                c->EFechaSF->setText(QStringLiteral("02/03/") + QString::number(ano));
            }
            return 1;
        };
        // Counts the errors that reach the error window, so a test can require that a run had
        // none.
        setObservadorTrataError([this](TFichaTrataError&) { ++rechazos; });
        auto& f = *fac;
        f.CanalFactura = 0;
        // Only the client invoice tables are opened here; the free bill test opens the supplier
        // and debtor ones itself.
        for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                        &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
            d->Open();
    }
    // The hooks go first because their lambdas hold this fixture. The modules follow in the
    // reverse order of their creation, and the base class comes last.
    void TearDown() override {
        EjecutaVentanaFactura = {};
        setObservadorTrataError({});
        inmobiliaria.reset();
        promocion.reset();
        cartera.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Reads through a transaction of its own, not through the datasets, so a check on it tells
    // what reached the database and not what is still pending in the client.
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    // Commits at once, so the modules can read the row in their next query. If execute throws, the
    // commit is not reached.
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    // Two decimals for amounts placed in SQL text: 40000 becomes 40000.00. The rent test also uses
    // it to write the lines it compares.
    std::string n(double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.2f", v);
        return b;
    }
    // A sale contract of development 1 whose units have the given bases (VAT type 2,
    // 10 %); its totals are theirs.
    void contrato(int numero, int cliente, const std::vector<double>& bases, double gastos = 0,
                  double cuota = 1) {
        // The contract's totals come from its units: 60000 and 40000 give a base of 100000 and a
        // VAT of 10000. With no units both are 0, which is how tests make a contract of no amount.
        double total = 0;
        for (double b : bases) {
            total += b;
            sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ID_TIPOCONSTRUCCION, "
                "TIPO_FINCA, ID_PORTAL, PLANTA, VIVIENDANO, CONTRATO_CVNO, BASE_IMPONIBLE, "
                "ID_IVA) VALUES (1, 1, -3, 1, 'Tipo A', 1, '2', 'B', " +
                std::to_string(numero) + ", " + n(b) + ", 2)");
        }
        // The common charges are stored apart and are not in the total base. The share is the main
        // buyer's; a test with co-buyers adds their shares in CONTRATO_OTROS.
        sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, ACTIVO, "
            "TOTAL_BASE_IMPONIBLE, TOTAL_IVA, GASTOS_COMUNES, CUOTA, ID_IRPF, IVA_ITP) VALUES "
            "(1, 1, " +
            std::to_string(numero) + ", " + std::to_string(cliente) + ", 'S', " + n(total) + ", " +
            n(total / 10) + ", " + n(gastos) + ", " + std::to_string(cuota) + ", 1, 'V')");
    }
    // A client bill of a contract; its issue entry (channel 0) credits the deferred VAT.
    // `deEfecto`: another bill whose issue entry this one shares (none made for it).
    void efecto(int id, int contrato, int cliente, double importe, double ivaDiferido = 0,
                const char* anticipado = "N", int promocion = 1, int deEfecto = 0) {
        // Numbered downwards: the invoices' entries take the numbers above.
        const std::string asiento = std::to_string(900000 - (deEfecto ? deEfecto : id));
        // Bill 3 gets entry 899997, but with deEfecto 1 it gets 899999, the entry of bill 1. That
        // entry already exists then, so neither it nor its line is inserted again and ivaDiferido
        // is not used.
        if (!deEfecto)
            sql("INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "MODULO, FECHA) VALUES (1, " +
                std::to_string(ano) + ", 0, " + asiento + ", 'C', '1/15/" + std::to_string(ano) +
                "')");
        // The deferred VAT is a credit on 4780000001, so an invoice clears it with a debit. An
        // amount of 0 makes no line.
        if (ivaDiferido != 0 && !deEfecto)
            sql("INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, MODULO) VALUES (1, " +
                std::to_string(ano) + ", 0, " + asiento + ", 1, '4780000001', 0, " +
                n(ivaDiferido) + ", 'C')");
        // The bill is born marked, so facturaEfectos picks it up unless a test unmarks it. Dates
        // in SQL text are month first, unlike the day first dates handed to the modules. Contract
        // 0 is stored as NULL.
        sql("INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, "
            "ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, "
            "ASIENTO_EMITIDO, ID_CENTRO, SELECCIONADO, ACTIVO, ID_PROMOCION, CONTRATO_CVNO, "
            "ANTICIPADO, ID_EFECTO) VALUES (1, " +
            std::to_string(ano) + ", 0, " + std::to_string(cliente) + ", 4, 'Emitido', " +
            n(importe) + ", '1/15/" + std::to_string(ano) + "', '2/15/" + std::to_string(ano) +
            "', '4310000000', " + asiento + ", 0, 'S', 'S', " + std::to_string(promocion) + ", " +
            (contrato ? std::to_string(contrato) : std::string("NULL")) + ", '" + anticipado +
            "', " + std::to_string(id) + ")");
    }
    // The portfolio's invoicing of its marked client bills, as its caller does it.
    bool facturaEfectos() {
        // Closed and opened again so that bills just inserted by sql are read.
        auto& b = cartera->CarteraCliCDS;
        if (b.Active()) b.Close();
        b.Open();
        fac->ComienzaGeneracion();
        const QString fecha = QStringLiteral("20/01/") + QString::number(ano);
        // The marked bills are listed before any is invoiced, because invoicing moves the cursor
        // and changes the bills, which would upset a walk over the same dataset. Each one is then
        // found again by its ID_EFECTO.
        std::vector<Value> marcados;
        for (b.First(); !b.Eof(); b.Next())
            if (b["SELECCIONADO"].AsString() == "S") marcados.push_back(b["ID_EFECTO"].AsValue());
        for (const Value& id : marcados) {
            b.Locate("ID_EFECTO", id);
            // The result is not looked at: a refused bill does not stop the rest, and the function
            // can return true with no invoice made. Tests of refusals look at the messages and
            // tables instead.
            fac->GeneraFactura(b, fecha);
        }
        // The bills are saved in the same call as the invoices, so both must succeed together. The
        // value returned is that of the save.
        return fac->GuardaGeneracion(nullptr, {&b});
    }
    std::string fecha() const { return "20/01/" + std::to_string(ano); }

    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaCarteraMD> cartera;
    std::unique_ptr<TFichaPromocionMD> promocion;
    std::unique_ptr<TFichaInmobiliariaMD> inmobiliaria;
    Mensajes m;
    int ano = 0;
    int rechazos = 0;
    QString porcentaje = QStringLiteral("21,00");
};

// Bills of contracts, one case each: the invoices each makes (client, line bases, total).
TEST_F(Generacion, EfectosDeContrato) {
    struct Factura {
        int cliente;
        std::vector<double> bases;
        double total;
    };
    // A contract, one bill on it and the invoices expected, in numbering order with the main buyer
    // first. gastos is a base without VAT, while importe is the bill's amount with VAT.
    struct Caso {
        const char* nombre;
        std::vector<double> unidades;
        double gastos, importe;
        std::vector<std::pair<int, double>> otros; // co-buyers and shares
        double cuota;                              // the main buyer's share
        std::vector<Factura> facturas;
    };
    // Bill over contract total gives the part invoiced. 11000 of 110000 is a tenth, so the bases
    // are 6000 and 4000. 100 of 330 needs a base of 90.91: two lines of 30.30 leave 30.31 for the
    // last. With common charges, the 300 is taken off first, and (11300 - 300) / 110000 is again a
    // tenth. With co-buyers each base is multiplied by the share: 6000 at 0.25 is 1500, and 2500
    // plus 10 % is 2750.
    const Caso casos[] = {
        {"two units spread by base", {60000, 40000}, 0, 11000, {}, 1, {{1, {6000, 4000}, 11000}}},
        {"remainder on the last line",
         {100, 100, 100},
         0,
         100,
         {},
         1,
         {{1, {30.30, 30.30, 30.31}, 100}}},
        {"common charges", {60000, 40000}, 300, 11300, {}, 1, {{1, {6000, 4000, 300}, 11312}}},
        {"co-buyers",
         {60000, 40000},
         0,
         11000,
         {{2, 0.5}, {3, 0.25}},
         0.25,
         {{1, {1500, 1000}, 2750}, {2, {3000, 2000}, 5500}, {3, {1500, 1000}, 2750}}},
    };
    // siguiente runs on across the cases, as the series does: the first three make invoices 1, 2
    // and 3, and the co-buyers take 4, 5 and 6.
    int numero = 0, efectoId = 0, siguiente = 1;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ++numero;
        contrato(numero, 1, c.unidades, c.gastos, c.cuota);
        for (auto [cliente, cuota] : c.otros)
            sql("INSERT INTO CONTRATO_OTROS (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                "ID_CLIENTE, CUOTA) VALUES (1, 1, " +
                std::to_string(numero) + ", " + std::to_string(cliente) + ", " +
                std::to_string(cuota) + ")");
        // Leaves the bill added next as the only marked one, so each case invoices just its own.
        sql("UPDATE CARTERA_CLIENTE SET SELECCIONADO = 'N'");
        efecto(++efectoId, numero, 1, c.importe);
        ASSERT_TRUE(facturaEfectos());
        EXPECT_EQ(rechazos, 0);
        // The bill points to the main buyer's invoice, the first of the case.
        EXPECT_EQ(valor("SELECT ID_FACTURA FROM CARTERA_CLIENTE WHERE ID_EFECTO = " +
                        std::to_string(efectoId))
                      .asInt(),
                  siguiente);
        for (const Factura& f : c.facturas) {
            // Serves for both headers and lines, since the two tables carry the channel and the
            // invoice number.
            const std::string donde =
                " WHERE ID_CANAL = 0 AND ID_FACTURA = " + std::to_string(siguiente);
            EXPECT_EQ(valor("SELECT ID_CLIENTE FROM FACTURA_CLIENTE" + donde).asInt(), f.cliente);
            EXPECT_NEAR(
                valor("SELECT BASE_IMPONIBLE + CUOTA_IVA FROM FACTURA_CLIENTE" + donde).asDouble(),
                f.total, 1e-6);
            db::Transaction tr(srv->database(), db::TxOptions{true});
            db::Statement r(tr, "SELECT BASE_IMPONIBLE FROM CONCEPTOS_FRACLI" + donde +
                                    " ORDER BY APUNTENO");
            r.execute();
            std::vector<double> bases;
            while (r.fetch())
                bases.push_back(r.value(std::size_t(0)).asDouble());
            // Must stop the test on a mismatch, because the loop indexes the expected bases by the
            // position of the lines read.
            ASSERT_EQ(bases.size(), f.bases.size());
            for (std::size_t i = 0; i < bases.size(); ++i)
                EXPECT_NEAR(bases[i], f.bases[i], 1e-6) << i;
            // Each invoice's entry charges its own client's account.
            EXPECT_EQ(db::queryValue(tr, "SELECT A.CUENTA_CONTABLE FROM APUNTE_CONTABLE A JOIN "
                                         "FACTURA_CLIENTE F ON F.ID_EMPRESA = A.ID_EMPRESA AND "
                                         "F.ID_EJERCICIO = A.ID_EJERCICIO AND F.ID_CANAL = "
                                         "A.ID_CANAL AND F.ASIENTONO = A.ASIENTONO WHERE "
                                         "A.SALDO_DEBE > 0 AND F.ID_CANAL = 0 AND F.ID_FACTURA = " +
                                             std::to_string(siguiente))
                          .asString(),
                      "430000000" + std::to_string(f.cliente));
            ++siguiente;
        }
    }
    // The unit line's concept: type, unit kind, entrance, floor and door.
    EXPECT_EQ(valor("SELECT CONCEPTO FROM CONCEPTOS_FRACLI WHERE ID_FACTURA = 1 AND APUNTENO = 1")
                  .asString(),
              "Vivienda \"Tipo A\": Portal A, 2 B");
    // The two columns are joined: account 6295000000 and VAT type 1. That type differs from the
    // units' type 2, and its 12 on a base of 300 is what takes the invoice to 11312 for a bill of
    // 11300.
    EXPECT_EQ(valor("SELECT CUENTA_CONTABLE || ID_IVA FROM CONCEPTOS_FRACLI WHERE ID_FACTURA = 3 "
                    "AND CONCEPTO = 'Gastos Comunes'")
                  .asString(),
              "62950000001");
}

// Free bills: the dialog's percentage gives the base that with its VAT makes the bill,
// rounded as the invoice rounds; the bill keeps its amount.
TEST_F(Generacion, EfectosLibres) {
    sql("INSERT INTO CARTERA_ACREEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_ACREEDOR, "
        "ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, ID_CENTRO, "
        "SELECCIONADO, ACTIVO) VALUES (1, " +
        std::to_string(ano) + ", 0, 1, 4, 'Emitido', 100, '1/15/" + std::to_string(ano) +
        "', '2/15/" + std::to_string(ano) + "', '4100000000', 0, 'S', 'S')");
    sql("INSERT INTO CARTERA_DEUDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_DEUDOR, "
        "ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, ID_CENTRO, "
        "SELECCIONADO, ACTIVO) VALUES (1, " +
        std::to_string(ano) + ", 0, 1, 4, 'Emitido', 100, '1/15/" + std::to_string(ano) +
        "', '2/15/" + std::to_string(ano) + "', '4400000000', 0, 'S', 'S')");
    auto& f = *fac;
    struct Caso {
        int tipo;
        data::ClientDataSet *efectos, *cab, *lin, *iva, *pagos;
        const char *tabla, *cartera, *cuenta;
    };
    // Type 1 is the supplier and 3 the debtor. The dialog hook types no account, so the expected
    // 6000000000 for purchases and 7000000000 for sales are those the code proposes by itself.
    const Caso casos[] = {
        {1, &cartera->CarteraAcrCDS, &f.FraAcreCDS, &f.ConceptoFraAcreCDS, &f.IVA_FraAcrCDS,
         &f.FPagoAcrCDS, "FACTURA_ACREEDOR", "CARTERA_ACREEDOR", "6000000000"},
        {3, &cartera->CarteraDeuCDS, &f.FraDeudorCDS, &f.ConceptoFraDeudorCDS, &f.IVA_FraDeuCDS,
         &f.FPagoDeuCDS, "FACTURA_DEUDOR", "CARTERA_DEUDOR", "7000000000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabla);
        for (auto* d : {c.efectos, c.cab, c.lin, c.iva, c.pagos})
            d->Open();
        f.ComienzaGeneracion();
        ASSERT_TRUE(f.GeneraFacturaEfecto(*c.efectos, *c.cab, *c.lin, *c.iva, *c.pagos,
                                          QString::fromStdString(fecha()), c.tipo));
        // 100 / 1.21 is 82.6446, so the base is 82.64 and its VAT 17.35, which add up to 99.99.
        // One cent more of base would give 82.65 + 17.36 = 100.01, so no base in cents reaches 100
        // exactly.
        EXPECT_DOUBLE_EQ((*c.cab)["TOTAL_LINEAS"].AsFloat(), 99.99);
        ASSERT_TRUE(f.GuardaGeneracion(nullptr, {c.efectos}));
        const std::string t = c.tabla;
        EXPECT_DOUBLE_EQ(valor("SELECT BASE_IMPONIBLE FROM " + t).asDouble(), 82.64);
        EXPECT_DOUBLE_EQ(valor("SELECT CUOTA_IVA FROM " + t).asDouble(), 17.35);
        EXPECT_EQ(valor("SELECT CONCEPTO || CUENTA_CONTABLE FROM CONCEPTOS_" +
                        std::string(c.tipo == 1 ? "FRAACRE" : "FRADEUDOR"))
                      .asString(),
                  std::string("Servicios") + c.cuenta);
        const std::string b = c.cartera;
        EXPECT_DOUBLE_EQ(valor("SELECT IMPORTE FROM " + b).asDouble(), 100);
        // Invoice number and mark joined: the bill points to invoice 1 and is no longer marked.
        // Both tables expect 1 because suppliers and debtors are numbered apart.
        EXPECT_EQ(valor("SELECT ID_FACTURA || SELECCIONADO FROM " + b).asString(), "1N");
    }
    EXPECT_EQ(valor("SELECT NUM_SFRA FROM FACTURA_ACREEDOR").asString(), "SF-7");

    // A free client invoice (no development, no contract) of 121.00 at 21 %.
    f.CanalFactura = 0;
    // Append already gives the new invoice its number, which is noted as the current one before
    // the contract data are asked for.
    f.FraCliCDS.Append();
    f.FacturaActual = f.FraCliCDS["ID_FACTURA"].AsValue();
    // With no contract the concept dialog supplies the line, and its 21,00 turns the amount into
    // 121 / 1.21 = 100.
    ASSERT_TRUE(f.EstablecerDatosContrato(Value(), Value(121.0)));
    ASSERT_EQ(f.ConceptoFraCliCDS.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(f.ConceptoFraCliCDS["BASE_IMPONIBLE"].AsFloat(), 100);
    EXPECT_DOUBLE_EQ(f.FraCliCDS["TotalFactura"].AsFloat(), 121);
}

// An advance bill of a contract with co-buyers (25 %, 50 %, 25 %): the three invoices'
// entries together take out of 4780000001 exactly what the bill's issue put there.
TEST_F(Generacion, AnticipoConCopropietariosSaldaElIVADiferido) {
    // The main buyer keeps 0.25 and the two rows below add 0.5 and 0.25, so the shares make up the
    // whole bill.
    contrato(1, 1, {10000}, 0, 0.25);
    sql("INSERT INTO CONTRATO_OTROS (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, "
        "CUOTA) VALUES (1, 1, 1, 2, 0.5)");
    sql("INSERT INTO CONTRATO_OTROS (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, "
        "CUOTA) VALUES (1, 1, 1, 3, 0.25)");
    // A second bill before it with another deferred amount: no value carries over.
    efecto(1, 1, 1, 550, 50.02, "S");
    // The amounts are chosen so that shares do not fall on whole cents. A quarter of 50.02 is
    // 12.505, and rounding the three parts separately would give 50.03 or 50.01, so the remainder
    // has to be settled among the invoices.
    efecto(2, 1, 1, 1100.11, 100.01, "S");
    ASSERT_TRUE(facturaEfectos());
    EXPECT_EQ(rechazos, 0);
    // Two bills by three buyers.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE WHERE ANTICIPADO = 'S'").asInt(), 6);
    // Debits less credits on the deferred VAT account over a range of invoices. The issue entries
    // do not count, since the join keeps only entries that belong to an invoice.
    auto neto = [&](int desde, int hasta) {
        return valor("SELECT SUM(A.SALDO_DEBE - A.SALDO_HABER) FROM APUNTE_CONTABLE A JOIN "
                     "FACTURA_CLIENTE F ON F.ID_EMPRESA = A.ID_EMPRESA AND F.ID_EJERCICIO = "
                     "A.ID_EJERCICIO AND F.ID_CANAL = A.ID_CANAL AND F.ASIENTONO = A.ASIENTONO "
                     "WHERE A.CUENTA_CONTABLE = '4780000001' AND F.ID_FACTURA BETWEEN " +
                     std::to_string(desde) + " AND " + std::to_string(hasta))
            .asDouble();
    };
    // Bills are walked by due date, both the same: the first invoiced is the first read.
    const int primero =
        int(valor("SELECT ID_FACTURA FROM CARTERA_CLIENTE WHERE ID_EFECTO = 1").asInt());
    // Each bill points to the first of its three invoices, and the other two follow it in number.
    // That is why the ranges below run from that number to two more.
    const int segundo =
        int(valor("SELECT ID_FACTURA FROM CARTERA_CLIENTE WHERE ID_EFECTO = 2").asInt());
    EXPECT_NEAR(neto(primero, primero + 2), 50.02, 1e-9);
    EXPECT_NEAR(neto(segundo, segundo + 2), 100.01, 1e-9);
    // The expected amount is emptied by the end of the run, so a later run cannot start with it.
    EXPECT_TRUE(fac->IVADiferidoEsperado.isNull());
}

// Bills sharing their issue entry, one between them with another: each invoice clears
// the deferred VAT of its own bill's entry, read once while consecutive bills share it.
TEST_F(Generacion, EfectosDeUnMismoAsientoLeenElSuyo) {
    contrato(1, 1, {10000});
    // Bills 1, 2 and 4 share entry 899999 with its 50.02, while bill 3 has 899997 with 100.01.
    // Bill 4 is the telling one: an amount kept from the bill before it, without looking at the
    // entry, would be 100.01 here.
    efecto(1, 1, 1, 550, 50.02, "S");
    efecto(2, 1, 1, 550, 0, "S", 1, 1);
    efecto(3, 1, 1, 1100.11, 100.01, "S");
    efecto(4, 1, 1, 550, 0, "S", 1, 1);
    ASSERT_TRUE(facturaEfectos());
    EXPECT_EQ(rechazos, 0);
    for (const auto& [id, esperado] :
         {std::pair{1, 50.02}, std::pair{2, 50.02}, std::pair{3, 100.01}, std::pair{4, 50.02}}) {
        const std::string factura =
            valor("SELECT ID_FACTURA FROM CARTERA_CLIENTE WHERE ID_EFECTO = " + std::to_string(id))
                .asString();
        // The contract has a single buyer, so each bill has one invoice and its number is enough
        // to select the entry.
        EXPECT_NEAR(valor("SELECT SUM(A.SALDO_DEBE - A.SALDO_HABER) FROM APUNTE_CONTABLE A JOIN "
                          "FACTURA_CLIENTE F ON F.ID_EMPRESA = A.ID_EMPRESA AND F.ID_EJERCICIO = "
                          "A.ID_EJERCICIO AND F.ID_CANAL = A.ID_CANAL AND F.ASIENTONO = "
                          "A.ASIENTONO WHERE A.CUENTA_CONTABLE = '4780000001' AND F.ID_FACTURA = " +
                          factura)
                        .asDouble(),
                    esperado, 1e-9)
            << "bill " << id;
    }
}

// Bills that cannot be invoiced store no header: an unknown development, a contract that
// is not the client's, a contract of no amount.
TEST_F(Generacion, RechazosNoGuardanCabecera) {
    contrato(1, 1, {1000});
    // Without units this contract has totals of 0, for the last case.
    contrato(2, 1, {});
    using util::CampoAlfanumerico;
    struct Caso {
        int contrato, cliente, promocion;
        std::string mensaje;
    };
    // Development 7 does not exist; contract 1 belongs to client 1 and not to 2; contract 9 does
    // not exist; contract 2 adds up to nothing. A contract of another client gets the same message
    // as a missing one. The numbers pass through CampoAlfanumerico so that the expected text has
    // the same layout as the message.
    const Caso casos[] = {
        {1, 1, 7, "La Promoción " + CampoAlfanumerico(Value(7), 20) + " no existe."},
        {1, 2, 1, "El Contrato " + CampoAlfanumerico(Value(1), 3) + " no existe o está cancelado."},
        {9, 1, 1, "El Contrato " + CampoAlfanumerico(Value(9), 3) + " no existe o está cancelado."},
        {2, 1, 1,
         "El Contrato " + CampoAlfanumerico(Value(2), 3) +
             " tiene un importe total de 0,00 €. No se puede facturar."},
    };
    int id = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensaje);
        sql("UPDATE CARTERA_CLIENTE SET SELECCIONADO = 'N'");
        efecto(++id, c.contrato, c.cliente, 100, 0, "N", c.promocion);
        // Emptied for each case, since the check below takes the first message as this bill's.
        m.vistos.clear();
        // True although nothing was invoiced: a refusal is announced, but the save of the run
        // itself does not fail.
        ASSERT_TRUE(facturaEfectos());
        ASSERT_FALSE(m.vistos.empty());
        EXPECT_EQ(m.vistos.front().texto.toStdString(), c.mensaje);
        EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 0);
        // The refused header must not linger in the client's dataset either, where a later save
        // could send it.
        EXPECT_EQ(fac->FraCliCDS.RecordCount(), 0);
    }
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ID_FACTURA IS NOT NULL").asInt(),
              0);
}

// A save that fails (another user changed a bill meanwhile) takes the run's headers back:
// no empty invoice stays and the next run numbers on without a gap. A header that another
// user's newer invoice follows stays, empty, and is named.
TEST_F(Generacion, GuardadoFallidoSinFacturaVaciaNiHueco) {
    contrato(1, 1, {1000});
    efecto(1, 1, 1, 110);
    efecto(2, 1, 1, 220);
    auto& b = cartera->CarteraCliCDS;
    b.Open();
    fac->ComienzaGeneracion();
    // Invoices by hand and not through facturaEfectos, because the test has to step in between
    // generating and saving.
    for (int id : {1, 2}) {
        ASSERT_TRUE(b.Locate("ID_EFECTO", Value(id)));
        ASSERT_TRUE(fac->GeneraFactura(b, QString::fromStdString(fecha())));
    }
    // The headers are in the database before GuardaGeneracion is called, which is why a failed
    // save has something to take back.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 2);
    // Alters the row behind the dataset's back. b still holds the bill as it read it, with its own
    // change pending, so the save meets a conflict.
    sql("UPDATE CARTERA_CLIENTE SET CONCEPTO = 'Otro usuario' WHERE ID_EFECTO = 2");
    EXPECT_FALSE(fac->GuardaGeneracion(nullptr, {&b}));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 0);
    // The invoices' entries carry module F and go with them; the bills' own issue entries carry C
    // and are not counted.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'F'").asInt(), 0);
    EXPECT_EQ(fac->FraCliCDS.RecordCount(), 0);
    // The pending changes on the bills are dropped too, so none of them points to an invoice that
    // has been taken back.
    EXPECT_EQ(b.ChangeCount(), 0);

    // The next run takes number 1 again and saves.
    b.Close();
    // Opened afresh to read the bills as they now stand in the database, including the change made
    // by sql.
    b.Open();
    fac->ComienzaGeneracion();
    ASSERT_TRUE(b.Locate("ID_EFECTO", Value(1)));
    ASSERT_TRUE(fac->GeneraFactura(b, QString::fromStdString(fecha())));
    EXPECT_EQ(fac->FraCliCDS["ID_FACTURA"].AsInteger(), 1);
    ASSERT_TRUE(fac->GuardaGeneracion(nullptr, {&b}));
    EXPECT_EQ(valor("SELECT MAX(ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 1);

    // Undone after another user's invoice 3 came after our 2: 2 stays, empty, named.
    b.Close();
    b.Open();
    fac->ComienzaGeneracion();
    ASSERT_TRUE(b.Locate("ID_EFECTO", Value(2)));
    ASSERT_TRUE(fac->GeneraFactura(b, QString::fromStdString(fecha())));
    EXPECT_EQ(fac->FraCliCDS["ID_FACTURA"].AsInteger(), 2);
    sql("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
        "ID_CLIENTE) VALUES (1, " +
        std::to_string(ano) + ", 0, -3, '1/20/" + std::to_string(ano) + "', 1)");
    // Undoes by hand, in the order bills, invoices, end of run, so that the return value of
    // DeshaceFacturasGeneradas can be checked. The bill's change goes first, so that it no longer
    // refers to invoice 2.
    b.CancelUpdates();
    m.vistos.clear();
    const auto quedan = fac->DeshaceFacturasGeneradas();
    fac->TerminaGeneracion();
    // Channel and number of the header that could not be removed: deleting 2 with 3 already stored
    // would open a gap.
    ASSERT_EQ(quedan, std::vector<std::string>{"0/2"});
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_NE(m.vistos.back().texto.indexOf("0/2"), -1);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONCEPTOS_FRACLI WHERE ID_FACTURA = 2").asInt(), 0);
    // The saved invoice 1, the empty 2 and the other user's 3.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 3);
}

// A lease's rent: one line per unit at its base, the charge lines, the revision difference;
// the lease leaves revision and the units add what they billed. A lease of no amount
// stores nothing.
TEST_F(Generacion, Mensualidad) {
    // The lease has a base of 500 with 105 of VAT and charges of 40 with 8.40. It is under
    // revision, with 12.40 pending as the difference.
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, ACTIVO, "
        "TOTAL_BASE_IMPONIBLE, TOTAL_IVA, GASTOS_COMUNES, IVA_GASTOS, ID_IRPF, IVA_ITP, "
        "ID_CANAL, ID_CENTRO, ID_TIPOPAGO, A_REVISION, INCREMENTO_IPC) VALUES (1, -1, 1, 1, 'S', "
        "500, 105, 40, 8.4, 1, 'V', 0, 0, 1, 'S', 12.4)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, ACTIVO, "
        "TOTAL_BASE_IMPONIBLE, TOTAL_IVA, ID_IRPF, ID_CANAL, ID_TIPOPAGO) VALUES (1, -1, 2, 1, "
        "'S', 0, 0, 1, 0, 1)");
    // Bases of 300 and 200 make up the lease's 500. Each unit starts with 1000 already billed, so
    // the sum at the end shows what this invoice added.
    for (auto [finca, base] : {std::pair{1, 300.0}, std::pair{2, 200.0}})
        sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ID_TIPOCONSTRUCCION, "
            "TIPO_FINCA, CONTRATO_CVNO, BASE_IMPONIBLE, ID_IVA, ID_CENTRO, "
            "FACTURACION_HISTORICA) VALUES (1, -1, " +
            std::to_string(finca) + ", 1, 'Local', 1, " + n(base) + ", 3, 0, 1000)");
    sql("INSERT INTO CONCEPTOS_CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, APUNTENO, "
        "CONCEPTO, BASE_IMPONIBLE, ID_IVA, CUENTA_CONTABLE) VALUES (1, -1, 1, 1, 'Comunidad', "
        "40, 3, '7520000000')");
    auto& inm = *inmobiliaria;
    inm.ContratoCDS.Open();
    inm.ContratoCDS.SetFiltered(true);
    ASSERT_TRUE(inm.ContratoCDS.Locate("CONTRATO_CVNO", Value(1)));
    // 500 + 105 + 40 + 8.40. The revision difference is not part of the lease's own total and only
    // appears in the invoice.
    EXPECT_DOUBLE_EQ(inm.ContratoCDS["TotalFactura"].AsFloat(), 653.4);
    fac->ComienzaGeneracion();
    QString numero;
    ASSERT_TRUE(fac->GeneraFacturaMensualidad(inm.ContratoCDS, inm.ConceptosContratoCDS,
                                              QString::fromStdString(fecha()), true, numero));
    EXPECT_EQ(numero, QStringLiteral("1"));
    // Changed in the dataset at this point; it reaches the database when the lease is passed to
    // GuardaGeneracion below.
    EXPECT_EQ(inm.ContratoCDS["A_REVISION"].AsString(), "N");
    // The run holds the sending window up between its headers; a message takes it down.
    QWidget* envio = FichaModuloDatos->Transmitiendo();
    EXPECT_TRUE(envio->isVisible());

    // A lease of no amount.
    ASSERT_TRUE(inm.ContratoCDS.Locate("CONTRATO_CVNO", Value(2)));
    QString otro;
    m.vistos.clear();
    // The refusal touches only its own lease: no number is returned, the message takes the window
    // down, and the invoice already generated stays in the run and is saved afterwards.
    EXPECT_FALSE(fac->GeneraFacturaMensualidad(inm.ContratoCDS, inm.ConceptosContratoCDS,
                                               QString::fromStdString(fecha()), false, otro));
    EXPECT_TRUE(otro.isEmpty());
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_FALSE(envio->isVisible());
    EXPECT_EQ(fac->FacturasGeneradas.size(), 1u);
    // Both datasets must be handed over: the lease carries its revision mark and the units the
    // amounts billed.
    ASSERT_TRUE(fac->GuardaGeneracion(nullptr, {&inm.ContratoCDS, &inm.FincaCDS}));
    EXPECT_FALSE(envio->isVisible());
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 1);

    // Started after the save, and used for all the reads that follow.
    db::Transaction tr(srv->database(), db::TxOptions{true});
    db::Statement r(tr, "SELECT CONCEPTO, BASE_IMPONIBLE, ID_IVA FROM CONCEPTOS_FRACLI ORDER "
                        "BY APUNTENO");
    r.execute();
    std::vector<std::string> lineas;
    while (r.fetch())
        lineas.push_back(r.value(std::size_t(0)).asString() + "|" +
                         n(r.value(std::size_t(1)).asDouble()) + "|" +
                         r.value(std::size_t(2)).asString());
    // Units come first, then the charge, then the revision difference, and every line carries VAT
    // type 3.
    EXPECT_EQ(lineas, (std::vector<std::string>{
                          "Vivienda tipo \"Local\"|300.00|3", "Vivienda tipo \"Local\"|200.00|3",
                          "Comunidad|40.00|3", "Diferencia renta periodo anterior|12.40|3"}));
    // The bases 300 + 200 + 40 + 12.40 make 552.40, and 21 % of that is 116.004, rounded to
    // 116.00.
    EXPECT_DOUBLE_EQ(
        db::queryValue(tr, "SELECT BASE_IMPONIBLE + CUOTA_IVA FROM FACTURA_CLIENTE").asDouble(),
        552.4 + 116.0);
    // Marked as revised and tied to development -1: "S" and "-1" joined.
    EXPECT_EQ(
        db::queryValue(tr, "SELECT CA_REVISADO || ID_PROMOCION FROM FACTURA_CLIENTE").asString(),
        "S-1");
    // The lease's payment form makes the instalments, of the whole total.
    EXPECT_EQ(db::queryValue(tr, "SELECT COUNT(*) || '|' || MIN(ID_TIPOPAGO) || MAX(ID_TIPOPAGO) "
                                 "FROM FORMAS_PAGOCLI")
                  .asString(),
              "1|11");
    // One instalment of 552.40 + 116.00. The "1|11" above reads as one row whose lowest and
    // highest payment types are both 1, the lease's own.
    EXPECT_NEAR(db::queryValue(tr, "SELECT SUM(IMPORTE) FROM FORMAS_PAGOCLI").asDouble(), 668.4,
                1e-9);
    EXPECT_EQ(db::queryValue(tr, "SELECT A_REVISION FROM CONTRATO WHERE ID_PROMOCION = -1 AND "
                                 "CONTRATO_CVNO = 1")
                  .asString(),
              "N");
    // 2000 from before plus the 500 of the two bases. The charge and the revision difference are
    // not added to the units.
    EXPECT_DOUBLE_EQ(db::queryValue(tr, "SELECT SUM(FACTURACION_HISTORICA) FROM FINCA WHERE "
                                        "ID_PROMOCION = -1")
                         .asDouble(),
                     2500);
}

// The client invoice window's contract pick fills the invoice through the store's hook:
// without an amount each unit's own base; a contract without units is announced and
// leaves the zero line the message asks to delete.
TEST_F(Generacion, DatosDeContratoDesdeLaVentana) {
    contrato(1, 1, {60000, 40000});
    contrato(2, 1, {});
    // The hook has to be filled in by now, as the loop below calls it.
    ASSERT_TRUE(EstablecerDatosContrato);
    auto& f = *fac;
    f.FraPromocionCDS.Open();
    ASSERT_TRUE(f.FraPromocionCDS.Locate("ID_PROMOCION", Value(1)));
    f.FraContratoCDS.Open();
    f.FraCliCDS.Append();
    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_PROMOCION"] = Value(1);
    f.FraCliCDS.Post();
    struct Caso {
        int contrato;
        std::vector<double> bases;
        bool aviso;
    };
    // Both contracts are put on the same invoice in turn. The second expects a single line of 0,
    // which also shows that the two lines of the first were replaced and not added to.
    for (const Caso& c : {Caso{1, {60000, 40000}, false}, Caso{2, {0}, true}}) {
        SCOPED_TRACE(c.contrato);
        m.vistos.clear();
        ASSERT_TRUE(f.FraContratoCDS.Locate("CONTRATO_CVNO", Value(c.contrato)));
        // A null amount means there is no bill to spread, so the units keep 60000 and 40000
        // instead of a part of them.
        EstablecerDatosContrato(Value(c.contrato), Value());
        std::vector<double> bases;
        for (f.ConceptoFraCliCDS.First(); !f.ConceptoFraCliCDS.Eof(); f.ConceptoFraCliCDS.Next())
            bases.push_back(f.ConceptoFraCliCDS["BASE_IMPONIBLE"].AsFloat());
        EXPECT_EQ(bases, c.bases);
        EXPECT_EQ(f.FraCliCDS["CONTRATO_CVNO"].AsInteger(), c.contrato);
        // Compared with aviso in both directions: the message must appear for contract 2 and must
        // not for contract 1.
        EXPECT_EQ(!m.vistos.empty() && m.vistos.front().texto.startsWith(u(
                                           "No existe ningún elemento asignado al contrato nº 2.")),
                  c.aviso);
    }
    // Nothing of the first contract's amounts remains in the total.
    EXPECT_DOUBLE_EQ(f.FraCliCDS["TotalFactura"].AsFloat(), 0);
}

// The co-buyers' statement holds whole numbers only.
TEST_F(Generacion, ConsultaContratoOtrosEnteros) {
    // The contract arrives as the text "12" and leaves as the number 12. The list begins with the
    // statement's name, followed by each parameter's name and value.
    EXPECT_EQ(promocion->ConsultaContratoOtros(Value(1), Value("12")),
              (std::vector<Value>{Value("ContratoOtros"), Value("PROMOCION"), Value(1),
                                  Value("CONTRATO"), Value(12)}));
    // Text that is not just a number, a null, a fraction and an empty text all throw, so the
    // caller gets no list to run.
    for (const Value& malo : {Value("1 OR 1=1"), Value(), Value(2.5), Value("")})
        EXPECT_THROW(promocion->ConsultaContratoOtros(Value(1), malo), data::EDatabaseError);
}

} // namespace
