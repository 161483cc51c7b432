// The development store against a real Servidor on a fresh database: a hand-computed unit
// and the store's edge cases, contract totals, reservations, contract numbers taken by
// two sessions at once, the deletion rules and the rentals pseudo-development.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/development/FichaListaPromocion.h"
#include "tests/client/ClienteFixture.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace valmo;
using namespace valmo::test;

namespace {

using data::ClientDataSet;

class Promocion : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA) VALUES (1, 1, 'SIN RECARGO', '4300000001', 'S', 'N')");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA) VALUES (1, 2, 'CON RECARGO', '4300000002', 'S', 'S')");
        sql("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES (1, 5, 'Siete', "
            "7, 1)");
        sql("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES (1, 6, 'Ocho', "
            "8, 1)");
        // The hand-computed development and one without a mortgage principal.
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, PRINCIPAL_FORMALIZADO, "
            "CREDITO_DISPUESTO, COSTE_EDIFICACION, COSTE_SOLAR, ID_CENTRO, PERIORICIDAD) VALUES "
            "(1, 1, 'LAS ENCINAS', 600000, 150000, 800000, 200000, 0, 'Bimensual')");
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, PRINCIPAL_FORMALIZADO, "
            "CREDITO_DISPUESTO, COSTE_EDIFICACION, COSTE_SOLAR, ID_CENTRO) VALUES "
            "(1, 2, 'EL OLIVAR', 0, 150000, 800000, 200000, 0)");
        unidad(1, 1, 90, 10);
        unidad(1, 2, 0, 0);
        unidad(2, 1, 90, 10);
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        pro = std::make_unique<TFichaPromocionMD>();
        pro->FichaPromocionMDCreate();
        inm = std::make_unique<TFichaInmobiliariaMD>();
        inm->FichaInmobiliariaMDCreate();
        for (auto* d : {&md->EjercicioCDS, &md->IVACDS, &md->ClienteCDS, &md->TipoConstruccionCDS,
                        &md->RegistroCDS, &md->SolarCDS})
            if (!d->Active()) d->Open();
    }
    void TearDown() override {
        inm.reset();
        pro.reset();
        fac.reset();
        Cliente::TearDown();
    }
    Value valor(const std::string& texto) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, texto);
    }
    void sql(const std::string& texto) {
        db::Transaction tr(srv->database());
        db::execute(tr, texto);
        tr.commit();
    }
    // The refusal of a statement, or "" when it ran.
    std::string rehusa(const std::string& texto) {
        try {
            sql(texto);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    // A unit of the hand-computed figures with the given built and common surfaces.
    void unidad(int promocion, int finca, double construida, double comun) {
        sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, ESTADO_FINCA, BASE_IMPONIBLE, "
            "ID_IVA, COMISION_TOTAL, COMISION_RESERVA, COMISION_CONTRATO, COMISION_HIPOTECA, "
            "CAPITAL_FORMALIZADO, COSTAS_GASTOS, INTERESES_REMUN, INTERESES_DEMORA, "
            "PREST_ACCESORIAS, SUP_CONSTRUIDA, SUP_PARTICIPACION_COM, SUP_TOTAL, "
            "IMPORTE_SUBROGADO, A_HIPOTECAR, TIPO_FINCA, ENTIDAD) VALUES (1, " +
            std::to_string(promocion) + ", " + std::to_string(finca) +
            ", 'En Venta', 100000, 5, 2, 50, 30, 20, 30000, 1000, 2000, 500, 250, " +
            std::to_string(construida) + ", " + std::to_string(comun) +
            ", 2.5, 20000, 80000, 'Piso', 'E" + std::to_string(finca) + "')");
    }
    void abreUnidades(int promocion) {
        auto& p = *pro;
        if (!p.PromocionCDS.Active()) p.PromocionCDS.Open();
        ASSERT_TRUE(p.PromocionCDS.Locate("ID_PROMOCION", Value(promocion)));
        if (!p.FincaCDS.Active()) p.FincaCDS.Open();
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaPromocionMD> pro;
    std::unique_ptr<TFichaInmobiliariaMD> inm;
    Mensajes m;
};

// Every calculated field of the hand-computed unit, and the units whose development has
// no principal or which have no surfaces.
TEST_F(Promocion, CamposCalculadosDeLasUnidades) {
    auto& p = *pro;
    using Opt = std::optional<double>;
    const struct {
        int promocion, finca;
        const char* campo;
        Opt esperado; // empty: the field shows nothing
    } casos[] = {
        {1, 1, "CuotaREQ", 1000},
        {1, 1, "CuotaIVA", 7000},
        {1, 1, "PrecioVenta", 107000},
        {1, 1, "CaCuotaComisionT", 2000},
        {1, 1, "CaCuotaComisionR", 1000},
        {1, 1, "CaCuotaComisionC", 600},
        {1, 1, "CaCuotaComisionH", 400},
        {1, 1, "TotalResponsabilidad", 33750},
        {1, 1, "Cuota", 5},
        {1, 1, "TotalSuperficie", 100},
        {1, 1, "CreditoDispuesto", 7500},
        {1, 1, "LiquidacionC", 12500},
        {1, 1, "ImporteELlavesParcial", 27000},
        {1, 1, "PrecioCoste", 25000},
        {1, 1, "PrecioCostem2", 250},
        {1, 1, "PrecioVentam2", 1000},
        // No surfaces: the cost, but no price per square metre.
        {1, 2, "PrecioCoste", 25000},
        {1, 2, "PrecioCostem2", std::nullopt},
        {1, 2, "PrecioVentam2", std::nullopt},
        // No principal: no share of the mortgage nor of the drawn credit.
        {2, 1, "Cuota", std::nullopt},
        {2, 1, "CreditoDispuesto", std::nullopt},
        {2, 1, "CuotaIVA", 7000},
    };
    for (const auto& k : casos) {
        abreUnidades(k.promocion);
        ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(k.finca)));
        const data::Field& f = p.FincaCDS[k.campo];
        if (!k.esperado) {
            EXPECT_TRUE(f.IsNull()) << k.promocion << "/" << k.finca << " " << k.campo;
        } else {
            ASSERT_FALSE(f.IsNull()) << k.promocion << "/" << k.finca << " " << k.campo;
            EXPECT_NEAR(f.AsFloat(), *k.esperado, 1e-9)
                << k.promocion << "/" << k.finca << " " << k.campo;
        }
    }
    // Other periodicities than the five leave the number empty; none gives -1.
    abreUnidades(1);
    EXPECT_TRUE(p.PromocionCDS["PerioricidadNo"].IsNull());
    p.PromocionCDS.Locate("ID_PROMOCION", Value(2));
    EXPECT_EQ(p.PromocionCDS["PerioricidadNo"].AsInteger(), -1);
}

