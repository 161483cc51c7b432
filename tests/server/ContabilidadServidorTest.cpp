// The ledger's child module on a real Servidor: its members and providers, entry numbers
// given to clients at once, entries deleted with their lines in one save, and the year-end
// members.

#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace valmo;
using namespace valmo::test;

namespace {

// A header of the current year in channel 0, as the journal inserts it.
proto::Delta cabecera(Sesion& s, int ano, int empresa = 1) {
    // Only the metadata is requested, so no rows are read just to learn the columns. Columns not
    // set below stay null. ASIENTONO goes out as -3, and the number the entry really gets comes
    // back in the reply, where numeroDado looks for it.
    auto meta = s.c->getRecords("prAsientoCtble", {}, proto::kMetadataOnly, s.dm).packet.fields;
    proto::Delta d = makeDelta(meta);
    std::vector<Value> v(meta.size());
    v[d.fieldIndex("ID_EMPRESA")] = Value(empresa);
    v[d.fieldIndex("ID_EJERCICIO")] = Value(ano);
    v[d.fieldIndex("ID_CANAL")] = Value(0);
    v[d.fieldIndex("ASIENTONO")] = Value(-3);
    v[d.fieldIndex("FECHA")] = Value(DateTime{ano, 3, 1});
    v[d.fieldIndex("MODULO")] = Value("B");
    d.rows.push_back(insertRow(1, v));
    return d;
}

// Reads the number given to a header out of the refreshed values of the reply. It looks at the
// first refreshed row only, so it suits deltas of one row. A reply with no refreshed row throws at
// at(0), while a row without ASIENTONO gives -1, which matches none of the numbers the tests
// expect.
std::int64_t numeroDado(const proto::ApplyUpdatesReply& r) {
    for (const auto& v : r.refreshed.at(0).values)
        if (v.name == "ASIENTONO") return v.value.asInt();
    return -1;
}

// Members are called on `otra` and providers read on `s`, so the statements installed later in `s`
// start from an instance those calls have not touched. The loops stream the name being tried,
// because the failing line alone would not tell which one broke.
TEST(DMContabilidad, MembersAndProvidersAnswerAndRefuseWhatTheyMustNot) {
    TestServer srv;
    Sesion s(srv, "DMContabilidad"), otra(srv, "DMContabilidad");
    // Called without arguments (installing nothing) on an instance of its own.
    for (const char* m : {"CierraEjercicio",    "RetrocedeCierre",       "CreaConsulta",
                          "Ejecutar190",        "EjecutarPrevComercial", "EjecutarSIPrevisionCom",
                          "RenumeraAsientos",   "VerAmortizPend",        "VerCtasAnuales",
                          "VerExtracto",        "VerExtractoCta",        "VerBalanceInicial",
                          "VerBalanceSyS",      "VerExtractoCtaC",       "VerExtractoCtaL",
                          "VerSaldosMesC",      "VerSaldosMesL",         "VerAsientos",
                          "PeticionAsientos",   "VerSaldoCuenta",        "VerBalanceSySCC",
                          "VerBalanceSySMes",   "EjecutarM340",          "ReservaAsientos",
                          "NumeracionPendiente"})
        EXPECT_NE(fallo([&] { otra.llama(m); }).first, proto::kErrUnknownMember) << m;
    // These open without any member having been called first, so each must already have a
    // statement that runs. Code 0 is what fallo gives when nothing failed.
    for (const char* p : {"prApuntePredefinido",
                          "prAsientoPredefinido",
                          "prCashFlow",
                          "prAmortizacion",
                          "prConcepAmortizacion",
                          "prAmortizacionPend",
                          "prConciliacionB",
                          "prConciliacion_C",
                          "prConciliacion_L",
                          "prCSaldosMensuales",
                          "prLSaldosMensuales",
                          "prCExtratoCta",
                          "prLExtractoCta",
                          "prCalculaSaldos",
                          "prConfPrevisionComercial",
                          "prDiarioCtble",
                          "prAsientoCtble",
                          "prApunteCtble",
                          "prExtractoCtaC",
                          "prExtractoCtaL",
                          "prSaldosMensualesC",
                          "prSaldosMensualesL",
                          "prSaldos"})
        EXPECT_EQ(fallo([&] { s.lee(p); }).first, 0) << p;
    // Only the name is checked here. Reading one of these before its member has installed a
    // statement may still fail, so the test accepts any result except an unknown provider.
    for (const char* p : {"prPrevisionCarteraComercial", "prSiPrevCom", "prM190", "prM340",
                          "prBalances", "prBalanceInicial", "prBalanceSyS", "prBalanceSySCC",
                          "prBalanceSySMes", "prAsientos", "prApuntes"})
        EXPECT_NE(fallo([&] { s.lee(p); }).first, proto::kErrUnknownProvider) << p;

    // The layouts of the company.
    EXPECT_GT(s.lee("prCashFlow").packet.rows.size(), 0u);
    // A first read of an untouched database must already bring rows, so the test inserts none of
    // its own.
    EXPECT_GT(s.lee("prConfPrevisionComercial").packet.rows.size(), 0u);

    // Installed statements come by name: text is refused.
    EXPECT_NE(fallo([&] { s.llama("VerExtractoCtaC", {"DELETE FROM ASIENTO_CONTABLE"}); }).first,
              0);
    // The first argument names the statement and the rest come in pairs of parameter name and
    // value. The column index then proves that prExtractoCtaC answers with the installed
    // statement: TOTAL_GENERALD has to be its fourth column, index 3 counted from zero.
    const int ano = anoActual(srv);
    s.llama("VerExtractoCtaC", {"Extracto", "EJERCICIO", ano, "CUENTA_INICIAL", "4", "CUENTA_FINAL",
                                "7", "FECHA_INICIAL", DateTime{ano, 1, 1}, "FECHA_FINAL",
                                DateTime{ano, 12, 31}, "CANALES", "0", "CENTROS", "0"});
    EXPECT_EQ(s.lee("prExtractoCtaC").packet.fieldIndex("TOTAL_GENERALD"), 3);
    // With no arguments this call still has to leave prConciliacionB with a SALDOD column. Only
    // the presence of the column is checked, so its position may change freely.
    s.llama("VerExtractoCta");
    EXPECT_GE(s.lee("prConciliacionB").packet.fieldIndex("SALDOD"), 0);

    // Rows of another company, read-only providers.
    EXPECT_NE(fallo([&] { s.aplica("prAsientoCtble", cabecera(s, ano, 2)); }).first, 0);
    // The header for company 2 has to be refused before anything is written. The count is taken
    // over the whole table, so a row stored under any company would show.
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 0);
    // The refusal of a read-only provider arrives as an error raised by the call, not as an
    // errorCount in the reply, which is why fallo wraps it.
    proto::Delta saldos = makeDelta(s.lee("prSaldos").packet.fields);
    saldos.rows.push_back(insertRow(1, {Value(1.0), Value(2.0)}));
    EXPECT_NE(fallo([&] { s.aplica("prSaldos", saldos); }).first, 0);
}

