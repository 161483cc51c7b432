// Client datasets against a real Servidor on a fresh database.

#include "client/data/Conexion.h"
#include "shared/Scrambler.h"
#include "tests/server/ServerFixture.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace valmo;
using namespace valmo::data;

namespace {

// Each test gets its own server and a connection already logged in. srv is declared before con, so
// con is destroyed first, while the server still exists.
struct ServerData : ::testing::Test {
    test::TestServer srv;
    SocketConnection con;

    void SetUp() override {
        con.Host = "127.0.0.1";
        con.Port = srv.port();
        con.Open();
        login();
    }

    // Kept apart from SetUp because a reopened connection has to log in again, as the cursor test
    // does.
    void login() {
        const std::string clave = EncriptaClave("DEMO");
        con.Call("ValidaUsuario",
                 {Value(1), Value("DEMO"), Value(Bytes(clave.begin(), clave.end()))});
    }

    // An index or a master link may be set before this call; with a master link, the first fetch
    // then already uses the master's values.
    void open(ClientDataSet& ds, const char* provider) {
        ds.ProviderName = provider;
        ds.RemoteServer = &con;
        ds.Open();
    }

    // The save road: one transaction around the datasets' changes.
    int save(ClientDataSet& ds) {
        // Returns the number of refused rows. The -1 lets the server try every row, so one refusal
        // does not hide others, but a single one is enough to roll the whole save back.
        con.Call("ComienzaTransaccion");
        int errors = 0;
        try {
            errors = ds.ApplyUpdates(-1);
        } catch (...) {
            // The transaction is closed before the exception goes on, so the next save on this
            // connection can begin its own.
            con.Call("DeshacerCambios");
            throw;
        }
        con.Call(errors == 0 ? "AplicarCambios" : "DeshacerCambios");
        return errors;
    }
};

} // namespace

// Goes through a refused save, a corrected one, and a conflict between two datasets that hold the
// same row.
TEST_F(ServerData, ApplyRefusesADuplicateThenRefreshBringsTheNewKeys) {
    ClientDataSet centros("CentroCDS");
    open(centros, "prCentro");
    centros.SetIndexFieldNames("ID_EMPRESA;ID_CENTRO");
    const int before = centros.RecordCount();
    ASSERT_GT(before, 0);
    const int existing = centros["ID_CENTRO"].AsInteger();
    EXPECT_TRUE(centros["ID_CENTRO"].InKey);

    for (const char* titulo : {"Obra norte", "Obra sur"}) {
        centros.Append();
        centros["ID_EMPRESA"] = 1;
        // Both rows carry -3 until the server gives them real keys, which the test sees only after
        // the Refresh below.
        centros["ID_CENTRO"] = -3;
        centros["TITULO"] = titulo;
        centros.Post();
    }
    centros.Append();
    centros["ID_EMPRESA"] = 1;
    centros["ID_CENTRO"] = existing; // the key is taken
    centros["TITULO"] = "Repetido";
    centros.Post();

    std::vector<std::string> refused;
    centros.OnReconcileError = [&](ClientDataSet& d, const EReconcileError& e,
                                   proto::UpdateKind k) {
        EXPECT_EQ(k, proto::UpdateKind::Insert);
        EXPECT_NE(e.ErrorCode(), 0);
        EXPECT_FALSE(std::string(e.what()).empty());
        // The handler runs with the dataset on the refused row, so its fields can be read here.
        refused.push_back(d["TITULO"].AsString());
        return ReconcileAction::Skip;
    };
    // With a refused row the save road rolls back: everything stays pending.
    EXPECT_EQ(save(centros), 1);
    // The two good rows are not reported, only the duplicate.
    EXPECT_EQ(refused, std::vector<std::string>{"Repetido"});
    // Two new rows and the duplicate. The server had accepted the first two, but the rollback puts
    // them back in the log.
    EXPECT_EQ(centros.ChangeCount(), 3);
    // Without it, the rest is stored and a refresh brings the database's keys.
    centros.Locate("TITULO", "Repetido");
    // Reverting a row that was never stored removes it, so the count goes from 3 to 2.
    centros.RevertRecord();
    EXPECT_EQ(centros.ChangeCount(), 2);
    EXPECT_EQ(save(centros), 0);
    EXPECT_EQ(centros.ChangeCount(), 0);
    centros.Refresh();
    EXPECT_EQ(centros.RecordCount(), before + 2);
    ASSERT_TRUE(centros.Locate("TITULO", "Obra sur"));
    EXPECT_GT(centros["ID_CENTRO"].AsInteger(), 0);
    // Lookup gives an empty Value when no row matches, so the duplicate is gone from the dataset
    // too.
    EXPECT_EQ(centros.Lookup("TITULO", "Repetido", "ID_CENTRO"), Value());

    // A second dataset over the same provider sees what the first stored.
    ClientDataSet copia("cCentroCDS");
    open(copia, "prCentro");
    EXPECT_EQ(copia.RecordCount(), before + 2);
    // Also leaves copia on this row, which is the one its Edit below changes.
    EXPECT_TRUE(copia.Locate("TITULO", "Obra norte"));
    centros.Locate("TITULO", "Obra norte");
    centros.Edit();
    centros["DESCRIPCION"] = "Cambiada";
    centros.Post();
    EXPECT_EQ(save(centros), 0);
    // The copy still holds the old row; changing it is refused as changed by another user.
    copia.Edit();
    copia["DESCRIPCION"] = "Otra";
    copia.Post();
    int code = 0;
    copia.OnReconcileError = [&](ClientDataSet&, const EReconcileError& e, proto::UpdateKind) {
        code = e.ErrorCode();
        // Takes the change out of the log for now; the rollback inside save is what brings it
        // back.
        return ReconcileAction::Cancel;
    };
    EXPECT_EQ(save(copia), 1);
    EXPECT_EQ(code, proto::kRecordChangedCode);
    // The rolled-back save left the change pending; the user undoes it and re-reads.
    EXPECT_EQ(copia.ChangeCount(), 1);
    copia.CancelUpdates();
    copia.Refresh();
    copia.Locate("TITULO", "Obra norte");
    EXPECT_EQ(copia["DESCRIPCION"].AsString(), "Cambiada");
}

