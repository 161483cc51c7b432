// Against a real Servidor on a fresh embedded database.

#include "tests/server/ComoConsulta.h"
#include "tests/server/ServerFixture.h"

#include "shared/Scrambler.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace valmo;
using namespace valmo::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Turns the outcome of a request into a number: the code of the RemoteError that the client raises
// for an error reply, or 0 when f returns normally. Other exceptions, such as one from a broken
// socket, pass through and fail the test, so a nonzero result means that the server itself
// answered with an error.
std::int32_t codigoDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const proto::RemoteError& e) {
        return e.code();
    }
    return 0;
}

// Same pattern as codigoDe, but keeps the text of the error reply; an empty string stands for
// success. The tests that run requests on other threads can hand this string back as their result.
std::string mensajeDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const proto::RemoteError& e) {
        return e.what();
    }
    return {};
}

// Runs one statement on the server's database from the test, committed.
void sql(TestServer& srv, const std::string& texto, const std::vector<Value>& params = {}) {
    // The statement goes through the test's own connection, not through a client session, so no
    // login or company rule applies to it. Server sessions can see its effect once the commit is
    // done.
    db::Transaction tr(srv.database());
    db::execute(tr, texto, params);
    tr.commit();
}

Value leeValor(TestServer& srv, const std::string& texto, const std::vector<Value>& params = {}) {
    // A new transaction for each read, so the value reflects what the server had committed before
    // this call and not an older snapshot.
    db::Transaction tr(srv.database(), db::TxOptions{true});
    return db::queryValue(tr, texto, params);
}

// The argument is pasted after FROM, so it is a table name with an optional condition: "PGC"
// counts the whole table, "CANAL WHERE ID_CANAL = 60" gives 0 or more matching rows.
std::int64_t cuenta(TestServer& srv, const std::string& where) {
    return leeValor(srv, "SELECT COUNT(*) FROM " + where).asInt();
}

// A delta of CANAL rows inserted with explicit keys.
proto::Delta canales(TestClient& c, std::vector<std::pair<int, std::string>> filas) {
    // Asks for the field list without rows, so that the delta has the provider's own fields in the
    // provider's own order. The session must be logged in already, because prCanal is refused
    // before that.
    auto meta = c.getRecords("prCanal", {}, proto::kMetadataOnly).packet.fields;
    proto::Delta d = makeDelta(meta);
    int id = 1;
    for (auto& [canal, texto] : filas) {
        // One value per field of the provider, addressed by position through fieldIndex. Fields
        // not set below stay as default Values.
        std::vector<Value> v(meta.size());
        v[d.fieldIndex("ID_EMPRESA")] = Value(1);
        v[d.fieldIndex("ID_CANAL")] = Value(canal);
        v[d.fieldIndex("DESCRIPCION")] = Value(texto);
        // Row ids count from 1 within this delta. They are not database keys: the server uses them
        // in its reply to say which row an error belongs to.
        d.rows.push_back(insertRow(id++, v));
    }
    return d;
}

// A private folder removed when the test ends, however it ends.
struct CarpetaTemporal {
    fs::path ruta;
    // The process id in the name keeps test programs running at the same time apart. Two objects
    // with the same prefix in one process would share the folder, so each test uses a prefix of
    // its own. Anything left by an earlier process with the same id is cleared first.
    explicit CarpetaTemporal(const std::string& prefijo)
        : ruta(fs::temp_directory_path() / (prefijo + std::to_string(::getpid()))) {
        fs::remove_all(ruta);
        fs::create_directories(ruta);
    }
    ~CarpetaTemporal() {
        // The overload with an error code does not throw on a failed removal. An exception leaving
        // a destructor would end the whole test program, above all while another exception is
        // already unwinding.
        std::error_code e;
        fs::remove_all(ruta, e);
    }
};

// The key column may arrive as bytes or as text; both become a std::string so the tests can
// compare it or look at its start. Null gives an empty string.
std::string bytes(const Value& v) {
    if (v.isNull()) return {};
    if (v.type() == ValueType::Bytes) return std::string(v.asBytes().begin(), v.asBytes().end());
    return v.asString();
}

} // namespace

// One server for the tests that leave the demonstration data as they found it.
class ServidorComun : public ::testing::Test {
protected:
    // The server process starts once and serves every test of this fixture. Rows added by sql()
    // stay for the tests that run later, so a test here should use keys of its own or compare with
    // a count taken beforehand.
    static void SetUpTestSuite() { srv_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete srv_;
        srv_ = nullptr;
    }
    static TestServer* srv_;
};
TestServer* ServidorComun::srv_ = nullptr;

TEST_F(ServidorComun, LoginAcceptedAndRefused) {
    // A user stored in lower case is never found: the client sends names upper-cased.
    std::string enc = EncriptaClave("OTRA");
    sql(*srv_,
        "UPDATE OR INSERT INTO USUARIO (ID_EMPRESA, ID_USUARIO, NOMBRE, CLAVE) VALUES (1, 77, "
        "'minusculas', ?) MATCHING (ID_EMPRESA, ID_USUARIO)",
        {Value(Bytes(enc.begin(), enc.end()))});
    struct Caso {
        int empresa;
        const char* usuario;
        const char* clave;
        bool aceptado;
    } casos[] = {
        {1, "DEMO", "DEMO", true},   {1, "DEMO", "demo", true}, // upper-cased before scrambling
        {1, "DEMO", "DEM", false},   {1, "DEMO", "", false},           {99, "DEMO", "DEMO", false},
        {1, "NADIE", "DEMO", false}, {1, "MINUSCULAS", "OTRA", false},
    };
    for (const Caso& c : casos) {
        // A new connection for each case, so that a login accepted in one case cannot make a
        // later, refused one look accepted.
        auto cli = srv_->connect();
        EXPECT_EQ(cli->login(c.empresa, c.usuario, c.clave), c.aceptado)
            << c.empresa << " " << c.usuario << " " << c.clave;
    }
}

TEST_F(ServidorComun, StoredKeyBecomesASaltedHashAtLogin) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    std::string guardada = bytes(leeValor(*srv_, "SELECT CLAVE FROM USUARIO WHERE ID_EMPRESA = 1 "
                                                 "AND NOMBRE = 'DEMO'"));
    // rfind with position 0 can match at the very start alone: it gives 0 when the text begins
    // with the prefix and npos otherwise. The other tests that look at stored keys use the same
    // form.
    EXPECT_EQ(guardada.rfind("pbkdf2-sha256$", 0), 0u) << guardada;
    // The upgraded key still lets the user in, and only with the right key.
    EXPECT_TRUE(srv_->connect()->login());
    EXPECT_FALSE(srv_->connect()->login(1, "DEMO", "OTRA"));
}

