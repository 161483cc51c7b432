// Bills from issue lines: N lines of EMISION_EFECTOS_C inserted in one transaction, as the
// server applies a bill issue (each line makes its entry and its bill through the table's
// trigger and is removed), against inserting the same entries (header numbered by the
// database, two lines) and the same bills directly, also in one transaction; the time per
// line at N against N / 10; and, for scale, the same N lines saved through a real Servidor.
// One line in five is under a direct-payment form.
// Each run starts from a fresh copy of the schema; the best of three turns counts (a turn
// at N / 10 is ten runs).
//
//   bench_emision [--efectos N]
// Default 10,000. CI runs a small size as a smoke test.

#include "server/fb/Database.h"
#include "tests/common/TestDatabase.h"
#include "tests/server/ServerFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace valmo;
using Reloj = std::chrono::steady_clock;

namespace {

constexpr int kAno = 2025;
constexpr int kClientes = 1000;

// Wall-clock and process CPU seconds (the engine runs in this process): on a loaded
// machine the CPU time shows the work itself, the clock also the waits for a core.
struct Tiempo {
    double reloj = 1e30, cpu = 1e30;
};

struct Cronometro {
    Reloj::time_point t0 = Reloj::now();
    std::clock_t c0 = std::clock();
    Tiempo para() const {
        return {std::chrono::duration<double>(Reloj::now() - t0).count(),
                double(std::clock() - c0) / CLOCKS_PER_SEC};
    }
};

DateTime fecha(int i, int n) {
    const int dia = int(std::int64_t(i) * 365 / n);
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int mes = 0, d = dia;
    while (d >= dias[mes])
        d -= dias[mes++];
    return DateTime{kAno, mes + 1, d + 1};
}

void prepara(db::Database& db, bool conEjercicio = true) {
    db::Transaction tr(db);
    if (conEjercicio)
        db::execute(tr,
                    "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, FECHA_APERTURA, "
                    "FECHA_CIERRE, CERRADO) VALUES (1, ?, 1, ?, ?, 'N')",
                    {kAno, DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}});
    db::execute(tr, "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 1, 'B')");
    db::execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'S', CUENTA_BANCO = '5720000001' "
                    "WHERE ID_TIPOPAGO = 5");
    db::execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'N' WHERE ID_TIPOPAGO = 4");
    db::Statement c(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE) "
                        "VALUES (1, ?, ?, ?)");
    for (int i = 1; i <= kClientes; ++i) {
        char cuenta[11];
        std::snprintf(cuenta, sizeof cuenta, "430%07d", i);
        c.setParam(0, Value(i));
        c.setParam(1, Value("Cliente " + std::to_string(i)));
        c.setParam(2, Value(std::string(cuenta)));
        c.execute();
    }
    tr.commit();
}

struct Linea {
    int cliente;
    bool directo;
    DateTime emision, vencimiento;
    double importe;
    std::string cuentaCliente, concepto;
};

Linea linea(int i, int n) {
    Linea l;
    l.cliente = 1 + i % kClientes;
    l.directo = i % 5 == 4;
    l.emision = fecha(i, n);
    l.vencimiento = fecha(std::min(n - 1, i + n / 12), n);
    l.importe = 100 + (i % 997) * 1.25;
    char cuenta[11];
    std::snprintf(cuenta, sizeof cuenta, "430%07d", l.cliente);
    l.cuentaCliente = cuenta;
    l.concepto = "Efecto a cobrar/Fra Nº 1/" + std::to_string(i) + "-Cliente";
    return l;
}

