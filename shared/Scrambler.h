#pragma once
// The password scrambler shared by the client, the server and the database function
// library (Crypt): all three must give the same bytes for the same password.
//
// It works on single-byte Windows-1252 codes, one byte per character, so that accented
// capitals (Á, Ñ...) count as one character and the database (which hands Crypt its
// argument in WIN1252) and the client agree. The result is raw bytes of the same length,
// any value 0-255 included (a 0 byte is part of the result, not its end): keep it in a
// std::string or as bytes, never as a C string or as UTF-8 text.

#include <string>
#include <string_view>

namespace valmo {

// Scrambles Windows-1252 bytes as they are.
std::string EncriptaClaveBytes(std::string_view cp1252);

// Scrambles UTF-8 text (the client's upper-cased password): converts it to Windows-1252
// and scrambles that. Throws std::invalid_argument for malformed UTF-8 or a character
// Windows-1252 cannot hold, as the database refuses to transliterate it too.
std::string EncriptaClave(std::string_view utf8);

// UTF-8 to Windows-1252 through iconv; throws std::invalid_argument as above.
std::string Utf8ACp1252(std::string_view utf8);

} // namespace valmo
