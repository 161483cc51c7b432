/*
 * Drives the text editor dialog against its data and its ruler. RTF comes in through a getter, a
 * memo field or CargaRtf, and typing in the editor sends RTF back to the bound source with no save
 * call. The font dialog is replaced by a function in a static member, so nothing modal has to be
 * answered. The ruler checks mix three units: RTF twips (20 to a point), points, and pixels (4 for
 * every 3 points).
 */
#include "client/data/ClientDataSet.h"
#include "client/data/Field.h"
#include "client/dialogs/FichaEditorTexto.h"
#include "client/dialogs/TextoRtf.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace valmo;

TEST(FichaEditorTexto, EditsTheBoundField) {
    QByteArray campo = "{\\rtf1\\ansi\\pard\\f0\\fs20 Observaciones \\b previas\\b0\\par}";
    TFichaEditorTexto e;
    EXPECT_EQ(e.windowTitle(), QString::fromUtf8("VALMO® Editor de Texto"));
    // Both functions hold campo by reference, so campo is declared before the editor and outlives
    // it.
    e.Enlaza([&] { return campo; }, [&](const QByteArray& rtf) { campo = rtf; });
    EXPECT_EQ(e.Editor->toPlainText(), "Observaciones previas");
    e.Editor->moveCursor(QTextCursor::End);
    e.Editor->insertPlainText(" y nuevas");
    // Inserting the text has already run the setter; campo holds RTF again, hence the conversion
    // before comparing.
    EXPECT_EQ(TextoPlanoRtf(campo), "Observaciones previas y nuevas");
    e.resize(700, 400);
    e.show();
    QDir().mkpath(VALMO_SCREENS_DIR);
    e.grab().save(QDir(VALMO_SCREENS_DIR).filePath("FichaEditorTexto.png"));
}

TEST(FichaEditorTexto, FontWithoutSelectionChangesTheDefault) {
    TFichaEditorTexto e;
    e.CargaRtf("{\\rtf1\\ansi\\pard uno\\par dos\\par}");
    QTextCursor c = e.Editor->textCursor();
    c.clearSelection();
    e.Editor->setTextCursor(c);
    QFont f("DejaVu Serif");
    f.setPointSizeF(14);
    // f is captured by reference, so raising it to 20 pt further down changes what the second
    // FuenteClick receives.
    TFichaEditorTexto::PideFuente = [&](QWidget*, QFont& elegida) {
        elegida = f;
        return true;
    };
    e.FuenteClick();
    EXPECT_EQ(e.Editor->document()->defaultFont().family(), "DejaVu Serif");
    // "dos" was not selected, yet it takes the 14 pt: without a selection the existing text
    // changes along with the default font.
    QTextCursor dos = e.Editor->document()->find("dos");
    EXPECT_DOUBLE_EQ(dos.charFormat().fontPointSize(), 14);
    // With a selection only the selection changes.
    QTextCursor sel = e.Editor->document()->find("uno");
    e.Editor->setTextCursor(sel);
    f.setPointSizeF(20);
    e.FuenteClick();
    EXPECT_DOUBLE_EQ(e.Editor->document()->find("uno").charFormat().fontPointSize(), 20);
    EXPECT_DOUBLE_EQ(e.Editor->document()->find("dos").charFormat().fontPointSize(), 14);
}

TEST(FichaEditorTexto, RulerFollowsAndSetsIndents) {
    TFichaEditorTexto e;
    e.resize(640, 400);
    e.show();
    // First line at 30 pt, other lines 15 pt further, right indent 12 pt.
    e.CargaRtf("{\\rtf1\\ansi\\pard\\fi-300\\li900\\ri240 texto\\par}");
    e.ColocaMarcadores();
    const int ancho = e.Regla->width();
    // 30 pt is 40 px, plus 2 gives 42; the left marker lands at 62 and the right one 30 px before
    // the ruler's end.
    EXPECT_EQ(e.Regla->FirstInd->x(), 30 * 4 / 3 + 2);
    EXPECT_EQ(e.Regla->LeftInd->x(), 45 * 4 / 3 + 2);
    EXPECT_EQ(e.Regla->RightInd->x(), ancho - (12 + 6) * 4 / 3 - 6);
    // Dropping the first-line marker at 64 px (grabbed at its centre, 4 px in):
    // first indent trunc((64 + 4 - 6) * 3/4) = 46 pt, the left rule keeps its place.
    e.Regla->FirstInd->move(64, e.Regla->FirstInd->y());
    e.SueltaMarcador(e.Regla->FirstInd, 4);
    const QTextBlockFormat bf = e.Editor->textCursor().blockFormat();
    // textIndent is relative to the left margin, so the first line's position is the sum, here 45
    // pt plus 1 pt.
    EXPECT_DOUBLE_EQ(PixelesAPuntos(bf.leftMargin() + bf.textIndent()), 46);
}

TEST(FichaEditorTexto, BindsToAMemoField) {
    data::ClientDataSet ds("PromocionCDS");
    ds.AddField("ID_PROMOCION", data::FieldType::Integer);
    ds.AddField("OBSERVACIONES", data::FieldType::Memo);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("ID_PROMOCION").SetAsInteger(1);
    ds.FieldByName("OBSERVACIONES").SetAsString("{\\rtf1\\ansi\\pard Solar \\b urbano\\b0\\par}");
    ds.Post();
    TFichaEditorTexto e;
    e.Enlaza(ds.FieldByName("OBSERVACIONES"));
    EXPECT_EQ(e.Editor->toPlainText(), "Solar urbano");
    EXPECT_EQ(ds.State(), data::DataSetState::Browse); // reading changes nothing
    e.Editor->moveCursor(QTextCursor::End);
    e.Editor->insertPlainText(" con licencia");
    // Typing alone moves the dataset from Browse to Edit; the test makes no call for it.
    EXPECT_EQ(ds.State(), data::DataSetState::Edit);
    ds.Post();
    EXPECT_EQ(TextoPlanoRtf(QByteArray::fromStdString(ds.FieldByName("OBSERVACIONES").AsString())),
              "Solar urbano con licencia");
}