TEST_F(ServidorComun, OnlyLoginMembersAndCompanyListAnswerBeforeLogin) {
    auto c = srv_->connect();
    // Each member gets the single argument "x", although ComienzaTransaccion takes none elsewhere
    // and CambiaClave takes five. The reply must still be the login error, so the login check has
    // to come before any check of the arguments.
    for (const char* m : {"PresentaCliente", "ComienzaTransaccion", "AplicarCambios", "VerPGC",
                          "CambiaClave", "DMContabilidad", "DMPromociones", "HacerCopia"})
        EXPECT_EQ(codigoDe([&] { c->call(m, {Value("x")}); }), proto::kErrNotLoggedIn) << m;
    for (const char* p : {"prEmpresa", "prUsuario", "prCanal", "prQUsuPermit", "prConfig", "prPGC"})
        EXPECT_EQ(codigoDe([&] { c->getRecords(p); }), proto::kErrNotLoggedIn) << p;
    // prEmpresas can be read before login, as shown below, but that does not extend to writing:
    // even an empty delta is refused.
    EXPECT_EQ(codigoDe([&] { c->applyUpdates("prEmpresas", proto::Delta{}); }),
              proto::kErrNotLoggedIn);

    EXPECT_NO_THROW(c->call("DetectaCliente", {Value("x")}));
    EXPECT_NO_THROW(c->call("PideConexion", {Value("PC")}));
    EXPECT_NO_THROW(c->call("DespideCliente", {Value("x")}));
    auto empresas = c->getRecords("prEmpresas").packet;
    ASSERT_EQ(empresas.fields.size(), 2u); // ids and names, nothing else
    EXPECT_GE(empresas.fieldIndex("ID_EMPRESA"), 0);
    EXPECT_GE(empresas.fieldIndex("NOMBRE"), 0);
    EXPECT_FALSE(empresas.rows.empty());
    // A refused login opens nothing either.
    EXPECT_FALSE(c->login(1, "DEMO", "MAL"));
    EXPECT_EQ(codigoDe([&] { c->getRecords("prCanal"); }), proto::kErrNotLoggedIn);
}

TEST_F(ServidorComun, MemberNamesInAnyLetterCase) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    EXPECT_NO_THROW(c->call("presentacliente", {Value("DEMO desde PC")}));
    EXPECT_NO_THROW(c->call("COMIENZATRANSACCION"));
    // Ends the save begun by the call above. The server lets one save run at a time, and this
    // server is shared with the other tests of the fixture.
    EXPECT_NO_THROW(c->call("DeshacerCAMBIOS"));
    EXPECT_NO_THROW(c->call("verpgc", {Value("pgc"), Value("ejercicio"), Value(2008)}));
    // Reads through the statement that the verpgc call has just installed, so this also shows that
    // the lower-case call reached the real member and that provider names ignore case too.
    EXPECT_FALSE(c->getRecords("PRPGC").packet.rows.empty());
    EXPECT_EQ(codigoDe([&] { c->call("NoExiste"); }), proto::kErrUnknownMember);
    EXPECT_EQ(codigoDe([&] { c->getRecords("prNoExiste"); }), proto::kErrUnknownProvider);
}

TEST_F(ServidorComun, EveryChildReadIsANewInstance) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    // Reading a child module answers with its instance number. Later requests pass that number as
    // their last argument to reach the child instead of the main module.
    std::int32_t a = std::int32_t(c->call("DMPromociones").asInt());
    std::int32_t b = std::int32_t(c->call("dmpromociones").asInt());
    std::int32_t cont = std::int32_t(c->call("DMContabilidad").asInt());
    EXPECT_NE(a, proto::kMainInstance);
    EXPECT_NE(a, b);
    EXPECT_NE(cont, a);
    EXPECT_NE(cont, b);
    // Main-module members are not on a child.
    EXPECT_EQ(codigoDe([&] { c->call("ComienzaTransaccion", {}, a); }), proto::kErrUnknownMember);
    // Release is a message kind of its own and not a member call, so it goes through exchange.
    c->exchange(proto::ReleaseRequest{a});
    // No module has a member "x", so the error code tells whether the instance exists: an unknown
    // instance is reported as such, while a live one gets as far as the member lookup and reports
    // an unknown member.
    EXPECT_EQ(codigoDe([&] { c->call("x", {}, a); }), proto::kErrUnknownInstance);
    EXPECT_EQ(codigoDe([&] { c->call("x", {}, b); }), proto::kErrUnknownMember); // b lives on
}

TEST_F(ServidorComun, SessionCompanyFillsTheCompanyParameter) {
    sql(*srv_, "UPDATE OR INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (2, 'Otra') "
               "MATCHING (ID_EMPRESA)");
    // Company 2 needs a channel of its own. Without this row the read below would return company 1
    // alone even if the server obeyed the client's parameter.
    sql(*srv_, "UPDATE OR INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (2, 7, "
               "'ajeno') MATCHING (ID_EMPRESA, ID_CANAL)");
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    // The client asks for company 2, with the parameter name in lower case; the rows must still
    // belong to company 1, the company of the login.
    auto canal = c->getRecords("prCanal", {{"id_empresa", Value(2)}}).packet;
    ASSERT_FALSE(canal.rows.empty());
    for (auto& fila : canal.rows)
        EXPECT_EQ(fila[canal.fieldIndex("ID_EMPRESA")].asInt(), 1);
    auto empresa = c->getRecords("prEmpresa").packet;
    ASSERT_EQ(empresa.rows.size(), 1u);
    EXPECT_EQ(empresa.rows[0][empresa.fieldIndex("ID_EMPRESA")].asInt(), 1);
    // Nor can a user session write another company's rows.
    proto::Delta d = canales(*c, {{8, "intruso"}});
    // canales() fills in company 1, so the company is overwritten afterwards. The row sent is then
    // company 2, channel 8, the key that is looked for in the database below.
    d.rows[0].newValues[d.fieldIndex("ID_EMPRESA")] = Value(2);
    EXPECT_NE(codigoDe([&] { c->applyUpdates("prCanal", d); }), 0);
    EXPECT_EQ(cuenta(*srv_, "CANAL WHERE ID_EMPRESA = 2 AND ID_CANAL = 8"), 0);
    // The same through a provider whose statement the client installs by name: a row of
    // company 2 as its fields, read from the database.
    c->call("VerPGC", {Value("PGC"), Value("EJERCICIO"), Value(2008)});
    auto pgc = c->getRecords("prPGC").packet;
    ASSERT_FALSE(pgc.rows.empty());
    // The column list is taken from the packet, so the row read below has its values in exactly
    // the order of the provider's fields and can serve as the old row of a modification.
    std::string campos;
    for (auto& f : pgc.fields)
        campos += (campos.empty() ? "" : ", ") + f.name;
    proto::Row ajena;
    {
        db::Transaction tr(srv_->database(), db::TxOptions{true});
        db::Statement st(tr, "SELECT FIRST 1 " + campos + " FROM PGC WHERE ID_EMPRESA = 2");
        st.execute();
        // The case needs an existing row of company 2: with made-up old values the update could be
        // refused simply because no such row is found.
        ASSERT_TRUE(st.fetch());
        ajena = st.row();
    }
    proto::Delta dp = makeDelta(pgc.fields);
    // An empty optional means that the field is unchanged. Here DESCRIPCION alone gets a new
    // value, and the company stays that of the foreign row in the old values.
    std::vector<std::optional<Value>> nuevos(pgc.fields.size());
    nuevos[pgc.fieldIndex("DESCRIPCION")] = Value("cambiada");
    dp.rows.push_back(modifyRow(1, ajena, nuevos));
    EXPECT_NE(codigoDe([&] { c->applyUpdates("prPGC", dp); }), 0);
    EXPECT_EQ(cuenta(*srv_, "PGC WHERE DESCRIPCION = 'cambiada'"), 0);
}

