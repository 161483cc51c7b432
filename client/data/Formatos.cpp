/*
 * Converts numbers and dates to and from text, rounds currency amounts and gives dataset fields
 * their formats. FormatFloat splits a format into sections, chooses one by sign and by whether the
 * rounded value is zero, and builds the text from decimal digits instead of the binary value. The
 * TryStrTo functions report failure through their result, and the output is meaningful only when
 * that is true. One shared function, set through SetMonedaEjercicio, decides how many decimals the
 * currency rounding uses. AplicaFormatos hands a dataset a callback that tags and formats its
 * fields, and currency fields also get TrataMoneda as their OnChange.
 */
#include "client/data/Formatos.h"

#include "client/data/ClientDataSet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace valmo::data {

namespace {

// What one section of a number format asks for. "#,##0.00" gives minInt 1, minDec 2, maxDec 2 and
// thousands set; "0.##" gives minInt 1, minDec 0 and maxDec 2.
struct Section {
    std::string prefix, suffix;
    int minInt = 0;
    int minDec = 0, maxDec = 0;
    bool thousands = false;
};

// Splits at semicolons outside quotes. The quotes are kept in the pieces because parseSection
// still needs them to tell literals from placeholders. The result has at least one element, even
// for empty text.
std::vector<std::string> splitSections(std::string_view f) {
    std::vector<std::string> out(1);
    char quote = 0;
    for (char c : f) {
        if (quote) {
            if (c == quote) quote = 0;
            out.back() += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out.back() += c;
        } else if (c == ';') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

Section parseSection(const std::string& s) {
    Section r;
    // The digit region runs from the first to the last digit placeholder.
    std::size_t first = std::string::npos, last = std::string::npos;
    {
        // Quoted stretches are skipped, so a 0 or # inside a literal does not extend the digit
        // region.
        char quote = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '0' || c == '#') {
                if (first == std::string::npos) first = i;
                last = i;
            }
        }
    }
    // Copies literal text without its quote characters; the quoted content itself is kept.
    auto literal = [](std::string_view t) {
        std::string out;
        char quote = 0;
        for (char c : t) {
            if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    out += c;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else {
                out += c;
            }
        }
        return out;
    };
    // Without placeholders the whole section is text. As a third section this replaces the number:
    // "0;-0;'cero'" shows a zero as cero.
    if (first == std::string::npos) {
        r.prefix = literal(s);
        return r;
    }
    // A decimal point right after the last placeholder belongs to the region.
    if (last + 1 < s.size() && s[last + 1] == '.') ++last;
    r.prefix = literal(std::string_view(s).substr(0, first));
    r.suffix = literal(std::string_view(s).substr(last + 1));
    bool afterPoint = false;
    for (std::size_t i = first; i <= last; ++i) {
        const char c = s[i];
        if (c == '.')
            afterPoint = true;
        else if (c == ',') {
            // The position of the comma is not recorded, since FormatFloat groups by threes
            // wherever it stands in the integer part.
            if (!afterPoint) r.thousands = true;
        } else if (c == '0') {
            if (afterPoint) {
                ++r.minDec;
                ++r.maxDec;
            } else {
                ++r.minInt;
            }
        } else if (c == '#') {
            if (afterPoint) ++r.maxDec;
        }
    }
    return r;
}

// Digits of |v| rounded half away from zero at `decimals`, on 15 significant digits.
void decimalDigits(double a, int decimals, std::string& intPart, std::string& fracPart) {
    intPart.clear();
    fracPart.clear();
    // Zero has no leading digit to round from. intPart stays empty, and FormatFloat adds the zeros
    // that the format demands.
    if (a == 0 || !std::isfinite(a)) {
        fracPart.assign(decimals, '0');
        return;
    }
    char buf[64];
    // Fifteen significant digits hide binary noise: 1.005 prints as 1.00500000000000e+00, so two
    // decimals give 1.01 although the stored double lies slightly below 1.005.
    std::snprintf(buf, sizeof buf, "%.14e", a);
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    const int exp = std::atoi(p + 1);
    int point = exp + 1; // digits before the decimal point
    // Counts the digits that survive from the first significant one. For 1.005 with two decimals
    // point is 1 and keep is 3. A negative keep, as for 0.0004 with two decimals, means the value
    // is too small to reach the last place.
    const int keep = point + decimals;
    if (keep < 0) {
        fracPart.assign(decimals, '0');
        return;
    }
    if (keep < int(digits.size())) {
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            // Carries the rounding leftwards through nines. 9.995 with two decimals keeps 999,
            // which turns into 000 and then 1000 with point moved to 2, giving 10 and 00. With
            // keep 0 the loop does not run and the inserted 1 is the whole result, as when 0.6
            // rounds to 1.
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[i] == '9') {
                    digits[i] = '0';
                } else {
                    ++digits[i];
                    break;
                }
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    const int total = point + decimals;
    // Large values run out of significant digits before the decimals do, and the remaining places
    // are filled with zeros.
    if (int(digits.size()) < total) digits.append(total - digits.size(), '0');
    if (point > 0) {
        intPart = digits.substr(0, point);
        fracPart = digits.substr(point, decimals);
    } else {
        // A point at or below zero means zeros between the decimal point and the first digit: 0.05
        // has point -1, so one zero goes in front of the 5.
        fracPart = std::string(-point, '0') + digits;
        fracPart.resize(decimals, '0');
    }
}

const char* const kMonths[] = {"enero",      "febrero", "marzo",     "abril",
                               "mayo",       "junio",   "julio",     "agosto",
                               "septiembre", "octubre", "noviembre", "diciembre"};
const char* const kMonthsShort[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                    "jul", "ago", "sep", "oct", "nov", "dic"};
// Starts on Sunday, in step with the weekday index computed in FormatDateTime.
const char* const kDays[] = {"domingo", "lunes",   "martes", "miércoles",
                             "jueves",  "viernes", "sábado"};
const char* const kDaysShort[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};

// width is a minimum: 7 at width 2 gives 07, while a longer number keeps all its digits.
std::string pad(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

// Returns a view into the caller's text, so that text has to outlive the result. Spaces and tabs
// are removed, line breaks are not.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Holds the one currency source shared by the program. It is created on first use and is empty
// until SetMonedaEjercicio fills it.
std::function<int()>& monedaSource() {
    static std::function<int()> f;
    return f;
}

double pow10(int d) {
    double p = 1;
    for (int i = 0; i < d; ++i)
        p *= 10;
    return p;
}

} // namespace

std::string FormatFloat(std::string_view format, double value) {
    if (format.empty()) return FloatToStr(value);
    const auto sections = splitSections(format);
    Section sec = parseSection(sections[0]);
    bool useSign = true;
    // A section for negatives carries its own sign, for example parentheses, so the minus is
    // suppressed. If that section is empty the first one is used, with a minus in front.
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
        sec = parseSection(sections[1]);
        useSign = false;
    }
    std::string ip, fp;
    decimalDigits(std::fabs(value), sec.maxDec, ip, fp);
    // Judged on the rounded digits, not on value: -0.004 with "0.00" counts as zero and so loses
    // its minus sign.
    const bool zero = ip.find_first_not_of('0') == std::string::npos &&
                      fp.find_first_not_of('0') == std::string::npos;
    if (zero && sections.size() >= 3 && !sections[2].empty()) {
        sec = parseSection(sections[2]);
        useSign = false;
        // The digits are produced again because the zero section may ask for a different number of
        // decimals.
        decimalDigits(0, sec.maxDec, ip, fp);
    }
    // Integer part: no leading zeros beyond the minimum.
    const auto nz = ip.find_first_not_of('0');
    // With "#.##" the value 0.5 has no integer digit at all; a 0 before the point in the format
    // brings back the leading zero.
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    if (int(ip.size()) < sec.minInt) ip.insert(0, sec.minInt - ip.size(), '0');
    // Optional decimals drop their trailing zeros.
    while (int(fp.size()) > sec.minDec && fp.back() == '0')
        fp.pop_back();
    if (sec.thousands && ip.size() > 3) {
        std::string g;
        const int n = int(ip.size());
        for (int i = 0; i < n; ++i) {
            // Puts a separator wherever the number of digits still to come is a multiple of three.
            // For 1234567 that is before positions 1 and 4, giving groups of 1, 3 and 3 digits.
            if (i > 0 && (n - i) % 3 == 0) g += kThousandSeparator;
            g += ip[i];
        }
        ip = g;
    }
    std::string out;
    if (useSign && value < 0 && !zero) out += '-';
    out += sec.prefix;
    out += ip;
    if (!fp.empty()) {
        out += kDecimalSeparator;
        out += fp;
    }
    out += sec.suffix;
    return out;
}

