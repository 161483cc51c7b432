// Supplier payment by SEPA transfer: the pain.001 message and the payment report of N bills
// against writing the same bytes directly (one snprintf per transfer or line, no
// formatters), target within 4x; and the time per bill at N against N / 10, target within
// 1.3x. Prints the figures; it fails nothing.
//
//   bench_pago [--efectos N]      (default 10,000; CI runs a small size)

#include "client/portfolio/PagoTransferencias.h"
#include "client/util/DigitosControl.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace valmo;
using namespace valmo::portfolio;
using Crono = std::chrono::steady_clock;

namespace {

// Builds the one input that both the library's writers and the baseline read, so the two sides
// work from the same n transfers. Only the supplier id, name, account number and its control
// digits change from one transfer to the next.
PagoTransferencias Pago(int n) {
    PagoTransferencias p;
    p.cif = "B64717838";
    p.nombreEmpresa = "PROMOCIONES VALMO, S.L.";
    p.cuentaBanco = "5720000001";
    p.banco = {"2100", "0418", "45", "0200051332", "CAIXESBBXXX"};
    p.fechaPago = {2024, 3, 15};
    p.fechaSoporte = {2024, 3, 14};
    p.transferencias.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Transferencia t;
        t.idProveedor = Value(1000 + i);
        t.cif = "B12345678";
        t.nombre = "PROVEEDOR " + std::to_string(i);
        char cuenta[16];
        // Pads the account to the ten digits its field needs: i = 0 gives 0000001000. The 16-byte
        // buffer leaves room for the terminator.
        std::snprintf(cuenta, sizeof cuenta, "%010d", 1000 + i);
        // The control digits depend on the account number, so they are worked out for each
        // transfer. This happens before Mide starts its clock and costs neither side anything.
        t.cuenta = {"0049", "1500", util::CalculaDigitosControl("0049", "1500", cuenta), cuenta,
                    "BSCHESMM"};
        t.importe = Value(100.0);
        t.fechaPagada = {2024, 3, 15};
        p.transferencias.push_back(std::move(t));
    }
    return p;
}

// The baseline: each transfer and report line written with one snprintf, from values
// already in their final form.
std::string Directo(const PagoTransferencias& p) {
    // The XML and the report grow in separate strings, because each transfer adds to both while
    // the result needs the whole XML first.
    std::string xml, informe;
    char buf[1024];
    int numero = 0;
    for (const auto& t : p.transferencias) {
        const long long id = t.idProveedor.asInt();
        // Counts from 1, so the first transfer is written as PRO:1000-NO:1.
        ++numero;
        std::snprintf(
            buf, sizeof buf,
            "      <CdtTrfTxInf>\n        <PmtId>\n          <InstrId>PRO:%lld-NO:%d</InstrId>\n"
            "          <EndToEndId>PRO:%lld-NO:%d</EndToEndId>\n        </PmtId>\n"
            "        <Amt>\n          <InstdAmt Ccy=\"EUR\">100</InstdAmt>\n        </Amt>\n"
            "        <CdtrAgt>\n          <FinInstnId>\n            <BIC>BSCHESMM</BIC>\n"
            "          </FinInstnId>\n        </CdtrAgt>\n        <Cdtr>\n"
            "          <Nm>%s</Nm>\n        </Cdtr>\n        <CdtrAcct>\n          <Id>\n"
            "            <IBAN>ES42%s%s%s%s</IBAN>\n          </Id>\n        </CdtrAcct>\n"
            "        <RmtInf>\n          <Ustrd>PRO:%lld-NO:%d</Ustrd>\n        </RmtInf>\n"
            "      </CdtTrfTxInf>\n",
            id, numero, id, numero, t.nombre.c_str(), t.cuenta.entidad.c_str(),
            t.cuenta.oficina.c_str(), t.cuenta.dc.c_str(), t.cuenta.numero.c_str(), id, numero);
        xml += buf;
        // The widths only pad and never cut: "PROVEEDOR 0" is filled out to 23 characters, and a
        // longer name would push the later columns right.
        std::snprintf(buf, sizeof buf, "%-10s %-23s  %4s/%4s/%2s/%10s %10s %9s\r\n", t.cif.c_str(),
                      t.nombre.c_str(), t.cuenta.entidad.c_str(), t.cuenta.oficina.c_str(),
                      t.cuenta.dc.c_str(), t.cuenta.numero.c_str(), "15/03/2024", "100");
        informe += buf;
    }
    return xml + informe;
}

double Segundos(Crono::time_point desde) {
    return std::chrono::duration<double>(Crono::now() - desde).count();
}

// Times are in seconds. `escritor` is `xml` plus `informe` without the checks; `bytes` counts the
// library's output, not the baseline's.
struct Medida {
    double comprobacion, xml, informe, escritor, directo;
    size_t bytes, fallos;
};

// Builds the data first, then times each phase on its own by restarting t0 just before it.
Medida Mide(int n) {
    const PagoTransferencias p = Pago(n);
    const Reloj reloj = [] { return QDateTime::currentDateTime(); };
    Medida m{};
    auto t0 = Crono::now();
    m.fallos = CompruebaTransferencias(p).size();
    m.comprobacion = Segundos(t0);
    t0 = Crono::now();
    // Assigns the count that the report's size is added to below, so the XML has to come first.
    // The temporary string is freed within this statement, so its release is timed too, as it is
    // for the baseline.
    m.bytes = FicheroTransferenciasXml(p, reloj).size();
    m.xml = Segundos(t0);
    t0 = Crono::now();
    m.bytes += InformePagos(p).size();
    m.informe = Segundos(t0);
    m.escritor = m.xml + m.informe;
    t0 = Crono::now();
    const size_t directos = Directo(p).size();
    m.directo = Segundos(t0);
    if (directos == 0) std::printf("(sin bytes directos)\n"); // keeps the baseline's work
    return m;
}

} // namespace

int main(int argc, char** argv) {
    int n = 10000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--efectos") == 0) n = std::atoi(argv[i + 1]);
    // Never below 1, since it divides the times below: 10000 gives 1000, and 5 gives 1 instead of
    // 0.
    const int pequeno = n / 10 > 0 ? n / 10 : 1;
    Mide(pequeno); // warm-up
    const Medida a = Mide(pequeno);
    const Medida b = Mide(n);
    std::printf("Pago por transferencia de %d efectos de 100,00\n", n);
    std::printf("  pain.001 + informe: escritor %.3f s, directo %.3f s, razón %.2fx (objetivo <= "
                "4x); XML %.3f s, informe %.3f s; comprobaciones %.3f s (%zu fallos); %zu bytes\n",
                b.escritor, b.directo, b.escritor / b.directo, b.xml, b.informe, b.comprobacion,
                b.fallos, b.bytes);
    // Time per bill includes the checks, unlike the writer's ratio against the baseline. For
    // example, 0.010 s over 1000 bills is 10 us each.
    const double porEfectoA = (a.comprobacion + a.escritor) / pequeno;
    const double porEfectoB = (b.comprobacion + b.escritor) / n;
    std::printf("  por efecto: %.2f us a %d, %.2f us a %d, razón %.2fx (objetivo <= 1.3x)\n",
                porEfectoA * 1e6, pequeno, porEfectoB * 1e6, n, porEfectoB / porEfectoA);
    return 0;
}
