// The Norma 43 reader against the oracle statements (their values, full golden listings and
// python3-csb43's reading), hand-made records for the rules, malformed files, and mutated
// files that must give a result or a clear error.

#include "client/ledger/Norma43.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace valmo;
using namespace valmo::ledger;

namespace {

// Feeds bank statement files to LeeNorma43 and checks the reading or the error it returns. Sample
// files from disk are compared with hand-written values, with stored listings and with the output
// of a Python script. Small files built in memory by R11, R22, R23 and Fichero test single rules,
// and damaged copies of the samples test how the reader holds up. Listado turns a whole reading
// into text, so two readings can be compared as strings. The first line of a reading is the
// opening balance, so movements start at index 1.
const std::filesystem::path kOraculos = VALMO_ORACLES "/norma43";

// Binary mode hands over the bytes as stored, line ends included. A file that cannot be opened
// gives an empty string, which LeeBien then reports as a failure and which no golden comparison
// can match.
std::string LeeFichero(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Fecha(const DateTime& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
    return b;
}

// An absent amount prints as -, which keeps it apart from 0.00. The sign is written separately
// because dividing drops it below one euro: -5 / 100 is 0, and the text must be -0.05.
std::string Importe(const std::optional<std::int64_t>& c) {
    if (!c) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%s%lld.%02lld", *c < 0 ? "-" : "", std::llabs(*c) / 100,
                  std::llabs(*c) % 100);
    return b;
}

// The whole reading as text, one line per statement line.
std::string Listado(const ExtractoNorma43& e) {
    std::string s = "Entidad " + e.Entidad + " | Oficina " + e.Oficina + " | Nº Cta. " + e.Cuenta +
                    " | F. Inicio " + Fecha(e.FechaInicio) + " | F. Fin " + Fecha(e.FechaFin) +
                    " | Moneda " + e.Moneda + "\n";
    for (const auto& l : e.Lineas)
        s += (l.Fecha ? Fecha(*l.Fecha) : "          ") + " " + (l.Marca.empty() ? " " : l.Marca) +
             " Debe " + Importe(l.Debe) + " Haber " + Importe(l.Haber) + " \"" + l.Concepto +
             "\"\n";
    return s;
}

// A refusal is recorded with the reader's message and an empty statement comes back, because
// ASSERT cannot be used in a function that returns a value.
ExtractoNorma43 LeeBien(std::string_view bytes) {
    auto r = LeeNorma43(bytes);
    EXPECT_TRUE(r.Correcta()) << r.Error.Mensaje;
    return r.Extracto ? *r.Extracto : ExtractoNorma43{};
}

// Records built field by field, padded to 80.
std::string Pon(std::string r, std::size_t desde, std::string_view v) {
    // desde counts from 1. A short record is first filled with blanks up to the end of the field:
    // Pon("11", 3, "2100") grows two characters to six and gives 112100.
    if (r.size() < desde - 1 + v.size()) r.resize(desde - 1 + v.size(), ' ');
    r.replace(desde - 1, v.size(), v);
    return r;
}
// Padded or cut to 80 characters (not bytes).
std::string Relleno(std::string r) {
    // Counts the bytes that start a character and skips UTF-8 continuation bytes (10xxxxxx). The
    // count reaches 80 on the first byte of the last character, so the second loop takes in the
    // rest of that character before the cut; without it an Ñ in column 80 would be split.
    std::size_t caracteres = 0, i = 0;
    for (; i < r.size() && caracteres < 80; ++i)
        if ((static_cast<unsigned char>(r[i]) & 0xC0) != 0x80) ++caracteres;
    while (i < r.size() && (static_cast<unsigned char>(r[i]) & 0xC0) == 0x80)
        ++i;
    r.resize(i);
    r.append(80 - caracteres, ' ');
    return r;
}
// The defaults make a valid euro header from 1 February to 31 May 2016 with a credit balance of
// 123.45, so a test passes just the field it wants to change or spoil. The values have to fill
// their columns: account 11 to 20, dates 21 to 32, key 33, balance 34 to 47, currency 48 to 50.
std::string R11(std::string_view ini = "160201", std::string_view fin = "160531",
                std::string_view clave = "2", std::string_view saldo = "00000000012345",
                std::string_view moneda = "978", std::string_view cuenta = "2100041802") {
    std::string r = Pon("11", 3, "2100");
    r = Pon(r, 7, "0418");
    r = Pon(r, 11, cuenta);
    r = Pon(r, 21, ini);
    r = Pon(r, 27, fin);
    r = Pon(r, 33, clave);
    r = Pon(r, 34, saldo);
    r = Pon(r, 48, moneda);
    return Relleno(Pon(r, 51, "TITULAR"));
}
// The same date goes into both date fields, at 11 and at 17. Key 1 is a debit and 2 a credit, and
// the amount takes 14 digits, the last two being cents.
std::string R22(std::string_view fecha, std::string_view comun = "04", std::string_view clave = "1",
                std::string_view importe = "00000000012345") {
    std::string r = Pon("22", 7, "0418");
    r = Pon(r, 11, fecha);
    r = Pon(r, 17, fecha);
    r = Pon(r, 23, comun);
    r = Pon(r, 25, "000");
    r = Pon(r, 28, clave);
    return Relleno(Pon(r, 29, importe));
}
std::string R23(std::string_view texto, std::string_view dato = "01") {
    return Relleno("23" + std::string(dato) + std::string(texto));
}
std::string Fichero(std::initializer_list<std::string> registros, std::string_view fin = "\r\n") {
    std::string s;
    for (const auto& r : registros)
        s += r + std::string(fin);
    return s;
}

std::int64_t Suma(const std::vector<LineaExtracto>& l, bool debe) {
    std::int64_t t = 0;
    for (std::size_t i = 1; i < l.size(); ++i)
        t += (debe ? l[i].Debe : l[i].Haber).value_or(0);
    return t;
}

} // namespace

