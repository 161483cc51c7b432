/*
 * Turns values into the texts of fixed-width fields, with some smaller text helpers beside them. A
 * field function typically settles null first, gets a number through LeeNumero or a text through
 * TextoDeValor, rounds or cleans it, and finally cuts or pads it to n characters. Widths count
 * characters and not bytes, which is why texts pass through U32 and U8 around the cutting. Numbers
 * that do not fit are cut and reported through Avisa, while texts are cut without a message.
 */
#include "client/util/CamposFijos.h"

#include "client/util/Avisos.h"
#include "client/util/CodigoWindows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace valmo::util {

namespace {

std::u32string U32(const std::string& s) {
    return DecodificaUtf8(s);
}
std::string U8(const std::u32string& s) {
    return CodificaUtf8(s);
}

// Maps one character to exactly one character, so changing case never alters a field's width; a
// character without a mapping here, such as ß, comes back unchanged.
char32_t MayusculaDe(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32; // à..þ except ÷
    switch (c) {
    case 0xFF:
        return 0x178; // ÿ
    case 0x161:
        return 0x160; // š
    case 0x153:
        return 0x152; // œ
    case 0x17E:
        return 0x17D; // ž
    default:
        return c;
    }
}

std::u32string MayusculasU32(std::u32string t) {
    for (auto& c : t)
        c = MayusculaDe(c);
    return t;
}

std::u32string Primeros(const std::u32string& t, int n) {
    // The test comes before the cast because a negative n would become a huge size_t.
    return n <= 0 ? std::u32string() : t.substr(0, size_t(n));
}

std::u32string Relleno(int n, char32_t c) {
    // Callers pass width minus length, which is negative for a text that is too long; that simply
    // means no filling.
    return n <= 0 ? std::u32string() : std::u32string(size_t(n), c);
}

std::u32string RellenaIzquierda(const std::u32string& t, int n, char32_t c) {
    return Relleno(n - int(t.size()), c) + t;
}

// Whole number written without separators; the value is already integral.
std::string EnteroATexto(double x) {
    // The largest double has 309 digits before the decimal point, so the buffer holds any finite
    // value.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", x + 0.0); // + 0.0 turns -0 into 0
    return buf;
}

// A value that reads as a number: numeric types, dates, and texts written as a
// plain decimal number (either "," or "." as the decimal separator).
bool LeeNumero(const Value& v, double& x) {
    switch (v.type()) {
    case ValueType::Null:
    case ValueType::Bytes:
        return false;
    case ValueType::Text: {
        std::string s = v.asString();
        const auto b = s.find_first_not_of(' ');
        if (b == std::string::npos) return false;
        s = s.substr(b, s.find_last_not_of(' ') - b + 1);
        // The sign is skipped here and applied at the end, because from_chars does not accept a
        // leading plus.
        size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
        const size_t inicio = i;
        int digitos = 0, separadores = 0;
        for (; i < s.size(); ++i) {
            if (s[i] >= '0' && s[i] <= '9')
                ++digitos;
            else if ((s[i] == ',' || s[i] == '.') && ++separadores == 1)
                s[i] = '.';
            else
                return false;
        }
        if (digitos == 0) return false;
        const char* p = s.data() + inicio;
        // from_chars ignores the locale, so the point put in above is always the right separator.
        // The whole text must be consumed for it to count as a number.
        auto [fin, ec] = std::from_chars(p, s.data() + s.size(), x);
        if (ec != std::errc() || fin != s.data() + s.size()) return false;
        if (s[0] == '-') x = -x;
        return true;
    }
    default:
        try {
            x = v.asDouble();
            return true;
        } catch (const std::exception&) {
            // A type that cannot be converted counts as not numeric, and the callers then fall
            // back to its text.
            return false;
        }
    }
}

// Too long: cut to the width and warn; shorter: fill on the left.
std::string AjustaNumero(const std::string& texto, int n, char32_t relleno) {
    const auto t = U32(texto);
    if (int(t.size()) > n) {
        Avisa(TextoDesbordamiento(n), "", IconoInformacion);
        return U8(Primeros(t, n));
    }
    return U8(RellenaIzquierda(t, n, relleno));
}

std::u32string SinCaracteres(const std::u32string& t, std::u32string_view quitar) {
    std::u32string r;
    for (char32_t c : t)
        if (quitar.find(c) == std::u32string_view::npos) r.push_back(c);
    return r;
}

bool EsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

std::u32string Recorta(const std::u32string& t) {
    const auto b = t.find_first_not_of(U' ');
    if (b == std::u32string::npos) return {};
    return t.substr(b, t.find_last_not_of(U' ') - b + 1);
}

} // namespace

