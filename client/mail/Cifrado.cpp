/*
 * Enciphers short texts under a pass phrase and turns them back. EncriptaTexto converts text and
 * phrase to code page 1252 and draws a salt; detalle::Cifra then derives the key, runs the block
 * chaining and joins salt, data and check value into one Base64 text. DesencriptaTexto takes the
 * same path backwards and compares the check value before it returns anything. Both directions
 * share DerivaClave and Procesa, so a change in either makes stored texts unreadable. No state is
 * kept between calls.
 */
#include "client/mail/Cifrado.h"
#include "shared/Base64.h"

#include "client/mail/Whirlpool0.h"
#include "client/util/CodigoWindows.h"

#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace valmo::mail {

using detalle::Clave;
using detalle::Sal;

namespace {

// Overwrites a buffer when it goes out of scope.
template <class T> struct Borrado {
    // A reference, so declare this after the buffer it guards: locals are destroyed in reverse
    // order, and the wipe must run while the buffer still exists.
    T& t;
    ~Borrado() {
        if (!t.empty()) OPENSSL_cleanse(t.data(), t.size());
    }
};

// Most significant byte first on any machine: 32 is appended as 00 00 00 20.
void Be32(std::string& s, std::uint32_t v) {
    for (int k = 3; k >= 0; --k)
        s.push_back(char(v >> (8 * k)));
}

// One AES-256 key in both directions, one block at a time.
class Aes {
public:
    // ECB serves only as the single-block step; Procesa does the chaining. Both contexts keep
    // their own expanded key, so callers can wipe `k` right after construction.
    explicit Aes(const Clave& k) : cifra_(EVP_CIPHER_CTX_new()), descifra_(EVP_CIPHER_CTX_new()) {
        if (!cifra_ || !descifra_ ||
            EVP_EncryptInit_ex(cifra_.get(), EVP_aes_256_ecb(), nullptr, k.data(), nullptr) != 1 ||
            EVP_DecryptInit_ex(descifra_.get(), EVP_aes_256_ecb(), nullptr, k.data(), nullptr) != 1)
            throw std::runtime_error("AES no disponible");
        // With padding on, deciphering would hold back the last block, yield 0 bytes and fail the
        // length check in Bloque.
        EVP_CIPHER_CTX_set_padding(cifra_.get(), 0);
        EVP_CIPHER_CTX_set_padding(descifra_.get(), 0);
    }
    void Cifra(const std::uint8_t* in, std::uint8_t* out) { Bloque(cifra_.get(), in, out, true); }
    void Descifra(const std::uint8_t* in, std::uint8_t* out) {
        Bloque(descifra_.get(), in, out, false);
    }

private:
    struct Libera {
        void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    };
    // `in` and `out` may be the same buffer, as Procesa uses it.
    static void Bloque(EVP_CIPHER_CTX* c, const std::uint8_t* in, std::uint8_t* out, bool cifra) {
        int n = 0;
        const int ok =
            cifra ? EVP_EncryptUpdate(c, out, &n, in, 16) : EVP_DecryptUpdate(c, out, &n, in, 16);
        if (ok != 1 || n != 16) throw std::runtime_error("AES falló");
    }
    std::unique_ptr<EVP_CIPHER_CTX, Libera> cifra_, descifra_;
};

// CBC over the whole blocks, CFB-8 over the tail; returns the check value.
// `datos` is changed in place.
std::array<std::uint8_t, 16> Procesa(Aes& aes, std::string& datos, bool cifrar) {
    std::uint8_t f[16], x[16];
    std::memset(f, 0xFF, 16);
    aes.Cifra(f, f); // the initial feedback: sixteen 0xFF enciphered once
    auto* p = reinterpret_cast<std::uint8_t*>(datos.data());
    const size_t n = datos.size();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (cifrar) {
            for (int k = 0; k < 16; ++k)
                x[k] = p[i + k] ^ f[k];
            aes.Cifra(x, p + i);
            std::memcpy(f, p + i, 16);
        } else {
            // Deciphering overwrites the block in place, so its enciphered form is saved first: it
            // is the feedback for the next block.
            std::memcpy(x, p + i, 16);
            aes.Descifra(p + i, p + i);
            for (int k = 0; k < 16; ++k)
                p[i + k] ^= f[k];
            std::memcpy(f, x, 16);
        }
    }
    // The tail keeps the length unchanged: 20 bytes are one CBC block and 4 single-byte steps, and
    // 5 bytes pass through this loop alone.
    for (; i < n; ++i) {
        aes.Cifra(f, x);
        // The feedback takes the enciphered byte in both directions, so it must be picked before
        // `p[i]` changes.
        const std::uint8_t c = cifrar ? std::uint8_t(p[i] ^ x[0]) : p[i];
        p[i] ^= x[0];
        std::memmove(f, f + 1, 15);
        f[15] = c;
    }
    std::array<std::uint8_t, 16> mac;
    aes.Cifra(f, mac.data());
    OPENSSL_cleanse(f, sizeof f);
    OPENSSL_cleanse(x, sizeof x);
    return mac;
}

} // namespace