// What the format's rules give for each oracle file.
TEST(Norma43, Oraculos) {
    struct Mov {
        const char* fecha;
        std::int64_t debe, haber;
    };
    struct Caso {
        const char* fichero;
        const char* entidad;
        const char* oficina;
        const char* cuenta;
        const char* inicio;
        const char* fin;
        std::int64_t saldoHaber;
        std::vector<Mov> movimientos; // every movement, or the first ones when `cuantos` says more
        std::size_t cuantos;
    };
    const std::vector<Mov> oca{
        {"26/05/2016", 3, 0}, {"12/05/2016", 17830, 0}, {"16/05/2016", 0, 28029}};
    std::vector<Mov> oca16 = oca;
    oca16.push_back({"16/05/2016", 0, 0});
    std::vector<Mov> multi = oca;
    multi.insert(multi.end(), oca.begin(), oca.end());
    const std::vector<Caso> casos{
        {"oca-l10n-spain_8.0_test.n43", "0000", "0000", "0000000000", "01/02/2016", "31/05/2016", 0,
         oca, 3},
        {"oca-l10n-spain_16.0_test.n43", "0000", "0000", "0000000000", "01/02/2016", "31/05/2016",
         0, oca16, 4},
        {"oca-l10n-spain_16.0_testmulti.n43", "0000", "0000", "0000000000", "01/02/2016",
         "31/05/2016", 0, multi, 6},
        {"retrofix_c43.txt",
         "2059",
         "0060",
         "8000314221",
         "11/11/2011",
         "20/11/2011",
         5253044,
         {{"11/11/2011", 3560, 0},
          {"11/11/2011", 70, 0},
          {"11/11/2011", 70, 0},
          {"14/11/2011", 0, 3246}},
         22},
        {"tryton_account_statement_aeb43_n43.txt",
         "0081",
         "5398",
         "0001414452",
         "18/03/2018",
         "20/03/2018",
         300500,
         {{"19/03/2018", 1098, 0}},
         1},
        {"sequra_example1.n43",
         "9999",
         "1111",
         "0123456789",
         "04/08/2004",
         "05/09/2004",
         123456,
         {{"08/04/2004", 0, 1234},
          {"08/04/2004", 0, 1234},
          {"05/04/2004", 0, 1234},
          {"05/08/2004", 0, 1234}},
         4},
        {"sequra_example2.n43",
         "0081",
         "4797",
         "6995216857",
         "17/03/2025",
         "17/03/2025",
         8614571,
         {{"17/03/2025", 0, 9726},
          {"17/03/2025", 0, 7433},
          {"17/03/2025", 0, 8225},
          {"17/03/2025", 0, 8894}},
         4},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fichero);
        const auto e = LeeBien(LeeFichero(kOraculos / c.fichero));
        EXPECT_EQ(e.Entidad, c.entidad);
        EXPECT_EQ(e.Oficina, c.oficina);
        EXPECT_EQ(e.Cuenta, c.cuenta);
        EXPECT_EQ(Fecha(e.FechaInicio), c.inicio);
        EXPECT_EQ(Fecha(e.FechaFin), c.fin);
        EXPECT_EQ(e.Moneda, "978");
        // One more than the movements, for the opening balance. It is an ASSERT because the loop
        // below indexes Lineas.
        ASSERT_EQ(e.Lineas.size(), c.cuantos + 1);
        EXPECT_EQ(e.Lineas[0].Concepto, "Saldo Inicial...");
        EXPECT_FALSE(e.Lineas[0].Fecha);
        EXPECT_EQ(e.Lineas[0].Marca, "");
        EXPECT_EQ(e.Lineas[0].Debe, 0);
        EXPECT_EQ(e.Lineas[0].Haber, c.saldoHaber);
        for (std::size_t i = 0; i < c.movimientos.size(); ++i) {
            const auto& l = e.Lineas[i + 1];
            SCOPED_TRACE(i);
            ASSERT_TRUE(l.Fecha);
            EXPECT_EQ(Fecha(*l.Fecha), c.movimientos[i].fecha);
            EXPECT_EQ(l.Debe, c.movimientos[i].debe);
            EXPECT_EQ(l.Haber, c.movimientos[i].haber);
            EXPECT_EQ(l.Marca, "N");
        }
    }
    // Concepts: the common text, then the 23 records, Latin-1 and UTF-8 alike.
    const auto oca8 = LeeBien(LeeFichero(kOraculos / "oca-l10n-spain_8.0_test.n43"));
    EXPECT_TRUE(oca8.Lineas[1].Concepto.starts_with("Remesas Efectos.COMISIÓN   "));
    const auto tryton = LeeBien(LeeFichero(kOraculos / "tryton_account_statement_aeb43_n43.txt"));
    EXPECT_TRUE(tryton.Lineas[1].Concepto.starts_with(
        "Tarjetas.COMPRA TARG 5540XXXXXXXX3014 DNH*MICHAEL SCOTT   "));
    const auto retrofix = LeeBien(LeeFichero(kOraculos / "retrofix_c43.txt"));
    int debes = 0, haberes = 0;
    // A line with no debit above zero counts as a credit. The two totals, 18 + 4, make the 22
    // movements listed for this file above.
    for (std::size_t i = 1; i < retrofix.Lineas.size(); ++i)
        (retrofix.Lineas[i].Debe > 0 ? debes : haberes)++;
    EXPECT_EQ(debes, 18);
    EXPECT_EQ(haberes, 4);
    EXPECT_EQ(Suma(retrofix.Lineas, true), 74849);
    EXPECT_EQ(Suma(retrofix.Lineas, false), 203616);
    EXPECT_NE(retrofix.Lineas[9].Concepto.find("Nº/003434152"), std::string::npos);
}

