#pragma once
// Dates shared by every module: literals for composed SQL, fiscal-year checks, payment
// periods, leap years and month names.

#include "shared/Value.h"

#include <optional>
#include <string>

namespace valmo::util {

// The current fiscal year (the current row of the fiscal-year dataset).
struct Ejercicio {
    int idEjercicio = 0; // the year number
    DateTime apertura;   // opening date
    DateTime cierre;     // closing date
};

// Today's date, time of day zero.
DateTime Hoy();

// A date typed in the short date format (dd/mm/yyyy; two-digit years allowed). Throws
// std::invalid_argument ("'x' no es una fecha válida") when the text is no date.
DateTime TextoAFecha(const std::string& texto);

// '3/1/2010' (month/day/year in single quotes) for the first of March 2010.
std::string FechaSQL(const std::string& texto);
std::string FechaSQL(const DateTime& fecha);

// True for an empty text or a date from the opening to the closing date, both included.
// Otherwise shows the out-of-year message and returns false; the caller puts the focus
// back on its edit.
bool FechaEnEjercicio(const std::string& texto, const Ejercicio& ejercicio);
bool FechaDentroDeEjercicio(const DateTime& fecha, const Ejercicio& ejercicio);

// Today's day and month in the fiscal year. Throws std::invalid_argument when that day
// does not exist in the year (29 February of a common year).
DateTime FechaHoyEnEjercicio(int idEjercicio, const DateTime& hoy = Hoy());

// For a date outside the year: shows the message and returns the date the field must
// take; nothing for a null or in-year date. When today cannot be placed in the year the
// error of FechaHoyEnEjercicio propagates and the field is left as it was.
std::optional<DateTime> CorrigeFechaEjercicio(const Value& fecha, const Ejercicio& ejercicio,
                                              const DateTime& hoy = Hoy());
std::optional<DateTime> CorrigeFechaAsiento(const Value& fecha, const Ejercicio& ejercicio,
                                            const DateTime& hoy = Hoy());

// The date moved forward by 12 div n months for n payments a year; a day the new month
// lacks runs into the next month. Throws std::invalid_argument for n of 0 or less.
DateTime SumaPeriodo(int n, const DateTime& fecha);

bool EsBisiesto(int annio);
// Throws std::out_of_range for a month outside 1..12.
int DiasDelMes(int mes, int annio);
// "Marzo del año 2010"; " " for a null date.
std::string MesDelAnnio(const Value& fecha);

} // namespace valmo::util
