// Named statements against a real Servidor: every member that installs a statement
// refuses anything but one of its names with the values it takes, installing nothing; a
// session of one company never receives a row of another through any of them; and the
// text each installs for one set of values, as the client's trace file keeps it.

#include "server/consultas/Contabilidad.h"
#include "server/consultas/Modulos.h"
#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace valmo;
using namespace valmo::test;

namespace {

struct Modulo {
    const char* nombre; // empty: the main module
    std::vector<consultas::MiembroConsultas> miembros;
};

// The members come from the server's own tables, so one added there is covered by the refusal test
// and the golden check without a change here. A whole new module has to be added to this list by
// hand.
std::vector<Modulo> modulos() {
    return {{"", consultas::MiembrosPrincipal()},
            {"DMContabilidad", consultas::MiembrosContabilidad()},
            {"DMCartera", consultas::MiembrosCartera()},
            {"DMFacturacion", consultas::MiembrosFacturacion()},
            {"DMPresupuestos", consultas::MiembrosPresupuestos()},
            {"DMPromociones", consultas::MiembrosPromociones()}};
}

// A logged-in client and the instance of each module it uses.
struct Cliente {
    std::unique_ptr<TestClient> c;
    // One instance for each module and client. An installed statement belongs to the provider of
    // an instance, so llama and lee must reach the same one, or the rows read would not be those
    // of the statement just installed.
    std::map<std::string, std::int32_t> instancias;
    explicit Cliente(TestServer& srv) : c(srv.connect()) {
        // A constructor cannot use gtest's ASSERT macros, so a refused login is thrown and ends
        // the test that asked for the client.
        if (!c->login()) throw std::runtime_error("login refused");
    }
    std::int32_t instancia(const std::string& modulo) {
        if (modulo.empty()) return proto::kMainInstance;
        auto it = instancias.find(modulo);
        if (it != instancias.end()) return it->second;
        // The remote method with the module's name creates the instance and answers its number.
        // The right side is evaluated first, so a call that throws leaves no entry in the map.
        return instancias[modulo] = std::int32_t(c->call(modulo).asInt());
    }
    Value llama(const std::string& modulo, const std::string& miembro, std::vector<Value> a) {
        return c->call(miembro, std::move(a), instancia(modulo));
    }
    // What the provider serves now: its rows, or the code it fails with.
    std::pair<std::int32_t, proto::DataPacket> lee(const std::string& modulo,
                                                   const std::string& proveedor) {
        try {
            return {0, c->getRecords(proveedor, {}, proto::kAllRows, instancia(modulo)).packet};
        } catch (const proto::RemoteError& e) {
            // A failure without a code becomes -1, so that it cannot be taken for the 0 that
            // stands for success. The packet stays empty, which lets two failures with the same
            // code compare equal.
            return {e.code() ? e.code() : -1, {}};
        }
    }
};

// A call every parameter of the statement has a value in: the first that the values
// it is given make.
std::vector<Value> valida(const consultas::ConsultaNombrada& c, int ano) {
    std::vector<Value> a{Value(c.nombre)};
    for (const auto& p : c.parametros) {
        // Leaves the shortest call that is still accepted. A condition that is not named simply
        // does not hold, so it can be left out like an optional parameter.
        if (p.opcional || p.tipo == consultas::Tipo::Condicion) continue;
        a.push_back(Value(p.nombre));
        switch (p.tipo) {
        case consultas::Tipo::Entero:
            a.push_back(p.nombre == "EJERCICIO" ? Value(ano)
                        : p.nombre == "TIPO"    ? Value(11) // the annual accounts' balance sheet
                                                : Value(1));
            break;
        case consultas::Tipo::Importe:
            // Zero at the lower end and a very large upper end make a range that is never
            // reversed.
            a.push_back(Value(p.nombre == "HASTA" ? 1e9 : 0.0));
            break;
        case consultas::Tipo::Texto:
            // Account ranges are text: "572" sorts before "9", so the start lies before the end
            // although the strings differ in length.
            a.push_back(Value(p.nombre == "CUENTA_FINAL" ? "9" : "572"));
            break;
        case consultas::Tipo::Fecha:
            // Matches FECHA_FIN as well as FECHA_FINAL, which get the last day of the year; other
            // dates get the first day, so a pair spans the whole year.
            a.push_back(p.nombre.find("FIN") != std::string::npos ? Value(DateTime{ano, 12, 31})
                                                                  : Value(DateTime{ano, 1, 1}));
            break;
        case consultas::Tipo::ListaEnteros:
            a.push_back(Value("0, 1"));
            break;
        case consultas::Tipo::Orden:
            a.push_back(Value(p.ordenes.at(0)));
            break;
        case consultas::Tipo::Condicion:
            break;
        }
    }
    return a;
}

// `a` with the value of the first parameter of type `t` replaced; false when it has none.
bool cambiaPrimero(const consultas::ConsultaNombrada& c, std::vector<Value>& a, consultas::Tipo t,
                   Value v) {
    // The arguments are the statement's name followed by pairs, so names stand at 1, 3, 5 and each
    // value right after its name. A parameter of the right type that is absent from the call, such
    // as an optional one, is passed over and the search goes on with the next.
    for (const auto& p : c.parametros)
        if (p.tipo == t)
            for (std::size_t i = 1; i + 1 < a.size(); i += 2)
                if (a[i].asString() == p.nombre) {
                    a[i + 1] = std::move(v);
                    return true;
                }
    return false;
}

} // namespace

