// The filling operations on the test template, read back by bookmark, cell and header box.
#include "Datos.h"
#include "client/dialogs/TextoRtf.h"
#include "client/office/OperacionesWord.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

using namespace valmo;
using namespace valmo::office;
using namespace valmo::pruebas;

namespace {

// Every test starts from a new session with Prueba.dot added to it. d is the address of the
// document that Add returned by reference, so it must not be used after that document is closed or
// the session is gone.
class Documento : public ::testing::Test {
protected:
    // The folder goes in with an unmatched opening quote and a trailing slash; other tests pass it
    // without the slash, and both forms must find the same templates.
    SesionWord word{'"' + CarpetaPlantillas() + '/'};
    QTemporaryDir dir;
    DocumentoWord* d = nullptr;
    void SetUp() override { d = &word.Add(QStringLiteral("Prueba.dot")); }
};

// Builds a single-colour picture of w by h pixels in memory. The buffer writes straight into out,
// which therefore holds the whole PNG on return.
QByteArray Png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

} // namespace

TEST_F(Documento, MarcadorTextoReplacesTheContentKeepingItsFormat) {
    struct Caso {
        const char* marcador;
        QString texto;
        QString leido; // read back from the bookmark
        const char* enCuerpo;
    };
    // The cases run in order on the same document, so each one replaces what an earlier one left:
    // Vacio is filled four times. A line break reads back as \r from the bookmark and as \n from
    // the body text, and \r\n counts as one break. The literal with \x01 is cut in two because the
    // b after it would be taken as another hexadecimal digit.
    const std::vector<Caso> casos = {
        {"Titulo", "Contrato nuevo", "Contrato nuevo", "Título: Contrato nuevo.\n"},
        {"titulo", "Otra vez", "Otra vez", "Título: Otra vez.\n"}, // any case, replaces again
        {"Vacio", "<&>\"' ñ", "<&>\"' ñ", "Vacío: [<&>\"' ñ]\n"},
        // Control characters and a lone surrogate cannot go into XML.
        {"Vacio",
         QString("a\x01"
                 "b") +
             QChar(0xD800) + "c",
         "ab\uFFFDc", "Vacío: [ab\uFFFDc]\n"},
        {"Vacio", "uno\rdos", "uno\rdos", "Vacío: [uno\ndos]\n"},
        {"Vacio", "tres\r\ncuatro", "tres\rcuatro", "Vacío: [tres\ncuatro]\n"},
        {"Parrafos", "junto", "junto", "\njunto\nDespués del bloque."},
        {"NoExiste", "nada", "", "Título: "},
    };
    for (const Caso& c : casos) {
        MarcadorTexto(word, c.marcador, c.texto);
        EXPECT_EQ(d->TextoDeMarcador(c.marcador), c.leido) << c.marcador;
        EXPECT_TRUE(d->Texto().contains(QString::fromUtf8(c.enCuerpo))) << c.marcador << "\n"
                                                                        << d->Texto().toStdString();
    }
    // The title's bold run gave its format to the new text.
    EXPECT_NE(d->XmlCuerpo().find("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Otra vez"),
              std::string::npos);
    // The text went in as text: the document still reads back after saving.
    const QString f = dir.filePath("uno.docx");
    // A stray < or & in the XML would make the reopened file fail to parse, which the in-memory
    // checks above would not show.
    d->Guarda(f);
    auto otra = DocumentoWord::Abre(f);
    EXPECT_EQ(otra->TextoDeMarcador("Vacio"), "tres\rcuatro");
    EXPECT_EQ(otra->TextoDeMarcador("Titulo"), "Otra vez");
}

