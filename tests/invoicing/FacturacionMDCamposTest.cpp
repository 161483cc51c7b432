// The invoice store's fields against a real Servidor, on invoices the store itself made
// and saved: the printed tables of clients liable to VAT only, to the surcharge, exempt,
// and of a debtor; amounts typed rounded to the year's currency and the datasets' order;
// the rules of a new client and a new development on a saved invoice.

#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/invoicing/FichaImprimirF.h"
#include "client/office/DocumentoWord.h"
#include "client/office/SesionWord.h"
#include "tests/client/ClienteFixture.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace valmo;
using namespace valmo::test;
using data::ClientDataSet;

namespace {

// A printed amount ("1.234,56") as a number; NaN when the cell is empty.
double Numero(QString t) {
    t = t.trimmed();
    if (t.isEmpty()) return std::nan("");
    t.remove('.');
    t.replace(',', '.');
    return t.toDouble();
}

class CamposFactura : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        // Clients liable to VAT only, to VAT and the surcharge, and exempt; a debtor with
        // the surcharge.
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA, ENVIO_FACTURA_CORREO) VALUES (1, 1, 'SOLO IVA', '4300000001', "
            "'S', 'N', 'M')");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA, ENVIO_FACTURA_CORREO) VALUES (1, 2, 'CON RECARGO', "
            "'4300000002', 'S', 'S', 'E')");
        sql("INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA, ENVIO_FACTURA_CORREO) VALUES (1, 3, 'EXENTO', '4300000003', "
            "'N', 'N', 'M')");
        sql("INSERT INTO DEUDOR (ID_EMPRESA, ID_DEUDOR, NOMBRE, CUENTA_CONTABLE, IVA, "
            "REG_EQUIVALENCIA) VALUES (1, 1, 'DEUDOR RECARGO', '4400000001', 'S', 'S')");
        sql("INSERT INTO CENTRO (ID_EMPRESA, ID_CENTRO, TITULO) VALUES (1, 2, 'OBRA NORTE')");
        sql("UPDATE PROMOCION SET NOMBRE = 'ARRENDAMIENTOS', ID_CENTRO = 0 WHERE ID_EMPRESA = 1 "
            "AND ID_PROMOCION = -1");
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, ID_CENTRO) VALUES (1, 7, "
            "'RESIDENCIAL NORTE', 2)");
        // Free invoices (-2) booked to a centre of their own.
        sql("INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE, ID_CENTRO) VALUES (1, -2, "
            "'FACTURAS LIBRES', 2)");
        sql("INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, ACTIVO, "
            "PERIODICIDAD) VALUES (1, -1, 5, 1, 'S', 'MENSUAL')");
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        for (auto* d :
             {&md->EmpresaCDS, &md->EjercicioCDS, &md->FormaPagoCDS, &md->IVACDS, &md->IRPFCDS,
              &md->ClienteCDS, &md->DeudorCDS, &md->ProveedorCDS, &md->CentroCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
        ano = int(md->EjercicioCDS["ID_EJERCICIO"].AsInteger());
        fac->CanalFactura = 0;
        abre();
    }
    void TearDown() override {
        office::SesionWord::AbreDocumento = nullptr;
        fac.reset();
        Cliente::TearDown();
    }
    void sql(const std::string& s) {
        db::Transaction tr(srv->database());
        db::execute(tr, s);
        tr.commit();
    }
    Value valor(const std::string& s) {
        db::Transaction tr(srv->database(), db::TxOptions{true});
        return db::queryValue(tr, s);
    }
    std::vector<ClientDataSet*> datos() {
        auto& f = *fac;
        return {&f.FraCliCDS,     &f.ConceptoFraCliCDS,    &f.IVA_FraCliCDS,   &f.FPagoCliCDS,
                &f.FraDeudorCDS,  &f.ConceptoFraDeudorCDS, &f.IVA_FraDeuCDS,   &f.FPagoDeuCDS,
                &f.AsCtbleFraCDS, &f.ApCtbleFraCDS,        &f.FraPromocionCDS, &f.FraContratoCDS};
    }
    void abre() {
        for (ClientDataSet* d : datos())
            if (!d->Active()) d->Open();
    }
    // Every invoice dataset read again from the server.
    void relee() {
        for (ClientDataSet* d : datos())
            d->Close();
        abre();
    }
    // The invoice's details shown, as the windows do.
    void muestra(ClientDataSet& cab, std::initializer_list<ClientDataSet*> det) {
        fac->FacturaActual = cab["ID_FACTURA"].AsValue();
        for (ClientDataSet* d : det) {
            d->SetFiltered(false);
            d->SetFiltered(true);
        }
    }
    // A new invoice of the party through the store, with lines of 100.00 at 21 % and 50.00
    // at 10 %, recalculated and saved; returns its number.
    int factura(bool deudor, int sujeto, std::initializer_list<std::pair<const char*, Value>> mas) {
        auto& f = *fac;
        ClientDataSet& cab = deudor ? f.FraDeudorCDS : f.FraCliCDS;
        ClientDataSet& lin = deudor ? f.ConceptoFraDeudorCDS : f.ConceptoFraCliCDS;
        ClientDataSet& iva = deudor ? f.IVA_FraDeuCDS : f.IVA_FraCliCDS;
        ClientDataSet& pla = deudor ? f.FPagoDeuCDS : f.FPagoCliCDS;
        cab.Append();
        const int numero = int(cab["ID_FACTURA"].AsInteger());
        EXPECT_GT(numero, 0);
        cab.Edit();
        cab[deudor ? "ID_DEUDOR" : "ID_CLIENTE"] = Value(sujeto);
        if (cab.State() == data::DataSetState::Browse) cab.Edit();
        // Clients pay cash; the debtor's invoice has no instalments.
        cab["ID_TIPOPAGO"] = Value(deudor ? 21 : 1);
        for (const auto& [n, v] : mas)
            cab[n] = v;
        cab.Post();
        muestra(cab, {&lin, &iva, &pla});
        for (auto [base, tipo] : {std::pair{100.0, 3}, std::pair{50.0, 2}}) {
            lin.Append();
            lin["CONCEPTO"] = Value(tipo == 3 ? "General" : "Reducido");
            lin["BASE_IMPONIBLE"] = Value(base);
            lin["ID_IVA"] = Value(tipo);
            lin.Post();
        }
        EXPECT_TRUE(f.RecalculaFacturaCLIDEU(cab, lin, iva, pla));
        EXPECT_TRUE(md->GuardaCambios(
            nullptr, {&cab, &lin, &iva, &pla, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS}));
        return numero;
    }

    std::unique_ptr<TFichaFacturacionMD> fac;
    Mensajes m;
    int ano = 0;
};

