// The development windows over a development of 5,000 units, 4,000 contracts and 20,000
// bills written directly (and a small one of 50 units beside it). Prints:
// - the unit card and the contract card opened to their first screen, against a plain
//   indexed SELECT of the same rows through the database layer (target <= 3x), with the
//   datasets' memory against the rows' own bytes (target <= 3x);
// - moving to the next unit and the next contract at 5,000 units against 50 (<= 1.5x);
// - adding 500 marked units to a contract and saving, against the same UPDATEs written
//   directly (target <= 3x).
// Usage: VALMO_BENCH_FINCAS=N bench_ventanas_promocion (5,000 by default)

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/development/FichaContratoCV.h"
#include "client/development/FichaFincaPromotora.h"
#include "client/development/VentanasPromocion.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace valmo;
using namespace valmo::test;

namespace {

// Units in the large development. The initialiser at the end of the file may replace the value
// before main starts, so the tests see the final size.
int fincas = 5000;

// Adds nothing to Cliente; it gives the benchmark a suite name of its own.
class BancoVentanas : public Cliente {};

double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Writes development `p` with `n` units, 4/5 of them each held by a contract of its own,
// and five bills a contract.
void escribe(TestServer& srv, int p, int n, bool efectos) {
    // One transaction covers every insert, so other transactions see the development only after
    // the commit at the end. Client 1, named by the contracts and bills, has to be inserted by the
    // caller beforehand.
    db::Transaction tr(srv.database());
    db::Statement(tr, "INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, "
                      "PRINCIPAL_FORMALIZADO, CREDITO_DISPUESTO, COSTE_EDIFICACION, COSTE_SOLAR, "
                      "ID_CENTRO) VALUES (1, " +
                          std::to_string(p) + ", 'P', 600000, 150000, 800000, 200000, 0)")
        .execute();
    db::Statement u(tr, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, "
                        "CONTRATO_CVNO, BASE_IMPONIBLE, ID_IVA, COMISION_TOTAL, "
                        "COMISION_CONTRATO, CAPITAL_FORMALIZADO, SUP_CONSTRUIDA, "
                        "SUP_PARTICIPACION_COM, SUP_TOTAL, TIPO_FINCA, VIVIENDANO, PLANTA) "
                        "VALUES (1, ?, ?, ?, ?, ?, 3, 2, 50, 3000, 90, 10, 0.02, 'Piso', ?, ?)");
    db::Statement c(tr, "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                        "ID_CLIENTE, FECHA, TOTAL_BASE_IMPONIBLE, TOTAL_IVA, TOTAL_ENTREGADO) "
                        "VALUES (1, ?, ?, 1, '1/15/2026', ?, ?, 0)");
    db::Statement e(tr, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ID_CLIENTE, ESTADO, IMPORTE, FECHA_VENCIMIENTO, ID_PROMOCION, "
                        "CONTRATO_CVNO, ACTIVO) VALUES (1, 2026, 0, 1, 'Emitido', ?, ?, ?, ?, "
                        "'S')");
    // Units 1 to contratos are sold and the rest stay free: 5,000 units give 4,000 contracts and
    // leave 4,001 to 5,000 for the step that adds units to a contract.
    const int contratos = n * 4 / 5;
    for (int i = 1; i <= n; ++i) {
        const bool vendida = i <= contratos;
        u.setParam(0, Value(p));
        u.setParam(1, Value(i));
        u.setParam(2, Value(vendida ? "Vendido" : "En Venta"));
        u.setParam(3, vendida ? Value(i) : Value());
        u.setParam(4, Value(100000.0 + i));
        u.setParam(5, Value(std::to_string(i % 1000)));
        u.setParam(6, Value(std::to_string(i % 20)));
        u.execute();
        if (!vendida) continue;
        c.setParam(0, Value(p));
        c.setParam(1, Value(i));
        c.setParam(2, Value(100000.0 + i));
        c.setParam(3, Value(21000.0));
        c.execute();
        // The small development is written without bills, so its contracts stop here.
        if (!efectos) continue;
        for (int k = 1; k <= 5; ++k) {
            DateTime v;
            v.year = 2026;
            v.month = k;
            v.day = 1;
            e.setParam(0, Value(24200.0));
            e.setParam(1, Value(v));
            e.setParam(2, Value(p));
            e.setParam(3, Value(i));
            e.execute();
        }
    }
    tr.commit();
}

