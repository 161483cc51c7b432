// Lease contract and rescission documents, each bookmark and cell against hand-computed
// texts; the lease as PDF and both as page pictures.
#include "../dialogs/Mensajes.h"
#include "Clientes.h"
#include "client/office/ConversionOffice.h"
#include "client/office/DocumentosWord.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace valmo;
using namespace valmo::office;
using namespace valmo::pruebas;

namespace {

// Every test gets a fresh copy of this fixture, so an edit to a row in one test never reaches
// another. The document object is declared last and therefore destroyed first, while the datasets
// it points to still exist.
class Arrendamiento : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Abiertos abiertos;
    // The datasets are bare here; SetUp gives them their fields and rows before any of them is
    // printed.
    ClientDataSet empresa{"EmpresaCDS"}, cliente{"ClienteCDS"}, ejercicio{"EjercicioCDS"},
        contrato{"ContratoCDS"}, fincas{"FincaCDS"};
    TDocumentosWord docs;
    void SetUp() override {
        DefineEmpresa(empresa);
        DefineCliente(cliente);
        // The account comes in four text pieces that the lease joins with slashes:
        // 2018/0001/12/0123456789. The other holder has only a name; sex, tax number, address and
        // marital status stay unset, and kPersona shows the wording expected in that case.
        Fila(cliente, {{"PERSONA_EMPRESA", "P"},
                       {"SEXO", "H"},
                       {"NOMBRE", "Pedro Gómez"},
                       {"CaEdad", 45},
                       {"CIF_NIF", "33333333P"},
                       {"DIRECCION", "C/ Vitoria 10"},
                       {"LOCALIDAD", "Burgos"},
                       {"PROVINCIA", "Burgos"},
                       {"COD_POSTAL", "09004"},
                       {"ESTADO_CIVIL", "S"},
                       {"NOMBRE_CONYUGE", "Obras Gómez S.L."},
                       {"NOMBRE_BANCO", "Caja Burgos"},
                       {"DIRECCION_BANCO", "Plaza Mayor 1"},
                       {"CODPOSTAL_BANCO", "09003"},
                       {"LOCALIDAD_BANCO", "Burgos"},
                       {"CC_ENTIDAD", "2018"},
                       {"CC_OFICINA", "0001"},
                       {"CC_DC", "12"},
                       {"CC_NUMCTA", "0123456789"}});
        Define(ejercicio, {{"DescripcionMoneda", FieldType::String}});
        Fila(ejercicio, {{"DescripcionMoneda", "Euro"}});
        Define(contrato, {{"FECHA", FieldType::DateTime},
                          {"Fecha_Fin", FieldType::DateTime},
                          {"PERIODICIDAD", FieldType::String},
                          {"TotalFactura", FieldType::Float},
                          {"Gastos_Comunes", FieldType::Float},
                          {"FIANZA", FieldType::Float},
                          {"IMPORTE_SUBROGADO", FieldType::Float},
                          {"FECHA_CANCELACION", FieldType::DateTime}});
        // The amounts are per quarter, so 900 gives 900 x 4 = 3600 a year and 3600 / 12 = 300 a
        // month, and the common costs of 90 give 360 and 30. From 1 January to 31 December 2010
        // there are 364 days, as the difference of the two dates leaves out one end.
        Fila(contrato, {{"FECHA", Fecha(2010, 1, 1)},
                        {"Fecha_Fin", Fecha(2010, 12, 31)},
                        {"PERIODICIDAD", "Trimestral"},
                        {"TotalFactura", 900.0},
                        {"Gastos_Comunes", 90.0},
                        {"FIANZA", 1800.0},
                        {"IMPORTE_SUBROGADO", 2000.0},
                        {"FECHA_CANCELACION", Fecha(2011, 2, 28)}});
        fincas.AddField("ID_FINCA", FieldType::Integer);
        for (const char* n :
             {"TIPO_FINCA", "DIRECCION", "LOCALIDAD", "PROVINCIA", "COD_POSTAL", "DESCRIPCION",
              "NIVEL", "FINCA_REGISTRALNO", "TOMO", "LIBRO", "FOLIO", "DescripcionRegistro"})
            fincas.AddField(n, FieldType::String, 100);
        // The display format is what the area column of the units table is checked against: 85.5
        // must appear as 85,50.
        fincas.AddField("SUP_UTIL", FieldType::Float).DisplayFormat = "#,##0.00";
        fincas.AddField("PrecioVenta", FieldType::Float);
        fincas.AddField("BASEIMPONIBLE_VENTA", FieldType::Float);
        fincas.CreateDataSet();
        // The only unit with registry data. Its price and tax base add to those of the garage:
        // 100000 + 50000 = 150000 and 90000 + 45000 = 135000, the two totals the lease states.
        Fila(fincas, {{"ID_FINCA", 1},
                      {"TIPO_FINCA", "Piso"},
                      {"DIRECCION", "C/ Sol 2, 1º A"},
                      {"LOCALIDAD", "Burgos"},
                      {"PROVINCIA", "Burgos"},
                      {"COD_POSTAL", "09001"},
                      {"SUP_UTIL", 85.5},
                      {"DESCRIPCION", "Tres dormitorios"},
                      {"NIVEL", "1"},
                      {"TOMO", "1200"},
                      {"LIBRO", "80"},
                      {"FOLIO", "33"},
                      {"FINCA_REGISTRALNO", "5567"},
                      {"DescripcionRegistro", "Burgos nº 1"},
                      {"PrecioVenta", 100000.0},
                      {"BASEIMPONIBLE_VENTA", 90000.0}});
        Fila(fincas, {{"ID_FINCA", 2},
                      {"TIPO_FINCA", "Garaje"},
                      {"DIRECCION", "C/ Sol 2"},
                      {"LOCALIDAD", "Burgos"},
                      {"PROVINCIA", "Burgos"},
                      {"COD_POSTAL", "09001"},
                      {"SUP_UTIL", 12.0},
                      {"NIVEL", "-1"},
                      {"PrecioVenta", 50000.0},
                      {"BASEIMPONIBLE_VENTA", 45000.0}});
        // This unit has no number, town, area, prices or registry data. It exercises the unset
        // fields: its cells must stay blank, it adds nothing to the totals, and the registry table
        // must mark it as pending.
        Fila(fincas, {{"TIPO_FINCA", "Trastero"}, {"DIRECCION", "C/ Sol 2"}, {"NIVEL", "-1"}});
        // The document object holds addresses, not copies, so a test can edit a row after SetUp
        // and the next printing sees the change.
        docs.EmpresaCDS = &empresa;
        docs.ClienteCDS = &cliente;
        docs.EjercicioCDS = &ejercicio;
        docs.ContratoCDS = &contrato;
        docs.FincaCDS = &fincas;
        docs.CarpetaDocumentos = '"' + CarpetaPlantillas() + '/';
        docs.CarpetaTemporal = dir.path() + '/';
    }
    // Changes one field of the single contract row. Edit must come before the assignment, and Post
    // stores it before the next printing.
    void Contrato(const char* campo, const Value& v) {
        contrato.Edit();
        contrato[campo] = v;
        contrato.Post();
    }
    // Opens a new document from one template and fills it. The filling receives only the session,
    // so it has to work on the document just added, and nothing may be added between the two
    // calls. The template name in ptlla is separate from the file opened, which lets a test claim
    // another template than the one in use. The returned reference belongs to the session kept by
    // docs.
    DocumentoWord& Imprime(const char* plantilla, const Value& ptlla) {
        SesionWord& w = docs.Word();
        DocumentoWord& d = w.Add(plantilla);
        docs.ImprimeContratoArrendamiento(w, ptlla);
        return d;
    }
};

