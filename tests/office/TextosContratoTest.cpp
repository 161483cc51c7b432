// The set phrases of contracts, against hand-written texts, and the sale-contract fillers.
#include "Clientes.h"
#include "client/data/Formatos.h"
#include "client/office/DocumentosWord.h"

using namespace valmo;
using namespace valmo::office;
using namespace valmo::pruebas;

namespace {

// docs reads the client's texts through a pointer to the dataset's current record. The dataset is
// declared before docs and so outlives it.
class Textos : public ::testing::Test {
protected:
    ClientDataSet cliente{"ClienteCDS"};
    TDocumentosWord docs;
    void SetUp() override {
        DefineCliente(cliente);
        docs.ClienteCDS = &cliente;
    }
    // Leaves one record that holds just the given values; every other field is null, with nothing
    // carried over from the previous client.
    void Cliente(std::initializer_list<std::pair<const char*, Value>> v) {
        cliente.EmptyDataSet();
        Fila(cliente, v);
    }
};

} // namespace

TEST_F(Textos, EstadoCivilTexto) {
    struct Caso {
        const char* nombre;
        std::vector<std::pair<const char*, Value>> cliente;
        // The holder's own status and sex are passed as arguments; the other holder's details are
        // read from the record.
        Value estado, sexo;
        const char* texto;
    };
    // C, S, D and P give married, single, divorced and separated, and a missing status gives
    // widowed. H selects the masculine form; M or no value selects the feminine. A married holder
    // is linked to the other one with "con" and also states the property regime, while the rest
    // are linked with "y". Missing details leave their phrase out. The titles Don and Doña bring a
    // leading space of their own, hence the double blank, which is absent when the sex is unknown.
    const std::vector<Caso> casos = {
        {"married man, wife with everything, community of goods",
         {{"ESTADO_CIVIL", "C"},
          {"NOMBRE_CONYUGE", "María Pérez"},
          {"SEXO_OTROTITULAR", "M"},
          {"CaEdadConyuge", 40},
          {"NIF_OTROTITULAR", "12345678Z"},
          {"DOMICILIO_OTROTITULAR", "C/ Sol 2"},
          {"ECIVIL_OTROTITULAR", "C"},
          {"REGIMEN_GANANCIAL", "S"}},
         "C",
         "H",
         "casado con  Doña María Pérez, mayor de edad, N.I.F. 12345678Z, y domicilio en C/ Sol 2, "
         "y estado civil casada, en régimen ganancial"},
        {"married, separate property",
         {{"ESTADO_CIVIL", "C"},
          {"NOMBRE_CONYUGE", "Juan"},
          {"SEXO_OTROTITULAR", "H"},
          {"ECIVIL_OTROTITULAR", "C"},
          {"REGIMEN_GANANCIAL", "N"}},
         "C",
         "M",
         "casada con  Don Juan, y estado civil casado, en régimen de separación de bienes"},
        {"single with another holder: joined by y",
         {{"NOMBRE_CONYUGE", "Luis"},
          {"CaEdadConyuge", 17},
          {"ECIVIL_OTROTITULAR", "S"},
          {"SEXO_OTROTITULAR", "H"}},
         "S",
         "H",
         "soltero y  Don Luis, menor de edad, y estado civil soltero"},
        {"other holder without status nor sex",
         {{"NOMBRE_CONYUGE", "Alex"}},
         "D",
         "M",
         "divorciada y Alex, y estado civil viuda"},
        {"no other holder", {}, "P", "H", "separado"},
        {"unknown status", {}, Value(), Value(), "viuda"},
    };
    // The record is rebuilt for each case, so a field not listed is null and does not keep the
    // previous case's value.
    for (const Caso& c : casos) {
        cliente.EmptyDataSet();
        cliente.Append();
        for (const auto& [n, v] : c.cliente)
            cliente[n] = v;
        cliente.Post();
        EXPECT_EQ(docs.EstadoCivilTexto(c.estado, c.sexo, false), QString::fromUtf8(c.texto))
            << c.nombre;
    }
    // As the other holder's own status: never the other holder again.
    EXPECT_EQ(docs.EstadoCivilTexto("C", "H", true), "casado");
}

