#pragma once
// Query texts that select the chart of accounts and the annual-accounts layout of a year.

#include <QString>

namespace valmo {

// Years up to 2007 use the 1990 plan, later years the 2008 plan. The text is also
// written to "PGC.sql" / "CtasAnuales.sql" in the temporary folder.
QString ConsultaPGC(int ejercicio);
QString ConsultaCuentasAnuales(int ejercicio);

} // namespace valmo
