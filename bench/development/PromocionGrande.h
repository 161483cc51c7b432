/*
 * Fills a development through the database layer and measures work done on it. escribe puts units,
 * contracts and, on request, bills in a single transaction, bytesPlanos runs a query and adds up
 * the size of its values, and mejor times a callable with ms. The functions share no state beyond
 * the database, so a caller writes the rows first and then times its reads. The contracts and
 * bills name client 1, which escribe does not insert.
 */
#pragma once
// The large development both development benchmarks write directly, and their timing helpers.

#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace valmo::test {

// Fractional milliseconds from a to b, so steps shorter than one still count; the result is
// negative if b is the earlier.
inline double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Writes development `p` with `n` units, 4/5 of them each held by a contract of its own,
// and five bills a contract.
inline void escribe(TestServer& srv, int p, int n, bool efectos) {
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
    // Integer division rounds down: 50 units give 40 contracts and 10 free units. A contract takes
    // the number of its unit, and free units get a null contract number.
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
inline std::size_t bytesPlanos(db::Statement& st, int& filas) {
    std::size_t b = 0;
    filas = 0;
    st.execute();
    while (st.fetch()) {
        ++filas;
        for (std::size_t i = 0; i < st.columns().size(); ++i) {
            const Value v = st.value(i);
            // A null adds nothing, so a row of one number, the text 'Piso' and a null counts 8 + 4
            // = 12 bytes.
            if (v.isNull()) continue;
            b += v.type() == ValueType::Text ? v.asString().size() : 8;
        }
    }
    return b;
}

// Calls fn three times and keeps the shortest time, which drops the slower runs; fn must therefore
// be repeatable. The start value is larger than any real timing.
template <class F> double mejor(F fn) {
    double m = 1e99;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        m = std::min(m, ms(t0, std::chrono::steady_clock::now()));
    }
    return m;
}

} // namespace valmo::test