// A new unit: stored at once with its key and defaults; a company without a sale VAT type
// gives it the type of rate 8. A row not yet stored shows no amounts.
TEST_F(Promocion, UnidadNuevaYSinGuardar) {
    auto& p = *pro;
    sql("UPDATE EMPRESA SET ID_IVA_VENTA = NULL WHERE ID_EMPRESA = 1");
    md->EmpresaCDS.Refresh();
    abreUnidades(1);
    p.FincaCDS.Append();
    EXPECT_EQ(p.FincaCDS["ID_FINCA"].AsInteger(), 3);
    EXPECT_EQ(p.FincaCDS.ChangeCount(), 0);
    EXPECT_EQ(p.FincaCDS["ID_IVA"].AsInteger(), 6);
    EXPECT_EQ(p.FincaCDS["ID_IVA_VENTA"].AsInteger(), 6);
    EXPECT_EQ(p.FincaCDS["ESTADO_FINCA"].AsString(), "En Venta");
    EXPECT_EQ(p.FincaCDS["TRASPASADA"].AsString(), "N");
    EXPECT_EQ(valor("SELECT ID_IVA FROM FINCA WHERE ID_PROMOCION = 1 AND ID_FINCA = 3").asInt(), 6);

    // A reference price taken off the base, when the user says so.
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(1)));
    p.FincaCDS.Edit();
    p.FincaCDS["REFERENCIA"].SetAsFloat(2500);
    EXPECT_DOUBLE_EQ(p.FincaCDS["BASE_IMPONIBLE"].AsFloat(), 97500);
    EXPECT_EQ(m.vistos.back().caption, "VALMO. Pregunta.");
    m.respuestas.push_back(mrNo);
    p.FincaCDS["REFERENCIA"].SetAsFloat(1000);
    EXPECT_DOUBLE_EQ(p.FincaCDS["BASE_IMPONIBLE"].AsFloat(), 97500);
    p.FincaCDS.Cancel();
    // Sorted by a column after the company and development.
    p.ColumnaEnOrden(p.FincaCDS, "BASE_IMPONIBLE");
    EXPECT_EQ(p.FincaCDS.IndexFieldNames(), "ID_EMPRESA;ID_PROMOCION;BASE_IMPONIBLE");

    p.FincaCDS.AfterInsert = nullptr;
    p.FincaCDS.Append();
    p.FincaCDS["BASE_IMPONIBLE"].SetAsFloat(1000);
    EXPECT_EQ(p.FincaCDS["ID_FINCA"].AsInteger(), -3);
    EXPECT_TRUE(p.FincaCDS["CuotaIVA"].IsNull());
    EXPECT_TRUE(p.FincaCDS["PrecioCoste"].IsNull());
    p.FincaCDS.Cancel();
}

