// Child modules in process: what their subsystems declare works per instance.

#include "server/ModuloHijo.h"
#include "server/ContextoServidor.h"
#include "server/ServidorVALMO.h"
#include "shared/Scrambler.h"
#include "tests/common/TestDatabase.h"
#include "tests/server/ServerFixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace valmo;
using namespace valmo::server;

namespace {

// A child as a subsystem would write one.
class TDMPrueba : public ModuloHijo {
public:
    explicit TDMPrueba(TServidorVALMO& p) : ModuloHijo("DMPrueba", p) {
        declara(DefProveedor{"prPaises", "SELECT * FROM PAIS", "PAIS", {}, Politica{}});
        // Declares a member VerPaises that acts on prPaises and accepts one statement by name,
        // Pais, with an integer ID. The function builds the SQL from values already matched to
        // their types, so the caller supplies a name and values but no SQL.
        declaraConsultas({{"VerPaises",
                           {"prPaises"},
                           {{"Pais",
                             {{"ID", consultas::Tipo::Entero}},
                             [](const consultas::Contexto&, const consultas::Valores& v) {
                                 consultas::Sentencia s;
                                 // liga takes the column and the value and returns the text that
                                 // stands for it in the condition.
                                 s.sql = "SELECT * FROM PAIS WHERE ID_PAIS = " +
                                         s.liga("ID_PAIS", Value(v.entero("ID")));
                                 return std::vector<consultas::Sentencia>{s};
                             }}}}});
    }
    using ModuloRemoto::miembro;
};

// A server context in process, without a socket. Members are destroyed in reverse order, so ctx
// goes before the database it is connected to.
struct Entorno {
    test::TestDatabase tdb;
    std::unique_ptr<ContextoServidor> ctx;
    Entorno() {
        // The test's own attachment is dropped before the context connects to the same database;
        // later statements go through ctx.
        tdb.detach();
        ServerSettings s;
        s.baseDatos = QString::fromStdString(tdb.path());
        s.carpetaDatos = QString::fromStdString(tdb.dir().string());
        s.carpetaScripts = QString::fromStdString(test::TestDatabase::scriptDir().string());
        ctx = std::make_unique<ContextoServidor>(s);
        ctx->conecta();
    }
};

// Opens the child's provider with whatever statement it has at the moment and counts the rows;
// kAllRows makes that the full count rather than a first packet. The name is in capitals although
// it was declared as prPaises: lookup ignores case.
std::size_t filas(TServidorVALMO& principal, ModuloHijo& hijo) {
    ProveedorServidor* p = hijo.proveedor("PRPAISES");
    return p
        ->abre(
            principal.dbLectura(), [&] { return principal.dbConsulta(); }, nullptr, {},
            proto::kAllRows)
        .paquete.rows.size();
}

} // namespace

TEST(ModuloHijo, InstalledStatementStaysInItsInstance) {
    Entorno e;
    TServidorVALMO principal(*e.ctx);
    TDMPrueba a(principal), b(principal);
    std::size_t todos = filas(principal, a);
    // With a single country the later check for one row would pass without any filter.
    ASSERT_GT(todos, 1u);
    // The body is called directly with the name, then parameter and value. Only instance a is
    // narrowed; b, of the same class and the same main module, must still give every country.
    a.miembro("verpaises")->cuerpo({Value("Pais"), Value("ID"), Value(73)});
    EXPECT_EQ(filas(principal, a), 1u);
    EXPECT_EQ(filas(principal, b), todos);
    // SQL text: refused at the call.
    EXPECT_ANY_THROW(a.miembro("VERPAISES")->cuerpo({Value("DELETE FROM PAIS")}));
}

TEST(ModuloHijo, ReachedThroughTheMainModuleOnlyAfterLogin) {
    Entorno e;
    TServidorVALMO principal(*e.ctx);
    // Goes through the same entry as a client's request, so a refusal comes back as an ErrorReply
    // to inspect and not as an exception.
    auto llama = [&](std::int32_t inst, const char* m) {
        return principal.atiende(proto::CallRequest{inst, m, {}});
    };
    auto r = llama(proto::kMainInstance, "DMCartera");
    ASSERT_TRUE(std::holds_alternative<proto::ErrorReply>(r));
    EXPECT_EQ(std::get<proto::ErrorReply>(r).code, proto::kErrNotLoggedIn);

    // The password travels as the bytes of its scrambled form, as TestClient::login sends it.
    std::string clave = EncriptaClave("DEMO");
    principal.ValidaUsuario(Value(1), Value("DEMO"), Value(Bytes(clave.begin(), clave.end())));
    ASSERT_TRUE(principal.sesion().UsuarioValidado);
    std::set<std::int64_t> handles;
    // DMPromociones is there twice on purpose: each request must create a new instance, so the six
    // calls give six different handles.
    for (const char* hijo : {"DMContabilidad", "DMCartera", "DMFacturacion", "DMPromociones",
                             "DMPromociones", "DMPresupuestos"}) {
        auto rh = llama(proto::kMainInstance, hijo);
        ASSERT_TRUE(std::holds_alternative<proto::CallReply>(rh)) << hijo;
        handles.insert(std::get<proto::CallReply>(rh).result.asInt());
    }
    EXPECT_EQ(handles.size(), 6u);
}

