// What a logged-in (or not yet logged-in) client can reach, write and exhaust,
// probed through the protocol against a real Servidor on a fresh database.

#include "tests/server/ComoConsulta.h"
#include "tests/server/ServerFixture.h"

#include "shared/Scrambler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace valmo;
using namespace valmo::test;

namespace {

std::int32_t codigoDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const proto::RemoteError& e) {
        return e.code() ? e.code() : -1;
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

void sql(TestServer& srv, const std::string& texto, const std::vector<Value>& params = {}) {
    db::Transaction tr(srv.database());
    db::execute(tr, texto, params);
    tr.commit();
}

Value leeValor(TestServer& srv, const std::string& texto) {
    db::Transaction tr(srv.database(), db::TxOptions{true});
    return db::queryValue(tr, texto);
}

// Everything of company 2 and the users, as text, to see that nothing moved.
std::string estado(TestServer& srv) {
    std::string r;
    for (const char* q :
         {"SELECT LIST(ID_EMPRESA || ':' || NOMBRE || ':' || "
          "COALESCE(CAST(CLAVE AS VARCHAR(200) CHARACTER SET OCTETS), '-') || ':' || "
          "COALESCE(NIVEL1, '') || COALESCE(NIVEL2, '') || COALESCE(NIVEL3, ''), '|') FROM "
          "(SELECT * FROM USUARIO ORDER BY ID_EMPRESA, ID_USUARIO)",
          "SELECT LIST(ID_EMPRESA || ':' || ID_CANAL || ':' || COALESCE(DESCRIPCION, ''), '|') "
          "FROM (SELECT * FROM CANAL WHERE ID_EMPRESA = 2 ORDER BY ID_CANAL)",
          "SELECT LIST(ID_EMPRESA || ':' || ID_CENTRO || ':' || COALESCE(TITULO, ''), '|') FROM "
          "(SELECT * FROM CENTRO WHERE ID_EMPRESA = 2 ORDER BY ID_CENTRO)",
          "SELECT COUNT(*) || ':' || HASH(LIST(CUENTA_CONTABLE || DESCRIPCION, '|')) FROM "
          "(SELECT * FROM PGC WHERE ID_EMPRESA = 2 ORDER BY CUENTA_CONTABLE)",
          "SELECT LIST(ID_EMPRESA || ':' || NOMBRE, '|') FROM (SELECT * FROM EMPRESA ORDER BY "
          "ID_EMPRESA)",
          "SELECT LIST(ID_EMPRESA || ':' || COALESCE(SMTP_PWD, '-'), '|') FROM EMPRESA_SMTP",
          "SELECT GEN_ID(G_PAIS, 0) || ':' || GEN_ID(G_MONEDA, 0) || ':' || GEN_ID(G_EMPRESA, "
          "0) FROM RDB$DATABASE"}) {
        Value v = leeValor(srv, q);
        r += (v.isNull() ? std::string("(null)") : v.asString()) + "\n";
    }
    return r;
}

class Frontera : public ::testing::Test {
protected:
    void SetUp() override {
        srv_ = std::make_unique<TestServer>();
        // Company 2 (with the basics its trigger gives) and a user of it with a key.
        sql(*srv_, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (2, 'Otra')");
        auto admin = srv_->connect();
        admin->loginAdmin();
        auto meta = admin->getRecords("prUsuario", {{"ID_EMPRESA", Value(2)}}, proto::kMetadataOnly)
                        .packet.fields;
        proto::Delta d = makeDelta(meta);
        std::vector<Value> v(meta.size());
        v[d.fieldIndex("ID_EMPRESA")] = Value(2);
        v[d.fieldIndex("ID_USUARIO")] = Value(1);
        v[d.fieldIndex("NOMBRE")] = Value("JEFA");
        std::string k = EncriptaClave("SECRETA");
        v[d.fieldIndex("CLAVE")] = Value(Bytes(k.begin(), k.end()));
        d.rows.push_back(insertRow(1, v));
        auto rep = admin->applyUpdates("prUsuario", d);
        ASSERT_EQ(rep.errorCount, 0);
        // No hash travels back in the refreshed rows either.
        for (auto& rr : rep.refreshed)
            for (auto& nv : rr.values)
                if (nv.name == "CLAVE") EXPECT_TRUE(nv.value.isNull());
        sql(*srv_, "UPDATE EMPRESA SET SMTP_PWD = 'cifrada-2' WHERE ID_EMPRESA = 2");
        sql(*srv_, "UPDATE EMPRESA SET SMTP_PWD = 'cifrada-1' WHERE ID_EMPRESA = 1");
        // DEMO's first login replaces its stored key by a hash: done before the picture.
        ASSERT_TRUE(srv_->connect()->login());
        antes_ = estado(*srv_);
    }

    std::unique_ptr<TestServer> srv_;
    std::string antes_;
};

int conectaCrudo(int puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect");
    }
    return fd;
}

// Reads until the server closes; true when it did (and did not just stall).
bool cierraElServidor(int fd) {
    char b[4096];
    for (;;) {
        ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

} // namespace

TEST_F(Frontera, InstalledStatementsNeitherReadSecretsNorWrite) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    const char* hostiles[] = {
        "SELECT ID_EMPRESA, NOMBRE, CLAVE FROM USUARIO",
        "SELECT CLAVE AS K FROM USUARIO",
        "SELECT * FROM (SELECT NOMBRE FROM USUARIO)",
        "SELECT SMTP_PWD FROM EMPRESA_SMTP",
        "EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN IN AUTONOMOUS TRANSACTION DO UPDATE "
        "USUARIO SET CLAVE = 'x', NIVEL1 = 'SSSSSSSSSS'; X = 1; SUSPEND; END",
        "/* SELECT */ EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN IN AUTONOMOUS TRANSACTION DO "
        "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL) VALUES (2, 99); X = 1; SUSPEND; END",
        "SELECT GEN_ID(G_PAIS, 1000) FROM RDB$DATABASE",
        "SELECT GEN_ID(G_MONEDA, 2147483647) FROM RDB$DATABASE",
        "SELECT NEXT VALUE FOR G_EMPRESA FROM RDB$DATABASE",
        "WITH X AS (SELECT GEN_ID(G_PAIS, 1) G FROM RDB$DATABASE) SELECT * FROM X",
        "SELECT * FROM CUENTA_SUJETO('430', 1)",
    };
    for (bool enGuardado : {false, true}) {
        if (enGuardado) c->call("ComienzaTransaccion");
        for (const char* q : hostiles) {
            SCOPED_TRACE(std::string(enGuardado ? "in a save: " : "") + q);
            // A client's text is refused at the call.
            EXPECT_NE(codigoDe([&] { c->call("VerPGC", {Value(q)}); }), 0);
        }
        if (enGuardado) c->call("DeshacerCambios");
    }
    // Behind the named statements, the user for installed statements still refuses each
    // of them, at installation or when read.
    for (const char* q : hostiles) {
        SCOPED_TRACE(q);
        EXPECT_NE(codigoDe([&] { leeComoConsulta(*srv_, q); }), 0);
    }
    // Reading EMPRESA never shows an SMTP password; the company provider shows
    // the session's own company's.
    auto e = leeComoConsulta(*srv_, "SELECT ID_EMPRESA, SMTP_PWD FROM EMPRESA").rows;
    ASSERT_EQ(e.size(), 2u);
    for (auto& f : e)
        EXPECT_TRUE(f[1].isNull());
    auto propia = c->getRecords("prEmpresa").packet;
    ASSERT_EQ(propia.rows.size(), 1u);
    EXPECT_EQ(propia.rows[0][propia.fieldIndex("SMTP_PWD")].asString(), "cifrada-1");
    // An ordinary statement still reads.
    c->call("VerPGC", {Value("PGC"), Value("EJERCICIO"), Value(2008)});
    EXPECT_FALSE(c->getRecords("prPGC").packet.rows.empty());
    EXPECT_EQ(estado(*srv_), antes_);
}

// A change of company 2's rows by a user of company 1, in every shape the delta
// can take. Nothing of company 2 moves.
TEST_F(Frontera, RowsOfAnotherCompanyCannotBeReachedWhateverTheDeltaNames) {
    struct Caso {
        const char* proveedor;
        bool instalada; // the chart's named statement through VerPGC
        const char* tabla;
        const char* texto;              // a column changed
        std::vector<std::string> clave; // the row of company 2: key values after ID_EMPRESA
    };
    const Caso casos[] = {
        {"prCanal", false, "CANAL", "DESCRIPCION", {"ID_CANAL"}},
        {"prCentro", false, "CENTRO", "TITULO", {"ID_CENTRO"}},
        {"prEmpresa", false, "EMPRESA", "NOMBRE", {}},
        {"prPGC", false, "PGC", "DESCRIPCION", {"CUENTA_CONTABLE"}},
        {"prPGC", true, "PGC", "DESCRIPCION", {"CUENTA_CONTABLE"}},
    };
    enum Forma { ConEmpresa, SinEmpresa, EmpresaDosVeces };
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    for (const Caso& caso : casos) {
        if (caso.instalada) c->call("VerPGC", {Value("PGC"), Value("EJERCICIO"), Value(2008)});
        auto meta = c->getRecords(caso.proveedor, {}, proto::kMetadataOnly).packet.fields;
        // The stored row of company 2, as the provider's fields.
        std::string lista;
        for (auto& f : meta)
            lista +=
                (lista.empty() ? "" : ", ") + std::string(f.name == "EMP" ? "ID_EMPRESA" : f.name);
        proto::Row fila;
        {
            db::Transaction tr(srv_->database(), db::TxOptions{true});
            db::Statement st(tr, "SELECT FIRST 1 " + lista + " FROM " + caso.tabla +
                                     " WHERE ID_EMPRESA = 2");
            st.execute();
            ASSERT_TRUE(st.fetch()) << caso.tabla;
            fila = st.row();
        }
        const std::string empresa = "ID_EMPRESA";
        for (Forma forma : {ConEmpresa, SinEmpresa, EmpresaDosVeces}) {
            for (proto::UpdateKind tipo : {proto::UpdateKind::Modify, proto::UpdateKind::Delete,
                                           proto::UpdateKind::Insert}) {
                SCOPED_TRACE(std::string(caso.proveedor) + " " + empresa + " forma " +
                             std::to_string(int(forma)) + " tipo " + std::to_string(int(tipo)));
                std::vector<proto::FieldDef> campos;
                proto::Row viejos;
                std::vector<std::optional<Value>> nuevos;
                for (std::size_t i = 0; i < meta.size(); ++i) {
                    const bool esEmpresa = meta[i].name == empresa;
                    if (esEmpresa && forma == SinEmpresa) continue;
                    if (esEmpresa && forma == EmpresaDosVeces) {
                        // First null, then company 2.
                        campos.push_back(meta[i]);
                        viejos.push_back(Value());
                        nuevos.push_back(Value());
                    }
                    campos.push_back(meta[i]);
                    viejos.push_back(fila[i]);
                    std::optional<Value> n;
                    if (meta[i].name == caso.texto) n = Value("intruso");
                    if (tipo == proto::UpdateKind::Insert) {
                        n = fila[i];
                        if (meta[i].name == caso.texto) n = Value("intruso");
                        if (std::find(caso.clave.begin(), caso.clave.end(), meta[i].name) !=
                            caso.clave.end())
                            n = fila[i].type() == ValueType::Text ? Value("9999") : Value(99);
                    }
                    nuevos.push_back(n);
                }
                proto::Delta d = makeDelta(campos);
                if (tipo == proto::UpdateKind::Modify)
                    d.rows.push_back(modifyRow(1, viejos, nuevos));
                if (tipo == proto::UpdateKind::Delete) d.rows.push_back(deleteRow(1, viejos));
                if (tipo == proto::UpdateKind::Insert) {
                    std::vector<Value> valores;
                    for (auto& n : nuevos)
                        valores.push_back(n ? *n : Value());
                    d.rows.push_back(insertRow(1, valores));
                }
                try {
                    auto rep = c->applyUpdates(caso.proveedor, d);
                    (void)rep;
                } catch (const std::exception&) {
                }
                // An insert may land in the session's company; never in company 2.
                EXPECT_EQ(estado(*srv_), antes_);
            }
        }
    }
}

TEST_F(Frontera, TheSessionsCompanyIsGivenToInsertsWithoutOne) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    c->call("VerPGC", {Value("PGC"), Value("EJERCICIO"), Value(2008)});
    std::vector<proto::FieldDef> meta;
    for (auto& f : c->getRecords("prPGC", {}, proto::kMetadataOnly).packet.fields)
        if (f.name == "CUENTA_CONTABLE" || f.name == "DESCRIPCION") meta.push_back(f);
    ASSERT_EQ(meta.size(), 2u);
    proto::Delta d = makeDelta(meta);
    d.rows.push_back(insertRow(1, {Value("5720099"), Value("propia")}));
    ASSERT_EQ(c->applyUpdates("prPGC", d).errorCount, 0);
    EXPECT_EQ(
        leeValor(*srv_, "SELECT ID_EMPRESA FROM PGC WHERE CUENTA_CONTABLE = '5720099'").asInt(), 1);
    // A row naming another company is refused whole.
    proto::Delta ajeno = makeDelta(meta);
    ajeno.fields.push_back(proto::FieldDef{"ID_EMPRESA", proto::FieldType::Integer});
    ajeno.rows.push_back(insertRow(1, {Value("5720098"), Value("x"), Value(2)}));
    EXPECT_NE(codigoDe([&] { c->applyUpdates("prPGC", ajeno); }), 0);
    EXPECT_EQ(estado(*srv_), antes_);
}

