// The reconciliation's arithmetic: pairing of statement and ledger lines, totals in cents.

#include "client/ledger/Conciliacion.h"
#include "client/ledger/Norma43.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace valmo::ledger;

namespace {
using Parejas = std::vector<std::pair<std::size_t, std::size_t>>;
// Takes index 0 of a statement, the place of the initial balance, which is not paired. The real
// lines of a case therefore count from 1, while ledger lines count from 0.
const MovimientoBanco kSaldo{0, 0};
} // namespace

// Amounts are in cents and are compared crosswise: the bank's debit with the ledger's credit, and
// the bank's credit with the ledger's debit. Both must agree, so {10000, 0} pairs with {0, 10000}
// but not with {5, 10000}.
TEST(Conciliacion, AutoConciliaCasos) {
    struct Caso {
        const char* nombre;
        std::vector<MovimientoBanco> banco;
        std::vector<ApunteLibro> libro;
        // Pairs of (statement index, ledger index), in the order of the statement.
        Parejas esperado;
    };
    const std::vector<Caso> casos{
        // Debe 100 against ledger lines of 3 and 5 March with Haber 100: the first takes
        // 3 March, a second identical line the 5 March one.
        {"two equal lines",
         {kSaldo, {10000, 0}, {10000, 0}},
         {{0, 10000}, {0, 10000}},
         {{1, 0}, {2, 1}}},
        {"a third finds none",
         {kSaldo, {10000, 0}, {10000, 0}, {10000, 0}},
         {{0, 10000}, {0, 10000}},
         {{1, 0}, {2, 1}}},
        {"one side only", {kSaldo, {10000, 0}}, {{5, 10000}, {0, 9999}}, {}},
        {"a marked ledger line is passed over",
         {kSaldo, {0, 500}},
         {{500, 0, true}, {500, 0, false}},
         {{1, 1}}},
        {"invalid key never pairs",
         {kSaldo, {std::nullopt, std::nullopt}, {0, 0}},
         {{0, 0}},
         {{2, 0}}},
        {"the initial balance is not paired", {{0, 700}}, {{700, 0}}, {}},
        {"to the cent", {kSaldo, {0, 1}}, {{2, 0}, {1, 0}}, {{1, 1}}},
        {"empty ledger", {kSaldo, {1, 0}}, {}, {}},
        {"empty statement", {}, {{1, 0}}, {}},
    };
    for (const auto& c : casos) {
        // Adds the case's name to a failure message, since all cases share one assertion.
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(AutoConcilia(c.banco, c.libro), c.esperado);
    }
}

// The four card payments of 3.55 in the retrofix statement pair with four equal ledger
// lines, not only the first.
TEST(Conciliacion, AutoConciliaPagosRepetidos) {
    // Opened as binary so that the reader gets the file's bytes and line ends unchanged.
    std::ifstream f(VALMO_ORACLES "/norma43/retrofix_c43.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const auto e = LeeNorma43(ss.str());
    ASSERT_TRUE(e.Correcta());
    std::vector<MovimientoBanco> banco;
    std::vector<ApunteLibro> libro;
    for (const auto& l : e.Extracto->Lineas) {
        banco.push_back({l.Debe, l.Haber});
        // The ledger is the statement mirrored, with the sides swapped. A line without a date
        // stays in the statement but gets no ledger line, so the two lists need not share indexes.
        if (l.Fecha) libro.push_back({*l.Haber, *l.Debe, false});
    }
    const auto p = AutoConcilia(banco, libro);
    EXPECT_EQ(p.size(), 22u);
    // Indexed by ledger line, to show that no ledger line is used by two pairs even where amounts
    // repeat.
    std::vector<bool> usada(libro.size());
    for (const auto& [b, l] : p) {
        EXPECT_FALSE(usada[l]);
        usada[l] = true;
    }
}

TEST(Conciliacion, Totales) {
    TotalesConciliacion t;
    // Amounts that do not add up exactly as doubles.
    const std::vector<std::pair<double, double>> lineas{{0.1, 0}, {0.2, 0}, {0, 0.3}, {1234.56, 0}};
    // Each amount is turned into cents before it is added: 0.1 + 0.2 is not exactly 0.3 in
    // doubles, while 10 + 20 is 30. The debits give 10 + 20 + 123456 = 123486. The last argument
    // false leaves the line unreconciled, so the whole balance is pending.
    for (const auto& [d, h] : lineas)
        t.Suma(Centimos(d), Centimos(h), false);
    t.Recalcula();
    EXPECT_EQ(t.TotalDebe, 123486);
    EXPECT_EQ(t.TotalHaber, 30);
    EXPECT_EQ(t.TotalSaldo, 123456);
    EXPECT_EQ(t.PendienteSaldo, 123456);
    EXPECT_EQ(t.ConciliadoDebe, 0);
    // Kept to show that marking all lines and then unmarking them leads back to the same figures.
    // Recalcula is not called again, so Marca has to keep the balances up to date by itself.
    const auto antes = t;
    for (const auto& [d, h] : lineas)
        t.Marca(Centimos(d), Centimos(h), true);
    EXPECT_EQ(t.ConciliadoDebe, 123486);
    EXPECT_EQ(t.ConciliadoSaldo, 123456);
    EXPECT_EQ(t.PendienteDebe, 0);
    EXPECT_EQ(t.PendienteSaldo, 0);
    EXPECT_EQ(t.TotalSaldo, 123456);
    for (const auto& [d, h] : lineas)
        t.Marca(Centimos(d), Centimos(h), false);
    EXPECT_EQ(t.ConciliadoDebe, antes.ConciliadoDebe);
    EXPECT_EQ(t.ConciliadoHaber, antes.ConciliadoHaber);
    EXPECT_EQ(t.ConciliadoSaldo, antes.ConciliadoSaldo);
    EXPECT_EQ(t.PendienteDebe, antes.PendienteDebe);
    EXPECT_EQ(t.PendienteHaber, antes.PendienteHaber);
    EXPECT_EQ(t.PendienteSaldo, antes.PendienteSaldo);

    // An empty list gives -1 and not an empty text, which would be a syntax error inside an SQL IN
    // ().
    EXPECT_EQ(UneLista({}), "-1");
    EXPECT_EQ(UneLista({0, 3, 12}), "0, 3, 12");
}
