// A batch of printed invoices collected into one document: the time per invoice at the
// large size against the small one (target: at most 1.3 times). Arguments: the two sizes
// (default 100 and 1000).

#include "client/data/ClientDataSet.h"
#include "client/invoicing/ImprimeFactura.h"

#include <QApplication>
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

double Segundos(int n) {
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
    Define(clientes, {{"ID_CLIENTE", I}, {"NOMBRE", S}, {"CIF_NIF", S}});
    Define(empresa, {{"NOMBRE", S}, {"CIF", S}});
    empresa.Append();
    empresa["NOMBRE"] = Value("EMPRESA");
    empresa.Post();
    for (int c = 1; c <= 50; ++c) {
        clientes.Append();
        clientes["ID_CLIENTE"] = Value(c);
        clientes["NOMBRE"] = Value("CLIENTE " + std::to_string(c));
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
    const auto t0 = std::chrono::steady_clock::now();
    imp.Imprime();
    const auto t1 = std::chrono::steady_clock::now();
    if (imp.Recogidas != n) std::fprintf(stderr, "collected %d of %d\n", imp.Recogidas, n);
    return std::chrono::duration<double>(t1 - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pequeno = argc > 1 ? std::atoi(argv[1]) : 100;
    const int grande = argc > 2 ? std::atoi(argv[2]) : 1000;
    const double a = Segundos(pequeno), b = Segundos(grande);
    const double pa = a / pequeno * 1000, pb = b / grande * 1000;
    std::printf("batch of %d printed invoices: %.3f s (%.3f ms per invoice)\n", pequeno, a, pa);
    std::printf("batch of %d printed invoices: %.3f s (%.3f ms per invoice)\n", grande, b, pb);
    std::printf("per-invoice ratio %d/%d: %.2f (target <= 1.3)\n", grande, pequeno, pb / pa);
    return 0;
}
