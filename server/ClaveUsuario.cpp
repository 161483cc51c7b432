/*
 * Turns a key into a text that carries everything needed to check it later, and checks keys
 * against such texts. Each new hash draws its own random salt, so the same key gives a different
 * text every time and two stored texts cannot be compared with each other. Checking reads the
 * iteration count and salt from the stored text, derives the hash again and compares the results.
 */
#include "server/ClaveUsuario.h"
#include "shared/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace valmo::server {

namespace {
constexpr const char* kPrefijo = "pbkdf2-sha256";
// Used for new hashes only. Stored ones are checked with the count they carry, so a change here
// leaves them valid.
constexpr int kIteraciones = 60000;
constexpr int kSal = 16;
// Unlike the count and the salt size, this is also demanded when checking: changing it would make
// every stored hash fail.
constexpr int kLongitud = 32;

std::vector<unsigned char> deriva(const std::string& clave, const unsigned char* sal, int nsal,
                                  int iteraciones, int longitud) {
    std::vector<unsigned char> h(longitud);
    if (!PKCS5_PBKDF2_HMAC(clave.data(), int(clave.size()), sal, nsal, iteraciones, EVP_sha256(),
                           longitud, h.data()))
        throw std::runtime_error("PBKDF2 failed");
    return h;
}
} // namespace

std::string HashClave(const std::string& claveEncriptada) {
    unsigned char sal[kSal];
    if (RAND_bytes(sal, kSal) != 1) throw std::runtime_error("no random salt");
    auto h = deriva(claveEncriptada, sal, kSal, kIteraciones, kLongitud);
    return std::string(kPrefijo) + "$" + std::to_string(kIteraciones) + "$" +
           Base64(std::string_view(reinterpret_cast<const char*>(sal), kSal)) + "$" +
           Base64(std::string_view(reinterpret_cast<const char*>(h.data()), h.size())) + "$" +
           std::to_string(claveEncriptada.size());
}

// Four separators mean five fields, the last being the key's length. Base64 has no '$', so the
// salt and hash cannot disturb the count.
bool EsHashClaveActual(const std::string& almacenada) {
    return EsHashClave(almacenada) && std::count(almacenada.begin(), almacenada.end(), '$') == 4;
}

bool EsHashClave(const std::string& almacenada) {
    // Searching backwards from position 0 can match only at the very start.
    return almacenada.rfind(std::string(kPrefijo) + "$", 0) == 0;
}

bool IgualesSinFuga(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp reads the same number of bytes from both texts, so the sizes must agree first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool VerificaClave(const std::string& almacenada, const std::string& claveEncriptada) {
    if (!EsHashClave(almacenada)) return IgualesSinFuga(almacenada, claveEncriptada);
    // prefix$iter$salt$hash
    size_t p1 = almacenada.find('$');
    size_t p2 = almacenada.find('$', p1 + 1);
    // Without this test a missing second separator would wrap p2 + 1 to 0 and restart the search
    // at the beginning.
    size_t p3 = p2 == std::string::npos ? p2 : almacenada.find('$', p2 + 1);
    if (p2 == std::string::npos || p3 == std::string::npos) return false;
    int iteraciones = 0;
    try {
        // With the prefix of 13 characters p1 is 13, and for "60000" p2 is 19, so 5 characters are
        // taken from position 14.
        iteraciones = std::stoi(almacenada.substr(p1 + 1, p2 - p1 - 1));
    } catch (...) {
        return false;
    }
    // PBKDF2 needs at least one round, and the upper limit keeps a damaged count from holding up a
    // login.
    if (iteraciones < 1 || iteraciones > 10000000) return false;
    // The key's length: HMAC pads a short key with zero bytes, so without it a key
    // with NULs appended would verify too. Hashes made before it carry no length:
    // they refuse any key that ends in a NUL.
    const size_t p4 = almacenada.find('$', p3 + 1);
    if (p4 == std::string::npos) {
        if (!claveEncriptada.empty() && claveEncriptada.back() == '\0') return false;
    } else {
        // Digits only, because stoul would also accept blanks and a sign; six at most, so the
        // conversion cannot overflow.
        const std::string longitud = almacenada.substr(p4 + 1);
        if (longitud.empty() || longitud.size() > 6 ||
            longitud.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(longitud) != claveEncriptada.size())
            return false;
    }
    const auto sal = DeBase64(std::string_view(almacenada).substr(p2 + 1, p3 - p2 - 1));
    const auto esperado =
        DeBase64(std::string_view(almacenada)
                     .substr(p3 + 1, p4 == std::string::npos ? std::string::npos : p4 - p3 - 1));
    // Text that is not Base64 is refused here, and so is an empty or shortened hash, before any
    // derivation is paid for.
    if (!sal || !esperado || esperado->size() != kLongitud || sal->size() < 8) return false;
    auto h = deriva(claveEncriptada, reinterpret_cast<const unsigned char*>(sal->data()),
                    int(sal->size()), iteraciones, int(esperado->size()));
    return CRYPTO_memcmp(h.data(), esperado->data(), h.size()) == 0;
}

} // namespace valmo::server
