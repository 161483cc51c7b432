// The journal window over a large channel: a real Servidor on a database holding a
// channel of many entries (three lines each, written directly), the window opened through
// the client. Prints the first screen (last 100 and "Ver todos los Asientos"), the memory
// of the working set, the move to the next entry, and in the same run their baselines: a
// plain indexed SELECT of the same rows through the database layer, the raw size of the
// values, and the same window over a channel of 1,000 entries.
//
//   bench_diario [--asientos N]      (default 100,000 entries, 300,000 lines)

#include "client/core/Aplicacion.h"
#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaFiltroAsientos.h"
#include "client/ledger/FichaPGC.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "server/fb/Database.h"
#include "tests/client/ConexionPrueba.h"
#include "tests/client/EntornoPrueba.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace valmo;
using Reloj = std::chrono::steady_clock;

namespace {

double segundos(Reloj::duration d) {
    return std::chrono::duration<double>(d).count();
}

double mejor(const std::function<void()>& f, int veces = 3) {
    double m = 1e30;
    for (int i = 0; i < veces; ++i) {
        auto t0 = Reloj::now();
        f();
        m = std::min(m, segundos(Reloj::now() - t0));
    }
    return m;
}

// A channel of n entries with three lines each, in the current year of company 1.
void llena(db::Database& base, int canal, int n, int anio) {
    db::Transaction tr(base);
    db::execute(tr, "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, ?, 'Bench')",
                {Value(canal)});
    db::Statement a(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, FECHA, MODULO, ACTIVO, SALDO) VALUES (1, ?, ?, ?, ?, 'B', "
                        "'S', 0)");
    db::Statement l(tr, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, APUNTENO, CUENTA_CONTABLE, DOCUMENTO, SALDO_DEBE, "
                        "SALDO_HABER, PUNTEADO, ID_CENTRO, MODULO, CONCEPTO) VALUES (1, ?, ?, ?, "
                        "?, ?, ?, ?, ?, 'N', 0, 'B', ?)");
    for (int i = 1; i <= n; ++i) {
        const DateTime f{anio, 1 + (i * 12 / (n + 1)), 1 + i % 28};
        a.setParam(std::size_t(0), Value(anio));
        a.setParam(1, Value(canal));
        a.setParam(2, Value(i));
        a.setParam(3, Value(f));
        a.execute();
        const struct {
            const char* cuenta;
            double debe, haber;
        } lineas[] = {{"5700000000", 121, 0}, {"4300000000", 0, 100}, {"4770000000", 0, 21}};
        for (int k = 0; k < 3; ++k) {
            l.setParam(std::size_t(0), Value(anio));
            l.setParam(1, Value(canal));
            l.setParam(2, Value(i));
            l.setParam(3, Value(k + 1));
            l.setParam(4, Value(lineas[k].cuenta));
            l.setParam(5, Value("F-" + std::to_string(i)));
            l.setParam(6, Value(lineas[k].debe));
            l.setParam(7, Value(lineas[k].haber));
            l.setParam(8, Value("Factura de venta " + std::to_string(i)));
            l.execute();
        }
    }
    tr.commit();
}

// Rows of a plain SELECT through the database layer; adds the raw bytes of the values.
long lee(db::Database& base, const std::string& sql, std::size_t* bytes = nullptr) {
    db::Transaction tr(base);
    db::Statement s(tr, sql);
    s.execute();
    long filas = 0;
    while (s.fetch()) {
        ++filas;
        if (!bytes) continue;
        for (std::size_t i = 0; i < s.columnCount(); ++i) {
            const Value v = s.value(i);
            if (v.isNull()) continue;
            switch (v.type()) {
            case ValueType::Text:
                *bytes += v.asString().size();
                break;
            case ValueType::Int16:
                *bytes += 2;
                break;
            case ValueType::Int32:
                *bytes += 4;
                break;
            default:
                *bytes += 8;
                break;
            }
        }
    }
    return filas;
}

struct Cifras {
    double primera = 0, todos = 0, siguiente = 0;
    std::size_t memoria = 0;
};

// Opens the window on a channel and measures it; `todos` reloads with every entry.
Cifras mide(int canal) {
    Cifras c;
    FichaModuloDatos->CanalDesde = canal;
    TFichaContabilidad::EjecutaDialogo = [](QDialog& d) {
        if (auto* f = dynamic_cast<TFichaFiltroAsientos*>(&d)) f->rbTodos->setChecked(true);
        return int(mrOk);
    };
    // The window is made once for the whole run, as the program does: the first screen is
    // its showing.
    TFichaContabilidad f;
    c.primera = mejor([&] {
        f.show();
        f.FormClose();
        f.hide();
    });
    f.show();
    // Through the 100 entries of the default set, the best of three walks.
    data::ClientDataSet& h = FichaContabilidadMD->AsientoCtbleCDS;
    c.siguiente = 1e30;
    // The first walk warms the lookups and caches; the best of the next three counts.
    for (int vez = 0; vez < 4; ++vez) {
        h.First();
        int pasos = 0;
        auto t0 = Reloj::now();
        while (h.RecNo() < h.RecordCount()) {
            f.SiguienteClick();
            ++pasos;
        }
        if (pasos && vez > 0)
            c.siguiente = std::min(c.siguiente, segundos(Reloj::now() - t0) / pasos);
    }
    c.todos = mejor([&] { f.BtnVerClick(); }, 2);
    c.memoria = FichaContabilidadMD->AsientoCtbleCDS.MemoryUsed() +
                FichaContabilidadMD->ApunteCtbleCDS.MemoryUsed();
    f.FormClose();
    return c;
}

void linea(const char* que, double v, double base, const char* nombreBase, double objetivo) {
    std::printf("%-52s %10.4f  = %6.2f x %s  (target <= %.1f)%s\n", que, v, v / base, nombreBase,
                objetivo, v / base <= objetivo ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    int asientos = 100000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--asientos")) asientos = std::atoi(argv[i + 1]);
    QTemporaryDir config;
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString& t, const QString&, int) {
        std::fprintf(stderr, "message: %s\n", t.toUtf8().constData());
        return int(mrOk);
    });
    try {
        test::TestServer srv;
        Registro().EscribeRegistro("Conexion", 1);
        TFichaModuloDatos md([&](int) -> std::unique_ptr<IConexion> {
            return std::make_unique<test::ConexionPrueba>(srv);
        });
        TFichaContabilidadMD contabilidad;
        if (!test::EntraComoDemo()) throw std::runtime_error("login refused");
        TFichaPGC::Crea();
        md.EjercicioCDS.Open();
        const int anio = md.EjercicioCDS["ID_EJERCICIO"].AsInteger();

        auto t0 = Reloj::now();
        llena(srv.database(), 7, asientos, anio);
        llena(srv.database(), 8, 1000, anio);
        std::printf("bench_diario: channel 7 with %d entries and %d lines, channel 8 with 1,000 "
                    "entries (load %.1f s)\n",
                    asientos, asientos * 3, segundos(Reloj::now() - t0));

        auto select = [&](int canal, bool todos, std::size_t* bytes) {
            const std::string c = std::to_string(canal), a = std::to_string(anio);
            const std::string ultimos =
                todos ? std::string()
                      : " AND ASIENTONO > (SELECT MAX(ASIENTONO) - 100 FROM ASIENTO_CONTABLE "
                        "WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = " +
                            a + " AND ID_CANAL = " + c + ")";
            const std::string donde =
                " WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = " + a + " AND ID_CANAL = " + c + ultimos;
            return mejor([&] {
                if (bytes) *bytes = 0;
                lee(srv.database(), "SELECT * FROM ASIENTO_CONTABLE" + donde, bytes);
                lee(srv.database(), "SELECT * FROM APUNTE_CONTABLE" + donde, bytes);
            });
        };
        std::size_t bruto = 0;
        const double sel100 = select(7, false, nullptr);
        const double selTodos = select(7, true, &bruto);
        const Cifras grande = mide(7);
        const Cifras pequeno = mide(8);

        std::printf("%-52s %10.4f s\n", "S100: indexed SELECT of the last 100 and lines", sel100);
        std::printf("%-52s %10.4f s\n", "SALL: indexed SELECT of every entry and line", selTodos);
        std::printf("%-52s %10.0f bytes\n", "RAW: raw size of the values of every row",
                    double(bruto));
        linea("first screen, last 100 entries (s)", grande.primera, sel100, "S100", 4);
        linea("first screen, every entry (s)", grande.todos, selTodos, "SALL", 4);
        linea("memory of the working set, every entry (bytes)", double(grande.memoria),
              double(bruto), "RAW", 3);
        linea("first screen at N vs at 1,000 entries (s)", grande.primera, pequeno.primera, "1,000",
              1.5);
        linea("move to the next entry at N vs at 1,000 (s)", grande.siguiente, pequeno.siguiente,
              "1,000", 1.5);
        std::printf("%-52s %10.6f s\n", "move to the next entry at N", grande.siguiente);
        TFichaPGC::Destruye();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_diario: %s\n", e.what());
        return 1;
    }
    return 0;
}
