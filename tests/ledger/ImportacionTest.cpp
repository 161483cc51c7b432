// The import's load: layouts, code widening, renumbering, sorting and every refusal,
// over small hand-made files of both sources.

#include "client/ledger/ImportacionContable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;

namespace {

// Builds fixed-width accounts and journal lines in memory and passes them to
// CargaImportacionContable, then checks the rows, codes and refusals that come back. campo() pads
// or cuts a value to its column width, cuenta() and apunte() lay the columns out, and carga()
// supplies the 2026 financial year that the journal dates must fall in. The load tests use no
// disk; the last test covers reading and writing the files themselves, with their encodings and
// line ends. The builders must keep the exact column positions, because a shifted field would test
// something else.
QString campo(const QString& s, int largo) {
    return s.leftJustified(largo, ' ', true);
}

// An accounts line: the code in a 12-wide field, then the layout's fields.
QString cuenta(const QString& codigo, const QString& desc, bool a = true, const QString& dni = {},
               const QString& dir = {}, const QString& loc = {}, const QString& prov = {},
               const QString& cp = {}) {
    // The two layouts differ in the description, 40 or 30 wide, and in ten closing blanks. That
    // makes lines of 162 characters for the first (12+40+15+35+25+20+5+10) and 142 for the second,
    // where the fields after the description sit ten places further left.
    QString l = campo(codigo, 12) + campo(desc, a ? 40 : 30) + campo(dni, 15) + campo(dir, 35) +
                campo(loc, 25) + campo(prov, 20) + campo(cp, 5);
    return l + QString(a ? 10 : 0, ' ');
}

// A journal line with euro amounts.
QString apunte(int asiento, const char* fecha, const QString& codigo, double debe, double haber,
               const QString& concepto = "Concepto", const QString& doc = "D1") {
    // Each replace must put in as many characters as it takes out, or the fields after it move.
    // The date therefore has to be eight characters long. The two amounts fill 238 to 253 and 254
    // to 269, which ends the line at exactly 270.
    QString l(270, ' ');
    l.replace(0, 6, QString::number(asiento).rightJustified(6, ' '));
    l.replace(6, 8, fecha);
    l.replace(14, 12, campo(codigo, 12));
    l.replace(54, 25, campo(concepto, 25));
    l.replace(139, 9, campo(doc, 9));
    l.replace(238, 16, QString::number(debe, 'f', 2).rightJustified(16, ' '));
    l.replace(254, 16, QString::number(haber, 'f', 2).rightJustified(16, ' '));
    return l;
}

const DateTime kApertura{2026, 1, 1}, kCierre{2026, 12, 31};

CargaImportacion carga(OrigenImportacion o, const QStringList& c, const QStringList& d,
                       ContadoresImportacion k = {}) {
    return CargaImportacionContable(o, c, d, kApertura, kCierre, k, 0);
}

} // namespace

TEST(Importacion, LayoutsAndFieldPositions) {
    for (bool a : {true, false}) {
        const QStringList c = {cuenta("4300000001", "Cliente Uno", a, "B12345678", "Calle Mayor 1",
                                      "Valencia", "Valencia", "46001")};
        const auto r = carga(OrigenImportacion::Horizontel, c,
                             {apunte(1, "20260105", "4300000001", 10, 0),
                              apunte(1, "20260105", "7000000000", 0, 10)});
        EXPECT_EQ(r.DisenoA, a);
        const CuentaImportada& k = r.FilasCuentas.at(0);
        EXPECT_EQ(k.Cuenta, "4300000001");
        EXPECT_EQ(k.Descripcion, "Cliente Uno");
        EXPECT_EQ(k.Dni, "B12345678");
        EXPECT_EQ(k.Direccion, "Calle Mayor 1");
        EXPECT_EQ(k.Localidad, "Valencia");
        EXPECT_EQ(k.Provincia, "Valencia");
        EXPECT_EQ(k.Cp, "46001");
    }
}

