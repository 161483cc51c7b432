/*
 * Checks the control digits and validators of Spanish tax numbers, bank accounts, IBANs and BICs
 * against three sources: fixed cases, tables of vectors, and the answers of python3-stdnum to
 * generated inputs. The comparison tests build the request text and the list of our own results
 * together, one line for one entry, because the answers are matched by position. Fixed seeds give
 * the random generator the same sequence in each run, so a failure can be repeated.
 */
#include "client/util/DigitosControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace valmo::util;

namespace {

// Fields are split at each comma, with no treatment of quotes, and the header is dropped. In the
// rows used here the first field is the number and the second the verdict. A missing file gives no
// rows and no error, so the callers check how many they compared.
std::vector<std::vector<std::string>> LeeCsv(const std::string& nombre) {
    std::ifstream f(std::string(VALMO_ORACLES) + "/ids/" + nombre);
    std::vector<std::vector<std::string>> filas;
    std::string linea;
    std::getline(f, linea); // header
    while (std::getline(f, linea)) {
        std::vector<std::string> campos;
        std::stringstream ss(linea);
        std::string c;
        while (std::getline(ss, c, ','))
            campos.push_back(c);
        if (!campos.empty()) filas.push_back(campos);
    }
    return filas;
}

// Keeps ASCII letters and digits, in capitals: "es91 2100-0418" becomes "ES9121000418". The cast
// is needed because the character functions are undefined for negative values, which bytes above
// 127 can be.
std::string Compacta(const std::string& s) {
    std::string r;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            r.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return r;
}

// Runs python3-stdnum over the requests and returns its answers, one per line.
std::vector<std::string> PreguntaAStdnum(const std::string& peticiones) {
    // A writable array, because mkstemp puts the real name in place of the X marks. The requests
    // go through a file so that the parent can write them all before reading; with two pipes each
    // side could end up waiting for the other.
    char entrada[] = "/tmp/valmo-stdnum-XXXXXX";
    const int fd = mkstemp(entrada);
    if (fd < 0) return {};
    if (write(fd, peticiones.data(), peticiones.size()) != ssize_t(peticiones.size())) return {};
    close(fd);
    int tubo[2];
    if (pipe(tubo) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(entrada, O_RDONLY);
        dup2(in, 0);
        dup2(tubo[1], 1);
        close(tubo[0]);
        execl("/usr/bin/python3", "python3", VALMO_STDNUM_SCRIPT, static_cast<char*>(nullptr));
        // Reached only if python3 could not be run. _exit leaves at once, without the exit
        // handlers copied from the test program, and 127 makes the status check below fail.
        _exit(127);
    }
    // The parent's copy of the writing end must be closed, or the read loop would never see the
    // end of the output.
    close(tubo[1]);
    std::string salida;
    char buf[4096];
    ssize_t n;
    while ((n = read(tubo[0], buf, sizeof buf)) > 0)
        salida.append(buf, size_t(n));
    close(tubo[0]);
    int estado = 0;
    // Waited for after the output is drained: a child with a full pipe cannot finish until
    // somebody reads it.
    waitpid(pid, &estado, 0);
    unlink(entrada);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "python3-stdnum failed";
    std::vector<std::string> lineas;
    std::stringstream ss(salida);
    std::string l;
    while (std::getline(ss, l))
        lineas.push_back(l);
    return lineas;
}

} // namespace

