// The statements' datasets of the ledger data module on the rows the statement procedures
// return for a year the entry store wrote on a real Servidor: two channels, three centres,
// an opening, a profit-and-loss and a closing entry, a group-9 pair and a line set whose
// binary sum leaves a residue. The procedures' rows are read as the installed statements'
// user would read them (the statements that install them come with the preparations).

#include "client/ledger/DatosInformes.h"
#include "tests/server/ComoConsulta.h"
#include "tests/server/SesionModulo.h"
#include "tests/statements/AnoEstados.h"

#include <cmath>

namespace valmo::test {
namespace {

using data::ClientDataSet;

// Gives these tests their own suite name. Each test runs SetUp again and so gets its own entries
// and keys.
class Informes : public AnoEstados {};

TEST_F(Informes, TrialBalancePerAccountIsOrderedByAccountAndKeepsGroupNine) {
    ClientDataSet& b = c->BalanceSySCDS;
    // Mode "0" leaves out both the profit-and-loss and the closing entry, so cash shows 300 on the
    // credit side and not the 700 that closes it.
    balanceSyS("0");
    b.First();
    EXPECT_EQ(texto(b, "CUENTA_CONTABLE"), "1290000000");
    b.Last();
    EXPECT_EQ(texto(b, "CUENTA_CONTABLE"), "9100000000");
    // The reads that follow come from the row Locate stops on, so a miss must end the test rather
    // than check some other account.
    ASSERT_TRUE(b.Locate("CUENTA_CONTABLE", Value(std::string("5700000000"))));
    EXPECT_DOUBLE_EQ(b["SALDOD_INICIAL"].AsFloat(), 1000);
    EXPECT_DOUBLE_EQ(b["SALDOH_PERIODO"].AsFloat(), 300);
    EXPECT_DOUBLE_EQ(b["SALDOD_ACUMULADO"].AsFloat(), 1000);
    EXPECT_DOUBLE_EQ(b["SALDOH_ACUMULADO"].AsFloat(), 300);
    ASSERT_TRUE(b.Locate("CUENTA_CONTABLE", Value(std::string("9000000001"))));
    EXPECT_DOUBLE_EQ(b["SALDOD_PERIODO"].AsFloat(), 50);
    // The official mode counts the profit-and-loss entry; the closing entry never counts.
    for (const char* modo : {"0", "4"}) {
        // Reopening replaces the rows of the same dataset b refers to, so every account has to be
        // located again.
        balanceSyS(modo);
        ASSERT_TRUE(b.Locate("CUENTA_CONTABLE", Value(std::string("6000000000")))) << modo;
        // The 300 is the credit that the profit-and-loss entry of 31 December puts on 600.
        EXPECT_DOUBLE_EQ(b["SALDOH_PERIODO"].AsFloat(), modo[0] == '4' ? 300 : 0) << modo;
        ASSERT_TRUE(b.Locate("CUENTA_CONTABLE", Value(std::string("4300000000"))));
        // Account 430 is credited only by the closing entry, with 500, so a zero shows that entry
        // was left out in both modes.
        EXPECT_DOUBLE_EQ(b["SALDOH_ACUMULADO"].AsFloat(), 0) << modo;
    }
}

TEST_F(Informes, TrialBalanceByCentreComputesAccumulatedBalancesAndItsSide) {
    ClientDataSet& b = c->BalanceSySCCCDS;
    // The select brings only opening and period sums; the accumulated sides, the balance and its
    // side are worked out by the dataset. For cash that is 1000 + 0 against 0 + 300, a balance of
    // 700 on side "D".
    abreDe(b,
           "SELECT id_centro, cuenta_contable, SUM(DEBE_I) AS SALDOD_INICIAL, SUM(HABER_I) AS "
           "SALDOH_INICIAL, SUM(DEBE_P) AS SALDOD_PERIODO, SUM(HABER_P) AS SALDOH_PERIODO",
           "BALANCE_CC(1," + y + ",'0', '9', " + fechas() + ")",
           "GROUP BY ID_CENTRO, CUENTA_CONTABLE");
    // By centre, then account.
    b.First();
    EXPECT_EQ(b["ID_CENTRO"].AsInteger(), 0);
    EXPECT_EQ(texto(b, "CUENTA_CONTABLE"), "1290000000");
    b.Last();
    EXPECT_EQ(b["ID_CENTRO"].AsInteger(), c2);
    EXPECT_EQ(texto(b, "CUENTA_CONTABLE"), "7000000000");

    struct Fila {
        int centro;
        const char* cuenta;
        double debe, haber, saldo;
        const char* lado;
        QString centroTitulo;
    };
    // The profit-and-loss entry does not count here either: 600 keeps its 300 with no credit, and
    // 129 has 1000 instead of 1200.
    const Fila filas[] = {
        {0, "5700000000", 1000, 300, 700, "D", "General"},
        {0, "1290000000", 0, 1000, -1000, "H", "General"},
        {c1, "6000000000", 300, 0, 300, "D", "Obra norte"},
        // 0.1 + 0.2 - 0.3 is no balance: no side, nothing to show.
        {c1, "4400000000", 0.3, 0.3, 0, " ", "Obra norte"},
        {c1, "9000000001", 50, 0, 50, "D", "Obra norte"},
        {c2, "7000000000", 0, 500, -500, "H", "Obra sur"},
    };
    for (const Fila& f : filas) {
        SCOPED_TRACE(f.cuenta);
        ASSERT_TRUE(b.Locate("ID_CENTRO;CUENTA_CONTABLE",
                             std::vector<Value>{Value(f.centro), Value(std::string(f.cuenta))}));
        // The two sides are compared with a tolerance because 0.1 + 0.2 is not exactly 0.3 in
        // doubles.
        EXPECT_NEAR(b["CaSaldoD_Acumulado"].AsFloat(), f.debe, 1e-9);
        EXPECT_NEAR(b["CaSaldoH_Acumulado"].AsFloat(), f.haber, 1e-9);
        // The balance is compared exactly, so the residue of account 440 must have been removed
        // and not merely be small.
        EXPECT_EQ(b["CaSaldo_Acumulado"].AsFloat(), f.saldo);
        EXPECT_EQ(b["SaldoPositivo"].AsFloat(), std::abs(f.saldo));
        EXPECT_EQ(texto(b, "TipoSaldo"), f.lado);
        // The constructor with a count takes that many leading characters: 5700000000 gives "5",
        // "57" and "570".
        EXPECT_EQ(texto(b, "CaGrupo"), std::string(f.cuenta, 1));
        EXPECT_EQ(texto(b, "CaSubGrupo2"), std::string(f.cuenta, 2));
        EXPECT_EQ(texto(b, "CaSubGrupo3"), std::string(f.cuenta, 3));
        EXPECT_EQ(QString::fromStdString(texto(b, "Descripcion")), descripcion(f.cuenta));
        EXPECT_EQ(QString::fromStdString(texto(b, "LuCentro")), f.centroTitulo);
    }
    // Two empty texts would also compare equal in the loop, so this shows that the chart really
    // supplied a description.
    EXPECT_FALSE(descripcion("5700000000").isEmpty());
    ASSERT_TRUE(b.Locate("ID_CENTRO;CUENTA_CONTABLE",
                         std::vector<Value>{Value(c1), Value(std::string("9000000001"))}));
    // The loop compares texts, where null and empty look alike; the field itself must be null.
    EXPECT_TRUE(b["Descripcion"].IsNull()); // not in the chart
    EXPECT_EQ(b["SaldoPositivo"].DisplayText(), "50,00");

    // Levels 1 to 4 keep no account row; up to 10 every one.
    c->FiltroNivelInicial = 1;
    // The limits are set before the filter goes on, so the rows are judged against them from the
    // start.
    c->FiltroNivelFinal = 4;
    b.SetFiltered(true);
    EXPECT_EQ(b.RecordCount(), 0);
    c->FiltroNivelFinal = 10;
    // Switching the filter off and on again has the rows judged under the new upper level. The
    // eight are two of centre 0, four of c1 and two of c2.
    b.SetFiltered(false);
    b.SetFiltered(true);
    EXPECT_EQ(b.RecordCount(), 8);
}

TEST_F(Informes, MonthlyTrialBalanceSplitsBalanceSheetAndOperatingGroups) {
    // Number of leading digits kept of each account, so 5700000000 is grouped under 570.
    const std::string n = "3";
    for (ClientDataSet* ds : {&c->BalanceSySMesAPCDS, &c->BalanceSySMesExCDS}) {
        // The filter must be off while the rows are counted: the query gives both datasets the
        // same eight prefixes, and only the filter tells them apart.
        ds->SetFiltered(false);
        abreDe(*ds,
               "select CAST(SubStr(cuenta_contable, 1, " + n +
                   ") AS VARCHAR(10)) as CUENTA_CONTABLE, sum(saldo_ini) as saldo_ini, "
                   "sum(enero) as enero, sum(febrero) as febrero, sum(marzo) as marzo,\nsum(abril) "
                   "as abril, sum(mayo) as mayo, sum(junio) as junio, sum(julio) as julio, "
                   "sum(agosto) as agosto, sum(septiembre) as septiembre, sum(octubre) as "
                   "octubre, sum(noviembre) as noviembre, sum(diciembre) as diciembre, sum(saldo) "
                   "as saldo",
               "calcula_saldos_mes(1," + y + ")", "group by SubStr(cuenta_contable, 1, " + n + ")");
        EXPECT_EQ(ds->RecordCount(), 8); // 129 430 440 570 600 700 900 910
        ds->SetFiltered(true);
    }
    // Collects the visible codes in sorted order, so the comparison does not depend on the
    // dataset's own order. It leaves the cursor at the end.
    auto codigos = [](ClientDataSet& d) {
        QStringList l;
        for (d.First(); !d.Eof(); d.Next())
            l << QString::fromStdString(d["CUENTA_CONTABLE"].AsString());
        l.sort();
        return l;
    };
    ClientDataSet& ap = c->BalanceSySMesAPCDS;
    // Prefixes 900 and 910 appear in neither dataset, so the two filtered lists together are
    // shorter than the query's result.
    EXPECT_EQ(codigos(ap), (QStringList{"129", "430", "440", "570"}));
    EXPECT_EQ(codigos(c->BalanceSySMesExCDS), (QStringList{"600", "700"}));
    const char* meses[] = {"ENERO", "FEBRERO", "MARZO",      "ABRIL",   "MAYO",      "JUNIO",
                           "JULIO", "AGOSTO",  "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
    // On every visible row the opening balance plus the twelve months must give the final balance,
    // whatever the account.
    for (ap.First(); !ap.Eof(); ap.Next()) {
        double suma = ap["SALDO_INI"].AsFloat();
        for (const char* m : meses)
            suma += ap[m].AsFloat();
        EXPECT_NEAR(ap["SALDO"].AsFloat(), suma, 1e-9) << ap["CUENTA_CONTABLE"].AsString();
    }
    ASSERT_TRUE(ap.Locate("CUENTA_CONTABLE", Value(std::string("570"))));
    EXPECT_DOUBLE_EQ(ap["SALDO_INI"].AsFloat(), 1000);
    // A month holds debit minus credit, so the February payment is negative: 1000 - 300 = 700. The
    // closing entry's 700 in December is not counted.
    EXPECT_DOUBLE_EQ(ap["FEBRERO"].AsFloat(), -300);
    EXPECT_DOUBLE_EQ(ap["SALDO"].AsFloat(), 700);
    EXPECT_EQ(QString::fromStdString(ap["LuDescripcionCta"].AsString()), descripcion("570"));
    EXPECT_FALSE(descripcion("570").isEmpty());
}

TEST_F(Informes, OpeningBalanceAndAnnualAccountsRows) {
    ClientDataSet& i = c->BalanceInicialCDS;
    abreDe(i, "SELECT Cuenta_Contable, SUM(DEBE) AS SALDOD_INICIAL, SUM(HABER) AS SALDOH_INICIAL",
           "BALANCE_INICIAL(1, " + y + ", '0', '9')", "GROUP BY Cuenta_Contable");
    // Only the two accounts of the opening entry come back; later movements do not add rows or
    // change the 1000.
    EXPECT_EQ(i.RecordCount(), 2);
    ASSERT_TRUE(i.Locate("CUENTA_CONTABLE", Value(std::string("5700000000"))));
    EXPECT_DOUBLE_EQ(i["SALDOD_INICIAL"].AsFloat(), 1000);
    EXPECT_DOUBLE_EQ(i["SALDOH_INICIAL"].AsFloat(), 0);

    // The seeded 2008 layout: the cash line and the result line at the year end.
    ClientDataSet& b = c->BalancesCDS;
    // The procedure takes two closing dates, one for the year and one for the year before, which
    // fills SALDON_1.
    const std::string anterior = std::to_string(ano() - 1);
    abreDe(b,
           "SELECT DISTINCT Nat, Cuenta_Contable, \ntrata_Moneda(1,SUM(saldo)) AS saldo, "
           "trata_Moneda(1,SUM(saldoN_1)) AS saldon_1",
           "BALANCE_NORMAL_2008(1, " + y + ", '12/31/" + y + "', '12/31/" + anterior + "')",
           "GROUP BY Nat, Cuenta_Contable");
    // The key needs both fields, the NAT value and the account prefix; the cursor stays on the row
    // found, and the checks after each call read it.
    auto fila = [&b](const char* nat, const char* hoja) {
        return b.Locate("NAT;CUENTA_CONTABLE",
                        std::vector<Value>{Value(std::string(nat)), Value(std::string(hoja))});
    };
    ASSERT_TRUE(fila("1", "570"));
    EXPECT_DOUBLE_EQ(b["SALDO"].AsFloat(), 700);
    EXPECT_DOUBLE_EQ(b["SALDON_1"].AsFloat(), 0);
    ASSERT_TRUE(fila("2", "129"));
    // The 1000 of the opening entry plus the year's profit, 500 - 300 = 200. It is a credit
    // balance, yet this line shows it as positive.
    EXPECT_DOUBLE_EQ(b["SALDO"].AsFloat(), 1200);
}

TEST_F(Informes, JournalLinesByDateChannelEntryAndLine) {
    ClientDataSet& d = c->DiarioCtbleCDS;
    // The provider's own statement gives every field the dataset defines.
    d.Open();
    EXPECT_TRUE(d.IsEmpty());
    d.Close();

    // Loads the journal for a list of channels, optionally without the opening entry. The "Is
    // Null" half of that condition is needed because in SQL a null compared with <> 1 is not true,
    // and every ordinary entry would be lost.
    auto diario = [&](const std::string& canales, bool sinApertura) {
        d.OpenFromPacket(leeComoConsulta(
            *srv,
            "Select Asi.fecha, Asi.Id_AsientoPredef ,Apu.* \nfrom Apunte_Contable Apu left join "
            "Asiento_Contable Asi on (Asi.Id_Empresa=Apu.Id_Empresa and Asi.Id_Canal = "
            "Apu.Id_Canal and Asi.AsientoNo = Apu.AsientoNo and Asi.Id_Ejercicio = "
            "Apu.Id_Ejercicio)\nWhere Asi.Id_Empresa   = 1 and \nAsi.Id_Ejercicio = " +
                y + " and \nAsi.Fecha >= \"1/1/" + y + "\" and \nAsi.Fecha <= \"12/31/" + y +
                "\" and \nAsi.Id_Canal in (\n" + canales + "\n) " +
                (sinApertura ? "\nand (Asi.Id_AsientoPredef <> 1 or Asi.Id_AsientoPredef Is Null)"
                             : "")));
    };
    diario("0, " + std::to_string(canal2), false);
    // All seven entries count here, the closing one included: four with two lines and three with
    // three, 8 + 9 = 17.
    EXPECT_EQ(d.RecordCount(), 17);
    d.First();
    EXPECT_EQ(d["ID_ASIENTOPREDEF"].AsInteger(), 1);
    EXPECT_EQ(texto(d, "Mes"), "1");
    // Ordered by date, channel, entry and line: the channel-two entry in March.
    ASSERT_TRUE(d.Locate("CUENTA_CONTABLE", Value(std::string("4300000000"))));
    EXPECT_EQ(d["ID_CANAL"].AsInteger(), canal2);
    // Two lines of January and two of February come first, so this is the fifth. The closing entry
    // has a 430 line as well, but it lies in December and Locate stops at the first match.
    EXPECT_EQ(d.RecNo(), 5);

    diario("0", true);
    // The 17 lines less two of the opening entry and two of the canal2 entry.
    EXPECT_EQ(d.RecordCount(), 13);
    int ultimoMes = 0;
    for (d.First(); !d.Eof(); d.Next()) {
        EXPECT_NE(d["ID_ASIENTOPREDEF"].AsInteger(), 1);
        EXPECT_EQ(texto(d, "Ano"), y);
        // The month field is text, so it is turned into a number before comparing; as text "12"
        // would sort before "2".
        const int mes = std::stoi(texto(d, "Mes"));
        EXPECT_GE(mes, ultimoMes);
        ultimoMes = mes;
    }
    d.First();
    EXPECT_TRUE(d["ID_ASIENTOPREDEF"].IsNull()); // ordinary entries stay
    // With the opening entry gone, the February entry comes first.
    EXPECT_EQ(texto(d, "Mes"), "2");
    EXPECT_EQ(texto(d, "CUENTA_CONTABLE"), "6000000000");
    EXPECT_EQ(QString::fromStdString(texto(d, "DescripcionCta")), descripcion("6000000000"));
    EXPECT_EQ(d["APUNTENO"].AsInteger(), 1);
}

// Rows of a return or forecast, as their statements will give them.
proto::DataPacket paquete(std::vector<proto::FieldDef> campos, std::vector<proto::Row> filas) {
    // Values belong to fields by position, so each row must follow the order of campos and be just
    // as long.
    proto::DataPacket p;
    p.fields = std::move(campos);
    p.rows = std::move(filas);
    return p;
}

TEST_F(Informes, ForecastRowsComeOrderedWithTheirMonthAndBankName) {
    using T = proto::FieldType;
    ClientDataSet& si = c->SIPrevComCDS;
    // The rows go in with 570 ahead of 520, so finding 520 first shows that the dataset sorts
    // them.
    si.OpenFromPacket(
        paquete({{"CTA_BANCO", T::String, 10}, {"IMPORTE", T::Float}, {"ACUMULADO", T::Float}},
                {{Value(std::string("5700000000")), Value(100.0), Value()},
                 {Value(std::string("5200000000")), Value(50.0), Value()}}));
    si.First();
    EXPECT_EQ(texto(si, "CTA_BANCO"), "5200000000");

    ClientDataSet& p = c->PrevComercialCDS;
    const int a = ano();
    const Value banco(std::string("5700000000"));
    // Given in the reverse of the expected order: the dataset must sort by due date and then by
    // key, which puts "ENT" before "SAL" on 10 March. The month is not in the packet but derived
    // from the date.
    p.OpenFromPacket(
        paquete({{"FECHA_VENCIMIENTO", T::DateTime},
                 {"CTA_BANCO", T::String, 10},
                 {"CLAVE", T::String, 3},
                 {"IMPORTE", T::Float}},
                {{Value(DateTime{a, 3, 10}), banco, Value(std::string("SAL")), Value(20.0)},
                 {Value(DateTime{a, 3, 10}), banco, Value(std::string("ENT")), Value(30.0)},
                 {Value(DateTime{a, 1, 1}), banco, Value(std::string("ENT")), Value(100.0)}}));
    std::vector<std::pair<int, std::string>> vistos;
    for (p.First(); !p.Eof(); p.Next())
        vistos.emplace_back(p["Mes"].AsInteger(), texto(p, "CLAVE"));
    EXPECT_EQ(vistos,
              (std::vector<std::pair<int, std::string>>{{1, "ENT"}, {3, "ENT"}, {3, "SAL"}}));
    EXPECT_EQ(QString::fromStdString(texto(p, "Descripcion")), descripcion("5700000000"));

    // The forecast layout names the account of each of its account lines.
    ejecuta(*srv, "INSERT INTO PREVISION_COMERCIAL (ID_EMPRESA, EPIGRAFE, DESCRIPCION, NIVEL, "
                  "HOJA) VALUES (1, 'P.1.1.1.', 'Caja', 3, '5700000000')");
    // Opened after the insert has been committed, so the provider can see the new line.
    ClientDataSet& conf = c->ConfPrevComercialCDS;
    conf.Open();
    int lineas = 0;
    for (conf.First(); !conf.Eof(); conf.Next()) {
        // Lines without an account have no name to look up.
        if (conf["HOJA"].IsNull()) continue;
        ++lineas;
        EXPECT_EQ(QString::fromStdString(texto(conf, "NombreCta")),
                  descripcion(conf["HOJA"].AsString().c_str()));
    }
    // Without this count the loop would also pass on a layout with no account line at all.
    EXPECT_EQ(lineas, 1);
    EXPECT_FALSE(descripcion("5700000000").isEmpty());
}

TEST_F(Informes, Model340RowsTotalTheInvoiceAndKeyRectifyingAndReverseCharge) {
    using T = proto::FieldType;
    std::vector<proto::FieldDef> campos;
    // The order of these four lists fixes the numeric positions used to fill the rows below: 5 is
    // ISP, 12 RECTIFICATIVA, 14 the base and 16 the tax. A field added in the middle moves all
    // those after it.
    for (const char* n :
         {"TIPO_LIBRO", "REGISTROIVANO", "ID_FACTURA", "NOMBRE", "CIF", "ISP", "OPERACION", "PAIS"})
        campos.push_back({n, T::String, 40});
    for (const char* n : {"FECHA", "FECHA_SFRA"})
        campos.push_back({n, T::DateTime});
    for (const char* n : {"ID_CANAL", "DESGLOSE", "RECTIFICATIVA", "ID_FACTURA_RECTIF"})
        campos.push_back({n, T::Integer});
    for (const char* n :
         {"BASE_IMPONIBLE", "IVA", "CUOTA_IVA", "IVA_TOTAL", "REQ", "CUOTA_REQ", "R_EQUIVALENCIA"})
        campos.push_back({n, T::Float});
    struct Caso {
        const char* isp;
        const char* operacion;
        int rectificativa;
        const char* resultado;
    };
    // Reverse charge "S" gives "I" even on a rectifying invoice; otherwise a rectifying one gives
    // "D"; failing both, the key it came with stays, as "C" does.
    const Caso casos[] = {{"S", " ", 1, "I"},
                          {"N", "", 1, "D"},
                          {"S", "", 0, "I"},
                          {"N", "C", 0, "C"},
                          {"S", "I", 1, "I"}};
    std::vector<proto::Row> filas;
    int k = 0;
    // Inside this loop c is the case and hides the fixture's c, the client module; the module can
    // be used again only after the loop.
    for (const Caso& c : casos) {
        proto::Row f(campos.size());
        f[0] = Value(std::string("E"));
        // Invoices are numbered from F-1 and their amounts grow with the number, so F-4 has a base
        // of 400 and a tax of 84.
        f[2] = Value("F-" + std::to_string(++k));
        f[5] = Value(std::string(c.isp));
        f[6] = Value(std::string(c.operacion));
        f[12] = Value(c.rectificativa);
        f[14] = Value(100.0 * k); // BASE_IMPONIBLE
        f[16] = Value(21.0 * k);  // CUOTA_IVA
        filas.push_back(f);
    }
    ClientDataSet& m = c->M340CDS;
    m.OpenFromPacket(paquete(campos, filas));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.resultado);
        // The search uses the expected key, not the one put into the packet, so finding the row
        // proves that loading has rewritten OPERACION.
        ASSERT_TRUE(m.Locate("ISP;OPERACION;RECTIFICATIVA",
                             std::vector<Value>{Value(std::string(caso.isp)),
                                                Value(std::string(caso.resultado)),
                                                Value(caso.rectificativa)}));
    }
    m.First();
    EXPECT_DOUBLE_EQ(m["Ca_TotalFactura"].AsFloat(), 121);
    // Keys set while loading must not count as edits of the user.
    EXPECT_EQ(m.ChangeCount(), 0);
    // A row edited into a rectifying invoice takes its key when posted.
    ASSERT_TRUE(m.Locate("ID_FACTURA", Value(std::string("F-4"))));
    // F-4 came in with key "C" and no reverse charge, so marking it as rectifying must turn the
    // key into "D". Its total stays 400 + 84 = 484.
    m.Edit();
    m["RECTIFICATIVA"].SetAsInteger(1);
    m.Post();
    EXPECT_EQ(texto(m, "OPERACION"), "D");
    EXPECT_DOUBLE_EQ(m["Ca_TotalFactura"].AsFloat(), 484);
}

TEST_F(Informes, Model190AmountsRoundToTheYearsCurrency) {
    using T = proto::FieldType;
    ClientDataSet& m = c->M190CDS;
    std::vector<proto::FieldDef> campos{
        {"ID_CANAL", T::Integer},     {"VALOR_IRPF", T::Float},    {"FECHA", T::DateTime},
        {"FECHA_SFRA", T::DateTime},  {"NUM_SFRA", T::String, 10}, {"NOMBRE", T::String, 40},
        {"DIRECCION", T::String, 50}, {"CIF", T::String, 15},      {"LOCALIDAD", T::String, 40},
        {"RETENCION", T::Float},      {"BASE_IRPF", T::Float}};
    // Positions follow campos above: 1 is the rate, 9 the amount withheld and 10 the base. The
    // remaining fields stay null.
    proto::Row fila(campos.size());
    fila[1] = Value(15.0);
    fila[9] = Value(150.0);
    fila[10] = Value(1000.0);
    m.OpenFromPacket(paquete(campos, {fila}));
    m.Edit();
    // 12.3449 must be rounded in a single step: going through three decimals would give 12.345 and
    // then 12.35. The 1.006 below tells rounding from cutting, which would give 1.00.
    m["RETENCION"].SetAsFloat(12.3449);
    m["BASE_IRPF"].SetAsFloat(1.006);
    m.Post();
    EXPECT_DOUBLE_EQ(m["RETENCION"].AsFloat(), 12.34);
    EXPECT_DOUBLE_EQ(m["BASE_IRPF"].AsFloat(), 1.01);
    EXPECT_EQ(m["VALOR_IRPF"].DisplayText(), "15,00");
}

// Plain functions that need neither server nor dataset, so the test does without the fixture. The
// dataset tests above expect the same keys and sides.
TEST(DatosInformes, RulesWithoutADataset) {
    // Reverse charge is tried before the rectifying mark, and the given key survives only when
    // neither applies.
    EXPECT_EQ(ClaveOperacion340("", 1, "S"), "I");
    EXPECT_EQ(ClaveOperacion340("A", 1, "N"), "D");
    EXPECT_EQ(ClaveOperacion340("A", 0, "N"), "A");
    EXPECT_EQ(LadoSaldo(0.01), "D");
    EXPECT_EQ(LadoSaldo(-0.01), "H");
    EXPECT_EQ(LadoSaldo(0), " ");
    // The leading digit decides, whatever the length: 1, 4 and 5 are balance sheet groups, 6 and 7
    // operating ones. 0, 8, 9 and an empty code belong to neither, which is why group nine is
    // missing from both monthly datasets.
    for (const char* c : {"1", "5700", "499"})
        EXPECT_TRUE(GrupoDeBalance(c) && !GrupoDeExplotacion(c)) << c;
    for (const char* c : {"6", "7000000000"})
        EXPECT_TRUE(GrupoDeExplotacion(c) && !GrupoDeBalance(c)) << c;
    for (const char* c : {"0", "8", "9000000001", ""})
        EXPECT_FALSE(GrupoDeBalance(c) || GrupoDeExplotacion(c)) << c;
}

} // namespace
} // namespace valmo::test
