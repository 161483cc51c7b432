/*
 * Reads, checks and formats dates, largely in relation to a fiscal year with an opening and a
 * closing day. Typed text is parsed strictly and throws when it is no date. The checks against the
 * year compare whole days and warn the user through Avisa; the correcting variants then offer
 * today's day and month within that year. Today's date is passed in to those, while two-digit
 * years are resolved against the system clock.
 */
#include "client/util/Fechas.h"

#include "client/util/Avisos.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace valmo::util {

namespace {

const char* const kMeses[] = {"Enero",      "Febrero", "Marzo",     "Abril",
                              "Mayo",       "Junio",   "Julio",     "Agosto",
                              "Septiembre", "Octubre", "Noviembre", "Diciembre"};
const int kDiasMes[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const char* const kTituloAtencion = "Valmo. ¡Atención!";

DateTime SoloFecha(const DateTime& d) {
    return DateTime{d.year, d.month, d.day};
}

[[noreturn]] void FechaNoValida(const std::string& texto) {
    throw std::invalid_argument("'" + texto + "' no es una fecha válida");
}

// An empty result means there is nothing to change: the date is null or already inside the year.
// Otherwise the user is warned and the replacement returned, leaving the caller to store it.
std::optional<DateTime> Corrige(const Value& fecha, const Ejercicio& ej, const DateTime& hoy,
                                const std::string& texto, int icono) {
    if (fecha.isNull() || FechaDentroDeEjercicio(fecha.asDateTime(), ej)) return std::nullopt;
    Avisa(texto, kTituloAtencion, icono);
    return FechaHoyEnEjercicio(ej.idEjercicio, hoy);
}

} // namespace

// The date in the machine's local time zone, without a time of day.
DateTime Hoy() {
    const auto ahora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm t{};
    localtime_r(&ahora, &t);
    return DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

DateTime TextoAFecha(const std::string& texto) {
    // day, month and year separated by "/", "-" or "."; surrounding blanks allowed
    std::vector<int> partes;
    std::vector<int> cifras;
    size_t i = 0;
    while (i < texto.size() && texto[i] == ' ')
        ++i;
    size_t fin = texto.size();
    while (fin > i && texto[fin - 1] == ' ')
        --fin;
    while (i < fin) {
        int valor = 0, n = 0;
        // Stops after five digits, which keeps the number small and still lets the check on digit
        // counts reject the part as too long.
        while (i < fin && std::isdigit(static_cast<unsigned char>(texto[i])) && n < 5) {
            valor = valor * 10 + (texto[i] - '0');
            ++i, ++n;
        }
        if (n == 0) FechaNoValida(texto);
        partes.push_back(valor);
        cifras.push_back(n);
        if (i == fin) break;
        if (texto[i] != '/' && texto[i] != '-' && texto[i] != '.') FechaNoValida(texto);
        // A separator must be followed by another part, so "1/2/" is refused.
        if (++i == fin) FechaNoValida(texto);
    }
    // The number of parts is tested first, so the digit counts are not indexed when fewer exist;
    // empty or blank text ends here too.
    if (partes.size() != 3 || cifras[0] > 2 || cifras[1] > 2 || cifras[2] > 4) FechaNoValida(texto);
    int annio = partes[2];
    if (cifras[2] <= 2) {
        // Two-digit years: the century that puts the year at most fifty years before now.
        const int base = Hoy().year - 50;
        // If the current year were 2024, base would be 1974: "80" gives 1980, while "24" first
        // gives 1924 and then moves to 2024.
        annio += base / 100 * 100;
        if (annio < base) annio += 100;
    }
    const DateTime d{annio, partes[1], partes[0]};
    if (!d.isValid() || annio < 1) FechaNoValida(texto);
    return d;
}

// Month first, without leading zeros and with the quotes included: 5 March 2024 gives '3/5/2024'.
std::string FechaSQL(const DateTime& f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "'%d/%d/%d'", f.month, f.day, f.year);
    return buf;
}

std::string FechaSQL(const std::string& texto) {
    return FechaSQL(TextoAFecha(texto));
}

bool FechaDentroDeEjercicio(const DateTime& fecha, const Ejercicio& ej) {
    // Whole days: a time of day on the closing date is still inside the year.
    const DateTime d = SoloFecha(fecha);
    // Both the opening and the closing day belong to the year.
    return d >= SoloFecha(ej.apertura) && d <= SoloFecha(ej.cierre);
}

bool FechaEnEjercicio(const std::string& texto, const Ejercicio& ej) {
    // An empty masked date edit reads as its separators alone ("//"): no date to check.
    if (texto.find_first_of("0123456789") == std::string::npos) return true;
    // Text that has digits but is no date makes TextoAFecha throw, so false means a real date
    // outside the year, already reported to the user.
    if (FechaDentroDeEjercicio(TextoAFecha(texto), ej)) return true;
    Avisa("La Fecha no pertenece al Ejercicio " + std::to_string(ej.idEjercicio) +
              ". Por Favor, establézcala de nuevo.",
          kTituloAtencion, IconoError);
    return false;
}

DateTime FechaHoyEnEjercicio(int idEjercicio, const DateTime& hoy) {
    const DateTime d{idEjercicio, hoy.month, hoy.day};
    // 29 February has no counterpart in a common year, so this throws instead of moving to a
    // neighbouring day.
    if (!d.isValid() || idEjercicio < 1) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%d", hoy.day, hoy.month, idEjercicio);
        throw std::invalid_argument("La fecha " + std::string(buf) + " no existe: el ejercicio " +
                                    std::to_string(idEjercicio) + " no es bisiesto.");
    }
    return d;
}

