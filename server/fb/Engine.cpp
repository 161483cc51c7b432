#include "server/fb/Engine.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace valmo::db {

std::string Engine::programDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec).string();
    return exe.parent_path().string();
}

std::string Engine::defaultLockDir() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    const fs::path dir = base / ("valmo-firebird-" + std::to_string(::getuid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Every process of the user must use the same folder (the engine coordinates access to
    // a file through it), and no other user may place or read lock files there: refuse a
    // folder that someone else made or that leads elsewhere.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("Carpeta de bloqueos no segura: " + dir.string());
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        throw std::runtime_error("Carpeta de bloqueos no segura: " + dir.string());
    return dir.string();
}

bool Engine::useRoot(const std::string& root, const std::string& lockDir) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(root) / "firebird.conf", ec)) return false;
    const std::string lock = lockDir.empty() ? defaultLockDir() : lockDir;
    if (!lockDir.empty()) fs::create_directories(lockDir, ec);
    ::setenv("FIREBIRD", fs::absolute(root, ec).string().c_str(), 1);
    ::setenv("FIREBIRD_LOCK", lock.c_str(), 1);
    return true;
}

bool Engine::useDefaultRoot() {
    if (const char* env = std::getenv("FIREBIRD"); env && *env) {
        if (!std::getenv("FIREBIRD_LOCK")) ::setenv("FIREBIRD_LOCK", defaultLockDir().c_str(), 1);
        return true;
    }
    const fs::path root = fs::path(programDir()).parent_path() / "firebird";
    return useRoot(root.lexically_normal().string());
}

} // namespace valmo::db