// The development's rules: a new one comes last; a cooperative names its channel; any
// other has none; an account of other than ten characters is refused.
TEST_F(Promocion, ReglasDeLaPromocion) {
    auto& p = *pro;
    p.PromocionCDS.Open();
    p.PromocionCDS.Append();
    EXPECT_EQ(p.PromocionCDS["ID_PROMOCION"].AsInteger(), 3);
    EXPECT_EQ(p.PromocionCDS["NOMBRE"].AsString(), "??");
    EXPECT_EQ(p.PromocionCDS["TIPO_PRESTAMO"].AsString(), "P");

    p.PromocionCDS.Edit();
    p.PromocionCDS["VPO_VL"].SetAsString("C");
    EXPECT_THROW(p.PromocionCDS.Post(), data::EAbort);
    EXPECT_EQ(p.PromocionCDS.State(), data::DataSetState::Edit);
    ASSERT_FALSE(m.vistos.empty());
    EXPECT_TRUE(m.vistos.back().texto.startsWith(u("¡Atención! La Cooperativa")));
    EXPECT_EQ(m.vistos.back().caption, "VALMO. Error");
    p.PromocionCDS["ID_CANAL"].SetValue(Value(0));
    p.PromocionCDS.Post();
    p.PromocionCDS.Edit();
    p.PromocionCDS["VPO_VL"].SetAsString("L");
    p.PromocionCDS.Post();
    EXPECT_TRUE(p.PromocionCDS["ID_CANAL"].IsNull());

    p.PromocionCDS.Edit();
    p.PromocionCDS["CUENTA_CONTABLE"].SetAsString("5720000001");
    EXPECT_THROW(p.PromocionCDS["CUENTA_CONTABLE"].SetAsString("572000000"), data::EAbort);
    EXPECT_EQ(p.PromocionCDS["CUENTA_CONTABLE"].AsString(), "5720000001");
    p.PromocionCDS.Cancel();
}

// Reservations are numbered -1, -2 ... and contracts 1, 2 ... by the database; each cursor
// shows its kind only.
TEST_F(Promocion, ReservasYContratosNuevos) {
    auto& p = *pro;
    abreUnidades(1);
    p.ContratoCVCDS.Open();
    p.ContratoCVCDS.SetFiltered(true);
    p.ModoReserva = true;
    p.ContratoCVCDS.Append();
    EXPECT_EQ(p.ContratoCVCDS["CONTRATO_CVNO"].AsInteger(), -1);
    EXPECT_EQ(p.ContratoCVCDS["IdReserva"].AsInteger(), 1);
    p.ModoReserva = false;
    p.ContratoCVCDS.SetFiltered(false);
    p.ContratoCVCDS.SetFiltered(true);
    p.ContratoCVCDS.Append();
    EXPECT_EQ(p.ContratoCVCDS["CONTRATO_CVNO"].AsInteger(), 1);
    EXPECT_EQ(p.ContratoCVCDS["ID_TIPOPAGO"].AsInteger(), 2);
    EXPECT_EQ(p.ContratoCVCDS.RecordCount(), 1);
    p.ModoReserva = true;
    p.ContratoCVCDS.SetFiltered(false);
    p.ContratoCVCDS.SetFiltered(true);
    ASSERT_EQ(p.ContratoCVCDS.RecordCount(), 1);
    EXPECT_EQ(p.ContratoCVCDS["CONTRATO_CVNO"].AsInteger(), -1);
}

