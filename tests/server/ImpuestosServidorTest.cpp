// The tax returns' statements on a real Servidor: model 340 over the VAT books and the
// withholdings of M190, of the session's company only, and no statement text accepted.

#include "tests/server/ComoConsulta.h"
#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace valmo;
using namespace valmo::test;

namespace {

// Fixture whose server and rows belong to a single test: gtest builds a new object for each one,
// so srv is created anew and SetUp fills it again. Invoices are written straight into the tables
// by recibida and emitida; the tests then call a module member and read the provider it fills.
class Impuestos : public ::testing::Test {
protected:
    void SetUp() override {
        // The same year is kept as a number for call parameters and as text for the statements.
        // Both must be set before recibida, emitida or periodo is used, as all of them build on
        // it.
        ano = anoActual(srv);
        y = std::to_string(ano);
        // MATCHING makes this work whether or not the database already has channel 1; a plain
        // INSERT would fail on an existing key.
        ejecuta(srv, "UPDATE OR INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES "
                     "(1, 1, 'Uno') MATCHING (ID_EMPRESA, ID_CANAL)");
        // The second number is a code, the third the rate: code 9 means 1 %, not 9 %. Codes 1, 2
        // and 3, which the tests also use, are not inserted here and must come with the database.
        ejecuta(srv, "INSERT INTO IRPF (ID_EMPRESA, ID_IRPF, VALOR_IRPF) VALUES (1, 7, 7)");
        ejecuta(srv, "INSERT INTO IRPF (ID_EMPRESA, ID_IRPF, VALOR_IRPF) VALUES (1, 9, 1)");
        // A second type of the general rate: two alike VAT rows of one invoice.
        ejecuta(srv, "INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES "
                     "(1, 15, 'General bis', 21, 5.2)");
        ejecuta(srv, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF, DIRECCION, "
                     "LOCALIDAD) VALUES (1, 901, 'TALLERES NORTE SL', 'B22222222', 'C/ Mayor 1', "
                     "'ZARAGOZA')");
        // The doubled quote stores O'NEILL, so the withholdings test also sees a name with an
        // apostrophe come back whole.
        ejecuta(srv, "INSERT INTO ACREEDOR (ID_EMPRESA, ID_ACREEDOR, NOMBRE, CIF) VALUES "
                     "(1, 902, 'ASESORES O''NEILL SL', 'B33333333')");
        ejecuta(srv, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, "
                     "CUENTA_CONTABLE, IVA) VALUES (1, 903, 'JOSE NUNEZ', '12345678Z', "
                     "'4300000903', 'S')");
        // Client 904 differs from 903 in REG_EQUIVALENCIA: only its invoices are expected to carry
        // the surcharge in the output book.
        ejecuta(srv, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, "
                     "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, 904, 'SURCHARGE PARTY', "
                     "'00000001R', '4300000904', 'S', 'S')");
    }