TEST_F(Documento, MarcadorCampoWritesTheDisplayTextAndNullAsEmpty) {
    ClientDataSet ds("ds");
    ds.AddField("IMPORTE", FieldType::Float).DisplayFormat = "#,##0.00";
    ds.AddField("NOTA", FieldType::String, 20);
    ds.CreateDataSet();
    // NOTA is not given, so it stays null. Writing it must clear the bookmark that held 1.234,50
    // instead of leaving the old figure.
    Fila(ds, {{"IMPORTE", 1234.5}});
    MarcadorCampo(word, "Titulo", ds["IMPORTE"]);
    EXPECT_EQ(d->TextoDeMarcador("Titulo"), "1.234,50");
    MarcadorCampo(word, "Titulo", ds["NOTA"]);
    EXPECT_EQ(d->TextoDeMarcador("Titulo"), "");
    EXPECT_TRUE(d->Texto().contains("Título: .\n"));
}

TEST_F(Documento, TablesCellsAndRows) {
    // Tables, rows and columns are numbered from 1 in all these calls.
    EXPECT_EQ(d->Tablas(), 2);
    EXPECT_EQ(FilasTablaWord(word, 1), 2);
    EXPECT_EQ(d->Columnas(1), 3);
    // InsertAfter appends to what the cell holds, in its format.
    CeldaTablaWord(word, 2, 2, 1, " más");
    EXPECT_EQ(d->TextoCelda(2, 2, 1), "negrita más");
    // A column beyond the table writes nothing.
    CeldaTablaWord(word, 1, 2, 4, "fuera");
    EXPECT_FALSE(d->Texto().contains("fuera"));
    // Filling row 3 of a 2-row table appends one row; the list is longer than the columns
    // and has an empty entry.
    ClientDataSet ds("ds");
    Define(ds, {{"A", FieldType::String},
                {"B", FieldType::String},
                {"C", FieldType::String},
                {"D", FieldType::String}});
    Fila(ds, {{"A", "a1"}, {"C", "c1"}, {"D", "d1"}});
    Fila(ds, {{"A", "a2"}, {"B", "b2"}, {"C", "c2"}, {"D", "d2"}});
    ds.First();
    // Row 2 already exists, so it is filled in place. The nullptr keeps its position in the list:
    // column 2 stays empty and C still lands in column 3. D would be a fourth column, which the
    // table does not have, so d1 is dropped.
    RellenaTablaWord(word, {&ds["A"], nullptr, &ds["C"], &ds["D"]}, 2, 1);
    ds.Next();
    RellenaTablaWord(word, {&ds["A"], &ds["B"], &ds["C"], &ds["D"]}, 3, 1);
    EXPECT_EQ(FilasTablaWord(word, 1), 3);
    // Entry [r][c] belongs to table row r + 2 and column c + 1, since row 1 is the heading and the
    // numbering starts at 1.
    const QStringList esperadas[] = {{"a1", "", "c1"}, {"a2", "b2", "c2"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(d->TextoCelda(1, r + 2, c + 1), esperadas[r][c]) << r << c;
    EXPECT_FALSE(d->Texto().contains("d1"));
    // The appended row took the last row's format (8-point text) and no bookmark copy.
    const std::string xml = d->XmlCuerpo();
    // w:sz counts half points, so 16 is the 8-point size.
    EXPECT_NE(xml.find("<w:rPr><w:sz w:val=\"16\"/></w:rPr><w:t xml:space=\"preserve\">c2"),
              std::string::npos)
        << xml;
    // The second search starts one character after the first hit, so npos means that the name
    // occurs no more than once.
    EXPECT_EQ(xml.find("EnCelda", xml.find("EnCelda") + 1), std::string::npos);
    // A table or cell out of range is the caller's error.
    EXPECT_THROW(CeldaTablaWord(word, 3, 1, 1, "x"), EDocumento);
    // A row that does not exist throws, unlike the extra column above, which is ignored without an
    // error.
    EXPECT_THROW(CeldaTablaWord(word, 1, 9, 1, "x"), EDocumento);
    EXPECT_THROW(FilasTablaWord(word, 0), EDocumento);
}

TEST_F(Documento, CeldaTablaTextoJoinsTheMemoParagraphs) {
    struct Caso {
        QStringList parrafos;
        QString texto;
    };
    // Paragraphs are joined by commas. One that is empty or holds a comma, a quote or a tab is
    // wrapped in quotes, and quotes inside it are doubled; a plain word stays bare.
    const std::vector<Caso> casos = {
        {{"uno", "dos"}, "uno,dos"},
        {{"dos, tres", "seis"}, "\"dos, tres\",seis"},
        {{"di \"hola\""}, "\"di \"\"hola\"\"\""},
        {{""}, "\"\""},
        {{"a\tb"}, "\"a\tb\""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ParrafosDelimitados(c.parrafos), c.texto) << c.texto.toStdString();
    // Through the cell: an RTF memo of two paragraphs.
    QTextDocument doc;
    // Each line of the plain text becomes a block of its own, which gives the RTF its two
    // paragraphs. The comma in the first one forces the quotes expected in the cell.
    doc.setPlainText(QString::fromUtf8("Primera línea, con coma\nSegunda"));
    const QByteArray rtf = EscribeRtf(doc);
    ClientDataSet ds("ds");
    Define(ds, {{"MEMO", FieldType::Blob}});
    Fila(ds, {{"MEMO", Bytes(rtf.begin(), rtf.end())}});
    CeldaTablaTexto(word, 1, 2, 2, ds["MEMO"]);
    EXPECT_EQ(d->TextoCelda(1, 2, 2), QString::fromUtf8("\"Primera línea, con coma\",Segunda"));
}

TEST_F(Documento, HeaderBoxesTextAndLogo) {
    EXPECT_EQ(d->CajasCabecera(), 2);
    // The text is given with \r between lines and TextoDeCaja returns it with \n.
    CabeceraTextoWord(word, 1, "EMPRESA S.A.\rCalle Mayor 1");
    EXPECT_EQ(d->TextoDeCaja(1), "EMPRESA S.A.\nCalle Mayor 1");
    EXPECT_THROW(CabeceraTextoWord(word, 3, "x"), EDocumento);

    struct Caso {
        const char* nombre;
        int w, h;     // logo in pixels, 0 for none
        int anchoBox; // expected box width (EMU); the box is 1371600 x 685800
    };
    // The height stays at 685800 and the width follows the picture's proportions without passing
    // the original one. A 100 x 100 logo gives 685800 x 100 / 100 = 685800; a 400 x 100 logo would
    // need 2743200, so the box stays at 1371600.
    const std::vector<Caso> casos = {
        {"sin logo", 0, 0, 1371600},
        {"logo cuadrado", 100, 100, 685800},
        {"logo ancho", 400, 100, 1371600},
    };
    for (const Caso& c : casos) {
        // A new session per case gives back the box at its template size; otherwise the width
        // reduced by the square logo would be the starting point of the wide one.
        SesionWord w('"' + CarpetaPlantillas());
        DocumentoWord& doc = w.Add("Prueba");
        ClientDataSet empresa("EmpresaCDS");
        Define(empresa, {{"LOGO", FieldType::Blob}});
        empresa.Append();
        // Without a logo the field stays null, and the box must keep both its size and the text
        // Logotipo.
        if (c.w) {
            const QByteArray png = Png(c.w, c.h);
            empresa["LOGO"] = Bytes(png.begin(), png.end());
        }
        empresa.Post();
        CabeceraLogoWord(w, 2, empresa["LOGO"]);
        EXPECT_EQ(doc.TamanoCaja(2).width(), c.anchoBox) << c.nombre;
        EXPECT_EQ(doc.TamanoCaja(2).height(), 685800) << c.nombre;
        EXPECT_EQ(doc.CajaTieneImagen(2), c.w != 0) << c.nombre;
        EXPECT_EQ(doc.TextoDeCaja(2), c.w ? "" : "Logotipo")
            << c.nombre; // the picture took the blank's place
        // The picture part travels in the saved file.
        const QString f = dir.filePath(QStringLiteral("logo%1.docx").arg(c.w));
        doc.Guarda(f);
        EXPECT_EQ(DocumentoWord::Abre(f)->CajaTieneImagen(2), c.w != 0) << c.nombre;
    }
}

TEST_F(Documento, MarcadorImagenOnlyFromAnExistingPicture) {
    QFile png(dir.filePath("foto.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(Png(30, 20));
    png.close();
    // This file has the right extension but no picture inside, so a test for existence alone would
    // accept it.
    QFile falso(dir.filePath("falso.png"));
    ASSERT_TRUE(falso.open(QIODevice::WriteOnly));
    falso.write("no soy una imagen");
    falso.close();
    struct Caso {
        QString ruta;
        QString leido;
    };
    // The real picture goes first, so the next case also shows that a text can replace a picture
    // in the same bookmark. TextoDeMarcador reports a picture as [imagen]. The last case is a
    // folder: the path exists but cannot be read as an image.
    const std::vector<Caso> casos = {
        {dir.filePath("foto.png"), "[imagen]"},
        {dir.filePath("no-esta.png"), "No se encuentra la Imagen " + dir.filePath("no-esta.png")},
        {dir.filePath("falso.png"), "No se encuentra la Imagen " + dir.filePath("falso.png")},
        {dir.path(), "No se encuentra la Imagen " + dir.path()},
    };
    for (const Caso& c : casos) {
        ClientDataSet ds("ds");
        Define(ds, {{"RUTA", FieldType::String}});
        Fila(ds, {{"RUTA", c.ruta.toStdString()}});
        MarcadorImagen(word, "Foto", ds["RUTA"]);
        EXPECT_EQ(d->TextoDeMarcador("Foto"), c.leido);
        MarcadorImagen(word, "NoHay", ds["RUTA"]); // skipped
    }
}

TEST_F(Documento, MarcadorTextoEnriquecidoWritesLinesAsParagraphs) {
    MarcadorTextoEnriquecido(word, "Titulo", {"línea 1", "línea 2"});
    EXPECT_EQ(d->TextoDeMarcador("Titulo"), QString::fromUtf8("línea 1\rlínea 2"));
    // A bookmark that the template lacks is passed over without an exception.
    MarcadorTextoEnriquecido(word, "NoHay", {"x"});
}

TEST_F(Documento, DeclaredMacrosRemoveAndCopyRanges) {
    EXPECT_EQ(d->Macros(), QStringList({"BorraIPC", "CopiaBloque"}));
    word.Run("BorraIPC");
    EXPECT_FALSE(d->Texto().contains("IPC"));
    // Removing the range takes the bookmark inside it away too, not just its text.
    EXPECT_FALSE(d->ExisteMarcador("NotaIPC"));
    // Macro names are matched without regard to case. The count of 2 means that the source block
    // stays where it was and one copy is added at the destination.
    word.Run("copiabloque");
    EXPECT_EQ(d->Texto().count(QString::fromUtf8("Cláusula a copiar.")), 2);
    EXPECT_TRUE(d->Texto().contains(QString::fromUtf8("Destino: \nCláusula a copiar.\nFin")))
        << d->Texto().toStdString();
    try {
        word.Run("AutoOpen");
        FAIL() << "an undeclared macro must fail";
    } catch (const EDocumento& e) {
        EXPECT_STREQ(e.what(), "La macro AutoOpen no existe en el documento");
    }
}

TEST(Plantillas, ByBaseNameInTheDocumentsFolder) {
    const QString esperada = CarpetaPlantillas() + "/Prueba.docx";
    // Only the base name counts: quotes, blanks, extension, letter case and any folder in front,
    // with either kind of slash, are dropped. A name such as ../../etc/Prueba.dot therefore still
    // resolves inside the documents folder, and the result is the .docx file even when .dot was
    // asked for.
    for (const char* nombre : {"Prueba.dot", "prueba.DOT", "\"Prueba.Dot\"", " PRUEBA ",
                               "C:\\Plantillas\\Prueba.dot", "../../etc/Prueba.dot", "Prueba.docx"})
        EXPECT_EQ(RutaPlantilla('"' + CarpetaPlantillas() + '/', nombre), esperada) << nombre;
    for (const char* nombre : {"NoHay.dot", "", "..", "\"\""})
        EXPECT_THROW(RutaPlantilla(CarpetaPlantillas(), nombre), EDocumento) << nombre;
    try {
        RutaPlantilla(CarpetaPlantillas(), "CartaNoHay.DOT");
    } catch (const EDocumento& e) {
        // The message gives the name without its extension but in the letter case the caller used.
        EXPECT_STREQ(e.what(), "No se encuentra la plantilla CartaNoHay");
    }
}

TEST(Paquetes, OversizedOrBrokenPackagesAreRefused) {
    QTemporaryDir dir;
    Paquete p;
    p.Pon("[Content_Types].xml", "<Types/>");
    // One byte over the limit for a part. Escribe accepts it, and the refusal comes from Lee.
    p.Pon("word/document.xml", std::string(Paquete::kMaxParte + 1, ' '));
    const QString grande = dir.filePath("grande.docx");
    p.Escribe(grande);
    // A long run of spaces compresses to under 1 MiB, so a check on the file size would let it
    // through; the limit has to apply to the unpacked part.
    EXPECT_LT(QFile(grande).size(), 1 << 20); // small on disk, large once read
    EXPECT_THROW(Paquete::Lee(grande), EDocumento);
    EXPECT_THROW(DocumentoWord::Abre(dir.filePath("no-esta.docx")), EDocumento);
    QFile roto(dir.filePath("roto.docx"));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    // PK\x03\x04 is the signature that opens a zip entry. The file passes for a zip at its start
    // and then has no valid structure.
    roto.write("PK\x03\x04 nada");
    roto.close();
    EXPECT_THROW(DocumentoWord::Abre(roto.fileName()), EDocumento);
    // The same parts give the same bytes.
    Paquete q;
    q.Pon("a.xml", "<a/>");
    // Zip entries have a field for the modification time, so equal bytes require that the moment
    // of writing does not get into the file.
    q.Escribe(dir.filePath("1.zip"));
    q.Escribe(dir.filePath("2.zip"));
    QFile a(dir.filePath("1.zip")), b(dir.filePath("2.zip"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(Documento, ClearedBodyCollectsDocumentsWithPageBreaks) {
    SesionWord otra('"' + CarpetaPlantillas());
    DocumentoWord& factura = otra.Add("CartaPrueba");
    MarcadorTexto(otra, "NombreEmpresa", "Primera");
    d->VaciaCuerpo();
    EXPECT_EQ(d->Texto().trimmed(), "");
    EXPECT_EQ(d->CajasCabecera(), 2); // headers and page setup stay
    // The same source document is added, refilled and added again, so the batch should hold
    // Primera on the first letter and Segunda on the second.
    d->AnadeDocumento(factura);
    MarcadorTexto(otra, "NombreEmpresa", "Segunda");
    d->SaltoPagina();
    d->AnadeDocumento(factura);
    const QString t = d->Texto();
    EXPECT_LT(t.indexOf("Primera"), t.indexOf("Segunda"));
    EXPECT_EQ(d->Secciones(), 2);
    EXPECT_NE(d->XmlCuerpo().find("<w:br w:type=\"page\"/>"), std::string::npos);
    const QString f = dir.filePath("lote.docx");
    d->Guarda(f);
    EXPECT_TRUE(DocumentoWord::Abre(f)->Texto().contains("Segunda"));
}

// Pictures go straight into the package: the user's clipboard keeps what it held.
TEST_F(Documento, PicturesLeaveTheClipboardAlone) {
    // A known text is put on the clipboard first, then both ways of inserting a picture run, from
    // a file and from a blob, before it is compared.
    QGuiApplication::clipboard()->setText("lo del usuario");
    QFile png(dir.filePath("foto.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(Png(30, 20));
    png.close();
    ClientDataSet ds("ds");
    Define(ds, {{"RUTA", FieldType::String}, {"LOGO", FieldType::Blob}});
    const QByteArray logo = Png(50, 50);
    Fila(ds, {{"RUTA", dir.filePath("foto.png").toStdString()},
              {"LOGO", Bytes(logo.begin(), logo.end())}});
    MarcadorImagen(word, "Foto", ds["RUTA"]);
    CabeceraLogoWord(word, 2, ds["LOGO"]);
    EXPECT_EQ(d->TextoDeMarcador("Foto"), "[imagen]");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "lo del usuario");
}