// A contract's totals from its units and the buyer's flags of the moment; the
// reservations' commission share on request.
TEST_F(Promocion, TotalesDelContratoDesdeSusUnidades) {
    auto& p = *pro;
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, "
        "TOTAL_BASE_IMPONIBLE, TOTAL_IVA, R_EQUIVALENCIA) VALUES (1, 1, 1, 1, 5, 5, 5)");
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido' WHERE ID_PROMOCION = 1");
    abreUnidades(1);
    p.ContratoCVCDS.Open();
    ASSERT_TRUE(p.ContratoCVCDS.Locate("CONTRATO_CVNO", Value(1)));
    const struct {
        int cliente;
        const char* comision;
        double base, iva, recargo, comisionTotal;
    } casos[] = {
        {1, "COMISION_CONTRATO", 200000, 14000, 0, 1200},
        {2, "COMISION_CONTRATO", 200000, 14000, 2000, 1200},
        {2, "COMISION_RESERVA", 200000, 14000, 2000, 2000},
    };
    for (const auto& k : casos) {
        p.ContratoCVCDS.Edit();
        p.ContratoCVCDS["ID_CLIENTE"].SetValue(Value(k.cliente));
        p.RecalculaTotalesContrato(k.comision);
        EXPECT_DOUBLE_EQ(p.ContratoCVCDS["TOTAL_BASE_IMPONIBLE"].AsFloat(), k.base);
        EXPECT_DOUBLE_EQ(p.ContratoCVCDS["TOTAL_IVA"].AsFloat(), k.iva);
        EXPECT_DOUBLE_EQ(p.ContratoCVCDS["R_EQUIVALENCIA"].AsFloat(), k.recargo);
        EXPECT_DOUBLE_EQ(p.ContratoCVCDS["COMISION"].AsFloat(), k.comisionTotal);
        EXPECT_DOUBLE_EQ(p.ContratoCVCDS["TotalFactura"].AsFloat(), k.base + k.iva + k.recargo);
        p.ContratoCVCDS.Post();
    }
    // The unit cursor keeps its filter and row.
    EXPECT_FALSE(p.FincaCDS.Filtered());
    EXPECT_EQ(p.FincaCDS.RecordCount(), 2);
}

// Ten units and "...." when there are more; the unit filter on one contract and on its
// history; the built surface of what the filter shows.
TEST_F(Promocion, ListasYFiltrosDeUnidades) {
    auto& p = *pro;
    for (int i = 3; i <= 11; ++i)
        unidad(1, i, 10, 0);
    sql("UPDATE FINCA SET CONTRATO_CVNO = 4 WHERE ID_PROMOCION = 1 AND ID_FINCA IN (2, 3)");
    sql("INSERT INTO HISTORICO_CONTRATOS (ID_EMPRESA, ID_PROMOCION, ID_FINCA, CONTRATO_CVNO) "
        "VALUES (1, 1, 7, 4)");
    abreUnidades(1);
    p.ComponeListaElementos();
    EXPECT_EQ(p.ListaIdFincas, " 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,...");
    EXPECT_EQ(p.ListaEntidades, " E1, E2, E3, E4, E5, E6, E7, E8, E9, E10,...");
    EXPECT_DOUBLE_EQ(p.TotalMtrsConstruidos(), 90 + 0 + 9 * 10);

    p.ContratoFiltro = Value(4);
    p.FincaCDS.SetFiltered(true);
    EXPECT_EQ(p.FincaCDS.RecordCount(), 2);
    p.ComponeListaElementos();
    EXPECT_EQ(p.ListaIdFincas, " 2, 3");
    EXPECT_DOUBLE_EQ(p.TotalMtrsConstruidos(), 10);

    p.HistoricoContratosCVCDS.Open();
    p.HistoricoContratosCVCDS.SetFiltered(true);
    p.FiltroHistorico = true;
    p.FincaCDS.SetFiltered(false);
    p.FincaCDS.SetFiltered(true);
    ASSERT_EQ(p.FincaCDS.RecordCount(), 1);
    EXPECT_EQ(p.FincaCDS["ID_FINCA"].AsInteger(), 7);
    p.FiltroHistorico = false;
    p.ContratoFiltro = Value();
    p.FincaCDS.SetFiltered(false);
    p.FincaCDS.SetFiltered(true);
    EXPECT_EQ(p.FincaCDS.RecordCount(), 0);
}