TEST(DigitosControl, CasosDeReferencia) {
    // The letter depends on the remainder by 23: 12345678 leaves 14, which is Z, and 0 leaves 0,
    // which is T.
    EXPECT_EQ(CalculaLetraNif(12345678), 'Z');
    EXPECT_EQ(CalculaLetraNif(0), 'T');
    EXPECT_THROW(CalculaLetraNif(-1), std::invalid_argument);
    EXPECT_EQ(CompletaNif("12345678"), "12345678-Z");
    // Only eight plain digits get a letter. Anything shorter, longer, with letters or with a blank
    // comes back untouched.
    for (const char* igual : {"1234567", "X1234567", "123456789", "1234567A", " 1234567", ""})
        EXPECT_EQ(CompletaNif(igual), igual);

    // The first digit covers bank and branch: their weighted sum is 95, which leaves 7 by 11, and
    // 11 - 7 = 4. The second covers the account: 105 leaves 6, and 11 - 6 = 5.
    EXPECT_EQ(CalculaDigitosControl("2100", "0418", "0200051332"), "45");
    EXPECT_EQ(ComponeIBANCuenta("21000418450200051332", "ES"), "ES9121000418450200051332");
    // A part of the wrong length gives two asterisks instead of an exception.
    EXPECT_EQ(CalculaDigitosControl("210", "0418", "0200051332"), "**");
    EXPECT_EQ(CalculaDigitosControl("2100", "0418", "020005133"), "**");
    EXPECT_TRUE(CompruebaDigitosControl("2100", "0418", "45", "0200051332"));
    EXPECT_FALSE(CompruebaDigitosControl("2100", "0418", "46", "0200051332"));
    // The check compares the given digits with the calculated ones. Parts of the wrong length
    // calculate as "**", so that text matches them.
    EXPECT_TRUE(CompruebaDigitosControl("1", "2", "**", "3"));
    // Any character reaches the weights; the result is still two digits.
    const std::string raro = CalculaDigitosControl("21 0", "04-8", "02000 1332");
    ASSERT_EQ(raro.size(), 2u);
    EXPECT_TRUE(std::isdigit(raro[0]) && std::isdigit(raro[1]));

    // SEPA creditor identifiers of the Sabadell 19-14 sample: NIF + "ES00", suffix apart.
    EXPECT_EQ(ComponeIBAN("W9614457A", "000", "ES"), "ES03000W9614457A");
    EXPECT_EQ(ComponeIBAN("E77846772", "000", "ES"), "ES08000E77846772");
    // Lower-case letters are not read as numbers.
    EXPECT_THROW(DigitosControlIBAN("2100041845020005133a", "ES"), std::invalid_argument);
    EXPECT_THROW(DigitosControlIBAN("21000418 50200051332", "ES"), std::invalid_argument);
}

