#pragma once
// Text of the program (UTF-8) to and from the bytes of Windows code page 1252, in which the
// bank and tax files are written ("€" is byte 0x80, "Ñ" is 0xD1).

#include <string>
#include <string_view>

namespace valmo::util {

// Every character becomes one byte; a character the code page lacks (and every byte of
// malformed UTF-8) becomes "?", so fixed-width records keep their length.
std::string TextoACp1252(std::string_view utf8);

// True when every character of the text has a byte in the code page.
bool CabeEnCp1252(std::string_view utf8);

// Bytes of code page 1252 to program text. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same number.
std::string Cp1252ATexto(std::string_view bytes);

// Helpers for working with characters rather than bytes.
std::u32string DecodificaUtf8(std::string_view utf8);
std::string CodificaUtf8(std::u32string_view texto);

} // namespace valmo::util
