// The server's cost over the database layer: reading rows over the local
// socket, applying a delta of inserts, and reads of many clients while one
// client holds the write transaction. Prints its figures and ratios.
//
//   bench_servidor [--rows N] [--inserts M] [--clients K]
// Defaults are the full sizes; CI runs a small size as a smoke test.

#include "server/consultas/Modulos.h"
#include "tests/server/ServerFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

using namespace valmo;
using namespace valmo::test;
using Reloj = std::chrono::steady_clock;

namespace {

double segundos(Reloj::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The chart of company 1, as its named statement reads it: 14 columns (texts, integers,
// doubles).
void llena(db::Database& db, int filas) {
    db::Transaction tr(db);
    db::Statement st(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, "
                         "DESCRIPCION_91, MODIFICABLE, TIPO_PGC, SALDOD_PERIODO, SALDOH_PERIODO, "
                         "SALDOD_ACUMULADO, SALDOH_ACUMULADO, SALDOD_INICIAL, SALDOH_INICIAL, "
                         "SALDOD_PARCIAL, SALDOH_PARCIAL) VALUES (1, ?, ?, ?, 'S', 0, ?, ?, ?, ?, "
                         "?, ?, ?, ?)");
    for (int i = 0; i < filas; ++i) {
        char cuenta[16];
        std::snprintf(cuenta, sizeof cuenta, "8%09d", i);
        st.setParam(std::size_t(0), Value(cuenta));
        st.setParam(std::size_t(1), Value("Texto de prueba ñ " + std::to_string(i)));
        st.setParam(std::size_t(2), Value("Texto de prueba ñ " + std::to_string(2 * i)));
        for (std::size_t d = 3; d <= 10; ++d)
            st.setParam(d, Value(i * 1.25 + double(d)));
        st.execute();
    }
    tr.commit();
}

const std::vector<Value> kPGC{Value("PGC"), Value("EJERCICIO"), Value(2008)};

std::size_t leeDirecto(db::Database& db) {
    const consultas::Sentencia s = consultas::PGC(1, 2008);
    db::Transaction tr(db, db::TxOptions{true});
    db::Statement st(tr, s.sql);
    for (const auto& v : s.valores)
        st.setParam(v.name, v.value);
    st.execute();
    std::vector<proto::Row> filas;
    while (st.fetch())
        filas.push_back(st.row());
    tr.commit();
    return filas.size();
}

std::size_t leeServidor(TestClient& c, std::int32_t paquete) {
    c.call("VerPGC", kPGC);
    auto r = c.getRecords("prPGC", {}, paquete);
    std::size_t n = r.packet.rows.size();
    while (r.cursor) {
        r = c.next(r.cursor, paquete);
        n += r.packet.rows.size();
    }
    return n;
}

std::vector<std::vector<Value>> cuentas(int n, int desde) {
    std::vector<std::vector<Value>> filas;
    for (int i = 0; i < n; ++i) {
        char cuenta[16];
        std::snprintf(cuenta, sizeof cuenta, "9%09d", desde + i);
        filas.push_back({Value(1), Value(cuenta), Value("Cuenta de prueba " + std::to_string(i))});
    }
    return filas;
}

} // namespace

int main(int argc, char** argv) {
    int filas = 100000, inserciones = 10000, clientes = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            filas = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--inserts"))
            inserciones = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--clients"))
            clientes = std::atoi(argv[i + 1]);
    }
    // The readers stand for client machines of their own, but here they share
    // one process: its allocator keeps its heaps, as the server's does, so that
    // they do not queue on this process's memory map lock instead.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    try {
        TestServer srv;
        llena(srv.database(), filas);
        auto c = srv.connect(true);
        if (!c->login()) throw std::runtime_error("login refused");

        // Reading: warm both paths once, then time them.
        leeDirecto(srv.database());
        leeServidor(*c, proto::kAllRows);
        auto t0 = Reloj::now();
        std::size_t nd = leeDirecto(srv.database());
        double directo = segundos(Reloj::now() - t0);
        t0 = Reloj::now();
        std::size_t ns = leeServidor(*c, proto::kAllRows);
        double servidor = segundos(Reloj::now() - t0);
        t0 = Reloj::now();
        std::size_t np = leeServidor(*c, 5000);
        double paquetes = segundos(Reloj::now() - t0);
        if (nd < std::size_t(filas) || ns != nd || np != nd)
            throw std::runtime_error("row counts differ");
        std::printf("read %zu rows x 14 columns: direct %.3f s, server (local socket) %.3f s, "
                    "ratio %.2f (target <= 2.0); in packets of 5000 %.3f s, ratio %.2f\n",
                    nd, directo, servidor, servidor / directo, paquetes, paquetes / directo);

        // Applying a delta of inserts against the same inserts done directly.
        c->call("VerPGC", kPGC);
        std::vector<proto::FieldDef> meta;
        for (auto& f : c->getRecords("prPGC", {}, proto::kMetadataOnly).packet.fields)
            if (f.name == "ID_EMPRESA" || f.name == "CUENTA_CONTABLE" || f.name == "DESCRIPCION")
                meta.push_back(f);
        proto::Delta d = makeDelta(meta);
        int id = 1;
        for (auto& v : cuentas(inserciones, 0))
            d.rows.push_back(insertRow(id++, v));
        t0 = Reloj::now();
        c->call("ComienzaTransaccion");
        auto rep = c->applyUpdates("prPGC", d);
        c->call("AplicarCambios");
        double aplica = segundos(Reloj::now() - t0);
        if (rep.errorCount) throw std::runtime_error("apply refused rows");

        t0 = Reloj::now();
        {
            db::Transaction tr(srv.database());
            db::Statement st(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION) "
                                 "VALUES (?, ?, ?)");
            for (auto& v : cuentas(inserciones, inserciones)) {
                for (std::size_t i = 0; i < v.size(); ++i)
                    st.setParam(i, v[i]);
                st.execute();
            }
            tr.commit();
        }
        double insertaDirecto = segundos(Reloj::now() - t0);
        std::printf("apply %d inserted rows: direct %.3f s, server %.3f s, ratio %.2f "
                    "(target <= 3.0)\n",
                    inserciones, insertaDirecto, aplica, aplica / insertaDirecto);

