// Account extract and monthly balances: the query texts, the side letters, and the
// balances against a real Servidor over entries with hand-computed results.

#include "tests/ledger/Extractos.h"
#include "client/core/ModuloDatos.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/ExtractosCuenta.h"
#include "client/ledger/FichaExtractoCuenta.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/LogicaContable.h"
#include "server/consultas/Contabilidad.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <map>
#include <set>

using namespace valmo;
using namespace valmo::test;

namespace {

// The parameters behind the expected texts below. One channel and two centres give :CANAL_1,
// :CENTRO_1 and :CENTRO_2, and the start on the 1st of a month means that no single days have to
// be brought forward. Changing a value here changes those texts.
consultas::Extracto ejemplo() {
    consultas::Extracto p;
    p.empresa = 1;
    p.ejercicio = 2026;
    p.cuentaInicial = "572";
    p.cuentaFinal = "572";
    p.fechaInicial = DateTime{2026, 3, 1};
    p.fechaFinal = DateTime{2026, 12, 31};
    p.canales = {0};
    p.centros = {0, 1};
    return p;
}

// The value a statement binds to a name.
Value ligado(const consultas::Sentencia& s, const std::string& nombre) {
    for (const auto& v : s.valores)
        if (v.name == nombre) return v.value;
    // Records the failure without stopping the test; the null value returned then goes into the
    // caller's comparison.
    ADD_FAILURE() << "not bound: " << nombre;
    return {};
}

// The server's statements of a window's parameter set.
consultas::Extracto delServidor(const ParametrosExtracto& p) {
    // Copies the client's parameters field by field into the type the server's query builders
    // take. Channels and centres arrive as text, and toInt gives 0 for text that is no number,
    // which is also the number of a real channel and centre.
    consultas::Extracto e;
    e.empresa = p.Empresa;
    e.ejercicio = p.Ejercicio;
    e.cuentaInicial = p.CuentaInicial.toStdString();
    e.cuentaFinal = p.CuentaFinal.toStdString();
    e.fechaInicial = p.FechaInicial;
    e.fechaFinal = p.FechaFinal;
    for (const QString& c : p.Canales)
        e.canales.push_back(c.toInt());
    for (const QString& c : p.Centros)
        e.centros.push_back(c.toInt());
    return e;
}

// The text for an IN list written straight into SQL. An empty list becomes -1 because IN () is a
// syntax error.
std::string lista(const QStringList& l) {
    return l.isEmpty() ? "-1" : l.join(", ").toStdString();
}

} // namespace

