// The statement procedures as the accounting window's preparations compose them, read as
// the database user of installed statements on a real Servidor's database, with account
// bounds written as unquoted digits and dates as quoted month/day/year.

#include "tests/server/ComoConsulta.h"
#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace valmo;
using namespace valmo::test;

namespace {

// Column values of a provider's rows by the text of a key column.
std::map<std::string, std::map<std::string, double>> porClave(const proto::DataPacket& p,
                                                              const std::string& clave) {
    // Amounts add up under one key, so rows that differ only in another column, such as the
    // centre, merge into one figure. Null, text and date values add nothing, and a caller's
    // operator[] then reads such a column, or an absent key, as 0.
    std::map<std::string, std::map<std::string, double>> r;
    const int k = p.fieldIndex(clave);
    // A missing key column fails the test here, and the early return keeps the loop from indexing
    // rows with -1.
    EXPECT_GE(k, 0) << clave;
    if (k < 0) return r;
    // The numeric test is a range over ValueType, so it relies on the numeric types standing
    // together from Int16 to Double in that enumeration.
    for (const auto& fila : p.rows)
        for (std::size_t i = 0; i < p.fields.size(); ++i)
            if (int(i) != k && !fila[i].isNull() && fila[i].type() >= ValueType::Int16 &&
                fila[i].type() <= ValueType::Double)
                r[fila[std::size_t(k)].asString()][p.fields[i].name] += fila[i].asDouble();
    return r;
}

// Five entries posted once feed the checks of all the procedures below, so changing an amount,
// date, centre or predefined type here moves expected figures in several blocks.
TEST(Estados, TheInstalledStatementsReadTheProceduresUnderTheReadRole) {
    TestServer srv;
    std::string sql;
    const int ano = anoActual(srv);
    const std::string y = std::to_string(ano), y1 = std::to_string(ano - 1);
    int n = 0;
    // Posts one balanced entry with the next number: account d is debited and account h credited
    // with the same amount, in channel 0 and the given centre. Without a predef argument
    // ID_ASIENTOPREDEF goes in as null, which marks an ordinary entry for these tests.
    auto par = [&](DateTime f, const char* d, const char* h, int centro, double imp,
                   Value predef = {}) {
        ++n;
        ejecuta(srv,
                "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "FECHA, ID_ASIENTOPREDEF) VALUES (1, ?, 0, ?, ?, ?)",
                {ano, n, f, predef});
        for (int i : {1, 2})
            ejecuta(srv,
                    "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                    "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO) "
                    "VALUES (1, ?, 0, ?, ?, ?, ?, ?, ?)",
                    {ano, n, i, i == 1 ? d : h, i == 1 ? imp : 0.0, i == 1 ? 0.0 : imp, centro});
    };
    // Type 1 on January 1 makes this the opening entry: its 1000 is expected in the initial
    // columns and not among the movements of the period.
    par({ano, 1, 1}, "5700000000", "1000000000", 0, 1000, 1);
    par({ano, 2, 15}, "6000000000", "5700000000", 1, 300);
    par({ano, 3, 1}, "4300000000", "7000000000", 0, 500);
    par({ano, 4, 1}, "9000000001", "9100000000", 2, 50);
    par({ano, 12, 31}, "7000000000", "6000000000", 0, 20, 4); // a profit-and-loss entry

    const std::string fechas = "'1/1/" + y + "', '12/31/" + y + "'";
    // The filter names each channel and centre used above, so no entry is lost to it and the
    // totals run across centres.
    const std::string donde = " WHERE Id_Canal IN (0, 1)\n  AND Id_Centro  IN (0, 1, 2)\n";
    // Both modes must agree on the other figures checked; only the entry of type 4 tells them
    // apart.
    for (const char* modo : {"0", "4"}) {
        sql = "SELECT cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) AS "
              "SALDOH_INICIAL, sum(debe_p) as saldod_periodo, sum(haber_p) as "
              "saldoh_periodo, sum(debe_a) as saldod_acumulado, sum(haber_a) as "
              "saldoh_acumulado\nFROM balance_sys(1," +
              y + ",0000000000, 9999999999, " + fechas + ", " + modo + ")\n" + donde +
              "GROUP BY cuenta_contable";
        auto b = porClave(leeComoConsulta(srv, sql), "CUENTA_CONTABLE");
        // Account 5700000000 has 1000 of opening debit and a February credit of 300. The two sides
        // are kept apart, so the accumulated debit stays 1000 and is not netted to 700.
        EXPECT_DOUBLE_EQ(b["5700000000"]["SALDOD_INICIAL"], 1000);
        EXPECT_DOUBLE_EQ(b["5700000000"]["SALDOH_PERIODO"], 300);
        EXPECT_DOUBLE_EQ(b["5700000000"]["SALDOD_ACUMULADO"], 1000);
        EXPECT_DOUBLE_EQ(b["9000000001"]["SALDOD_PERIODO"], 50);
        // Only the official mode counts the profit-and-loss entry.
        EXPECT_DOUBLE_EQ(b["7000000000"]["SALDOD_PERIODO"], modo[0] == '4' ? 20 : 0) << modo;
    }
    // The result has a row per centre and account, and porClave adds the centres of an account
    // together. With the bounds 1 and 7 the entry on accounts 9000000001 and 9100000000 must not
    // appear.
    sql = "SELECT id_centro, cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) AS "
          "SALDOH_INICIAL, SUM(DEBE_P) AS SALDOD_PERIODO, SUM(HABER_P) AS SALDOH_PERIODO\n"
          "FROM BALANCE_CC(1," +
          y + ",1, 7, " + fechas + ")\n" + donde + "GROUP BY ID_CENTRO, CUENTA_CONTABLE";
    auto cc = porClave(leeComoConsulta(srv, sql), "CUENTA_CONTABLE");
    EXPECT_DOUBLE_EQ(cc["6000000000"]["SALDOD_PERIODO"], 300);
    // Absence is tested with count, since operator[] would give 0 for a missing account as well as
    // for one without movement.
    EXPECT_EQ(cc.count("9000000001"), 0u);

    sql = "select CAST(SubStr(cuenta_contable, 1, 4) AS VARCHAR(10)) as CUENTA_CONTABLE, "
          "sum(saldo_ini) as saldo_ini, sum(enero) as enero, sum(febrero) as febrero, "
          "sum(marzo) as marzo,\nsum(abril) as abril, sum(mayo) as mayo, sum(junio) as "
          "junio, sum(julio) as julio, sum(agosto) as agosto, sum(septiembre) as "
          "septiembre, sum(octubre) as octubre, sum(noviembre) as noviembre, sum(diciembre) "
          "as diciembre, sum(saldo) as saldo\nfrom calcula_saldos_mes(1," +
          y + ")\n" + donde + "group by SubStr(cuenta_contable, 1, 4)";
    // Months are net figures, debit less credit, grouped by the first four digits: 5700 opens with
    // 1000, moves -300 in February and ends at 700.
    auto mes = porClave(leeComoConsulta(srv, sql), "CUENTA_CONTABLE");
    EXPECT_DOUBLE_EQ(mes["5700"]["SALDO_INI"], 1000);
    EXPECT_DOUBLE_EQ(mes["5700"]["FEBRERO"], -300);
    EXPECT_DOUBLE_EQ(mes["5700"]["SALDO"], 700);

    sql = "SELECT Cuenta_Contable, SUM(DEBE) AS SALDOD_INICIAL, SUM(HABER) AS "
          "SALDOH_INICIAL\nFROM BALANCE_INICIAL(1, " +
          y +
          ", 0000000000, 9999999999)\nWHERE Id_Centro IN (0)\n  AND Id_Canal  IN (0)\n"
          "GROUP BY Cuenta_Contable";
    auto ini = porClave(leeComoConsulta(srv, sql), "CUENTA_CONTABLE");
    // Only the opening entry counts here. Account 6000000000 also has a December line in centre 0,
    // so its absence is not just the effect of the centre filter.
    EXPECT_DOUBLE_EQ(ini["1000000000"]["SALDOH_INICIAL"], 1000);
    EXPECT_EQ(ini.count("6000000000"), 0u);

    // Annual accounts: a layout line of each side; the 129 line takes the year's result.
    ejecuta(srv, "DELETE FROM CUENTAS_ANUALES_2008 WHERE ID_EMPRESA = 1");
    // HOJA holds the leading digits of the accounts a line gathers, so 57 collects 5700000000. The
    // first element spells out std::pair because the list's type is deduced from it; the other
    // braces convert to that type.
    for (auto [nat, hoja] : {std::pair{"1", "57"}, {"2", "129"}, {"3", "6"}, {"3", "7"}})
        ejecuta(srv,
                "INSERT INTO CUENTAS_ANUALES_2008 (ID_EMPRESA, NATURALEZA, EPIGRAFE, "
                "DESCRIPCION, HOJA) VALUES (1, ?, 'Z.Z..', ?, ?)",
                {nat, std::string("Prueba ") + hoja, hoja});
    sql = "SELECT DISTINCT Nat, Cuenta_Contable, \ntrata_Moneda(1,SUM(saldo)) "
          "AS saldo, trata_Moneda(1,SUM(saldoN_1)) AS saldon_1\nFROM "
          "BALANCE_NORMAL_2008(1, " +
          y + ", '12/31/" + y + "', '12/31/" + y1 + "')\n" + donde +
          "GROUP BY Nat, Cuenta_Contable";
    auto bal = porClave(leeComoConsulta(srv, sql), "CUENTA_CONTABLE");
    EXPECT_DOUBLE_EQ(bal["57"]["SALDO"], 700);
    // The type 4 entry cannot show here: counting it would give 480 - 280, which is 200 again. It
    // is the profit-and-loss check below that tells whether it was left out.
    EXPECT_DOUBLE_EQ(bal["129"]["SALDO"], 200); // 500 - 300
    // The previous year has no entries, so its column is 0 while the row itself exists for the
    // current year.
    EXPECT_DOUBLE_EQ(bal["57"]["SALDON_1"], 0);
    sql = "SELECT DISTINCT Nat, Cuenta_Contable, \ntrata_Moneda(1,SUM(saldo)) "
          "AS saldo, trata_Moneda(1,SUM(saldoN_1)) AS saldon_1\nFROM "
          "PYG_NORMAL_2008(1, " +
          y + ", " + fechas + ", '1/1/" + y1 + "', '12/31/" + y1 + "')\n" + donde +
          "GROUP BY Nat, Cuenta_Contable";
    auto pyg = porClave(leeComoConsulta(srv, sql), "CUENTA_CONTABLE");
    // If the type 4 entry were counted, these two lines would read -280 and 480.
    EXPECT_DOUBLE_EQ(pyg["6"]["SALDO"], -300); // credit - debit in the 2008 plan
    EXPECT_DOUBLE_EQ(pyg["7"]["SALDO"], 500);  // the profit-and-loss entry stays out
}

} // namespace