TEST(DigitosControl, VectoresPublicados) {
    const auto ccc = LeeCsv("es_ccc_vectors.csv");
    ASSERT_FALSE(ccc.empty()) << "oracle vectors missing under " << VALMO_ORACLES;
    for (const auto& f : ccc) {
        // In the compacted account the bank is at 0, the branch at 4, the two control digits at 8
        // and the account number from 10.
        const std::string v = Compacta(f[0]);
        if (f[1].rfind("validate", 0) == 0 || f[1] == "invalid:InvalidChecksum") {
            const bool valido = CompruebaDigitosControl(v.substr(0, 4), v.substr(4, 4),
                                                        v.substr(8, 2), v.substr(10));
            EXPECT_EQ(valido, f[1] != "invalid:InvalidChecksum") << f[0];
        } else if (f[1].rfind("to_iban", 0) == 0) {
            // In these rows the verdict carries the expected IBAN itself, 24 characters from
            // position 12.
            EXPECT_EQ(ComponeIBANCuenta(v, "ES"), f[1].substr(12, 24)) << f[0];
        }
    }

    // DNI and NIE: the letter of the number (X, Y, Z count as 0, 1, 2).
    int nifs = 0;
    for (const auto& f : LeeCsv("es_nif_vectors.csv")) {
        std::string v = Compacta(f[0]);
        if (v.rfind("ES", 0) == 0) v = v.substr(2);
        if (v.size() != 9) continue;
        // A leading X, Y or Z is replaced by its digit, so X1234567 is calculated as 01234567.
        const auto p = std::string("XYZ").find(v[0]);
        if (p != std::string::npos) v[0] = char('0' + p);
        // The first character that is not a digit must be the ninth. This leaves out company
        // numbers, which start with another letter and follow a different rule.
        if (v.find_first_not_of("0123456789") != 8) continue;
        const bool valido = f[1].rfind("valid", 0) == 0 || f[1].rfind("validate", 0) == 0 ||
                            f[1] == "valid_as=nif|dni" || f[1] == "valid_as=nif|nie";
        const bool malo = f[1] == "invalid:InvalidChecksum" || f[1] == "valid_as=none";
        // Rows refused for other reasons, such as the format, say nothing about the control letter
        // and are passed over.
        if (!valido && !malo) continue;
        EXPECT_EQ(CalculaLetraNif(std::stoll(v.substr(0, 8))) == v[8], !malo) << f[0];
        ++nifs;
    }
    // Without this floor an absent or reshaped table would pass with nothing compared.
    EXPECT_GT(nifs, 5);

    int ibans = 0;
    for (const auto& f : LeeCsv("iban_vectors.csv")) {
        const std::string v = Compacta(f[0]);
        const bool valido = f[1] == "valid" || f[1].rfind("validate", 0) == 0 ||
                            f[1] == "valid_mod97_but_invalid_es_ccc";
        const bool malo = f[1] == "invalid:InvalidChecksum";
        if ((!valido && !malo) || v.size() < 5) continue;
        // The digits are calculated again from the part after position 4 and the country, then
        // compared with the two the IBAN carries.
        const bool ibanBueno = DigitosControlIBAN(v.substr(4), v.substr(0, 2)) == v.substr(2, 2);
        if (f[1] == "valid_mod97_but_invalid_es_ccc" ||
            (f.size() > 2 && f[2].find("CCC") != std::string::npos)) {
            // the IBAN digits hold; the Spanish account's own digits do not
            EXPECT_TRUE(ibanBueno) << f[0];
            // The account starts after the four characters of country and digits, so each position
            // is 4 higher than in the plain account.
            EXPECT_EQ(CompruebaDigitosControl(v.substr(4, 4), v.substr(8, 4), v.substr(12, 2),
                                              v.substr(14)),
                      false)
                << f[0];
        } else {
            EXPECT_EQ(ibanBueno, valido) << f[0];
        }
        ++ibans;
    }
    EXPECT_GT(ibans, 150);
}

TEST(DigitosControl, CoincideConPythonStdnum) {
    std::mt19937_64 azar(20261217);
    auto cifras = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(char('0' + azar() % 10));
        return s;
    };
    auto alfanum = [&](int n) {
        static const char kJuego[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(kJuego[azar() % 36]);
        return s;
    };
    std::string peticiones;
    std::vector<std::string> esperados;
    // The three blocks add requests in the order in which the results are stored; a request
    // without its result, or the reverse, would shift the comparisons after it.
    for (int i = 0; i < 300; ++i) {
        const std::string n = cifras(8);
        peticiones += "nif " + n + "\n";
        esperados.push_back(std::string(1, CalculaLetraNif(std::stoll(n))));
    }
    for (int i = 0; i < 300; ++i) {
        const std::string e = cifras(4), o = cifras(4), c = cifras(10);
        peticiones += "ccc " + e + " " + o + " " + c + "\n";
        esperados.push_back(CalculaDigitosControl(e, o, c));
    }
    static const char* kPaises[] = {"ES", "DE", "FR", "GB", "IT", "NL", "PT", "MT"};
    for (int i = 0; i < 300; ++i) {
        const std::string pais = kPaises[i % 8];
        // Lengths run from 10 to 29 and need not be those of the country, because only the
        // calculation of the digits is compared here.
        const std::string bban =
            i % 2 ? cifras(10 + int(azar() % 20)) : alfanum(10 + int(azar() % 20));
        peticiones += "iban " + pais + " " + bban + "\n";
        esperados.push_back(DigitosControlIBAN(bban, pais));
    }
    const auto respuestas = PreguntaAStdnum(peticiones);
    // Stops if the counts differ, since the loop reads both lists with the same index.
    ASSERT_EQ(respuestas.size(), esperados.size());
    for (size_t i = 0; i < esperados.size(); ++i)
        EXPECT_EQ(respuestas[i], esperados[i]) << i;
}

