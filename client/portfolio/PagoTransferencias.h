#pragma once
// The payment of supplier bills by SEPA credit transfer: the pain.001.001.03 message, its
// payment report and the checks run before anything is booked. Pure functions: the
// payment's data and a clock in, bytes or faults out; no dataset, dialog or message box.
// The writers expect a payment that CompruebaTransferencias passed.

#include "client/portfolio/RemesaBancaria.h"

#include <QDate>
#include <QIODevice>

#include <string>
#include <vector>

namespace valmo::portfolio {

// One paid bill as the transfer and the report read it; texts are program text (UTF-8).
struct Transferencia {
    Value idProveedor;    // ID_PROVEEDOR
    std::string cif;      // the supplier's CIF as typed
    std::string nombre;   // the supplier's NOMBRE
    CuentaRemesa cuenta;  // the supplier's account parts and BIC
    Value importe;        // the bill's IMPORTE
    DateTime fechaPagada; // the bill's FECHA_VENCIMIENTO after the payment
};

struct PagoTransferencias {
    std::string cif;                           // the company's tax number as typed
    std::string nombreEmpresa;                 // the company's name
    std::string cuentaBanco;                   // the ledger account that names the paying bank
    CuentaRemesa banco;                        // the paying bank
    DateTime fechaPago;                        // the dialog's payment date
    DateTime fechaSoporte;                     // the dialog's support date
    bool enEuros = true;                       // the current fiscal year keeps euros
    bool nominas = false;                      // "Tratar Transferencias como Nóminas"
    std::vector<Transferencia> transferencias; // in the order the bills are paid
};

inline constexpr const char* kTituloPago = "VALMO. Pago de Efectos";
inline constexpr const char* kCabeceraFallosPago =
    "No se ha generado el fichero ni se han contabilizado los pagos:";
inline constexpr const char* kPagoSinTransferencias =
    "Ninguno de los efectos marcados se paga por transferencia: no hay fichero que generar.";
inline constexpr const char* kTituloGuardarTransferencias =
    "Modelo Remesa Bancaria (SEPA XML)(pain.001.001.03)";

// X 35 of "PRO:" + supplier + "-NO:" + the payment number (1 for the first transfer).
std::string ReferenciaTransferencia(const Transferencia& t, int numeroPago);

// Every reason to refuse the payment, one line each (the remittance's checks with
// "Proveedor" as the party, and what a transfer adds); empty when the files can be written.
std::vector<std::string> CompruebaTransferencias(const PagoTransferencias& pago);
// The refusal message: its first line and the faults.
std::string TextoFallosPago(const std::vector<std::string>& fallos);

// pain.001.001.03 in UTF-8 with its declaration, streamed to a device (memory stays flat
// however many bills are paid), or as bytes.
void EscribeTransferenciasXml(const PagoTransferencias& pago, const Reloj& reloj,
                              QIODevice& destino);
std::string FicheroTransferenciasXml(const PagoTransferencias& pago, const Reloj& reloj);

// The payment report: Windows-1252, every line, the last included, ended CRLF.
std::string InformePagos(const PagoTransferencias& pago);

// The default names offered by the save dialogs: "YYYY_MM_DD_SEPA_34.14.xml" and ".txt".
std::string NombreFicheroTransferencias(const QDate& hoy, bool informe);

} // namespace valmo::portfolio
