// The ledger in the database: entry numbers, lines tied to their headers, the balances kept
// of the lines, and the procedures (close, reversal, renumbering, extract and balance sums).

#include "server/fb/Database.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace valmo;
using namespace valmo::db;

namespace {

// Several statements below write company 1 and year 2025 straight into their SQL, so a new value
// here must be carried into those strings too.
constexpr int kEmpresa = 1;
constexpr int kAno = 2025;

// Base fixture for the ledger tests. The helpers work through the one transaction tr, so a test
// sees its own uncommitted rows. A test that needs other sessions commits tr first and goes on
// with transactions of its own.
class LibroTest : public ::testing::Test {
protected:
    test::TestDatabase tdb;
    // Declared after tdb because members are destroyed in reverse order: the transaction has to
    // end while its database still exists.
    Transaction tr{tdb.db()};

    // Gives the company an open year and a channel 1. The tests also post to channel 0, which is
    // not added here. Derived fixtures call this before posting entries of their own.
    void SetUp() override {
        execute(tr,
                "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, FECHA_APERTURA, "
                "FECHA_CIERRE, CERRADO) VALUES (?, ?, 1, ?, ?, 'N')",
                {kEmpresa, kAno, DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}});
        execute(tr, "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 1, 'B')");
    }

    Value one(const std::string& sql, const std::vector<Value>& p = {}) {
        return queryValue(tr, sql, p);
    }
    // A new header numbered by the database; returns its number.
    int asiento(int canal, DateTime fecha, std::optional<int> predef = {}) {
        // The -3 is a placeholder that the database replaces with the channel's next number. An
        // absent predef is stored as NULL, which marks an ordinary entry.
        execute(tr,
                "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "FECHA, ID_ASIENTOPREDEF, MODULO) VALUES (?, ?, ?, -3, ?, ?, 'B')",
                {kEmpresa, kAno, canal, fecha, predef ? Value(*predef) : Value()});
        // Reading the maximum finds the new header because a new number is higher than those
        // already in the channel. It relies on no other session adding headers to the same channel
        // meanwhile.
        return int(one("SELECT MAX(ASIENTONO) FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = ? AND "
                       "ID_EJERCICIO = ? AND ID_CANAL = ?",
                       {kEmpresa, kAno, canal})
                       .asInt());
    }
    void linea(int canal, int asiento, int apunte, const std::string& cuenta, int centro,
               double debe, double haber) {
        // The amounts are stored as given, with no check that the entry balances. Tests use this
        // to build entries with one side only, or to add a line to an existing entry under a free
        // line number.
        execute(tr,
                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO, MODULO) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'B')",
                {kEmpresa, kAno, canal, asiento, apunte, cuenta, debe, haber, centro});
    }
    // Two lines: debit on the first account, credit on the second.
    int par(int canal, DateTime fecha, const std::string& d, const std::string& h, int centro,
            double importe, std::optional<int> predef = {}) {
        // Both lines take the same amount and centre, so the entry balances within its channel and
        // within its centre. The close tests count on this when they work out a result per centre.
        int n = asiento(canal, fecha, predef);
        linea(canal, n, 1, d, centro, importe, 0);
        linea(canal, n, 2, h, centro, 0, importe);
        return n;
    }

    using Clave = std::tuple<std::string, int, int>; // account, channel, centre
    using Sumas = std::map<Clave, std::vector<double>>;

    // Runs a query whose first three columns are account, channel and centre, followed by the
    // given number of amounts. The query has to group by those three, since a second row with the
    // same key would replace the first instead of adding to it.
    Sumas lee(const std::string& sql, const std::vector<Value>& p, std::size_t columnas) {
        Sumas r;
        Statement st(tr, sql);
        for (std::size_t i = 0; i < p.size(); ++i)
            st.setParam(i, p[i]);
        st.execute();
        while (st.fetch()) {
            std::vector<double> v;
            bool algo = false;
            // Amounts start at column 3, after the key. A NULL sum is read as zero so that it
            // equals a sum over no matching lines.
            for (std::size_t c = 3; c < 3 + columnas; ++c) {
                v.push_back(st.isNull(c) ? 0.0 : st.value(c).asDouble());
                algo = algo || std::abs(v.back()) > 1e-9;
            }
            // A row with nothing but zeros is left out. One query may return an account with zeros
            // where the other returns no row for it, and the two have to compare as equal.
            if (algo)
                r[{st.value(std::size_t(0)).asString(), int(st.value(1).asInt()),
                   int(st.value(2).asInt())}] = v;
        }
        return r;
    }

    // Equal sizes plus each key of a found in b means both hold the same keys. Both maps must have
    // been read with the same number of columns, as b's amounts are indexed by a's length. A
    // failed ASSERT leaves this helper but not the test that called it.
    static void iguales(const Sumas& a, const Sumas& b, const std::string& que) {
        ASSERT_EQ(a.size(), b.size()) << que;
        for (const auto& [k, v] : a) {
            auto it = b.find(k);
            ASSERT_NE(it, b.end()) << que << " " << std::get<0>(k);
            for (std::size_t i = 0; i < v.size(); ++i)
                EXPECT_NEAR(v[i], it->second[i], 1e-6)
                    << que << " " << std::get<0>(k) << "/" << std::get<1>(k) << "/"
                    << std::get<2>(k) << " column " << i;
        }
    }

    // The balances kept by the triggers agree with the lines.
    void balancesCuadran() {
        // The reference sums come from the lines joined to their headers. The third amount is the
        // number of lines, compared with N in the balance tables. As it is at least 1, an account
        // whose debits and credits are all zero still stays in the map.
        const char* deLineas =
            "SELECT AP.CUENTA_CONTABLE, AP.ID_CANAL, AP.ID_CENTRO, SUM(AP.SALDO_DEBE), "
            "SUM(AP.SALDO_HABER), COUNT(*) FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI "
            "ON ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND "
            "ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = ? "
            "GROUP BY 1, 2, 3";
        const Sumas lineas = lee(deLineas, {kEmpresa}, 3);
        iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, SUM(DEBE), SUM(HABER), SUM(N) "
                    "FROM SALDO_MES WHERE ID_EMPRESA = ? GROUP BY 1, 2, 3",
                    {kEmpresa}, 3),
                lineas, "months");
        iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, SUM(DEBE), SUM(HABER), SUM(N) "
                    "FROM SALDO_DIA WHERE ID_EMPRESA = ? GROUP BY 1, 2, 3",
                    {kEmpresa}, 3),
                lineas, "days");
        // A balance row has to go when its last line goes. The comparisons above cannot show a
        // leftover, because a group of zeros is dropped by lee and an empty row adds nothing to
        // its group's sums.
        EXPECT_EQ(one("SELECT COUNT(*) FROM SALDO_MES WHERE N <= 0").asInt(), 0);
        EXPECT_EQ(one("SELECT COUNT(*) FROM SALDO_DIA WHERE N <= 0").asInt(), 0);
    }

    // Returns the message of a refused statement so that tests can look for part of it. When the
    // statement goes through, its changes stay in tr and the text returned holds none of the
    // expected messages. Tests keep using tr after a refusal.
    std::string errorDe(const std::string& sql, const std::vector<Value>& p = {}) {
        try {
            execute(tr, sql, p);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no error)";
    }
};

