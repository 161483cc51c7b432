/*
 * Formats values as fixed-width fields: filtered text, rounded numbers, amounts and a sign mark.
 * An amount is first split into decimal digits, then rounded to whole units or hundredths as a
 * digit string, and last padded with zeros or cut to its width. Amount digits carry no sign, which
 * SignoModelo gives separately. Null values become blanks or zeros, and digits that do not fit add
 * a notice to the caller's list.
 */
#include "client/statements/CamposModelo.h"

#include "client/util/Avisos.h"
#include "client/util/CamposFijos.h"
#include "client/util/CodigoWindows.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace valmo::statements {

namespace {

// A number as decimal digits, so that amounts round on the value as written (1.005 is
// 1.005, not the binary 1.00499...).
struct Decimal {
    bool negativo = false;
    std::string entera;   // digits, maybe with leading zeros
    std::string fraccion; // digits
};

// Appends to d, so it must be passed in fresh. The first comma or point is the decimal separator
// and a second one fails: "12,5" is read, "1.234,56" is not. A missing whole or decimal part is
// accepted, but there must be at least one digit.
bool DecimalDeTexto(std::string_view s, Decimal& d) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return false;
    s = s.substr(b, s.find_last_not_of(' ') - b + 1);
    size_t i = 0;
    if (s[0] == '-' || s[0] == '+') {
        d.negativo = s[0] == '-';
        i = 1;
    }
    bool separador = false;
    int digitos = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            (separador ? d.fraccion : d.entera).push_back(c);
            ++digitos;
        } else if ((c == ',' || c == '.') && !separador) {
            separador = true;
        } else {
            return false;
        }
    }
    return digitos > 0;
}

bool DecimalDeValor(const Value& v, Decimal& d) {
    switch (v.type()) {
    case ValueType::Null:
    case ValueType::Bytes:
    case ValueType::DateTime:
        return false;
    case ValueType::Text:
        return DecimalDeTexto(v.asString(), d);
    case ValueType::Double: {
        const double x = v.asDouble();
        if (!std::isfinite(x)) return false;
        // The shortest text that reads back as the same double: the value the user typed.
        char buf[400];
        // Fixed notation is needed because DecimalDeTexto rejects an exponent.
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
        if (r.ec != std::errc()) return false;
        return DecimalDeTexto(std::string_view(buf, size_t(r.ptr - buf)), d);
    }
    default:
        // The remaining types are read as integers; an exception from the conversion counts as no
        // number.
        try {
            return DecimalDeTexto(std::to_string(v.asInt()), d);
        } catch (const std::exception&) {
            return false;
        }
    }
}

// The absolute value with `escala` decimals kept, rounded half up on the next one; no
// leading zeros ("" for zero).
std::string Unidades(const Decimal& d, int escala) {
    // With two decimals, 1.005 gives "100" and the next digit 5 lifts it to "101". The sign is not
    // looked at, so negative halves round away from zero.
    std::string r = d.entera;
    for (int k = 0; k < escala; ++k)
        r.push_back(size_t(k) < d.fraccion.size() ? d.fraccion[size_t(k)] : '0');
    const bool sube = size_t(escala) < d.fraccion.size() && d.fraccion[size_t(escala)] >= '5';
    if (sube) {
        // Carries through trailing nines: 9.995 with two decimals goes from "999" to "000" and
        // gains a leading 1, giving "1000".
        int k = int(r.size()) - 1;
        for (; k >= 0 && r[size_t(k)] == '9'; --k)
            r[size_t(k)] = '0';
        if (k < 0)
            r.insert(r.begin(), '1');
        else
            ++r[size_t(k)];
    }
    r.erase(0, r.find_first_not_of('0') == std::string::npos ? r.size() : r.find_first_not_of('0'));
    return r;
}

// Cut to the leading n characters with its message, or zeros on the left up to n.
std::string Ajusta(const std::string& cifras, int n, AvisosCampos& avisos, bool deNumero) {
    if (int(cifras.size()) > n) {
        avisos.push_back({util::TextoDesbordamiento(n), deNumero,
                          deNumero ? util::IconoError : util::IconoInformacion});
        return cifras.substr(0, size_t(std::max(n, 0)));
    }
    return util::Ceros(n - int(cifras.size())) + cifras;
}