// The full listing of every oracle file, concepts included, against its golden text
// (VALMO_ACTUALIZA_GOLDEN=1 rewrites them after a deliberate change).
TEST(Norma43, ListadosDeReferencia) {
    const std::filesystem::path golden = VALMO_GOLDEN_DIR;
    for (const auto& f : std::filesystem::directory_iterator(kOraculos)) {
        SCOPED_TRACE(f.path().filename().string());
        const std::string listado = Listado(LeeBien(LeeFichero(f.path())));
        const auto esperado = golden / (f.path().filename().string() + ".txt");
        // With the variable set nothing is compared: the new listing is written and the loop goes
        // on. A new oracle file needs a golden text of its own, since the loop takes the whole
        // folder.
        if (std::getenv("VALMO_ACTUALIZA_GOLDEN")) {
            std::ofstream(esperado, std::ios::binary) << listado;
            continue;
        }
        EXPECT_EQ(listado, LeeFichero(esperado));
    }
}

// Counts, operation dates and signed amounts as python3-csb43 reads the same files.
TEST(Norma43, ComoLoLeeCsb43) {
    for (const auto& f : std::filesystem::directory_iterator(kOraculos)) {
        SCOPED_TRACE(f.path().filename().string());
        QProcess p;
        p.start("/usr/bin/python3", {VALMO_CSB43_SCRIPT, QString::fromStdString(f.path())});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const std::string suyo = p.readAllStandardOutput().toStdString();
        std::string nuestro;
        for (const auto& l : LeeBien(LeeFichero(f.path())).Lineas) {
            if (!l.Fecha) continue;
            // One line for each movement, credit minus debit in cents: a debit of 178.30 on 12 May
            // 2016 gives 2016-05-12 -17830. Comparing the whole text also checks the order and the
            // number of movements.
            char b[64];
            std::snprintf(b, sizeof b, "%04d-%02d-%02d %lld\n", l.Fecha->year, l.Fecha->month,
                          l.Fecha->day,
                          static_cast<long long>(l.Haber.value_or(0) - l.Debe.value_or(0)));
            nuestro += b;
        }
        EXPECT_EQ(nuestro, suyo);
    }
}

