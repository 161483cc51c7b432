/*
 * Converts between UTF-8 and code page 1252 by way of Unicode code points. A table of the upper
 * 128 bytes, built through iconv at its first use and shared from then on, gives byte to character
 * by index and character to byte by hash. Encoding copies ASCII runs and common two-byte letters
 * directly and sends the rest through the UTF-8 decoder, whose U+FFFD marks then come out as "?".
 * Decoding goes the other way, from table lookups to the UTF-8 encoder.
 */
#include "client/util/CodigoWindows.h"

#include <algorithm>

#include <array>
#include <iconv.h>
#include <stdexcept>
#include <unordered_map>

namespace valmo::util {

namespace {

// The code page's upper half as glibc's iconv defines it, read once.
struct TablaCp1252 {
    std::array<char32_t, 128> alto{};                    // byte 0x80+i -> character
    std::unordered_map<char32_t, unsigned char> inversa; // character -> byte

    TablaCp1252() {
        iconv_t cd = iconv_open("UTF-32LE", "CP1252");
        if (cd == iconv_t(-1)) throw std::runtime_error("iconv: CP1252 no disponible");
        for (int i = 0; i < 128; ++i) {
            char in = char(0x80 + i);
            unsigned char out[4] = {};
            char* pin = &in;
            char* pout = reinterpret_cast<char*>(out);
            size_t nin = 1, nout = 4;
            // Resets the converter, so a failure on the previous byte leaves no state behind for
            // this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char32_t c = char32_t(0x80 + i); // unassigned bytes keep their C1 control
            // Counts as converted when all four output bytes are filled; otherwise c keeps the
            // value set above. For byte 0x80 the output is AC 20 00 00, which the next line joins,
            // low byte first, into U+20AC.
            if (iconv(cd, &pin, &nin, &pout, &nout) != size_t(-1) && nout == 0)
                c = char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
            alto[i] = c;
            inversa.emplace(c, static_cast<unsigned char>(0x80 + i));
        }
        iconv_close(cd);
    }
};

// The function-local static is built on the first call, and C++ makes that initialisation
// thread-safe. If the constructor throws, the next call tries again.
const TablaCp1252& Tabla() {
    static const TablaCp1252 t;
    return t;
}

constexpr char32_t kInvalido = 0xFFFD;

} // namespace

// The lead byte gives the length and its payload bits; each continuation byte then adds six more.
// A malformed sequence yields one U+FFFD and advances a single byte, so its remaining bytes are
// examined again on their own.
std::u32string DecodificaUtf8(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = s[i];
        int len = 0;
        char32_t c = 0;
        if (b < 0x80) {
            r.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, c = b & 0x07;
        } else {
            r.push_back(kInvalido);
            ++i;
            continue;
        }
        // The length is checked before any continuation byte is read, so a sequence cut off at the
        // end of the text is not read past its end.
        bool ok = i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char cb = s[i + k];
            if ((cb & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, surrogates and values past the last plane are malformed.
        static const char32_t kMinimo[] = {0, 0, 0x80, 0x800, 0x10000};
        // Indexed by sequence length: C1 81 decodes to 0x41, below the two-byte minimum 0x80, and
        // is rejected as an overlong form.
        if (ok && (c < kMinimo[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            r.push_back(kInvalido);
            ++i;
            continue;
        }
        r.push_back(c);
        i += len;
    }
    return r;
}

std::string CodificaUtf8(std::u32string_view t) {
    std::string r;
    r.reserve(t.size());
    for (char32_t c : t) {
        if (c < 0x80) {
            r.push_back(char(c));
        } else if (c < 0x800) {
            r.push_back(char(0xC0 | (c >> 6)));
            r.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            r.push_back(char(0xE0 | (c >> 12)));
            r.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(char(0x80 | (c & 0x3F)));
        } else {
            r.push_back(char(0xF0 | (c >> 18)));
            r.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            r.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return r;
}

std::string TextoACp1252(std::string_view utf8) {
    // Most records are plain ASCII, which is the same in both.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return std::string(utf8);
    const auto& tabla = Tabla();
    std::string r;
    r.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        // ASCII runs go across whole.
        size_t ascii = i;
        while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80)
            ++ascii;
        r.append(utf8.substr(i, ascii - i));
        if ((i = ascii) == utf8.size()) break;
        const unsigned char b = utf8[i];
        // A two-byte Latin-1 letter (ñ, º, á...) is the common case in the bank files'
        // texts: its byte is found without decoding the rest of the text.
        if ((b & 0xE0) == 0xC0 && b >= 0xC2 && i + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            const char32_t c = char32_t((b & 0x1F) << 6 | (utf8[i + 1] & 0x3F));
            // From 0xA0 to 0xFF the byte equals the code point, so "Ñ" (C3 91) gives 0xD1
            // directly. Characters from 0x80 to 0x9F are left to the table, because there the two
            // numberings differ.
            if (c < 0x100 && c >= 0xA0 && tabla.alto[c - 0x80] == c) {
                r.push_back(char(c));
                i += 2;
                continue;
            }
        }
        // Takes the lead byte with the continuation bytes that follow it, so the decoder sees a
        // whole character. Stray continuation bytes are gathered the same way and give one "?"
        // each.
        size_t fin = i + 1;
        while (fin < utf8.size() && (static_cast<unsigned char>(utf8[fin]) & 0xC0) == 0x80)
            ++fin;
        for (char32_t c : DecodificaUtf8(utf8.substr(i, fin - i))) {
            auto it = tabla.inversa.find(c);
            r.push_back(it == tabla.inversa.end() ? '?' : char(it->second));
        }
        i = fin;
    }
    return r;
}

// Malformed UTF-8 also gives false, since its U+FFFD has no byte in the table.
bool CabeEnCp1252(std::string_view utf8) {
    const auto& tabla = Tabla();
    for (char32_t c : DecodificaUtf8(utf8))
        if (c >= 0x80 && tabla.inversa.find(c) == tabla.inversa.end()) return false;
    return true;
}

std::string Cp1252ATexto(std::string_view bytes) {
    const auto& tabla = Tabla();
    std::u32string t;
    t.reserve(bytes.size());
    for (unsigned char b : bytes)
        t.push_back(b < 0x80 ? char32_t(b) : tabla.alto[b - 0x80]);
    return CodificaUtf8(t);
}

} // namespace valmo::util