namespace detalle {

// Each round hashes the counter, the key bytes found so far, the salt and the phrase, and folds
// the digest by XOR into one key byte.
Clave DerivaClave(const std::string& frase, const Sal& sal) {
    Clave k{};
    std::string entrada;
    Borrado<std::string> borra{entrada};
    // The 12 covers three four-byte numbers. A 10-byte phrase reserves 74, and the last round,
    // with 31 key bytes, needs 73.
    entrada.reserve(4 + k.size() + 12 + sal.size() + frase.size()); // no copies left behind
    for (std::uint32_t i = 0; i < 32; ++i) {
        entrada.clear();
        Be32(entrada, i);
        entrada.append(reinterpret_cast<const char*>(k.data()), i);
        Be32(entrada, 1);
        Be32(entrada, std::uint32_t(sal.size()));
        entrada.append(reinterpret_cast<const char*>(sal.data()), sal.size());
        Be32(entrada, std::uint32_t(frase.size()));
        entrada.append(frase);
        auto resumen = Whirlpool0::Calcula(entrada);
        std::uint8_t b = 0;
        for (auto d : resumen)
            b ^= d;
        OPENSSL_cleanse(resumen.data(), resumen.size());
        k[i] = b;
    }
    return k;
}

// An 8-byte text gives 16 + 8 + 16 = 40 bytes, which are 56 Base64 characters.
std::string Cifra(const std::string& bytes, const std::string& frase, const Sal& sal) {
    Clave k = DerivaClave(frase, sal);
    Aes aes(k);
    OPENSSL_cleanse(k.data(), k.size());
    std::string datos = bytes;
    Borrado<std::string> borraDatos{datos};
    const auto mac = Procesa(aes, datos, true);
    std::string todo;
    Borrado<std::string> borraTodo{todo};
    todo.reserve(sal.size() + datos.size() + mac.size());
    todo.append(reinterpret_cast<const char*>(sal.data()), sal.size());
    todo += datos;
    todo.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return Base64(todo);
}

std::string Descifra(const std::string& base64, const std::string& frase) {
    auto leido = DeBase64(base64);
    if (!leido) throw DatosNoValidos();
    std::string& d = *leido;
    Borrado<std::string> borraD{d};
    // Salt and check value alone take 32 bytes; exactly 32 means an empty text.
    if (d.size() < 32) throw DatosNoValidos();
    Sal sal;
    std::memcpy(sal.data(), d.data(), 16);
    std::string datos = d.substr(16, d.size() - 32);
    Clave k = DerivaClave(frase, sal);
    Aes aes(k);
    OPENSSL_cleanse(k.data(), k.size());
    OPENSSL_cleanse(sal.data(), sal.size());
    const auto mac = Procesa(aes, datos, false);
    // Compares in constant time. `datos` has no Borrado, so it is wiped here before the throw.
    if (CRYPTO_memcmp(mac.data(), d.data() + d.size() - 16, 16) != 0) {
        OPENSSL_cleanse(datos.data(), datos.size());
        throw DatosNoValidos();
    }
    return datos;
}

} // namespace detalle

// A company whose tax number changes needs its password enciphered again, since the phrase yields
// another key.
std::string FraseClaveEmpresa(std::int64_t idEmpresa, const std::string& cif) {
    return std::to_string(idEmpresa) + cif;
}

std::string EncriptaTexto(const std::string& texto, const std::string& fraseClave) {
    // Stored as code page 1252 bytes: a character outside it would come back as "?".
    if (!util::CabeEnCp1252(texto))
        throw std::invalid_argument("La contraseña contiene caracteres que no se pueden guardar.");
    // A new salt for each call makes equal texts give different stored ones.
    Sal sal;
    if (RAND_bytes(sal.data(), int(sal.size())) != 1)
        throw std::runtime_error("No hay fuente de números aleatorios segura");
    std::string bytes = util::TextoACp1252(texto);
    std::string frase = util::TextoACp1252(fraseClave);
    Borrado<std::string> b1{bytes}, b2{frase};
    std::string r = detalle::Cifra(bytes, frase, sal);
    OPENSSL_cleanse(sal.data(), sal.size());
    return r;
}

std::string DesencriptaTexto(const std::string& texto, const std::string& fraseClave) {
    std::string frase = util::TextoACp1252(fraseClave);
    Borrado<std::string> b1{frase};
    std::string bytes = detalle::Descifra(texto, frase);
    Borrado<std::string> b2{bytes};
    return util::Cp1252ATexto(bytes);
}

} // namespace valmo::mail
