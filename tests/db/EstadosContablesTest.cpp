// The statement procedures (trial balances and annual accounts) against sums taken straight
// from the lines, over a table of date ranges, before and after the year-end close.

#include "server/fb/Database.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace valmo;
using namespace valmo::db;

namespace {

// The SQL texts below also spell out 2023 and 2024, so changing these constants alone would part
// the data from the queries.
constexpr int kAno = 2024; // a leap year
constexpr int kAnterior = 2023;

using Clave = std::tuple<std::string, int, int>; // account (or nature/line), channel, centre
using Sumas = std::map<Clave, std::vector<double>>;

// Posts a small ledger for two companies inside one transaction, then lets tests compare two
// readings of it: lee() turns a query into amounts keyed by account, channel and centre, and
// iguales() compares a procedure's map with the one summed from the lines.
class EstadosTest : public ::testing::Test {
protected:
    test::TestDatabase tdb;
    // Declared after tdb because it is built from it; members are destroyed in reverse order, so
    // the transaction ends before the database object goes.
    Transaction tr{tdb.db()};
    int otra = 0;

    void SetUp() override {
        // The row goes in with id -3, but the fixture counts on the stored id being the highest in
        // the table and reads it back.
        execute(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'Otra')");
        otra = int(queryValue(tr, "SELECT MAX(ID_EMPRESA) FROM EMPRESA").asInt());
        for (int empresa : {1, otra}) {
            // MATCHING on the key updates a year that already exists and inserts one that doesn't,
            // so either way both years start open with full calendar dates.
            for (int ano : {kAnterior, kAno})
                execute(tr,
                        "UPDATE OR INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, "
                        "FECHA_APERTURA, FECHA_CIERRE, CERRADO) VALUES (?, ?, 1, ?, ?, 'N') "
                        "MATCHING (ID_EMPRESA, ID_EJERCICIO)",
                        {empresa, ano, DateTime{ano, 1, 1}, DateTime{ano, 12, 31}});
            // ano() posts to channels 0 and 1; only channel 1 is added here.
            execute(tr,
                    "UPDATE OR INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) "
                    "VALUES (?, 1, 'B') MATCHING (ID_EMPRESA, ID_CANAL)",
                    {empresa});
        }
        // 2023 is filled before it is closed, so the close sees the whole year. 2024 stays open
        // here, and the tests close it on their second pass.
        ano(1, kAnterior, 777);
        execute(tr, "EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2023");
        ano(1, kAno, 12345);
        ano(otra, kAno, 999); // never counted for company 1
    }