// The rows' own bytes: 8 for a number or date, the length of a text.
std::size_t bytesPlanos(db::Statement& st, int& filas) {
    std::size_t b = 0;
    filas = 0;
    st.execute();
    while (st.fetch()) {
        ++filas;
        for (std::size_t i = 0; i < st.columns().size(); ++i) {
            const Value v = st.value(i);
            if (v.isNull()) continue;
            b += v.type() == ValueType::Text ? v.asString().size() : 8;
        }
    }
    return b;
}

// Shortest of three runs. What fn leaves behind is seen by the next run, so it has to restore its
// own starting state, as the card runs do by closing the card.
template <class F> double mejor(F fn) {
    double m = 1e99;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        m = std::min(m, ms(t0, std::chrono::steady_clock::now()));
    }
    return m;
}

// Best time of a plain read of texto. Each run has its own transaction and statement, so opening
// and preparing them is part of the figure. bytes is overwritten by each run and ends with the
// last one's sum.
double plano(TestServer& srv, const std::string& texto, std::size_t& bytes) {
    return mejor([&] {
        db::Transaction tr(srv.database(), db::TxOptions{true});
        db::Statement st(tr, texto);
        int filas = 0;
        bytes = bytesPlanos(st, filas);
    });
}

// Works through three measurements on the same database: opening the cards, moving through them,
// and adding units to a contract. The order matters, because the last one changes development 1.
// The expectations check row counts only; times, memory and ratios are printed and never fail the
// test.
TEST_F(BancoVentanas, FichasDeUnidadesYContratos) {
    Mensajes m;
    {
        db::Transaction tr(srv->database());
        db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, "
                        "IVA, REG_EQUIVALENCIA) VALUES (1, 1, 'C', '4300000001', 'S', 'N')");
        tr.commit();
    }
    escribe(*srv, 1, fincas, true);
    escribe(*srv, 2, 50, false);
    ASSERT_EQ(loginDemo(), mrOk);
    TFichaFacturacionMD fac;
    fac.FichaFacturacionMDCreate();
    TFichaPromocionMD pro;
    pro.FichaPromocionMDCreate();
    TFichaInmobiliariaMD inm;
    inm.FichaInmobiliariaMDCreate();
    // Puts the development cursor on p, opening the dataset first if it is closed. The cards are
    // built without arguments, so this position has to be set before one is shown.
    auto situa = [&](int p) {
        if (!pro.PromocionCDS.Active()) pro.PromocionCDS.Open();
        EXPECT_TRUE(pro.PromocionCDS.Locate("ID_PROMOCION", Value(p)));
    };

    // First screen of each card; each run starts from closed datasets.
    std::size_t memFincas = 0, memContratos = 0, rawFincas = 0, rawContratos = 0;
    // The clock covers placing the development, building the card, showing it and closing it.
    const double tf = mejor([&] {
        situa(1);
        TFichaFincaPromotora f;
        f.FormShow();
        EXPECT_EQ(int(pro.FincaCDS.VisibleRows().size()), fincas);
        // Memory is read while the card is still open, with its datasets filled. Each run
        // overwrites the figure, so the last one is printed.
        memFincas = pro.FincaCDS.MemoryUsed() + pro.cFincaCDS.MemoryUsed();
        f.FormClose();
    });
    const double tc = mejor([&] {
        situa(1);
        TFichaContratoCV f;
        f.FormShow();
        EXPECT_EQ(int(pro.ContratoCVCDS.VisibleRows().size()), fincas * 4 / 5);
        // The units are added because the contract card is compared with two reads of the
        // contracts plus one of the units, in time and in bytes alike.
        memContratos = pro.ContratoCVCDS.MemoryUsed() + pro.cContratoCVCDS.MemoryUsed() +
                       pro.FincaCDS.MemoryUsed();
        f.FormClose();
    });
    // The filter and the order name the same leading columns, company and development, and then
    // the number, so the plain query returns the rows in the order of that key.
    const double pf = plano(*srv,
                            "SELECT * FROM FINCA WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 "
                            "ORDER BY ID_EMPRESA, ID_PROMOCION, ID_FINCA",
                            rawFincas);
    const double pc = plano(*srv,
                            "SELECT * FROM CONTRATO WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 "
                            "ORDER BY ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO",
                            rawContratos);
    // The cards read the rows twice (card and list); the plain figure is for both.
    std::printf("ficha de unidades: %d unidades, %.1f ms; SELECT plano x2 %.1f ms; razon %.2f "
                "(objetivo <= 3); memoria %zu / %zu bytes, razon %.2f (objetivo <= 3)\n",
                fincas, tf, 2 * pf, tf / (2 * pf), memFincas, 2 * rawFincas,
                double(memFincas) / (2 * rawFincas));
    // Both denominators have the same make-up: if the contracts take 10 ms and the units 12 ms,
    // the card is set against 2 * 10 + 12 = 32 ms.
    std::printf("ficha de contratos: %d contratos, %.1f ms; SELECT plano x2 + unidades %.1f ms; "
                "razon %.2f (objetivo <= 3); memoria %zu / %zu bytes, razon %.2f (objetivo <= "
                "3)\n",
                fincas * 4 / 5, tc, 2 * pc + pf, tc / (2 * pc + pf), memContratos,
                2 * rawContratos + rawFincas,
                double(memContratos) / (2 * rawContratos + rawFincas));

    // Next unit and next contract, large against small.
    auto siguientes = [&](int p, int contratos) {
        // Returns microseconds per move for units and for contracts in development p. Opening and
        // closing the cards stays outside the clock, so only the moves are compared between sizes.
        situa(p);
        double a, b;
        {
            TFichaFincaPromotora f;
            f.FormShow();
            f.PrimeraFincaBtnClick();
            // Only real moves: the small development has 50 units.
            const int vueltas = std::min(400, int(pro.FincaCDS.VisibleRows().size()) - 1);
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < vueltas; ++i)
                f.SiguienteFincaBtnClick();
            // Milliseconds times 1,000 over the moves gives microseconds each: 2 ms for 400 moves
            // is 5 us.
            a = ms(t0, std::chrono::steady_clock::now()) * 1000 / vueltas;
            f.FormClose();
        }
        // The first card may have moved or closed the development dataset, so it is placed again
        // before the contract card opens.
        situa(p);
        {
            TFichaContratoCV f;
            f.FormShow();
            const int vueltas = std::min(400, contratos - 1);
            // Going to the first contract comes before the clock starts; otherwise the moves could
            // begin near the end and run out of contracts.
            f.PrimerContratoBtn->click();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < vueltas; ++i)
                f.SiguienteContratoBtn->click();
            b = ms(t0, std::chrono::steady_clock::now()) * 1000 / vueltas;
            f.FormClose();
        }
        return std::pair{a, b};
    };
    // Best times so far: f for units and c for contracts, followed by g for the large development
    // and p for the small one. Each minimum is kept separately, so the four may come from
    // different rounds.
    double fg = 1e99, cg = 1e99, fp = 1e99, cp = 1e99;
    for (int r = 0; r < 3; ++r) {
        const auto g = siguientes(1, fincas * 4 / 5);
        // 40 is the contract count of the small development, 50 * 4 / 5.
        const auto p = siguientes(2, 40);
        fg = std::min(fg, g.first);
        cg = std::min(cg, g.second);
        fp = std::min(fp, p.first);
        cp = std::min(cp, p.second);
    }
    std::printf("siguiente unidad: %d unidades %.1f us, 50 unidades %.1f us; razon %.2f "
                "(objetivo <= 1.5)\n",
                fincas, fg, fp, fg / fp);
    std::printf("siguiente contrato: %d unidades %.1f us, 50 unidades %.1f us; razon %.2f "
                "(objetivo <= 1.5)\n",
                fincas, cg, cp, cg / cp);

    // 500 free units (or a fifth of the free ones at a small size) into a new contract.
    const int libres = fincas - fincas * 4 / 5;
    // At most half of the free units, because the card takes the first n and the direct UPDATEs
    // the next n. With 5,000 units there are 1,000 free and n is 500; with 1,000 units there are
    // 200 free and n is 100.
    const int n = std::min(500, libres / 2);
    // Marks the n units after desde, which is itself left out: 4,000 marks 4,001 to 4,500. The
    // commit has to come before the card is shown, since the card reads through another
    // transaction.
    auto marca = [&](int desde) {
        db::Transaction tr(srv->database());
        db::execute(tr, "UPDATE FINCA SET SELECCIONADO = 'S' WHERE ID_PROMOCION = 1 AND "
                        "ID_FINCA > " +
                            std::to_string(desde) +
                            " AND ID_FINCA <= " + std::to_string(desde + n));
        db::execute(tr, "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                        "ID_CLIENTE) VALUES (1, 1, 3, 1)");
        tr.commit();
    };
    const int primeraLibre = fincas * 4 / 5;
    marca(primeraLibre);
    situa(1);
    double ta = 0;
    {
        TFichaContratoCV f;
        f.FormShow();
        // Answers the choice of units with true and opens no window. The member is static and
        // would outlive this card, so it is emptied again after the click.
        TFichaContratoCV::EligeFincas = [](QWidget*) { return true; };
        // Only the click is timed, and only once: it changes the rows, so a second run would not
        // start from the same state.
        const auto t0 = std::chrono::steady_clock::now();
        f.Aadirelemento1Click();
        ta = ms(t0, std::chrono::steady_clock::now());
        TFichaContratoCV::EligeFincas = {};
        f.FormClose();
    }
    {
        // Read in a transaction of its own, so the count covers only units whose change was
        // committed.
        db::Transaction tr(srv->database(), db::TxOptions{true});
        EXPECT_EQ(db::queryValue(tr, "SELECT COUNT(*) FROM FINCA WHERE CONTRATO_CVNO = " +
                                         std::to_string(primeraLibre + 1))
                      .asInt(),
                  n);
    }
    // The same changes written directly: one UPDATE a unit and the contract's totals.
    const double td = [&] {
        // Starting the transaction, preparing the statement and committing are all inside the
        // clock, as the card's figure includes its save.
        const auto t0 = std::chrono::steady_clock::now();
        db::Transaction tr(srv->database());
        db::Statement u(tr, "UPDATE FINCA SET CONTRATO_CVNO = ?, ESTADO_FINCA = 'Vendido', "
                            "SELECCIONADO = 'N' WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 AND "
                            "ID_FINCA = ?");
        for (int i = 1; i <= n; ++i) {
            u.setParam(0, Value(primeraLibre + 2));
            // Units 4,501 to 5,000 at the default size, the half of the free units that marca did
            // not mark.
            u.setParam(1, Value(primeraLibre + n + i));
            u.execute();
        }
        db::execute(tr, "UPDATE CONTRATO SET TOTAL_BASE_IMPONIBLE = 1, TOTAL_IVA = 1, COMISION = "
                        "1 WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 AND CONTRATO_CVNO = " +
                            std::to_string(primeraLibre + 1));
        tr.commit();
        return ms(t0, std::chrono::steady_clock::now());
    }();
    std::printf("anadir %d unidades marcadas y guardar: %.1f ms; UPDATE directos %.1f ms; razon "
                "%.2f (objetivo <= 3)\n",
                n, ta, td, ta / td);
}

} // namespace

// Runs during static initialisation, before the tests; the variable exists only to trigger it.
// Without the environment variable the default stays, and text that does not start with a number
// gives 0.
static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_FINCAS")) fincas = std::atoi(v);
    return true;
}();
