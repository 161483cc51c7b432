/*
 * Builds the 347 return from the declarant, the parties and the rented premises, and saves the
 * resulting bytes. Registros347 writes the party and premises records first, because they fill the
 * counts and sums that the declarant record needs, and then puts the declarant record in front.
 * Records are made by appending fixed-width fields, so changing one width moves everything after
 * it, including the positions that InformeModelo347 reads back. The set is checked for length and
 * code page before it is returned.
 */
#include "client/statements/Modelo347Fichero.h"

#include "client/util/CamposFijos.h"
#include "client/util/CodigoWindows.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace valmo::statements {

namespace {

// For names and other short text fields; values whose digits matter go through TextoConCifras,
// which uses the other character set.
std::string Texto(const Value& v, int n) {
    return CampoTextoModelo(v, n, JuegoCaracteres::Modelo347);
}

// Cadastral references, streets and towns keep their digits.
std::string TextoConCifras(const Value& v, int n) {
    return CampoTextoModelo(v, n, JuegoCaracteres::Modelo340);
}

// Uppercasing here lets the callers compare codes and flags with capitals only: " s " becomes "S".
// Null and blank values both give an empty string.
std::string Recortado(const Value& v) {
    if (v.isNull()) return {};
    std::string s = util::Mayusculas(util::TextoDeValor(v));
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The one-letter flags: 'S' or 'X' set them.
std::string Marca(const Value& v) {
    const std::string s = Recortado(v);
    return !s.empty() && (s[0] == 'S' || s[0] == 'X') ? "X" : " ";
}

// Sign and amount, 16 characters.
std::string ConSigno(const Value& v, bool enEuros, AvisosCampos& avisos) {
    return SignoModelo(v, enEuros) + CampoImporteModelo(v, 15, enEuros, avisos);
}

// For sums already in units, with the same 16-character layout as the overload for a row's value.
std::string ConSigno(long long unidades, AvisosCampos& avisos) {
    return (unidades < 0 ? "N" : " ") + CampoUnidadesModelo(unidades, 15, avisos);
}

// An amount that cannot be converted adds 0 to the sums.
long long EnUnidades(const Value& v, bool enEuros) {
    long long u = 0;
    return ImporteEnUnidades(v, enEuros, u) ? u : 0;
}

// The records' common start: type, model, year and the declarant's NIF.
std::string Cabecera(char tipo, const Declarante347& d, AvisosCampos& avisos) {
    return std::string(1, tipo) + "347" + CampoNumeroModelo(d.ejercicio, 4, avisos) +
           util::CampoNIF(d.nif, 9);
}

// The message quotes the start of the record, which holds the type, year and both NIFs, so the
// faulty row can be found.
void Comprueba(const std::string& registro) {
    const auto caracteres = util::DecodificaUtf8(registro).size();
    if (caracteres != size_t(kLargoRegistro347) || !util::CabeEnCp1252(registro))
        throw ERegistro347("Registro del modelo 347 de " + std::to_string(caracteres) +
                           " caracteres: " + registro.substr(0, 36));
}

} // namespace

std::string RegistroDeclarado347(const Declarante347& d, const Declarado347& r, Totales347& t,
                                 AvisosCampos& avisos) {
    const bool e = d.enEuros;
    const std::string pais = Recortado(r.codPais);
    // A blank country counts as resident, so such a row gets its province from codPostal.
    const bool noResidente = !pais.empty() && pais != "ES";
    const bool comunitario = Recortado(r.comunitario) == "S";
    const bool criterioCaja = Marca(r.recc) == "X";

    std::string s = Cabecera('2', d, avisos);
    // An intra-EU operator is named by its VAT number alone (the two are exclusive).
    s += comunitario ? BlancosModelo(9) : util::CampoNIF(r.nif, 9);
    s += BlancosModelo(9);
    s += Texto(r.nombre, 40);
    s += "D";
    // A non-resident: province 99 and its country.
    s += noResidente ? "99" + Texto(Value(pais), 2)
                     : CampoNumeroModelo(r.codPostal, 2, avisos) + BlancosModelo(2);
    s += BlancosModelo(1);
    s += Texto(r.clave, 1);
    s += ConSigno(r.total, e, avisos);
    s += BlancosModelo(1);
    s += Marca(r.local);
    // Kept in a variable because the year further on depends on the written text: an amount that
    // comes out as fifteen zeros gets "0000" as its year.
    const std::string metalico = CampoImporteModelo(r.metalico, 15, e, avisos);
    s += metalico;
    s += ConSigno(r.totalT, e, avisos);
    s += metalico != CerosModelo(15) ? CampoNumeroModelo(d.ejercicio, 4, avisos) : "0000";
    // Cash-basis operations are declared by the year only.
    for (int q = 0; q < 4; ++q) {
        // Each quarter takes 32 positions, the operations and then the transfers: the first
        // quarter starts at 136 and 152, the second at 168 and 184. The zeros for the cash basis
        // keep this layout intact.
        s += criterioCaja ? ConSigno(0LL, avisos) : ConSigno(r.importe[size_t(q)], e, avisos);
        s += criterioCaja ? ConSigno(0LL, avisos) : ConSigno(r.importeT[size_t(q)], e, avisos);
    }
    if (comunitario) {
        std::string numero;
        for (char c : Recortado(r.nif))
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) numero.push_back(c);
        // The country has its own field, so a prefix repeating it is removed: "FR 12-345" with
        // country "FR" becomes "FR12345" and then "12345". The size test matters because an empty
        // country would match any number and cost it two characters.
        if (pais.size() == 2 && numero.rfind(pais, 0) == 0) numero.erase(0, 2);
        // Padding before cutting makes the number exactly 15 characters whether it was shorter or
        // longer; with the country that equals the 17 blanks of the other branch.
        s += Texto(Value(pais), 2) + (numero + BlancosModelo(15)).substr(0, 15);
    } else {
        s += BlancosModelo(17);
    }
    s += Marca(r.recc);
    s += Marca(r.isp);
    s += BlancosModelo(1);
    s += ConSigno(r.importeRecc, e, avisos);
    // The fields so far end at position 299; a new field must take its width from this filler.
    s += BlancosModelo(kLargoRegistro347 - 299);

