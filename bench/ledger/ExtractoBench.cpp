// The account extract, its ledger mode and the monthly balances over a large year: a real
// Servidor on a database holding the year (written directly), each window opened through
// its launcher as from the journal, timed from the click to the window shown, with the
// memory the client holds then; rows are read in pieces over the server's cursors, as the
// program reads them. In the same run, the baselines: a plain indexed SELECT of
// the same lines through the database layer, the raw size of their values, and the plain
// GROUP BY by month of the account's lines.
//
//   bench_extracto [--lineas N]
// Default: 1,000,000 lines in 250,000 entries over 2,000 accounts, 3 channels and 5
// centres; one account has 1/50 of the lines (20,000).

#include "bench/ledger/AnoContable.h"
#include "client/core/Aplicacion.h"
#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/ExtractosCuenta.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaExtractoCuenta.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "server/consultas/Contabilidad.h"
#include "tests/client/ConexionPrueba.h"
#include "tests/client/EntornoPrueba.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

using namespace valmo;
using namespace valmo::bench;

namespace {

const char* kCuenta = "5720000001";

// A named statement read directly, its values bound.
void LeeSentencia(db::Database& db, const consultas::Sentencia& s) {
    db::Transaction tr(db, db::TxOptions{true});
    db::Statement st(tr, s.sql);
    for (const auto& v : s.valores)
        st.setParam(v.name, v.value);
    st.execute();
    std::vector<proto::Row> filas;
    while (st.fetch())
        filas.push_back(st.row());
    tr.commit();
}

// Bytes the allocator has handed out and not had back.
std::size_t heap() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::size_t residente() {
    std::ifstream f("/proc/self/statm");
    std::size_t total = 0, rss = 0;
    f >> total >> rss;
    return rss * std::size_t(sysconf(_SC_PAGESIZE));
}

struct Cifras {
    double segundos = 0;
    std::size_t heap = 0, residente = 0, datos = 0;
    int filas = 0;
};

// Runs a launcher `veces` times: the filter accepted with every channel ticked and the
// accounts given (none: as proposed), the window timed when shown and its memory then.
// The best time, the largest memory.
template <class Ventana>
Cifras mide(const std::function<void()>& lanza, const char* cuenta, data::ClientDataSet& cab,
            data::ClientDataSet& lin, int veces) {
    Cifras c;
    c.segundos = 1e30;
    for (int i = 0; i < veces; ++i) {
        const std::size_t h0 = heap(), r0 = residente();
        Reloj::time_point t0;
        bool visto = false;
        EjecutaVentanaExtracto = [&](QDialog& d) {
            if (auto* f = qobject_cast<TFichaFiltroContabilidad*>(&d)) {
                f->show();
                f->MarcarCanalesBtn->click();
                if (cuenta) {
                    f->CtaIEdit->setText(cuenta);
                    f->CtaFEdit->setText(cuenta);
                }
                f->hide();
                return 1;
            }
            auto* v = qobject_cast<Ventana*>(&d);
            if (!v) return 0;
            v->show();
            QApplication::processEvents();
            c.segundos = std::min(c.segundos, segundos(Reloj::now() - t0));
            c.heap = std::max(c.heap, heap() - h0);
            c.residente = std::max(c.residente, residente() - std::min(r0, residente()));
            c.datos = std::max(c.datos, cab.MemoryUsed() + lin.MemoryUsed());
            c.filas = lin.RecordCount();
            visto = true;
            v->hide();
            return 1;
        };
        t0 = Reloj::now();
        lanza();
        EjecutaVentanaExtracto = {};
        if (!visto) throw std::runtime_error("the window was not shown");
    }
    return c;
}

void linea(const char* que, double v, double base, const char* nombreBase, double objetivo,
           const char* unidad) {
    std::printf("%-48s %12.3f %s = %6.2f x %s  (target <= %.1f)%s\n", que, v, unidad, v / base,
                nombreBase, objetivo, v / base <= objetivo ? "" : "  MISSED");
}

// The rows the datasets hold against the raw size of the values; then the growth of the
// heap with the window and of the resident set (its peak, while the rows arrive).
void memoria(const char* que, const Cifras& c, std::size_t bruto, const char* nombreBase) {
    char t[96];
    std::snprintf(t, sizeof t, "%s, datasets' rows (MB)", que);
    linea(t, double(c.datos) / 1e6, double(bruto) / 1e6, nombreBase, 3, "  ");
    std::printf("%-48s %12.3f    (resident growth %.3f MB)\n", "  heap growth with the window (MB)",
                double(c.heap) / 1e6, double(c.residente) / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    int lineas = 1000000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--lineas")) lineas = std::atoi(argv[i + 1]);
    QTemporaryDir config;
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString& t, const QString&, int) {
        std::fprintf(stderr, "message: %s\n", t.toUtf8().constData());
        return int(mrOk);
    });
    try {
        test::TestServer srv;
        db::Database& base = srv.database();
        AnoContable a;
        a.ano = int(Lee(base, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1")
                        .at(0)
                        .at(0)
                        .asInt());
        a.lineas = lineas;
        a.cuentas = std::min(2000, std::max(50, lineas / 500));
        a.cuentaGrande = kCuenta;
        a.cadaGrande = 50;
        a.creaEjercicio = false;
        a.creaCuentas = true;
        auto t0 = Reloj::now();
        LlenaAno(base, a);
        std::printf("bench_extracto: %d lines, %d entries, %d accounts, %d channels, %d centres; "
                    "account %s has %d lines (load %.1f s)\n",
                    lineas, lineas / 4, a.cuentas, a.canales, a.centros, kCuenta,
                    lineas / a.cadaGrande, segundos(Reloj::now() - t0));

        Registro().EscribeRegistro("Conexion", 1);
        // Rows read in pieces over the server's cursors, as the program reads them.
        TFichaModuloDatos md([&](int) -> std::unique_ptr<IConexion> {
            auto c = std::make_unique<test::ConexionPrueba>(srv);
            c->Cursores = true;
            return c;
        });
        TFichaContabilidadMD contabilidad;
        if (!test::EntraComoDemo()) throw std::runtime_error("login refused");
        for (data::ClientDataSet* ds : {&md.EjercicioCDS, &md.CanalCDS, &md.CentroCDS})
            if (!ds->Active()) ds->Open();
        if (md.EjercicioCDS["ID_EJERCICIO"].AsInteger() != a.ano)
            throw std::runtime_error("the session is not in the filled year");

        // The baselines: the account's lines by its index, every line of the year, and the
        // account's lines summed by month.
        const std::string ano = std::to_string(a.ano);
        const std::string sqlCuenta = "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1 AND "
                                      "ID_EJERCICIO = " +
                                      ano + " AND CUENTA_CONTABLE = ?";
        const std::string sqlAno =
            "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = " + ano;
        const std::string sqlMeses =
            "SELECT EXTRACT(MONTH FROM ASI.FECHA), SUM(AP.SALDO_DEBE), SUM(AP.SALDO_HABER) "
            "FROM APUNTE_CONTABLE AP JOIN ASIENTO_CONTABLE ASI ON ASI.ID_EMPRESA = "
            "AP.ID_EMPRESA AND ASI.ID_EJERCICIO = AP.ID_EJERCICIO AND ASI.ID_CANAL = "
            "AP.ID_CANAL AND ASI.ASIENTONO = AP.ASIENTONO WHERE AP.ID_EMPRESA = 1 AND "
            "AP.ID_EJERCICIO = " +
            ano + " AND AP.CUENTA_CONTABLE = ? GROUP BY 1";
        const std::vector<Value> deCuenta{Value(kCuenta)};
        const std::size_t brutoCuenta = BytesBrutos(Lee(base, sqlCuenta, deCuenta));
        const std::size_t brutoAno = BytesBrutos(Lee(base, sqlAno));
        const double selCuenta = mejor([&] { Lee(base, sqlCuenta, deCuenta); });
        const double selAno = mejor([&] { Lee(base, sqlAno); }, 2);
        const double selMeses = mejor([&] { Lee(base, sqlMeses, deCuenta); });

        // The windows' statements read directly, to tell the server's part from the rest.
        auto directo = [&](const char* desde, const char* hasta, bool meses) {
            consultas::Extracto p;
            p.empresa = 1;
            p.ejercicio = a.ano;
            p.cuentaInicial = desde;
            p.cuentaFinal = hasta;
            p.fechaInicial = DateTime{a.ano, 1, 1};
            p.fechaFinal = DateTime{a.ano, 12, 31};
            for (int i = 0; i < a.canales; ++i)
                p.canales.push_back(i);
            for (int i = 0; i < a.centros; ++i)
                p.centros.push_back(i);
            const consultas::Sentencia c =
                meses ? consultas::SaldosMesCabecera(p) : consultas::ExtractoCabecera(p);
            const consultas::Sentencia l =
                meses ? consultas::SaldosMesLineas(p) : consultas::ExtractoLineas(p);
            return mejor(
                [&] {
                    LeeSentencia(base, c);
                    LeeSentencia(base, l);
                },
                2);
        };
        const double directoCuenta = directo(kCuenta, kCuenta, false);
        const double directoMayor = directo("0", "9", false);
        const double directoMeses = directo(kCuenta, kCuenta, true);

        TExtractosMD& x = ExtractosMD();
        const Cifras extracto =
            mide<TFichaExtractoCuenta>([] { ExtractoCuentaBtnClick(nullptr, false); }, kCuenta,
                                       x.ExtractoCtaCCDS, x.ExtractoCtaLCDS, 3);
        const Cifras mayor =
            mide<TFichaExtractoCuenta>([] { ExtractoCuentaBtnClick(nullptr, true); }, nullptr,
                                       x.ExtractoCtaCCDS, x.ExtractoCtaLCDS, 2);
        const Cifras meses =
            mide<TFichaSaldosMensuales>([] { SaldosMensualesBtnClick(nullptr); }, kCuenta,
                                        x.SaldosMensualesCCDS, x.SaldosMensualesLCDS, 3);

        std::printf("%-48s %12.3f s\n", "A: indexed SELECT of the account's lines", selCuenta);
        std::printf("%-48s %12.3f s\n", "Y: SELECT of every line of the year", selAno);
        std::printf("%-48s %12.3f s\n", "M: GROUP BY month of the account's lines", selMeses);
        std::printf("%-48s %12.3f MB\n", "RA: raw size of the account's lines",
                    double(brutoCuenta) / 1e6);
        std::printf("%-48s %12.3f MB\n", "RY: raw size of the year's lines",
                    double(brutoAno) / 1e6);
        std::printf("rows shown: extract %d, ledger (its first account) %d, monthly %d\n",
                    extracto.filas, mayor.filas, meses.filas);
        std::printf("%-48s %12.3f s\n", "extract's statements read directly", directoCuenta);
        std::printf("%-48s %12.3f s\n", "ledger mode's statements read directly", directoMayor);
        std::printf("%-48s %12.3f s\n", "monthly statements read directly", directoMeses);
        linea("extract of the account, to the window shown", extracto.segundos, selCuenta, "A", 3,
              "s ");
        memoria("extract of the account", extracto, brutoCuenta, "RA");
        linea("ledger mode over the year, to the window shown", mayor.segundos, selAno, "Y", 3,
              "s ");
        memoria("ledger mode over the year", mayor, brutoAno, "RY");
        linea("monthly balances of the account, to the window", meses.segundos, selMeses, "M", 3,
              "s ");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_extracto: %s\n", e.what());
        return 1;
    }
    return 0;
}
