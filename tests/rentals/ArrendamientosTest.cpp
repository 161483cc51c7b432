// The rental store's leases, units and lines against a real Servidor: new-row defaults,
// calculated fields, the history filter, the deletion rules, the lease cycle's dates and
// the price-index review.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/rentals/PeriodosArrendamiento.h"
#include "tests/client/ClienteFixture.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

using data::ClientDataSet;

// Arguments go day, month, year, so F(1, 5, 2025) is 1 May 2025. Only these three fields are set
// and nothing checks that the day exists in the month.
DateTime F(int d, int m, int y) {
    DateTime t;
    t.day = d;
    t.month = m;
    t.year = y;
    return t;
}

// Next payments (a day the target month lacks becomes its last), periods a year and
// first review dates.
TEST(PeriodosArrendamiento, Fechas) {
    // A start date and the payment date expected one period later.
    struct Caso {
        const char* periodicidad;
        DateTime desde, esperado;
    };
    // The step is twelve divided by the periods a year: "Bimensual" gives 6, so two months, and
    // 31/12/2023 lands in February 2024 and stops at the 29th. The last two rows pin the fallback:
    // "anual" in lower case and an empty text are not recognised and move one month, from 10 March
    // to 10 April.
    for (const Caso& c :
         {Caso{"Mensual", F(15, 1, 2024), F(15, 2, 2024)},
          Caso{"Mensual", F(31, 1, 2023), F(28, 2, 2023)},
          Caso{"Mensual", F(31, 1, 2024), F(29, 2, 2024)},
          Caso{"Mensual", F(31, 12, 2024), F(31, 1, 2025)},
          Caso{"Trimestral", F(30, 11, 2024), F(28, 2, 2025)},
          Caso{"Bimensual", F(31, 12, 2023), F(29, 2, 2024)},
          Caso{"Semestral", F(31, 8, 2024), F(28, 2, 2025)},
          Caso{"Anual", F(29, 2, 2024), F(28, 2, 2025)},
          Caso{"anual", F(10, 3, 2024), F(10, 4, 2024)}, Caso{"", F(10, 3, 2024), F(10, 4, 2024)}})
        EXPECT_EQ(alquiler::ProximoPago(alquiler::PeriodosAnuales(c.periodicidad), c.desde),
                  c.esperado)
            << c.periodicidad << " " << c.desde.day << "/" << c.desde.month;
    // The names match by exact case. "Anual" gives 1, but "ANUAL" falls to the default of 12, so a
    // misspelt periodicity bills monthly instead of failing.
    for (auto [p, n] : {std::pair{"Mensual", 12}, std::pair{"Bimensual", 6},
                        std::pair{"Trimestral", 4}, std::pair{"Cuatrimestral", 3},
                        std::pair{"Semestral", 2}, std::pair{"Anual", 1}, std::pair{"ANUAL", 12}})
        EXPECT_EQ(alquiler::PeriodosAnuales(p), n) << p;
    // The first review falls on day 1 of the same month a year later, whatever the starting day.
    // That is why 29/2/2024 needs no adjustment for the shorter February of 2025.
    EXPECT_EQ(alquiler::FechaRevisionIPC(F(31, 5, 2024)), F(1, 5, 2025));
    EXPECT_EQ(alquiler::FechaRevisionIPC(F(29, 2, 2024)), F(1, 2, 2025));
    // The index used is the one of the month before the review, written as the two-digit month
    // twice. A January review therefore goes back a year, to "12-12" of 2024, while March 2025
    // uses "02-02".
    const auto enero = alquiler::MesDeRevision(F(1, 1, 2025));
    EXPECT_EQ(enero.ejercicio, 2024);
    EXPECT_EQ(enero.tipo, "12-12");
    EXPECT_EQ(alquiler::MesDeRevision(F(1, 3, 2025)).tipo, "02-02");
}

