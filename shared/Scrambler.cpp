/*
 * Scrambles a password by swapping neighbouring bytes, then adding to and rotating each one by
 * amounts taken from its position and the total length. UTF-8 input passes through iconv first, so
 * positions count characters. No state or key is involved: equal input gives equal output.
 */
#include "shared/Scrambler.h"

#include <array>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

namespace valmo {

namespace {

// Fixed for good: every stored password depends on them.
constexpr unsigned kSumaA = 0x35;
constexpr unsigned kSumaB = 0xA7;
constexpr std::array<unsigned, 8> kRotaciones = {5, 2, 7, 3, 6, 1, 4, 3};

std::uint8_t RotaIzquierda(std::uint8_t v, unsigned n) {
    n %= 8;
    if (n == 0) return v;
    return std::uint8_t((v << n) | (v >> (8 - n)));
}

} // namespace

std::string EncriptaClaveBytes(std::string_view cp1252) {
    std::string s(cp1252);
    const std::size_t len = s.size();
    // An odd length leaves the last byte in place, and an empty string skips both loops.
    for (std::size_t i = 0; i + 1 < len; i += 2)
        std::swap(s[i], s[i + 1]);
    for (std::size_t k = 1; k <= len; ++k) {
        const auto code = static_cast<std::uint8_t>(s[k - 1]);
        auto a = std::uint8_t((code + k + kSumaA) & 0xFF);
        // "A" alone (0x41, k = 1, len = 1): the sum is 0x77, entry 1 rotates it by 2 to 0xDD, and
        // adding 1 and 0xA7 leaves 0x85.
        a = RotaIzquierda(a, kRotaciones[(k - 1 + len) % 8]);
        s[k - 1] = static_cast<char>((a + k + kSumaB) & 0xFF);
    }
    return s;
}

std::string Utf8ACp1252(std::string_view utf8) {
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == iconv_t(-1)) throw std::runtime_error("iconv: WINDOWS-1252 no disponible");
    std::string out(utf8.size(), '\0'); // never longer than the UTF-8 input
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // Closed before the result is checked, so the throw below does not leak the descriptor.
    iconv_close(cd);
    if (r == std::size_t(-1) || inLeft != 0)
        throw std::invalid_argument("El texto tiene caracteres que no admite Windows-1252");
    out.resize(out.size() - outLeft);
    return out;
}

std::string EncriptaClave(std::string_view utf8) {
    return EncriptaClaveBytes(Utf8ACp1252(utf8));
}

} // namespace valmo