// Shared by the lease and the rescission, which must describe the client in the same words. "Don"
// and "soltero" go with sex H and marital status S; the closing part about the second holder is
// what its unset fields produce.
const QString kPersona = QString::fromUtf8(
    "Don Pedro Gómez, mayor de edad, con N.I.F. 33333333P, con domicilio en Burgos, C/ Vitoria "
    "10, CP: 09004, estado civil soltero y Obras Gómez S.L., y estado civil viuda");

} // namespace

TEST_F(Arrendamiento, ThreeUnitsQuarterlyDefaultTemplate) {
    // Has to exist before the printing, so that a message raised while filling is recorded here
    // and fails the next check.
    Mensajes mensajes;
    DocumentoWord& d = Imprime("CArrendamiento.Dot", Value());
    EXPECT_TRUE(mensajes.vistos.empty());
    // Names are expected in capitals although the rows hold them in mixed case. Amounts in words
    // carry two blanks before EUROS, so these texts must not be tidied. RentaPeriodo is the
    // exception among the amounts: a plain figure with an abbreviated currency.
    const std::vector<std::pair<const char*, QString>> esperado = {
        {"NombreEmpresa1", "VIVIENDAS DEL NORTE S.L."},
        {"NombreEmpresa4", "VIVIENDAS DEL NORTE S.L."},
        {"DomicilioEmpresa", "Gran Vía 1 de Burgos, (09001)"},
        {"CIFEmpresa", "B09000000"},
        {"DatosConstitucion", "ante el notario de Burgos el 2 de mayo de 1990"},
        {"NombreCliente1", "PEDRO GÓMEZ"},
        {"NombreCliente4", "PEDRO GÓMEZ"},
        {"Fecha1", "a 1 de enero de 2010."},
        {"Fecha2", "a 1 de enero de 2010."},
        {"DatosCliente", kPersona},
        {"DuracionContrato", "364"},
        {"FechaContrato1", "1 de enero de 2010"},
        {"FechaContrato2", "1 de enero de 2010"},
        {"RentaAnual", "TRES MIL SEISCIENTOS  EUROS (3.600,00 €)"},
        {"RentaMensual", "TRESCIENTOS  EUROS (300,00 €)"},
        {"GastosComunesAnuales", "TRESCIENTOS SESENTA  EUROS (360,00 €)"},
        {"GastosComunesMensual", "TREINTA  EUROS (30,00 €)"},
        {"RentaPeriodo", "900 Eur."},
        {"TipoPeriodicidad", "trimestre"},
        {"Fianzas", "MIL OCHOCIENTOS  EUROS (1.800,00 €)"},
        {"Aval", "DOS MIL  EUROS (2.000,00 €)"},
        {"ViviendaBI", "CIENTO TREINTA Y CINCO MIL  EUROS (135.000,00 €)"},
        {"ViviendaPrecio", "CIENTO CINCUENTA MIL  EUROS (150.000,00 €)"},
        {"NombreBanco", "Caja Burgos"},
        {"DireccionBanco", "Plaza Mayor 1"},
        {"CodigoPostal", "09003"},
        {"LocalidadBanco", "Burgos"},
        {"CuentaBanco", "2018/0001/12/0123456789"},
    };
    for (const auto& [b, t] : esperado)
        EXPECT_EQ(d.TextoDeMarcador(b), t) << b;
    // Table 1: rows 2, 3 and 4, none appended after the last unit.
    EXPECT_EQ(d.Filas(1), 4);
    // Unset fields must give empty cells, the area included: the storage room shows nothing there,
    // not 0,00.
    const QStringList filas[] = {
        {"1", "Piso", "C/ Sol 2, 1º A", "Burgos", "Burgos", "09001", "85,50", "Tres dormitorios"},
        {"2", "Garaje", "C/ Sol 2", "Burgos", "Burgos", "09001", "12,00", ""},
        {"", "Trastero", "C/ Sol 2", "", "", "", "", ""}};
    // Table rows and columns count from 1 and row 1 is the heading, so unit r sits in row r + 2
    // and value c in column c + 1.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(d.TextoCelda(1, r + 2, c + 1), filas[r][c]) << r << "," << c;
    // The filling must leave the units dataset with its controls enabled, or anything bound to it
    // would stop following the data.
    EXPECT_FALSE(fincas.ControlsDisabled());
}

