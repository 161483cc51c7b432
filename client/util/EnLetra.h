#pragma once
// Spanish words for amounts and numbers, as contracts, receipts and bills print them.
// Upper case, every word followed by one blank.

#include "shared/Value.h"

#include <cstdint>
#include <string>

namespace valmo::util {

// 0 to 999 999 999 in words; genero 'M' masculine, anything else feminine. Zero gives an
// empty text. Throws std::out_of_range outside that range (it would otherwise read only
// some of the digits and print a different number).
std::string NumeroEnLetra(std::int64_t numero, char genero);

// The amount in words, without currency: masculine in a euro year, feminine in a pesetas
// year; cents after "CON ", "MENOS " in front of a negative amount; null gives "".
std::string ImporteEnLetra(const Value& importe, bool enEuros);

} // namespace valmo::util