// The validators of the bank files against the published vectors.
TEST(DigitosControl, ValidadoresContraVectores) {
    int ibans = 0;
    for (const auto& f : LeeCsv("iban_vectors.csv")) {
        const bool valido = f[1] == "valid" || f[1].rfind("validate", 0) == 0;
        // Here an IBAN with good digits but a bad Spanish account counts as wrong, unlike in the
        // earlier test: ValidaIBAN looks at the account's own digits as well.
        const bool malo = f[1].rfind("invalid", 0) == 0 || f[1] == "valid_mod97_but_invalid_es_ccc";
        if (!valido && !malo) continue;
        // es/iban.py refuses other countries only because it is the Spanish module.
        if (f[1] == "invalid:InvalidComponent") continue;
        EXPECT_EQ(ValidaIBAN(Compacta(f[0])), valido) << f[0] << " " << f[1];
        ++ibans;
    }
    EXPECT_GT(ibans, 200);
    // Blanks and lower case are not compacted away: the files would carry them.
    EXPECT_FALSE(ValidaIBAN("ES91 2100 0418 4502 0005 1332"));
    EXPECT_FALSE(ValidaIBAN("es9121000418450200051332"));
    EXPECT_TRUE(ValidaIBAN("ES9121000418450200051332"));
    EXPECT_FALSE(ValidaIBAN(""));
    // Too short to hold control digits or an account; the answer must be a plain false, not an
    // exception from cutting the text.
    EXPECT_FALSE(ValidaIBAN("ES"));

    int nifs = 0;
    for (const auto& f : LeeCsv("es_nif_vectors.csv")) {
        std::string v = Compacta(f[0]);
        // The prefix is removed only at these lengths, so a number of the usual nine characters is
        // never shortened.
        if (v.size() == 11 || v.size() == 13) // the "ES" VAT prefix (once)
            if (v.rfind("ES", 0) == 0) v = v.substr(2);
        bool valido;
        if (f[1] == "valid" || f[1].rfind("validate", 0) == 0 || f[1].rfind("valid_as=nif", 0) == 0)
            valido = true;
        else if (f[1].rfind("invalid", 0) == 0 || f[1] == "valid_as=none")
            valido = false;
        else
            continue;
        // cif.py alone refuses M numbers; as a tax number (nif.py) they are valid.
        if (f[1] == "invalid:InvalidFormat" && f[3].find("cif.py") != std::string::npos &&
            v[0] == 'M')
            continue;
        EXPECT_EQ(ValidaNIF(v), valido) << f[0] << " " << f[1];
        ++nifs;
    }
    EXPECT_GT(nifs, 50);
    // Separators and lower case as typed; the company's B-12.345.678 of the examples.
    EXPECT_TRUE(ValidaNIF("b-64.717.838"));
    EXPECT_FALSE(ValidaNIF("B-12.345.678")); // its CIF control is 4 or D
    EXPECT_TRUE(ValidaNIF("B12345674"));
    // The length is given so that the zero byte belongs to the text. It has the right nine
    // characters, and the last one must still be refused.
    EXPECT_FALSE(ValidaNIF(std::string("B6471783\0", 9)));

    struct CasoBic {
        const char* bic;
        bool valido;
    };
    // The length must be 8 or 11, with no filling blanks. A digit is accepted in the location, as
    // in RABONL2U, but not in the country, as in CAIX3SBB.
    for (const auto& c : std::initializer_list<CasoBic>{{"CAIXESBBXXX", true},
                                                        {"CAIXESBB", true},
                                                        {"BSABESBB", true},
                                                        {"RABONL2U", true},
                                                        {"CAIXESB", false},
                                                        {"CAIXESBBXX", false},
                                                        {"CAIXESBBXXXX", false},
                                                        {"CAIX3SBB", false},
                                                        {"caixesbb", false},
                                                        {"CAIXESBB   ", false},
                                                        {"", false}})
        EXPECT_EQ(ValidaBIC(c.bic), c.valido) << c.bic;
}