TEST_F(ServidorComun, InstalledStatementMustBeOneSelect) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    // Taken before the attempts and required to be above 0, since a DELETE on an empty table would
    // leave no trace to notice.
    auto antes = cuenta(*srv_, "PGC");
    ASSERT_GT(antes, 0);
    for (const char* malo :
         {"DELETE FROM PGC", "UPDATE PGC SET DESCRIPCION = 'x'",
          "EXECUTE BLOCK AS BEGIN DELETE FROM PGC; END", "SELECT * FROM PGC; DELETE FROM PGC"}) {
        EXPECT_NE(codigoDe([&] { c->call("VerPGC", {Value(malo)}); }), 0) << malo;
        // Opening the provider gives the refused text a chance to run, should the call have
        // installed it all the same. Whether this read succeeds does not matter; the row count
        // after the loop decides.
        try {
            c->getRecords("prPGC");
        } catch (const proto::RemoteError&) {
        }
    }
    EXPECT_EQ(cuenta(*srv_, "PGC"), antes);
}

TEST_F(ServidorComun, InstalledStatementBelongsToItsModuleInstance) {
    auto a = srv_->connect(), b = srv_->connect();
    ASSERT_TRUE(a->login());
    ASSERT_TRUE(b->login());
    // The 1990 form on one connection leaves out an account of the 2008 plan alone; the
    // other keeps the provider's own statement, which has it.
    sql(*srv_, "UPDATE OR INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, DESCRIPCION, TIPO_PGC) "
               "VALUES (1, '5720000777', 'Solo 2008', 1) MATCHING (ID_EMPRESA, CUENTA_CONTABLE)");
    // The year picks the form: 2007 gives the 1990 one, which leaves out the account inserted
    // above with TIPO_PGC 1. Connection b makes no VerPGC call, so any difference between the two
    // reads comes from the statement held for a.
    a->call("VerPGC", {Value("PGC"), Value("EJERCICIO"), Value(2007)});
    auto tiene = [](const proto::DataPacket& p) {
        for (auto& f : p.rows)
            if (f[p.fieldIndex("CUENTA_CONTABLE")].asString() == "5720000777") return true;
        return false;
    };
    EXPECT_FALSE(tiene(a->getRecords("prPGC").packet));
    EXPECT_TRUE(tiene(b->getRecords("prPGC").packet));
}

TEST_F(ServidorComun, MalformedInputEndsOnlyItsOwnConnection) {
    auto otro = srv_->connect();
    ASSERT_TRUE(otro->login());
    // Bytes that are no frame; a header announcing more than the server takes;
    // a frame cut short by the client going away.
    Bytes ajeno(64, 'x');
    Bytes grande = proto::encodeFrame(proto::CallRequest{0, "PideConexion", {Value("PC")}}, 1);
    // These four header bytes carry the announced length. All set to 0xFF they give 4294967295 in
    // either byte order, while the bytes really sent stay few, so the server must refuse on the
    // header alone and not wait for the rest.
    for (int i = 12; i < 16; ++i)
        grande[i] = 0xFF;
    Bytes cortado = proto::encodeFrame(proto::CallRequest{0, "PideConexion", {Value("PC")}}, 1);
    // Three bytes short: the header is valid and announces more than arrives, so the server is
    // left waiting for the rest when the client closes.
    cortado.resize(cortado.size() - 3);
    for (const Bytes* b : {&ajeno, &grande, &cortado}) {
        auto c = srv_->connect();
        proto::writeAll(c->fd(), b->data(), b->size());
        // The client is gone, so there is no reply to read in this case. That the server got over
        // it shows in the checks on the other sessions at the end.
        if (b == &cortado) {
            c->close();
            continue;
        }
        // The first read must give the error reply and the second one nothing, in this order: the
        // server explains the refusal before it closes the connection.
        auto r = proto::readFrame(c->fd());
        ASSERT_TRUE(r);
        ASSERT_TRUE(std::holds_alternative<proto::ErrorReply>(r->message));
        EXPECT_EQ(std::get<proto::ErrorReply>(r->message).code, proto::kErrProtocol);
        EXPECT_FALSE(proto::readFrame(c->fd())); // and the server closed it
    }
    // Another protocol version is told so.
    auto v = srv_->connect();
    EXPECT_EQ(codigoDe([&] {
                  v->exchange(proto::ConnectRequest{99, "futuro"});
              }),
              proto::kErrVersion);
    // The other sessions go on.
    EXPECT_FALSE(otro->getRecords("prCanal").packet.rows.empty());
    EXPECT_TRUE(srv_->connect()->login());
}

TEST_F(ServidorComun, EveryProviderOfTheMainModuleOpens) {
    auto c = srv_->connect();
    ASSERT_TRUE(c->login());
    const char* proveedores[] = {"prEmpresa",
                                 "prEmpresas",
                                 "prUsuario",
                                 "prQUsuPermit",
                                 "prEjercicio",
                                 "prEjercicioCtble",
                                 "prEjercicioCerrado",
                                 "prCanal",
                                 "prCentro",
                                 "prIRPF",
                                 "prIVA",
                                 "prBanco",
                                 "prAcreedor",
                                 "prCliente",
                                 "prProveedor",
                                 "prDeudor",
                                 "prSolar",
                                 "prVisita",
                                 "prTipoConstruccion",
                                 "prMoneda",
                                 "prParidad",
                                 "prRegistro",
                                 "prNaturalezaCta",
                                 "prCuentasAnuales",
                                 "prMedioDifusion",
                                 "prTipo_Pago",
                                 "prConfirming",
                                 "prPais",
                                 "prHistorialMoneda",
                                 "prSolarEstudio",
                                 "prSolarEstudioConceptos",
                                 "prConfirmingCab",
                                 "prConfirmingDet",
                                 "prConfirmingTot",
                                 "prPromocionPrestamo",
                                 "prPGC",
                                 "prSaldoProveedores",
                                 "prConfig",
                                 "prAgente"};
    for (const char* p : proveedores) {
        // Caught inside the loop, so one provider that fails is reported by name and the remaining
        // ones are still opened.
        try {
            auto r = c->getRecords(p, {{"ID_EJERCICIO", Value(2024)}, {"ID_MONEDA", Value(1)}});
            // Checks the fields and not the rows, because a table may well be empty in the
            // demonstration data. A provider whose statement cannot be prepared fails either way.
            EXPECT_FALSE(r.packet.fields.empty()) << p;
        } catch (const std::exception& e) {
            ADD_FAILURE() << p << ": " << e.what();
        }
    }
    // The demonstration company has its channel, centre and fiscal year.
    for (const char* p : {"prCanal", "prCentro", "prEjercicio", "prPais", "prTipo_Pago"})
        EXPECT_FALSE(c->getRecords(p).packet.rows.empty()) << p;
}

TEST_F(ServidorComun, PermissionQueryNeedsAValidatedUser) {
    auto c = srv_->connect();
    EXPECT_NE(codigoDe([&] { c->getRecords("prQUsuPermit"); }), 0);
    ASSERT_TRUE(c->login());
    // The client's parameters are ignored: the server reads the validated user.
    auto p = c->getRecords("prQUsuPermit", {{"Usuario", Value("OTRO")}, {"Id_Empresa", Value(2)}})
                 .packet;
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][p.fieldIndex("NOMBRE")].asString(), "DEMO");
    EXPECT_EQ(p.rows[0][p.fieldIndex("NIVEL3")].asInt(), 99);
}