// Gives each test a logged-in client with the three data modules created, plus helpers that reach
// the database directly, so that a test can compare what the client shows with what the server
// holds.
class Arrendamientos : public Cliente {
protected:
    // The base set-up comes first because sql() works on its server. The VAT type (8 %, surcharge
    // 1 %) and the tenant are stored before the client opens its tables, so the copies it loads
    // already include them.
    void SetUp() override {
        Cliente::SetUp();
        sql("INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES (1, 6, 'Ocho', "
            "8, 1)");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, IVA, REG_EQUIVALENCIA) VALUES "
            "(1, 1, 'INQUILINO', 'S', 'N')");
        // A failed login ends the set-up here and the test body is not run. TearDown still is, and
        // resetting the empty pointers does no harm.
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        pro = std::make_unique<TFichaPromocionMD>();
        pro->FichaPromocionMDCreate();
        inm = std::make_unique<TFichaInmobiliariaMD>();
        inm->FichaInmobiliariaMDCreate();
        // The calculated fields look things up in these shared tables, so they have to be open
        // before a test reads an amount. One that is already open is left alone.
        for (auto* d : {&md->EjercicioCDS, &md->IVACDS, &md->ClienteCDS, &md->IRPFCDS})
            if (!d->Active()) d->Open();
    }
    // The modules go in the reverse order of their creation, and before the base class takes down
    // the session and server they work with.
    void TearDown() override {
        inm.reset();
        pro.reset();
        fac.reset();
        Cliente::TearDown();
    }
    // Reads one value in a transaction of its own, past the client's datasets, so it sees only
    // what has been stored and not changes still pending in the client.
    Value valor(const std::string& texto) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, texto);
    }
    // Commits at once, so the client sees the change on its next read. If the statement throws,
    // the commit is not reached.
    void sql(const std::string& texto) {
        db::Transaction tr(srv->database());
        db::execute(tr, texto);
        tr.commit();
    }
    // Returns the error text of a refused statement, or an empty string when it succeeds. A
    // success is committed, so a deletion tried here changes the data for the lines that follow.
    std::string refusal(const std::string& texto) {
        try {
            sql(texto);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    std::unique_ptr<TFichaPromocionMD> pro;
    std::unique_ptr<TFichaInmobiliariaMD> inm;
    // Collects the messages shown during a test. The list keeps growing, so the tests check its
    // size after each step.
    Mensajes m;
};

// A new lease is stored at once with the database's number and its review dates; its
// first expense line starts the series and the next copies it; a tenant without VAT
// shows no VAT on a line.
TEST_F(Arrendamientos, ContratoNuevoYGastosComunes) {
    auto& i = *inm;
    // Lease 3 already exists when the new one is added, yet the new one gets 2: the number is not
    // the highest in the table plus one.
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO) VALUES "
        "(1, -1, 3, 'S')");
    i.PromocionCDS.Open();
    i.ContratoCDS.Open();
    i.ContratoCDS.Append();
    EXPECT_EQ(i.ContratoCDS.ChangeCount(), 0);
    const int numero = i.ContratoCDS["CONTRATO_CVNO"].AsInteger();
    EXPECT_EQ(numero, 2);
    // Asked of the database rather than the dataset, which proves that Append alone stored the
    // row, with its default periodicity.
    EXPECT_EQ(valor("SELECT PERIODICIDAD FROM CONTRATO WHERE CONTRATO_CVNO = 2").asString(),
              "Mensual");
    // The start date is filled in by Append, so the expected review date is worked out from the
    // value found instead of being a fixed one.
    const DateTime inicio = i.ContratoCDS["FECHA"].AsDateTime();
    EXPECT_EQ(i.ContratoCDS["FECHA_IPC"].AsDateTime(), alquiler::FechaRevisionIPC(inicio));
    EXPECT_EQ(i.ContratoCDS["FECHA_ULTIMAREVISION"].AsDateTime(), inicio);
    EXPECT_TRUE(i.ContratoCDS["FECHA_PROX_PAGO"].IsNull());
    EXPECT_EQ(i.ContratoCDS["A_REVISION"].AsString(), "N");
    // Clearing the start date clears the review date.
    i.ContratoCDS.Edit();
    i.ContratoCDS["FECHA"].Clear();
    EXPECT_TRUE(i.ContratoCDS["FECHA_IPC"].IsNull());
    // Drops the cleared dates, so the lease goes on with its original ones.
    i.ContratoCDS.Cancel();

    sql("UPDATE CLIENTE SET IVA = 'S' WHERE ID_EMPRESA = 1 AND ID_CLIENTE = 1");
    md->ClienteCDS.Refresh();
    i.ConceptosContratoCDS.Open();
    i.ConceptosContratoCDS.Append();
    // With no earlier line to copy, the number is 1, the account is the default one and the
    // concept stays empty.
    EXPECT_EQ(i.ConceptosContratoCDS["APUNTENO"].AsInteger(), 1);
    EXPECT_EQ(i.ConceptosContratoCDS["CUENTA_CONTABLE"].AsString(), "6295000000");
    EXPECT_TRUE(i.ConceptosContratoCDS["CONCEPTO"].IsNull());
    i.ConceptosContratoCDS["CONCEPTO"].SetAsString("COMUNIDAD");
    i.ConceptosContratoCDS["CUENTA_CONTABLE"].SetAsString("6295000001");
    i.ConceptosContratoCDS["BASE_IMPONIBLE"].SetAsFloat(100);
    i.ConceptosContratoCDS["ID_IVA"].SetValue(Value(6));
    i.ConceptosContratoCDS.Post();
    EXPECT_DOUBLE_EQ(i.ConceptosContratoCDS["CuotaIVA"].AsFloat(), 8);
    // The concept and the account come from the line just posted, including the account changed by
    // hand to 6295000001, not the default.
    i.ConceptosContratoCDS.Append();
    EXPECT_EQ(i.ConceptosContratoCDS["APUNTENO"].AsInteger(), 2);
    EXPECT_EQ(i.ConceptosContratoCDS["CONCEPTO"].AsString(), "COMUNIDAD");
    EXPECT_EQ(i.ConceptosContratoCDS["CUENTA_CONTABLE"].AsString(), "6295000001");
    i.ConceptosContratoCDS["BASE_IMPONIBLE"].SetAsFloat(50);
    i.ConceptosContratoCDS["ID_IVA"].SetValue(Value(6));
    i.ConceptosContratoCDS.Post();
    // The first value adds the bases, 100 + 50, and the second their VAT at 8 %, 8 + 4.
    auto [bases, iva] = i.TotalesGastosComunes();
    EXPECT_DOUBLE_EQ(bases, 150);
    EXPECT_DOUBLE_EQ(iva, 12);

    // The flag changes on the server, and Refresh brings it to the client's copy, which the
    // calculated field depends on. The lines keep their bases and VAT type; only the computed
    // amounts drop to 0.
    sql("UPDATE CLIENTE SET IVA = 'N' WHERE ID_EMPRESA = 1 AND ID_CLIENTE = 1");
    md->ClienteCDS.Refresh();
    i.ConceptosContratoCDS.First();
    EXPECT_DOUBLE_EQ(i.ConceptosContratoCDS["CuotaIVA"].AsFloat(), 0);
    EXPECT_DOUBLE_EQ(i.TotalesGastosComunes().second, 0);
    i.ConceptosContratoCDS.CancelUpdates();
}