// The series has to remember what it has given, beyond what is still stored: after 1 and 2,
// deleting 2 must lead to 3, where a maximum plus one would give 2 again.
TEST_F(LibroTest, EntryNumbersRiseAndAreNeverGivenTwice) {
    EXPECT_EQ(asiento(0, DateTime{kAno, 1, 2}), 1);
    EXPECT_EQ(asiento(0, DateTime{kAno, 1, 2}), 2);
    EXPECT_EQ(asiento(1, DateTime{kAno, 1, 2}), 1); // each channel its own series
    execute(tr, "DELETE FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = 2");
    EXPECT_EQ(asiento(0, DateTime{kAno, 1, 3}), 3);
    // A number given by hand moves the series past it.
    execute(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "FECHA) VALUES (1, 2025, 0, 10, '1/4/2025')");
    // The entry stored by hand as 10 leaves 4 to 9 unused, and the series goes on from the higher
    // number.
    EXPECT_EQ(asiento(0, DateTime{kAno, 1, 4}), 11);
    // SALDO was not given in the insert, so this also checks its default: a NULL would turn the
    // whole concatenation into NULL. Only two characters are compared, so the decimals in the text
    // of the zero do not matter.
    EXPECT_EQ(one("SELECT MODULO || SALDO FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0 AND "
                  "ASIENTONO = 11")
                  .asString()
                  .substr(0, 2),
              "B0");
}

TEST_F(LibroTest, RunsOfNumbersTakenAtOnceNeitherRepeatNorSkip) {
    EXPECT_EQ(asiento(0, DateTime{kAno, 1, 2}), 1);
    // The other sessions can see the year and entry 1 only once they are committed.
    tr.commit();
    // Eight sessions take runs of 1 to 3 numbers and store headers with them, all at once.
    std::vector<std::thread> hilos;
    // One slot per thread, sized before the threads start, so each writes its own element without
    // a lock. The slots are read after the joins.
    std::vector<std::string> errores(8);
    for (int h = 0; h < 8; ++h)
        hilos.emplace_back([&, h] {
            // An exception that left the thread function would end the whole program, so it is
            // kept as text and checked on the main thread.
            try {
                // Each thread opens its own connection, which makes the reservations compete as
                // separate sessions would.
                auto base = Database::attach(tdb.params());
                for (int i = 0; i < 30; ++i) {
                    // The run length varies with thread and round: thread 0 asks for 1, 2, 3, 1
                    // and so on, while thread 1 begins with 2.
                    const int cuantos = 1 + (h + i) % 3;
                    Transaction t(*base);
                    const int primero = int(queryValue(t,
                                                       "SELECT PRIMERO FROM RESERVA_ASIENTOS(?, "
                                                       "?, 0, ?)",
                                                       {kEmpresa, kAno, cuantos})
                                                .asInt());
                    // The numbers are given explicitly here, from the first one reserved. The
                    // headers are stored in the transaction that made the reservation, so run and
                    // headers are committed together and no number is left unused.
                    for (int n = primero; n < primero + cuantos; ++n)
                        execute(t,
                                "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, "
                                "ID_CANAL, ASIENTONO, FECHA, MODULO) VALUES (?, ?, 0, ?, ?, 'B')",
                                {kEmpresa, kAno, n, DateTime{kAno, 2, 1}});
                    t.commit();
                }
            } catch (const std::exception& e) {
                errores[h] = e.what();
            }
        });
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
    // Opened after the joins, so that it sees what the threads committed.
    Transaction t(tdb.db());
    int total = 0;
    for (int h = 0; h < 8; ++h)
        for (int i = 0; i < 30; ++i)
            total += 1 + (h + i) % 3;
    // Thirty rounds hold each run length ten times, so a thread takes 10 * (1 + 2 + 3) = 60
    // numbers and the eight take 480. With entry 1 that is 481. A distinct count equal to the
    // maximum means there are no gaps, and a total of 481 means no run was lost.
    EXPECT_EQ(queryValue(t, "SELECT COUNT(DISTINCT ASIENTONO) || '/' || MAX(ASIENTONO) FROM "
                            "ASIENTO_CONTABLE WHERE ID_CANAL = 0")
                  .asString(),
              std::to_string(total + 1) + "/" + std::to_string(total + 1));
    // A channel without entries starts at 1; a run of nothing is refused.
    EXPECT_EQ(queryValue(t, "SELECT PRIMERO FROM RESERVA_ASIENTOS(1, 2025, 1, 4)").asInt(), 1);
    // A call that raised no error would give a text without the message, and the check would fail.
    // The query runs in t because tr was committed above.
    EXPECT_NE(std::string([&] {
                  try {
                      queryValue(t, "SELECT PRIMERO FROM RESERVA_ASIENTOS(1, 2025, 1, 0)");
                  } catch (const Error& e) {
                      return std::string(e.what());
                  }
                  return std::string();
              }())
                  .find("mayor que cero"),
              std::string::npos);
}

