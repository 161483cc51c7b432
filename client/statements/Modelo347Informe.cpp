/*
 * Turns finished 347 records back into a plain-text listing for reading. Each record is converted
 * to one byte per character so that fields can be cut out by the positions the writers gave them,
 * and amounts are reformatted with separators. The heading comes from the first record and the
 * table from the party records, so the listing shows what the records hold, not the rows behind
 * them. A change of widths in RegistroDeclarado347 or RegistroDeclarante347 must be repeated in
 * the positions here.
 */
#include "client/statements/Modelo347Informe.h"

#include "client/util/CodigoWindows.h"

namespace valmo::statements {

namespace {

// A record by position, one byte per character.
class Registro {
public:
    explicit Registro(const std::string& texto) : bytes_(util::TextoACp1252(texto)) {}
    // Positions p to q, 1-based and inclusive, as the record layout counts.
    std::string R(int p, int q) const {
        // A start outside the record gives an empty string, and an end beyond it is cut by substr,
        // so a short record does not throw.
        if (p < 1 || size_t(p) > bytes_.size()) return {};
        return util::Cp1252ATexto(bytes_.substr(size_t(p - 1), size_t(q - p + 1)));
    }
    std::string R(int p) const { return R(p, p); }

private:
    std::string bytes_;
};

// An amount field as a figure: thousands points, two decimals, right-aligned in 15. A
// wider figure is never cut.
std::string A(const std::string& campo, bool enEuros) {
    std::string cifras;
    for (char c : campo)
        if (c >= '0' && c <= '9') cifras.push_back(c);
    // For a field of zeros the search finds nothing and min turns that into the full length,
    // leaving the string empty.
    cifras.erase(0, std::min(cifras.find_first_not_of('0'), cifras.size()));
    std::string entera = cifras, decimales = "00";
    if (enEuros) {
        // Padding to three digits guarantees one before the comma: "5" becomes "005" and prints as
        // "0,05".
        if (cifras.size() < 3) cifras.insert(0, 3 - cifras.size(), '0');
        entera = cifras.substr(0, cifras.size() - 2);
        decimales = cifras.substr(cifras.size() - 2);
    }
    // Needed for a zero in pesetas, where no padding has taken place.
    if (entera.empty()) entera = "0";
    std::string conPuntos;
    for (size_t i = 0; i < entera.size(); ++i) {
        // A point goes in wherever the digits left are a multiple of three, so the field
        // "000000123456789" in euros prints as "1.234.567,89".
        if (i > 0 && (entera.size() - i) % 3 == 0) conPuntos.push_back('.');
        conPuntos.push_back(entera[i]);
    }
    const std::string t = conPuntos + "," + decimales;
    return t.size() < 15 ? std::string(15 - t.size(), ' ') + t : t;
}

} // namespace

std::vector<std::string> InformeModelo347(const std::vector<std::string>& registros,
                                          const std::string& umbral, const std::string& moneda,
                                          bool enEuros) {
    std::vector<std::string> l;
    // Without a declarant record there is nothing to head the listing, so no lines are returned.
    if (registros.empty()) return l;
    const Registro d(registros.front());
    l.push_back("Informe del Modelo 347. Ejercicio " + d.R(5, 8));
    l.push_back("=======================================");
    l.push_back("");
    l.push_back("Este informe recoge las operaciones efectuadas a terceros con la siguiente "
                "estructura:");
    l.push_back("");
    l.push_back("Registro de Declarante:");
    l.push_back("");
    l.push_back("Ej.   NIF Dcte.  Nombre Declarante o Razón Social          Nº Regis.  Total "
                "Operac.");
    l.push_back("----  ---------  ----------------------------------------  ---------  "
                "---------------");
    // Positions 136 to 144 hold the number of parties and 146 to 160 the digits of their sum.
    l.push_back(d.R(5, 8) + "  " + d.R(9, 17) + "  " + d.R(18, 57) + "  " + d.R(136, 144) + "  " +
                A(d.R(146, 160), enEuros));
    l.push_back("");
    l.push_back("OP: Tipo de Operación, A: Adquisiciones de bienes y servicios superiores a " +
                umbral + " " + moneda);
    l.push_back("                       B: Entregas de bienes y prestaciones de servicios "
                "superiores a " +
                umbral + " " + moneda);
    l.push_back("");
    l.push_back("Registros de Operaciones:");
    l.push_back("");
    l.push_back("OP  NIF Dcdo.  Nombre                                    CP      Importe       "
                "Metálico Perc.      1er Trim.        2º Trim.        3er Trim.         4º Trim.  "
                "   Importe T. Inm.  1er Trim. T.I.   2º Trim. T.I.    3er Trim. T.I.   4º Trim. "
                "T.I.");
    // The eleven dashed columns stand for the eleven amounts of each row: total, cash, four
    // quarters, transfers and their four quarters.
    std::string guiones = "--  ---------  ----------------------------------------  --  ";
    for (int i = 0; i < 11; ++i)
        guiones += (i ? "  " : "") + std::string(15, '-');
    l.push_back(guiones);
    for (size_t i = 1; i < registros.size(); ++i) {
        const Registro r(registros[i]);
        // Premises records also start with "2" but carry "I" at position 76, so they are left out
        // of the table.
        if (r.R(1) != "2" || r.R(76) != "D") continue;
        // The sign at 83 is printed just before its amount, a blank or "N", because A keeps only
        // digits.
        std::string s = r.R(82) + "   " + r.R(18, 26) + "  " + r.R(36, 75) + "  " + r.R(77, 78) +
                        " " + r.R(83) + A(r.R(84, 98), enEuros) + r.R(100) + " " +
                        A(r.R(101, 115), enEuros);
        // The four quarters of the operations, then the transfers' year and quarters.
        for (int p : {136, 168, 200, 232, 116, 152, 184, 216, 248})
            s += r.R(p) + " " + A(r.R(p + 1, p + 15), enEuros);
        l.push_back(s);
    }
    l.push_back("");
    l.push_back("NOTA: Este informe es meramente informativo, sin validez alguna a efectos "
                "fiscales");
    return l;
}

} // namespace valmo::statements
