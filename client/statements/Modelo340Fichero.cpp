/*
 * Builds the text of the 340 return from rows held in memory and turns it into file bytes.
 * Registros340 checks the contact data and the period, writes the detail records while adding to
 * the caller's totals, and only then writes the opening record, which carries those totals.
 * Records are assembled by appending fixed-width fields in order, so a field's position depends on
 * the widths before it. The finished length is checked before anything is converted to bytes.
 */
#include "client/statements/Modelo340Fichero.h"

#include "client/util/CamposFijos.h"
#include "client/util/CodigoWindows.h"

#include <cstdio>

namespace valmo::statements {

// The position matters as much as the text: MesPeriodo340 and FechasPeriodo340 compute from the
// index, and the declarant record copies the first two characters of the item ("1T", "01").
// Reordering the list would change the dates and the month written.
const std::array<const char*, 16> kPeriodos340{"1T - Primer trimestre",
                                               "2T - Segundo trimesrte",
                                               "3T - Tercer trimestre",
                                               "4T - Cuarto trimestre",
                                               "01 - Enero",
                                               "02 - Febrero",
                                               "03 - Marzo",
                                               "04 - Abril",
                                               "05 - Mayo",
                                               "06 - Junio",
                                               "07 - Julio",
                                               "08 - Agosto",
                                               "09 - Septiembre",
                                               "10 - Octubre",
                                               "11 - Noviembre",
                                               "12 - Diciembre"};

namespace {

std::string Texto(const Value& v, int n) {
    return CampoTextoModelo(v, n, JuegoCaracteres::Modelo340);
}

std::string Numero(long long x, int n, AvisosCampos& avisos) {
    return CampoNumeroModelo(Value(std::int64_t(x)), n, avisos);
}

// An amount that cannot be converted counts as 0 in the totals.
long long EnUnidades(const Value& v, bool enEuros) {
    long long u = 0;
    return ImporteEnUnidades(v, enEuros, u) ? u : 0;
}

// Sign and amount of a row's value.
std::string ConSigno(const Value& v, int n, bool enEuros, AvisosCampos& avisos) {
    return SignoModelo(v, enEuros) + CampoImporteModelo(v, n, enEuros, avisos);
}

// For sums already in units; zero takes the blank sign, not "N".
std::string ConSigno(long long unidades, int n, AvisosCampos& avisos) {
    return (unidades < 0 ? "N" : " ") + CampoUnidadesModelo(unidades, n, avisos);
}

// Gives year, month and day as eight digits, so 5 March 2024 becomes "20240305". A null or a value
// of another type gives eight zeros, which keeps the field's width.
std::string FechaModelo(const Value& v) {
    if (v.isNull() || v.type() != ValueType::DateTime) return CerosModelo(8);
    const DateTime d = v.asDateTime();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year % 10000, d.month % 100, d.day % 100);
    return buf;
}

std::string Recortado(const Value& v) {
    if (v.isNull()) return {};
    const std::string s = util::TextoDeValor(v);
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool DiasBisiesto(int ano) {
    return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
}

// Counts decoded characters, not bytes, because an "Ñ" takes two bytes in UTF-8 but one position
// in the record. A failure here is a logic_error, not the EDeclaracion340 meant for the user.
void Comprueba(const std::string& registro) {
    const auto caracteres = util::DecodificaUtf8(registro).size();
    if (caracteres != size_t(kLargoRegistro340) || !util::CabeEnCp1252(registro))
        throw std::logic_error("Registro del modelo 340 de " + std::to_string(caracteres) +
                               " caracteres");
}

} // namespace

int IndicePeriodo340(const std::string& texto) {
    for (size_t i = 0; i < kPeriodos340.size(); ++i)
        if (texto == kPeriodos340[i]) return int(i);
    return -1;
}

std::string MesPeriodo340(int indice) {
    if (indice < 0 || indice > 15) return {};
    // A quarter is named by its last month: index 1 gives 3 * 2 = 6, so "06". Months start at
    // index 4, so index 4 gives "01" and index 15 gives "12".
    const int mes = indice < 4 ? 3 * (indice + 1) : indice - 3;
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", mes);
    return buf;
}

void FechasPeriodo340(int indice, int ano, DateTime& desde, DateTime& hasta) {
    // An index outside the list keeps these bounds and so yields the whole year. Index 2 gives
    // months 7 to 9, and index 5 in 2024 gives 1 to 29 February.
    int primero = 1, ultimo = 12;
    if (indice >= 0 && indice < 4) {
        primero = 3 * indice + 1;
        ultimo = primero + 2;
    } else if (indice >= 4 && indice <= 15) {
        primero = ultimo = indice - 3;
    }
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    desde = DateTime{ano, primero, 1};
    hasta = DateTime{ano, ultimo, dias[ultimo - 1] + (ultimo == 2 && DiasBisiesto(ano) ? 1 : 0)};
}

std::string TipoModelo340(const Value& tipo, AvisosCampos& avisos) {
    // Hundredths of a point: three whole and two decimal digits.
    long long centesimas = 0;
    // The euro flag is fixed to true because a rate has two decimals whatever the currency of the
    // return: 21 becomes 2100 and is written "02100". The sign is dropped below, as the field has
    // no place for it.
    if (!ImporteEnUnidades(tipo, true, centesimas)) return CerosModelo(5);
    return CampoUnidadesModelo(centesimas < 0 ? -centesimas : centesimas, 5, avisos);
}

std::string RegistroDeclarado340(const Declarante340& d, const Fila340& f, Totales340& t,
                                 AvisosCampos& avisos) {
    // This test comes before any field is written, so a skipped row leaves neither totals nor
    // messages behind.
    const std::string libro = Recortado(f.tipoLibro);
    if (libro != "E" && libro != "R") return {};
    std::string s = "2340";
    s += CampoNumeroModelo(d.ejercicio, 4, avisos);
    s += util::CampoNIF(d.nif, 9);
    s += util::CampoNIF(f.cif, 9);
    s += BlancosModelo(9);
    s += Texto(f.nombre, 40);
    s += Texto(f.pais, 2);
    s += "1";
    s += BlancosModelo(20);
    s += libro;
    s += Texto(f.operacion, 1);
    s += FechaModelo(f.fecha);
    s += FechaModelo(f.fechaSfra);
    s += TipoModelo340(f.iva, avisos);
    s += ConSigno(f.base, 13, d.enEuros, avisos);
    s += ConSigno(f.cuota, 13, d.enEuros, avisos);
    s += ConSigno(f.total, 13, d.enEuros, avisos);
    s += BlancosModelo(1);
    s += CerosModelo(13);
    // The common part fills 177 positions and each branch must fill the other 323. The channel (2)
    // and invoice number (38) of an issued row take the same 40 positions as the invoice number of
    // a received one, so registroIva starts at 218 in both.
    if (libro == "E") {
        s += CampoNumeroModelo(f.canal, 2, avisos);
        s += Texto(f.idFactura, 38);
        s += Texto(f.registroIva, 18);
        s += Numero(1, 8, avisos);
        s += "01";
        s += BlancosModelo(80);
        s += Texto(f.idFacturaRectif, 40);
        s += TipoModelo340(f.req, avisos);
        s += ConSigno(f.cuotaReq, 13, d.enEuros, avisos);
        s += "0";
        s += BlancosModelo(25);
        s += CerosModelo(15) + CerosModelo(4) + CerosModelo(15);
        s += BlancosModelo(56);
    } else {
        s += Texto(f.idFactura, 40);
        s += Texto(f.registroIva, 18);
        s += Numero(1, 18, avisos);
        s += "01";
        s += BlancosModelo(80);
        s += BlancosModelo(1);
        s += CerosModelo(13);
        s += BlancosModelo(151);
    }
    ++t.registros;
    // The sums use the same row values and currency flag as the fields above, so the declarant's
    // totals follow the records.
    t.base += EnUnidades(f.base, d.enEuros);
    t.cuota += EnUnidades(f.cuota, d.enEuros);
    t.total += EnUnidades(f.total, d.enEuros);
    return s;
}

std::string RegistroDeclarante340(const Declarante340& d, const Totales340& t,
                                  AvisosCampos& avisos) {
    std::string s = "1340";
    s += CampoNumeroModelo(d.ejercicio, 4, avisos);
    s += util::CampoNIF(d.nif, 9);
    s += Texto(d.nombre, 40);
    s += d.telematica ? "T" : "C";
    s += CampoNumeroModelo(d.telefono, 9, avisos);
    s += Texto(d.contacto, 40);
    s += "340";
    s += CampoNumeroModelo(d.ejercicio, 4, avisos);
    s += MesPeriodo340(d.periodo);
    s += CampoNumeroModelo(d.secuencia, 4, avisos);
    s += d.complementaria ? "C" : " ";
    s += d.sustitutiva ? "S" : " ";
    s += CampoNumeroModelo(d.declaracionAnterior, 13, avisos);
    // The index is not checked here: Registros340 rejects a period outside the list before
    // calling, and a direct caller must do the same.
    s += std::string(kPeriodos340[size_t(d.periodo)], 2);
    s += Numero(t.registros, 9, avisos);
    s += ConSigno(t.base, 17, avisos);
    s += ConSigno(t.cuota, 17, avisos);
    s += ConSigno(t.total, 17, avisos);
    s += BlancosModelo(190 + 9 + 16 + 85);
    return s;
}

std::vector<std::string> Registros340(const Declarante340& d, const std::vector<Fila340>& filas,
                                      Totales340& t, AvisosCampos& avisos) {
    if (Recortado(d.telefono).empty()) throw EDeclaracion340(kFaltaTelefono340);
    if (Recortado(d.contacto).empty()) throw EDeclaracion340(kFaltaContacto340);
    if (d.periodo < 0 || d.periodo >= int(kPeriodos340.size()))
        throw EDeclaracion340("Elija el periodo de la lista");
    // The totals restart here, so repeated calls with the same object do not pile up. When one of
    // the checks above throws, the caller's totals are still untouched.
    t = {};
    AvisosCampos deRegistros;
    std::vector<std::string> r;
    r.reserve(filas.size() + 1);
    // Holds the first place for the declarant record, which can be written only after the loop has
    // completed the totals.
    r.emplace_back();
    for (const auto& f : filas) {
        std::string registro = RegistroDeclarado340(d, f, t, deRegistros);
        if (!registro.empty()) r.push_back(std::move(registro));
    }
    r.front() = RegistroDeclarante340(d, t, avisos);
    // The detail messages were kept apart so that the declarant's come first, in the order of the
    // records.
    avisos.insert(avisos.end(), deRegistros.begin(), deRegistros.end());
    // The check covers the whole set before returning, so one bad record means no file at all.
    for (const auto& registro : r)
        Comprueba(registro);
    return r;
}

std::string Fichero340(const Declarante340& d, const std::vector<Fila340>& filas, Totales340& t,
                       AvisosCampos& avisos) {
    std::string bytes;
    for (const auto& registro : Registros340(d, filas, t, avisos)) {
        // Each record becomes 500 bytes plus the two of the line end, so three accepted rows give
        // 4 * 502 = 2008 bytes.
        bytes += util::TextoACp1252(registro);
        bytes += "\r\n";
    }
    return bytes;
}

std::string NombreFichero340(const std::string& cif, int ejercicio) {
    return cif + "_" + std::to_string(ejercicio) + ".340";
}

void NumeraRegistrosIVA(std::vector<Fila340>& filas, long long n) {
    // Only received rows use up a number: with n = 100, the rows R, E, R get "100", no change and
    // "101". The counter is a copy, so the caller does not learn the next free number.
    for (auto& f : filas)
        if (Recortado(f.tipoLibro) == "R") f.registroIva = Value(std::to_string(n++));
}

} // namespace valmo::statements