TEST_F(LibroTest, LinesBelongToTheirHeader) {
    int n = par(0, DateTime{kAno, 2, 1}, "5700000000", "4300000000", 0, 100);
    execute(tr, "UPDATE ASIENTO_CONTABLE SET ID_ASIENTO = 7 WHERE ASIENTONO = ?", {n});
    EXPECT_EQ(
        one("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ASIENTONO = ? AND ID_ASIENTO = 7", {n})
            .asInt(),
        2);
    linea(0, n, 3, "6000000000", 0, 1, 0);
    EXPECT_EQ(
        one("SELECT ID_ASIENTO FROM APUNTE_CONTABLE WHERE ASIENTONO = ? AND APUNTENO = 3", {n})
            .asInt(),
        7);
    // No header, no line; a header keeps its key.
    EXPECT_NE(errorDe("INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                      "ASIENTONO, APUNTENO) VALUES (1, 2025, 0, 99, 1)")
                  .find("No existe el asiento 99"),
              std::string::npos);
    EXPECT_NE(errorDe("UPDATE ASIENTO_CONTABLE SET ASIENTONO = 50 WHERE ASIENTONO = ?", {n})
                  .find("No se puede cambiar"),
              std::string::npos);

    // Deleting the header deletes its lines and frees the year's references.
    execute(tr,
            "INSERT INTO EJERCICIO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
            "ASIENTO_APERTURA, ASIENTO_CIERRE) VALUES (1, 2025, 0, ?, 40)",
            {n});
    // The year's row names this entry as its opening and an unrelated 40 as its closing. Deleting
    // the header must clear the first reference and leave the second as it was.
    execute(tr, "DELETE FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = ?", {n});
    EXPECT_EQ(one("SELECT COUNT(*) FROM APUNTE_CONTABLE").asInt(), 0);
    EXPECT_EQ(queryRow(tr, "SELECT ASIENTO_APERTURA, ASIENTO_CIERRE FROM EJERCICIO_CONTABLE "
                           "WHERE ID_EJERCICIO = 2025 AND ID_CANAL = 0"),
              (std::vector<Value>{Value(), 40}));
    balancesCuadran();
}

// Each step changes one thing that decides where a line is counted or how much it adds, and the
// balances are compared after each. The steps build on one another, so their order matters: the
// line moved to entry a lands on the date the header step gave it.
TEST_F(LibroTest, BalancesFollowEveryChangeOfLinesAndHeaders) {
    int a = par(0, DateTime{kAno, 1, 31}, "5700000000", "4300000000", 0, 100);
    int b = par(0, DateTime{kAno, 2, 1}, "6000000000", "5700000000", 1, 40.25);
    int c = par(1, DateTime{kAno, 3, 15}, "4300000000", "7000000000", 0, 12.5);
    balancesCuadran();
    // One change to make and the label shown when the comparison after it fails.
    struct Paso {
        const char* que;
        std::string sql;
    };
    // The first step leaves entry a with 90 against 100, so the balances have to follow the lines
    // even when an entry does not balance. The move to another entry takes b's credit of 40.25
    // from 1 February to 31 December, because a line is dated by its header.
    const Paso pasos[] = {
        {"amount", "UPDATE APUNTE_CONTABLE SET SALDO_DEBE = 90 WHERE ID_CANAL = 0 AND "
                   "ASIENTONO = " +
                       std::to_string(a) + " AND APUNTENO = 1"},
        {"account and centre", "UPDATE APUNTE_CONTABLE SET CUENTA_CONTABLE = '6290000000', "
                               "ID_CENTRO = 2 WHERE ID_CANAL = 0 AND ASIENTONO = " +
                                   std::to_string(b) + " AND APUNTENO = 1"},
        {"header date", "UPDATE ASIENTO_CONTABLE SET FECHA = '12/31/2025' WHERE ID_CANAL = 0 "
                        "AND ASIENTONO = " +
                            std::to_string(a)},
        {"header kind", "UPDATE ASIENTO_CONTABLE SET ID_ASIENTOPREDEF = 1 WHERE ID_CANAL = 1 "
                        "AND ASIENTONO = " +
                            std::to_string(c)},
        {"line to another entry", "UPDATE APUNTE_CONTABLE SET ASIENTONO = " + std::to_string(a) +
                                      ", APUNTENO = 9 WHERE ID_CANAL = 0 AND ASIENTONO = " +
                                      std::to_string(b) + " AND APUNTENO = 2"},
        {"line deleted", "DELETE FROM APUNTE_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = " +
                             std::to_string(a) + " AND APUNTENO = 2"},
        {"header deleted",
         "DELETE FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = " + std::to_string(b)},
    };
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.que);
        execute(tr, p.sql);
        balancesCuadran();
    }
    // Entry c was turned into kind 1 by the header kind step, and its balance row has to carry
    // that kind in CLASE.
    EXPECT_EQ(one("SELECT CLASE FROM SALDO_MES WHERE ID_CANAL = 1 AND CUENTA_CONTABLE = "
                  "'7000000000'")
                  .asInt(),
              1);
    // MES holds year and month as one number, 2025 * 100 + 12. Entry a began in January and was
    // moved to 31 December, and b's line on this account went with it.
    EXPECT_EQ(one("SELECT MES FROM SALDO_DIA WHERE ID_CANAL = 0 AND CUENTA_CONTABLE = "
                  "'5700000000'")
                  .asInt(),
              202512);
}