// The printed lines and VAT summary of four invoices read back from the server: the
// quotas follow the party's liability (IVA, REG_EQUIVALENCIA), and the shipped template's
// "Cuota IVA", "Importe" and a rent invoice's periodicity are filled.
TEST_F(CamposFactura, TablasImpresasSegunElSujeto) {
    struct Caso {
        const char* nombre;
        bool deudor;
        int sujeto;
        double iva21, re21, importe21; // the 100.00 line at 21 % (surcharge 5.2 %)
        double iva10, re10, importe10; // the 50.00 line at 10 % (surcharge 1.4 %)
    };
    const Caso casos[] = {
        {"solo IVA", false, 1, 21.00, 0.00, 121.00, 5.00, 0.00, 55.00},
        {"con recargo", false, 2, 21.00, 5.20, 126.20, 5.00, 0.70, 55.70},
        {"exento", false, 3, 0.00, 0.00, 100.00, 0.00, 0.00, 50.00},
        {"deudor", true, 1, 21.00, 5.20, 126.20, 5.00, 0.70, 55.70},
    };
    std::vector<int> numeros;
    for (const Caso& c : casos) {
        // The client liable to VAT only is billed a rent of contract 5.
        if (c.sujeto == 1 && !c.deudor)
            numeros.push_back(
                factura(false, 1, {{"ID_PROMOCION", Value(-1)}, {"CONTRATO_CVNO", Value(5)}}));
        else
            numeros.push_back(factura(c.deudor, c.sujeto, {}));
    }
    relee();

    QTemporaryDir tmp;
    md->CarpetaDocumentos = QStringLiteral("\"" VALMO_DOCUMENTOS_DIR "/");
    md->CarpetaTemporal = tmp.filePath("tmp") + "/";
    md->CarpetaFacturasEnviadas = tmp.filePath("enviadas") + "/";
    QDir().mkpath(tmp.filePath("tmp"));
    QString mostrado;
    office::SesionWord::AbreDocumento = [&mostrado](const QString& f) { mostrado = f; };
    // The rent's development and the client's contracts, as the client window leaves them.
    auto& f = *fac;
    ASSERT_TRUE(f.FraPromocionCDS.Locate("ID_PROMOCION", Value(-1)));
    f.ClienteContratos = Value(1);
    f.FraContratoCDS.SetFiltered(true);

    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.nombre);
        ClientDataSet& cab = c.deudor ? f.FraDeudorCDS : f.FraCliCDS;
        ASSERT_TRUE(cab.Locate("ID_FACTURA", Value(numeros[i])));
        const QString fecha =
            QDate(ano, cab["FECHA"].AsDateTime().month, cab["FECHA"].AsDateTime().day)
                .toString(QStringLiteral("dd/MM/yyyy"));
        mostrado.clear();
        {
            TFichaImprimirF w;
            w.FraNoIEdit->setText(QString::number(numeros[i]));
            w.FraNoFEdit->setText(QString::number(numeros[i]));
            w.FechaIEdit->setText(fecha);
            w.FechaFEdit->setText(fecha);
            w.RBFactura->setChecked(true);
            w.TipoImpresion = c.deudor ? 1 : 0;
            w.AplicarBtnClick();
        }
        ASSERT_FALSE(mostrado.isEmpty()) << m.textos().join("|").toStdString();
        auto doc = office::DocumentoWord::Abre(mostrado);
        ASSERT_TRUE(doc);
        // Lines from row 3 of table 1: concept, base, % VAT, VAT quota, line amount.
        ASSERT_EQ(doc->TextoCelda(1, 3, 1), "General");
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(1, 3, 2)), 100.00);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(1, 3, 4)), c.iva21);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(1, 3, 5)), c.importe21);
        EXPECT_EQ(doc->TextoCelda(1, 4, 1), "Reducido");
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(1, 4, 4)), c.iva10);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(1, 4, 5)), c.importe10);
        // The VAT summary in table 2: base, % VAT, VAT quota, % surcharge, surcharge quota.
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(2, 3, 1)), 100.00);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(2, 3, 3)), c.iva21);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(2, 3, 5)), c.re21);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(2, 4, 1)), 50.00);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(2, 4, 3)), c.iva10);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoCelda(2, 4, 5)), c.re10);
        // The header's totals are the sums of the rows printed.
        EXPECT_DOUBLE_EQ(Numero(doc->TextoDeMarcador("CuotaIVA")), c.iva21 + c.iva10);
        EXPECT_DOUBLE_EQ(Numero(doc->TextoDeMarcador("CuotaRE")), c.re21 + c.re10);
        const bool renta = !c.deudor && c.sujeto == 1;
        EXPECT_EQ(doc->TextoDeMarcador("Periodicidad"), renta ? "MENSUAL" : "");
        EXPECT_EQ(doc->TextoDeMarcador("LPeriodicidad"), renta ? "Periodicidad: " : "");
    }
}

