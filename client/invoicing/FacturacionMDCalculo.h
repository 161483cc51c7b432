#pragma once
// The invoice engine's arithmetic, apart from the datasets that carry it: an invoice's
// totals, its recalculation (VAT rows, header amounts, withholding adjustments), its
// instalments and its journal entry, and the VAT books' per-invoice totals. The invoice
// store moves its datasets' rows into these records and back.

#include "shared/Value.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace valmo::facturacion {

enum class Clase { Cliente, Deudor, Proveedor, Acreedor };
inline bool Emitida(Clase c) {
    return c == Clase::Cliente || c == Clase::Deudor;
}

// A VAT rate of the IVA table.
struct TipoIVA {
    double iva = 0;
    double req = 0;
};

// A payment form of TIPO_PAGO.
struct FormaPago {
    std::string descripcion;
    int numPagos = 1;
    int intervalo = 0;
    int periodicidad = 0;
    std::string cuenta;
    bool pagoDirecto = false;
    std::string cuentaBanco;
};

struct Linea {
    int apunte = 0;
    std::string concepto;
    double base = 0;
    std::optional<int> idIva;
    std::string cuenta;
    int centro = 0;
    bool sinCentro = false; // ID_CENTRO null
};

struct FilaIVA {
    int idIva = 0;
    double base = 0;
    double idReq = 0; // the rate's surcharge percentage (issued invoices)
    double cuotaIva = 0;
    double cuotaRe = 0;
};

struct Plazo {
    int apunte = 0;
    DateTime fecha;
    int idTipoPago = 0;
    std::string concepto;
    double importe = 0;
    DateTime vencimiento;
    std::string cuenta;
    int centro = 0;
};

struct Apunte {
    int apunte = 0;
    std::string cuenta;
    std::string documento;
    double debe = 0;
    double haber = 0;
    std::string concepto;
    int centro = 0;
};

// The header with the lookups the engine reads.
struct Cabecera {
    Clase clase = Clase::Cliente;
    int canal = 0;
    int factura = 0;
    int asiento = 0;
    DateTime fecha;
    DateTime fechaSFra;
    std::string numSFra;
    std::optional<std::string> facturaNo;
    double base = 0;
    double cuotaIva = 0;
    double recargo = 0; // R_EQUIVALENCIA
    double totalLineas = 0;
    double baseIrpf = 0;
    double cuotaIrpf = 0;  // CuotaIRPF, percent
    double cuotaIrpf2 = 0; // CuotaIRPF2, percent
    int idTipoPago = 2;
    int centro = 0;
    bool sinAsiento = false;    // ASIENTONO or ID_CANAL null
    bool sinCentro = false;     // ID_CENTRO null
    bool activo = true;         // ACTIVO not 'N'
    bool sujetoIva = true;      // IVAS_N
    bool sujetoRecargo = false; // REQS_N
    bool anticipado = false;    // ANTICIPADO
    bool ivaDiferido = false;   // IVA_DIFERIDO or IVA_DIFERIDO_ENTERO (client, supplier)
    bool criterioCaja = false;  // CRITERIO_CAJA (received)
    bool isp = false;           // ISP
    bool itp = false;           // IVA_ITP 'P'
    std::string nombre;         // the party's name
    std::optional<std::string> ctaSujeto, ctaAnticipo, ctaAnticipoZ, ctaEfecto;
    std::optional<std::string> ctaIrpf, ctaIrpf2, ctaRetencion;
};

struct Factura {
    Cabecera h;
    std::vector<Linea> lineas;
    std::vector<FilaIVA> ivas;
    std::vector<Plazo> plazos;
    std::vector<Apunte> apuntes;
    bool plazosNuevos = false; // the instalments were regenerated
};

// Money rounded to the year's currency (halves away from zero).
double Redondea(double v);

// Calculated fields of the header.
struct Totales {
    double irpf1 = 0, irpf2 = 0, irpf = 0; // received: Total_IRPF1, 2 and their sum
    double totalIrpf = 0;                  // issued: TotalIRPF
    double total = 0;                      // TotalFactura
    double pendiente = 0;                  // SaldoPendiente
};
Totales CalculaTotales(const Cabecera& h);