// Compares the built SQL and its bound values without a server. Layout counts too: a changed blank
// or line break in a builder fails here even if the query means the same.
TEST(ExtractoTextos, HeaderAndMonthlyQueriesAsWritten) {
    const consultas::Extracto p = ejemplo();
    const consultas::Sentencia c = consultas::ExtractoCabecera(p);
    EXPECT_EQ(c.sql, "SELECT CUENTA_CONTABLE, SUM(TOTAL_PERIODOD) AS TOTAL_PERIODOD,\n"
                     "  SUM(TOTAL_PERIODOH) AS TOTAL_PERIODOH,\n"
                     "  SUM(TOTAL_INICIALD)+SUM(TOTAL_PERIODOD) AS TOTAL_GENERALD,\n"
                     "  SUM(TOTAL_INICIALH)+SUM(TOTAL_PERIODOH) AS TOTAL_GENERALH\n"
                     "FROM EXTRACTO_CUENTAS_C(:ID_EMPRESA, :ID_EJERCICIO, :CUENTA_INICIAL, "
                     ":CUENTA_FINAL, :FECHA_INICIAL, :FECHA_FINAL)\n"
                     "WHERE ID_CANAL  IN (:CANAL_1)\n"
                     "  AND ID_CENTRO IN (:CENTRO_1, :CENTRO_2)\n"
                     "GROUP BY CUENTA_CONTABLE");
    // The group 572 becomes a range of ten-digit accounts: the lower bound is filled with zeros
    // and the upper one with nines, so 5720000000 to 5729999999 takes in the whole group.
    EXPECT_EQ(ligado(c, "CUENTA_INICIAL"), Value("5720000000"));
    EXPECT_EQ(ligado(c, "CUENTA_FINAL"), Value("5729999999"));
    EXPECT_EQ(ligado(c, "FECHA_INICIAL"), Value(DateTime{2026, 3, 1}));
    // Each list element has its own numbered parameter, counted from 1, so the second centre of
    // {0, 1} is bound as CENTRO_2 with the value 1.
    EXPECT_EQ(ligado(c, "CENTRO_2"), Value(1));
    const std::string cabecera = consultas::SaldosMesCabecera(p).sql;
    EXPECT_TRUE(cabecera.starts_with(
        "SELECT CUENTA_CONTABLE FROM (\n"
        "  SELECT CUENTA_CONTABLE, DEBE AS D, HABER AS H, N FROM SALDO_MES\n"
        "    WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO AND "
        "CUENTA_CONTABLE BETWEEN :CUENTA_INICIAL AND :CUENTA_FINAL\n"
        "      AND ID_CANAL IN (:CANAL_1) AND ID_CENTRO IN (:CENTRO_1, :CENTRO_2)\n"))
        << cabecera;
    // The HAVING leaves out an account whose N adds up to zero, even if rows for it remain in the
    // table.
    EXPECT_TRUE(cabecera.ends_with(") S GROUP BY CUENTA_CONTABLE HAVING SUM(N) > 0"));
    const consultas::Sentencia l = consultas::ExtractoLineas(p);
    const QString lineas = QString::fromStdString(l.sql);
    // Two unions join three selects.
    EXPECT_EQ(lineas.count("union all"), 2);
    // The sums brought forward from the kept balances: whole months before March and the
    // openings; no days, the period starting on the 1st.
    EXPECT_EQ(lineas.count("FROM SALDO_MES"), 2);
    EXPECT_EQ(lineas.count("FROM SALDO_DIA"), 0);
    EXPECT_TRUE(lineas.contains(
        "    WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO AND CUENTA_CONTABLE "
        "BETWEEN :CUENTA_INICIAL AND :CUENTA_FINAL\n"
        "      AND ID_CANAL IN (:CANAL_1) AND ID_CENTRO IN (:CENTRO_1, :CENTRO_2)\n"
        "      AND (CLASE = 1 OR MES < :MES_INICIAL)"));
    // A month is kept as year * 100 + month, so March 2026 is 202603. That makes months comparable
    // with < and lets MOD(MES, 100) give the month back.
    EXPECT_EQ(ligado(l, "MES_INICIAL"), Value(202603));
    EXPECT_TRUE(lineas.contains("    AND (ASI.ID_ASIENTOPREDEF = 1 OR ASI.FECHA < :FECHA_INICIAL) "
                                "AND ASI.FECHA IS NOT NULL"));
    // A start on 10 March needs more than whole months: the days from the 1st to the 9th are added
    // by date. CLASE <> 1 keeps openings out of that part, since the part for whole months already
    // takes them whatever their date.
    consultas::Extracto mitad = p;
    mitad.fechaInicial = DateTime{2026, 3, 10};
    const consultas::Sentencia m = consultas::ExtractoLineas(mitad);
    EXPECT_NE(m.sql.find("      AND MES = :MES_INICIAL AND FECHA >= :PRIMERO_MES AND FECHA < "
                         ":FECHA_INICIAL AND CLASE <> 1"),
              std::string::npos);
    EXPECT_EQ(ligado(m, "PRIMERO_MES"), Value(DateTime{2026, 3, 1}));
    EXPECT_TRUE(lineas.contains("  AND ASI.FECHA BETWEEN :FECHA_INICIAL AND :FECHA_FINAL"));
    EXPECT_TRUE(lineas.contains("  AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001"));
    const std::string meses = consultas::SaldosMesLineas(p).sql;
    // Column 1 of the monthly balances is the opening, so the months move up by one: 202603 gives
    // MOD 3, plus 1, column 4. The part that reads the entries uses the same shift through
    // F_MONTH.
    EXPECT_NE(meses.find(" IIF(CLASE = 1, 1, MOD(MES, 100) + 1) AS MES,"), std::string::npos);
    EXPECT_NE(meses.find(" AND CLASE IN (0, 1)"), std::string::npos);
    EXPECT_NE(meses.find("F_MONTH(ASI.FECHA)+1"), std::string::npos);
    EXPECT_TRUE(meses.ends_with(") S GROUP BY CUENTA_CONTABLE, MES HAVING SUM(N) > 0"));
}

TEST(ExtractoTextos, AccountBounds) {
    struct Caso {
        const char* cuenta;
        char relleno;
        const char* esperado; // nullptr: refused
    } casos[] = {
        {"0", '0', "0000000000"},      {"9", '9', "9999999999"},
        {"6", '9', "6999999999"},      {"4300000001", '9', "4300000001"},
        {" 572 ", '0', "5720000000"},  {"572'", '0', nullptr},
        {"57A", '9', nullptr},         {"", '0', nullptr},
        {"12345678901", '0', nullptr}, {"1 OR 1=1", '0', nullptr},
    };
    // A short code is filled on the right up to ten digits, so "6" with '9' gives 6999999999, and
    // a code of ten digits stays as it is. Blanks around the code are dropped first. An empty
    // code, eleven digits or a character that is no digit throws Rechazo.
    for (const Caso& k : casos) {
        if (k.esperado)
            EXPECT_EQ(consultas::CuentaDeRango(k.cuenta, k.relleno), k.esperado) << k.cuenta;
        else
            EXPECT_THROW(consultas::CuentaDeRango(k.cuenta, k.relleno), consultas::Rechazo)
                << k.cuenta;
    }
    // One bad bound is enough to refuse the whole statement: here the first account is still valid
    // and just the last one is not.
    consultas::Extracto p = ejemplo();
    p.cuentaFinal = "57x";
    EXPECT_THROW(consultas::ExtractoLineas(p), consultas::Rechazo);
}

// Balances close to zero count as zero and get a blank instead of a letter, so rounding leftovers
// do not show as a debit or credit. The values pin the limit between 0.0005 and 0.002 on both
// sides.
TEST(ExtractoTextos, SideLetterTolerance) {
    EXPECT_EQ(TipoSaldoExtracto(0.0005), ' ');
    EXPECT_EQ(TipoSaldoExtracto(-0.0005), ' ');
    EXPECT_EQ(TipoSaldoExtracto(0.002), 'D');
    EXPECT_EQ(TipoSaldoExtracto(-0.002), 'H');
}