TEST_F(Arrendamiento, RegistryTableOnlyForACustomTemplate) {
    struct Caso {
        Value ptlla;
        int filasTabla2;
    };
    // The same file is opened in all three cases and only the name passed along changes. No name,
    // or the default name even in capitals, leaves table 2 with its 2 original rows; another name
    // fills it to 4, the heading and three units.
    for (const Caso& c :
         {Caso{Value(), 2}, Caso{"CARRENDAMIENTO.DOT", 2}, Caso{"CArrendamientoRegistro.dot", 4}}) {
        DocumentoWord& d = Imprime("CArrendamientoRegistro", c.ptlla);
        EXPECT_EQ(d.Filas(1), 4);
        EXPECT_EQ(d.Filas(2), c.filasTabla2) << c.ptlla.asString();
        if (c.filasTabla2 == 4) {
            EXPECT_EQ(d.TextoCelda(2, 2, 3), "1");
            EXPECT_EQ(d.TextoCelda(2, 2, 4),
                      QString::fromUtf8(
                          "Reg.: Burgos nº 1,Tomo: 1200, Lib.: 80, Fol.: 33, Nº Reg.: 5567"));
            // Row 4 is the third unit, which has no registry fields, so the text for a pending
            // registration takes the place of the details.
            EXPECT_EQ(d.TextoCelda(2, 4, 4), QString::fromUtf8("<Pendiente de inscripción>"));
        } else
            EXPECT_EQ(d.TextoCelda(2, 2, 4), "");
    }
}

