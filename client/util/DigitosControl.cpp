#include "client/util/DigitosControl.h"

#include <stdexcept>

namespace valmo::util {

namespace {

// Non-negative remainder; only the lengths of a CCC are checked, so any character may
// arrive and the sum may be negative.
int Modulo(long a, int m) {
    return int(((a % m) + m) % m);
}

int DigitoCCC(const std::string& texto, const int* pesos) {
    long s = 0;
    for (size_t i = 0; i < texto.size(); ++i)
        s += long(texto[i] - '0') * pesos[i];
    return Modulo(s, 11);
}

} // namespace

char CalculaLetraNif(std::int64_t numero) {
    if (numero < 0) throw std::invalid_argument("Número de NIF negativo");
    static const char kLetras[] = "TRWAGMYFPDXBNJZSQVHLCKE";
    return kLetras[numero % 23];
}

std::string CompletaNif(const std::string& nif) {
    if (nif.size() != 8) return nif;
    for (char c : nif)
        if (c < '0' || c > '9') return nif;
    return nif + "-" + CalculaLetraNif(std::stoll(nif));
}

std::string CalculaDigitosControl(const std::string& entidad, const std::string& oficina,
                                  const std::string& cuenta) {
    const std::string banco = entidad + oficina;
    if (banco.size() != 8 || cuenta.size() != 10) return "**";
    static const int kPesosBanco[] = {4, 8, 5, 10, 9, 7, 3, 6};
    static const int kPesosCuenta[] = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
    const int r = DigitoCCC(banco, kPesosBanco);
    const int primero = r <= 1 ? r : 11 - r;
    const int t = DigitoCCC(cuenta, kPesosCuenta);
    const int d = 11 - t;
    const int segundo = d >= 10 ? t : d;
    return std::string{char('0' + primero), char('0' + segundo)};
}

bool CompruebaDigitosControl(const std::string& entidad, const std::string& oficina,
                             const std::string& dc, const std::string& cuenta) {
    return dc == "**" || dc == CalculaDigitosControl(entidad, oficina, cuenta);
}

std::string DigitosControlIBAN(const std::string& cuenta, const std::string& pais) {
    const std::string texto = cuenta + pais + "00";
    // The remainder is taken digit by digit, so no number ever exceeds 97 * 100.
    int r = 0;
    for (char c : texto) {
        if (c >= 'A' && c <= 'Z') {
            const int v = c - 'A' + 10;
            r = (r * 100 + v) % 97;
        } else if (c >= '0' && c <= '9') {
            r = (r * 10 + (c - '0')) % 97;
        } else {
            throw std::invalid_argument("'" + texto + "' is not a valid integer value");
        }
    }
    const int check = 98 - r;
    return std::string{char('0' + check / 10), char('0' + check % 10)};
}

std::string ComponeIBANCuenta(const std::string& cuenta, const std::string& pais) {
    return pais + DigitosControlIBAN(cuenta, pais) + cuenta;
}

std::string ComponeIBAN(const std::string& identificador, const std::string& sufijo,
                        const std::string& pais) {
    return pais + DigitosControlIBAN(identificador, pais) + sufijo + identificador;
}

} // namespace valmo::util