namespace {

// Runs the extract and the monthly balances against the server. Tests write entries, open the
// extract with chosen parameters and read one account's rows back; the comparison tests use a
// fixed mixed set of entries instead. It is a different type from consultas::Extracto, which is
// why that one is written with its namespace.
class Extracto : public ConAsientos {
protected:
    // The period runs from the 1st of the given month to 31 December of the current fiscal year,
    // for channel 0 and centre 0. Tests that need another start day, channel or centre overwrite
    // the fields afterwards.
    ParametrosExtracto parametros(const char* ctaI, const char* ctaF, int mesI) {
        ParametrosExtracto p;
        p.Empresa = c->Empresa();
        p.Ejercicio = ano();
        p.CuentaInicial = ctaI;
        p.CuentaFinal = ctaF;
        p.FechaInicial = DateTime{ano(), mesI, 1};
        p.FechaFinal = DateTime{ano(), 12, 31};
        p.Canales = {"0"};
        p.Centros = {"0"};
        return p;
    }
    void abreExtracto(const ParametrosExtracto& p) {
        TExtractosMD& x = ExtractosMD();
        // Both datasets are closed before the new parameters are installed and opened after it, so
        // that the rows read belong to these parameters. A test may call this twice, as the one
        // with a group as last account does.
        x.ExtractoCtaCCDS.Close();
        x.ExtractoCtaLCDS.Close();
        InstalaExtracto(p, false);
        x.ExtractoCtaCCDS.Open();
        x.ExtractoCtaLCDS.Open();
    }
    // Account -> the lines' (SALDOD - SALDOH, SALDO, letter) after the window's pass.
    struct Fila {
        // A negative channel marks a row of sums brought forward, not a real channel.
        int canal;
        double linea, saldo;
        std::string letra;
    };
    std::vector<Fila> filas(const std::string& cuenta) {
        data::ClientDataSet& l = ExtractosMD().ExtractoCtaLCDS;
        // The balance is a running one, so the rows have to be in date order within the account
        // before the pass below walks them. With another order the final balance would be the same
        // but the ones in between would not.
        l.SetIndexFieldNames("CUENTA_CONTABLE;FECHA;ID_CANAL;ASIENTONO;APUNTENO");
        // Narrows the rows to one account and drops those of channel -1. The row of channel -2,
        // with the sums brought forward, stays in and is the first one when there is one.
        l.SetFilter("CUENTA_CONTABLE = '" + cuenta + "' AND ID_CANAL <> -1");
        l.SetFiltered(true);
        // Fills SALDO and TipoSaldo, so it has to run before they are read below.
        AcumulaSaldoExtracto(l);
        std::vector<Fila> r;
        for (l.First(); !l.Eof(); l.Next())
            r.push_back({l["ID_CANAL"].AsInteger(), l["SaldoLinea"].AsFloat(), l["SALDO"].AsFloat(),
                         l["TipoSaldo"].AsString()});
        return r;
    }
    // Entries written directly over two channels and two centres: openings (one without a
    // date, one in June), lines without a centre and lines whose sides are within 0.001, an
    // undated entry, a profit-and-loss and a closing entry.
    void variados() {
        const int empresa = c->Empresa(), a = ano();
        {
            db::Transaction tr(srv->database());
            // The second channel and centre are created before the entries that use them.
            db::execute(tr,
                        "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (?, 1, ?)",
                        {Value(empresa), Value("Canal 1")});
            db::execute(
                tr,
                "INSERT INTO CENTRO (ID_EMPRESA, ID_CENTRO, TITULO, DESCRIPCION) VALUES (?, "
                "1, 'Uno', 'Uno')",
                {Value(empresa)});
            struct Apunte {
                const char* cuenta;
                double debe, haber;
                Value centro;
            };
            // Raised before each insert, so the entries are numbered from 1001, in one sequence
            // across both channels.
            int numero = 1000;
            auto asientoSql = [&](int canal, Value fecha, Value predef,
                                  const std::vector<Apunte>& lineas) {
                ++numero;
                db::execute(
                    tr,
                    "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                    "ASIENTONO, FECHA, ID_ASIENTOPREDEF, MODULO, SALDO) VALUES (?, ?, ?, ?, "
                    "?, ?, 'B', 0)",
                    {Value(empresa), Value(a), Value(canal), Value(numero), fecha, predef});
                // Lines are numbered from 1 within each entry.
                int n = 0;
                for (const Apunte& l : lineas)
                    db::execute(tr,
                                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                                "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, "
                                "ID_CENTRO, MODULO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'B')",
                                {Value(empresa), Value(a), Value(canal), Value(numero), Value(++n),
                                 Value(l.cuenta), Value(l.debe), Value(l.haber), l.centro});
            };
            auto dia = [&](int mes, int d) { return Value(DateTime{a, mes, d}); };
            // A default Value is null. It stands for an entry that has no predefined kind and for
            // a line without a centre, and Value() passed as a date gives an undated entry.
            const Value c0(0), c1(1), sin;
            asientoSql(0, dia(1, 1), Value(1),
                       {{"5720000000", 1000, 0, c0},
                        {"5720000000", 40, 0, c1},
                        {"1000000000", 0, 1040, c0}});
            asientoSql(1, dia(1, 1), Value(1),
                       {{"5720000000", 500, 0, c0}, {"1000000000", 0, 500, c0}});
            // An opening without a date still belongs to the sums brought forward, because its
            // kind 1 is enough to take it in.
            asientoSql(0, Value(), Value(1),
                       {{"5720000000", 7.25, 0, c0}, {"1000000000", 0, 7.25, c0}});
            // Dated long after most of the starts tested. As an opening it is brought forward all
            // the same, so a start in March includes these 3 for centre 1.
            asientoSql(1, dia(6, 30), Value(1),
                       {{"5720000000", 3, 0, c1}, {"1000000000", 0, 3, c1}});
            asientoSql(0, dia(2, 14), sin,
                       {{"5720000000", 200.10, 0, c0}, {"7000000000", 0, 200.10, c0}});
            asientoSql(1, dia(2, 20), sin,
                       {{"5720000000", 0, 60.5, c1}, {"7000000000", 60.5, 0, c1}});
            // The lines to be left out of the extract sit beside one of 30 that counts: 80 against
            // 80 and 0.0005 are within the 0.001 tolerance, and a null centre matches no IN list.
            // Account 4300000000 has just its 0.0004 line here, so it must not appear in the sums
            // brought forward at all. The credit of 41.0009 balances 30 + 0.0005 + 11 + 0.0004.
            asientoSql(0, dia(3, 5), sin,
                       {{"5720000000", 30, 0, c0},
                        {"5720000000", 80, 80, c0},
                        {"5720000000", 0.0005, 0, c0},
                        {"5720000000", 11, 0, sin},
                        {"4300000000", 0.0004, 0, c0},
                        {"7000000000", 0, 41.0009, c0}});
            asientoSql(1, dia(3, 9), sin, {{"5720000000", 0, 12, c0}, {"7000000000", 12, 0, c1}});
            asientoSql(0, dia(3, 10), sin, {{"5720000000", 90, 0, c0}, {"7000000000", 0, 90, c0}});
            asientoSql(1, dia(4, 2), sin, {{"5720000000", 0, 25, c1}, {"6000000000", 25, 0, c0}});
            // With neither a date nor a kind, this entry is not before a start date, because a
            // comparison with NULL is not true. It stays out of the sums brought forward, but the
            // monthly balances return it under a null month.
            asientoSql(0, Value(), sin, {{"5720000000", 4, 0, c1}, {"7000000000", 0, 4, c0}});
            asientoSql(1, dia(5, 7), sin, {{"5720000000", 0, 9, sin}, {"6000000000", 9, 0, sin}});
            // Kinds 4 and 2, here and in the next entry, are left out of the monthly sums. Account
            // 1290000000 is used by these two entries alone, so it has to be in the list of
            // accounts and yet have no month.
            asientoSql(0, dia(12, 30), Value(4),
                       {{"7000000000", 300, 0, c0}, {"1290000000", 0, 300, c0}});
            asientoSql(0, dia(12, 31), Value(2),
                       {{"5720000000", 0, 50, c0}, {"1290000000", 50, 0, c0}});
            // Until the commit, other transactions, such as those that read the balances in the
            // tests, do not see these rows.
            tr.commit();
        }
    }
    // The datasets belong to the module that ExtractosMD() returns, not to this fixture, so they
    // are closed here while the base fixture is still up.
    void TearDown() override {
        TExtractosMD& x = ExtractosMD();
        for (data::ClientDataSet* ds : {&x.ExtractoCtaCCDS, &x.ExtractoCtaLCDS,
                                        &x.SaldosMensualesCCDS, &x.SaldosMensualesLCDS})
            ds->Close();
        ConAsientos::TearDown();
    }
};

} // namespace