    // A received invoice of a supplier ('P') or creditor ('A') with one VAT row per type.
    void recibida(char origen, int empresa, int canal, int id, int mes, const char* registro,
                  double baseIrpf, const char* irpf, const char* irpf2,
                  const std::map<int, double>& iva, const char* isp = "N") {
        const std::string t = origen == 'P' ? "PROVEEDOR" : "ACREEDOR";
        // The four key values are shared by the invoice and its VAT rows; a difference between the
        // two would leave the VAT rows without their invoice.
        const std::string clave = std::to_string(empresa) + ", " + y + ", " +
                                  std::to_string(canal) + ", " + std::to_string(id);
        // registro, irpf and irpf2 go in as SQL text, so the caller writes the quotes or NULL:
        // "'1'", "''", "NULL". Dates are month first: mes 7 gives an invoice of 10 July whose
        // supplier date is 5 July. The supplier's number is derived from id, 901 giving A-901.
        ejecuta(srv, "INSERT INTO FACTURA_" + t +
                         " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                         "FECHA, FECHA_SFRA, NUM_SFRA, ID_" +
                         t +
                         ", BASE_IRPF, ID_IRPF, ID_IRPF2, "
                         "REGISTROIVANO, ISP) VALUES (" +
                         clave + ", '" + std::to_string(mes) + "/10/" + y + "', '" +
                         std::to_string(mes) + "/5/" + y + "', 'A-" + std::to_string(id) + "', " +
                         (origen == 'P' ? "901" : "902") + ", " + std::to_string(baseIrpf) + ", " +
                         irpf + ", " + irpf2 + ", " + registro + ", '" + isp + "')");
        // A map holds one base per type, so two alike rows need two types of equal rate, such as 3
        // and 15.
        for (auto [tipo, base] : iva)
            ejecuta(srv, "INSERT INTO IVA_FRA" + std::string(origen == 'P' ? "PRO" : "ACR") +
                             " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, ID_IVA, "
                             "BASE_IMPONIBLE) VALUES (" +
                             clave + ", " + std::to_string(tipo) + ", " + std::to_string(base) +
                             ")");
    }

    // Issues an invoice of company 1 and channel 0. With rectificada 0 it is an ordinary one and
    // the reference is NULL; any other number marks it as rectifying that invoice.
    void emitida(int id, int mes, const std::map<int, double>& iva, int rectificada = 0,
                 int cliente = 903) {
        const std::string clave = "1, " + y + ", 0, " + std::to_string(id);
        ejecuta(srv, "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                     "FECHA, ID_CLIENTE, RECTIFICATIVA, ID_FACTURA_RECTIF) VALUES (" +
                         clave + ", '" + std::to_string(mes) + "/10/" + y + "', " +
                         std::to_string(cliente) + ", " +
                         (rectificada ? "1, " + std::to_string(rectificada) : "0, NULL") + ")");
        for (auto [tipo, base] : iva)
            ejecuta(srv, "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                         "ID_IVA, BASE_IMPONIBLE) VALUES (" +
                             clave + ", " + std::to_string(tipo) + ", " + std::to_string(base) +
                             ")");
    }

    // Builds the flat argument list the members take: the statement's name, then names and values
    // in turn. The period opens on day 1 of mesInicial, while the caller gives the closing day,
    // which must exist in mesFinal. The channels are one text, such as "0, 1".
    std::vector<Value> periodo(const char* consulta, int mesInicial, int mesFinal, int diaFinal,
                               const char* canales) {
        return {consulta,
                "EJERCICIO",
                ano,
                "FECHA_INICIAL",
                DateTime{ano, mesInicial, 1},
                "FECHA_FINAL",
                DateTime{ano, mesFinal, diaFinal},
                "CANALES",
                canales};
    }