    // Inserts the entry header with number -3 and returns the highest number then found for that
    // company, year and channel. This is the new entry only while numbers rise within those three.
    // Without predef the column is stored as NULL, which the sums below must allow for.
    int asiento(int empresa, int ano, int canal, DateTime fecha, std::optional<int> predef) {
        execute(tr,
                "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "FECHA, ID_ASIENTOPREDEF, MODULO) VALUES (?, ?, ?, -3, ?, ?, 'B')",
                {empresa, ano, canal, fecha, predef ? Value(*predef) : Value()});
        return int(queryValue(tr,
                              "SELECT MAX(ASIENTONO) FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = ? "
                              "AND ID_EJERCICIO = ? AND ID_CANAL = ?",
                              {empresa, ano, canal})
                       .asInt());
    }
    void par(int empresa, int ano, int canal, DateTime fecha, const std::string& d,
             const std::string& h, int centro, double importe, std::optional<int> predef = {}) {
        const int n = asiento(empresa, ano, canal, fecha, predef);
        for (int i : {1, 2})
            execute(tr,
                    "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                    "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO, MODULO) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'B')",
                    {empresa, ano, canal, n, i, i == 1 ? d : h, i == 1 ? importe : 0.0,
                     i == 1 ? 0.0 : importe, centro});
    }

    // A year of two channels and three centres: opening entries, entries at month ends and
    // on 29 February, a hand-made profit-and-loss entry and pairs on group 9.
    void ano(int empresa, int y, unsigned semilla) {
        const char* cuentas[] = {"1000000000", "4000000000", "4300000001",
                                 "5700000000", "6000000000", "7000000000"};
        // Kind 1 marks an opening entry: 5000 from 1000000000 to 5700000000, on channel 0 and
        // centre 0.
        par(empresa, y, 0, DateTime{y, 1, 1}, "5700000000", "1000000000", 0, 5000, 1);
        // An opening entry dated 10 March on purpose: the sums count kind 1 as opening balance
        // whatever its date, so a procedure that told it by the date 1 January would differ here.
        par(empresa, y, 1, DateTime{y, 3, 10}, "4300000001", "1000000000", 2, 700, 1);
        unsigned x = semilla;
        // Enough for the two years used; the century rule is not applied.
        const bool bisiesto = y % 4 == 0;
        for (int i = 0; i < 90; ++i) {
            // A fixed recurrence, so a given seed yields the same year on every run. Unsigned
            // arithmetic wraps by definition, and the fields below are cut from different bits of
            // x.
            x = x * 1103515245u + 12345u;
            // Days stop at 28 so that the date exists in every month.
            const int mes = 1 + int((x >> 8) % 12), dia = 1 + int((x >> 16) % 28);
            const int fines[] = {31, bisiesto ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            // If both draws pick the same account, the credit moves on to the next one, wrapping
            // round: d = h = 5 credits cuentas[0]. Otherwise the entry would debit and credit one
            // account and cancel out.
            const int d = int((x >> 4) % 6), h = int((x >> 12) % 6);
            // Each seventh entry, from i = 0 to i = 84, falls on the last day of its month, where
            // an off-by-one in a date range would show.
            const DateTime fecha{y, mes, i % 7 == 0 ? fines[mes - 1] : dia};
            // From 10.0 to 109.9 in steps of a tenth, so never zero.
            const double importe = 10.0 + (x % 1000) / 10.0;
            // Multiplier and increment are both odd, so the lowest bit of x flips at each step and
            // the entries alternate between the two channels.
            const int canal = int(x % 2), centro = int((x >> 20) % 3);
            // Takes i = 5, 16, 27 and so on up to 82. Entry 40 is not among them, so the single
            // entry of kind 4 below is always posted.
            if (i % 11 == 5)
                par(empresa, y, canal, fecha, "9000000001", "9100000000", centro, importe);
            else
                par(empresa, y, canal, fecha, cuentas[d], cuentas[h == d ? (h + 1) % 6 : h], centro,
                    importe, i == 40 ? std::optional<int>(4) : std::nullopt);
        }
        // Guarantees a line on 29 February, so the ranges that start, end or consist of that day
        // have something to find.
        if (bisiesto) par(empresa, y, 1, DateTime{y, 2, 29}, "6000000000", "5700000000", 1, 29.9);
    }

    // Runs a query whose first claves columns form the key and whose next columnas columns are
    // amounts. The last two key columns are channel and centre, and those before them are joined
    // with a slash: with claves = 4, a row '1', '43', 0, 2 gets the key ("1/43", 0, 2). It needs
    // at least three key columns.
    Sumas lee(const std::string& sql, const std::vector<Value>& p, std::size_t claves,
              std::size_t columnas) {
        Sumas r;
        Statement st(tr, sql);
        for (std::size_t i = 0; i < p.size(); ++i)
            st.setParam(i, p[i]);
        st.execute();
        while (st.fetch()) {
            std::vector<double> v;
            bool algo = false;
            for (std::size_t c = claves; c < claves + columnas; ++c) {
                v.push_back(st.isNull(c) ? 0.0 : st.value(c).asDouble());
                // A row is kept only if some amount differs from zero, so a procedure may return
                // empty rows or leave them out and still match the sums.
                algo = algo || std::abs(v.back()) > 1e-9;
            }
            std::string k = st.value(std::size_t(0)).asString();
            for (std::size_t c = 1; c + 2 < claves; ++c)
                k += "/" + st.value(c).asString();
            // Assigns rather than adds: if a query returns a key twice, the last row stands.
            if (algo)
                r[{k, int(st.value(claves - 2).asInt()), int(st.value(claves - 1).asInt())}] = v;
        }
        return r;
    }

    // Takes the result under test as a and the expected sums as b, so "missing" means a key only
    // in b and "extra" one only in a. All checks are non-fatal, and one run reports every
    // difference.
    static void iguales(const Sumas& a, const Sumas& b, const std::string& que,
                        double tolerancia = 1e-6) {
        EXPECT_EQ(a.size(), b.size()) << que;
        for (const auto& [k, v] : b)
            if (!a.count(k)) ADD_FAILURE() << que << ": missing " << std::get<0>(k);
        for (const auto& [k, v] : a) {
            auto it = b.find(k);
            if (it == b.end()) {
                ADD_FAILURE() << que << ": extra " << std::get<0>(k) << "/" << std::get<1>(k) << "/"
                              << std::get<2>(k);
                continue;
            }
            // Both vectors must have as many columns as a's, since the index runs over a and is
            // used on b unchecked.
            for (std::size_t i = 0; i < v.size(); ++i)
                EXPECT_NEAR(v[i], it->second[i], tolerancia)
                    << que << " " << std::get<0>(k) << "/" << std::get<1>(k) << "/"
                    << std::get<2>(k) << " column " << i;
        }
    }

    // Holds one parameter, the year, which callers must bind after those of their select list and
    // before those of what they append. It already contains the WHERE, so additions begin with AND
    // or GROUP BY, and it fixes company 1, keeping the other company's lines out of the expected
    // sums.
    const std::string juntas =
        " FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = AP.ID_EMPRESA "
        "AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = AP.ID_CANAL AND "
        "ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = 1 AND AP.ID_EJERCICIO = ? ";
};

