#pragma once
// Number and date masks of the report forms ("#,##0.00", "dd/mm/yyyy"), written in the
// Spanish locale: "." groups thousands and "," separates decimals.

#include "shared/Value.h"

#include <QString>

namespace valmo::report {

// Masks as the forms write them, with the client's field formats (data::FormatFloat):
// sections "positive;negative;zero", "0" and "#" digit places, "," for thousands
// groups, "." for the decimals, quoted literals; halves away from zero.
QString FormatFloat(const QString& mask, double value);

// Date masks as data::FormatDateTime: d, dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss.
QString FormatDateTime(const QString& mask, const DateTime& dt);

// A value as a report prints it: numbers through the mask (general Spanish format
// without one), dates through the mask ("dd/mm/yyyy", with the time when it has one),
// text as it is, null as empty.
QString FormatValue(const Value& v, const QString& mask = QString());

} // namespace valmo::report
