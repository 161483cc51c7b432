#pragma once
// The date rules of a lease's billing and price-index cycle, over plain values.

#include "shared/Value.h"

#include <string>

namespace valmo::alquiler {

// Periods a year of a billing periodicity (exact text; anything else is monthly).
int PeriodosAnuales(const std::string& periodicidad);
// The next payment date: 12 / n months on; a day the target month lacks becomes its last
// day, so that no month goes unbilled (31/01 monthly gives the end of February).
DateTime ProximoPago(int periodosAnuales, const DateTime& fecha);
// The first day of the same month a year later.
DateTime FechaRevisionIPC(const DateTime& fecha);
// The index month a review on `fechaIPC` reads: the month before, as "MM-MM", and its year.
struct MesIPC {
    int ejercicio;
    std::string tipo;
};
MesIPC MesDeRevision(const DateTime& fechaIPC);

} // namespace valmo::alquiler
