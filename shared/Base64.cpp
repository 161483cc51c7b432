/*
 * Turns bytes into padded Base64 with OpenSSL's block encoder and decodes by hand, so that it can
 * be strict: DeBase64 takes four characters at a time, maps them through valor and returns
 * std::nullopt at the first breach of the rules.
 */
#include "shared/Base64.h"

#include <openssl/evp.h>

#include <cstdint>

namespace valmo {

namespace {

int valor(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string Base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: one byte needs 5. The returned length leaves the NUL out, so resize drops it.
    std::string r(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    r.resize(std::size_t(n));
    return r;
}

std::optional<std::string> DeBase64(std::string_view t) {
    if (t.size() % 4 != 0) return std::nullopt;
    std::string r;
    r.reserve(t.size() / 4 * 3);
    for (std::size_t i = 0; i < t.size(); i += 4) {
        int v[4];
        int relleno = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t[i + k];
            if (c == '=' && i + 4 == t.size() && k >= 2) {
                v[k] = 0;
                ++relleno;
            } else {
                // Once an '=' has been seen, nothing but '=' may follow, so "AB=C" is refused.
                if (relleno) return std::nullopt;
                v[k] = valor(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Four values of 6 bits make 24 bits, or three bytes; each '=' takes one byte off the end.
        const std::uint32_t w = std::uint32_t(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        r.push_back(char(w >> 16));
        if (relleno < 2) r.push_back(char(w >> 8));
        if (relleno < 1) r.push_back(char(w));
    }
    return r;
}

} // namespace valmo
