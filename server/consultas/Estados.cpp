/*
 * Builds the SQL and bound values of the accounting statements and publishes each one as a member
 * that clients can call. A request enters through a handler registered in MiembrosEstados, which
 * fills an Estado from the context and the parameters, and goes on to a builder that binds the
 * values with liga and joins the clauses with une. Values travel as bound markers, except the
 * level of the monthly balance, which is written into the text as a checked number. No state is
 * shared between calls, and an unsuitable mode, level or type is refused with Rechazo before
 * anything is bound.
 */
#include "server/consultas/Estados.h"

#include <algorithm>

namespace valmo::consultas {

namespace {

// The break goes in before each line but the first, so the text has no trailing newline and an
// empty list gives an empty string.
std::string une(const std::vector<std::string>& l) {
    std::string t;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) t += '\n';
        t += l[i];
    }
    return t;
}

// Only year, month and day are copied, so no time of day from the caller reaches the bound value.
Value fecha(const DateTime& d) {
    return Value(DateTime{d.year, d.month, d.day});
}

// Holds the texts that liga and lista return for splicing into the SQL, not the values themselves.
// The account bounds stay empty unless they were asked for.
struct Ligados {
    std::string empresa, ano, desde, hasta, canales, centros;
};

// Company and year, the padded account bounds and the lists, bound on `s`.
Ligados liga(Sentencia& s, const Estado& e, bool cuentas) {
    Ligados l;
    l.empresa = s.liga("ID_EMPRESA", Value(e.empresa));
    l.ano = s.liga("ID_EJERCICIO", Value(e.ejercicio));
    // Pass false for a statement that takes no account bounds, so that none are bound without
    // being named. Typing 430 for both bounds gives 430 filled up with zeros and 430 filled up
    // with nines, a range that takes in the accounts beginning with 430.
    if (cuentas) {
        l.desde = s.liga("CUENTA_INICIAL", Value(CuentaDeRango(e.cuentaInicial, '0')));
        l.hasta = s.liga("CUENTA_FINAL", Value(CuentaDeRango(e.cuentaFinal, '9')));
    }
    // Both lists are bound for every caller; Diario takes the centres out again when its text does
    // not name them.
    l.canales = s.lista("CANAL", e.canales);
    l.centros = s.lista("CENTRO", e.centros);
    return l;
}

} // namespace

// The year before a leap year is never one, so 29 February 2024 has no counterpart and becomes 28
// February 2023. The reverse is not adjusted: 28 February 2025 gives 28 February 2024, not the
// 29th.
DateTime FechaAnoAnterior(const DateTime& d) {
    DateTime r{d.year - 1, d.month, d.day};
    if (d.month == 2 && d.day == 29) r.day = 28;
    return r;
}

Sentencia BalanceSyS(const Estado& e, const std::string& modo) {
    // The check repeats the values declared for MODO in MiembrosEstados, so a direct call is held
    // to the same two modes.
    if (modo != "0" && modo != "4") throw Rechazo("el modo ha de ser 0 o 4");
    Sentencia s;
    const Ligados l = liga(s, e, true);
    const std::string di = s.liga("FECHA_INICIAL", fecha(e.fechaInicial));
    const std::string df = s.liga("FECHA_FINAL", fecha(e.fechaFinal));
    const std::string m = s.liga("MODO", Value(modo));
    // The channel and centre lists filter the procedure's rows before the grouping, so each
    // account comes out once, with its chosen channels and centres added together.
    s.sql = une({"SELECT cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) AS "
                 "SALDOH_INICIAL, sum(debe_p) as saldod_periodo, sum(haber_p) as saldoh_periodo, "
                 "sum(debe_a) as saldod_acumulado, sum(haber_a) as saldoh_acumulado",
                 "FROM balance_sys(" + l.empresa + "," + l.ano + "," + l.desde + ", " + l.hasta +
                     ", " + di + ", " + df + ", " + m + ")",
                 "WHERE Id_Canal IN (" + l.canales + ")", "  AND Id_Centro  IN (" + l.centros + ")",
                 "GROUP BY cuenta_contable"});
    return s;
}

