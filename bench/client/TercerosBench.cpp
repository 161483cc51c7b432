// Adding clients one after another (each stored at once with its account and chart row)
// to a company whose chart holds about 1,000 accounts, then to the same company once its
// chart holds 50,000: prints the time per client and the ratio (target within 1.5).
// Usage: VALMO_BENCH_CLIENTES=N bench_terceros (1,000 by default)

#include "client/core/ModuloDatos.h"
#include "client/invoicing/OperacionesTerceros.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace valmo;
using namespace valmo::test;

namespace {

int clientes = 1000;

class Banco : public Cliente {};

double porCliente(TFichaModuloDatos* md, int n) {
    data::ClientDataSet& c = md->ClienteCDS;
    if (!c.Active()) c.Open();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        c.Insert();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / n;
}

int cuentasPGC(TestServer& srv) {
    db::Transaction tr(srv.database());
    db::Statement st(tr, "SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1");
    st.execute();
    st.fetch();
    return st.value(std::size_t(0)).asInt();
}

TEST_F(Banco, ClientesUnoTrasOtro) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    // Small chart: the basic chart plus accounts up to about 1,000.
    {
        db::Transaction tr(srv->database());
        const int hay = [&] {
            db::Statement st(tr, "SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1");
            st.execute();
            st.fetch();
            return st.value(std::size_t(0)).asInt();
        }();
        db::Statement ins(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, "
                              "MODIFICABLE, TIPO_PGC) VALUES (1, ?, 'Cuenta', 'S', 0)");
        for (int i = hay; i < 1000; ++i) {
            ins.setParam(0, Value("62900" + std::to_string(10000 + i)));
            ins.execute();
        }
        tr.commit();
    }
    md->PGCCDS.Refresh();
    const int pequeno = cuentasPGC(*srv);
    const double a = porCliente(md, clientes);
    {
        db::Transaction tr(srv->database());
        db::Statement ins(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, "
                              "MODIFICABLE, TIPO_PGC) VALUES (1, ?, 'Cuenta', 'S', 0)");
        for (int i = cuentasPGC(*srv); i < 50000; ++i) {
            ins.setParam(0, Value("62" + std::to_string(10000000 + i)));
            ins.execute();
        }
        tr.commit();
    }
    md->PGCCDS.Refresh();
    const int grande = cuentasPGC(*srv);
    const double b = porCliente(md, clientes);
    std::printf("clientes nuevos: %d con %d cuentas: %.2f ms/cliente; con %d cuentas: %.2f "
                "ms/cliente; razon %.2f (objetivo <= 1.5)\n",
                clientes, pequeno, a, grande, b, b / a);
}

} // namespace

static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_CLIENTES")) clientes = std::atoi(v);
    return true;
}();
