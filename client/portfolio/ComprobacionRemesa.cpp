/*
 * Checks a bank remittance against what its file type can carry and gives back the faults as texts
 * for the user. CompruebaRemesa drives the work: company and bank account first, then one pass
 * over the bills, then the totals, all adding to one list. Accounts are judged by IBAN and BIC for
 * the SEPA types and by the national check digits for the others. Amounts go through Unidades,
 * which makes them integers before they are compared or summed. No state is kept between calls.
 */
#include "client/portfolio/RemesaBancaria.h"
#include "client/portfolio/RemesaInterna.h"

#include "client/util/CamposFijos.h"
#include "client/util/CodigoWindows.h"
#include "client/util/DigitosControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>

namespace valmo::portfolio {

using namespace valmo::util;

namespace detalle {

// The widths add up to 35: 9 fixed characters plus fields of 6 and 20, the same length the XML
// reference is given.
std::string ReferenciaSepa1914(const EfectoRemesa& e) {
    return "CTE:" + CampoAlfanumerico(e.idCliente, 6) + "-REC:" + CampoNumerico(e.numero, 20);
}

std::string ReferenciaSepaXml(const EfectoRemesa& e) {
    const auto plano = [](const Value& v) { return v.isNull() ? std::string() : TextoDeValor(v); };
    return TextoNormalizado(Value("CTE:" + plano(e.idCliente) + "-REC:" + plano(e.numero)), 35);
}

// Writes cents as a decimal with no trailing zeros: 1200 gives "12", 1250 gives "12.5", 1205 gives
// "12.05" and -5 gives "-0.05".
std::string TextoCentimos(std::int64_t centimos) {
    const bool negativo = centimos < 0;
    // Negating in unsigned arithmetic keeps the lowest int64 value valid; its positive twin does
    // not fit the signed type.
    const std::uint64_t a = negativo ? 0 - std::uint64_t(centimos) : std::uint64_t(centimos);
    std::string texto = std::to_string(a / 100);
    const unsigned resto = unsigned(a % 100);
    if (resto % 10) {
        texto += "." + std::to_string(resto / 10) + std::to_string(resto % 10);
    } else if (resto) {
        texto += "." + std::to_string(resto / 10);
    }
    return negativo ? "-" + texto : texto;
}

// Trims blanks at both ends. A BIC of blanks alone comes back empty, which FallosSepa takes as not
// given.
std::string BicLimpio(const std::string& bic) {
    const auto b = bic.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return Mayusculas(bic.substr(b, bic.find_last_not_of(' ') - b + 1));
}

} // namespace detalle

namespace {

bool SoloCifras(const std::string& s, size_t largo) {
    return s.size() == largo &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A national account a CSB file can carry: every part complete, not all zeros, and its
// check digits right ("**", digits not known, is allowed by the booklet).
bool CuentaNacionalValida(const CuentaRemesa& c) {
    if (!SoloCifras(c.entidad, 4) || !SoloCifras(c.oficina, 4) || !SoloCifras(c.numero, 10))
        return false;
    if (c.dc != "**" && !SoloCifras(c.dc, 2)) return false;
    // Zeros need their own test: by the usual modulo 11 rule their check digits are 00, so the
    // arithmetic alone would accept them.
    if ((c.entidad + c.oficina + c.numero).find_first_not_of('0') == std::string::npos)
        return false;
    return CompruebaDigitosControl(c.entidad, c.oficina, c.dc, c.numero);
}

// The SEPA faults of an account: its IBAN and, when given, its BIC.
void FallosSepa(const CuentaRemesa& c, const std::string& prefijo,
                std::vector<std::string>& fallos) {
    const std::string iban = IBANDeCuenta(c);
    // An empty IBAN means some part of the account is blank. The search from position 4 skips the
    // country code and check digits, so an account made of zeros is refused even when those digits
    // agree.
    if (iban.empty())
        fallos.push_back(prefijo + "falta el IBAN");
    else if (!ValidaIBAN(iban) || iban.find_first_not_of('0', 4) == std::string::npos)
        fallos.push_back(prefijo + "IBAN incorrecto");
    const std::string bic = detalle::BicLimpio(c.bic);
    if (!bic.empty() && !ValidaBIC(bic)) fallos.push_back(prefijo + "BIC incorrecto");
}

// Amount as shown in a fault: 1234.5 becomes "1234,50". A value that is not a number is shown as
// it stands, so the user can still recognise the bill.
std::string TextoImporte(const Value& importe) {
    if (importe.isNull()) return "sin importe";
    double x = 0;
    try {
        x = importe.asDouble();
    } catch (const std::exception&) {
        return TextoDeValor(importe);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string t = buf;
    std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

bool ImportePositivo(const Value& importe, double& x) {
    if (importe.isNull()) return false;
    try {
        x = importe.asDouble();
    } catch (const std::exception&) {
        return false;
    }
    // The finite test keeps out infinity, which would pass the comparison with zero.
    return std::isfinite(x) && x > 0;
}

// Largest number of that many digits: 3 gives 999. Up to 18 digits fit in an int64; 19 nines would
// overflow.
std::int64_t Maximo(int cifras) {
    std::int64_t m = 0;
    for (int i = 0; i < cifras; ++i)
        m = m * 10 + 9;
    return m;
}

} // namespace

// Empty when any part is blank, so callers can tell a missing account from a wrong one.
std::string IBANDeCuenta(const CuentaRemesa& c) {
    if (c.entidad.empty() || c.oficina.empty() || c.dc.empty() || c.numero.empty()) return {};
    try {
        return ComponeIBANCuenta(c.entidad + c.oficina + c.dc + c.numero, "ES");
    } catch (const std::invalid_argument&) {
        // A part with characters no IBAN holds: the account itself, which no bank takes.
        return "ES??" + c.entidad + c.oficina + c.dc + c.numero;
    }
}

std::string IdentificadorAcreedor(const Remesa& remesa) {
    const std::string nif = CampoNIF(Value(remesa.cif), 9);
    try {
        return ComponeIBAN(nif, CampoAlfanumerico(Value(remesa.sufijo), 3), "ES");
    } catch (const std::invalid_argument&) {
        return "ES??" + remesa.sufijo + nif;
    }
}

// Amount in the file's integer units: cents in euros (12.34 gives 1234), whole units otherwise.
// Null and unreadable amounts give 0, so a caller that must tell them apart has to test first, as
// CompruebaRemesa does with ImportePositivo.
std::int64_t Unidades(const Value& importe, bool enEuros) {
    double x = 0;
    if (importe.isNull()) return 0;
    try {
        x = importe.asDouble();
    } catch (const std::exception&) {
        return 0;
    }
    const double u = RedondeoPar(enEuros ? x * 100.0 : x);
    // Converting a double outside the int64 range is undefined, so such values stick at the type's
    // limits. Writing the test as a negation also catches NaN, which goes to the maximum.
    if (!(std::fabs(u) < 9e18))
        return u < 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    return std::int64_t(u);
}

// An empty result means no fault was found. Outside Csb19, a remittance not in euros returns that
// single fault and nothing else is checked.
std::vector<std::string> CompruebaRemesa(const Remesa& remesa, FicheroRemesa tipo) {
    const bool sepa = tipo == FicheroRemesa::Sepa1914 || tipo == FicheroRemesa::SepaXml;
    const bool plano = tipo != FicheroRemesa::SepaXml;
    if (!remesa.enEuros && tipo != FicheroRemesa::Csb19) return {kRemesaSoloEuros};

    std::vector<std::string> fallos;
    if (!ValidaNIF(remesa.cif)) fallos.push_back("CIF de la empresa incorrecto");
    if (plano && !CabeEnCp1252(remesa.nombreEmpresa))
        fallos.push_back("Nombre de la empresa: texto con caracteres no admitidos");

    const std::string banco = "Banco de la cuenta " + remesa.cuentaBanco + ": ";
    if (sepa)
        FallosSepa(remesa.banco, banco, fallos);
    else if (!CuentaNacionalValida(remesa.banco))
        fallos.push_back(banco + "cuenta incompleta o con dígitos de control incorrectos");

    // I 10 in the CSB files; I 11 and M 12 (999999999.99) in the SEPA ones.
    const std::int64_t maximoEfecto = sepa ? Maximo(11) : Maximo(10);
    // I 10 in the CSB files, I 17 (flat) and M 19 (XML) in the SEPA ones.
    const std::int64_t maximoTotal = !sepa ? Maximo(10) : plano ? Maximo(17) : Maximo(18);
    // Limits and total are in the units of Unidades. The M widths count the decimal point, so M 12
    // leaves 11 digits of cents and M 19 leaves 18.
    std::int64_t total = 0;
    std::set<std::string> referencias;
    for (const auto& e : remesa.efectos) {
        const std::string prefijo =
            remesa.tercero + " " +
            (e.idCliente.isNull() ? std::string() : TextoDeValor(e.idCliente)) + ", vencimiento " +
            TextoDeValor(Value(e.vencimiento)) + ", importe " + TextoImporte(e.importe) + ": ";
        if (sepa)
            FallosSepa(e.cuenta, prefijo, fallos);
        else if (!CuentaNacionalValida(e.cuenta))
            fallos.push_back(prefijo + "cuenta incompleta o con dígitos de control incorrectos");

        double x = 0;
        if (!ImportePositivo(e.importe, x)) {
            fallos.push_back(prefijo + "importe nulo o negativo");
        } else {
            const std::int64_t u = Unidades(e.importe, remesa.enEuros);
            if (u > maximoEfecto)
                fallos.push_back(prefijo + "importe mayor que el máximo del fichero");
            // Compares with the room left before adding, so the sum cannot overflow. Once over,
            // the total stays at maximoTotal + 1: with a limit of 9999999999 and 9999999000
            // summed, a bill of 1000 exceeds the 999 left and gives 10000000000.
            total = u > maximoTotal - total ? maximoTotal + 1 : total + u;
        }
        if (sepa) {
            const std::string ref =
                plano ? detalle::ReferenciaSepa1914(e) : detalle::ReferenciaSepaXml(e);
            // References are compared as built for the file, not as raw ids. The first bill with a
            // reference passes; later ones with the same text are reported.
            if (!referencias.insert(ref).second) fallos.push_back(prefijo + "referencia repetida");
        }
        if (plano) {
            const std::string textos[] = {e.nombre,
                                          e.claseEfecto,
                                          e.facturaNo,
                                          e.concepto,
                                          e.promocion,
                                          e.numero.isNull() ? "" : TextoDeValor(e.numero),
                                          e.contrato.isNull() ? "" : TextoDeValor(e.contrato)};
            // One fault per bill, however many of its texts fail.
            if (!std::all_of(std::begin(textos), std::end(textos),
                             [](const std::string& t) { return CabeEnCp1252(t); }))
                fallos.push_back(prefijo + "texto con caracteres no admitidos");
        }
    }
    if (total > maximoTotal)
        fallos.push_back("Total de la remesa: importe mayor que el máximo del fichero");
    // Bill counts: N 10 in the CSB totals, N 8 in the 19.14 ones, 15 characters in the XML.
    const size_t maximoEfectos = tipo == FicheroRemesa::Sepa1914 ? 99999999u : 999999999u;
    if (remesa.efectos.size() > maximoEfectos)
        fallos.push_back("Total de la remesa: número de efectos mayor que el máximo del fichero");
    return fallos;
}

// One fault per line under the heading; an empty list still gives the heading.
std::string TextoFallosRemesa(const std::vector<std::string>& fallos) {
    std::string texto = kCabeceraFallosRemesa;
    for (const auto& f : fallos)
        texto += "\n" + f;
    return texto;
}

} // namespace valmo::portfolio
