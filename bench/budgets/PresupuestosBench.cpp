// The budget tree editor over a large budget: a real Servidor on a database holding one
// budget of N lines (written directly), the editor opened through the client. Prints the
// loading of the editor's tree and its save by rewrite, and in the same run their
// baselines through the database layer: a plain SELECT of the same lines, and the same
// DELETE and INSERTs in one transaction.
//
//   bench_presupuestos [--lineas N]      (default 2,000 lines)

#include "client/budgets/FichaPresupuesto.h"
#include "client/core/Aplicacion.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "server/fb/Database.h"
#include "tests/client/ConexionPrueba.h"
#include "tests/client/EntornoPrueba.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace valmo;
using Reloj = std::chrono::steady_clock;

namespace {

// Elapsed seconds of one call, on the steady clock so that a change of the system time can't
// disturb the figure.
double dura(const std::function<void()>& f) {
    auto t0 = Reloj::now();
    f();
    return std::chrono::duration<double>(Reloj::now() - t0).count();
}

// The best of five runs of each, taken in turns so that both meet the same load.
std::pair<double, double> mejores(const std::function<void()>& a, const std::function<void()>& b) {
    // Both minima start far above a real run, so the first turn replaces them. Keeping the minimum
    // discards turns slowed by other work on the machine.
    double ma = 1e30, mb = 1e30;
    for (int i = 0; i < 5; ++i) {
        ma = std::min(ma, dura(a));
        mb = std::min(mb, dura(b));
    }
    // The times come back in argument order; the callers below pass the baseline first and unpack
    // the pair in that order.
    return {ma, mb};
}

// One budget line as it is written to EPIGRAFE. An empty cuenta marks a branch or group heading
// and is stored as null.
struct Fila {
    std::string nivel, epigrafe, cuenta;
};

// Expenses and income, groups of 48 accounts under each, in pre-order: n lines in all.
std::vector<Fila> estructura(int n) {
    std::vector<Fila> r;
    for (int rama = 0; rama < 2 && int(r.size()) < n; ++rama) {
        const std::string top = "0." + std::to_string(rama);
        r.push_back({top, rama ? "INGRESOS" : "GASTOS", ""});
        // GASTOS stops at half the lines and INGRESOS runs on to the full count. With n = 2000,
        // GASTOS takes 1 heading, 20 full groups of 49 lines (980) and a last group of 19, which
        // makes 1000; INGRESOS then repeats the pattern up to 2000. An odd n leaves the extra line
        // to INGRESOS.
        const int mitad = rama ? n : n / 2;
        for (int g = 0; int(r.size()) < mitad; ++g) {
            const std::string grupo = top + "." + std::to_string(g);
            r.push_back({grupo, "Grupo " + std::to_string(g), ""});
            for (int c = 0; c < 48 && int(r.size()) < mitad; ++c) {
                char cuenta[16];
                // Ten digits: 6 for GASTOS or 7 for INGRESOS, then nine for the group and
                // position. Group 3, account 5 gives 305, so "6000000305". As c stays below 48, g
                // * 100 + c doesn't repeat within a branch.
                std::snprintf(cuenta, sizeof cuenta, "%d%09d", rama ? 7 : 6, g * 100 + c);
                r.push_back(
                    {grupo + "." + std::to_string(c), "Cuenta " + std::to_string(c), cuenta});
            }
        }
    }
    return r;
}

// Inserts the lines through one prepared statement, binding new parameters for each. It doesn't
// commit: the caller does, which lets the save baseline put its DELETE and these INSERTs in one
// transaction.
void escribe(db::Transaction& tr, int presupuesto, const std::vector<Fila>& filas) {
    db::Statement s(tr, "INSERT INTO EPIGRAFE (ID_EMPRESA, ID_PRESUPUESTO, ID_EPIGRAFE, NIVEL, "
                        "EPIGRAFE, CTA_CONTABLE, CANTIDAD, PRECIO, CUMPLIDO) VALUES (1, ?, -3, ?, "
                        "?, ?, 1, 0, 0)");
    for (const Fila& f : filas) {
        s.setParam(std::size_t(0), Value(presupuesto));
        s.setParam(1, Value(f.nivel));
        s.setParam(2, Value(f.epigrafe));
        s.setParam(3, f.cuenta.empty() ? Value() : Value(f.cuenta));
        s.execute();
    }
}

// Prints one measurement with its ratio to the baseline: 0.6 s against 0.15 s shows as 4.00 and is
// marked MISSED. The mark is text alone and doesn't change the exit code.
void linea(const char* que, double v, double base) {
    std::printf("%-44s %9.4f s  = %5.2f x baseline %.4f s  (target <= 3.0)%s\n", que, v, v / base,
                base, v / base <= 3.0 ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    int lineas = 2000;
    // Arguments are read in name and value pairs. An unknown pair is skipped, and a final --lineas
    // with no value after it leaves the default of 2000.
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--lineas")) lineas = std::atoi(argv[i + 1]);
    // Declared before the application object, so the temporary folder is removed after the
    // application has been destroyed.
    QTemporaryDir config;
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    // Answers message boxes from code, yes to questions and ok to the rest, so that no run waits
    // for a person.
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString&, const QString&, int i) {
        return i == IDI_QUESTION ? int(mrYes) : int(mrOk);
    });
    try {
        test::TestServer srv;
        Registro().EscribeRegistro("Conexion", 1);
        // The connection factory holds srv by reference, so the server has to be declared before
        // this module and outlive it.
        TFichaModuloDatos md([&](int) -> std::unique_ptr<IConexion> {
            return std::make_unique<test::ConexionPrueba>(srv);
        });
        TFichaContabilidadMD contabilidad;
        TFichaPresupuestoMD presupuestos;
        if (!test::EntraComoDemo()) throw std::runtime_error("login refused");
        presupuestos.FichaPresupuestoMDCreate();
        presupuestos.GrupoPresupuestos = 'C';

        const std::vector<Fila> filas = estructura(lineas);
        int clave = 0;
        {
            db::Transaction tr(srv.database());
            db::execute(tr, "INSERT INTO PRESUPUESTO (ID_EMPRESA, ID_PRESUPUESTO, PRESUPUESTO, "
                            "GRUPO) VALUES (1, -3, 'Grande', 'C')");
            // The key used from here on is the highest in the table, read in the same transaction
            // as the insert, and not the -3 of the statement.
            clave = int(db::queryValue(tr, "SELECT MAX(ID_PRESUPUESTO) FROM PRESUPUESTO").asInt());
            escribe(tr, clave, filas);
            // Committed before the client opens its datasets, which read through connections of
            // their own.
            tr.commit();
        }
        std::printf("bench_presupuestos: one budget of %zu lines\n", filas.size());
        // The editor is built without arguments further down, so the current budget record and
        // these fields of the module are set beforehand.
        presupuestos.PresupuestoCDS.Open();
        presupuestos.PresupuestoCDS.Locate("ID_PRESUPUESTO", Value(clave));
        presupuestos.ModoPlantillas = false;
        presupuestos.EstructuraExistente = true;
        presupuestos.NombreRaiz = "Grande";

        const std::string select = "SELECT * FROM EPIGRAFE WHERE ID_EMPRESA = 1 AND "
                                   "ID_PRESUPUESTO = " +
                                   std::to_string(clave) + " ORDER BY ID_EPIGRAFE";
        const auto [baseCarga, carga] = mejores(
            [&] {
                db::Transaction tr(srv.database());
                db::Statement s(tr, select);
                s.execute();
                long n = 0;
                // Fetches to the end and counts the rows, so the baseline is known to have read as
                // many lines as the editor loads.
                while (s.fetch())
                    n += s.row().size() > 0;
                if (n != long(filas.size())) throw std::runtime_error("rows missing");
            },
            [&] {
                // A new editor in each turn makes each one load the tree again. Its closing and
                // destruction fall inside the measured time too.
                TFichaPresupuesto f;
                f.show();
                // The tree has one node more than the budget has lines: 2001 for 2000 lines.
                if (f.CuentaNodos() != int(filas.size()) + 1)
                    throw std::runtime_error("tree short");
                f.close();
            });
        // One editor stays open over the five saves, which keeps the loading of the tree out of
        // their time.
        TFichaPresupuesto f;
        f.show();
        const auto [baseGuardado, guardado] = mejores(
            [&] {
                // Rewrites the same lines under the same key, so each turn leaves a budget of the
                // same size for the save that follows.
                db::Transaction tr(srv.database());
                db::execute(tr, "DELETE FROM EPIGRAFE WHERE ID_EMPRESA = 1 AND ID_PRESUPUESTO = ?",
                            {Value(clave)});
                escribe(tr, clave, filas);
                tr.commit();
            },
            [&] {
                if (!f.GuardarClick()) throw std::runtime_error("save failed");
            });
        f.close();
        linea("editor: load the tree", carga, baseCarga);
        linea("editor: save by rewrite", guardado, baseGuardado);
    } catch (const std::exception& e) {
        // A refused login, a wrong count or a failed save ends here with exit code 1; a missed
        // target still exits with 0.
        std::fprintf(stderr, "bench_presupuestos: %s\n", e.what());
        return 1;
    }
    return 0;
}