// Opening the deeds of a development without deeds stores none; a new deed is stored at
// once with its defaults. Reform lines are numbered per unit and summed into it.
TEST_F(Promocion, EscriturasYReformas) {
    auto& p = *pro;
    abreUnidades(1);
    p.EscrituraLimite = Value(1000);
    p.EscrituraCDS.Open();
    EXPECT_TRUE(p.EscrituraCDS.IsEmpty());
    p.EscrituraCDS.Close();
    p.EscrituraCDS.Open();
    EXPECT_EQ(valor("SELECT COUNT(*) FROM ESCRITURA").asInt(), 0);
    p.EscrituraCDS.Append();
    EXPECT_EQ(p.EscrituraCDS["ID_ESCRITURA"].AsInteger(), 1);
    EXPECT_EQ(valor("SELECT NOTARIO || ' ' || ID_TIPOESCRITURA || ' ' || PROTOCOLONO FROM "
                    "ESCRITURA")
                  .asString(),
              "?? 1 0");

    sql("INSERT INTO REFORMA (ID_REFORMA, DESCRIPCION, IMPORTE) VALUES (1, 'Cocina', 5000)");
    p.ReformaCDS.Open();
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(2)));
    p.FincaActual = Value(2);
    p.FincaReformaCDS.Open();
    p.FincaReformaCDS.SetFiltered(true);
    for (double importe : {5000.0, 1250.5}) {
        p.FincaReformaCDS.Append();
        p.FincaReformaCDS["APUNTENO"].SetValue(Value(1));
        p.FincaReformaCDS["IMPORTE"].SetAsFloat(importe);
        p.FincaReformaCDS.Post();
    }
    EXPECT_EQ(p.FincaReformaCDS["ID_REFORMA"].AsInteger(), 2);
    EXPECT_EQ(p.FincaReformaCDS["LuDescripcion"].AsString(), "Cocina");
    EXPECT_DOUBLE_EQ(p.FincaCDS["CUOTA_REFORMA"].AsFloat(), 6250.5);
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&p.FincaCDS, &p.FincaReformaCDS}));
    EXPECT_DOUBLE_EQ(
        valor("SELECT CUOTA_REFORMA FROM FINCA WHERE ID_PROMOCION = 1 AND ID_FINCA = 2").asDouble(),
        6250.5);
    // A unit takes its reform lines and notifications when deleted.
    sql("INSERT INTO CATASTRO (ID_EMPRESA, ID_PROMOCION, ID_FINCA, FECHA) VALUES "
        "(1, 1, 2, '1/1/2020')");
    sql("DELETE FROM FINCA WHERE ID_PROMOCION = 1 AND ID_FINCA = 2");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA_REFORMA").asInt(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CATASTRO").asInt(), 0);
}

// The report rows of the stored procedures' free units ("zzz") and their computed amounts,
// on rows as the reports' statements bring them.
TEST_F(Promocion, FilasDeLosInformes) {
    auto& p = *pro;
    abreUnidades(1);
    using proto::FieldType;
    proto::DataPacket reservas;
    reservas.fields = {
        {"ID_PROMOCION", FieldType::Integer},       {"NOMBRE", FieldType::String, 40},
        {"ID_FINCA", FieldType::Integer},           {"ID_IVA", FieldType::Integer},
        {"ID_PORTAL", FieldType::Integer},          {"BASE_IMPONIBLE", FieldType::Float},
        {"ID_TIPOCONSTRUCCION", FieldType::Integer}};
    reservas.rows = {
        {Value(1), Value("zzz"), Value(1), Value(5), Value(), Value(1000.0), Value()},
        {Value(1), Value("PEREZ"), Value(2), Value(5), Value(), Value(200.0), Value()}};
    p.ReservarioCDS.OpenFromPacket(reservas);
    const struct {
        const char* nombre;
        double iva, recargo, precio;
    } filas[] = {{"ELEMENTOS LIBRES", 70, 10, 1070}, {"PEREZ", 14, 2, 214}};
    for (const auto& k : filas) {
        EXPECT_EQ(p.ReservarioCDS["CaNombre"].AsString(), k.nombre);
        EXPECT_DOUBLE_EQ(p.ReservarioCDS["CaCuotaIVA"].AsFloat(), k.iva);
        EXPECT_DOUBLE_EQ(p.ReservarioCDS["CaCuotaREQ"].AsFloat(), k.recargo);
        EXPECT_DOUBLE_EQ(p.ReservarioCDS["CaPrecioVenta"].AsFloat(), k.precio);
        EXPECT_EQ(p.ReservarioCDS["CaTipoFinca"].AsString(), "Piso");
        EXPECT_EQ(p.ReservarioCDS["LuPromocion"].AsString(), "LAS ENCINAS");
        p.ReservarioCDS.Next();
    }
    proto::DataPacket resumen;
    resumen.fields = {{"ID_PROMOCION", FieldType::Integer}, {"TITULO", FieldType::String, 40}};
    resumen.rows = {{Value(1), Value("zzz")}, {Value(1), Value("Vendidos")}};
    p.ResumenGCCDS.OpenFromPacket(resumen);
    EXPECT_EQ(p.ResumenGCCDS["CaTitulo"].AsString(), "Elementos libres");
    p.ResumenGCCDS.Next();
    EXPECT_EQ(p.ResumenGCCDS["CaTitulo"].AsString(), "Vendidos");
}

