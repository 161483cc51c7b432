/*
 * Computes and checks the control characters of Spanish tax numbers, Spanish bank accounts and
 * IBANs. The calculators work on text and mostly signal unusable input by their result, while the
 * IBAN sum and the tax letter throw. The validators first establish length and character classes
 * and then call the calculators, so the conversions and substrings inside them cannot fail. A
 * Spanish IBAN passes two checks: the international remainder and the account's own digits.
 */
#include "client/util/DigitosControl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace valmo::util {

namespace {

// Non-negative remainder; only the lengths of a CCC are checked, so any character may
// arrive and the sum may be negative.
int Modulo(long a, int m) {
    // In C++ the remainder takes the sign of the dividend: -3 % 11 is -3, and adding 11 before the
    // second remainder gives 8.
    return int(((a % m) + m) % m);
}

// The weighted sum of the characters modulo 11. The weights must be at least as many as the
// characters, which the caller ensures by checking lengths first.
int DigitoCCC(const std::string& texto, const int* pesos) {
    long s = 0;
    for (size_t i = 0; i < texto.size(); ++i)
        s += long(texto[i] - '0') * pesos[i];
    return Modulo(s, 11);
}

bool EsDigito(char c) {
    return c >= '0' && c <= '9';
}
// Plain A to Z, independent of the locale; lower case and the bytes of accented letters are
// refused.
bool EsLetra(char c) {
    return c >= 'A' && c <= 'Z';
}
bool SonDigitos(const std::string& s) {
    return std::all_of(s.begin(), s.end(), EsDigito);
}

// Account shapes of the IBAN registry: groups of width and class (n digits, a capital
// letters, c either).
struct FormaIBAN {
    const char* pais;
    const char* forma;
};
constexpr FormaIBAN kFormasIBAN[] = {
    {"AD", "4n4n12c"},   {"AE", "3n16n"},       {"AL", "8n16c"},       {"AT", "5n11n"},
    {"AZ", "4a20c"},     {"BA", "3n3n8n2n"},    {"BE", "3n7n2n"},      {"BG", "4a4n2n8c"},
    {"BH", "4a14c"},     {"BI", "5n5n11n2n"},   {"BR", "8n5n10n1a1c"}, {"BY", "4c4n16c"},
    {"CH", "5n12c"},     {"CR", "4n14n"},       {"CY", "3n5n16c"},     {"CZ", "4n6n10n"},
    {"DE", "8n10n"},     {"DJ", "5n5n11n2n"},   {"DK", "4n9n1n"},      {"DO", "4c20n"},
    {"EE", "2n2n11n1n"}, {"EG", "4n4n17n"},     {"ES", "4n4n1n1n10n"}, {"FI", "3n11n"},
    {"FO", "4n9n1n"},    {"FR", "5n5n11c2n"},   {"GB", "4a6n8n"},      {"GE", "2a16n"},
    {"GI", "4a15c"},     {"GL", "4n9n1n"},      {"GR", "3n4n16c"},     {"GT", "4c20c"},
    {"HR", "7n10n"},     {"HU", "3n4n1n15n1n"}, {"IE", "4a6n8n"},      {"IL", "3n3n13n"},
    {"IQ", "4a3n12n"},   {"IS", "4n2n6n10n"},   {"IT", "1a5n5n12c"},   {"JO", "4a4n18c"},
    {"KW", "4a22c"},     {"KZ", "3n13c"},       {"LB", "4n20c"},       {"LC", "4a24c"},
    {"LI", "5n12c"},     {"LT", "5n11n"},       {"LU", "3n13c"},       {"LV", "4a13c"},
    {"LY", "3n3n15n"},   {"MC", "5n5n11c2n"},   {"MD", "2c18c"},       {"ME", "3n13n2n"},
    {"MK", "3n10c2n"},   {"MR", "5n5n11n2n"},   {"MT", "4a5n18c"},     {"MU", "4a2n2n12n3n3a"},
    {"NL", "4a10n"},     {"NO", "4n6n1n"},      {"PK", "4a16c"},       {"PL", "8n16n"},
    {"PS", "4a21c"},     {"PT", "4n4n11n2n"},   {"QA", "4a21c"},       {"RO", "4a16c"},
    {"RS", "3n13n2n"},   {"RU", "9n5n15c"},     {"SA", "2n18c"},       {"SC", "4a2n2n16n3a"},
    {"SD", "2n12n"},     {"SE", "3n16n1n"},     {"SI", "5n8n2n"},      {"SK", "4n6n10n"},
    {"SM", "1a5n5n12c"}, {"ST", "4n4n11n2n"},   {"SV", "4a20n"},       {"TL", "3n14n2n"},
    {"TN", "2n3n13n2n"}, {"TR", "5n1n16c"},     {"UA", "6n19c"},       {"VA", "3n15n"},
    {"VG", "4a16n"},     {"XK", "4n10n2n"},
};

// Walks the shape and the account together: each group reads a decimal width and a class letter,
// then consumes that many characters. "4a6n8n" therefore asks for 4 capitals and 14 digits. A
// short account fails inside the loop, a long one at the final length comparison.
bool CuadraConForma(const std::string& cuenta, const char* forma) {
    size_t i = 0;
    for (const char* p = forma; *p;) {
        int ancho = 0;
        while (EsDigito(*p))
            ancho = ancho * 10 + (*p++ - '0');
        const char clase = *p++;
        for (int k = 0; k < ancho; ++k, ++i) {
            if (i >= cuenta.size()) return false;
            const char c = cuenta[i];
            const bool vale = clase == 'n'   ? EsDigito(c)
                              : clase == 'a' ? EsLetra(c)
                                             : EsDigito(c) || EsLetra(c);
            if (!vale) return false;
        }
    }
    return i == cuenta.size();
}

} // namespace

