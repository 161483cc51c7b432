// The statements' preparations over a large year through a real Servidor, as the launchers
// run them (the filter accepted with every channel ticked): the trial balances into the
// chart (statement, transfer, incorporation, roll-up), by centre and monthly, the normal
// balance sheet and profit and loss, and the operating account. Baseline N, same run: a
// naive GROUP BY account of the year's lines joined to their headers, through the
// database layer.
//
//   bench_preparaciones [--lineas N]

#include "bench/ledger/AnoContable.h"
#include "client/core/Aplicacion.h"
#include "client/core/ModuloDatos.h"
#include "client/core/Pgc.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/statements/FiltroEstados.h"
#include "client/statements/Preparaciones.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "tests/client/ConexionPrueba.h"
#include "tests/client/EntornoPrueba.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <set>

using namespace valmo;
using namespace valmo::bench;

namespace {

// Prints one preparation against N, the naive query. If N takes 2 s, a preparation of 0.4 s shows
// 0.200 and passes, while 0.6 s shows 0.300 and is marked MISSED.
void linea(const char* que, double s, double base) {
    constexpr double objetivo = 0.25;
    std::printf("%-52s %9.3f s  = %6.3f x N  (target <= %.2f)%s\n", que, s, s / base, objetivo,
                s / base <= objetivo ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    int lineas = 1000000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--lineas")) lineas = std::atoi(argv[i + 1]);
    QTemporaryDir config;
    // The test environment is pointed at a temporary folder before the application object exists.
    // The folder is declared first, so it is removed only after the application has gone.
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    // Answers OK to the message boxes in the user's place, so the run doesn't stop for input. The
    // text goes to standard error, where it can't mix with the timings.
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString& t, const QString&, int) {
        std::fprintf(stderr, "message: %s\n", t.toUtf8().constData());
        return int(mrOk);
    });
    try {
        test::TestServer srv;
        db::Database& base = srv.database();
        AnoContable a;
        // The year isn't fixed: it is the latest one the test server's database already holds for
        // company 1. That is why the loader is told below not to create the fiscal year, only the
        // accounts.
        a.ano = int(Lee(base, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1")
                        .at(0)
                        .at(0)
                        .asInt());
        a.lineas = lineas;
        a.cuentas = std::min(2000, std::max(50, lineas / 500));
        a.creaEjercicio = false;
        a.creaCuentas = true;
        auto t0 = Reloj::now();
        LlenaAno(base, a);
        std::printf("bench_preparaciones: %d lines, %d accounts, %d channels, %d centres "
                    "(load %.1f s)\n",
                    lineas, a.cuentas, a.canales, a.centros, segundos(Reloj::now() - t0));

        Registro().EscribeRegistro("Conexion", 1);
        // The data module asks this function for its connections, and each call makes a new one to
        // the same server. The lambda holds srv by reference, so srv must be declared before md
        // and thus be destroyed after it.
        TFichaModuloDatos md([&](int) -> std::unique_ptr<IConexion> {
            auto c = std::make_unique<test::ConexionPrueba>(srv);
            c->Cursores = true;
            return c;
        });
        TFichaContabilidadMD contabilidad;
        // The datasets below are opened only after the login. A refusal throws, so the run ends in
        // the handler with code 1 instead of timing empty data.
        if (!test::EntraComoDemo()) throw std::runtime_error("login refused");
        for (data::ClientDataSet* ds : {&md.EjercicioCDS, &md.CanalCDS, &md.CentroCDS})
            if (!ds->Active()) ds->Open();
        if (!md.PGCCDS.Active()) md.PGCCDS.Open();
        // Closed around the installation so that the reopened dataset reads the annual accounts
        // lines installed for this year.
        md.CtasAnualesCDS.Close();
        InstalaCuentasAnuales(md, a.ano);
        md.CtasAnualesCDS.Open();
        // Stands in for the user at the filter window: shows it, clicks the button that ticks the
        // channels, applies and returns the window's result. The preparations then run with no one
        // at the screen.
        EjecutaFiltroEstado = [](TFichaFiltroContabilidad& f) {
            f.show();
            f.MarcarCanalesBtn->click();
            f.AplicarBtnClick();
            f.hide();
            return f.result();
        };

        const std::string ano = std::to_string(a.ano);
        const double naive = mejor([&] {
            Lee(base,
                "SELECT AP.CUENTA_CONTABLE, SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER) FROM "
                "APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = AP.ID_EMPRESA "
                "AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = AP.ID_CANAL AND "
                "ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = 1 AND AP.ID_EJERCICIO = " +
                    ano + " GROUP BY AP.CUENTA_CONTABLE");
        });
        std::printf("%-52s %9.3f s  (chart of %d rows)\n", "N: naive GROUP BY account of the lines",
                    naive, md.PGCCDS.RecordCount());

        // Drops the pending changes a preparation left in the chart, so the next run starts from
        // the same rows. It is called inside the timed lambda, so its cost is part of the figure.
        auto cancela = [&] { md.PGCCDS.CancelUpdates(); };
        linea("trial balance type 3, into the chart and rolled up", mejor([&] {
                  PreparaSumasYSaldos(3, "0");
                  cancela();
              }),
              naive);
        linea("trial balance type 4, by centre", mejor([&] { PreparaSumasYSaldos(4, "0"); }),
              naive);
        linea("trial balance type 5, monthly", mejor([&] { PreparaSumasYSaldos(5, "0"); }), naive);
        // Times one annual statement over the lines whose NATURALEZA starts with one of the given
        // characters: '1' or '2' for type 11, '3' for type 21. A line with an empty NATURALEZA is
        // left out. The filter is off while its handler is replaced.
        auto anual = [&](int tipo, std::set<char> nat) {
            data::ClientDataSet& l = md.CtasAnualesCDS;
            l.SetFiltered(false);
            l.OnFilterRecord = [nat](data::ClientDataSet& d, bool& ok) {
                const std::string n = d["NATURALEZA"].AsString();
                ok = !n.empty() && nat.count(n[0]);
            };
            l.SetFiltered(true);
            const double s = mejor([&] {
                PreparaCuentasAnuales(tipo, "bench");
                l.CancelUpdates();
            });
            // The filter and its handler are removed so that the next statement starts from the
            // full set of lines.
            l.SetFiltered(false);
            l.OnFilterRecord = nullptr;
            return s;
        };
        linea("balance sheet, normal", anual(11, {'1', '2'}), naive);
        linea("profit and loss, normal", anual(21, {'3'}), naive);
        linea("operating account", mejor([&] {
                  PreparaCuentaExplotacion(1);
                  cancela();
              }),
              naive);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_preparaciones: %s\n", e.what());
        return 1;
    }
    return 0;
}
