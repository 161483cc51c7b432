// The invoice store against a real Servidor: a new invoice numbered at once with its
// entry, recalculated from its lines and saved whole (VAT rows, bill, balanced entry),
// and the list filter's modes.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "tests/client/ClienteFixture.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

class Facturacion : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        {
            db::Transaction tr(srv->database());
            db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, "
                            "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, 1, 'DUNDER', "
                            "'4300000001', 'S', 'N')");
            tr.commit();
        }
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        for (auto* d : {&md->EjercicioCDS, &md->FormaPagoCDS, &md->IVACDS, &md->IRPFCDS,
                        &md->ClienteCDS, &md->ProveedorCDS, &md->CentroCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
    }
    void TearDown() override {
        fac.reset();
        Cliente::TearDown();
    }
    Value valor(const std::string& sql) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, sql);
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    Mensajes m;
};

TEST_F(Facturacion, FacturaNuevaRecalculadaYGuardadaEntera) {
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    f.FraCliCDS.Append();
    // Numbered by the database at once, with its entry header.
    ASSERT_EQ(f.FraCliCDS["ID_FACTURA"].AsInteger(), 1);
    EXPECT_EQ(f.FraCliCDS["REGISTROIVANO"].AsString(), "00001");
    const Value asiento = f.FraCliCDS["ASIENTONO"].AsValue();
    ASSERT_FALSE(asiento.isNull());
    f.AsCtbleFraCDS.SetFiltered(true);
    EXPECT_TRUE(f.AsCtbleFraCDS.Locate("ASIENTONO", asiento));
    EXPECT_EQ(f.AsCtbleFraCDS["MODULO"].AsString(), "F");
    EXPECT_EQ(f.AsCtbleFraCDS.ChangeCount(), 0);

    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_TIPOPAGO"] = Value(1);
    f.FraCliCDS.Post();
    f.FacturaActual = Value(1);
    for (auto* d : {&f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS}) {
        d->SetFiltered(false);
        d->SetFiltered(true);
    }
    int n = 0;
    for (auto [base, iva] : {std::pair{100.0, 3}, std::pair{50.0, 2}}) {
        f.ConceptoFraCliCDS.Append();
        auto& l = f.ConceptoFraCliCDS;
        l["ID_EMPRESA"] = Value(1);
        l["ID_EJERCICIO"] = f.FraCliCDS["ID_EJERCICIO"].AsValue();
        l["ID_CANAL"] = Value(0);
        l["ID_FACTURA"] = Value(1);
        l["APUNTENO"] = Value(++n);
        l["CONCEPTO"] = Value("Venta");
        l["BASE_IMPONIBLE"] = Value(base);
        l["ID_IVA"] = Value(iva);
        l["CUENTA_CONTABLE"] = Value("7000000000");
        l["ID_CENTRO"] = Value(0);
        l.Post();
    }
    ASSERT_TRUE(
        f.RecalculaFacturaCLIDEU(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));
    EXPECT_DOUBLE_EQ(f.FraCliCDS["BASE_IMPONIBLE"].AsFloat(), 150);
    EXPECT_DOUBLE_EQ(f.FraCliCDS["CUOTA_IVA"].AsFloat(), 26);
    EXPECT_DOUBLE_EQ(f.FraCliCDS["TotalFactura"].AsFloat(), 176);
    EXPECT_EQ(f.IVA_FraCliCDS.RecordCount(), 2);
    EXPECT_EQ(f.FPagoCliCDS.RecordCount(), 1);
    EXPECT_EQ(f.ApCtbleFraCDS.RecordCount(), 4);

    ASSERT_TRUE(md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS,
                                            &f.FPagoCliCDS, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS}));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM IVA_FRACLI").asInt(), 2);
    EXPECT_DOUBLE_EQ(
        valor("SELECT IMPORTE FROM CARTERA_CLIENTE WHERE ESTADO = 'Emitido'").asDouble(), 176);
    EXPECT_DOUBLE_EQ(valor("SELECT SUM(SALDO_DEBE) - SUM(SALDO_HABER) FROM APUNTE_CONTABLE "
                           "WHERE MODULO = 'F'")
                         .asDouble(),
                     0);
    EXPECT_DOUBLE_EQ(
        valor("SELECT SUM(SALDO_DEBE) FROM APUNTE_CONTABLE WHERE MODULO = 'F'").asDouble(), 176);

    // A new payment form regenerates the instalments (two at 30 and 60 days, the rounding
    // on the last); a new date moves the entry's date.
    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_TIPOPAGO"] = Value(7);
    ASSERT_EQ(f.FPagoCliCDS.RecordCount(), 2);
    f.FPagoCliCDS.First();
    EXPECT_DOUBLE_EQ(f.FPagoCliCDS["IMPORTE"].AsFloat(), 88);
    f.FraCliCDS["FECHA"] = Value(DateTime{f.FraCliCDS["FECHA"].AsDateTime().year, 2, 3});
    ASSERT_TRUE(f.AsCtbleFraCDS.Locate("ASIENTONO", asiento));
    EXPECT_EQ(f.AsCtbleFraCDS["FECHA"].AsDateTime().month, 2);
    f.FraCliCDS.Post();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.FPagoCliCDS, &f.AsCtbleFraCDS}));
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt(), 2);
    EXPECT_EQ(
        valor("SELECT EXTRACT(MONTH FROM FECHA) FROM ASIENTO_CONTABLE WHERE MODULO = 'F'").asInt(),
        2);

    // The list filter: mode 4 keeps the channel's invoices in the number range on the
    // issued list; the received list shows everything.
    f.FraCliCDS.Append();
    f.CanalFactura = 1;
    f.FraCliCDS.Append();
    f.CanalFactura = 0;
    f.FiltroModo = 4;
    f.FiltroFacturaDesde = Value(2);
    f.FiltroFacturaHasta = Value(9);
    f.FraCliCDS.SetFiltered(false);
    f.FraCliCDS.SetFiltered(true);
    ASSERT_EQ(f.FraCliCDS.RecordCount(), 1);
    EXPECT_EQ(f.FraCliCDS["ID_FACTURA"].AsInteger(), 2);
    f.FiltroModo = -1;
    f.FraCliCDS.SetFiltered(false);
    f.FraCliCDS.SetFiltered(true);
    EXPECT_EQ(f.FraCliCDS.RecordCount(), 2);

    // The report filter of issued invoices: every range and list must let the row through.
    const int ano = f.FraCliCDS["FECHA"].AsDateTime().year;
    f.FiltroModo = 2;
    f.FiltroCanales = {"0", "1"};
    f.FiltroCentros = {"0"};
    f.FiltroFacturaDesde = Value(1);
    f.FiltroFacturaHasta = Value(1);
    f.FiltroSujetoDesde = Value(1);
    f.FiltroSujetoHasta = Value(1);
    f.FiltroFechaDesde = Value(DateTime{ano, 1, 1});
    f.FiltroFechaHasta = Value(DateTime{ano, 12, 31});
    f.FiltroPromocionDesde = Value(-2);
    f.FiltroPromocionHasta = Value(-2);
    f.FiltroContratoDesde = Value();
    f.FiltroContratoHasta = Value();
    f.FiltroTotalDesde = Value(176.0);
    f.FiltroTotalHasta = Value(176.0);
    f.FiltroFormaPago = Value("30 Y 60");
    auto filtra = [&] {
        f.FraCliCDS.SetFiltered(false);
        f.FraCliCDS.SetFiltered(true);
        return f.FraCliCDS.RecordCount();
    };
    // A null contract bound compares as stored: nothing passes.
    EXPECT_EQ(filtra(), 0);
    f.FiltroContratoDesde = Value(0);
    f.FiltroContratoHasta = Value(0);
    f.FraCliCDS.SetFiltered(false);
    f.FraCliCDS.First();
    f.FraCliCDS.Edit();
    f.FraCliCDS["CONTRATO_CVNO"] = Value(0);
    f.FraCliCDS.Post();
    EXPECT_EQ(filtra(), 1);
    EXPECT_EQ(f.FraCliCDS["ID_CANAL"].AsInteger(), 0);
    // A channel list without the invoice's channel rejects it.
    f.FiltroCanales = {"1"};
    EXPECT_EQ(filtra(), 0);
    f.FiltroCanales = {"0"};
    f.FiltroFormaPago = Value("30 y 60"); // same case only
    EXPECT_EQ(filtra(), 0);
    f.FiltroModo = -1;
    filtra();
}