// Fifteen significant digits are enough to show 0.1 + 0.2 as 0.3 with the decimal separator.
// Trailing zeros are dropped, and very large or small values come out with an exponent.
std::string FloatToStr(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s(buf);
    for (auto& c : s)
        if (c == '.') c = kDecimalSeparator;
    return s;
}

std::string DateTimeToStr(const DateTime& d) {
    std::string s = pad(d.day, 2) + "/" + pad(d.month, 2) + "/" + pad(d.year, 4);
    // Midnight prints as a bare date. Milliseconds alone are enough to bring out the time, though
    // they are not printed.
    if (d.hour || d.minute || d.second || d.msec)
        s += " " + pad(d.hour, 2) + ":" + pad(d.minute, 2) + ":" + pad(d.second, 2);
    return s;
}

std::string FormatDateTime(std::string_view f, const DateTime& d) {
    std::string out;
    // Set after an hour code so that a following m or mm means minutes. In "hh:mm dd/mm" the first
    // mm is minutes and clears the flag, so the second is the month.
    bool afterHour = false;
    std::size_t i = 0;
    // Measures the run of one letter starting at i, in either case, without moving i.
    auto count = [&](char c) {
        std::size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
            ++n;
        return n;
    };
    while (i < f.size()) {
        const char c = char(std::tolower(static_cast<unsigned char>(f[i])));
        if (f[i] == '\'' || f[i] == '"') {
            const char q = f[i++];
            while (i < f.size() && f[i] != q)
                out += f[i++];
            ++i;
            continue;
        }
        std::size_t n = 0;
        switch (c) {
        case 'c':
            out += DateTimeToStr(d);
            ++i;
            continue;
        case 'd': {
            n = count('d');
            const double oa = DateTime{d.year, d.month, d.day}.toOADate();
            // OA day 0 is 30 December 1899, a Saturday, so adding 6 maps it to index 6, sábado,
            // and day 1 to 0, domingo. The extra 7 keeps the index from going negative for earlier
            // dates.
            const int wd = (int(std::floor(oa)) % 7 + 7 + 6) % 7;
            if (n == 1)
                out += std::to_string(d.day);
            else if (n == 2)
                out += pad(d.day, 2);
            else if (n == 3)
                out += kDaysShort[wd];
            else if (n == 4)
                out += kDays[wd];
            else
                out += pad(d.day, 2) + "/" + pad(d.month, 2) + "/" + pad(d.year, 4);
            break;
        }
        case 'm':
            n = count('m');
            // Three or more letters mean a month name, even right after an hour.
            if (afterHour && n <= 2) {
                out += n == 1 ? std::to_string(d.minute) : pad(d.minute, 2);
            } else if (d.month >= 1 && d.month <= 12) {
                if (n == 1)
                    out += std::to_string(d.month);
                else if (n == 2)
                    out += pad(d.month, 2);
                else if (n == 3)
                    out += kMonthsShort[d.month - 1];
                else
                    out += kMonths[d.month - 1];
            }
            afterHour = false;
            break;
        case 'y':
            n = count('y');
            // One or two letters give the last two digits, so 2024 becomes 24; longer runs give
            // four digits.
            out += n <= 2 ? pad(d.year % 100, 2) : pad(d.year, 4);
            break;
        case 'h':
            n = count('h');
            out += n == 1 ? std::to_string(d.hour) : pad(d.hour, 2);
            afterHour = true;
            i += n;
            continue;
        case 'n':
            n = count('n');
            out += n == 1 ? std::to_string(d.minute) : pad(d.minute, 2);
            break;
        case 's':
            n = count('s');
            out += n == 1 ? std::to_string(d.second) : pad(d.second, 2);
            break;
        case 'z':
            n = count('z');
            out += n >= 3 ? pad(d.msec, 3) : std::to_string(d.msec);
            break;
        default:
            out += f[i];
            n = 1;
            // A colon or space keeps the hour pending, while another literal, such as a slash,
            // ends it so that the next m is a month.
            if (c != ':' && c != ' ') afterHour = afterHour && false;
            break;
        }
        i += n;
    }
    return out;
}