TEST(DigitosControl, ValidadoresComoPythonStdnum) {
    std::mt19937_64 azar(20261218);
    auto cifras = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(char('0' + azar() % 10));
        return s;
    };
    auto deJuego = [&](const char* juego) { return juego[azar() % std::strlen(juego)]; };
    std::string peticiones;
    std::vector<std::string> nuestras;
    // Adds the request and our answer together, which keeps both lists in step. The answers of the
    // script are compared as "1" and "0".
    auto pregunta = [&](const std::string& tipo, const std::string& v, bool nuestra) {
        peticiones += tipo + " " + v + "\n";
        nuestras.push_back(nuestra ? "1" : "0");
    };
    static const char* kPaises[] = {"ES", "DE", "FR", "GB", "IT", "NL", "PT", "MT"};
    static const char kLetras[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char kAlfanum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 400; ++i) {
        // Good Spanish accounts, with one digit changed now and then, and foreign shapes.
        std::string iban;
        if (i % 2 == 0) {
            const std::string e = cifras(4), o = cifras(4), c = cifras(10);
            iban = ComponeIBANCuenta(e + o + CalculaDigitosControl(e, o, c) + c, "ES");
        } else {
            const std::string pais = kPaises[azar() % 8];
            std::string bban = cifras(pais == "GB" || pais == "NL" ? 14 : 18 + int(azar() % 10));
            if (pais == "GB" || pais == "NL")
                for (int k = 0; k < 4; ++k)
                    bban[size_t(k)] = deJuego(kLetras);
            iban = ComponeIBANCuenta(bban, pais);
        }
        // About one in three gets one character changed, past the country and control digits. A
        // digit goes up by one and 9 becomes 0; a letter turns into a digit, so A becomes 8. Both
        // validators then have to agree on spoilt numbers too.
        if (azar() % 3 == 0) {
            const size_t p = 4 + azar() % (iban.size() - 4);
            iban[p] = char('0' + (iban[p] - '0' + 1) % 10);
        }
        pregunta("esiban", iban, ValidaIBAN(iban));
    }
    for (int i = 0; i < 300; ++i) {
        std::string bic;
        // About a quarter take a length from 7 to 12 and the rest are 8 or 11 long, so bad lengths
        // are tried without crowding out the good ones.
        const int largo = azar() % 4 == 0 ? int(7 + azar() % 6) : (azar() % 2 ? 8 : 11);
        // The first six places are nearly all letters, with about one in twenty drawn from letters
        // and digits, so that a misplaced digit turns up now and then.
        for (int k = 0; k < largo; ++k)
            bic.push_back(k < 6 && azar() % 20 ? deJuego(kLetras) : deJuego(kAlfanum));
        pregunta("esbic", bic, ValidaBIC(bic));
    }
    for (int i = 0; i < 600; ++i) {
        std::string nif;
        // A quarter are personal numbers with their right letter, a quarter start with X, Y, Z, K,
        // L or M and end in a random letter, and half have the shape of company numbers with a
        // random digit or letter as control.
        switch (i % 4) {
        case 0: {
            const std::string n = cifras(8);
            nif = n + CalculaLetraNif(std::stoll(n));
            break;
        }
        case 1:
            nif = std::string(1, deJuego("XYZKLM")) + cifras(7) + deJuego(kLetras);
            break;
        default:
            nif = std::string(1, deJuego("ABCDEFGHJNPQRSUVWI")) + cifras(7) +
                  (azar() % 2 ? deJuego("0123456789") : deJuego("JABCDEFGHI"));
        }
        // Replaces one of the places 1 to 7 in about a quarter of the numbers. The new digit can
        // equal the old one, so such a number may still be good.
        if (azar() % 4 == 0) nif[1 + azar() % 7] = char('0' + azar() % 10);
        pregunta("esnif", nif, ValidaNIF(nif));
    }
    const auto respuestas = PreguntaAStdnum(peticiones);
    ASSERT_EQ(respuestas.size(), nuestras.size());
    std::stringstream ss(peticiones);
    std::string linea;
    // The requests are read again line by line just to show the failing input beside the two
    // answers.
    for (size_t i = 0; i < nuestras.size() && std::getline(ss, linea); ++i)
        EXPECT_EQ(respuestas[i], nuestras[i]) << linea;
}
