#pragma once
// Whirlpool in its first published version (Whirlpool-0): the hash behind the key
// derivation of the stored SMTP password. OpenSSL only has the final version, whose
// substitution box and diffusion matrix differ.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace valmo::mail {

class Whirlpool0 {
public:
    using Resumen = std::array<std::uint8_t, 64>;

    Whirlpool0();
    ~Whirlpool0(); // wipes the state
    Whirlpool0(const Whirlpool0&) = delete;
    Whirlpool0& operator=(const Whirlpool0&) = delete;

    void Actualiza(const std::uint8_t* datos, std::size_t n);
    void Actualiza(std::string_view datos) {
        Actualiza(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
    }
    // Pads, finishes and returns the 64-byte digest; the object is spent afterwards.
    Resumen Final();

    static Resumen Calcula(std::string_view datos);

private:
    void ProcesaBloque(const std::uint8_t* bloque);

    std::uint8_t hash_[64];
    std::uint8_t buffer_[64];
    std::size_t enBuffer_ = 0;
    std::uint64_t bytes_ = 0; // message length; passwords are far below 2^61 bytes
};

} // namespace valmo::mail
