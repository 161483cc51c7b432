#pragma once
// The tax windows as the accounting window opens them: "Impuestos..." in its "&Informes"
// menu and the windows by class name.

namespace valmo {

void RegistraVentanasImpuestos();

} // namespace valmo
