#pragma once
// The remittance of the examples: three bills of 100.00, 250.50 and 49.50 to bank account
// 5720000001, and a fixed clock.

#include "client/portfolio/RemesaBancaria.h"

#include <string>

namespace valmo::portfolio::prueba {

Remesa RemesaEjemplo();
QDateTime Ahora(); // 10/01/2027 09:08:07.006
Reloj RelojFijo();

// A Spanish account with its right check digits.
CuentaRemesa Cuenta(const std::string& entidad, const std::string& oficina,
                    const std::string& numero, const std::string& bic = {});

std::string LeeFichero(const std::string& ruta);

} // namespace valmo::portfolio::prueba
