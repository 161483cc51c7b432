#pragma once
// The tags the fields of the client datasets carry, one table per data module: money
// (-50), three-decimal rates (-3) and four-decimal rates (-4). The format pass of each
// data module gives every field its tag before choosing its formats.

#include <string>

namespace valmo {

// The tag of `campo` of `dataSet` in the data module named `modulo` (0: none).
int EtiquetaCampo(const std::string& modulo, const std::string& dataSet, const std::string& campo);

} // namespace valmo