// Two saves each holding the balance row the other needs: the retries that wait for a
// balance row do not wait for ever; each save is refused with a message, and a later
// save of the same lines goes through.
TEST_F(LibroTest, TwoSavesWaitingForEachOthersBalanceEndWithAMessage) {
    // Both entries share date, channel and centre, so lines on the same account meet in the same
    // balance rows. The commit below makes them visible to both sessions.
    const int a = par(0, DateTime{kAno, 5, 5}, "5700000000", "4300000000", 0, 10);
    const int b = par(0, DateTime{kAno, 5, 5}, "5720000001", "4300000000", 0, 10);
    tr.commit();
    auto uno = Database::attach(tdb.params()), dos = Database::attach(tdb.params());
    // A second of lock wait: each wait ends and is retried until the bound.
    const TxOptions espera{false, Isolation::ReadCommitted, 1};
    Transaction t1(*uno, espera), t2(*dos, espera);
    // Hides the fixture's linea, which writes through tr. Here each line must go through the
    // transaction it is given.
    auto linea = [](Transaction& t, int asiento, int apunte, const char* cuenta) {
        execute(t,
                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO, MODULO) "
                "VALUES (1, 2025, 0, ?, ?, ?, 1, 0, 0, 'B')",
                {asiento, apunte, cuenta});
    };
    // Both first lines are stored before any thread starts. Each transaction then already holds
    // one account's balance, and the crossed wait does not depend on how the threads are timed.
    linea(t1, a, 3, "5700000000");
    linea(t2, b, 3, "5720000001");
    std::string e1, e2;
    const auto desde = std::chrono::steady_clock::now();
    // Session one now asks for the account that session two holds, and the thread below does the
    // reverse. Each thread uses its own connection and writes its own string, read only after the
    // joins.
    std::thread h1([&] {
        try {
            linea(t1, a, 4, "5720000001");
        } catch (const Error& e) {
            e1 = e.what();
        }
    });
    std::thread h2([&] {
        try {
            linea(t2, b, 4, "5700000000");
        } catch (const Error& e) {
            e2 = e.what();
        }
    });
    h1.join();
    h2.join();
    // The clock starts before the threads, so the limit covers both waits with their retries.
    EXPECT_LT(std::chrono::steady_clock::now() - desde, std::chrono::seconds(90));
    // At least the first to give up is told why; the other may then have gone on.
    EXPECT_TRUE(e1.find("están bloqueados por otra sesión") != std::string::npos ||
                e2.find("están bloqueados por otra sesión") != std::string::npos)
        << e1 << " | " << e2;
    t1.rollback();
    t2.rollback();
    Transaction t3(*uno);
    linea(t3, a, 3, "5720000001");
    t3.commit();
}

// An account with lines cannot be deleted by itself, but that rule must not stop the deletion of
// the whole company, which takes the lines with it.
TEST_F(LibroTest, AnAccountWithLinesStaysInTheChartUntilItsCompanyGoes) {
    par(0, DateTime{kAno, 5, 5}, "5700000000", "4300000000", 0, 10);
    EXPECT_NE(errorDe("DELETE FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = '4300000000'")
                  .find("La cuenta 4300000000 tiene apuntes contables"),
              std::string::npos);
    // An account without lines goes.
    execute(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE) VALUES (1, '6299999999')");
    // The count of deleted rows tells a real deletion from a statement that matched nothing.
    EXPECT_EQ(execute(tr, "DELETE FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = "
                          "'6299999999'"),
              1);

    // The rows from here on give the deletion of the company something to clear in each table. The
    // -3 becomes 1, the first number of its series, which is why the detail rows name conciliation
    // 1 and element 1.
    execute(tr, "INSERT INTO CONCILIACION_C (ID_EMPRESA, ID_CONCILIACION) VALUES (1, -3)");
    execute(tr, "INSERT INTO CONCILIACION_L (ID_EMPRESA, ID_CONCILIACION, ID_LINEA) "
                "VALUES (1, 1, 1)");
    execute(tr, "INSERT INTO AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, ID_ELEMENTO) "
                "VALUES (1, '2130000000', -3)");
    execute(tr, "INSERT INTO CONCEPTOS_AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, ID_ELEMENTO, "
                "CUOTA) VALUES (1, '2130000000', 1, '1/1/2025')");
    // This test puts nothing into CASH_FLOW itself, so it first makes sure there are rows;
    // otherwise the zero count after the deletion would prove nothing.
    EXPECT_GT(one("SELECT COUNT(*) FROM CASH_FLOW WHERE ID_EMPRESA = 1").asInt(), 0);
    execute(tr, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, IMPORTE) VALUES (1, 5)");
    execute(tr, "INSERT INTO CARTERA_PROVEEDOR (ID_EMPRESA, IMPORTE) VALUES (1, 5)");
    execute(tr, "INSERT INTO IVA_SOPORTADO_DIFERIDO (ID_EMPRESA, SALDO_DEBE) VALUES (1, 5)");
    execute(tr, "DELETE FROM EMPRESA WHERE ID_EMPRESA = 1");
    // The tables are counted without a company filter, which works because no other company has
    // rows in them in this test.
    for (const char* t :
         {"ASIENTO_CONTABLE", "APUNTE_CONTABLE", "SALDO_MES", "SALDO_DIA", "CONTADOR_ASIENTO",
          "CONCILIACION_C", "CONCILIACION_L", "AMORTIZACION", "CONCEPTOS_AMORTIZACION", "CASH_FLOW",
          "PREVISION_COMERCIAL", "CARTERA_CLIENTE", "CARTERA_PROVEEDOR", "IVA_SOPORTADO_DIFERIDO"})
        EXPECT_EQ(one(std::string("SELECT COUNT(*) FROM ") + t).asInt(), 0) << t;
}