namespace {

// Statements later modules install by name on the portfolio's providers: what a change
// reaches follows the statement installed, as the provider engine finds it.
struct Cartera {
    // The order of these members matters: principal is built on the context in e and cartera on
    // principal, and they are destroyed the other way round.
    Entorno e;
    TServidorVALMO principal{*e.ctx};
    TDMCartera cartera{principal};
    // Commits in a transaction of its own, so that the provider, which reads on another
    // connection, can see the rows.
    void ejecuta(const std::string& sql) {
        db::Transaction tr(e.ctx->db());
        db::execute(tr, sql);
        tr.commit();
    }
    Value valor(const std::string& sql) {
        db::Transaction tr(e.ctx->db(), db::TxOptions{true});
        return db::queryValue(tr, sql);
    }
    // Installs first and opens afterwards, so the packet has the fields of the new statement.
    // aplica builds its delta from those fields.
    proto::DataPacket instalaYLee(const char* proveedor, const std::string& sql) {
        ProveedorServidor* p = cartera.proveedor(proveedor);
        p->instala(principal.dbConsulta(), sql);
        return p
            ->abre(
                principal.dbLectura(), [&] { return principal.dbConsulta(); }, nullptr, {},
                proto::kAllRows)
            .paquete;
    }
    // Changes one field of the packet's first row and applies it. The packet needs at least one
    // row, as at(0) throws on an empty one, and campo must be among its fields.
    proto::ApplyUpdatesReply aplica(const char* proveedor, const proto::DataPacket& p,
                                    const char* campo, Value v) {
        proto::Delta d = test::makeDelta(p.fields);
        // One entry per field, all empty at first; an empty entry means the field is unchanged.
        std::vector<std::optional<Value>> nuevos(p.fields.size());
        nuevos[std::size_t(d.fieldIndex(campo))] = std::move(v);
        d.rows.push_back(test::modifyRow(1, p.rows.at(0), nuevos));
        db::Transaction tr(e.ctx->db());
        // The rows are handed over by count and by a function that returns row i. They are already
        // in memory, so the buffer parameter is not used, and d must live until aplica returns.
        provider::DeltaRows filas{
            d.rows.size(),
            [&](std::size_t i, proto::DeltaRow&) -> const proto::DeltaRow& { return d.rows[i]; }};
        auto r = cartera.proveedor(proveedor)->aplica(tr, d.fields, filas, 0, nullptr);
        // A refused change is rolled back, so the checks that follow read the table as it was
        // before.
        if (r.errorCount == 0)
            tr.commit();
        else
            tr.rollback();
        return r;
    }
};

} // namespace

TEST(ModuloHijo, AChangeReachingTwoRowsThroughAStatementWithoutTheKeyIsRefused) {
    Cartera c;
    // The two rows are alike in every column the next statement selects, so nothing in the delta
    // can tell one from the other.
    for (int i = 0; i < 2; ++i)
        c.ejecuta("INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_CLIENTE, ESTADO, IMPORTE, "
                  "FECHA_VENCIMIENTO) VALUES (1, 1, 'Emitido', 100, '5/1/2025')");
    auto parcial =
        c.instalaYLee("prCarteraCliente", "SELECT ID_EMPRESA, ID_CLIENTE, ESTADO, IMPORTE FROM "
                                          "CARTERA_CLIENTE");
    // The change is meant for one row but its condition matches both. It must fail as a whole,
    // with the count in the message, and leave both rows as Emitido.
    auto r = c.aplica("prCarteraCliente", parcial, "ESTADO", Value("Cobrado"));
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_NE(r.errors[0].message.find("2 registros"), std::string::npos) << r.errors[0].message;
    EXPECT_EQ(c.valor("SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ESTADO = 'Emitido'").asInt(), 2);
}

