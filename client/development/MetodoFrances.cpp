/*
 * Turns loan terms into constant-instalment rows, working in whole currency units. Cuadro builds
 * the undated rows: it checks the terms, derives the periodic rate and the instalment, and hands
 * both to Amortiza, which walks the balance down. TablaFrances then dates that result, while
 * SimulacionFrances copies it and inserts running sums. CambiaTipoInteres reuses Amortiza on the
 * tail of an existing table. Every refusal leaves through Rechaza as an ErrorPrestamo.
 */
#include "client/development/MetodoFrances.h"

#include "client/util/Fechas.h"

#include <cmath>
#include <cstddef>

namespace valmo::development {

namespace {

// Ten trillion euros in cents: 999 instalments of it still add up inside an int64.
constexpr long double kMaxUnidades = 1.0e15L;

[[noreturn]] void Rechaza(MotivoRechazo motivo) {
    switch (motivo) {
    case MotivoRechazo::Periodicidad:
        throw ErrorPrestamo(motivo, "Periodicidad No Definida");
    case MotivoRechazo::Periodos:
        throw ErrorPrestamo(motivo, "Número de Periodos No Válido");
    case MotivoRechazo::Tasa:
        throw ErrorPrestamo(motivo, "Tasa de Interés No Válida");
    case MotivoRechazo::TasaCero:
        throw ErrorPrestamo(motivo, "La Tasa de Interés deberá ser distinta de 0");
    case MotivoRechazo::FechaErronea:
        throw ErrorPrestamo(motivo, "Fecha Errónea");
    case MotivoRechazo::FechaInicio:
        throw ErrorPrestamo(motivo, "Elija una Fecha con un número de Cuota MAYOR O IGUAL A 1");
    case MotivoRechazo::Importe:
        break;
    }
    throw ErrorPrestamo(MotivoRechazo::Importe, "Importe Fuera de Rango");
}

long double Potencia10(int decimales) {
    long double p = 1;
    for (int k = 0; k < decimales; ++k)
        p *= 10;
    return p;
}

void CompruebaPeriodos(int n) {
    if (n < 1 || n > kMaxPeriodos) Rechaza(MotivoRechazo::Periodos);
}

DateTime SoloFecha(const DateTime& d) {
    return DateTime{d.year, d.month, d.day};
}

// Fills rows [desde, hasta) as instalments of C at the periodic rate i, carrying the
// repaid amount T and owing P - T. The last row of the table takes what is still owed.
void Amortiza(std::vector<FilaPrestamo>& filas, std::size_t desde, std::size_t hasta,
              std::int64_t principal, std::int64_t totalAmortizado, std::int64_t cuota,
              long double i, double tasaAnual) {
    std::int64_t t = totalAmortizado;
    std::int64_t r = principal - t;
    for (std::size_t k = desde; k < hasta; ++k) {
        FilaPrestamo& f = filas[k];
        f.tipoInteres = tasaAnual;
        // Interest is rounded first and the principal part is the difference, so the two always
        // add up to the instalment. With 100000 units at i = 0.01 over 3 periods the instalment is
        // 34002: row 1 gives 1000 interest and 33002 principal, leaving 66998.
        f.cuotaInteres = RedondeaUnidades(static_cast<long double>(r) * i);
        // The last row is found from hasta, so callers must pass the table's end for the balance
        // to close. In the same loan row 3 owes 33666 and bears 337 interest, so its instalment
        // becomes 34003 and the pending amount 0.
        if (k + 1 == hasta) {
            f.cuotaAmortizacion = r;
            f.cuota = r + f.cuotaInteres;
        } else {
            f.cuota = cuota;
            f.cuotaAmortizacion = cuota - f.cuotaInteres;
        }
        t += f.cuotaAmortizacion;
        f.totalAmortizado = t;
        r = principal - t;
        f.pendienteAmortizar = r;
    }
}

// Start row and instalments 1..n, undated.
std::vector<FilaPrestamo> Cuadro(const CondicionesPrestamo& c) {
    if (std::abs(c.principal) > static_cast<std::int64_t>(kMaxUnidades))
        Rechaza(MotivoRechazo::Importe);
    const long double i = InteresPeriodico(c.tasaAnual, c.periodosAlAnnio);
    const std::int64_t cuota = CuotaConstante(c.principal, i, c.numPeriodos);
    // Sized only after CuotaConstante has accepted numPeriodos, so a negative or huge count never
    // reaches the allocation.
    std::vector<FilaPrestamo> filas(static_cast<std::size_t>(c.numPeriodos) + 1);
    filas[0].clase = ClaseFila::Inicio;
    filas[0].pendienteAmortizar = c.principal;
    for (int k = 1; k <= c.numPeriodos; ++k)
        filas[k].cuotaNo = k;
    Amortiza(filas, 1, filas.size(), c.principal, 0, cuota, i, c.tasaAnual);
    return filas;
}

} // namespace

std::int64_t RedondeaUnidades(long double x) {
    // Must come before the cast below: converting NaN, infinity or a value beyond int64 is
    // undefined.
    if (!std::isfinite(x) || std::fabs(x) > kMaxUnidades) Rechaza(MotivoRechazo::Importe);
    const long double a = std::fabs(x);
    long double t = std::floor(a);
    // Works on the magnitude so that both signs round alike: 10.494 gives 10, 10.495 gives 11 and
    // -10.495 gives -11.
    if (a - t >= 0.495L - 1e-7L) t += 1;
    const auto u = static_cast<std::int64_t>(t);
    return x < 0 ? -u : u;
}

std::int64_t AUnidades(double importe, int decimales) {
    // The binary form of 1234.56 times 100 can land just under 123456; rounding absorbs that,
    // where a plain cast would lose a unit.
    return RedondeaUnidades(static_cast<long double>(importe) * Potencia10(decimales));
}

double DeUnidades(std::int64_t unidades, int decimales) {
    return static_cast<double>(static_cast<long double>(unidades) / Potencia10(decimales));
}

int PeriodosDePeriodicidad(const std::string& periodicidad) {
    if (periodicidad == "Mensual") return 12;
    if (periodicidad == "Trimestral") return 4;
    if (periodicidad == "Cuatrimestral") return 3;
    if (periodicidad == "Semestral") return 2;
    if (periodicidad == "Anual") return 1;
    // InteresPeriodico refuses -1, so an unknown text passed on to it ends as a Periodicidad
    // refusal. The match is exact, case included.
    return -1;
}

long double InteresPeriodico(double tasaAnual, int periodosAlAnnio) {
    switch (periodosAlAnnio) {
    case 12:
    case 4:
    case 3:
    case 2:
    case 1:
        break;
    default:
        Rechaza(MotivoRechazo::Periodicidad);
    }
    // NaN would slip through both comparisons below, being neither equal to 0 nor at most -1.
    if (!std::isfinite(tasaAnual)) Rechaza(MotivoRechazo::Tasa);
    if (tasaAnual == 0) Rechaza(MotivoRechazo::TasaCero);
    // A yearly 4.5 with 12 periods gives 0.00375. Negative rates pass while the periodic rate
    // stays above -1, which for 12 periods means above -1200 percent.
    const long double i = static_cast<long double>(tasaAnual) / 100 / periodosAlAnnio;
    // 1 + i must stay positive for (1 + i)^-n to mean anything.
    if (i <= -1) Rechaza(MotivoRechazo::Tasa);
    return i;
}

std::int64_t CuotaConstante(std::int64_t principal, long double i, int n) {
    CompruebaPeriodos(n);
    if (!std::isfinite(i) || i <= -1 || i == 0) Rechaza(MotivoRechazo::Tasa);
    // For a negative i the divisor is negative too, so the instalment keeps the principal's sign.
    const long double divisor = 1 - std::pow(1 + i, static_cast<long double>(-n));
    // A rate so small that (1 + i)^-n rounds to 1 leaves nothing to divide by.
    if (divisor == 0 || !std::isfinite(divisor)) Rechaza(MotivoRechazo::Tasa);
    return RedondeaUnidades(static_cast<long double>(principal) * i / divisor);
}

std::vector<FilaPrestamo> TablaFrances(const CondicionesPrestamo& c, const DateTime& inicio) {
    std::vector<FilaPrestamo> filas = Cuadro(c);
    DateTime d = SoloFecha(inicio);
    filas[0].fecha = d;
    for (std::size_t k = 1; k < filas.size(); ++k) {
        d = util::SumaPeriodo(c.periodosAlAnnio, d);
        filas[k].fecha = d;
    }
    return filas;
}

void CambiaTipoInteres(std::vector<FilaPrestamo>& tabla, const DateTime& desde, double tasaAnual,
                       int periodosAlAnnio) {
    const DateTime dia = SoloFecha(desde);
    std::size_t k = 0;
    while (k < tabla.size() && SoloFecha(tabla[k].fecha) != dia)
        ++k;
    if (k == tabla.size()) Rechaza(MotivoRechazo::FechaErronea);
    if (k == 0 || tabla[k].cuotaNo == 0) Rechaza(MotivoRechazo::FechaInicio);
    const long double i = InteresPeriodico(tasaAnual, periodosAlAnnio);
    const FilaPrestamo& anterior = tabla[k - 1];
    // Counts the changed row itself: a table of 13 rows changed at k = 5 has 8 instalments left,
    // numbers 5 to 12.
    const int restantes = static_cast<int>(tabla.size() - k);
    const std::int64_t cuota = CuotaConstante(anterior.pendienteAmortizar, i, restantes);
    // Built aside so that a refusal half-way leaves the table as it was.
    std::vector<FilaPrestamo> nueva = tabla;
    Amortiza(nueva, k, nueva.size(), tabla.front().pendienteAmortizar, anterior.totalAmortizado,
             cuota, i, tasaAnual);
    tabla = std::move(nueva);
}

std::vector<FilaPrestamo> SimulacionFrances(const CondicionesPrestamo& c) {
    const std::vector<FilaPrestamo> cuadro = Cuadro(c);
    std::vector<FilaPrestamo> filas;
    // An upper bound: 24 monthly instalments reserve 28 places and use 27. The division cannot be
    // by zero, as Cuadro has already refused that periodicity.
    filas.reserve(cuadro.size() + cuadro.size() / c.periodosAlAnnio + 1);
    filas.push_back(cuadro.front());
    FilaPrestamo suma;
    for (std::size_t k = 1; k < cuadro.size(); ++k) {
        filas.push_back(cuadro[k]);
        suma.cuota += cuadro[k].cuota;
        suma.cuotaInteres += cuadro[k].cuotaInteres;
        // suma is never reset, so each subtotal includes the earlier years. With 30 monthly
        // instalments subtotals follow rows 12 and 24; with 24 only row 12 gets one, since the
        // total comes right after row 24 with the same sums.
        if (k % c.periodosAlAnnio == 0 && k + 1 != cuadro.size()) {
            suma.clase = ClaseFila::Subtotal;
            filas.push_back(suma);
        }
    }
    suma.clase = ClaseFila::Total;
    filas.push_back(suma);
    return filas;
}

} // namespace valmo::development