// Amounts typed into any dataset of an invoice round to the year's currency; the supplier
// invoice's VAT base is kept as typed.
TEST_F(CamposFactura, ImportesTecleadosRedondeados) {
    auto& f = *fac;
    for (ClientDataSet* d : {&f.FraProCDS, &f.ConceptoFraProCDS, &f.IVA_FraProCDS, &f.FPagoProCDS})
        d->Open();
    const int cliente = factura(false, 2, {});
    ASSERT_TRUE(f.FraCliCDS.Locate("ID_FACTURA", Value(cliente)));
    muestra(f.FraCliCDS, {&f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS});
    f.AsientoFactura = f.FraCliCDS["ASIENTONO"].AsValue();
    f.ApCtbleFraCDS.SetFiltered(false);
    f.ApCtbleFraCDS.SetFiltered(true);
    f.FraProCDS.Append();
    muestra(f.FraProCDS, {&f.ConceptoFraProCDS, &f.IVA_FraProCDS});
    f.IVA_FraProCDS.Append();
    f.IVA_FraProCDS["ID_EMPRESA"] = Value(1);
    f.IVA_FraProCDS["ID_EJERCICIO"] = Value(ano);
    f.IVA_FraProCDS["ID_IVA"] = Value(3);

    struct Caso {
        ClientDataSet* ds;
        const char* campo;
        Value tecleado;
        double esperado;
    };
    const Caso casos[] = {
        {&f.FraCliCDS, "BASE_IMPONIBLE", Value(2.675), 2.68},
        {&f.FraCliCDS, "CUOTA_IVA", Value(2.665), 2.67},
        {&f.FraCliCDS, "R_EQUIVALENCIA", Value(-2.675), -2.68},
        {&f.FraCliCDS, "TOTAL_LINEAS", Value(2.6749), 2.67},
        {&f.ConceptoFraCliCDS, "BASE_IMPONIBLE", Value(10.005), 10.01},
        {&f.IVA_FraCliCDS, "BASE_IMPONIBLE", Value(33.333), 33.33},
        {&f.FPagoCliCDS, "IMPORTE", Value(88.888), 88.89},
        {&f.ApCtbleFraCDS, "SALDO_DEBE", Value(1.005), 1.01},
        {&f.FraProCDS, "BASE_IRPF", Value(), 0.00},
        {&f.FraProCDS, "BASE_IRPF", Value(1234.5), 1234.50},
        {&f.ConceptoFraProCDS, "BASE_IMPONIBLE", Value(0.125), 0.13},
        {&f.IVA_FraProCDS, "BASE_IMPONIBLE", Value(949.995), 949.995},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ds->Name + "." + c.campo);
        ClientDataSet& d = *c.ds;
        if (d.IsEmpty()) d.Append();
        if (d.State() == data::DataSetState::Browse) d.Edit();
        d[c.campo] = c.tecleado;
        EXPECT_DOUBLE_EQ(d[c.campo].AsFloat(), c.esperado);
        EXPECT_FALSE(d[c.campo].IsNull());
    }
    // A year kept in pesetas rounds to whole units.
    md->EjercicioCDS.Edit();
    md->EjercicioCDS["ID_MONEDA"] = Value(0);
    f.ConceptoFraCliCDS["BASE_IMPONIBLE"] = Value(1234.5);
    EXPECT_DOUBLE_EQ(f.ConceptoFraCliCDS["BASE_IMPONIBLE"].AsFloat(), 1235);
    md->EjercicioCDS.Cancel();
    for (ClientDataSet* d : datos())
        d->CancelUpdates();
}

