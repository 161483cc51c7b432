// Invoice generation against a real Servidor: a run of N client bills of sale contracts (a
// tenth with two co-buyers, so three invoices each) and a run of N leases, each invoiced
// and saved with the run's one save, against the same rows written through the database
// layer in one process (the same triggers number the invoices and make their entries).
// Measured first at 1,000 and then at N, for the time per invoice. Prints the figures and
// the ratios. Usage: VALMO_BENCH_GENERACION=N bench_generacion_facturas (10,000 by default)

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/invoicing/FichaFacturacion.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace valmo;
using namespace valmo::test;
using Reloj = std::chrono::steady_clock;

namespace {

// Size of the large run, in bills and again in leases. It can be replaced from the environment
// before main starts.
int total = 10000;
// Clients shared out in turn among the contracts. The number 1 + c % kClientes stays within 1 to
// 100: contract 99 gets client 100 and contract 100 gets client 1.
constexpr int kClientes = 100;

double ms(Reloj::time_point a, Reloj::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Holds the data makers, the two generation runs through the client modules and the direct writing
// they are measured against. prepara must come first, as the others use its year, clients and
// developments. The counters run on from one batch to the next, so a later batch never reuses a
// number, and the caller reads them beforehand to know where its batch starts.
class Banco : public Cliente {
protected:
    // Latest financial year of company 1, set by prepara and used in the keys and dates of the
    // rows written afterwards.
    int ano = 0;
    int contratos = 0; // sale contracts of development 1 made so far
    int arriendos = 0; // leases made so far
    // Last bill number given. It also fixes the bill's due date, which directo uses to find the
    // bill again.
    int efecto = 0;

    void prepara() {
        db::Transaction tr(srv->database());
        db::Statement st(tr, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1");
        st.execute();
        // MAX without grouping returns exactly one row, so a single fetch is enough.
        st.fetch();
        ano = int(st.value(std::size_t(0)).asInt());
        db::Statement cli(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, "
                              "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, ?, ?, ?, 'S', "
                              "'N')");
        for (int c = 1; c <= kClientes; ++c) {
            cli.setParam(0, Value(c));
            cli.setParam(1, Value("CLIENTE " + std::to_string(c)));
            // The account is the client number added to a base beyond the range of a 32-bit int,
            // hence the long long literal: client 7 gets 4300000007.
            cli.setParam(2, Value(std::to_string(4300000000LL + c)));
            cli.execute();
        }
        db::execute(tr, "UPDATE EMPRESA SET TRASPASAR_DIRECCION = 'N' WHERE ID_EMPRESA = 1");
        db::execute(tr, "INSERT INTO TIPO_CONSTRUCCION (ID_EMPRESA, ID_TIPOCONSTRUCCION, "
                        "DESCRIPCION, CUENTA_CONTABLE) VALUES (1, 1, 'Vivienda', '7000000000')");
        db::execute(tr, "INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE) VALUES (1, 1, "
                        "'SCRANTON')");
        // Development -1, which holds the leases, is renamed here and not inserted, so it has to
        // exist already; an UPDATE that matches no row would pass without an error.
        db::execute(tr, "UPDATE PROMOCION SET NOMBRE = 'ARRENDAMIENTOS' WHERE ID_EMPRESA = 1 "
                        "AND ID_PROMOCION = -1");
        // The bills' issue entry.
        db::execute(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, MODULO) VALUES (1, " +
                            std::to_string(ano) + ", 9, 1, 'C')");
        tr.commit();
    }

    // n contracts with one unit each and one marked bill of 1,100 each; every tenth has two
    // co-buyers.
    void contratosYEfectos(int n) {
        db::Transaction tr(srv->database());
        // Clears the marks on all bills first, so that only the n made below are picked up by
        // generaEfectos, whatever an earlier batch left.
        db::execute(tr, "UPDATE CARTERA_CLIENTE SET SELECCIONADO = 'N'");
        db::Statement fin(tr, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, "
                              "ID_TIPOCONSTRUCCION, TIPO_FINCA, CONTRATO_CVNO, BASE_IMPONIBLE, "
                              "ID_IVA) VALUES (1, 1, ?, 1, 'Piso', ?, 10000, 2)");
        db::Statement con(tr, "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                              "ID_CLIENTE, ACTIVO, TOTAL_BASE_IMPONIBLE, TOTAL_IVA, CUOTA, "
                              "ID_IRPF, IVA_ITP) VALUES (1, 1, ?, ?, 'S', 10000, 1000, ?, 1, "
                              "'V')");
        db::Statement otr(tr, "INSERT INTO CONTRATO_OTROS (ID_EMPRESA, ID_PROMOCION, "
                              "CONTRATO_CVNO, ID_CLIENTE, CUOTA) VALUES (1, 1, ?, ?, 0.25)");
        db::Statement efe(tr, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                              "ID_CLIENTE, ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, "
                              "FECHA_VENCIMIENTO, CUENTA_CONTABLE, ASIENTO_EMITIDO, ID_CENTRO, "
                              "SELECCIONADO, ACTIVO, ID_PROMOCION, CONTRATO_CVNO, ANTICIPADO, "
                              "ID_EFECTO) VALUES (1, ?, 0, ?, 4, 'Emitido', 1100, ?, ?, "
                              "'4310000000', 1, 0, 'S', 'S', 1, ?, 'N', ?)");
        for (int i = 0; i < n; ++i) {
            // Counted up before use, so numbers start at 1 and go on across batches. The unit and
            // its contract share the number.
            const int c = ++contratos;
            const int cliente = 1 + c % kClientes;
            const bool otros = c % 10 == 0;
            fin.setParam(0, Value(c));
            fin.setParam(1, Value(c));
            fin.execute();
            con.setParam(0, Value(c));
            con.setParam(1, Value(cliente));
            // The shares add up to one: 0.5 for the holder and 0.25 for each of the two co-buyers,
            // or 1 for a holder alone.
            con.setParam(2, Value(otros ? 0.5 : 1.0));
            con.execute();
            if (otros)
                for (int k = 1; k <= 2; ++k) {
                    otr.setParam(0, Value(c));
                    // The co-buyers are the next two clients in the cycle, so they differ from the
                    // holder and from each other: contract 10 has client 11 with 12 and 13, and
                    // contract 100 has client 1 with 2 and 3.
                    otr.setParam(1, Value(1 + (c + k) % kClientes));
                    otr.execute();
                }
            ++efecto;
            efe.setParam(0, Value(ano));
            efe.setParam(1, Value(cliente));
            efe.setParam(2, Value(DateTime{ano, 1, 1}));
            // Distinct due dates keep the walk in a fixed order.
            int y = 0, m = 0, d = 0;
            // The due date is 1 January plus the bill number in days, so bill 1 falls on 2 January
            // and later bills run on into following years. directo repeats this sum to find the
            // row, so both must change together.
            CivilFromDays(DaysFromCivil(ano, 1, 1) + efecto, y, m, d);
            efe.setParam(3, Value(DateTime{y, m, d}));
            efe.setParam(4, Value(c));
            efe.setParam(5, Value(efecto));
            efe.execute();
        }
        // The client modules read through their own transactions and see the batch only once it is
        // committed.
        tr.commit();
    }

    // n leases with one unit each (rent 500 at 21 %), marked for billing.
    void arrendamientos(int n) {
        db::Transaction tr(srv->database());
        // Leaves only the leases of this batch marked; the sale contracts of development 1 are not
        // touched.
        db::execute(tr, "UPDATE CONTRATO SET SELECCIONADO = 'N' WHERE ID_PROMOCION = -1");
        db::Statement con(tr, "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                              "ID_CLIENTE, ACTIVO, TOTAL_BASE_IMPONIBLE, TOTAL_IVA, ID_IRPF, "
                              "IVA_ITP, ID_CANAL, ID_CENTRO, ID_TIPOPAGO, SELECCIONADO) VALUES "
                              "(1, -1, ?, ?, 'S', 500, 105, 1, 'V', 0, 0, 1, 'S')");
        db::Statement fin(tr, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, "
                              "ID_TIPOCONSTRUCCION, TIPO_FINCA, CONTRATO_CVNO, BASE_IMPONIBLE, "
                              "ID_IVA, ID_CENTRO) VALUES (1, -1, ?, 1, 'Local', ?, 500, 3, 0)");
        for (int i = 0; i < n; ++i) {
            // Leases have a counter of their own. Their numbers may equal those of sale contracts
            // because the development, -1 or 1, is part of what identifies them.
            const int c = ++arriendos;
            con.setParam(0, Value(c));
            con.setParam(1, Value(1 + c % kClientes));
            con.execute();
            fin.setParam(0, Value(c));
            fin.setParam(1, Value(c));
            fin.execute();
        }
        tr.commit();
    }

    // The portfolio's invoicing of its marked bills; returns the invoices made.
    int generaEfectos() {
        // Works on the global module pointers, so the modules must have been created before this
        // is called.
        auto& b = FichaCarteraMD->CarteraCliCDS;
        // Closing and opening again makes the dataset read the bills just written to the database.
        if (b.Active()) b.Close();
        b.Open();
        auto& f = *FichaFacturacionMD;
        // The invoice dataset stays open between batches and keeps the earlier invoices, so the
        // result is the growth in its record count. Counting calls would fall short, as a bill
        // with two co-buyers gives three invoices.
        const int antes = f.FraCliCDS.Active() ? f.FraCliCDS.RecordCount() : 0;
        // Opens the run that GuardaGeneracion closes; the invoices of all the bills between the
        // two calls are saved together.
        f.ComienzaGeneracion();
        const QString fecha = QStringLiteral("20/01/") + QString::number(ano);
        for (b.First(); !b.Eof(); b.Next())
            if (b["SELECCIONADO"].AsString() == "S" && b["ID_FACTURA"].IsNull())
                f.GeneraFactura(b, fecha);
        // The bills' dataset is handed over to be saved with the invoices. A failure is only
        // printed, and the count returned still includes the invoices made.
        if (!f.GuardaGeneracion(nullptr, {&b})) std::printf("el guardado fallo\n");
        return f.FraCliCDS.RecordCount() - antes;
    }

    // The rent billing of the marked leases; returns the invoices made.
    int generaRentas() {
        auto& inm = *FichaInmobiliariaMD;
        auto& c = inm.ContratoCDS;
        if (c.Active()) c.Close();
        c.Open();
        // The units read again too: this run's leases' are among them.
        if (inm.FincaCDS.Active()) inm.FincaCDS.Close();
        auto& f = *FichaFacturacionMD;
        // Taken without asking whether the dataset is open, so the caller must have opened it.
        const int antes = f.FraCliCDS.RecordCount();
        f.ComienzaGeneracion();
        const QString fecha = QStringLiteral("20/01/") + QString::number(ano);
        QString numero;
        for (c.First(); !c.Eof(); c.Next())
            if (c["SELECCIONADO"].AsString() == "S") {
                f.GeneraFacturaMensualidad(c, inm.ConceptosContratoCDS, fecha, false, numero);
                // The mark is removed in the dataset only at this point; the lease goes to the
                // database with the others in the one save below.
                c.Edit();
                c["SELECCIONADO"] = Value("N");
                c.Post();
            }
        if (!f.GuardaGeneracion(nullptr, {&c, &inm.FincaCDS})) std::printf("el guardado fallo\n");
        return f.FraCliCDS.RecordCount() - antes;
    }

    // The same rows through the database layer: header (numbered, with its entry, by the
    // triggers), line, VAT row, entry lines, a rent's instalment (its bill made by the
    // triggers) and the bill, or the lease and its unit, marked. `primero`: the first bill
    // or lease of the run, `cuantos` of them.
    double directo(int facturas, bool efectos, int primero, int cuantos) {
        // The clock includes preparing the statements and the final rollback. facturas can be
        // larger than cuantos, since a shared bill has several invoices.
        const auto t0 = Reloj::now();
        db::Transaction tr(srv->database());
        // The kinds differ in the active flag, base, VAT, payment type and development: 1000 and
        // 100 in development 1 for bills, 500 and 105 in development -1 for rents.
        db::Statement cab(tr, std::string("INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, "
                                          "ID_EJERCICIO, ID_CANAL, ID_FACTURA, FECHA, "
                                          "ID_CLIENTE, ID_CENTRO, ACTIVO, BASE_IMPONIBLE, "
                                          "CUOTA_IVA, ID_TIPOPAGO, ID_PROMOCION, ID_IRPF, "
                                          "TOTAL_LINEAS, CONTRATO_CVNO) VALUES (1, ?, 1, -3, ?, "
                                          "1, 0, ") +
                                  (efectos ? "'N', 1000, 100, 4, 1" : "'S', 500, 105, 1, -1") +
                                  ", 1, 1100, 1) RETURNING ID_FACTURA, ASIENTONO");
        db::Statement lin(tr, "INSERT INTO CONCEPTOS_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                              "ID_FACTURA, APUNTENO, CONCEPTO, BASE_IMPONIBLE, ID_IVA, "
                              "CUENTA_CONTABLE, ID_CENTRO) VALUES (1, ?, 1, ?, 1, 'Vivienda', "
                              "1000, 2, '7000000000', 0)");
        db::Statement iva(tr, "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                              "ID_FACTURA, ID_IVA, BASE_IMPONIBLE, ID_REQ) VALUES (1, ?, 1, ?, 2, "
                              "1000, 0)");
        db::Statement apu(tr, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                              "ASIENTONO, APUNTENO, CUENTA_CONTABLE, DOCUMENTO, SALDO_DEBE, "
                              "SALDO_HABER, MODULO, CONCEPTO, ID_CENTRO) VALUES (1, ?, 1, ?, ?, "
                              "'7000000000', 'n/Fra', ?, ?, 'F', 'Vivienda', 0)");
        db::Statement pla(tr, "INSERT INTO FORMAS_PAGOCLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                              "ID_FACTURA, APUNTENO, FECHA, ID_TIPOPAGO, CONCEPTO, IMPORTE, "
                              "FECHA_VENCIMIENTO, CUENTA_CONTABLE, ID_CENTRO) VALUES (1, ?, 1, ?, "
                              "1, ?, 1, 'Cobro', 605, ?, '5700000000', 0)");
        db::Statement efe(tr, "UPDATE CARTERA_CLIENTE SET ID_FACTURA = 1, SELECCIONADO = 'N' "
                              "WHERE ID_EMPRESA = 1 AND FECHA_VENCIMIENTO = ?");
        db::Statement con(tr, "UPDATE CONTRATO SET SELECCIONADO = 'N' WHERE ID_EMPRESA = 1 AND "
                              "ID_PROMOCION = -1 AND CONTRATO_CVNO = ?");
        db::Statement fin(tr, "UPDATE FINCA SET FACTURACION_HISTORICA = FACTURACION_HISTORICA + "
                              "500 WHERE ID_EMPRESA = 1 AND ID_PROMOCION = -1 AND ID_FINCA = ?");
        for (int i = 0; i < facturas; ++i) {
            cab.setParam(0, Value(ano));
            cab.setParam(1, Value(DateTime{ano, 1, 20}));
            cab.execute();
            // The RETURNING row carries the invoice number and the entry number; it has to be read
            // before the header runs again, because the line, VAT and entry rows below need them
            // as keys.
            cab.fetch();
            const Value numero = cab.value(std::size_t(0));
            const Value asiento = cab.value(std::size_t(1));
            lin.setParam(0, Value(ano));
            lin.setParam(1, numero);
            lin.execute();
            iva.setParam(0, Value(ano));
            iva.setParam(1, numero);
            iva.execute();
            for (int a = 1; a <= 3; ++a) {
                apu.setParam(0, Value(ano));
                apu.setParam(1, asiento);
                apu.setParam(2, Value(a));
                // The three lines balance: the first carries 1100 on the debit side, the other two
                // 1000 and 100 on the credit side.
                apu.setParam(3, Value(a == 1 ? 1100.0 : 0.0));
                apu.setParam(4, Value(a == 1 ? 0.0 : a == 2 ? 1000.0 : 100.0));
                apu.execute();
            }
            // Wraps round when there are more invoices than bills: 1,000 bills give 1,200
            // invoices, so the last 200 update the first 200 bills again and every invoice keeps
            // the cost of one update. Rents have one invoice each and never wrap.
            const int k = primero + i % cuantos;
            if (efectos) {
                int y = 0, m = 0, d = 0;
                // The same sum as in contratosYEfectos, so the date leads to bill k alone.
                CivilFromDays(DaysFromCivil(ano, 1, 1) + k, y, m, d);
                efe.setParam(0, Value(DateTime{y, m, d}));
                efe.execute();
            } else {
                // The instalment is the rent with its VAT, 500 + 105 = 605.
                pla.setParam(0, Value(ano));
                pla.setParam(1, numero);
                pla.setParam(2, Value(DateTime{ano, 1, 20}));
                pla.setParam(3, Value(DateTime{ano, 1, 20}));
                pla.execute();
                con.setParam(0, Value(k));
                con.execute();
                fin.setParam(0, Value(k));
                fin.execute();
            }
        }
        // Nothing written here is kept, so the next batch finds the database as the client's own
        // run left it.
        tr.rollback();
        return ms(t0, Reloj::now());
    }
};

TEST_F(Banco, GeneracionDeFacturas) {
    Mensajes m;
    // Installs an observer that does nothing for the length of the test; it is cleared again at
    // the end so that it does not reach other tests.
    setObservadorTrataError([](TFichaTrataError&) {});
    ASSERT_EQ(loginDemo(), mrOk);
    prepara();
    auto fac = std::make_unique<TFichaFacturacionMD>();
    fac->FichaFacturacionMDCreate();
    TFichaCarteraMD cartera;
    cartera.FichaCarteraMDCreate();
    TFichaPromocionMD promocion;
    promocion.FichaPromocionMDCreate();
    TFichaInmobiliariaMD inmobiliaria;
    inmobiliaria.FichaInmobiliariaMDCreate();
    // Opens just the base tables that are still closed, leaving alone those already open.
    for (auto* d :
         {&md->EmpresaCDS, &md->EjercicioCDS, &md->FormaPagoCDS, &md->IVACDS, &md->IRPFCDS,
          &md->ClienteCDS, &md->CentroCDS, &md->PGCCDS, &md->TipoConstruccionCDS})
        if (!d->Active()) d->Open();
    auto& f = *fac;
    f.CanalFactura = 0;
    // Opened once and kept open for all four batches. generaRentas relies on this when it takes
    // its first record count.
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();

    // Result of one batch: the invoices made, and the milliseconds taken by the client and by the
    // direct writing.
    struct Cifra {
        int facturas;
        double generar, directo;
    };
    // Reads the first bill number before contratosYEfectos moves the counter on. Making the data
    // stays outside the clock, and the direct writing comes last, with exactly as many invoices as
    // the client made.
    auto mideEfectos = [&](int n) {
        const int primero = efecto + 1;
        contratosYEfectos(n);
        const auto t0 = Reloj::now();
        const int hechas = generaEfectos();
        const double g = ms(t0, Reloj::now());
        return Cifra{hechas, g, directo(hechas, true, primero, n)};
    };
    // The same order as for the bills, with the lease counter: first number, data, generation,
    // direct writing.
    auto mideRentas = [&](int n) {
        const int primero = arriendos + 1;
        arrendamientos(n);
        const auto t0 = Reloj::now();
        const int hechas = generaRentas();
        const double g = ms(t0, Reloj::now());
        return Cifra{hechas, g, directo(hechas, false, primero, n)};
    };
    // Never more than the large run: with a total of 500 both batches have 500 and the growth
    // ratio compares equal sizes.
    const int pequena = std::min(1000, total);
    // The batches run one after another on the same database. By default the bills of the first
    // are 1 to 1,000 and those of the second 1,001 to 11,000, so the large batch also works with
    // the small one's invoices already present.
    const Cifra e1 = mideEfectos(pequena);
    const Cifra eN = mideEfectos(total);
    const Cifra r1 = mideRentas(pequena);
    const Cifra rN = mideRentas(total);
    for (const auto& [que, c] : {std::pair{"efectos", e1}, std::pair{"efectos", eN},
                                 std::pair{"rentas", r1}, std::pair{"rentas", rN}})
        std::printf("%s: %d facturas, generadas y guardadas %.0f ms (%.3f ms/factura); "
                    "escritura directa %.0f ms; razon %.2f (objetivo <= 4)\n",
                    que, c.facturas, c.generar, c.generar / c.facturas, c.directo,
                    c.directo > 0 ? c.generar / c.directo : 0.0);
    // Compares the cost per invoice, not the totals: 1,200 invoices in 600 ms are 0.5 ms each,
    // 12,000 in 7,200 ms are 0.6, and the ratio is 1.2.
    std::printf("tiempo por factura %d/%d: efectos %.2f, rentas %.2f (objetivo <= 1.3)\n", total,
                pequena, (eN.generar / eN.facturas) / (e1.generar / e1.facturas),
                (rN.generar / rN.facturas) / (r1.generar / r1.facturas));
    // Every tenth contract adds two invoices, so 1,000 bills must give 1,000 + 100 * 2 = 1,200.
    // The sum holds because this batch starts at contract 1. The times are printed and not
    // checked.
    EXPECT_EQ(e1.facturas, pequena + pequena / 10 * 2);
    EXPECT_EQ(rN.facturas, total);
    setObservadorTrataError({});
}

} // namespace

// Evaluated before main for its effect on total, which has its default by then. An unset variable
// leaves 10,000; text without a leading number gives 0.
static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_GENERACION")) total = std::atoi(v);
    return true;
}();