TEST_F(Textos, DescripcionPersonaYRepresentacion) {
    Cliente({{"PERSONA_EMPRESA", "P"},
             {"SEXO", "M"},
             {"NOMBRE", "Ana Ruiz"},
             {"CaEdad", 30},
             {"CIF_NIF", "11111111H"},
             {"DIRECCION", "C/ Luna 5"},
             {"LOCALIDAD", "Aranda"},
             {"PROVINCIA", "Burgos"},
             {"COD_POSTAL", "09400"},
             {"ESTADO_CIVIL", "S"}});
    const QString base = QString::fromUtf8(
        "Doña Ana Ruiz, mayor de edad, con N.I.F. 11111111H, con domicilio en Aranda (Burgos), "
        "C/ Luna 5, CP: 09400, estado civil soltera");
    // A share of 1 is the whole and is not mentioned; 0.5 adds the sentence with 50,00 %.
    EXPECT_EQ(docs.DescripcionPersona(1), base);
    EXPECT_EQ(docs.DescripcionPersona(0.5),
              base + QString::fromUtf8(". Con una cuota de participación del 50,00 %."));
    EXPECT_EQ(docs.DescripcionRepresentacion(), "en su propio nombre y derecho");

    // For a company the person described is the one in the other holder's fields, with that
    // person's tax number. The company's own name, address and tax number move to the
    // representation phrase.
    Cliente({{"PERSONA_EMPRESA", "E"},
             {"NOMBRE", "Obras S.A."},
             {"DIRECCION", "Av. Cid 3"},
             {"LOCALIDAD", "Burgos"},
             {"PROVINCIA", "Burgos"},
             {"CIF_NIF", "A09111111"},
             {"SEXO_OTROTITULAR", "H"},
             {"NOMBRE_CONYUGE", "Pedro Gil"},
             {"CaEdadConyuge", 50},
             {"NIF_OTROTITULAR", "22222222J"}});
    EXPECT_EQ(docs.DescripcionPersona(1),
              QString::fromUtf8("Don Pedro Gil, mayor de edad, con N.I.F. 22222222J"));
    EXPECT_EQ(docs.DescripcionRepresentacion(),
              QString::fromUtf8("en nombre y representación de Obras S.A. con domicilio en Av. Cid "
                                "3, Burgos (Burgos ), y C.I.F. A09111111"));
    cliente.Edit();
    // Without the company's tax number the whole phrase is empty, not a sentence with a gap in it.
    cliente["CIF_NIF"] = Value();
    cliente.Post();
    EXPECT_EQ(docs.DescripcionRepresentacion(), "");
}

