// The private engine root and script folder that the build lays out beside the programs.

#include "server/fb/Engine.h"
#include "server/fb/Schema.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace valmo;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string and no error, so callers see a missing file
// only through what they then look for in the text.
std::string readAll(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(EngineRoot, BuildLaysOutARootTheEngineCanUse) {
    const fs::path root = test::TestDatabase::firebirdRoot();
    const std::string conf = readAll(root / "firebird.conf");
    // UDFs load only from the folder the programs (and Pevrix.so) are built into.
    EXPECT_NE(conf.find("UdfAccess = Restrict " + db::Engine::programDir()), std::string::npos)
        << conf;
    EXPECT_NE(conf.find("Engine12"), std::string::npos);
    EXPECT_NE(conf.find("ServerMode = SuperClassic"), std::string::npos);
    // The character set config names its library relative to the root: it must be a real copy.
    EXPECT_FALSE(fs::is_symlink(root / "intl" / "fbintl.conf"));
    EXPECT_TRUE(fs::is_regular_file(root / "intl" / "fbintl.conf"));
    // exists() follows links, so a link to a file that is there passes here, unlike the character
    // set config above.
    EXPECT_TRUE(fs::exists(root / "intl" / "libfbintl.so"));
    EXPECT_TRUE(fs::exists(root / "plugins" / "libEngine12.so"));
    EXPECT_TRUE(fs::exists(root / "firebird.msg"));
    EXPECT_FALSE(db::Engine::useRoot((root / "intl").string())); // no firebird.conf there
}

TEST(EngineRoot, ScriptsBesideTheProgramsMatchTheSource) {
    const fs::path beside = db::Schema::defaultScriptDir();
    // lexically_normal() works on the text alone, without touching the disk: programs in /b/bin
    // give /b/db.
    EXPECT_EQ(beside, (fs::path(db::Engine::programDir()).parent_path() / "db").lexically_normal());
    const auto copied = db::Schema::scripts(beside);
    const auto source = db::Schema::scripts(test::TestDatabase::scriptDir());
    // Fatal on a mismatch, because the loop indexes both lists by the size of the source list.
    ASSERT_EQ(copied.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Pairs go by position, so both lists must come in the same order; only the file names can
        // match, as the folders differ.
        EXPECT_EQ(copied[i].path.filename(), source[i].path.filename());
        EXPECT_EQ(readAll(copied[i].path), readAll(source[i].path)) << source[i].path;
    }
}

TEST(EngineRoot, LockFolderIsPrivateToTheUser) {
    const std::string dir = db::Engine::defaultLockDir();
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; any permission for group or others fails the comparison.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(EngineRoot, ALockFolderPlantedAsALinkIsRefused) {
    const fs::path tmp = test::TestDatabase::makeTempDir();
    const fs::path elsewhere = tmp / "elsewhere";
    fs::create_directory(elsewhere);
    // The name must be the one defaultLockDir() looks for under TMPDIR, user id included, or the
    // link would never be met.
    fs::create_directory_symlink(elsewhere, tmp / ("valmo-firebird-" + std::to_string(::getuid())));
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv(), which may invalidate the pointer getenv() returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // A non-fatal check, so that TMPDIR is restored and the folder removed even when it fails.
    EXPECT_THROW(db::Engine::defaultLockDir(), std::runtime_error);
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // Removes the link itself, not what it points to; elsewhere goes as a child of tmp.
    fs::remove_all(tmp);
}

} // namespace
