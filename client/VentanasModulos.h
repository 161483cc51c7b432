#pragma once
// The one place where the module windows of every subsystem are hooked to the main
// window's buttons and menus.

namespace valmo {

void RegistraVentanasModulos();

} // namespace valmo
