// The invoice store against a real Servidor: a new invoice numbered at once with its
// entry, recalculated from its lines and saved whole (VAT rows, bill, balanced entry),
// and the list filter's modes.

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/invoicing/FichaFiltrosFacturacion.h"
#include "client/report/Report.h"
#include "client/ui/Frames.h"
#include "client/util/Fechas.h"
#include "tests/client/ClienteFixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

using data::ClientDataSet;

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
    void sql(const std::string& texto) {
        db::Transaction tr(srv->database());
        db::execute(tr, texto);
        tr.commit();
    }
    int ano() const { return md->EjercicioCDS["ID_EJERCICIO"].AsInteger(); }
    // A saved client (or debtor) invoice of one line, recalculated as the window does.
    void factura(ClientDataSet& cab, ClientDataSet& lin, ClientDataSet& iva, ClientDataSet& pla,
                 double base, const DateTime& fecha, const Value& centro = Value(0)) {
        auto& f = *fac;
        cab.Append();
        cab.Edit();
        cab["FECHA"] = Value(fecha);
        cab.Post();
        f.FacturaActual = cab["ID_FACTURA"].AsValue();
        for (auto* d : {&lin, &iva, &pla}) {
            d->SetFiltered(false);
            d->SetFiltered(true);
        }
        lin.Append();
        lin["CONCEPTO"] = Value("Venta");
        lin["BASE_IMPONIBLE"] = Value(base);
        lin["ID_IVA"] = Value(3);
        lin["CUENTA_CONTABLE"] = Value("7000000000");
        lin["ID_CENTRO"] = centro;
        lin.Post();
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
    // A null contract bound is no bound: the invoice without a contract passes.
    EXPECT_EQ(filtra(), 1);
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

// Instalment dates stay in the fiscal year: an issue date typed outside it is corrected,
// and so is the due date of a direct-payment form, typed or generated. A regeneration
// the rules refuse after a header change takes that change back.
TEST_F(Facturacion, PlazosEnElEjercicioYCambiosRechazados) {
    sql("INSERT INTO TIPO_PAGO (ID_TIPOPAGO, DESCRIPCION, NUM_PAGOS, INTERVALO_PRIMERPAGO, "
        "PERIODICIDAD, CUENTA_CONTABLE, PAGO_DIRECTO, CUENTA_BANCO) VALUES (30, "
        "'TRANSFERENCIA A 400 DIAS', 1, 400, 0, '3', 'S', '5720000001')");
    sql("INSERT INTO TIPO_PAGO (ID_TIPOPAGO, DESCRIPCION, NUM_PAGOS, INTERVALO_PRIMERPAGO, "
        "PERIODICIDAD, CUENTA_CONTABLE, PAGO_DIRECTO) VALUES (31, 'SIN CUENTA', 1, 0, 0, '0', "
        "'N')");
    md->FormaPagoCDS.Close();
    md->FormaPagoCDS.Open();
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    const int y = ano();
    const DateTime hoy = util::FechaHoyEnEjercicio(y);
    const QString fuera = QString::fromUtf8("La Fecha no pertenece al Ejercicio %1. Se corregirá "
                                            "automáticamente.")
                              .arg(y);
    const QString directo = QString::fromUtf8("La Fecha del Asiento de la Transferencia/Contado "
                                              "será la misma del Vencimiento y no pertenece al "
                                              "Ejercicio %1. Se corregirá automáticamente.")
                                .arg(y);
    auto& cab = f.FraCliCDS;
    auto& p = f.FPagoCliCDS;
    factura(cab, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, p, 100, DateTime{y, 1, 1});
    ASSERT_TRUE(f.RecalculaFacturaCLIDEU(cab, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));

    // Generated: 1 January + 400 days lies in the next year; a direct payment is booked
    // on its due date, so it comes back into the year.
    m.vistos.clear();
    cab.Edit();
    cab["ID_TIPOPAGO"] = Value(30);
    cab.Post();
    ASSERT_EQ(p.RecordCount(), 1);
    EXPECT_EQ(p["FECHA_VENCIMIENTO"].AsDateTime(), hoy);
    EXPECT_EQ(p["CUENTA_CONTABLE"].AsString(), "5720000001");
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, directo);
    // Typed: the due date of a direct payment, and any issue date.
    m.vistos.clear();
    p.Edit();
    p["FECHA_VENCIMIENTO"] = Value(DateTime{y + 1, 6, 1});
    EXPECT_EQ(p["FECHA_VENCIMIENTO"].AsDateTime(), hoy);
    p["FECHA"] = Value(DateTime{y - 1, 12, 1});
    EXPECT_EQ(p["FECHA"].AsDateTime(), hoy);
    p.Cancel();
    // The corrected issue date moves the due date past the year again: corrected too.
    EXPECT_EQ(m.textos(), (QStringList{directo, fuera, directo}));
    // A due date in the year, or one of a form that is no direct payment, stays.
    m.vistos.clear();
    p.Edit();
    p["FECHA_VENCIMIENTO"] = Value(DateTime{y, 12, 31});
    EXPECT_EQ(p["FECHA_VENCIMIENTO"].AsDateTime(), (DateTime{y, 12, 31}));
    p["ID_TIPOPAGO"] = Value(5);
    p["FECHA_VENCIMIENTO"] = Value(DateTime{y + 1, 1, 31});
    EXPECT_EQ(p["FECHA_VENCIMIENTO"].AsDateTime(), (DateTime{y + 1, 1, 31}));
    p.Cancel();
    EXPECT_TRUE(m.vistos.empty());

    // A form whose account is 0 refuses every regeneration. The client's payment form
    // stays as chosen; a withholding or a date change is taken back, and the entry keeps
    // its date.
    cab.Edit();
    cab["ID_TIPOPAGO"] = Value(31);
    EXPECT_EQ(cab["ID_TIPOPAGO"].AsInteger(), 31);
    cab.Post();
    const Value asiento = cab["ASIENTONO"].AsValue();
    cab.Edit();
    cab["ID_IRPF"] = Value(2);
    EXPECT_EQ(cab.State(), data::DataSetState::Browse);
    EXPECT_EQ(cab["ID_IRPF"].AsInteger(), 1);
    cab.Edit();
    cab["FECHA"] = Value(DateTime{y, 3, 3});
    EXPECT_EQ(cab.State(), data::DataSetState::Browse);
    EXPECT_EQ(cab["FECHA"].AsDateTime(), (DateTime{y, 1, 1}));
    f.AsCtbleFraCDS.SetFiltered(false);
    ASSERT_TRUE(f.AsCtbleFraCDS.Locate("ID_CANAL;ASIENTONO", {Value(0), asiento}));
    EXPECT_EQ(f.AsCtbleFraCDS["FECHA"].AsDateTime(), (DateTime{y, 1, 1}));
    // The instalments made before are as they were.
    ASSERT_EQ(p.RecordCount(), 1);
    EXPECT_EQ(p["ID_TIPOPAGO"].AsInteger(), 30);
}

