#include "client/core/EtiquetasCampos.h"

#include "client/data/Formatos.h"

#include <string_view>

namespace valmo {

namespace {
using data::kTagCuatroDecimales;
using data::kTagMoneda;
using data::kTagTresDecimales;

struct Etiqueta {
    std::string_view dataSet;
    std::string_view campo;
    int tag;
};

// The central data module.
constexpr Etiqueta kModuloDatos[] = {
    {"MonedaCDS", "CAMBIO", kTagTresDecimales},
    // The history keeps the same exchange rate that is copied into the currency row.
    {"Hist_MonedaCDS", "CAMBIO", kTagTresDecimales},
    {"SolarCDS", "TAU", kTagCuatroDecimales},
    {"SolarCDS", "COSTE_HISTORICO", kTagMoneda},
    {"SolarCDS", "COSTE_MERCADO", kTagMoneda},
    {"PGCCDS", "SALDOD_INICIAL", kTagMoneda},
    {"PGCCDS", "SALDOH_INICIAL", kTagMoneda},
    {"PGCCDS", "SALDOD_PARCIAL", kTagMoneda},
    {"PGCCDS", "SALDOH_PARCIAL", kTagMoneda},
    {"PGCCDS", "SALDOD_PERIODO", kTagMoneda},
    {"PGCCDS", "SALDOH_PERIODO", kTagMoneda},
    {"PGCCDS", "SALDOD_ACUMULADO", kTagMoneda},
    {"PGCCDS", "SALDOH_ACUMULADO", kTagMoneda},
    {"PGCCDS", "Saldo", kTagMoneda},
    {"PGCCDS", "SaldoPositivo", kTagMoneda},
    {"CtasAnualesCDS", "SALDO", kTagMoneda},
    {"CtasAnualesCDS", "SALDON_1", kTagMoneda},
    {"PrestamoCDS", "CUOTA", kTagMoneda},
    {"PrestamoCDS", "CUOTA_INTERES", kTagMoneda},
    {"PrestamoCDS", "CUOTA_AMORTIZACION", kTagMoneda},
    {"PrestamoCDS", "TOTAL_AMORTIZADO", kTagMoneda},
    {"PrestamoCDS", "PENDIENTE_AMORTIZAR", kTagMoneda},
};

// The module data modules add their tables here as their datasets land.
struct Modulo {
    std::string_view nombre;
    const Etiqueta* primera;
    const Etiqueta* ultima;
};
constexpr Modulo kModulos[] = {
    {"FichaModuloDatos", std::begin(kModuloDatos), std::end(kModuloDatos)},
};
} // namespace

int EtiquetaCampo(const std::string& modulo, const std::string& dataSet, const std::string& campo) {
    for (const Modulo& m : kModulos) {
        if (m.nombre != modulo) continue;
        for (const Etiqueta* e = m.primera; e != m.ultima; ++e)
            if (e->dataSet == dataSet && e->campo == campo) return e->tag;
    }
    return 0;
}

} // namespace valmo
