/*
 * Builds the SQL of the accounting queries: account extracts, monthly balances, entries and their
 * lines, an account's balance, reconciliation and pending depreciation. MiembrosContabilidad is
 * the table that ties each remote member to its providers, its parameters and a small function.
 * That function reads the checked Valores, takes the company from the Contexto and calls one of
 * the public builders. Each builder binds its values in a Sentencia and joins the lines of text
 * around the placeholders it gets back. The extract and monthly balance builders share the helpers
 * at the top, which combine balances kept by the database with corrections read from individual
 * lines.
 */
#include "server/consultas/Contabilidad.h"
#include "server/consultas/Estados.h"

namespace valmo::consultas {

namespace {

// Puts a line break between the pieces, so they need no trailing space to keep SQL words apart.
std::string une(const std::vector<std::string>& l) {
    std::string t;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) t += '\n';
        t += l[i];
    }
    return t;
}

// Keeps the year, month and day and drops the time, so that a bound date compares by whole days:
// with a time left in, a lower limit could leave out its own first day.
Value fecha(const DateTime& d) {
    return Value(DateTime{d.year, d.month, d.day});
}

// The range's bound values, shared by every part of a statement.
struct Rango {
    // These are the placeholder texts, not the values: empresa holds ":ID_EMPRESA" and canales
    // something like ":CANAL_1, :CANAL_2". They can be repeated in a statement without binding
    // anything again.
    std::string empresa, ano, desde, hasta, canales, centros;
};

// Must run on the same Sentencia that receives the text, since the placeholders refer to its
// values. Accounts from 43 to 43 become 4300000000 to 4399999999, which covers every ten-digit
// account that starts with 43. An account that is not 1 to 10 digits throws a Rechazo here.
Rango rango(Sentencia& s, const Extracto& p) {
    Rango r;
    r.empresa = s.liga("ID_EMPRESA", Value(p.empresa));
    r.ano = s.liga("ID_EJERCICIO", Value(p.ejercicio));
    r.desde = s.liga("CUENTA_INICIAL", Value(CuentaDeRango(p.cuentaInicial, '0')));
    r.hasta = s.liga("CUENTA_FINAL", Value(CuentaDeRango(p.cuentaFinal, '9')));
    r.canales = s.lista("CANAL", p.canales);
    r.centros = s.lista("CENTRO", p.centros);
    return r;
}

// The lines the extract leaves out though the kept balances hold them: sides within 0.001
// (or a side null), or no centre. Its text is that of the index that finds them
// (0100_extracto_sumas_anteriores.sql), by account.
const char* const kCuentaFueraDeExtracto =
    "CASE WHEN ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001 AND AP.ID_CENTRO IS NOT NULL THEN NULL"
    " ELSE AP.CUENTA_CONTABLE END";

// A line joined to its entry header.
const char* const kUnionApunteAsiento =
    "    ON ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO\n"
    "    AND ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO";

std::string entreCuentas(const Rango& r) {
    return " BETWEEN " + r.desde + " AND " + r.hasta;
}

// The WHERE of the kept balances (SALDO_MES, SALDO_DIA) on the company, year and range.
std::string saldosDelRango(const Rango& r) {
    // The columns carry no table alias, so this condition fits only where the balance table stands
    // alone in its FROM. Callers add their own conditions after it with AND.
    return "    WHERE ID_EMPRESA = " + r.empresa + " AND ID_EJERCICIO = " + r.ano +
           " AND CUENTA_CONTABLE" + entreCuentas(r) + "\n      AND ID_CANAL IN (" + r.canales +
           ") AND ID_CENTRO IN (" + r.centros + ")";
}

// The lines (AP) of the range's accounts, channels and centres.
std::string apuntesDelRango(const Rango& r) {
    // Needs the alias AP in the FROM. A line with a null centre fails the IN test, so these lines
    // always have a centre.
    return "AP.CUENTA_CONTABLE" + entreCuentas(r) + " AND AP.ID_CANAL IN (" + r.canales +
           ") AND AP.ID_CENTRO IN (" + r.centros + ")";
}

