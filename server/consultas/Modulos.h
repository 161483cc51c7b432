#pragma once
// The named statements of the portfolio, invoicing, budgets and development modules
// and of the main module; and the members that install them.

#include "server/consultas/ConsultaNombrada.h"

#include <optional>

namespace valmo::consultas {

// The ledger lines of one year and channels whose amount lies between two figures.
Sentencia ApuntesPorImporte(std::int32_t empresa, std::int32_t ejercicio,
                            const std::vector<std::int32_t>& canales, double desde, double hasta);
// The client bills of one sale contract.
Sentencia EfectosContrato(std::int32_t empresa, std::int32_t cliente, std::int32_t promocion,
                          std::int32_t contrato);
// The bills of a table still to be collected or paid, due between two dates, of a range
// of channels (the portfolio windows' default contents).
Sentencia CarteraPendiente(std::int32_t empresa, const std::string& tabla, DateTime desde,
                           DateTime hasta, std::int32_t canalDesde, std::int32_t canalHasta);
// One supplier invoice's figures.
Sentencia FacturaProveedor(std::int32_t empresa, std::int32_t ejercicio, std::int32_t canal,
                           std::int32_t factura);
// The co-buyers of a development (of one contract when `contrato` is given).
Sentencia PlanosFinca(std::int32_t empresa, std::int32_t promocion, std::int32_t finca);
Sentencia ContratoOtros(std::int32_t empresa, std::int32_t promocion,
                        std::optional<std::int32_t> contrato);
// The company's chart in the form of a year (2008 and later, or before).
Sentencia PGC(std::int32_t empresa, std::int32_t ejercicio);
Sentencia CuentasAnuales(std::int32_t empresa, std::int32_t ejercicio);
// Supplier balances of a year over channels: of the companies given (an administration
// session), or of the session's company alone; of one supplier when `cif` is given.
Sentencia SaldosProveedores(const Contexto& ctx, std::int32_t ejercicio,
                            const std::vector<std::int32_t>& canales,
                            const std::vector<std::int32_t>& empresas,
                            const std::optional<std::string>& cif);

// A VAT book of a period: input (received invoices) or output (issued ones), of the
// channels and centres given; of one kind of party when `origen` is given ('P' or 'A'
// input, 'C' or 'D' output; Rechazo for any other).
struct LibroIVA {
    bool soportado = true;
    std::int32_t empresa = 0, ejercicio = 0;
    DateTime fechaInicial, fechaFinal;
    std::vector<std::int32_t> canales, centros;
    std::optional<std::string> origen;
};
Sentencia ConsultaLibroIVA(const LibroIVA& p);
// Model 347 of a year over channels: the rented premises, and the operations with each
// party whose yearly amount reaches `umbral` either way.
Sentencia Modelo347Inmuebles(std::int32_t empresa, std::int32_t ejercicio,
                             const std::vector<std::int32_t>& canales);
Sentencia Modelo347(std::int32_t empresa, std::int32_t ejercicio,
                    const std::vector<std::int32_t>& canales, double umbral);

std::vector<MiembroConsultas> MiembrosCartera();
std::vector<MiembroConsultas> MiembrosFacturacion();
std::vector<MiembroConsultas> MiembrosPresupuestos();
std::vector<MiembroConsultas> MiembrosPromociones();
std::vector<MiembroConsultas> MiembrosPrincipal();

} // namespace valmo::consultas
