// File generation of a remittance of N bills of 100.00 in each kind, against writing the
// same bytes directly (one snprintf per record, no formatters). Targets: within 3x for the
// flat files and 4x for the XML. Then the XML writer's peak memory streaming to a file at
// N and at N / 10 bills: within 1.2x. Prints the figures; it fails nothing.
//
//   bench_remesa [--efectos N]      (default 100,000; CI runs a small size)

#include "client/portfolio/RemesaBancaria.h"
#include "client/util/DigitosControl.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace valmo;
using namespace valmo::portfolio;
using Crono = std::chrono::steady_clock;

namespace {

// Builds n bills that differ in client, name, account, number and invoice. main makes one for all
// the file kinds, and each memory child makes its own. The underscore keeps the function from
// hiding the type Remesa.
Remesa Remesa_(int n) {
    Remesa r;
    r.cif = "B64717838";
    r.nombreEmpresa = "PROMOCIONES VALMO, S.L.";
    r.cuentaBanco = "5720000001";
    r.banco = {"2100", "0418", "45", "0200051332", "CAIXESBBXXX"};
    r.plaza = "08";
    r.fechaSoporte = {2027, 1, 10};
    r.fechaCargo = {2027, 1, 25};
    r.efectos.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        EfectoRemesa e;
        e.idCliente = Value(100000 + i);
        e.nombre = "CLIENTE " + std::to_string(i);
        char cuenta[16];
        // Pads the account to ten digits, 0000001000 for the first bill; the control digits on the
        // next line are computed from this text.
        std::snprintf(cuenta, sizeof cuenta, "%010d", 1000 + i);
        e.cuenta = {"0049", "1500", util::CalculaDigitosControl("0049", "1500", cuenta), cuenta,
                    "BSCHESMM"};
        e.importe = Value(100.0);
        e.vencimiento = {2027, 1, 25};
        e.claseEfecto = "RECI";
        // Bill and invoice numbers run from 1 while client ids start at 100000, so the ids have
        // six digits up to 900,000 bills and exactly fill the six-character client field of the
        // 19.14 record.
        e.numero = Value(i + 1);
        e.facturado = true;
        e.facturaNo = std::to_string(i + 1);
        e.fechaFactura = {2026, 12, 20};
        e.concepto = "VENTA";
        r.efectos.push_back(std::move(e));
    }
    return r;
}