// A unit's plans come through the named statement of its keys; statement text is refused.
TEST_F(Promocion, PlanosDeUnaUnidad) {
    auto& p = *pro;
    abreUnidades(1);
    ASSERT_TRUE(p.FincaCDS.Locate("ID_FINCA", Value(2)));
    p.ConexPromociones->AppServer("VerPlanosFinca", p.ConsultaPlanos());
    p.PlanosCDS.Open();
    ASSERT_EQ(p.PlanosCDS.RecordCount(), 1);
    EXPECT_EQ(p.PlanosCDS["ID_FINCA"].AsInteger(), 2);
    EXPECT_NE(p.PlanosCDS.FindField("PLANO_FONTANERIA"), nullptr);
    p.PlanosCDS.Close();
    EXPECT_ANY_THROW(p.ConexPromociones->AppServer(
        "VerPlanosFinca", {Value("SELECT * FROM FINCA WHERE ID_FINCA = 1 OR 1 = 1")}));
}

// Two sessions adding a contract to the same development at once: the second waits for
// the first and takes the next number (unlocked, both took 1 and the second failed).
TEST_F(Promocion, DosSesionesTomanNumerosSeguidos) {
    db::ConnectParams params = srv->database().params();
    auto a = db::Database::attach(params);
    auto b = db::Database::attach(params);
    const std::string alta = "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                             "ID_CLIENTE) VALUES (1, 1, 3, 1) RETURNING CONTRATO_CVNO";
    db::Transaction ta(*a, db::TxOptions{false, db::Isolation::ReadCommitted, 10});
    const int primero = db::queryValue(ta, alta).asInt();
    std::atomic<int> segundo{0};
    std::string error;
    std::thread otra([&] {
        try {
            db::Transaction tb(*b, db::TxOptions{false, db::Isolation::ReadCommitted, 10});
            segundo = int(db::queryValue(tb, alta).asInt());
            tb.commit();
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(segundo.load(), 0); // still waiting for the first
    ta.commit();
    otra.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(primero, 1);
    EXPECT_EQ(segundo.load(), 2);
    // Reservations keep their own series.
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO) VALUES (1, 1, -3)");
    EXPECT_EQ(valor("SELECT MIN(CONTRATO_CVNO) FROM CONTRATO").asInt(), -1);
}

// A deleted contract frees its units and takes its co-buyers and history; one with bills
// or invoices stays, naming them; a development with units stays, saying so.
TEST_F(Promocion, ReglasDeBorrado) {
    auto& p = *pro;
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 1, 1)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE) VALUES "
        "(1, 1, 2, 1)");
    sql("UPDATE FINCA SET CONTRATO_CVNO = 1, ESTADO_FINCA = 'Vendido', SELECCIONADO = 'S' "
        "WHERE ID_PROMOCION = 1 AND ID_FINCA = 1");
    sql("INSERT INTO CONTRATO_OTROS (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, "
        "CUOTA) VALUES (1, 1, 1, 2, 0.5)");
    sql("INSERT INTO HISTORICO_CONTRATOS (ID_EMPRESA, ID_PROMOCION, ID_FINCA, CONTRATO_CVNO) "
        "VALUES (1, 1, 1, 1)");
    sql("INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, ESTADO, "
        "IMPORTE, FECHA_VENCIMIENTO, ID_PROMOCION, CONTRATO_CVNO) VALUES (1, 2026, 0, 1, "
        "'Emitido', 1000, '3/15/2027', 1, 2)");

    abreUnidades(1);
    p.ContratoCVCDS.Open();
    ASSERT_TRUE(p.ContratoCVCDS.Locate("CONTRATO_CVNO", Value(1)));
    p.ContratoCVCDS.Delete();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&p.ContratoCVCDS}));
    EXPECT_EQ(valor("SELECT ESTADO_FINCA || '/' || COALESCE(CONTRATO_CVNO, 0) || '/' || "
                    "SELECCIONADO FROM FINCA WHERE ID_PROMOCION = 1 AND ID_FINCA = 1")
                  .asString(),
              "En Venta/0/N");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTRATO_OTROS").asInt(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM HISTORICO_CONTRATOS").asInt(), 0);

    const std::string conEfectos = rehusa(
        "DELETE FROM CONTRATO WHERE ID_EMPRESA = 1 AND ID_PROMOCION = 1 AND CONTRATO_CVNO = 2");
    EXPECT_NE(conEfectos.find("No se puede eliminar el contrato n"), std::string::npos)
        << conEfectos;
    EXPECT_NE(conEfectos.find("efecto Emitido con vencimiento 15/3/2027"), std::string::npos)
        << conEfectos;
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONTRATO WHERE CONTRATO_CVNO = 2").asInt(), 1);

    const std::string conUnidades = rehusa("DELETE FROM PROMOCION WHERE ID_PROMOCION = 1");
    EXPECT_NE(conUnidades.find("tiene elementos, contratos o reservas, efectos"), std::string::npos)
        << conUnidades;
    // A development with only entrances, deeds and studies goes with them.
    sql("INSERT INTO PORTAL (ID_EMPRESA, ID_PROMOCION, ID_PORTAL) VALUES (1, 2, 1)");
    sql("INSERT INTO ESCRITURA (ID_EMPRESA, ID_PROMOCION, ID_ESCRITURA) VALUES (1, 2, 1)");
    sql("DELETE FROM FINCA WHERE ID_PROMOCION = 2");
    EXPECT_EQ(rehusa("DELETE FROM PROMOCION WHERE ID_PROMOCION = 2"), "");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PORTAL").asInt() +
                  valor("SELECT COUNT(*) FROM ESCRITURA").asInt(),
              0);
    // The company's own deletion still takes everything.
    EXPECT_EQ(rehusa("DELETE FROM EMPRESA WHERE ID_EMPRESA = 1"), "");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM FINCA").asInt() +
                  valor("SELECT COUNT(*) FROM CONTRATO").asInt() +
                  valor("SELECT COUNT(*) FROM PROMOCION").asInt(),
              0);
}

