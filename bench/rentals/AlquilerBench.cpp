// Rental units and leases written directly: first 1/10 of the size, then all of it
// (20,000 units and 10,000 leases by default, each lease holding two units). Prints:
// - opening FincaCDS and ContratoCDS with their calculated fields, against a plain
//   indexed SELECT of the same rows through the database layer (target <= 3x);
// - moving to the next lease (its units by the unit filter) at the full size against the
//   tenth (target <= 1.5x).
// Usage: VALMO_BENCH_CONTRATOS=N bench_alquiler (10,000 by default; units twice that)

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace valmo;
using namespace valmo::test;

namespace {

// Fills the tables in two steps and times the rentals module after each, so that the same work is
// measured on a small and on a full set. escribe adds leases by number range, mejor keeps the
// fastest of three runs, and the one test logs in, opens the datasets and takes the figures. The
// moves at the small size must be timed before the second write, as the tables only grow. This
// count is changed by the initializer at the end, which runs before the test does.
int contratos = 10000;

class Banco : public Cliente {};

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Leases desde..hasta, each with two units of its own.
void escribe(TestServer& srv, int desde, int hasta) {
    db::Transaction tr(srv.database());
    // Both statements are prepared once and run again with new parameters for each lease, within
    // one transaction that is committed at the end.
    db::Statement u(tr, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, "
                        "CONTRATO_CVNO, BASE_IMPONIBLE, ID_IVA, SUP_UTIL, SUP_CONSTRUIDA, "
                        "TIPO_FINCA, DIRECCION) VALUES (1, -1, ?, 'Alquilado', ?, ?, 3, 60, 80, "
                        "'Piso', 'C/ Mayor')");
    db::Statement c(tr, "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                        "ID_CLIENTE, ACTIVO, FECHA, TOTAL_BASE_IMPONIBLE, TOTAL_IVA, ID_IRPF) "
                        "VALUES (1, -1, ?, 1, 'S', '1/15/2026', ?, ?, 1)");
    for (int i = desde; i <= hasta; ++i) {
        for (int k = 0; k < 2; ++k) {
            // Unit numbers follow from the lease: lease 3 gets units 6 and 5, lease 4 gets 8 and
            // 7. Ranges that do not overlap therefore never repeat a unit, which lets the second
            // call carry on where the first stopped.
            u.setParam(0, Value(2 * i - k));
            u.setParam(1, Value(i));
            u.setParam(2, Value(500.0 + i % 100));
            u.execute();
        }
        c.setParam(0, Value(i));
        c.setParam(1, Value(1000.0));
        c.setParam(2, Value(210.0));
        c.execute();
    }
    tr.commit();
}

template <class F> double mejor(F fn) {
    // Starts above any real timing, so the first run always replaces it.
    double m = 1e99;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        m = std::min(m, ms(t0, std::chrono::steady_clock::now()));
    }
    return m;
}

