// A batch of printed invoices collected into one document: the time per invoice at the
// large size against the small one (target: at most 1.3 times). Arguments: the two sizes
// (default 100 and 1000).

#include "bench/impresion/LoteFacturas.h"

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace valmo;

namespace {

double Segundos(int n) {
    bench::LoteFacturas lote(n, false);
    invoicing::TImpresionFacturas& imp = lote.imp;
    const auto t0 = std::chrono::steady_clock::now();
    imp.Imprime();
    const auto t1 = std::chrono::steady_clock::now();
    if (imp.Recogidas != n) std::fprintf(stderr, "collected %d of %d\n", imp.Recogidas, n);
    return std::chrono::duration<double>(t1 - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pequeno = argc > 1 ? std::atoi(argv[1]) : 100;
    const int grande = argc > 2 ? std::atoi(argv[2]) : 1000;
    const double a = Segundos(pequeno), b = Segundos(grande);
    const double pa = a / pequeno * 1000, pb = b / grande * 1000;
    std::printf("batch of %d printed invoices: %.3f s (%.3f ms per invoice)\n", pequeno, a, pa);
    std::printf("batch of %d printed invoices: %.3f s (%.3f ms per invoice)\n", grande, b, pb);
    std::printf("per-invoice ratio %d/%d: %.2f (target <= 1.3)\n", grande, pequeno, pb / pa);
    return 0;
}
