#include "client/util/DigitosControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace valmo::util;

namespace {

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

std::string Compacta(const std::string& s) {
    std::string r;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            r.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return r;
}

// Runs python3-stdnum over the requests and returns its answers, one per line.
std::vector<std::string> PreguntaAStdnum(const std::string& peticiones) {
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
        _exit(127);
    }
    close(tubo[1]);
    std::string salida;
    char buf[4096];
    ssize_t n;
    while ((n = read(tubo[0], buf, sizeof buf)) > 0)
        salida.append(buf, size_t(n));
    close(tubo[0]);
    int estado = 0;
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
    EXPECT_EQ(CalculaLetraNif(12345678), 'Z');
    EXPECT_EQ(CalculaLetraNif(0), 'T');
    EXPECT_THROW(CalculaLetraNif(-1), std::invalid_argument);
    EXPECT_EQ(CompletaNif("12345678"), "12345678-Z");
    for (const char* igual : {"1234567", "X1234567", "123456789", "1234567A", " 1234567", ""})
        EXPECT_EQ(CompletaNif(igual), igual);

    EXPECT_EQ(CalculaDigitosControl("2100", "0418", "0200051332"), "45");
    EXPECT_EQ(ComponeIBANCuenta("21000418450200051332", "ES"), "ES9121000418450200051332");
    EXPECT_EQ(CalculaDigitosControl("210", "0418", "0200051332"), "**");
    EXPECT_EQ(CalculaDigitosControl("2100", "0418", "020005133"), "**");
    EXPECT_TRUE(CompruebaDigitosControl("2100", "0418", "45", "0200051332"));
    EXPECT_FALSE(CompruebaDigitosControl("2100", "0418", "46", "0200051332"));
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
        const std::string v = Compacta(f[0]);
        if (f[1].rfind("validate", 0) == 0 || f[1] == "invalid:InvalidChecksum") {
            const bool valido = CompruebaDigitosControl(v.substr(0, 4), v.substr(4, 4),
                                                        v.substr(8, 2), v.substr(10));
            EXPECT_EQ(valido, f[1] != "invalid:InvalidChecksum") << f[0];
        } else if (f[1].rfind("to_iban", 0) == 0) {
            EXPECT_EQ(ComponeIBANCuenta(v, "ES"), f[1].substr(12, 24)) << f[0];
        }
    }

    // DNI and NIE: the letter of the number (X, Y, Z count as 0, 1, 2).
    int nifs = 0;
    for (const auto& f : LeeCsv("es_nif_vectors.csv")) {
        std::string v = Compacta(f[0]);
        if (v.rfind("ES", 0) == 0) v = v.substr(2);
        if (v.size() != 9) continue;
        const auto p = std::string("XYZ").find(v[0]);
        if (p != std::string::npos) v[0] = char('0' + p);
        if (v.find_first_not_of("0123456789") != 8) continue;
        const bool valido = f[1].rfind("valid", 0) == 0 || f[1].rfind("validate", 0) == 0 ||
                            f[1] == "valid_as=nif|dni" || f[1] == "valid_as=nif|nie";
        const bool malo = f[1] == "invalid:InvalidChecksum" || f[1] == "valid_as=none";
        if (!valido && !malo) continue;
        EXPECT_EQ(CalculaLetraNif(std::stoll(v.substr(0, 8))) == v[8], !malo) << f[0];
        ++nifs;
    }
    EXPECT_GT(nifs, 5);

    int ibans = 0;
    for (const auto& f : LeeCsv("iban_vectors.csv")) {
        const std::string v = Compacta(f[0]);
        const bool valido = f[1] == "valid" || f[1].rfind("validate", 0) == 0 ||
                            f[1] == "valid_mod97_but_invalid_es_ccc";
        const bool malo = f[1] == "invalid:InvalidChecksum";
        if ((!valido && !malo) || v.size() < 5) continue;
        const bool ibanBueno = DigitosControlIBAN(v.substr(4), v.substr(0, 2)) == v.substr(2, 2);
        if (f[1] == "valid_mod97_but_invalid_es_ccc" ||
            (f.size() > 2 && f[2].find("CCC") != std::string::npos)) {
            // the IBAN digits hold; the Spanish account's own digits do not
            EXPECT_TRUE(ibanBueno) << f[0];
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
        const std::string bban =
            i % 2 ? cifras(10 + int(azar() % 20)) : alfanum(10 + int(azar() % 20));
        peticiones += "iban " + pais + " " + bban + "\n";
        esperados.push_back(DigitosControlIBAN(bban, pais));
    }
    const auto respuestas = PreguntaAStdnum(peticiones);
    ASSERT_EQ(respuestas.size(), esperados.size());
    for (size_t i = 0; i < esperados.size(); ++i)
        EXPECT_EQ(respuestas[i], esperados[i]) << i;
}