TEST(TextosSueltos, TownsAddressesDatesAccounts) {
    struct Alt {
        Value a, b;
        const char* texto;
    };
    // Two different names give the second in brackets. Names that differ only in letter case count
    // as one, written as the second value has it. If one is missing the other stands alone, and
    // with both missing the result is a single blank, not an empty text.
    for (const Alt& c : std::vector<Alt>{{Value(), "", " "},
                                         {"", "Burgos", "Burgos"},
                                         {"Aranda", Value(), "Aranda"},
                                         {"BURGOS", "Burgos", "Burgos"},
                                         {"Aranda", "Burgos", "Aranda (Burgos)"}})
        EXPECT_EQ(TDocumentosWord::TextoConAlternativo(c.a, c.b), QString::fromUtf8(c.texto));

    ClientDataSet dir("dir");
    Define(dir, {{"DIRECCION", FieldType::String},
                 {"LOCALIDAD", FieldType::String},
                 {"PROVINCIA", FieldType::String},
                 {"COD_POSTAL", FieldType::String}});
    struct Dir {
        Value d, l, p, cp;
        const char* texto;
    };
    // Town and province are joined as in TextoConAlternativo, so Burgos is not repeated. A missing
    // postcode drops its brackets, a missing town and province drop the "de", and a missing street
    // leaves the blank before "de" in place.
    for (const Dir& c : std::vector<Dir>{
             {"C/ Sol 1", "Aranda", "Burgos", "09400", "C/ Sol 1 de Aranda (Burgos), (09400)"},
             {"C/ Sol 1", "Burgos", "Burgos", "09001", "C/ Sol 1 de Burgos, (09001)"},
             {Value(), "Burgos", Value(), Value(), " de Burgos"},
             {"C/ Sol 1", Value(), Value(), Value(), "C/ Sol 1"}}) {
        dir.EmptyDataSet();
        Fila(dir,
             {{"DIRECCION", c.d}, {"LOCALIDAD", c.l}, {"PROVINCIA", c.p}, {"COD_POSTAL", c.cp}});
        EXPECT_EQ(TDocumentosWord::DireccionCompleta(dir), QString::fromUtf8(c.texto));
    }

    EXPECT_EQ(TDocumentosWord::FechaLarga(Fecha(2010, 3, 5)), "5 de marzo de 2010");
    // FechaFirma wraps the long date in "a" and a full stop and ignores the time of day. For a
    // null date it returns an empty text without that wrapping.
    EXPECT_EQ(TDocumentosWord::FechaFirma(Fecha(2009, 12, 31, 13)), "a 31 de diciembre de 2009.");
    EXPECT_EQ(TDocumentosWord::FechaLarga(Value()), "");
    EXPECT_EQ(TDocumentosWord::FechaFirma(Value()), "");

    EXPECT_EQ(TDocumentosWord::CuentaCorrienteTexto("2100", "0001", "12", "0123456789"),
              "2100/0001/12/0123456789");
    // One part that is empty or null empties the whole account number, so that an incomplete one
    // is not printed.
    EXPECT_EQ(TDocumentosWord::CuentaCorrienteTexto("2100", "", "12", "0123456789"), "");
    EXPECT_EQ(TDocumentosWord::CuentaCorrienteTexto("2100", "0001", Value(), "1"), "");

    // The amount goes in capitals and again in figures; the two blanks before EUROS are part of
    // the expected text.
    EXPECT_EQ(TDocumentosWord::ImporteLetra(3600),
              QString::fromUtf8("TRES MIL SEISCIENTOS  EUROS (3.600,00 €)"));
    // The first value is shared out in the proportion of the third to the second: 1000 x 42 / 200
    // = 210. A zero or null divisor gives 0 instead of a division by zero, and so does a null
    // first value.
    EXPECT_DOUBLE_EQ(ImporteProporcional(1000.0, 200.0, 42.0), 210.0);
    EXPECT_DOUBLE_EQ(ImporteProporcional(1000.0, 0.0, 42.0), 0.0);
    EXPECT_DOUBLE_EQ(ImporteProporcional(1000.0, Value(), 42.0), 0.0);
    EXPECT_DOUBLE_EQ(ImporteProporcional(Value(), 10.0, 42.0), 0.0);
    // The ids come as text and go into the query as integers, each after the name of its
    // parameter; the blank in front of 12 is accepted.
    EXPECT_EQ(ConsultaEfectosContrato("7", "3", " 12"),
              (std::vector<Value>{Value("EfectosContrato"), Value("CLIENTE"), Value(7),
                                  Value("PROMOCION"), Value(3), Value("CONTRATO"), Value(12)}));
    // Text after the number is an error. Reading just the leading digits would accept this value
    // as 7.
    EXPECT_THROW(ConsultaEfectosContrato("7 OR 1=1", "3", "12"), std::invalid_argument);
}

