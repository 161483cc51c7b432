#pragma once
// The model 340 file: one declarant record and one record per issued ("E") or received
// ("R") invoice row, each of 500 characters, in Windows-1252 and ending "\r\n". Pure
// functions over the rows as the window holds them (edits and renumbering included).

#include "client/statements/CamposModelo.h"
#include "shared/Value.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace valmo::statements {

inline constexpr int kLargoRegistro340 = 500;

// The items of the period list, in order: four quarters, then twelve months.
extern const std::array<const char*, 16> kPeriodos340;

// The index of a period text in the list, -1 when it is not one of them.
int IndicePeriodo340(const std::string& texto);
// The period's month as the record writes it: "03", "06", "09", "12" or "01".."12".
std::string MesPeriodo340(int indice);
// The first and last day of the period in the year.
void FechasPeriodo340(int indice, int ano, DateTime& desde, DateTime& hasta);

// The declarant and the parameters of the return.
struct Declarante340 {
    Value ejercicio;
    Value nif;    // the company's CIF
    Value nombre; // the company's name
    Value telefono;
    Value contacto;
    bool telematica = true;
    Value secuencia; // the presentation number
    bool complementaria = false;
    bool sustitutiva = false;
    Value declaracionAnterior;
    int periodo = 0; // index in kPeriodos340
    bool enEuros = true;
};

// A row of M340CDS.
struct Fila340 {
    Value tipoLibro, operacion;
    Value cif, nombre, pais;
    Value fecha, fechaSfra;
    Value iva, base, cuota, total; // total: Ca_TotalFactura
    Value canal;
    Value idFactura, registroIva;
    Value req, cuotaReq;
    Value idFacturaRectif;
};

// The records written and their signed sums in cents (or pesetas).
struct Totales340 {
    long long registros = 0, base = 0, cuota = 0, total = 0;
};

// A return that cannot be written: the reason is the user's message.
class EDeclaracion340 : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The messages for a missing contact, as the contact dialog gives them.
inline constexpr const char* kFaltaTelefono340 = "Debe especificar un Teléfono de Contacto";
inline constexpr const char* kFaltaContacto340 = "Debe especificar una persona de Contacto";

// A rate in percent as three whole and two decimal digits (5.2 gives "00520").
std::string TipoModelo340(const Value& tipo, AvisosCampos& avisos);

// The record of one row (empty for a book other than "E" or "R"); a written record adds
// to the totals.
std::string RegistroDeclarado340(const Declarante340& d, const Fila340& f, Totales340& t,
                                 AvisosCampos& avisos);
std::string RegistroDeclarante340(const Declarante340& d, const Totales340& t,
                                  AvisosCampos& avisos);

// Every record as program text, the declarant first. Throws EDeclaracion340 for a missing
// phone or contact or a period outside the list.
std::vector<std::string> Registros340(const Declarante340& d, const std::vector<Fila340>& filas,
                                      Totales340& t, AvisosCampos& avisos);

// The whole file's bytes.
std::string Fichero340(const Declarante340& d, const std::vector<Fila340>& filas, Totales340& t,
                       AvisosCampos& avisos);

// The file name proposed: the company's CIF as stored, "_", the year and ".340".
std::string NombreFichero340(const std::string& cif, int ejercicio);

// The received rows renumbered from n in order; issued rows keep theirs.
void NumeraRegistrosIVA(std::vector<Fila340>& filas, long long n);

} // namespace valmo::statements