TEST_F(Banco, FincasYContratos) {
    Mensajes m;
    {
        db::Transaction tr(srv->database());
        db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, IVA, "
                        "REG_EQUIVALENCIA) VALUES (1, 1, 'C', 'S', 'N')");
        tr.commit();
    }
    // At least one lease, even when fewer than ten are asked for: siguiente divides by this number
    // to choose its lease.
    const int decimo = std::max(1, contratos / 10);
    escribe(*srv, 1, decimo);
    ASSERT_EQ(loginDemo(), mrOk);
    TFichaFacturacionMD fac;
    fac.FichaFacturacionMDCreate();
    TFichaPromocionMD pro;
    pro.FichaPromocionMDCreate();
    TFichaInmobiliariaMD inm;
    inm.FichaInmobiliariaMDCreate();
    // Opened before any clock starts, so that loading them is not counted in the figures; those
    // already active are left alone.
    for (auto* d : {&md->IVACDS, &md->ClienteCDS, &md->IRPFCDS, &md->TipoConstruccionCDS})
        if (!d->Active()) d->Open();
    inm.PromocionCDS.Open();
    inm.FincaCDS.Open();
    inm.ContratoCDS.Open();

    // Moving to the next lease: the unit filter on its number.
    auto siguiente = [&](int n) -> double {
        // The units are read again before timing. In the full-size pass the moves reach leases
        // written after FincaCDS was opened, and their units must be there for the count below to
        // hold.
        inm.FincaCDS.Refresh();
        inm.FiltraFincas();
        const int vueltas = 2000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < vueltas; ++i) {
            // With 1,000 leases the 2,000 moves go through 1 to 1000 twice; with 10,000 they go
            // through 1 to 2000 once.
            inm.ContratoActual = Value(1 + i % n);
            inm.FiltraFincas();
            // escribe gives each lease two units, so another count means that the filter chose
            // wrongly and the timing is worthless.
            EXPECT_EQ(inm.FincaCDS.RecordCount(), 2);
            (void)inm.FincaCDS["TotalFactura"].AsFloat();
        }
        // Milliseconds for the whole loop become microseconds per move: 50 ms over 2,000 moves is
        // 25 us.
        const double r = ms(t0, std::chrono::steady_clock::now()) * 1000 / vueltas;
        inm.FiltraFincas(false);
        return r;
    };
    double pequeno = 1e99;
    for (int r = 0; r < 3; ++r)
        pequeno = std::min(pequeno, siguiente(decimo));

    escribe(*srv, decimo + 1, contratos);
    double grande = 1e99;
    for (int r = 0; r < 3; ++r)
        grande = std::min(grande, siguiente(contratos));

    auto abreFincas = [&] {
        inm.FincaCDS.Close();
        inm.FincaCDS.Open();
        // The unit filter would leave just one lease's units visible; the count below expects two
        // for each lease.
        inm.FincaCDS.SetFiltered(false);
        double suma = 0;
        const int n = int(inm.FincaCDS.VisibleRows().size());
        for (int i = 0; i < n; ++i)
            inm.FincaCDS.WithRecordAt(i, [&] {
                // Reading the fields puts the cost of working them out inside the timing, whether
                // that happens on opening or on access.
                for (const char* c : {"CuotaIVA", "TotalFactura", "CaRentam2"})
                    suma += inm.FincaCDS[c].AsFloat();
            });
        EXPECT_EQ(n, 2 * contratos);
        EXPECT_GT(suma, 0);
    };
    auto abreContratos = [&] {
        inm.ContratoCDS.Close();
        inm.ContratoCDS.Open();
        double suma = 0;
        const int n = int(inm.ContratoCDS.VisibleRows().size());
        for (int i = 0; i < n; ++i)
            inm.ContratoCDS.WithRecordAt(
                i, [&] { suma += inm.ContratoCDS["TotalFactura"].AsFloat(); });
        EXPECT_EQ(n, contratos);
    };
    auto plano = [&](const char* sql) {
        // The returned function keeps the pointer, not a copy of the text, so sql must outlive it;
        // the callers pass literals. Transaction, preparation and the reading of each column all
        // fall within the timed run.
        return [this, sql] {
            db::Transaction tr(srv->database(), db::TxOptions{true});
            db::Statement st(tr, sql);
            st.execute();
            int filas = 0;
            while (st.fetch())
                for (std::size_t i = 0; i < st.columns().size(); ++i, ++filas)
                    (void)st.value(i);
        };
    };
    // Taken after the second write, so datasets and SELECTs both cover the full size.
    const double tf = mejor(abreFincas);
    const double pf = mejor(plano("SELECT * FROM FINCA WHERE ID_EMPRESA = 1 AND ID_PROMOCION = -1 "
                                  "ORDER BY ID_EMPRESA, ID_PROMOCION, ID_FINCA"));
    const double tc = mejor(abreContratos);
    const double pc = mejor(plano("SELECT * FROM CONTRATO WHERE ID_EMPRESA = 1 AND "
                                  "ID_PROMOCION = -1 ORDER BY ID_EMPRESA, ID_PROMOCION, "
                                  "CONTRATO_CVNO"));
    std::printf("FincaCDS: %d unidades, %.1f ms con sus calculados; SELECT plano %.1f ms; "
                "razon %.2f (objetivo <= 3)\n",
                2 * contratos, tf, pf, tf / pf);
    std::printf("ContratoCDS: %d contratos, %.1f ms con sus calculados; SELECT plano %.1f ms; "
                "razon %.2f (objetivo <= 3)\n",
                contratos, tc, pc, tc / pc);
    std::printf("siguiente contrato (unidades por el filtro): %d contratos %.1f us, %d "
                "contratos %.1f us; razon %.2f (objetivo <= 1.5)\n",
                contratos, grande, decimo, pequeno, grande / pequeno);
}

} // namespace

// The value is of no use; the initializer is there for its effect on contratos. Without the
// variable the default stays.
static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_CONTRATOS")) contratos = std::atoi(v);
    return true;
}();
