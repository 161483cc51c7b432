// The checks run before a remittance is booked: each fault, its text, in every file kind.
#include "RemesaFixture.h"

#include "client/util/DigitosControl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace valmo;
using namespace valmo::portfolio;
using namespace valmo::portfolio::prueba;

namespace {

using Fallos = std::vector<std::string>;

// Checks CompruebaRemesa by altering one thing in the sample remittance and comparing the complete
// list of faults for each of the four file kinds. A table row gives the change and the texts
// expected from the CSB and SEPA kinds, plus extras that only some kinds report. An empty list
// means the remittance is accepted. The closing tests cover the rejection message and the
// identifiers built from the company's CIF and from an account.
const std::string kBanco = "Banco de la cuenta 5720000001: ";
// These prefixes repeat the data of the first and second sample bills, so they must follow any
// change to RemesaEjemplo. Rows that alter a client or an amount spell out the whole text, because
// the prefix alters with them.
const std::string kPrimero = "Cliente 123, vencimiento 15/01/2027, importe 100,00: ";
const std::string kSegundo = "Cliente 7, vencimiento 20/01/2027, importe 250,50: ";
const std::string kIncompleta = "cuenta incompleta o con dígitos de control incorrectos";

constexpr FicheroRemesa kTipos[] = {FicheroRemesa::Csb19, FicheroRemesa::Csb58,
                                    FicheroRemesa::Sepa1914, FicheroRemesa::SepaXml};

// The two SEPA kinds share one list of expected faults; what only the flat one reports is added
// apart.
bool EsSepa(FicheroRemesa t) {
    return t == FicheroRemesa::Sepa1914 || t == FicheroRemesa::SepaXml;
}

// The Spanish IBANs of the vectors that pass MOD 97 but not the account's own digits.
std::vector<CuentaRemesa> CuentasMod97SinCcc() {
    // If the file cannot be opened the loop never runs and the result is empty, which the caller
    // catches by asserting the size.
    std::ifstream f(std::string(VALMO_ORACLES) + "/ids/iban_vectors.csv");
    std::vector<CuentaRemesa> r;
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.find("valid_mod97_but_invalid_es_ccc") == std::string::npos) continue;
        // Takes the first column and keeps letters and digits only, so an IBAN written in groups
        // still has its parts at fixed positions.
        std::string v;
        for (char c : linea.substr(0, linea.find(',')))
            if (std::isalnum(static_cast<unsigned char>(c))) v.push_back(c);
        // Skips the country and check digits, then cuts bank, branch, control digits and number:
        // ES9121000418450200051332 gives 2100, 0418, 45 and 0200051332. The BIC stays blank.
        r.push_back({v.substr(4, 4), v.substr(8, 4), v.substr(12, 2), v.substr(14), ""});
    }
    return r;
}

} // namespace

TEST(ComprobacionRemesa, LaRemesaDelEjemploPasaEnCadaTipo) {
    for (auto t : kTipos)
        EXPECT_EQ(CompruebaRemesa(RemesaEjemplo(), t), Fallos{}) << int(t);
    // CSB 19 keeps its peseta codes; the others refuse a peseta year and say why.
    Remesa pesetas = RemesaEjemplo();
    // The year's currency is a fault of the whole remittance, so it is reported once and not per
    // bill.
    pesetas.enEuros = false;
    for (auto t : kTipos)
        EXPECT_EQ(CompruebaRemesa(pesetas, t),
                  t == FicheroRemesa::Csb19 ? Fallos{} : Fallos{kRemesaSoloEuros})
            << int(t);
    // The loop above compares the constant with itself, so the wording is pinned here.
    EXPECT_EQ(std::string(kRemesaSoloEuros), "Los ficheros SEPA y el cuaderno 58 solo admiten "
                                             "euros: el ejercicio actual está en pesetas.");
}

