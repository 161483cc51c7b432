#pragma once
// How USUARIO.CLAVE is kept: a salted slow hash of the scrambled key the
// client sends, never the scrambled key itself (it can be unscrambled).

#include <string>

namespace valmo::server {

// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>$<key length>"
std::string HashClave(const std::string& claveEncriptada);
bool EsHashClave(const std::string& almacenada);
// A hash of the current form (with the key's length); older ones are replaced at
// the next login.
bool EsHashClaveActual(const std::string& almacenada);
// True when the stored value matches: a hash is verified, an old scrambled
// value (from before hashing) is compared exactly.
bool VerificaClave(const std::string& almacenada, const std::string& claveEncriptada);
// Comparison whose time does not depend on where the texts differ.
bool IgualesSinFuga(const std::string& a, const std::string& b);

} // namespace valmo::server