TEST(Norma43, ReglasDeLectura) {
    // Each date's century from its own year: December 1999 to January 2000.
    auto e = LeeBien(Fichero({R11("991201", "000131"), R22("991231"), R22("000103")}));
    EXPECT_EQ(Fecha(e.FechaInicio), "01/12/1999");
    EXPECT_EQ(Fecha(e.FechaFin), "31/01/2000");
    EXPECT_EQ(Fecha(*e.Lineas[1].Fecha), "31/12/1999");
    EXPECT_EQ(Fecha(*e.Lineas[2].Fecha), "03/01/2000");
    // Two-digit years from 80 belong to the 1900s and those below to the 2000s: 80 gives 1980 and
    // 79 gives 2079. The 2079 header ends in 2016 and is still read, so the reader does not
    // require the start to come before the end.
    EXPECT_EQ(Fecha(LeeBien(Fichero({R11("040115")})).FechaInicio), "15/01/2004");
    EXPECT_EQ(Fecha(LeeBien(Fichero({R11("800101")})).FechaInicio), "01/01/1980");
    EXPECT_EQ(Fecha(LeeBien(Fichero({R11("790101")})).FechaInicio), "01/01/2079");
    EXPECT_EQ(Fecha(LeeBien(Fichero({R11("000229")})).FechaInicio), "29/02/2000");

    // Amounts in cents by the key; pesetas converted at 166.386; other keys leave both empty.
    e = LeeBien(Fichero({R11(), R22("160301", "04", "2"), R22("160301", "04", "1"),
                         R22("160301", "04", "0"), R22("160301", "04", "3")}));
    EXPECT_EQ(e.Lineas[0].Haber, 12345);
    EXPECT_EQ(e.Lineas[1].Debe, 0);
    EXPECT_EQ(e.Lineas[1].Haber, 12345);
    EXPECT_EQ(e.Lineas[2].Debe, 12345);
    EXPECT_EQ(e.Lineas[2].Haber, 0);
    for (int i : {3, 4}) {
        EXPECT_FALSE(e.Lineas[i].Debe);
        EXPECT_FALSE(e.Lineas[i].Haber);
    }
    e = LeeBien(
        Fichero({R11("160201", "160531", "2", "00000000012345", "724"), R22("160301", "04", "2")}));
    // 12345 is 123.45 pesetas; divided by 166.386 that is 0.7419 euros, which gives 74 cents.
    EXPECT_EQ(e.Lineas[0].Haber, 74);
    EXPECT_EQ(e.Lineas[1].Haber, 74);
    EXPECT_EQ(CentimosPesetasAEuros(16638600), 100000);
    EXPECT_EQ(CentimosPesetasAEuros(0), 0);
    // The currency in force when the line is read: a second header switches it.
    e = LeeBien(
        Fichero({R11(), R22("160301", "04", "2"),
                 R11("160201", "160630", "2", "00000000012345", "724"), R22("160301", "04", "2")}));
    // The first movement keeps its 123.45 euros although the statement ends up with 724, because
    // conversion happens as each record is read. The second header adds no line of its own, so its
    // movement is Lineas[2], and it replaces the end date.
    EXPECT_EQ(e.Lineas[1].Haber, 12345);
    EXPECT_EQ(e.Lineas[2].Haber, 74);
    EXPECT_EQ(e.Moneda, "724");
    EXPECT_EQ(Fecha(e.FechaFin), "30/06/2016");
    EXPECT_EQ(Fecha(e.FechaInicio), "01/02/2016");

    // Concepts: unknown code starts empty; 23 records appended, cut at 80 characters.
    const std::string setenta6(76, 'x');
    e = LeeBien(Fichero({R11(), R22("160301", "42"), R23("PRIMERA MITAD"), R22("160302", "12"),
                         R23(std::string(70, 'a') + "ÑÑÑÑÑÑ"), R22("160303", "99"), R23("UNO"),
                         R23("DOS", "02")}));
    // A 23 record carries 76 characters and its trailing blanks are kept: 13 of text and 63
    // blanks. In the next line Tarjetas. takes 9, the 70 letters bring it to 79 and one Ñ fits. In
    // the third, 7 + 76 is already over 80, so DOS never appears.
    EXPECT_EQ(e.Lineas[1].Concepto, "PRIMERA MITAD" + std::string(63, ' '));
    EXPECT_EQ(e.Lineas[2].Concepto, "Tarjetas." + std::string(70, 'a') + "Ñ");
    EXPECT_EQ(e.Lineas[3].Concepto, "Varios.UNO" + std::string(70, ' '));
    EXPECT_EQ(TextoConceptoComun(11), "Cajero Automático.");
    EXPECT_EQ(TextoConceptoComun(98), "Anulaciones.");
    EXPECT_EQ(TextoConceptoComun(0), "");

    // A 23 with no movement before it in its account is ignored; 24, 33, 88 and unknown
    // records too.
    e = LeeBien(Fichero({R11(), R23("HUERFANO"), R22("160301", "42"), R23("A"),
                         R11("160201", "160531"), R23("DE OTRA CUENTA"), R22("160302", "42"),
                         Relleno("2401978"), Relleno("33"), Relleno("99XYZ"), Relleno("88")}));
    // The opening balance and two movements. The second header ends the first account for 23
    // records, so DE OTRA CUENTA is not joined to the movement before it.
    ASSERT_EQ(e.Lineas.size(), 3u);
    EXPECT_EQ(e.Lineas[1].Concepto, "A" + std::string(75, ' '));
    EXPECT_EQ(e.Lineas[2].Concepto, "");
}