// Each dataset takes its order when it opens: lines stored out of order come back by
// number, and every invoice dataset sorts as the engine walks it.
TEST_F(CamposFactura, OrdenAlAbrir) {
    auto& f = *fac;
    const int numero = factura(false, 1, {});
    ASSERT_TRUE(f.FraCliCDS.Locate("ID_FACTURA", Value(numero)));
    muestra(f.FraCliCDS, {&f.ConceptoFraCliCDS, &f.FPagoCliCDS});
    // A third line numbered 0, stored after the others.
    f.ConceptoFraCliCDS.Append();
    f.ConceptoFraCliCDS["APUNTENO"] = Value(0);
    f.ConceptoFraCliCDS["CONCEPTO"] = Value("Primera");
    f.ConceptoFraCliCDS.Post();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.ConceptoFraCliCDS}));
    relee();
    ASSERT_TRUE(f.FraCliCDS.Locate("ID_FACTURA", Value(numero)));
    muestra(f.FraCliCDS, {&f.ConceptoFraCliCDS});
    std::vector<std::string> conceptos;
    for (f.ConceptoFraCliCDS.First(); !f.ConceptoFraCliCDS.Eof(); f.ConceptoFraCliCDS.Next())
        conceptos.push_back(f.ConceptoFraCliCDS["CONCEPTO"].AsString());
    EXPECT_EQ(conceptos, (std::vector<std::string>{"Primera", "General", "Reducido"}));

    const std::pair<ClientDataSet*, const char*> ordenes[] = {
        {&f.FraCliCDS, "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA"},
        {&f.FraDeudorCDS, "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA"},
        {&f.ConceptoFraDeudorCDS, "ID_EMPRESA;ID_EJERCICIO;ID_CANAL;ID_FACTURA;APUNTENO"},
        {&f.IVA_FraCliCDS, "ID_EMPRESA;ID_EJERCICIO"},
        {&f.FPagoDeuCDS, "ID_EMPRESA;ID_EJERCICIO;ID_FACTURA;APUNTENO"},
        {&f.AsCtbleFraCDS, "ID_EMPRESA;ID_EJERCICIO;ASIENTONO"},
        {&f.ApCtbleFraCDS, "ID_EMPRESA;ID_EJERCICIO;ASIENTONO;APUNTENO"},
        {&f.FraContratoCDS, "ID_EMPRESA;ID_PROMOCION;CONTRATO_CVNO"},
    };
    for (const auto& [d, orden] : ordenes)
        EXPECT_EQ(d->IndexFieldNames(), orden) << d->Name;
}