// Per account and centre, the sums of the lines of the opening entries and of the entries
// before the period, as the extract counts them (D, H and the lines N, only where N > 0).
// Read from the balances the database keeps (whole months before the period's first,
// days of that month before it, every opening), less the lines the extract leaves out;
// plus the lines of openings without a date, which the balances do not hold. So they
// cost in accounts and months, not in the lines before the period.
std::vector<std::string> sumasAnteriores(Sentencia& s, const Extracto& p, const Rango& r) {
    // A period starting on 15 March 2024 gives MES_INICIAL 202403. The months below 202403 are
    // read whole from SALDO_MES, and 1 to 14 March come day by day from SALDO_DIA.
    const std::string inicio = s.liga("FECHA_INICIAL", fecha(p.fechaInicial));
    const std::string mes =
        s.liga("MES_INICIAL", Value(p.fechaInicial.year * 100 + p.fechaInicial.month));
    const std::string saldos = saldosDelRango(r);
    // The parts are joined by UNION ALL, because plain UNION would merge equal rows and lose
    // amounts. Rows with CLASE 1, the openings, are taken whatever their month, so they count as
    // brought forward even when the period starts in the first month.
    std::vector<std::string> l{
        "SELECT CUENTA_CONTABLE, ID_CENTRO, SUM(D) AS D, SUM(H) AS H, SUM(N) AS N FROM (",
        "  SELECT CUENTA_CONTABLE, ID_CENTRO, DEBE AS D, HABER AS H, N FROM SALDO_MES", saldos,
        "      AND (CLASE = 1 OR MES < " + mes + ")"};
    // A period that starts on the 1st has no earlier days in its month, so the daily part is left
    // out. When it is present it skips CLASE 1, since the monthly part has already added every
    // opening and they would count twice.
    if (p.fechaInicial.day > 1) {
        const std::string primero =
            s.liga("PRIMERO_MES", fecha(DateTime{p.fechaInicial.year, p.fechaInicial.month, 1}));
        l.insert(l.end(),
                 {"  UNION ALL",
                  "  SELECT CUENTA_CONTABLE, ID_CENTRO, DEBE, HABER, N FROM SALDO_DIA", saldos,
                  "      AND MES = " + mes + " AND FECHA >= " + primero + " AND FECHA < " + inicio +
                      " AND CLASE <> 1"});
    }
    // The first part added here brings in the undated openings, with the extract's own 0.001 test.
    // The second subtracts what the balances hold but the extract does not show, with N as -1. If
    // a balance has D 150 and N 3, and one line of 50 against 50 is left out, D ends as 100 and N
    // as 2. Undated entries are not subtracted, because they were never in the balances. HAVING
    // drops an account and centre whose lines were all left out.
    l.insert(
        l.end(),
        {"  UNION ALL",
         "  SELECT AP.CUENTA_CONTABLE, AP.ID_CENTRO, AP.SALDO_DEBE, AP.SALDO_HABER, 1",
         // From the few opening headers to their lines (the lines of the range are many).
         "  FROM ASIENTO_CONTABLE ASI LEFT JOIN APUNTE_CONTABLE AP", kUnionApunteAsiento,
         "  WHERE ASI.ID_EMPRESA = " + r.empresa + " AND ASI.ID_EJERCICIO = " + r.ano +
             " AND ASI.ID_ASIENTOPREDEF = 1 AND ASI.FECHA IS NULL",
         "    AND " + apuntesDelRango(r), "    AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001",
         "  UNION ALL",
         "  SELECT AP.CUENTA_CONTABLE, COALESCE(AP.ID_CENTRO, 0), -COALESCE(AP.SALDO_DEBE, 0),",
         "    -COALESCE(AP.SALDO_HABER, 0), -1",
         "  FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI", kUnionApunteAsiento,
         "  WHERE " + std::string(kCuentaFueraDeExtracto) + entreCuentas(r),
         "    AND AP.ID_EMPRESA = " + r.empresa + " AND AP.ID_EJERCICIO = " + r.ano +
             " AND AP.ID_CANAL IN (" + r.canales + ")",
         "    AND COALESCE(AP.ID_CENTRO, 0) IN (" + r.centros + ")",
         "    AND (ASI.ID_ASIENTOPREDEF = 1 OR ASI.FECHA < " + inicio +
             ") AND ASI.FECHA IS NOT NULL",
         ") S GROUP BY CUENTA_CONTABLE, ID_CENTRO HAVING SUM(N) > 0"});
    return l;
}