// Every member, five ways to call it wrongly: each refused with a message naming the
// member, and the provider serves what it served before.
TEST(ConsultasNombradas, EveryMemberRefusesAnythingButItsNamedStatements) {
    TestServer srv;
    Cliente cli(srv);
    const int ano = anoActual(srv);
    int miembros = 0;
    for (const Modulo& m : modulos()) {
        for (const auto& miembro : m.miembros) {
            ++miembros;
            SCOPED_TRACE(std::string(m.nombre) + "." + miembro.nombre);
            const consultas::ConsultaNombrada* c =
                miembro.consultas.empty() ? nullptr : &miembro.consultas.front();
            // A member without statements of its own still gets an argument list to spoil. That
            // name is not called as a good one, since only a member with statements is expected to
            // accept its call.
            std::vector<Value> buena = c ? valida(*c, ano) : std::vector<Value>{Value("Ninguna")};
            if (c) ASSERT_NO_THROW(cli.llama(m.nombre, miembro.nombre, buena));
            // Taken after the good call, so normally a statement is installed and its rows are the
            // reference. The entries follow the order of the member's providers and are compared
            // by the same index below.
            std::vector<std::pair<std::int32_t, proto::DataPacket>> antes;
            for (const auto& p : miembro.proveedores)
                antes.push_back(cli.lee(m.nombre, p));

            std::vector<std::pair<const char*, std::vector<Value>>> malas;
            malas.push_back({"SQL text", {Value("SELECT * FROM PGC WHERE ID_EMPRESA = 2")}});
            malas.push_back(
                {"SQL text with values",
                 {Value("SELECT 1 FROM RDB$DATABASE"), Value("EJERCICIO"), Value(ano)}});
            malas.push_back({"unknown name", {Value("NoExiste")}});
            std::vector<Value> falta = buena;
            // Removes the name and value of the first parameter, the elements at 1 and 2: {"PGC",
            // "EJERCICIO", 2025} becomes {"PGC"}.
            if (falta.size() >= 3) falta.erase(falta.begin() + 1, falta.begin() + 3);
            malas.push_back({"missing value", falta});
            std::vector<Value> texto = buena;
            // Tries an integer, then a date, then an amount, and stops at the first that the call
            // contains, so only one value is spoiled. With none of them, a pair is appended
            // instead; a statement without an integer in its call is then given a year as text.
            if (!(c && (cambiaPrimero(*c, texto, consultas::Tipo::Entero, Value("1 OR 1=1")) ||
                        cambiaPrimero(*c, texto, consultas::Tipo::Fecha, Value("1/1/2025")) ||
                        cambiaPrimero(*c, texto, consultas::Tipo::Importe, Value("0")))))
                texto.insert(texto.end(), {Value("EJERCICIO"), Value("2025")});
            malas.push_back({"text for a number", texto});
            std::vector<Value> lista = buena;
            // The replacement would close the parenthesis of an IN list and add a condition if it
            // were pasted into the text as it stands.
            if (!(c &&
                  cambiaPrimero(*c, lista, consultas::Tipo::ListaEnteros, Value("0, 1) OR (1=1"))))
                lista.insert(lista.end(), {Value("CANALES"), Value("0, x")});
            malas.push_back({"list with a non-integer", lista});
            std::vector<Value> desconocido = buena;
            desconocido.insert(desconocido.end(), {Value("ID_EMPRESA"), Value(1)});
            malas.push_back({"unknown parameter", desconocido});
            // The session belongs to company 1. Naming its own company would be allowed, so the
            // value 2 is what makes this call wrong.
            std::vector<Value> otra = buena;
            otra.insert(otra.end(), {Value("EMPRESA"), Value(2)});
            malas.push_back({"another company", otra});

            for (const auto& [que, args] : malas) {
                SCOPED_TRACE(que);
                // The call must fail with a code, and the message must contain the member's name,
                // so that a refusal from somewhere else on the server is not counted as this one.
                const auto [codigo, texto] =
                    fallo([&] { cli.llama(m.nombre, miembro.nombre, args); });
                EXPECT_NE(codigo, 0);
                EXPECT_NE(texto.find(miembro.nombre), std::string::npos) << texto;
                // All providers are read again after each wrong call. Comparing code and packet
                // together also catches a member that installs on its first provider and only then
                // refuses.
                for (std::size_t i = 0; i < miembro.proveedores.size(); ++i)
                    EXPECT_EQ(cli.lee(m.nombre, miembro.proveedores[i]), antes[i])
                        << miembro.proveedores[i];
            }
        }
    }
    // Guards against empty member lists, with which the loops would check nothing and the test
    // would still pass.
    EXPECT_GE(miembros, 60);
}