TEST_F(Arrendamiento, PeriodsPesetasAndAnIncompleteAccount) {
    struct Caso {
        const char* periodicidad;
        double renta;
        const char* anual;
        const char* mensual;
        const char* palabra;
    };
    // The yearly rent is the amount times the periods in a year, and the monthly one is a twelfth
    // of that. "Bimensual" counts as every two months: 500 x 6 = 3000 and 3000 / 12 = 250. A
    // half-yearly 1000 gives 2000 and 166,67 after rounding.
    const std::vector<Caso> casos = {
        {"Mensual", 500, "(6.000,00 €)", "(500,00 €)", "mes"},
        {"Bimensual", 500, "(3.000,00 €)", "(250,00 €)", "bimestre"},
        {"Trimestral", 1000, "(4.000,00 €)", "(333,33 €)", "trimestre"},
        {"Cuatrimestral", 1000, "(3.000,00 €)", "(250,00 €)", "cuatrimestre"},
        {"Semestral", 1000, "(2.000,00 €)", "(166,67 €)", "semestre"},
        {"Anual", 1000, "(1.000,00 €)", "(83,33 €)", "año"},
    };
    // Each turn edits the contract and prints into a new document of the same session. Only the
    // bracketed figure at the end of each text is compared. The last case, yearly with 1000, stays
    // in the contract and in the active document for the check after the loop.
    for (const Caso& c : casos) {
        Contrato("PERIODICIDAD", c.periodicidad);
        Contrato("TotalFactura", c.renta);
        DocumentoWord& d = Imprime("CArrendamiento", Value());
        EXPECT_TRUE(d.TextoDeMarcador("RentaAnual").endsWith(QString::fromUtf8(c.anual)))
            << c.periodicidad << d.TextoDeMarcador("RentaAnual").toStdString();
        EXPECT_TRUE(d.TextoDeMarcador("RentaMensual").endsWith(QString::fromUtf8(c.mensual)))
            << c.periodicidad << d.TextoDeMarcador("RentaMensual").toStdString();
        EXPECT_EQ(d.TextoDeMarcador("TipoPeriodicidad"), QString::fromUtf8(c.palabra));
    }
    // The rounded monthly rent gives both the words and the figure.
    EXPECT_EQ(docs.Word().ActiveDocument().TextoDeMarcador("RentaMensual"),
              QString::fromUtf8("OCHENTA Y TRES CON TREINTA Y TRES  EUROS (83,33 €)"));

    // The currency name changes only the abbreviation after the rent per period, Pts. instead of
    // Eur.; the totals further down are still expected with the euro sign.
    ejercicio.Edit();
    ejercicio["DescripcionMoneda"] = "Peseta";
    ejercicio.Post();
    Contrato("TotalFactura", 150000.0);
    // One missing piece must blank the whole account; a partial number with an empty place between
    // slashes is not accepted.
    cliente.Edit();
    cliente["CC_DC"] = "";
    cliente.Post();
    // The printings above have already walked this dataset, so the loop returns to the first unit
    // before clearing every price. Each row is posted before moving on.
    fincas.First();
    while (!fincas.Eof()) {
        fincas.Edit();
        fincas["PrecioVenta"] = Value();
        fincas.Post();
        fincas.Next();
    }
    DocumentoWord& d = Imprime("CArrendamiento", Value());
    EXPECT_EQ(d.TextoDeMarcador("RentaPeriodo"), "150000 Pts.");
    EXPECT_EQ(d.TextoDeMarcador("CuentaBanco"), "");
    // The tax bases of 90000 and 45000 are still in the rows, yet their total must also be zero: a
    // unit without a sale price counts for neither sum.
    EXPECT_TRUE(d.TextoDeMarcador("ViviendaBI").endsWith(QString::fromUtf8("(0,00 €)")));
    EXPECT_TRUE(d.TextoDeMarcador("ViviendaPrecio").endsWith(QString::fromUtf8("(0,00 €)")));
}