// The baseline: the debit records of each kind written with one snprintf each, from
// values already in their final form.
std::string Directo(const Remesa& r, FicheroRemesa tipo) {
    std::string s;
    char buf[1024];
    for (const auto& e : r.efectos) {
        const long long id = e.idCliente.asInt();
        const std::string& cta = e.cuenta.numero;
        // Each case leaves its text in buf, and the single append after the switch adds it to the
        // result, so a case must fill buf before its break.
        switch (tipo) {
        case FicheroRemesa::Csb19:
            // One call writes both records of a bill, each 162 characters before its line end. The
            // amount is in cents, so 10000 becomes 0000010000. Widths pad but don't cut, which is
            // why the company name is given already shortened to 20 characters.
            std::snprintf(buf, sizeof buf,
                          "5680%9s%3s%-12lld%-40s%4s%4s%2s%10s%010lld%16s%-20s%-20s%8s\r\n"
                          "5681%9s%3s%-12lld%-12s%-9s%9s%10s %-79s%14s\r\n",
                          "B64717838", "000", id, e.nombre.c_str(), "0049", "1500",
                          e.cuenta.dc.c_str(), cta.c_str(), 10000LL, "", "PROMOCIONES VALMO, S",
                          " Pago domiciliado", "", "B64717838", "000", id,
                          "Factura n: ", e.facturaNo.c_str(), ", Fecha: ", "20/12/2026", "VENTA",
                          "");
            break;
        case FicheroRemesa::Csb58:
            // Also 162 characters plus the line end. The company name is cut beforehand to 15, and
            // the due date 25/01/2027 is given as 250127.
            std::snprintf(
                buf, sizeof buf,
                "5670%9s%3s%-12lld%-40s%4s%4s%2s%10s%010lld%16s%-15s%11s%-9lld-%4s%6s%2s\r\n",
                "B64717838", "000", id, e.nombre.c_str(), "0049", "1500", e.cuenta.dc.c_str(),
                cta.c_str(), 10000LL, "", "PROMOCIONES VAL", " Recibo N ", e.numero.asInt(), "RECI",
                "250127", "");
            break;
        case FicheroRemesa::Sepa1914:
            // The widths add up to 600 characters plus the line end, well within buf. The client
            // and bill reference fills 35 of them: 4 + 6 + 5 + 20. The IBAN and the invoice text
            // are constants here, so they don't follow the bill.
            std::snprintf(buf, sizeof buf,
                          "0319143003CTE:%-6lld-REC:%020lld%-35lld%4s%4s%011lld%8s%-11s%-70s%214s"
                          "A%-34s%4s%-20s%-120s%19s\r\n",
                          id, e.numero.asInt(), id, "RCUR", "", 10000LL, "20091031", "BSCHESMM",
                          e.nombre.c_str(), "", "ES4200491500010123456789", "", "Pago domiciliado",
                          "Factura n: 1, Fecha: 20/12/2026 VENTA", "");
            break;
        case FicheroRemesa::SepaXml:
            // Writes only the block of each bill, without the elements that enclose them in a
            // message. The name, ids and invoice number come from the bill; the IBAN is a
            // constant.
            std::snprintf(
                buf, sizeof buf,
                "      <DrctDbtTxInf>\n        <PmtId>\n          <EndToEndId>CTE:%lld-REC:%lld"
                "</EndToEndId>\n        </PmtId>\n        <InstdAmt Ccy=\"EUR\">100</InstdAmt>\n"
                "        <DrctDbtTx>\n          <MndtRltdInf>\n            <MndtId>%lld</MndtId>\n"
                "            <DtOfSgntr>2009-10-31</DtOfSgntr>\n          </MndtRltdInf>\n"
                "        </DrctDbtTx>\n        <DbtrAgt>\n          <FinInstnId>\n"
                "            <BIC>BSCHESMM</BIC>\n          </FinInstnId>\n        </DbtrAgt>\n"
                "        <Dbtr>\n          <Nm>%s</Nm>\n        </Dbtr>\n        <DbtrAcct>\n"
                "          <Id>\n            <IBAN>%s</IBAN>\n          </Id>\n"
                "        </DbtrAcct>\n        <RmtInf>\n          <Ustrd>Factura No: %s, Fecha: "
                "20/12/2026 VENTA</Ustrd>\n        </RmtInf>\n      </DrctDbtTxInf>\n",
                id, e.numero.asInt(), id, e.nombre.c_str(), "ES4200491500010123456789",
                e.facturaNo.c_str());
            break;
        }
        s += buf;
    }
    return s;
}

double Segundos(Crono::time_point desde) {
    return std::chrono::duration<double>(Crono::now() - desde).count();
}

