// A development of 5,000 units, 4,000 contracts and 20,000 bills written directly (and a
// small one of 50 units beside it). Prints:
// - opening FincaCDS and ContratoCVCDS and reading every calculated field, against a
//   plain indexed SELECT of the same rows through the database layer (target <= 3x), and
//   the dataset's memory against the rows' own bytes (target <= 3x);
// - moving the unit filter to the next contract in the large development against the
//   small one (target <= 1.5x).
// Usage: VALMO_BENCH_FINCAS=N bench_promocion (5,000 by default; contracts 4/5 of it,
// bills 5 a contract)

#include "bench/development/PromocionGrande.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace valmo;
using namespace valmo::test;

namespace {

// Units of the large development, from which its contracts are counted as four fifths. The
// environment may replace it before the test runs.
int fincas = 5000;

// The columns the development store's units provider reads.
const char* kColumnasFinca =
    "ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, ID_TIPOCONSTRUCCION, TIPO_FINCA, "
    "CONTRATO_CVNO, DESCRIPCION, COMENTARIO, ID_PORTAL, VIVIENDANO, PLANTA, ENTIDAD, NIVEL, "
    "ID_REGISTRO, TOMO, LIBRO, FOLIO, FINCA_REGISTRALNO, INSCRIPCIONES, MODIFICACIONES, "
    "REF_CATASTRAL, SUP_UTIL, SUP_CONSTRUIDA, SUP_PARTICIPACION_COM, SUP_COMPUTABLE, "
    "SUP_SOTANO, SUP_COCHERA, SUP_PATIO, SUP_JARDIN, SUP_TERRAZA, SUP_TRASTERO, SUP_TOTAL, "
    "ID_IVA, ID_IVA_VENTA, BASEIMPONIBLE_VENTA, BASE_IMPONIBLE, REFERENCIA, A_HIPOTECAR, "
    "CAPITAL_FORMALIZADO, INTERESES_REMUN, INTERESES_DEMORA, COSTAS_GASTOS, PREST_ACCESORIAS, "
    "SUBASTA1, SEGURO, VALOR_TASACION, IMPORTE_SUBROGADO, COMISION_TOTAL, COMISION_RESERVA, "
    "COMISION_CONTRATO, COMISION_HIPOTECA, CUOTA_REFORMA, TRASPASADA, SELECCIONADO, ID_CENTRO, "
    "ID_USUARIO, FECHA_ALTA, ID_PROPIETARIO, DIRECCION, LOCALIDAD, ZONA, ESTADO, ANTIGUEDAD, "
    "LLAVES, CARTEL, DORMITORIOS, BANOS, ASEOS, OBSERVACIONES, OBSERVACIONES_2, RUTA_DOC, "
    "RUTA_DOC1, RUTA_DOC2";

class Banco : public Cliente {};

// Writes both developments, opens the client's data modules over them and takes three
// measurements: units, contracts and the moving unit filter. The counts are checked along the way,
// so a time taken over too few rows fails the test.
TEST_F(Banco, UnidadesYContratos) {
    Mensajes m;
    {
        db::Transaction tr(srv->database());
        db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, "
                        "IVA, REG_EQUIVALENCIA) VALUES (1, 1, 'C', '4300000001', 'S', 'N')");
        tr.commit();
    }
    escribe(*srv, 1, fincas, true);
    escribe(*srv, 2, 50, false);
    ASSERT_EQ(loginDemo(), mrOk);
    TFichaFacturacionMD fac;
    fac.FichaFacturacionMDCreate();
    TFichaPromocionMD pro;
    pro.FichaPromocionMDCreate();
    // Opened ahead of the measurements, so that their loading isn't charged to the first opening
    // of units or contracts.
    for (auto* d : {&md->IVACDS, &md->ClienteCDS, &md->TipoConstruccionCDS, &md->RegistroCDS})
        if (!d->Active()) d->Open();
    pro.PromocionCDS.Open();
    // The units and contracts opened below are those of the current development; standing on
    // number 1 is what makes their counts match the large one.
    ASSERT_TRUE(pro.PromocionCDS.Locate("ID_PROMOCION", Value(1)));

