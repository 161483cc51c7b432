// Mail merge: the data file the callers write, read back whatever its extension, and one
// copy of the letter per line.
#include "Datos.h"
#include "client/office/ArchivoCombinacion.h"
#include "client/office/DocumentosWord.h"

#include <QFile>

using namespace valmo;
using namespace valmo::office;
using namespace valmo::pruebas;

namespace {

// The values are chosen to strain the format: a comma, inner quotes, a line break, a tab and an
// empty text.
const QStringList kNombres = {"Nombre", "Direccion", "Importe"};
const std::vector<QStringList> kFilas = {
    {QString::fromUtf8("Ana Muñoz"), "Calle Mayor, 3", "1.234,50"},
    {QString::fromUtf8("José \"Pepe\" Ibáñez"), "Plaza Real 1\r\nPiso 2", "99,00"},
    {"Luis\tPérez", "", "0,00"},
};

// A file that cannot be opened gives an empty array, so the comparison fails instead of the read.
QByteArray Lee(const QString& f) {
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DatosCombinacion, WriterQuotesEveryValueInWindows1252) {
    QTemporaryDir dir;
    const QString f = dir.filePath("Cliente-Alquiler.rtf");
    ASSERT_TRUE(EscribeDatosCombinacion(f, kNombres, kFilas));
    // Names are bare and values quoted, with inner quotes doubled and the line break kept inside
    // its value. The literal is split after \xF1 because the next letter, e, is a hexadecimal
    // digit and would be taken into the escape.
    const QByteArray esperado = "Nombre,Direccion,Importe\r\n"
                                "\"Ana Mu\xF1oz\",\"Calle Mayor, 3\",\"1.234,50\"\r\n"
                                "\"Jos\xE9 \"\"Pepe\"\" Ib\xE1\xF1"
                                "ez\",\"Plaza Real 1\r\nPiso 2\",\"99,00\"\r\n"
                                "\"Luis\tP\xE9rez\",\"\",\"0,00\"\r\n";
    EXPECT_EQ(Lee(f), esperado);
    // Reads the same file back, so writer and reader must agree; the .rtf extension must not
    // change how the plain text is read.
    const DatosCombinacion d = LeeDatosCombinacion(f);
    EXPECT_EQ(d.nombres, kNombres);
    ASSERT_EQ(d.filas.size(), kFilas.size());
    for (size_t i = 0; i < kFilas.size(); ++i)
        EXPECT_EQ(d.filas[i], kFilas[i]) << i;
}

TEST(DatosCombinacion, ReaderTakesWhatTheOtherWritersWrite) {
    struct Caso {
        const char* nombre;
        QByteArray bytes;
        QStringList nombres;
        std::vector<QStringList> filas;
    };
    // Unquoted values stay text, so 0000001050 keeps its zeros. The byte order mark selects UTF-8,
    // a blank line yields no row, and a comma at the end of a line means one more, empty value.
    const std::vector<Caso> casos = {
        // Names with a blank after the comma, values quoted and unescaped.
        {"lease letters",
         "Nombre, Direccion, Importe\r\n\"Ana\",\"C/ Sol\",\"10\"\r\n",
         kNombres,
         {{"Ana", "C/ Sol", "10"}}},
        // Two bare columns among quoted ones.
        {"receipts",
         "NRecibo,Localidad,ImporteNro\r\n12,\"Burgos\",0000001050\r\n",
         {"NRecibo", "Localidad", "ImporteNro"},
         {{"12", "Burgos", "0000001050"}}},
        {"UTF-8 with BOM",
         "\xEF\xBB\xBFNombre\r\n\"Mu\xC3\xB1oz\"\r\n",
         {"Nombre"},
         {{QString::fromUtf8("Muñoz")}}},
        {"LF only and a blank line",
         "A,B\n\"1\",\"2\"\n\n\"3\",\"4\"\n",
         {"A", "B"},
         {{"1", "2"}, {"3", "4"}}},
        {"empty last value", "A,B\r\n\"x\",\r\n", {"A", "B"}, {{"x", ""}}},
    };
    for (const Caso& c : casos) {
        // Uses the overload that takes the bytes themselves, so no file is involved.
        const DatosCombinacion d = LeeDatosCombinacion(c.bytes);
        EXPECT_EQ(d.nombres, c.nombres) << c.nombre;
        EXPECT_EQ(d.filas, c.filas) << c.nombre;
    }
}

// The document object follows the company dataset it points to, so it is destroyed first.
class Combinacion : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Abiertos abiertos;
    ClientDataSet empresa{"EmpresaCDS"};
    TDocumentosWord docs;
    QString datos;
    void SetUp() override {
        Define(empresa, {{"NOMBRE", FieldType::String},
                         {"DIRECCION", FieldType::String},
                         {"COD_POSTAL", FieldType::String},
                         {"LOCALIDAD", FieldType::String},
                         {"PROVINCIA", FieldType::String},
                         {"TELEFONO", FieldType::String},
                         {"FAX", FieldType::String},
                         {"E_MAIL", FieldType::String},
                         {"WEB", FieldType::String},
                         {"NOMBRE_REPRESENTANTE", FieldType::String}});
        // LOCALIDAD and PROVINCIA differ only in their capitals, and the letterhead is expected
        // with BURGOS, the spelling of PROVINCIA.
        Fila(empresa, {{"NOMBRE", "Viviendas del Norte S.L."},
                       {"DIRECCION", "Gran Vía 1"},
                       {"COD_POSTAL", "09001"},
                       {"LOCALIDAD", "Burgos"},
                       {"PROVINCIA", "BURGOS"},
                       {"TELEFONO", "947000000"},
                       {"FAX", "947000001"},
                       {"E_MAIL", "info@example.es"},
                       {"WEB", "www.example.es"},
                       {"NOMBRE_REPRESENTANTE", "Marta Gil"}});
        docs.EmpresaCDS = &empresa;
        docs.CarpetaDocumentos = '"' + CarpetaPlantillas() + '/';
        docs.CarpetaTemporal = dir.path() + '/';
        datos = dir.filePath("Cliente-Alquiler.rtf");
        // A fatal failure in SetUp keeps the test body from running without its data file.
        ASSERT_TRUE(EscribeDatosCombinacion(datos, kNombres, kFilas));
    }
};