TEST(TextosSueltos, UnitsAndRegistry) {
    ClientDataSet f("FincaCDS");
    Define(f, {{"TIPO_CONSTRUCCION", FieldType::String},
               {"ID_FINCA", FieldType::Integer},
               {"TIPO_FINCA", FieldType::String},
               {"VIVIENDANO", FieldType::String},
               {"PLANTA", FieldType::String},
               {"ENTIDAD", FieldType::String},
               {"DescripicionPortal", FieldType::String},
               {"FINCA_REGISTRALNO", FieldType::String},
               {"TOMO", FieldType::String},
               {"LIBRO", FieldType::String},
               {"FOLIO", FieldType::String},
               {"DescripcionRegistro", FieldType::String}});
    // The registry fields are left null here, which is what makes DatosRegistrales answer that the
    // registration is pending.
    Fila(f, {{"TIPO_CONSTRUCCION", "Vivienda"},
             {"ID_FINCA", 4},
             {"TIPO_FINCA", "A"},
             {"VIVIENDANO", "B"},
             {"PLANTA", "2ª"},
             {"ENTIDAD", "7"},
             {"DescripicionPortal", "1"}});
    EXPECT_EQ(
        TDocumentosWord::DescripcionFinca(f),
        QString::fromUtf8("Id. 4, Vivienda tipo \"A\" nº D.H. 7, planta 2ª, nº B, Portal nº 1"));
    // For a dwelling this form leaves out the D.H. number taken from ENTIDAD and the number taken
    // from VIVIENDANO.
    EXPECT_EQ(TDocumentosWord::DescripcionFincaCompleta(f),
              QString::fromUtf8("Id. 4, Vivienda tipo \"A\", planta 2ª, Portal nº 1"));
    EXPECT_EQ(TDocumentosWord::DatosRegistrales(f),
              QString::fromUtf8("<Pendiente de inscripción>"));
    f.Edit();
    // Other kinds of unit have a wording of their own: VIVIENDANO follows the kind directly and
    // the entrance is not mentioned, although the record still has one. The null id and the empty
    // type drop their parts.
    f["TIPO_CONSTRUCCION"] = "Garaje";
    f["ID_FINCA"] = Value();
    f["TIPO_FINCA"] = "";
    f["TOMO"] = "1200";
    f["FOLIO"] = "33";
    f["FINCA_REGISTRALNO"] = "5567";
    f["DescripcionRegistro"] = "Burgos nº 1";
    f.Post();
    EXPECT_EQ(TDocumentosWord::DescripcionFinca(f),
              QString::fromUtf8("Garaje número B en planta 2ª, nº D.H. 7"));
    // Here VIVIENDANO is kept, unlike for a dwelling, and just the D.H. number goes.
    EXPECT_EQ(TDocumentosWord::DescripcionFincaCompleta(f),
              QString::fromUtf8("Garaje número B en planta 2ª"));
    // LIBRO is still null. Once there is registry data the line is written in full, and a missing
    // item shows as a label with nothing after it.
    EXPECT_EQ(TDocumentosWord::DatosRegistrales(f),
              QString::fromUtf8("Reg.: Burgos nº 1,Tomo: 1200, Lib.: , Fol.: 33, Nº Reg.: 5567"));
}