// Line ends, byte-order mark, trimmed or long records and the encodings give one list.
TEST(Norma43, FormasDelFichero) {
    const std::initializer_list<std::string> registros{R11(), R22("160301", "12"),
                                                       R23("CAFÉ ÑANDÚ"), R22("160302")};
    std::string base;
    for (const auto& r : registros)
        base += r + "\r\n";
    const std::string esperado = Listado(LeeBien(base));

    auto recorta = [](std::string s) {
        std::string r;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            l.erase(l.find_last_not_of(' ') + 1);
            r += l + "\n";
        }
        return r;
    };
    auto cambia = [](std::string s, const std::string& de, const std::string& a) {
        // The search goes on after the inserted text. Doubling the line ends puts \r\n\r\n in
        // place of \r\n, and looking inside it again would never finish.
        for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += a.size())
            s.replace(p, de.size(), a);
        return s;
    };
    std::string largo;
    for (const auto& r : registros)
        largo += r + "EXTRA MAS ALLA DE 80\n";
    std::string cp1252 = cambia(cambia(cambia(base, "É", "\xC9"), "Ñ", "\xD1"), "Ú", "\xDA");
    std::string mezclado = base;
    mezclado.replace(mezclado.find("\r\n"), 2, "\r");
    // The first CRLF is already gone, so this find reaches the next one: record 1 ends in CR,
    // record 2 in LF and the others in CRLF.
    mezclado.replace(mezclado.find("\r\n"), 2, "\n");
    const std::map<std::string, std::string> formas{
        {"LF", cambia(base, "\r\n", "\n")},
        {"CR", cambia(base, "\r\n", "\r")},
        {"mixed", mezclado},
        {"BOM", "\xEF\xBB\xBF" + base},
        {"no last end", base.substr(0, base.size() - 2)},
        {"blank lines", "\r\n   \r\n" + cambia(base, "\r\n", "\r\n\r\n")},
        {"trimmed", recorta(base)},
        {"longer than 80", largo},
        {"Windows-1252", cp1252},
    };
    for (const auto& [nombre, bytes] : formas) {
        SCOPED_TRACE(nombre);
        EXPECT_EQ(Listado(LeeBien(bytes)), esperado);
    }
    // Equal listings could all be wrong in the same way; this checks that the accented text was
    // really decoded.
    EXPECT_NE(esperado.find("Tarjetas.CAFÉ ÑANDÚ"), std::string::npos);
}

