// The chart dataset of the central data module over 50,000 accounts, opened with its
// calculated fields and its record filter on (levels, account range and the movement test
// of the trial balances), against the data layer's expression filter over the same rows.
// Prints both figures and their ratio; the target is within 2x.

#include "client/core/FiltroContable.h"
#include "client/core/ModuloDatos.h"
#include "client/ui/FichaMensaje.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

using namespace valmo;
using namespace valmo::data;

namespace {

// The number of accounts drawn, not of rows: repeated ones are removed, so the packet holds
// somewhat fewer.
constexpr int kCuentas = 50000;

double mejorDe(int veces, const std::function<void()>& trabajo) {
    double mejor = 1e99;
    for (int i = 0; i < veces; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        trabajo();
        const auto t1 = std::chrono::steady_clock::now();
        mejor = std::min(mejor, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return mejor;
}

// Builds the chart packet both datasets open. The generator has a fixed seed, so accounts and
// balances are the same from one run to the next.
proto::DataPacket paquete() {
    proto::DataPacket p;
    // Adds a column. The order of these calls is the order in which the row loop below must push
    // its fourteen values.
    auto campo = [&](const char* n, proto::FieldType t, int size = 0) {
        p.fields.push_back({n, t, size});
    };
    campo("ID_EMPRESA", proto::FieldType::Integer);
    campo("CUENTA_CONTABLE", proto::FieldType::String, 10);
    campo("DESCRIPCION", proto::FieldType::String, 100);
    campo("MODIFICABLE", proto::FieldType::String, 1);
    for (const char* n :
         {"SALDOD_PERIODO", "SALDOH_PERIODO", "SALDOD_ACUMULADO", "SALDOH_ACUMULADO",
          "SALDOD_INICIAL", "SALDOH_INICIAL", "SALDOD_PARCIAL", "SALDOH_PARCIAL"})
        campo(n, proto::FieldType::Float);
    campo("TIPO_PGC", proto::FieldType::Integer);
    campo("DESCRIPCION_91", proto::FieldType::String, 100);
    std::mt19937 rng(7);
    std::vector<std::string> cuentas;
    for (int i = 0; i < kCuentas; ++i) {
        // Groups, subgroups and three-digit accounts, the rest ten-digit accounts.
        const int n = int(rng() % 1000000000);
        // The first digit cycles from 1 to 9 and the other nine come from the draw: i = 4 with n =
        // 23456789 gives "5" + "123456789". Draws from 900000000 up make a ten-digit sum, which
        // substr cuts to nine.
        std::string c = std::to_string(1 + i % 9) + std::to_string(100000000 + n).substr(0, 9);
        // One in fifty is shortened to three digits. Those 1000 draws fall on few distinct values,
        // so many of them are duplicates.
        if (i % 50 == 0) c = c.substr(0, 3);
        cuentas.push_back(c);
    }
    // unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(cuentas.begin(), cuentas.end());
    cuentas.erase(std::unique(cuentas.begin(), cuentas.end()), cuentas.end());
    for (const std::string& c : cuentas) {
        proto::Row r;
        r.push_back(Value(1));
        r.push_back(Value(c));
        r.push_back(Value("Cuenta " + c));
        r.push_back(Value(std::string("S")));
        // Each balance is non-zero about one time in three. The movement test looks at six of the
        // eight, which are all zero in roughly (2/3)^6, or 9%, of the accounts.
        for (int k = 0; k < 8; ++k)
            r.push_back(rng() % 3 == 0 ? Value(double(rng() % 100000) / 100) : Value(0.0));
        r.push_back(Value(0));
        r.push_back(Value("Cuenta " + c));
        p.rows.push_back(std::move(r));
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is built, which is when Qt picks its platform; the
    // benchmark then runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TFichaMensaje::setRespondedor(
        [](TFichaMensaje&, const QString&, const QString&, int) { return int(mrOk); });
    // No connection factory is given: the datasets measured here are filled from the packet.
    TFichaModuloDatos md(nullptr);
    const proto::DataPacket p = paquete();

    // A reference to shared state, so these assignments set what the chart's filter works with.
    // The packet has accounts of three and ten digits only, so the limits 3 and 10 exclude none,
    // and the expression filter further down can do without a length test.
    TEstadoFiltroContable& f = EstadoFiltroContable();
    f.LongitudMinimaCuenta = 3;
    f.LongitudMaximaCuenta = 10;
    f.CuentaDesde = "2";
    f.CuentaHasta = "7999999999";
    f.SoloConSaldo = true;
    md.TipoListadoPGC = 2;

    // Gathers what the loops read, so that the compiler can't drop the reading as unused; the exit
    // code also depends on it.
    double suma = 0;
    int filasA = 0, filasB = 0;
    ClientDataSet& pgc = md.PGCCDS;
    const double nuestro = mejorDe(9, [&] {
        pgc.Close();
        // Switched on before opening, so the filtering is part of the measured opening.
        pgc.SetFiltered(true);
        pgc.OpenFromPacket(p);
        // Reset in each of the nine runs; otherwise the printed count would be the sum of them.
        filasA = 0;
        // Both fields are looked up once per run, which leaves the search by name out of the row
        // loop.
        data::Field& cuenta = pgc["CUENTA_CONTABLE"];
        data::Field& saldo = pgc["Saldo"];
        for (pgc.First(); !pgc.Eof(); pgc.Next()) {
            suma += double(cuenta.AsString().size()) + saldo.AsFloat();
            ++filasA;
        }
    });

    // An argument of whatever content adds this breakdown: opening with the filter but reading no
    // row, then opening unfiltered and reading Saldo on all rows.
    if (argc > 1) {
        const double soloFiltro = mejorDe(9, [&] {
            pgc.Close();
            pgc.SetFiltered(true);
            pgc.OpenFromPacket(p);
        });
        const double soloCalc = mejorDe(9, [&] {
            pgc.Close();
            pgc.SetFiltered(false);
            pgc.OpenFromPacket(p);
            data::Field& saldo = pgc["Saldo"];
            for (pgc.First(); !pgc.Eof(); pgc.Next())
                suma += saldo.AsFloat();
        });
        std::printf("filter only %.3f ms, calculated only (all rows) %.3f ms\n", soloFiltro,
                    soloCalc);
    }

    // The same rows in the same order: the chart's index after opening.
    ClientDataSet expr("Expresion");
    // Set from the event so that the index is in place at each of the nine openings and its cost
    // is measured with them.
    expr.BeforeOpen = [](ClientDataSet& d) { d.SetIndexFieldNames("ID_EMPRESA;CUENTA_CONTABLE"); };
    expr.SetFilter("(CUENTA_CONTABLE >= '2') AND (CUENTA_CONTABLE <= '7999999999') AND "
                   "((SALDOD_INICIAL <> 0) OR (SALDOH_INICIAL <> 0) OR (SALDOD_PERIODO <> 0) OR "
                   "(SALDOH_PERIODO <> 0) OR (SALDOD_ACUMULADO <> 0) OR (SALDOH_ACUMULADO <> 0))");
    const double expresion = mejorDe(9, [&] {
        expr.Close();
        expr.SetFiltered(true);
        expr.OpenFromPacket(p);
        filasB = 0;
        data::Field& cuenta = expr["CUENTA_CONTABLE"];
        data::Field& d = expr["SALDOD_ACUMULADO"];
        data::Field& h = expr["SALDOH_ACUMULADO"];
        data::Field& di = expr["SALDOD_INICIAL"];
        data::Field& hi = expr["SALDOH_INICIAL"];
        // The balance is put together here from four stored fields, as the counterpart of the
        // calculated Saldo read from the chart.
        for (expr.First(); !expr.Eof(); expr.Next()) {
            suma += double(cuenta.AsString().size()) + d.AsFloat() - h.AsFloat() + di.AsFloat() -
                    hi.AsFloat();
            ++filasB;
        }
    });
    // Equal counts show that the two filters kept the same number of accounts, without which the
    // ratio would compare different work.
    std::printf("PGCCDS %zu accounts, %d kept (expression keeps %d)\n", p.rows.size(), filasA,
                filasB);
    std::printf("%-40s chart %9.3f ms   expression %9.3f ms   ratio %5.2f\n",
                "open + filter + calculated balance", nuestro, expresion, nuestro / expresion);
    // Exit code 1 means that nothing was read; the ratio has no influence on it.
    return suma == 0 ? 1 : 0;
}
