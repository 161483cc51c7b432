#pragma once
// French-method (constant instalment) amortisation shared by the development loan and the
// loan simulator, with no dataset or window: terms in, rows out. Amounts are integer units
// of the last kept decimal (cents in euros, whole pesetas), so carrying the owed principal
// never drifts the way a binary double does.

#include "shared/Value.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace valmo::development {

// Why a calculation was refused; the text is the one the user reads.
enum class MotivoRechazo {
    Periodicidad, // not 12, 4, 3, 2 or 1 periods a year
    Periodos,     // number of periods outside 1..999
    Tasa,         // periodic rate of -1 or less, or one the formula cannot carry
    TasaCero,     // zero rate: the instalment formula divides by zero
    FechaErronea, // rate change from a date that is no instalment date
    FechaInicio,  // rate change from the start row
    Importe,      // an amount too large for the table's units
};

class ErrorPrestamo : public std::runtime_error {
public:
    ErrorPrestamo(MotivoRechazo motivo, const std::string& texto)
        : std::runtime_error(texto), motivo_(motivo) {}
    MotivoRechazo motivo() const { return motivo_; }

private:
    MotivoRechazo motivo_;
};

inline constexpr int kMaxPeriodos = 999;

// Kinds of row: the simulator adds the yearly subtotals and the total.
enum class ClaseFila { Inicio, Cuota, Subtotal, Total };

struct FilaPrestamo {
    ClaseFila clase = ClaseFila::Cuota;
    int cuotaNo = 0;        // 0 on the start row; meaningless on subtotal and total rows
    DateTime fecha;         // due date (start date on row 0); empty in the simulator
    double tipoInteres = 0; // yearly rate in percent in force (0 on the start row)
    std::int64_t cuota = 0;
    std::int64_t cuotaInteres = 0;
    std::int64_t cuotaAmortizacion = 0;
    std::int64_t totalAmortizado = 0;
    std::int64_t pendienteAmortizar = 0;
    bool operator==(const FilaPrestamo&) const = default;
};

// Rounds a value held in units of the last kept decimal to a whole unit on its absolute
// value, the sign kept: a fraction of 0.495 or more rounds up. A fraction within 1e-7 of
// 0.495 counts as 0.495, so that a product whose exact value is the tie (111,697.32 x
// 0.00375) does not fall below it through the binary representation.
std::int64_t RedondeaUnidades(long double x);

// A stored amount (2 decimals in euros, 0 in pesetas) in units, and back.
std::int64_t AUnidades(double importe, int decimales);
double DeUnidades(std::int64_t unidades, int decimales);

// Periods a year of a periodicity text ("Mensual" 12 ... "Anual" 1); -1 for any other.
int PeriodosDePeriodicidad(const std::string& periodicidad);

// The periodic rate: the yearly nominal rate in percent / 100 / periods a year. Throws
// ErrorPrestamo for a periodicity outside the five, a zero rate or a periodic rate of -1
// or less.
long double InteresPeriodico(double tasaAnual, int periodosAlAnnio);

// C = P i / (1 - (1 + i)^-n) rounded to a unit. Throws ErrorPrestamo for n outside
// 1..999 and for a rate the formula cannot carry.
std::int64_t CuotaConstante(std::int64_t principal, long double i, int n);

struct CondicionesPrestamo {
    std::int64_t principal = 0; // units
    double tasaAnual = 0;       // yearly nominal rate, percent
    int periodosAlAnnio = 12;
    int numPeriodos = 1;
};

// The development loan's table: the start row (dated `inicio`) and instalments 1..n, each
// `SumaPeriodo` after the one before. The last instalment takes the rounding residue: its
// principal part is what is still owed, so the principal parts add up to the principal and
// the last pending amount is 0.
std::vector<FilaPrestamo> TablaFrances(const CondicionesPrestamo& c, const DateTime& inicio);

// Re-computes the instalments from the one due on `desde` (date only) to the last at a new
// yearly rate, from the pending amount of the row before; dates and numbers stay. The
// principal is the table's own (row 0's pending amount). Throws ErrorPrestamo with "Fecha
// Errónea" when no row has that date, with the start-row message when it is row 0, and
// for the rate checks of InteresPeriodico; the table is left unchanged then.
void CambiaTipoInteres(std::vector<FilaPrestamo>& tabla, const DateTime& desde, double tasaAnual,
                       int periodosAlAnnio);

// The simulator's table: the start row, instalments 1..n with a running subtotal after
// each year's last instalment (but the last one), and the total row. Subtotal and total
// rows carry the sums of the stored instalments (`cuota`) and interest parts
// (`cuotaInteres`) from the first instalment on; their other amounts are 0.
std::vector<FilaPrestamo> SimulacionFrances(const CondicionesPrestamo& c);

} // namespace valmo::development