bool TryStrToInt(std::string_view text, std::int64_t& out) {
    auto s = std::string(trim(text));
    // std::from_chars does not accept a leading plus, so it is removed first.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.find('.') != std::string::npos) {
        // Thousands separators only: groups of three digits.
        std::string t;
        std::size_t start = s[0] == '-' ? 1 : 0;
        auto pos = s.find('.');
        // The first group has one to three digits and the later ones exactly three: 1.234.567 is
        // accepted, while 12.34 and 1234.567 are refused instead of being read as 1234 or 1234567.
        if (pos == start || pos > start + 3) return false;
        t = s.substr(0, pos);
        while (pos != std::string::npos) {
            const auto next = s.find('.', pos + 1);
            const auto grp =
                s.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            if (grp.size() != 3) return false;
            t += grp;
            pos = next;
        }
        s = t;
    }
    if (s.empty()) return false;
    // Overflow fails through ec and trailing text through p. In the second case out has already
    // been written, so it must be ignored when the result is false.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool TryStrToFloat(std::string_view text, double& out) {
    auto s = std::string(trim(text));
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.empty()) return false;
    const auto dots = std::count(s.begin(), s.end(), '.');
    // A comma, or more than one dot, marks the dots as thousands separators: 1.234,5 gives 1234.5
    // and 1.234.567 gives 1234567. A single dot without a comma stays a decimal point, so 1.234 is
    // just over one. Two commas leave two points, which the final check refuses.
    if (s.find(',') != std::string::npos || dots > 1) {
        std::string t;
        for (char c : s)
            if (c != '.') t += c == ',' ? '.' : c;
        s = t;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool TryStrToDateTime(std::string_view text, DateTime& out) {
    const auto s = std::string(trim(text));
    if (s.empty()) return false;
    DateTime d;
    int n = 0;
    char c1 = 0;
    // yyyy-mm-dd[ hh:mm[:ss]]
    if (s.size() >= 10 && s[4] == '-' &&
        std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &d.year, &d.month, &d.day, &n) == 3) {
    } else {
        int a = 0, b = 0, y = -1;
        // Reads day, separator and month; n receives the number of characters consumed and is not
        // counted in the result of sscanf. %c takes whatever character is there, hence the check
        // that follows, which refuses 12:30 as a date.
        if (std::sscanf(s.c_str(), "%d%c%d%n", &a, &c1, &b, &n) < 3) return false;
        if (c1 != '/' && c1 != '-' && c1 != '.') return false;
        // The year is read only after the same separator. In 5/3-2024 the rest is left to the time
        // parser, which refuses it.
        if (n < int(s.size()) && s[n] == c1) {
            int m = 0;
            if (std::sscanf(s.c_str() + n + 1, "%d%n", &y, &m) < 1) return false;
            const int digits = m;
            n += 1 + m;
            // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
            if (digits <= 2) y += y < 50 ? 2000 : 1900;
        } else {
            // Without a year, as in 5/3, the current one is taken from the system clock in UTC.
            const auto now = std::chrono::system_clock::now();
            y = int(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now)).year());
        }
        d.day = a;
        d.month = b;
        d.year = y;
    }
    // Optional time.
    std::string_view rest = trim(std::string_view(s).substr(n));
    if (!rest.empty() && (rest[0] == 'T' || rest[0] == 't')) rest = trim(rest.substr(1));
    if (!rest.empty()) {
        int h = 0, mi = 0, se = 0, m = 0;
        const std::string r(rest);
        // m ends up after the last part that was read, so comparing it with the length refuses
        // leftovers: 10:30x reads two numbers but stops at 5 of 6 characters.
        const int got = std::sscanf(r.c_str(), "%d:%d%n:%d%n", &h, &mi, &m, &se, &m);
        if (got < 2 || m != int(r.size())) return false;
        d.hour = h;
        d.minute = mi;
        d.second = got >= 3 ? se : 0;
    }
    // The parts are collected in d, so out keeps its former value unless the complete date is
    // valid.
    if (!d.isValid()) return false;
    out = d;
    return true;
}

