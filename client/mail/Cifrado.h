#pragma once
// Cipher of the company's stored SMTP password. The stored text is Base64 of
// salt (16) + enciphered password (same length) + check value (16); texts stored by
// earlier versions must keep deciphering, so every step is fixed:
// AES-256 in CBC with a CFB-8 tail, key from a Whirlpool-0 based derivation.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace valmo::mail {

// A text that does not decipher: damaged, truncated, or a different pass phrase.
class DatosNoValidos : public std::runtime_error {
public:
    DatosNoValidos() : std::runtime_error("Invalid data") {}
};

// The pass phrase of a company: its identifier in decimal followed by its tax number.
std::string FraseClaveEmpresa(std::int64_t idEmpresa, const std::string& cif);

// Texts and pass phrases are program text; they are enciphered as their Windows code
// page 1252 bytes, as the stored format has always used them. A text with a character
// outside that code page is refused (std::invalid_argument) rather than stored changed.
std::string EncriptaTexto(const std::string& texto, const std::string& fraseClave);
// Throws DatosNoValidos when the check value does not match.
std::string DesencriptaTexto(const std::string& texto, const std::string& fraseClave);

namespace detalle {
using Sal = std::array<std::uint8_t, 16>;
using Clave = std::array<std::uint8_t, 32>;
// The steps, on bytes, for tests with a fixed salt.
Clave DerivaClave(const std::string& frase, const Sal& sal);
std::string Cifra(const std::string& bytes, const std::string& frase, const Sal& sal);
std::string Descifra(const std::string& base64, const std::string& frase);
} // namespace detalle

} // namespace valmo::mail