// A key of -3 asks for the next number, and how far each series reaches differs: amortization
// elements are numbered within an account, conciliations here within the company.
TEST_F(LibroTest, PlaceholderKeysOfTheOtherLedgerTables) {
    execute(tr, "INSERT INTO ASIENTO_PREDEFINIDO (ID_ASIENTO, DESCRIPCION) VALUES (-3, 'Nueva')");
    EXPECT_EQ(one("SELECT MAX(ID_ASIENTO) FROM ASIENTO_PREDEFINIDO").asInt(), 5);
    // The kinds used through these tests: 1 is the opening entry, 2 the closing and 4 the profit
    // and loss. The new one above therefore gets 5. The inner query is ordered so that LIST joins
    // the codes in that order.
    EXPECT_EQ(one("SELECT LIST(COD_TIPOASIENTO) FROM (SELECT COD_TIPOASIENTO FROM "
                  "ASIENTO_PREDEFINIDO WHERE ID_ASIENTO <= 4 ORDER BY ID_ASIENTO)")
                  .asString(),
              "Ape,Cie,VEx,PyG");
    for (const char* cuenta : {"2130000000", "2130000000", "2150000000"})
        execute(tr,
                "INSERT INTO AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, ID_ELEMENTO) "
                "VALUES (1, ?, -3)",
                {cuenta});
    // The two elements of 2130000000 get 1 and 2, and 2150000000 starts again at 1.
    EXPECT_EQ(one("SELECT LIST(ID_ELEMENTO) FROM (SELECT ID_ELEMENTO FROM AMORTIZACION ORDER "
                  "BY CUENTA_CONTABLE, ID_ELEMENTO)")
                  .asString(),
              "1,2,1");
    execute(tr, "INSERT INTO CONCILIACION_C (ID_EMPRESA, ID_CONCILIACION) VALUES (1, -3)");
    execute(tr, "INSERT INTO CONCILIACION_C (ID_EMPRESA, ID_CONCILIACION) VALUES (1, -3)");
    EXPECT_EQ(one("SELECT MAX(ID_CONCILIACION) FROM CONCILIACION_C").asInt(), 2);
    // A new company gets the layouts.
    execute(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'Otra')");
    // Company 1 already exists, so the new one becomes company 2. It must have as many rows as the
    // template holds.
    EXPECT_EQ(one("SELECT COUNT(*) FROM PREVISION_COMERCIAL WHERE ID_EMPRESA = 2").asInt(),
              one("SELECT COUNT(*) FROM PREVISION_COMERCIAL_PLANTILLA").asInt());
    EXPECT_EQ(one("SELECT F_MONTH(CAST('7/15/2025' AS DATE)) FROM RDB$DATABASE").asInt(), 7);
}

// Compares the two functions with each other and does not fix which way a half goes. The values
// are halves at two decimals and at none, negatives, an amount just under half a cent, and a large
// one where a double is less exact.
TEST_F(LibroTest, TheCloseRoundsAsTheFunctionLibraryDoes) {
    for (int moneda : {0, 1})
        for (double v : {0.125, 0.135, 2.5, 3.5, -2.5, -0.125, 1234.565, 0.0049, 1e7 + 0.005})
            EXPECT_EQ(one("SELECT REDONDEA_MONEDA(?, ?) FROM RDB$DATABASE", {moneda, v}),
                      one("SELECT TRATA_MONEDA(?, ?) FROM RDB$DATABASE", {moneda, v}))
                << moneda << " " << v;
}

// ---------------------------------------------------------------- procedures

// The small year of the close: two channels, two centres, an opening entry that is not the
// first by number, and entries numbered out of date order.
class CierreTest : public LibroTest {
protected:
    // In channel 0 the numbers come out as feb 1, apertura 2, ene 3 and mar 4. Channel 1 has its
    // own series, so b1 is 1.
    int feb, apertura, ene, mar, b1;
    // The order of these calls decides the numbers the tests expect. Centre 0 ends with 1000 - 300
    // = 700 on 5700000000 and centre 1 with 500, the amounts the closing entry has to cancel.
    void SetUp() override {
        LibroTest::SetUp();
        feb = par(0, DateTime{kAno, 2, 10}, "5700000000", "7000000000", 1, 500);
        apertura = par(0, DateTime{kAno, 1, 1}, "5700000000", "1000000000", 0, 1000, 1);
        ene = par(0, DateTime{kAno, 1, 15}, "6000000000", "5700000000", 0, 300);
        mar = par(0, DateTime{kAno, 3, 31}, "6290000000", "4000000000", 1, 100);
        b1 = par(1, DateTime{kAno, 6, 30}, "4300000000", "7050000000", 0, 200);
        // Only channel 0 gets a row for its year here. The close test expects to find one for
        // channel 1 as well, with its two new entries.
        execute(tr,
                "INSERT INTO EJERCICIO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                "ASIENTO_APERTURA) VALUES (1, 2025, 0, ?)",
                {apertura});
    }
    void cierra() { execute(tr, "EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2025"); }
    // An entry's lines as "account centre D|H amount" in line order.
    std::string lineas(int canal, int asiento) {
        // Ordered by line number, so a comparison checks the order of the lines as well as their
        // content.
        Statement st(tr, "SELECT CUENTA_CONTABLE, ID_CENTRO, SALDO_DEBE, SALDO_HABER FROM "
                         "APUNTE_CONTABLE WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = 2025 AND "
                         "ID_CANAL = ? AND ASIENTONO = ? ORDER BY APUNTENO");
        st.setParam(std::size_t(0), Value(canal));
        st.setParam(std::size_t(1), Value(asiento));
        st.execute();
        std::string r;
        while (st.fetch()) {
            double d = st.value(2).asDouble(), h = st.value(3).asDouble();
            // A line with a debit is shown as D, any other as H. Amounts are rounded to whole
            // units, so this suits only entries with whole amounts, as those of this fixture are.
            r += st.value(std::size_t(0)).asString() + " " + std::to_string(st.value(1).asInt()) +
                 (d != 0 ? " D " : " H ") + std::to_string(int(std::lround(d != 0 ? d : h))) + "; ";
        }
        return r;
    }
    // The values come in the order of the select list, so a test can compare the whole header with
    // one vector.
    std::vector<Value> cabecera(int canal, int asiento) {
        return queryRow(tr,
                        "SELECT ID_ASIENTOPREDEF, FECHA, MODULO, ACTIVO, SALDO FROM "
                        "ASIENTO_CONTABLE WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = 2025 AND "
                        "ID_CANAL = ? AND ASIENTONO = ?",
                        {canal, asiento});
    }
};