TEST_F(Arrendamiento, AFailureStopsTheFillingWithTheMessage) {
    Mensajes mensajes;
    // A template without the units table.
    DocumentoWord& d = Imprime("CartaPrueba", Value());
    // Stops the test if there is not exactly one message, because the lines below read the first
    // entry.
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto,
              QString::fromUtf8("Ha habido un problema con Microsoft Word durante la "
                                "transferencia de datos. Inténtelo de nuevo"));
    EXPECT_EQ(mensajes.vistos[0].caption, "Valmo. Error");
    EXPECT_EQ(mensajes.vistos[0].icono, 32515);
    // The controls must be enabled again on the failing path too, not just after a complete
    // filling.
    EXPECT_FALSE(fincas.ControlsDisabled());
    // This bookmark still has the template's own text, which shows that the filling did not reach
    // it.
    EXPECT_EQ(d.TextoDeMarcador("Representante"), "El representante");
    // The rescission lets the error reach its caller.
    SesionWord& w = docs.Word();
    // A second copy becomes the active document, so the rescission fails on a template the lease
    // has not touched.
    w.Add("CartaPrueba");
    EXPECT_THROW(docs.ImprimeCancelacionContrato(w), EDocumento);
}

TEST_F(Arrendamiento, Rescission) {
    SesionWord& w = docs.Word();
    DocumentoWord& d = w.Add("CRescision.Dot");
    docs.ImprimeCancelacionContrato(w);
    const std::vector<std::pair<const char*, QString>> esperado = {
        {"NombreEmpresa2", "VIVIENDAS DEL NORTE S.L."},
        {"DomicilioEmpresa", "Gran Vía 1 de Burgos, (09001)"},
        {"CIFEmpresa", "B09000000"},
        {"RepresentanteEmpresa", "Marta Gil Sanz"},
        {"NombreCliente3", "PEDRO GÓMEZ"},
        {"Fecha1", "a 1 de enero de 2010."},
        {"DatosCliente", kPersona},
        {"NombreRepresentante", "Pedro Gómez"},
        {"FechaCancelacion", "a 28 de febrero de 2011."},
    };
    // For a private person the representative is the client himself, so NombreRepresentante
    // repeats his name. The cancellation date has its own bookmark, while Fecha1 keeps the date of
    // the contract.
    for (const auto& [b, t] : esperado)
        EXPECT_EQ(d.TextoDeMarcador(b), t) << b;
    EXPECT_EQ(d.Filas(1), 4);
    EXPECT_EQ(d.TextoCelda(1, 3, 2), "Garaje");
    EXPECT_EQ(d.TextoCelda(1, 4, 3), "C/ Sol 2");

    // A company client: its name, and its representative from the other holder's fields.
    cliente.Edit();
    // NOMBRE still holds Pedro Gómez, so that becomes the company's name, and the personal details
    // in kPersona must disappear from the text.
    cliente["PERSONA_EMPRESA"] = "E";
    cliente.Post();
    fincas.EmptyDataSet();
    DocumentoWord& e = w.Add("CRescision");
    docs.ImprimeCancelacionContrato(w);
    EXPECT_EQ(e.TextoDeMarcador("DatosCliente"), QString::fromUtf8("Pedro Gómez"));
    EXPECT_EQ(e.TextoDeMarcador("NombreRepresentante"), QString::fromUtf8("Obras Gómez S.L."));
    // With no units the table keeps the heading and one blank row.
    EXPECT_EQ(e.Filas(1), 2);
    EXPECT_EQ(e.TextoCelda(1, 2, 1), "");
}

