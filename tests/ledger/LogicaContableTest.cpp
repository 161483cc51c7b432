// The ledger's rules that need no server: the typed count, short account codes, balance
// proposals, the chart tree's shape and the level steps.

#include "client/ledger/LogicaContable.h"

#include <gtest/gtest.h>

using namespace valmo;

TEST(SQLAsientos, RefusedCounts) {
    // Only the last-N kind reads N; anything but a whole number >= 0 is refused there.
    for (const char* n : {"", "abc", "10.5", "-5", "1;drop", "+3", "100 or 1=1"})
        EXPECT_THROW(NumeroAsientos(n), ENumeroNoValido) << n;
    EXPECT_EQ(NumeroAsientos(" 007 "), 7);
}

TEST(CuentasCortas, JournalExpansion) {
    struct Caso {
        const char* tecleado;
        QChar separador;
        const char* guardado;
    } casos[] = {
        {"43.1", '.', "4300000001"},
        {"4301", '.', "4300000001"},
        {"57", '.', "5700000000"},
        {"5", '.', "5000000000"},
        {"43,1", ',', "4300000001"},
        {"572.12", '.', "5720000012"},
        {"4300000001", '.', "4300000001"},
        {"430000000012", '.', "430000000012"},
        // A full stop under a decimal comma expands as the comma does.
        {"43.1", ',', "4300000001"},
        {"570.1", ',', "5700000001"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ExpandeCuenta(c.tecleado, c.separador).toStdString(), c.guardado) << c.tecleado;
}

TEST(CuentasCortas, TemplatePadding) {
    EXPECT_EQ(RellenaCuentaPredef("572").toStdString(), "5720000000");
    EXPECT_EQ(RellenaCuentaPredef("4301").toStdString(), "4300000001");
    EXPECT_EQ(RellenaCuentaPredef("43.1").toStdString(), "43.0000001");
    EXPECT_EQ(RellenaCuentaPredef("57").toStdString(), "5700000000");
}

TEST(Propuesta, SideThatBalances) {
    struct Caso {
        double saldo;
        char tipo;
        double debe, haber;
    } casos[] = {{40, 'D', 0, 40}, {-25.5, 'H', 25.5, 0}, {0, ' ', 0, 0}};
    for (const Caso& c : casos) {
        PropuestaApunte p;
        p.debe = p.haber = 99;
        ProponeImportes(c.saldo, p);
        EXPECT_EQ(TipoSaldo(c.saldo), QChar(c.tipo));
        EXPECT_DOUBLE_EQ(p.debe, c.debe);
        EXPECT_DOUBLE_EQ(p.haber, c.haber);
    }
}

TEST(ArbolPGC, NearestAncestorOrRoot) {
    // 44 is missing: 440 hangs from 4; 6000000001 comes with no group 6 at all; 4300000001
    // must not hang from 440 although that is the most recent level-3 node.
    const QStringList codigos = {"4",   "43",         "430",        "4300", "4300000001",
                                 "440", "4400000001", "6000000001", "7",    "70"};
    const std::vector<int> padres = PadresArbolPGC(codigos);
    const std::vector<int> esperado = {-1, 0, 1, 2, 3, 0, 5, -1, -1, 8};
    EXPECT_EQ(padres, esperado);
}

TEST(Niveles, StepsAndNodeTexts) {
    EXPECT_EQ(NivelSiguiente(4), 10);
    EXPECT_EQ(NivelSiguiente(10), 10);
    EXPECT_EQ(NivelSiguiente(7), 7);
    EXPECT_EQ(NivelAnterior(10), 4);
    EXPECT_EQ(NivelAnterior(1), 1);
    EXPECT_EQ(NivelCuenta("4300000001"), 5);
    EXPECT_EQ(CodigoDeNodo("43. Clientes"), "43");
    EXPECT_EQ(CuentaDeNodo("43. Clientes"), "");
    EXPECT_EQ(CuentaDeNodo("4300000001. Cliente uno"), "4300000001");
}
