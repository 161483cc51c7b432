// TDMContabilidad: the ledger's child module. Its providers serve the journal, the
// templates, fixed assets, bank reconciliation, the extract and monthly balances, the
// layouts of the cash flow and the forecast, and the statements its members install by
// name (server/consultas); its members install those or run the year-end procedures.
//
// Providers over tables that the client saves apply changes; the others only read.
// Providers over procedures of the statements (balances, returns, forecasts) have no
// design statement: they serve what their members install.

#include "server/ModuloHijo.h"
#include "server/consultas/Contabilidad.h"
#include "server/consultas/Impuestos.h"

#include <stdexcept>

namespace valmo::server {

namespace {

// An entry's lines joined to it, for the statements that read the entry's date.
const char* kLineasConAsiento =
    " FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = AP.ID_EMPRESA "
    "AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = AP.ID_CANAL "
    "AND ASI.ASIENTONO = AP.ASIENTONO ";

// The last 100 entries of a company, year and channel.
const char* kUltimos =
    "ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO AND ID_CANAL = :ID_CANAL "
    "AND ASIENTONO > (SELECT COALESCE(MAX(ASIENTONO), 0) - 100 FROM ASIENTO_CONTABLE "
    "WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO AND ID_CANAL = :ID_CANAL)";

} // namespace

TDMContabilidad::TDMContabilidad(TServidorVALMO& p) : ModuloHijo("DMContabilidad", p) {
    auto tabla = [this](const char* nombre, std::string sql, const char* tabla) {
        declara(DefProveedor{nombre, std::move(sql), tabla, {}, Politica{}});
    };
    auto lee = [this](const char* nombre, std::string sql) {
        declara(DefProveedor{nombre, std::move(sql), "", {}, lectura()});
    };
    // A line deleted with its header is gone already (the header takes its lines along).
    auto lineas = [this](const char* nombre, std::string sql) {
        DefProveedor d{nombre, std::move(sql), "APUNTE_CONTABLE", {}, Politica{}};
        d.tablaPadre = "ASIENTO_CONTABLE";
        d.clavePadre = {"ID_EMPRESA", "ID_EJERCICIO", "ID_CANAL", "ASIENTONO"};
        declara(std::move(d));
    };

    tabla("prApuntePredefinido", "SELECT * FROM APUNTE_PREDEFINIDO", "APUNTE_PREDEFINIDO");
    tabla("prAsientoPredefinido", "SELECT * FROM ASIENTO_PREDEFINIDO ORDER BY ID_ASIENTO",
          "ASIENTO_PREDEFINIDO");
    tabla("prCashFlow", "SELECT * FROM CASH_FLOW WHERE ID_EMPRESA = :ID_EMPRESA", "CASH_FLOW");
    tabla("prAmortizacion", "SELECT * FROM AMORTIZACION WHERE ID_EMPRESA = :ID_EMPRESA",
          "AMORTIZACION");
    tabla("prConcepAmortizacion",
          "SELECT * FROM CONCEPTOS_AMORTIZACION WHERE ID_EMPRESA = :ID_EMPRESA",
          "CONCEPTOS_AMORTIZACION");
    lee("prAmortizacionPend",
        "SELECT C.*, A.ID_CENTRO, A.DESCRIPCION FROM AMORTIZACION A JOIN CONCEPTOS_AMORTIZACION "
        "C ON C.ID_EMPRESA = A.ID_EMPRESA AND C.CUENTA_CONTABLE = A.CUENTA_CONTABLE AND "
        "C.ID_ELEMENTO = A.ID_ELEMENTO WHERE A.ID_EMPRESA = :ID_EMPRESA");
    lee("prConciliacionB",
        std::string("SELECT AP.ID_EMPRESA, AP.ID_CANAL, AP.ASIENTONO, AP.CUENTA_CONTABLE, "
                    "ASI.FECHA, AP.DOCUMENTO, AP.CONCEPTO, AP.SALDO_DEBE AS SALDOD, "
                    "AP.SALDO_HABER AS SALDOH, AP.ID_CENTRO, 'N' AS SELECCIONADO") +
            kLineasConAsiento +
            "WHERE AP.ID_EMPRESA = :ID_EMPRESA AND AP.ID_EJERCICIO = :ID_EJERCICIO AND "
            "AP.CUENTA_CONTABLE = :CUENTA_CONTABLE");
    tabla("prConciliacion_C", "SELECT * FROM CONCILIACION_C WHERE ID_EMPRESA = :ID_EMPRESA",
          "CONCILIACION_C");
    tabla("prConciliacion_L",
          "SELECT * FROM CONCILIACION_L WHERE ID_EMPRESA = :ID_EMPRESA AND ID_CONCILIACION = "
          ":ID_CONCILIACION",
          "CONCILIACION_L");
    lee("prCSaldosMensuales", "SELECT CUENTA_CONTABLE FROM SALDOS_MENSUALESC WHERE ID_EMPRESA "
                              "= :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO");
    lee("prLSaldosMensuales",
        "SELECT CUENTA_CONTABLE, MES, SALDOD, SALDOH, SALDO FROM SALDOS_MENSUALESL WHERE "
        "ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO");
    lee("prCExtratoCta",
        "SELECT CUENTA_CONTABLE, TOTAL_PERIODOD, TOTAL_PERIODOH, TOTAL_GENERALD, "
        "TOTAL_GENERALH FROM EXTRACTO_CUENTAC WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO "
        "= :ID_EJERCICIO");
    lee("prLExtractoCta",
        "SELECT CUENTA_CONTABLE, FECHA, ID_CANAL, ASIENTONO, ID_ASIENTO, APUNTENO, ID_CENTRO, "
        "DOCUMENTO, CONCEPTO, SALDOD, SALDOH, SALDO FROM EXTRACTO_CUENTAL WHERE ID_EMPRESA = "
        ":ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO AND CUENTA_CONTABLE = :CUENTA_CONTABLE");
    lee("prCalculaSaldos",
        "SELECT * FROM CALCULA_SALDOS(:ID_EMPRESA, :ID_EJERCICIO, :FECHAI, :FECHAF)");
    tabla("prConfPrevisionComercial",
          "SELECT * FROM PREVISION_COMERCIAL WHERE ID_EMPRESA = :ID_EMPRESA",
          "PREVISION_COMERCIAL");
    for (const char* deLosInformes :
         {"prPrevisionCarteraComercial", "prSiPrevCom", "prM190", "prM340", "prBalances",
          "prBalanceInicial", "prBalanceSyS", "prBalanceSySCC", "prBalanceSySMes"})
        lee(deLosInformes, "");
    lee("prDiarioCtble", std::string("SELECT ASI.FECHA, ASI.ID_ASIENTOPREDEF, AP.*") +
                             kLineasConAsiento +
                             "WHERE AP.ID_EMPRESA = :ID_EMPRESA AND AP.ID_CANAL = -1");
    tabla("prAsientoCtble",
          std::string("SELECT * FROM ASIENTO_CONTABLE WHERE ") + kUltimos + " ORDER BY ASIENTONO",
          "ASIENTO_CONTABLE");
    lineas("prApunteCtble", std::string("SELECT * FROM APUNTE_CONTABLE WHERE ") + kUltimos +
                                " ORDER BY ASIENTONO, APUNTENO");
    lee("prAsientos", "");
    lee("prApuntes", "");
    lee("prExtractoCtaC", "SELECT * FROM EXTRACTO_CUENTAS_C(:ID_EMPRESA, :ID_EJERCICIO, "
                          ":CUENTAI, :CUENTAF, :FECHAI, :FECHAF)");
    lee("prExtractoCtaL",
        "SELECT CUENTA_CONTABLE, FECHA, ID_CANAL, ASIENTONO, ID_ASIENTO, APUNTENO, ID_CENTRO, "
        "DOCUMENTO, CONCEPTO, SALDOD, SALDOH, SALDO FROM EXTRACTO_CUENTAL WHERE ID_EMPRESA = "
        ":ID_EMPRESA AND ID_CANAL = -2");
    lee("prSaldosMensualesC", "SELECT DISTINCT CUENTA_CONTABLE FROM APUNTE_CONTABLE WHERE "
                              "ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO");
    lee("prSaldosMensualesL",
        "SELECT CUENTA_CONTABLE, MES, SALDOD, SALDOH, SALDO FROM SALDOS_MENSUALESL WHERE "
        "ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = :ID_EJERCICIO");
    lee("prSaldos",
        std::string("SELECT SUM(AP.SALDO_DEBE) AS SALDO_DEBE, SUM(AP.SALDO_HABER) AS "
                    "SALDO_HABER") +
            kLineasConAsiento +
            "WHERE AP.ID_EMPRESA = :ID_EMPRESA AND AP.ID_EJERCICIO = :ID_EJERCICIO AND "
            "AP.ID_CANAL = :ID_CANAL AND AP.CUENTA_CONTABLE = :CUENTA_CONTABLE AND ASI.FECHA "
            "<= :FECHA");

    // The year-end procedures: (EjercicioNo, EmpresaNo).
    auto anual = [this](const char* miembro, std::string procedimiento) {
        declaraMiembro(miembro, [this, procedimiento](const Argumentos& a) {
            Value ejercicio = entero(argumento(a, 0), "EjercicioNo");
            Value empresa = empresaDeSesion(argumento(a, 1));
            ejecuta("EXECUTE PROCEDURE " + procedimiento + " ?, ?", {empresa, ejercicio});
            return Value();
        });
    };
    anual("CierraEjercicio", "CIERRA_EJERCICIO");
    anual("RetrocedeCierre", "RETROCEDE_CIERRE");
    anual("RenumeraAsientos", "RENUMERA_ASIENTOS");
    // (EjercicioNo, EmpresaNo): true when an official number of the year differs from the
    // order RENUMERA_ASIENTOS gives (the same ordering), on a header or on a line. Reads
    // only, so that a numbered year is not written again.
    declaraMiembro("NumeracionPendiente", [this](const Argumentos& a) {
        const Value ejercicio = entero(argumento(a, 0), "EjercicioNo");
        const Value empresa = empresaDeSesion(argumento(a, 1));
        db::Transaction tr(db(), db::TxOptions{true});
        const Value n = db::queryValue(
            tr,
            "SELECT COUNT(*) FROM (SELECT FIRST 1 1 AS X FROM (SELECT ID_ASIENTO, "
            "ROW_NUMBER() OVER (PARTITION BY ID_CANAL ORDER BY CASE ID_ASIENTOPREDEF WHEN 1 "
            "THEN 0 WHEN 4 THEN 2 WHEN 2 THEN 3 ELSE 1 END, FECHA, ASIENTONO) AS ORDEN FROM "
            "ASIENTO_CONTABLE WHERE ID_EMPRESA = ? AND ID_EJERCICIO = ?) N WHERE N.ID_ASIENTO IS "
            "DISTINCT FROM N.ORDEN UNION ALL SELECT FIRST 1 1 FROM APUNTE_CONTABLE L JOIN "
            "ASIENTO_CONTABLE A ON A.ID_EMPRESA = L.ID_EMPRESA AND A.ID_EJERCICIO = "
            "L.ID_EJERCICIO AND A.ID_CANAL = L.ID_CANAL AND A.ASIENTONO = L.ASIENTONO WHERE "
            "L.ID_EMPRESA = ? AND L.ID_EJERCICIO = ? AND L.ID_ASIENTO IS DISTINCT FROM "
            "A.ID_ASIENTO) P",
            {empresa, ejercicio, empresa, ejercicio});
        return Value(n.asInt() > 0);
    });

    // (EjercicioNo, EmpresaNo, CanalNo, Cantidad): the first of Cantidad entry numbers of
    // the channel, taken under the counter's lock inside the caller's save, so that rows
    // numbered with them and sent in that save meet no other session's entries.
    declaraMiembro("ReservaAsientos", [this](const Argumentos& a) {
        const Value ejercicio = entero(argumento(a, 0), "EjercicioNo");
        const Value empresa = empresaDeSesion(argumento(a, 1));
        const Value canal = entero(argumento(a, 2), "CanalNo");
        const Value cantidad = entero(argumento(a, 3), "Cantidad");
        const auto tx = transaccionEscritura();
        if (!tx)
            throw std::runtime_error(
                "Los números de asiento sólo se reservan dentro de una grabación");
        db::Database& base = tx->database();
        base.executeImmediate(*tx, "SAVEPOINT VALMO_RESERVA");
        Value primero;
        try {
            primero = db::queryValue(*tx, "SELECT PRIMERO FROM RESERVA_ASIENTOS(?, ?, ?, ?)",
                                     {empresa, ejercicio, canal, cantidad});
        } catch (const db::Error& e) {
            base.executeImmediate(*tx, "ROLLBACK TO SAVEPOINT VALMO_RESERVA");
            base.executeImmediate(*tx, "RELEASE SAVEPOINT VALMO_RESERVA ONLY");
            constexpr long iscExcept = 335544517;
            if (e.has(iscExcept))
                throw std::runtime_error(cantidad.asInt() < 1
                                             ? "La cantidad de asientos a numerar ha de ser "
                                               "mayor que cero."
                                             : "El contador de asientos está bloqueado por otra "
                                               "sesión.");
            throw;
        }
        base.executeImmediate(*tx, "RELEASE SAVEPOINT VALMO_RESERVA ONLY");
        return primero;
    });

    declaraConsultas(consultas::MiembrosContabilidad());
    // The tax returns' statements.
    declaraConsultas(consultas::MiembrosImpuestos());
    // The extract line of the reconciliation, of the session's company.
    declaraMiembro("VerExtractoCta", [this](const Argumentos&) {
        instala("prConciliacionB", "SELECT * FROM EXTRACTO_CUENTAL WHERE ID_EMPRESA = :ID_EMPRESA",
                {{"ID_EMPRESA", Value(contextoConsultas(principal_).empresa)}});
        return Value();
    });
}

} // namespace valmo::server