    ++t.declarados;
    t.sumaDeclarados += EnUnidades(r.total, e);
    return s;
}

std::string RegistroInmueble347(const Declarante347& d, const Inmueble347& r, Totales347& t,
                                AvisosCampos& avisos) {
    const bool e = d.enEuros;
    // The province is cut from the field as written, so the two always agree in the record and the
    // comparison below sees the same digits.
    const std::string cp = CampoNumeroModelo(r.codPostal, 5, avisos);
    const std::string provincia = cp.substr(0, 2);
    const bool sinReferencia = Recortado(r.refCatastral).empty();
    // The Basque Country and Navarre keep their own cadastres.
    const bool foral =
        provincia == "01" || provincia == "20" || provincia == "31" || provincia == "48";

    std::string s = Cabecera('2', d, avisos);
    s += util::CampoNIF(r.nif, 9);
    s += BlancosModelo(9);
    s += Texto(r.nombre, 40);
    s += "I";
    s += BlancosModelo(22);
    s += ConSigno(r.importe, e, avisos);
    // A missing reference takes precedence over the province: code 48001 gives "3" without a
    // reference and "2" with one, while 28001 with a reference gives "1".
    s += sinReferencia ? "3" : foral ? "2" : "1";
    s += TextoConCifras(r.refCatastral, 25);
    s += "CALLE";
    s += TextoConCifras(r.direccion, 50);
    s += "NUM";
    s += CerosModelo(5);
    s += BlancosModelo(18);
    s += BlancosModelo(40);
    // The row has a single town, which fills both 30-character fields.
    s += TextoConCifras(r.localidad, 30);
    s += TextoConCifras(r.localidad, 30);
    s += CerosModelo(5);
    s += provincia;
    s += cp;
    s += BlancosModelo(kLargoRegistro347 - 333);

    ++t.inmuebles;
    t.sumaInmuebles += EnUnidades(r.importe, e);
    return s;
}