// The lines of the range, channels and centres by account (and MES, with `meses`: 1 the
// opening, month + 1 the others but closing and profit and loss) with their sums D, H
// and count N, only where N > 0. Read from the balances the database keeps, plus the
// lines of undated headers, which they do not hold, less the lines without a centre,
// which they hold under centre 0: so they cost in accounts and months, not in lines.
Sentencia lineasPorSaldos(const Extracto& p, bool meses) {
    // Both forms use the same parts, so the list of accounts and the monthly rows are counted in
    // the same way. Unlike the extract, lines whose sides are within 0.001 of each other still
    // count here; only those without a centre are taken off.
    Sentencia s;
    const Rango r = rango(s, p);
    // Applied to individual lines, where the class is read from the entry header. The null test is
    // needed because NOT IN gives unknown for a null ID_ASIENTOPREDEF, and ordinary entries
    // without one would be lost.
    const std::string clases =
        meses ? "    AND (ASI.ID_ASIENTOPREDEF = 1 OR NOT ASI.ID_ASIENTOPREDEF IN (1,2,4)"
                " OR ASI.ID_ASIENTOPREDEF IS NULL)"
              : "";
    // MOD(MES, 100) + 1 turns 202403 into 4 and a December into 13, which leaves 1 free for the
    // opening. An undated line that is not an opening has no month, so its MES is null and it
    // forms a group of its own.
    std::vector<std::string> l{
        "SELECT CUENTA_CONTABLE" +
            std::string(meses ? ", MES, SUM(D) AS SALDOD, SUM(H) AS SALDOH,"
                                " CAST(0.00 AS DOUBLE PRECISION) AS SALDO"
                              : "") +
            " FROM (",
        "  SELECT CUENTA_CONTABLE," +
            std::string(meses ? " IIF(CLASE = 1, 1, MOD(MES, 100) + 1) AS MES," : "") +
            " DEBE AS D, HABER AS H, N FROM SALDO_MES",
        saldosDelRango(r) + (meses ? " AND CLASE IN (0, 1)" : ""),
        "  UNION ALL",
        "  SELECT AP.CUENTA_CONTABLE," +
            std::string(meses ? " IIF(ASI.ID_ASIENTOPREDEF = 1, 1, CAST(NULL AS INTEGER))," : "") +
            " AP.SALDO_DEBE, AP.SALDO_HABER, 1",
        "  FROM ASIENTO_CONTABLE ASI LEFT JOIN APUNTE_CONTABLE AP",
        kUnionApunteAsiento,
        "  WHERE ASI.ID_EMPRESA = " + r.empresa + " AND ASI.ID_EJERCICIO = " + r.ano +
            " AND ASI.FECHA IS NULL",
        "    AND " + apuntesDelRango(r)};
    // Must follow directly on the WHERE of the undated lines, as it begins with AND.
    if (meses) l.push_back(clases);
    l.insert(
        l.end(),
        {"  UNION ALL",
         "  SELECT AP.CUENTA_CONTABLE," +
             std::string(meses ? " IIF(ASI.ID_ASIENTOPREDEF = 1, 1, F_MONTH(ASI.FECHA)+1)," : "") +
             " -COALESCE(AP.SALDO_DEBE, 0), -COALESCE(AP.SALDO_HABER, 0), -1",
         "  FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI", kUnionApunteAsiento,
         "  WHERE " + std::string(kCuentaFueraDeExtracto) + entreCuentas(r),
         // Centre 0 is asked when a bound centre is 0.
         "    AND AP.ID_CENTRO IS NULL AND 0 IN (" + r.centros + ")",
         "    AND AP.ID_EMPRESA = " + r.empresa + " AND AP.ID_EJERCICIO = " + r.ano +
             " AND AP.ID_CANAL IN (" + r.canales + ") AND ASI.FECHA IS NOT NULL"});
    // The subtracted lines need the same class condition as the balances read with CLASE IN (0,
    // 1). Without it, a closing line without a centre would be taken off sums that never included
    // it.
    if (meses) l.push_back(clases);
    // The count decides, not the amounts: an account whose debit and credit cancel out still
    // appears, while one whose lines were all subtracted does not.
    l.push_back(") S GROUP BY CUENTA_CONTABLE" + std::string(meses ? ", MES" : "") +
                " HAVING SUM(N) > 0");
    s.sql = une(l);
    return s;
}

