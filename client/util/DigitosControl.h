#pragma once
// Control letter of the Spanish identity number, control digits of the 20-digit Spanish
// account code (CCC), and IBAN check digits (ISO 7064 MOD 97-10).

#include <cstdint>
#include <string>

namespace valmo::util {

// The letter at position number mod 23 of "TRWAGMYFPDXBNJZSQVHLCKE".
// Throws std::invalid_argument for a negative number.
char CalculaLetraNif(std::int64_t numero);

// "12345678" becomes "12345678-Z"; any text that is not exactly eight digits is returned
// unchanged.
std::string CompletaNif(const std::string& nif);

// The two control digits, or "**" when entidad + oficina is not 8 characters or cuenta
// is not 10.
std::string CalculaDigitosControl(const std::string& entidad, const std::string& oficina,
                                  const std::string& cuenta);
// True when dc is "**" (digits not known) or matches the computed digits.
bool CompruebaDigitosControl(const std::string& entidad, const std::string& oficina,
                             const std::string& dc, const std::string& cuenta);

// Two check digits for the basic account text in the country (two capital letters).
// Throws std::invalid_argument when the text, once its capital letters are turned into
// numbers, is not all digits (a lower-case letter, a blank...).
std::string DigitosControlIBAN(const std::string& cuenta, const std::string& pais);
// pais + check digits + cuenta
std::string ComponeIBANCuenta(const std::string& cuenta, const std::string& pais);
// pais + check digits of the identifier alone + sufijo + identificador (SEPA creditor id)
std::string ComponeIBAN(const std::string& identificador, const std::string& sufijo,
                        const std::string& pais);

// An IBAN as the bank files write it (capital letters and digits, no blanks): a country of
// the IBAN registry, the length and character classes of that country's account, ISO 7064
// MOD 97-10 equal to 1 and, for "ES", the Spanish account's own two check digits.
bool ValidaIBAN(const std::string& iban);

// ISO 9362 shape: four letters for the bank, two for the country, two capital letters or
// digits for the place and, in the 11-character form, three more for the branch.
bool ValidaBIC(const std::string& bic);

// A Spanish tax number: DNI (8 digits and letter), NIE (X, Y or Z, 7 digits and letter),
// K, L and M numbers (letter, 7 digits and the DNI letter) and CIF (organisation letter,
// 7 digits and the control digit or letter). Blanks, "-", "." and "," are ignored, as the
// files drop them; lower case is read as upper case.
bool ValidaNIF(const std::string& nif);

} // namespace valmo::util