// Another client on a saved invoice: the new client's contracts and delivery mark (not
// those of the row the client list stands on), no contract and no lines, also in the
// database once saved; an invoice of an existing bill keeps everything. Another
// development gives the invoice its cost centre, but not while a new header is filled.
TEST_F(CamposFactura, CambioDeClienteYDePromocion) {
    auto& f = *fac;
    const int numero =
        factura(false, 1, {{"ID_PROMOCION", Value(-1)}, {"CONTRATO_CVNO", Value(5)}});
    ASSERT_EQ(
        valor("SELECT COUNT(*) FROM CONCEPTOS_FRACLI WHERE ID_FACTURA = " + std::to_string(numero))
            .asInt(),
        2);
    ASSERT_TRUE(f.FraCliCDS.Locate("ID_FACTURA", Value(numero)));
    muestra(f.FraCliCDS, {&f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS});
    EXPECT_EQ(f.FraCliCDS["ENVIO_CORREO"].AsString(), "M");
    ASSERT_TRUE(md->ClienteCDS.Locate("ID_CLIENTE", Value(3)));

    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_CLIENTE"] = Value(2);
    EXPECT_EQ(f.FraCliCDS.State(), data::DataSetState::Browse);
    EXPECT_EQ(f.FraCliCDS["ENVIO_CORREO"].AsString(), "E");
    EXPECT_TRUE(f.FraCliCDS["CONTRATO_CVNO"].IsNull());
    EXPECT_TRUE(f.FraCliCDS["LuPeriodicidad"].IsNull());
    EXPECT_EQ(f.ConceptoFraCliCDS.RecordCount(), 0);
    EXPECT_EQ(f.ClienteContratos.asInt(), 2);
    EXPECT_TRUE(f.FraContratoCDS.Filtered());
    ASSERT_TRUE(
        f.RecalculaFacturaCLIDEU(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS, f.FPagoCliCDS));
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS,
                                            &f.FPagoCliCDS, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS}));
    const std::string donde = " WHERE ID_FACTURA = " + std::to_string(numero);
    EXPECT_EQ(valor("SELECT COUNT(*) FROM CONCEPTOS_FRACLI" + donde).asInt(), 0);
    EXPECT_EQ(valor("SELECT ID_CLIENTE FROM FACTURA_CLIENTE" + donde).asInt(), 2);
    EXPECT_EQ(valor("SELECT ENVIO_CORREO FROM FACTURA_CLIENTE" + donde).asString(), "E");
    EXPECT_TRUE(valor("SELECT CONTRATO_CVNO FROM FACTURA_CLIENTE" + donde).isNull());

    // The invoice of an existing bill is left as it is.
    const int bloqueada = factura(false, 1, {{"ACTIVO", Value("N")}});
    ASSERT_TRUE(f.FraCliCDS.Locate("ID_FACTURA", Value(bloqueada)));
    muestra(f.FraCliCDS, {&f.ConceptoFraCliCDS});
    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_CLIENTE"] = Value(2);
    EXPECT_EQ(f.FraCliCDS.State(), data::DataSetState::Edit);
    EXPECT_EQ(f.FraCliCDS["ENVIO_CORREO"].AsString(), "M");
    EXPECT_EQ(f.ConceptoFraCliCDS.RecordCount(), 2);
    f.FraCliCDS.Cancel();

    // Development 7 carries centre 2, the rents (-1) centre 0; a development without a row
    // leaves the centre alone.
    f.FraCliCDS.Edit();
    f.FraCliCDS["ID_PROMOCION"] = Value(7);
    EXPECT_EQ(f.FraCliCDS["ID_CENTRO"].AsInteger(), 2);
    f.FraCliCDS["ID_PROMOCION"] = Value(99);
    EXPECT_EQ(f.FraCliCDS["ID_CENTRO"].AsInteger(), 2);
    f.FraCliCDS["ID_PROMOCION"] = Value(-1);
    EXPECT_EQ(f.FraCliCDS["ID_CENTRO"].AsInteger(), 0);
    f.FraCliCDS.Cancel();
    // A new header's -2 is a default, not a choice: its centre stays 0.
    f.FraCliCDS.Append();
    EXPECT_EQ(f.FraCliCDS["ID_PROMOCION"].AsInteger(), -2);
    EXPECT_EQ(f.FraCliCDS["ID_CENTRO"].AsInteger(), 0);
}

} // namespace
