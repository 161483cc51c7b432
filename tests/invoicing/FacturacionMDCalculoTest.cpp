// Hand-computed invoices through the engine: header, VAT rows, instalments and entry
// (debits = credits), and the VAT books' per-invoice totals.

#include "client/invoicing/FacturacionMDCalculo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace valmo;
using namespace valmo::facturacion;

namespace {

// The ids are what the cases refer to: a line with iva 3 is taxed at 21 % with a 5.2 % surcharge,
// iva 2 at 10 % and 1.4 %. In form 4, the 3, 30 and 30 yield three instalments, the first 30 days
// after the invoice date and the rest 30 days apart. Forms 7 and 21 are there for the rejected and
// the instalment-free paths, and id 99 must stay absent because a test uses it as an unknown form.
Entorno entorno() {
    Entorno e;
    e.ivas = {{0, {0, 0}}, {1, {4, 0.5}}, {2, {10, 1.4}}, {3, {21, 5.2}}};
    e.formas = {{1, {"CONTADO", 1, 0, 0, "1"}},
                {2, {"VARIOS VENCIMIENTOS", 0, 0, 0, "2"}},
                {3, {"TRANSFERENCIA", 1, 0, 0, "3"}},
                {4, {"RECIBOS 30-60-90", 3, 30, 30, "5"}},
                {5, {"DOMICILIADO", 1, 0, 0, "5", true, "5720000001"}},
                {7, {"SIN CUENTA", 1, 0, 0, "0"}},
                {21, {"SIN PLAZOS", 0, 0, 0, "21"}}};
    return e;
}

// Has no lines, so a test must add them or set the base itself before there is a total. The cash
// form gives one instalment, which the table test relies on.
Factura emitida(Clase c = Clase::Cliente) {
    Factura f;
    f.h.clase = c;
    f.h.canal = 1;
    f.h.factura = 15;
    f.h.asiento = 7;
    f.h.fecha = DateTime{2025, 3, 1};
    f.h.nombre = "DUNDER MIFFLIN";
    f.h.ctaSujeto = "4300000001";
    f.h.ctaAnticipo = "4380000001";
    f.h.ctaAnticipoZ = "4380000002";
    f.h.ctaIrpf = "4730000000";
    f.h.idTipoPago = 1;
    return f;
}

// Starts from the issued invoice and overrides only what a received one needs, so channel, number,
// date and cash form stay shared; a change to emitida() reaches these cases too.
Factura recibida(Clase c = Clase::Proveedor) {
    Factura f = emitida(c);
    f.h.fechaSFra = DateTime{2025, 2, 27};
    f.h.numSFra = "F-2025-001";
    f.h.ctaSujeto = "4000000001";
    f.h.ctaIrpf = "4751000000";
    f.h.ctaIrpf2 = "4751000001";
    f.h.sujetoIva = true;
    return f;
}

// The second argument is a key of the VAT table, not a percentage. The default account is a sales
// one, so received invoices must pass their own expense account.
Linea linea(double base, int iva, const char* cuenta = "7000000000", const char* c = "Venta") {
    Linea l;
    l.concepto = c;
    l.base = base;
    l.idIva = iva;
    l.cuenta = cuenta;
    return l;
}

// Adds up every line on the account, so the result does not depend on how many lines the engine
// splits an amount into. An account that is absent also gives 0, so an expected 0 does not prove
// the line exists.
double Debe(const Factura& f, const std::string& cuenta) {
    double s = 0;
    for (const auto& a : f.apuntes)
        if (a.cuenta == cuenta) s += a.debe;
    return s;
}
double Haber(const Factura& f, const std::string& cuenta) {
    double s = 0;
    for (const auto& a : f.apuntes)
        if (a.cuenta == cuenta) s += a.haber;
    return s;
}

// The entry balances and has lines.
void Cuadra(const Factura& f) {
    // Sums are compared with a tolerance because amounts are doubles. The emptiness check matters:
    // an entry without lines would balance at 0 = 0.
    double d = 0, h = 0;
    for (const auto& a : f.apuntes) {
        d += a.debe;
        h += a.haber;
    }
    EXPECT_FALSE(f.apuntes.empty());
    EXPECT_NEAR(d, h, 1e-9);
}

// One row of the table test: prepara alters a fresh invoice, and the rest is what the engine must
// leave in it. Rows in filas are compared by position and count, while apuntes checks only the
// accounts it lists.
struct Caso {
    const char* nombre;
    std::function<void(Factura&)> prepara;
    bool recibida;
    double base, cuota, recargo, total;
    std::vector<std::pair<int, double>> filas;                    // ID_IVA, base
    std::vector<std::tuple<std::string, double, double>> apuntes; // account, debit, credit
};

TEST(RecalculaFactura, FacturasCalculadasAMano) {
    const Caso casos[] = {
        {"cliente con retención",
         [](Factura& f) {
             // 21 % of 1,000 is 210 and the 15 % withheld is 150, so the client owes 1,000 + 210 -
             // 150 = 1,060. The withholding is a debit here, which keeps 1,060 + 150 equal to
             // 1,000 + 210.
             f.lineas = {linea(1000, 3)};
             f.h.cuotaIrpf = 15;
         },
         false,
         1000,
         210,
         0,
         1060,
         {{3, 1000}},
         {{"4300000001", 1060, 0},
          {"4730000000", 150, 0},
          {"7000000000", 0, 1000},
          {"4770000000", 0, 210}}},
        {"IVA diferido",
         [](Factura& f) {
             f.lineas = {linea(1000, 3)};
             f.h.cuotaIrpf = 15;
             // Deferral changes only the account that takes the 210; the total stays 1,060 as in
             // the previous case.
             f.h.ivaDiferido = true;
         },
         false,
         1000,
         210,
         0,
         1060,
         {{3, 1000}},
         {{"4780000001", 0, 210}}},
        {"I.T.P.",
         [](Factura& f) {
             f.lineas = {linea(1000, 3)};
             // The tax still counts in the total, 1,210, but is credited to account 6310000000.
             f.h.itp = true;
         },
         false,
         1000,
         210,
         0,
         1210,
         {{3, 1000}},
         {{"6310000000", 0, 210}}},
        {"tres líneas, dos tipos",
         [](Factura& f) {
             // Lines of the same rate merge into one VAT row, in order of first appearance: 100 +
             // 50 at 21 % gives 31.50, then 10 at 10 % gives 1.
             f.lineas = {linea(100, 3), linea(50, 3), linea(10, 2)};
         },
         false,
         160,
         31.5 + 1,
         0,
         192.5,
         {{3, 150}, {2, 10}},
         {{"7000000000", 0, 160}}},
        {"sin líneas", [](Factura&) {}, false, 0, 0, 0, 0, {}, {}},
        {"cliente no sujeto a IVA",
         [](Factura& f) {
             f.lineas = {linea(100, 3)};
             // The VAT row survives with its base of 100 even though no quota is charged.
             f.h.sujetoIva = false;
         },
         false,
         100,
         0,
         0,
         100,
         {{3, 100}},
         {{"4300000001", 100, 0}}},
        {"libro: 121.00",
         [](Factura& f) { f.lineas = {linea(100, 3)}; },
         false,
         100,
         21,
         0,
         121,
         {{3, 100}},
         {}},
        {"libro: 50.00 + 10.50 + 2.60",
         [](Factura& f) {
             f.lineas = {linea(50, 3)};
             // The surcharge is 5.2 % of 50, that is 2.60, and is credited to the same account as
             // the VAT: 10.50 + 2.60 = 13.10.
             f.h.sujetoRecargo = true;
         },
         false,
         50,
         10.5,
         2.6,
         63.1,
         {{3, 50}},
         {{"4770000000", 0, 13.1}}},
        {"libro: 0.03",
         [](Factura& f) {
             // Each quota is rounded on its own: 0.0063 becomes 0.01 and the surcharge of 0.00156
             // becomes 0, hence 0.04.
             f.lineas = {linea(0.03, 3)};
             f.h.sujetoRecargo = true;
         },
         false,
         0.03,
         0.01,
         0,
         0.04,
         {{3, 0.03}},
         {}},
        {"emitida con inversión del sujeto pasivo",
         [](Factura& f) {
             f.lineas = {linea(1000, 3)};
             f.h.sujetoRecargo = true;
             // Reverse charge wins over the surcharge flag set above: neither quota is charged and
             // the total is the bare base.
             f.h.isp = true;
         },
         false,
         1000,
         0,
         0,
         1000,
         {{3, 1000}},
         {{"4300000001", 1000, 0}, {"7000000000", 0, 1000}}},
        {"deudor",
         [](Factura& f) {
             f.h.clase = Clase::Deudor;
             f.h.ivaDiferido = true; // not a debtor's: its VAT goes to 477
             f.lineas = {linea(200, 2)};
         },
         false,
         200,
         20,
         0,
         220,
         {{2, 200}},
         {{"4770000000", 0, 20}}},
        // 600 + 400 with withholdings of 15 % and 5 % on 1,000: the 50 of the second comes
        // off the VAT bases once, 30 + 20.
        {"proveedor con dos retenciones sobre dos tipos",
         [](Factura& f) {
             f.lineas = {linea(600, 3, "6000000000", "Material"),
                         linea(400, 2, "6000000000", "Obra")};
             f.h.baseIrpf = 1000;
             f.h.cuotaIrpf = 15;
             // VAT is worked out on the reduced bases: 21 % of 570 is 119.70 and 10 % of 380 is
             // 38. The header keeps the full base, so the total is 1,000 + 157.70 - 150 - 50 =
             // 957.70.
             f.h.cuotaIrpf2 = 5;
         },
         true,
         1000,
         119.7 + 38,
         0,
         957.7,
         {{3, 570}, {2, 380}},
         {{"6000000000", 1000, 0},
          {"4720000000", 157.7, 0},
          {"4751000000", 0, 150},
          {"4751000001", 0, 50},
          {"4000000001", 0, 957.7}}},
        {"proveedor con inversión del sujeto pasivo",
         [](Factura& f) {
             f.lineas = {linea(1000, 3, "6000000000")};
             // The 210 appears in the entry on both sides, debit 472 and credit 477, so it cancels
             // out; the header quota stays 0 and the supplier is owed only the base.
             f.h.isp = true;
         },
         true,
         1000,
         0,
         0,
         1000,
         {{3, 1000}},
         {{"6000000000", 1000, 0},
          {"4720000000", 210, 0},
          {"4770000000", 0, 210},
          {"4000000001", 0, 1000}}},
        {"acreedor con criterio de caja",
         [](Factura& f) {
             f.h.clase = Clase::Acreedor;
             f.lineas = {linea(100, 3, "6230000000")};
             // The 21 of input VAT is debited to 4780000002, while the total still includes it.
             f.h.criterioCaja = true;
         },
         true,
         100,
         21,
         0,
         121,
         {{3, 100}},
         {{"4780000002", 21, 0}}},
    };
    const Entorno e = entorno();
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // A fresh invoice per case keeps one case's flags and entries from leaking into the next;
        // prepara has to run after it, since it overrides the defaults.
        Factura f = k.recibida ? recibida() : emitida();
        k.prepara(f);
        double reservado = 0;
        // An empty result means no errors. As an ASSERT, a failure here ends the whole test, so
        // later cases do not run.
        ASSERT_TRUE(RecalculaFactura(f, e, &reservado).empty());
        EXPECT_NEAR(f.h.base, k.base, 1e-9);
        EXPECT_NEAR(f.h.cuotaIva, k.cuota, 1e-9);
        EXPECT_NEAR(f.h.recargo, k.recargo, 1e-9);
        EXPECT_NEAR(CalculaTotales(f.h).total, k.total, 1e-9);
        // Guards the indexing below: a missing row stops the test instead of reading past the end.
        ASSERT_EQ(f.ivas.size(), k.filas.size());
        for (std::size_t i = 0; i < k.filas.size(); ++i) {
            EXPECT_EQ(f.ivas[i].idIva, k.filas[i].first);
            EXPECT_NEAR(f.ivas[i].base, k.filas[i].second, 1e-9);
        }
        for (const auto& [cuenta, d, h] : k.apuntes) {
            EXPECT_NEAR(Debe(f, cuenta), d, 1e-9) << cuenta;
            EXPECT_NEAR(Haber(f, cuenta), h, 1e-9) << cuenta;
        }
        // An invoice that totals 0 must produce neither entry nor instalments.
        if (k.total != 0) {
            Cuadra(f);
            // Cash form: one instalment of the whole total.
            ASSERT_EQ(f.plazos.size(), 1u);
            EXPECT_NEAR(f.plazos[0].importe, k.total, 1e-9);
        } else {
            EXPECT_TRUE(f.apuntes.empty());
            EXPECT_TRUE(f.plazos.empty());
        }
        // The self-charged VAT, absent from the header quota, is reported through the output
        // argument.
        if (f.h.isp && k.recibida) EXPECT_NEAR(reservado, 210, 1e-9);
    }
}