// New lines and instalments take their defaults; account codes are expanded or refused;
// an instalment's form fills its account, concept and due date; a due date before the
// issue date is refused.
TEST_F(Facturacion, ReglasDeLineasYPlazos) {
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d :
         {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.FPagoCliCDS, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    f.FraCliCDS.Append();
    f.FacturaActual = f.FraCliCDS["ID_FACTURA"].AsValue();
    for (auto* d : {&f.ConceptoFraCliCDS, &f.FPagoCliCDS})
        d->SetFiltered(true);

    auto& l = f.ConceptoFraCliCDS;
    l.Append();
    EXPECT_EQ(l["APUNTENO"].AsInteger(), 1);
    EXPECT_EQ(l["CUENTA_CONTABLE"].AsString(), "7000000000");
    EXPECT_EQ(l["ID_IVA"].AsInteger(), 3); // the 21 % type
    l["CONCEPTO"] = Value("Primera");
    l["CUENTA_CONTABLE"] = Value("7");
    EXPECT_EQ(l["CUENTA_CONTABLE"].AsString(), "7000000000");
    l["CUENTA_CONTABLE"] = Value("7999999999");
    EXPECT_TRUE(l["CUENTA_CONTABLE"].IsNull());
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_EQ(m.vistos.back().texto, "Esta Cuenta Contable \"7999999999\" NO EXISTE");
    l["CUENTA_CONTABLE"] = Value("7000000000");
    l.Post();
    l.Append();
    EXPECT_EQ(l["APUNTENO"].AsInteger(), 2);
    EXPECT_EQ(l["CONCEPTO"].AsString(), "Primera");
    l.Cancel();

    // Form 2: the first instalment proposes form 4, which gives its account and concept.
    auto& p = f.FPagoCliCDS;
    p.Append();
    EXPECT_EQ(p["ID_TIPOPAGO"].AsInteger(), 4);
    EXPECT_EQ(p["APUNTENO"].AsInteger(), 1);
    EXPECT_EQ(p["CUENTA_CONTABLE"].AsString(), "4310000000");
    EXPECT_EQ(p["CONCEPTO"].AsString().rfind("Efecto a cobrar/Fra Nº 0/1-", 0), 0u);
    const DateTime emision = p["FECHA"].AsDateTime();
    EXPECT_THROW(p["FECHA_VENCIMIENTO"] = Value(DateTime{emision.year - 1, 1, 1}), data::EAbort);
    EXPECT_EQ(m.vistos.back().texto,
              "La Fecha de Vencimiento debe ser posterior o igual a la Fecha de Emisión");
    EXPECT_THROW(p["CUENTA_CONTABLE"] = Value("43"), data::EAbort);
    p.Cancel();
}

// The deferred supplier invoice of BASE_IRPF 10.10 with withholdings of 15 % and 7 %:
// 1.52 + 0.71, and the total withholding 2.23 as the invoice's own (not 2.22).
TEST_F(Facturacion, DiferidoRetieneComoLaFactura) {
    {
        db::Transaction tr(srv->database());
        db::execute(tr, "INSERT INTO IRPF (ID_EMPRESA, ID_IRPF, VALOR_IRPF) VALUES (1, 7, 7)");
        db::execute(tr, "INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ID_FACTURA, FECHA, ID_PROVEEDOR, BASE_IMPONIBLE, CUOTA_IVA, ID_IRPF, "
                        "ID_IRPF2, BASE_IRPF, IVA_DIFERIDO) VALUES (1, 2025, 0, -3, "
                        "'1/1/2025', 1, 10.10, 2.12, 2, 7, 10.10, 'S')");
        tr.commit();
    }
    md->IRPFCDS.Close();
    md->IRPFCDS.Open();
    // The invoice by its key, as the portfolio asks for it (the -3 became its number).
    Value numero;
    {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        numero = db::queryValue(tr, "SELECT ID_FACTURA FROM FACTURA_PROVEEDOR WHERE "
                                    "IVA_DIFERIDO = 'S'");
    }
    fac->ConexFacturacion->AppServer("ConsultaFraPro",
                                     {Value("FacturaProveedor"), Value("EJERCICIO"), Value(2025),
                                      Value("CANAL"), Value(0), Value("FACTURA"), numero});
    auto& d = fac->FraProDiferidoCDS;
    d.Open();
    ASSERT_EQ(d.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(d["Total_IRPF1"].AsFloat(), 1.52);
    EXPECT_DOUBLE_EQ(d["Total_IRPF2"].AsFloat(), 0.71);
    EXPECT_DOUBLE_EQ(d["Total_IRPF"].AsFloat(), 2.23);
    EXPECT_DOUBLE_EQ(d["TotalFactura"].AsFloat(), 10.10 + 2.12 - 2.23);
}

} // namespace
