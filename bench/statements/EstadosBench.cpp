// The statement procedures over a large year (1,000,000 lines by default) through the
// database layer, each against a naive GROUP BY account of the same lines joined to their
// headers, in the same run.
//
//   bench_estados [--lines N]

#include "bench/ledger/AnoContable.h"
#include "tests/common/TestDatabase.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace valmo;
using namespace valmo::bench;

namespace {

// This year feeds the load and the bound dates, but the statement texts below also spell out 2025,
// 2024 and their date literals. Changing the constant alone would load one year and ask the
// procedures for another.
constexpr int kAno = 2025;

// Prints one timing as a ratio to the baseline. With a naive time of 0.5 s, a procedure at 0.05 s
// shows 0.100 and passes, while one at 0.15 s shows 0.300 and gets MISSED. The flag is only text:
// the exit code stays 0.
void linea(const char* que, double s, double base, std::size_t filas) {
    constexpr double objetivo = 0.2;
    std::printf("%-44s %9.3f s  = %6.3f x naive  (target <= %.2f)  %zu rows%s\n", que, s, s / base,
                objetivo, filas, s / base <= objetivo ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    int lineas = 1000000;
    // Options are read as name and value pairs, so an unknown name is skipped together with its
    // value, and a last name with no value after it is ignored.
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--lines")) lineas = std::atoi(argv[i + 1]);
    try {
        test::TestDatabase tdb;
        db::Database& db = tdb.db();
        auto t0 = Reloj::now();
        AnoContable ano;
        ano.ano = kAno;
        ano.lineas = lineas;
        // One account per 500 lines, held between 50 and 2000: the default million gives exactly
        // 2000, and 10,000 lines would give 20, raised to 50.
        ano.cuentas = std::min(2000, std::max(50, lineas / 500));
        LlenaAno(db, ano);
        std::printf("bench_estados: %d lines, %d accounts, %d channels, %d centres\n", lineas,
                    ano.cuentas, ano.canales, ano.centros);
        std::printf("%-44s %9.3f s\n", "load with the balance upkeep", segundos(Reloj::now() - t0));

        std::size_t n = 0;
        // The lambda writes n by reference, so the row count printed afterwards comes from the
        // last run. This time is the divisor for the ratios below.
        const double naive = mejor([&] {
            n = Lee(db,
                    "SELECT AP.CUENTA_CONTABLE, SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER) FROM "
                    "APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = "
                    "AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = "
                    "AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = 1 AND "
                    "AP.ID_EJERCICIO = ? AND ASI.FECHA BETWEEN ? AND ? GROUP BY "
                    "AP.CUENTA_CONTABLE",
                    {kAno, DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}})
                    .size();
        });
        std::printf("%-44s %9.3f s  %zu rows\n", "naive GROUP BY account of the lines", naive, n);

        // Only the two dates are parameters, so the whole year and March run the same text and
        // differ just in the period asked for.
        const std::string balance =
            "SELECT cuenta_contable, SUM(DEBE_I), SUM(HABER_I), SUM(DEBE_P), SUM(HABER_P), "
            "SUM(DEBE_A), SUM(HABER_A) FROM balance_sys(1, 2025, 0000000000, 9999999999, ?, ?, "
            "0) WHERE Id_Canal IN (0, 1, 2) AND Id_Centro IN (0, 1, 2, 3, 4) GROUP BY "
            "cuenta_contable";
        double s = mejor([&] {
            n = Lee(db, balance, {DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}}).size();
        });
        linea("balance_sys, whole year", s, naive, n);
        s = mejor([&] {
            n = Lee(db, balance, {DateTime{kAno, 3, 1}, DateTime{kAno, 3, 31}}).size();
        });
        linea("balance_sys, March", s, naive, n);
        // Here the dates are literals inside the text, month first, with the previous year end
        // given for the comparative column saldoN_1.
        s = mejor([&] {
            n = Lee(db,
                    "SELECT DISTINCT Nat, Cuenta_Contable, trata_Moneda(1, SUM(saldo)), "
                    "trata_Moneda(1, SUM(saldoN_1)) FROM BALANCE_NORMAL_2008(1, 2025, "
                    "'12/31/2025', '12/31/2024') WHERE Id_Centro IN (0, 1, 2, 3, 4) AND Id_Canal "
                    "IN (0, 1, 2) GROUP BY Nat, Cuenta_Contable")
                    .size();
        });
        linea("BALANCE_NORMAL_2008, year end", s, naive, n);
        s = mejor([&] {
            n = Lee(db,
                    "SELECT DISTINCT Nat, Cuenta_Contable, trata_Moneda(1, SUM(saldo)), "
                    "trata_Moneda(1, SUM(saldoN_1)) FROM PYG_NORMAL_2008(1, 2025, '1/1/2025', "
                    "'12/31/2025', '1/1/2024', '12/31/2024') WHERE Id_Centro IN (0, 1, 2, 3, 4) "
                    "AND Id_Canal IN (0, 1, 2) GROUP BY Nat, Cuenta_Contable")
                    .size();
        });
        linea("PYG_NORMAL_2008, whole year", s, naive, n);
    } catch (const std::exception& e) {
        // A failed load or query ends the run with code 1; the timings already printed stay on
        // standard output.
        std::fprintf(stderr, "bench_estados: %s\n", e.what());
        return 1;
    }
    return 0;
}