TEST(GeneraApuntes, DocumentoConceptosYAnticipos) {
    const Entorno e = entorno();
    Factura f = emitida();
    // Channel 2 differs from the factory's 1, so the document text shows that channel and number
    // are both taken from the header. The bracketed part appears only while facturaNo has a value.
    f.h.canal = 2;
    f.h.factura = 15;
    f.h.facturaNo = "A-15";
    f.lineas = {linea(100, 3)};
    ASSERT_TRUE(RecalculaFactura(f, e).empty());
    EXPECT_EQ(f.apuntes.at(0).documento, "n/Fra 2/15 (A-15)");
    EXPECT_EQ(f.apuntes.at(0).concepto, "DUNDER MIFFLIN.Venta");
    f.h.facturaNo.reset();
    ASSERT_TRUE(RecalculaFactura(f, e).empty());
    EXPECT_EQ(f.apuntes.at(0).documento, "n/Fra 2/15");

    // Advance invoice whose bill deferred 200 of its 210: the adjustment uses the
    // invoice's own expected VAT; recalculated later, it is taken from its entry.
    Factura a = emitida();
    a.h.anticipado = true;
    a.lineas = {linea(1000, 3)};
    Entorno conBill = e;
    // Only this copy carries the expected 200. The entry posts 210 and corrects it by 10, leaving
    // 200 net on 4780000001.
    conBill.ivaDiferidoEsperado = 200;
    ASSERT_TRUE(RecalculaFactura(a, conBill).empty());
    EXPECT_NEAR(Debe(a, "4780000001"), 210, 1e-9);
    EXPECT_NEAR(Haber(a, "4770000000"), 210, 1e-9);
    EXPECT_NEAR(Debe(a, "4380000001"), 10, 1e-9);
    EXPECT_NEAR(Haber(a, "4780000001"), 10, 1e-9);
    Cuadra(a);
    // Here the environment gives no expected VAT, so the 200 has to come from the entry of the
    // previous call, 210 - 10. The order of the two calls therefore matters.
    ASSERT_TRUE(RecalculaFactura(a, e).empty());
    EXPECT_NEAR(Debe(a, "4380000001"), 10, 1e-9);
    EXPECT_NEAR(Debe(a, "4780000001") - Haber(a, "4780000001"), 200, 1e-9);
    // Counterpart 0: the client's own account.
    Entorno cero = conBill;
    cero.contrapartidaIva = 0;
    ASSERT_TRUE(RecalculaFactura(a, cero).empty());
    EXPECT_NEAR(Debe(a, "4300000001"), 10, 1e-9);
}