// The centre stays in the grouping, so an account with movements in two chosen centres gives two
// rows. The procedure takes no mode, and there are no accumulated columns here.
Sentencia BalanceSySCC(const Estado& e) {
    Sentencia s;
    const Ligados l = liga(s, e, true);
    const std::string di = s.liga("FECHA_INICIAL", fecha(e.fechaInicial));
    const std::string df = s.liga("FECHA_FINAL", fecha(e.fechaFinal));
    s.sql = une({"SELECT id_centro, cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) "
                 "AS SALDOH_INICIAL, SUM(DEBE_P) AS SALDOD_PERIODO, SUM(HABER_P) AS "
                 "SALDOH_PERIODO",
                 "FROM BALANCE_CC(" + l.empresa + "," + l.ano + "," + l.desde + ", " + l.hasta +
                     ", " + di + ", " + df + ")",
                 "WHERE Id_Canal IN (" + l.canales + ")", "  AND Id_Centro  IN (" + l.centros + ")",
                 "GROUP BY ID_CENTRO, CUENTA_CONTABLE"});
    return s;
}

Sentencia BalanceSySMes(const Estado& e, int nivel) {
    // This range check is what allows the number to be written into the SQL text below; keep it
    // ahead of any use of the level.
    if (nivel < 1 || nivel > 10) throw Rechazo("el nivel ha de estar entre 1 y 10");
    Sentencia s;
    const Ligados l = liga(s, e, false);
    // The length is part of the statement's shape (the group's width), not a value: it is
    // a checked whole number written as such.
    const std::string n = std::to_string(nivel);
    // The same SubStr has to appear in the select list and in the grouping. With level 3, accounts
    // 4300000001 and 4309999999 both fall into the row 430; with level 10 each account of ten
    // digits keeps its own row.
    s.sql =
        une({"select CAST(SubStr(cuenta_contable, 1, " + n +
                 ") AS VARCHAR(10)) as CUENTA_CONTABLE, sum(saldo_ini) as saldo_ini, sum(enero) as "
                 "enero, sum(febrero) as febrero, sum(marzo) as marzo,",
             "sum(abril) as abril, sum(mayo) as mayo, sum(junio) as junio, sum(julio) as julio, "
             "sum(agosto) as agosto, sum(septiembre) as septiembre, sum(octubre) as octubre, "
             "sum(noviembre) as noviembre, sum(diciembre) as diciembre, sum(saldo) as saldo",
             "from calcula_saldos_mes(" + l.empresa + "," + l.ano + ")",
             "WHERE Id_Canal IN (" + l.canales + ")", "  AND Id_Centro  IN (" + l.centros + ")",
             "group by SubStr(cuenta_contable, 1, " + n + ")"});
    return s;
}

// No dates are bound, since the procedure is called with the company, the year and the account
// bounds alone.
Sentencia BalanceInicial(const Estado& e) {
    Sentencia s;
    const Ligados l = liga(s, e, true);
    s.sql = une(
        {"SELECT Cuenta_Contable, SUM(DEBE) AS SALDOD_INICIAL, SUM(HABER) AS SALDOH_INICIAL",
         "FROM BALANCE_INICIAL(" + l.empresa + ", " + l.ano + ", " + l.desde + ", " + l.hasta + ")",
         "WHERE Id_Centro IN (" + l.centros + ")", "  AND Id_Canal  IN (" + l.canales + ")",
         "GROUP BY Cuenta_Contable"});
    return s;
}

