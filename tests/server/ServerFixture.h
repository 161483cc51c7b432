#pragma once
// A real Servidor process on a fresh embedded database, and a small blocking
// client over the protocol, for integration tests.
//
//   valmo::test::TestServer srv;              // started; stopped by the destructor
//   auto c = srv.connect();                   // TCP; srv.connect(true): local socket
//   c->login();                               // company 1, DEMO / DEMO
//   auto rows = c->getRecords("prCanal");
//   c->call("ComienzaTransaccion");
//   c->applyUpdates("prCanal", delta);
//   c->call("AplicarCambios");
//   srv.database()                            // the same file, opened by the test
//
// Each server has its own temporary data folder, settings file, free TCP port
// (on 127.0.0.1) and local socket. It runs headless.

#include "server/fb/Database.h"
#include "shared/Protocol.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace valmo::test {

class TestDatabase;

class TestClient {
public:
    explicit TestClient(int fd); // takes the socket; sends the connect request
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Throws proto::RemoteError for an error reply.
    Value call(const std::string& member, std::vector<Value> args = {},
               std::int32_t instance = proto::kMainInstance);
    proto::GetRecordsReply getRecords(const std::string& provider,
                                      std::vector<proto::NamedValue> params = {},
                                      std::int32_t packetSize = proto::kAllRows,
                                      std::int32_t instance = proto::kMainInstance);
    proto::GetRecordsReply next(std::uint32_t cursor, std::int32_t packetSize);
    proto::ApplyUpdatesReply applyUpdates(const std::string& provider, const proto::Delta& delta,
                                          std::int32_t maxErrors = 0,
                                          std::int32_t instance = proto::kMainInstance);
    proto::Message exchange(const proto::Message& request);

    // ValidaUsuario with the scrambled upper-cased password; then reads the
    // permission query and returns whether it held the user's row.
    bool login(int empresa = 1, const std::string& usuario = "DEMO",
               const std::string& clave = "DEMO");
    // The administration entry (ValidaAdministrador); throws when refused.
    void loginAdmin(const std::string& clave = "MURAL7319");

    int fd() const { return fd_; }
    void close();

private:
    int fd_;
    std::uint32_t nextId_ = 1;
};

class TestServer {
public:
    struct Options {
        std::string adminPassword; // empty: the default
        std::string tlsCert, tlsKey;
        std::string program; // empty: the built Servidor
        // The server creates its database from db/ in <dir>/datos instead of
        // using a copy of the test template.
        bool createDatabase = false;
        // BaseDatos of a database the server shares (for instance "host/port:path" on a
        // Firebird server), used instead of the test database's copy.
        std::string database;
        bool start = true;
        std::vector<std::string> settings; // more "Key=value" lines of [Servidor]
        std::string errorFile;             // the server's error output goes there when given
    };
    TestServer();
    explicit TestServer(Options o);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    void start();
    // SIGTERM and wait (as the server closes normally).
    void stop();
    // SIGKILL: the server dies without closing anything.
    void kill();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    int port() const { return port_; }
    const std::string& localSocket() const { return socket_; }
    const std::filesystem::path& dir() const;
    const std::filesystem::path& confFile() const { return conf_; }
    std::string databasePath() const; // the file the server uses
    // The test's own connection to the server's database file.
    db::Database& database();

    std::unique_ptr<TestClient> connect(bool local = false);

    static std::string programPath(); // the built Servidor

private:
    Options opt_;
    std::unique_ptr<TestDatabase> tdb_;
    std::unique_ptr<db::Database> own_;
    std::filesystem::path conf_;
    std::string socket_;
    int port_ = -1;
    pid_t pid_ = -1;
    int out_ = -1;
};

// Builds a delta of one provider's fields.
proto::Delta makeDelta(const std::vector<proto::FieldDef>& fields);
proto::DeltaRow insertRow(std::int32_t rowId, std::vector<Value> values);
proto::DeltaRow modifyRow(std::int32_t rowId, proto::Row old,
                          std::vector<std::optional<Value>> changed);
proto::DeltaRow deleteRow(std::int32_t rowId, proto::Row old);

} // namespace valmo::test
