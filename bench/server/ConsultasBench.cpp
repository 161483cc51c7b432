// Named statements against the text a client sent before: building and installing the
// extract's statements by name against installing the same text spliced with its values,
// and the extract of one account read through each, in the server's own module. A named
// statement on a provider that applies nothing is prepared when it opens, not when it is
// installed: the extract's figure holds that preparation; "installing the bound texts
// alone" prepares them at once, as a client's text was.
//
//   bench_consultas [--lineas N] [--veces K]
// N lines in the account (20,000 by default) among twice as many in the year; each
// figure is the best of K rounds (5), the two forms taking turns.

#include "bench/ledger/AnoContable.h"
#include "server/ContextoServidor.h"
#include "server/ModuloHijo.h"
#include "server/ServidorVALMO.h"
#include "server/consultas/Contabilidad.h"
#include "shared/Scrambler.h"
#include "tests/common/TestDatabase.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace valmo;
using namespace valmo::bench;
using namespace valmo::server;

namespace {

// Fills a scratch database with a year of entries, sets up the server's accounting module in this
// process and times two ways of giving the extract's statements to its two providers. empalma
// produces the text with values inside, viejo installs it, and nuevo goes through the module's
// members by name. Both forms install into the same providers, so what lee reads depends on which
// ran last. main first checks that they return equal row counts, then alternates them and prints
// the best round of each figure.
const char* kCuenta = "5720000001";

// The statement with its values written into the text, as the client composed it before.
std::string empalma(const consultas::Sentencia& s) {
    std::string t;
    // Copies the text as it is up to a colon, then replaces the colon and the name after it with
    // the value. Every colon is taken as the start of a parameter, so one that is not followed by
    // a bound name ends in the exception below.
    for (std::size_t i = 0; i < s.sql.size();) {
        if (s.sql[i] != ':') {
            t += s.sql[i++];
            continue;
        }
        std::size_t j = i + 1;
        // The name runs to the first character that is not a letter, digit or underscore, so a
        // comma or bracket after it stays in the text.
        while (j < s.sql.size() &&
               (std::isalnum(static_cast<unsigned char>(s.sql[j])) || s.sql[j] == '_'))
            ++j;
        const std::string nombre = s.sql.substr(i + 1, j - i - 1);
        const Value* v = nullptr;
        for (const auto& p : s.valores)
            if (p.name == nombre) v = &p.value;
        if (!v) throw std::logic_error("not bound: " + nombre);
        char b[64];
        // Each type is written in its own way: the account becomes "5720000001" in double quotes,
        // 31 December 2025 becomes '12/31/2025' with the month first, and other values go in
        // without quotes.
        switch (v->type()) {
        case ValueType::Text:
            t += "\"" + v->asString() + "\"";
            break;
        case ValueType::DateTime: {
            const DateTime d = v->asDateTime();
            std::snprintf(b, sizeof b, "'%d/%d/%d'", d.month, d.day, d.year);
            t += b;
            break;
        }
        default:
            t += v->asString();
        }
        i = j;
    }
    return t;
}

struct Figuras {
    // Best times in seconds, starting high enough for the first round to replace them.
    double viejo = 1e30, nuevo = 1e30;
};

} // namespace