// Both ends are inclusive. The dates lie in kAno, and anoAntes() derives the range for the
// previous year's column.
const std::pair<DateTime, DateTime> kRangos[] = {
    {{kAno, 1, 1}, {kAno, 12, 31}},  {{kAno, 1, 1}, {kAno, 1, 1}},     // the opening day
    {{kAno, 1, 1}, {kAno, 1, 31}},   {{kAno, 2, 1}, {kAno, 2, 29}},    // whole months
    {{kAno, 2, 29}, {kAno, 2, 29}},  {{kAno, 2, 15}, {kAno, 4, 10}},   // 29 February, edges
    {{kAno, 3, 5}, {kAno, 3, 20}},   {{kAno, 1, 31}, {kAno, 3, 1}},    // inside one month
    {{kAno, 6, 1}, {kAno, 9, 17}},   {{kAno, 12, 31}, {kAno, 12, 31}}, // the close's day
    {{kAno, 5, 12}, {kAno, 12, 31}},
};

std::string texto(const DateTime& d) {
    return std::to_string(d.month) + "/" + std::to_string(d.day);
}

// The same day a year earlier; 29 February becomes 28 February.
DateTime anoAntes(DateTime d) {
    d.year -= 1;
    if (d.month == 2 && d.day == 29) d.day = 28;
    return d;
}