std::string TextoDeValor(const Value& v) {
    switch (v.type()) {
    case ValueType::Double: {
        const double d = v.asDouble();
        if (std::isnan(d)) return "NAN";
        if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
        char buf[64];
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written 0,3.
        std::snprintf(buf, sizeof buf, "%.15g", d);
        std::string exp;
        std::string t = buf;
        const auto e = t.find('e');
        if (e != std::string::npos) {
            // 1e+20 is written 1E20, 1.5e-05 is written 1,5E-5
            const char signo = t[e + 1];
            std::string cifras = t.substr(e + 2);
            // Leading zeros of the exponent go, but the min keeps at least one digit even if they
            // were all zeros.
            cifras.erase(0, std::min(cifras.find_first_not_of('0'), cifras.size() - 1));
            exp = std::string("E") + (signo == '-' ? "-" : "") + cifras;
            t = t.substr(0, e);
        }
        for (char& c : t)
            if (c == '.') c = ',';
        return t + exp;
    }
    case ValueType::DateTime: {
        const DateTime d = v.asDateTime();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
        std::string s = buf;
        // The time is added only when it is not midnight, with the hour unpadded: 05/03/2024
        // alone, or 05/03/2024 9:05:00.
        if (d.hour || d.minute || d.second) {
            std::snprintf(buf, sizeof buf, " %d:%02d:%02d", d.hour, d.minute, d.second);
            s += buf;
        }
        return s;
    }
    default:
        return v.asString();
    }
}

std::string Mayusculas(const std::string& texto) {
    return U8(MayusculasU32(U32(texto)));
}

