// The tax returns over a large year (100,000 client and 20,000 supplier invoices by
// default): the fourth quarter's model 340 (named statement through the provider, rows to
// the file) against a plain indexed SELECT of the same invoices through the database
// layer; each VAT book printed to its last page against the same rows in a plain one-band
// report. Targets: at most 2x.
//
//   bench_impuestos [--clientes N] [--proveedores N]

#include "bench/ledger/AnoContable.h"
#include "client/data/ClientDataSet.h"
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#include "client/statements/InformesIVA.h"
#include "client/statements/Modelo340Fichero.h"
#include "server/consultas/Impuestos.h"
#include "server/consultas/Modulos.h"
#include "server/provider/Provider.h"
#include "tests/common/TestDatabase.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

using namespace valmo;
using namespace valmo::bench;

namespace {

// Shared by the loaded invoices, the quarter's dates and the books' period, so they move together
// when it changes.
constexpr int kAno = 2025;

// The baseline differs between calls: the plain SELECT for model 340, and for a VAT book the
// one-band report of that same book's rows. A ratio of 1.8 passes and 2.1 prints MISSED, without
// changing the exit code.
void linea(const char* que, double s, double base, std::size_t filas) {
    constexpr double objetivo = 2.0;
    std::printf("%-44s %9.3f s  = %6.3f x plain  (target <= %.2f)  %zu rows%s\n", que, s, s / base,
                objetivo, filas, s / base <= objetivo ? "" : "  MISSED");
}

// Loads the year in one transaction: the fiscal year, then the parties, then the invoices with
// their VAT lines, so what a row refers to is already there. The commit is the last step, so an
// exception on the way leaves it unreached. Every invoice goes to company 1 and channel 0, which
// the queries in main ask for.
void Llena(db::Database& db, int clientes, int proveedores) {
    db::Transaction tr(db);
    db::execute(tr,
                "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, FECHA_APERTURA, "
                "FECHA_CIERRE, CERRADO) VALUES (1, ?, 1, ?, ?, 'N')",
                {kAno, DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}});
    // Five hundred clients and as many suppliers, numbered alike from 1. Clients 10, 20 and so on
    // up to 500 carry REG_EQUIVALENCIA 'S', so a tenth of them take that path. Client 7 gets
    // account 4300000007.
    for (int i = 1; i <= 500; ++i) {
        db::execute(tr,
                    "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, "
                    "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, ?, ?, ?, ?, 'S', ?)",
                    {i, "CLIENTE " + std::to_string(i), "B" + std::to_string(10000000 + i),
                     std::to_string(4300000000LL + i), i % 10 == 0 ? "S" : "N"});
        db::execute(tr,
                    "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF) VALUES "
                    "(1, ?, ?, ?)",
                    {i, "PROVEEDOR " + std::to_string(i), "A" + std::to_string(20000000 + i)});
    }
    // Prepared once and executed again for each invoice, which spares parsing the text 100,000
    // times. Parameter positions count only the question marks, from 0; the literal company and
    // channel take no position.
    db::Statement fc(tr, "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ID_FACTURA, FECHA, ID_CLIENTE, REGISTROIVANO, FACTURANO) VALUES "
                         "(1, ?, 0, ?, ?, ?, ?, ?)");
    db::Statement vc(tr, "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ID_FACTURA, ID_IVA, BASE_IMPONIBLE) VALUES (1, ?, 0, ?, ?, ?)");
    for (int i = 1; i <= clientes; ++i) {
        // Invoice numbers start at 1 while the date helper is given a position starting at 0,
        // hence i - 1 next to the total.
        const DateTime f = FechaAno(kAno, i - 1, clientes);
        fc.setParam(std::size_t(0), Value(kAno));
        fc.setParam(std::size_t(1), Value(i));
        fc.setParam(std::size_t(2), Value(f));
        // Keeps the client within the 1 to 500 created above: invoice 499 goes to client 500 and
        // invoice 500 goes back to client 1. The supplier loop uses the same formula, so a change
        // in the number of parties must reach both.
        fc.setParam(std::size_t(3), Value(1 + i % 500));
        fc.setParam(std::size_t(4), Value(std::to_string(i)));
        fc.setParam(std::size_t(5), Value("F" + std::to_string(i)));
        fc.execute();
        // Even invoices get one VAT line and odd ones two, with ID_IVA 3 and then 2. The default
        // 100,000 invoices therefore make 150,000 lines, and no invoice repeats an ID_IVA.
        for (int t = 0; t < 1 + i % 2; ++t) {
            vc.setParam(std::size_t(0), Value(kAno));
            vc.setParam(std::size_t(1), Value(i));
            vc.setParam(std::size_t(2), Value(3 - t));
            // Varies the base without random numbers, so runs load the same figures: invoice 1
            // gets 101.50, and the remainder by 977 keeps the amount between 100.00 and 1564.00.
            vc.setParam(std::size_t(3), Value(100.0 + (i % 977) * 1.5));
            vc.execute();
        }
    }
    db::Statement fp(tr, "INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ID_FACTURA, FECHA, FECHA_SFRA, NUM_SFRA, ID_PROVEEDOR, REGISTROIVANO) "
                         "VALUES (1, ?, 0, ?, ?, ?, ?, ?, ?)");
    // Supplier invoices carry a single VAT line, so ID_IVA is fixed at 3 in the text and the base
    // is parameter 2 here, not 3 as in the client statement.
    db::Statement vp(tr, "INSERT INTO IVA_FRAPRO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ID_FACTURA, ID_IVA, BASE_IMPONIBLE) VALUES (1, ?, 0, ?, 3, ?)");
    for (int i = 1; i <= proveedores; ++i) {
        const DateTime f = FechaAno(kAno, i - 1, proveedores);
        fp.setParam(std::size_t(0), Value(kAno));
        fp.setParam(std::size_t(1), Value(i));
        fp.setParam(std::size_t(2), Value(f));
        // The supplier's own invoice date is set equal to the entry date, so both date columns
        // fall in the same quarter.
        fp.setParam(std::size_t(3), Value(f));
        fp.setParam(std::size_t(4), Value("S" + std::to_string(i)));
        fp.setParam(std::size_t(5), Value(1 + i % 500));
        fp.setParam(std::size_t(6), Value(std::to_string(i)));
        fp.execute();
        vp.setParam(std::size_t(0), Value(kAno));
        vp.setParam(std::size_t(1), Value(i));
        vp.setParam(std::size_t(2), Value(50.0 + (i % 313) * 2.25));
        vp.execute();
    }
    tr.commit();
}