char CalculaLetraNif(std::int64_t numero) {
    if (numero < 0) throw std::invalid_argument("Número de NIF negativo");
    static const char kLetras[] = "TRWAGMYFPDXBNJZSQVHLCKE";
    return kLetras[numero % 23];
}

std::string CompletaNif(const std::string& nif) {
    if (nif.size() != 8) return nif;
    // Keeps std::stoll below from meeting anything but digits, so it cannot throw or stop halfway.
    for (char c : nif)
        if (c < '0' || c > '9') return nif;
    return nif + "-" + CalculaLetraNif(std::stoll(nif));
}

std::string CalculaDigitosControl(const std::string& entidad, const std::string& oficina,
                                  const std::string& cuenta) {
    const std::string banco = entidad + oficina;
    // The lengths must match the weight tables below, as DigitoCCC does no bounds check of its
    // own.
    if (banco.size() != 8 || cuenta.size() != 10) return "**";
    static const int kPesosBanco[] = {4, 8, 5, 10, 9, 7, 3, 6};
    static const int kPesosCuenta[] = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
    // The digit is 11 minus the remainder, with 11 written as 0 and 10 as 1. For 2100 0418 the sum
    // is 95, the remainder 7 and the digit 4.
    const int r = DigitoCCC(banco, kPesosBanco);
    const int primero = r <= 1 ? r : 11 - r;
    const int t = DigitoCCC(cuenta, kPesosCuenta);
    // The same rule from the other side: d is 11 or 10 exactly when t is 0 or 1, and then t itself
    // is the digit. For account 0200051332 the sum is 105, t is 6 and the digit 5, so the pair is
    // "45".
    const int d = 11 - t;
    const int segundo = d >= 10 ? t : d;
    return std::string{char('0' + primero), char('0' + segundo)};
}

bool CompruebaDigitosControl(const std::string& entidad, const std::string& oficina,
                             const std::string& dc, const std::string& cuenta) {
    // When the lengths are wrong the computed value is itself "**", so no real pair of digits can
    // match.
    return dc == "**" || dc == CalculaDigitosControl(entidad, oficina, cuenta);
}

