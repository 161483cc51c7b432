/*
 * Turns the bytes of a bank statement into an ExtractoNorma43, or into one error naming the line
 * and field at fault. LeeNorma43 settles the text encoding and hands the text to Lee, which wraps
 * each non-blank line in a Registro so that fields are cut by character position. Digitos, Fecha
 * and Importe read the checked fields from that record. A bad field throws a Rechazo that unwinds
 * to LeeNorma43, so the caller gets a whole statement or none. Order matters in Lee: a header
 * record fixes the currency used to convert the amounts after it.
 */
#include "client/ledger/Norma43.h"

#include "client/data/Formatos.h"
#include "client/util/CodigoWindows.h"

#include <array>
#include <cmath>

namespace valmo::ledger {

namespace {

// Serves twice: as the record length in Registro and as the cap on a concept in AnadeConcepto.
// Changing it moves both.
constexpr std::size_t kLongitudRegistro = 80;

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool EsUtf8Valido(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes, the smallest code point allowed
        // for that length, and its own payload bits. For C3 B1, extra is 1, cp starts at 3, and
        // shifting in 31 hex gives F1 hex, the letter ñ.
        int extra;
        unsigned minimo;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, minimo = 0x80, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, minimo = 0x800, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, minimo = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // n - i counts the lead byte too, so extra + 1 bytes are needed. This keeps s[i + k]
        // inside the text when it ends in the middle of a character.
        if (n - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // E0 80 80 decodes to 0, under its minimum of 800 hex, and is refused as overlong; F4 90
        // 80 80 gives 110000 hex, past the top.
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool EsAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// One record of the file: its first 80 characters, read as padded with blanks.
class Registro {
public:
    Registro(std::string_view utf8, int linea) : linea_(linea) {
        if (EsAscii(utf8)) {
            texto_ = utf8.substr(0, std::min(utf8.size(), kLongitudRegistro));
            ascii_ = true;
        } else {
            // Byte offset of every character, so that positions count characters.
            std::size_t i = 0;
            // Stops at 80 characters or at the end of the text. Each step takes the length from
            // the lead byte alone, so the text must already be well-formed UTF-8.
            while (i < utf8.size() && inicios_.size() < kLongitudRegistro) {
                inicios_.push_back(i);
                const auto c = static_cast<unsigned char>(utf8[i]);
                i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            }
            texto_ = utf8.substr(0, std::min(i, utf8.size()));
            // One extra entry marks the end of the text: Byte(n) is then valid for the position
            // after the last character, and Caracteres is the size minus one.
            inicios_.push_back(texto_.size());
        }
    }

    int Linea() const { return linea_; }

    // Characters `desde` (from 1) to `desde + longitud - 1`, padded with blanks.
    std::string Campo(std::size_t desde, std::size_t longitud) const {
        // Both ends are clamped to the record and whatever falls outside becomes blanks. With 30
        // characters, Campo(27, 6) gets a = 26 and b = 30: four characters and two blanks. desde
        // must be at least 1, since desde - 1 is unsigned.
        const std::size_t n = Caracteres();
        std::string r;
        const std::size_t a = std::min(desde - 1, n);
        const std::size_t b = std::min(desde - 1 + longitud, n);
        r.assign(texto_.substr(Byte(a), Byte(b) - Byte(a)));
        r.append(longitud - (b - a), ' ');
        return r;
    }

private:
    std::size_t Caracteres() const { return ascii_ ? texto_.size() : inicios_.size() - 1; }
    std::size_t Byte(std::size_t caracter) const { return ascii_ ? caracter : inicios_[caracter]; }

    // A view into the text given to Lee, which has to outlive the record.
    std::string_view texto_;
    std::vector<std::size_t> inicios_;
    bool ascii_ = false;
    int linea_;
};

// Carries a refusal from any depth of Lee to the catch in LeeNorma43. It does not derive from
// std::exception.
struct Rechazo {
    ErrorNorma43 error;
};

[[noreturn]] void Rechaza(int linea, std::string campo, std::string mensaje) {
    throw Rechazo{ErrorNorma43{linea, std::move(campo), std::move(mensaje)}};
}

std::string Posiciones(std::size_t desde, std::size_t longitud) {
    if (longitud == 1) return "posición " + std::to_string(desde);
    return "posiciones " + std::to_string(desde) + "-" + std::to_string(desde + longitud - 1);
}

// Every position must hold a digit. The blanks that pad a short record fail too, so a field cut
// off by the end of the line is refused rather than read as a smaller number. The longest field
// read here has 14 digits, which fits in 64 bits.
std::int64_t Digitos(const Registro& r, std::size_t desde, std::size_t longitud,
                     const char* campo) {
    const std::string t = r.Campo(desde, longitud);
    std::int64_t v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9')
            Rechaza(r.Linea(), campo,
                    "Línea " + std::to_string(r.Linea()) + ": el campo \"" + campo + "\" (" +
                        Posiciones(desde, longitud) + ") no contiene dígitos: \"" + t + "\"");
        v = v * 10 + (c - '0');
    }
    return v;
}

bool EsBisiesto(int a) {
    return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

// YYMMDD; the century is decided by each date's own year: 80 or more is 19YY.
DateTime Fecha(const Registro& r, std::size_t desde, const char* campo) {
    const auto v = Digitos(r, desde, 6, campo);
    const int yy = static_cast<int>(v / 10000);
    const int mm = static_cast<int>(v / 100 % 100);
    const int dd = static_cast<int>(v % 100);
    static constexpr std::array<int, 12> kDias{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    DateTime d;
    d.year = yy >= 80 ? 1900 + yy : 2000 + yy;
    d.month = mm;
    d.day = dd;
    // The month is tested before it is used as an index. February gets its 29th day from the full
    // year: 000229 is valid because 2000 is a leap year, 990229 is refused because 1999 is not.
    const bool valida = mm >= 1 && mm <= 12 && dd >= 1 &&
                        dd <= kDias[static_cast<std::size_t>(mm >= 1 && mm <= 12 ? mm - 1 : 0)] +
                                  (mm == 2 && EsBisiesto(d.year) ? 1 : 0);
    if (!valida)
        Rechaza(r.Linea(), campo,
                "Línea " + std::to_string(r.Linea()) + ": el campo \"" + campo + "\" (" +
                    Posiciones(desde, 6) + ") no es una fecha válida: \"" + r.Campo(desde, 6) +
                    "\"");
    return d;
}

// The amount with its key, converted to euro cents when the currency is pesetas.
void Importe(const Registro& r, std::size_t clave, std::size_t importe, const char* campoClave,
             const char* campoImporte, bool pesetas, LineaExtracto& l) {
    // The key is read before the amount, so when both are bad the error names the key. Keys 1 and
    // 2 choose the side and put 0 on the other; a different digit leaves both empty.
    const auto k = Digitos(r, clave, 1, campoClave);
    auto v = Digitos(r, importe, 14, campoImporte);
    if (pesetas) v = CentimosPesetasAEuros(v);
    if (k == 1) {
        l.Debe = v;
        l.Haber = 0;
    } else if (k == 2) {
        l.Debe = 0;
        l.Haber = v;
    }
}

std::size_t LongitudCaracteres(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Appends text to a concept, keeping at most 80 characters.
void AnadeConcepto(std::string& concepto, std::string_view texto) {
    // Copies whole characters, so the cut at 80 does not split a UTF-8 sequence. After "Tarjetas."
    // (9 characters) there is room for 71 more.
    std::size_t n = LongitudCaracteres(concepto);
    std::size_t i = 0;
    while (i < texto.size() && n < kLongitudRegistro) {
        const auto c = static_cast<unsigned char>(texto[i]);
        const std::size_t l = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        concepto.append(texto.substr(i, l));
        i += l;
        ++n;
    }
}

bool EnBlanco(std::string_view linea) {
    for (const char c : linea)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// Three variables carry the state between records: whether the header has been seen, whether
// amounts are in pesetas, and which movement a "23" record extends. After the first header,
// records with codes other than 11, 22 and 23 are skipped unread.
ExtractoNorma43 Lee(std::string_view texto) {
    ExtractoNorma43 e;
    bool cabecera = false;
    bool pesetas = false;
    constexpr std::size_t kNinguno = static_cast<std::size_t>(-1);
    std::size_t ultimo = kNinguno; // last movement of the current account
    int numero = 0;
    std::size_t i = 0;
    while (i < texto.size()) {
        // The next line and its end: CRLF, CR or LF.
        std::size_t fin = texto.find_first_of("\r\n", i);
        if (fin == std::string_view::npos) fin = texto.size();
        const std::string_view linea = texto.substr(i, fin - i);
        i = fin;
        // CRLF is passed in one step; taken as two line ends it would add an empty line, and the
        // line numbers in the messages would run ahead of the file.
        if (i < texto.size())
            i += (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ? 2 : 1;
        ++numero;
        if (EnBlanco(linea)) continue;
        const Registro r(linea, numero);
        const std::string codigo = r.Campo(1, 2);
        if (!cabecera) {
            if (codigo != "11")
                Rechaza(numero, "",
                        "Línea " + std::to_string(numero) +
                            ": el fichero no empieza por una cabecera de cuenta (registro "
                            "11); no es un extracto Norma 43.");
            cabecera = true;
            e.Entidad = r.Campo(3, 4);
            e.Oficina = r.Campo(7, 4);
            e.Cuenta = r.Campo(11, 10);
            e.FechaInicio = Fecha(r, 21, "Fecha Inicio");
            e.FechaFin = Fecha(r, 27, "Fecha Fin");
            // The currency has to be known before Importe reads the balance below, because it
            // decides the conversion.
            e.Moneda = r.Campo(48, 3);
            pesetas = e.Moneda == kMonedaPesetas;
            LineaExtracto saldo;
            saldo.Concepto = "Saldo Inicial...";
            Importe(r, 33, 34, "Clave Debe/Haber Saldo Inicial", "Saldo Inicial", pesetas, saldo);
            e.Lineas.push_back(std::move(saldo));
        } else if (codigo == "11") {
            // A further header moves the end date and the currency; the account boxes, start date
            // and initial balance stay those of the first.
            e.FechaFin = Fecha(r, 27, "Fecha Fin");
            e.Moneda = r.Campo(48, 3);
            pesetas = e.Moneda == kMonedaPesetas;
            // A "23" record that follows directly has no movement to extend and is ignored.
            ultimo = kNinguno;
        } else if (codigo == "22") {
            LineaExtracto m;
            m.Fecha = Fecha(r, 11, "Fecha Operación");
            const auto comun = Digitos(r, 23, 2, "Concepto Común");
            m.Concepto = TextoConceptoComun(static_cast<int>(comun));
            Importe(r, 28, 29, "Clave Debe/Haber", "Importe", pesetas, m);
            m.Marca = "N";
            e.Lineas.push_back(std::move(m));
            // An index rather than a pointer, since a later push_back may move the elements.
            ultimo = e.Lineas.size() - 1;
        } else if (codigo == "23") {
            if (ultimo != kNinguno) AnadeConcepto(e.Lineas[ultimo].Concepto, r.Campo(5, 76));
        }
    }
    // An empty file, or one of blank lines alone, ends here.
    if (!cabecera) Rechaza(0, "", "El fichero no contiene ningún registro Norma 43.");
    return e;
}

} // namespace

std::string_view TextoConceptoComun(int codigo) {
    // The position in the table is the code itself, so entries cannot be inserted or reordered.
    static constexpr std::array<std::string_view, 18> kTextos{"",
                                                              "Reintegro.",
                                                              "Ingreso.",
                                                              "Recibos.",
                                                              "Transferencia.",
                                                              "Créditos.",
                                                              "Remesas Efectos.",
                                                              "Suscripciones.",
                                                              "Amortizaciones.",
                                                              "Oper. Valores.",
                                                              "Cheques Gasolina.",
                                                              "Cajero Automático.",
                                                              "Tarjetas.",
                                                              "Oper. Extranjero.",
                                                              "Devoluciones, impagados.",
                                                              "Nóminas.",
                                                              "Corretaje.",
                                                              "Intereses, comisiones."};
    if (codigo >= 1 && codigo <= 17) return kTextos[static_cast<std::size_t>(codigo)];
    if (codigo == 98) return "Anulaciones.";
    if (codigo == 99) return "Varios.";
    return {};
}

std::int64_t CentimosPesetasAEuros(std::int64_t centimos) {
    // 1663860 cents are 16638.60 pesetas, or 100 euros, and come back as 10000. llround is needed
    // because the product can fall just short of a whole number: 0.29 * 100.0 is
    // 28.999999999999996 in a double, and a plain cast would give 28.
    const double euros = data::TrataMonedaTres(static_cast<double>(centimos) / 100.0 / 166.386, 2);
    return std::llround(euros * 100.0);
}

LecturaNorma43 LeeNorma43(std::string_view bytes) {
    // Left in place, the mark would take position 1 and the first record would not read as "11".
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    LecturaNorma43 r;
    try {
        // The choice covers the whole file: one sequence that is not UTF-8, such as a lone F1 for
        // ñ, sends all of it through the conversion.
        if (EsUtf8Valido(bytes)) {
            r.Extracto = Lee(bytes);
        } else {
            // Named so that it lives through Lee, whose records are views into it; the extract
            // holds strings of its own.
            const std::string texto = util::Cp1252ATexto(bytes);
            r.Extracto = Lee(texto);
        }
    } catch (Rechazo& x) {
        // Lee threw before returning, so Extracto is still empty and Correcta gives false.
        r.Error = std::move(x.error);
    }
    return r;
}

} // namespace valmo::ledger
