// The journal import's load (checks, code widening, renumbering through a map, preview
// rows) against parsing the same lines into a plain vector in the same run. Prints each
// figure and its ratio to the baseline and target.
//
//   bench_importar [--cuentas N] [--lineas M]
// Defaults: 5,000 accounts of 6 digits and 100,000 journal lines in entries of four.

#include "client/ledger/ImportacionContable.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace valmo;
using Reloj = std::chrono::steady_clock;

namespace {

double mejor(const std::function<void()>& f, int veces = 3) {
    double m = 1e30;
    for (int i = 0; i < veces; ++i) {
        const auto t0 = Reloj::now();
        f();
        m = std::min(m, std::chrono::duration<double>(Reloj::now() - t0).count());
    }
    return m;
}

QString campo(const QString& s, int largo) {
    return s.leftJustified(largo, ' ', true);
}

const char* kPrefijos[] = {"400", "410", "430", "440", "572", "600", "700", "629"};

QString codigo(int i) {
    return QString(kPrefijos[i % 8]) + QString::number(i / 8 + 1).rightJustified(3, '0');
}

struct Plano {
    int asiento;
    int ano, mes, dia;
    std::string cuenta, concepto, documento;
    double debe, haber;
};

} // namespace

int main(int argc, char** argv) {
    int nCuentas = 5000, nLineas = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--cuentas")) nCuentas = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--lineas")) nLineas = std::atoi(argv[++i]);
    }
    QStringList cuentas, diario;
    for (int i = 0; i < nCuentas; ++i)
        cuentas << campo(codigo(i), 12) + campo("Cuenta " + QString::number(i), 40) +
                       campo("B0000000" + QString::number(i % 10), 15) + campo("Calle", 35) +
                       campo("Valencia", 25) + campo("Valencia", 20) + campo("46001", 5) +
                       QString(10, ' ');
    for (int i = 0; i < nLineas; ++i) {
        QString l(270, ' ');
        l.replace(0, 6, QString::number(i / 4 + 1).rightJustified(6, ' '));
        l.replace(6, 8,
                  QString("2026%1%2")
                      .arg(1 + (i / 4) % 12, 2, 10, QChar('0'))
                      .arg(1 + i % 28, 2, 10, QChar('0')));
        l.replace(14, 12, campo(codigo((i * 7919) % nCuentas), 12));
        l.replace(54, 25, campo("Concepto", 25));
        l.replace(139, 9, campo("DOC", 9));
        const bool debe = i % 2 == 0;
        l.replace(238, 16, QString(debe ? "10.00" : "0.00").rightJustified(16, ' '));
        l.replace(254, 16, QString(debe ? "0.00" : "10.00").rightJustified(16, ' '));
        diario << l;
    }
    std::printf("bench_importar: %d accounts, %d journal lines\n", nCuentas, nLineas);

    std::size_t guarda = 0;
    const double base = mejor([&] {
        std::vector<Plano> v;
        v.reserve(diario.size());
        for (const QString& l : diario)
            v.push_back({l.left(6).trimmed().toInt(), l.mid(6, 4).toInt(), l.mid(10, 2).toInt(),
                         l.mid(12, 2).toInt(), l.mid(14, 12).trimmed().toStdString(),
                         l.mid(54, 25).trimmed().toStdString(),
                         l.mid(139, 9).trimmed().toStdString(), l.mid(238, 16).trimmed().toDouble(),
                         l.mid(254, 16).trimmed().toDouble()});
        guarda += v.size();
    });
    std::printf("%-44s %9.3f s\n", "plain parse into a vector", base);
    const double carga = mejor([&] {
        const CargaImportacion r =
            CargaImportacionContable(OrigenImportacion::ContaPlus, cuentas, diario,
                                     DateTime{2026, 1, 1}, DateTime{2026, 12, 31}, {}, 0);
        guarda += r.FilasDiario.size();
    });
    std::printf("%-44s %9.3f s  = %6.2f x plain  (target <= 3.00)%s\n",
                "load: checks, widening, renumbering, rows", carga, carga / base,
                carga / base <= 3.0 ? "" : "  OVER");
    return guarda == 0;
}
