// The budget paths, lists and account texts on their own.

#include "client/budgets/LogicaPresupuestos.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::presupuestos;

// Tables of inputs and expected results pin down the text rules. LeeLista skips empty pieces, so
// "2,,3," gives 2 and 3, but one space, sign or number too large for an int rejects the whole
// list; UneLista joins the pieces again. SeparaCuenta splits an account node's text into code and
// heading.
TEST(LogicaPresupuestos, ListsReadOnlyWholeNumbers) {
    struct Caso {
        const char* lista;
        std::optional<std::vector<int>> esperado;
    } casos[] = {
        {"", std::vector<int>{}},
        {"2,3", std::vector<int>{2, 3}},
        {"2,,3,", std::vector<int>{2, 3}},
        {"0", std::vector<int>{0}},
        {"1) OR (1=1", std::nullopt},
        {"2, 3", std::nullopt},
        {"-1", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(LeeLista(c.lista), c.esperado) << c.lista;
    EXPECT_EQ(UneLista({"2", "3"}), "2,3");
    EXPECT_EQ(UneLista({}), "");
}

// The split is at the first dot, so "Ventas. Otras" keeps its own. The code must be digits and not
// empty, and is cut to ten: 60000000001 becomes 6000000000.
TEST(LogicaPresupuestos, AccountNodeText) {
    struct Caso {
        const char* texto;
        bool ok;
        const char* codigo;
        const char* epigrafe;
    } casos[] = {
        {"6000000000.Compras varias", true, "6000000000", "Compras varias"},
        {"700.Ventas. Otras", true, "700", "Ventas. Otras"},
        {"60000000001.Largo", true, "6000000000", "Largo"},
        {"Compras varias", false, "", ""},
        {"60a.Compras", false, "", ""},
        {".Compras", false, "", ""},
    };
    for (const Caso& c : casos) {
        std::string codigo, epigrafe;
        ASSERT_EQ(SeparaCuenta(c.texto, codigo, epigrafe), c.ok) << c.texto;
        if (!c.ok) continue;
        EXPECT_EQ(codigo, c.codigo);
        EXPECT_EQ(epigrafe, c.epigrafe);
    }
}