// The rest of the world the engine reads: VAT rates, payment forms, the company's
// counterpart setting.
struct Entorno {
    std::map<int, TipoIVA> ivas;
    std::map<int, FormaPago> formas;
    std::optional<int>
        contrapartidaIva; // EMPRESA.CTA_CONTRAPARTIDA_IVA; null or 1: advance account
    // VAT the bill being invoiced deferred (set by invoice generation); empty: taken from
    // the invoice's own entry.
    std::optional<double> ivaDiferidoEsperado;
};

// A refusal of the engine: the text shown to the user. The invoice's rows are as they
// were before the operation.
struct Rechazo {
    std::string mensaje;
    std::string titulo;
};

// Recalculates an invoice whole: VAT rows, header base and quotas, instalments and entry
// lines. On a refusal the invoice is left as it was and the messages to show are
// returned, in order (one with an empty text: a silent refusal).
// ivaReservado receives the VAT of a received reverse-charge invoice.
std::vector<Rechazo> RecalculaFactura(Factura& f, const Entorno& e, double* ivaReservado = nullptr);

// VAT rows from the lines (one per rate, in the order the lines bring them).
void GeneraFilasIVA(Factura& f, const Entorno& e);
// The second withholding comes off the taxed VAT rows' bases once: BASE_IRPF x rate / 100
// spread in proportion to their bases, the rounding remainder on the last.
void DescuentaBaseIRPF2(Factura& f, const Entorno& e);
// Header CUOTA_IVA (and R_EQUIVALENCIA) from the VAT rows; returns the reverse-charge VAT.
double CalculaCuotas(Factura& f, const Entorno& e);
// The VAT and surcharge an issued invoice charges on a base at these percentages, rounded:
// none to a party not liable to VAT (IVAS_N) or to the surcharge (REQS_N), none on a
// reverse-charge invoice. The VAT rows, the lines and the header's sums use it alike.
struct CuotasEmitida {
    double iva = 0;
    double recargo = 0;
};
CuotasEmitida CalculaCuotasEmitida(const Cabecera& h, double base, double tipoIva, double tipoReq);

// Regenerates the instalments from the payment form (EstablecePagos); a refusal leaves
// them as they were.
std::optional<Rechazo> EstablecePagos(Factura& f, const Entorno& e);
// TOTAL_LINEAS from the instalments whose form exists (those that do not are removed).
void RecalculoFormaPago(Factura& f, const Entorno& e);
// Account and concept of an instalment from its form (the payment-form change rule).
std::optional<Rechazo> AsignaFormaPlazo(const Cabecera& h, Plazo& p, const Entorno& e,
                                        bool cambiaVencimiento);

// The entry lines (GeneraApuntesCLIDEU / GeneraApuntesACREPRO). A line that would lack
// its account, entry number, channel or centre, or an unknown payment form, refuses the
// whole entry, naming what is missing: an invoice's entry is never left unbalanced.
std::optional<Rechazo> GeneraApuntes(Factura& f, const Entorno& e, double ivaReservado);

// A shorter account code grows to ten characters by "0" inserted at the fourth position
// ("4301" gives "4300000001", "7" gives "7000000000").
std::string ExpandeCuenta(std::string cuenta);

// "00042" for 42; longer numbers as they are.
std::string FormateaRegistroIVA(long numero);

// One row of a VAT book as the procedures return it, with the totals TotalizaLibroIVA writes.
struct FilaLibro {
    std::string registro, nombre;
    int canal = 0, factura = 0;
    double base = 0, cuota = 0, retencion = 0;
    double irpf2 = 0; // input book: Lu_IRPF2
    double baseIrpf = 0;
    double recargo = 0; // output book: R_EQUIVALENCIA
    double irpf = 0;    // output book: Lu_IRPF
    bool isp = false;
    std::string origen;
    double baseTotal = 0, ivaTotal = 0, retencionTotal = 0;
};
// Walks the book from its last row up: the first row of each invoice ends with the
// invoice's totals (soportado: input book).
void TotalizaLibroIVA(std::vector<FilaLibro>& libro, bool soportado);
// Ca_TotalFactura of a book row after TotalizaLibroIVA.
double TotalFacturaLibro(const FilaLibro& f, bool soportado);

} // namespace valmo::facturacion