double RedondeoPar(double x) {
    // Not nearbyint: the caller's floating-point rounding mode must not change file contents.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

std::string Blancos(int n) {
    return n <= 0 ? std::string() : std::string(size_t(n), ' ');
}
std::string Ceros(int n) {
    return n <= 0 ? std::string() : std::string(size_t(n), '0');
}

std::string TextoDesbordamiento(int n) {
    return "El Número excede del tamaño predefinido (" + std::to_string(n) + ")";
}

std::string CampoAlfanumerico(const Value& valor, int n) {
    if (valor.isNull()) return Blancos(n);
    std::string texto = TextoDeValor(valor);
    if (EsAscii(texto)) {
        // One byte per character: the same result without decoding.
        if (n <= 0) return {};
        // One resize does both jobs, cutting a long text and filling a short one with blanks on
        // the right.
        texto.resize(size_t(n), ' ');
        for (char& c : texto)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        return texto;
    }
    // Cutting happens on decoded characters, so no multi-byte letter is split; "ñu" in width 3
    // becomes "ÑU " and takes four bytes.
    const auto t = Primeros(MayusculasU32(U32(TextoDeValor(valor))), n);
    return U8(t + Relleno(n - int(t.size()), U' '));
}

std::string CampoNumerico(const Value& valor, int n) {
    if (valor.isNull()) return Ceros(n);
    double x = 0;
    // A text that is no number is written as an alphanumeric field, left-aligned and filled with
    // blanks instead of zeros.
    if (!LeeNumero(valor, x)) return CampoAlfanumerico(valor, n);
    return AjustaNumero(EnteroATexto(RedondeoPar(x)), n, U'0');
}

std::string CampoImporte(const Value& valor, int n, bool enEuros) {
    if (valor.isNull()) return Ceros(n);
    double x = 0;
    if (!LeeNumero(valor, x)) return CampoAlfanumerico(valor, n);
    // Amounts in euros are written in cents without a separator: 12.34 in width 6 becomes 001234.
    // With enEuros false the value is only rounded to a whole number.
    return AjustaNumero(EnteroATexto(RedondeoPar(enEuros ? x * 100.0 : x)), n, U'0');
}

std::string CampoImporteConSigno(const Value& valor, int n, bool enEuros) {
    if (valor.isNull()) return "+" + Ceros(n - 1);
    double x = 0;
    if (!LeeNumero(valor, x)) return CampoAlfanumerico(valor, n);
    // The sign takes the first of the n positions, so the digits come from the absolute value and
    // have n - 1 places: -12.34 in euros with width 8 gives -0001234.
    const std::string signo = x < 0 ? "-" : "+";
    const double a = std::fabs(x);
    const std::string cifras = EnteroATexto(RedondeoPar(enEuros ? a * 100.0 : a));
    if (int(cifras.size()) > n - 1) {
        Avisa(TextoDesbordamiento(n), "", IconoInformacion);
        return signo + cifras.substr(0, size_t(std::max(n - 1, 0)));
    }
    return signo + Ceros(n - 1 - int(cifras.size())) + cifras;
}

std::string CampoNumericoBlancos(const Value& valor, int n) {
    if (valor.isNull()) return Ceros(n);
    // The value's own text is used without rounding, aligned to the right: 12.5 in width 6 becomes
    // two blanks and 12,5.
    return AjustaNumero(TextoDeValor(valor), n, U' ');
}

std::string CampoNIF(const Value& valor, int n) {
    if (valor.isNull()) return Ceros(n);
    // Separators are removed before cutting, so they take no room from significant characters:
    // "b-12.345" in width 8 becomes 00B12345.
    const auto t = Primeros(SinCaracteres(MayusculasU32(U32(TextoDeValor(valor))), U" -.,"), n);
    return U8(RellenaIzquierda(t, n, U'0'));
}

std::string CampoCodigo(const Value& valor, int n) {
    if (valor.isNull()) return Blancos(n);
    // Unlike CampoNIF, this keeps inner blanks and fills with blanks: "a-1.2" in width 5 becomes
    // two blanks and A12.
    const auto t = Primeros(SinCaracteres(MayusculasU32(U32(TextoDeValor(valor))), U"-.,"), n);
    return U8(RellenaIzquierda(t, n, U' '));
}

std::string TextoNormalizado(const Value& valor, int n) {
    if (valor.isNull()) return " ";
    // The same signs as kSignos below; both lists must change together, or the result would depend
    // on whether the text has an accent.
    static const std::string_view kSignosAscii = " /-?:().,'+";
    if (const std::string texto = TextoDeValor(valor); EsAscii(texto)) {
        std::string r;
        r.reserve(texto.size());
        for (char c : texto)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                (c != '\0' && kSignosAscii.find(c) != std::string_view::npos))
                r.push_back(c);
        if (n <= 0)
            r.clear();
        else if (r.size() > size_t(n))
            r.resize(size_t(n));
        // Trimming follows the cut, so a blank left at the edge goes too and the result may be
        // shorter than n.
        const auto b = r.find_first_not_of(' ');
        if (b == std::string::npos) return {};
        return r.substr(b, r.find_last_not_of(' ') - b + 1);
    }
    // The two strings are paired by position, so a letter added to one needs its replacement at
    // the same index in the other. "Niño, 3º" becomes "Nino, 3": ñ is replaced, and º, which is in
    // neither list, is dropped.
    static const std::u32string kDe = U"áÁéÉíÍóÓúÚÖöÑñÇç";
    static const std::u32string kA = U"aAeEiIoOuUOoNnCc";
    static const std::u32string_view kSignos = U" /-?:().,'+";
    std::u32string r;
    for (char32_t c : U32(TextoDeValor(valor))) {
        const auto p = kDe.find(c);
        if (p != std::u32string::npos) c = kA[p];
        const bool vale = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                          (c >= U'0' && c <= U'9') || kSignos.find(c) != std::u32string_view::npos;
        if (vale) r.push_back(c);
    }
    return U8(Recorta(Primeros(r, n)));
}

std::string ImporteNormalizado(const Value& valor, int n) {
    if (valor.isNull()) return "0.01";
    double x = 0;
    // Infinities and NaN take the text path as well, since they have no cents to work with.
    if (!LeeNumero(valor, x) || !std::isfinite(x)) {
        std::string t = TextoDeValor(valor);
        for (char& c : t)
            if (c == ',') c = '.';
        return TextoNormalizado(Value(t), n);
    }
    // Work in whole cents so that no binary fraction reaches the text.
    const double centimos = RedondeoPar(x * 100.0) + 0.0;
    std::string cifras = EnteroATexto(std::fabs(centimos));
    // At least three digits guarantee one before the point: 0.05 is 5 cents, padded to 005 and
    // split into 0 and 05.
    if (cifras.size() < 3) cifras.insert(0, 3 - cifras.size(), '0');
    std::string texto = cifras.substr(0, cifras.size() - 2);
    std::string decimales = cifras.substr(cifras.size() - 2);
    // Trailing zeros are dropped, and the point with them when nothing is left: 1234.50 gives
    // 1234.5 and 7.00 gives 7.
    while (!decimales.empty() && decimales.back() == '0')
        decimales.pop_back();
    if (!decimales.empty()) texto += "." + decimales;
    // The sign comes from the rounded cents, so -0.004 gives 0 and not -0.
    if (centimos < 0) texto.insert(0, "-");
    if (int(texto.size()) > n) {
        Avisa(TextoDesbordamiento(n), "", IconoInformacion);
        return texto.substr(0, size_t(std::max(n, 0)));
    }
    return texto;
}

