// The invoicing, development and budget child modules on a real Servidor: their members
// and providers, invoice numbers given to clients at once with the invoice's entry, the
// statements other modules install over the VAT books and model 347, and what they select.

#include "tests/server/ComoConsulta.h"
#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace valmo;
using namespace valmo::test;

namespace {

// Builds the parameter list for providers that select by year.
std::vector<proto::NamedValue> delAno(int ano) {
    return {{"ID_EJERCICIO", Value(ano)}};
}

// A new client invoice as the store inserts it: number -3 in channel 0.
proto::Delta factura(Sesion& s, int ano) {
    // Only the field descriptions are fetched, so the row below is laid out in the provider's own
    // column order without reading any invoices.
    auto meta =
        s.c->getRecords("prFraCliente", delAno(ano), proto::kMetadataOnly, s.dm).packet.fields;
    proto::Delta d = makeDelta(meta);
    // Each value starts as null, and what is not set below is sent as null. The entry number is
    // among these, and the insert has to fill it in and return it.
    std::vector<Value> v(meta.size());
    v[d.fieldIndex("ID_EMPRESA")] = Value(1);
    v[d.fieldIndex("ID_EJERCICIO")] = Value(ano);
    v[d.fieldIndex("ID_CANAL")] = Value(0);
    // The negative number is a placeholder that the insert replaces: callers check that the
    // refreshed ID_FACTURA is at least 1.
    v[d.fieldIndex("ID_FACTURA")] = Value(-3);
    v[d.fieldIndex("FECHA")] = Value(DateTime{ano, 3, 1});
    v[d.fieldIndex("ID_CLIENTE")] = Value(1);
    v[d.fieldIndex("ID_TIPOPAGO")] = Value(2);
    v[d.fieldIndex("ACTIVO")] = Value("S");
    d.rows.push_back(insertRow(1, v));
    return d;
}

// Looks up one column among the values the server sent back for the first row of the delta. A
// column that was not refreshed comes out as a null Value, while a reply with no refreshed row
// makes at() throw.
Value refrescado(const proto::ApplyUpdatesReply& r, const char* campo) {
    for (const auto& v : r.refreshed.at(0).values)
        if (v.name == campo) return v.value;
    return Value();
}

TEST(DMFacturacion, MembersAndProvidersAnswerAndInstallOnlyOneSelect) {
    TestServer srv;
    Sesion s(srv, "DMFacturacion");
    const int ano = anoActual(srv);
    // These providers answer with no statement installed beforehand; the year is the only
    // parameter they are given.
    for (const char* p :
         {"prFraCliente", "prFraDeudor", "prFraPro", "prFraAcre", "prConceptosFraCli",
          "prConceptosFraDeudor", "prConceptosFraPro", "prConceptosFraAcre", "prIVA_FRACLI",
          "prIVA_FRADEU", "prIVA_FRAPRO", "prIVA_FRAACR", "prFPagoCli", "prFPagoDeu", "prFPagoPro",
          "prFPagoAcr", "prAsCtbleFact", "prApCtbleFact", "prArrendamientos"})
        EXPECT_EQ(fallo([&] { s.lee(p, delAno(ano)); }).first, 0) << p;
    for (const char* p : {"prFraFincas", "prFraContratos", "prFraPortal"})
        EXPECT_EQ(fallo([&] { s.lee(p, {{"ID_PROMOCION", Value(1)}}); }).first, 0) << p;
    EXPECT_EQ(fallo([&] { s.lee("prFraPromocion"); }).first, 0);
    // Nothing has been installed for these, so the read may fail. What matters is that the
    // provider exists, hence any outcome but the unknown-provider code is accepted.
    for (const char* p : {"prFraCliDiferido", "prFraProDiferido", "prFraRECC", "prFPagoDiferido",
                          "prIVASoportado", "prIvaRepercutido", "prM347", "prM347Inmuebles"})
        EXPECT_NE(fallo([&] { s.lee(p); }).first, proto::kErrUnknownProvider) << p;

    // Installed statements come by name: text is refused.
    for (const char* m : {"ConsultaFraCli", "ConsultaFraPro", "EjecutarIVASoportado",
                          "EjecutarIVARepercutido", "VerFPagoDiferido", "ConsultaFraRECC"})
        EXPECT_NE(fallo([&] { s.llama(m, {"DELETE FROM FACTURA_CLIENTE"}); }).first, 0) << m;
    // Here the first text is a harmless SELECT and the second an UPDATE; the call as a whole has
    // to fail.
    EXPECT_NE(fallo([&] {
                  s.llama("EjecutarM347",
                          {"SELECT 1 AS UNO FROM RDB$DATABASE", "UPDATE CLIENTE SET NOMBRE = 'X'"});
              }).first,
              0);
    // The books' procedures are granted to the user statements run as.
    const std::string y = std::to_string(ano);
    // Looking for a column instead of counting rows lets the check hold on an empty book, and it
    // still requires that the procedure can be executed and has that output column.
    EXPECT_GE(leeComoConsulta(srv, "SELECT * FROM IVA_SOPORTADO(1, " + y + ", '1/1/" + y +
                                       "', '12/31/" + y + "')")
                  .fieldIndex("RETENCION"),
              0);
    // Null dates must be accepted as well as a real range.
    EXPECT_GE(leeComoConsulta(srv, "SELECT * FROM IVA_REPERCUTIDO(1, " + y + ", NULL, NULL)")
                  .fieldIndex("CUOTA_REQ"),
              0);
    EXPECT_GE(leeComoConsulta(srv, "SELECT * FROM M347_0(1, " + y + ")")
                  .fieldIndex("IMPORTE_TRANSMISIONES"),
              0);
    EXPECT_GE(
        leeComoConsulta(srv, "SELECT * FROM M347_INMUEBLES(1, " + y + ")").fieldIndex("ID_FINCA"),
        0);
}

// Eight threads with 50 inserts each make 400 invoices competing for the numbers of a single
// channel, and each must come back with its number and its accounting entry already set.
TEST(DMFacturacion, NewInvoicesGetNumberRegisterAndEntryAtOnce) {
    TestServer srv;
    const int ano = anoActual(srv);
    // Eight sessions insert 50 invoices each into one channel at once.
    std::vector<std::thread> hilos;
    // The vector has its full size before the threads start and each thread writes only its own
    // slot, so no lock is needed. Failures are kept as text and asserted in the main thread after
    // the joins.
    std::vector<std::string> errores(8);
    for (int h = 0; h < 8; ++h)
        hilos.emplace_back([&, h] {
            // An exception leaving a thread function would end the whole test program, so it is
            // turned into this thread's error text.
            try {
                // Each thread opens its own session, which makes the inserts truly concurrent on
                // the server.
                Sesion s(srv, "DMFacturacion");
                for (int i = 0; i < 50; ++i) {
                    auto r = s.aplica("prFraCliente", factura(s, ano));
                    if (r.errorCount) errores[h] = r.errors.at(0).message;
                    if (refrescado(r, "ID_FACTURA").asInt() < 1) errores[h] = "sin número";
                    if (refrescado(r, "ASIENTONO").isNull()) errores[h] = "sin asiento";
                }
            } catch (const std::exception& e) {
                errores[h] = e.what();
            }
        });
    // The error slots may be read only once all the threads have finished.
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
    // 400 different numbers with a maximum of 400, none below 1 as checked on each insert, can
    // only be 1 to 400 without gaps or repeats. The count alone would miss a gap.
    EXPECT_EQ(valor(srv, "SELECT COUNT(DISTINCT ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(valor(srv, "SELECT MAX(ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 400);
    // The VAT register number is text padded with zeros to five places, which is why MAX finds the
    // highest one: unpadded, \"99\" would sort after \"400\".
    EXPECT_EQ(valor(srv, "SELECT COUNT(DISTINCT REGISTROIVANO) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(valor(srv, "SELECT MAX(REGISTROIVANO) FROM FACTURA_CLIENTE").asString(), "00400");
    // The entry the database made is there when the store re-reads the entry headers.
    Sesion s(srv, "DMFacturacion");
    auto as = s.lee("prAsCtbleFact", delAno(ano)).packet;
    // One header per invoice: no entry was shared between invoices or made twice.
    EXPECT_EQ(as.rows.size(), 400u);

    // A refusal of the database reaches the client as its text.
    auto meta = s.lee("prFraCliente", delAno(ano)).packet;
    proto::Delta borra = makeDelta(meta.fields);
    // The delta carries the whole row as read. The refusal expected is the one for an invoice that
    // is not the last, so this relies on the provider not returning number 400 first.
    borra.rows.push_back(deleteRow(1, meta.rows.at(0)));
    auto r = s.aplica("prFraCliente", borra);
    // ASSERT stops the test here, because the next check reads the first error.
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_NE(r.errors.at(0).message.find("Al no ser la última factura"), std::string::npos)
        << r.errors.at(0).message;
}

// Client invoices of one party each (key B): the model 347 keeps a party whose yearly
// amount reaches the threshold either way, lists transfers of units apart, and reads the
// ticked channels only; the VAT books select by date, channel, centre and party kind.
TEST(DMFacturacion, Model347AndVATBooksSelectWhatTheWindowAsks) {
    TestServer srv;
    const int ano = anoActual(srv);
    const std::string y = std::to_string(ano);
    // One invoice below goes to channel 1, so the channel is made sure of first; MATCHING updates
    // it if it is already there.
    ejecuta(srv, "UPDATE OR INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 1, "
                 "'Uno') MATCHING (ID_EMPRESA, ID_CANAL)");
    struct Factura {
        int cliente, canal;
        double base;
        bool transmision;
    };
    // Clients 801 to 803 sit at the limit of 3005.06: exactly on it with a negative amount, one
    // cent under it, and exactly on it. Client 804 is alone in channel 1, and client 805 has an
    // ordinary invoice and a transfer of the same amount.
    const Factura facturas[] = {{801, 0, -3005.06, false}, {802, 0, 3005.05, false},
                                {803, 0, 3005.06, false},  {804, 1, 9000, false},
                                {805, 0, 4000, false},     {805, 0, 4000, true}};
    // The counter is raised before use, so the invoices are numbered 801 to 806 and client 805
    // owns both 805 and 806.
    int numero = 800;
    for (const Factura& f : facturas) {
        const std::string c = std::to_string(f.cliente), n = std::to_string(++numero);
        // Client 805 comes up twice in the list, and a plain INSERT would fail the second time.
        ejecuta(srv, "UPDATE OR INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, "
                     "CUENTA_CONTABLE, IVA) VALUES (1, " +
                         c + ", 'Cliente " + c + "', 'B00000" + c + "', '4300000" + c +
                         "', 'S') MATCHING (ID_EMPRESA, ID_CLIENTE)");
        // The invoice, its VAT line and its concept line share this key text, for example \"1,
        // year, 0, 801\", so the three rows stay tied together.
        const std::string clave = "1, " + y + ", " + std::to_string(f.canal) + ", " + n;
        ejecuta(srv, "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                     "ID_FACTURA, FECHA, ID_CLIENTE, BASE_IMPONIBLE, CUOTA_IVA, ID_PROMOCION) "
                     "VALUES (" +
                         clave + ", '3/1/" + y + "', " + c + ", " + std::to_string(f.base) +
                         ", 0, " + (f.transmision ? "1" : "NULL") + ")");
        ejecuta(srv, "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                     "ID_IVA, BASE_IMPONIBLE) VALUES (" +
                         clave + ", 1, " + std::to_string(f.base) + ")");
        // A transfer differs from an ordinary invoice by its development on the header and by this
        // concept line naming a unit; its 4000 repeats the invoice's base.
        if (f.transmision)
            ejecuta(srv, "INSERT INTO CONCEPTOS_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ID_FACTURA, APUNTENO, BASE_IMPONIBLE, ID_PROMOCION, ID_FINCA) VALUES (" +
                             clave + ", 1, 4000, 1, 1)");
    }
    Sesion s(srv, "DMFacturacion");

    // Model 347 at the euro threshold: each party's NIF with its amount and transfers.
    auto m347 = [&](const char* canales) {
        // The call installs the statement that prM347 then runs, so it has to come before the
        // read.
        s.llama("EjecutarM347",
                {"Modelo347", "EJERCICIO", ano, "CANALES", canales, "IMPORTE_MINIMO", 3005.06});
        // A multiset makes the comparison independent of row order and still notices a row that
        // comes twice.
        std::multiset<std::string> filas;
        const auto p = s.lee("prM347").packet;
        for (const auto& r : p.rows)
            filas.insert(r[std::size_t(p.fieldIndex("NIF"))].asString() + " " +
                         std::to_string(r[std::size_t(p.fieldIndex("TOTAL"))].asDouble()) + " " +
                         std::to_string(r[std::size_t(p.fieldIndex("TOTAL_T"))].asDouble()));
        return filas;
    };
    // Client 801 stays because the size of the amount counts and not its sign, 803 because the
    // limit itself is included, and 802 drops out for one cent. Client 805 gives two rows, the
    // second with its 4000 also in TOTAL_T.
    EXPECT_EQ(m347("0"), (std::multiset<std::string>{"B00000801 -3005.060000 0.000000",
                                                     "B00000803 3005.060000 0.000000",
                                                     "B00000805 4000.000000 0.000000",
                                                     "B00000805 4000.000000 4000.000000"}));
    EXPECT_EQ(m347("1"), (std::multiset<std::string>{"B00000804 9000.000000 0.000000"}));
    // An empty channel list means no channel, not all of them.
    EXPECT_TRUE(m347("").empty());
    EXPECT_TRUE(s.lee("prM347Inmuebles").packet.rows.empty());

    // The output book: rows of the invoices the date, channels, centres and party ask.
    struct Caso {
        const char* consulta;
        std::vector<Value> extra;
        DateTime hasta;
        const char* canales;
        const char* centros;
        std::size_t filas;
    };
    const DateTime fin{ano, 12, 31};
    // With both channels and centre 0 the book has six rows, one per invoice. The invoices were
    // inserted without a centre, yet they count under 0 and not under 1. All are dated March 1, so
    // ending on February 28 leaves none, and an empty list of channels or centres selects nothing.
    const Caso casos[] = {
        {"Libro", {}, fin, "0, 1", "0", 6},
        {"Libro", {}, fin, "1", "0", 1},
        {"Libro", {}, fin, "", "0", 0},
        {"Libro", {}, fin, "0, 1", "1", 0},
        {"Libro", {}, fin, "0, 1", "", 0},
        {"Libro", {}, DateTime{ano, 2, 28}, "0, 1", "0", 0},
        {"Entidad", {"ORIGEN", "C"}, fin, "0, 1", "0", 6},
        {"Entidad", {"ORIGEN", "D"}, fin, "0, 1", "0", 0},
    };
    for (const Caso& c : casos) {
        // After the statement's name the arguments run in pairs of name and value, so the extra
        // pairs can simply be added at the end.
        std::vector<Value> a{c.consulta,          "EJERCICIO",   ano,      "FECHA_INICIAL",
                             DateTime{ano, 1, 1}, "FECHA_FINAL", c.hasta,  "CANALES",
                             c.canales,           "CENTROS",     c.centros};
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        s.llama("EjecutarIVARepercutido", a);
        EXPECT_EQ(s.lee("prIvaRepercutido").packet.rows.size(), c.filas)
            << c.consulta << " " << c.canales << " / " << c.centros;
    }
    // A party kind is one of the book's letters: never another book's, never text.
    for (auto [miembro, origen] :
         {std::pair{"EjecutarIVARepercutido", "P"}, std::pair{"EjecutarIVARepercutido", "X"},
          std::pair{"EjecutarIVASoportado", "C"}, std::pair{"EjecutarIVASoportado", "P' OR 'a'='a"},
          std::pair{"EjecutarIVASoportado", ""}}) {
        // The other arguments have the same form as in the accepted calls above, and the message
        // must name ORIGEN, so a call that fails for some other reason does not pass.
        const auto [codigo, texto] = fallo([&] {
            s.llama(miembro,
                    {"Entidad", "EJERCICIO", ano, "FECHA_INICIAL", DateTime{ano, 1, 1},
                     "FECHA_FINAL", fin, "CANALES", "0", "CENTROS", "0", "ORIGEN", origen});
        });
        EXPECT_NE(codigo, 0) << miembro << " " << origen;
        EXPECT_NE(texto.find("ORIGEN"), std::string::npos) << texto;
    }
}

TEST(DMPromocionesYPresupuestos, MembersAndProvidersAnswer) {
    TestServer srv;
    Sesion p(srv, "DMPromociones");
    const int ano = anoActual(srv);
    // As with invoicing, these members take the name of an installed statement and must refuse SQL
    // text.
    for (const char* m : {"ConsultaContratos", "EjecutaReservario", "EjecutaResumenGC",
                          "VerFincasNotaria", "VerLiqNotaria", "VerVtasCliente", "VerPlanosFinca",
                          "VerContratoOtros", "ConsultaEscriturados", "ConsultaSubida",
                          "VerContratoGastos", "ConsultaRentabilidad", "VerDatosCatastrales",
                          "VerOcupacionGaraje", "VerHistoricoIPC", "ConsultaIngresosAlquiler"})
        EXPECT_NE(fallo([&] { p.llama(m, {"DELETE FROM CONTRATO"}); }).first, 0) << m;
    // A known name with its parameters is accepted, and the provider then has the statement's
    // columns; contract 1 need not exist for that.
    p.llama("VerContratoOtros", {"ContratoOtros", "PROMOCION", 1, "CONTRATO", 1});
    EXPECT_GE(p.lee("prContratoOtros").packet.fieldIndex("CUOTA"), 0);
    // One parameter set serves the whole list of providers, whether they select by development,
    // year or contract.
    const std::vector<proto::NamedValue> params{
        {"ID_PROMOCION", Value(1)}, {"ID_EJERCICIO", Value(ano)}, {"CONTRATO_CVNO", Value(1)}};
    for (const char* pr : {"prPromocion",
                           "prFinca_Promotora",
                           "prContrato_CV",
                           "prCatastro",
                           "prPortal",
                           "prPromocionPrestamo",
                           "prFincaInmobiliaria",
                           "prContratoArrendamiento",
                           "prConceptosContrato",
                           "prVisita",
                           "prMedioDifusion",
                           "prTipoConstruccion",
                           "prAsCtbleProm",
                           "prApCtbleProm",
                           "prAsCtbleInmo",
                           "prApCtbleInmo",
                           "prFraCliente",
                           "prConceptosFraCli",
                           "prFPagoCli",
                           "prIVA_FRACLI"})
        EXPECT_EQ(fallo([&] { p.lee(pr, params); }).first, 0) << pr;

    // The budget module is opened in a second session while the first is still alive on the same
    // server.
    Sesion b(srv, "DMPresupuestos");
    for (const char* m : {"ConsultaPresup", "VerMovimientosCta"})
        EXPECT_NE(fallo([&] { b.llama(m, {"DELETE FROM APUNTE_CONTABLE"}); }).first, 0) << m;
    // This table is read directly and not through a procedure, so the database user of installed
    // statements needs to be able to select from it.
    EXPECT_GE(leeComoConsulta(srv, "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1")
                  .fieldIndex("SALDO_DEBE"),
              0);
}

} // namespace
