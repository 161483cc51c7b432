// The invoicing, development and budget child modules on a real Servidor: their members
// and providers, invoice numbers given to clients at once with the invoice's entry, the
// statements other modules install over the VAT books and model 347.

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

std::vector<proto::NamedValue> delAno(int ano) {
    return {{"ID_EJERCICIO", Value(ano)}};
}

// A new client invoice as the store inserts it: number -3 in channel 0.
proto::Delta factura(Sesion& s, int ano) {
    auto meta =
        s.c->getRecords("prFraCliente", delAno(ano), proto::kMetadataOnly, s.dm).packet.fields;
    proto::Delta d = makeDelta(meta);
    std::vector<Value> v(meta.size());
    v[d.fieldIndex("ID_EMPRESA")] = Value(1);
    v[d.fieldIndex("ID_EJERCICIO")] = Value(ano);
    v[d.fieldIndex("ID_CANAL")] = Value(0);
    v[d.fieldIndex("ID_FACTURA")] = Value(-3);
    v[d.fieldIndex("FECHA")] = Value(DateTime{ano, 3, 1});
    v[d.fieldIndex("ID_CLIENTE")] = Value(1);
    v[d.fieldIndex("ID_TIPOPAGO")] = Value(2);
    v[d.fieldIndex("ACTIVO")] = Value("S");
    d.rows.push_back(insertRow(1, v));
    return d;
}

Value refrescado(const proto::ApplyUpdatesReply& r, const char* campo) {
    for (const auto& v : r.refreshed.at(0).values)
        if (v.name == campo) return v.value;
    return Value();
}

TEST(DMFacturacion, MembersAndProvidersAnswerAndInstallOnlyOneSelect) {
    TestServer srv;
    Sesion s(srv, "DMFacturacion");
    const int ano = anoActual(srv);
    for (const char* p :
         {"prFraCliente", "prFraDeudor", "prFraPro", "prFraAcre", "prConceptosFraCli",
          "prConceptosFraDeudor", "prConceptosFraPro", "prConceptosFraAcre", "prIVA_FRACLI",
          "prIVA_FRADEU", "prIVA_FRAPRO", "prIVA_FRAACR", "prFPagoCli", "prFPagoDeu", "prFPagoPro",
          "prFPagoAcr", "prAsCtbleFact", "prApCtbleFact", "prArrendamientos"})
        EXPECT_EQ(fallo([&] { s.lee(p, delAno(ano)); }).first, 0) << p;
    for (const char* p : {"prFraFincas", "prFraContratos", "prFraPortal"})
        EXPECT_EQ(fallo([&] { s.lee(p, {{"ID_PROMOCION", Value(1)}}); }).first, 0) << p;
    EXPECT_EQ(fallo([&] { s.lee("prFraPromocion"); }).first, 0);
    for (const char* p : {"prFraCliDiferido", "prFraProDiferido", "prFraRECC", "prFPagoDiferido",
                          "prIVASoportado", "prIvaRepercutido", "prM347", "prM347Inmuebles"})
        EXPECT_NE(fallo([&] { s.lee(p); }).first, proto::kErrUnknownProvider) << p;

    // Installed statements come by name: text is refused.
    for (const char* m : {"ConsultaFraCli", "ConsultaFraPro", "EjecutarIVASoportado",
                          "EjecutarIVARepercutido", "VerFPagoDiferido", "ConsultaFraRECC"})
        EXPECT_NE(fallo([&] { s.llama(m, {"DELETE FROM FACTURA_CLIENTE"}); }).first, 0) << m;
    EXPECT_NE(fallo([&] {
                  s.llama("EjecutarM347",
                          {"SELECT 1 AS UNO FROM RDB$DATABASE", "UPDATE CLIENTE SET NOMBRE = 'X'"});
              }).first,
              0);
    // The books' procedures are granted to the user statements run as.
    const std::string y = std::to_string(ano);
    EXPECT_GE(leeComoConsulta(srv, "SELECT * FROM IVA_SOPORTADO(1, " + y + ", '1/1/" + y +
                                       "', '12/31/" + y + "')")
                  .fieldIndex("RETENCION"),
              0);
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

TEST(DMFacturacion, NewInvoicesGetNumberRegisterAndEntryAtOnce) {
    TestServer srv;
    const int ano = anoActual(srv);
    // Eight sessions insert 50 invoices each into one channel at once.
    std::vector<std::thread> hilos;
    std::vector<std::string> errores(8);
    for (int h = 0; h < 8; ++h)
        hilos.emplace_back([&, h] {
            try {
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
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
    EXPECT_EQ(valor(srv, "SELECT COUNT(DISTINCT ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(valor(srv, "SELECT MAX(ID_FACTURA) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(valor(srv, "SELECT COUNT(DISTINCT REGISTROIVANO) FROM FACTURA_CLIENTE").asInt(), 400);
    EXPECT_EQ(valor(srv, "SELECT MAX(REGISTROIVANO) FROM FACTURA_CLIENTE").asString(), "00400");
    // The entry the database made is there when the store re-reads the entry headers.
    Sesion s(srv, "DMFacturacion");
    auto as = s.lee("prAsCtbleFact", delAno(ano)).packet;
    EXPECT_EQ(as.rows.size(), 400u);

    // A refusal of the database reaches the client as its text.
    auto meta = s.lee("prFraCliente", delAno(ano)).packet;
    proto::Delta borra = makeDelta(meta.fields);
    borra.rows.push_back(deleteRow(1, meta.rows.at(0)));
    auto r = s.aplica("prFraCliente", borra);
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_NE(r.errors.at(0).message.find("Al no ser la última factura"), std::string::npos)
        << r.errors.at(0).message;
}

TEST(DMPromocionesYPresupuestos, MembersAndProvidersAnswer) {
    TestServer srv;
    Sesion p(srv, "DMPromociones");
    const int ano = anoActual(srv);
    for (const char* m : {"ConsultaContratos", "EjecutaReservario", "EjecutaResumenGC",
                          "VerFincasNotaria", "VerLiqNotaria", "VerVtasCliente", "VerPlanosFinca",
                          "VerContratoOtros", "ConsultaEscriturados", "ConsultaSubida",
                          "VerContratoGastos", "ConsultaRentabilidad", "VerDatosCatastrales",
                          "VerOcupacionGaraje", "VerHistoricoIPC", "ConsultaIngresosAlquiler"})
        EXPECT_NE(fallo([&] { p.llama(m, {"DELETE FROM CONTRATO"}); }).first, 0) << m;
    p.llama("VerContratoOtros", {"ContratoOtros", "PROMOCION", 1, "CONTRATO", 1});
    EXPECT_GE(p.lee("prContratoOtros").packet.fieldIndex("CUOTA"), 0);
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

    Sesion b(srv, "DMPresupuestos");
    for (const char* m : {"ConsultaPresup", "VerMovimientosCta"})
        EXPECT_NE(fallo([&] { b.llama(m, {"DELETE FROM APUNTE_CONTABLE"}); }).first, 0) << m;
    EXPECT_GE(leeComoConsulta(srv, "SELECT * FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 1")
                  .fieldIndex("SALDO_DEBE"),
              0);
}

} // namespace