TEST_F(CierreTest, CloseWritesProfitAndLossAndClosingEntriesPerChannel) {
    cierra();
    EXPECT_EQ(one("SELECT CERRADO FROM EJERCICIO WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = 2025")
                  .asString(),
              "S");
    // Channel 0: entries 1-4 are the year's, 5 the profit and loss, 6 the closing.
    EXPECT_EQ(queryRow(tr, "SELECT ASIENTO_APERTURA, ASIENTO_PYG, ASIENTO_CIERRE FROM "
                           "EJERCICIO_CONTABLE WHERE ID_EJERCICIO = 2025 AND ID_CANAL = 0"),
              (std::vector<Value>{apertura, 5, 6}));
    const DateTime fin{kAno, 12, 31};
    // Both entries of the close are dated on the last day of the year. The kind tells them apart:
    // 4 for profit and loss, 2 for closing.
    EXPECT_EQ(cabecera(0, 5), (std::vector<Value>{4, fin, "B", "N", 0.0}));
    EXPECT_EQ(cabecera(0, 6), (std::vector<Value>{2, fin, "B", "N", 0.0}));
    // Each result account is cancelled in its own centre and the difference goes to 1290000000.
    // Centre 0 has a cost of 300, a loss on the debit side; centre 1 has income of 500 less 100 of
    // cost, a profit of 400 on the credit side.
    EXPECT_EQ(lineas(0, 5), "6000000000 0 H 300; 6290000000 1 H 100; 7000000000 1 D 500; "
                            "1290000000 0 D 300; 1290000000 1 H 400; ");
    // The closing entry reverses what is left after profit and loss, including the 1290000000
    // lines just written, so those have to be stored first. Centre 0 balances as 1000 = 300 + 700,
    // centre 1 as 400 + 100 = 500.
    EXPECT_EQ(lineas(0, 6), "1000000000 0 D 1000; 1290000000 0 H 300; 5700000000 0 H 700; "
                            "1290000000 1 D 400; 4000000000 1 D 100; 5700000000 1 H 500; ");
    // Channel 1: its own series.
    EXPECT_EQ(queryRow(tr, "SELECT ASIENTO_PYG, ASIENTO_CIERRE FROM EJERCICIO_CONTABLE "
                           "WHERE ID_EJERCICIO = 2025 AND ID_CANAL = 1"),
              (std::vector<Value>{2, 3}));
    EXPECT_EQ(lineas(1, 2), "7050000000 0 D 200; 1290000000 0 H 200; ");
    EXPECT_EQ(lineas(1, 3), "1290000000 0 D 200; 4300000000 0 H 200; ");
    // Every account is left at zero.
    EXPECT_EQ(one("SELECT COUNT(*) FROM (SELECT CUENTA_CONTABLE FROM SALDO_MES WHERE "
                  "ID_EJERCICIO = 2025 GROUP BY ID_CANAL, ID_CENTRO, CUENTA_CONTABLE HAVING "
                  "ABS(SUM(DEBE) - SUM(HABER)) > 0.001)")
                  .asInt(),
              0);
    balancesCuadran();

    // The second close is refused and changes nothing.
    EXPECT_NE(errorDe("EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2025")
                  .find("El Ejercicio está ya "
                        "cerrado."),
              std::string::npos);
    // Five entries from the fixture plus two for each of the two channels. A second close that
    // wrote something before being refused would raise the count.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 9);
}

TEST_F(CierreTest, ReversalDeletesExactlyTheCloseAndAnotherCloseTakesNewNumbers) {
    EXPECT_NE(errorDe("EXECUTE PROCEDURE RETROCEDE_CIERRE 1, 2025")
                  .find("El Ejercicio no está "
                        "cerrado."),
              std::string::npos);
    // Takes the sums as one text before the close. The same query after the reversal has to give
    // the same text, so any line left behind or lost in these columns would show.
    const Value antes = one("SELECT LIST(CUENTA_CONTABLE || DEBE_P || HABER_A) FROM "
                            "CALCULA_SALDOS(1, 2025, '1/1/2025', '12/31/2025')");
    cierra();
    execute(tr, "EXECUTE PROCEDURE RETROCEDE_CIERRE 1, 2025");
    EXPECT_EQ(one("SELECT CERRADO FROM EJERCICIO WHERE ID_EJERCICIO = 2025").asString(), "N");
    EXPECT_EQ(one("SELECT LIST(ASIENTONO) FROM (SELECT ASIENTONO FROM ASIENTO_CONTABLE WHERE "
                  "ID_CANAL = 0 ORDER BY 1)")
                  .asString(),
              "1,2,3,4");
    // The opening reference was there before the close and has to survive; the two that the close
    // wrote become NULL.
    EXPECT_EQ(queryRow(tr, "SELECT ASIENTO_APERTURA, ASIENTO_PYG, ASIENTO_CIERRE FROM "
                           "EJERCICIO_CONTABLE WHERE ID_EJERCICIO = 2025 AND ID_CANAL = 0"),
              (std::vector<Value>{apertura, Value(), Value()}));
    EXPECT_EQ(one("SELECT LIST(CUENTA_CONTABLE || DEBE_P || HABER_A) FROM "
                  "CALCULA_SALDOS(1, 2025, '1/1/2025', '12/31/2025')"),
              antes);
    balancesCuadran();
    cierra();
    // Numbers 5 and 6 went to the close that was undone and are not given again, so the second
    // close takes 7 and 8.
    EXPECT_EQ(queryRow(tr, "SELECT ASIENTO_PYG, ASIENTO_CIERRE FROM EJERCICIO_CONTABLE "
                           "WHERE ID_EJERCICIO = 2025 AND ID_CANAL = 0"),
              (std::vector<Value>{7, 8}));
}