// The bill issue's lines, as the provider inserts them (RETURNING what it reads back).
Tiempo emite(int n) {
    test::TestDatabase tdb;
    prepara(tdb.db());
    db::Transaction tr(tdb.db());
    db::Statement s(tr, "INSERT INTO EMISION_EFECTOS_C (ID_EMISION, ID_EMPRESA, ID_EJERCICIO, "
                        "ID_CANAL, ID_CENTRO, ID_CLIENTE, ID_PROMOCION, FECHA, ID_TIPOPAGO, "
                        "CONCEPTO, IMPORTE, FECHA_VENCIMIENTO, CUENTA_CONTABLE) VALUES (?, 1, ?, "
                        "1, 0, ?, -2, ?, ?, ?, ?, ?, '4310000000') RETURNING ID_EMISION, "
                        "ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CENTRO, ID_CLIENTE, ID_PROMOCION, "
                        "FECHA, ID_TIPOPAGO, CONCEPTO, IMPORTE, FECHA_VENCIMIENTO, "
                        "CUENTA_CONTABLE");
    const Cronometro c;
    for (int i = 0; i < n; ++i) {
        const Linea l = linea(i, n);
        s.setParam(0, Value(i));
        s.setParam(1, Value(kAno));
        s.setParam(2, Value(l.cliente));
        s.setParam(3, Value(l.emision));
        s.setParam(4, Value(l.directo ? 5 : 4));
        s.setParam(5, Value(l.concepto));
        s.setParam(6, Value(l.importe));
        s.setParam(7, Value(l.vencimiento));
        s.execute();
        s.fetch();
    }
    tr.commit();
    const Tiempo t = c.para();
    db::Transaction r(tdb.db(), db::TxOptions{true});
    const auto efectos = db::queryValue(r, "SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt();
    const auto quedan = db::queryValue(r, "SELECT COUNT(*) FROM EMISION_EFECTOS_C").asInt();
    if (efectos != n || quedan != 0)
        throw std::runtime_error("the issue made " + std::to_string(efectos) + " bills and left " +
                                 std::to_string(quedan) + " lines");
    return t;
}

// The bill issue saved through a real Servidor: one delta of n lines applied to
// prEEfectosCli of its portfolio module, as the issue window saves; wall clock only (the
// engine runs in the server's process).
double servidor(int n) {
    test::TestServer srv;
    prepara(srv.database(), false);
    auto c = srv.connect();
    if (!c->login()) throw std::runtime_error("login refused");
    const auto dm = std::int32_t(c->call("DMCartera").asInt());
    int ano = 0;
    {
        db::Transaction tr(srv.database(), db::TxOptions{true});
        ano = int(db::queryValue(tr, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE "
                                     "ID_EMPRESA = 1")
                      .asInt());
    }
    auto campos = c->getRecords("prEEfectosCli", {}, proto::kMetadataOnly, dm).packet.fields;
    proto::Delta d = test::makeDelta(campos);
    for (int i = 0; i < n; ++i) {
        const Linea l = linea(i, n);
        std::vector<Value> v(campos.size());
        auto pon = [&](const char* campo, Value x) { v[std::size_t(d.fieldIndex(campo))] = x; };
        pon("ID_EMISION", Value(i));
        pon("ID_EMPRESA", Value(1));
        pon("ID_EJERCICIO", Value(ano));
        pon("ID_CANAL", Value(1));
        pon("ID_CENTRO", Value(0));
        pon("ID_CLIENTE", Value(l.cliente));
        pon("ID_PROMOCION", Value(-2));
        DateTime emision = l.emision, vto = l.vencimiento;
        emision.year = vto.year = ano;
        pon("FECHA", Value(emision));
        pon("ID_TIPOPAGO", Value(l.directo ? 5 : 4));
        pon("CONCEPTO", Value(l.concepto));
        pon("IMPORTE", Value(l.importe));
        pon("FECHA_VENCIMIENTO", Value(vto));
        pon("CUENTA_CONTABLE", Value("4310000000"));
        d.rows.push_back(test::insertRow(i + 1, std::move(v)));
    }
    const auto t0 = Reloj::now();
    c->call("ComienzaTransaccion");
    const auto r = c->applyUpdates("prEEfectosCli", d, 0, dm);
    c->call("AplicarCambios");
    const double t = std::chrono::duration<double>(Reloj::now() - t0).count();
    if (r.errorCount != 0) throw std::runtime_error("the server refused issue lines");
    db::Transaction x(srv.database(), db::TxOptions{true});
    if (db::queryValue(x, "SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt() != n)
        throw std::runtime_error("the server's issue made another number of bills");
    return t;
}

// The same entries and bills written directly.
Tiempo directo(int n) {
    test::TestDatabase tdb;
    prepara(tdb.db());
    db::Transaction tr(tdb.db());
    db::Statement cab(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                          "ASIENTONO, SALDO, ACTIVO, FECHA, MODULO) VALUES (1, ?, 1, -3, 0, 'N', "
                          "?, 'C') RETURNING ASIENTONO");
    db::Statement ap(tr, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ASIENTONO, APUNTENO, CUENTA_CONTABLE, DOCUMENTO, SALDO_DEBE, "
                         "SALDO_HABER, PUNTEADO, ACTIVO, ID_CENTRO, MODULO, CONCEPTO) VALUES (1, "
                         "?, 1, ?, ?, ?, NULL, ?, ?, 'N', 'N', 0, 'C', ?)");
    db::Statement ef(tr, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ID_CLIENTE, ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, "
                         "CUENTA_CONTABLE, CTA_BANCO, ASIENTO_EMITIDO, ASIENTONO, APUNTENO, "
                         "ID_CENTRO, CONCEPTO, SELECCIONADO, ACTIVO, ID_EJERCICIONO, "
                         "ID_PROMOCION, ANTICIPADO, REEMITIDO, REMESADO) VALUES (1, ?, 1, ?, ?, "
                         "?, ?, ?, ?, '4310000000', ?, ?, ?, 1, 0, ?, 'N', 'S', ?, -2, 'N', 'N', "
                         "'N')");
    const Cronometro c;
    for (int i = 0; i < n; ++i) {
        const Linea l = linea(i, n);
        cab.setParam(0, Value(kAno));
        cab.setParam(1, Value(l.directo ? l.vencimiento : l.emision));
        cab.execute();
        cab.fetch();
        const Value asiento = cab.value(0);
        const std::string debe = l.directo ? "5720000001" : "4310000000";
        for (int k = 1; k <= 2; ++k) {
            ap.setParam(0, Value(kAno));
            ap.setParam(1, asiento);
            ap.setParam(2, Value(k));
            ap.setParam(3, Value(k == 1 ? debe : l.cuentaCliente));
            ap.setParam(4, Value(k == 1 ? l.importe : 0.0));
            ap.setParam(5, Value(k == 1 ? 0.0 : l.importe));
            ap.setParam(6, Value(l.concepto));
            ap.execute();
        }
        ef.setParam(0, Value(kAno));
        ef.setParam(1, Value(l.cliente));
        ef.setParam(2, Value(l.directo ? 5 : 4));
        ef.setParam(3, Value(l.directo ? "¿Cobrado?" : "Emitido"));
        ef.setParam(4, Value(l.importe));
        ef.setParam(5, Value(l.emision));
        ef.setParam(6, Value(l.vencimiento));
        ef.setParam(7, l.directo ? Value("5720000001") : Value());
        ef.setParam(8, asiento);
        ef.setParam(9, asiento);
        ef.setParam(10, Value(l.concepto));
        ef.setParam(11, Value(kAno));
        ef.execute();
    }
    tr.commit();
    return c.para();
}

// Issue and direct runs in turns, so that a burst of other load falls on both alike; the
// best of each measure over the turns. A turn runs `veces` runs of n lines each (fresh
// databases) and counts their sum, so that N / 10 lines taken ten times meet as much
// passing load as N lines once.
std::pair<Tiempo, Tiempo> mejores(int n, int veces, int turnos = 3) {
    Tiempo a, b;
    auto mejor = [](Tiempo& m, Tiempo t) {
        m.reloj = std::min(m.reloj, t.reloj);
        m.cpu = std::min(m.cpu, t.cpu);
    };
    for (int t = 0; t < turnos; ++t) {
        Tiempo x{0, 0}, y{0, 0};
        for (int i = 0; i < veces; ++i) {
            const Tiempo e = emite(n), d = directo(n);
            x.reloj += e.reloj;
            x.cpu += e.cpu;
            y.reloj += d.reloj;
            y.cpu += d.cpu;
        }
        mejor(a, x);
        mejor(b, y);
    }
    return {a, b};
}

} // namespace

int main(int argc, char** argv) {
    int n = 10000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--efectos")) n = std::atoi(argv[i + 1]);
    const int pequeno = std::max(1, n / 10);
    try {
        std::printf("bench_emision: %d and %d issue lines of EMISION_EFECTOS_C\n", n, pequeno);
        const auto [e, d] = mejores(n, 1);
        const auto [ep, dp] = mejores(pequeno, 10); // sums of ten runs
        const int lineasPequeno = pequeno * 10;
        std::printf("%-36s %12s %12s\n", "", "clock", "CPU");
        std::printf("%-36s %10.3f s %10.3f s\n", "entries and bills inserted directly", d.reloj,
                    d.cpu);
        std::printf("%-36s %10.3f s %10.3f s\n", "issue lines made into them", e.reloj, e.cpu);
        std::printf("%-36s %10.2f x %10.2f x  (target <= 3)\n", "  issue against direct",
                    e.reloj / d.reloj, e.cpu / d.cpu);
        auto porLinea = [](const char* que, int filas, Tiempo t) {
            std::printf("%-36s %9.1f us %9.1f us\n",
                        (std::string(que) + ", per line at " + std::to_string(filas)).c_str(),
                        t.reloj * 1e6 / filas, t.cpu * 1e6 / filas);
        };
        porLinea("issue", pequeno, Tiempo{ep.reloj / 10, ep.cpu / 10});
        porLinea("issue", n, e);
        std::printf("%-36s %10.2f x %10.2f x  (target <= 1.3)\n",
                    ("  per line, " + std::to_string(n) + " / " + std::to_string(pequeno)).c_str(),
                    (e.reloj / n) / (ep.reloj / lineasPequeno),
                    (e.cpu / n) / (ep.cpu / lineasPequeno));
        porLinea("direct", pequeno, Tiempo{dp.reloj / 10, dp.cpu / 10});
        porLinea("direct", n, d);
        double sv = 1e30;
        for (int i = 0; i < 3; ++i)
            sv = std::min(sv, servidor(n));
        std::printf("%-36s %10.3f s  %.2f x the direct inserts' clock\n",
                    "issue applied through Servidor", sv, sv / d.reloj);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "bench_emision: %s\n", ex.what());
        return 1;
    }
    return 0;
}