// Builds masters and details through one pair of datasets and reads them back through a fresh
// pair, so the second half can show only what the server stored.
TEST_F(ServerData, DetailFetchedWithTheMastersValues) {
    ClientDataSet solares("SolarCDS");
    open(solares, "prSolar");
    for (const char* nombre : {"Parcela A", "Parcela B"}) {
        solares.Append();
        solares["ID_EMPRESA"] = 1;
        solares["ID_SOLAR"] = -3;
        solares["NOMBRE"] = nombre;
        solares.Post();
    }
    // The details copy ID_SOLAR from their master row, so the masters must be stored and read
    // again with their real keys before any detail is added.
    ASSERT_EQ(save(solares), 0);
    solares.Refresh();
    // Fixes the order of the masters, on which the number of details for each one depends.
    solares.SetIndexFieldNames("ID_EMPRESA;ID_SOLAR");

    ClientDataSet estudios("SolarEstudioCDS");
    estudios.SetIndexFieldNames("ID_EMPRESA;ID_SOLAR;ID_ESTUDIO");
    estudios.SetMasterSource(&solares, "ID_EMPRESA;ID_SOLAR");
    open(estudios, "prSolarEstudio");
    EXPECT_TRUE(estudios.IsEmpty());
    int n = 0;
    for (solares.First(); !solares.Eof(); solares.Next()) {
        // The first master gets one detail and the second two: n = 0 runs i = 0, and n = 1 runs i
        // = 0 and 1. Append fills in the master's key fields, so only the study's own fields are
        // set.
        for (int i = 0; i <= n; ++i) {
            estudios.Append();
            estudios["ID_ESTUDIO"] = i + 1;
            estudios["DESCRIPCION"] = solares["NOMBRE"].AsString() + " " + std::to_string(i);
            estudios.Post();
        }
        ++n;
    }
    // One plus two. Changes made under a master stay in the log when the master moves on, so a
    // single save sends all three.
    EXPECT_EQ(estudios.ChangeCount(), 3);
    ASSERT_EQ(save(estudios), 0);

    // Fresh datasets: each master row brings its own details from the server.
    ClientDataSet m2("SolarCDS"), d2("SolarEstudioCDS");
    open(m2, "prSolar");
    m2.SetIndexFieldNames("ID_EMPRESA;ID_SOLAR");
    d2.SetIndexFieldNames("ID_EMPRESA;ID_SOLAR;ID_ESTUDIO");
    d2.SetMasterSource(&m2, "ID_EMPRESA;ID_SOLAR");
    open(d2, "prSolarEstudio");
    // Moving the master is enough to change the detail rows; d2 is not reopened or refreshed.
    m2.First();
    EXPECT_EQ(d2.RecordCount(), 1);
    EXPECT_EQ(d2["DESCRIPCION"].AsString(), "Parcela A 0");
    EXPECT_EQ(d2["ID_SOLAR"].AsInteger(), m2["ID_SOLAR"].AsInteger());
    m2.Next();
    EXPECT_EQ(d2.RecordCount(), 2);
    // After the move the detail stands on its first row by index, ID_ESTUDIO 1, whose text was
    // made with i = 0.
    EXPECT_EQ(d2["DESCRIPCION"].AsString(), "Parcela B 0");
}

