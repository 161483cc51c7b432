// The ledger's rules that need no server: query texts, short account codes, balance
// proposals, the chart tree's shape and the level steps.

#include "client/ledger/LogicaContable.h"

#include <gtest/gtest.h>

using namespace valmo;

TEST(SQLAsientos, LastNOfAChannelIsTheGoldenText) {
    const QStringList l = TextoSQLAsientos(0, "100", 1, 2024, 2, false);
    EXPECT_EQ(l.join('\n').toStdString(), "select *\n"
                                          "from asiento_contable\n"
                                          "where id_empresa=1\n"
                                          "and id_ejercicio=2024\n"
                                          "  and id_canal=2\n"
                                          "  and asientono > (select max(asientono)-100\n"
                                          "                   from asiento_contable\n"
                                          "                   where id_empresa=1\n"
                                          "                   and id_ejercicio=2024\n"
                                          "                   and id_canal=2)\n"
                                          "order by asientono");
    // The lines read apunte_contable, the inner select still the headers.
    const QStringList a = TextoSQLAsientos(0, "100", 1, 2024, 2, true);
    EXPECT_EQ(a[1], "from apunte_contable");
    EXPECT_EQ(a[6], "                   from asiento_contable");
}

TEST(SQLAsientos, KindsAndRefusedCounts) {
    const QStringList manual = TextoSQLAsientos(1, "", 1, 2024, 0, false);
    EXPECT_EQ(manual[5], "  and modulo=\"B\"");
    EXPECT_EQ(manual.size(), 7);
    EXPECT_EQ(TextoSQLAsientos(2, "abc", 1, 2024, 0, false).size(), 6);
    // Only the last-N kind reads N; anything but a whole number >= 0 is refused there.
    for (const char* n : {"", "abc", "10.5", "-5", "1;drop", "+3", "100 or 1=1"})
        EXPECT_THROW(TextoSQLAsientos(0, n, 1, 2024, 0, false), ENumeroNoValido) << n;
    EXPECT_EQ(TextoSQLAsientos(0, " 007 ", 1, 2024, 0, false)[5],
              "  and asientono > (select max(asientono)-7");
}

TEST(SQLPeticion, ByNumberOrOrder) {
    EXPECT_EQ(TextoSQLPeticion(1, 2024, 3, 17, true, false).join('\n').toStdString(),
              "SELECT *\nFROM ASIENTO_CONTABLE\nWHERE ID_EMPRESA = 1\n  AND ID_EJERCICIO = 2024\n"
              "  AND ID_CANAL = 3\n  AND ASIENTONO = 17");
    const QStringList l = TextoSQLPeticion(1, 2024, 3, 9, false, true);
    EXPECT_EQ(l[1], "FROM APUNTE_CONTABLE");
    EXPECT_EQ(l[5], "  AND ID_ASIENTO = 9");
}

TEST(SQLSaldoCuenta, AccountIsQuotedDigits) {
    const QStringList l = TextoSQLSaldoCuenta(1, 2024, 0, "5720000001", "'12/31/2024'");
    EXPECT_EQ(l[7], "  AND AP.CUENTA_CONTABLE = '5720000001'");
    EXPECT_EQ(l[8], "  AND ASI.FECHA <= '12/31/2024'");
    for (const char* c : {"", "57' or '1'='1", "57200000011", "4300a"})
        EXPECT_THROW(TextoSQLSaldoCuenta(1, 2024, 0, c, "'1/1/2024'"), ENumeroNoValido) << c;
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
