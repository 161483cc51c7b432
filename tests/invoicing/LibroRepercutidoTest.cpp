// The output VAT book against invoices the store recalculated and saved on a real
// Servidor: each row shows the VAT and surcharge the invoice charged, rounded by the
// invoice's own rule, down to the cent the two roundings used to part on.

#include "client/core/ConsultasNombradas.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/data/Formatos.h"
#include "tests/client/ClienteFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace valmo;
using namespace valmo::test;

namespace {

// Adds to the client fixture a customer under the surcharge, a VAT rate, a logged-in session and
// an invoicing module with its lookup tables open.
class LibroRepercutido : public Cliente {
protected:
    // The order matters: the server must be up before the rows go in, and the rows must be
    // committed before the client logs in and opens the tables that hold them.
    void SetUp() override {
        Cliente::SetUp();
        {
            // A retailer under the equivalence surcharge; VAT 4 % with 0.5 % surcharge.
            db::Transaction tr(srv->database());
            db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, "
                            "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, 1, 'MINORISTA', "
                            "'4300000001', 'S', 'S')");
            db::execute(tr, "INSERT INTO IVA (ID_EMPRESA, ID_IVA, DESCRIPCION, IVA, REQ) VALUES "
                            "(1, 9, 'Superreducido', 4, 0.5)");
            tr.commit();
        }
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // session.
        ASSERT_EQ(loginDemo(), mrOk);
        fac = std::make_unique<TFichaFacturacionMD>();
        fac->FichaFacturacionMDCreate();
        // The login may have opened some of these tables, so only the closed ones are opened.
        for (auto* d : {&md->EjercicioCDS, &md->FormaPagoCDS, &md->IVACDS, &md->IRPFCDS,
                        &md->ClienteCDS, &md->CentroCDS, &md->PGCCDS})
            if (!d->Active()) d->Open();
    }
    // The module is destroyed first, while what the base class set up still exists.
    void TearDown() override {
        fac.reset();
        Cliente::TearDown();
    }
    std::unique_ptr<TFichaFacturacionMD> fac;
    Mensajes m;
};

// Invoices three bases through the module, checks what each invoice charges, saves them, and then
// checks that the book gives the same cents for each.
TEST_F(LibroRepercutido, CadaFilaMuestraLasCuotasQueCobroLaFactura) {
    auto& f = *fac;
    f.CanalFactura = 0;
    for (auto* d : {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS,
                    &f.AsCtbleFraCDS, &f.ApCtbleFraCDS})
        d->Open();
    struct Caso {
        double base, iva, recargo;
    };
    // Base x 0.5 / 100 lands just below a half cent in double precision for the first
    // and the credit note; the book used to give 0.09, 0.01 and -0.10.
    const Caso casos[] = {{16.99, 0.68, 0.08}, {0.99, 0.04, 0.00}, {-18.99, -0.76, -0.09}};
    // Keyed by invoice number, so the book's rows can be checked in whatever order they come.
    std::map<int, Caso> porFactura;
    int ano = 0;
    for (const Caso& c : casos) {
        f.FraCliCDS.Append();
        // The number and the year are already in the new header although the test has not written
        // them; the lines below must carry the same ones.
        const int numero = f.FraCliCDS["ID_FACTURA"].AsInteger();
        ano = f.FraCliCDS["ID_EJERCICIO"].AsInteger();
        porFactura[numero] = c;
        f.FacturaActual = Value(numero);
        // Switching the filter off and on makes the detail sets select again for the new
        // FacturaActual; otherwise they could go on showing the previous invoice's rows.
        for (auto* d : {&f.ConceptoFraCliCDS, &f.IVA_FraCliCDS, &f.FPagoCliCDS}) {
            d->SetFiltered(false);
            d->SetFiltered(true);
        }
        auto& l = f.ConceptoFraCliCDS;
        l.Append();
        l["ID_EMPRESA"] = Value(1);
        l["ID_EJERCICIO"] = Value(ano);
        l["ID_CANAL"] = Value(0);
        l["ID_FACTURA"] = Value(numero);
        l["APUNTENO"] = Value(1);
        l["CONCEPTO"] = Value("Venta");
        l["BASE_IMPONIBLE"] = Value(c.base);
        // The rate inserted in SetUp: 4 % VAT and 0.5 % surcharge.
        l["ID_IVA"] = Value(9);
        l["CUENTA_CONTABLE"] = Value("7000000000");
        l["ID_CENTRO"] = Value(0);
        l.Post();
        ASSERT_TRUE(f.RecalculaFacturaCLIDEU(f.FraCliCDS, f.ConceptoFraCliCDS, f.IVA_FraCliCDS,
                                             f.FPagoCliCDS));
        // What the invoice charges.
        EXPECT_DOUBLE_EQ(f.FraCliCDS["CUOTA_IVA"].AsFloat(), c.iva) << c.base;
        EXPECT_DOUBLE_EQ(f.FraCliCDS["R_EQUIVALENCIA"].AsFloat(), c.recargo) << c.base;
        // One line at one rate gives a single VAT row, so the invoice's totals and that row must
        // agree.
        ASSERT_EQ(f.IVA_FraCliCDS.RecordCount(), 1);
        EXPECT_DOUBLE_EQ(f.IVA_FraCliCDS["Ca_CuotaRE"].AsFloat(), c.recargo) << c.base;
        // Saved within the loop, so each invoice is stored before the next begins. The book is
        // read from the server and would lack an invoice that failed to save.
        ASSERT_TRUE(
            md->GuardaCambios(nullptr, {&f.FraCliCDS, &f.ConceptoFraCliCDS, &f.IVA_FraCliCDS,
                                        &f.FPagoCliCDS, &f.AsCtbleFraCDS, &f.ApCtbleFraCDS}));
    }

    // The book as the VAT-book window opens it.
    f.ConexFacturacion->AppServer(
        "EjecutarIVARepercutido",
        ArgumentosConsulta("Libro", {{"EJERCICIO", Value(ano)},
                                     {"FECHA_INICIAL", Value(DateTime{ano, 1, 1})},
                                     {"FECHA_FINAL", Value(DateTime{ano, 12, 31})},
                                     {"CANALES", ListaConsulta(std::vector<int>{0})},
                                     {"CENTROS", ListaConsulta(std::vector<int>{0})}}));
    // Opened only after the server has been given the year, the dates and the channel and centre
    // lists that select the book's rows.
    auto& libro = f.IVARepCDS;
    libro.Open();
    // One row per invoice, since each has a single rate. Without this check an empty book would
    // pass the loop below.
    ASSERT_EQ(libro.RecordCount(), 3);
    for (libro.First(); !libro.Eof(); libro.Next()) {
        // at() throws for a number that is not one of the three, so a foreign row fails the test
        // instead of being compared with an empty case.
        const Caso& c = porFactura.at(libro["ID_FACTURA"].AsInteger());
        EXPECT_DOUBLE_EQ(libro["CUOTA_IVA"].AsFloat(), c.iva) << c.base;
        EXPECT_DOUBLE_EQ(libro["CUOTA_REQ"].AsFloat(), c.recargo) << c.base;
        // The invoice's own surcharge, carried on its row, is the row's.
        EXPECT_DOUBLE_EQ(libro["R_EQUIVALENCIA"].AsFloat(), libro["CUOTA_REQ"].AsFloat()) << c.base;
    }
    libro.Close();
}