namespace {

// The fixture's connection, noting the cursors the datasets release.
struct Anota : IAppServer {
    explicit Anota(RemoteServer& c) : con(c) {}
    // Held by reference, so the connection must outlive this object.
    RemoteServer& con;
    std::vector<std::uint64_t> cerrados;
    // The connection's own journal, so datasets behind this wrapper take part in the same
    // transactions as those attached directly.
    ApplyJournal* Journal() override { return con.Journal(); }
    proto::DataPacket GetRecords(const std::string& provider,
                                 const std::vector<proto::NamedValue>& params,
                                 int packetSize) override {
        return con.GetRecords(provider, params, packetSize);
    }
    proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider, const proto::Delta& delta,
                                          int maxErrors) override {
        return con.ApplyUpdates(provider, delta, maxErrors);
    }
    // cursor goes through by reference, so the server's new value reaches the dataset and its next
    // request continues from there.
    proto::DataPacket FetchRecords(const std::string& provider,
                                   const std::vector<proto::NamedValue>& params, int packetSize,
                                   std::uint64_t& cursor) override {
        return con.FetchRecords(provider, params, packetSize, cursor);
    }
    void CloseCursor(std::uint64_t cursor) override {
        // Noted and then passed on, so the server really releases the cursor.
        cerrados.push_back(cursor);
        con.CloseCursor(cursor);
    }
};

// Walking to Eof also makes the dataset fetch its remaining packets. Sorting makes the result
// independent of row order, while a row delivered twice still shows up as a difference.
std::vector<std::string> titulos(ClientDataSet& ds) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.push_back(ds["TITULO"].AsString());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Follows a dataset that reads in packets through a full read, an early close, a save between
// packets and a lost connection.
TEST_F(ServerData, PacketsFollowTheServersCursor) {
    ClientDataSet centros("CentroCDS");
    open(centros, "prCentro");
    for (int i = 0; i < 12; ++i) {
        centros.Append();
        centros["ID_EMPRESA"] = 1;
        centros["ID_CENTRO"] = -3;
        centros["TITULO"] = "Centro " + std::to_string(i);
        centros.Post();
    }
    ASSERT_EQ(save(centros), 0);
    centros.Refresh();
    const auto todos = titulos(centros);
    // With packets of 5, more than 10 rows need at least three: 11 rows would come as 5, 5 and 1.
    ASSERT_GT(todos.size(), 10u);

    Anota anota(con);
    ClientDataSet ds("cCentroCDS");
    ds.ProviderName = "prCentro";
    ds.RemoteServer = &anota;
    ds.PacketRecords = 5;
    ds.Open();
    EXPECT_EQ(ds.VisibleRows().size(), 5u);
    EXPECT_TRUE(ds.HasMoreRows());
    // This walk fetches the rest, so the check after it finds no more rows.
    EXPECT_EQ(titulos(ds), todos);
    EXPECT_FALSE(ds.HasMoreRows());
    EXPECT_TRUE(anota.cerrados.empty()); // the server ended it with its last row

    // Close releases an unfinished cursor on the server: it cannot be continued.
    ds.Close();
    ds.Open();
    // The next Close must find an unfinished cursor; after a full read there would be nothing to
    // release.
    ASSERT_TRUE(ds.HasMoreRows());
    ds.Close();
    ASSERT_EQ(anota.cerrados.size(), 1u);
    // A variable of its own, because FetchRecords takes the cursor by reference and may write to
    // it.
    std::uint64_t cursor = anota.cerrados[0];
    try {
        con.FetchRecords("prCentro", {}, 5, cursor);
        // Records the failure without leaving the test, so the later steps still run.
        ADD_FAILURE() << "a closed cursor was continued";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.ErrorCode(), proto::kErrUnknownCursor);
    }

    // An edit and a new row among the first packet: saved, every row is there once.
    ds.Open();
    ds.Edit();
    ds["DESCRIPCION"] = "Editada";
    ds.Post();
    // Kept now because Append moves the cursor off the edited row.
    const std::string editada = ds["TITULO"].AsString();
    ds.Append();
    ds["ID_EMPRESA"] = 1;
    ds["ID_CENTRO"] = -3;
    ds["TITULO"] = "Nuevo en paquetes";
    ds.Post();
    // Saved while later packets are still on the server, so the rest is read after the changes are
    // stored.
    ASSERT_EQ(save(ds), 0);
    auto conNuevo = todos;
    conNuevo.push_back("Nuevo en paquetes");
    std::sort(conNuevo.begin(), conNuevo.end());
    // The new row is already in the dataset; if a later packet brought it again, the list would be
    // one longer than expected.
    EXPECT_EQ(titulos(ds), conNuevo);
    // Read through the other dataset, so this checks what the server holds and not what ds
    // remembers.
    centros.Refresh();
    ASSERT_TRUE(centros.Locate("TITULO", editada));
    EXPECT_EQ(centros["DESCRIPCION"].AsString(), "Editada");

    // A new connection voids the cursors of the old one: nothing is asked of it.
    ds.Close();
    ds.Open();
    // ds stays open with rows still to come, while the session that owned its cursor goes away.
    con.Close();
    con.Open();
    login();
    // Last needs the remaining packets, so it is the call that meets the dead cursor.
    EXPECT_THROW(ds.Last(), EConnectionError);
    // After the error the dataset stops expecting more and keeps the 5 rows it had. Closing and
    // opening it again starts a new cursor and gives the full list.
    EXPECT_FALSE(ds.HasMoreRows());
    EXPECT_EQ(ds.VisibleRows().size(), 5u);
    ds.Close();
    ds.Open();
    EXPECT_EQ(titulos(ds), conNuevo);
}