// The same expectations are checked twice, with 2024 open and after its close. They leave out
// entries of kind 2, and of kind 4 too in mode 0, so what the close posts under those kinds must
// not change the figures.
TEST_F(EstadosTest, TrialBalancesAgreeWithTheLinesOverRangesModesAndTheClose) {
    // The second pair tests short bounds. The reference query pads them to ten digits, the lower
    // with 0 and the upper with 9, so "4" to "7" becomes 4000000000 to 7999999999: all of group 7
    // is in, groups 1 and 9 are out.
    const std::pair<std::string, std::string> cuentas[] = {{"0000000000", "9999999999"},
                                                           {"4", "7"}};
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        if (vuelta == 1) execute(tr, "EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2024");
        for (const char* modo : {"0", "4"})
            for (const auto& [ci, cf] : cuentas)
                for (const auto& [desde, hasta] : kRangos) {
                    const std::string que = std::string(vuelta ? "closed" : "open") + " mode " +
                                            modo + " " + ci + "-" + cf + " " + texto(desde) + "-" +
                                            texto(hasta);
                    // Mode 4 counts entries of kind 4 as ordinary movements and mode 0 drops them.
                    // COALESCE is needed because NULL NOT IN (...) is unknown in SQL, which would
                    // lose every entry without a kind.
                    const std::string cuenta =
                        std::string(modo) == "4"
                            ? "COALESCE(ASI.ID_ASIENTOPREDEF, 0) NOT IN (1, 2)"
                            : "COALESCE(ASI.ID_ASIENTOPREDEF, 0) NOT IN (1, 2, 4)";
                    // Opening columns: the opening entries at any date, plus counted entries
                    // before the range. For 1 to 31 January, the opening entry of 10 March is
                    // still included.
                    const std::string ini =
                        "(ASI.ID_ASIENTOPREDEF = 1 OR (" + cuenta + " AND ASI.FECHA < ?))";
                    // Period columns: cuenta excludes kind 1, so an opening entry dated inside the
                    // range is not counted here as well.
                    const std::string per = "(" + cuenta + " AND ASI.FECHA BETWEEN ? AND ?)";
                    // Accumulated columns equal opening plus period, as the date test runs up to
                    // and including the end of the range.
                    const std::string acu =
                        "(ASI.ID_ASIENTOPREDEF = 1 OR (" + cuenta + " AND ASI.FECHA <= ?))";
                    // Parameters are positional and each condition appears twice, for debit and
                    // for credit. Hence desde twice for the opening, desde and hasta twice for the
                    // period, hasta twice for the accumulated, then the year of juntas and the
                    // padded bounds.
                    const Sumas lineas = lee(
                        "SELECT AP.CUENTA_CONTABLE, AP.ID_CANAL, AP.ID_CENTRO, SUM(IIF(" + ini +
                            ", SALDO_DEBE, 0)), SUM(IIF(" + ini + ", SALDO_HABER, 0)), SUM(IIF(" +
                            per + ", SALDO_DEBE, 0)), SUM(IIF(" + per +
                            ", SALDO_HABER, 0)), SUM(IIF(" + acu + ", SALDO_DEBE, 0)), SUM(IIF(" +
                            acu + ", SALDO_HABER, 0))" + juntas +
                            "AND AP.CUENTA_CONTABLE BETWEEN ? AND ? GROUP BY 1, 2, 3",
                        {desde, desde, desde, hasta, desde, hasta, hasta, hasta, kAno,
                         (ci + std::string(10, '0')).substr(0, 10),
                         (cf + std::string(10, '9')).substr(0, 10)},
                        3, 6);
                    // The procedure gets the bounds unpadded, so this also checks that it widens
                    // them as the reference query does.
                    iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, DEBE_I, HABER_I, "
                                "DEBE_P, HABER_P, DEBE_A, HABER_A FROM BALANCE_SYS(1, 2024, ?, "
                                "?, ?, ?, ?)",
                                {ci, cf, desde, hasta, std::string(modo)}, 3, 6),
                            lineas, "balance_sys " + que);
                    // BALANCE_CC takes no mode and is held to the mode 0 sums, without the
                    // accumulated columns.
                    if (std::string(modo) == "0") {
                        Sumas cc = lineas;
                        for (auto& [k, v] : cc)
                            v.resize(4);
                        // lee() drops rows that are all zero, so the shortened reference must
                        // follow the same rule or such keys would be reported as missing. erase()
                        // returns the next iterator, which keeps the loop valid.
                        for (auto it = cc.begin(); it != cc.end();)
                            it = std::abs(it->second[0]) + std::abs(it->second[1]) +
                                             std::abs(it->second[2]) + std::abs(it->second[3]) <
                                         1e-9
                                     ? cc.erase(it)
                                     : std::next(it);
                        iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, DEBE_I, "
                                    "HABER_I, DEBE_P, HABER_P FROM BALANCE_CC(1, 2024, ?, ?, ?, "
                                    "?)",
                                    {ci, cf, desde, hasta}, 3, 4),
                                cc, "BALANCE_CC " + que);
                    }
                }
        // Group 9 is there with the widest bounds.
        EXPECT_GT(queryValue(tr, "SELECT COUNT(*) FROM BALANCE_SYS(1, 2024, '0000000000', "
                                 "'9999999999', '1/1/2024', '12/31/2024', '0') WHERE "
                                 "CUENTA_CONTABLE STARTING WITH '9'")
                      .asInt(),
                  0);
        // Opening balance: the opening entry only.
        iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, DEBE, HABER FROM "
                    "BALANCE_INICIAL(1, 2024, '0000000000', '9999999999')",
                    {}, 3, 2),
                lee("SELECT AP.CUENTA_CONTABLE, AP.ID_CANAL, AP.ID_CENTRO, SUM(SALDO_DEBE), "
                    "SUM(SALDO_HABER)" +
                        juntas + "AND ASI.ID_ASIENTOPREDEF = 1 GROUP BY 1, 2, 3",
                    {kAno}, 3, 2),
                "BALANCE_INICIAL");
        // Monthly balances: opening, each month of mode 0, and the total.
        std::string meses;
        // Builds one debit-minus-credit sum per month. Kind 1 is excluded, so the opening entry of
        // 10 March belongs to SALDO_INI and not to MARZO.
        for (int m = 1; m <= 12; ++m)
            meses += ", SUM(IIF(COALESCE(ASI.ID_ASIENTOPREDEF, 0) NOT IN (1, 2, 4) AND "
                     "EXTRACT(MONTH FROM ASI.FECHA) = " +
                     std::to_string(m) + ", SALDO_DEBE - SALDO_HABER, 0))";
        // Fourteen amounts: the opening, twelve months and the total. The total's condition lets
        // kind 1 in, so it equals the opening plus the months.
        iguales(lee("SELECT CUENTA_CONTABLE, ID_CANAL, ID_CENTRO, SALDO_INI, ENERO, FEBRERO, "
                    "MARZO, ABRIL, MAYO, JUNIO, JULIO, AGOSTO, SEPTIEMBRE, OCTUBRE, NOVIEMBRE, "
                    "DICIEMBRE, SALDO FROM CALCULA_SALDOS_MES(1, 2024)",
                    {}, 3, 14),
                lee("SELECT AP.CUENTA_CONTABLE, AP.ID_CANAL, AP.ID_CENTRO, "
                    "SUM(IIF(ASI.ID_ASIENTOPREDEF = 1, SALDO_DEBE - SALDO_HABER, 0))" +
                        meses +
                        ", SUM(IIF(COALESCE(ASI.ID_ASIENTOPREDEF, 0) NOT IN (2, 4), SALDO_DEBE "
                        "- SALDO_HABER, 0))" +
                        juntas + "GROUP BY 1, 2, 3",
                    {kAno}, 3, 14),
                "calcula_saldos_mes " + std::to_string(vuelta));
    }
    // Account bounds as the statements write them: unquoted digits.
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM BALANCE_SYS(1, 2024, 0000000000, 9999999999, "
                             "'1/1/2024', '12/31/2024', 4)")
                  .asInt(),
              queryValue(tr, "SELECT COUNT(*) FROM BALANCE_SYS(1, 2024, '0', '9', '1/1/2024', "
                             "'12/31/2024', '4')")
                  .asInt());
}