TEST(ComprobacionRemesa, CadaFalloConSuTexto) {
    const auto mod97 = CuentasMod97SinCcc();
    // Has to stop the test, because a row below indexes both vectors.
    ASSERT_EQ(mod97.size(), 2u) << "oracle vectors missing under " << VALMO_ORACLES;
    // The sample's bank must be valid to begin with, or every row would show a fault it did not
    // cause.
    ASSERT_TRUE(util::ValidaIBAN(IBANDeCuenta(RemesaEjemplo().banco)));

    struct Caso {
        const char* nombre;
        std::function<void(Remesa&)> cambio;
        Fallos csb;  // CSB 19 and 58
        Fallos sepa; // 19.14 flat file and XML (nullopt-like: same as csb when empty and flagged)
        // The first text goes ahead of the base list and the rest behind it, so the company's
        // fault must be listed first.
        Fallos soloPlano = {}; // added in the flat files only (CSB and 19.14)
        Fallos solo1914 = {};  // added in the 19.14 flat file only
    };
    // Rows with empty lists are as important as the others: they pin variants that must pass, such
    // as a blank BIC, a lower-case one or a CIF with separators.
    const std::vector<Caso> casos = {
        {"cuenta que no nombra banco",
         [](Remesa& r) { r.banco = {}; },
         {kBanco + kIncompleta},
         {kBanco + "falta el IBAN"}},
        {"banco con dígitos de control erróneos",
         [](Remesa& r) { r.banco.dc = "46"; },
         {kBanco + kIncompleta},
         {kBanco + "IBAN incorrecto"}},
        {"banco con la cuenta a medias",
         [](Remesa& r) { r.banco.numero = "020005133"; },
         {kBanco + kIncompleta},
         {kBanco + "IBAN incorrecto"}},
        {"BIC del banco mal formado",
         [](Remesa& r) { r.banco.bic = "CAIX3SBB"; },
         {},
         {kBanco + "BIC incorrecto"}},
        {"BIC del banco en blanco", [](Remesa& r) { r.banco.bic = "   "; }, {}, {}},
        {"CIF de la empresa",
         [](Remesa& r) { r.cif = "B-12.345.678"; },
         {"CIF de la empresa incorrecto"},
         {"CIF de la empresa incorrecto"}},
        {"CIF de la empresa con separadores", [](Remesa& r) { r.cif = "b-64.717.838"; }, {}, {}},
        {"cuenta del cliente a ceros",
         [](Remesa& r) {
             // 00 is what the control digit arithmetic gives for an account of zeros, so the
             // account has to be refused for being zeros and not for its digits.
             r.efectos[0].cuenta = {"0000", "0000", "00", "0000000000", ""};
         },
         {kPrimero + kIncompleta},
         {kPrimero + "IBAN incorrecto"}},
        {"dígitos de control desconocidos",
         [](Remesa& r) { r.efectos[0].cuenta.dc = "**"; },
         {},
         {kPrimero + "IBAN incorrecto"}},
        {"IBAN bueno por MOD 97 pero no por la cuenta española",
         [&](Remesa& r) {
             // One vector in each bill, which also shows that faults come out in bill order.
             r.efectos[0].cuenta = mod97[0];
             r.efectos[1].cuenta = mod97[1];
         },
         {kPrimero + kIncompleta, kSegundo + kIncompleta},
         {kPrimero + "IBAN incorrecto", kSegundo + "IBAN incorrecto"}},
        {"cliente sin cuenta",
         [](Remesa& r) { r.efectos[1].cuenta = {}; },
         {kSegundo + kIncompleta},
         {kSegundo + "falta el IBAN"}},
        {"BIC del cliente mal formado",
         [](Remesa& r) { r.efectos[0].cuenta.bic = "BSCHESM"; },
         {},
         {kPrimero + "BIC incorrecto"}},
        {"BIC del cliente en minúsculas",
         [](Remesa& r) { r.efectos[0].cuenta.bic = "bschesmm"; },
         {},
         {}},
        {"importe nulo",
         [](Remesa& r) { r.efectos[1].importe = Value(); },
         {"Cliente 7, vencimiento 20/01/2027, importe sin importe: importe nulo o negativo"},
         {"Cliente 7, vencimiento 20/01/2027, importe sin importe: importe nulo o negativo"}},
        {"importe cero",
         [](Remesa& r) { r.efectos[1].importe = Value(0.0); },
         {"Cliente 7, vencimiento 20/01/2027, importe 0,00: importe nulo o negativo"},
         {"Cliente 7, vencimiento 20/01/2027, importe 0,00: importe nulo o negativo"}},
        {"importe negativo",
         [](Remesa& r) { r.efectos[1].importe = Value(-250.5); },
         {"Cliente 7, vencimiento 20/01/2027, importe -250,50: importe nulo o negativo"},
         {"Cliente 7, vencimiento 20/01/2027, importe -250,50: importe nulo o negativo"}},
        {"importe que no cabe en I 10",
         [](Remesa& r) { r.efectos[1].importe = Value(1e8); },
         {"Cliente 7, vencimiento 20/01/2027, importe 100000000,00: importe mayor que el "
          "máximo del fichero",
          "Total de la remesa: importe mayor que el máximo del fichero"},
         {}},
        {"el mayor importe de I 10",
         [](Remesa& r) {
             // Leaves a single bill so that the total is 99.999.999,99 as well, the largest amount
             // ten digits of cents can hold. With the other bills the total would exceed it.
             r.efectos = {r.efectos[1]};
             r.efectos[0].importe = Value(99999999.99);
         },
         {},
         {}},
        {"total de CSB de 100.000.000,00",
         [](Remesa& r) {
             // Each amount fits on its own, but with the third bill's 49,50 the sum is exactly
             // 100.000.000,00, one cent over the limit. Only the CSB kinds report a total.
             r.efectos[0].importe = Value(60000000.0);
             r.efectos[1].importe = Value(39999950.5);
         },
         {"Total de la remesa: importe mayor que el máximo del fichero"},
         {}},
        {"importe que no cabe en I 11 ni en M 12",
         [](Remesa& r) { r.efectos[1].importe = Value(1e9); },
         {"Cliente 7, vencimiento 20/01/2027, importe 1000000000,00: importe mayor que el "
          "máximo del fichero",
          "Total de la remesa: importe mayor que el máximo del fichero"},
         {"Cliente 7, vencimiento 20/01/2027, importe 1000000000,00: importe mayor que el "
          "máximo del fichero"}},
        {"dos efectos con una referencia",
         [](Remesa& r) {
             // Makes client and number equal to the first bill's. Due date and amount still
             // differ, so they do not make a reference distinct, and the later bill is the one
             // reported.
             r.efectos[1].idCliente = Value(123);
             r.efectos[1].numero = Value(45);
         },
         {},
         {"Cliente 123, vencimiento 20/01/2027, importe 250,50: referencia repetida"}},
        {"número de cliente cortado a seis cifras en la 19.14",
         [](Remesa& r) {
             // The numbers differ only in the seventh digit, so both become 123456 once cut to
             // six, and the equal bill number completes the clash. The bills are not adjacent, so
             // comparing neighbours would miss it. The XML reports nothing here.
             r.efectos[0].idCliente = Value(1234567);
             r.efectos[2].idCliente = Value(1234568);
             r.efectos[2].numero = Value(45);
         },
         {},
         {},
         {},
         {"Cliente 1234568, vencimiento 25/01/2027, importe 49,50: referencia repetida"}},
        {"texto fuera de Windows-1252",
         [](Remesa& r) {
             // Neither Ł nor Ω exists in Windows-1252, which limits the flat files; the XML
             // accepts both names.
             r.efectos[1].nombre = "Łukasz Wałęsa";
             r.nombreEmpresa = "Promociones Ω";
         },
         {},
         {},
         {"Nombre de la empresa: texto con caracteres no admitidos",
          kSegundo + "texto con caracteres no admitidos"}},
    };
    for (const auto& c : casos) {
        for (auto t : kTipos) {
            // A fresh sample for each kind, so no change carries over to the next check.
            Remesa r = RemesaEjemplo();
            c.cambio(r);
            Fallos esperado = EsSepa(t) ? c.sepa : c.csb;
            if (t != FicheroRemesa::SepaXml && !c.soloPlano.empty()) {
                // the company's text comes before the bills'
                esperado.insert(esperado.begin(), c.soloPlano.front());
                esperado.insert(esperado.end(), c.soloPlano.begin() + 1, c.soloPlano.end());
            }
            // These come after all the other faults, and the order matters because the lists are
            // compared element by element.
            if (t == FicheroRemesa::Sepa1914)
                esperado.insert(esperado.end(), c.solo1914.begin(), c.solo1914.end());
            EXPECT_EQ(CompruebaRemesa(r, t), esperado) << c.nombre << ", tipo " << int(t);
        }
    }
}