std::string RegistroDeclarante347(const Declarante347& d, const Totales347& t,
                                  AvisosCampos& avisos) {
    // Only digits are kept, so "93 000-00-00" becomes "930000000". A phone without digits is
    // written as nine zeros rather than passed on as an empty number.
    std::string telefono;
    if (!d.telefono.isNull())
        for (char c : util::TextoDeValor(d.telefono))
            if (c >= '0' && c <= '9') telefono.push_back(c);

    std::string s = Cabecera('1', d, avisos);
    s += Texto(d.nombre, 40);
    s += "T";
    s += telefono.empty() ? CerosModelo(9) : CampoNumeroModelo(Value(telefono), 9, avisos);
    s += Texto(d.contacto, 40);
    s += "347" + CampoNumeroModelo(d.ejercicio, 4, avisos) +
         CampoNumeroModelo(Value(d.secuencia), 6, avisos);
    s += BlancosModelo(2);
    s += CerosModelo(13);
    s += CampoNumeroModelo(Value(std::int64_t(t.declarados)), 9, avisos);
    s += ConSigno(t.sumaDeclarados, avisos);
    s += CampoNumeroModelo(Value(std::int64_t(t.inmuebles)), 9, avisos);
    s += ConSigno(t.sumaInmuebles, avisos);
    s += BlancosModelo(kLargoRegistro347 - 185);
    return s;
}

std::vector<std::string> RegistrosDeclarados347(const Declarante347& d,
                                                const std::vector<Declarado347>& filas,
                                                Totales347& t, AvisosCampos& avisos) {
    // The totals are added to, not reset, so the caller must start from a fresh Totales347.
    std::vector<std::string> r;
    r.reserve(filas.size());
    for (const auto& f : filas)
        r.push_back(RegistroDeclarado347(d, f, t, avisos));
    return r;
}

std::vector<std::string> RegistrosInmuebles347(const Declarante347& d,
                                               const std::vector<Inmueble347>& filas, Totales347& t,
                                               AvisosCampos& avisos) {
    std::vector<std::string> r;
    r.reserve(filas.size());
    for (const auto& f : filas)
        r.push_back(RegistroInmueble347(d, f, t, avisos));
    return r;
}

std::vector<std::string> Registros347(const Declarante347& d,
                                      const std::vector<Declarado347>& declarados,
                                      const std::vector<Inmueble347>& inmuebles,
                                      AvisosCampos& avisos) {
    Totales347 t;
    // The declarant's own messages come first, as its record does.
    AvisosCampos deRegistros;
    // Both lists must be processed before the declarant record is built, since it copies their
    // counts and sums from t.
    const auto partes = RegistrosDeclarados347(d, declarados, t, deRegistros);
    const auto locales = RegistrosInmuebles347(d, inmuebles, t, deRegistros);
    std::vector<std::string> r;
    r.reserve(partes.size() + locales.size() + 1);
    r.push_back(RegistroDeclarante347(d, t, avisos));
    avisos.insert(avisos.end(), deRegistros.begin(), deRegistros.end());
    r.insert(r.end(), partes.begin(), partes.end());
    r.insert(r.end(), locales.begin(), locales.end());
    for (const auto& registro : r)
        Comprueba(registro);
    return r;
}

std::string Fichero347(const Declarante347& d, const std::vector<Declarado347>& declarados,
                       const std::vector<Inmueble347>& inmuebles, AvisosCampos& avisos) {
    std::string bytes;
    for (const auto& registro : Registros347(d, declarados, inmuebles, avisos)) {
        bytes += util::TextoACp1252(registro);
        bytes += "\r\n";
    }
    return bytes;
}

std::string NombreFichero347(int ejercicio) {
    return "OP" + std::to_string(ejercicio);
}

bool GrabaFichero347(const std::string& ruta, const std::string& bytes) {
    // The bytes go to a temporary file, so a file already at this path keeps its content until
    // commit succeeds.
    QSaveFile f(QString::fromStdString(ruta));
    if (!f.open(QIODevice::WriteOnly)) return false;
    // A short write is treated as a failure, and cancelling discards the partial data.
    if (f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace valmo::statements