// The entry datasets' own rules: a header added through a window is numbered at once in
// the working channel and kept in the year; a new line joins the entry the headers stand
// on with the next number; an invoice line without a centre gets no entry.
TEST_F(Facturacion, AsientoDeLaFacturaSusReglas) {
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    const int y = ano();
    const DateTime hoy = util::FechaHoyEnEjercicio(y);
    auto& as = f.AsCtbleFraCDS;
    as.Append();
    EXPECT_EQ(as.State(), data::DataSetState::Browse);
    EXPECT_EQ(as.ChangeCount(), 0);
    const Value numero = as["ASIENTONO"].AsValue();
    ASSERT_FALSE(numero.isNull());
    EXPECT_GT(numero.asInt(), 0);
    EXPECT_EQ(as["MODULO"].AsString(), "F");
    EXPECT_EQ(as["ACTIVO"].AsString(), "N");
    EXPECT_EQ(as["ID_CANAL"].AsInteger(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'F'").asInt(), 1);
    m.vistos.clear();
    as.Edit();
    as["FECHA"] = Value(DateTime{y + 1, 2, 2});
    EXPECT_EQ(as["FECHA"].AsDateTime(), hoy);
    as.Cancel();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto,
              QString::fromUtf8("La Fecha no pertenece al Ejercicio %1. Se corregirá "
                                "automáticamente.")
                  .arg(y));

    auto& ap = f.ApCtbleFraCDS;
    f.AsientoFactura = numero;
    ap.SetFiltered(true);
    for (int n : {1, 2}) {
        ap.Append();
        EXPECT_EQ(ap["APUNTENO"].AsInteger(), n);
        EXPECT_EQ(ap["ASIENTONO"].AsValue(), numero);
        EXPECT_EQ(ap["ID_CANAL"].AsInteger(), 0);
        EXPECT_EQ(ap["PUNTEADO"].AsString(), "N");
        EXPECT_EQ(ap["MODULO"].AsString(), "F");
        ap["CUENTA_CONTABLE"] = Value("5720000000");
        ap["ID_CENTRO"] = Value(0);
        ap.Post();
    }
    ap.CancelUpdates();

    // The invoice's entry date moved outside the year comes back into it.
    auto& cab = f.FraCliCDS;
    factura(cab, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS, 100, DateTime{y, 1, 1},
            Value());
    m.vistos.clear();
    f.ActualizaFechaAsiento(cab["ASIENTONO"].AsValue(), Value(0), Value(DateTime{y - 1, 5, 5}));
    EXPECT_EQ(f.AsCtbleFraCDS["FECHA"].AsDateTime(), hoy);
    EXPECT_EQ(m.vistos.size(), 1u);
    f.AsCtbleFraCDS.Cancel();

    // A line without a centre: no entry is written, and the user is told.
    m.vistos.clear();
    EXPECT_FALSE(
        f.RecalculaFacturaCLIDEU(cab, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));
    EXPECT_EQ(m.textos(), QStringList{"Error. Asiento, Canal o Centro Inexistente"});
    f.AsientoFactura = cab["ASIENTONO"].AsValue();
    ap.SetFiltered(false);
    ap.SetFiltered(true);
    EXPECT_TRUE(ap.IsEmpty());
    f.ConceptoFraCliCDS.Edit();
    f.ConceptoFraCliCDS["ID_CENTRO"] = Value(0);
    f.ConceptoFraCliCDS.Post();
    EXPECT_TRUE(f.RecalculaFacturaCLIDEU(cab, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));
    EXPECT_EQ(ap.RecordCount(), 3);
}

// The report launcher with the dialog's defaults (contracts 0 to 99999999, the 0 kept as
// no bound) lists the invoices without a contract, clients and debtors alike.
TEST_F(Facturacion, InformesConLosValoresPorDefecto) {
    sql("INSERT INTO DEUDOR (ID_EMPRESA, ID_DEUDOR, NOMBRE, CUENTA_CONTABLE) VALUES (1, 1, "
        "'CRESTON', '4400000001')");
    md->DeudorCDS.Close();
    md->DeudorCDS.Open();
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.FraDeudorCDS, &f.ConceptoFraDeudorCDS, &f.IVA_FraDeuCDS, &f.FPagoDeuCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    const int y = ano();
    factura(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS, 100,
            DateTime{y, 2, 1});
    ASSERT_TRUE(
        f.RecalculaFacturaCLIDEU(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));
    factura(f.FraDeudorCDS, f.ConceptoFraDeudorCDS, f.IVA_FraDeuCDS, f.FPagoDeuCDS, 50,
            DateTime{y, 3, 1});
    ASSERT_TRUE(f.RecalculaFacturaCLIDEU(f.FraDeudorCDS, f.ConceptoFraDeudorCDS, f.IVA_FraDeuCDS,
                                         f.FPagoDeuCDS));
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS,
                                            &f.FPagoCliCDS, &f.FraDeudorCDS,
                                            &f.ConceptoFraDeudorCDS, &f.IVA_FraDeuCDS,
                                            &f.FPagoDeuCDS, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS}));
    ASSERT_TRUE(f.FraCliCDS["CONTRATO_CVNO"].IsNull());
    for (auto [sujeto, ds] : {std::pair{"Cliente", &f.FraCliCDS}, {"Deudor", &f.FraDeudorCDS}}) {
        int filas = -1, paginas = 0;
        TFichaFiltrosFacturacion::Previsualiza = [&](report::Report& r) {
            filas = ds->RecordCount();
            paginas = r.Generate();
        };
        TFichaFiltrosFacturacion d;
        d.MD = fac.get();
        QTimer::singleShot(0, &d, [&] { d.FrameBtnAceptarCancelar1->BtnAceptar->click(); });
        d.ImprimirInformeFacturas(sujeto, *ds);
        EXPECT_EQ(filas, 1) << sujeto;
        EXPECT_GT(paginas, 0) << sujeto;
        EXPECT_TRUE(f.FiltroContratoDesde.isNull());
        EXPECT_EQ(f.FiltroModo, -1);
    }
    TFichaFiltrosFacturacion::Previsualiza = nullptr;
}