// The books' rounding and the invoice's agree on every amount of a sweep of bases and
// rates, in euros and in pesetas, halves and near-halves included.
TEST_F(LibroRepercutido, ElLibroRedondeaComoLaFactura) {
    db::Transaction tr(srv->database(), db::TxOptions{true});
    db::Statement st(tr, "EXECUTE BLOCK RETURNS (I INTEGER, R DOUBLE PRECISION, ESCALA INTEGER, "
                         "V DOUBLE PRECISION) AS "
                         "DECLARE VARIABLE J INTEGER; BEGIN "
                         "  FOR SELECT IVA FROM (SELECT 0.5 IVA FROM RDB$DATABASE UNION ALL "
                         "    SELECT 1.4 FROM RDB$DATABASE UNION ALL SELECT 4 FROM RDB$DATABASE "
                         "    UNION ALL SELECT 5.2 FROM RDB$DATABASE UNION ALL SELECT 21 FROM "
                         "    RDB$DATABASE) INTO :R DO "
                         "  BEGIN "
                         "    I = -4000; "
                         "    WHILE (I <= 4000) DO "
                         "    BEGIN "
                         "      ESCALA = 100; "
                         "      V = REDONDEA_COMO_FACTURA(100, :I / 100e0 * :R / 100); SUSPEND; "
                         "      ESCALA = 1; "
                         "      V = REDONDEA_COMO_FACTURA(1, :I * 25e0 * :R / 100); SUSPEND; "
                         "      I = I + 1; "
                         "    END "
                         "  END "
                         "END");
    st.execute();
    int filas = 0, distintas = 0;
    while (st.fetch()) {
        const double i = double(st.value(std::size_t(0)).asInt());
        const double r = st.value(std::size_t(1)).asDouble();
        const bool euros = st.value(std::size_t(2)).asInt() == 100;
        // The operations follow the same order as in the SQL. Another order could differ in the
        // last bit, and near a half that is enough to round the other way.
        const double importe = euros ? i / 100e0 * r / 100 : i * 25e0 * r / 100;
        const double esperado = data::TrataMonedaTres(importe, euros ? 2 : 0);
        // The comparison is exact. The counter grows only on a mismatch, so all of them are
        // counted but only the first five are printed.
        if (st.value(std::size_t(3)).asDouble() != esperado && ++distintas <= 5)
            ADD_FAILURE() << importe << ": " << st.value(std::size_t(3)).asDouble() << " vs "
                          << esperado;
        ++filas;
    }
    EXPECT_EQ(filas, 5 * 8001 * 2);
    EXPECT_EQ(distintas, 0);
}

} // namespace