// The shipped layouts: assets equal equity and liabilities at every date, before and after
// the close, in both plans, normal and abridged.
TEST_F(EstadosTest, TheShippedBalanceSheetsSquare) {
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        if (vuelta == 1) execute(tr, "EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2024");
        for (const char* proc :
             {"BALANCE_NORMAL", "BALANCE_ABREV", "BALANCE_NORMAL_2008", "BALANCE_ABREV_2008"})
            for (const auto& [desde, hasta] : kRangos) {
                Statement st(tr, std::string("SELECT NAT, SUM(SALDO), SUM(SALDON_1), COUNT(*) "
                                             "FROM ") +
                                     proc + "(1, 2024, ?, ?) GROUP BY NAT ORDER BY NAT");
                // Only the end of each range matters to a balance sheet. The second date is the
                // same day of 2023, so 29 February 2024 is set against 28 February 2023.
                st.setParam(std::size_t(0), Value(hasta));
                st.setParam(std::size_t(1), Value(anoAntes(hasta)));
                st.execute();
                std::vector<std::vector<double>> lados;
                while (st.fetch())
                    lados.push_back({st.value(1).asDouble(), st.value(2).asDouble()});
                // Fatal, because both rows are indexed below: the query must yield exactly one row
                // for each side.
                ASSERT_EQ(lados.size(), 2u) << proc;
                EXPECT_NEAR(lados[0][0], lados[1][0], 0.005) << proc << " " << texto(hasta);
                EXPECT_NEAR(lados[0][1], lados[1][1], 0.005) << proc << " " << texto(hasta);
                // Two empty sides would also be equal; this makes sure the sheet carries real
                // amounts.
                EXPECT_GT(lados[0][0], 1000) << proc;
            }
    }
}

// Annual accounts over a small layout of every nature in both plans.
class CuentasAnualesTest : public EstadosTest {
protected:
    // Account prefixes used as layout lines. "9" and "91" overlap, so a line on 9100000000 must
    // appear under both.
    const std::vector<std::string> hojas{"10", "129", "40", "43", "57", "6", "7", "9", "91"};