// The rows of a named statement as the server serves them: installed on a provider.
proto::DataPacket Sirve(db::Database& db, const consultas::Sentencia& s) {
    // The provider lives only for this call. The rows are gathered into the packet before
    // returning, so the caller keeps nothing that depends on the provider or its cursor.
    provider::Provider p(provider::ProviderDef("prBench", ""));
    p.install(db, s.sql, true);
    auto cursor = p.open(db, nullptr, s.valores);
    proto::DataPacket paquete;
    paquete.fields = cursor->fields();
    // The loop body is empty because the condition does the work: each call is given the same rows
    // vector and a batch size of 5000, until fetch returns false.
    while (cursor->fetch(5000, paquete.rows)) {
    }
    return paquete;
}

// The book's dataset with the calculated fields the printed book reads.
void AbreLibro(data::ClientDataSet& ds, const proto::DataPacket& p, bool soportado) {
    // The calculated fields and their handler are set up before the packet is opened. Ca_Retencion
    // is added for the output book only, and the handler tests the same flag so that it doesn't
    // write a field the input book lacks.
    ds.AddField("Ca_TotalFactura", data::FieldType::Float, 0, data::FieldKind::Calculated);
    if (!soportado)
        ds.AddField("Ca_Retencion", data::FieldType::Float, 0, data::FieldKind::Calculated);
    // The flag is captured by value because the dataset keeps this handler after the function has
    // returned.
    ds.OnCalcFields = [soportado](data::ClientDataSet& d) {
        d["Ca_TotalFactura"].SetAsFloat(d["BASE_IMPONIBLE"].AsFloat() + d["CUOTA_IVA"].AsFloat());
        if (!soportado) d["Ca_Retencion"].SetAsFloat(0);
    };
    ds.OpenFromPacket(p);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is built, since Qt chooses its platform plugin there; with it
    // the reports are laid out on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int clientes = 100000, proveedores = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clientes")) clientes = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--proveedores")) proveedores = std::atoi(argv[i + 1]);
    }
    try {
        test::TestDatabase tdb;
        db::Database& db = tdb.db();
        // The clock starts once the test database exists, so the load time leaves out its
        // creation.
        auto t0 = Reloj::now();
        Llena(db, clientes, proveedores);
        std::printf("bench_impuestos: %d client and %d supplier invoices\n", clientes, proveedores);
        std::printf("%-44s %9.3f s\n", "load", segundos(Reloj::now() - t0));

        // Model 340 of the fourth quarter.
        const DateTime d1{kAno, 10, 1}, d2{kAno, 12, 31};
        std::size_t n = 0;
        // The baseline is the sum of two queries, client and supplier invoices, because the
        // model's statement also covers both sides. The count adds the rows of the two.
        const double plano = mejor([&] {
            n = Lee(db,
                    "SELECT F.FECHA, F.ID_CANAL, F.REGISTROIVANO, F.ID_FACTURA, V.ID_IVA, "
                    "V.BASE_IMPONIBLE, C.NOMBRE, C.CIF_NIF FROM FACTURA_CLIENTE F JOIN IVA_FRACLI "
                    "V ON V.ID_EMPRESA = F.ID_EMPRESA AND V.ID_EJERCICIO = F.ID_EJERCICIO AND "
                    "V.ID_CANAL = F.ID_CANAL AND V.ID_FACTURA = F.ID_FACTURA LEFT JOIN CLIENTE C "
                    "ON C.ID_EMPRESA = F.ID_EMPRESA AND C.ID_CLIENTE = F.ID_CLIENTE WHERE "
                    "F.ID_EMPRESA = 1 AND F.ID_EJERCICIO = ? AND F.FECHA BETWEEN ? AND ?",
                    {kAno, d1, d2})
                    .size() +
                Lee(db,
                    "SELECT F.FECHA, F.ID_CANAL, F.REGISTROIVANO, F.NUM_SFRA, V.ID_IVA, "
                    "V.BASE_IMPONIBLE, S.NOMBRE, S.CIF FROM FACTURA_PROVEEDOR F JOIN IVA_FRAPRO "
                    "V ON V.ID_EMPRESA = F.ID_EMPRESA AND V.ID_EJERCICIO = F.ID_EJERCICIO AND "
                    "V.ID_CANAL = F.ID_CANAL AND V.ID_FACTURA = F.ID_FACTURA LEFT JOIN PROVEEDOR "
                    "S ON S.ID_EMPRESA = F.ID_EMPRESA AND S.ID_PROVEEDOR = F.ID_PROVEEDOR WHERE "
                    "F.ID_EMPRESA = 1 AND F.ID_EJERCICIO = ? AND F.FECHA BETWEEN ? AND ?",
                    {kAno, d1, d2})
                    .size();
        });
        std::printf("%-44s %9.3f s  %zu rows\n", "plain indexed SELECT of the quarter", plano, n);
        std::size_t registros = 0;
        // The timed part is the whole path: the statement through the provider, the dataset with
        // its calculated total, the copy into rows and the making of the file's text. Dataset and
        // rows are rebuilt in each run, so no run profits from the previous one.
        const double m340 = mejor([&] {
            const auto p = Sirve(db, consultas::Modelo340({1, kAno, d1, d2, {0}}));
            data::ClientDataSet ds("M340");
            ds.AddField("Ca_TotalFactura", data::FieldType::Float, 0, data::FieldKind::Calculated);
            ds.OnCalcFields = [](data::ClientDataSet& d) {
                d["Ca_TotalFactura"].SetAsFloat(d["BASE_IMPONIBLE"].AsFloat() +
                                                d["CUOTA_IVA"].AsFloat());
            };
            ds.OpenFromPacket(p);
            std::vector<statements::Fila340> filas;
            filas.reserve(p.rows.size());
            for (ds.First(); !ds.Eof(); ds.Next()) {
                statements::Fila340 f;
                // Pairs each dataset field with the address of the member it fills. The addresses
                // point into this row's f, so the list has to be built inside the loop. A new
                // column needs a member in Fila340 and a pair here.
                for (auto [campo, valor] : std::initializer_list<std::pair<const char*, Value*>>{
                         {"TIPO_LIBRO", &f.tipoLibro},
                         {"OPERACION", &f.operacion},
                         {"CIF", &f.cif},
                         {"NOMBRE", &f.nombre},
                         {"PAIS", &f.pais},
                         {"FECHA", &f.fecha},
                         {"FECHA_SFRA", &f.fechaSfra},
                         {"IVA", &f.iva},
                         {"BASE_IMPONIBLE", &f.base},
                         {"CUOTA_IVA", &f.cuota},
                         {"Ca_TotalFactura", &f.total},
                         {"ID_CANAL", &f.canal},
                         {"ID_FACTURA", &f.idFactura},
                         {"REGISTROIVANO", &f.registroIva},
                         {"REQ", &f.req},
                         {"CUOTA_REQ", &f.cuotaReq},
                         {"ID_FACTURA_RECTIF", &f.idFacturaRectif}})
                    *valor = ds[campo].AsValue();
                // Moving is fine here because f isn't read again and the next turn makes a new
                // one.
                filas.push_back(std::move(f));
            }
            statements::Declarante340 d;
            d.ejercicio = Value(kAno);
            d.nif = "B12345678";
            d.nombre = "EMPRESA";
            d.telefono = "976123456";
            d.contacto = "ANA";
            d.secuencia = "1";
            d.periodo = 3;
            statements::Totales340 t;
            statements::AvisosCampos avisos;
            // Divides the file's length by 502 to get its number of records, so this count is of
            // file records and need not match the rows of the plain SELECT.
            registros = statements::Fichero340(d, filas, t, avisos).size() / 502;
        });
        linea("model 340, 4th quarter, with its file", m340, plano, registros);

        // Each VAT book to its last page against a plain one-band report of the rows.
        for (bool soportado : {true, false}) {
            consultas::LibroIVA l;
            l.soportado = soportado;
            l.empresa = 1;
            l.ejercicio = kAno;
            l.fechaInicial = DateTime{kAno, 1, 1};
            l.fechaFinal = DateTime{kAno, 12, 31};
            l.canales = {0};
            l.centros = {0};
            const auto p = Sirve(db, consultas::ConsultaLibroIVA(l));
            data::ClientDataSet ds("Libro");
            AbreLibro(ds, p, soportado);
            // Sorted before either report runs, so the plain report and the book walk the same
            // rows in the same order and neither is charged for setting the index.
            ds.SetIndexFieldNames("ID_CANAL;ID_FACTURA;ORIGEN;ID_IVA");
            int paginas = 0;
            const double simple = mejor(
                [&] {
                    // The report is given only the address of the source, so the source is
                    // declared first and outlives it.
                    report::ClientDataSetSource fuente(ds);
                    report::Report r;
                    r.SetDataSource(&fuente);
                    auto& b = r.AddBand(report::BandType::Detail, 4.5);
                    double x = 0;
                    for (const char* c : {"ID_CANAL", "REGISTROIVANO", "FECHA", "NOMBRE",
                                          "BASE_IMPONIBLE", "IVA", "CUOTA_IVA", "Ca_TotalFactura"})
                        b.AddField((x += 23) - 23, 0, 22, 4.5, c);
                    paginas = r.Generate();
                },
                1);
            std::printf("%-44s %9.3f s  %d pages\n", "plain one-band report of the rows", simple,
                        paginas);
            ParametrosLibroIVA par;
            par.Ejercicio = kAno;
            par.RegistroI = "1";
            const double libro = mejor(
                [&] {
                    // Both books are driven through the base class pointer. Building the form is
                    // inside the timing, so the ratio includes its set-up as well as the pages.
                    std::unique_ptr<TFInfIVA> inf;
                    if (soportado)
                        inf = std::make_unique<TFInfIVASoportado>(ds, par);
                    else
                        inf = std::make_unique<TFInfIVARepercutido>(ds, par);
                    paginas = inf->Informe().Generate();
                },
                1);
            linea(soportado ? "input VAT book to its last page"
                            : "output VAT book to its last page",
                  libro, simple, std::size_t(paginas));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_impuestos: %s\n", e.what());
        return 1;
    }
    return 0;
}
