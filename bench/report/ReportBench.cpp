// Laying out and exporting a long list: a journal of many lines is the largest report
// the client prints.

#include "client/report/DataSource.h"
#include "client/report/Report.h"
#include "client/report/ReportExport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace valmo;
using namespace valmo::report;

namespace {

// Builds a journal in memory and times three stages of its report: layout, text export and
// painting a page. Diario owns the rows and the report that reads them, and its constructor leaves
// the bands ready but nothing laid out. Generate must therefore run before exporting or painting,
// and those two benchmarks call it outside their loops to keep it out of their figures.
struct Diario {
    // Declared before the report, which is given its address, so that it is destroyed after it.
    MemoryDataSource data{{"ASIENTONO", "CUENTA", "CONCEPTO", "DEBE", "HABER"}};
    Report r;
    explicit Diario(int lineas) {
        for (int i = 0; i < lineas; ++i)
            data.AppendRow({i / 4 + 1, "43000000" + std::to_string(10 + i % 80),
                            "Factura de venta número " + std::to_string(i), i % 2 ? 0.0 : i * 1.5,
                            i % 2 ? i * 1.5 : 0.0});
        r.SetDataSource(&data);
        r.AddBand(BandType::Title, 10).AddLabel(0, 0, 190, 8, "LIBRO DIARIO");
        auto& g = r.AddGroup("ASIENTONO");
        g.AddHeader(5).AddField(0, 0, 20, 5, "ASIENTONO");
        auto& d = r.AddBand(BandType::Detail, 4.5);
        d.AddField(0, 0, 25, 4.5, "CUENTA");
        d.AddField(27, 0, 90, 4.5, "CONCEPTO");
        d.AddField(120, 0, 35, 4.5, "DEBE", "#,##0.00").SetAlign(Qt::AlignRight);
        d.AddField(155, 0, 35, 4.5, "HABER", "#,##0.00").SetAlign(Qt::AlignRight);
        auto& debe = r.AddSum("DEBE", &g);
        g.AddFooter(5).AddSum(120, 0, 35, 5, debe);
        r.AddBand(BandType::PageFooter, 5).AddPageNumber(0, 0, 40, 5, "Página ");
    }
};

void BM_Generate(benchmark::State& st) {
    Diario d(int(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(d.r.Generate());
    st.counters["pages"] = d.r.PageCount();
    // Counts journal lines, not reports, so the rate printed is lines per second.
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_Generate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ExportTxt(benchmark::State& st) {
    Diario d(int(st.range(0)));
    d.r.Generate();
    QTemporaryDir dir;
    for (auto _ : st)
        ExportTxt(d.r, dir.filePath("diario.txt"));
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_ExportTxt)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PaintPage(benchmark::State& st) {
    // A fixed length, since the argument here goes to PageImage and is not a number of lines.
    Diario d(200);
    d.r.Generate();
    for (auto _ : st)
        benchmark::DoNotOptimize(d.r.PageImage(0, int(st.range(0))));
}
BENCHMARK(BM_PaintPage)->Arg(96)->Arg(150)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed; a platform already
    // set in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