TEST(Importacion, SixDigitCodesWidenInBothFiles) {
    const auto r = carga(OrigenImportacion::Horizontel,
                         {cuenta("430001", "Cliente", true, "X1"), cuenta("700001", "Ventas")},
                         {apunte(7, "20260310", "430001", 121.5, 0, "Factura", "F-9"),
                          apunte(7, "20260310", "700001", 0, 121.5, "Factura", "F-9")});
    // Six-digit codes widen after the fourth digit: 430001 is 4300 and 01, with four zeros put
    // between them to give 4300000001.
    EXPECT_EQ(r.Longitud, 6);
    EXPECT_EQ(r.FilasCuentas[0].Cuenta, "4300000001");
    EXPECT_EQ(r.FilasCuentas[0].Dni, "X1");
    EXPECT_EQ(r.FilasDiario[0].Cuenta, "4300000001");
    EXPECT_EQ(r.FilasDiario[1].Cuenta, "7000000001");
    EXPECT_EQ(r.FilasDiario[0].Concepto, "Factura");
    EXPECT_EQ(r.FilasDiario[0].Documento, "F-9");
    EXPECT_DOUBLE_EQ(r.FilasDiario[1].Haber, 121.5);
    EXPECT_EQ(r.Diario[0].size(), 270); // fields keep their positions
}

TEST(Importacion, ContaPlusRenumbering) {
    ContadoresImportacion k;
    // The counters hold the next number to give, so the file's supplier 7 becomes 4000000005 and
    // its client 50 becomes 4300000002. The codes under 4004 and 4380 keep their last six digits
    // and move to 4005 and 4390. The three 401 accounts become the single 4010000000, which is why
    // eight accounts give six rows.
    k.Proveedores = 5; // the highest existing supplier is 4
    k.Clientes = 2;
    const QStringList c = {cuenta("4000000007", "Proveedor A"), cuenta("4004000123", "Retenido"),
                           cuenta("4010000001", "Efectos 1"),   cuenta("4010000002", "Efectos 2"),
                           cuenta("4010000003", "Efectos 3"),   cuenta("4300000050", "Cliente"),
                           cuenta("4380000009", "Anticipo"),    cuenta("6000000000", "Compras")};
    const QStringList d = {
        apunte(1, "20260201", "4010000002", 0, 30), apunte(1, "20260201", "4010000003", 0, 20),
        apunte(1, "20260201", "4000000007", 50, 0), apunte(2, "20260202", "4300000050", 5, 0),
        apunte(2, "20260202", "4004000123", 0, 5)};
    const auto r = carga(OrigenImportacion::ContaPlus, c, d, k);
    QStringList codigos;
    for (const auto& x : r.FilasCuentas)
        codigos << x.Cuenta;
    EXPECT_EQ(codigos, QStringList({"4000000005", "4005000123", "4010000000", "4300000002",
                                    "4390000009", "6000000000"}));
    EXPECT_EQ(r.FilasCuentas[2].Descripcion, "Efectos 1");
    QStringList diario;
    for (const auto& x : r.FilasDiario)
        diario << x.Cuenta;
    EXPECT_EQ(diario,
              QStringList({"4010000000", "4010000000", "4000000005", "4300000002", "4005000123"}));
    EXPECT_EQ(DescripcionFija("4005"), "Proveedores. Retenciones.");
    // Equal consecutive source numbers make one entry in the preview.
    EXPECT_EQ(r.NumerosVista, std::vector<int>({1, 1, 1, 2, 2}));
}

TEST(Importacion, HorizontelSortsAccounts) {
    const auto r = carga(
        OrigenImportacion::Horizontel,
        {cuenta("7000000000", "Ventas"), cuenta("4300000001", "Cliente")},
        {apunte(1, "20260105", "4300000001", 1, 0), apunte(1, "20260105", "7000000000", 0, 1)});
    EXPECT_EQ(r.FilasCuentas[0].Cuenta, "4300000001");
}

