// pain.001.001.03 and the payment report, streamed: the totals are known before the first
// element, so no tree is built.
#include "client/portfolio/PagoTransferencias.h"
#include "client/portfolio/RemesaInterna.h"

#include "client/util/CamposFijos.h"
#include "client/util/CodigoWindows.h"
#include "client/util/EscritorXml.h"

#include <cstdio>

namespace valmo::portfolio {

using namespace valmo::util;

namespace {

std::string X(const std::string& texto, int n) {
    return TextoNormalizado(Value(texto), n);
}

std::string FechaIso(const DateTime& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// The remittance's checks read a payment as a remittance whose parties are suppliers.
Remesa ComoRemesa(const PagoTransferencias& p) {
    Remesa r;
    r.cif = p.cif;
    r.nombreEmpresa = p.nombreEmpresa;
    r.cuentaBanco = p.cuentaBanco;
    r.banco = p.banco;
    r.fechaSoporte = p.fechaSoporte;
    r.fechaCargo = p.fechaPago;
    r.enEuros = p.enEuros;
    r.tercero = "Proveedor";
    r.efectos.reserve(p.transferencias.size());
    int numero = 0;
    for (const auto& t : p.transferencias) {
        EfectoRemesa e;
        e.idCliente = t.idProveedor;
        e.nombre = t.nombre;
        e.cuenta = t.cuenta;
        e.importe = t.importe;
        e.vencimiento = t.fechaPagada;
        // The payment number keeps every reference of the file apart.
        e.numero = Value(++numero);
        r.efectos.push_back(std::move(e));
    }
    return r;
}

void EscribeIban(EscritorXml& w, const char* nombre, const CuentaRemesa& cuenta) {
    w.InicioElemento(nombre);
    w.InicioElemento("Id");
    w.ElementoTexto("IBAN", X(IBANDeCuenta(cuenta), 70));
    w.FinElemento();
    w.FinElemento();
}

// An amount of the report (R n): decimal comma, right-aligned. Never cut: a figure wider
// than its column pushes the line rather than lose its leading digits.
std::string ImporteInforme(std::int64_t centimos, int n) {
    std::string t = detalle::TextoCentimos(centimos);
    for (char& c : t)
        if (c == '.') c = ',';
    return t.size() < size_t(n) ? std::string(size_t(n) - t.size(), ' ') + t : t;
}

std::string Derecha(const std::string& t, int n) {
    return t.size() < size_t(n) ? std::string(size_t(n) - t.size(), ' ') + t : t;
}

} // namespace

std::string ReferenciaTransferencia(const Transferencia& t, int numeroPago) {
    const std::string id = t.idProveedor.isNull() ? std::string() : TextoDeValor(t.idProveedor);
    return X("PRO:" + id + "-NO:" + std::to_string(numeroPago), 35);
}

std::vector<std::string> CompruebaTransferencias(const PagoTransferencias& pago) {
    std::vector<std::string> fallos = CompruebaRemesa(ComoRemesa(pago), FicheroRemesa::SepaXml);
    if (!pago.enEuros) return fallos; // the shared check says why, alone
    // Names the schema needs (one character at least) once normalised.
    if (X(pago.nombreEmpresa, 70).empty())
        fallos.insert(fallos.begin(), "Nombre de la empresa: falta o no tiene letras admitidas");
    for (const auto& t : pago.transferencias)
        if (X(t.nombre, 70).empty())
            fallos.push_back(
                "Proveedor " +
                (t.idProveedor.isNull() ? std::string() : TextoDeValor(t.idProveedor)) +
                ": falta el nombre o no tiene letras admitidas");
    // The schema needs one transfer: no empty message is offered.
    if (pago.transferencias.empty()) fallos.push_back(kPagoSinTransferencias);
    return fallos;
}

std::string TextoFallosPago(const std::vector<std::string>& fallos) {
    std::string texto = kCabeceraFallosPago;
    for (const auto& f : fallos)
        texto += "\n" + f;
    return texto;
}

void EscribeTransferenciasXml(const PagoTransferencias& p, const Reloj& reloj, QIODevice& destino) {
    const QDateTime ahora = reloj();
    const std::string hoy = ahora.date().toString("yyyyMMdd").toStdString();
    const std::string nif = CampoNIF(Value(p.cif), 9);
    const std::string empresa = X(p.nombreEmpresa, 70);

    // CtrlSum is the sum of the InstdAmt written, in whole cents.
    std::int64_t total = 0;
    for (const auto& t : p.transferencias)
        total += Unidades(t.importe, true);
    const std::string numero = X(std::to_string(p.transferencias.size()), 15);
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
    w.EspacioNombres("urn:iso:std:iso:20022:tech:xsd:pain.001.001.03");
    w.EspacioNombres("http://www.w3.org/2001/XMLSchema-instance", "xsi");
    w.InicioElemento("CstmrCdtTrfInitn");

    w.InicioElemento("GrpHdr");
    w.ElementoTexto("MsgId",
                    X("PRE" + hoy + ahora.time().toString("hhmmsszzz").toStdString() + nif, 35));
    w.ElementoTexto("CreDtTm", FechaIso(p.fechaSoporte) + "T" +
                                   ahora.time().toString("hh:mm:ss").toStdString());
    w.ElementoTexto("NbOfTxs", numero);
    w.ElementoTexto("CtrlSum", suma);
    w.InicioElemento("InitgPty");
    w.ElementoTexto("Nm", empresa);
    // The Spanish banks identify the presenter by tax number and a three-digit suffix.
    w.InicioElemento("Id");
    w.InicioElemento("OrgId");
    w.InicioElemento("Othr");
    w.ElementoTexto("Id", nif + "000");
    w.FinElemento(); // Othr
    w.FinElemento(); // OrgId
    w.FinElemento(); // Id
    w.FinElemento(); // InitgPty
    w.FinElemento(); // GrpHdr

    w.InicioElemento("PmtInf");
    w.ElementoTexto("PmtInfId",
                    X(hoy + "T" + ahora.time().toString("hhmmss").toStdString() + "00" + nif, 35));
    w.ElementoTexto("PmtMtd", "TRF");
    w.ElementoTexto("NbOfTxs", numero);
    w.ElementoTexto("CtrlSum", suma);
    w.InicioElemento("PmtTpInf");
    w.InicioElemento("SvcLvl");
    w.ElementoTexto("Cd", "SEPA");
    w.FinElemento();
    if (p.nominas) {
        w.InicioElemento("CtgyPurp");
        w.ElementoTexto("Cd", "SALA");
        w.FinElemento();
    }
    w.FinElemento(); // PmtTpInf
    w.ElementoTexto("ReqdExctnDt", FechaIso(p.fechaPago));
    w.InicioElemento("Dbtr");
    w.ElementoTexto("Nm", empresa);
    w.FinElemento();
    EscribeIban(w, "DbtrAcct", p.banco);
    detalle::EscribeAgente(w, "DbtrAgt", p.banco.bic);

    int numeroPago = 0;
    for (const auto& t : p.transferencias) {
        const std::string referencia = ReferenciaTransferencia(t, ++numeroPago);
        w.InicioElemento("CdtTrfTxInf");
        w.InicioElemento("PmtId");
        w.ElementoTexto("InstrId", referencia);
        w.ElementoTexto("EndToEndId", referencia);
        w.FinElemento();
        w.InicioElemento("Amt");
        w.InicioElemento("InstdAmt");
        w.Atributo("Ccy", "EUR");
        w.Texto(detalle::TextoCentimos(Unidades(t.importe, true)));
        w.FinElemento();
        w.FinElemento(); // Amt
        detalle::EscribeAgente(w, "CdtrAgt", t.cuenta.bic);
        w.InicioElemento("Cdtr");
        w.ElementoTexto("Nm", X(t.nombre, 70));
        w.FinElemento();
        EscribeIban(w, "CdtrAcct", t.cuenta);
        w.InicioElemento("RmtInf");
        w.ElementoTexto("Ustrd", referencia);
        w.FinElemento();
        w.FinElemento(); // CdtTrfTxInf
        if (pieza.size() > 32768) vuelca();
    }
    w.FinElemento(); // PmtInf
    w.FinElemento(); // CstmrCdtTrfInitn
    w.FinElemento(); // Document
    pieza += '\n';
    vuelca();
}

std::string FicheroTransferenciasXml(const PagoTransferencias& p, const Reloj& reloj) {
    std::string texto;
    detalle::SalidaTexto salida(texto);
    EscribeTransferenciasXml(p, reloj, salida);
    return texto;
}

std::string InformePagos(const PagoTransferencias& p) {
    std::string salida;
    const auto linea = [&](const std::string& texto) {
        salida += TextoACp1252(texto);
        salida += "\r\n";
    };
    linea(std::string(14, ' ') + "CONFIRMING / PAGOS DOMICILIADOS");
    linea("");
    linea("Nombre Empresa:           " + CampoAlfanumerico(Value(p.nombreEmpresa), 30));
    linea("CIF/NIF Empresa:          " + CampoNIF(Value(p.cif), 9));
    linea("Fecha Confección Soporte: " + TextoDeValor(Value(p.fechaSoporte)));
    linea("");
    linea("CIF Prov.  Nombre Beneficiario      Cta. Beneficiario       Fecha Pago   Importe");
    linea(std::string(80, '='));
    std::int64_t total = 0;
    for (const auto& t : p.transferencias) {
        const std::int64_t centimos = Unidades(t.importe, true);
        total += centimos;
        const auto& c = t.cuenta;
        linea(CampoAlfanumerico(Value(t.cif), 10) + " " + CampoAlfanumerico(Value(t.nombre), 23) +
              "  " + CampoAlfanumerico(Value(c.entidad), 4) + "/" +
              CampoAlfanumerico(Value(c.oficina), 4) + "/" + CampoAlfanumerico(Value(c.dc), 2) +
              "/" + CampoAlfanumerico(Value(c.numero), 10) + " " +
              CampoAlfanumerico(Value(t.fechaPagada), 10) + " " + ImporteInforme(centimos, 9));
    }
    linea("");
    linea("Importe Total: " + ImporteInforme(total, 10));
    linea("Total Pagos  : " + Derecha(std::to_string(p.transferencias.size()), 10));
    return salida;
}

std::string NombreFicheroTransferencias(const QDate& hoy, bool informe) {
    return hoy.toString("yyyy_MM_dd").toStdString() + "_SEPA_34.14." + (informe ? "txt" : "xml");
}

} // namespace valmo::portfolio