Sentencia CuentasAnuales(const Estado& e, int tipo) {
    // The year picks the set of procedures: 2007 still uses the older names, 2008 is the first to
    // use those ending in _2008.
    const bool pgc2008 = e.ejercicio > 2007;
    const char* procedimiento = nullptr;
    bool soloCierre = false;
    switch (tipo) {
    case 11:
        procedimiento = pgc2008 ? "BALANCE_NORMAL_2008" : "BALANCE_NORMAL";
        // Types 11 and 12 call procedures that take closing dates only; the flag selects the
        // shorter argument list further down.
        soloCierre = true;
        break;
    case 12:
        procedimiento = pgc2008 ? "BALANCE_ABREV_2008" : "BALANCE_ABREV";
        soloCierre = true;
        break;
    case 21:
        procedimiento = pgc2008 ? "PYG_NORMAL_2008" : "PYG_NORMAL";
        break;
    case 22:
        procedimiento = pgc2008 ? "PYG_ABREV_2008" : "PYG_ABREV";
        break;
    case 31:
        // A null name marks a known type that has no procedure in that year, as opposed to an
        // unknown type, which the default branch refuses.
        procedimiento = pgc2008 ? "PATRIMONIO_NETO_NORMAL_2008" : nullptr;
        break;
    case 32:
        procedimiento = pgc2008 ? "PATRIMONIO_NETO_ABREV_2008" : nullptr;
        break;
    default:
        throw Rechazo("tipo de cuentas anuales desconocido: " + std::to_string(tipo));
    }
    // This must come before the SQL is put together, because a null pointer cannot be appended to
    // a string. Type 31 for 2007 ends here.
    if (!procedimiento)
        throw Rechazo("el ejercicio " + std::to_string(e.ejercicio) +
                      " no tiene estado de ingresos y gastos reconocidos");
    Sentencia s;
    const Ligados l = liga(s, e, false);
    std::string args = l.empresa + ", " + l.ano;
    // The arguments are positional, so their order has to match the procedure's. A closing date of
    // 31 December 2023 is sent with 31 December 2022; the other types send both starts and both
    // ends, this year's pair first.
    if (soloCierre) {
        args += ", " + s.liga("FECHA_FINAL", fecha(e.fechaFinal)) + ", " +
                s.liga("FECHA_FINAL_ANT", fecha(FechaAnoAnterior(e.fechaFinal)));
    } else {
        args += ", " + s.liga("FECHA_INICIAL", fecha(e.fechaInicial)) + ", " +
                s.liga("FECHA_FINAL", fecha(e.fechaFinal)) + ", " +
                s.liga("FECHA_INICIAL_ANT", fecha(FechaAnoAnterior(e.fechaInicial))) + ", " +
                s.liga("FECHA_FINAL_ANT", fecha(FechaAnoAnterior(e.fechaFinal)));
    }
    s.sql = une({"SELECT DISTINCT Nat, Cuenta_Contable, ",
                 "trata_Moneda(1,SUM(saldo)) AS saldo, trata_Moneda(1,SUM(saldoN_1)) AS saldon_1",
                 std::string("FROM ") + procedimiento + "(" + args + ")",
                 "WHERE Id_Centro IN (" + l.centros + ")", "  AND Id_Canal  IN (" + l.canales + ")",
                 "GROUP BY Nat, Cuenta_Contable"});
    return s;
}

// The conditions are appended to a list of lines, so the optional ones must follow the channel
// condition, which ends the fixed part without a trailing "and".
Sentencia Diario(const Estado& e, bool porCentros, bool sinApertura) {
    Sentencia s;
    const Ligados l = liga(s, e, false);
    std::vector<std::string> t{
        "Select Asi.fecha, Asi.Id_AsientoPredef ,Apu.* ",
        "from Apunte_Contable Apu left join Asiento_Contable Asi on (Asi.Id_Empresa=Apu.Id_Empresa "
        "and Asi.Id_Canal = Apu.Id_Canal and Asi.AsientoNo = Apu.AsientoNo and Asi.Id_Ejercicio = "
        "Apu.Id_Ejercicio)",
        "Where Asi.Id_Empresa   = " + l.empresa + " and ",
        "Asi.Id_Ejercicio = " + l.ano + " and ",
        "Asi.Fecha >= " + s.liga("FECHA_INICIAL", fecha(e.fechaInicial)) + " and ",
        "Asi.Fecha <= " + s.liga("FECHA_FINAL", fecha(e.fechaFinal)) + " and ",
        "Asi.Id_Canal in (" + l.canales + ") "};
    if (porCentros) t.push_back("and (Apu.Id_Centro in (" + l.centros + "))");
    // Comparing a null with 1 is neither true nor false in SQL, so without the Is Null part the
    // entries with no predefined number would be left out as well.
    if (sinApertura) t.push_back("and (Asi.Id_AsientoPredef <> 1 or Asi.Id_AsientoPredef Is Null)");
    s.sql = une(t);
    // The test is for the prefix CENTRO_ at position 0, so it depends on the name that liga gives
    // the list; rename both together.
    if (!porCentros) {
        // The centres are bound only where the statement names them.
        std::erase_if(s.valores,
                      [](const proto::NamedValue& v) { return v.name.rfind("CENTRO_", 0) == 0; });
    }
    return s;
}