// Units: amounts from the VAT type, empty rents per m² for zero surfaces; the unit
// filter by lease (none for -1) and by lease history; reform and enquiry line numbers.
TEST_F(Arrendamientos, FincasFiltrosYCalculados) {
    auto& i = *inm;
    // Unit 1 has 40 + 60 m² and is the only one holding a lease number of its own. Units 2 and 3
    // are tied to leases 5 and 6 through the history alone.
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, BASE_IMPONIBLE, ID_IVA, "
        "SUP_UTIL, SUP_CONSTRUIDA, SUP_TRASTERO, SUP_TERRAZA, CONTRATO_CVNO) VALUES "
        "(1, -1, 1, 500, 6, 40, 60, 0, 0, 7)");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, BASE_IMPONIBLE, ID_IVA) "
        "VALUES (1, -1, 2, 300, 6)");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, BASE_IMPONIBLE, ID_IVA) "
        "VALUES (1, -1, 3, 200, 6)");
    sql("INSERT INTO HISTORICO_CONTRATOS (ID_EMPRESA, ID_PROMOCION, ID_FINCA, CONTRATO_CVNO) "
        "VALUES (1, -1, 2, 5)");
    sql("INSERT INTO HISTORICO_CONTRATOS (ID_EMPRESA, ID_PROMOCION, ID_FINCA, CONTRATO_CVNO) "
        "VALUES (1, -1, 3, 6)");
    i.PromocionCDS.Open();
    i.FincaCDS.Open();
    i.HistoricoContratosCDS.Open();
    ASSERT_TRUE(i.FincaCDS.Locate("ID_FINCA", Value(1)));
    // On a base of 500, VAT at 8 % is 40 and the surcharge at 1 % is 5. The total of 540 leaves
    // the surcharge out, and the rent per m² divides that total, VAT included, by 100 m².
    EXPECT_DOUBLE_EQ(i.FincaCDS["CuotaIVA"].AsFloat(), 40);
    EXPECT_DOUBLE_EQ(i.FincaCDS["CuotaREQ"].AsFloat(), 5);
    EXPECT_DOUBLE_EQ(i.FincaCDS["TotalFactura"].AsFloat(), 540);
    EXPECT_DOUBLE_EQ(i.FincaCDS["CaTotalSup"].AsFloat(), 100);
    EXPECT_DOUBLE_EQ(i.FincaCDS["CaRentam2"].AsFloat(), 5.4);
    EXPECT_TRUE(i.FincaCDS["CaRentam2Nave"].IsNull());
    ASSERT_TRUE(i.FincaCDS.Locate("ID_FINCA", Value(2)));
    // Unit 2 has no surfaces, so the field is left empty rather than dividing by zero.
    EXPECT_TRUE(i.FincaCDS["CaRentam2"].IsNull());
    EXPECT_TRUE(i.FincaCDS["PrecioVenta"].IsNull());

    // Lists the units that pass the current filter. It leaves the cursor at the end, so a test
    // must locate a unit again before reading its fields.
    auto ids = [&] {
        std::vector<int> v;
        for (i.FincaCDS.First(); !i.FincaCDS.Eof(); i.FincaCDS.Next())
            v.push_back(i.FincaCDS["ID_FINCA"].AsInteger());
        return v;
    };
    struct Caso {
        Value contrato;
        bool historico;
        std::vector<int> esperado;
    };
    // Lease 7 finds unit 1 when the units' own lease counts, and nothing in history mode, where it
    // has no rows. A null lease behaves like -1 and shows no units.
    for (const Caso& c :
         {Caso{Value(7), false, {1}}, Caso{Value(-1), false, {}}, Caso{Value(), false, {}},
          Caso{Value(5), true, {2}}, Caso{Value(6), true, {3}}, Caso{Value(7), true, {}}}) {
        i.ContratoActual = c.contrato;
        i.FincasHistoricas = c.historico;
        // Switching the filter off and on makes the history rows be chosen again for the lease
        // just set. This comes before FiltraFincas so that it does not work with the previous
        // lease's rows.
        i.HistoricoContratosCDS.SetFiltered(false);
        i.HistoricoContratosCDS.SetFiltered(true);
        i.FiltraFincas();
        EXPECT_EQ(ids(), c.esperado) << c.contrato.asString() << " " << c.historico;
    }
    i.FincasHistoricas = false;
    // Passing false lifts the filter: all three units return although ContratoActual still holds
    // the last lease.
    i.FiltraFincas(false);
    EXPECT_EQ(ids().size(), 3u);

    // Reform and enquiry lines of unit 2 number from 1.
    ASSERT_TRUE(i.FincaCDS.Locate("ID_FINCA", Value(2)));
    i.FincaActual = Value(2);
    for (ClientDataSet* d : {&i.FincaReformaCDS, &i.FincaDemandaCDS}) {
        d->Open();
        d->SetFiltered(true);
        d->Append();
        EXPECT_EQ(d->FieldByName(d == &i.FincaReformaCDS ? "ID_REFORMA" : "ID_DEMANDA").AsInteger(),
                  1);
        EXPECT_EQ(d->FieldByName("ID_FINCA").AsInteger(), 2);
        // The first line has to be posted for the next one to count it and take number 2.
        d->Post();
        d->Append();
        EXPECT_EQ(d->FieldByName(d == &i.FincaReformaCDS ? "ID_REFORMA" : "ID_DEMANDA").AsInteger(),
                  2);
        d->Cancel();
        d->CancelUpdates();
    }
}