// Traces one account from March: 1000 + 200 - 50 = 1150 brought forward, plus 300 on 4 March gives
// 1450, minus 1450 on 9 April gives 0, which has a blank for its letter.
TEST_F(Extracto, SumsBroughtForwardFromMarchAndRunningBalance) {
    asiento(1, 1, 1, {{"5720000000", 1000, 0}, {"1000000000", 0, 1000}});
    asiento(1, 15, 0, {{"5720000000", 200, 0}, {"7000000000", 0, 200}});
    asiento(2, 10, 0, {{"6000000000", 50, 0}, {"5720000000", 0, 50}});
    asiento(3, 4, 0, {{"5720000000", 300, 0}, {"7000000000", 0, 300}});
    // A line whose sides are equal: left out.
    const int igual = asiento(3, 6, 0, {{"5720000000", 80, 0}, {"7000000000", 0, 80}});
    {
        db::Transaction tr(srv->database());
        // Turns the bank line of 80 against 0 into 80 against 80. It is written by SQL after the
        // entry was saved, so the entry itself no longer balances.
        db::queryValue(tr,
                       "UPDATE APUNTE_CONTABLE SET SALDO_HABER = SALDO_DEBE WHERE ASIENTONO = ? "
                       "AND CUENTA_CONTABLE = '5720000000'",
                       {Value(igual)});
        tr.commit();
    }
    asiento(4, 9, 0, {{"6000000000", 1450, 0}, {"5720000000", 0, 1450}});
    abreExtracto(parametros("572", "572", 3));
    const auto r = filas("5720000000");
    // The row brought forward, 4 March and 9 April; the line with equal sides on 6 March is not
    // among them.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].canal, -2);
    EXPECT_DOUBLE_EQ(r[0].saldo, 1150);
    EXPECT_DOUBLE_EQ(r[1].saldo, 1450);
    EXPECT_EQ(r[1].letra, "D");
    EXPECT_DOUBLE_EQ(r[2].saldo, 0);
    EXPECT_EQ(r[2].letra, " ");
    data::ClientDataSet& cab = ExtractosMD().ExtractoCtaCCDS;
    ASSERT_TRUE(cab.Locate("CUENTA_CONTABLE", Value("5720000000")));
    // The header does count the line with equal sides: 300 + 80 = 380 in the period, and with the
    // 1200 before it 1580. The credits add up to 50 + 80 + 1450 = 1580 as well, so the general
    // balance is 0.
    EXPECT_DOUBLE_EQ(cab["TOTAL_PERIODOD"].AsFloat(), 380);
    EXPECT_DOUBLE_EQ(cab["TOTAL_GENERALD"].AsFloat(), 1580);
    EXPECT_DOUBLE_EQ(cab["SaldoGeneral"].AsFloat(), 0);
    // The period by itself is 380 - 1530 = -1150, a credit balance, although the general one is
    // zero.
    EXPECT_EQ(cab["TipoSaldoPeriodo"].AsString(), "H");
}

