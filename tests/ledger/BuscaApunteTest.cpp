// The search of entry lines by amount against a real Servidor: both sides, reversed
// bounds, a typed non-number, a line with a null side.

#include "client/ledger/BuscaApunte.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "tests/ledger/Extractos.h"

#include <QLineEdit>
#include <QListWidget>

using namespace valmo;
using namespace valmo::test;

namespace {

// Each test starts with one entry of 250 and one of 75. Each amount stands once as a debit on
// 6000000000 and once as a credit on 5720000000, so a search that looks at both sides finds two
// lines for it.
class BuscaApunte : public ConAsientos {
protected:
    void SetUp() override {
        ConAsientos::SetUp();
        cartera = std::make_unique<TFichaCarteraMD>();
        asiento(2, 1, 0, {{"6000000000", 250, 0}, {"5720000000", 0, 250}});
        asiento(2, 2, 0, {{"6000000000", 75, 0}, {"5720000000", 0, 75}});
    }
    void TearDown() override {
        // Released before the base fixture is torn down, the reverse of the order in SetUp.
        cartera.reset();
        ConAsientos::TearDown();
    }
    std::unique_ptr<TFichaCarteraMD> cartera;
    // Runs the search with the bounds typed; returns the (account, debit, credit) found.
    std::vector<std::tuple<std::string, double, double>> busca(const char* de, const char* a,
                                                               QString* inicial = nullptr) {
        std::vector<std::tuple<std::string, double, double>> r;
        // The search runs two dialogs through this hook, first the filter and then the results,
        // and the cast tells them apart. Returning 1 accepts the dialog.
        EjecutaVentanaBusqueda = [&](QDialog& d) {
            if (auto* f = qobject_cast<TFichaFiltroApunte*>(&d)) {
                f->show();
                // Read before anything is typed, so it holds the bounds the window itself
                // proposed.
                if (inicial) *inicial = f->ImporteIEdit->text() + "|" + f->ImporteFEdit->text();
                f->ImporteIEdit->setText(de);
                // Setting the text from code does not move the focus, so the exit handler is
                // called by hand. It copies the first bound to the second, and a search with a
                // null second bound relies on that.
                f->ImporteEditExit(f->ImporteIEdit);
                if (a) f->ImporteFEdit->setText(a);
                return 1;
            }
            auto* l = qobject_cast<TFichaApunteLocalizado*>(&d);
            l->show();
            data::ClientDataSet& ds = FichaCarteraMD->ApuntesCDS;
            EXPECT_EQ(l->EditRegistros->text().toInt(), ds.RecordCount());
            // FECHA belongs to the lines just while the results are on show; after the search it
            // has to be gone again.
            EXPECT_NE(ds.FindField("FECHA"), nullptr);
            for (ds.First(); !ds.Eof(); ds.Next())
                r.emplace_back(ds["CUENTA_CONTABLE"].AsString(), ds["SALDO_DEBE"].AsFloat(),
                               ds["SALDO_HABER"].AsFloat());
            if (!r.empty()) captura(l, "apuntes_localizados");
            l->hide();
            return 1;
        };
        BuscarApunteImporte(nullptr);
        // The hook holds references to this method's locals, so it is emptied before they go out
        // of scope.
        EjecutaVentanaBusqueda = {};
        EXPECT_EQ(FichaCarteraMD->ApuntesCDS.FindField("FECHA"), nullptr);
        return r;
    }
};

} // namespace

TEST_F(BuscaApunte, FindsEitherSideFromTheCurrentLine) {
    // The journal's current line holds 250 on the debit side.
    c->ApunteCtbleCDS.SetFiltered(false);
    // The filter window proposes the amount of the current line, so the cursor has to stand on the
    // 250 for the proposed text to be 250.00 on both bounds.
    ASSERT_TRUE(c->ApunteCtbleCDS.Locate("SALDO_DEBE", Value(250.0)));
    QString inicial;
    const auto r = busca("250", nullptr, &inicial);
    EXPECT_EQ(inicial, "250.00|250.00");
    ASSERT_EQ(r.size(), 2u);
    // One side of each line is zero, so the sum gives the amount whichever side it is on.
    for (const auto& [cuenta, d, h] : r)
        EXPECT_DOUBLE_EQ(d + h, 250);
}

TEST_F(BuscaApunte, ReversedBoundsFindNothingAndANonNumberKeepsTheFocus) {
    // The 75 lies between 50 and 100, so an empty result shows that the bounds are not swapped.
    EXPECT_TRUE(busca("100", "50").empty());
    EXPECT_EQ(busca("70", "80").size(), 2u);
    TFichaFiltroApunte f;
    f.show();
    const QString antes = f.ImporteFEdit->text();
    f.ImporteIEdit->setText("12x");
    EXPECT_FALSE(f.ImporteEditExit(f.ImporteIEdit));
    EXPECT_EQ(f.ImporteFEdit->text(), antes);
    f.ImporteIEdit->setText("12,5");
    EXPECT_TRUE(f.ImporteEditExit(f.ImporteIEdit));
    EXPECT_EQ(f.ImporteFEdit->text(), "12,5");
    EXPECT_EQ(ImporteTecleado("12,5"), 12.5);
    // 1e400 is well formed but beyond the range of a double.
    EXPECT_FALSE(ImporteTecleado("1e400").has_value());
    EXPECT_FALSE(ImporteTecleado("0 OR 1=1").has_value());
}

TEST_F(BuscaApunte, ALineWithANullSideIsFound) {
    {
        db::Transaction tr(srv->database());
        // The condition matches just the debit line of 75, as the credit line has 0 there. In SQL
        // a comparison or sum with NULL gives NULL, so a condition that needed both sides would
        // lose this line and find one instead of two.
        db::queryValue(tr, "UPDATE APUNTE_CONTABLE SET SALDO_HABER = NULL WHERE SALDO_DEBE = 75");
        tr.commit();
    }
    const auto r = busca("75", nullptr);
    EXPECT_EQ(r.size(), 2u);
}