std::vector<MiembroConsultas> MiembrosEstados() {
    using P = Parametro;
    const P ejercicio{"EJERCICIO", Tipo::Entero};
    const P canales{"CANALES", Tipo::ListaEnteros};
    const P centros{"CENTROS", Tipo::ListaEnteros};
    const P fi{"FECHA_INICIAL", Tipo::Fecha}, ff{"FECHA_FINAL", Tipo::Fecha};
    const P ci{"CUENTA_INICIAL", Tipo::Texto}, cf{"CUENTA_FINAL", Tipo::Texto};

    // The company comes from the context and is not a declared parameter, so a client cannot
    // choose it here. The handlers capture this lambda by copy because they run after the function
    // has returned.
    auto estado = [](const Contexto& c, const Valores& v) {
        Estado e;
        e.empresa = c.empresa;
        e.ejercicio = v.entero("EJERCICIO");
        // An absent bound keeps the Estado default, 0 or 9, which after padding opens the range at
        // that end.
        if (v.tiene("CUENTA_INICIAL")) e.cuentaInicial = v.texto("CUENTA_INICIAL");
        if (v.tiene("CUENTA_FINAL")) e.cuentaFinal = v.texto("CUENTA_FINAL");
        if (v.tiene("FECHA_INICIAL")) e.fechaInicial = v.fecha("FECHA_INICIAL");
        if (v.tiene("FECHA_FINAL")) e.fechaFinal = v.fecha("FECHA_FINAL");
        e.canales = v.lista("CANALES");
        e.centros = v.lista("CENTROS");
        return e;
    };
    using S = std::vector<Sentencia>;
    std::vector<MiembroConsultas> m;
    m.push_back(
        {"VerBalanceSyS",
         {"prBalanceSyS"},
         {{"BalanceSyS",
           {ejercicio, ci, cf, fi, ff, {"MODO", Tipo::Orden, false, {"0", "4"}}, canales, centros},
           [estado](const Contexto& c, const Valores& v) {
               return S{BalanceSyS(estado(c, v), v.orden("MODO"))};
           }}}});
    m.push_back({"VerBalanceSySCC",
                 {"prBalanceSySCC"},
                 {{"BalanceSySCC",
                   {ejercicio, ci, cf, fi, ff, canales, centros},
                   [estado](const Contexto& c, const Valores& v) {
                       return S{BalanceSySCC(estado(c, v))};
                   }}}});
    m.push_back({"VerBalanceSySMes",
                 {"prBalanceSySMes"},
                 {{"BalanceSySMes",
                   {ejercicio, {"NIVEL", Tipo::Entero}, canales, centros},
                   [estado](const Contexto& c, const Valores& v) {
                       return S{BalanceSySMes(estado(c, v), v.entero("NIVEL"))};
                   }}}});
    m.push_back({"VerBalanceInicial",
                 {"prBalanceInicial"},
                 {{"BalanceInicial",
                   {ejercicio, ci, cf, canales, centros},
                   [estado](const Contexto& c, const Valores& v) {
                       return S{BalanceInicial(estado(c, v))};
                   }}}});
    // FECHA_INICIAL is declared for every type, though CuentasAnuales does not use it for types 11
    // and 12.
    m.push_back({"VerCtasAnuales",
                 {"prBalances"},
                 {{"CuentasAnuales",
                   {ejercicio, {"TIPO", Tipo::Entero}, fi, ff, canales, centros},
                   [estado](const Contexto& c, const Valores& v) {
                       return S{CuentasAnuales(estado(c, v), v.entero("TIPO"))};
                   }}}});
    m.push_back({"CreaConsulta",
                 {"prDiarioCtble"},
                 {{"Diario",
                   {ejercicio,
                    fi,
                    ff,
                    canales,
                    {"CENTROS", Tipo::ListaEnteros, true},
                    {"SIN_APERTURA", Tipo::Condicion}},
                   [estado](const Contexto& c, const Valores& v) {
                       // It is the presence of CENTROS, not its contents, that switches the centre
                       // condition on.
                       return S{
                           Diario(estado(c, v), v.tiene("CENTROS"), v.condicion("SIN_APERTURA"))};
                   }}}});
    return m;
}

} // namespace valmo::consultas
