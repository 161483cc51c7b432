/*
 * Computes a 64-byte digest over 64-byte blocks. Actualiza gathers input in buffer_ and hands each
 * full block to ProcesaBloque, which runs a ten-round cipher keyed by hash_ and folds the result
 * back into hash_. Final adds padding and length, processes the last one or two blocks and copies
 * hash_ out. Between calls to Actualiza enBuffer_ stays below 64, which Final relies on for room
 * for its first padding byte.
 */
#include "client/mail/Whirlpool0.h"

#include <cstring>
#include <openssl/crypto.h>

namespace valmo::mail {

namespace {

// The substitution box of the original submission (not the structured box of later
// versions); the round constants are its first 80 entries.
constexpr std::uint8_t kS[256] = {
    0x68, 0xD0, 0xEB, 0x2B, 0x48, 0x9D, 0x6A, 0xE4, 0xE3, 0xA3, 0x56, 0x81, 0x7D, 0xF1, 0x85, 0x9E,
    0x2C, 0x8E, 0x78, 0xCA, 0x17, 0xA9, 0x61, 0xD5, 0x5D, 0x0B, 0x8C, 0x3C, 0x77, 0x51, 0x22, 0x42,
    0x3F, 0x54, 0x41, 0x80, 0xCC, 0x86, 0xB3, 0x18, 0x2E, 0x57, 0x06, 0x62, 0xF4, 0x36, 0xD1, 0x6B,
    0x1B, 0x65, 0x75, 0x10, 0xDA, 0x49, 0x26, 0xF9, 0xCB, 0x66, 0xE7, 0xBA, 0xAE, 0x50, 0x52, 0xAB,
    0x05, 0xF0, 0x0D, 0x73, 0x3B, 0x04, 0x20, 0xFE, 0xDD, 0xF5, 0xB4, 0x5F, 0x0A, 0xB5, 0xC0, 0xA0,
    0x71, 0xA5, 0x2D, 0x60, 0x72, 0x93, 0x39, 0x08, 0x83, 0x21, 0x5C, 0x87, 0xB1, 0xE0, 0x00, 0xC3,
    0x12, 0x91, 0x8A, 0x02, 0x1C, 0xE6, 0x45, 0xC2, 0xC4, 0xFD, 0xBF, 0x44, 0xA1, 0x4C, 0x33, 0xC5,
    0x84, 0x23, 0x7C, 0xB0, 0x25, 0x15, 0x35, 0x69, 0xFF, 0x94, 0x4D, 0x70, 0xA2, 0xAF, 0xCD, 0xD6,
    0x6C, 0xB7, 0xF8, 0x09, 0xF3, 0x67, 0xA4, 0xEA, 0xEC, 0xB6, 0xD4, 0xD2, 0x14, 0x1E, 0xE1, 0x24,
    0x38, 0xC6, 0xDB, 0x4B, 0x7A, 0x3A, 0xDE, 0x5E, 0xDF, 0x95, 0xFC, 0xAA, 0xD7, 0xCE, 0x07, 0x0F,
    0x3D, 0x58, 0x9A, 0x98, 0x9C, 0xF2, 0xA7, 0x11, 0x7E, 0x8B, 0x43, 0x03, 0xE2, 0xDC, 0xE5, 0xB2,
    0x4E, 0xC7, 0x6D, 0xE9, 0x27, 0x40, 0xD8, 0x37, 0x92, 0x8F, 0x01, 0x1D, 0x53, 0x3E, 0x59, 0xC1,
    0x4F, 0x32, 0x16, 0xFA, 0x74, 0xFB, 0x63, 0x9F, 0x34, 0x1A, 0x2A, 0x5A, 0x8D, 0xC9, 0xCF, 0xF6,
    0x90, 0x28, 0x88, 0x9B, 0x31, 0x0E, 0xBD, 0x4A, 0xE8, 0x96, 0xA6, 0x0C, 0xC8, 0x79, 0xBC, 0xBE,
    0xEF, 0x6E, 0x46, 0x97, 0x5B, 0xED, 0x19, 0xD9, 0xAC, 0x99, 0xA8, 0x29, 0x64, 0x1F, 0xAD, 0x55,
    0x13, 0xBB, 0xF7, 0x6F, 0xB9, 0x47, 0x2F, 0xEE, 0xB8, 0x7B, 0x89, 0x30, 0xD3, 0x7F, 0x76, 0x82,
};

// First row of the circulant diffusion matrix of this version.
constexpr std::uint8_t kC[8] = {1, 1, 3, 1, 5, 8, 9, 5};
constexpr int kRondas = 10;

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    // Shift-and-add: a doubles once per bit of b, and 0x1D folds back a bit shifted out of the
    // top. For a = 0x80 and b = 3, r becomes 0x80, a doubles to 0x1D, and r ends as 0x80 ^ 0x1D =
    // 0x9D.
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Products of every byte with each coefficient of the matrix, computed once.
struct TablaProductos {
    std::uint8_t p[8][256];
    TablaProductos() {
        for (int k = 0; k < 8; ++k)
            for (int x = 0; x < 256; ++x)
                p[k][x] = Mul(std::uint8_t(x), kC[k]);
    }
};
// Filled during static initialization, so a digest computed by another file's static initializer
// could run before the table is ready.
const TablaProductos kProductos;

using Estado = std::uint8_t[8][8];

// One round function: substitution, column shift, diffusion, then the round key.
void Ronda(Estado& a, const Estado& k) {
    // A second array is needed because an output row mixes entries from several rows of a. Column
    // j moves down by j rows: b[2][3] comes from a[7][3], since (2 - 3 + 8) % 8 = 7.
    Estado b;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            b[i][j] = kS[a[(i - j + 8) % 8][j]];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            std::uint8_t s = 0;
            for (int m = 0; m < 8; ++m)
                s ^= kProductos.p[(j - m + 8) % 8][b[i][m]];
            a[i][j] = s ^ k[i][j];
        }
    OPENSSL_cleanse(b, sizeof b);
}

} // namespace

