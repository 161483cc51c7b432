// The sale contract's payment schedule from the bills a real Servidor keeps in
// CARTERA_CLIENTE, through the portfolio module's CreaHistoricoFPago.
#include "Clientes.h"
#include "client/office/DocumentosWord.h"
#include "tests/client/ConexionPrueba.h"

using namespace valmo;
using namespace valmo::office;
using namespace valmo::pruebas;
using namespace valmo::test;

namespace {

// Runs one statement in a transaction of its own and commits it, so that the server's later
// queries can see the row.
void Ejecuta(TestServer& srv, const std::string& sql) {
    db::Transaction tr(srv.database());
    db::execute(tr, sql, {});
    tr.commit();
}

} // namespace

TEST(FormasPagoServidor, BillsOfTheContractFromCarteraCliente) {
    TestServer srv;
    ConexionPrueba con(srv);
    ASSERT_TRUE(con.cliente().login());
    // The handle names one instance of the portfolio module. The dataset's provider and the
    // CreaHistoricoFPago call must both use it, since the call prepares the bills that this
    // instance's provider then delivers.
    const auto dm = std::int32_t(con.AppServer("DMCartera").asInt());
    const char* alta = "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_CLIENTE, ID_PROMOCION, "
                       "CONTRATO_CVNO, ESTADO, IMPORTE, FECHA, FECHA_VENCIMIENTO, ID_TIPOPAGO, "
                       "CLASE_EFECTO, NUMERO_EFECTO) VALUES ";
    // The first four bills belong to client 7, promotion 3, contract 12 of company 1. Two come
    // before the signing day, one falls on it and one comes after it.
    for (const char* valores :
         {"(1, 7, 3, 12, 'Emitido', 10700, '2010-01-10', '2010-01-20', 1, 'R', '1')",
          "(1, 7, 3, 12, 'Cobrado', 5350, '2010-03-10', '2010-03-10', 2, 'R', '2')",
          "(1, 7, 3, 12, 'Emitido', 21400, '2010-06-15 11:30:00', '2010-06-15', 2, 'R', '3')",
          "(1, 7, 3, 12, 'Emitido', 999, '2010-09-01', '2010-09-01', 3, 'L', '4')",
          // Another contract, another client, another company: none of them belong.
          "(1, 7, 3, 13, 'Emitido', 111, '2010-01-10', '2010-01-10', 1, 'R', '5')",
          "(1, 8, 3, 12, 'Emitido', 222, '2010-01-10', '2010-01-10', 1, 'R', '6')",
          "(2, 7, 3, 12, 'Emitido', 333, '2010-01-10', '2010-01-10', 1, 'R', '7')"})
        Ejecuta(srv, std::string(alta) + valores);

    ClientDataSet historico("HistoricoFPagoCDS");
    historico.ProviderName = "prHistoricoFPago";
    historico.RemoteServer = con.ProveedoresDe(dm);
    // These two columns do not exist in the table; OnCalcFields works them out for each record
    // from the type and number of the bill.
    historico.AddField("TipoPago", FieldType::String, 60, data::FieldKind::Calculated);
    historico.AddField("Clase_Numero_Efecto", FieldType::String, 20, data::FieldKind::Calculated);
    // The bill's own columns are not declared here, so their display formats are set through this
    // callback, by data type for the dates and by name for the amount.
    historico.SetFieldSetup([](data::Field& f) {
        if (f.DataType() == FieldType::DateTime) f.DisplayFormat = "dd/mm/yyyy";
        if (f.FieldName() == "IMPORTE") f.DisplayFormat = "#,##0.00";
    });
    historico.OnCalcFields = [](ClientDataSet& d) {
        static const char* const formas[] = {"", "Transferencia", "Cheque", "Letra"};
        // The remainder keeps an id of zero or more within the four entries; the bills above use
        // 1, 2 and 3.
        d["TipoPago"] = formas[d["ID_TIPOPAGO"].AsInteger() % 4];
        d["Clase_Numero_Efecto"] =
            d["CLASE_EFECTO"].AsString() + " " + d["NUMERO_EFECTO"].AsString();
    };

    ClientDataSet empresa{"EmpresaCDS"}, cliente{"ClienteCDS"}, contrato{"ContratoCVCDS"},
        fincas{"FincaCDS"};
    DefineEmpresa(empresa);
    DefineCliente(cliente);
    Define(contrato, {{"ID_CLIENTE", FieldType::Integer},
                      {"ID_PROMOCION", FieldType::Integer},
                      {"CONTRATO_CVNO", FieldType::Integer},
                      {"FECHA_FIRMA", FieldType::DateTime},
                      {"TotalFactura", FieldType::Float},
                      {"ImporteResidual", FieldType::Float},
                      {"TOTAL_IVA", FieldType::Float},
                      {"TOTAL_BASE_IMPONIBLE", FieldType::Float}});
    // The three ids must match those of the inserted bills, because the query is built from them.
    // The signing date has no time of day, while the third bill is dated 11:30 that day and must
    // still count as paid at signing.
    Fila(contrato, {{"ID_CLIENTE", 7},
                    {"ID_PROMOCION", 3},
                    {"CONTRATO_CVNO", 12},
                    {"FECHA_FIRMA", Fecha(2010, 6, 15)},
                    {"TotalFactura", 107000.0},
                    {"ImporteResidual", 50000.0},
                    {"TOTAL_IVA", 7000.0},
                    {"TOTAL_BASE_IMPONIBLE", 100000.0}});
    Define(fincas, {{"BASE_IMPONIBLE", FieldType::Float}});
    Fila(fincas, {{"BASE_IMPONIBLE", 100000.0}});

    TDocumentosWord docs;
    docs.EmpresaCDS = &empresa;
    docs.ClienteCDS = &cliente;
    docs.ContratoCVCDS = &contrato;
    docs.FincaPromocionCDS = &fincas;
    docs.HistoricoFPagoCDS = &historico;
    docs.CarpetaDocumentos = CarpetaPlantillas();
    // The query that the document code builds is passed on unchanged to the module instance.
    docs.CreaHistoricoFPago = [&](const std::vector<Value>& consulta) {
        con.LlamaInstancia(dm, "CreaHistoricoFPago", consulta);
    };
    struct Caso {
        const char* plantilla;
        const char* entrega;
    };
    // The amount due at delivery depends on the template. The total less both partial payments,
    // the residual and its tax is 107000 - 16050 - 21400 - 50000 - 3500 = 16050. STAIG adds the
    // 3500 back, giving 19550, and ORDEN also the 50000, giving 69550.
    for (const Caso& c : {Caso{"CVentaPrueba", "16.050,00"}, Caso{"CVentaPruebaSTAIG", "19.550,00"},
                          Caso{"CVentaPruebaORDEN", "69.550,00"}}) {
        SesionWord& w = docs.Word();
        DocumentoWord& d = w.Add(c.plantilla);
        docs.FormasPagoContratoWord(w, 1, 2);
        // The dataset is left closed, so the next template in the loop has to ask the server for
        // the bills again.
        EXPECT_FALSE(historico.Active()); // closed when done
        // The heading plus the bills R 1 and R 2.
        EXPECT_EQ(d.Filas(1), 3) << c.plantilla;
        const QStringList fila2 = {"10/01/2010", "Transferencia", "20/01/2010", "10.000,00",
                                   "700,00",     "10.700,00",     "",           "R 1"};
        for (int col = 1; col <= 8; ++col)
            EXPECT_EQ(d.TextoCelda(1, 2, col), fila2[col - 1]) << c.plantilla << col;
        EXPECT_EQ(d.TextoCelda(1, 3, 8), "R 2");
        EXPECT_EQ(d.Filas(2), 2) << c.plantilla; // the bill of 11:30 on the signing day
        EXPECT_EQ(d.TextoCelda(2, 2, 6), "21.400,00");
        // 10700 + 5350, the two bills before signing.
        EXPECT_EQ(d.TextoDeMarcador("ImporteParcial1"), "16.050,00");
        EXPECT_EQ(d.TextoDeMarcador("ImporteParcial2"), "21.400,00");
        EXPECT_EQ(d.TextoDeMarcador("ImporteEntregaLlaves"), c.entrega) << c.plantilla;
        // L 4 is in the contract but dated after signing, so it goes into neither table; the other
        // three must already be left out by the query.
        EXPECT_FALSE(d.Texto().contains("L 4"));
        EXPECT_FALSE(d.Texto().contains("R 5"));
        EXPECT_FALSE(d.Texto().contains("R 6"));
        EXPECT_FALSE(d.Texto().contains("R 7"));
        w.Close(d.Nombre);
    }
}