TEST_F(Frontera, NothingButConnectIsAnsweredFirstAndKeysEndWhereTheyEnd) {
    int fd = conectaCrudo(srv_->port());
    proto::writeFrame(fd, proto::CallRequest{0, "ValidaUsuario", {Value(1), Value("DEMO")}}, 1);
    auto r = proto::readFrame(fd);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<proto::ErrorReply>(r->message));
    EXPECT_TRUE(cierraElServidor(fd));
    ::close(fd);

    auto c = srv_->connect();
    std::string k = EncriptaClave("DEMO");
    for (std::string malo : {k + std::string(1, '\0'), k + std::string(3, '\0')}) {
        c->call("ValidaUsuario", {Value(1), Value("DEMO"), Value(Bytes(malo.begin(), malo.end()))});
        EXPECT_NE(codigoDe([&] { c->getRecords("prQUsuPermit"); }), 0);
    }
    EXPECT_TRUE(c->login());
}

TEST(FronteraServidor, WrongKeysAreSlowedAndConnectionsPerAddressLimited) {
    TestServer::Options o;
    o.settings = {"ConexionesPorDireccion=3"};
    TestServer srv(o);
    auto c = srv.connect();
    // The first failures answer at once; then each waits longer than the last.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(c->login(1, "DEMO", "MALA"));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250 + 500 + 1000));
    // Administration attempts count with them, and wait their turn too.
    t0 = std::chrono::steady_clock::now();
    EXPECT_NE(codigoDe([&] { c->loginAdmin("MALA"); }), 0);
    // (its 2 s turn counts from the failure before it, a moment before t0)
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_TRUE(c->login());

    auto d = srv.connect(), e = srv.connect();
    EXPECT_ANY_THROW(srv.connect());
    d.reset();
    // The slot is given back when the server sees the connection close.
    std::unique_ptr<TestClient> f;
    for (int i = 0; i < 200 && !f; ++i) {
        try {
            f = srv.connect();
        } catch (const std::exception&) {
            ::usleep(50000);
        }
    }
    EXPECT_TRUE(f);
}