TEST(ComprobacionRemesa, MensajeDeRechazo) {
    EXPECT_EQ(std::string(kTituloRemesa), "VALMO. Remesa de Efectos");
    // A fixed heading and then one fault per line, in the order given and with no line break at
    // the end.
    EXPECT_EQ(TextoFallosRemesa({"CIF de la empresa incorrecto", kBanco + "falta el IBAN"}),
              "No se ha generado el fichero ni se ha contabilizado la remesa:\n"
              "CIF de la empresa incorrecto\nBanco de la cuenta 5720000001: falta el IBAN");
}

TEST(ComprobacionRemesa, IdentificadorDelAcreedor) {
    Remesa r = RemesaEjemplo();
    r.cif = "B12345678";
    // The check digits leave out the 000 suffix. B counts as 11 and ES00 as 142800, so
    // 1112345678142800 mod 97 is 1, and 98 - 1 gives 97.
    EXPECT_EQ(IdentificadorAcreedor(r), "ES97000B12345678");
    // Separators are dropped first, so the result is the same. CompruebaRemesa refuses this CIF,
    // yet the identifier is still built: validity is checked there and not here.
    r.cif = "B-12.345.678";
    EXPECT_EQ(IdentificadorAcreedor(r), "ES97000B12345678");
    r.cif = "W9614457A";
    // Here the remainder is 95 and 98 - 95 is 3, which must be padded to 03 to keep the width
    // fixed.
    EXPECT_EQ(IdentificadorAcreedor(r), "ES03000W9614457A");
    EXPECT_EQ(IBANDeCuenta(Cuenta("2100", "0418", "0200051332")), "ES9121000418450200051332");
    // An account with a part missing yields an empty string and not a shortened IBAN.
    EXPECT_EQ(IBANDeCuenta({"2100", "", "45", "0200051332", ""}), "");
}