// The review reads the month before the review date; missing dates and a missing index
// row show their messages and set nothing.
TEST_F(Arrendamientos, RevisionIPC) {
    auto& i = *inm;
    sql("INSERT INTO IPC (EJERCICIO, TIPO, IPC_GENERAL, IPC_VIVIENDA) VALUES "
        "(2024, '12-12', 2.8, 3.1)");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, A_REVISION, "
        "FECHA_IPC, FECHA_ULTIMAREVISION) VALUES (1, -1, 1, 'S', 'N', '2025-01-01', "
        "'2024-01-15')");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, A_REVISION, "
        "FECHA_IPC, FECHA_ULTIMAREVISION) VALUES (1, -1, 2, 'S', 'N', '2025-03-01', "
        "'2024-03-15')");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO, A_REVISION) "
        "VALUES (1, -1, 3, 'S', 'N')");
    i.ContratoCDS.Open();
    ASSERT_TRUE(i.ContratoCDS.Locate("CONTRATO_CVNO", Value(1)));
    // Works on the current row and leaves it in edit, so the caller decides whether to post. A
    // review date of 2025-01-01 looks up "12-12" of 2024 and copies both indexes, 3.1 and 2.8.
    i.RevisionIPC(i.ContratoCDS);
    EXPECT_EQ(i.ContratoCDS["A_REVISION"].AsString(), "S");
    EXPECT_DOUBLE_EQ(i.ContratoCDS["IPCVIVIENDA"].AsFloat(), 3.1);
    EXPECT_DOUBLE_EQ(i.ContratoCDS["IPCGENERAL"].AsFloat(), 2.8);
    i.ContratoCDS.Post();
    EXPECT_TRUE(m.vistos.empty());

    ASSERT_TRUE(i.ContratoCDS.Locate("CONTRATO_CVNO", Value(2)));
    i.RevisionIPC(i.ContratoCDS);
    ASSERT_EQ(m.vistos.size(), 1u);
    // The text names the month and year looked for: a review on 2025-03-01 needs "02-02" of 2025,
    // which the table lacks.
    EXPECT_EQ(m.vistos[0].texto,
              u("No se encuentra el tipo \"02-02\" del año \"2025\" en la tabla de IPC´s"));
    EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
    EXPECT_EQ(i.ContratoCDS["A_REVISION"].AsString(), "N");
    i.ContratoCDS.Cancel();

    ASSERT_TRUE(i.ContratoCDS.Locate("CONTRATO_CVNO", Value(3)));
    i.RevisionIPC(i.ContratoCDS);
    ASSERT_EQ(m.vistos.size(), 2u);
    EXPECT_EQ(m.vistos[1].texto, u("IPC sin Revisar. Algunas de las fechas están sin determinar"));

    // The next payment moves by the periodicity and clears the notice.
    ASSERT_TRUE(i.ContratoCDS.Locate("CONTRATO_CVNO", Value(1)));
    // Lease 1 was inserted without a periodicity and moves one month; 31 January stops at 28
    // February.
    i.EstablecerProximoPago(i.ContratoCDS, F(31, 1, 2023));
    EXPECT_EQ(i.ContratoCDS["FECHA_PROX_PAGO"].AsDateTime(), F(28, 2, 2023));
    EXPECT_EQ(i.ContratoCDS["AVISADO"].AsString(), "N");
    i.ContratoCDS.CancelUpdates();
}