std::string DigitosControlIBAN(const std::string& cuenta, const std::string& pais) {
    // The country goes behind the account with "00" in the place of the check digits, the order in
    // which the remainder is defined.
    const std::string texto = cuenta + pais + "00";
    // The remainder is taken digit by digit, so no number ever exceeds 97 * 100.
    int r = 0;
    for (char c : texto) {
        if (c >= 'A' && c <= 'Z') {
            // A letter counts as two decimal digits, A as 10 up to Z as 35, hence the factor 100
            // rather than 10.
            const int v = c - 'A' + 10;
            r = (r * 100 + v) % 97;
        } else if (c >= '0' && c <= '9') {
            r = (r * 10 + (c - '0')) % 97;
        } else {
            throw std::invalid_argument("'" + texto + "' is not a valid integer value");
        }
    }
    // The remainder lies between 0 and 96, so the result lies between 2 and 98 and always fits two
    // digits, with a leading zero below 10. A remainder of 7 gives "91".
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

bool ValidaIBAN(const std::string& iban) {
    // Guarantees the country, the check digits and at least one account character, so the
    // substrings below are in range.
    if (iban.size() < 5) return false;
    const std::string pais = iban.substr(0, 2);
    const auto forma = std::find_if(std::begin(kFormasIBAN), std::end(kFormasIBAN),
                                    [&](const FormaIBAN& f) { return pais == f.pais; });
    if (forma == std::end(kFormasIBAN)) return false;
    if (!EsDigito(iban[2]) || !EsDigito(iban[3])) return false;
    const std::string cuenta = iban.substr(4);
    // Must come before the check digits: once the shape matches, the account holds just digits and
    // capitals, and DigitosControlIBAN cannot throw.
    if (!CuadraConForma(cuenta, forma->forma)) return false;
    if (DigitosControlIBAN(cuenta, pais) != iban.substr(2, 2)) return false;
    // The shape for "ES" has already fixed 20 digits: bank at 0, branch at 4, control pair at 8
    // and account at 10.
    if (pais == "ES") {
        // "**" is no digit pair here: an IBAN always carries the real ones.
        return CalculaDigitosControl(cuenta.substr(0, 4), cuenta.substr(4, 4), cuenta.substr(10)) ==
               cuenta.substr(8, 2);
    }
    return true;
}

bool ValidaBIC(const std::string& bic) {
    if (bic.size() != 8 && bic.size() != 11) return false;
    for (size_t i = 0; i < bic.size(); ++i) {
        const char c = bic[i];
        if (i < 6 ? !EsLetra(c) : !(EsLetra(c) || EsDigito(c))) return false;
    }
    return true;
}

bool ValidaNIF(const std::string& nif) {
    std::string n;
    for (char c : nif) {
        if (c == ' ' || c == '-' || c == '.' || c == ',') continue;
        n.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
    }
    // Separators were dropped wherever they stood, so "12.345.678-Z" arrives here as nine
    // characters.
    if (n.size() != 9) return false;
    const std::string medio = n.substr(1, 7);
    if (!SonDigitos(medio)) return false;
    const char primero = n[0], control = n[8];
    if (EsDigito(primero)) // DNI
        return SonDigitos(n.substr(0, 8)) && control == CalculaLetraNif(std::stoll(n.substr(0, 8)));
    // Also keeps a NUL character away from the strchr calls below, which would find it at the end
    // of their lists.
    if (!EsLetra(primero)) return false;
    // The letter's position becomes the leading digit: X1234567 is computed as 01234567, whose
    // remainder by 23 is 19, giving "L".
    if (const char* p = std::strchr("XYZ", primero)) // NIE: X, Y, Z count as 0, 1, 2
        return control ==
               CalculaLetraNif(std::stoll(std::string(1, char('0' + (p - "XYZ"))) + medio));
    if (std::strchr("KLM", primero)) return control == CalculaLetraNif(std::stoll(medio));
    if (!std::strchr("ABCDEFGHJNPQRSUVW", primero)) return false;
    // CIF: digits in odd places doubled (their digits summed), even places as they are.
    int suma = 0;
    for (int i = 0; i < 7; ++i) {
        const int d = medio[size_t(i)] - '0';
        suma += i % 2 == 0 ? (d * 2) / 10 + (d * 2) % 10 : d;
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten. For 1234567 the sum
    // is 2+2+6+4+1+6+5 = 26, so the control is "4" or its letter "D".
    const int digito = (10 - suma % 10) % 10;
    // Organisation kinds disagree between sources on digit or letter: either is taken.
    return control == char('0' + digito) || control == "JABCDEFGHI"[digito];
}

} // namespace valmo::util