TEST_F(Combinacion, ThreeLinesGiveThreeExactCopies) {
    for (bool membrete : {false, true}) {
        // Drops the session and the list of opened files, so the counts of one document and one
        // file hold for the second turn too.
        docs.AWord.reset();
        abiertos.archivos.clear();
        docs.CombinaCorrespondencia("CartaPrueba.DOT", datos, membrete);
        ASSERT_TRUE(docs.AWord);
        SesionWord& w = *docs.AWord;
        EXPECT_EQ(w.Documentos(), 1); // the template was closed
        DocumentoWord& m = w.ActiveDocument();
        // Each data line becomes one section of the merged document, and no merge field may be
        // left unreplaced.
        EXPECT_EQ(m.Secciones(), 3);
        EXPECT_TRUE(m.CamposCombinacion().isEmpty());
        // Without the letterhead, the heading, the signature and the text box keep the wording of
        // the template.
        const QString cabecera = membrete ? QString::fromUtf8("Viviendas del Norte S.L., BURGOS\n")
                                          : "Empresa, Localidad\n";
        const QString firma =
            membrete ? "Atentamente, Marta Gil\n" : "Atentamente, El representante\n";
        // The line break in the second address arrives as a single newline, and the empty address
        // of the third line leaves two blanks between "a" and "sobre".
        const QString esperado =
            cabecera + QString::fromUtf8("Estimado/a Ana Muñoz:\n") +
            "Le escribimos a Calle Mayor, 3 sobre el importe de 1.234,50 euros.\n" + firma +
            cabecera + QString::fromUtf8("Estimado/a José \"Pepe\" Ibáñez:\n") +
            "Le escribimos a Plaza Real 1\nPiso 2 sobre el importe de 99,00 euros.\n" + firma +
            cabecera + QString::fromUtf8("Estimado/a Luis\tPérez:\n") +
            "Le escribimos a  sobre el importe de 0,00 euros.\n" + firma;
        EXPECT_EQ(m.Texto(), esperado) << membrete;
        EXPECT_EQ(m.TextoDeCaja(1),
                  membrete ? QString::fromUtf8("Viviendas del Norte S.L.\nGran Vía 1\n09001 - "
                                               "BURGOS\n\nTel.: 947000000\nFax: 947000001\n\n"
                                               "info@example.es\nwww.example.es")
                           : "Membrete de la empresa");
        // Visible: the merged letters were saved in the private folder and opened.
        ASSERT_EQ(abiertos.archivos.size(), 1);
        EXPECT_TRUE(abiertos.archivos[0].startsWith(dir.path()));
        // Opens the saved file again to check that the three sections survive the saving.
        EXPECT_EQ(DocumentoWord::Abre(abiertos.archivos[0])->Secciones(), 3);
    }
}

TEST_F(Combinacion, AMissingTemplateOrDataFileReachesTheCaller) {
    EXPECT_THROW(docs.CombinaCorrespondencia("NoHay.dot", datos, false), EDocumento);
    // The template exists this time, so the error can only come from the data file. In neither
    // case may a half-made document be opened.
    EXPECT_THROW(docs.CombinaCorrespondencia("CartaPrueba", dir.filePath("no.txt"), false),
                 EDocumento);
    EXPECT_TRUE(abiertos.archivos.isEmpty());
}
