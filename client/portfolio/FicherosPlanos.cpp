// The flat bank files: CSB 19 and CSB 58 (162-character records) and the SEPA 19.14 file
// (600 characters). Records are built as program text and turned into Windows-1252 bytes;
// amounts and totals go through whole units of the currency, so the totals are the sums
// of the records.
#include "client/portfolio/RemesaBancaria.h"
#include "client/portfolio/RemesaInterna.h"

#include "client/util/CamposFijos.h"
#include "client/util/CodigoWindows.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace valmo::portfolio {

using namespace valmo::util;

namespace {

std::string A(const std::string& texto, int n) {
    return CampoAlfanumerico(Value(texto), n);
}

// A whole number of units (cents, pesetas, records) padded with zeros; it fits, as the
// checks made sure.
std::string Cifras(std::int64_t x, int n) {
    // 1050 in 10 places gives 0000001050. A number with n digits or more comes back whole and is
    // not cut, so an amount is never silently altered.
    std::string t = std::to_string(x);
    return t.size() >= size_t(n) ? t : std::string(size_t(n) - t.size(), '0') + t;
}

// The year keeps its last two digits: 5 March 2024 gives 050324, where the eight-digit form below
// gives 20240305.
std::string Ddmmaa(const DateTime& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", d.day, d.month, d.year % 100);
    return buf;
}

std::string Aaaammdd(const DateTime& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    return buf;
}

std::string FechaCorta(const DateTime& d) {
    return TextoDeValor(Value(d));
}

// Entity, office, check digits and number, 4 + 4 + 2 + 10 = 20 characters in fixed places.
std::string Partes(const CuentaRemesa& c) {
    return A(c.entidad, 4) + A(c.oficina, 4) + A(c.dc, 2) + A(c.numero, 10);
}

// Gathers the records of one file, each converted to Windows-1252 and ended with CR LF. Widths
// hold after the conversion: the º in a text is two bytes in UTF-8 but one in the file, so the
// program text must not be measured in bytes.
class Lineas {
public:
    void Anade(const std::string& registro) {
        bytes_ += TextoACp1252(registro);
        bytes_ += "\r\n";
    }
    // Callable only on an object being given up, because it moves the bytes out and leaves the
    // collector without them.
    std::string Bytes() && { return std::move(bytes_); }

private:
    std::string bytes_;
};

// The booklets want the debits ordered by the debtor's entity and office and then by
// reference; the remittance hands them in due-date order.
std::vector<const EfectoRemesa*> OrdenCsb(const Remesa& r) {
    // The key is 4 + 4 + 12 characters wide, so comparing whole strings compares entity, office
    // and reference in turn. The pointers refer to the bills of r, which must outlive the result.
    std::vector<std::pair<std::string, const EfectoRemesa*>> claves;
    claves.reserve(r.efectos.size());
    for (const auto& e : r.efectos)
        claves.emplace_back(A(e.cuenta.entidad, 4) + A(e.cuenta.oficina, 4) +
                                CampoAlfanumerico(e.idCliente, 12),
                            &e);
    // A stable sort keeps bills with equal keys in the due-date order they came in.
    std::stable_sort(claves.begin(), claves.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const EfectoRemesa*> orden;
    orden.reserve(claves.size());
    for (const auto& c : claves)
        orden.push_back(c.second);
    return orden;
}

// Adds the units of each bill, already rounded one by one, in the currency of the remittance.
std::int64_t Total(const Remesa& r) {
    std::int64_t total = 0;
    for (const auto& e : r.efectos)
        total += Unidades(e.importe, r.enEuros);
    return total;
}

} // namespace

// Writes a presenter record, an ordering party record, two records for each bill and two totals.
// The blank runs complete each record to 162 characters, so a field cannot change its width
// without its filler changing too.
std::string FicheroCsb19(const Remesa& r) {
    const bool euros = r.enEuros;
    // Each euro code is the peseta code plus 50, as in 51 and 01 or 56 and 06.
    const std::string cPresentador = euros ? "51" : "01", cOrdenante = euros ? "53" : "03",
                      cIndividual = euros ? "56" : "06", cTotalOrdenante = euros ? "58" : "08",
                      cTotalGeneral = euros ? "59" : "09";
    const std::string nif = CampoNIF(Value(r.cif), 9);
    const std::string sufijo = A(r.sufijo, 3);
    const std::string empresa = A(r.nombreEmpresa, 40);
    Lineas f;
    f.Anade(cPresentador + "80" + nif + sufijo + Ddmmaa(r.fechaSoporte) + Blancos(6) + empresa +
            Blancos(20) + A(r.banco.entidad, 4) + A(r.banco.oficina, 4) + Blancos(66));
    f.Anade(cOrdenante + "80" + nif + sufijo + Ddmmaa(r.fechaSoporte) + Ddmmaa(r.fechaCargo) +
            empresa + Partes(r.banco) + Blancos(8) + "01" + Blancos(64));
    for (const EfectoRemesa* e : OrdenCsb(r)) {
        const std::string cabeza =
            cIndividual + "80" + nif + sufijo + CampoAlfanumerico(e->idCliente, 12);
        f.Anade(cabeza + A(e->nombre, 40) + Partes(e->cuenta) +
                Cifras(Unidades(e->importe, euros), 10) + Blancos(16) + A(r.nombreEmpresa, 20) +
                " Pago domiciliado   " + Blancos(8));
        // Drops the four characters of the two codes and keeps tax number, suffix and reference,
        // so the optional record matches the individual one before it.
        const std::string opcional = cIndividual + "81" + cabeza.substr(4);
        // Both texts fill 120 characters and end with 14 blanks; after the 28 of the heading this
        // gives 162.
        if (e->facturado)
            f.Anade(opcional + "Factura nº: " + A(e->facturaNo, 9) + ", Fecha: " +
                    A(FechaCorta(e->fechaFactura), 10) + " " + A(e->concepto, 79) + Blancos(14));
        else
            f.Anade(opcional + "Contrato nº :" + CampoAlfanumerico(e->contrato, 8) +
                    " de la Promoción " + Blancos(2) + A(e->promocion, 40) + Blancos(40) +
                    Blancos(14));
    }
    const std::int64_t n = std::int64_t(r.efectos.size());
    const std::string total = Cifras(Total(r), 10);
    // The first count is of debits, the second of records. With 3 bills the ordering party's block
    // has 3 + 3 + 2 = 8 records, counting its own header and this total; the general total adds
    // the presenter and itself, 10.
    f.Anade(cTotalOrdenante + "80" + nif + sufijo + Blancos(12) + Blancos(40) + Blancos(20) +
            total + Blancos(6) + Cifras(n, 10) + Cifras(n + n + 2, 10) + Blancos(20) + Blancos(18));
    f.Anade(cTotalGeneral + "80" + nif + sufijo + Blancos(12) + Blancos(40) + "0001" + Blancos(16) +
            total + Blancos(6) + Cifras(n, 10) + Cifras(n + n + 4, 10) + Blancos(20) + Blancos(18));
    return std::move(f).Bytes();
}

// Follows the same layout as the 19 file with a single record for each bill, so the record counts
// are n + 2 and n + 4: with 3 bills, 5 and 7.
std::string FicheroCsb58(const Remesa& r) {
    const std::string nif = CampoNIF(Value(r.cif), 9);
    const std::string sufijo = A(r.sufijo, 3);
    const std::string empresa = A(r.nombreEmpresa, 40);
    Lineas f;
    f.Anade("5170" + nif + sufijo + Ddmmaa(r.fechaSoporte) + Blancos(6) + empresa + Blancos(20) +
            A(r.banco.entidad, 4) + A(r.banco.oficina, 4) + Blancos(66));
    f.Anade("5370" + nif + sufijo + Ddmmaa(r.fechaSoporte) + Blancos(6) + empresa +
            Partes(r.banco) + Blancos(8) + "06" + Blancos(52) + A(r.plaza, 2) + Ceros(7) +
            Blancos(3));
    // The concept takes 15 + 11 + 9 + 1 + 4 = 40 characters and is followed by the due date, which
    // this file carries bill by bill instead of a single charge date in the header.
    for (const EfectoRemesa* e : OrdenCsb(r))
        f.Anade("5670" + nif + sufijo + CampoAlfanumerico(e->idCliente, 12) + A(e->nombre, 40) +
                Partes(e->cuenta) + Cifras(Unidades(e->importe, r.enEuros), 10) + Blancos(16) +
                A(r.nombreEmpresa, 15) + " Recibo Nº " + CampoAlfanumerico(e->numero, 9) + "-" +
                A(e->claseEfecto, 4) + Ddmmaa(e->vencimiento) + Blancos(2));
    const std::int64_t n = std::int64_t(r.efectos.size());
    const std::string total = Cifras(Total(r), 10);
    f.Anade("5870" + nif + sufijo + Blancos(12) + Blancos(40) + Blancos(20) + total + Blancos(6) +
            Cifras(n, 10) + Cifras(n + 2, 10) + Blancos(20) + Blancos(18));
    f.Anade("5970" + nif + sufijo + Blancos(12) + Blancos(40) + "0001" + Blancos(16) + total +
            Blancos(6) + Cifras(n, 10) + Cifras(n + 4, 10) + Blancos(20) + Blancos(18));
    return std::move(f).Bytes();
}

std::string FicheroSepa1914(const Remesa& r, const Reloj& reloj) {
    static const char* const kVersiones[] = {"19143", "19154", "19445"};
    static const char* const kSecuencias[] = {"FNAL", "FRST", "OOFF", "RCUR"};
    // Date and time come from one reading; two readings around midnight could join the old day
    // with the new time.
    const QDateTime ahora = reloj();
    // An esquema outside the table takes the first version, and an unknown tipoAdeudo takes RCUR,
    // the same fallbacks as in the XML file.
    const std::string version = kVersiones[r.esquema >= 0 && r.esquema < 3 ? r.esquema : 0];
    const std::string secuencia =
        kSecuencias[r.tipoAdeudo >= 0 && r.tipoAdeudo < 4 ? r.tipoAdeudo : 3];
    const std::string acreedor = A(IdentificadorAcreedor(r), 35);
    const std::string empresa = A(r.nombreEmpresa, 70);
    Lineas f;
    // The file identification takes 3 + 8 + 9 + 2 + 3 + 9 = 34 characters and the single blank
    // after it completes 35. The record reaches 600 with the final filler.
    f.Anade("01" + version + "001" + acreedor + empresa + Aaaammdd(r.fechaSoporte) + "PRE" +
            ahora.date().toString("yyyyMMdd").toStdString() +
            ahora.time().toString("hhmmsszzz").toStdString() + "00" + A(r.sufijo, 3) +
            CampoNIF(Value(r.cif), 9) + " " + A(r.banco.entidad, 4) + A(r.banco.oficina, 4) +
            Blancos(434));
    f.Anade("02" + version + "002" + acreedor + Aaaammdd(r.fechaCargo) + empresa + Blancos(50) +
            Blancos(50) + Blancos(40) + Blancos(2) + A(IBANDeCuenta(r.banco), 34) + Blancos(301));

    // Within the creditor block the debits go by their reference.
    std::vector<std::pair<std::string, const EfectoRemesa*>> orden;
    for (const auto& e : r.efectos)
        orden.emplace_back(detalle::ReferenciaSepa1914(e), &e);
    // Bills with the same reference keep the order of the remittance.
    std::stable_sort(orden.begin(), orden.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [referencia, e] : orden) {
        // Both texts come to 120 characters: the contract one is 13 + 8 + 17 + 40 and needs 42
        // blanks to match the invoice one.
        const std::string texto = e->facturado
                                      ? "Factura nº: " + A(e->facturaNo, 9) +
                                            ", Fecha: " + A(FechaCorta(e->fechaFactura), 10) + " " +
                                            A(e->concepto, 79)
                                      : "Contrato nº :" + CampoAlfanumerico(e->contrato, 8) +
                                            " de la Promoción " + A(e->promocion, 40) + Blancos(42);
        // Built in place: the record is long and written once per bill.
        std::string registro;
        registro.reserve(600);
        registro += "03" + version + "003";
        registro += referencia;
        registro += CampoAlfanumerico(e->idCliente, 35);
        registro += secuencia;
        registro.append(4, ' ');
        registro += Cifras(Unidades(e->importe, true), 11);
        // The same fixed signature date that the XML file writes for its mandates.
        registro += "20091031";
        registro += A(detalle::BicLimpio(e->cuenta.bic), 11);
        // The name is held to 40 characters, as in the other flat files, and then padded to the 70
        // of this field.
        registro += A(A(e->nombre, 40), 70);
        // One run of 214 blanks stands for seven consecutive fields left empty; the separate
        // widths show where each would go.
        registro.append(50 + 50 + 40 + 2 + 1 + 36 + 35, ' ');
        registro += 'A';
        registro += A(IBANDeCuenta(e->cuenta), 34);
        registro.append(4, ' ');
        registro += "Pago domiciliado    ";
        registro += texto;
        registro.append(19, ' ');
        f.Anade(registro);
    }
    const std::int64_t n = std::int64_t(r.efectos.size());
    const std::string total = Cifras(Total(r), 17);
    // Each total counts the records it closes, itself included. With 10 bills the creditor and
    // date block has 12, header and total among them; the creditor total adds itself, 13; the last
    // one also adds the first record of the file, 15.
    f.Anade("04" + acreedor + Aaaammdd(r.fechaCargo) + total + Cifras(n, 8) + Cifras(n + 2, 10) +
            Blancos(520));
    f.Anade("05" + acreedor + total + Cifras(n, 8) + Cifras(n + 3, 10) + Blancos(528));
    f.Anade("99" + total + Cifras(n, 8) + Cifras(n + 5, 10) + Blancos(563));
    return std::move(f).Bytes();
}

} // namespace valmo::portfolio