TEST(GeneraApuntes, UnaCuentaQueFaltaRechazaElAsientoEntero) {
    const Entorno e = entorno();
    Factura f = emitida();
    f.lineas = {linea(100, 3)};
    ASSERT_TRUE(RecalculaFactura(f, e).empty());
    const auto antes = f.apuntes;
    // A withholding makes its account necessary, and the next line removes it.
    f.h.cuotaIrpf = 15;
    f.h.ctaIrpf.reset();
    auto r = RecalculaFactura(f, e);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].mensaje.find("Error. Cuenta Contable NULA: cuenta de la retención"),
              std::string::npos);
    // The invoice's rows stay as they were: its entry balanced.
    EXPECT_EQ(f.apuntes.size(), antes.size());
    // Still the old total; with the 15 withheld it would have been 106.
    EXPECT_NEAR(Debe(f, "4300000001"), 121, 1e-9);
    Cuadra(f);

    // Restored so that the unknown form is the only error left.
    f.h.ctaIrpf = "4730000000";
    f.h.idTipoPago = 99;
    r = RecalculaFactura(f, e);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].mensaje.find("Forma de Pago 99"), std::string::npos);
    f.h.idTipoPago = 1;
    f.h.ctaSujeto.reset();
    EXPECT_EQ(RecalculaFactura(f, e).size(), 1u);
}