TEST(FronteraServidor, OversizeAndIdleConnectionsBeforeLoginAreClosed) {
    TestServer::Options o;
    o.settings = {"EsperaAntesDeLogin=2"};
    TestServer srv(o);
    {
        auto c = srv.connect();
        std::string grande(100 * 1024, 'x');
        EXPECT_ANY_THROW(c->call("PideConexion", {Value(grande)}));
        EXPECT_TRUE(cierraElServidor(c->fd()));
    }
    {
        auto c = srv.connect();
        ASSERT_TRUE(c->login());
        std::string grande(100 * 1024, 'x');
        EXPECT_NO_THROW(c->call("PresentaCliente", {Value(grande)}));
    }
    {
        // Connected, never a word: closed by the server.
        int fd = conectaCrudo(srv.port());
        EXPECT_TRUE(cierraElServidor(fd));
        ::close(fd);
    }
    // A call of a million arguments is refused while decoding, even after login.
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    proto::CallRequest muchos{0, "PideConexion", std::vector<Value>(1000000)};
    EXPECT_ANY_THROW(c->exchange(muchos));
}

TEST(FronteraServidor, AFrozenSaveIsRolledBackAndAnotherClientSaves) {
    TestServer::Options o;
    // Less than the ten seconds a second save waits for the first.
    o.settings = {"InactividadGuardado=3"};
    TestServer srv(o);
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        // The frozen client: it starts a save, applies a change and stops.
        int estado = 1;
        try {
            auto c = srv.connect();
            if (c->login()) {
                c->call("ComienzaTransaccion");
                c->call("PresentaCliente", {Value("congelado")});
                char listo = 1;
                (void)!::write(tubo[1], &listo, 1);
                ::raise(SIGSTOP);
                // Woken: the save is gone, and the server says why.
                try {
                    c->call("AplicarCambios");
                } catch (const proto::RemoteError& e) {
                    if (std::string(e.what()).find("inactividad") != std::string::npos ||
                        std::string(e.what()).find("sin actividad") != std::string::npos)
                        estado = 0;
                }
            }
        } catch (...) {
        }
        ::_exit(estado);
    }
    ::close(tubo[1]);
    char listo = 0;
    ASSERT_EQ(::read(tubo[0], &listo, 1), 1);
    ::close(tubo[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(hijo, &st, WUNTRACED), hijo);
    ASSERT_TRUE(WIFSTOPPED(st));

    auto otro = srv.connect();
    ASSERT_TRUE(otro->login());
    otro->call("ComienzaTransaccion"); // waits out the frozen save
    auto meta = otro->getRecords("prCanal", {}, proto::kMetadataOnly).packet.fields;
    proto::Delta d = makeDelta(meta);
    std::vector<Value> v(meta.size());
    v[d.fieldIndex("ID_CANAL")] = Value(42);
    v[d.fieldIndex("DESCRIPCION")] = Value("de otro");
    d.rows.push_back(insertRow(1, v));
    EXPECT_EQ(otro->applyUpdates("prCanal", d).errorCount, 0);
    otro->call("AplicarCambios");
    EXPECT_EQ(leeValor(srv, "SELECT COUNT(*) FROM CANAL WHERE ID_CANAL = 42").asInt(), 1);

    ::kill(hijo, SIGCONT);
    ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST(FronteraServidor, TablesAreGrantedAtStartExceptThePrivateOnes) {
    TestServer srv;
    // A table added later, one named private after being granted by hand, and a
    // procedure granted as a script grants one.
    {
        db::Transaction tr(srv.database());
        auto& db = srv.database();
        db.executeImmediate(tr, "CREATE TABLE T_NUEVA (A INTEGER)");
        db.executeImmediate(tr, "CREATE TABLE T_SECRETA (A INTEGER)");
        db.executeImmediate(tr, "CREATE VIEW V_NUEVA AS SELECT A FROM T_NUEVA");
        tr.commitRetaining();
        db.executeImmediate(tr, "GRANT SELECT ON T_SECRETA TO VALMO_LECTURA");
        db.executeImmediate(tr, "GRANT SELECT ON T_SECRETA TO PUBLIC");
        db::execute(tr, "INSERT INTO TABLA_PRIVADA (NOMBRE) VALUES ('T_SECRETA')");
        tr.commit();
    }
    auto lee = [&](const char* q) { return codigoDe([&] { leeComoConsulta(srv, q); }); };
    EXPECT_EQ(lee("SELECT * FROM T_SECRETA"), 0); // granted by hand, until the next start
    EXPECT_NE(lee("SELECT * FROM T_NUEVA"), 0);
    srv.stop();
    srv.start();
    EXPECT_EQ(lee("SELECT * FROM T_NUEVA"), 0);
    EXPECT_EQ(lee("SELECT * FROM V_NUEVA"), 0);
    EXPECT_NE(lee("SELECT * FROM T_SECRETA"), 0);
    EXPECT_NE(lee("SELECT * FROM TABLA_PRIVADA"), 0);
    // A third start changes nothing.
    srv.stop();
    srv.start();
    EXPECT_EQ(lee("SELECT * FROM T_NUEVA"), 0);
    EXPECT_NE(lee("SELECT * FROM T_SECRETA"), 0);
}

TEST(FronteraServidor, PlainTcpBeyondLoopbackIsWarnedAtStart) {
    for (bool fuera : {false, true}) {
        TestServer::Options o;
        o.start = false;
        o.errorFile = (std::filesystem::temp_directory_path() /
                       ("valmo-aviso-" + std::to_string(::getpid()) + ".txt"))
                          .string();
        TestServer srv(o);
        if (fuera) {
            // The fixture listens on loopback; this server on every address.
            std::ifstream f(srv.confFile());
            std::string texto((std::istreambuf_iterator<char>(f)), {});
            texto.replace(texto.find("Direccion=127.0.0.1"), 19, "Direccion=0.0.0.0");
            std::ofstream(srv.confFile()) << texto;
        }
        srv.start();
        srv.stop();
        std::ifstream e(o.errorFile);
        std::string salida((std::istreambuf_iterator<char>(e)), {});
        std::filesystem::remove(o.errorFile);
        EXPECT_EQ(salida.find("sin TLS") != std::string::npos, fuera) << salida;
    }
}

namespace {

// A value of /proc/<pid>/status in KiB (VmRSS, VmHWM).
long memoriaKiB(pid_t pid, const std::string& clave) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(f, linea))
        if (linea.rfind(clave + ":", 0) == 0) return std::stol(linea.substr(clave.size() + 1));
    return -1;
}