// The model 347 rows show their country's code and whether it is in the Union (a party
// of another Union country is not declared here); the
// leased-property rows their tenant's name and tax number and the unit's cadastral
// reference.
TEST_F(Facturacion, Modelo347SusBusquedas) {
    sql("UPDATE CLIENTE SET ID_PAIS = 4, CIF_NIF = 'B12345678' WHERE ID_CLIENTE = 1");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, DIRECCION, LOCAL_NEGOCIO) "
        "VALUES (1, -1, 7, 'CALLE MAYOR 1', 'S')");
    sql("INSERT INTO CATASTRO (ID_EMPRESA, ID_PROMOCION, ID_FINCA, FECHA, REF_CATASTRAL) "
        "VALUES (1, -1, 7, '1/1/2020', '9872023VH5797S0001WX')");
    md->ClienteCDS.Close();
    md->ClienteCDS.Open();
    TFichaInmobiliariaMD inmobiliaria;
    inmobiliaria.FichaInmobiliariaMDCreate();
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    const int y = ano();
    factura(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS, 5000,
            DateTime{y, 4, 1});
    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_PROMOCION"] = Value(-1);
    f.FraCliCDS.Post();
    f.ConceptoFraCliCDS.Edit();
    f.ConceptoFraCliCDS["ID_FINCA"] = Value(7);
    f.ConceptoFraCliCDS.Post();
    ASSERT_TRUE(
        f.RecalculaFacturaCLIDEU(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS,
                                            &f.FPagoCliCDS, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS}));
    // The premises statement and the operations one, as the model 347 window installs them.
    fac->ConexFacturacion->AppServer(
        "EjecutarM347",
        ArgumentosConsulta("Modelo347", {{"EJERCICIO", Value(y)},
                                         {"CANALES", ListaConsulta(std::vector<int>{0})},
                                         {"IMPORTE_MINIMO", Value(3005.06)}}));
    f.M347CDS.Open();
    ASSERT_EQ(f.M347CDS.RecordCount(), 1);
    EXPECT_EQ(f.M347CDS["LuCodPais"].AsString(), "AD");
    EXPECT_EQ(f.M347CDS["LuPaisComunitario"].AsInteger(), 0);
    EXPECT_FALSE(f.M347CDS["LuPaisComunitario"].IsNull());
    f.M347InmueblesCDS.Open();
    ASSERT_EQ(f.M347InmueblesCDS.RecordCount(), 1);
    EXPECT_EQ(f.M347InmueblesCDS["LuNombreCliente"].AsString(), "DUNDER");
    EXPECT_EQ(f.M347InmueblesCDS["LuCIFCliente"].AsString(), "B12345678");
    EXPECT_EQ(f.M347InmueblesCDS["LuRefCatastral"].AsString(), "9872023VH5797S0001WX");
}

} // namespace
