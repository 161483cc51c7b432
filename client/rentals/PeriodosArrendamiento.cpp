/*
 * Works out billing dates and index months by plain month arithmetic, with no dataset involved.
 */
#include "client/rentals/PeriodosArrendamiento.h"

#include "client/util/Fechas.h"

#include <cstdio>

namespace valmo::alquiler {

int PeriodosAnuales(const std::string& p) {
    if (p == "Bimensual") return 6;
    if (p == "Trimestral") return 4;
    if (p == "Cuatrimestral") return 3;
    if (p == "Semestral") return 2;
    if (p == "Anual") return 1;
    return 12;
}

DateTime ProximoPago(int n, const DateTime& fecha) {
    // Zero or less counts as monthly, which also avoids dividing by zero.
    if (n <= 0) n = 12;
    // Months are counted from 0 here. Quarterly from 30/11/2023: k = 3 + 11 - 1 = 13, so year
    // 2024, month 2, and day 30 becomes 29.
    const int k = 12 / n + fecha.month - 1;
    DateTime r;
    r.year = fecha.year + k / 12;
    r.month = k % 12 + 1;
    const int ultimo = util::DiasDelMes(r.month, r.year);
    r.day = fecha.day > ultimo ? ultimo : fecha.day;
    return r;
}

DateTime FechaRevisionIPC(const DateTime& fecha) {
    DateTime r;
    r.year = fecha.year + 1;
    r.month = fecha.month;
    r.day = 1;
    return r;
}

MesIPC MesDeRevision(const DateTime& f) {
    int m = f.month - 1, y = f.year;
    // January reads December of the year before: 01/01/2024 gives 2023 and "12-12".
    if (m == 0) {
        m = 12;
        --y;
    }
    char t[8];
    std::snprintf(t, sizeof t, "%02d-%02d", m, m);
    return {y, t};
}

} // namespace valmo::alquiler