// Malformed files are refused whole, naming the line and the field.
TEST(Norma43, FicherosMalFormados) {
    // linea counts from 1, blank lines included, and is 0 when the error belongs to no line. An
    // empty campo means the error names no field.
    struct Caso {
        const char* nombre;
        std::string bytes;
        int linea;
        const char* campo;
    };
    // A record cut short is reported at the first checked field it lacks. The ten-character header
    // ends before its account, but the field named is Fecha Inicio at 21, so a missing account
    // does not stop the reading. The 16-character movement still has its date and lacks the common
    // code at 23.
    const std::vector<Caso> casos{
        {"empty", "", 0, ""},
        {"only blanks", "\r\n  \r\n", 0, ""},
        {"first record not 11", Fichero({R22("160301"), R11()}), 1, ""},
        {"blank then 22", "\r\n" + Fichero({R22("160301")}), 2, ""},
        {"start date letters", Fichero({R11("16A201")}), 1, "Fecha Inicio"},
        {"start date month 13", Fichero({R11("161301")}), 1, "Fecha Inicio"},
        {"end date day 32", Fichero({R11("160201", "160532")}), 1, "Fecha Fin"},
        {"29 February 2015", Fichero({R11("150229")}), 1, "Fecha Inicio"},
        {"initial key blank", Fichero({R11("160201", "160531", " ")}), 1,
         "Clave Debe/Haber Saldo Inicial"},
        {"initial balance", Fichero({R11("160201", "160531", "2", "0000000001234X")}), 1,
         "Saldo Inicial"},
        {"header cut short", "1121000418", 1, "Fecha Inicio"},
        {"movement date", Fichero({R11(), R22("160301"), R22("16030 ")}), 3, "Fecha Operación"},
        {"movement date day 0", Fichero({R11(), R22("160300")}), 2, "Fecha Operación"},
        {"common code", Fichero({R11(), R22("160301", "A1")}), 2, "Concepto Común"},
        {"key", Fichero({R11(), R22("160301", "04", "+")}), 2, "Clave Debe/Haber"},
        {"amount", Fichero({R11(), R22("160301", "04", "1", "-0000000012345")}), 2, "Importe"},
        {"movement cut short", Fichero({R11(), R23("X"), "2200000000160301"}), 3, "Concepto Común"},
        {"second header end date", Fichero({R11(), R22("160301"), R11("160201", "169931")}), 3,
         "Fecha Fin"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = LeeNorma43(c.bytes);
        ASSERT_FALSE(r.Correcta());
        EXPECT_EQ(r.Error.Linea, c.linea);
        EXPECT_EQ(r.Error.Campo, c.campo);
        EXPECT_FALSE(r.Error.Mensaje.empty());
        if (c.linea > 0) {
            EXPECT_NE(r.Error.Mensaje.find("Línea " + std::to_string(c.linea)), std::string::npos)
                << r.Error.Mensaje;
        }
        if (*c.campo) {
            EXPECT_NE(r.Error.Mensaje.find(c.campo), std::string::npos) << r.Error.Mensaje;
        }
    }
}

// Thousands of damaged oracle files: flipped bytes, cut, repeated and dropped lines. Each
// gives a reading or an error naming a line of the file, never a crash.
TEST(Norma43, FicherosDanados) {
    std::vector<std::string> fuentes;
    for (const auto& f : std::filesystem::directory_iterator(kOraculos))
        fuentes.push_back(LeeFichero(f.path()));
    // A fixed seed repeats the same numbers on each run. Taking remainders keeps that true across
    // standard libraries, which may differ in their distributions.
    std::mt19937 azar(43);
    int leidos = 0, rechazados = 0;
    for (int n = 0; n < 6000; ++n) {
        std::string s = fuentes[azar() % fuentes.size()];
        const int cambios = 1 + static_cast<int>(azar() % 4);
        // A cut at position 0 leaves s empty; going on would take a remainder by zero.
        for (int k = 0; k < cambios && !s.empty(); ++k) {
            const std::size_t p = azar() % s.size();
            switch (azar() % 5) {
            case 0:
                s[p] = static_cast<char>(azar() % 256);
                break;
            case 1:
                s.resize(p);
                break;
            // Repeats the line that holds p. When s[p] is itself a line feed, both searches find
            // it, a and b are equal and the string does not change.
            case 2: {
                const std::size_t fin = s.find('\n', p);
                const std::size_t ini = s.rfind('\n', p);
                const std::size_t a = ini == std::string::npos ? 0 : ini + 1;
                const std::size_t b = fin == std::string::npos ? s.size() : fin + 1;
                s.insert(a, s.substr(a, b - a));
                break;
            }
            case 3:
                // Up to 89 bytes, more than a record and its line end, so neighbouring records can
                // be joined. erase stops at the end of the string.
                s.erase(p, azar() % 90);
                break;
            default:
                // Adds a line end character or one half of a two-byte UTF-8 character.
                s.insert(p, 1, "\r\n\xC3\x80"[azar() % 4]);
                break;
            }
        }
        const auto r = LeeNorma43(s);
        if (r.Correcta()) {
            ++leidos;
            ASSERT_FALSE(r.Extracto->Lineas.empty());
            // A concept is cut at 80 characters, and UTF-8 needs at most 4 bytes for each.
            for (const auto& l : r.Extracto->Lineas)
                ASSERT_LE(l.Concepto.size(), 80u * 4);
        } else {
            ++rechazados;
            ASSERT_FALSE(r.Error.Mensaje.empty());
            ASSERT_GE(r.Error.Linea, 0);
            // Each line except the last needs at least one byte to end it, so there cannot be more
            // than size + 1 lines.
            ASSERT_LE(static_cast<std::size_t>(r.Error.Linea), s.size() + 1);
        }
    }
    // Both outcomes occur, or the mutations are not reaching the reader's checks.
    EXPECT_GT(leidos, 0);
    EXPECT_GT(rechazados, 0);
}