TEST(EstablecePagos, ReparteVenceYRechaza) {
    const Entorno e = entorno();
    Factura f = emitida();
    f.h.idTipoPago = 4;
    f.h.ctaEfecto = "0000000000";
    // EstablecePagos works from the header total, so a base alone is enough and no lines are
    // needed. It returns a false value on success.
    f.h.base = 100;
    ASSERT_FALSE(EstablecePagos(f, e));
    ASSERT_EQ(f.plazos.size(), 3u);
    // The last instalment absorbs the rounding: 100 - 2 x 33.33 = 33.34.
    const double importes[] = {33.33, 33.33, 33.34};
    const DateTime vencimientos[] = {{2025, 3, 31}, {2025, 4, 30}, {2025, 5, 30}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f.plazos[i].importe, importes[i], 1e-9);
        EXPECT_EQ(f.plazos[i].vencimiento, vencimientos[i]);
        EXPECT_EQ(f.plazos[i].cuenta, "4310000000");
        EXPECT_EQ(f.plazos[i].concepto, "Efecto a cobrar/Fra Nº 1/15-DUNDER MIFFLIN");
    }
    // Direct payment: the bank account.
    f.h.idTipoPago = 5;
    ASSERT_FALSE(EstablecePagos(f, e));
    EXPECT_EQ(f.plazos.at(0).cuenta, "5720000001");
    EXPECT_EQ(f.plazos.at(0).concepto, "Cobro Directo/Fra Nº 1/15-DUNDER MIFFLIN");
    // Form 21: no instalments; the total is the instalment total.
    f.h.idTipoPago = 21;
    ASSERT_FALSE(EstablecePagos(f, e));
    EXPECT_NEAR(f.h.totalLineas, 100, 1e-9);
    // Nothing for a total of 0 or an invoice made for a bill.
    Factura g = emitida();
    g.h.idTipoPago = 4;
    ASSERT_FALSE(EstablecePagos(g, e));
    EXPECT_TRUE(g.plazos.empty());

    // A form without account aborts silently and leaves the instalments as they were.
    Factura h = recibida();
    h.lineas = {linea(100, 3, "6000000000")};
    // A valid first calculation leaves instalments to compare with after the failed ones.
    ASSERT_TRUE(RecalculaFactura(h, e).empty());
    const auto plazos = h.plazos;
    h.h.idTipoPago = 7;
    auto r = RecalculaFactura(h, e);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].titulo, "VALMO. Error al establecer pagos.");
    // The header keeps the rejected form, while the instalments still carry form 1.
    EXPECT_EQ(h.h.idTipoPago, 7);
    ASSERT_EQ(h.plazos.size(), plazos.size());
    EXPECT_EQ(h.plazos[0].idTipoPago, 1);
    // Deferred VAT with the cash form: the form's message, then the general one.
    h.h.idTipoPago = 1;
    h.h.ivaDiferido = true;
    r = RecalculaFactura(h, e);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].mensaje, "Cuando se difiere el IVA, las formas de pago CONTADO o "
                            "TRANSFERENCIA no son correctas");
    EXPECT_EQ(r[1].mensaje, "Hubo un problema al recalcular las formas de pago. Se "
                            "reestablecerá la información hasta el momento");

    // The instalment total counts only instalments whose form exists.
    Factura k = emitida();
    // Form 98 is not in the table, so its 40 is left out of the total and its instalment is
    // removed.
    k.plazos = {Plazo{1, {}, 4, "", 60}, Plazo{2, {}, 98, "", 40}};
    RecalculoFormaPago(k, e);
    EXPECT_NEAR(k.h.totalLineas, 60, 1e-9);
    EXPECT_EQ(k.plazos.size(), 1u);
}

