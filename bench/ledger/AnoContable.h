#pragma once
// A large year of journal entries written straight through the database layer in one
// transaction, plain reads of rows, and the timing helpers the ledger benchmarks share.

#include "server/fb/Database.h"
#include "shared/DataPacket.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace valmo::bench {

using Reloj = std::chrono::steady_clock;

inline double segundos(Reloj::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The best of `veces` runs of f.
inline double mejor(const std::function<void()>& f, int veces = 3) {
    double m = 1e30;
    for (int i = 0; i < veces; ++i) {
        auto t0 = Reloj::now();
        f();
        m = std::min(m, segundos(Reloj::now() - t0));
    }
    return m;
}

// The i-th account of the year: groups 1 to 7, so the close has balance and
// profit-and-loss accounts.
inline std::string CuentaAno(int i) {
    char c[16];
    std::snprintf(c, sizeof c, "%d%09d", 1 + i % 7, 1000 + i);
    return c;
}

// The date of entry `asiento` of `asientos`, spread evenly over the year.
inline DateTime FechaAno(int ano, int asiento, int asientos) {
    const int dia = int(std::int64_t(asiento) * 365 / asientos); // 0..364
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int mes = 0, d = dia;
    while (d >= dias[mes])
        d -= dias[mes++];
    return DateTime{ano, mes + 1, d + 1};
}

struct AnoContable {
    int ano = 2025;
    int lineas = 1000000; // in entries of four lines
    int cuentas = 2000;
    int canales = 3; // channel 0 exists; the others are made
    int centros = 5; // likewise centre 0
    std::string cuentaGrande = "5720000001";
    int cadaGrande = 20;       // one line in this many goes to the busy account
    bool creaEjercicio = true; // else the year already exists
    bool creaCuentas = false;  // the accounts into the chart, with a description
};

// Entries of four lines of company 1: two debits and two credits of equal sum; channel
// and centre vary with the entry; the first entry of each channel opens the year. The
// balance upkeep of the database runs as for any line.
inline void LlenaAno(db::Database& db, const AnoContable& a) {
    const int asientos = a.lineas / 4;
    db::Transaction tr(db);
    if (a.creaEjercicio)
        db::execute(tr,
                    "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, FECHA_APERTURA, "
                    "FECHA_CIERRE, CERRADO) VALUES (1, ?, 1, ?, ?, 'N')",
                    {a.ano, DateTime{a.ano, 1, 1}, DateTime{a.ano, 12, 31}});
    for (int c = 1; c < a.canales; ++c)
        db::execute(tr, "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, ?, ?)",
                    {c, "Canal " + std::to_string(c)});
    for (int c = 1; c < a.centros; ++c)
        db::execute(tr,
                    "INSERT INTO CENTRO (ID_EMPRESA, ID_CENTRO, TITULO, DESCRIPCION) VALUES (1, ?, "
                    "?, ?)",
                    {c, "Centro " + std::to_string(c), "Centro " + std::to_string(c)});
    if (a.creaCuentas) {
        db::Statement pgc(tr, "UPDATE OR INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, "
                              "DESCRIPCION) VALUES (1, ?, ?) MATCHING (ID_EMPRESA, "
                              "CUENTA_CONTABLE)");
        auto alta = [&](const std::string& c) {
            pgc.setParam(std::size_t(0), Value(c));
            pgc.setParam(std::size_t(1), Value("Cuenta " + c));
            pgc.execute();
        };
        for (int i = 0; i < a.cuentas; ++i)
            alta(CuentaAno(i));
        alta(a.cuentaGrande);
    }
    db::Statement cab(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                          "ASIENTONO, FECHA, ID_ASIENTOPREDEF, MODULO, SALDO) VALUES (1, ?, ?, "
                          "?, ?, ?, 'B', 0)");
    db::Statement lin(tr, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                          "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, "
                          "ID_CENTRO, MODULO, DOCUMENTO, CONCEPTO) VALUES (1, ?, ?, ?, ?, ?, ?, "
                          "?, ?, 'B', ?, ?)");
    int n = 0;
    for (int e = 0; e < asientos; ++e) {
        const int canal = e % a.canales;
        const int numero = e / a.canales + 1;
        cab.setParam(std::size_t(0), Value(a.ano));
        cab.setParam(std::size_t(1), Value(canal));
        cab.setParam(std::size_t(2), Value(numero));
        cab.setParam(std::size_t(3), Value(FechaAno(a.ano, e, asientos)));
        cab.setParam(std::size_t(4), e < a.canales ? Value(1) : Value());
        cab.execute();
        const double importe = 10.0 + (e % 997) * 1.25;
        const Value documento("F-" + std::to_string(numero));
        const Value concepto("Asiento " + std::to_string(numero));
        for (int l = 0; l < 4; ++l, ++n) {
            const std::string c =
                n % a.cadaGrande == 0 ? a.cuentaGrande : CuentaAno((n * 7919) % a.cuentas);
            lin.setParam(std::size_t(0), Value(a.ano));
            lin.setParam(std::size_t(1), Value(canal));
            lin.setParam(std::size_t(2), Value(numero));
            lin.setParam(std::size_t(3), Value(l + 1));
            lin.setParam(std::size_t(4), Value(c));
            lin.setParam(std::size_t(5), Value(l < 2 ? importe : 0.0));
            lin.setParam(std::size_t(6), Value(l < 2 ? 0.0 : importe));
            lin.setParam(std::size_t(7), Value((e / a.canales + l) % a.centros));
            lin.setParam(std::size_t(8), documento);
            lin.setParam(std::size_t(9), concepto);
            lin.execute();
        }
    }
    tr.commit();
}

// Every row of a SELECT through the database layer, kept as a reader would keep them.
inline std::vector<proto::Row> Lee(db::Database& db, const std::string& sql,
                                   const std::vector<Value>& p = {}) {
    db::Transaction tr(db, db::TxOptions{true});
    db::Statement st(tr, sql);
    for (std::size_t i = 0; i < p.size(); ++i)
        st.setParam(i, p[i]);
    st.execute();
    std::vector<proto::Row> filas;
    while (st.fetch())
        filas.push_back(st.row());
    tr.commit();
    return filas;
}

// The raw size of the values: text by its length, numbers and dates by their width.
inline std::size_t BytesBrutos(const std::vector<proto::Row>& filas) {
    std::size_t b = 0;
    for (const proto::Row& r : filas)
        for (const Value& v : r) {
            if (v.isNull()) continue;
            switch (v.type()) {
            case ValueType::Text:
                b += v.asString().size();
                break;
            case ValueType::Int16:
                b += 2;
                break;
            case ValueType::Int32:
                b += 4;
                break;
            default:
                b += 8;
                break;
            }
        }
    return b;
}

} // namespace valmo::bench