TEST(Importacion, RefusalsNameFileLineAndField) {
    const QString c6 = cuenta("6000000000", "Compras");
    const QString c7 = cuenta("7000000000", "Ventas");
    const QString bien1 = apunte(1, "20260105", "6000000000", 10, 0);
    const QString bien2 = apunte(1, "20260105", "7000000000", 0, 10);
    QString letra = bien2;
    // Position 266 falls inside the credit field, where it turns 10.00 into 1x.00.
    letra.replace(266, 1, "x");
    QString mes = bien2;
    // The date starts at 6, so its month digits are at 10 and 11.
    mes.replace(10, 2, "1a");
    // contiene is a piece of the expected message, so a case passes only when the load is refused
    // for the reason it was built for. In the unbalanced case entry 1 is off by 10.00 - 9.99 =
    // 0.01. Entry 2 balances, because apunte() writes 1.004 with two decimals as 1.00.
    struct Caso {
        const char* nombre;
        QStringList cuentas, diario;
        const char* contiene;
    } casos[] = {
        {"twelve digits", {cuenta("430000000001", "X")}, {bien1, bien2}, "más de 10 dígitos"},
        {"code below five", {cuenta("4300", "X")}, {bien1}, "al menos 5"},
        {"another length", {c6, cuenta("70000000", "X")}, {bien1, bien2}, "XSubCta.txt, línea 2"},
        {"journal code length",
         {c6, c7},
         {bien1, apunte(1, "20260105", "70000", 0, 10)},
         "XDiario.txt, línea 2, campo Cuenta"},
        {"amount letters", {c6, c7}, {bien1, letra}, "XDiario.txt, línea 2, campo Haber"},
        {"month letters", {c6, c7}, {bien1, mes}, "línea 2, campo Mes"},
        {"short line", {c6, c7}, {bien1, bien2.left(200)}, "demasiado corta"},
        {"short accounts line", {c6.left(60)}, {bien1}, "XSubCta.txt, línea 1"},
        {"first line before the year",
         {c6, c7},
         {apunte(1, "20251231", "6000000000", 10, 0), bien2},
         "fuera del Ejercicio"},
        {"last line after the year",
         {c6, c7},
         {bien1, apunte(1, "20270101", "7000000000", 0, 10)},
         "fuera del Ejercicio"},
        {"unbalanced",
         {c6, c7},
         {bien1, apunte(1, "20260105", "7000000000", 0, 9.99),
          apunte(2, "20260106", "6000000000", 1, 0), apunte(2, "20260106", "7000000000", 0, 1.004)},
         "Asiento 1: Debe - Haber = 0.01"},
    };
    for (const Caso& k : casos) {
        try {
            carga(OrigenImportacion::ContaPlus, k.cuentas, k.diario);
            ADD_FAILURE() << k.nombre << ": accepted";
        } catch (const EImportacion& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(k.contiene)))
                << k.nombre << ": " << e.what();
        }
    }
}

TEST(Importacion, FilesReadAndWrittenSafely) {
    QTemporaryDir dir;
    const QString ruta = dir.filePath("XSubCta.txt");
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split after \xED because a hex escape takes in every hex digit that follows,
    // and the next letter is an a. The byte is í in Windows-1252. The lone 0x1A after the last
    // line end counts as the third line.
    f.write("6000000000  Compra de mercader\xED"
            "as\r\n7000000000  Ventas\r\n\x1A");
    f.close();
    const QStringList l = LeeArchivoImportacion(ruta);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l[0], QString::fromUtf8("6000000000  Compra de mercaderías"));
    const QString utf8 = dir.filePath("u.txt");
    QFile g(utf8);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("Jos\xC3\xA9 \xE2\x82\xAC\n");
    g.close();
    // Bytes that form valid UTF-8 are read as such, while the file above, which is not valid
    // UTF-8, is read one byte per character.
    EXPECT_EQ(LeeArchivoImportacion(utf8).at(0), QString::fromUtf8("José €"));
    EXPECT_THROW(LeeArchivoImportacion(dir.path()), EImportacion);
    EXPECT_THROW(LeeArchivoImportacion(dir.filePath("no")), EImportacion);
    EXPECT_THROW(LeeArchivoImportacion(ruta, 10), EImportacion);
    const QString salida = dir.filePath("Cuentas.txt");
    ASSERT_TRUE(GrabaArchivoImportacion(salida, {QString::fromUtf8("Peñón €")}));
    QFile h(salida);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    // The output is Windows-1252 with CRLF: the euro sign becomes the single byte 0x80, a
    // character Latin-1 does not have.
    EXPECT_EQ(h.readAll(), QByteArray("Pe\xF1\xF3n \x80\r\n"));
    // A write that cannot open its file answers false, unlike the reader, which throws.
    EXPECT_FALSE(GrabaArchivoImportacion(dir.filePath("no/existe/x.txt"), {"a"}));
}