// The sums brought forward come from the kept balances: the same figures and rows as the
// lines summed, with openings (one without a date, one after the start), a start in the
// middle of a month, another channel, another centre, lines without a centre and lines
// whose sides are within 0.001.
TEST_F(Extracto, SumsBroughtForwardFromTheBalancesEqualTheLines) {
    const int empresa = c->Empresa(), a = ano();
    variados();
    // (account, centre: -1 for the account's row) -> (debit, credit).
    using Sumas = std::map<std::pair<std::string, int>, std::pair<double, double>>;
    // Runs a statement and stores its sums by account and centre. With cuenta true, the statement
    // gives rows by centre alone and the account's row, under centre -1, is added up here. With
    // false, the statement under test has to bring the account's row itself.
    auto lee = [&](const consultas::Sentencia& consulta, Sumas& s, bool cuenta) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        db::Statement st(tr, consulta.sql);
        for (const auto& v : consulta.valores)
            st.setParam(v.name, v.value);
        st.execute();
        while (st.fetch()) {
            const std::vector<Value> r = st.row();
            const std::string cta = r[0].asString();
            // A null sum counts as zero, so that it can be compared with a sum of nothing.
            auto suma = [](const Value& v) { return v.isNull() ? 0.0 : v.asDouble(); };
            if (cuenta) {
                auto& t = s[{cta, -1}];
                t.first += suma(r[2]);
                t.second += suma(r[3]);
            }
            s[{cta, int(r[1].asInt())}] = {suma(r[2]), suma(r[3])};
        }
        tr.commit();
    };
    // The starts cover different ways of bringing sums forward: the 10th and the 6th need single
    // days besides whole months, the 1st of March needs no days, and on 1 January nothing comes
    // before, so just the openings remain. The last case asks for accounts from group 4 to group 5
    // on the last day of the year.
    struct Caso {
        int mes, dia;
        QStringList canales, centros;
        const char *desde, *hasta;
    } casos[] = {
        {3, 10, {"0", "1"}, {"0", "1"}, "0", "9"}, {3, 10, {"0"}, {"0"}, "572", "572"},
        {3, 6, {"1"}, {"0", "1"}, "0", "9"},       {3, 1, {"0", "1"}, {"1"}, "0", "9"},
        {1, 1, {"0", "1"}, {"0", "1"}, "0", "9"},  {12, 31, {"0", "1"}, {"0", "1"}, "4", "5"},
    };
    for (const Caso& k : casos) {
        // Names the case in the failure messages, for example "3/10 0,1 0,1" for start, channels
        // and centres.
        const std::string que = std::to_string(k.mes) + "/" + std::to_string(k.dia) + " " +
                                k.canales.join(",").toStdString() + " " +
                                k.centros.join(",").toStdString();
        ParametrosExtracto p = parametros(k.desde, k.hasta, 1);
        // The helper starts a period on the 1st of a month, so the case's own day is set
        // afterwards.
        p.FechaInicial = DateTime{a, k.mes, k.dia};
        p.Canales = k.canales;
        p.Centros = k.centros;
        // As the lines were summed: the opening entries and those before the period.
        const std::string porLineas =
            "SELECT AP.CUENTA_CONTABLE, AP.ID_CENTRO, SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER) "
            "FROM ASIENTO_CONTABLE ASI JOIN APUNTE_CONTABLE AP ON ASI.ID_EMPRESA = AP.ID_EMPRESA "
            "AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = AP.ID_CANAL AND "
            "ASI.ASIENTONO = AP.ASIENTONO WHERE ASI.ID_EMPRESA = " +
            std::to_string(empresa) + " AND ASI.ID_EJERCICIO = " + std::to_string(a) +
            " AND (ASI.ID_ASIENTOPREDEF = 1 OR ASI.FECHA < '" + std::to_string(k.mes) + "/" +
            std::to_string(k.dia) + "/" + std::to_string(a) + "') AND AP.CUENTA_CONTABLE " +
            "BETWEEN '" + consultas::CuentaDeRango(k.desde, '0') + "' AND '" +
            consultas::CuentaDeRango(k.hasta, '9') + "' AND AP.ID_CANAL IN (" + lista(k.canales) +
            ") AND AP.ID_CENTRO IN (" + lista(k.centros) +
            ") AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001 GROUP BY 1, 2";
        Sumas esperado, visto;
        // This query has its values written into the text, so there is nothing to bind.
        lee({porLineas, {}}, esperado, true);
        consultas::Sentencia delPeriodo = consultas::ExtractoLineas(delServidor(p));
        // Wraps the extract's query to keep just the rows brought forward, which have a negative
        // channel. An account's row has a null centre, and COALESCE turns it into the -1 that the
        // expected sums use as key.
        delPeriodo.sql = "SELECT CUENTA_CONTABLE, COALESCE(ID_CENTRO, -1), SALDOD, SALDOH FROM (" +
                         delPeriodo.sql + ") X WHERE ID_CANAL < 0";
        lee(delPeriodo, visto, false);
        // Equal sizes, together with the lookup of each expected key below, mean that the two sets
        // of rows are the same, with no extra ones on either side.
        ASSERT_EQ(visto.size(), esperado.size()) << que;
        for (const auto& [clave, sumas] : esperado) {
            // Checked before the value is read, because operator[] on the map would add an entry
            // of zeros for an unknown key.
            ASSERT_TRUE(visto.count(clave)) << que << " " << clave.first << " " << clave.second;
            // The doubles are added in a different order on each side, so the last digits may
            // differ.
            EXPECT_NEAR(visto[clave].first, sumas.first, 1e-9) << que << " " << clave.first;
            EXPECT_NEAR(visto[clave].second, sumas.second, 1e-9) << que << " " << clave.first;
        }
    }
    // The busy case by hand: 572 on channel 0, centre 0, from 10 March: the openings 1000
    // and 7.25 (no date), 200.10 in February and 30 on 5 March (the equal sides, the
    // 0.0005 and the line without a centre left out).
    ParametrosExtracto p = parametros("572", "572", 3);
    // The start date itself is not brought forward: the 90 of 10 March falls in the period and is
    // not part of the 1237.35.
    p.FechaInicial = DateTime{a, 3, 10};
    abreExtracto(p);
    const auto r = filas("5720000000");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].canal, -2);
    EXPECT_NEAR(r[0].saldo, 1237.35, 1e-9);
}

