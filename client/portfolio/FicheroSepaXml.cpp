// pain.008.001.02, streamed: the totals are known before the first element, so no tree is
// built and the memory does not grow with the bills.
#include "client/portfolio/RemesaBancaria.h"
#include "client/portfolio/RemesaInterna.h"

#include "client/util/CamposFijos.h"

#include <QBuffer>
#include <QXmlStreamWriter>

namespace valmo::portfolio {

using namespace valmo::util;

namespace {

const char* const kInstrumentos[] = {"CORE", "COR1", "B2B"};
const char* const kSecuencias[] = {"FNAL", "FRST", "OOFF", "RCUR"};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string X(const std::string& texto, int n) {
    return TextoNormalizado(Value(texto), n);
}

std::string Fecha(const DateTime& d, const char* formato) {
    char buf[32];
    std::snprintf(buf, sizeof buf, formato, d.year, d.month, d.day);
    return buf;
}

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

void detalle::EscribeAgente(QXmlStreamWriter& w, const QString& nombre, const std::string& bic) {
    w.writeStartElement(nombre);
    w.writeStartElement(QStringLiteral("FinInstnId"));
    const std::string limpio = BicLimpio(bic);
    if (limpio.empty()) {
        w.writeStartElement(QStringLiteral("Othr"));
        w.writeTextElement(QStringLiteral("Id"), QStringLiteral("NOTPROVIDED"));
        w.writeEndElement();
    } else {
        w.writeTextElement(QStringLiteral("BIC"), Q(limpio.substr(0, 11)));
    }
    w.writeEndElement();
    w.writeEndElement();
}

void EscribeSepaXml(const Remesa& r, const Reloj& reloj, QIODevice& destino) {
    const QDateTime ahora = reloj();
    const std::string hoy = ahora.date().toString("yyyyMMdd").toStdString();
    const std::string nif = CampoNIF(Value(r.cif), 9);
    const std::string sufijo = CampoAlfanumerico(Value(r.sufijo), 3);
    const std::string acreedor = IdentificadorAcreedor(r);
    const std::string empresa = X(r.nombreEmpresa, 70);

    // CtrlSum is the sum of the InstdAmt written, in whole cents.
    std::int64_t total = 0;
    for (const auto& e : r.efectos)
        total += Unidades(e.importe, true);
    const QString numero = Q(X(std::to_string(r.efectos.size()), 15));
    const QString suma = Q(detalle::TextoCentimos(total));

    // The writer fills a text that goes to the device in pieces: few device writes, and
    // memory bounded by one piece.
    QString pieza;
    const auto vuelca = [&] {
        destino.write(pieza.toUtf8());
        pieza.clear();
    };
    // Written by hand: the writer's own declaration says "UTF-8" and the message "utf-8".
    // Auto-formatting starts the root element on a new line.
    destino.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QXmlStreamWriter w(&pieza);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);

    w.writeStartElement(QStringLiteral("Document"));
    w.writeDefaultNamespace("urn:iso:std:iso:20022:tech:xsd:pain.008.001.02");
    w.writeNamespace("http://www.w3.org/2001/XMLSchema-instance", QStringLiteral("xsi"));
    w.writeStartElement(QStringLiteral("CstmrDrctDbtInitn"));

    w.writeStartElement(QStringLiteral("GrpHdr"));
    w.writeTextElement(
        QStringLiteral("MsgId"),
        Q(X("PRE" + hoy + ahora.time().toString(QStringLiteral("hhmmsszzz")).toStdString() + "00" +
                sufijo + nif,
            35)));
    w.writeTextElement(QStringLiteral("CreDtTm"),
                       Q(Fecha(r.fechaSoporte, "%04d-%02d-%02d") + "T" +
                         ahora.time().toString("hh:mm:ss").toStdString()));
    w.writeTextElement(QStringLiteral("NbOfTxs"), numero);
    w.writeTextElement(QStringLiteral("CtrlSum"), suma);
    w.writeStartElement(QStringLiteral("InitgPty"));
    w.writeTextElement(QStringLiteral("Nm"), Q(empresa));
    w.writeStartElement(QStringLiteral("Id"));
    w.writeStartElement(QStringLiteral("OrgId"));
    w.writeStartElement(QStringLiteral("Othr"));
    w.writeTextElement(QStringLiteral("Id"), Q(acreedor));
    w.writeEndElement(); // Othr
    w.writeEndElement(); // OrgId
    w.writeEndElement(); // Id
    w.writeEndElement(); // InitgPty
    w.writeEndElement(); // GrpHdr