    const char* calculados[] = {"CuotaIVA",         "PrecioVenta",   "CaCuotaComisionC", "Cuota",
                                "CreditoDispuesto", "PrecioCostem2", "PrecioVentam2"};
    std::size_t memFincas = 0, memContratos = 0;
    // Reopens the units and reads the seven calculated fields on each visible row, so the time
    // covers loading and calculation together.
    auto abreFincas = [&] {
        pro.FincaCDS.Close();
        pro.FincaCDS.Open();
        double suma = 0;
        const int n = int(pro.FincaCDS.VisibleRows().size());
        for (int i = 0; i < n; ++i)
            pro.FincaCDS.WithRecordAt(i, [&] {
                for (const char* c : calculados)
                    suma += pro.FincaCDS[c].AsFloat();
            });
        // Measured after the reading, when the dataset has been through its calculations.
        memFincas = pro.FincaCDS.MemoryUsed();
        EXPECT_EQ(n, fincas);
        // A positive sum shows that the calculated fields gave values and weren't just read as
        // zeros.
        EXPECT_GT(suma, 0);
    };
    auto abreContratos = [&] {
        pro.ContratoCVCDS.Close();
        pro.ContratoCVCDS.Open();
        double suma = 0;
        const int n = int(pro.ContratoCVCDS.VisibleRows().size());
        for (int i = 0; i < n; ++i)
            pro.ContratoCVCDS.WithRecordAt(i, [&] {
                suma += pro.ContratoCVCDS["TotalFactura"].AsFloat() +
                        pro.ContratoCVCDS["Total_Pendiente"].AsFloat();
            });
        memContratos = pro.ContratoCVCDS.MemoryUsed();
        // Four contracts for every five units: 4000 with the default 5000.
        EXPECT_EQ(n, fincas * 4 / 5);
    };
    // The same rows and columns through the database layer, by the primary key's index.
    std::size_t rawFincas = 0, rawContratos = 0;
    auto planoFincas = [&] {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        db::Statement st(tr, std::string("SELECT ") + kColumnasFinca +
                                 " FROM FINCA WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 "
                                 "ORDER BY ID_EMPRESA, ID_PROMOCION, ID_FINCA");
        // bytesPlanos takes the row count as an output argument, which isn't used here; its result
        // is the size that the memory ratio divides by.
        int filas = 0;
        rawFincas = bytesPlanos(st, filas);
    };
    auto planoContratos = [&] {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        db::Statement st(tr, "SELECT * FROM CONTRATO WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 "
                             "ORDER BY ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO");
        int filas = 0;
        rawContratos = bytesPlanos(st, filas);
    };
    // These calls also fill memFincas and rawFincas, so they must come before the lines that print
    // the memory ratios.
    const double tf = mejor(abreFincas), pf = mejor(planoFincas);
    const double tc = mejor(abreContratos), pc = mejor(planoContratos);
    std::printf("FincaCDS: %d unidades, %.1f ms con sus calculados; SELECT plano %.1f ms; "
                "razon %.2f (objetivo <= 3); memoria %zu / %zu bytes, razon %.2f (objetivo "
                "<= 3)\n",
                fincas, tf, pf, tf / pf, memFincas, rawFincas, double(memFincas) / rawFincas);
    std::printf("ContratoCVCDS: %d contratos, %.1f ms con sus calculados; SELECT plano %.1f "
                "ms; razon %.2f (objetivo <= 3); memoria %zu / %zu bytes, razon %.2f "
                "(objetivo <= 3)\n",
                fincas * 4 / 5, tc, pc, tc / pc, memContratos, rawContratos,
                double(memContratos) / rawContratos);

    // The unit filter moved from contract to contract, in each development.
    auto porContrato = [&](int promocion, int contratos) -> double {
        // Moves to the development under test before the units are filtered; it is called in turns
        // for the large and the small one.
        EXPECT_TRUE(pro.PromocionCDS.Locate("ID_PROMOCION", Value(promocion)));
        if (!pro.FincaCDS.Active()) pro.FincaCDS.Open();
        pro.FincaCDS.SetFiltered(true);
        const int vueltas = 2000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < vueltas; ++i) {
            // Contract numbers start at 1 and wrap around: the small development's 40 are visited
            // 50 times each in the 2000 turns, while the default large one goes through contracts
            // 1 to 2000.
            pro.ContratoFiltro = Value(1 + i % contratos);
            // Switched off and on again so that the filter is applied with the contract number
            // just set.
            pro.FincaCDS.SetFiltered(false);
            pro.FincaCDS.SetFiltered(true);
            // Each contract has one unit, so both developments yield the same result and only the
            // number of units to search differs. The check is part of the measured turn on both
            // sides.
            EXPECT_EQ(pro.FincaCDS.RecordCount(), 1);
            (void)pro.FincaCDS["CuotaIVA"].AsFloat();
        }
        // Microseconds per turn: 40 ms over 2000 turns are 20.
        return ms(t0, std::chrono::steady_clock::now()) * 1000 / vueltas;
    };
    double grande = 0, pequena = 0;
    // Large and small alternate so that both meet similar load, and the best of three is kept. The
    // first round assigns directly, as a minimum against the initial 0 would stay 0.
    for (int r = 0; r < 3; ++r) {
        const double g = porContrato(1, fincas * 4 / 5);
        // 40 contracts are four fifths of the small development's 50 units, the same proportion as
        // in the large one.
        const double p = porContrato(2, 40);
        grande = r ? std::min(grande, g) : g;
        pequena = r ? std::min(pequena, p) : p;
    }
    pro.FincaCDS.SetFiltered(false);
    std::printf("siguiente contrato con el filtro de unidades: %d unidades %.1f us, 50 "
                "unidades %.1f us; razon %.2f (objetivo <= 1.5)\n",
                fincas, grande, pequena, grande / pequena);
}

} // namespace

// Evaluated before main, and so before the test uses fincas. A text that isn't a number becomes 0
// through atoi.
static const bool leidos = [] {
    if (const char* v = std::getenv("VALMO_BENCH_FINCAS")) fincas = std::atoi(v);
    return true;
}();