// The payment schedule of a sale contract, on in-memory bills.
class FormasPago : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // docs keeps the addresses of these datasets, so they are declared before it and are destroyed
    // after it.
    ClientDataSet empresa{"EmpresaCDS"}, cliente{"ClienteCDS"}, contrato{"ContratoCVCDS"},
        fincas{"FincaCDS"}, historico{"HistoricoFPagoCDS"}, promocion{"PromocionCDS"},
        solar{"SolarCDS"};
    TDocumentosWord docs;
    void SetUp() override {
        DefineEmpresa(empresa);
        DefineCliente(cliente);
        Fila(cliente, {{"NOMBRE", "Ana Ruiz"},
                       {"CIF_NIF", "11111111H"},
                       {"NOMBRE_CONYUGE", "Luis Gil"},
                       {"NIF_OTROTITULAR", "22222222J"},
                       {"NOMBRE_BANCO", "Caja Burgos"},
                       {"DIRECCION_BANCO", "Plaza Mayor 1"},
                       {"LOCALIDAD_BANCO", "Burgos"},
                       {"PROVINCIA_BANCO", "Burgos"},
                       {"CC_ENTIDAD", "2018"},
                       {"CC_OFICINA", "0001"},
                       {"CC_DC", "12"},
                       {"CC_NUMCTA", "0123456789"}});
        Define(contrato, {{"ID_CLIENTE", FieldType::Integer},
                          {"ID_PROMOCION", FieldType::Integer},
                          {"CONTRATO_CVNO", FieldType::Integer},
                          {"FECHA_FIRMA", FieldType::DateTime},
                          {"TotalFactura", FieldType::Float},
                          {"ImporteResidual", FieldType::Float},
                          {"TOTAL_IVA", FieldType::Float},
                          {"TOTAL_BASE_IMPONIBLE", FieldType::Float}});
        // The figures fit together: 100000 of base and 7000 of tax make 107000, a rate of 7 %. A
        // bill of 10700 therefore splits into 10000 and 700.
        Fila(contrato, {{"ID_CLIENTE", 7},
                        {"ID_PROMOCION", 3},
                        {"CONTRATO_CVNO", 12},
                        {"FECHA_FIRMA", Fecha(2010, 6, 15)},
                        {"TotalFactura", 107000.0},
                        {"ImporteResidual", 50000.0},
                        {"TOTAL_IVA", 7000.0},
                        {"TOTAL_BASE_IMPONIBLE", 100000.0}});
        Define(fincas, {{"BASE_IMPONIBLE", FieldType::Float}});
        // The two units add up to 100000, the whole taxable base of the contract.
        Fila(fincas, {{"BASE_IMPONIBLE", 80000.0}});
        Fila(fincas, {{"BASE_IMPONIBLE", 20000.0}});
        historico.AddField("FECHA", FieldType::DateTime).DisplayFormat = "dd/mm/yyyy";
        // A plain field here, as is Clase_Numero_Efecto: the bills are typed in with their texts
        // and need neither a server nor OnCalcFields.
        historico.AddField("TipoPago", FieldType::String, 60);
        historico.AddField("FECHA_VENCIMIENTO", FieldType::DateTime).DisplayFormat = "dd/mm/yyyy";
        historico.AddField("IMPORTE", FieldType::Float).DisplayFormat = "#,##0.00";
        historico.AddField("Clase_Numero_Efecto", FieldType::String, 20);
        historico.CreateDataSet();
        // Before signing, at signing (a time of day), after signing.
        Fila(historico, {{"FECHA", Fecha(2010, 1, 10)},
                         {"TipoPago", "Transferencia"},
                         {"FECHA_VENCIMIENTO", Fecha(2010, 1, 20)},
                         {"IMPORTE", 10700.0},
                         {"Clase_Numero_Efecto", "R 1"}});
        Fila(historico, {{"FECHA", Fecha(2010, 3, 10)},
                         {"TipoPago", "Cheque"},
                         {"FECHA_VENCIMIENTO", Fecha(2010, 3, 10)},
                         {"IMPORTE", 5350.0},
                         {"Clase_Numero_Efecto", "R 2"}});
        Fila(historico, {{"FECHA", Fecha(2010, 6, 15, 11)},
                         {"TipoPago", "Cheque"},
                         {"FECHA_VENCIMIENTO", Fecha(2010, 6, 15)},
                         {"IMPORTE", 21400.0},
                         {"Clase_Numero_Efecto", "R 3"}});
        Fila(historico, {{"FECHA", Fecha(2010, 9, 1)},
                         {"TipoPago", "Letra"},
                         {"FECHA_VENCIMIENTO", Fecha(2010, 9, 1)},
                         {"IMPORTE", 999.0},
                         {"Clase_Numero_Efecto", "L 4"}});
        Define(promocion, {{"NOMBRE", FieldType::String}});
        Fila(promocion, {{"NOMBRE", "Residencial El Pinar"}});
        Define(solar, {{"LOCALIDAD", FieldType::String}});
        Fila(solar, {{"LOCALIDAD", "Aranda de Duero"}});
        docs.EmpresaCDS = &empresa;
        docs.ClienteCDS = &cliente;
        docs.ContratoCVCDS = &contrato;
        docs.FincaPromocionCDS = &fincas;
        docs.HistoricoFPagoCDS = &historico;
        docs.PromocionCDS = &promocion;
        docs.SolarCDS = &solar;
        docs.CarpetaDocumentos = CarpetaPlantillas();
    }
};

