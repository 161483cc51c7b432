#pragma once
// The tax returns' named statements: model 340 over the VAT books' procedures and the
// withholdings listing over M190.

#include "server/consultas/ConsultaNombrada.h"

namespace valmo::consultas {

struct Periodo {
    std::int32_t empresa = 0, ejercicio = 0;
    DateTime fechaInicial, fechaFinal;
    std::vector<std::int32_t> canales;
};

// Received invoices with a register number (those without VAT only from a base of 0.02)
// and issued invoices other than the received reverse-charge ones, every VAT row kept.
Sentencia Modelo340(const Periodo& p);
// The withholdings of the period, by rate (or by party when porSujeto).
Sentencia Modelo190(const Periodo& p, bool porSujeto);

// EjecutarM340 and Ejecutar190 of the accounting module.
std::vector<MiembroConsultas> MiembrosImpuestos();

} // namespace valmo::consultas