TEST_F(ServerData, ChildModulesActivationAndServerErrors) {
    SharedConnection conta;
    conta.ParentConnection = &con;
    conta.ChildName = "DMContabilidad";
    // Unlike a child without a parent connection, this one reaches the server through con, so con
    // must be open first.
    EXPECT_GT(conta.Instance(), 0);
    try {
        con.Call("NoExisteEsteMiembro");
        // Leaves the test if the call returns, since the point is that it throws.
        FAIL();
    } catch (const EServerError& e) {
        EXPECT_EQ(e.ErrorCode(), proto::kErrUnknownMember);
        EXPECT_NE(std::string(e.what()).find("NoExisteEsteMiembro"), std::string::npos) << e.what();
    }
    // Activation through the local socket of the server on this computer.
    DCOMConnection local;
    local.LocalSocket = srv.localSocket();
    local.ServerProgram = "/nonexistent/Servidor"; // it runs already: nothing is started
    int connects = 0;
    // Runs as part of Open with the connection already usable, so the handler can make calls of
    // its own.
    local.AfterConnect = [&](RemoteServer& c) {
        ++connects;
        c.Call("DetectaCliente", {Value(std::string(32, 'V'))});
    };
    local.Open();
    EXPECT_TRUE(local.Connected());
    EXPECT_EQ(connects, 1);
    bool said = false;
    // Runs before the link is cut, so a farewell call still gets through; said keeps what
    // Connected answered at that moment.
    local.BeforeDisconnect = [&](RemoteServer& c) {
        said = c.Connected();
        c.Call("DespideCliente", {Value("DEMO            desde PRUEBA")});
    };
    local.Close();
    EXPECT_TRUE(said);
    EXPECT_FALSE(local.Connected());
}

// Uses no fixture, because the server has to start with a certificate that is made first.
TEST(ServerDataTls, TheClientVerifiesTheServerOverTls) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("valmo-data-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string cert = (dir / "c.pem").string(), key = (dir / "k.pem").string();
    // The certificate is self-signed, so the same file can serve the client as its authority. Its
    // name is localhost, which is why the clients below use that as Host and not 127.0.0.1. The
    // key has no passphrase, so the server can load it unattended.
    const int rc = QProcess::execute(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-days", "1",
         "-keyout", QString::fromStdString(key), "-out", QString::fromStdString(cert)});
    if (rc != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
    test::TestServer::Options o;
    o.tlsCert = cert;
    o.tlsKey = key;
    test::TestServer srv(o);

    SocketConnection con;
    con.Host = "localhost";
    con.Port = srv.port();
    con.UseTLS = true;
    con.TLSCAFile = cert;
    con.Open();
    const std::string clave = EncriptaClave("DEMO");
    con.Call("ValidaUsuario", {Value(1), Value("DEMO"), Value(Bytes(clave.begin(), clave.end()))});
    ClientDataSet canales("CanalCDS");
    canales.ProviderName = "prCanal";
    canales.RemoteServer = &con;
    canales.Open();
    // Rows arriving show that the login and a fetch work over TLS, not just the handshake.
    EXPECT_FALSE(canales.IsEmpty());
    con.Close();

    // A server the client cannot verify is refused; plain frames get nothing served.
    SocketConnection untrusted;
    untrusted.Host = "localhost";
    untrusted.Port = srv.port();
    // Same server and host as before but with no TLSCAFile, so nothing vouches for the self-signed
    // certificate.
    untrusted.UseTLS = true;
    EXPECT_THROW(untrusted.Open(), EConnectionError);
    // UseTLS is left at its default here, so the client speaks plain frames to a server that
    // expects TLS.
    SocketConnection plain;
    plain.Host = "localhost";
    plain.Port = srv.port();
    EXPECT_THROW(plain.Open(), EConnectionError);
    fs::remove_all(dir);
}
