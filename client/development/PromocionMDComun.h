#pragma once
// Small helpers the development store's files share.

#include "client/data/ClientDataSet.h"
#include "client/development/CalculoPromocion.h"

namespace valmo::promocion_md {

// Rounds to the year's currency.
double Redondea(double v);
// A field's value as a number, empty when null (or when the dataset has no such field).
promocion::Num Num(const data::ClientDataSet& d, const char* campo);
// Writes a number, or null when empty.
void Pon(data::ClientDataSet& d, const char* campo, const promocion::Num& n);
void Fija(data::ClientDataSet& d, const char* campo, const Value& v);
// The date selected in the shared calendar.
Value FechaDelCalendario();
// The index a dataset takes each time it opens.
void OrdenAlAbrir(data::ClientDataSet& ds, const char* orden);
void AbreSiCerrado(data::ClientDataSet& ds);
bool Igual(const Value& a, const Value& b);
// The development figures a unit's amounts read (none when `p` has no current row).
promocion::DatosPromocion DatosDePromocion(const data::ClientDataSet& p);

} // namespace valmo::promocion_md