int main(int argc, char** argv) {
    int lineas = 20000, veces = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--lineas")) lineas = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--veces")) veces = std::atoi(argv[++i]);
    }
    test::TestDatabase tdb;
    AnoContable a;
    a.ano = 2025;
    // The year gets double the lines asked for because the account takes one in two: 20,000 asked
    // for means 40,000 in the year.
    a.lineas = lineas * 2;
    a.cadaGrande = 2;
    a.cuentaGrande = kCuenta;
    LlenaAno(tdb.db(), a);
    // The filling connection lets go of the database before the server's context opens the same
    // file by its path.
    tdb.detach();
    ServerSettings ajustes;
    ajustes.baseDatos = QString::fromStdString(tdb.path());
    ajustes.carpetaDatos = QString::fromStdString(tdb.dir().string());
    ajustes.carpetaScripts = QString::fromStdString(test::TestDatabase::scriptDir().string());
    ContextoServidor ctx(ajustes);
    ctx.conecta();
    TServidorVALMO principal(ctx);
    const std::string clave = EncriptaClave("DEMO");
    // The session is identified before the accounting module is created on top of it.
    principal.ValidaUsuario(Value(1), Value("DEMO"), Value(Bytes(clave.begin(), clave.end())));
    TDMContabilidad dm(principal);

    // The same query is described twice: here for the builders called directly, and in args for
    // the members called by name. The two must agree, or the forms would read different accounts
    // or dates.
    consultas::Extracto p;
    p.empresa = 1;
    p.ejercicio = a.ano;
    p.cuentaInicial = p.cuentaFinal = kCuenta;
    p.fechaInicial = DateTime{a.ano, 1, 1};
    p.fechaFinal = DateTime{a.ano, 12, 31};
    std::string canales, centros;
    // The list is kept as numbers for p and as text for args: three channels give "0, 1, 2".
    for (int i = 0; i < a.canales; ++i) {
        p.canales.push_back(i);
        canales += (i ? ", " : "") + std::to_string(i);
    }
    for (int i = 0; i < a.centros; ++i) {
        p.centros.push_back(i);
        centros += (i ? ", " : "") + std::to_string(i);
    }
    // The statement's name comes first, then names and values in turn.
    const std::vector<Value> args{"Extracto",     "EJERCICIO",    a.ano,         "CUENTA_INICIAL",
                                  kCuenta,        "CUENTA_FINAL", kCuenta,       "FECHA_INICIAL",
                                  p.fechaInicial, "FECHA_FINAL",  p.fechaFinal,  "CANALES",
                                  Value(canales), "CENTROS",      Value(centros)};
    // Spliced once, outside the clock: viejo pays just for installing, while nuevo also builds its
    // statements on each call.
    const std::string textoC = empalma(consultas::ExtractoCabecera(p));
    const std::string textoL = empalma(consultas::ExtractoLineas(p));

    ProveedorServidor* cab = dm.proveedor("prExtractoCtaC");
    ProveedorServidor* lin = dm.proveedor("prExtractoCtaL");
    // Opens whatever statement the provider holds at that moment and asks for all its rows in one
    // packet, so the size is the full count.
    auto lee = [&](ProveedorServidor* pr) {
        return pr
            ->abre(
                principal.dbLectura(), [&] { return principal.dbConsulta(); }, nullptr, {},
                proto::kAllRows)
            .paquete.rows.size();
    };
    auto viejo = [&] {
        cab->instala(principal.dbConsulta(), textoC);
        lin->instala(principal.dbConsulta(), textoL);
    };
    auto nuevo = [&] {
        dm.miembro("VerExtractoCtaC")->cuerpo(args);
        dm.miembro("VerExtractoCtaL")->cuerpo(args);
    };
    // The two forms read the same rows.
    viejo();
    // Read before nuevo runs, which replaces the statements in these same providers. These reads
    // also take both forms through a first opening before anything is timed.
    const std::size_t filasViejo = lee(lin), cabViejo = lee(cab);
    nuevo();
    const std::size_t filasNuevo = lee(lin), cabNuevo = lee(cab);
    // A ratio between forms that read different amounts would mean nothing, so the program stops
    // with an error.
    if (filasViejo != filasNuevo || cabViejo != cabNuevo) {
        std::fprintf(stderr, "the two forms read different rows: %zu/%zu against %zu/%zu\n",
                     filasViejo, cabViejo, filasNuevo, cabNuevo);
        return 1;
    }

    // Built ahead of time so that soloInstala measures installation without the building that
    // nuevo includes.
    const consultas::Sentencia ligadaC = consultas::ExtractoCabecera(p),
                               ligadaL = consultas::ExtractoLineas(p);
    auto soloInstala = [&] {
        cab->instala(principal.dbConsulta(), ligadaC.sql, ligadaC.valores);
        lin->instala(principal.dbConsulta(), ligadaL.sql, ligadaL.valores);
    };
    // Looked up once, outside the timing, and kept as a copy; a missing name throws, so construye
    // is not called without a member.
    const consultas::MiembroConsultas miembroL = [] {
        for (auto& m : consultas::MiembrosContabilidad())
            if (m.nombre == "VerExtractoCtaL") return m;
        throw std::logic_error("VerExtractoCtaL");
    }();
    // The forms take turns install by install, so that the machine's other work falls on both.
    const int instalaciones = 50;
    Figuras instala, extracto;
    double soloLigada = 1e30, construir = 1e30;
    for (int r = 0; r < veces; ++r) {
        double v = 0, n = 0, l = 0, c = 0;
        for (int i = 0; i < instalaciones; ++i) {
            // A single run per turn, added to the round's sum; more runs here would break the
            // alternation.
            v += mejor(viejo, 1);
            n += mejor(nuevo, 1);
            l += mejor(soloInstala, 1);
            c += mejor(
                [&] {
                    // Builds the lines' statement and drops it without touching a provider, to
                    // show how much of nuevo goes into building.
                    consultas::construye(miembroL, consultas::Contexto{1, false}, args);
                },
                1);
        }
        // The minimum is taken over whole rounds, not over single installations, so the four
        // figures stay sums of 50.
        instala.viejo = std::min(instala.viejo, v);
        instala.nuevo = std::min(instala.nuevo, n);
        soloLigada = std::min(soloLigada, l);
        construir = std::min(construir, c);
        // Covers installing, opening and reading both statements, so work put off until opening is
        // counted too.
        extracto.viejo = std::min(extracto.viejo, mejor(
                                                      [&] {
                                                          viejo();
                                                          lee(cab);
                                                          lee(lin);
                                                      },
                                                      1));
        extracto.nuevo = std::min(extracto.nuevo, mejor(
                                                      [&] {
                                                          nuevo();
                                                          lee(cab);
                                                          lee(lin);
                                                      },
                                                      1));
    }
    std::printf("extract of account %s: %zu lines read of %d in the year\n", kCuenta, filasNuevo,
                a.lineas);
    // From seconds per round to milliseconds per installation: 0.1 s over 50 is 2 ms for the pair
    // of statements.
    std::printf("%-52s %10.3f ms\n", "install the spliced text (both statements)",
                1000 * instala.viejo / instalaciones);
    std::printf("%-52s %10.3f ms\n", "build and install by name (both statements)",
                1000 * instala.nuevo / instalaciones);
    std::printf("%-52s %10.3f ms\n", "  installing the bound texts alone",
                1000 * soloLigada / instalaciones);
    std::printf("%-52s %10.3f ms\n", "  building the lines' statement alone",
                1000 * construir / instalaciones);
    // Both sums cover the same number of installations, so they can be divided as they are.
    std::printf("%-52s %10.2fx (target <= 1.05x)\n", "ratio named / text",
                instala.nuevo / instala.viejo);
    std::printf("%-52s %10.3f s\n", "extract through the spliced text", extracto.viejo);
    std::printf("%-52s %10.3f s\n", "extract through the named statement", extracto.nuevo);
    // Here each time is one complete extract, with no division by the number of installations.
    std::printf("%-52s %10.2fx (target <= 1.05x)\n", "ratio named / text",
                extracto.nuevo / extracto.viejo);
    return 0;
}
