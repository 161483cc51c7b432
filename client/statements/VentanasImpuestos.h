#pragma once
// The tax windows by the class names the accounting window's "Impuestos..." items open.

namespace valmo {

void RegistraVentanasImpuestos();

} // namespace valmo