// Replaces the source for the whole program. An empty function brings back the default of
// IdMonedaEjercicio.
void SetMonedaEjercicio(std::function<int()> idMoneda) {
    monedaSource() = std::move(idMoneda);
}

// Asks the source on each call instead of keeping the answer, so a change of currency takes effect
// at once. Without a source the result is 1, which means two decimals.
int IdMonedaEjercicio() {
    const auto& f = monedaSource();
    return f ? f() : 1;
}

int DecimalesMoneda() {
    return IdMonedaEjercicio() == 0 ? 0 : 2;
}

// Rounds to the given decimals, working on the absolute value so that negatives mirror positives.
// 1.005 with two decimals gives x just under 100.5; its fraction rounds to 50 hundredths and the
// result is 1.01. 1.0049 leaves 49 and gives 1.00.
double TrataMonedaTres(double v, int decimales) {
    if (v == 0) return 0;
    const double s = v < 0 ? -1 : 1;
    const double a = std::fabs(v);
    const double p = pow10(decimales);
    const double x = a * p;
    // The first two digits of the fraction, rounded with halves to even.
    const double f = std::nearbyint((x - std::trunc(x)) * 100);
    double t = std::trunc(x);
    if (f >= 50) t += 1;
    return s * t / p;
}

void TrataMonedaDos(double& valor) {
    if (valor == 0) return;
    const double s = valor < 0 ? -1 : 1;
    const double a = std::fabs(valor);
    const double p = pow10(DecimalesMoneda());
    double x = a * p;
    const double fr = x - std::trunc(x);
    // Values already on a whole unit of the last decimal, within this tolerance, keep their exact
    // bits instead of going through the division. With two decimals the tolerance is 0.00001 of
    // that unit.
    const double eps = 1 / (1000 * p);
    if (fr < eps || 1 - fr < eps) {
        valor = s * a;
        return;
    }
    // In the default rounding mode halves go to the even neighbour: 0.125 gives x 12.5 and becomes
    // 0.12, where TrataMonedaTres gives 0.13.
    x = std::nearbyint(x);
    valor = s * x / p;
}

