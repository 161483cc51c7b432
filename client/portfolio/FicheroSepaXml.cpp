// pain.008.001.02, streamed: the totals are known before the first element, so no tree is
// built and the memory does not grow with the bills.
#include "client/portfolio/RemesaBancaria.h"
#include "client/portfolio/RemesaInterna.h"

#include "client/util/CamposFijos.h"
#include "client/util/EscritorXml.h"

namespace valmo::portfolio {

using namespace valmo::util;

namespace {

// Indexed by esquema, as the table below is by tipoAdeudo; the order of the entries is therefore
// part of the data and must not change.
const char* const kInstrumentos[] = {"CORE", "COR1", "B2B"};
const char* const kSecuencias[] = {"FNAL", "FRST", "OOFF", "RCUR"};

std::string X(const std::string& texto, int n) {
    return TextoNormalizado(Value(texto), n);
}

// The format must take year, month and day as integers in that order, because the arguments are
// fixed.
std::string Fecha(const DateTime& d, const char* formato) {
    char buf[32];
    std::snprintf(buf, sizeof buf, formato, d.year, d.month, d.day);
    return buf;
}

// Builds one of two texts, for an invoiced bill or for a contract. With its parts at full width
// the invoice text takes 12 + 9 + 9 + 10 + 1 + 79 = 120 characters, below the limit of 140. The
// last call normalises the whole again, so the fixed words pass through it as well.
std::string TextoRemesaXml(const EfectoRemesa& e) {
    std::string texto;
    if (e.facturado)
        texto = "Factura No: " + X(CampoAlfanumerico(Value(e.facturaNo), 9), 9) +
                ", Fecha: " + X(TextoDeValor(Value(e.fechaFactura)), 10) + " " + X(e.concepto, 79);
    else
        texto = "Contrato No :" + TextoNormalizado(e.contrato, 8) + " de la Promoción " +
                X(e.promocion, 40);
    return X(texto, 140);
}

} // namespace

// Writes the bank of either side under the element name given. A BIC that is empty after cleaning
// becomes an Othr block with NOTPROVIDED, so the agent element is never left without an
// identification. Both branches leave FinInstnId open for the closing calls at the end.
void detalle::EscribeAgente(EscritorXml& w, const char* nombre, const std::string& bic) {
    w.InicioElemento(nombre);
    w.InicioElemento("FinInstnId");
    const std::string limpio = BicLimpio(bic);
    if (limpio.empty()) {
        w.InicioElemento("Othr");
        w.ElementoTexto("Id", "NOTPROVIDED");
        w.FinElemento();
    } else {
        w.ElementoTexto("BIC", limpio.substr(0, 11));
    }
    w.FinElemento();
    w.FinElemento();
}

void EscribeSepaXml(const Remesa& r, const Reloj& reloj, QIODevice& destino) {
    // The clock is read once, so the message and payment identifiers and the creation time agree
    // even if writing takes long.
    const QDateTime ahora = reloj();
    const std::string hoy = ahora.date().toString("yyyyMMdd").toStdString();
    const std::string nif = CampoNIF(Value(r.cif), 9);
    const std::string sufijo = CampoAlfanumerico(Value(r.sufijo), 3);
    const std::string acreedor = IdentificadorAcreedor(r);
    const std::string empresa = X(r.nombreEmpresa, 70);

    // CtrlSum is the sum of the InstdAmt written, in whole cents.
    std::int64_t total = 0;
    // Each amount is turned into cents before adding, by the same call that later writes InstdAmt.
    // Bills of 10.10 and 20.25 add 1010 and 2025 to give 3035; adding first and rounding
    // afterwards could differ from the written amounts.
    for (const auto& e : r.efectos)
        total += Unidades(e.importe, true);
    const std::string numero = X(std::to_string(r.efectos.size()), 15);
    const std::string suma = detalle::TextoCentimos(total);

    // The writer fills a buffer that goes to the device in pieces: few device writes, and
    // memory bounded by one piece. The declaration is the message's own, "utf-8"; the root
    // element starts on a new line.
    std::string pieza = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    pieza.reserve(65536);
    const auto vuelca = [&] {
        destino.write(pieza.data(), qint64(pieza.size()));
        pieza.clear(); // keeps its capacity for the next piece
    };
    EscritorXml w(pieza);

    w.InicioElemento("Document");
    w.EspacioNombres("urn:iso:std:iso:20022:tech:xsd:pain.008.001.02");
    w.EspacioNombres("http://www.w3.org/2001/XMLSchema-instance", "xsi");
    w.InicioElemento("CstmrDrctDbtInitn");

    w.InicioElemento("GrpHdr");
    // The parts take 3 + 8 + 9 + 2 + 3 + 9 = 34 characters, within the 35 allowed. The
    // milliseconds tell apart two files made within the same second.
    w.ElementoTexto("MsgId", X("PRE" + hoy + ahora.time().toString("hhmmsszzz").toStdString() +
                                   "00" + sufijo + nif,
                               35));
    // The day is the one of the remittance and the time is the one of the clock, so the two may
    // belong to different days.
    w.ElementoTexto("CreDtTm", Fecha(r.fechaSoporte, "%04d-%02d-%02d") + "T" +
                                   ahora.time().toString("hh:mm:ss").toStdString());
    w.ElementoTexto("NbOfTxs", numero);
    w.ElementoTexto("CtrlSum", suma);
    w.InicioElemento("InitgPty");
    w.ElementoTexto("Nm", empresa);
    w.InicioElemento("Id");
    w.InicioElemento("OrgId");
    w.InicioElemento("Othr");
    w.ElementoTexto("Id", acreedor);
    w.FinElemento(); // Othr
    w.FinElemento(); // OrgId
    w.FinElemento(); // Id
    w.FinElemento(); // InitgPty
    w.FinElemento(); // GrpHdr

    // A single payment block holds all the debits, which is why its count and sum repeat those of
    // the header.
    w.InicioElemento("PmtInf");
    w.ElementoTexto("PmtInfId",
                    X(hoy + "T" + ahora.time().toString("hhmmss").toStdString() + "00" + nif, 35));
    w.ElementoTexto("PmtMtd", "DD");
    w.ElementoTexto("NbOfTxs", numero);
    w.ElementoTexto("CtrlSum", suma);
    w.InicioElemento("PmtTpInf");
    w.InicioElemento("SvcLvl");
    w.ElementoTexto("Cd", "SEPA");
    w.FinElemento();
    w.InicioElemento("LclInstrm");
    // A value outside the table falls back to CORE here and to RCUR for the sequence below:
    // tipoAdeudo 1 gives FRST, 7 gives RCUR.
    w.ElementoTexto("Cd", kInstrumentos[r.esquema >= 0 && r.esquema < 3 ? r.esquema : 0]);
    w.FinElemento();
    w.ElementoTexto("SeqTp", kSecuencias[r.tipoAdeudo >= 0 && r.tipoAdeudo < 4 ? r.tipoAdeudo : 3]);
    w.FinElemento(); // PmtTpInf
    w.ElementoTexto("ReqdColltnDt", Fecha(r.fechaCargo, "%04d-%02d-%02d"));
    w.InicioElemento("Cdtr");
    w.ElementoTexto("Nm", empresa);
    w.FinElemento();
    w.InicioElemento("CdtrAcct");
    w.InicioElemento("Id");
    w.ElementoTexto("IBAN", X(IBANDeCuenta(r.banco), 70));
    w.FinElemento();
    w.FinElemento();
    detalle::EscribeAgente(w, "CdtrAgt", r.banco.bic);
    w.ElementoTexto("ChrgBr", "SLEV");
    w.InicioElemento("CdtrSchmeId");
    w.InicioElemento("Id");
    w.InicioElemento("PrvtId");
    w.InicioElemento("Othr");
    w.ElementoTexto("Id", acreedor);
    w.InicioElemento("SchmeNm");
    w.ElementoTexto("Prtry", "SEPA");
    w.FinElemento(); // SchmeNm
    w.FinElemento(); // Othr
    w.FinElemento(); // PrvtId
    w.FinElemento(); // Id
    w.FinElemento(); // CdtrSchmeId

    // The schema fixes the order of the elements inside a debit, so these blocks cannot be
    // rearranged.
    for (const auto& e : r.efectos) {
        w.InicioElemento("DrctDbtTxInf");
        w.InicioElemento("PmtId");
        w.ElementoTexto("EndToEndId", detalle::ReferenciaSepaXml(e));
        w.FinElemento();
        w.InicioElemento("InstdAmt");
        // The attribute has to come before the text, while the start tag is still open.
        w.Atributo("Ccy", "EUR");
        w.Texto(detalle::TextoCentimos(Unidades(e.importe, true)));
        w.FinElemento();
        w.InicioElemento("DrctDbtTx");
        w.InicioElemento("MndtRltdInf");
        // The client's identifier serves as the mandate reference, so bills of one client share a
        // mandate.
        w.ElementoTexto("MndtId", TextoNormalizado(e.idCliente, 35));
        w.ElementoTexto("DtOfSgntr", "2009-10-31");
        w.FinElemento();
        w.FinElemento();
        detalle::EscribeAgente(w, "DbtrAgt", e.cuenta.bic);
        w.InicioElemento("Dbtr");
        w.ElementoTexto("Nm", X(CampoAlfanumerico(Value(e.nombre), 40), 70));
        w.FinElemento();
        w.InicioElemento("DbtrAcct");
        w.InicioElemento("Id");
        w.ElementoTexto("IBAN", X(IBANDeCuenta(e.cuenta), 34));
        w.FinElemento();
        w.FinElemento();
        w.InicioElemento("RmtInf");
        w.ElementoTexto("Ustrd", TextoRemesaXml(e));
        w.FinElemento();
        w.FinElemento(); // DrctDbtTxInf
        // Tested between debits, once the element is closed. At some 750 bytes a debit, a piece
        // passes 32768 by little and stays well inside the 65536 reserved, so the buffer need not
        // grow.
        if (pieza.size() > 32768) vuelca();
    }
    w.FinElemento(); // PmtInf
    w.FinElemento(); // CstmrDrctDbtInitn
    w.FinElemento(); // Document
    pieza += '\n';
    // Sends what is left since the last piece; for a small remittance this is the only write.
    vuelca();
}

// Runs the streamed writer over a device that fills a string. The reserve is an estimate: 100
// bills ask for 100 * 800 + 4096 = 84096 bytes up front.
std::string FicheroSepaXml(const Remesa& r, const Reloj& reloj) {
    std::string texto;
    texto.reserve(r.efectos.size() * 800 + 4096); // a debit takes some 750 bytes
    detalle::SalidaTexto salida(texto);
    EscribeSepaXml(r, reloj, salida);
    return texto;
}

} // namespace valmo::portfolio