// Two separate reasons to refuse a close. The first is put right before the second is set up, so
// that each message can come only from its own cause.
TEST_F(CierreTest, AnUnbalancedChannelOrAnEarlierClosingEntryStopsTheClose) {
    int n = asiento(1, DateTime{kAno, 7, 1});
    linea(1, n, 1, "4300000000", 0, 25.5, 0);
    std::string e = errorDe("EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2025");
    EXPECT_NE(e.find("El Canal 1 no está cuadrado"), std::string::npos) << e;
    EXPECT_NE(e.find("25.5"), std::string::npos) << e;
    EXPECT_EQ(one("SELECT CERRADO FROM EJERCICIO WHERE ID_EJERCICIO = 2025").asString(), "N");
    // The fixture's five headers and the one added here. The refusal must leave no entry of the
    // close behind, not even for channel 0, which does balance.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 6);

    // The missing credit brings channel 1 back into balance, so the next refusal has to come from
    // the closing reference.
    linea(1, n, 2, "5700000000", 0, 0, 25.5);
    // Entry ene is an ordinary one of January. The reference in the year's row is enough to stop
    // the close, whatever entry it names.
    execute(tr, "UPDATE EJERCICIO_CONTABLE SET ASIENTO_CIERRE = ? WHERE ID_CANAL = 0", {ene});
    e = errorDe("EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2025");
    EXPECT_NE(
        e.find("Ya existe un Asiento de Cierre en este Canal: Asiento Nº " + std::to_string(ene)),
        std::string::npos)
        << e;
}

TEST_F(CierreTest, RenumberingPutsOpeningFirstThenDateThenTheClose) {
    cierra();
    execute(tr, "EXECUTE PROCEDURE RENUMERA_ASIENTOS 1, 2025");
    // Lists the entry numbers in the order of ID_ASIENTO, the number that renumbering assigns.
    // ASIENTONO itself stays as it was.
    auto orden = [&](int canal) {
        return one("SELECT LIST(ASIENTONO) FROM (SELECT ASIENTONO FROM ASIENTO_CONTABLE "
                   "WHERE ID_EJERCICIO = 2025 AND ID_CANAL = ? ORDER BY ID_ASIENTO)",
                   {canal})
            .asString();
    };
    // Gives 2,3,1,4,5,6: the opening entry, then 15 January, 10 February and 31 March, and last
    // the profit and loss and the closing. Order by number alone would have put the February entry
    // first.
    EXPECT_EQ(orden(0), std::to_string(apertura) + "," + std::to_string(ene) + "," +
                            std::to_string(feb) + "," + std::to_string(mar) + ",5,6");
    EXPECT_EQ(one("SELECT LIST(ID_ASIENTO) FROM (SELECT ID_ASIENTO FROM ASIENTO_CONTABLE "
                  "WHERE ID_CANAL = 0 ORDER BY ID_ASIENTO)")
                  .asString(),
              "1,2,3,4,5,6");
    EXPECT_EQ(orden(1), std::to_string(b1) + ",2,3");
    // Every line carries its header's number.
    EXPECT_EQ(one("SELECT COUNT(*) FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON "
                  "ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND "
                  "ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO WHERE "
                  "AP.ID_ASIENTO IS DISTINCT FROM ASI.ID_ASIENTO")
                  .asInt(),
              0);
    // The year is still closed at this point, and the procedure is expected to remove the entry's
    // lines all the same.
    execute(tr, "EXECUTE PROCEDURE ELIMINAASIENTO 1, 2025, 0, ?", {feb});
    EXPECT_EQ(
        one("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = ?", {feb})
            .asInt(),
        0);
}

// Extract and trial-balance sums against sums taken straight from the lines, over ranges
// that start and end inside months, at month ends and across the opening entry.
class SumasTest : public LibroTest {
protected:
    void SetUp() override {
        LibroTest::SetUp();
        const char* cuentas[] = {"4300000001", "5700000000", "6000000000", "7000000000"};
        par(0, DateTime{kAno, 1, 1}, "5700000000", "1000000000", 0, 5000, 1);
        // An opening entry dated inside some of the ranges. It has to count as an initial balance
        // by its kind, even where its date falls within the period or after it.
        par(1, DateTime{kAno, 3, 10}, "4300000001", "1000000000", 1, 700, 1); // dated late
        // A fixed seed makes the entries the same on each run, so a failure can be repeated. The
        // unsigned product wraps around by definition, which the generator relies on.
        unsigned x = 12345;
        for (int i = 0; i < 80; ++i) {
            x = x * 1103515245u + 12345u;
            // Days stop at 28 so that they exist in any month. Every seventh entry goes to the
            // month's last day instead, to have lines on the edges where month sums and day sums
            // meet.
            const int mes = 1 + int((x >> 8) % 12), dia = 1 + int((x >> 16) % 28);
            const int d = int((x >> 4) % 4), h = int((x >> 12) % 4);
            const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            // When both picks fall on the same account the credit moves to the next one, with 3
            // going round to 0, so an entry does not debit and credit the same account. Entry 40
            // gets kind 4, which must still count as an ordinary movement: only kinds 1 and 2 are
            // set apart.
            par(int(x % 2), DateTime{kAno, mes, i % 7 == 0 ? dias[mes - 1] : dia}, cuentas[d],
                cuentas[h == d ? (h + 1) % 4 : h], int((x >> 20) % 3), 10.0 + (x % 1000) / 10.0,
                i == 40 ? std::optional<int>(4) : std::nullopt);
        }
        par(0, DateTime{kAno, 12, 31}, "1000000000", "5700000000", 0, 77, 2);
    }

    // Source of the reference sums, shared by both comparisons. It already contains the WHERE and
    // ends in a space, so a further condition or the GROUP BY can follow directly.
    const std::string juntas =
        " FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = AP.ID_EMPRESA "
        "AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = AP.ID_CANAL AND "
        "ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = 1 AND AP.ID_EJERCICIO = 2025 ";
};

