// Adding clients one after another (each stored at once with its account and chart row)
// to the company while its chart holds about 1,000 accounts, then again once it holds
// 50,000: prints the time per client and the ratio (target within 1.5). Both phases start
// from the same clients (none added) and add the same ones: only the chart differs.
// Usage: VALMO_BENCH_CLIENTES=N bench_terceros (1,000 by default)

#include "client/core/ModuloDatos.h"
#include "client/invoicing/OperacionesTerceros.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

using namespace valmo;
using namespace valmo::test;

namespace {

// Clients added in each phase. The initializer at the end of the file may replace it before the
// tests start.
int clientes = 1000;

// Gives the shared client fixture its own suite name, under which both benchmarks are listed.
class Banco : public Cliente {};

// Milliseconds of processor time used so far by the server process.
double cpuServidor(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string linea((std::istreambuf_iterator<char>(f)), {});
    // The process name stands in parentheses and may itself contain spaces or parentheses, as in
    // "12 (a (b)) S 1", so fields are counted from the last closing one.
    const auto fin = linea.rfind(')');
    // Without a readable entry, for instance once the process has ended, the time counts as 0.
    if (fin == std::string::npos) return 0;
    std::istringstream in(linea.substr(fin + 2));
    std::string campo;
    double ticks = 0;
    // Fields after the name: state is the first; utime and stime the 12th and 13th.
    for (int i = 1; i <= 13 && in >> campo; ++i)
        if (i >= 12) ticks += std::stod(campo);
    // Ticks become milliseconds through the system's tick rate: 250 ticks at 100 per second are
    // 2500 ms.
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Processor milliseconds used so far by this whole process, the counterpart of cpuServidor for the
// client side.
double cpuPropio() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Averages of one phase: pared is elapsed time, cliente the processor time of this program and
// servidor that of the server process. Elapsed time well above the other two together points to
// waiting.
struct Medida {
    double pared = 0, cliente = 0, servidor = 0; // ms per client
};

// Adds n clients with one Insert each and divides the totals by n, which therefore must not be 0.
Medida porCliente(TFichaModuloDatos* md, pid_t servidor, int n) {
    data::ClientDataSet& c = md->ClienteCDS;
    // Opened before the clocks start, so reading the existing clients isn't charged to the new
    // ones.
    if (!c.Active()) c.Open();
    // The processor readings are taken outside the elapsed-time interval, so reading /proc doesn't
    // lengthen it. The server's figure advances in whole ticks and becomes meaningful only when
    // spread over many clients.
    const double c0 = cpuPropio(), s0 = cpuServidor(servidor);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        c.Insert();
    const auto t1 = std::chrono::steady_clock::now();
    Medida m;
    m.pared = std::chrono::duration<double, std::milli>(t1 - t0).count() / n;
    m.cliente = (cpuPropio() - c0) / n;
    m.servidor = (cpuServidor(servidor) - s0) / n;
    return m;
}

// Counts company 1's accounts in a transaction of its own, so it sees what has been committed,
// including the chart rows of clients added earlier.
int cuentasPGC(TestServer& srv) {
    db::Transaction tr(srv.database());
    db::Statement st(tr, "SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1");
    st.execute();
    st.fetch();
    return st.value(std::size_t(0)).asInt();
}

int ultimoCliente(TestServer& srv) {
    db::Transaction tr(srv.database());
    // COALESCE turns the null maximum of a company without clients into 0.
    db::Statement st(tr, "SELECT COALESCE(MAX(ID_CLIENTE), 0) FROM CLIENTE WHERE ID_EMPRESA = 1");
    st.execute();
    st.fetch();
    return st.value(std::size_t(0)).asInt();
}

// Fills the chart up to `total` accounts with accounts of the given 5-digit prefix.
void llenaPGC(TestServer& srv, int total, const std::string& prefijo) {
    db::Transaction tr(srv.database());
    db::Statement ins(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, "
                          "MODIFICABLE, TIPO_PGC) VALUES (1, ?, 'Cuenta', 'S', 0)");
    char cta[16];
    // The current count is both the starting point and the suffix: with 300 accounts and prefix
    // "62900" the first is "6290000300" and, for a total of 1000, the last "6290000999". A chart
    // already at the total gets nothing.
    for (int i = cuentasPGC(srv); i < total; ++i) {
        // Five prefix digits and five of counter make a ten-digit account as long as i stays below
        // 100000.
        std::snprintf(cta, sizeof cta, "%s%05d", prefijo.c_str(), i);
        ins.setParam(0, Value(std::string(cta)));
        ins.execute();
    }
    tr.commit();
}

// Drops the clients after `ultimo` and their chart rows, so the next phase adds the same.
void quitaClientes(TestServer& srv, int ultimo) {
    db::Transaction tr(srv.database());
    // The chart rows go first, because their accounts are found through the clients. With the
    // clients deleted, the subquery would find none and the accounts would stay.
    db::Statement pgc(tr, "DELETE FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE IN "
                          "(SELECT CUENTA_CONTABLE FROM CLIENTE WHERE ID_EMPRESA = 1 AND "
                          "ID_CLIENTE > ?)");
    pgc.setParam(0, Value(ultimo));
    pgc.execute();
    db::Statement cli(tr, "DELETE FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE > ?");
    cli.setParam(0, Value(ultimo));
    cli.execute();
    tr.commit();
}

TEST_F(Banco, ClientesUnoTrasOtro) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    // The last client before either phase. Both phases return to it, so they give out the same
    // numbers.
    const int base = ultimoCliente(*srv);
    // One phase: the chart brought to `cuentas`, the clients as at the start, both
    // datasets read again; then the clients added one after another.
    auto fase = [&](int cuentas, const std::string& prefijo, int& antes) {
        // The order matters: the clients are removed before the filling, so that their accounts
        // don't count towards the total and then leave the chart short. In the first phase there
        // is nothing to remove.
        quitaClientes(*srv, base);
        llenaPGC(*srv, cuentas, prefijo);
        antes = cuentasPGC(*srv);
        // The removal and the filling went straight to the database, so the open datasets still
        // hold the old rows until they are refreshed.
        md->PGCCDS.Refresh();
        if (md->ClienteCDS.Active()) md->ClienteCDS.Refresh();
        return porCliente(md, srv->pid(), clientes);
    };
    int pequeno = 0, grande = 0;
    // The small chart has to come first: llenaPGC only adds accounts and can't bring a larger
    // chart back to 1000.
    const Medida a = fase(1000, "62900", pequeno);
    const Medida b = fase(50000, "62100", grande);
    // Holds only if the first phase's clients were removed; otherwise the last number would be
    // base plus twice the clients.
    EXPECT_EQ(ultimoCliente(*srv), base + clientes);
    std::printf("clientes nuevos: %d con %d cuentas: %.2f ms/cliente; con %d cuentas: %.2f "
                "ms/cliente; razon %.2f (objetivo <= 1.5)\n",
                clientes, pequeno, a.pared, grande, b.pared, b.pared / a.pared);
    std::printf("  procesador por cliente: programa %.2f / %.2f ms, servidor %.2f / %.2f ms\n",
                a.cliente, b.cliente, a.servidor, b.servidor);
}

// Supplier balances over a year of lines in three companies, through the dialog's
// statement on the server, against a plain indexed SELECT through the database layer.
TEST_F(Banco, SaldosProveedores) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    const char* v = std::getenv("VALMO_BENCH_APUNTES");
    // Accounting lines to write, a million unless the variable says otherwise. They are grouped in
    // tens, and a remainder below ten is dropped.
    const int apuntes = v ? std::atoi(v) : 1000000;
    const int proveedores = 2000;
    int anio = 0;
    std::vector<int> empresas{1};
    {
        db::Transaction tr(srv->database());
        db::Statement(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, TIPO_EMPRESA, TIPO_PGC) "
                          "VALUES (2, 'Beta', 'A', 'I')")
            .execute();
        db::Statement(tr, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, TIPO_EMPRESA, TIPO_PGC) "
                          "VALUES (3, 'Gamma', 'A', 'I')")
            .execute();
        db::Statement y(tr, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1");
        y.execute();
        y.fetch();
        // The latest year of company 1 is used for the entries of the three companies, so one year
        // parameter covers them all.
        anio = y.value(std::size_t(0)).asInt();
        tr.commit();
    }
    empresas = {1, 2, 3};
    {
        db::Transaction tr(srv->database());
        db::Statement p(tr, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, CIF, NOMBRE, "
                            "CUENTA_CONTABLE) VALUES (?, ?, ?, ?, ?)");
        for (int i = 1; i <= proveedores; ++i) {
            char cta[11];
            std::snprintf(cta, sizeof cta, "400%07d", i);
            // Suppliers rotate over the companies: supplier 1 goes to company 2, supplier 2 to
            // company 3 and supplier 3 to company 1.
            p.setParam(0, Value(1 + i % 3));
            p.setParam(1, Value(i));
            // The number repeats after 1500, so suppliers 1 and 1501 share "B10000001". As 1500 is
            // a multiple of 3, both are in the same company, and only the name keeps them apart in
            // the grouping below.
            p.setParam(2, Value("B" + std::to_string(10000000 + i % 1500)));
            p.setParam(3, Value("Proveedor " + std::to_string(i)));
            p.setParam(4, Value(std::string(cta)));
            p.execute();
        }
        db::Statement h(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                            "ASIENTONO, FECHA, MODULO) VALUES (?, ?, 0, ?, ?, 'B')");
        db::Statement l(tr, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                            "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER) "
                            "VALUES (?, ?, 0, ?, ?, ?, ?, 0)");
        DateTime fecha;
        fecha.year = anio;
        fecha.month = 6;
        fecha.day = 30;
        const int porAsiento = 10;
        for (int n = 0; n < apuntes / porAsiento; ++n) {
            // Entries rotate over the companies too, while their number runs on without repeating.
            const int empresa = 1 + n % 3;
            h.setParam(0, Value(empresa));
            h.setParam(1, Value(anio));
            h.setParam(2, Value(n + 1));
            h.setParam(3, Value(fecha));
            h.execute();
            for (int k = 0; k < porAsiento; ++k) {
                // Lines go through the suppliers in turn and start again after 2000, that is,
                // after 200 entries. The line takes the entry's company, not the supplier's: in
                // the first entry, of company 1, k = 2 gives supplier 3, also of company 1,
                // whereas k = 0 gives supplier 1, of company 2. The join on company and account
                // picks the matching ones.
                const int prov = 1 + (n * porAsiento + k) % proveedores;
                char cta[11];
                std::snprintf(cta, sizeof cta, "400%07d", prov);
                l.setParam(0, Value(empresa));
                l.setParam(1, Value(anio));
                l.setParam(2, Value(n + 1));
                l.setParam(3, Value(k + 1));
                l.setParam(4, Value(std::string(cta)));
                l.setParam(5, Value(1.0 + k));
                l.execute();
            }
        }
        // One commit for the whole load, before the measurements, which read through other
        // transactions.
        tr.commit();
    }
    auto servidor = [&] {
        data::ClientDataSet& s = md->SaldoProveedoresCDS;
        s.Close();
        // The parameters are handed over while the dataset is closed, and Open then fetches the
        // result. Channel 0 and the three companies are the same selection as in the plain SELECT.
        md->Llama("VerSaldosProveedores", ConsultaSaldosProveedores(anio, {0}, empresas, {}));
        s.Open();
        return s.RecordCount();
    };
    auto plano = [&] {
        // The entries written above leave ID_ASIENTOPREDEF out. On a null, "<> 2" isn't true, so
        // without the IS NULL branch such entries would vanish from the sums.
        db::Transaction tr(srv->database());
        // The same lines: of the year, the channel, not of a closing entry.
        db::Statement st(tr, "SELECT P.CIF, P.NOMBRE, P.ID_EMPRESA, "
                             "SUM(L.SALDO_DEBE - L.SALDO_HABER) FROM PROVEEDOR P "
                             "JOIN APUNTE_CONTABLE L ON L.ID_EMPRESA = P.ID_EMPRESA AND "
                             "L.ID_EJERCICIO = ? AND L.CUENTA_CONTABLE = P.CUENTA_CONTABLE "
                             "JOIN ASIENTO_CONTABLE A ON A.ID_EMPRESA = L.ID_EMPRESA AND "
                             "A.ID_EJERCICIO = L.ID_EJERCICIO AND A.ID_CANAL = L.ID_CANAL AND "
                             "A.ASIENTONO = L.ASIENTONO WHERE P.ID_EMPRESA IN (1, 2, 3) AND "
                             "A.ID_CANAL IN (0) AND (A.ID_ASIENTOPREDEF <> 2 OR "
                             "A.ID_ASIENTOPREDEF IS NULL) GROUP BY 1, 2, 3");
        st.setParam(0, Value(anio));
        st.execute();
        int n = 0;
        while (st.fetch())
            ++n;
        return n;
    };
    // Best of three runs in milliseconds. The row count of the last run goes out through filas, so
    // both results can be printed beside their times.
    auto mejor = [](auto fn, int& filas) {
        double m = 1e99;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            filas = fn();
            const auto t1 = std::chrono::steady_clock::now();
            m = std::min(m, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        return m;
    };
    int fa = 0, fb = 0;
    const double a = mejor(servidor, fa);
    const double b = mejor(plano, fb);
    std::printf("saldos de proveedores: %d apuntes, %d proveedores, 3 empresas: dialogo %.1f ms "
                "(%d filas), SELECT plano %.1f ms (%d filas); razon %.2f (objetivo <= 1.5)\n",
                apuntes, proveedores, a, fa, b, fb, a / b);
}

} // namespace

// Runs during static initialization, before the tests read clientes. The constant exists just to
// carry this side effect.
static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_CLIENTES")) clientes = std::atoi(v);
    return true;
}();