    w.writeStartElement(QStringLiteral("PmtInf"));
    w.writeTextElement(
        "PmtInfId",
        Q(X(hoy + "T" + ahora.time().toString("hhmmss").toStdString() + "00" + nif, 35)));
    w.writeTextElement(QStringLiteral("PmtMtd"), QStringLiteral("DD"));
    w.writeTextElement(QStringLiteral("NbOfTxs"), numero);
    w.writeTextElement(QStringLiteral("CtrlSum"), suma);
    w.writeStartElement(QStringLiteral("PmtTpInf"));
    w.writeStartElement(QStringLiteral("SvcLvl"));
    w.writeTextElement(QStringLiteral("Cd"), QStringLiteral("SEPA"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("LclInstrm"));
    w.writeTextElement(
        QStringLiteral("Cd"),
        QString::fromLatin1(kInstrumentos[r.esquema >= 0 && r.esquema < 3 ? r.esquema : 0]));
    w.writeEndElement();
    w.writeTextElement(
        QStringLiteral("SeqTp"),
        QString::fromLatin1(kSecuencias[r.tipoAdeudo >= 0 && r.tipoAdeudo < 4 ? r.tipoAdeudo : 3]));
    w.writeEndElement(); // PmtTpInf
    w.writeTextElement(QStringLiteral("ReqdColltnDt"), Q(Fecha(r.fechaCargo, "%04d-%02d-%02d")));
    w.writeStartElement(QStringLiteral("Cdtr"));
    w.writeTextElement(QStringLiteral("Nm"), Q(empresa));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("CdtrAcct"));
    w.writeStartElement(QStringLiteral("Id"));
    w.writeTextElement(QStringLiteral("IBAN"), Q(X(IBANDeCuenta(r.banco), 70)));
    w.writeEndElement();
    w.writeEndElement();
    detalle::EscribeAgente(w, QStringLiteral("CdtrAgt"), r.banco.bic);
    w.writeTextElement(QStringLiteral("ChrgBr"), QStringLiteral("SLEV"));
    w.writeStartElement(QStringLiteral("CdtrSchmeId"));
    w.writeStartElement(QStringLiteral("Id"));
    w.writeStartElement(QStringLiteral("PrvtId"));
    w.writeStartElement(QStringLiteral("Othr"));
    w.writeTextElement(QStringLiteral("Id"), Q(acreedor));
    w.writeStartElement(QStringLiteral("SchmeNm"));
    w.writeTextElement(QStringLiteral("Prtry"), QStringLiteral("SEPA"));
    w.writeEndElement(); // SchmeNm
    w.writeEndElement(); // Othr
    w.writeEndElement(); // PrvtId
    w.writeEndElement(); // Id
    w.writeEndElement(); // CdtrSchmeId

    for (const auto& e : r.efectos) {
        w.writeStartElement(QStringLiteral("DrctDbtTxInf"));
        w.writeStartElement(QStringLiteral("PmtId"));
        w.writeTextElement(QStringLiteral("EndToEndId"), Q(detalle::ReferenciaSepaXml(e)));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("InstdAmt"));
        w.writeAttribute(QStringLiteral("Ccy"), QStringLiteral("EUR"));
        w.writeCharacters(Q(detalle::TextoCentimos(Unidades(e.importe, true))));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("DrctDbtTx"));
        w.writeStartElement(QStringLiteral("MndtRltdInf"));
        w.writeTextElement(QStringLiteral("MndtId"), Q(TextoNormalizado(e.idCliente, 35)));
        w.writeTextElement(QStringLiteral("DtOfSgntr"), QStringLiteral("2009-10-31"));
        w.writeEndElement();
        w.writeEndElement();
        detalle::EscribeAgente(w, QStringLiteral("DbtrAgt"), e.cuenta.bic);
        w.writeStartElement(QStringLiteral("Dbtr"));
        w.writeTextElement(QStringLiteral("Nm"), Q(X(CampoAlfanumerico(Value(e.nombre), 40), 70)));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("DbtrAcct"));
        w.writeStartElement(QStringLiteral("Id"));
        w.writeTextElement(QStringLiteral("IBAN"), Q(X(IBANDeCuenta(e.cuenta), 34)));
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("RmtInf"));
        w.writeTextElement(QStringLiteral("Ustrd"), Q(TextoRemesaXml(e)));
        w.writeEndElement();
        w.writeEndElement(); // DrctDbtTxInf
        if (pieza.size() > 32768) vuelca();
    }
    w.writeEndElement(); // PmtInf
    w.writeEndElement(); // CstmrDrctDbtInitn
    w.writeEndElement(); // Document
    pieza += '\n';
    vuelca();
}

std::string FicheroSepaXml(const Remesa& r, const Reloj& reloj) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EscribeSepaXml(r, reloj, buffer);
    return bytes.toStdString();
}

} // namespace valmo::portfolio