TEST(ModuloHijo, InvoiceTotalGoesToTheTableItsStatementReads) {
    Cartera c;
    // The table is created only where the schema lacks it, so the test runs on either kind of
    // database.
    if (c.valor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                "'FACTURA_DEUDOR'")
            .asInt() == 0)
        c.ejecuta("CREATE TABLE FACTURA_DEUDOR (ID_EMPRESA INTEGER NOT NULL, ID_EJERCICIO "
                  "INTEGER NOT NULL, ID_CANAL INTEGER NOT NULL, ID_FACTURA INTEGER NOT NULL, "
                  "TOTAL_LINEAS DOUBLE PRECISION)");
    // A new Firebird table gives no rights to other users, and the provider does not read on the
    // connection that created it.
    c.ejecuta("GRANT SELECT ON FACTURA_DEUDOR TO VALMO_LECTURA");
    c.ejecuta("INSERT INTO FACTURA_DEUDOR (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
              "TOTAL_LINEAS) VALUES (1, 2025, 0, 7, 300)");
    auto t = c.instalaYLee("prTotalLineas", "SELECT ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                                            "ID_FACTURA, TOTAL_LINEAS FROM FACTURA_DEUDOR WHERE "
                                            "ID_FACTURA = 7");
    // The total goes from 300 to 200 in the table named in the installed statement.
    EXPECT_EQ(c.aplica("prTotalLineas", t, "TOTAL_LINEAS", Value(200.0)).errorCount, 0);
    EXPECT_EQ(c.valor("SELECT TOTAL_LINEAS FROM FACTURA_DEUDOR").asDouble(), 200.0);
    // Any other table: refused.
    c.ejecuta("INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
              "FECHA) VALUES (1, 2025, 0, -3, '1/1/2025')");
    // The aliases give this statement the same field names as the one before. The refusal must
    // therefore come from the table it reads, not from the names in the delta.
    t = c.instalaYLee("prTotalLineas", "SELECT ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO AS "
                                       "ID_FACTURA, SALDO AS TOTAL_LINEAS FROM ASIENTO_CONTABLE");
    EXPECT_NE(c.aplica("prTotalLineas", t, "TOTAL_LINEAS", Value(1.0)).errorCount, 0);
    EXPECT_EQ(c.valor("SELECT SALDO FROM ASIENTO_CONTABLE").asDouble(), 0.0);
}

// A statement that renames the company column (as a later module's may): the rows of
// another company it shows are still found by the stored row, whatever the delta names.
TEST(ModuloHijo, AStatementRenamingTheCompanyColumnReachesNoOtherCompany) {
    Cartera c;
    c.ejecuta("UPDATE OR INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (2, 'Otra') MATCHING "
              "(ID_EMPRESA)");
    const std::string clave = EncriptaClave("DEMO");
    // The session is of company 1, while the rows touched below belong to company 2.
    c.principal.ValidaUsuario(Value(1), Value("DEMO"), Value(Bytes(clave.begin(), clave.end())));
    ASSERT_TRUE(c.principal.sesion().iniciada);
    // A fingerprint of company 2's accounts: the count shows a row added or removed, the hash a
    // changed account or description. The inner ORDER BY keeps the hash the same for the same
    // rows.
    auto estado = [&] {
        return c
            .valor("SELECT COUNT(*) || ':' || HASH(LIST(CUENTA_CONTABLE || DESCRIPCION, '|')) "
                   "FROM (SELECT * FROM PGC WHERE ID_EMPRESA = 2 ORDER BY CUENTA_CONTABLE)")
            .asString();
    };
    const std::string antes = estado();
    c.principal.proveedor("prPGC")->instala(c.principal.dbConsulta(),
                                            "SELECT ID_EMPRESA AS EMP, CUENTA_CONTABLE, "
                                            "DESCRIPCION FROM PGC WHERE ID_EMPRESA = 2");
    auto r = c.principal.atiende(proto::GetRecordsRequest{proto::kMainInstance, "prPGC"});
    ASSERT_TRUE(std::holds_alternative<proto::GetRecordsReply>(r));
    const proto::DataPacket p = std::get<proto::GetRecordsReply>(r).packet;
    ASSERT_FALSE(p.rows.empty());
    const proto::Row fila = p.rows.front();
    std::vector<std::optional<Value>> nuevos(p.fields.size());
    nuevos[std::size_t(p.fieldIndex("DESCRIPCION"))] = Value("intruso");
    // The new row starts as a copy, so its EMP still says 2; only the account and the description
    // differ.
    std::vector<Value> alta = fila;
    alta[std::size_t(p.fieldIndex("CUENTA_CONTABLE"))] = Value("5720000999");
    alta[std::size_t(p.fieldIndex("DESCRIPCION"))] = Value("intruso");
    for (proto::DeltaRow d :
         {test::modifyRow(1, fila, nuevos), test::deleteRow(1, fila), test::insertRow(1, alta)}) {
        proto::Delta delta = test::makeDelta(p.fields);
        delta.rows.push_back(d);
        // The reply is not looked at: whether the server answers with an error or not, company 2's
        // rows must be unchanged after each kind of update.
        c.principal.atiende(proto::ApplyUpdatesRequest{proto::kMainInstance, "prPGC", delta});
        EXPECT_EQ(estado(), antes) << int(d.kind);
    }
}
