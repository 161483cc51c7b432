#pragma once
// Where the embedded engine finds its configuration, plugins, character sets and lock files.
// Must be settled before the first call into the client library.

#include <string>

namespace valmo::db {

class Engine {
public:
    // Points the engine at a private Firebird root (FIREBIRD) and a writable lock folder
    // (FIREBIRD_LOCK). An empty lockDir picks a private per-user folder under the temp folder.
    // Returns false when the root holds no firebird.conf; throws std::runtime_error when the
    // default lock folder is unsafe (see defaultLockDir).
    static bool useRoot(const std::string& root, const std::string& lockDir = {});
    // Uses <folder of this program>/../firebird, as the build lays it out, unless FIREBIRD is
    // already set. Returns true when a root is in use afterwards.
    static bool useDefaultRoot();
    // The private per-user lock folder (created, mode 0700) that useRoot uses by default;
    // throws std::runtime_error when the folder exists but is not the user's own directory.
    static std::string defaultLockDir();
    // Folder of the running program.
    static std::string programDir();
};

} // namespace valmo::db