std::optional<DateTime> CorrigeFechaEjercicio(const Value& fecha, const Ejercicio& ej,
                                              const DateTime& hoy) {
    return Corrige(fecha, ej, hoy,
                   "La Fecha no pertenece al Ejercicio " + std::to_string(ej.idEjercicio) +
                       ". Se corregirá automáticamente.",
                   IconoInformacion);
}

std::optional<DateTime> CorrigeFechaAsiento(const Value& fecha, const Ejercicio& ej,
                                            const DateTime& hoy) {
    return Corrige(fecha, ej, hoy,
                   "La Fecha del Asiento de la Transferencia/Contado será la misma del "
                   "Vencimiento y no pertenece al Ejercicio " +
                       std::to_string(ej.idEjercicio) + ". Se corregirá automáticamente.",
                   IconoError);
}

DateTime SumaPeriodo(int n, const DateTime& fecha) {
    if (n <= 0)
        throw std::invalid_argument("El número de pagos al año debe ser mayor que cero (" +
                                    std::to_string(n) + ").");
    // Months counted from zero, so that division gives the years to carry: November with four
    // payments is 3 + 10 = 13, which is February of the next year. The division 12 / n drops
    // fractions, so five payments step two months and more than twelve step none.
    const int k = 12 / n + fecha.month - 1;
    const DateTime primero{fecha.year + k / 12, k % 12 + 1, 1};
    // Counting days from the first lets a day the month lacks run into the next one: 31 January
    // plus one month is 2 March in a leap year and 3 March otherwise.
    return DateTime::fromOADate(primero.toOADate() + (fecha.day - 1));
}

bool EsBisiesto(int annio) {
    // Century years count just when divisible by 400: 2000 is a leap year, 1900 is not.
    return (annio % 4 == 0 && annio % 100 != 0) || annio % 400 == 0;
}

int DiasDelMes(int mes, int annio) {
    // Guards the table index below.
    if (mes < 1 || mes > 12) throw std::out_of_range("Mes fuera de rango: " + std::to_string(mes));
    return kDiasMes[mes - 1] + (mes == 2 && EsBisiesto(annio) ? 1 : 0);
}

std::string MesDelAnnio(const Value& fecha) {
    // A null date gives a single blank, not an empty text.
    if (fecha.isNull()) return " ";
    const DateTime d =
        fecha.type() == ValueType::Text ? TextoAFecha(fecha.asString()) : fecha.asDateTime();
    // Checked before the month is used as an index into the names.
    if (d.month < 1 || d.month > 12) throw std::invalid_argument("Fecha no válida");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", d.year);
    return std::string(kMeses[d.month - 1]) + " del año " + buf;
}

} // namespace valmo::util