    void SetUp() override {
        // The base must run first: it posts the ledger and sets otra, which the last insert needs.
        EstadosTest::SetUp();
        for (const char* tabla : {"CUENTAS_ANUALES", "CUENTAS_ANUALES_2008"}) {
            // Clears company 1's layout in both tables, so the expected sums need only cover
            // hojas.
            execute(tr, std::string("DELETE FROM ") + tabla + " WHERE ID_EMPRESA = 1");
            for (int nat = 1; nat <= 8; ++nat) {
                const std::string sql = std::string("INSERT INTO ") + tabla +
                                        " (ID_EMPRESA, NATURALEZA, EPIGRAFE, DESCRIPCION, HOJA, "
                                        "NIVEL, ORDEN) VALUES (1, ?, ?, ?, ?, 1, 1)";
                // A heading has a NULL account and must not bring any amount into the result.
                execute(tr, sql, {std::to_string(nat), "A.", "Heading", Value()});
                for (const auto& h : hojas)
                    execute(tr, sql, {std::to_string(nat), "A..", h + ".", h});
                // The same account line twice under another heading counts once.
                execute(tr, sql, {std::to_string(nat), "B..", "57.", "57"});
            }
        }
        // The other company's layout holds a line too: its lines stay out all the same.
        execute(tr,
                "INSERT INTO CUENTAS_ANUALES_2008 (ID_EMPRESA, NATURALEZA, EPIGRAFE, DESCRIPCION, "
                "HOJA) VALUES (?, '1', 'A..', '57.', '57')",
                {otra});
    }

    // A line's balance per channel and centre from the lines of a year.
    Sumas deLineas(int ano, const std::string& nat, bool modelo1990, bool balance,
                   std::optional<DateTime> desde, DateTime hasta) {
        Sumas r;
        // Natures 1 and 5 are read as debit minus credit in both plans, 3 and 7 only in the 1990
        // one. A credit of 100 on group 7 thus gives -100 for nature 3 in the 1990 plan and +100
        // in the 2008 plan.
        const bool debe = nat == "1" || nat == "5" || (modelo1990 && (nat == "3" || nat == "7"));
        const std::string signo = debe ? "SALDO_DEBE - SALDO_HABER" : "SALDO_HABER - SALDO_DEBE";
        for (const auto& h : hojas) {
            std::string cuentas = "(AP.CUENTA_CONTABLE STARTING WITH '" + h + "'";
            // True when "129" begins with h, which among hojas is only "129" itself. On a balance
            // sheet that line also takes groups 6 and 7, the result not yet carried to equity. An
            // entry moving amounts from those groups to 129 leaves the sum as it was, so it holds
            // before and after the close.
            if (balance && std::string("129").rfind(h, 0) == 0)
                cuentas += " OR AP.CUENTA_CONTABLE STARTING WITH '6' OR AP.CUENTA_CONTABLE "
                           "STARTING WITH '7'";
            cuentas += ")";
            // A balance accumulates from the opening up to hasta and drops only kind 2. The other
            // statements cover just the range and drop kinds 2 and 4; there an opening entry
            // counts by its date like any other.
            const std::string cuenta =
                balance ? "(ASI.ID_ASIENTOPREDEF = 1 OR (COALESCE(ASI.ID_ASIENTOPREDEF, 0) <> 2 "
                          "AND ASI.FECHA <= ?))"
                        : "(COALESCE(ASI.ID_ASIENTOPREDEF, 0) NOT IN (2, 4) AND ASI.FECHA "
                          "BETWEEN ? AND ?)";
            // The order follows the question marks: the dates in the select list, then the year in
            // juntas. desde is read only when balance is false, so callers must supply it then.
            std::vector<Value> p;
            if (!balance) p.push_back(*desde);
            p.push_back(hasta);
            p.push_back(ano);
            // The two literals lead the select list, so lee() builds keys such as "1/43", the same
            // form the procedures' rows get from NAT and CUENTA_CONTABLE.
            for (auto& [k, v] :
                 lee("SELECT '" + nat + "', '" + h + "', AP.ID_CANAL, AP.ID_CENTRO, SUM(IIF(" +
                         cuenta + ", " + signo + ", 0))" + juntas + "AND " + cuentas +
                         " GROUP BY 3, 4",
                     p, 4, 1))
                r[k] = v;
        }
        return r;
    }
};