        // Many readers, with and without another client holding the write transaction.
        const std::size_t todas = leeDirecto(srv.database());
        std::vector<std::unique_ptr<TestClient>> lectores;
        for (int i = 0; i < clientes; ++i) {
            lectores.push_back(srv.connect(true));
            if (!lectores.back()->login()) throw std::runtime_error("login refused");
            lectores.back()->call("VerPGC", kPGC);
        }
        // k of the readers at once; the aggregate throughput is k * rows / time.
        auto lee = [&](int k) {
            auto t = Reloj::now();
            std::vector<std::thread> hilos;
            std::atomic<bool> mal{false};
            for (int i = 0; i < k; ++i)
                hilos.emplace_back([&, i] {
                    auto r = lectores[i]->getRecords("prPGC", {}, proto::kAllRows);
                    if (r.packet.rows.size() != todas) mal = true;
                });
            for (auto& h : hilos)
                h.join();
            if (mal) throw std::runtime_error("a reader got a wrong row count");
            return segundos(Reloj::now() - t);
        };
        std::vector<int> grupos;
        for (int k : {1, 4, 8, 20})
            if (k < clientes) grupos.push_back(k);
        grupos.push_back(clientes);
        // The best of a few runs of each group: the machine may be shared.
        auto escala = [&](const char* cuando) {
            std::vector<double> tiempos;
            for (int k : grupos) {
                double mejor = 1e300;
                for (int v = 0; v < 3; ++v)
                    mejor = std::min(mejor, lee(k));
                tiempos.push_back(mejor);
            }
            std::printf("clients reading %zu rows each at once, %s:\n", todas, cuando);
            for (std::size_t i = 0; i < grupos.size(); ++i)
                std::printf("  %2d clients: %.3f s, aggregate %.2fx one client's throughput%s\n",
                            grupos[i], tiempos[i], grupos[i] * tiempos[0] / tiempos[i],
                            grupos[i] == 20 ? " (target >= 6x)" : "");
            return tiempos.back();
        };
        lee(clientes);
        double libre = escala("free");
        auto escritor = srv.connect(true);
        escritor->login();
        escritor->call("ComienzaTransaccion");
        double bloqueado = escala("while another client holds the write transaction");
        escritor->call("DeshacerCambios");
        std::printf("%d clients reading %zu rows at once: %.3f s free, %.3f s while another "
                    "client holds the write transaction, ratio %.2f\n",
                    clientes, todas, libre, bloqueado, bloqueado / libre);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_servidor: %s\n", e.what());
        return 1;
    }
    return 0;
}
