/*
 * Runs the server program as a child process on a test database and talks to it as a client would.
 * TestServer writes a configuration file beside the database, spawns the program with it and
 * learns the port from its standard output, so a start has to succeed before connect can use TCP.
 * connect passes an open socket to a TestClient, which owns it, greets the server on construction
 * and sends each later call as one request with one reply. The functions at the end build the
 * deltas that applyUpdates sends.
 */
#include "tests/server/ServerFixture.h"

#include "shared/Scrambler.h"
#include "tests/common/TestDatabase.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace valmo::test {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- client

TestClient::TestClient(int fd) : fd_(fd) {
    // The greeting with the protocol version is the first message on the connection, ahead of any
    // call.
    exchange(proto::ConnectRequest{proto::kVersion, "valmo test client"});
}

TestClient::~TestClient() {
    close();
}

void TestClient::close() {
    // The descriptor is set to -1 afterwards, so an explicit close followed by the destructor does
    // not close a number that may have been reused.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

proto::Message TestClient::exchange(const proto::Message& request) {
    return proto::exchange(fd_, request, nextId_++);
}

Value TestClient::call(const std::string& member, std::vector<Value> args, std::int32_t instance) {
    auto r = exchange(proto::CallRequest{instance, member, std::move(args)});
    // A reply of another kind makes std::get throw, so a test fails here rather than going on with
    // a wrong value. The other calls work alike.
    return std::get<proto::CallReply>(r).result;
}

proto::GetRecordsReply TestClient::getRecords(const std::string& provider,
                                              std::vector<proto::NamedValue> params,
                                              std::int32_t packetSize, std::int32_t instance) {
    proto::GetRecordsRequest q;
    q.instance = instance;
    q.provider = provider;
    q.params = std::move(params);
    q.packetSize = packetSize;
    return std::get<proto::GetRecordsReply>(exchange(q));
}

// Asks for the following rows of an open cursor; the cursor number alone identifies the query, so
// provider and parameters are not sent again.
proto::GetRecordsReply TestClient::next(std::uint32_t cursor, std::int32_t packetSize) {
    proto::GetRecordsRequest q;
    q.cursor = cursor;
    q.packetSize = packetSize;
    return std::get<proto::GetRecordsReply>(exchange(q));
}

proto::ApplyUpdatesReply TestClient::applyUpdates(const std::string& provider,
                                                  const proto::Delta& delta, std::int32_t maxErrors,
                                                  std::int32_t instance) {
    proto::ApplyUpdatesRequest q;
    q.instance = instance;
    q.provider = provider;
    q.delta = delta;
    q.maxErrors = maxErrors;
    return std::get<proto::ApplyUpdatesReply>(exchange(q));
}

// Raises only a to z and leaves other bytes alone, so accented letters in UTF-8 stay as they are.
static std::string mayusculas(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool TestClient::login(int empresa, const std::string& usuario, const std::string& clave) {
    // Capitals come before the scrambling, since the scrambled bytes could no longer be raised.
    std::string enc = EncriptaClave(mayusculas(clave));
    call("ValidaUsuario",
         {Value(empresa), Value(mayusculas(usuario)), Value(Bytes(enc.begin(), enc.end()))});
    // The result of ValidaUsuario is not used. Whether the login held is judged by reading the
    // permissions: at least one row means yes, no rows or a server error means no. An error from
    // ValidaUsuario itself is outside the try and reaches the caller.
    try {
        return !getRecords("prQUsuPermit").packet.rows.empty();
    } catch (const proto::RemoteError&) {
        return false;
    }
}

void TestClient::loginAdmin(const std::string& clave) {
    std::string enc = EncriptaClave(mayusculas(clave));
    call("ValidaAdministrador", {Value("ADMIN"), Value(Bytes(enc.begin(), enc.end()))});
}

// ---------------------------------------------------------------- server

std::string TestServer::programPath() {
    return VALMO_SERVIDOR_BIN;
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options o) : opt_(std::move(o)) {
    tdb_ = std::make_unique<TestDatabase>();
    // Gives up the test's own attachment before the server opens the same database.
    tdb_->detach();
    conf_ = tdb_->dir() / "Servidor.conf";
    socket_ = (tdb_->dir() / "Servidor.sock").string();
    std::ofstream f(conf_);
    f << "[Servidor]\n";
    // A database named in the options comes first. With createDatabase no BaseDatos line is
    // written and the data folder is a subfolder, so the server makes its own; otherwise it gets
    // the test database.
    if (!opt_.database.empty())
        f << "CarpetaDatos=" << tdb_->dir().string() << "\nBaseDatos=" << opt_.database << "\n";
    else if (opt_.createDatabase)
        f << "CarpetaDatos=" << (tdb_->dir() / "datos").string() << "\n";
    else
        f << "CarpetaDatos=" << tdb_->dir().string() << "\nBaseDatos=" << tdb_->path() << "\n";
    // Port 0 lets the system choose a free port, which is why start has to read the number from
    // the output.
    f << "Direccion=127.0.0.1\n"
      << "Puerto=0\n"
      << "SocketLocal=" << socket_ << "\n"
      << "RaizFirebird=" << TestDatabase::firebirdRoot().string() << "\n"
      << "CarpetaScripts=" << TestDatabase::scriptDir().string() << "\n";
    if (!opt_.adminPassword.empty()) f << "ClaveAdministracion=" << opt_.adminPassword << "\n";
    if (!opt_.tlsCert.empty())
        f << "CertificadoTLS=" << opt_.tlsCert << "\nClavePrivadaTLS=" << opt_.tlsKey << "\n";
    for (const auto& linea : opt_.settings)
        f << linea << "\n";
    // Closing flushes the file before the child process reads it.
    f.close();
    if (opt_.start) start();
}

TestServer::~TestServer() {
    // An exception leaving a destructor would end the whole test program.
    try {
        stop();
    } catch (...) {
    }
    own_.reset();
}

const fs::path& TestServer::dir() const {
    return tdb_->dir();
}
std::string TestServer::databasePath() const {
    return tdb_->path();
}
db::Database& TestServer::database() {
    return tdb_->db();
}

void TestServer::start() {
    // Starting a running server again does nothing.
    if (pid_ > 0) return;
    int tubo[2];
    if (::pipe(tubo) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // Headless, and nothing of the caller's own server settings.
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("VALMO_SERVIDOR_CONF=", 0) == 0 ||
            v.rfind("VALMO_REGISTRO=", 0) == 0)
            continue;
        env.push_back(v);
    }
    // Added after the caller's values were filtered out, so each name occurs once in the child's
    // environment.
    env.push_back("VALMO_SERVIDOR_CONF=" + conf_.string());
    env.push_back("VALMO_REGISTRO=" + (dir() / "Registro.conf").string());
    // These pointers lead into the strings of env, which must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    std::string prog = opt_.program.empty() ? programPath() : opt_.program;
    char* argv[] = {prog.data(), nullptr};
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // The child's standard output becomes the pipe's write end, and it has no use for the read
    // end.
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    if (!opt_.errorFile.empty())
        posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, opt_.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, prog.c_str(), &acciones, nullptr, argv, envp.data());
    // The parent's copy of the write end is closed along with this: while it stayed open, read
    // would never report the end of the output after the child's death.
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        ::close(tubo[0]);
        throw std::runtime_error("cannot start " + prog);
    }
    pid_ = pid;
    out_ = tubo[0];

    // Wait for the line that tells the port.
    std::string texto;
    std::regex linea("puerto TCP (-?[0-9]+)");
    // A first start runs every schema script, which takes far longer on a loaded machine.
    auto limite =
        std::chrono::steady_clock::now() + std::chrono::seconds(opt_.createDatabase ? 240 : 60);
    while (std::chrono::steady_clock::now() < limite) {
        // The wait is cut into steps of 200 ms so that the loop also notices a child that ended
        // without printing the line.
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char buf[512];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            texto.append(buf, std::size_t(n));
            std::smatch m;
            if (std::regex_search(texto, m, linea)) {
                port_ = std::stoi(m[1]);
                // The pipe stays open after success: with its reader gone, the server's next
                // output would raise SIGPIPE.
                return;
            }
        }
        int estado;
        if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
            // The child has been reaped, so its number may pass to another process; with -1, kill
            // only closes the pipe.
            pid_ = -1;
            break;
        }
    }
    kill();
    throw std::runtime_error("Servidor did not start: " + texto);
}