TEST(Servidor, AdministrationSessionAloneWritesUsersAndSeesNoKeys) {
    TestServer srv;
    auto usuario = srv.connect();
    ASSERT_TRUE(usuario->login());
    auto meta = usuario->getRecords("prUsuario", {}, proto::kMetadataOnly).packet.fields;
    // The same delta is sent first by a user session and then by an administration session. As
    // nothing in it changes between the two, the different outcome can come from the kind of
    // session alone.
    proto::Delta d = makeDelta(meta);
    std::vector<Value> v(meta.size());
    v[d.fieldIndex("ID_EMPRESA")] = Value(1);
    v[d.fieldIndex("ID_USUARIO")] = Value(-3);
    v[d.fieldIndex("NOMBRE")] = Value("NUEVO");
    std::string enc = EncriptaClave("SECRETO");
    v[d.fieldIndex("CLAVE")] = Value(Bytes(enc.begin(), enc.end()));
    d.rows.push_back(insertRow(1, v));
    EXPECT_NE(codigoDe([&] { usuario->applyUpdates("prUsuario", d); }), 0);
    // The error code is not enough by itself: the table is also read, to be sure that the refused
    // insert left nothing behind.
    EXPECT_EQ(cuenta(srv, "USUARIO WHERE NOMBRE = 'NUEVO'"), 0);

    auto admin = srv.connect();
    EXPECT_NE(codigoDe([&] { admin->loginAdmin("MURAL7318"); }), 0);
    // A refused administration login leaves the connection as it was before, not logged in, so
    // even reading is turned down.
    EXPECT_EQ(codigoDe([&] { admin->getRecords("prUsuario"); }), proto::kErrNotLoggedIn);
    admin->loginAdmin("mural7319"); // upper-cased like the client does
    auto r = admin->applyUpdates("prUsuario", d);
    EXPECT_EQ(r.errorCount, 0);
    // Stored as a hash, never served.
    EXPECT_EQ(bytes(leeValor(srv, "SELECT CLAVE FROM USUARIO WHERE NOMBRE = 'NUEVO'"))
                  .rfind("pbkdf2-sha256$", 0),
              0u);
    auto usuarios = admin->getRecords("prUsuario", {{"ID_EMPRESA", Value(1)}}).packet;
    // At least DEMO and the user just added. Without this check the loop below would pass on an
    // empty packet and prove nothing about the key column.
    ASSERT_GE(usuarios.rows.size(), 2u);
    for (auto& fila : usuarios.rows)
        EXPECT_TRUE(fila[usuarios.fieldIndex("CLAVE")].isNull());
    EXPECT_TRUE(srv.connect()->login(1, "NUEVO", "secreto"));
    // Administration sees every company.
    sql(srv, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (5, 'Quinta')");
    EXPECT_GE(admin->getRecords("prEmpresa").packet.rows.size(), 2u);
    // A user login on the same connection ends the administration session.
    ASSERT_TRUE(admin->login());
    // Company 5 is still in the table, so one row here, against two or more just before, shows
    // that the company limit of a user session applies again.
    EXPECT_EQ(admin->getRecords("prEmpresa").packet.rows.size(), 1u);
    d.rows[0].newValues[d.fieldIndex("NOMBRE")] = Value("OTRO");
    EXPECT_NE(codigoDe([&] { admin->applyUpdates("prUsuario", d); }), 0);
}

TEST(Servidor, CambiaClaveChecksTheOldKeyAndSurvivesAnotherClientsRollback) {
    TestServer srv;
    auto otro = srv.connect();
    ASSERT_TRUE(otro->login());
    otro->call("ComienzaTransaccion");
    // Leaves a save open with a row pending while the key is changed from another session. The key
    // change must neither wait for this save nor become part of it.
    otro->applyUpdates("prCanal", canales(*otro, {{60, "pendiente"}}));

    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    // The test reads the verdict of CambiaClave indirectly, through the permission query that
    // follows: a row means the change was accepted, while an error or an empty result means it was
    // refused. The call and the read must therefore stay together and in this order.
    auto cambia = [&](const char* vieja, const char* nueva) {
        std::string a = EncriptaClave(vieja), b = EncriptaClave(nueva);
        c->call("CambiaClave", {Value(1), Value("DEMO"), Value(Bytes(a.begin(), a.end())),
                                Value(Bytes(b.begin(), b.end())), Value(true)});
        try {
            return !c->getRecords("prQUsuPermit").packet.rows.empty();
        } catch (const proto::RemoteError&) {
            return false;
        }
    };
    EXPECT_FALSE(cambia("MALA", "NUEVA"));
    // Another user's key cannot be changed from this session, even knowing it.
    {
        std::string a = EncriptaClave("DEMO"), b = EncriptaClave("X");
        c->call("CambiaClave", {Value(1), Value("OTRO"), Value(Bytes(a.begin(), a.end())),
                                Value(Bytes(b.begin(), b.end())), Value(false)});
        EXPECT_NE(codigoDe([&] { c->getRecords("prQUsuPermit"); }), 0);
    }
    // Accepted on the same connection after two refused attempts, without a new login in between:
    // a refusal closes the permission query but does not end the possibility of trying again.
    EXPECT_TRUE(cambia("DEMO", "NUEVA"));
    // The rollback comes after the key change on purpose. Had the change been written in this
    // session's transaction it would be undone here, and the old key would be accepted again
    // below.
    otro->call("DeshacerCambios");
    EXPECT_EQ(cuenta(srv, "CANAL WHERE ID_CANAL = 60"), 0);
    EXPECT_FALSE(srv.connect()->login(1, "DEMO", "DEMO"));
    EXPECT_TRUE(srv.connect()->login(1, "DEMO", "NUEVA"));
}

TEST(Servidor, SecondSaveWaitsTenTicksThenFailsInProgress) {
    TestServer srv;
    auto a = srv.connect(), b = srv.connect();
    ASSERT_TRUE(a->login());
    ASSERT_TRUE(b->login());
    a->call("ComienzaTransaccion");
    auto t0 = std::chrono::steady_clock::now();
    std::string error = mensajeDe([&] { b->call("ComienzaTransaccion"); });
    auto espera = std::chrono::steady_clock::now() - t0;
    EXPECT_NE(error.find("in progress"), std::string::npos) << error;
    // Ten ticks of about a second each. The limits of 9 and 15 seconds leave room for the rounding
    // of the first tick and for a slow machine, while still telling a full wait from an immediate
    // refusal.
    EXPECT_GE(espera, 9s);
    EXPECT_LT(espera, 15s);
    // Reads do not wait for the lock.
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(b->getRecords("prCanal").packet.rows.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s); // far below the ten-tick wait
    // When the first ends within the wait, the second starts then.
    auto segundo = std::async(std::launch::async, [&] {
        auto t = std::chrono::steady_clock::now();
        b->call("ComienzaTransaccion");
        return std::chrono::steady_clock::now() - t;
    });
    std::this_thread::sleep_for(1500ms);
    a->call("AplicarCambios");
    auto esperaB = segundo.get();
    // The commit comes about 1.5 seconds after the call starts. At least 1 second shows that b
    // really waited, and less than 8 shows that it went on when the save ended instead of sitting
    // out the ten ticks.
    EXPECT_GE(esperaB, 1s);
    EXPECT_LT(esperaB, 8s);
    b->call("AplicarCambios");
}

TEST(Servidor, LoginsMeetingTheirUserRowLockedHoldUpNoSave) {
    // Users whose stored key is upgraded at login, their rows locked by another
    // transaction (another server process, a tool) while they log in.
    TestServer srv;
    // The old scrambled form is written straight into the table, so that each of these users is
    // due for an upgrade at the first login.
    const std::string enc = EncriptaClave("CLAVE");
    for (int u = 81; u <= 86; ++u)
        sql(srv, "INSERT INTO USUARIO (ID_EMPRESA, ID_USUARIO, NOMBRE, CLAVE) VALUES (1, ?, ?, ?)",
            {Value(u), Value("USUARIO" + std::to_string(u)), Value(Bytes(enc.begin(), enc.end()))});
    db::Transaction bloqueo(srv.database(), db::TxOptions{false});
    // Sets the column to its own value: no data changes, but the six rows now belong to this open
    // transaction, and any other transaction that wants to update them conflicts until it ends.
    db::execute(bloqueo, "UPDATE USUARIO SET CLAVE = CLAVE WHERE ID_USUARIO BETWEEN 81 AND 86");

    // Five sessions keep saving while six users log in: none is refused for a save
    // held open past the ten ticks.
    std::atomic<int> pendientes = 6;
    std::vector<std::future<std::string>> guardados;
    for (int g = 0; g < 5; ++g)
        guardados.push_back(std::async(std::launch::async, [&, g]() -> std::string {
            auto c = srv.connect();
            if (!c->login()) return "login refused";
            for (int i = 0; i < 3 || pendientes > 0; ++i) {
                // Keys do not collide between sessions: session 0 starts at 100000 and session 4
                // at 500000, each adding its own round number. No explicit begin or commit is
                // sent, so each update is a save by itself.
                std::string e = mensajeDe([&] {
                    c->applyUpdates("prCanal", canales(*c, {{100000 * (g + 1) + i, "guardado"}}));
                });
                if (!e.empty()) return e;
            }
            return {};
        }));
    std::vector<std::future<bool>> logins;
    for (int u = 81; u <= 86; ++u)
        logins.push_back(std::async(std::launch::async, [&, u] {
            bool ok = srv.connect()->login(1, "USUARIO" + std::to_string(u), "CLAVE");
            --pendientes;
            return ok;
        }));
    for (auto& l : logins)
        EXPECT_TRUE(l.get());
    for (auto& g : guardados)
        EXPECT_EQ(g.get(), "");
    // The lock is released after every login has been collected, so all six had to be accepted
    // while their rows were still locked.
    bloqueo.rollback();
    // The upgrade left to the lock holder is made at the next login.
    EXPECT_EQ(bytes(leeValor(srv, "SELECT CLAVE FROM USUARIO WHERE ID_USUARIO = 81")), enc);
    EXPECT_TRUE(srv.connect()->login(1, "USUARIO81", "CLAVE"));
    EXPECT_EQ(bytes(leeValor(srv, "SELECT CLAVE FROM USUARIO WHERE ID_USUARIO = 81"))
                  .rfind("pbkdf2-sha256$", 0),
              0u);
}

TEST(Servidor, UncommittedRowsAreSeenOnlyByTheirSession) {
    TestServer srv;
    auto a = srv.connect(), b = srv.connect();
    ASSERT_TRUE(a->login());
    ASSERT_TRUE(b->login());
    a->call("ComienzaTransaccion");
    auto r = a->applyUpdates("prCanal", canales(*a, {{40, "a medias"}}));
    ASSERT_EQ(r.errorCount, 0);
    auto tiene40 = [](const proto::DataPacket& p) {
        for (auto& f : p.rows)
            if (f[p.fieldIndex("ID_CANAL")].asInt() == 40) return true;
        return false;
    };
    EXPECT_TRUE(tiene40(a->getRecords("prCanal").packet));
    EXPECT_FALSE(tiene40(b->getRecords("prCanal").packet));
    a->call("AplicarCambios");
    // The same connection sees the row as soon as the commit is done, without a new login: reads
    // do not stay on a snapshot taken before it.
    EXPECT_TRUE(tiene40(b->getRecords("prCanal").packet));
}

TEST(Servidor, ClientKilledInTheMiddleOfASaveLeavesNothing) {
    TestServer srv;
    // Lets the child tell the parent that its row has been applied. Killing it at a guessed moment
    // could come before the save began, and the test would then prove nothing.
    int listo[2];
    ASSERT_EQ(::pipe(listo), 0);
    // A separate process, because SIGKILL would end all threads of this one. The child connects
    // after the fork, so it alone holds the socket and its death closes the connection. It leaves
    // by the signal or by _exit, so its copy of srv is not destroyed and does not stop the
    // parent's server.
    pid_t hijo = ::fork();
    if (hijo == 0) {
        // A client process that begins a save, applies a row and then hangs.
        ::close(listo[0]);
        auto c = srv.connect();
        if (c->login()) {
            c->call("ComienzaTransaccion");
            c->applyUpdates("prCanal", canales(*c, {{41, "huerfano"}}));
            char x = 1;
            [[maybe_unused]] auto w = ::write(listo[1], &x, 1);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(listo[1]);
    char x = 0;
    // Waits for the child's byte. The parent has closed its own write end, so if the child dies
    // early the read returns 0 and the assertion fails instead of blocking.
    ASSERT_EQ(::read(listo[0], &x, 1), 1);
    ::close(listo[0]);
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);

    auto b = srv.connect();
    ASSERT_TRUE(b->login());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(b->call("ComienzaTransaccion"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s); // no ten-tick wait for a dead client
    b->call("AplicarCambios");
    EXPECT_EQ(cuenta(srv, "CANAL WHERE ID_CANAL = 41"), 0);
}

TEST(Servidor, RowChangedByAnotherClientIsRefusedWith10259) {
    TestServer srv;
    auto a = srv.connect(), b = srv.connect();
    ASSERT_TRUE(a->login());
    ASSERT_TRUE(b->login());
    // Both sessions read before either one writes, so both later send the same old values. The
    // second delta is then out of date once the first save is committed.
    auto pa = a->getRecords("prCanal").packet;
    auto pb = b->getRecords("prCanal").packet;
    ASSERT_FALSE(pa.rows.empty());
    int iDesc = pa.fieldIndex("DESCRIPCION");
    auto cambio = [&](const proto::DataPacket& p, const char* texto) {
        proto::Delta d = makeDelta(p.fields);
        std::vector<std::optional<Value>> nuevos(p.fields.size());
        nuevos[iDesc] = Value(texto);
        d.rows.push_back(modifyRow(1, p.rows[0], nuevos));
        return d;
    };
    a->call("ComienzaTransaccion");
    EXPECT_EQ(a->applyUpdates("prCanal", cambio(pa, "primero")).errorCount, 0);
    a->call("AplicarCambios");

    // Begins after the first save is committed, so no lock is in play: the refusal has to come
    // from comparing the old values in the delta with the row as it now stands.
    b->call("ComienzaTransaccion");
    auto r = b->applyUpdates("prCanal", cambio(pb, "segundo"));
    b->call("DeshacerCambios");
    // A refused row does not raise an exception. It comes back inside the reply as a count and a
    // list, so a caller must look at errorCount before committing.
    ASSERT_EQ(r.errorCount, 1);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].code, proto::kRecordChangedCode);
    // The id given to modifyRow in cambio, which lets a client find its own row again.
    EXPECT_EQ(r.errors[0].rowId, 1);
    EXPECT_EQ(leeValor(srv, "SELECT DESCRIPCION FROM CANAL WHERE ID_EMPRESA = 1 AND ID_CANAL = ?",
                       {pa.rows[0][pa.fieldIndex("ID_CANAL")]})
                  .asString(),
              "primero");
}

TEST(Servidor, OneRefusedRowRollsBackTheWholeSave) {
    TestServer srv;
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    auto antes = cuenta(srv, "CANAL");
    // The save road: first dataset fine, second one has a row the database refuses.
    c->call("ComienzaTransaccion");
    EXPECT_EQ(c->applyUpdates("prCanal", canales(*c, {{42, "bueno"}})).errorCount, 0);
    // Channel 43 is acceptable, but 42 repeats the key inserted by the previous call. That row is
    // not committed yet, but both calls share the save's transaction, so the database already sees
    // the clash.
    auto r = c->applyUpdates("prCanal", canales(*c, {{43, "otro"}, {42, "clave repetida"}}));
    EXPECT_EQ(r.errorCount, 1);
    c->call("DeshacerCambios");
    // Compares the whole table with the count taken before the save, so the accepted rows, 42 from
    // the first call and 43 from the second, must be gone as well.
    EXPECT_EQ(cuenta(srv, "CANAL"), antes);
    EXPECT_EQ(cuenta(srv, "CANAL WHERE ID_CANAL IN (42, 43)"), 0);
}

TEST(Servidor, LocalSocketServesTheSameProtocol) {
    TestServer srv;
    auto c = srv.connect(true);
    EXPECT_TRUE(c->login());
}

namespace {

// Runs a program, waits for it and returns its exit status. The result is -1 when it cannot be
// started or is ended by a signal, so a caller expecting 0 or 1 fails in both cases. The extra
// variables are added to the test's own environment.
int ejecuta(const std::string& programa, const std::vector<std::string>& args,
            const std::vector<std::string>& entorno) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (auto& e : entorno)
        env.push_back(e);
    // The pointer lists are filled after the strings are all in place. Adding a string to a vector
    // can move the earlier ones and leave pointers taken before that dangling. Both lists end in a
    // null pointer, as posix_spawn requires.
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = programa;
    argv.push_back(prog.data());
    std::vector<std::string> copia = args;
    for (auto& a : copia)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// A file that does not exist gives an empty string and no error, which lets a test poll for output
// that has not been written yet.
std::string lee(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

TEST(Servidor, RegserverSwitchesInAnyLetterCase) {
    TestServer::Options o;
    // Prepares the folder and the settings file without starting a process, because here the
    // program is run by hand with its switches.
    o.start = false;
    TestServer srv(o);
    fs::path registro = srv.dir() / "Registro.conf";
    std::vector<std::string> env = {"VALMO_SERVIDOR_CONF=" + srv.confFile().string(),
                                    "VALMO_REGISTRO=" + registro.string()};
    ASSERT_EQ(ejecuta(TestServer::programPath(), {"/REGSERVER"}, env), 0);
    std::string texto = lee(registro);
    // Compared in canonical form, with links and relative parts resolved, since that is how the
    // program records its own path.
    EXPECT_NE(texto.find(fs::canonical(TestServer::programPath()).string()), std::string::npos)
        << texto;
    EXPECT_NE(texto.find(srv.localSocket()), std::string::npos);
    EXPECT_NE(texto.find("Servidor.ServidorVALMO"), std::string::npos);
    ASSERT_EQ(ejecuta(TestServer::programPath(), {"/UnRegServer"}, env), 0);
    texto = lee(registro);
    EXPECT_EQ(texto.find("Servidor.ServidorVALMO"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("LocalServer"), std::string::npos) << texto;
}

TEST(Servidor, SaysInSpanishWhatHappensToIt) {
    TestServer::Options o;
    o.createDatabase = true;
    o.start = false;
    TestServer srv(o);
    const fs::path runtime = srv.dir() / "run";
    fs::create_directories(runtime);
    // A runtime folder must be open to its owner alone. The output is later compared word for
    // word, so any warning printed about its permissions would fail the test.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path salida = srv.dir() / "salida.txt";
    // Runs the server with the settings given, as scripts/run.sh does (a runtime folder of
    // its own, no display); once it listens it is asked to stop.
    auto corre = [&](const fs::path& conf) {
        // With sh -c the arguments after the script start at $0: the program, then the output
        // file, the settings and the runtime folder. The loop runs 1200 times 0.1 seconds at most,
        // two minutes, and ends early once the server listens or has died. The final wait makes
        // the server's exit status that of the shell.
        const std::string guion =
            "export VALMO_SERVIDOR_CONF=\"$2\" XDG_RUNTIME_DIR=\"$3\"; "
            "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; "
            "\"$0\" > \"$1\" 2>&1 & p=$!; "
            "for i in $(seq 1 1200); do grep -q 'puerto TCP' \"$1\" && break; "
            "kill -0 $p 2>/dev/null || break; sleep 0.1; done; "
            "kill -TERM $p 2>/dev/null; wait $p";
        return ejecuta("/bin/sh",
                       {"-c", guion, TestServer::programPath(), salida.string(), conf.string(),
                        runtime.string()},
                       {});
    };

    // First start: the database is created; the server says so, listens and stops.
    EXPECT_EQ(corre(srv.confFile()), 0);
    std::string texto = lee(salida);
    // The port is chosen at start and not known here, so the output is checked by its beginning
    // and its end, with the number left between the two.
    const std::string inicio = "Servidor VALMO: base de datos creada en " +
                               (srv.dir() / "datos" / "VALMO.FDB").string() +
                               "\nServidor VALMO: puerto TCP ";
    EXPECT_EQ(texto.rfind(inicio, 0), 0u) << texto;
    const std::string fin = ", socket local " + srv.localSocket() + "\nServidor VALMO: detenido\n";
    // Checked first because the subtraction below is unsigned: with an output shorter than fin it
    // would wrap around and substr would throw instead of showing the text.
    ASSERT_GE(texto.size(), fin.size()) << texto;
    EXPECT_EQ(texto.substr(texto.size() - fin.size()), fin) << texto;

    // With a server running on the same settings: another server runs; its port is taken.
    srv.start();
    EXPECT_EQ(corre(srv.confFile()), 1);
    EXPECT_EQ(lee(salida),
              "Servidor VALMO: ya hay otro Servidor en marcha en " + srv.localSocket() + "\n");
    std::string conf = lee(srv.confFile());
    // The 8 is the length of "Puerto=0". The new settings name the port that the running server
    // already holds.
    conf.replace(conf.find("Puerto=0"), 8, "Puerto=" + std::to_string(srv.port()));
    const auto socket = conf.find("SocketLocal=");
    // Replaces the line up to its end with another socket path. With the same socket the program
    // would stop at the check for a running server, as above, and not get as far as the port.
    conf.replace(socket, conf.find('\n', socket) - socket,
                 "SocketLocal=" + (runtime / "otro.sock").string());
    const fs::path otra = srv.dir() / "otra.conf";
    std::ofstream(otra) << conf;
    EXPECT_EQ(corre(otra), 1);
    EXPECT_EQ(lee(salida), "Servidor VALMO: no se puede escuchar en el puerto TCP " +
                               std::to_string(srv.port()) + " (¿está en uso por otro programa?)\n");
}

TEST(Servidor, BackupScriptRunsOnRequestAndAtCloseWhenConfigured) {
    // A copy of the program in a folder of its own, beside its own backup script.
    CarpetaTemporal temporal("valmo-copia-");
    const fs::path& carpeta = temporal.ruta;
    fs::copy_file(TestServer::programPath(), carpeta / "Servidor");
    fs::path marca = carpeta / "copias.txt";
    {
        // The inner block closes the stream, so the script is complete on disk before the server
        // can run it.
        std::ofstream s(carpeta / "CopiaBD.sh");
        // The signal mask first: the test reads it once the line is there.
        s << "#!/bin/bash\ngrep SigBlk /proc/$$/status > '" << (carpeta / "senales.txt").string()
          << "'\necho \"$#|$1|$2\" >> '" << marca.string()
          << "'\n"
          // A copy counts as made when the script names a file of the backup folder.
          << "mkdir -p \"$4\" && f=\"$4/copia-$RANDOM$RANDOM.fbk\" && echo x > \"$f\" && echo "
             "\"$f\"\n";
    }
    TestServer::Options o;
    o.program = (carpeta / "Servidor").string();
    TestServer srv(o);
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    // Waits until the script has written n lines, for at most 1200 times 50 milliseconds, one
    // minute. On a timeout it returns what is there, so the comparison in the test fails and shows
    // the text.
    auto lineas = [&](std::size_t n) {
        std::string t;
        // The script runs on its own: a loaded machine may take seconds to start it.
        for (int i = 0; i < 1200; ++i) {
            t = lee(marca);
            if (std::size_t(std::count(t.begin(), t.end(), '\n')) >= n) break;
            std::this_thread::sleep_for(50ms);
        }
        return t;
    };
    c->call("HacerCopia");
    // The line holds the number of arguments and the first two of them: five in all, beginning
    // with the program's folder and the server's data folder, both ending in a slash.
    EXPECT_EQ(lineas(1), "5|" + carpeta.string() + "/|" + srv.dir().string() + "/\n");
    // The script gets SIGTERM and SIGINT, which the server blocks for itself.
    std::string blk = lee(carpeta / "senales.txt");
    ASSERT_EQ(blk.rfind("SigBlk:\t", 0), 0u) << blk;
    // The prefix "SigBlk:" and its tab take 8 characters; the rest is a hexadecimal mask in which
    // signal n is bit n - 1. SIGINT, 2, is 0x2 and SIGTERM, 15, is 0x4000, so the mask must have
    // no bit in common with 0x4002.
    unsigned long long mascara = std::stoull(blk.substr(8), nullptr, 16);
    EXPECT_EQ(mascara & ((1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1))), 0u) << blk;
    // COPIA_SEG = 1: the backup runs again when the server closes.
    sql(srv, "UPDATE CONFIGURACION SET COPIA_SEG = 1");
    c->close();
    // Stops by SIGTERM, the normal way of closing, and waits for the process to end. The setting
    // was changed while the server was running, so the server has to read it after its start.
    srv.stop();
    std::string t = lineas(2);
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 2) << t;
}

TEST(Servidor, FirstStartCreatesTheDatabaseInItsDataFolder) {
    TestServer::Options o;
    o.createDatabase = true;
    TestServer srv(o);
    EXPECT_TRUE(fs::exists(srv.dir() / "datos" / "VALMO.FDB"));
    auto c = srv.connect();
    // Being accepted as DEMO needs the company and its user, so the new file must hold the
    // demonstration data and not just empty tables.
    EXPECT_TRUE(c->login());
}

namespace {

// One request and its reply over TLS.
proto::Message intercambioTLS(SSL* ssl, const proto::Message& m, std::uint32_t id) {
    Bytes trama = proto::encodeFrame(m, id);
    if (SSL_write(ssl, trama.data(), int(trama.size())) != int(trama.size()))
        throw std::runtime_error("TLS write");
    // SSL_read may return fewer bytes than asked for, at most one TLS record, so it is repeated
    // until n have arrived. Zero or less means that the connection closed or failed. With n at 0,
    // as for an empty payload, nothing is read.
    auto leer = [&](std::uint8_t* p, std::size_t n) {
        std::size_t hecho = 0;
        while (hecho < n) {
            int r = SSL_read(ssl, p + hecho, int(n - hecho));
            if (r <= 0) throw std::runtime_error("TLS read");
            hecho += std::size_t(r);
        }
    };
    std::uint8_t cab[proto::kHeaderSize];
    leer(cab, sizeof cab);
    // The header has a fixed size and gives the kind and the length of the payload, so it must be
    // read and decoded before the rest can be.
    auto h = proto::decodeHeader(cab);
    Bytes carga(h.length);
    leer(carga.data(), carga.size());
    return proto::decodePayload(h.kind, carga);
}

// Gives a bare connected socket. TestClient cannot be used for this port, since its constructor
// sends the connect request in clear at once. The result is -1 when nothing accepts the
// connection.
int conectaTCP(int puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(Servidor, SocketTransportRunsOverTLSWhenConfigured) {
    CarpetaTemporal temporal("valmo-tls-");
    const fs::path& carpeta = temporal.ruta;
    std::string cert = (carpeta / "c.pem").string(), clave = (carpeta / "k.pem").string();
    // Makes a key and a self-signed certificate for localhost, valid for one day. A missing
    // openssl gives -1 from ejecuta, and the test is then skipped, not failed.
    if (ejecuta("/usr/bin/openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-days",
                 "1", "-keyout", clave, "-out", cert},
                {}) != 0)
        GTEST_SKIP() << "openssl cannot make a certificate here";
    TestServer::Options o;
    o.tlsCert = cert;
    o.tlsKey = clave;
    TestServer srv(o);

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // A self-signed certificate is its own issuer, so the client loads that same file as the
    // authority it accepts. The handshake below then succeeds if the server presents exactly the
    // configured certificate.
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, cert.c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int fd = conectaTCP(srv.port());
    ASSERT_GE(fd, 0);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Must be set before the handshake, which compares it with the name in the certificate; that
    // is why the certificate is made for localhost.
    SSL_set1_host(ssl, "localhost");
    ASSERT_EQ(SSL_connect(ssl), 1);
    EXPECT_TRUE(std::holds_alternative<proto::ConnectReply>(
        intercambioTLS(ssl, proto::ConnectRequest{proto::kVersion, "tls"}, 1)));
    std::string enc = EncriptaClave("DEMO");
    // The login as TestClient does it, with the scrambled key as bytes. The reply is not examined
    // here: whether the user was accepted shows in the permission query that follows, which must
    // return one row.
    intercambioTLS(
        ssl,
        proto::CallRequest{proto::kMainInstance,
                           "ValidaUsuario",
                           {Value(1), Value("DEMO"), Value(Bytes(enc.begin(), enc.end()))}},
        2);
    proto::GetRecordsRequest q;
    q.provider = "prQUsuPermit";
    auto r = intercambioTLS(ssl, q, 3);
    ASSERT_TRUE(std::holds_alternative<proto::GetRecordsReply>(r));
    EXPECT_EQ(std::get<proto::GetRecordsReply>(r).packet.rows.size(), 1u);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);

    // A client speaking plain frames to the TLS port gets nothing served.
    int plano = conectaTCP(srv.port());
    ASSERT_GE(plano, 0);
    // Any exception will do, because what the client meets is not fixed: the server may just close
    // the connection or answer with a TLS alert, whose bytes are no frame of this protocol.
    EXPECT_ANY_THROW(proto::exchange(plano, proto::ConnectRequest{proto::kVersion, "plano"}, 1));
    ::close(plano);
    // The local socket stays plain.
    EXPECT_TRUE(srv.connect(true)->login());
}

TEST(Servidor, LostDatabaseConnectionIsMadeAgain) {
    TestServer srv;
    auto c = srv.connect();
    ASSERT_TRUE(c->login());
    // Makes sure that the server has a working connection for reads before all of them are cut, so
    // that the later read has a lost connection to recover from.
    ASSERT_FALSE(c->getRecords("prCanal").packet.rows.empty());
    // Every other attachment shut down, as when the database server restarts.
    sql(srv, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    // The save starts on a new connection within the same call.
    EXPECT_NO_THROW(c->call("ComienzaTransaccion"));
    EXPECT_EQ(c->applyUpdates("prCanal", canales(*c, {{44, "tras reconectar"}})).errorCount, 0);
    c->call("AplicarCambios");
    EXPECT_EQ(cuenta(srv, "CANAL WHERE ID_CANAL = 44"), 1);
    // A read on the lost connection fails once; the next one works.
    try {
        c->getRecords("prCanal");
    } catch (const proto::RemoteError&) {
    }
    EXPECT_FALSE(c->getRecords("prCanal").packet.rows.empty());
    EXPECT_TRUE(srv.connect()->login());
}

TEST(Servidor, InstalledStatementInsideASaveShowsItsChangesAndWritesNothing) {
    TestServer srv;
    {
        // A selectable procedure that writes, granted as a script would grant one.
        db::Transaction tr(srv.database());
        srv.database().executeImmediate(
            tr, "CREATE PROCEDURE P_ESCRIBE RETURNS (N INTEGER) AS BEGIN "
                "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 90, 'oculto'); "
                "N = 1; SUSPEND; END");
        // The grant names the procedure, which exists for the engine once its creation is
        // committed. The retaining commit does this and keeps the same transaction object usable
        // for the next statement.
        tr.commitRetaining();
        srv.database().executeImmediate(tr,
                                        "GRANT EXECUTE ON PROCEDURE P_ESCRIBE TO VALMO_LECTURA");
        tr.commit();
    }
    auto c = srv.connect(), otro = srv.connect();
    ASSERT_TRUE(c->login());
    ASSERT_TRUE(otro->login());
    // Both sessions install the same statement, so a difference between their reads can come from
    // the open save alone.
    const std::vector<Value> consulta{Value("PGC"), Value("EJERCICIO"), Value(2008)};
    c->call("VerPGC", consulta);
    otro->call("VerPGC", consulta);
    auto pgc = c->getRecords("prPGC").packet;
    ASSERT_FALSE(pgc.rows.empty());
    proto::Delta d = makeDelta(pgc.fields);
    std::vector<std::optional<Value>> nuevos(pgc.fields.size());
    nuevos[pgc.fieldIndex("DESCRIPCION")] = Value("renombrada");
    d.rows.push_back(modifyRow(1, pgc.rows[0], nuevos));
    // The null check comes first because a description may be missing, and such a row simply does
    // not match.
    auto renombrada = [&](const proto::DataPacket& p) {
        for (auto& f : p.rows)
            if (!f[p.fieldIndex("DESCRIPCION")].isNull() &&
                f[p.fieldIndex("DESCRIPCION")].asString() == "renombrada")
                return true;
        return false;
    };

    c->call("ComienzaTransaccion");
    ASSERT_EQ(c->applyUpdates("prPGC", d).errorCount, 0);
    // The client's text never runs in the save's transaction, yet the refresh of
    // the save shows the row as the save left it; nobody else sees it yet.
    auto enGuardado = c->getRecords("prPGC").packet;
    EXPECT_TRUE(renombrada(enGuardado));
    // Same count as before the save: the renamed row takes the place of the stored one and does
    // not appear next to it.
    EXPECT_EQ(enGuardado.rows.size(), pgc.rows.size());
    EXPECT_FALSE(renombrada(otro->getRecords("prPGC").packet));
    // Rows inserted and deleted in the save show the same way.
    proto::Delta altas = makeDelta(pgc.fields);
    // The company is left unset in the new row. The server fills it from the session, which the
    // check for company 1 on the returned row confirms.
    std::vector<Value> nueva(pgc.fields.size());
    nueva[pgc.fieldIndex("CUENTA_CONTABLE")] = Value("5720077");
    nueva[pgc.fieldIndex("DESCRIPCION")] = Value("nueva");
    altas.rows.push_back(insertRow(2, nueva));
    // Deletes the second row and not the first, whose old values in pgc no longer match since it
    // was renamed earlier in this save.
    altas.rows.push_back(deleteRow(3, pgc.rows[1]));
    ASSERT_EQ(c->applyUpdates("prPGC", altas).errorCount, 0);
    enGuardado = c->getRecords("prPGC").packet;
    // One row added and one removed leave the count unchanged. The added row is looked for at the
    // end of the packet.
    EXPECT_EQ(enGuardado.rows.size(), pgc.rows.size());
    EXPECT_EQ(enGuardado.rows.back()[pgc.fieldIndex("CUENTA_CONTABLE")].asString(), "5720077");
    EXPECT_EQ(enGuardado.rows.back()[pgc.fieldIndex("ID_EMPRESA")].asInt(), 1);
    // Text is refused at the call and leaves the statement as it was; behind it, a granted
    // procedure that writes is refused by the engine.
    EXPECT_NE(codigoDe([&] { c->call("VerPGC", {Value("SELECT N FROM P_ESCRIBE")}); }), 0);
    // Reading still gives the full plan, so the refused text has not replaced the statement
    // installed before it.
    EXPECT_EQ(c->getRecords("prPGC").packet.rows.size(), pgc.rows.size());
    EXPECT_ANY_THROW(leeComoConsulta(srv, "SELECT N FROM P_ESCRIBE"));
    c->call("AplicarCambios");
    // Checked after the commit: had the procedure's insert slipped into the save's transaction,
    // channel 90 would now be stored.
    EXPECT_EQ(cuenta(srv, "CANAL WHERE ID_CANAL = 90"), 0);
    EXPECT_TRUE(renombrada(otro->getRecords("prPGC").packet));
    EXPECT_EQ(otro->getRecords("prPGC").packet.rows.size(), pgc.rows.size());
}