void TrataMoneda(Field& field) {
    // Detached while it writes, so that setting the value does not re-enter.
    struct Reattach {
        Field& f;
        std::function<void(Field&)> saved;
        // Puts the handler back on each way out, including when SetValue raises because a value is
        // refused.
        ~Reattach() { f.OnChange = std::move(saved); }
    } guard{field, std::move(field.OnChange)};
    // A moved-from std::function is in an unspecified state, so it has to be emptied explicitly.
    field.OnChange = nullptr;
    // A null amount becomes 0, while an amount that is already 0 is left without a further write.
    if (field.IsNull()) {
        field.SetValue(Value(0.0));
        return;
    }
    const double v = field.AsFloat();
    if (v == 0) return;
    field.SetValue(Value(TrataMonedaTres(v, DecimalesMoneda())));
}

// Decides from the name alone whether an integer is shown without thousands separators. The name
// is put in capitals first, so the patterns match in either case.
bool EnteroSinMiles(const std::string& campo) {
    std::string n = campo;
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    auto empieza = [&](const char* p) { return n.rfind(p, 0) == 0; };
    auto acaba = [&](const char* p) {
        // The length check comes first, because subtracting from a shorter name would wrap around.
        const std::size_t l = std::strlen(p);
        return n.size() >= l && n.compare(n.size() - l, l, p) == 0;
    };
    auto contiene = [&](const char* p) { return n.find(p) != std::string::npos; };
    // Keys and codes (ID_EMPRESA, CANALID), numbers (ASIENTONO, RECIBONO), years and ports.
    if (empieza("ID_") || acaba("ID") || acaba("NO")) return true;
    // These may stand anywhere in the name, so NUMFACTURA and FACTURA_ORIGEN both qualify.
    for (const char* p : {"PUERTO", "EJERCICIO", "ANIO", "ANYO", "CODIGO", "COD_", "ASIENTO",
                          "FACTURA", "CANAL", "REGISTRO"})
        if (contiene(p)) return true;
    return false;
}

