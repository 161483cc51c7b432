/*
 * Gives each test its own embedded database file, either empty or copied from a template that
 * already has the schema. The constructor points the engine at the build's root before any
 * database is opened, then makes the folder and the file. The template is found by a hash of the
 * scripts and built when absent, with a mutex between threads and a lock file between processes.
 * db() attaches on demand, also after a detach.
 */
#include "tests/common/TestDatabase.h"

#include "server/fb/Engine.h"
#include "server/fb/Schema.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace valmo::test {

namespace {

// FNV-1a: xor the byte, then multiply. Passing the last result as h makes several calls hash like
// one joined string.
std::uint64_t fnv1a(std::uint64_t h, const std::string& s) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Identifies the current set of scripts, so a stale template is never used.
std::string scriptsHash() {
    std::uint64_t h = 14695981039346656037ULL;
    // Bumped whenever the way the template is made changes, so old templates are remade.
    h = fnv1a(h, "template 2: no forced writes");
    for (const auto& s : db::Schema::scripts(TestDatabase::scriptDir())) {
        std::ifstream f(s.path, std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        // The name counts as well as the contents, so renaming a script also gives a new template.
        h = fnv1a(h, s.path.filename().string());
        h = fnv1a(h, ss.str());
    }
    // Sixteen hex digits, zero-padded, and the terminator.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

db::ConnectParams paramsFor(const std::string& path) {
    db::ConnectParams p;
    p.database = path;
    return p;
}

// Builds (once per script set, shared by all test programs of the build) the template file.
fs::path templateFile() {
    static std::mutex m;
    static fs::path cached;
    std::lock_guard lock(m);
    // Stays empty if a build throws, so the next call tries again.
    if (!cached.empty()) return cached;
    const fs::path cache = VALMO_TEST_CACHE_DIR;
    fs::create_directories(cache);
    const fs::path file = cache / ("schema-" + scriptsHash() + ".fdb");
    const int fd = ::open((cache / "lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the template lock in " + cache.string());
    ::flock(fd, LOCK_EX);
    try {
        // Checked under the lock: a process that waited for another's build finds the finished
        // file here.
        if (!fs::exists(file)) {
            // Clears templates of other script sets and half-built files left by a process that
            // died.
            for (const auto& e : fs::directory_iterator(cache))
                if (e.path().extension() == ".fdb") fs::remove(e.path());
            const fs::path tmp = cache / ("building-" + std::to_string(::getpid()) + ".fdb");
            fs::remove(tmp);
            {
                // Throwaway files: no flush at each commit, which under many parallel
                // tests costs seconds per schema script.
                auto db = db::Database::create(paramsFor(tmp.string()), 8192, false);
                db::Schema::upgrade(*db, TestDatabase::scriptDir());
                db->detach();
            }
            // Renamed only after the detach and within one folder, so the final name never shows a
            // partly built template.
            fs::rename(tmp, file);
        }
    } catch (...) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        throw;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    cached = file;
    return cached;
}

} // namespace

fs::path TestDatabase::scriptDir() {
    return VALMO_TEST_SCRIPT_DIR;
}
fs::path TestDatabase::firebirdRoot() {
    return VALMO_TEST_FIREBIRD_ROOT;
}

void TestDatabase::useEngineRoot() {
    static std::once_flag once;
    // If this throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        if (!db::Engine::useRoot(firebirdRoot().string()))
            throw std::runtime_error("no firebird.conf in " + firebirdRoot().string());
    });
}

fs::path TestDatabase::makeTempDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the real name over the X characters, so pattern is the created folder on
    // return. An empty TMPDIR counts as unset.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

TestDatabase::TestDatabase(bool withSchema) {
    useEngineRoot();
    dir_ = makeTempDir();
    path_ = (dir_ / "valmo.fdb").string();
    if (withSchema) {
        // Only the file is made here; db() opens the connection when first asked.
        fs::copy_file(templateFile(), path_);
    } else {
        db_ = db::Database::create(params(), 8192, false);
    }
}

TestDatabase::~TestDatabase() {
    // The connection goes first, so the file is closed before its folder is removed.
    db_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

db::ConnectParams TestDatabase::params() const {
    return paramsFor(path_);
}

db::Database& TestDatabase::db() {
    if (!db_) db_ = db::Database::attach(params());
    return *db_;
}

void TestDatabase::detach() {
    db_.reset();
}

} // namespace valmo::test