// The monthly balances come from the kept balances: the same accounts and months, with
// the same sums, as the lines summed by month.
TEST_F(Extracto, MonthlyBalancesFromTheBalancesEqualTheLines) {
    variados();
    using Meses = std::map<std::pair<std::string, int>, std::pair<double, double>>;
    // Reads both kinds of result: a row with one column is an account of the header, and a wider
    // one is a month with its debit and credit. The insert's result is checked because the header
    // has to name each account once.
    auto lee = [&](const consultas::Sentencia& consulta, Meses& m, std::set<std::string>& cuentas) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        db::Statement st(tr, consulta.sql);
        for (const auto& v : consulta.valores)
            st.setParam(v.name, v.value);
        st.execute();
        while (st.fetch()) {
            const std::vector<Value> r = st.row();
            if (r.size() == 1) {
                EXPECT_TRUE(cuentas.insert(r[0].asString()).second) << r[0].asString();
                continue;
            }
            auto suma = [](const Value& v) { return v.isNull() ? 0.0 : v.asDouble(); };
            // The month is null for an undated entry that is no opening, and -1 takes its place in
            // the key.
            m[{r[0].asString(), r[1].isNull() ? -1 : int(r[1].asInt())}] = {suma(r[2]), suma(r[3])};
        }
        tr.commit();
    };
    struct Caso {
        QStringList canales, centros;
        const char *desde, *hasta;
    } casos[] = {
        {{"0", "1"}, {"0", "1"}, "0", "9"},
        {{"0"}, {"0"}, "572", "572"},
        {{"1"}, {"0", "1"}, "0", "9"},
        {{"0", "1"}, {"1"}, "1", "6"},
    };
    // Each case builds the expected accounts and months from the entry lines, then asks the
    // server's two statements with the same parameters. Lines without a centre match no IN list,
    // so both sides have to leave them out.
    for (const Caso& k : casos) {
        const std::string que =
            k.canales.join(",").toStdString() + " " + k.centros.join(",").toStdString();
        ParametrosExtracto p = parametros(k.desde, k.hasta, 1);
        p.Canales = k.canales;
        p.Centros = k.centros;
        // As the lines were summed by month.
        const std::string lineas =
            "FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = "
            "AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = "
            "AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = " +
            std::to_string(p.Empresa) + " AND AP.ID_EJERCICIO = " + std::to_string(p.Ejercicio) +
            " AND AP.CUENTA_CONTABLE BETWEEN '" + consultas::CuentaDeRango(k.desde, '0') +
            "' AND '" + consultas::CuentaDeRango(k.hasta, '9') + "' AND AP.ID_CANAL IN (" +
            lista(k.canales) + ") AND AP.ID_CENTRO IN (" + lista(k.centros) + ")";
        Meses esperado, visto;
        std::set<std::string> cuentasEsperadas, cuentas;
        // The header lists an account as soon as it has a line, whatever the entry's kind. There
        // is no 0.001 tolerance here, so 4300000000 with its 0.0004 is in.
        lee({"SELECT DISTINCT AP.CUENTA_CONTABLE " + lineas, {}}, esperado, cuentasEsperadas);
        // Openings go to column 1 whatever their date, and the other entries to their month plus
        // one, so December is 13. Kinds 1, 2 and 4 are kept out of the second part. The IS NULL is
        // needed because NOT NULL IN (...) gives NULL, and ordinary entries would drop out.
        lee({"SELECT AP.CUENTA_CONTABLE, 1, SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER) " + lineas +
                 " AND ASI.ID_ASIENTOPREDEF = 1 GROUP BY 1 UNION ALL SELECT AP.CUENTA_CONTABLE, "
                 "F_MONTH(ASI.FECHA)+1, SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER) " +
                 lineas +
                 " AND (NOT ASI.ID_ASIENTOPREDEF IN (1,2,4) OR ASI.ID_ASIENTOPREDEF IS NULL) "
                 "GROUP BY 1, 2",
             {}},
            esperado, cuentasEsperadas);
        // The header statement fills the set of accounts and the next one fills the months, so the
        // two calls together make up the result to compare.
        lee(consultas::SaldosMesCabecera(delServidor(p)), visto, cuentas);
        lee(consultas::SaldosMesLineas(delServidor(p)), visto, cuentas);
        EXPECT_EQ(cuentas, cuentasEsperadas) << que;
        ASSERT_EQ(visto.size(), esperado.size()) << que;
        for (const auto& [clave, sumas] : esperado) {
            ASSERT_TRUE(visto.count(clave)) << que << " " << clave.first << " " << clave.second;
            EXPECT_NEAR(visto[clave].first, sumas.first, 1e-9) << que << " " << clave.first;
            EXPECT_NEAR(visto[clave].second, sumas.second, 1e-9) << que << " " << clave.first;
        }
    }
}

