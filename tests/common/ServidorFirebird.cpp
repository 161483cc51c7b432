/*
 * Runs a private Firebird server process for tests. arranca fills a temporary root folder, sets
 * the SYSDBA password by running isql on a copy of the security database, and then spawns the
 * server and polls its port. Both programs start through lanza, which points them at root_, so the
 * folder and its configuration must be complete first. para ends the process, and the destructor
 * removes the folder afterwards.
 */
#include "tests/common/ServidorFirebird.h"

#include "tests/common/TestDatabase.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace valmo::test {

namespace {

const fs::path kServer = "/usr/sbin/firebird";
const fs::path kIsql = "/usr/bin/isql-fb";
const fs::path kSystemRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const fs::path kSecurityDb = "/var/lib/firebird/3.0/system/security3.fdb";

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
// is closed so that the server can bind the number itself.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A completed connect shows that the server accepts clients; a refused one is simply false, and
// arranca tries again.
bool listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace

ServidorFirebird::~ServidorFirebird() {
    para();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
}

// Returns the child's pid, or -1 when it cannot be spawned; the caller has to reap it. args[0]
// must be a path, since posix_spawn does not search PATH.
pid_t ServidorFirebird::lanza(const std::vector<std::string>& args) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // Inherited values are dropped so that the child finds a single definition of each, the
        // one added below.
        if (!v.starts_with("FIREBIRD=") && !v.starts_with("FIREBIRD_LOCK=")) env.push_back(v);
    }
    env.push_back("FIREBIRD=" + root_.string());
    env.push_back("FIREBIRD_LOCK=" + (root_ / "lock").string());
    // These hold pointers into args and env, so neither vector may change before posix_spawn
    // returns.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The engine in this process changes signal handling; the child starts from defaults
    // (an ignored SIGTERM would survive exec and the server could not be stopped).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags the two attributes set above are ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, args[0].c_str(), &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

bool ServidorFirebird::arranca() {
    std::error_code ec;
    // Nothing has been created yet, so after a false return root_ is empty and the destructor has
    // nothing to remove.
    if (!fs::exists(kServer) || !fs::exists(kIsql) || !fs::exists(kSecurityDb, ec) ||
        ::access(kSecurityDb.c_str(), R_OK) != 0)
        return false;
    TestDatabase::useEngineRoot();
    root_ = TestDatabase::makeTempDir("valmo-fbserver-");
    fs::create_directories(root_ / "lock");
    fs::copy(TestDatabase::firebirdRoot() / "intl", root_ / "intl", fs::copy_options::recursive);
    fs::copy_file(kSystemRoot / "plugins.conf", root_ / "plugins.conf");
    fs::create_symlink(kSystemRoot / "plugins", root_ / "plugins");
    fs::create_symlink(kSystemRoot / "firebird.msg", root_ / "firebird.msg");
    // A copy, because the isql run below changes it.
    fs::copy_file(kSecurityDb, root_ / "security3.fdb");
    port_ = freePort();
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // program reads it.
    std::ofstream(root_ / "firebird.conf")
        << "RemoteServicePort = " << port_ << "\n"
        << "RemoteBindAddress = 127.0.0.1\n"
        << "SecurityDatabase = " << (root_ / "security3.fdb").string() << "\n"
        << "ServerMode = Super\nUdfAccess = None\n";
    std::ofstream(root_ / "usuario.sql")
        << "CREATE OR ALTER USER SYSDBA PASSWORD '" << password_ << "' USING PLUGIN Srp;\n"
        << "COMMIT;\n";
    // A path without a host is opened by the embedded engine, which checks no password, so this
    // works before any server runs.
    const pid_t isql =
        lanza({kIsql.string(), "-user", "SYSDBA", "-i", (root_ / "usuario.sql").string(),
               (root_ / "security3.fdb").string()});
    if (isql <= 0) throw std::runtime_error("isql did not start");
    int status = 0;
    ::waitpid(isql, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the SYSDBA password was not set");
    server_ =
        lanza({kServer.string(), "-d", "-e", root_.string(), "-el", (root_ / "lock").string()});
    if (server_ <= 0) throw std::runtime_error("the Firebird server did not start");
    // Waits up to 100 times 50 ms, about five seconds. A server ready after 120 ms is found on the
    // fourth try, at about 150 ms.
    for (int i = 0; i < 100 && !listening(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!listening(port_)) throw std::runtime_error("the Firebird server does not listen");
    return true;
}

// Does nothing when no server runs, so the destructor may follow an explicit call.
void ServidorFirebird::para() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs; once it has ended, the same call reaps
    // it.
    for (int i = 0; i < 100 && ::waitpid(server_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the loop has reaped the child this gives -1, not 0, and the kill is skipped.
    if (::waitpid(server_, &status, WNOHANG) == 0) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, &status, 0);
    }
    server_ = -1;
}

std::string ServidorFirebird::ruta(const std::string& fichero) const {
    // A relative name is taken inside root_; an absolute one is kept.
    const fs::path p = fs::path(fichero).is_absolute() ? fs::path(fichero) : root_ / fichero;
    return "127.0.0.1/" + std::to_string(port_) + ":" + p.string();
}

db::ConnectParams ServidorFirebird::params(const std::string& fichero) const {
    db::ConnectParams p;
    p.database = ruta(fichero);
    p.password = password_;
    return p;
}

} // namespace valmo::test