std::int32_t empresa(const Contexto& c) {
    return c.empresa;
}

// Pass fechas as false for statements that declare no dates, because reading a value that was not
// given throws. The two dates then keep their defaults, and the monthly builders do not read them.
Extracto extracto(const Contexto& c, const Valores& v, bool fechas) {
    Extracto p;
    p.empresa = empresa(c);
    p.ejercicio = v.entero("EJERCICIO");
    p.cuentaInicial = v.texto("CUENTA_INICIAL");
    p.cuentaFinal = v.texto("CUENTA_FINAL");
    if (fechas) {
        p.fechaInicial = v.fecha("FECHA_INICIAL");
        p.fechaFinal = v.fecha("FECHA_FINAL");
    }
    p.canales = v.lista("CANALES");
    p.centros = v.lista("CENTROS");
    return p;
}

} // namespace

// The procedure takes the company, year, accounts and dates; channels and centres are filtered on
// the rows it returns. The general totals add what came before the period to the period itself, so
// 100 before and 40 within give 140.
Sentencia ExtractoCabecera(const Extracto& p) {
    Sentencia s;
    const Rango r = rango(s, p);
    const std::string desde = s.liga("FECHA_INICIAL", fecha(p.fechaInicial));
    const std::string hasta = s.liga("FECHA_FINAL", fecha(p.fechaFinal));
    s.sql = une({"SELECT CUENTA_CONTABLE, SUM(TOTAL_PERIODOD) AS TOTAL_PERIODOD,",
                 "  SUM(TOTAL_PERIODOH) AS TOTAL_PERIODOH,",
                 "  SUM(TOTAL_INICIALD)+SUM(TOTAL_PERIODOD) AS TOTAL_GENERALD,",
                 "  SUM(TOTAL_INICIALH)+SUM(TOTAL_PERIODOH) AS TOTAL_GENERALH",
                 "FROM EXTRACTO_CUENTAS_C(" + r.empresa + ", " + r.ano + ", " + r.desde + ", " +
                     r.hasta + ", " + desde + ", " + hasta + ")",
                 "WHERE ID_CANAL  IN (" + r.canales + ")", "  AND ID_CENTRO IN (" + r.centros + ")",
                 "GROUP BY CUENTA_CONTABLE"});
    return s;
}