TEST_F(Extracto, LedgerModeAndGroupAsLastAccountKeepEveryAccount) {
    asiento(2, 1, 0, {{"9000000001", 70, 0}, {"6000000000", 0, 70}});
    asiento(2, 2, 0, {{"6290000000", 20, 0}, {"5720000000", 0, 20}});
    // The bounds become 0000000000 and 9999999999. Without the nines, 9000000001 would lie beyond
    // the last account "9" and be lost.
    abreExtracto(parametros("0", "9", 1));
    data::ClientDataSet& cab = ExtractosMD().ExtractoCtaCCDS;
    EXPECT_TRUE(cab.Locate("CUENTA_CONTABLE", Value("9000000001")));
    const auto r = filas("9000000001");
    // With a start on 1 January and no opening, nothing is brought forward, so the entry's own
    // line is the single row.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].saldo, 70);
    // A group as the last account: its accounts are in.
    abreExtracto(parametros("600", "62", 1));
    // The last account "62" becomes 6299999999. Filled with zeros it would end at 6200000000 and
    // leave 6290000000 out.
    EXPECT_TRUE(cab.Locate("CUENTA_CONTABLE", Value("6290000000")));
    EXPECT_EQ(filas("6290000000").size(), 1u);
}

// Column 1 holds the opening of 1000, column 2 January's 200 and column 4 March's 500 on the
// credit side. The balance runs on through months without entries: 1000, 1200, 1200, 700, and
// still 700 in column 13 for December.
TEST_F(Extracto, MonthlyBalancesOfTheExample) {
    asiento(1, 1, 1, {{"5720000000", 1000, 0}, {"1000000000", 0, 1000}});
    asiento(1, 20, 0, {{"5720000000", 200, 0}, {"7000000000", 0, 200}});
    asiento(3, 11, 0, {{"6000000000", 500, 0}, {"5720000000", 0, 500}});
    // Through the launcher: the filter accepted as proposed, the window read.
    std::map<int, std::tuple<QString, QString, QString>> visto;
    c->ApunteCtbleCDS.Close();
    // The launcher opens two dialogs in turn through this hook: the filter, accepted with account
    // 572, and then the window with the balances.
    EjecutaVentanaExtracto = [&](QDialog& d) {
        if (auto* f = qobject_cast<TFichaFiltroContabilidad*>(&d)) {
            f->show();
            f->CtaIEdit->setText("572");
            f->CtaFEdit->setText("572");
            EXPECT_TRUE(f->FIEdit->isReadOnly());
            return 1;
        }
        auto* m = qobject_cast<TFichaSaldosMensuales*>(&d);
        EXPECT_NE(m, nullptr);
        // Returns by hand because an ASSERT cannot be used in a lambda that returns a value.
        if (!m) return 0;
        m->show();
        // Fourteen columns with three labels each, for debit, credit and balance.
        EXPECT_EQ(m->Paneles.size(), 42);
        for (int mes = 1; mes <= 14; ++mes) {
            // The labels are found by name, a letter and a two-digit column, from PanelD01 to
            // PanelS14. findChild gives null for a name that does not exist, so the window has to
            // keep this naming.
            auto panel = [&](char letra) {
                return m
                    ->findChild<QLabel*>(
                        QStringLiteral("Panel%1%2").arg(letra).arg(mes, 2, 10, QChar('0')))
                    ->text();
            };
            visto[mes] = {panel('D'), panel('H'), panel('S')};
        }
        captura(m, "saldos_mensuales");
        m->hide();
        return 1;
    };
    SaldosMensualesBtnClick(nullptr);
    // The hook refers to this test's locals, so it is emptied as soon as the launcher returns.
    EjecutaVentanaExtracto = {};
    // Also shows that the second dialog really ran, as the map is filled nowhere else.
    ASSERT_EQ(visto.size(), 14u);
    EXPECT_EQ(std::get<2>(visto[1]), "1.000,00");
    EXPECT_EQ(std::get<2>(visto[2]), "1.200,00");
    EXPECT_EQ(std::get<2>(visto[3]), "1.200,00");
    EXPECT_EQ(std::get<0>(visto[3]), "0,00");
    EXPECT_EQ(std::get<2>(visto[4]), "700,00");
    EXPECT_EQ(std::get<2>(visto[13]), "700,00");
    // Column 14 totals the months without the opening: the debit is 200 and not 1200. Its balance
    // does include it: 1000 + 200 - 500 = 700.
    EXPECT_EQ(std::get<0>(visto[14]), "200,00");
    EXPECT_EQ(std::get<1>(visto[14]), "500,00");
    EXPECT_EQ(std::get<2>(visto[14]), "700,00");
    // The launcher has to close the dataset again once the window is done.
    EXPECT_FALSE(ExtractosMD().SaldosMensualesLCDS.Active());
}