std::string RecortaTextoInicio(const Value& valor, int n) {
    if (valor.isNull()) return {};
    const auto t = MayusculasU32(U32(TextoDeValor(valor)));
    // The end of the text is kept and the dots come on top of n: "clientes" with n = 3 gives
    // ...TES. A negative n means no cutting.
    if (n >= 0 && int(t.size()) > n) return "..." + U8(t.substr(t.size() - size_t(n)));
    return U8(t);
}

std::string RecortaTextoFinal(const Value& valor, int n) {
    if (valor.isNull()) return {};
    const auto t = U32(TextoDeValor(valor));
    // Keeps the beginning and the original case, with the dots again added beyond n.
    if (n >= 0 && int(t.size()) > n) return U8(t.substr(0, size_t(n))) + "...";
    return TextoDeValor(valor);
}

std::string MayusculasSinAcentos(const std::string& texto) {
    static const std::u32string kAcentos = U"ÁÉÍÓÚÀÈÌÒÙÄËÏÖÜÂÊÎÔÛ";
    static const std::u32string kVocales = U"AEIOU";
    auto t = Primeros(MayusculasU32(U32(texto)), 255);
    for (auto& c : t) {
        const auto p = kAcentos.find(c);
        // The accented letters stand in groups of five in the order of kVocales, so the remainder
        // picks the vowel: Ü is at index 14, and 14 % 5 = 4 is U. A new group must keep that
        // order.
        if (p != std::u32string::npos) c = kVocales[p % 5];
    }
    return U8(t);
}

std::string QuitaCaracter(const std::string& texto, char32_t c) {
    return U8(SinCaracteres(U32(texto), std::u32string(1, c)));
}

std::string LimpiaCaracteres(const std::string& texto) {
    // Windows does not allow these characters in file names. Each becomes a blank, so the length
    // stays the same: "a/b:c" gives "a b c".
    static const std::u32string_view kProhibidos = U"\"*/:<>?\\|";
    auto t = U32(texto);
    for (auto& c : t)
        if (kProhibidos.find(c) != std::u32string_view::npos) c = U' ';
    return U8(t);
}

std::string ComaAPunto(const std::string& texto) {
    std::string r = texto;
    // Only the first comma changes: "1,2,3" becomes "1.2,3".
    const auto p = r.find(',');
    if (p != std::string::npos) r[p] = '.';
    return r;
}

std::string UneTextos(const Value& a, const Value& b) {
    const std::string ta = a.isNull() ? std::string() : TextoDeValor(a);
    const std::string tb = b.isNull() ? std::string() : TextoDeValor(b);
    if (ta.empty()) return tb;
    // Equal texts are written once; different ones give the second in brackets, as in "A (B)".
    if (tb.empty() || ta == tb) return ta;
    return ta + " (" + tb + ")";
}

std::string ListaMarcados(const std::vector<std::pair<std::string, bool>>& lista) {
    std::string r;
    // A flag and not r.empty(), because a marked text may itself be empty and still needs its
    // separator and must not yield -1.
    bool alguno = false;
    for (const auto& [texto, marcado] : lista) {
        if (!marcado) continue;
        if (alguno) r += ", ";
        r += texto;
        alguno = true;
    }
    return alguno ? r : "-1";
}

bool EsNuloOVacio(const Value& valor) {
    if (valor.isNull()) return true;
    try {
        return TextoDeValor(valor).empty();
    } catch (const std::exception&) {
        // A value that cannot be turned into text counts as empty, so this exception does not
        // reach the caller.
        return true;
    }
}

double TruncaReal(double valor) {
    return std::trunc(valor);
}

std::string ConvierteMonedaAlImprimir(const std::string& texto) {
    return texto;
}

} // namespace valmo::util