// Every company has the rentals pseudo-development -1: the picker lists it unless asked
// for developments only ("PRO"); the development store never shows it.
TEST_F(Promocion, PseudoPromocionDeAlquileres) {
    EXPECT_EQ(
        valor("SELECT NOMBRE FROM PROMOCION WHERE ID_EMPRESA = 1 AND ID_PROMOCION = -1").asString(),
        "INMOBILIARIA");
    sql("INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (-3, 'NUEVA')");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM PROMOCION P JOIN EMPRESA E ON E.ID_EMPRESA = "
                    "P.ID_EMPRESA WHERE E.NOMBRE = 'NUEVA' AND P.ID_PROMOCION = -1")
                  .asInt(),
              1);
    data::ClientDataSet& ds = fac->FraPromocionCDS;
    {
        TFichaListaPromocion l;
        l.FormShow();
        EXPECT_EQ(ds.RecordCount(), 3);
        EXPECT_TRUE(ds.Locate("ID_PROMOCION", Value(-1)));
        l.TipoLista = "PRO";
        l.FormShow();
        EXPECT_EQ(ds.RecordCount(), 2);
        EXPECT_FALSE(ds.Locate("ID_PROMOCION", Value(-1)));
    }
    pro->PromocionCDS.Open();
    EXPECT_EQ(pro->PromocionCDS.RecordCount(), 2);
    inm->PromocionCDS.Open();
    ASSERT_EQ(inm->PromocionCDS.RecordCount(), 1);
    EXPECT_EQ(inm->PromocionCDS["ID_PROMOCION"].AsInteger(), -1);
}

} // namespace