TEST_F(FormasPago, TablesAndBookmarksByTemplate) {
    struct Caso {
        const char* plantilla;
        const char* entrega; // K: 107000 - 16050 - 21400 - 50000 - 3500 (+ S, + S + residual)
    };
    // In the first case the delivery amount equals ImporteParcial1, 16.050,00, only because of the
    // figures chosen; the other two templates tell the two amounts apart.
    for (const Caso& c : {Caso{"CVentaPrueba", "16.050,00"}, Caso{"CVentaPruebaSTAIG", "19.550,00"},
                          Caso{"CVentaPruebaORDEN", "69.550,00"}}) {
        SesionWord& w = docs.Word();
        DocumentoWord& d = w.Add(c.plantilla);
        docs.FormasPagoContratoWord(w, 1, 2);
        // Before signing: two bills; base and tax split on the units' share (100 % taxed at 7 %).
        EXPECT_EQ(d.Filas(1), 3);
        // The row as the template's eight columns show it: date, means of payment, due date, base,
        // tax, total, an empty column and the bill's class and number.
        const QStringList fila2 = {"10/01/2010", "Transferencia", "20/01/2010", "10.000,00",
                                   "700,00",     "10.700,00",     "",           "R 1"};
        for (int col = 1; col <= 8; ++col)
            EXPECT_EQ(d.TextoCelda(1, 2, col), fila2[col - 1]) << c.plantilla << col;
        // The second bill of 5350 splits into 5000 and 350.
        EXPECT_EQ(d.TextoCelda(1, 3, 4), "5.000,00");
        // At signing: the bill of 11 o'clock on the signing day.
        EXPECT_EQ(d.Filas(2), 2);
        EXPECT_EQ(d.TextoCelda(2, 2, 6), "21.400,00");
        EXPECT_FALSE(d.Texto().contains("L 4"));
        // The sum of the base column, 10000 + 5000; the tax bookmark below is 700 + 350 in the
        // same way.
        EXPECT_EQ(d.TextoDeMarcador("BIParcial1"), "15.000,00");
        EXPECT_EQ(d.TextoDeMarcador("IVAParcial1"), "1.050,00");
        EXPECT_EQ(d.TextoDeMarcador("ImporteParcial1"), "16.050,00");
        EXPECT_EQ(d.TextoDeMarcador("ImporteParcial1Letra"),
                  QString::fromUtf8("DIECISEIS MIL CINCUENTA  EUROS (16.050,00 €)"));
        EXPECT_EQ(d.TextoDeMarcador("ImporteParcial2"), "21.400,00");
        // The tax on the residual amount: 7 % of 50000.
        EXPECT_EQ(d.TextoDeMarcador("IVASubrogadoNum"), "3.500,00");
        EXPECT_EQ(d.TextoDeMarcador("ImporteEntregaLlaves"), c.entrega) << c.plantilla;
        EXPECT_EQ(d.TextoDeMarcador("ImporteEntregaLlave2"), c.entrega) << c.plantilla;
        EXPECT_EQ(d.TextoDeMarcador("ImporteResidual"), "50.000,00");
        EXPECT_EQ(d.TextoDeMarcador("ImporteTotal"), "107.000,00");
        w.Close(d.Nombre);
    }
}

TEST_F(FormasPago, AContractWithoutTotalHasNoTax) {
    contrato.Edit();
    // The total is the divisor when the tax share of a bill is worked out, so zero has to be
    // handled apart.
    contrato["TotalFactura"] = 0.0;
    contrato.Post();
    EXPECT_DOUBLE_EQ(docs.IVAImporteContrato(1234.56), 0.0);
    EXPECT_DOUBLE_EQ(docs.IVAImporteContrato(Value()), 0.0);
    SesionWord& w = docs.Word();
    DocumentoWord& d = w.Add("CVentaPrueba");
    docs.FormasPagoContratoWord(w, 1, 2);
    // With no tax to take out, the whole bill goes into the base column.
    EXPECT_EQ(d.TextoCelda(1, 2, 4), "10.700,00");
    EXPECT_EQ(d.TextoCelda(1, 2, 5), "0,00");
}

TEST_F(FormasPago, DomiciliacionContratoWord) {
    SesionWord& w = docs.Word();
    DocumentoWord& d = w.Add("CVentaPrueba");
    docs.DomiciliacionContratoWord(w);
    // Each bookmark is tied to its source: Fecha2 is the signing date in the FechaFirma wording,
    // LocProm2 is the town of the plot and not the client's, and CuentaCorriente joins the four
    // CC_ fields with slashes. Don1 and DNI1 belong to the client, Don2 and DNI2 to the other
    // holder. SetUp adds no company record, so the company name comes from DefineEmpresa.
    const std::vector<std::pair<const char*, const char*>> esperado = {
        {"Fecha2", "a 15 de junio de 2010."},
        {"NombrePromocion2", "Residencial El Pinar"},
        {"LocProm2", "Aranda de Duero"},
        {"NombreEmpresa22", "VIVIENDAS DEL NORTE S.L."},
        {"EntidadBancaria", "Caja Burgos"},
        {"DomicilioBanco", "Plaza Mayor 1"},
        {"PoblacionBanco", "Burgos"},
        {"ProvinciaBanco", "Burgos"},
        {"CuentaCorriente", "2018/0001/12/0123456789"},
        {"Don1", "Ana Ruiz"},
        {"Don2", "Luis Gil"},
        {"DNI1", "11111111H"},
        {"DNI2", "22222222J"}};
    for (const auto& [b, t] : esperado)
        EXPECT_EQ(d.TextoDeMarcador(b), QString::fromUtf8(t)) << b;
}