TEST(LibroIVA, TotalesPorFactura) {
    // Pads to five digits but never cuts a longer number.
    EXPECT_EQ(FormateaRegistroIVA(42), "00042");
    EXPECT_EQ(FormateaRegistroIVA(123456), "123456");

    // Input book: one invoice of two rows, then one with a second withholding of 1 % on
    // 1,000 (10 added once) and one under reverse charge.
    std::vector<FilaLibro> s(5);
    s[0] = {"00001", "A", 1, 1, 100, 21};
    s[1] = {"00001", "A", 1, 1, 50, 2.5};
    s[2] = {"00002", "B", 1, 2, 600, 126, 160, 1, 1000};
    s[3] = {"00002", "B", 1, 2, 390, 39, 0, 1, 1000};
    s[4] = {"00003", "C", 1, 3, 1000, 210};
    s[4].isp = true;
    // Totals build up from an invoice's last row backwards, so its first row holds the whole
    // invoice: 100 + 50 = 150 on the first, 50 on the second. The 10 joins at the last row: 390 +
    // 10 = 400, then 600 + 400 = 1,000.
    TotalizaLibroIVA(s, true);
    EXPECT_NEAR(s[0].baseTotal, 150, 1e-9);
    EXPECT_NEAR(s[0].ivaTotal, 23.5, 1e-9);
    EXPECT_NEAR(s[1].baseTotal, 50, 1e-9);
    EXPECT_NEAR(s[1].ivaTotal, 2.5, 1e-9);
    EXPECT_NEAR(s[3].baseTotal, 400, 1e-9);
    EXPECT_NEAR(s[2].baseTotal, 1000, 1e-9);
    EXPECT_NEAR(TotalFacturaLibro(s[2], true), 1000 + 165 - 160, 1e-9);
    // Under reverse charge the row's 210 is not added to the invoice total.
    EXPECT_NEAR(TotalFacturaLibro(s[4], true), 1000, 1e-9);

    // Output book, the oracle's rows: 121.00, 63.10 (surcharge added), 0.04.
    std::vector<FilaLibro> r(3);
    r[0] = {"00001", "A", 1, 1, 100, 21};
    // Shares "B" with the next row but has another entry and invoice number, so the two must not
    // be added together.
    r[1] = {"00002", "B", 1, 2, 50, 10.5};
    r[1].recargo = 2.6;
    r[2] = {"00003", "B", 1, 3, 0.03, 0.01};
    for (auto& x : r)
        x.origen = "C";
    TotalizaLibroIVA(r, false);
    EXPECT_NEAR(TotalFacturaLibro(r[0], false), 121, 1e-9);
    EXPECT_NEAR(TotalFacturaLibro(r[1], false), 63.1, 1e-9);
    EXPECT_NEAR(TotalFacturaLibro(r[2], false), 0.04, 1e-9);
}

} // namespace
