#pragma once
// The model 347 file: one declarant record, one record per declared party and one per
// rented business premises, each of 500 characters, in Windows-1252 and ending "\r\n".
// Pure functions over the rows as the window holds them (edits included).

#include "client/statements/CamposModelo.h"
#include "shared/Value.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace valmo::statements {

inline constexpr int kLargoRegistro347 = 500;

// The declarant and the contact of the return.
struct Declarante347 {
    Value ejercicio;
    Value nif;      // the company's CIF
    Value nombre;   // the company's name
    Value telefono; // as typed; its digits are written
    Value contacto;
    int secuencia = 1; // the return's sequence number within the year
    bool enEuros = true;
};

// A row of M347CDS.
struct Declarado347 {
    Value clave; // "A" or "B"
    Value nif;
    Value nombre;
    Value codPostal; // the province's two digits
    Value codPais;   // LuCodPais
    Value isp, recc, comunitario, local;
    Value total;
    Value metalico; // CaMetalico
    Value totalT;
    std::array<Value, 4> importe;  // IMPORTE_1T..4T
    std::array<Value, 4> importeT; // IMPORTE_T_1T..4T
    Value importeRecc;
};

// A row of M347InmueblesCDS with its unit's cadastral reference.
struct Inmueble347 {
    Value nif;    // LuCIFCliente
    Value nombre; // LuNombreCliente
    Value refCatastral;
    Value direccion;
    Value localidad;
    Value codPostal;
    Value importe;
};

// Counts and signed sums (in cents or pesetas, as the records write them).
struct Totales347 {
    long long declarados = 0, sumaDeclarados = 0;
    long long inmuebles = 0, sumaInmuebles = 0;
};

// A record that is not 500 characters of the code page (a fault of the writers).
class ERegistro347 : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The records as program text; each adds to the totals and its messages to avisos.
std::string RegistroDeclarado347(const Declarante347& d, const Declarado347& r, Totales347& t,
                                 AvisosCampos& avisos);
std::string RegistroInmueble347(const Declarante347& d, const Inmueble347& r, Totales347& t,
                                AvisosCampos& avisos);
std::string RegistroDeclarante347(const Declarante347& d, const Totales347& t,
                                  AvisosCampos& avisos);

std::vector<std::string> RegistrosDeclarados347(const Declarante347& d,
                                                const std::vector<Declarado347>& filas,
                                                Totales347& t, AvisosCampos& avisos);
std::vector<std::string> RegistrosInmuebles347(const Declarante347& d,
                                               const std::vector<Inmueble347>& filas, Totales347& t,
                                               AvisosCampos& avisos);

// Every record as program text: the declarant first, then the parties, then the premises.
// Throws ERegistro347 when a record is not 500 characters of the code page.
std::vector<std::string> Registros347(const Declarante347& d,
                                      const std::vector<Declarado347>& declarados,
                                      const std::vector<Inmueble347>& inmuebles,
                                      AvisosCampos& avisos);

// The whole file's bytes: the declarant record first, then the parties, then the premises.
// Throws ERegistro347 when a record is not 500 characters of the code page.
std::string Fichero347(const Declarante347& d, const std::vector<Declarado347>& declarados,
                       const std::vector<Inmueble347>& inmuebles, AvisosCampos& avisos);

// The file name proposed: "OP" and the year.
std::string NombreFichero347(int ejercicio);

// Writes the bytes whole (a temporary file renamed into place); false when it could not.
bool GrabaFichero347(const std::string& ruta, const std::string& bytes);

} // namespace valmo::statements