// Three kinds of rows share one set of columns, and ID_CANAL tells them apart: -2 for the sums of
// an account, -1 for those of an account and centre, and the real channel for the lines of the
// period. The column names come from the first SELECT, and its casts give the null columns a type.
// No order is set, so whoever reads the rows cannot rely on one.
Sentencia ExtractoLineas(const Extracto& p) {
    Sentencia s;
    const Rango r = rango(s, p);
    // The same text goes in twice, once grouped by account and once as it is. That works because
    // both copies name the same placeholders, which are bound once.
    const std::vector<std::string> anteriores = sumasAnteriores(s, p, r);
    const std::string fin = s.liga("FECHA_FINAL", fecha(p.fechaFinal));
    std::vector<std::string> l;
    // Per account: the sums brought forward.
    l.insert(l.end(), {"SELECT S.CUENTA_CONTABLE, CAST(NULL AS DATE) AS FECHA, -2 AS ID_CANAL,",
                       "  CAST(NULL AS INTEGER) AS ASIENTONO, CAST(NULL AS INTEGER) AS ID_ASIENTO,",
                       "  CAST(NULL AS INTEGER) AS APUNTENO, CAST(NULL AS INTEGER) AS ID_CENTRO,",
                       "  CAST(NULL AS VARCHAR(40)) AS DOCUMENTO,",
                       "  CAST('Sumas Anteriores...' AS VARCHAR(80)) AS CONCEPTO,",
                       "  SUM(S.D) AS SALDOD, SUM(S.H) AS SALDOH,",
                       "  CAST(0.00 AS DOUBLE PRECISION) AS SALDO", "FROM ("});
    // Added up over the centres: an account with 100 in one centre and 20 in another gives a
    // single -2 row of 120, and the block after it gives two -1 rows.
    l.insert(l.end(), anteriores.begin(), anteriores.end());
    l.insert(l.end(), {") S", "GROUP BY S.CUENTA_CONTABLE", "union all"});
    // Per account and centre: the balances brought forward, for the report by centre.
    l.insert(l.end(), {"SELECT S.CUENTA_CONTABLE, CAST(NULL AS DATE), -1, CAST(NULL AS INTEGER),",
                       "  CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), S.ID_CENTRO, CAST(NULL AS "
                       "VARCHAR(40)),",
                       "  CAST('Saldos Anteriores...' AS VARCHAR(80)),",
                       "  S.D, S.H, CAST(0.00 AS DOUBLE PRECISION)", "FROM ("});
    l.insert(l.end(), anteriores.begin(), anteriores.end());
    l.insert(l.end(), {") S", "union all"});
    // The period's lines.
    l.insert(l.end(),
             {"SELECT AP.CUENTA_CONTABLE, ASI.FECHA, AP.ID_CANAL, AP.ASIENTONO, ASI.ID_ASIENTO,",
              "  AP.APUNTENO, AP.ID_CENTRO, AP.DOCUMENTO, AP.CONCEPTO,",
              "  AP.SALDO_DEBE, AP.SALDO_HABER, CAST(0.00 AS DOUBLE PRECISION)",
              "FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI",
              "  ON ASI.ID_EMPRESA = AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO",
              "  AND ASI.ID_CANAL = AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO",
              "WHERE AP.ID_EMPRESA = " + r.empresa, "  AND AP.ID_EJERCICIO = " + r.ano,
              "  AND AP.CUENTA_CONTABLE" + entreCuentas(r),
              "  AND AP.ID_CANAL  IN (" + r.canales + ")",
              "  AND AP.ID_CENTRO IN (" + r.centros + ")",
              "  AND ABS(AP.SALDO_DEBE - AP.SALDO_HABER) > 0.001",
              "  AND (NOT ASI.ID_ASIENTOPREDEF = 1 OR ASI.ID_ASIENTOPREDEF IS NULL)",
              "  AND ASI.FECHA BETWEEN " + s.liga("FECHA_INICIAL", fecha(p.fechaInicial)) +
                  " AND " + fin});
    s.sql = une(l);
    return s;
}

// No condition on the class is set here, so an account can be listed for which SaldosMesLineas
// gives no monthly row.
Sentencia SaldosMesCabecera(const Extracto& p) {
    // The accounts with lines.
    return lineasPorSaldos(p, false);
}

Sentencia SaldosMesLineas(const Extracto& p) {
    // The year's sums (MES 14) are those of the months: the client adds them up rather
    // than the server reading every line again.
    return lineasPorSaldos(p, true);
}

// Called once for the headers and once for the lines with the same arguments, so that both cover
// the same entries. The conditions therefore use columns found in both tables.
Sentencia Asientos(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                   std::optional<std::int32_t> ultimos, bool manuales, bool lineas) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(empresa)),
                      a = s.liga("ID_EJERCICIO", Value(ejercicio)),
                      c = s.liga("ID_CANAL", Value(canal));
    std::vector<std::string> l{
        "select *", lineas ? "from apunte_contable" : "from asiento_contable",
        "where id_empresa=" + e, "and id_ejercicio=" + a, "  and id_canal=" + c};
    // ULTIMOS takes precedence, and manuales is then ignored. With 120 as the highest number and
    // ULTIMOS 10, entries 111 to 120 are returned, fewer if numbers are missing, and 0 returns
    // none. The maximum is read from the headers even when lines are asked for, so both statements
    // cut at the same number.
    if (ultimos) {
        if (*ultimos < 0) throw Rechazo("el parámetro ULTIMOS no puede ser negativo");
        // The engine cannot tell the type of a value subtracted from MAX.
        l.insert(l.end(), {"  and asientono > (select max(asientono)-cast(" +
                               s.liga("ULTIMOS", Value(*ultimos)) + " as integer)",
                           "                   from asiento_contable",
                           "                   where id_empresa=" + e,
                           "                   and id_ejercicio=" + a,
                           "                   and id_canal=" + c + ")"});
    } else if (manuales) {
        l.push_back("  and modulo='B'");
    }
    l.push_back("order by asientono");
    s.sql = une(l);
    return s;
}

