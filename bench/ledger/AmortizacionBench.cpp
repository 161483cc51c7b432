// "Generar Asientos" of the pending depreciation quotas through a real Servidor: N elements
// with 12 pending quotas each become N entries of two lines, and 12 N schedule rows are
// marked and saved. Against the same rows written directly through the database layer in
// one transaction. Prints both times and their ratio; the target is within 10x.
//
//   bench_amortizacion [--elementos N]      (default 1,000; CI runs a small size)

#include "client/core/Aplicacion.h"
#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/AmortizacionMD.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "tests/client/ConexionPrueba.h"
#include "tests/client/EntornoPrueba.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace valmo;
using Reloj = std::chrono::steady_clock;

namespace {

// Seeds two accounts with identical pending quotas, then times two ways of turning them into
// entries on the same database. The first account goes through the client module and its
// connection to the test server, the second through plain SQL inside one transaction. The fiscal
// year comes from the logged-in session, so seeding has to wait until login is done and the year's
// dataset is open. The exit code reflects the login, the client call's result and the entry count;
// the time ratio is only printed and fails nothing.
constexpr int kCuotas = 12;
// Overwritten in main after login. The seeding, the direct writer and the date callback all read
// it, so the assignment must come before any of them runs.
int anio = 2005; // the session's fiscal year

// N elements on `cuenta`, each with 12 monthly quotas of the year, none posted.
void siembra(db::Database& base, const char* cuenta, int n) {
    db::Transaction tr(base);
    // An upsert, so the account may already be in the chart; the element rows below are plain
    // inserts and need their keys to be free.
    db::execute(tr,
                "UPDATE OR INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION) VALUES (1, "
                "?, 'Inmovilizado') MATCHING (ID_EMPRESA, CUENTA_CONTABLE)",
                {Value(std::string(cuenta))});
    for (int e = 1; e <= n; ++e) {
        db::execute(tr,
                    "INSERT INTO AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, ID_ELEMENTO, "
                    "CTA_AMORTIZACION, CTA_DOTACION, VALOR_ADQUISICION, VIDA_UTIL, ID_CENTRO, "
                    "DESCRIPCION, TIPO_METODO, TIPO_PERIODICIDAD) VALUES (1, ?, ?, "
                    "'2813000000', '6810000000', 1200, 12, 0, 'Elemento', 0, 0)",
                    {Value(std::string(cuenta)), Value(e)});
        // Each quota is 100 of the 1200 acquisition value, dated the first of its month. Month 3
        // gives 300 accumulated and 900 net; month 12 gives 1200 and 0, so the element ends fully
        // depreciated.
        for (int m = 1; m <= kCuotas; ++m)
            db::execute(tr,
                        "INSERT INTO CONCEPTOS_AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, "
                        "ID_ELEMENTO, CUOTA, ID_EJERCICIO, CUOTA_DOTACION, "
                        "AMORTIZACION_ACUMULADA, VALOR_NETO, ID_CANAL, SELECCIONADO) VALUES (1, "
                        "?, ?, ?, ?, 100, ?, ?, 0, 'N')",
                        {Value(std::string(cuenta)), Value(e), Value(DateTime{anio, m, 1}),
                         Value(anio), Value(100.0 * m), Value(1200 - 100.0 * m)});
    }
    tr.commit();
}

// The same work written directly: headers, two lines each, the quotas marked.
void directo(db::Database& base, const char* cuenta, int n) {
    db::Transaction tr(base);
    for (int e = 1; e <= n; ++e) {
        // The lines and the quota update use the number that RETURNING hands back, not the -3 sent
        // in the insert.
        const int asiento =
            db::queryValue(tr,
                           "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                           "ASIENTONO, FECHA, SALDO, ACTIVO, MODULO) VALUES (1, ?, 0, -3, ?, 0, "
                           "'N', 'P') RETURNING ASIENTONO",
                           {Value(anio), Value(DateTime{anio, 12, 31})})
                .asInt();
        for (int l = 1; l <= 2; ++l)
            db::execute(tr,
                        "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                        "ASIENTONO, APUNTENO, CUENTA_CONTABLE, DOCUMENTO, CONCEPTO, SALDO_DEBE, "
                        "SALDO_HABER, PUNTEADO, ACTIVO, ID_CENTRO, MODULO) VALUES (1, ?, 0, ?, "
                        "?, ?, ' ', 'Cuota de Amortización', ?, ?, 'N', 'N', 0, 'P')",
                        {Value(anio), Value(asiento), Value(l),
                         Value(std::string(l == 1 ? "6810000000" : "2813000000")),
                         Value(l == 1 ? 1200.0 : 0.0), Value(l == 1 ? 0.0 : 1200.0)});
        // There is no condition on CUOTA, so one statement per element links all twelve of its
        // quotas to the entry.
        db::execute(tr,
                    "UPDATE CONCEPTOS_AMORTIZACION SET ID_ASIENTO = ?, ID_EJERCICIO = ?, "
                    "SELECCIONADO = 'N' WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = ? AND "
                    "ID_ELEMENTO = ?",
                    {Value(asiento), Value(anio), Value(std::string(cuenta)), Value(e)});
    }
    tr.commit();
}

double segundos(Reloj::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    int n = 1000;
    // Stopping at i + 1 < argc guarantees that a value follows the option; a trailing --elementos
    // is ignored and the default stays.
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--elementos")) n = std::atoi(argv[i + 1]);
    // Declared before the application and the server so that it is destroyed after them, when
    // nothing uses the directory any more.
    QTemporaryDir config;
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    // Message boxes are answered with OK and their text goes to stderr, so an unattended run never
    // waits for a person and still leaves a trace.
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString& t, const QString&, int) {
        std::fprintf(stderr, "mensaje: %s\n", t.toUtf8().constData());
        return int(mrOk);
    });

    test::TestServer srv;
    Registro().EscribeRegistro("Conexion", 1);
    Registro().EscribeRegistro("Servidor", 0);
    Registro().EscribeRegistro("SNombre", QString("localhost"));
    // The factory holds srv by reference, so the module must not ask for a connection once the
    // server is gone; the delete at the end of main runs while srv is still alive.
    auto* md = new TFichaModuloDatos([&](int) -> std::unique_ptr<IConexion> {
        return std::make_unique<test::ConexionPrueba>(srv);
    });
    auto* contabilidad = new TFichaContabilidadMD;
    if (!test::EntraComoDemo()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    // Login may have opened some of these already, hence the check. EjercicioCDS has to be open
    // for the year to be read just below.
    for (data::ClientDataSet* ds : {&md->EjercicioCDS, &md->CanalCDS, &md->CentroCDS})
        if (!ds->Active()) ds->Open();
    anio = md->EjercicioCDS["ID_EJERCICIO"].AsInteger();
    siembra(srv.database(), "2130000000", n);
    siembra(srv.database(), "2131000000", n);

    TAmortizacionMD* a = AmortizacionMD();
    // Stands in for asking the user for a date: it supplies 31 December, the date the direct
    // writer also uses, and returns true.
    a->PideFechaAsiento = [](QWidget*, QDate& f) {
        f = QDate(anio, 12, 31);
        return true;
    };
    a->Abre();
    a->AbrePendientes(QDate(anio, 1, 1), QDate(anio, 12, 31));
    // Only the first account's quotas: the second is the direct writer's.
    data::ClientDataSet& p = a->ConceptoAmortPendCDS;
    // Marks 12 N rows one by one through the dataset. This happens before the clock starts, so the
    // client time covers generating and saving but not the selection.
    for (p.First(); !p.Eof(); p.Next()) {
        if (p["CUENTA_CONTABLE"].AsString() != "2130000000") continue;
        p.Edit();
        p["SELECCIONADO"].SetAsString("S");
        p.Post();
    }
    const auto t0 = Reloj::now();
    const bool ok = a->GenerarAsientosPendientes(nullptr);
    const double cliente = segundos(Reloj::now() - t0);
    const auto t1 = Reloj::now();
    // Runs after the client on the same database, so the entries already generated are present
    // when the direct writer starts.
    directo(srv.database(), "2131000000", n);
    const double base = segundos(Reloj::now() - t1);

    int hechas = 0;
    {
        db::Transaction tr(srv.database());
        // Counts both writers' entries together, since both are expected under module P: N from
        // the client and N from the direct run, so 1,000 elements must give 2,000.
        hechas =
            db::queryValue(tr, "SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'P'").asInt();
    }
    std::printf("Generar Asientos: %d elements x %d quotas -> %d entries\n", n, kCuotas, n);
    std::printf("  client through Servidor: %.3f s\n", cliente);
    std::printf("  direct, one transaction: %.3f s\n", base);
    std::printf("  ratio: %.2fx (target within 10x)\n", cliente / base);
    a->Cierra();
    // Deleted in reverse order of creation, the main data module last, and before the result check
    // so that a failed count still closes everything.
    delete contabilidad;
    delete md;
    if (!ok || hechas != 2 * n) {
        std::fprintf(stderr, "unexpected result: %d entries\n", hechas);
        return 1;
    }
    return 0;
}