bool Permitido(char32_t c, JuegoCaracteres juego) {
    if (c == U' ' || (c >= U'A' && c <= U'Z') || c == U'Ñ') return true;
    return juego == JuegoCaracteres::Modelo340 && c >= U'0' && c <= U'9';
}

} // namespace

std::string CampoTextoModelo(const Value& valor, int n, JuegoCaracteres juego) {
    if (valor.isNull()) return BlancosModelo(n);
    std::u32string t;
    for (char32_t c : util::DecodificaUtf8(util::MayusculasSinAcentos(util::TextoDeValor(valor))))
        if (Permitido(c, juego)) t.push_back(c);
    // Blanks are collapsed after the filter, because a dropped character can leave two side by
    // side: "A & B" becomes "A B". The cut comes last and counts characters, not bytes, since Ñ
    // takes two bytes in UTF-8.
    t = util::DecodificaUtf8(QuitaBlancosDobles(util::CodificaUtf8(t)));
    if (int(t.size()) > n) t.resize(size_t(std::max(n, 0)));
    return util::CodificaUtf8(t) + BlancosModelo(n - int(t.size()));
}

std::string CampoNumeroModelo(const Value& valor, int n, AvisosCampos& avisos) {
    Decimal d;
    if (valor.isNull() || !DecimalDeValor(valor, d)) return CerosModelo(n);
    // The added point and zero keep the text readable when either part is empty.
    const std::string texto = (d.negativo ? "-" : "") + d.entera + "." + d.fraccion + "0";
    // Adding 0.0 turns a negative zero into a plain one, which would otherwise print as "-0".
    const double x = util::RedondeoPar(std::strtod(texto.c_str(), nullptr)) + 0.0;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return Ajusta(buf, n, avisos, true);
}

std::string CampoImporteModelo(const Value& valor, int n, bool enEuros, AvisosCampos& avisos) {
    Decimal d;
    if (valor.isNull() || !DecimalDeValor(valor, d)) return CerosModelo(n);
    // In euros 12.5 becomes "1250", otherwise "13"; a width of 6 then gives "001250" or "000013".
    return Ajusta(Unidades(d, enEuros ? 2 : 0), n, avisos, false);
}

std::string SignoModelo(const Value& valor, bool enEuros) {
    long long u = 0;
    // The sign is judged after rounding, so -0.004 in euros is zero and gets a blank, as do null
    // and unreadable values.
    return ImporteEnUnidades(valor, enEuros, u) && u < 0 ? "N" : " ";
}

std::string BlancosModelo(int n) {
    return util::Blancos(n);
}

std::string CerosModelo(int n) {
    return util::Ceros(n);
}

// Single blanks at the start or end stay.
std::string QuitaBlancosDobles(const std::string& texto) {
    std::string r;
    r.reserve(texto.size());
    for (char c : texto)
        if (c != ' ' || r.empty() || r.back() != ' ') r.push_back(c);
    return r;
}

bool ImporteEnUnidades(const Value& valor, bool enEuros, long long& unidades) {
    Decimal d;
    if (valor.isNull() || !DecimalDeValor(valor, d)) return false;
    std::string u = Unidades(d, enEuros ? 2 : 0);
    // Eighteen digits fit in a long long, so stoll cannot overflow; longer amounts keep their
    // leading 18. When the function returns false, unidades is left untouched.
    if (u.size() > 18) u.resize(18);
    unidades = u.empty() ? 0 : std::stoll(u);
    if (d.negativo) unidades = -unidades;
    return true;
}

std::string CampoUnidadesModelo(long long unidades, int n, AvisosCampos& avisos) {
    // Zero becomes an empty string, as Unidades gives it, and is filled up with zeros to the
    // width.
    const std::string cifras = unidades == 0 ? std::string() : std::to_string(std::llabs(unidades));
    return Ajusta(cifras, n, avisos, false);
}

} // namespace valmo::statements