// Peak resident memory (KiB) of a child that streams the XML of n bills to a file.
long MemoriaXml(int n, const QString& ruta) {
    // The child gets a copy of whatever is still buffered in stdout and flushes it at its end, so
    // without this flush earlier lines could be printed twice.
    std::fflush(stdout);
    // Peak memory is a high-water mark that doesn't fall within a process. A child for each size
    // keeps the larger run from hiding the smaller one's peak.
    const pid_t pid = fork();
    if (pid == 0) {
        {
            // Built before the first reading, so the bills, and the memory inherited from the
            // parent, count in `antes` and not as growth of the writer.
            const Remesa r = Remesa_(n);
            struct rusage antes {};
            getrusage(RUSAGE_SELF, &antes);
            QFile f(ruta);
            if (!f.open(QIODevice::WriteOnly)) _exit(2);
            EscribeSepaXml(
                r, [] { return QDateTime::currentDateTime(); }, f);
            struct rusage despues {};
            getrusage(RUSAGE_SELF, &despues);
            std::printf("  XML de %d efectos: memoria máxima %ld KiB (%ld KiB antes de escribir)\n",
                        n, despues.ru_maxrss, antes.ru_maxrss);
            // _exit does not flush stdio, so the line above would be lost without this.
            std::fflush(stdout);
            // The growth goes back to the parent as the exit status, in whole MiB. A status keeps
            // only 8 bits, hence the cap: 5120 KiB gives 5, 1000 KiB gives 0 and 300 MiB gives
            // 250. Leaving through _exit also keeps the child from running the rest of main or
            // removing the parent's temporary folder.
            _exit(int((despues.ru_maxrss - antes.ru_maxrss) / 1024 > 250
                          ? 250
                          : (despues.ru_maxrss - antes.ru_maxrss) / 1024));
        }
    }
    int estado = 0;
    // Waits for the child, so the two sizes are measured one after the other and their lines keep
    // their order.
    waitpid(pid, &estado, 0);
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

} // namespace

int main(int argc, char** argv) {
    int n = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--efectos") == 0) n = std::atoi(argv[i + 1]);
    const Remesa r = Remesa_(n);
    const Reloj reloj = [] { return QDateTime::currentDateTime(); };
    std::printf("Remesa de %d efectos de 100,00\n", n);
    struct Tipo {
        FicheroRemesa tipo;
        const char* nombre;
        double objetivo;
    };
    for (const Tipo& t :
         {Tipo{FicheroRemesa::Csb19, "CSB 19", 3.0}, Tipo{FicheroRemesa::Csb58, "CSB 58", 3.0},
          Tipo{FicheroRemesa::Sepa1914, "SEPA 19.14", 3.0},
          Tipo{FicheroRemesa::SepaXml, "pain.008", 4.0}}) {
        auto t0 = Crono::now();
        // The checks are timed apart because the baseline makes none. Their failures are only
        // counted; the file is generated anyway.
        const auto fallos = CompruebaRemesa(r, t.tipo);
        const double comprobacion = Segundos(t0);
        t0 = Crono::now();
        // Kept until the end of the turn for its size, so freeing it falls outside both timings,
        // as with the baseline's string.
        std::string bytes;
        switch (t.tipo) {
        case FicheroRemesa::Csb19:
            bytes = FicheroCsb19(r);
            break;
        case FicheroRemesa::Csb58:
            bytes = FicheroCsb58(r);
            break;
        case FicheroRemesa::Sepa1914:
            bytes = FicheroSepa1914(r, reloj);
            break;
        case FicheroRemesa::SepaXml:
            bytes = FicheroSepaXml(r, reloj);
            break;
        }
        const double escritor = Segundos(t0);
        t0 = Crono::now();
        const std::string directo = Directo(r, t.tipo);
        const double base = Segundos(t0);
        std::printf("  %-10s escritor %.3f s, directo %.3f s, razón %.2fx (objetivo <= %.0fx); "
                    "comprobaciones %.3f s (%zu fallos); %zu bytes\n",
                    t.nombre, escritor, base, escritor / base, t.objetivo, comprobacion,
                    fallos.size(), bytes.size());
    }
    // Removes the folder and both XML files when main ends, after the two children have finished.
    QTemporaryDir dir;
    const long grande = MemoriaXml(n, dir.filePath("grande.xml"));
    const long pequena = MemoriaXml(n / 10, dir.filePath("pequena.xml"));
    // Whole MiB make this ratio coarse: 3 against 2 already prints 1.50. When the small run grew
    // by less than 1 MiB there is nothing to divide by, and 1.0 is printed instead.
    std::printf("  XML: crecimiento de memoria al escribir %ld MiB (%d efectos) y %ld MiB (%d), "
                "razón %.2fx (objetivo <= 1.2x)\n",
                grande, n, pequena, n / 10, pequena > 0 ? double(grande) / double(pequena) : 1.0);
    return 0;
}
