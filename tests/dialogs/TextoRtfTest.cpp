/*
 * Checks the RTF reader and writer against one sample in the old format and a table of small edge
 * cases. LeeRtf fills a QTextDocument whose text, formats, lists and margins are compared with the
 * sample's control words. EscribeRtf then turns that document back into RTF, which is read into a
 * second document and must match the first. TextoPlanoRtf is tested separately, as it returns just
 * the text.
 */
#include "client/dialogs/TextoRtf.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

using namespace valmo;

namespace {

// A text as the old program's editor stored it: font and colour tables, a bold and an
// italic run, a centred line, two bulleted lines, Windows-1252 and Unicode escapes,
// and the closing paragraph mark.
const char* kAntiguo =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang3082{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\froman\\fcharset0 Times New Roman;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\f0\\fs20 Vivienda de "
    "\\b tres dormitorios\\b0 , \\i ba\\'f1o\\i0  y cocina\\par\r\n"
    "\\pard\\qc\\cf1\\f2\\fs24 Precio: 120.000 \\'80\\cf0\\f0\\fs20\\par\r\n"
    "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
    "\\fi-200\\li200 Garaje\\par\r\n"
    "{\\pntext\\f1\\'B7\\tab}Trastero \\u8364?50\\par\r\n"
    "\\pard\\li400\\ri300 Fin\\tab de\\line texto\\par\r\n}\r\n";

// charFormat describes the character before the cursor, so the position is one past the start of
// the match. At the start itself, "tres dormitorios" would report the plain run before it instead
// of bold.
QTextCharFormat FormatoEn(const QTextDocument& d, const QString& texto) {
    QTextCursor c = d.find(texto);
    EXPECT_FALSE(c.isNull()) << texto.toStdString();
    QTextCursor at(c.block());
    at.setPosition(c.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

TEST(TextoRtf, ReadsTheOldProgramsTexts) {
    QTextDocument d;
    LeeRtf(kAntiguo, d);
    EXPECT_EQ(d.blockCount(), 5); // the closing \par opens no empty paragraph
    // One space after a control word ends that word and is not text: "\b0 ," gives a comma right
    // after "dormitorios", and of the two spaces after "\i0" one remains.
    EXPECT_EQ(d.findBlockByNumber(0).text(),
              QString::fromUtf8("Vivienda de tres dormitorios, baño y cocina"));
    EXPECT_EQ(d.findBlockByNumber(1).text(), QString::fromUtf8("Precio: 120.000 €"));
    EXPECT_EQ(d.findBlockByNumber(2).text(), "Garaje");
    EXPECT_EQ(d.findBlockByNumber(3).text(), QString::fromUtf8("Trastero €50"));
    // \line breaks the line inside the same paragraph, so it becomes a separator character and
    // adds no block.
    EXPECT_EQ(d.findBlockByNumber(4).text(), QString("Fin\tde") + QChar::LineSeparator + "texto");

    EXPECT_TRUE(FormatoEn(d, "tres dormitorios").fontWeight() >= QFont::Bold);
    EXPECT_FALSE(FormatoEn(d, "Vivienda").fontWeight() >= QFont::Bold);
    EXPECT_TRUE(FormatoEn(d, QString::fromUtf8("baño")).fontItalic());
    EXPECT_FALSE(FormatoEn(d, "y cocina").fontItalic());
    // \fs counts half points: 20 is 10 pt, and the 24 of the price line is 12 pt.
    EXPECT_DOUBLE_EQ(FormatoEn(d, "Vivienda").fontPointSize(), 10);
    const QTextCharFormat precio = FormatoEn(d, "Precio");
    // Entry 0 of the colour table is the empty one before the first semicolon, so \cf1 is the red.
    EXPECT_EQ(precio.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(precio.fontFamilies().toStringList().value(0), "Times New Roman");
    EXPECT_DOUBLE_EQ(precio.fontPointSize(), 12);
    EXPECT_TRUE(d.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_NE(d.findBlockByNumber(2).textList(), nullptr);
    // Consecutive bulleted lines share one list object; the \pard of the last line ends it.
    EXPECT_EQ(d.findBlockByNumber(2).textList(), d.findBlockByNumber(3).textList());
    EXPECT_EQ(d.findBlockByNumber(4).textList(), nullptr);
    EXPECT_EQ(d.findBlockByNumber(0).textList(), nullptr);
    const QTextBlockFormat fin = d.findBlockByNumber(4).blockFormat();
    // Indents are in twips: 400 / 20 = 20 pt on the left and 300 / 20 = 15 pt on the right.
    EXPECT_DOUBLE_EQ(fin.leftMargin(), PuntosAPixeles(20));
    EXPECT_DOUBLE_EQ(fin.rightMargin(), PuntosAPixeles(15));
}

TEST(TextoRtf, WrittenTextsReadTheSame) {
    QTextDocument d;
    LeeRtf(kAntiguo, d);
    const QByteArray escrito = EscribeRtf(d);
    EXPECT_TRUE(escrito.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
    // Pure 7-bit text: accents and the euro travel as escapes.
    for (char ch : escrito)
        EXPECT_LT(static_cast<unsigned char>(ch), 128);
    EXPECT_TRUE(escrito.contains("ba\\'f1o"));
    EXPECT_TRUE(escrito.contains("\\'80"));

    QTextDocument otra;
    LeeRtf(escrito, otra);
    // The loop pairs blocks by number, so a different count stops the test here.
    ASSERT_EQ(otra.blockCount(), d.blockCount());
    for (int i = 0; i < d.blockCount(); ++i) {
        const QTextBlock a = d.findBlockByNumber(i), b = otra.findBlockByNumber(i);
        EXPECT_EQ(a.text(), b.text()) << i;
        EXPECT_EQ(a.blockFormat().alignment(), b.blockFormat().alignment()) << i;
        // RTF stores indents as whole twips while the document holds pixels, so a round trip may
        // shift them by a fraction.
        EXPECT_NEAR(a.blockFormat().leftMargin(), b.blockFormat().leftMargin(), 0.1) << i;
        EXPECT_NEAR(a.blockFormat().textIndent(), b.blockFormat().textIndent(), 0.1) << i;
        // Each document owns its lists, so the pointers can't be equal; what must match is whether
        // the line is in a list.
        EXPECT_EQ(a.textList() != nullptr, b.textList() != nullptr) << i;
    }
    // One bold run, one coloured run in another font and size, and one plain run.
    for (const char* trozo : {"tres dormitorios", "Precio", "Vivienda"}) {
        const QTextCharFormat x = FormatoEn(d, trozo), y = FormatoEn(otra, trozo);
        EXPECT_EQ(x.fontWeight(), y.fontWeight()) << trozo;
        EXPECT_EQ(x.fontItalic(), y.fontItalic()) << trozo;
        EXPECT_EQ(x.fontPointSize(), y.fontPointSize()) << trozo;
        EXPECT_EQ(x.foreground().color(), y.foreground().color()) << trozo;
    }
    // Writing is stable: a second round gives the same bytes.
    EXPECT_EQ(EscribeRtf(otra), escrito);
}

TEST(TextoRtf, EdgeCases) {
    struct Caso {
        const char* rtf;
        const char* plano;
    } casos[] = {
        {"texto sin formato\nen dos líneas", "texto sin formato\nen dos líneas"},
        {"{\\rtf1\\ansi llaves \\{ \\} y barra \\\\\\par}", "llaves { } y barra \\"},
        {"{\\rtf1\\ansi\\uc2 a\\u8364\\'80\\'80b\\par}", "a€b"},
        {"{\\rtf1\\ansi{\\*\\desconocido oculto}visible{\\info{\\title t}}\\par}", "visible"},
        {"{\\rtf1\\ansi \\'93cita\\'94\\~x\\par}", "“cita” x"}, // plain text: no hard blank
        {"{\\rtf1\\ansi}", ""},
        {"{\\rtf1\\ansi sin cierre", "sin cierre"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TextoPlanoRtf(c.rtf).toStdString(), QString::fromUtf8(c.plano).toStdString())
            << c.rtf;
}
