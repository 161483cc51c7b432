#pragma once
// Standard Base64 with padding, for stored keys and ciphers and for mail parts.

#include <optional>
#include <string>
#include <string_view>

namespace valmo {

std::string Base64(std::string_view bytes);
// Strict: only the standard alphabet, whole groups of four, padding only at the end.
std::optional<std::string> DeBase64(std::string_view text);

} // namespace valmo