Whirlpool0::Whirlpool0() {
    std::memset(hash_, 0, sizeof hash_);
    std::memset(buffer_, 0, sizeof buffer_);
}

Whirlpool0::~Whirlpool0() {
    OPENSSL_cleanse(hash_, sizeof hash_);
    OPENSSL_cleanse(buffer_, sizeof buffer_);
}

void Whirlpool0::ProcesaBloque(const std::uint8_t* bloque) {
    Estado k, estado, constante{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            k[i][j] = hash_[8 * i + j];
            estado[i][j] = bloque[8 * i + j] ^ k[i][j];
        }
    for (int r = 1; r <= kRondas; ++r) {
        for (int j = 0; j < 8; ++j)
            constante[0][j] = kS[8 * (r - 1) + j];
        // The key advances first and the state then uses the new key; swapping the two calls would
        // give different digests. Just row 0 of constante is refilled, the rest stays zero, and
        // round 10 reads kS[72] to kS[79].
        Ronda(k, constante);
        Ronda(estado, k);
    }
    // Miyaguchi-Preneel: cipher output xor chaining value xor message block.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            hash_[8 * i + j] ^= estado[i][j] ^ bloque[8 * i + j];
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(estado, sizeof estado);
}

void Whirlpool0::Actualiza(const std::uint8_t* datos, std::size_t n) {
    bytes_ += n;
    while (n > 0) {
        // Takes what still fits: 100 bytes into an empty buffer make one block of 64 and leave 36
        // waiting.
        const std::size_t toma = std::min(n, sizeof buffer_ - enBuffer_);
        std::memcpy(buffer_ + enBuffer_, datos, toma);
        enBuffer_ += toma;
        datos += toma;
        n -= toma;
        if (enBuffer_ == sizeof buffer_) {
            ProcesaBloque(buffer_);
            enBuffer_ = 0;
        }
    }
}

Whirlpool0::Resumen Whirlpool0::Final() {
    // A one bit, zeros up to 32 bytes before the block's end, then the 256-bit bit count.
    const std::uint64_t bits = bytes_ * 8;
    buffer_[enBuffer_++] = 0x80;
    // The count needs the last 32 bytes. With 31 bytes waiting, the 0x80 makes 32 and one block is
    // enough; with 32 it makes 33, so this block is zero-filled and processed and the count goes
    // into another.
    if (enBuffer_ > 32) {
        std::memset(buffer_ + enBuffer_, 0, 64 - enBuffer_);
        ProcesaBloque(buffer_);
        enBuffer_ = 0;
    }
    std::memset(buffer_ + enBuffer_, 0, 64 - enBuffer_);
    // Big-endian in the last eight bytes, the upper part of the count staying zero. Three bytes of
    // input are 24 bits, so buffer_[63] becomes 0x18.
    for (int i = 0; i < 8; ++i)
        buffer_[63 - i] = std::uint8_t(bits >> (8 * i));
    ProcesaBloque(buffer_);
    enBuffer_ = 0;
    Resumen r;
    std::memcpy(r.data(), hash_, 64);
    return r;
}

Whirlpool0::Resumen Whirlpool0::Calcula(std::string_view datos) {
    Whirlpool0 w;
    w.Actualiza(datos);
    return w.Final();
}

} // namespace valmo::mail