// Asks the server to end with SIGTERM and gives it 30 seconds, checking every 20 ms, before it
// resorts to SIGKILL. Without a running process it returns at once, so it may be called again.
void TestServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int estado;
    while (std::chrono::steady_clock::now() < limite) {
        if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        ::usleep(20000);
    }
    if (pid_ > 0) kill();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// The wait after SIGKILL blocks until the process is gone, so no zombie is left and the database
// is free again.
void TestServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int estado;
        ::waitpid(pid_, &estado, 0);
        pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

std::unique_ptr<TestClient> TestServer::connect(bool local) {
    int fd;
    if (local) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and the last byte is never written, so the path always ends
        // in a null.
        std::strncpy(a.sun_path, socket_.c_str(), sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot connect to " + socket_);
        }
    } else {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot connect to port " + std::to_string(port_));
        }
        // Without this, small requests could be held back waiting for earlier data to be
        // acknowledged.
        int uno = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    }
    return std::make_unique<TestClient>(fd);
}

// ---------------------------------------------------------------- deltas

proto::Delta makeDelta(const std::vector<proto::FieldDef>& fields) {
    proto::Delta d;
    d.fields = fields;
    return d;
}

proto::DeltaRow insertRow(std::int32_t rowId, std::vector<Value> values) {
    proto::DeltaRow r;
    r.rowId = rowId;
    r.kind = proto::UpdateKind::Insert;
    // Each value is wrapped as present, even a NULL one: an absent entry would mean a field that
    // was not set.
    for (auto& v : values)
        r.newValues.emplace_back(std::move(v));
    return r;
}

proto::DeltaRow modifyRow(std::int32_t rowId, proto::Row old,
                          std::vector<std::optional<Value>> changed) {
    proto::DeltaRow r;
    r.rowId = rowId;
    r.kind = proto::UpdateKind::Modify;
    r.oldValues = std::move(old);
    r.newValues = std::move(changed);
    // Fields beyond the end of changed become empty entries, meaning unchanged. With four old
    // values and two changes given, the last two fields stay as they were.
    r.newValues.resize(r.oldValues.size());
    return r;
}

// Only the old values are filled in, since they are what identifies the row to delete.
proto::DeltaRow deleteRow(std::int32_t rowId, proto::Row old) {
    proto::DeltaRow r;
    r.rowId = rowId;
    r.kind = proto::UpdateKind::Delete;
    r.oldValues = std::move(old);
    return r;
}

} // namespace valmo::test
