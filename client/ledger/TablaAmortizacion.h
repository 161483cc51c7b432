#pragma once
// The depreciation schedule of one fixed-asset element, computed without a window or a
// dataset: the element's values in, the schedule's rows out.

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace valmo {

enum MetodoAmortizacion {
    kMetodoLineal = 0,
    kMetodoCoeficiente = 1,
    kDigitosCrecientes = 2,
    kDigitosDecrecientes = 3
};

struct ElementoAmortizacion {
    double ValorAdquisicion = 0;
    double ValorResidual = 0;
    std::optional<std::int64_t> VidaUtil; // empty when the field is
    double Coeficiente = 50;
    QDate FechaAdquisicion;
    int Metodo = kMetodoLineal;
    int Periodicidad = 1; // 0 months, 1 years (linear method only)
    int Decimales = 2;    // 0 in a pesetas year
};

struct CuotaAmortizacion {
    QDate Cuota;
    int Ejercicio = 0;
    double CuotaDotacion = 0;
    double Acumulada = 0;
    std::optional<double> ValorNeto; // not written when the pending value went below 0
};

struct TablaAmortizacion {
    // False when the element gives no schedule at all (nothing to depreciate): the old
    // schedule stays and nothing is said.
    bool Procede = false;
    // A refusal to show; the old schedule stays.
    QString Error;
    std::vector<CuotaAmortizacion> Filas;
};

// Longest schedule accepted: 100 years or 1,200 months (and a coefficient of at least 1).
inline constexpr int kMaxAniosAmortizacion = 100;
inline constexpr int kMaxMesesAmortizacion = 1200;

// The schedule of one element. Quotas, accumulated and net values are rounded to the
// year's decimals; the running total stays unrounded; the stored quotas of the
// schedule add up exactly to the acquisition value minus the residual value.
TablaAmortizacion CalculaTablaAmortizacion(const ElementoAmortizacion& e);

// The concept of a depreciation entry: "Cuota de Amortización (<account>-<element>) "
// and the description in double quotes, cut to 40 characters with "...".
QString ConceptoCuotaAmortizacion(const QString& cuenta, int elemento, const QString& descripcion);

// Derived accounts of a new element on asset account `cuenta`: the expense account and
// the accumulated-depreciation account.
QString CuentaDotacionDe(const QString& cuenta);
QString CuentaAmortizacionDe(const QString& cuenta);

} // namespace valmo