// Both sessions insert into the same company, year and channel, so they draw on one counter.
// Taking turns a, b, a must give 1, 2, 3: a session that kept its own count would give 1 twice.
TEST(DMContabilidad, ClientsGetRisingNumbersAndAnEntryGoesWithItsLinesInOneSave) {
    TestServer srv;
    Sesion a(srv, "DMContabilidad"), b(srv, "DMContabilidad");
    const int ano = anoActual(srv);
    EXPECT_EQ(numeroDado(a.aplica("prAsientoCtble", cabecera(a, ano))), 1);
    EXPECT_EQ(numeroDado(b.aplica("prAsientoCtble", cabecera(b, ano))), 2);
    EXPECT_EQ(numeroDado(a.aplica("prAsientoCtble", cabecera(a, ano))), 3);

    // This installs the statement that selects the entries of the year and channel 0, and the
    // reads of prAsientoCtble and prApunteCtble below depend on it. The metadata for the lines is
    // taken after it, so that the delta has the columns of the installed statement.
    a.llama("VerAsientos", {"Asientos", "EJERCICIO", ano, "CANAL", 0});
    auto meta = a.lee("prApunteCtble").packet.fields;
    proto::Delta lineas = makeDelta(meta);
    for (int n : {1, 2}) {
        std::vector<Value> v(meta.size());
        v[lineas.fieldIndex("ID_EMPRESA")] = Value(1);
        v[lineas.fieldIndex("ID_EJERCICIO")] = Value(ano);
        v[lineas.fieldIndex("ID_CANAL")] = Value(0);
        v[lineas.fieldIndex("ASIENTONO")] = Value(1);
        v[lineas.fieldIndex("APUNTENO")] = Value(n);
        v[lineas.fieldIndex("CUENTA_CONTABLE")] = Value(n == 1 ? "5700000000" : "4300000000");
        v[lineas.fieldIndex(n == 1 ? "SALDO_DEBE" : "SALDO_HABER")] = Value(50.0);
        v[lineas.fieldIndex("MODULO")] = Value("B");
        lineas.rows.push_back(insertRow(n, v));
    }
    // This stops the test on failure, because the deletes below are built from both stored lines.
    ASSERT_EQ(a.aplica("prApunteCtble", lineas).errorCount, 0);

    // The journal deletes the header and then its lines, in one save.
    auto cabeceras = a.lee("prAsientoCtble").packet;
    // The lines are read back after being stored, since a delete row carries the values of the row
    // as the server sent it, including any the database filled in.
    auto apuntes = a.lee("prApunteCtble").packet;
    ASSERT_EQ(apuntes.rows.size(), 2u);
    // The first header read is taken to be entry 1, the one that has the lines. If the order of
    // the installed statement changed, this would delete another header and the test would no
    // longer cover an entry with its lines.
    proto::Delta borraCabecera = makeDelta(cabeceras.fields);
    borraCabecera.rows.push_back(deleteRow(1, cabeceras.rows.at(0)));
    proto::Delta borraLineas = makeDelta(apuntes.fields);
    borraLineas.rows.push_back(deleteRow(1, apuntes.rows.at(0)));
    borraLineas.rows.push_back(deleteRow(2, apuntes.rows.at(1)));
    // From here until AplicarCambios the two deltas belong to one transaction. Header first and
    // lines second is the order under test, so swapping them would lose the case.
    a.c->call("ComienzaTransaccion");
    EXPECT_EQ(a.aplica("prAsientoCtble", borraCabecera).errorCount, 0);
    // The reply is kept so that a failure can print the server's own message. The guard is needed
    // because errors is empty when all goes well.
    auto r = a.aplica("prApunteCtble", borraLineas);
    EXPECT_EQ(r.errorCount, 0) << (r.errors.empty() ? "" : r.errors[0].message);
    a.c->call("AplicarCambios");
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM APUNTE_CONTABLE").asInt(), 0);
    // Three headers less the deleted one leaves entries 2 and 3. Number 1 is then free in the
    // table, yet the next header must get 4.
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 2);
    // A new entry never takes a number given before.
    EXPECT_EQ(numeroDado(b.aplica("prAsientoCtble", cabecera(b, ano))), 4);
}