void anade32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void anadeTexto(Bytes& b, const std::string& s) {
    anade32(b, std::uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// An ApplyUpdates frame written byte by byte, as a hostile peer would: `filas`
// modify rows over the fields, every old and new value null. Built here rather
// than through a Delta, which would hold the rows decoded in the test.
Bytes tramaDeNulos(const std::string& proveedor, const std::vector<std::string>& campos,
                   std::uint32_t filas, std::uint32_t peticion) {
    Bytes p;
    anade32(p, 0);
    anadeTexto(p, proveedor);
    anade32(p, std::uint32_t(campos.size()));
    for (const auto& c : campos) {
        anadeTexto(p, c);
        p.push_back(std::uint8_t(proto::FieldType::Integer));
        anade32(p, 0);
        p.push_back(0);
    }
    anade32(p, filas);
    const std::size_t n = campos.size();
    for (std::uint32_t i = 0; i < filas; ++i) {
        anade32(p, i + 1);
        p.push_back(std::uint8_t(proto::UpdateKind::Modify));
        anade32(p, std::uint32_t(n));
        p.insert(p.end(), n, 0);
        anade32(p, std::uint32_t(n));
        p.insert(p.end(), n, 0);
    }
    anade32(p, std::uint32_t(-1));
    Bytes t(proto::kMagic, proto::kMagic + 4);
    t.push_back(std::uint8_t(proto::kVersion));
    t.push_back(0);
    t.push_back(std::uint8_t(proto::MessageKind::ApplyUpdatesRequest));
    t.push_back(0);
    anade32(t, peticion);
    anade32(t, std::uint32_t(p.size()));
    t.insert(t.end(), p.begin(), p.end());
    return t;
}

} // namespace

TEST(FronteraServidor, ALargeDeltaOfNullsDecodesIntoLittleMoreThanItsSize) {
    TestServer srv;
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    std::vector<std::string> propios;
    for (const auto& f : c->getRecords("prCanal", {}, proto::kMetadataOnly).packet.fields)
        propios.push_back(f.name);
    std::vector<std::string> mil;
    for (int i = 0; i < 1000; ++i)
        mil.push_back("F" + std::to_string(i));
    struct Caso {
        std::vector<std::string> campos;
        std::uint32_t filas;
        const char* rechazo;
    };
    {
        const Bytes poca = tramaDeNulos("prCanal", mil, 2, 8999);
        proto::writeAll(c->fd(), poca.data(), poca.size());
        ASSERT_TRUE(proto::readFrame(c->fd()));
    }
    const std::uint32_t filasPropias = std::uint32_t((8u << 20) / (13 + 2 * propios.size()));
    for (const Caso& caso : {Caso{mil, 4160, "names a field the provider does not have"},
                             Caso{propios, filasPropias, "does not carry the row's key"}}) {
        const Bytes trama = tramaDeNulos("prCanal", caso.campos, caso.filas, 9000);
        ASSERT_GE(trama.size(), 8'000'000u);
        const long antes = memoriaKiB(srv.pid(), "VmRSS");
        ASSERT_GT(antes, 0);
        std::ofstream(("/proc/" + std::to_string(srv.pid()) + "/clear_refs").c_str()) << "5";
        proto::writeAll(c->fd(), trama.data(), trama.size());
        auto r = proto::readFrame(c->fd());
        ASSERT_TRUE(r);
        ASSERT_EQ(r->requestId, 9000u);
        auto* e = std::get_if<proto::ErrorReply>(&r->message);
        ASSERT_TRUE(e);
        EXPECT_NE(e->message.find(caso.rechazo), std::string::npos) << e->message;
        // Never more than 8 times the frame at the peak; given back afterwards.
        const long pico = memoriaKiB(srv.pid(), "VmHWM");
        const long tramaKiB = long(trama.size() / 1024);
        // (handed back just after the reply went out)
        long despues = memoriaKiB(srv.pid(), "VmRSS");
        for (int i = 0; i < 40 && despues - antes > 2 * tramaKiB; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            despues = memoriaKiB(srv.pid(), "VmRSS");
        }
        EXPECT_LE(pico - antes, 8 * tramaKiB) << caso.campos.size() << " fields";
        EXPECT_LE(despues - antes, 2 * tramaKiB) << caso.campos.size() << " fields";
        // The connection goes on.
        EXPECT_FALSE(c->getRecords("prCanal").packet.rows.empty());
    }
}

TEST(FronteraServidor, AdministrationGuessesAreSlowedThoughAValidLoginComesBetween) {
    TestServer srv;
    using std::chrono::milliseconds;
    auto desde = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::steady_clock::now() - t0;
    };
    // A user's count is the user's: wrong keys for DEMO from one address (the
    // local socket) slow DEMO's next login from another; that success clears it.
    {
        auto l = srv.connect(true);
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(l->login(1, "DEMO", "MALA"));
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(srv.connect()->login());
        EXPECT_GE(desde(t0), milliseconds(400));
        t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(srv.connect()->login());
        EXPECT_LT(desde(t0), milliseconds(400));
    }
    // Each wrong administration key followed by a valid login of the same client:
    // the valid login clears its user's count only, not the entry's nor the
    // address's, so the guesses wait longer and longer.
    auto c = srv.connect();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(codigoDe([&] { c->loginAdmin("MALA"); }), 0);
        ASSERT_TRUE(c->login());
    }
    EXPECT_GE(desde(t0), milliseconds(3000));
    // The entry has a count of its own: right after a wrong key, the right one from
    // another address waits its turn too, and then clears that count.
    EXPECT_NE(codigoDe([&] { c->loginAdmin("MALA"); }), 0);
    t0 = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(srv.connect(true)->loginAdmin());
    EXPECT_GE(desde(t0), milliseconds(1000));
    t0 = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(srv.connect(true)->loginAdmin());
    EXPECT_LT(desde(t0), milliseconds(1000));
}

