#pragma once
// Module permissions: bit i of a user's NIVEL1 lets the user open window NombresModulos[i].

#include <QString>
#include <array>
#include <cstdint>

namespace valmo {

inline constexpr int NumBitsPermiso = 29;

// Window name tested for each bit (empty: a bit no window tests).
extern const std::array<const char*, NumBitsPermiso> NombresModulos;

// True when `nombre` is in the table (first match, case-sensitive) and its bit is set
// in `permisos`. When refused and `avisar`, tells the user so.
bool TienePermisoModulo(const QString& nombre, std::int64_t permisos, bool avisar);

} // namespace valmo