// Every member here takes the year first and the company second. The data is one entry with two
// balanced lines, written straight to the database so that the test depends on no other provider.
TEST(DMContabilidad, YearEndMembersRunTheProceduresForTheSessionsCompanyOnly) {
    TestServer srv;
    Sesion s(srv, "DMContabilidad");
    const int ano = anoActual(srv);
    // The header is sent with -3 and, being the first of its channel, is stored as entry 1. That
    // is why the two inserts of lines below can name ASIENTONO 1 outright.
    ejecuta(srv,
            "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, FECHA, "
            "ID_ASIENTOPREDEF) VALUES (1, ?, 0, -3, ?, NULL)",
            {ano, DateTime{ano, 2, 1}});
    // Account 6000000000 takes 80 in debit and 5700000000 the same 80 in credit, so both accounts
    // have a balance for the close to work on.
    ejecuta(srv,
            "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO) VALUES (1, ?, 0, 1, "
            "1, '6000000000', 80, 0, 0)",
            {ano});
    ejecuta(srv,
            "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, ID_CENTRO) VALUES (1, ?, 0, 1, "
            "2, '5700000000', 0, 80, 0)",
            {ano});
    // Each call asks the database again, so the same lambda shows the state before and after every
    // step: N for an open year, S for a closed one.
    auto cerrado = [&] {
        return valor(srv, "SELECT CERRADO FROM EJERCICIO WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = ?",
                     {ano})
            .asString();
    };
    auto asientos = [&] { return valor(srv, "SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(); };

    // Another company, or a year that is not a number: refused, nothing runs.
    EXPECT_NE(fallo([&] {
                  // The session belongs to company 1. The text of the message is checked, not just
                  // that the call failed, so that an error from the procedure itself could not
                  // pass for the refusal of the company.
                  s.llama("CierraEjercicio", {ano, 2});
              }).second.find("no es la de"),
              std::string::npos);
    EXPECT_NE(fallo([&] { s.llama("CierraEjercicio", {"1; DROP", 1}); }).first, 0);
    // The flag is still N after both refusals, which shows that neither call reached the close.
    EXPECT_EQ(cerrado(), "N");

    // Inside a save the close is undone with it.
    s.c->call("ComienzaTransaccion");
    // The close runs inside the save opened just above, so it must not commit by itself. After
    // DeshacerCambios both the flag and the entries it added have to be gone, leaving the single
    // entry inserted at the start.
    s.llama("CierraEjercicio", {ano, 1});
    s.c->call("DeshacerCambios");
    EXPECT_EQ(cerrado(), "N");
    EXPECT_EQ(asientos(), 1);

    // Outside a save it commits on its own.
    s.llama("CierraEjercicio", {ano, 1});
    // A close that commits adds two entries, so the count goes from 1 to 3, and the flag changes
    // with them.
    EXPECT_EQ(cerrado(), "S");
    EXPECT_EQ(asientos(), 3);
    // Code and text are compared together: the sentence written for the user must reach the client
    // exactly, with no database wrapping around it.
    EXPECT_EQ(fallo([&] {
                  s.llama("CierraEjercicio", {ano, 1});
              }),
              std::make_pair(std::int32_t(proto::kErrFailed),
                             std::string("El Ejercicio está ya cerrado.")));
    s.llama("RenumeraAsientos", {ano, 1});
    // The inner query sorts by entry number because LIST has no order of its own. Ids that come
    // out as 1,2,3 show that renumbering kept the entries in sequence.
    EXPECT_EQ(valor(srv, "SELECT LIST(ID_ASIENTO) FROM (SELECT ID_ASIENTO FROM ASIENTO_CONTABLE "
                         "ORDER BY ASIENTONO)")
                  .asString(),
              "1,2,3");
    // Undoing the close removes the two entries it had added, so the count falls from 3 back to 1.
    // A second attempt finds the year open and has to fail with its own message.
    s.llama("RetrocedeCierre", {ano, 1});
    EXPECT_EQ(cerrado(), "N");
    EXPECT_EQ(asientos(), 1);
    EXPECT_EQ(fallo([&] {
                  s.llama("RetrocedeCierre", {ano, 1});
              }),
              std::make_pair(std::int32_t(proto::kErrFailed),
                             std::string("El Ejercicio no está cerrado.")));
}

// ReservaAsientos takes year, company, channel and quantity, and returns the first number of the
// block. On an empty ledger `ultimo` is 2: reserving three gives 3 to 5, reserving one more gives
// 6, and the next entry inserted gets 7, which is ultimo + 5.
TEST(DMContabilidad, EntryNumbersAreReservedInsideASaveAfterTheChannelsLast) {
    TestServer srv;
    Sesion s(srv, "DMContabilidad");
    const int ano = anoActual(srv);
    // Inserts a header on a connection apart from the session and commits it at once, returning
    // the number that replaced -3. It is called only while the session has no save open, so the
    // two transactions never compete for the counter.
    auto nuevo = [&] {
        db::Transaction tr(srv.database());
        const Value n = db::queryValue(
            tr,
            "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "FECHA, MODULO, ACTIVO, SALDO) VALUES (1, ?, 0, -3, CURRENT_TIMESTAMP, 'B', 'S', 0) "
            "RETURNING ASIENTONO",
            {Value(ano)});
        tr.commit();
        return n.asInt();
    };
    // Two entries are made first so that the reservations have to continue from a number already
    // reached and not start at 1.
    nuevo();
    const auto ultimo = nuevo();
    // Outside a save the numbers would be held by nothing: refused.
    EXPECT_NE(fallo([&] { s.llama("ReservaAsientos", {ano, 1, 0, 3}); }).first, 0);
    s.c->call("ComienzaTransaccion");
    // Both reservations in channel 0 happen in the same save, so the second has to see the first
    // although nothing is committed yet: after a block of three starting at ultimo + 1, the next
    // free number is ultimo + 4.
    EXPECT_EQ(s.llama("ReservaAsientos", {ano, 1, 0, 3}).asInt(), ultimo + 1);
    EXPECT_EQ(s.llama("ReservaAsientos", {ano, 1, 7, 2}).asInt(), 1); // a channel's first
    EXPECT_EQ(s.llama("ReservaAsientos", {ano, 1, 0, 1}).asInt(), ultimo + 4);
    // The two refusals happen inside the open save on purpose. They must neither end it nor use up
    // numbers, or the commit and the ultimo + 5 checked below would fail.
    EXPECT_NE(fallo([&] {
                  s.llama("ReservaAsientos", {ano, 2, 0, 1});
              }).second.find("no es la de"),
              std::string::npos);
    EXPECT_EQ(fallo([&] {
                  s.llama("ReservaAsientos", {ano, 1, 0, 0});
              }).second,
              "La cantidad de asientos a numerar ha de ser mayor que cero.");
    s.c->call("AplicarCambios");
    // The counter goes on after what was reserved.
    EXPECT_EQ(nuevo(), ultimo + 5);
    // A save undone gives its numbers back.
    s.c->call("ComienzaTransaccion");
    // After the commit and one more entry the last number is ultimo + 5, so this block of ten
    // starts at ultimo + 6. Once the save is undone, that same number goes to the next entry
    // instead of ultimo + 16.
    EXPECT_EQ(s.llama("ReservaAsientos", {ano, 1, 0, 10}).asInt(), ultimo + 6);
    s.c->call("DeshacerCambios");
    EXPECT_EQ(nuevo(), ultimo + 6);
}

// ---------------------------------------------------------------- portfolio

// The first row of a provider's packet as a delta row changing `campo` to `valor`.
proto::Delta cambia(const proto::DataPacket& p, std::size_t fila, const std::string& campo,
                    Value valor) {
    // Builds a change of one column in the row picked by `fila`. A column left without a value in
    // `nuevos` counts as unchanged, which is different from one set to null. The row as read goes
    // along as the old values, and `campo` must be a column of the packet because its index is
    // used directly.
    proto::Delta d = makeDelta(p.fields);
    std::vector<std::optional<Value>> nuevos(p.fields.size());
    nuevos[std::size_t(d.fieldIndex(campo))] = std::move(valor);
    d.rows.push_back(modifyRow(1, p.rows.at(fila), nuevos));
    return d;
}

// Names are checked first and the behaviour of prEmisionLibre afterwards. As in the ledger's test,
// members are called on a separate instance so that they leave nothing installed in the one that
// reads the providers.
TEST(DMCartera, MembersAndProvidersOfThePortfolio) {
    TestServer srv;
    Sesion s(srv, "DMCartera"), otra(srv, "DMCartera");
    for (const char* m :
         {"CreaHistoricoFPago", "ConsultaApunte", "EjecutaReciboNo", "EliminaAsiento",
          "VerAsiento",         "VerCarteraACR",  "VerCarteraCLI",   "VerCarteraDEU",
          "VerCarteraPRO",      "VerFacturaACR",  "VerFacturaCLI",   "VerFacturaDEU",
          "VerFacturaPRO",      "VerIVASopDif",   "VerIVARepDif",    "VerTotalLineas",
          "VerPrevCobros",      "VerPrevPagos",   "VerPrevTotal",    "VerConceptosCli"})
        EXPECT_NE(fallo([&] { otra.llama(m); }).first, proto::kErrUnknownMember) << m;
    for (const char* p : {"prCarteraCliente", "prCarteraDeu", "prCarteraPro", "prCarteraAcre",
                          "prEEfectosCli", "prEEfectosDeu", "prEEfectosPro", "prEEfectosAcr",
                          "prEmisionLibre", "prIVASoportadoDiferido", "prIVARepercutidoDiferido",
                          "prPrevisionCobros", "prPrevisionTotal", "prHistoricoFPago", "prReciboNo",
                          "prAsCtbleCar", "prApCtbleCar", "prAsiento", "prApuntes"})
        EXPECT_EQ(fallo([&] { s.lee(p); }).first, 0) << p;
    // Over tables that invoicing and development bring.
    for (const char* p :
         {"prFacturaCli", "prFacturaDeu", "prFacturaPro", "prFacturaAcr", "prTotalLineas",
          "prPrevisionPagos", "prConceptosCli", "prFraPromocion", "prFraContratos"})
        EXPECT_NE(fallo([&] { s.lee(p); }).first, proto::kErrUnknownProvider) << p;

    // Issue lines are only added; the database makes each into a bill and keeps none.
    const int ano = anoActual(srv);
    // The issue line below names client 1, so that client has to exist before the line is applied.
    // The last step uses client 99, which is never inserted, to get the opposite result.
    ejecuta(srv, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE) VALUES "
                 "(1, 1, 'ANA', '4300000001')");
    auto libre = s.lee("prEmisionLibre").packet;
    proto::Delta alta = makeDelta(libre.fields);
    std::vector<Value> v(libre.fields.size());
    v[alta.fieldIndex("ID_EMPRESA")] = Value(1);
    v[alta.fieldIndex("ID_EJERCICIO")] = Value(ano);
    v[alta.fieldIndex("ID_CANAL")] = Value(0);
    v[alta.fieldIndex("ID_CLIENTE")] = Value(1);
    v[alta.fieldIndex("FECHA")] = Value(DateTime{ano, 3, 1});
    v[alta.fieldIndex("FECHA_VENCIMIENTO")] = Value(DateTime{ano, 4, 1});
    v[alta.fieldIndex("ID_TIPOPAGO")] = Value(4);
    v[alta.fieldIndex("CUENTA_CONTABLE")] = Value("4310000000");
    v[alta.fieldIndex("IMPORTE")] = Value(10.0);
    alta.rows.push_back(insertRow(1, v));
    EXPECT_EQ(s.aplica("prEmisionLibre", alta).errorCount, 0);
    // The line was accepted, yet reading the provider finds nothing. The result has to be looked
    // for in CARTERA_CLIENTE, where one active bill with its ASIENTO_EMITIDO filled in must be
    // present.
    EXPECT_TRUE(s.lee("prEmisionLibre").packet.rows.empty());
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ACTIVO = 'S' AND "
                         "ASIENTO_EMITIDO IS NOT NULL")
                  .asInt(),
              1);
    // The delete reuses the values just inserted, so the row is complete. It must be counted as an
    // error, since this provider only accepts inserts.
    proto::Delta baja = makeDelta(libre.fields);
    baja.rows.push_back(deleteRow(1, v));
    EXPECT_NE(s.aplica("prEmisionLibre", baja).errorCount, 0);
    // A line the database cannot make into a bill is refused whole.
    v[alta.fieldIndex("ID_CLIENTE")] = Value(99);
    // Same line with only the client changed, replacing the row in the earlier delta. The count of
    // bills stays at 1, so nothing half made is left behind.
    alta.rows.at(0) = insertRow(1, v);
    EXPECT_NE(s.aplica("prEmisionLibre", alta).errorCount, 0);
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt(), 1);
}