namespace {

// One call of a member, shared by the isolation test, which reads each of the providers listed,
// and the golden test, which uses only the entries with a golden name. That name is a bare pointer
// and must point to a string literal.
struct Llamada {
    const char* modulo;
    const char* miembro;
    std::vector<Value> args;
    std::vector<const char*> proveedores;
    const char* golden; // the trace file of its text, for the golden set
};

// Every named statement with every combination of values a window sends, in year `ano`.
std::vector<Llamada> llamadas(int ano) {
    const Value y(ano);
    const Value ini(DateTime{ano, 1, 1}), fin(DateTime{ano, 12, 31}), marzo(DateTime{ano, 3, 10});
    auto extracto = [&](const char* desde, const char* hasta, Value inicio, const char* canales,
                        const char* centros) {
        return std::vector<Value>{"Extracto",
                                  "EJERCICIO",
                                  y,
                                  "CUENTA_INICIAL",
                                  desde,
                                  "CUENTA_FINAL",
                                  hasta,
                                  "FECHA_INICIAL",
                                  inicio,
                                  "FECHA_FINAL",
                                  fin,
                                  "CANALES",
                                  Value(canales),
                                  "CENTROS",
                                  Value(centros)};
    };
    auto saldosMes = [&](const char* desde, const char* hasta, const char* canales,
                         const char* centros) {
        return std::vector<Value>{
            "SaldosMes", "EJERCICIO",    y,         "CUENTA_INICIAL", desde, "CUENTA_FINAL", hasta,
            "CANALES",   Value(canales), "CENTROS", Value(centros)};
    };
    std::vector<Llamada> l;
    // Fixed years, whatever year the test runs in. Both carry the same golden name, and the golden
    // test keeps only the first text of a name, so 2008 has to stay in front.
    for (int e : {2008, 2007}) {
        l.push_back({"", "VerPGC", {"PGC", "EJERCICIO", e}, {"prPGC"}, "VerPGC_PGC"});
        l.push_back({"",
                     "VerCtasAnuales",
                     {"CuentasAnuales", "EJERCICIO", e},
                     {"prCuentasAnuales"},
                     "VerCtasAnuales_CuentasAnuales"});
    }
    // The list asks for companies 1 and 2 from a session of company 1, and the next call asks for
    // company 2 alone, by the tax number that filasDeLaEmpresa1 gives to a supplier. In both cases
    // the rows must stay the same once company 2 has data.
    l.push_back({"",
                 "VerSaldosProveedores",
                 {"SaldosProveedores", "EJERCICIO", y, "CANALES", "0, 1", "EMPRESAS", "1, 2"},
                 {"prSaldoProveedores"},
                 "VerSaldosProveedores_SaldosProveedores"});
    l.push_back(
        {"",
         "VerSaldosProveedores",
         {"SaldosProveedores", "EJERCICIO", y, "CANALES", "0", "EMPRESAS", "2", "CIF", "B11111111"},
         {"prSaldoProveedores"},
         nullptr});
    // Two account ranges, two start dates and two choices of channels and centres make 8
    // combinations. Each asks for both extracts, which is 16 calls. The monthly balances add 8
    // more, since they are asked for only with the first start date.
    for (auto [desde, hasta] : {std::pair{"572", "572"}, std::pair{"0", "9"}})
        for (const Value& inicio : {ini, marzo})
            for (auto [canales, centros] : {std::pair{"0, 1", "0, 1"}, std::pair{"1", "0"}}) {
                // True for just one of the 8 combinations, the one whose text becomes the golden
                // file; the others take part only in the isolation test.
                const bool primera =
                    std::string(desde) == "572" && inicio == ini && std::string(canales) == "0, 1";
                l.push_back({"DMContabilidad",
                             "VerExtractoCtaC",
                             extracto(desde, hasta, inicio, canales, centros),
                             {"prExtractoCtaC"},
                             primera ? "VerExtractoCtaC_Extracto" : nullptr});
                l.push_back({"DMContabilidad",
                             "VerExtractoCtaL",
                             extracto(desde, hasta, inicio, canales, centros),
                             {"prExtractoCtaL"},
                             primera ? "VerExtractoCtaL_Extracto" : nullptr});
                // The monthly balances take no dates, so asking again for the March start would
                // only repeat the same calls.
                if (inicio == ini) {
                    l.push_back({"DMContabilidad",
                                 "VerSaldosMesC",
                                 saldosMes(desde, hasta, canales, centros),
                                 {"prSaldosMensualesC"},
                                 primera ? "VerSaldosMesC_SaldosMes" : nullptr});
                    l.push_back({"DMContabilidad",
                                 "VerSaldosMesL",
                                 saldosMes(desde, hasta, canales, centros),
                                 {"prSaldosMensualesL"},
                                 primera ? "VerSaldosMesL_SaldosMes" : nullptr});
                }
            }
    for (int canal : {0, 1}) {
        const bool primera = canal == 0;
        // Three forms of the same statement for each channel: the last entries, only the manual
        // ones, and neither. Each call installs on two providers, which are both read afterwards.
        l.push_back({"DMContabilidad",
                     "VerAsientos",
                     {"Asientos", "EJERCICIO", y, "CANAL", canal, "ULTIMOS", 100},
                     {"prAsientoCtble", "prApunteCtble"},
                     primera ? "VerAsientos_Asientos" : nullptr});
        l.push_back({"DMContabilidad",
                     "VerAsientos",
                     {"Asientos", "EJERCICIO", y, "CANAL", canal, "MANUALES", true},
                     {"prAsientoCtble", "prApunteCtble"},
                     primera ? "VerAsientos_Manuales" : nullptr});
        l.push_back({"DMContabilidad",
                     "VerAsientos",
                     {"Asientos", "EJERCICIO", y, "CANAL", canal},
                     {"prAsientoCtble", "prApunteCtble"},
                     nullptr});
        // Number 1 and identifier 1 exist in both channels, because filasDeLaEmpresa1 gives each
        // entry an identifier equal to its number.
        l.push_back({"DMContabilidad",
                     "PeticionAsientos",
                     {"PorNumero", "EJERCICIO", y, "CANAL", canal, "ASIENTONO", 1},
                     {"prAsientos", "prApuntes"},
                     primera ? "PeticionAsientos_PorNumero" : nullptr});
        l.push_back({"DMContabilidad",
                     "PeticionAsientos",
                     {"PorIdentificador", "EJERCICIO", y, "CANAL", canal, "ID_ASIENTO", 1},
                     {"prAsientos", "prApuntes"},
                     primera ? "PeticionAsientos_PorIdentificador" : nullptr});
        l.push_back(
            {"DMContabilidad",
             "VerSaldoCuenta",
             {"SaldoCuenta", "EJERCICIO", y, "CANAL", canal, "CUENTA", "5720000000", "FECHA", fin},
             {"prSaldos"},
             primera ? "VerSaldoCuenta_SaldoCuenta" : nullptr});
    }
    l.push_back({"DMContabilidad",
                 "VerExtracto",
                 {"Conciliacion", "EJERCICIO", y, "CUENTA", "5720000000", "FECHA_INI", ini,
                  "FECHA_FIN", fin, "CANALES", "0, 1", "CENTROS", "0, 1"},
                 {"prConciliacionB"},
                 "VerExtracto_Conciliacion"});
    // The statements: every trial balance, the opening balance, the annual accounts of
    // each type and the journal, whole and by centres without the opening.
    auto estado = [&](const char* consulta, std::vector<Value> extra) {
        std::vector<Value> a{consulta, "EJERCICIO", y, "CANALES", "0, 1", "CENTROS", "0, 1"};
        // The shared pairs come first and the caller's own follow, so the result keeps the form of
        // a name followed by pairs. The extra list must therefore have an even number of elements.
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    for (const char* modo : {"0", "4"})
        l.push_back({"DMContabilidad",
                     "VerBalanceSyS",
                     estado("BalanceSyS", {"CUENTA_INICIAL", "0", "CUENTA_FINAL", "9",
                                           "FECHA_INICIAL", ini, "FECHA_FINAL", fin, "MODO", modo}),
                     {"prBalanceSyS"},
                     modo[0] == '0' ? "VerBalanceSyS_BalanceSyS" : nullptr});
    l.push_back({"DMContabilidad",
                 "VerBalanceSySCC",
                 estado("BalanceSySCC", {"CUENTA_INICIAL", "1", "CUENTA_FINAL", "7",
                                         "FECHA_INICIAL", ini, "FECHA_FINAL", marzo}),
                 {"prBalanceSySCC"},
                 "VerBalanceSySCC_BalanceSySCC"});
    l.push_back({"DMContabilidad",
                 "VerBalanceSySMes",
                 estado("BalanceSySMes", {"NIVEL", 4}),
                 {"prBalanceSySMes"},
                 "VerBalanceSySMes_BalanceSySMes"});
    l.push_back({"DMContabilidad",
                 "VerBalanceInicial",
                 estado("BalanceInicial", {"CUENTA_INICIAL", "0", "CUENTA_FINAL", "9"}),
                 {"prBalanceInicial"},
                 "VerBalanceInicial_BalanceInicial"});
    // The main module has a member and a statement with these same names. The suffixes in the
    // golden names keep the texts apart; under a shared name the golden test would compare only
    // the first and skip these.
    for (int tipo : {11, 12, 21, 22, 31, 32})
        l.push_back(
            {"DMContabilidad",
             "VerCtasAnuales",
             estado("CuentasAnuales", {"TIPO", tipo, "FECHA_INICIAL", ini, "FECHA_FINAL", fin}),
             {"prBalances"},
             tipo == 11   ? "VerCtasAnuales_CuentasAnuales_Balance"
             : tipo == 21 ? "VerCtasAnuales_CuentasAnuales_PyG"
                          : nullptr});
    l.push_back(
        {"DMContabilidad",
         "CreaConsulta",
         {"Diario", "EJERCICIO", y, "FECHA_INICIAL", ini, "FECHA_FINAL", fin, "CANALES", "0, 1"},
         {"prDiarioCtble"},
         "CreaConsulta_Diario"});
    // A second text of the same statement, with a centre chosen and the opening entry left out.
    // The plain name above already satisfies the check that each statement has a golden file; this
    // one adds the optional parts.
    l.push_back({"DMContabilidad",
                 "CreaConsulta",
                 {"Diario", "EJERCICIO", y, "FECHA_INICIAL", ini, "FECHA_FINAL", fin, "CANALES",
                  "0, 1", "CENTROS", "1", "SIN_APERTURA", true},
                 {"prDiarioCtble"},
                 "CreaConsulta_DiarioPorCentros"});
    // Called without any arguments and without a golden text. VerExtracto above has already put a
    // statement on the same provider of the same instance, so mind this order before moving the
    // entry.
    l.push_back({"DMContabilidad", "VerExtractoCta", {}, {"prConciliacionB"}, nullptr});
    l.push_back({"DMContabilidad",
                 "VerAmortizPend",
                 {"Pendientes", "FECHA_INICIAL", ini, "FECHA_FINAL", fin},
                 {"prAmortizacionPend"},
                 "VerAmortizPend_Pendientes"});
    l.push_back({"DMCartera",
                 "ConsultaApunte",
                 {"PorImporte", "EJERCICIO", y, "CANALES", "0, 1", "DESDE", 0.0, "HASTA", 1e6},
                 {"prApuntes"},
                 "ConsultaApunte_PorImporte"});
    // Customer 1, promotion 1 and contract 1 are the keys of the first CARTERA_CLIENTE row that
    // filasDeLaEmpresa1 writes.
    l.push_back({"DMCartera",
                 "CreaHistoricoFPago",
                 {"EfectosContrato", "CLIENTE", 1, "PROMOCION", 1, "CONTRATO", 1},
                 {"prHistoricoFPago"},
                 "CreaHistoricoFPago_EfectosContrato"});
    // The golden names are picked from literals rather than joined from the member's name, since a
    // joined string would be gone by the time the stored pointer is read.
    for (auto [miembro, proveedor] :
         {std::pair{"VerCarteraCLI", "prCarteraCliente"},
          std::pair{"VerCarteraDEU", "prCarteraDeu"}, std::pair{"VerCarteraPRO", "prCarteraPro"},
          std::pair{"VerCarteraACR", "prCarteraAcre"}})
        l.push_back({"DMCartera",
                     miembro,
                     {"Pendientes", "FECHA_INICIAL", ini, "FECHA_FINAL", fin, "CANAL_DESDE", 0,
                      "CANAL_HASTA", 1},
                     {proveedor},
                     (std::string(miembro) == "VerCarteraCLI"   ? "VerCarteraCLI_Pendientes"
                      : std::string(miembro) == "VerCarteraDEU" ? "VerCarteraDEU_Pendientes"
                      : std::string(miembro) == "VerCarteraPRO" ? "VerCarteraPRO_Pendientes"
                                                                : "VerCarteraACR_Pendientes")});
    l.push_back({"DMCartera",
                 "VerCarteraCLI",
                 {"EfectosContrato", "CLIENTE", 1, "PROMOCION", 1, "CONTRATO", 1},
                 {"prCarteraCliente"},
                 "VerCarteraCLI_EfectosContrato"});
    l.push_back({"DMCartera",
                 "VerConceptosCli",
                 {"ConceptosFactura", "EJERCICIO", y, "CANAL", 1, "FACTURA", 1},
                 {"prConceptosCli"},
                 "VerConceptosCli_ConceptosFactura"});
    // The second table is written in lower case, so the call also shows that a table name is
    // accepted in either letter case.
    for (const char* tabla : {"CARTERA_CLIENTE", "cartera_deudor"})
        l.push_back(
            {"DMCartera",
             "EjecutaReciboNo",
             {"ReciboNo", "TABLA", tabla, "CANAL", 1},
             {"prReciboNo"},
             std::string(tabla) == "CARTERA_CLIENTE" ? "EjecutaReciboNo_ReciboNo" : nullptr});
    // Lists travel as text. For 2025 this is "2025, 2024", the year asked for and the one before.
    const Value anos(std::to_string(ano) + ", " + std::to_string(ano - 1));
    l.push_back({"DMCartera",
                 "VerTotalLineas",
                 {"TotalLineas", "TABLA", "FACTURA_CLIENTE", "EJERCICIOS", anos, "CANALES", "1",
                  "FACTURAS", "1, 2"},
                 {"prTotalLineas"},
                 "VerTotalLineas_TotalLineas"});
    l.push_back({"DMCartera",
                 "VerIVARepDif",
                 {"IVARepercutido", "EJERCICIOS", anos, "CANALES", "1", "FACTURAS", "1"},
                 {"prIVARepercutidoDiferido"},
                 "VerIVARepDif_IVARepercutido"});
    l.push_back({"DMCartera",
                 "VerIVASopDif",
                 {"IVASoportado", "EJERCICIOS", anos, "CANALES", "0", "FACTURAS", "1"},
                 {"prIVASoportadoDiferido"},
                 "VerIVASopDif_IVASoportado"});
    l.push_back({"DMFacturacion",
                 "ConsultaFraCli",
                 {"FacturasCliente", "EJERCICIOS", anos, "CANALES", "1", "FACTURAS", "1"},
                 {"prFraCliDiferido"},
                 "ConsultaFraCli_FacturasCliente"});
    // Empty lists are accepted and the provider must still open without an error. The form's own
    // test below shows how: an empty list is bound as the single value -1, which keeps the IN
    // clause valid.
    l.push_back({"DMFacturacion",
                 "ConsultaFraCli",
                 {"FacturasCliente", "EJERCICIOS", "", "CANALES", "", "FACTURAS", ""},
                 {"prFraCliDiferido"},
                 nullptr});
    for (const char* c : {"AsientosDiferidos", "EfectosFacturas"})
        l.push_back({"DMFacturacion",
                     "VerFPagoDiferido",
                     {c, "EJERCICIOS", anos, "CANALES", "1", "FACTURAS", "1"},
                     {"prFPagoDiferido"},
                     std::string(c) == "AsientosDiferidos" ? "VerFPagoDiferido_AsientosDiferidos"
                                                           : "VerFPagoDiferido_EfectosFacturas"});
    // The list holds the negative number as well as 1: channel 0 has a FACTURA_PROVEEDOR row
    // numbered -3 and a FACTURA_ACREEDOR row numbered 1, so one list serves both origins.
    for (const char* origen : {"P", "A"})
        l.push_back({"DMFacturacion",
                     "ConsultaFraRECC",
                     {"FacturasRECC", "ORIGEN", origen, "EJERCICIOS", anos, "CANALES", "0",
                      "FACTURAS", "-3, 1"},
                     {"prFraRECC"},
                     std::string(origen) == "P" ? "ConsultaFraRECC_FacturasRECC" : nullptr});
    l.push_back({"DMFacturacion",
                 "ConsultaFraPro",
                 {"FacturaProveedor", "EJERCICIO", y, "CANAL", 0, "FACTURA", -3},
                 {"prFraProDiferido"},
                 "ConsultaFraPro_FacturaProveedor"});
    // The VAT books: whole, and of each kind of party; no channel ticked: no row.
    for (auto [miembro, proveedor, origenes] :
         {std::tuple{"EjecutarIVASoportado", "prIVASoportado", std::pair{"P", "A"}},
          std::tuple{"EjecutarIVARepercutido", "prIvaRepercutido", std::pair{"C", "D"}}}) {
        // A string, so that the comparisons below look at the characters and not at the address of
        // a literal.
        const std::string m = miembro;
        auto libro = [&](const char* consulta, const char* canales) {
            return std::vector<Value>{
                consulta,  "EJERCICIO",    y,         "FECHA_INICIAL", ini, "FECHA_FINAL", marzo,
                "CANALES", Value(canales), "CENTROS", "0, 1"};
        };
        // The whole book is read without a golden file. The golden text is taken from the next
        // call, with no channel, where the statement must still run and give no row.
        l.push_back({"DMFacturacion", miembro, libro("Libro", "0, 1"), {proveedor}, nullptr});
        l.push_back({"DMFacturacion",
                     miembro,
                     libro("Libro", ""),
                     {proveedor},
                     m == "EjecutarIVASoportado" ? "EjecutarIVASoportado_Libro"
                                                 : "EjecutarIVARepercutido_Libro"});
        for (const char* origen : {origenes.first, origenes.second}) {
            auto a = libro("Entidad", "0, 1");
            a.insert(a.end(), {"ORIGEN", origen});
            // Compares addresses, not characters. That works because the loop variable is a copy
            // of the very pointer in the pair.
            const bool primera = origen == origenes.first;
            l.push_back({"DMFacturacion",
                         miembro,
                         a,
                         {proveedor},
                         !primera                      ? nullptr
                         : m == "EjecutarIVASoportado" ? "EjecutarIVASoportado_Entidad"
                                                       : "EjecutarIVARepercutido_Entidad"});
        }
    }
    // Without a minimum and with one. The exact comparison with 0.0 is sound, since the value
    // comes straight from the list and has not been calculated.
    for (double umbral : {0.0, 3005.06})
        l.push_back({"DMFacturacion",
                     "EjecutarM347",
                     {"Modelo347", "EJERCICIO", y, "CANALES", "0, 1", "IMPORTE_MINIMO", umbral},
                     {"prM347Inmuebles", "prM347"},
                     umbral == 0.0 ? "EjecutarM347_Modelo347" : nullptr});
    l.push_back({"DMPromociones",
                 "VerContratoOtros",
                 {"ContratoOtros", "PROMOCION", 1},
                 {"prContratoOtros"},
                 nullptr});
    l.push_back({"DMPromociones",
                 "VerContratoOtros",
                 {"ContratoOtros", "PROMOCION", 1, "CONTRATO", 1},
                 {"prContratoOtros"},
                 "VerContratoOtros_ContratoOtros"});
    l.push_back({"DMPromociones",
                 "VerPlanosFinca",
                 {"PlanosFinca", "PROMOCION", 1, "FINCA", 1},
                 {"prPlanosFinca"},
                 "VerPlanosFinca_PlanosFinca"});
    return l;
}

// Company 1's rows in every table the statements read.
void filasDeLaEmpresa1(TestServer& srv, int ano) {
    const std::string y = std::to_string(ano);
    // Gives a quoted date with the month first, so February 14 of 2025 becomes '2/14/2025'. The
    // quotes are part of the result, and callers paste it into the text without adding any.
    auto fecha = [&](int mes, int dia) {
        return "'" + std::to_string(mes) + "/" + std::to_string(dia) + "/" + y + "'";
    };
    // Channel 1 and centre 1 are written for both companies, because neither table is among those
    // that copiaALaEmpresa2 copies. Each template holds a single %d, which takes the company.
    for (int e : {1, 2})
        for (const char* t : {"CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (%d, 1, 'Uno') "
                              "MATCHING (ID_EMPRESA, ID_CANAL)",
                              "CENTRO (ID_EMPRESA, ID_CENTRO, TITULO, DESCRIPCION) VALUES (%d, 1, "
                              "'Uno', 'Uno') MATCHING (ID_EMPRESA, ID_CENTRO)"}) {
            char b[300];
            std::snprintf(b, sizeof b, t, e);
            ejecuta(srv, std::string("UPDATE OR INSERT INTO ") + b);
        }
    // The date and the predefined entry are pieces of SQL and not values: they go into the
    // statement unquoted, so the text NULL becomes a real null. The module is quoted where it is
    // used.
    struct Asiento {
        int canal, numero;
        std::string fecha;
        const char* predef;
        const char* modulo;
    };
    // Three entries in each of channels 0 and 1. March 9 and March 12 lie on either side of the
    // March 10 used in the calls, so a different start or end date gives different rows. The first
    // of each channel carries a predefined entry number, and the last of channel 1 has no date.
    const Asiento asientos[] = {{0, 1, fecha(1, 1), "1", "B"},     {1, 1, fecha(1, 1), "1", "B"},
                                {0, 2, fecha(2, 14), "NULL", "B"}, {1, 2, fecha(3, 9), "NULL", "F"},
                                {0, 3, fecha(3, 12), "NULL", "B"}, {1, 3, "NULL", "NULL", "B"}};
    for (const Asiento& a : asientos) {
        // Company, year, channel and entry number, for example "1, 2025, 0, 2". The entry and its
        // lines start with these same four columns, so one string keys them all.
        const std::string clave =
            "1, " + y + ", " + std::to_string(a.canal) + ", " + std::to_string(a.numero);
        ejecuta(srv, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                     "ASIENTONO, ID_ASIENTO, FECHA, ID_ASIENTOPREDEF, MODULO, SALDO) VALUES (" +
                         clave + ", " + std::to_string(a.numero) + ", " + a.fecha + ", " +
                         a.predef + ", '" + a.modulo + "', 0)");
        int n = 0;
        // Every entry balances: for number 2 the debit is 200 and the credits are 120 and 80. The
        // bank line takes the channel as its centre, and the other two have fixed centres, so a
        // choice of centres can split an entry.
        for (auto [cuenta, debe, haber, centro] :
             {std::tuple{"5720000000", 100.0 * a.numero, 0.0, a.canal},
              std::tuple{"4000000001", 0.0, 60.0 * a.numero, 0},
              std::tuple{"7000000000", 0.0, 40.0 * a.numero, 1}})
            ejecuta(srv, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                         "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, "
                         "ID_CENTRO, DOCUMENTO, CONCEPTO, MODULO) VALUES (" +
                             clave + ", " + std::to_string(++n) + ", '" + cuenta + "', " +
                             std::to_string(debe) + ", " + std::to_string(haber) + ", " +
                             std::to_string(centro) + ", 'D1', 'Empresa 1', '" + a.modulo + "')");
    }
    // The account is the one credited in the entries above, and the tax number is the one a
    // VerSaldosProveedores call asks for. Change them together.
    ejecuta(srv, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, CIF, NOMBRE, CUENTA_CONTABLE) "
                 "VALUES (1, 901, 'B11111111', 'Proveedor de la 1', '4000000001')");
    ejecuta(srv, "INSERT INTO AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, ID_ELEMENTO, DESCRIPCION, "
                 "ID_CENTRO) VALUES (1, '2160000000', 1, 'Elemento de la 1', 0)");
    // CUOTA is filled with a date and CUOTA_DOTACION with the amount. June 30 falls inside the
    // whole-year range that VerAmortizPend is called with.
    ejecuta(srv, "INSERT INTO CONCEPTOS_AMORTIZACION (ID_EMPRESA, CUENTA_CONTABLE, ID_ELEMENTO, "
                 "CUOTA, CUOTA_DOTACION) VALUES (1, '2160000000', 1, " +
                     fecha(6, 30) + ", 25)");
    ejecuta(srv, "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_CLIENTE, ID_PROMOCION, "
                 "CONTRATO_CVNO, ESTADO, IMPORTE, FECHA_VENCIMIENTO) VALUES (1, 1, 1, 1, "
                 "'Emitido', 100, " +
                     fecha(5, 1) + ")");
    ejecuta(srv, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA) VALUES (1, 1, 1)");
    // The negative invoice number is the one the FacturaProveedor and FacturasRECC calls ask for.
    // January 1 is also the first day of the range used for the VAT books.
    ejecuta(srv, "INSERT INTO FACTURA_PROVEEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                 "FECHA, ID_PROVEEDOR, BASE_IMPONIBLE, CUOTA_IVA, IVA_DIFERIDO) VALUES (1, " +
                     y + ", 0, -3, " + fecha(1, 1) + ", 901, 10, 2.1, 'S')");
    // Takes its keys from the invoice row, so it must run after the insert above. It adds one VAT
    // line for each supplier invoice that company 1 has at that point.
    ejecuta(srv, "INSERT INTO IVA_FRAPRO (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, ID_IVA, "
                 "BASE_IMPONIBLE) SELECT ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, 1, 10 "
                 "FROM FACTURA_PROVEEDOR WHERE ID_EMPRESA = 1");
    ejecuta(srv, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, CUENTA_CONTABLE, "
                 "IVA) VALUES (1, 901, 'Cliente de la 1', 'B22222222', '4300000901', 'S')");
    ejecuta(srv, "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                 "FECHA, ID_CLIENTE, BASE_IMPONIBLE, CUOTA_IVA) VALUES (1, " +
                     y + ", 1, 1, " + fecha(2, 1) + ", 901, 5000, 1050)");
    ejecuta(srv, "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, ID_IVA, "
                 "BASE_IMPONIBLE) VALUES (1, " +
                     y + ", 1, 1, 1, 5000)");
    // Bills of each kind still pending, of invoice 1 of channel 1, with its concept line,
    // deferred VAT moved and the whole quota's entry.
    for (auto [tabla, sujeto] :
         {std::pair{"CARTERA_CLIENTE", "ID_CLIENTE"}, std::pair{"CARTERA_DEUDOR", "ID_DEUDOR"},
          std::pair{"CARTERA_PROVEEDOR", "ID_PROVEEDOR"},
          std::pair{"CARTERA_ACREEDOR", "ID_ACREEDOR"}}) {
        const std::string t = tabla;
        // Decides which columns a table gets: the two customer-side tables have a receipt number,
        // and only CARTERA_CLIENTE also gets ASIENTODIF.
        const bool cliente = t == "CARTERA_CLIENTE" || t == "CARTERA_DEUDOR";
        // The optional columns and their values are added under the same conditions and in the
        // same order. If one side changes without the other, the values shift to the wrong column
        // or the counts no longer agree.
        ejecuta(srv, "INSERT INTO " + t + " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, " + sujeto +
                         ", ID_FACTURA, ID_EJERCICIO_FRA, ESTADO, IMPORTE, FECHA_VENCIMIENTO" +
                         (cliente ? ", RECIBONO" : "") +
                         (t == "CARTERA_CLIENTE" ? ", ASIENTODIF" : "") + ") VALUES (1, " + y +
                         ", 1, 901, 1, " + y + ", 'Emitido', 50, " + fecha(6, 1) +
                         (cliente ? ", 4" : "") + (t == "CARTERA_CLIENTE" ? ", 5" : "") + ")");
    }
    ejecuta(srv, "INSERT INTO CONCEPTOS_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                 "APUNTENO, CONCEPTO, BASE_IMPONIBLE) VALUES (1, " +
                     y + ", 1, 1, 1, 'Obra', 5000)");
    // The channel differs by table: 0 for IVA_SOPORTADO_DIFERIDO and 1 for the other, matching the
    // channels that VerIVASopDif and VerIVARepDif are called with.
    for (const char* t : {"IVA_REPERCUTIDO_DIFERIDO", "IVA_SOPORTADO_DIFERIDO"})
        ejecuta(srv, std::string("INSERT INTO ") + t +
                         " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, SALDO_HABER) VALUES "
                         "(1, " +
                         y + ", " + (std::string(t) == "IVA_SOPORTADO_DIFERIDO" ? "0" : "1") +
                         ", 1, 10)");
    ejecuta(srv, "INSERT INTO ACREEDOR (ID_EMPRESA, ID_ACREEDOR, NOMBRE, CUENTA_CONTABLE) "
                 "VALUES (1, 901, 'Acreedor de la 1', '4100000901')");
    ejecuta(srv, "INSERT INTO FACTURA_ACREEDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                 "FECHA, ID_ACREEDOR, BASE_IMPONIBLE, CUOTA_IVA, CRITERIO_CAJA) VALUES (1, " +
                     y + ", 0, 1, " + fecha(1, 1) + ", 901, 10, 2.1, 'S')");
    ejecuta(srv, "INSERT INTO CONTRATO_OTROS (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, "
                 "ID_CLIENTE, CUOTA) VALUES (1, 1, 1, 7, 50)");
}

// The same rows for company 2: every condition of the statements but the company holds.
void copiaALaEmpresa2(TestServer& srv) {
    // For each table the columns are read from the database catalogue, and one INSERT ... SELECT
    // then copies company 1's rows with the company replaced. New columns are therefore copied
    // without a change here, but a new table read by a statement has to be added to this list.
    for (const char* t : {"ASIENTO_CONTABLE",
                          "APUNTE_CONTABLE",
                          "PROVEEDOR",
                          "AMORTIZACION",
                          "CONCEPTOS_AMORTIZACION",
                          "CARTERA_CLIENTE",
                          "FACTURA_PROVEEDOR",
                          "CONTRATO_OTROS",
                          "CUENTAS_ANUALES",
                          "CUENTAS_ANUALES_2008",
                          "PGC",
                          "IVA_FRAPRO",
                          "CLIENTE",
                          "FACTURA_CLIENTE",
                          "IVA_FRACLI",
                          "CARTERA_DEUDOR",
                          "CARTERA_PROVEEDOR",
                          "CARTERA_ACREEDOR",
                          "CONCEPTOS_FRACLI",
                          "IVA_REPERCUTIDO_DIFERIDO",
                          "IVA_SOPORTADO_DIFERIDO",
                          "ACREEDOR",
                          "FACTURA_ACREEDOR"}) {
        std::string campos, valores;
        {
            db::Transaction tr(srv.database(), db::TxOptions{true});
            // Computed columns are left out because they cannot be inserted into. The names are
            // trimmed since the catalogue pads them with blanks.
            db::Statement st(tr, "SELECT TRIM(R.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS R JOIN "
                                 "RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE "
                                 "R.RDB$RELATION_NAME = ? AND F.RDB$COMPUTED_BLR IS NULL "
                                 "ORDER BY R.RDB$FIELD_POSITION");
            st.setParam(std::size_t(0), Value(t));
            st.execute();
            while (st.fetch()) {
                const std::string c = st.value(std::size_t(0)).asString();
                // Both lists grow together, one entry for each column, so they stay in the same
                // order. The columns ID_EMPRESA and ID_CANAL give "ID_EMPRESA, ID_CANAL" and "2 AS
                // ID_EMPRESA, T.ID_CANAL".
                campos += (campos.empty() ? "" : ", ") + c;
                valores += (valores.empty() ? "" : ", ") +
                           (c == "ID_EMPRESA" ? "2 AS ID_EMPRESA" : "T." + c);
            }
        }
        // No columns means the catalogue does not know the table, and an INSERT without columns
        // would not be valid.
        if (campos.empty()) continue;
        // Rows company 2 has already (its chart) stay as they are.
        std::string existe;
        {
            db::Transaction tr(srv.database(), db::TxOptions{true});
            db::Statement st(tr, "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C "
                                 "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
                                 "C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = ? AND "
                                 "C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
            st.setParam(std::size_t(0), Value(t));
            st.execute();
            while (st.fetch()) {
                const std::string c = st.value(std::size_t(0)).asString();
                // Collects the primary key without the company, for example " AND X.ID_CANAL =
                // T.ID_CANAL". A row counts as present when company 2 has one with the same
                // remaining key. When nothing is collected, the filter is dropped and all rows are
                // copied.
                if (c != "ID_EMPRESA") existe += " AND X." + c + " = T." + c;
            }
        }
        ejecuta(srv, "INSERT INTO " + std::string(t) + " (" + campos + ") SELECT " + valores +
                         " FROM " + t + " T WHERE T.ID_EMPRESA = 1" +
                         (existe.empty() ? std::string()
                                         : " AND NOT EXISTS (SELECT 1 FROM " + std::string(t) +
                                               " X WHERE X.ID_EMPRESA = 2" + existe + ")"));
    }
}

} // namespace

// Company 1's session asks every named statement with every combination a window sends;
// then company 2 gets the same rows; the session of company 1 reads the very same rows
// again, and no row names company 2.
TEST(ConsultasNombradas, ASessionNeverReceivesARowOfAnotherCompany) {
    TestServer srv;
    // Company 2 exists from the start but gets its copied rows only after the first reading, so
    // the two readings differ in nothing but that data.
    ejecuta(srv, "UPDATE OR INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (2, 'Otra') "
                 "MATCHING (ID_EMPRESA)");
    const int ano = anoActual(srv);
    filasDeLaEmpresa1(srv, ano);
    // Each reading logs in anew, with fresh instances, so nothing installed during the first can
    // affect the second. The packets are returned in one flat list, by call and then by provider.
    auto lee = [&] {
        Cliente cli(srv);
        std::vector<proto::DataPacket> r;
        for (const Llamada& l : llamadas(ano)) {
            // Every call is followed at once by reading its providers, because a later call may
            // install another statement on the same one.
            cli.llama(l.modulo, l.miembro, l.args);
            for (const char* p : l.proveedores) {
                auto [codigo, paquete] = cli.lee(l.modulo, p);
                EXPECT_EQ(codigo, 0) << l.miembro << " " << p;
                // Negative when the statement does not return the company. For such packets only
                // the comparison of the two readings can show a foreign row.
                const int e = paquete.fieldIndex("ID_EMPRESA");
                for (const auto& fila : paquete.rows)
                    if (e >= 0) {
                        EXPECT_EQ(fila[std::size_t(e)], Value(1)) << l.miembro << " " << p;
                    }
                r.push_back(std::move(paquete));
            }
        }
        return r;
    };
    const auto antes = lee();
    // The rows company 1 wrote are there to be seen.
    std::size_t conFilas = 0;
    for (const auto& p : antes)
        conFilas += p.rows.empty() ? 0 : 1;
    // Two empty packets always match, so at least three quarters of them must hold rows for the
    // comparison to mean anything. A new call that finds nothing counts against this limit; give
    // it rows in filasDeLaEmpresa1.
    EXPECT_GE(conFilas, antes.size() * 3 / 4);
    copiaALaEmpresa2(srv);
    // If the copy had written nothing, the second reading would match the first for the wrong
    // reason.
    ASSERT_GT(valor(srv, "SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ID_EMPRESA = 2").asInt(), 0);
    const auto despues = lee();
    ASSERT_EQ(despues.size(), antes.size());
    // Walks the flat list with the same two loops that filled it. The sizes were asserted equal
    // first, so the index stays in range in both lists.
    std::size_t i = 0;
    for (const Llamada& l : llamadas(ano))
        for (const char* p : l.proveedores) {
            EXPECT_EQ(despues[i].rows, antes[i].rows) << l.miembro << " " << p;
            ++i;
        }
}

// The text of each named statement for one set of values, as the member answers it and
// the client keeps it in its trace file.
TEST(ConsultasNombradas, GoldenTextOfEachStatement) {
    TestServer srv;
    Cliente cli(srv);
    const std::filesystem::path carpeta = VALMO_GOLDEN_CONSULTAS;
    // The variable only has to be set; its value is not looked at. The golden files are then
    // rewritten instead of compared.
    const bool actualiza = std::getenv("VALMO_ACTUALIZA_GOLDEN") != nullptr;
    // Gathers the file names met, in both modes. It skips repeated names during the loop and
    // afterwards shows any statement for which no call has a golden name.
    std::set<std::string> vistos;
    // A fixed year and not the current one, since the dates and years are part of the compared
    // text.
    for (const Llamada& l : llamadas(2025)) {
        if (!l.golden) continue;
        // The member answers with the text it installed, so no provider is read here.
        const Value v = cli.llama(l.modulo, l.miembro, l.args);
        const std::string nombre = std::string(l.golden) + ".sql";
        // The first call with a name decides its file. For VerPGC that is the one for 2008, and
        // the 2007 call is made but not compared.
        if (!vistos.insert(nombre).second) continue;
        // The line end is added before both writing and comparing, so the files end in a newline.
        // They are opened as binary to keep that newline the same on each platform.
        const std::string texto = v.asString() + "\n";
        if (actualiza) {
            std::ofstream(carpeta / nombre, std::ios::binary) << texto;
            continue;
        }
        std::ifstream f(carpeta / nombre, std::ios::binary);
        ASSERT_TRUE(f) << nombre;
        std::stringstream esperado;
        esperado << f.rdbuf();
        EXPECT_EQ(texto, esperado.str()) << nombre;
    }
    // Every named statement has its golden text.
    for (const Modulo& m : modulos())
        for (const auto& miembro : m.miembros)
            for (const auto& c : miembro.consultas)
                EXPECT_TRUE(vistos.count(miembro.nombre + "_" + c.nombre + ".sql"))
                    << miembro.nombre << " " << c.nombre;
}

// An administration session is bound to no company: it names the one it works on.
TEST(ConsultasNombradas, AnAdministrationSessionNamesItsCompany) {
    TestServer srv;
    ejecuta(srv, "UPDATE OR INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (2, 'Otra') "
                 "MATCHING (ID_EMPRESA)");
    auto c = srv.connect();
    // Logs in without a company, so the statement's EMPRESA parameter decides whose rows are read.
    // The same session goes from one company to the other in the loop below.
    c->loginAdmin();
    for (int empresa : {1, 2}) {
        c->call("VerPGC", {"PGC", "EJERCICIO", 2008, "EMPRESA", empresa});
        const auto p = c->getRecords("prPGC").packet;
        // Without this, a company with no chart for 2008 would pass the loop below without a
        // single check.
        ASSERT_FALSE(p.rows.empty()) << empresa;
        for (const auto& f : p.rows)
            EXPECT_EQ(f[std::size_t(p.fieldIndex("ID_EMPRESA"))], Value(empresa));
    }
    // Without one, no company's rows.
    c->call("VerPGC", {"PGC", "EJERCICIO", 2008});
    // The provider last served company 2, so an empty result also shows that this call replaced
    // the statement and did not leave the old one in place.
    EXPECT_TRUE(c->getRecords("prPGC").packet.rows.empty());
}

// The form on its own: each type of parameter, what it takes and what it refuses.
TEST(FormaConsultas, EachTypeTakesItsValuesAndRefusesTheRest) {
    using consultas::Tipo;
    // A made-up member with one parameter of each type, so the rules can be tested without a
    // server. Only N is required: the condition is not marked optional, yet it may be left out.
    // The last parameter also lists the orders it accepts.
    const consultas::MiembroConsultas m{
        "VerPrueba",
        {"prPrueba"},
        {{"Prueba",
          {{"N", Tipo::Entero},
           {"I", Tipo::Importe, true},
           {"T", Tipo::Texto, true},
           {"F", Tipo::Fecha, true},
           {"L", Tipo::ListaEnteros, true},
           {"C", Tipo::Condicion},
           {"O", Tipo::Orden, true, {"FECHA", "IMPORTE"}}},
          [](const consultas::Contexto& ctx, const consultas::Valores& v) {
              consultas::Sentencia s;
              // Each value is bound at the point where its placeholder is written, so the values
              // follow the text: the company at 0, N at 1, then the list. The positions checked
              // below depend on this order.
              s.sql = "SELECT * FROM T WHERE E = " + s.liga("ID_EMPRESA", Value(ctx.empresa));
              s.sql += " AND N = " + s.liga("N", Value(v.entero("N")));
              if (v.tiene("L")) s.sql += " AND L IN (" + s.lista("L", v.lista("L")) + ")";
              if (v.condicion("C")) s.sql += " AND C = 1";
              // A column name cannot be bound as a value, so the order goes into the text itself.
              // That is why it has to be one of the listed names, and why "importe" comes out as
              // IMPORTE.
              if (v.tiene("O")) s.sql += " ORDER BY " + v.orden("O");
              return std::vector<consultas::Sentencia>{s};
          }}}};
    // Company 1 with the administration flag off.
    const consultas::Contexto usuario{1, false};
    auto con = [&](std::vector<Value> extra) {
        // The name is in lower case and must still find "Prueba". N is always supplied, so a case
        // adds only what it wants to test.
        std::vector<Value> a{Value("prueba"), Value("N"), Value(5)};
        a.insert(a.end(), extra.begin(), extra.end());
        return consultas::construye(m, usuario, a).at(0);
    };
    // Taken: names in any letter case, a whole double, lists with blanks, an empty list, a
    // condition as 1, an order from the list.
    auto s = con({Value("l"), Value(" 3, -4,5 "), Value("c"), Value(1), Value("o"),
                  Value("importe"), Value("I"), Value(2), Value("F"), Value(DateTime{2025, 1, 2})});
    EXPECT_EQ(s.sql, "SELECT * FROM T WHERE E = :ID_EMPRESA AND N = :N AND L IN (:L_1, :L_2, "
                     ":L_3) AND C = 1 ORDER BY IMPORTE");
    EXPECT_EQ(s.valores.at(0).value, Value(1));
    // Position 4 is the last list element, after the company, N, 3 and -4. The blanks around the
    // numbers are gone.
    EXPECT_EQ(s.valores.at(4).value, Value(5));
    EXPECT_EQ(con({Value("L"), Value("")}).sql,
              "SELECT * FROM T WHERE E = :ID_EMPRESA AND N = :N AND L IN (:L_1)");
    // The empty list still has its one placeholder, bound to -1.
    EXPECT_EQ(con({Value("L"), Value("")}).valores.back().value, Value(-1));
    // A double without a fraction is turned into an integer; 5.5 is among the refused values
    // below.
    EXPECT_EQ(consultas::construye(m, usuario, {Value("Prueba"), Value("N"), Value(5.0)})
                  .at(0)
                  .valores.at(1)
                  .value,
              Value(5));
    // Refused, each naming the member.
    const std::vector<std::vector<Value>> malas = {
        {},
        {Value(3)},
        {Value("SELECT 1 FROM RDB$DATABASE")},
        {Value("Prueba")},
        {Value("Prueba"), Value("N")},
        {Value("Prueba"), Value("N"), Value("5")},
        {Value("Prueba"), Value("N"), Value(5.5)},
        {Value("Prueba"), Value("N"), Value(std::int64_t(1) << 40)},
        {Value("Prueba"), Value("N"), Value(5), Value("N"), Value(6)},
        {Value("Prueba"), Value("N"), Value(5), Value("X"), Value(1)},
        {Value("Prueba"), Value("N"), Value(5), Value("I"), Value("2")},
        {Value("Prueba"), Value("N"), Value(5), Value("T"), Value(2)},
        {Value("Prueba"), Value("N"), Value(5), Value("T"), Value(std::string(256, 'x'))},
        {Value("Prueba"), Value("N"), Value(5), Value("F"), Value("1/1/2025")},
        {Value("Prueba"), Value("N"), Value(5), Value("L"), Value("1, x")},
        {Value("Prueba"), Value("N"), Value(5), Value("L"), Value("1,,2")},
        {Value("Prueba"), Value("N"), Value(5), Value("L"), Value("99999999999")},
        {Value("Prueba"), Value("N"), Value(5), Value("C"), Value(2)},
        {Value("Prueba"), Value("N"), Value(5), Value("O"), Value("NOMBRE")},
        {Value("Prueba"), Value("N"), Value(5), Value("O"), Value("FECHA; DROP")},
        {Value("Prueba"), Value("N"), Value(5), Value("EMPRESA"), Value(2)},
        {Value("Prueba"), Value("N"), Value(5), Value("1 OR 1"), Value(1)},
    };
    // The list above covers the edges: an integer beyond 32 bits, both as a number and inside a
    // list, a text of 256 characters, a parameter given twice, a name without its value, and a
    // condition that is neither on nor off.
    for (const auto& a : malas) {
        std::string que;
        // Only for the failure message: texts appear as they are and other values as #.
        for (const Value& v : a)
            que += (v.type() == ValueType::Text ? v.asString() : "#") + " ";
        try {
            consultas::construye(m, usuario, a);
            ADD_FAILURE() << "taken: " << que;
        } catch (const consultas::Rechazo& e) {
            // rfind with position 0 can match only at the start, so the message must begin with
            // the member's name. An exception of another type is not caught and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind("VerPrueba: ", 0), 0u) << e.what();
        }
    }
    // An administration session names its company; a user session may repeat its own.
    EXPECT_EQ(consultas::construye(
                  m, {0, true}, {Value("Prueba"), Value("N"), Value(5), Value("EMPRESA"), Value(2)})
                  .at(0)
                  .valores.at(0)
                  .value,
              Value(2));
    // Passes because the company named equals the session's own; with 2 the same call is in the
    // refused list.
    EXPECT_NO_THROW(con({Value("EMPRESA"), Value(1)}));
}