Sentencia Peticion(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                   std::int32_t valor, bool porNumero, bool lineas) {
    Sentencia s;
    // Only the branch chosen by porNumero runs, so just one of ASIENTONO and ID_ASIENTO is bound.
    // The braced list is evaluated from left to right, so the values are bound in the order of the
    // text.
    s.sql = une({"SELECT *", lineas ? "FROM APUNTE_CONTABLE" : "FROM ASIENTO_CONTABLE",
                 "WHERE ID_EMPRESA = " + s.liga("ID_EMPRESA", Value(empresa)),
                 "  AND ID_EJERCICIO = " + s.liga("ID_EJERCICIO", Value(ejercicio)),
                 "  AND ID_CANAL = " + s.liga("ID_CANAL", Value(canal)),
                 porNumero ? "  AND ASIENTONO = " + s.liga("ASIENTONO", Value(valor))
                           : "  AND ID_ASIENTO = " + s.liga("ID_ASIENTO", Value(valor))});
    return s;
}

Sentencia SaldoCuenta(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                      const std::string& cuenta, const DateTime& dia) {
    // One whole account: 1 to 10 digits, as typed.
    const std::string c = CuentaDeRango(cuenta, ' ');
    Sentencia s;
    // The given day is included. The condition on ASI.FECHA drops lines with an undated header in
    // spite of the LEFT JOIN. Sums without GROUP BY always give one row, so an account without
    // lines returns nulls rather than no row.
    s.sql = une(
        {"select sum(AP.saldo_debe) as saldo_debe, sum(AP.saldo_haber) as saldo_haber",
         "FROM APUNTE_CONTABLE AP LEFT JOIN ASIENTO_CONTABLE ASI",
         " ON AP.ID_EMPRESA=ASI.ID_EMPRESA AND AP.ID_EJERCICIO=ASI.ID_EJERCICIO",
         " AND AP.ID_CANAL=ASI.ID_CANAL AND AP.ASIENTONO=ASI.ASIENTONO",
         "WHERE AP.ID_EMPRESA = " + s.liga("ID_EMPRESA", Value(empresa)),
         "  AND AP.ID_EJERCICIO = " + s.liga("ID_EJERCICIO", Value(ejercicio)),
         "  AND AP.ID_CANAL = " + s.liga("ID_CANAL", Value(canal)),
         "  AND AP.CUENTA_CONTABLE = " + s.liga("CUENTA_CONTABLE", Value(c.substr(0, c.find(' ')))),
         "  AND ASI.FECHA <= " + s.liga("FECHA", fecha(dia))});
    return s;
}

Sentencia Conciliacion(std::int32_t empresa, std::int32_t ejercicio, const std::string& cuenta,
                       const DateTime& desde, const DateTime& hasta,
                       const std::vector<std::int32_t>& canales,
                       const std::vector<std::int32_t>& centros) {
    Sentencia s;
    // Bound in the order the text names them.
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    // The account is bound as received and compared for equality, without the ten-digit filling
    // used for ranges.
    const std::string c = s.liga("CUENTA_CONTABLE", Value(cuenta));
    const std::string a = s.liga("ID_EJERCICIO", Value(ejercicio));
    const std::string ini = s.liga("FECHA_INI", fecha(desde));
    const std::string fin = s.liga("FECHA_FIN", fecha(hasta));
    const std::string canal = s.lista("CANAL", canales);
    const std::string centro = s.lista("CENTRO", centros);
    // Openings are returned whatever their date, even outside the two limits, and the parentheses
    // around the OR keep the company, account and year conditions applied to them. SELECCIONADO is
    // a constant 'N' in every row and is not read from a table.
    s.sql =
        une({"SELECT AP.ID_EMPRESA, AP.ID_CANAL, AP.ASIENTONO, AP.CUENTA_CONTABLE, ASI.FECHA,",
             "       AP.DOCUMENTO, AP.CONCEPTO, AP.SALDO_DEBE AS SALDOD, AP.SALDO_HABER AS "
             "SALDOH,",
             "       AP.ID_CENTRO, 'N' AS SELECCIONADO", "FROM ASIENTO_CONTABLE ASI",
             "JOIN APUNTE_CONTABLE AP ON AP.ID_EMPRESA = ASI.ID_EMPRESA",
             "  AND AP.ID_EJERCICIO = ASI.ID_EJERCICIO AND AP.ID_CANAL = ASI.ID_CANAL",
             "  AND AP.ASIENTONO = ASI.ASIENTONO", "WHERE ASI.ID_EMPRESA = " + e,
             "  AND AP.CUENTA_CONTABLE = " + c, "  AND ASI.ID_EJERCICIO = " + a,
             "  AND ((ASI.FECHA BETWEEN " + ini + " AND " + fin + ") OR ASI.ID_ASIENTOPREDEF = 1)",
             "  AND ASI.ID_CANAL IN (" + canal + ")", "  AND AP.ID_CENTRO IN (" + centro + ")",
             "ORDER BY ASI.FECHA, AP.ID_CANAL, AP.ASIENTONO, AP.APUNTENO"});
    return s;
}