// Deleting is refused, naming what refers to it, for a lease holding units or billed, a
// unit billed or in a lease history; a free lease takes its lines and history rows.
TEST_F(Arrendamientos, ReglasDeBorrado) {
    // Lease 1 holds unit 1. Lease 2 holds none, but has a history row for unit 2 and one expense
    // line. Unit 3 has nothing referring to it.
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO) VALUES "
        "(1, -1, 1, 'S')");
    sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ACTIVO) VALUES "
        "(1, -1, 2, 'N')");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, CONTRATO_CVNO) VALUES "
        "(1, -1, 1, 1)");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA) VALUES (1, -1, 2)");
    sql("INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA) VALUES (1, -1, 3)");
    sql("INSERT INTO HISTORICO_CONTRATOS (ID_EMPRESA, ID_PROMOCION, ID_FINCA, CONTRATO_CVNO) "
        "VALUES (1, -1, 2, 2)");
    sql("INSERT INTO CONCEPTOS_CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, APUNTENO) "
        "VALUES (1, -1, 2, 1)");
    // The statements go straight to the database, so the refusals hold whatever client module is
    // in use.
    const std::string lleno = refusal("DELETE FROM CONTRATO WHERE CONTRATO_CVNO = 1");
    EXPECT_NE(lleno.find("elemento 1"), std::string::npos) << lleno;
    const std::string historia = refusal("DELETE FROM FINCA WHERE ID_FINCA = 2");
    EXPECT_NE(historia.find("contrato 2"), std::string::npos) << historia;
    EXPECT_EQ(refusal("DELETE FROM FINCA WHERE ID_FINCA = 3"), "");
    // Must come after the refused deletion of unit 2: it removes the history row that blocked it,
    // and the same deletion then succeeds below.
    EXPECT_EQ(refusal("DELETE FROM CONTRATO WHERE CONTRATO_CVNO = 2"), "");
    EXPECT_EQ(valor("SELECT COUNT(*) FROM HISTORICO_CONTRATOS").asInt(), 0);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONCEPTOS_CONTRATO").asInt(), 0);
    EXPECT_EQ(refusal("DELETE FROM FINCA WHERE ID_FINCA = 2"), "");
}

} // namespace