// Goes through the launcher from 1 March: 1000 + 200 = 1200 is brought forward, and the 450 paid
// on 8 March leaves 750 on the debit side.
TEST_F(Extracto, ExtractWindowThroughTheLauncher) {
    asiento(1, 1, 1, {{"5720000000", 1000, 0}, {"1000000000", 0, 1000}});
    asiento(2, 3, 0, {{"5720000000", 200, 0}, {"7000000000", 0, 200}});
    asiento(3, 8, 0, {{"6000000000", 450, 0}, {"5720000000", 0, 450}});
    QStringList saldos;
    QString titulo, general;
    c->ApunteCtbleCDS.Close();
    EjecutaVentanaExtracto = [&](QDialog& d) {
        if (auto* f = qobject_cast<TFichaFiltroContabilidad*>(&d)) {
            f->show();
            // The account the filter proposes, checked before it is replaced with the one under
            // test.
            EXPECT_EQ(f->CtaIEdit->text(), "6000000000");
            f->CtaIEdit->setText("5720000000");
            f->CtaFEdit->setText("5720000000");
            f->FIEdit->setText(QString("01/03/%1").arg(ano()));
            return 1;
        }
        auto* e = qobject_cast<TFichaExtractoCuenta*>(&d);
        EXPECT_NE(e, nullptr);
        if (!e) return 0;
        e->show();
        titulo = e->windowTitle();
        // The amount and its letter come from two separate fields, joined here into one text such
        // as 750,00D.
        general = e->GeneralSEdit->text() + e->GeneralTEdit->text();
        data::ClientDataSet& l = ExtractosMD().ExtractoCtaLCDS;
        // The balances are read as they stand, without running the pass here, so this also checks
        // that the window has already done it.
        for (l.First(); !l.Eof(); l.Next())
            saldos << QString::number(l["SALDO"].AsFloat());
        captura(e, "extracto_cuenta");
        // A preview that fails shows its own text; the lines come back as they were.
        TFichaExtractoCuenta::InformeExtractoCuenta = [](QWidget*, const DatosInformeExtracto& d) {
            // Follows from the false given to the launcher, which asks for the plain extract.
            EXPECT_FALSE(d.Mayor);
            throw std::runtime_error("Sin impresora");
        };
        // Emptied so that the list checked below holds just the message of the failed preview.
        mensajes.vistos.clear();
        e->InformeBtnClick();
        // A static hook outlives this window, so it is reset before other code can run into the
        // throwing one.
        TFichaExtractoCuenta::InformeExtractoCuenta = {};
        EXPECT_EQ(mensajes.textos(), QStringList{"Sin impresora"});
        // Both rows, the one brought forward and that of 8 March, have to be there again although
        // the preview ended in an exception.
        EXPECT_EQ(l.RecordCount(), 2);
        e->hide();
        return 1;
    };
    ExtractoCuentaBtnClick(nullptr, false);
    EjecutaVentanaExtracto = {};
    EXPECT_EQ(titulo, u("VALMO® (EXTRACTO DE CUENTAS)"));
    EXPECT_EQ(saldos, QStringList({"1200", "750"}));
    EXPECT_EQ(general, "750,00D");
}
