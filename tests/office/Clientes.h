/*
 * Sets up the client and company datasets from which the contract texts take their names,
 * addresses and bank details. The client function creates columns only, so each test adds the
 * client it needs; the company function also writes one fixed row. Call each once on a new
 * dataset, before it is used for printing.
 */
#pragma once
// The client, company and year rows the contract texts read.

#include "Datos.h"

namespace valmo::pruebas {

// Fields a test leaves out of its row stay unset, which is how missing details are tried. Only the
// two ages are integers; the account pieces are text so that leading zeros, as in 0001, survive.
inline void DefineCliente(ClientDataSet& c) {
    Define(c, {{"PERSONA_EMPRESA", FieldType::String},
               {"SEXO", FieldType::String},
               {"NOMBRE", FieldType::String},
               {"CIF_NIF", FieldType::String},
               {"DIRECCION", FieldType::String},
               {"LOCALIDAD", FieldType::String},
               {"PROVINCIA", FieldType::String},
               {"COD_POSTAL", FieldType::String},
               {"ESTADO_CIVIL", FieldType::String},
               {"REGIMEN_GANANCIAL", FieldType::String},
               {"CaEdad", FieldType::Integer},
               {"CaEdadConyuge", FieldType::Integer},
               {"NOMBRE_CONYUGE", FieldType::String},
               {"SEXO_OTROTITULAR", FieldType::String},
               {"NIF_OTROTITULAR", FieldType::String},
               {"DOMICILIO_OTROTITULAR", FieldType::String},
               {"ECIVIL_OTROTITULAR", FieldType::String},
               {"NOMBRE_BANCO", FieldType::String},
               {"DIRECCION_BANCO", FieldType::String},
               {"LOCALIDAD_BANCO", FieldType::String},
               {"PROVINCIA_BANCO", FieldType::String},
               {"CODPOSTAL_BANCO", FieldType::String},
               {"CC_ENTIDAD", FieldType::String},
               {"CC_OFICINA", FieldType::String},
               {"CC_DC", FieldType::String},
               {"CC_NUMCTA", FieldType::String}});
}

inline void DefineEmpresa(ClientDataSet& e) {
    Define(e, {{"ID_EMPRESA", FieldType::Integer},
               {"NOMBRE", FieldType::String},
               {"CIF", FieldType::String},
               {"DATOS_CONSTITUCION", FieldType::String},
               {"NOMBRE_REPRESENTANTE", FieldType::String},
               {"DIRECCION", FieldType::String},
               {"LOCALIDAD", FieldType::String},
               {"PROVINCIA", FieldType::String},
               {"COD_POSTAL", FieldType::String},
               {"LOGO", FieldType::Blob}});
    // The expected texts are written by hand from these values, so a change here must be repeated
    // there. The name is in mixed case, which lets the tests see that the documents turn it into
    // capitals. LOGO stays unset.
    Fila(e, {{"ID_EMPRESA", 1},
             {"NOMBRE", "Viviendas del Norte S.L."},
             {"CIF", "B09000000"},
             {"DATOS_CONSTITUCION", "ante el notario de Burgos el 2 de mayo de 1990"},
             {"NOMBRE_REPRESENTANTE", "Marta Gil Sanz"},
             {"DIRECCION", "Gran Vía 1"},
             {"LOCALIDAD", "Burgos"},
             {"PROVINCIA", "Burgos"},
             {"COD_POSTAL", "09001"}});
}

} // namespace valmo::pruebas
