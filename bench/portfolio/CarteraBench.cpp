// The client portfolio's default contents against a real Servidor: N client bills due in
// the year (half collected) of 10,000 clients, `CarteraCliCDS` opened on the named
// statement of ConsultaCarteraCli (installed, fetched, indexed by due date) against the same
// rows read with a plain indexed SELECT through the database layer in one process. Prints
// the times, the dataset's memory against the raw bytes of the values, and the ratios.
// Usage: VALMO_BENCH_CARTERA=N bench_cartera (100,000 by default)

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace valmo;
using namespace valmo::test;
using Reloj = std::chrono::steady_clock;

namespace {

// Not constant, because the initialiser at the end of the file may replace it before the test
// runs.
int total = 100000;
constexpr int kClientes = 10000;

double ms(Reloj::time_point a, Reloj::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The size of the bare value, without any container cost, as the yardstick for the dataset's
// memory. A null counts 0, text its length in bytes, and types not named here 8: an Int32,
// "Emitido", a double and a null make 4 + 7 + 8 + 0 = 19.
std::size_t Bytes(const Value& v) {
    switch (v.type()) {
    case ValueType::Null:
        return 0;
    case ValueType::Text:
        return v.asString().size();
    case ValueType::Int16:
        return 2;
    case ValueType::Int32:
        return 4;
    case ValueType::Bool:
        return 1;
    default:
        return 8;
    }
}

// Adds the bulk data and the direct read to the client fixture. prepara must run before directo,
// which takes its dates from ano.
class Banco : public Cliente {
protected:
    int ano = 0;

    void prepara() {
        db::Transaction tr(srv->database());
        // The bills go into the latest year of company 1, so the database must already have one;
        // MAX over no rows would return a null.
        db::Statement st(tr, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1");
        st.execute();
        st.fetch();
        ano = int(st.value(std::size_t(0)).asInt());
        db::Statement cli(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, "
                              "CUENTA_CONTABLE, IVA) VALUES (1, ?, ?, ?, 'S')");
        for (int c = 1; c <= kClientes; ++c) {
            cli.setParam(0, Value(c));
            cli.setParam(1, Value("CLIENTE " + std::to_string(c)));
            cli.setParam(2, Value(std::to_string(4300000000LL + c)));
            cli.execute();
        }
        // As the database makes them from invoice instalments: two bills an invoice, its
        // entry, the instalment's line number.
        db::Statement efe(
            tr, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, "
                "ID_TIPOPAGO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, CUENTA_CONTABLE, "
                "ASIENTO_EMITIDO, ASIENTONO, APUNTENO, ID_CENTRO, CLASE_EFECTO, NUMERO_EFECTO, "
                "CONCEPTO, SELECCIONADO, ACTIVO, ID_FACTURA, ID_EJERCICIO_FRA, ID_EJERCICIONO, "
                "ID_EFECTO) VALUES (1, ?, 0, ?, 4, ?, ?, ?, ?, ?, ?, ?, ?, 0, 'L', ?, ?, 'N', 'N', "
                "?, ?, ?, ?)");
        for (int i = 1; i <= total; ++i) {
            const int cliente = 1 + (i / 2) % kClientes;
            // Bills 1 and 2 belong to invoice 1, bills 3 and 4 to invoice 2. The same number
            // serves as the entry, and the line number alternates between 2 and 1, so no two bills
            // share a line.
            const int factura = (i + 1) / 2;
            // Indexes count the question marks only, not the columns: 2 is ESTADO although fixed
            // values for channel and payment type stand before it.
            efe.setParam(0, Value(ano));
            efe.setParam(1, Value(cliente));
            // Odd bills are open and even ones collected. The states asked for below leave out
            // "Cobrado", so half the bills come back.
            efe.setParam(2, Value(i % 2 ? "Emitido" : "Cobrado"));
            efe.setParam(3, Value(100.0 + i % 997));
            efe.setParam(4, Value(DateTime{ano, 1, 1}));
            // Days stop at 28 so that each date exists in February too: i = 27 gives 28 April. All
            // due dates fall inside the year.
            efe.setParam(5, Value(DateTime{ano, 1 + i % 12, 1 + i % 28}));
            efe.setParam(6, Value(std::to_string(4300000000LL + cliente)));
            efe.setParam(7, Value(factura));
            efe.setParam(8, Value(factura));
            efe.setParam(9, Value(1 + i % 2));
            efe.setParam(10, Value(std::to_string(i)));
            efe.setParam(11, Value("Plazo " + std::to_string(i % 12 + 1)));
            efe.setParam(12, Value(factura));
            efe.setParam(13, Value(ano));
            efe.setParam(14, Value(ano));
            efe.setParam(15, Value(i));
            efe.execute();
        }
        // The client's dataset reads through the server in other transactions, so the rows must be
        // committed before it opens.
        tr.commit();
    }

    // The same rows through the database layer: statement, fetch, values kept.
    double directo(std::size_t& filas, std::size_t& bytes) {
        // The time covers opening the transaction, preparing, fetching and keeping the values, but
        // not freeing them, as the result is worked out before the locals go.
        const auto t0 = Reloj::now();
        db::Transaction tr(srv->database(), db::TxOptions{true});
        // The conditions have to pick the same rows as the dataset's own statement, or the count
        // check at the end of the test fails.
        db::Statement st(tr, "SELECT * FROM CARTERA_CLIENTE WHERE ID_EMPRESA = ? AND "
                             "FECHA_VENCIMIENTO BETWEEN ? AND ? AND ID_CANAL BETWEEN ? AND ? AND "
                             "ESTADO IN (?, ?, ?)");
        st.setParam(0, Value(1));
        st.setParam(1, Value(DateTime{ano, 1, 1}));
        st.setParam(2, Value(DateTime{ano, 12, 31}));
        st.setParam(3, Value(0));
        st.setParam(4, Value(999999));
        st.setParam(5, Value("Emitido"));
        st.setParam(6, Value("¿Cobrado?"));
        st.setParam(7, Value("Remesado"));
        st.execute();
        std::vector<std::vector<Value>> leidas;
        const std::size_t n = st.columnCount();
        // Set back to zero because the caller passes the same variable for the warming run and the
        // measured one.
        bytes = 0;
        while (st.fetch()) {
            std::vector<Value> fila;
            fila.reserve(n);
            for (std::size_t k = 0; k < n; ++k) {
                fila.push_back(st.value(k));
                bytes += Bytes(fila.back());
            }
            leidas.push_back(std::move(fila));
        }
        filas = leidas.size();
        return ms(t0, Reloj::now());
    }
};

TEST_F(Banco, AperturaDeLaCarteraDeClientes) {
    Mensajes m;
    ASSERT_EQ(loginDemo(), mrOk);
    prepara();
    // Held until the test ends though not named again; cartera, declared later, is destroyed
    // before it.
    auto fac = std::make_unique<TFichaFacturacionMD>();
    fac->FichaFacturacionMDCreate();
    TFichaCarteraMD cartera;
    cartera.FichaCarteraMDCreate();
    // Opened ahead of the clock, so that loading these datasets is not charged to the portfolio.
    for (auto* d :
         {&md->EmpresaCDS, &md->EjercicioCDS, &md->FormaPagoCDS, &md->ClienteCDS, &md->CentroCDS})
        if (!d->Active()) d->Open();
    // The same channel range that directo passes as parameters.
    md->CanalDesde = 0;
    md->CanalHasta = 999999;
    // Warm both roads once (the engine's cache holds the pages alike).
    std::size_t filas = 0, bytes = 0;
    directo(filas, bytes);
    cartera.AbreCartera(cartera.CarteraCliCDS);
    // Closed again so that the timed call really opens the dataset anew.
    cartera.CarteraCliCDS.Close();

    const double d = directo(filas, bytes);
    const auto t0 = Reloj::now();
    cartera.AbreCartera(cartera.CarteraCliCDS);
    // Counting and moving to the first record stay inside the timing, so it covers a dataset ready
    // for use.
    const int n = cartera.CarteraCliCDS.RecordCount();
    cartera.CarteraCliCDS.First();
    const double c = ms(t0, Reloj::now());
    const std::size_t memoria = cartera.CarteraCliCDS.MemoryUsed();
    std::printf("cartera de clientes: %d efectos de %d; CarteraCliCDS abierto %.0f ms, lectura "
                "directa %.0f ms; razon %.2f (objetivo <= 3)\n",
                n, total, c, d, d > 0 ? c / d : 0.0);
    std::printf("memoria: CarteraCliCDS %.1f MB, valores leidos %.1f MB; razon %.2f (objetivo "
                "<= 3)\n",
                memoria / 1e6, bytes / 1e6, bytes ? double(memoria) / double(bytes) : 0.0);
    // Only the row counts can fail the test; the ratios are printed for reading. The second check
    // rounds up because the odd bills are the open ones: 5 bills give 3.
    EXPECT_EQ(std::size_t(n), filas);
    EXPECT_EQ(n, (total + 1) / 2);
}

} // namespace

// Runs during static initialisation, before the test starts, and after total has its default. Text
// that is not a number makes atoi return 0, hence no bills.
static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_CARTERA")) total = std::atoi(v);
    return true;
}();