Sentencia AmortizacionPendiente(std::int32_t empresa, const DateTime& desde,
                                const DateTime& hasta) {
    Sentencia s;
    const std::string e = s.liga("ID_EMPRESA", Value(empresa));
    const std::string ini = s.liga("FECHA_INICIAL", fecha(desde));
    const std::string fin = s.liga("FECHA_FINAL", fecha(hasta));
    // The null test on ESTADO is needed because a null compared with <> gives unknown, which would
    // drop those assets. Only instalments without an ID_ASIENTO are returned, with both dates
    // included.
    s.sql = une({"SELECT C.*, A.ID_CENTRO, A.DESCRIPCION FROM AMORTIZACION A JOIN "
                 "CONCEPTOS_AMORTIZACION C",
                 "ON C.ID_EMPRESA = A.ID_EMPRESA AND C.CUENTA_CONTABLE = A.CUENTA_CONTABLE AND "
                 "C.ID_ELEMENTO = A.ID_ELEMENTO",
                 "WHERE (A.ESTADO IS NULL OR A.ESTADO <> 'B') AND A.ID_EMPRESA = " + e,
                 "AND C.ID_ASIENTO IS NULL AND C.CUOTA BETWEEN " + ini + " AND " + fin});
    return s;
}

// Each function must return one statement for each provider listed, in the same order. Parameter
// names are in upper case because construye converts the received names before it looks them up.
std::vector<MiembroConsultas> MiembrosContabilidad() {
    using P = Parametro;
    const P ejercicio{"EJERCICIO", Tipo::Entero};
    const P canal{"CANAL", Tipo::Entero};
    // Inside this function the name hides the helper rango, which the builders call for
    // themselves. The monthly balances use this list as it is, and the extracts use the copy with
    // the two dates.
    const std::vector<P> rango{ejercicio,
                               {"CUENTA_INICIAL", Tipo::Texto},
                               {"CUENTA_FINAL", Tipo::Texto},
                               {"CANALES", Tipo::ListaEnteros},
                               {"CENTROS", Tipo::ListaEnteros}};
    std::vector<P> conFechas = rango;
    conFechas.push_back({"FECHA_INICIAL", Tipo::Fecha});
    conFechas.push_back({"FECHA_FINAL", Tipo::Fecha});

    // Wraps the statement of a member that has a single provider. The functions below capture it
    // by value because they are kept in the table and run after this function has returned.
    auto una = [](Sentencia s) { return std::vector<Sentencia>{std::move(s)}; };
    std::vector<MiembroConsultas> m;
    m.push_back({"VerExtractoCtaC",
                 {"prExtractoCtaC"},
                 {{"Extracto", conFechas, [una](const Contexto& c, const Valores& v) {
                       return una(ExtractoCabecera(extracto(c, v, true)));
                   }}}});
    m.push_back({"VerExtractoCtaL",
                 {"prExtractoCtaL"},
                 {{"Extracto", conFechas, [una](const Contexto& c, const Valores& v) {
                       return una(ExtractoLineas(extracto(c, v, true)));
                   }}}});
    m.push_back({"VerSaldosMesC",
                 {"prSaldosMensualesC"},
                 {{"SaldosMes", rango, [una](const Contexto& c, const Valores& v) {
                       return una(SaldosMesCabecera(extracto(c, v, false)));
                   }}}});
    m.push_back({"VerSaldosMesL",
                 {"prSaldosMensualesL"},
                 {{"SaldosMes", rango, [una](const Contexto& c, const Valores& v) {
                       return una(SaldosMesLineas(extracto(c, v, false)));
                   }}}});
    // Two providers, so two statements: headers for prAsientoCtble first, then lines for
    // prApunteCtble. Swapping them would install each text on the wrong provider.
    m.push_back(
        {"VerAsientos",
         {"prAsientoCtble", "prApunteCtble"},
         {{"Asientos",
           {ejercicio, canal, {"ULTIMOS", Tipo::Entero, true}, {"MANUALES", Tipo::Condicion}},
           [](const Contexto& c, const Valores& v) {
               std::optional<std::int32_t> n;
               // tiene has to come first, as reading an absent ULTIMOS would throw. An empty
               // optional tells Asientos not to limit the entries.
               if (v.tiene("ULTIMOS")) n = v.entero("ULTIMOS");
               const bool manuales = v.condicion("MANUALES");
               const auto a = v.entero("EJERCICIO"), k = v.entero("CANAL");
               return std::vector<Sentencia>{Asientos(empresa(c), a, k, n, manuales, false),
                                             Asientos(empresa(c), a, k, n, manuales, true)};
           }}}});
    // Makes both ways of asking for an entry from one definition; campo is at once the declared
    // parameter and the name read back. The inner function copies the pointer, which stays valid
    // because the callers pass string literals.
    auto peticion = [&](const char* nombre, const char* campo, bool porNumero) {
        return ConsultaNombrada{
            nombre,
            {ejercicio, canal, {campo, Tipo::Entero}},
            [campo, porNumero](const Contexto& c, const Valores& v) {
                const auto a = v.entero("EJERCICIO"), k = v.entero("CANAL"), n = v.entero(campo);
                return std::vector<Sentencia>{Peticion(empresa(c), a, k, n, porNumero, false),
                                              Peticion(empresa(c), a, k, n, porNumero, true)};
            }};
    };
    m.push_back({"PeticionAsientos",
                 {"prAsientos", "prApuntes"},
                 {peticion("PorNumero", "ASIENTONO", true),
                  peticion("PorIdentificador", "ID_ASIENTO", false)}});
    m.push_back({"VerSaldoCuenta",
                 {"prSaldos"},
                 {{"SaldoCuenta",
                   {ejercicio, canal, {"CUENTA", Tipo::Texto}, {"FECHA", Tipo::Fecha}},
                   [una](const Contexto& c, const Valores& v) {
                       return una(SaldoCuenta(empresa(c), v.entero("EJERCICIO"), v.entero("CANAL"),
                                              v.texto("CUENTA"), v.fecha("FECHA")));
                   }}}});
    m.push_back({"VerExtracto",
                 {"prConciliacionB"},
                 {{"Conciliacion",
                   {ejercicio,
                    {"CUENTA", Tipo::Texto},
                    {"FECHA_INI", Tipo::Fecha},
                    {"FECHA_FIN", Tipo::Fecha},
                    {"CANALES", Tipo::ListaEnteros},
                    {"CENTROS", Tipo::ListaEnteros}},
                   [una](const Contexto& c, const Valores& v) {
                       return una(Conciliacion(empresa(c), v.entero("EJERCICIO"), v.texto("CUENTA"),
                                               v.fecha("FECHA_INI"), v.fecha("FECHA_FIN"),
                                               v.lista("CANALES"), v.lista("CENTROS")));
                   }}}});
    m.push_back({"VerAmortizPend",
                 {"prAmortizacionPend"},
                 {{"Pendientes",
                   {{"FECHA_INICIAL", Tipo::Fecha}, {"FECHA_FINAL", Tipo::Fecha}},
                   [una](const Contexto& c, const Valores& v) {
                       return una(AmortizacionPendiente(empresa(c), v.fecha("FECHA_INICIAL"),
                                                        v.fecha("FECHA_FINAL")));
                   }}}});
    // Their callers come with the forecast.
    for (auto [miembro, proveedor] :
         {std::pair{"EjecutarPrevComercial", "prPrevisionCarteraComercial"},
          std::pair{"EjecutarSIPrevisionCom", "prSiPrevCom"}})
        m.push_back({miembro, {proveedor}, {}});
    // The list returned by MiembrosEstados lives until the loop ends, so its elements can be moved
    // out instead of copied.
    for (MiembroConsultas& e : MiembrosEstados())
        m.push_back(std::move(e));
    return m;
}

} // namespace valmo::consultas