    TestServer srv;
    int ano = 0;
    std::string y;
};

// NULL gets a text of its own, so that an expected row can tell it from an empty string. The field
// must be in the packet: a negative index cast to size_t would point far outside the row.
std::string Texto(const proto::DataPacket& p, const proto::Row& r, const char* campo) {
    const Value& v = r[std::size_t(p.fieldIndex(campo))];
    return v.isNull() ? "<null>" : v.asString();
}

double Numero(const proto::DataPacket& p, const proto::Row& r, const char* campo) {
    return r[std::size_t(p.fieldIndex(campo))].asDouble();
}

TEST_F(Impuestos, Modelo340KeepsEveryVATRowOfTheQuarterAndLeavesOutWhatTheReturnDoesNot) {
    // Third quarter: two alike VAT rows, a rectifying invoice, received invoices without VAT
    // of 0.01 and 0.02, one without register number, one under reverse charge; and rows
    // outside the quarter, of channel 1 and of another company.
    emitida(801, 8, {{3, 100}, {15, 100}});
    // The negative base must keep its sign and the row must name invoice 801 as the one rectified.
    emitida(802, 9, {{2, -50}}, 801);
    // Dated 10 October, just past the period that closes on 30 September.
    emitida(803, 10, {{3, 999}});
    recibida('P', 1, 0, 901, 7, "'1'", 0, "NULL", "NULL", {{3, 200}});
    // This base and the next lie on either side of the limit for rows without VAT: 0.01 is left
    // out and 0.02 stays.
    recibida('P', 1, 0, 902, 7, "'2'", 0, "NULL", "NULL", {{0, 0.01}});
    recibida('P', 1, 0, 903, 7, "'3'", 0, "NULL", "NULL", {{0, 0.02}});
    // The register number is an empty string here, not NULL, and that is enough to leave the
    // invoice out.
    recibida('A', 1, 0, 904, 8, "''", 0, "NULL", "NULL", {{3, 70}});
    recibida('A', 1, 0, 905, 8, "'4'", 0, "NULL", "NULL", {{3, 300}}, "S");
    // Channel 1 is missing from the first call and is the only one asked for in the second.
    recibida('P', 1, 1, 906, 8, "'5'", 0, "NULL", "NULL", {{3, 400}});
    recibida('P', 2, 0, 907, 8, "'6'", 0, "NULL", "NULL", {{3, 500}});

    Sesion s(srv, "DMContabilidad");
    // The call returns the statement's text and leaves the rows to be read from prM340 afterwards.
    // UNION ALL matters because a plain UNION would merge the two alike rows of invoice 801 into
    // one.
    const Value traza = s.llama("EjecutarM340", periodo("Modelo340", 7, 9, 30, "0"));
    EXPECT_NE(traza.asString().find("UNION ALL"), std::string::npos);
    const auto p = s.lee("prM340").packet;
    // A multiset ignores the order of the rows but counts repeated ones; a set would not notice if
    // one of the two 801 rows were lost.
    std::multiset<std::string> filas;
    for (const auto& r : p.rows) {
        char base[32];
        std::snprintf(base, sizeof base, "%.2f", Numero(p, r, "BASE_IMPONIBLE"));
        // For issued invoices ID_FACTURA carries our own number, for received ones the supplier's,
        // hence 801 beside A-901.
        filas.insert(Texto(p, r, "TIPO_LIBRO") + " " + Texto(p, r, "ID_FACTURA") + " " + base +
                     " " + Texto(p, r, "RECTIFICATIVA") + " " + Texto(p, r, "ID_FACTURA_RECTIF") +
                     " " + Texto(p, r, "ISP"));
    }
    EXPECT_EQ(filas,
              (std::multiset<std::string>{"E 801 100.00 0 <null> N", "E 801 100.00 0 <null> N",
                                          "E 802 -50.00 1 801 N", "R A-901 200.00 0 <null> N",
                                          "R A-903 0.02 0 <null> N", "R A-905 300.00 0 <null> S"}));
    for (const auto& r : p.rows) {
        EXPECT_EQ(Texto(p, r, "PAIS"), "ES");
        EXPECT_EQ(Texto(p, r, "DESGLOSE"), "1");
    }

    // Channel 1 alone: its received invoice.
    s.llama("EjecutarM340", periodo("Modelo340", 7, 9, 30, "1"));
    // The second call replaces what the first one installed in the same session, so one row is
    // left rather than the earlier six plus one. The size is asserted first because rows[0] needs
    // a row.
    const auto uno = s.lee("prM340").packet;
    ASSERT_EQ(uno.rows.size(), 1u);
    EXPECT_EQ(Texto(uno, uno.rows[0], "ID_FACTURA"), "A-906");
}

// Invoice 901 has two withholding codes and so must give two rows, each with the full base; 902
// has NULL as its second code and gives one.
TEST_F(Impuestos, M190GivesARowPerInvoiceAndWithholdingOfTheCompany) {
    // 1000.33 at 15 % and 1 %: 150.05 and 10.00 as the invoice rounds them.
    recibida('P', 1, 0, 901, 3, "'1'", 1000.33, "2", "9", {{3, 1000.33}});
    recibida('A', 1, 1, 902, 5, "'2'", 500, "7", "NULL", {{3, 500}});
    recibida('P', 1, 0, 903, 4, "'3'", 0, "2", "NULL", {{3, 800}});   // no base
    recibida('P', 1, 0, 904, 4, "'4'", 200, "1", "NULL", {{3, 200}}); // rate 0
    recibida('P', 1, 0, 905, 11, "'5'", 300, "3", "NULL", {{3, 300}});
    recibida('P', 2, 0, 906, 4, "'6'", 700, "2", "NULL", {{3, 700}});

    Sesion s(srv, "DMContabilidad");
    // Runs the return and flattens the rows to text in a vector, not a set, because their order is
    // part of what is checked. Each use installs the statement again on the shared session.
    auto lista = [&](int mesFinal, int diaFinal, const char* canales, bool porSujeto) {
        auto a = periodo("Modelo190", 1, mesFinal, diaFinal, canales);
        // The pair is added only when asked for, so the calls with false also check that the
        // parameter may be left out.
        if (porSujeto) a.insert(a.end(), {"POR_SUJETO", true});
        s.llama("Ejecutar190", a);
        const auto p = s.lee("prM190").packet;
        std::vector<std::string> r;
        for (const auto& f : p.rows) {
            char t[160];
            std::snprintf(t, sizeof t, "%s %.2f %s %.2f %.2f", Texto(p, f, "NUM_SFRA").c_str(),
                          Numero(p, f, "VALOR_IRPF"), Texto(p, f, "NOMBRE").c_str(),
                          Numero(p, f, "RETENCION"), Numero(p, f, "BASE_IRPF"));
            r.push_back(t);
        }
        return r;
    };
    // Without POR_SUJETO the rows go by rate: 1, 7, 15, 19. The withholdings are 500 x 7 % = 35
    // and 300 x 19 % = 57. Invoices 903 (no base), 904 (rate 0) and 906 (company 2) are absent.
    EXPECT_EQ(lista(12, 31, "0, 1", false),
              (std::vector<std::string>{"A-901 1.00 TALLERES NORTE SL 10.00 1000.33",
                                        "A-902 7.00 ASESORES O'NEILL SL 35.00 500.00",
                                        "A-901 15.00 TALLERES NORTE SL 150.05 1000.33",
                                        "A-905 19.00 TALLERES NORTE SL 57.00 300.00"}));
    // By subject the name comes first and the rate second, which moves the 7 % row of ASESORES
    // ahead of the 1 % row of TALLERES.
    EXPECT_EQ(lista(12, 31, "0, 1", true),
              (std::vector<std::string>{"A-902 7.00 ASESORES O'NEILL SL 35.00 500.00",
                                        "A-901 1.00 TALLERES NORTE SL 10.00 1000.33",
                                        "A-901 15.00 TALLERES NORTE SL 150.05 1000.33",
                                        "A-905 19.00 TALLERES NORTE SL 57.00 300.00"}));
    // The half-year of channel 0 drops A-902, which is in channel 1, and A-905, which is of
    // November.
    EXPECT_EQ(lista(6, 30, "0", false),
              (std::vector<std::string>{"A-901 1.00 TALLERES NORTE SL 10.00 1000.33",
                                        "A-901 15.00 TALLERES NORTE SL 150.05 1000.33"}));
    // An empty channel list means no channel, not all of them.
    EXPECT_TRUE(lista(12, 31, "", false).empty());
    // This reads the empty result of the last call: the columns must be described even when there
    // are no rows.
    const auto p = s.lee("prM190").packet;
    for (const char* campo : {"ID_CANAL", "VALOR_IRPF", "FECHA", "FECHA_SFRA", "NUM_SFRA", "NOMBRE",
                              "DIRECCION", "CIF", "LOCALIDAD", "RETENCION", "BASE_IRPF"})
        EXPECT_GE(p.fieldIndex(campo), 0) << campo;
}

TEST_F(Impuestos, OutputBookRowsOfAPublicExport) {
    // 100 at 21 %; 50 at 21 % with the 5.2 surcharge; 0.03 whose surcharge rounds to 0.
    emitida(811, 1, {{3, 100}});
    emitida(812, 1, {{3, 50}}, 0, 904);
    // The VAT is 0.03 x 21 % = 0.0063, rounded to 0.01, and the surcharge 0.03 x 5.2 % = 0.00156,
    // rounded to 0.00. The row must still show the surcharge rate of 5.20.
    emitida(813, 1, {{15, 0.03}}, 0, 904);
    Sesion s(srv, "DMFacturacion");
    // The arguments are written out because this statement also takes CENTROS, which periodo does
    // not supply.
    s.llama("EjecutarIVARepercutido",
            {"Libro", "EJERCICIO", ano, "FECHA_INICIAL", DateTime{ano, 1, 1}, "FECHA_FINAL",
             DateTime{ano, 3, 31}, "CANALES", "0", "CENTROS", "0"});
    const auto p = s.lee("prIvaRepercutido").packet;
    std::set<std::string> filas;
    for (const auto& r : p.rows) {
        char t[160];
        std::snprintf(t, sizeof t, "%s %s %.2f %.2f %.2f %.2f %.2f",
                      Texto(p, r, "ID_FACTURA").c_str(), Texto(p, r, "ID_IVA").c_str(),
                      Numero(p, r, "BASE_IMPONIBLE"), Numero(p, r, "IVA"),
                      Numero(p, r, "CUOTA_IVA"), Numero(p, r, "REQ"), Numero(p, r, "CUOTA_REQ"));
        filas.insert(t);
    }
    EXPECT_EQ(filas, (std::set<std::string>{"811 3 100.00 21.00 21.00 0.00 0.00",
                                            "812 3 50.00 21.00 10.50 5.20 2.60",
                                            "813 15 0.03 21.00 0.01 5.20 0.00"}));
}

TEST_F(Impuestos, StatementTextAndForeignValuesAreRefused) {
    Sesion s(srv, "DMContabilidad");
    // In order: SQL text in place of a name, twice; a name that belongs to the other member; a
    // condition slipped into the channel list; a date given as text; and a parameter the statement
    // does not have. The first argument has to be text, as the failure message prints it.
    const std::vector<std::pair<const char*, std::vector<Value>>> casos{
        {"EjecutarM340", {"SELECT * FROM IVA_SOPORTADO(1, 2012, NULL, NULL)"}},
        {"Ejecutar190", {"SELECT * FROM M190(2, 2012)"}},
        {"EjecutarM340", {"Modelo190"}},
        {"Ejecutar190",
         {"Modelo190", "EJERCICIO", ano, "FECHA_INICIAL", DateTime{ano, 1, 1}, "FECHA_FINAL",
          DateTime{ano, 12, 31}, "CANALES", "0) OR (1=1"}},
        {"Ejecutar190",
         {"Modelo190", "EJERCICIO", ano, "FECHA_INICIAL", "1/1/2012", "FECHA_FINAL",
          DateTime{ano, 12, 31}, "CANALES", "0"}},
        {"EjecutarM340",
         {"Modelo340", "EJERCICIO", ano, "FECHA_INICIAL", DateTime{ano, 1, 1}, "FECHA_FINAL",
          DateTime{ano, 12, 31}, "CANALES", "0", "EMPRESA", 2}},
    };
    for (const auto& [miembro, argumentos] : casos) {
        const auto [codigo, texto] = fallo([&] { s.llama(miembro, argumentos); });
        EXPECT_EQ(codigo, 1) << miembro << " " << argumentos[0].asString();
        // rfind from position 0 finds the name only at the very start, so the error must open with
        // the member that refused the call.
        EXPECT_EQ(texto.rfind(miembro, 0), 0u) << texto;
    }
}

} // namespace