TEST_F(CuentasAnualesTest, EveryProcedureGivesTheLinesOfItsNaturesForTheYearAndTheYearBefore) {
    struct Caso {
        const char* procedimiento;
        bool modelo1990, balance;
        std::vector<std::string> naturalezas;
    };
    // For balances the order of the natures matters: the first is the asset side and the second
    // the liabilities, as the squaring check below assumes.
    const Caso casos[] = {
        {"BALANCE_NORMAL", true, true, {"1", "2"}},
        {"BALANCE_ABREV", true, true, {"5", "6"}},
        {"PYG_NORMAL", true, false, {"3", "4"}},
        {"PYG_ABREV", true, false, {"7", "8"}},
        {"BALANCE_NORMAL_2008", false, true, {"1", "2"}},
        {"BALANCE_ABREV_2008", false, true, {"5", "6"}},
        {"PYG_NORMAL_2008", false, false, {"3", "4"}},
        {"PYG_ABREV_2008", false, false, {"7"}},
        {"PATRIMONIO_NETO_NORMAL_2008", false, false, {"4"}},
        {"PATRIMONIO_NETO_ABREV_2008", false, false, {"8"}},
    };
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        if (vuelta == 1) execute(tr, "EXECUTE PROCEDURE CIERRA_EJERCICIO 1, 2024");
        for (const auto& c : casos)
            for (const auto& [desde, hasta] : kRangos) {
                const std::string que = std::string(c.procedimiento) +
                                        (vuelta ? " closed " : " open ") + texto(desde) + "-" +
                                        texto(hasta);
                // The other statements take both ranges in full, this year's and then last year's;
                // balances take only the two end dates.
                std::vector<Value> p{desde, hasta, anoAntes(desde), anoAntes(hasta)};
                if (c.balance) p = {hasta, anoAntes(hasta)};
                const Sumas r = lee(std::string("SELECT NAT, CUENTA_CONTABLE, ID_CANAL, "
                                                "ID_CENTRO, SALDO, SALDON_1 FROM ") +
                                        c.procedimiento +
                                        (c.balance ? "(1, 2024, ?, ?)" : "(1, 2024, ?, ?, ?, ?)"),
                                    p, 4, 2);
                Sumas esperado;
                for (const auto& nat : c.naturalezas) {
                    const Sumas ano = deLineas(kAno, nat, c.modelo1990, c.balance, desde, hasta);
                    const Sumas antes = deLineas(kAnterior, nat, c.modelo1990, c.balance,
                                                 anoAntes(desde), anoAntes(hasta));
                    for (const auto& [k, v] : ano)
                        esperado[k] = {v[0], 0};
                    // A key may exist in one year only. Indexing creates an empty vector and
                    // resize() fills it with zeros, so a line with 50 in 2023 alone becomes {0,
                    // 50}.
                    for (const auto& [k, v] : antes) {
                        auto& e = esperado[k];
                        e.resize(2);
                        e[1] = v[0];
                    }
                }
                // Expected amounts are rounded to cents; the tolerance of 0.0051 below then leaves
                // just over half a cent for rounding and floating point.
                for (auto& [k, v] : esperado)
                    for (double& x : v)
                        x = std::round(x * 100) / 100;
                iguales(r, esperado, que, 0.0051);
                if (c.balance) {
                    // The sheet squares: assets (43, 57) against liabilities (10, 129, 40).
                    double activo[2] = {0, 0}, pasivo[2] = {0, 0};
                    for (const auto& [k, v] : r) {
                        const std::string& l = std::get<0>(k);
                        for (int i : {0, 1}) {
                            if (l == c.naturalezas[0] + "/43" || l == c.naturalezas[0] + "/57")
                                activo[i] += v[i];
                            if (l == c.naturalezas[1] + "/10" || l == c.naturalezas[1] + "/129" ||
                                l == c.naturalezas[1] + "/40")
                                pasivo[i] += v[i];
                        }
                    }
                    // Wider than the tolerance per row, since many separately rounded rows are
                    // added up.
                    EXPECT_NEAR(activo[0], pasivo[0], 0.05) << que;
                    EXPECT_NEAR(activo[1], pasivo[1], 0.05) << que;
                    EXPECT_GT(std::abs(activo[0]), 1) << que;
                }
            }
    }
    // Without a previous year the previous amounts are 0.
    execute(tr, "DELETE FROM ASIENTO_CONTABLE WHERE ID_EJERCICIO = 2023");
    // This comes last because the passes above need the 2023 amounts.
    execute(tr, "DELETE FROM EJERCICIO WHERE ID_EJERCICIO = 2023 AND ID_EMPRESA = 1");
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM PYG_NORMAL_2008(1, 2024, '1/1/2024', "
                             "'12/31/2024', '1/1/2023', '12/31/2023') WHERE SALDON_1 <> 0")
                  .asInt(),
              0);
}

} // namespace
