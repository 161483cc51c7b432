// 200 invoices e-mailed to a loopback SMTP server (python3-aiosmtpd) against converting
// 200 documents in one LibreOffice run plus sending 200 ready messages (target: at most
// 1.5 times). Argument: the number of invoices (default 200).

#include "client/data/ClientDataSet.h"
#include "client/invoicing/ImprimeFactura.h"
#include "client/office/ConversionOffice.h"
#include "tests/mail/ServidorSmtp.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace valmo;
using data::ClientDataSet;
using data::FieldType;

namespace {

void Define(ClientDataSet& ds, std::initializer_list<std::pair<const char*, FieldType>> campos) {
    for (const auto& [n, t] : campos)
        ds.AddField(n, t, t == FieldType::String ? 200 : 0);
    ds.CreateDataSet();
}

void Configura(mail::ConfiguracionSMTP& s, const test::ServidorSmtp& servidor) {
    s.configurado = true;
    s.host = "127.0.0.1";
    s.puerto = servidor.puerto;
    s.usuario = "facturas@valmo.test";
    s.password = "cl@ve-SMTP";
    s.ficheroCA = servidor.Certificado();
}

double Envio(int n, const test::ServidorSmtp& servidor, int* enviadas) {
    constexpr auto S = FieldType::String, I = FieldType::Integer, D = FieldType::Float;
    ClientDataSet fra, clientes, empresa;
    Define(fra, {{"ID_EMPRESA", I},
                 {"ID_EJERCICIO", I},
                 {"ID_CANAL", I},
                 {"ID_FACTURA", I},
                 {"FECHA", FieldType::DateTime},
                 {"ID_CLIENTE", I},
                 {"ID_PROMOCION", I},
                 {"BASE_IMPONIBLE", D},
                 {"CUOTA_IVA", D},
                 {"TotalFactura", D},
                 {"FormaPago", S},
                 {"CA_REVISADO", S}});
    Define(clientes, {{"ID_CLIENTE", I},
                      {"NOMBRE", S},
                      {"CIF_NIF", S},
                      {"ENVIO_FACTURA_CORREO", S},
                      {"E_MAIL", S}});
    Define(empresa, {{"NOMBRE", S}, {"CIF", S}});
    empresa.Append();
    empresa["NOMBRE"] = Value("EMPRESA");
    empresa.Post();
    for (int c = 1; c <= 50; ++c) {
        clientes.Append();
        clientes["ID_CLIENTE"] = Value(c);
        clientes["NOMBRE"] = Value("CLIENTE " + std::to_string(c));
        clientes["ENVIO_FACTURA_CORREO"] = Value("E");
        clientes["E_MAIL"] = Value("cliente" + std::to_string(c) + "@x.es");
        clientes.Post();
    }
    // Each invoice's lines and VAT rows in datasets of their own: the store's detail filter
    // is not what this measures.
    std::vector<std::unique_ptr<ClientDataSet>> lineas, iva;
    for (int i = 1; i <= n; ++i) {
        fra.Append();
        fra["ID_EMPRESA"] = Value(1);
        fra["ID_EJERCICIO"] = Value(2010);
        fra["ID_CANAL"] = Value(1);
        fra["ID_FACTURA"] = Value(i);
        fra["ID_CLIENTE"] = Value(1 + i % 50);
        fra["ID_PROMOCION"] = Value(5);
        fra["TotalFactura"] = Value(121.0 * 3);
        fra["CA_REVISADO"] = Value("N");
        fra.Post();
        auto& l = *lineas.emplace_back(std::make_unique<ClientDataSet>());
        Define(l, {{"CONCEPTO", S},
                   {"BASE_IMPONIBLE", D},
                   {"TipoIVA", D},
                   {"CuotaIVA", D},
                   {"ImporteLinea", D}});
        for (int k = 0; k < 3; ++k) {
            l.Append();
            l["CONCEPTO"] = Value("Concepto");
            l["BASE_IMPONIBLE"] = Value(100.0);
            l.Post();
        }
        auto& v = *iva.emplace_back(std::make_unique<ClientDataSet>());
        Define(v, {{"BASE_IMPONIBLE", D}, {"TipoIVA", D}, {"Ca_CuotaIVA", D}});
        v.Append();
        v["BASE_IMPONIBLE"] = Value(300.0);
        v.Post();
    }
    QTemporaryDir tmp;
    invoicing::TImpresionFacturas imp;
    imp.FraCDS = &fra;
    imp.ConceptoCDS = lineas[0].get();
    imp.IVACDS = iva[0].get();
    imp.SujetoCDS = &clientes;
    imp.EmpresaCDS = &empresa;
    imp.CarpetaDocumentos = QStringLiteral(VALMO_DOCUMENTOS_DIR);
    imp.CarpetaTemporal = tmp.path();
    imp.SeleccionaFactura = [&](const Value& id) {
        imp.ConceptoCDS = lineas[id.asInt() - 1].get();
        imp.IVACDS = iva[id.asInt() - 1].get();
    };
    office::SesionWord::AbreDocumento = [](const QString&) {};
    imp.SoloImpresion = false;
    imp.CarpetaFacturasEnviadas = tmp.filePath("enviadas");
    imp.Empresa.usuario = "facturas@valmo.test";
    imp.Empresa.sslExplicito = true;
    imp.ConfiguraSMTP = [&servidor](mail::ConfiguracionSMTP& s) { Configura(s, servidor); };
    const auto t0 = std::chrono::steady_clock::now();
    imp.Imprime();
    const auto t1 = std::chrono::steady_clock::now();
    *enviadas = imp.Enviadas;
    return std::chrono::duration<double>(t1 - t0).count();
}

double Referencia(int n, const test::ServidorSmtp& servidor) {
    QTemporaryDir tmp;
    QStringList docs;
    for (int i = 0; i < n; ++i) {
        const QString d = tmp.filePath(QStringLiteral("doc%1.docx").arg(i));
        QFile::copy(QStringLiteral(VALMO_DOCUMENTOS_DIR "/FacturaCliente.docx"), d);
        docs << d;
    }
    mail::EmpresaSMTP e;
    e.usuario = "facturas@valmo.test";
    mail::ConfiguracionSMTP smtp;
    Configura(smtp, servidor);
    const auto t0 = std::chrono::steady_clock::now();
    const QStringList pdfs = office::ConvertManyWithOffice(docs, "pdf", tmp.path());
    for (const QString& pdf : pdfs) {
        auto m = mail::ComponeCorreo(e, "cliente@x.es", "Factura", true, {pdf.toStdString()});
        std::string estado;
        if (m) mail::EnviaCorreo(smtp, *m, true, estado);
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    test::ServidorSmtp servidor("starttls");
    if (servidor.puerto <= 0) {
        std::fprintf(stderr, "no SMTP server\n");
        return 1;
    }
    int enviadas = 0;
    const double a = Envio(n, servidor, &enviadas);
    const double b = Referencia(n, servidor);
    std::printf("%d invoices e-mailed (%d accepted): %.2f s\n", n, enviadas, a);
    std::printf("one LibreOffice run over %d documents plus %d ready messages: %.2f s\n", n, n, b);
    std::printf("ratio: %.2f (target <= 1.5)\n", a / b);
    return enviadas == n ? 0 : 1;
}
