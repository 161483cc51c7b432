/*
 * Answers which format tag a field carries by searching constant tables, one per data module.
 * EtiquetaCampo finds the module's entry in kModulos, walks the rows it points to and returns the
 * tag of the row whose dataset and field names both match, or 0. The module is part of the key
 * because two modules can hold datasets of the same name with different rows. The tables are fixed
 * at compile time, so lookups share no changing state and need no set-up call.
 */
#include "client/core/EtiquetasCampos.h"

#include "client/data/Formatos.h"

#include <string_view>

namespace valmo {

namespace {
using data::kTagCuatroDecimales;
using data::kTagMoneda;
using data::kTagTresDecimales;

// One row of a table: the tag for one field of one dataset. Both names are compared whole and with
// case, so "Saldo" and "SALDO" are different fields: PGCCDS has the first and CtasAnualesCDS the
// second. A column that is renamed must be renamed here too; otherwise the search misses it
// without an error and the field gets 0.
struct Etiqueta {
    // A view, not a copy: this holds because the rows are filled from string literals, which live
    // as long as the program. Text built at run time would have to outlive the table.
    std::string_view dataSet;
    std::string_view campo;
    // One of the data::kTag constants. A field needs a row only when it has a tag; one left out
    // reads as 0.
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

// The invoice store: every amount an invoice carries rounds to the year's currency. A
// supplier invoice's VAT base is kept as computed (its second withholding is taken off
// it unrounded), so it carries no tag.
constexpr Etiqueta kFacturacion[] = {
    {"FraCliCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FraCliCDS", "CUOTA_IVA", kTagMoneda},
    {"FraCliCDS", "R_EQUIVALENCIA", kTagMoneda},
    {"FraCliCDS", "TOTAL_LINEAS", kTagMoneda},
    {"FraDeudorCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FraDeudorCDS", "CUOTA_IVA", kTagMoneda},
    {"FraDeudorCDS", "R_EQUIVALENCIA", kTagMoneda},
    {"FraDeudorCDS", "TOTAL_LINEAS", kTagMoneda},
    {"FraProCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FraProCDS", "CUOTA_IVA", kTagMoneda},
    {"FraProCDS", "TOTAL_LINEAS", kTagMoneda},
    {"FraProCDS", "BASE_IRPF", kTagMoneda},
    {"FraAcreCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FraAcreCDS", "CUOTA_IVA", kTagMoneda},
    {"FraAcreCDS", "TOTAL_LINEAS", kTagMoneda},
    {"FraAcreCDS", "BASE_IRPF", kTagMoneda},
    {"ConceptoFraCliCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"ConceptoFraDeudorCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"ConceptoFraProCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"ConceptoFraAcreCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"IVA_FraCliCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"IVA_FraDeuCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"IVA_FraAcrCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FPagoCliCDS", "IMPORTE", kTagMoneda},
    {"FPagoDeuCDS", "IMPORTE", kTagMoneda},
    {"FPagoProCDS", "IMPORTE", kTagMoneda},
    {"FPagoAcrCDS", "IMPORTE", kTagMoneda},
    {"ApCtbleFraCDS", "SALDO_DEBE", kTagMoneda},
    {"ApCtbleFraCDS", "SALDO_HABER", kTagMoneda},
};

// The bill store: bill amounts and the sides of its entry lines and VAT moves round to the
// year's currency.
constexpr Etiqueta kCartera[] = {
    {"CarteraCliCDS", "IMPORTE", kTagMoneda},
    {"CarteraDeuCDS", "IMPORTE", kTagMoneda},
    {"CarteraProCDS", "IMPORTE", kTagMoneda},
    {"CarteraAcrCDS", "IMPORTE", kTagMoneda},
    {"ApCtbleCarCDS", "SALDO_DEBE", kTagMoneda},
    {"ApCtbleCarCDS", "SALDO_HABER", kTagMoneda},
    {"IVARepDiferidoCDS", "SALDO_DEBE", kTagMoneda},
    {"IVARepDiferidoCDS", "SALDO_HABER", kTagMoneda},
    {"IVASopDiferidoCDS", "SALDO_DEBE", kTagMoneda},
    {"IVASopDiferidoCDS", "SALDO_HABER", kTagMoneda},
};

// The development store: amounts round to the year's currency; a unit's cost share and
// its mortgage share have four decimals, a cadastral rate three.
constexpr Etiqueta kPromocion[] = {
    {"PromocionCDS", "COSTE_SOLAR", kTagMoneda},
    {"PromocionCDS", "COSTE_EDIFICACION", kTagMoneda},
    {"PromocionCDS", "PVP_PROMOCION", kTagMoneda},
    {"PromocionCDS", "CREDITO_DISPUESTO", kTagMoneda},
    {"PromocionCDS", "CREDITO_DISPONIBLE", kTagMoneda},
    {"PromocionCDS", "CREDITO_DISPUESTO_LIM", kTagMoneda},
    {"PromocionCDS", "CAPITALASEGURADO", kTagMoneda},
    {"PortalCDS", "PRECIO_M2", kTagMoneda},
    {"FincaCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FincaCDS", "A_HIPOTECAR", kTagMoneda},
    {"FincaCDS", "CAPITAL_FORMALIZADO", kTagMoneda},
    {"FincaCDS", "INTERESES_REMUN", kTagMoneda},
    {"FincaCDS", "INTERESES_DEMORA", kTagMoneda},
    {"FincaCDS", "COSTAS_GASTOS", kTagMoneda},
    {"FincaCDS", "VALOR_TASACION", kTagMoneda},
    {"FincaCDS", "IMPORTE_SUBROGADO", kTagMoneda},
    {"FincaCDS", "SUP_TOTAL", kTagCuatroDecimales},
    {"FincaCDS", "Cuota", kTagCuatroDecimales},
    {"CatastroCDS", "VALOR_SUELO", kTagMoneda},
    {"CatastroCDS", "VALOR_CONSTRUCCION", kTagMoneda},
    {"CatastroCDS", "REDUCCION", kTagMoneda},
    {"CatastroCDS", "BONIFICACION", kTagMoneda},
    {"CatastroCDS", "TIPO", kTagTresDecimales},
    {"ContratoCVCDS", "TOTAL_BASE_IMPONIBLE", kTagMoneda},
    {"ContratoCVCDS", "TOTAL_IVA", kTagMoneda},
    {"ContratoCVCDS", "R_EQUIVALENCIA", kTagMoneda},
    {"ContratoCVCDS", "COMISION", kTagMoneda},
    {"ContratoCVCDS", "TOTAL_ENTREGADO", kTagMoneda},
    {"ContratoCVCDS", "IMPORTERESIDUAL", kTagMoneda},
    {"ContratoCVCDS", "IMPORTE_SUBROGADO", kTagMoneda},
    {"ContratoCVCDS", "IMPORTE_LIQUIDACION", kTagMoneda},
    {"ContratoCVCDS", "FIANZA", kTagMoneda},
    {"PromoPolizaCDS", "CTO_DISPUESTO", kTagMoneda},
    {"PromoPolizaCDS", "CTO_DISPONIBLE", kTagMoneda},
    {"PromoPrestamoCDS", "CUOTA", kTagMoneda},
    {"PromoPrestamoCDS", "CUOTA_INTERES", kTagMoneda},
    {"PromoPrestamoCDS", "CUOTA_AMORTIZACION", kTagMoneda},
    {"PromoPrestamoCDS", "TOTAL_AMORTIZADO", kTagMoneda},
    {"PromoPrestamoCDS", "PENDIENTE_AMORTIZAR", kTagMoneda},
    {"PromoPrestamoCDS", "PRINCIPAL", kTagMoneda},
    {"ViabilidadCDS", "V_SUELO", kTagMoneda},
    {"ViabilidadCDS", "COSTE_SR", kTagMoneda},
    {"ViabilidadCDS", "COSTE_BR", kTagMoneda},
    {"ViabilidadCDS", "URBANIZACION", kTagMoneda},
    {"ViabilidadCDS", "ACOMETIDAS", kTagMoneda},
    {"ViabilidadCDS", "VIVIENDAS", kTagMoneda},
    {"ViabilidadCDS", "LOCALES", kTagMoneda},
    {"ViabilidadCDS", "GARAJE", kTagMoneda},
    {"ViabilidadCDS", "R_AJENOS", kTagMoneda},
    {"ViabilidadCDS", "R_PROPIOS", kTagMoneda},
};

// The rental store: the rent and sale amounts of units, cadastral values and rate.
constexpr Etiqueta kInmobiliaria[] = {
    {"FincaCDS", "BASE_IMPONIBLE", kTagMoneda},
    {"FincaCDS", "BASEIMPONIBLE_VENTA", kTagMoneda},
    {"CatastroCDS", "VALOR_SUELO", kTagMoneda},
    {"CatastroCDS", "VALOR_CONSTRUCCION", kTagMoneda},
    {"CatastroCDS", "REDUCCION", kTagMoneda},
    {"CatastroCDS", "BONIFICACION", kTagMoneda},
    {"CatastroCDS", "TIPO", kTagTresDecimales},
    {"ContratoCDS", "TOTAL_BASE_IMPONIBLE", kTagMoneda},
    {"ContratoCDS", "TOTAL_IVA", kTagMoneda},
    {"ContratoCDS", "R_EQUIVALENCIA", kTagMoneda},
    {"ContratoCDS", "GASTOS_COMUNES", kTagMoneda},
    {"ContratoCDS", "FIANZA", kTagMoneda},
    {"ContratoCDS", "IMPORTE_SUBROGADO", kTagMoneda},
    {"ContratoCDS", "INCREMENTO_IPC", kTagMoneda},
};

// The budget store: the actual amount and the calculated amounts round to the currency;
// the deviation percentage shows two decimals.
constexpr Etiqueta kPresupuestos[] = {
    {"EpigrafeCDS", "CUMPLIDO", kTagMoneda},
    {"EpigrafeCDS", "Ca_TotalPrevisto", kTagMoneda},
    {"EpigrafeCDS", "Ca_desviacion", kTagMoneda},
    {"EpigrafeCDS", "Ca_porcdesv", kTagCuatroDecimales},
};

// The module data modules add their tables here as their datasets land.
struct Modulo {
    // The name a caller passes to EtiquetaCampo. The names in kModulos are distinct, so at most
    // one table is searched per call.
    std::string_view nombre;
    // The first row and, in ultima, one past the last, as std::begin and std::end give them;
    // ultima itself must not be read. The pair lets tables of different lengths share one type,
    // and a row added to a table is picked up without changing a count.
    const Etiqueta* primera;
    const Etiqueta* ultima;
};
// Each table above needs its entry here: without one its rows still compile but are not searched,
// and EtiquetaCampo answers 0 for that module's fields. The order of the entries does not affect
// the answer.
constexpr Modulo kModulos[] = {
    {"FichaModuloDatos", std::begin(kModuloDatos), std::end(kModuloDatos)},
    {"FichaFacturacionMD", std::begin(kFacturacion), std::end(kFacturacion)},
    {"FichaCarteraMD", std::begin(kCartera), std::end(kCartera)},
    {"FichaPromocionMD", std::begin(kPromocion), std::end(kPromocion)},
    {"FichaInmobiliariaMD", std::begin(kInmobiliaria), std::end(kInmobiliaria)},
    {"FichaPresupuestoMD", std::begin(kPresupuestos), std::end(kPresupuestos)},
};
} // namespace

// For example, FichaPromocionMD, FincaCDS and SUP_TOTAL skip three modules, reach kPromocion and
// stop at its 17th row with kTagCuatroDecimales. The same dataset and field under
// FichaInmobiliariaMD give 0, as that table lists only BASE_IMPONIBLE and BASEIMPONIBLE_VENTA for
// FincaCDS.
int EtiquetaCampo(const std::string& modulo, const std::string& dataSet, const std::string& campo) {
    for (const Modulo& m : kModulos) {
        if (m.nombre != modulo) continue;
        // Both names must match, since a field such as BASE_IMPONIBLE repeats across the datasets
        // of one table. The first match wins, so a second row for the same pair would not be
        // reached.
        for (const Etiqueta* e = m.primera; e != m.ultima; ++e)
            if (e->dataSet == dataSet && e->campo == campo) return e->tag;
    }
    // Reached both for a module name that is not in kModulos and for a field without a row; the
    // caller cannot tell a misspelt name from a field that has no tag.
    return 0;
}

} // namespace valmo
