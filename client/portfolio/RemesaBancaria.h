#pragma once
// The bank files of a remittance of client bills (CSB 19, CSB 58, the SEPA 19.14 flat file
// and pain.008.001.02) and the checks they share. Pure functions: the remittance's data
// and a clock in, the file's bytes or the list of faults out; no dataset, dialog or message.
// Every writer expects a remittance that CompruebaRemesa passed: it refuses nothing itself.

#include "shared/Value.h"

#include <QDateTime>
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace valmo::portfolio {

// The file kinds, numbered as the remittance dialog's list offers them.
enum class FicheroRemesa { Csb19 = 1, Csb58 = 2, Sepa1914 = 3, SepaXml = 4 };

// A national account (entity, office, check digits, number) and its BIC.
struct CuentaRemesa {
    std::string entidad, oficina, dc, numero;
    std::string bic;
};

// One bill as the writers read it; texts are program text (UTF-8).
struct EfectoRemesa {
    Value idCliente;         // client reference
    std::string nombre;      // client name
    CuentaRemesa cuenta;     // the client's account
    Value importe;           // in the fiscal year's currency
    DateTime vencimiento;    // due date
    std::string claseEfecto; // CLASE_EFECTO
    Value numero;            // receipt number or NUMERO_EFECTO
    bool facturado = false;
    std::string facturaNo; // FACTURANO, or ID_FACTURA when that is empty
    DateTime fechaFactura;
    std::string concepto; // the invoice's concept
    Value contrato;       // CONTRATO_CVNO of a bill without invoice
    std::string promocion;
};

struct Remesa {
    std::string cif;           // the company's tax number as typed
    std::string nombreEmpresa; // the company's name
    std::string cuentaBanco;   // the ledger account that names the bank (for the messages)
    CuentaRemesa banco;        // the company's bank
    std::string sufijo = "000";
    std::string plaza; // place code, CSB 58
    DateTime fechaSoporte, fechaCargo;
    bool enEuros = true; // the current fiscal year keeps euros
    int esquema = 0;     // 0 basic, 1 basic with short presentation, 2 B2B
    int tipoAdeudo = 3;  // 0 FNAL, 1 FRST, 2 OOFF, 3 RCUR
    // Who the bills' parties are in the messages ("Cliente"; the payables say their own).
    std::string tercero = "Cliente";
    std::vector<EfectoRemesa> efectos; // in due-date order
};

// The time at which a file is made: the writers read it once.
using Reloj = std::function<QDateTime()>;

inline constexpr const char* kTituloRemesa = "VALMO. Remesa de Efectos";
inline constexpr const char* kCabeceraFallosRemesa =
    "No se ha generado el fichero ni se ha contabilizado la remesa:";
inline constexpr const char* kRemesaSoloEuros = "Los ficheros SEPA y el cuaderno 58 solo admiten "
                                                "euros: el ejercicio actual está en pesetas.";

// "ES", check digits and the 20-digit national account; empty while a part is missing.
std::string IBANDeCuenta(const CuentaRemesa& cuenta);
// The SEPA creditor identifier: "ES", check digits, suffix and the tax number as T 9.
std::string IdentificadorAcreedor(const Remesa& remesa);
// An amount in the smallest unit of the year's currency (cents or pesetas).
std::int64_t Unidades(const Value& importe, bool enEuros);

// Every reason to refuse the remittance, one line each; empty when the file can be written.
std::vector<std::string> CompruebaRemesa(const Remesa& remesa, FicheroRemesa tipo);
// The refusal message: its first line and the faults.
std::string TextoFallosRemesa(const std::vector<std::string>& fallos);

// The bank files, as bytes: flat files in Windows-1252 with every line ended CRLF, the XML
// in UTF-8 with its declaration.
std::string FicheroCsb19(const Remesa& remesa);
std::string FicheroCsb58(const Remesa& remesa);
std::string FicheroSepa1914(const Remesa& remesa, const Reloj& reloj);
std::string FicheroSepaXml(const Remesa& remesa, const Reloj& reloj);
// The same XML streamed to a device (the file being staged): memory stays flat however
// many bills the remittance holds.
void EscribeSepaXml(const Remesa& remesa, const Reloj& reloj, QIODevice& destino);

} // namespace valmo::portfolio