TEST(DMCartera, IdenticalBillsStayApartAndAChangeReachingTwoIsRefused) {
    TestServer srv;
    Sesion s(srv, "DMCartera");
    // The two bills are equal in every value given here. Only what the database adds by itself can
    // tell them apart.
    for (int i = 0; i < 2; ++i)
        ejecuta(srv, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_CLIENTE, ESTADO, IMPORTE, "
                     "FECHA_VENCIMIENTO) VALUES (1, 1, 'Emitido', 100, '5/1/2025')");
    // Every column, the database's own number among them: one bill changes.
    auto todas = s.lee("prCarteraCliente").packet;
    ASSERT_EQ(todas.rows.size(), 2u);
    // The old values of row 0 include the database's own number, so the update finds exactly one
    // bill. Matching only the values inserted above would reach both.
    EXPECT_EQ(s.aplica("prCarteraCliente", cambia(todas, 0, "ESTADO", Value("Cobrado"))).errorCount,
              0);
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ESTADO = 'Cobrado'").asInt(),
              1);
    // A statement without it (ModuloHijoTest): refused, nothing changes.
}

// Covers what prAsCtbleCar lets in, then how VerAsiento fixes the entry shown by prAsiento and
// prApuntes, and last the deletion of that entry. The steps build on each other: the header
// accepted near the start is the one viewed and deleted later.
TEST(DMCartera, PortfolioEntriesOnlyAndOneEntryLoadedByItsFourNumbers) {
    TestServer srv;
    Sesion s(srv, "DMCartera");
    const int ano = anoActual(srv);
    auto cabeceras = s.lee("prAsCtbleCar", {{"ID_EJERCICIO", Value(ano)}}).packet;
    // Makes a header that differs only in its module, so that the opposite results for B and C can
    // come from nothing else. It reads the fields of `cabeceras` when called, through the
    // reference it captures.
    auto nueva = [&](const char* modulo) {
        proto::Delta d = makeDelta(cabeceras.fields);
        std::vector<Value> v(cabeceras.fields.size());
        v[d.fieldIndex("ID_EMPRESA")] = Value(1);
        v[d.fieldIndex("ID_EJERCICIO")] = Value(ano);
        v[d.fieldIndex("ID_CANAL")] = Value(0);
        v[d.fieldIndex("ASIENTONO")] = Value(-3);
        v[d.fieldIndex("FECHA")] = Value(DateTime{ano, 4, 1});
        v[d.fieldIndex("MODULO")] = Value(modulo);
        d.rows.push_back(insertRow(1, v));
        return d;
    };
    EXPECT_NE(s.aplica("prAsCtbleCar", nueva("B")).errorCount, 0);
    ASSERT_EQ(s.aplica("prAsCtbleCar", nueva("C")).errorCount, 0);
    cabeceras = s.lee("prAsCtbleCar", {{"ID_EJERCICIO", Value(ano)}}).packet;
    ASSERT_EQ(cabeceras.rows.size(), 1u);
    // The module is guarded on changes as well as on inserts: an accepted C entry cannot be turned
    // into a B one afterwards.
    EXPECT_NE(s.aplica("prAsCtbleCar", cambia(cabeceras, 0, "MODULO", Value("B"))).errorCount, 0);
    // The line is written for entry 1, so the header accepted above must have received that
    // number. The refused B header came earlier and must not have used it up.
    ejecuta(srv,
            "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, MODULO) VALUES (1, ?, 0, 1, 1, '4300000000', "
            "5, 'C')",
            {ano});

    // VerAsiento binds its four numbers; what the client sends does not move it.
    s.llama("VerAsiento", {1, ano, 0, 1});
    // The client asks for entry 2, but the single row comes from the entry 1 bound by VerAsiento.
    // Had the parameter been obeyed, the packet would be empty.
    EXPECT_EQ(s.lee("prAsiento", {{"ASIENTONO", Value(2)}}).packet.rows.size(), 1u);
    EXPECT_EQ(s.lee("prApuntes").packet.rows.size(), 1u);
    // A bad argument fails the call and leaves both empty.
    EXPECT_NE(fallo([&] { s.llama("VerAsiento", {1, ano, 0, "1 OR 1=1"}); }).first, 0);
    // Entry 1 was showing until the failed call. Empty packets prove that its rows are not left on
    // view as if they answered the new request.
    EXPECT_EQ(s.lee("prAsiento").packet.rows.size(), 0u);
    EXPECT_EQ(s.lee("prApuntes").packet.rows.size(), 0u);
    EXPECT_NE(fallo([&] { s.llama("VerAsiento", {2, ano, 0, 1}); }).first, 0);

    // Here the channel comes before the year, the reverse of VerAsiento: company, channel, year,
    // number. Entry 2 does not exist, and deleting it has to fail instead of passing quietly.
    EXPECT_NE(fallo([&] { s.llama("EliminaAsiento", {1, 0, ano, 2}); }).first, 0);
    // One call removes the header and its line, so both tables end up empty.
    s.llama("EliminaAsiento", {1, 0, ano, 1});
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM APUNTE_CONTABLE").asInt(), 0);
    EXPECT_EQ(valor(srv, "SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 0);
}

} // namespace