TEST_F(Arrendamiento, AsPdfAndPagePictures) {
    if (ProgramaOffice().isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    SesionWord& w = docs.Word();
    // Set before the filling, because a visible session saves the finished lease to the temporary
    // folder and opens it, which is the one file expected below.
    w.Visible = true;
    DocumentoWord& d = w.Add("CArrendamiento");
    docs.ImprimeContratoArrendamiento(w, Value());
    ASSERT_EQ(abiertos.archivos.size(), 1);
    EXPECT_TRUE(QFileInfo(abiertos.archivos[0]).absolutePath() ==
                QFileInfo(dir.path()).absoluteFilePath());
    const QString pdf = dir.filePath("arrendamiento.pdf");
    d.ExportaPdf(pdf);
    DocumentoWord& r = w.Add("CRescision");
    docs.ImprimeCancelacionContrato(w);
    const QString pdfR = dir.filePath("rescision.pdf");
    r.ExportaPdf(pdfR);

    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // Both PDF files have been exported by now, so the conversion itself is covered even where the
    // text cannot be read back.
    if (pdftotext.isEmpty()) GTEST_SKIP() << "poppler-utils is not installed";
    QProcess p;
    // The dash sends the text to standard output, where it is read without another file.
    p.start(pdftotext, {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Collapses line breaks from the page layout and the double blank before EUROS into single
    // blanks; the phrases below are written with single ones and would not match otherwise.
    const QString texto = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    for (const char* frase : {"CONTRATO DE ARRENDAMIENTO", "DE UNA PARTE, VIVIENDAS DEL NORTE S.L.",
                              "La renta anual es de TRES MIL SEISCIENTOS EUROS (3.600,00 €)",
                              "que se pagará por trimestre a razón de 900 Eur.", "Tres dormitorios",
                              "Don Pedro Gómez, mayor de edad", "cuenta 2018/0001/12/0123456789"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(frase))) << frase << "\n"
                                                              << texto.toStdString();
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    // Returns instead of skipping, so the text checks already made still count as a pass.
    if (pdftoppm.isEmpty()) return;
    for (const auto& [archivo, nombre] :
         {std::pair{pdf, "arrendamiento"}, std::pair{pdfR, "rescision"}}) {
        // The pictures go outside the temporary folder and remain after the test.
        const QString destino = QStringLiteral(VALMO_SCREENS_DIR "/documento-") + nombre;
        QProcess q;
        q.start(pdftoppm, {"-png", "-r", "60", archivo, destino});
        ASSERT_TRUE(q.waitForFinished(60000));
        // The tool adds the page number to the name, and "-1" is right only while the document has
        // fewer than ten pages, since longer ones get padded numbers. A missing file has size 0
        // and fails here as well.
        EXPECT_TRUE(QFileInfo(destino + "-1.png").size() > 1000) << nombre;
    }
}