TEST_F(SumasTest, ExtractAndBalanceSumsAgreeWithTheLines) {
    // Whole months, parts of one month, two days across a month end and single days at both ends
    // of the year, so that the procedures have to combine full months with loose days in different
    // ways.
    const std::pair<DateTime, DateTime> rangos[] = {
        {{kAno, 1, 1}, {kAno, 12, 31}},  {{kAno, 3, 1}, {kAno, 3, 31}},
        {{kAno, 2, 15}, {kAno, 4, 10}},  {{kAno, 3, 5}, {kAno, 3, 20}},
        {{kAno, 1, 31}, {kAno, 2, 1}},   {{kAno, 6, 1}, {kAno, 9, 17}},
        {{kAno, 5, 12}, {kAno, 12, 31}}, {{kAno, 12, 31}, {kAno, 12, 31}},
        {{kAno, 3, 1}, {kAno, 3, 15}},   {{kAno, 2, 10}, {kAno, 2, 28}},
        {{kAno, 1, 1}, {kAno, 1, 1}},
    };
    // The extract's account ranges: a few groups, and every account (the ledger mode).
    const std::pair<std::string, std::string> rangosCuentas[] = {{"4", "7"}, {"0", "9"}};
    // The group limits are widened to ten digits in the reference query: 4 to 7 becomes 4000000000
    // to 7999999999, which leaves out 1000000000. The range 0 to 9 takes that account in.
    for (const auto& cuentas : rangosCuentas)
        for (const auto& [desde, hasta] : rangos) {
            SCOPED_TRACE(cuentas.first + "-" + cuentas.second + ", " + std::to_string(desde.month) +
                         "/" + std::to_string(desde.day) + " - " + std::to_string(hasta.month) +
                         "/" + std::to_string(hasta.day));
            const std::vector<Value> fechas{desde, hasta};
            // Initial: opening entry or before the first date; period: the rest in the dates.
            const std::string inicial = "(ASI.ID_ASIENTOPREDEF = 1 OR ASI.FECHA < ?)";
            // IS DISTINCT FROM keeps the ordinary entries, whose kind is NULL; a plain <> 1 would
            // drop them. The closing entry, kind 2, counts as period here, unlike in the balance
            // sums below.
            const std::string periodo =
                "(ASI.ID_ASIENTOPREDEF IS DISTINCT FROM 1 AND ASI.FECHA BETWEEN ? AND ?)";
            // The parameters follow the question marks in the text: the first date once for each
            // of the two initial sums, both dates for each of the two period sums, then the
            // account limits. A change to the conditions has to be carried into that list.
            iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, TOTAL_INICIALD, "
                        "TOTAL_INICIALH, TOTAL_PERIODOD, TOTAL_PERIODOH FROM "
                        "EXTRACTO_CUENTAS_C(1, 2025, ?, ?, ?, ?)",
                        {cuentas.first, cuentas.second, desde, hasta}, 4),
                    lee("SELECT AP.CUENTA_CONTABLE, AP.ID_CANAL, AP.ID_CENTRO, SUM(IIF(" + inicial +
                            ", SALDO_DEBE, 0)), SUM(IIF(" + inicial +
                            ", SALDO_HABER, 0)), SUM(IIF(" + periodo +
                            ", SALDO_DEBE, 0)), SUM(IIF(" + periodo + ", SALDO_HABER, 0))" +
                            juntas + "AND AP.CUENTA_CONTABLE BETWEEN ? AND ? GROUP BY 1, 2, 3",
                        {desde, desde, desde, hasta, desde, hasta,
                         cuentas.first + std::string(9, '0'), cuentas.second + std::string(9, '9')},
                        4),
                    "extract");
            // Period and accumulated leave out the opening and closing entries.
            const std::string corriente = "(ASI.ID_ASIENTOPREDEF IS NULL OR ASI.ID_ASIENTOPREDEF "
                                          "NOT IN (1, 2))";
            // The test for NULL has to be written out, because NOT IN gives NULL for an entry
            // without a kind and would leave it out of the sums.
            const std::string enPeriodo = "(" + corriente + " AND ASI.FECHA BETWEEN ? AND ?)";
            // Runs from the start of the year to the last date, whatever the first date is. For 5
            // to 20 March it therefore includes January and February.
            const std::string acumulado = "(" + corriente + " AND ASI.FECHA <= ?)";
            // The opening and closing columns have no date condition: the closing entry of 31
            // December shows up even when the range is 1 January alone. The dates in the reference
            // list serve just the period sums, two each, and the accumulated sums, one each.
            iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, DEBE_I, HABER_I, DEBE_P, "
                        "HABER_P, DEBE_A, HABER_A, DEBE_C, HABER_C FROM CALCULA_SALDOS(1, 2025, ?, "
                        "?)",
                        fechas, 8),
                    lee("SELECT AP.CUENTA_CONTABLE, AP.ID_CANAL, AP.ID_CENTRO, "
                        "SUM(IIF(ASI.ID_ASIENTOPREDEF = 1, SALDO_DEBE, 0)), "
                        "SUM(IIF(ASI.ID_ASIENTOPREDEF = 1, SALDO_HABER, 0)), SUM(IIF(" +
                            enPeriodo + ", SALDO_DEBE, 0)), SUM(IIF(" + enPeriodo +
                            ", SALDO_HABER, 0)), SUM(IIF(" + acumulado +
                            ", SALDO_DEBE, 0)), SUM(IIF(" + acumulado +
                            ", SALDO_HABER, 0)), "
                            "SUM(IIF(ASI.ID_ASIENTOPREDEF = 2, SALDO_DEBE, 0)), "
                            "SUM(IIF(ASI.ID_ASIENTOPREDEF = 2, SALDO_HABER, 0))" +
                            juntas + "GROUP BY 1, 2, 3",
                        {desde, hasta, desde, hasta, hasta, hasta}, 8),
                    "balance");
        }
}

} // namespace
