// The ledger's procedures over a large year, against plain reads of the same data in the
// same run: A, an indexed SELECT of one busy account's lines; Y, the same of all the
// year's lines. Prints each figure and its ratio to its baseline and target.
//
//   bench_ledger [--lines N] [--apply M]
// Defaults: 1,000,000 lines in 250,000 entries over 2,000 accounts, 3 channels and 5
// centres, one account with 1/20 of the lines; 100,000 lines applied through the
// provider. CI runs a small size as a smoke test.

#include "bench/ledger/AnoContable.h"
#include "server/fb/Database.h"
#include "server/provider/Provider.h"
#include "tests/common/TestDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace valmo;
using namespace valmo::bench;

namespace {

// The SQL texts below spell out 2025 and its dates instead of using this constant, so the two must
// change together.
constexpr int kAno = 2025;
// Centres are numbered from 0, so five of them match the lists IN (0, 1, 2, 3, 4) in the extract's
// statements; another count means editing those lists too.
constexpr int kCentros = 5;
// Goes into the SQL both as a parameter and pasted between quotes, so it must not contain a quote
// itself.
const char* kCuentaGrande = "5720000001";

std::size_t lee(db::Database& db, const std::string& sql, const std::vector<Value>& p = {}) {
    return Lee(db, sql, p).size();
}

// A write, timed, then undone; the versions it left are cleaned away before the next
// figure, so that no figure pays for the one before.
double escribe(db::Database& db, const std::string& sql, const std::vector<Value>& p = {}) {
    // The clock starts once the transaction is open and stops before the rollback, so neither is
    // counted. The write runs a single time, unlike the reads, which go through mejor.
    db::Transaction tr(db);
    auto t0 = Reloj::now();
    db::execute(tr, sql, p);
    double s = segundos(Reloj::now() - t0);
    tr.rollback();
    // Counting has to follow the rollback: a full scan visits each row, and that visit is when
    // Firebird can drop the dead versions. A newly measured write that touches another table needs
    // that table added here.
    for (const char* t : {"ASIENTO_CONTABLE", "APUNTE_CONTABLE", "SALDO_MES", "SALDO_DIA"})
        lee(db, std::string("SELECT COUNT(*) FROM ") + t);
    return s;
}

// The extract's lines statement in its first form, every part read from the lines (the
// window now reads the sums brought forward from their few headers first).
std::string lineasExtracto(const std::string& c, const std::string& desde,
                           const std::string& hasta) {
    // The source and filter shared by the three branches, so that they choose from the same lines.
    // A line whose debit and credit differ by no more than 0.001 is left out. Each branch adds its
    // own condition on the header; a line without a header has a null date and predefined id
    // there, so it passes none of them.
    const std::string junta =
        " FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI ON AP.ID_EMPRESA = "
        "ASI.ID_EMPRESA AND AP.ID_EJERCICIO = ASI.ID_EJERCICIO AND AP.ID_CANAL = ASI.ID_CANAL "
        "AND AP.ASIENTONO = ASI.ASIENTONO WHERE AP.ID_EMPRESA = 1 AND AP.ID_EJERCICIO = 2025 "
        "AND AP.CUENTA_CONTABLE BETWEEN '" +
        c + "' AND '" + c +
        "' AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001 AND AP.ID_CANAL IN (0, 1, 2) AND "
        "AP.ID_CENTRO IN (0, 1, 2, 3, 4)";
    // Three branches: one total for the account (channel -2), one total per centre (channel -1),
    // then the single lines. With desde at 15 March, a line of 14 March goes into both totals and
    // one of 15 March is listed. An entry with ID_ASIENTOPREDEF = 1 goes to the totals whatever
    // its date, and the last branch shuts it out so that it is not shown twice. That branch tests
    // IS NULL as well because NOT (NULL = 1) is not true in SQL and would lose the ordinary
    // entries.
    return "SELECT AP.CUENTA_CONTABLE, CAST(NULL AS DATE) AS FECHA, -2 AS ID_CANAL, NULL AS "
           "ASIENTONO, NULL AS ID_ASIENTO, NULL AS APUNTENO, NULL AS ID_CENTRO, NULL AS "
           "DOCUMENTO, 'Sumas Anteriores...' AS CONCEPTO, SUM(AP.SALDO_DEBE) AS SALDOD, "
           "SUM(AP.SALDO_HABER) AS SALDOH, 0.00 AS SALDO" +
           junta + " AND ((ASI.ID_ASIENTOPREDEF = 1) OR (ASI.FECHA < '" + desde +
           "')) GROUP BY AP.CUENTA_CONTABLE UNION ALL "
           "SELECT AP.CUENTA_CONTABLE, NULL, -1, NULL, NULL, NULL, AP.ID_CENTRO, NULL, "
           "'Saldos Anteriores...', SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER), 0.00" +
           junta + " AND ((ASI.ID_ASIENTOPREDEF = 1) OR (ASI.FECHA < '" + desde +
           "')) GROUP BY AP.CUENTA_CONTABLE, AP.ID_CENTRO UNION ALL "
           "SELECT AP.CUENTA_CONTABLE, ASI.FECHA, AP.ID_CANAL, AP.ASIENTONO, AP.ID_ASIENTO, "
           "AP.APUNTENO, AP.ID_CENTRO, AP.DOCUMENTO, AP.CONCEPTO, AP.SALDO_DEBE, "
           "AP.SALDO_HABER, 0.00" +
           junta +
           " AND (NOT ASI.ID_ASIENTOPREDEF = 1 OR ASI.ID_ASIENTOPREDEF IS NULL) AND ASI.FECHA "
           "BETWEEN '" +
           desde + "' AND '" + hasta + "'";
}

// `lineas` new lines in `lineas / 4` new entries of channel 0, applied through the
// journal's provider in one transaction; the time of the apply alone.
double aplicaPorProveedor(db::Database& db, int lineas) {
    // Headers and lines share this transaction, so the lines find their entries without a commit
    // and one rollback removes both. The second run in main can then use the same keys again.
    db::Transaction tr(db);
    const int asientos = lineas / 4;
    {
        // The headers go in by plain statement, before the clock starts. Their numbers begin at
        // 1000000, the same bound the provider's SELECT uses.
        db::Statement cab(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, "
                              "ID_CANAL, ASIENTONO, FECHA, MODULO) VALUES (1, 2025, 0, ?, ?, "
                              "'B')");
        for (int a = 0; a < asientos; ++a) {
            cab.setParam(std::size_t(0), Value(1000000 + a));
            cab.setParam(std::size_t(1), Value(FechaAno(kAno, a, asientos)));
            cab.execute();
        }
    }
    provider::ProviderDef def("prApunteCtble",
                              "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1 AND "
                              "ID_EJERCICIO = 2025 AND ASIENTONO >= 1000000",
                              "APUNTE_CONTABLE");
    provider::Provider p(def);
    proto::Delta d;
    // The field list must be in place before campo is used, since campo looks names up in it.
    // Going by name keeps the rows independent of the column order behind SELECT *.
    d.fields = p.metadata(db);
    auto campo = [&](const char* n) { return std::size_t(d.fieldIndex(n)); };
    for (int i = 0; i < lineas; ++i) {
        proto::DeltaRow r;
        r.rowId = i + 1;
        r.kind = proto::UpdateKind::Insert;
        // One slot per field of the SELECT; the columns not assigned below keep a default Value.
        r.newValues.resize(d.fields.size());
        r.newValues[campo("ID_EMPRESA")] = Value(1);
        r.newValues[campo("ID_EJERCICIO")] = Value(kAno);
        r.newValues[campo("ID_CANAL")] = Value(0);
        r.newValues[campo("ASIENTONO")] = Value(1000000 + i / 4);
        r.newValues[campo("APUNTENO")] = Value(i % 4 + 1);
        r.newValues[campo("CUENTA_CONTABLE")] = Value(CuentaAno(i % 2000));
        r.newValues[campo("SALDO_DEBE")] = Value(i % 4 < 2 ? 12.5 : 0.0);
        r.newValues[campo("SALDO_HABER")] = Value(i % 4 < 2 ? 0.0 : 12.5);
        r.newValues[campo("ID_CENTRO")] = Value(i % kCentros);
        r.newValues[campo("MODULO")] = Value("B");
        d.rows.push_back(std::move(r));
    }
    // Building the delta is already done, so only applyUpdates is timed.
    auto t0 = Reloj::now();
    auto rep = p.applyUpdates(tr, d, 0);
    double s = segundos(Reloj::now() - t0);
    tr.rollback();
    // A failed apply must not pass for a fast one, so an error in the report becomes an exception,
    // which main turns into exit code 1.
    if (rep.errorCount) throw std::runtime_error("apply failed: " + rep.errors[0].message);
    return s;
}

// Compares the unrounded ratio with the target: 3.004 against 3 prints as 3.00 and still says
// MISSED. A miss is only printed and leaves the exit code alone.
void linea(const char* que, double s, double base, const char* nombreBase, double objetivo) {
    std::printf("%-44s %9.3f s  = %6.2f x %s  (target <= %.2f)%s\n", que, s, s / base, nombreBase,
                objetivo, s / base <= objetivo ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    int lineas = 1000000, aplicadas = 100000;
    // Options are read in pairs of name and number. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines"))
            lineas = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--apply"))
            aplicadas = std::atoi(argv[i + 1]);
    }
    // One account per 500 lines, kept between 50 and 2,000: 1,000,000 lines give 2,000 accounts,
    // 100,000 give 200, and 20,000 would give 40 and so get 50.
    const int cuentas = std::min(2000, std::max(50, lineas / 500));
    try {
        test::TestDatabase tdb;
        db::Database& db = tdb.db();
        auto t0 = Reloj::now();
        AnoContable ano;
        ano.ano = kAno;
        ano.lineas = lineas;
        ano.cuentas = cuentas;
        ano.centros = kCentros;
        ano.cuentaGrande = kCuentaGrande;
        LlenaAno(db, ano);
        std::printf("bench_ledger: %d lines, %d entries, %d accounts, %d channels, %d centres; "
                    "account %s has %d lines\n",
                    lineas, lineas / 4, cuentas, ano.canales, kCentros, kCuentaGrande, lineas / 20);
        std::printf("%-44s %9.3f s\n", "load with the balance upkeep", segundos(Reloj::now() - t0));

        const std::vector<Value> deCuenta{kCuentaGrande};
        const std::string sqlA = "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1 AND "
                                 "ID_EJERCICIO = 2025 AND CUENTA_CONTABLE = ?";
        const std::string sqlY =
            "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = 2025";
        // One untimed read of each baseline first, so that A and Y are not charged for a cold
        // cache.
        lee(db, sqlA, deCuenta);
        lee(db, sqlY);
        const double a = mejor([&] { lee(db, sqlA, deCuenta); });
        const double y = mejor([&] { lee(db, sqlY); });
        std::printf("%-44s %9.3f s\n", "A: indexed SELECT of the account's lines", a);
        std::printf("%-44s %9.3f s\n", "Y: SELECT of all the year's lines", y);

        // The outer SELECT narrows the procedure's rows to the channels and centres and folds them
        // into one row per account; the last two sums are opening plus period. The account is
        // wrapped in std::string because two character pointers cannot be joined with +.
        const std::string sumas = "SELECT CUENTA_CONTABLE, SUM(TOTAL_PERIODOD), "
                                  "SUM(TOTAL_PERIODOH), SUM(TOTAL_INICIALD) + "
                                  "SUM(TOTAL_PERIODOD), SUM(TOTAL_INICIALH) + SUM(TOTAL_PERIODOH) "
                                  "FROM EXTRACTO_CUENTAS_C(1, 2025, '" +
                                  std::string(kCuentaGrande) + "', '" + kCuentaGrande +
                                  "', '3/15/2025', '12/31/2025') WHERE ID_CANAL IN (0, 1, 2) AND "
                                  "ID_CENTRO IN (0, 1, 2, 3, 4) GROUP BY CUENTA_CONTABLE";
        // The same account and dates as the sums above, so both halves of the extract cover one
        // window.
        const std::string extractoLineas = lineasExtracto(kCuentaGrande, "3/15/2025", "12/31/2025");
        const double extracto = mejor([&] {
            lee(db, sumas);
            lee(db, extractoLineas);
        });
        linea("extract of the account (sums + lines)", extracto, a, "A", 3);
        // Measured afresh, not taken out of the figure above, so the two need not add up exactly.
        std::printf("%-44s %9.3f s\n", "  of which EXTRACTO_CUENTAS_C",
                    mejor([&] { lee(db, sumas); }));
        const double anual = mejor(
            [&] { lee(db, "SELECT * FROM CALCULA_SALDOS(1, 2025, '1/1/2025', '12/31/2025')"); });
        linea("CALCULA_SALDOS, the year", anual, y, "Y", 0.25);
        // This range begins and ends inside a month, where the year's range falls on month
        // boundaries.
        const double medio = mejor(
            [&] { lee(db, "SELECT * FROM CALCULA_SALDOS(1, 2025, '3/15/2025', '6/20/2025')"); });
        linea("CALCULA_SALDOS, 15 March to 20 June", medio, y, "Y", 0.25);

        // Undone inside escribe, so the update and the renumbering below start from the year as
        // loaded.
        const double cierre = escribe(db, "EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2025");
        linea("CIERRA_EJERCICIO", cierre, y, "Y", 1);

        // The baseline for the renumbering: the cost of writing each line of the year once.
        const double update = escribe(db, "UPDATE APUNTE_CONTABLE SET ID_ASIENTO = ASIENTONO "
                                          "WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = 2025");
        std::printf("%-44s %9.3f s\n", "U: one UPDATE of every line's ID_ASIENTO", update);
        const double renumera = escribe(db, "EXECUTE PROCEDURE RENUMERA_ASIENTOS 1, 2025");
        linea("RENUMERA_ASIENTOS", renumera, update, "U", 2);

        if (aplicadas > 0) {
            // The run with the upkeep has to come first, because the change below is committed and
            // stays for the rest of the database's life.
            const double con = aplicaPorProveedor(db, aplicadas);
            {
                // The same without the balance upkeep: SALDO_SUMA emptied for this run.
                db::Transaction tr(db);
                // The parameter list is given in full because ALTER PROCEDURE replaces the header
                // as well as the body, and the callers still pass these arguments.
                db.executeImmediate(
                    tr, "ALTER PROCEDURE SALDO_SUMA (EMPRESAID INTEGER, EJERCICIOID INTEGER, "
                        "CUENTA VARCHAR(10), CANALID INTEGER, CENTROID INTEGER, CLASE SMALLINT, "
                        "FECHA DATE, DEBE DOUBLE PRECISION, HABER DOUBLE PRECISION, N INTEGER) "
                        "AS BEGIN END");
                // The next apply opens its own transaction, so the emptied procedure must be
                // committed before it starts.
                tr.commit();
            }
            const double sin = aplicaPorProveedor(db, aplicadas);
            std::printf("%-44s %9.3f s\n", "P: lines applied through the provider, no upkeep", sin);
            char que[64];
            std::snprintf(que, sizeof que, "%d lines applied with the upkeep", aplicadas);
            linea(que, con, sin, "P", 2);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ledger: %s\n", e.what());
        return 1;
    }
    return 0;
}
