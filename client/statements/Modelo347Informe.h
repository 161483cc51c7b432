#pragma once
// The readable summary of a model 347 file ("Informe347.txt"): the declarant and every
// party record, read back from the records themselves.

#include <string>
#include <vector>

namespace valmo::statements {

// registros: the file's records as program text, the declarant's first. umbral and moneda:
// the threshold as typed and its currency, as the window shows them. Lines without ends.
std::vector<std::string> InformeModelo347(const std::vector<std::string>& registros,
                                          const std::string& umbral, const std::string& moneda,
                                          bool enEuros);

// The name of the summary's file.
inline constexpr const char* kNombreInforme347 = "Informe347.txt";

} // namespace valmo::statements