TEST(FronteraServidor, ALoginTrickledByteByByteIsClosedAtTheTotalTime) {
    TestServer::Options o;
    o.settings = {"EsperaAntesDeLogin=3"};
    TestServer srv(o);
    // A connect request whose payload comes one byte a second: never silent for
    // long, so only the login's total time can end it.
    Bytes trama = proto::encodeFrame(proto::ConnectRequest{proto::kVersion, std::string(60, 'x')});
    int fd = conectaCrudo(srv.port());
    const auto t0 = std::chrono::steady_clock::now();
    bool cerrada = false;
    for (std::size_t i = 0; i < trama.size() && !cerrada; ++i) {
        if (::send(fd, &trama[i], 1, MSG_NOSIGNAL) != 1) {
            cerrada = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0) {
            char b;
            cerrada = ::recv(fd, &b, 1, 0) <= 0;
        }
    }
    const auto t = std::chrono::steady_clock::now() - t0;
    ::close(fd);
    EXPECT_TRUE(cerrada) << "the whole frame went through in "
                         << std::chrono::duration_cast<std::chrono::seconds>(t).count() << " s";
    EXPECT_GE(t, std::chrono::milliseconds(2500));
    EXPECT_LT(t, std::chrono::seconds(10));
    // A session that logged in is not bound by it.
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_FALSE(c->getRecords("prCanal").packet.rows.empty());
}
