// The journal window as a user drives it against a real Servidor: an empty journal with
// the chart opened and the window closed, an account code typed with a full stop, and
// the year close and its reversal seen in the window at once.

#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/GanchosDiario.h"
#include "tests/ledger/Extractos.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace valmo;
using namespace valmo::test;

namespace {

class DiarioVentana : public ConAsientos {
protected:
    void SetUp() override {
        ConAsientos::SetUp();
        TFichaPGC::Crea();
        InstalaGanchosDiario();
        // Dialogs run for real, closed shortly after they show.
        TFichaContabilidad::EjecutaDialogo = [](QDialog& d) {
            QTimer::singleShot(150, &d, [&d] { d.reject(); });
            return d.exec();
        };
    }
    void TearDown() override {
        TFichaContabilidad::EjecutaDialogo = {};
        delete f;
        TFichaPGC::Destruye();
        ConAsientos::TearDown();
    }
    void abreVentana() {
        f = new TFichaContabilidad;
        f->show();
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    }
    data::ClientDataSet& cab() { return c->AsientoCtbleCDS; }
    data::ClientDataSet& lin() { return c->ApunteCtbleCDS; }
    QAction* accion(const QString& texto) {
        for (QAction* a : f->findChildren<QAction*>())
            if (a->text() == texto) return a;
        return nullptr;
    }
    // Messages that speak of converting a date.
    QStringList erroresDeFecha() const {
        QStringList l;
        for (const auto& v : mensajes.vistos)
            if (v.texto.contains("valid") || v.texto.contains(u("válid"))) l << v.texto;
        return l;
    }
    TFichaContabilidad* f = nullptr;
};

} // namespace

TEST_F(DiarioVentana, AnEmptyJournalConvertsNoDate) {
    abreVentana();
    ASSERT_TRUE(cab().IsEmpty());
    f->FAsientoEdit->setFocus();
    QApplication::processEvents();
    // The chart opens over the journal and closes again.
    QTest::mouseClick(f->PGCBtn, Qt::LeftButton);
    EXPECT_TRUE(erroresDeFecha().isEmpty()) << erroresDeFecha().join(" | ").toStdString();
    // Closing the journal.
    f->close();
    QApplication::processEvents();
    EXPECT_TRUE(erroresDeFecha().isEmpty()) << erroresDeFecha().join(" | ").toStdString();
}

TEST_F(DiarioVentana, AccountTypedWithAFullStopUnderADecimalComma) {
    md->PGCCDS.Insert();
    md->PGCCDS["ID_EMPRESA"].SetAsInteger(1);
    md->PGCCDS["CUENTA_CONTABLE"].SetAsString("5700000001");
    md->PGCCDS["DESCRIPCION"].SetAsString("Caja auxiliar");
    md->PGCCDS.Post();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&md->PGCCDS}));
    // The window's own separator is the program's Spanish locale, set at start-up (the test
    // program's too), whatever the system's is; a full stop counts as one.
    ASSERT_EQ(QLocale().decimalPoint(), ",");
    abreVentana();
    f->NuevoAsientoClick();
    data::DBGrid* g = f->Grid;
    for (const char* tecleado : {"570.1", "570,1"}) {
        SCOPED_TRACE(tecleado);
        g->setFocus();
        g->setCurrentIndex(g->model()->index(std::max(g->currentIndex().row(), 0), 0));
        // The first key opens the cell's editor, which takes the rest.
        QTest::keyClick(g, tecleado[0]);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, g) << "typing did not start an edit";
        QTest::keyClicks(editor, tecleado + 1);
        QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_EQ(lin()["CUENTA_CONTABLE"].AsString(), "5700000001");
        EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.textos().join(" | ").toStdString();
        lin()["CUENTA_CONTABLE"].Clear();
    }
    f->DeshacerBtnClick();
}

TEST_F(DiarioVentana, ValuesThatAreNoAmountOrDateAreToldInSpanish) {
    abreVentana();
    f->NuevoAsientoClick();
    data::DBGrid* g = f->Grid;
    int debe = -1;
    for (int i = 0; i < g->model()->columnCount(); ++i)
        if (g->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == "Debe")
            debe = i;
    ASSERT_GE(debe, 0);
    g->setFocus();
    g->setCurrentIndex(g->model()->index(g->currentIndex().row(), debe));
    QTest::keyClick(g, 'a');
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, g) << "typing did not start an edit";
    QTest::keyClicks(editor, "bc");
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(mensajes.textos().contains(u("'abc' no es un valor numérico válido")))
        << mensajes.textos().join(" | ").toStdString();

    // A day the month does not have, typed in the entry's date.
    mensajes.vistos.clear();
    f->FAsientoEdit->setFocus();
    f->FAsientoEdit->selectAll();
    QTest::keyClicks(f->FAsientoEdit, "3102" + QString::number(ano()));
    g->setFocus();
    QApplication::processEvents();
    const QString fecha = u("'31/02/%1' no es una fecha válida").arg(ano());
    EXPECT_TRUE(mensajes.textos().contains(fecha)) << mensajes.textos().join(" | ").toStdString();
    for (const QString& t : mensajes.textos())
        EXPECT_FALSE(t.contains("is not a valid")) << t.toStdString();
    f->DeshacerBtnClick();
}

TEST_F(DiarioVentana, YearCloseAndReversalShowInTheJournalAtOnce) {
    asiento(1, 10, 1, {{"5720000000", 1000, 0}, {"1000000000", 0, 1000}});
    asiento(3, 5, 0, {{"6000000000", 300, 0}, {"5720000000", 0, 300}});
    asiento(4, 7, 0, {{"5720000000", 500, 0}, {"7000000000", 0, 500}});
    abreVentana();
    const int antes = cab().RecordCount();
    ASSERT_EQ(antes, asientos());
    auto ultimo = [&] { return int(sql("SELECT MAX(ASIENTONO) FROM ASIENTO_CONTABLE").asInt()); };

    QAction* cierre = accion("Realizar Cierre");
    ASSERT_TRUE(cierre);
    cierre->trigger();
    ASSERT_EQ(cerrado(), "S") << mensajes.textos().join(" | ").toStdString();
    ASSERT_GT(asientos(), antes);
    // The close's entries are in the window, which stands on the last one.
    EXPECT_EQ(cab().RecordCount(), asientos());
    EXPECT_EQ(cab()["ASIENTONO"].AsInteger(), ultimo());
    EXPECT_EQ(f->AsientoNoEdit->text().remove('.').toInt(), ultimo());
    EXPECT_GT(lin().RecordCount(), 0);

    QAction* inversion = accion("Invertir Cierre");
    ASSERT_TRUE(inversion);
    inversion->trigger();
    ASSERT_EQ(cerrado(), "N");
    EXPECT_EQ(cab().RecordCount(), antes);
    EXPECT_EQ(cab()["ASIENTONO"].AsInteger(), ultimo());
}