// Sets formats by type, then by Tag, so Tag must have its final value before the call. Types other
// than DateTime, Integer and Float keep the formats they had, which includes SmallInt and
// LargeInt.
void AplicaFormato(Field& f, FormatVariant variant) {
    const auto t = f.DataType();
    if (t == FieldType::DateTime) {
        if (variant != FormatVariant::Presupuestos) f.EditMask = "!99/99/0000;1;_";
        return;
    }
    if (t == FieldType::Integer) {
        f.EditFormat = "0";
        f.DisplayFormat = EnteroSinMiles(f.FieldName()) ? "0" : "#,##0";
        return;
    }
    if (t != FieldType::Float) return;
    // This variant looks at Tag -1 for whole amounts and ignores the tags for three and four
    // decimals.
    if (variant == FormatVariant::Presupuestos) {
        if (f.Tag == -1) {
            f.EditFormat = "0";
            f.DisplayFormat = "#,##0";
        } else {
            f.EditFormat = "0.00";
            f.DisplayFormat = "#,##0.00";
        }
    } else if (f.Tag == kTagCuatroDecimales) {
        f.EditFormat = "0.0000";
        f.DisplayFormat = "#,##0.0000";
    } else if (f.Tag == kTagTresDecimales && variant == FormatVariant::General) {
        f.EditFormat = "0.000";
        f.DisplayFormat = "#,##0.000";
    } else {
        f.EditFormat = "0.00";
        f.DisplayFormat = "#,##0.00";
    }
    // Applies in each variant and replaces an OnChange handler set earlier on the field.
    if (f.Tag == kTagMoneda) f.OnChange = TrataMoneda;
}

void AplicaFormatos(ClientDataSet& ds, FormatVariant variant, EtiquetaDeCampo etiquetas) {
    // The callback owns its copy of the variant, the labelling function and the dataset's name as
    // it is at this moment, so nothing in it refers to the arguments of this call.
    ds.SetFieldSetup([variant, etiquetas = std::move(etiquetas), nombre = ds.Name](Field& f) {
        // A result of 0 means no label and leaves the field's Tag alone. The label has to be set
        // first because AplicaFormato chooses decimals and the currency handler from it.
        if (etiquetas)
            if (const int t = etiquetas(nombre, f.FieldName())) f.Tag = t;
        AplicaFormato(f, variant);
    });
}

} // namespace valmo::data
