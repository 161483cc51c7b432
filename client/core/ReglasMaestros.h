#pragma once
// What the master rules of the central data module use besides the module itself.

#include <QDate>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

namespace valmo {

// Runs `prepara` on the field `campo` each time `ds` opens (fields made from the packet
// exist from then on), after what its AfterOpen already did.
void PreparaCampoAlAbrir(data::ClientDataSet& ds, const char* campo,
                         std::function<void(data::Field&)> prepara);

// The calendar's selected date (the date of a new visit). Set by the calendar's
// subsystem; without it, today.
inline std::function<QDate()> FechaCalendario;
QDate FechaSeleccionadaCalendario();

// The figures of a plot study.
struct DatosEstudio {
    double imprevistos = 0, sumaConceptos = 0, financiacion = 0, comisiones = 0, ventaTotal = 0,
           costeSolar = 0;
};
struct Estudio {
    double CaCuotaImprevistos = 0, CaCosteObra = 0, CaCuotaFinanciacion = 0, CaCuotaComisiones = 0,
           CaCosteTotal = 0, CaBeneficioEstimado = 0;
    std::optional<double> CaRentabilidad; // empty when the total cost is 0
};
Estudio CalculaEstudio(const DatosEstudio& e, bool imprevistos, bool financiacion, bool comisiones);

} // namespace valmo
