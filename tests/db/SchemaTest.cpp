// Script splitting, creating a database from db/ and bringing an older one up to date.

#include "server/fb/Schema.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace valmo;
using namespace valmo::db;
namespace fs = std::filesystem;

namespace {

// Checks how script text is cut into statements, how script files are chosen and ordered, and how
// they carry a database from one version to the next. The splitting test works on a string, and
// the others on script files, either the project's own or small ones that writeFile puts in a
// temporary folder, in binary mode so that line ends stay as given. SchemaUpgrade pairs such a
// folder with a database at version 0, so a test can add a script between two calls to
// Schema::upgrade and then look at the version and the rows.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

TEST(SchemaSplit, StatementsEndAtTheTerminatorOutsideStringsAndComments) {
    // Twelve lines give five pieces. The two SET TERM lines change the terminator and are not
    // returned as statements, and the blank last line adds nothing.
    const std::string script = "-- heading; with a semicolon\n"
                               "CREATE TABLE A (X VARCHAR(10) DEFAULT 'a;b');\n"
                               "/* block; comment */\n"
                               "INSERT INTO A VALUES (\"x;y\"); INSERT INTO A VALUES ('it''s;');\n"
                               "SET TERM ^ ;\n"
                               "CREATE PROCEDURE P AS\n"
                               "BEGIN\n"
                               "  INSERT INTO A VALUES ('^;'); -- keeps ; inside\n"
                               "END^\n"
                               "SET TERM ; ^\n"
                               "COMMIT;\n"
                               "  \n";
    const auto pieces = Schema::split(script);
    // An assertion that stops the test, since the lines below index up to pieces[4].
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].sql, "CREATE TABLE A (X VARCHAR(10) DEFAULT 'a;b')");
    EXPECT_EQ(pieces[0].line, 2);
    EXPECT_EQ(pieces[1].sql, "INSERT INTO A VALUES (\"x;y\")");
    EXPECT_EQ(pieces[1].line, 4);
    // The doubled quote is a quote inside the string, so the semicolon after it is still text.
    EXPECT_EQ(pieces[2].sql, "INSERT INTO A VALUES ('it''s;')");
    // While ^ is the terminator a semicolon is plain text, and the ^ inside quotes does not end
    // the procedure. A comment within a statement is kept.
    EXPECT_EQ(pieces[3].sql,
              "CREATE PROCEDURE P AS\nBEGIN\n  INSERT INTO A VALUES ('^;'); -- keeps ; "
              "inside\nEND");
    EXPECT_EQ(pieces[3].line, 6);
    EXPECT_EQ(pieces[4].sql, "COMMIT");
    EXPECT_EQ(pieces[4].line, 11);
}

TEST(SchemaScripts, AreOrderedByNumberAndDuplicatesRefused) {
    const fs::path dir = test::TestDatabase::makeTempDir();
    // Written with the higher number first, so the order of creation cannot pass for sorting.
    writeFile(dir / "0010_b.sql", "");
    writeFile(dir / "0002_a.sql", "");
    writeFile(dir / "notes.sql", "");  // no number: not a script
    writeFile(dir / "0003_c.txt", ""); // not .sql
    const auto list = Schema::scripts(dir);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].version, 2);
    EXPECT_EQ(list[1].version, 10);
    // 10 and 0010 are the same number, so this clashes with 0010_b.sql although the names differ.
    writeFile(dir / "10_again.sql", "");
    EXPECT_THROW(Schema::scripts(dir), Error);
    fs::remove_all(dir);
}

// The project's own scripts, applied to a new file, reach the last script's number.
TEST(Schema, ProjectScriptsApplyToAnEmptyDatabase) {
    test::TestDatabase::useEngineRoot();
    const fs::path dir = test::TestDatabase::makeTempDir();
    ConnectParams p;
    // The folder "sub" does not exist yet, so ensure() has to make it as well as the file.
    p.database = (dir / "sub" / "nueva.fdb").string();
    const auto scripts = Schema::scripts(test::TestDatabase::scriptDir());
    // back() on an empty vector is undefined, so the test stops here if no script is found.
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(Schema::ensure(p, test::TestDatabase::scriptDir()), scripts.back().version);
    ASSERT_TRUE(fs::exists(p.database));
    // A second start finds nothing to do.
    EXPECT_EQ(Schema::ensure(p, test::TestDatabase::scriptDir()), scripts.back().version);
    auto db = Database::attach(p);
    Transaction tr(*db, {.readOnly = true});
    // There is one row for each script applied. Had the second start recorded them again, the
    // count would be higher than the number of scripts.
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM SCHEMA_VERSION").asInt(),
              std::int64_t(scripts.size()));
    // A real database flushes every commit to disk (only test copies skip it).
    EXPECT_EQ(queryValue(tr, "SELECT MON$FORCED_WRITES FROM MON$DATABASE").asInt(), 1);
    db.reset();
    fs::remove_all(dir);
}

class SchemaUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        scripts = test::TestDatabase::makeTempDir("valmo-scripts-");
        writeFile(scripts / "0001_base.sql",
                  "CREATE TABLE CLIENTE_X (ID INTEGER NOT NULL PRIMARY KEY,"
                  " NOMBRE VARCHAR(20));\n"
                  "INSERT INTO CLIENTE_X VALUES (1, 'Peña');\n");
        // False gives a database without the project's scripts applied: the first test below reads
        // its version as 0.
        tdb = std::make_unique<test::TestDatabase>(false);
    }
    void TearDown() override {
        tdb.reset();
        fs::remove_all(scripts);
    }
    std::int64_t count(const std::string& sql) {
        // Each call opens a new transaction, so it sees what an upgrade has committed by then.
        Transaction tr(tdb->db(), {.readOnly = true});
        return queryValue(tr, sql).asInt();
    }
    fs::path scripts;
    std::unique_ptr<test::TestDatabase> tdb;
};

TEST_F(SchemaUpgrade, AppliesOnlyNewerScriptsEachOnce) {
    EXPECT_EQ(Schema::version(tdb->db()), 0);
    EXPECT_EQ(Schema::upgrade(tdb->db(), scripts), 1);
    // The UPDATE uses the column that the ALTER before it adds, so the script passes only if the
    // new column is in effect by that point.
    writeFile(scripts / "0002_more.sql", "ALTER TABLE CLIENTE_X ADD CIF VARCHAR(15);\n"
                                         "UPDATE CLIENTE_X SET CIF = 'B1' WHERE ID = 1;\n"
                                         "SET TERM ^ ;\n"
                                         "CREATE PROCEDURE CUENTA_X RETURNS (N INTEGER) AS\n"
                                         "BEGIN SELECT COUNT(*) FROM CLIENTE_X INTO :N; END^\n"
                                         "SET TERM ; ^\n");
    EXPECT_EQ(Schema::upgrade(tdb->db(), scripts), 2);
    // Nothing is newer than version 2, so no script runs. Running 0002 again would fail, as the
    // column CIF is already there.
    EXPECT_EQ(Schema::upgrade(tdb->db(), scripts), 2);
    EXPECT_EQ(Schema::version(tdb->db()), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE_X WHERE CIF = 'B1'"), 1);
    // The procedure returns its output as one row, so count() can read it like a query. The result
    // is 1, for the single row of the base script.
    EXPECT_EQ(count("EXECUTE PROCEDURE CUENTA_X"), 1);
}

TEST_F(SchemaUpgrade, AFailingScriptIsNamedAndLeavesTheVersionBeforeIt) {
    // Brings the database to version 1 first, so that the failure below belongs to the second
    // script alone.
    Schema::upgrade(tdb->db(), scripts);
    writeFile(scripts / "0002_bad.sql", "INSERT INTO CLIENTE_X VALUES (2, 'dos');\n"
                                        "\n"
                                        "INSERT INTO NO_EXISTE VALUES (1);\n");
    try {
        Schema::upgrade(tdb->db(), scripts);
        FAIL() << "a broken script was applied";
    } catch (const Error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("0002_bad.sql"), std::string::npos) << what;
        EXPECT_NE(what.find("línea 3"), std::string::npos) << what;
        // The error names the file and line and still carries the server's own code for an unknown
        // table.
        EXPECT_TRUE(e.has(gds::tableUnknown));
    }
    EXPECT_EQ(Schema::version(tdb->db()), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE_X"), 1); // its insert was rolled back
    // Once mended, the script applies.
    writeFile(scripts / "0002_bad.sql", "INSERT INTO CLIENTE_X VALUES (2, 'dos');\n");
    // The version stayed at 1, so the script is tried again. Had the first attempt left its row
    // behind, key 2 would now break the primary key.
    EXPECT_EQ(Schema::upgrade(tdb->db(), scripts), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CLIENTE_X"), 2);
}

// A database made by an older release (the project's first scripts only) takes the rest.
TEST(Schema, AnOlderProjectDatabaseIsBroughtUpToDate) {
    test::TestDatabase::useEngineRoot();
    const fs::path older = test::TestDatabase::makeTempDir("valmo-scripts-");
    const auto all = Schema::scripts(test::TestDatabase::scriptDir());
    // Two scripts make the older release, so at least one more is needed for the second upgrade to
    // have work to do.
    ASSERT_GE(all.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i)
        fs::copy_file(all[i].path, older / all[i].path.filename());
    test::TestDatabase tdb(false);
    // The expected version is taken from the script, since its number need not match its place in
    // the list.
    EXPECT_EQ(Schema::upgrade(tdb.db(), older), all[1].version);
    EXPECT_EQ(Schema::upgrade(tdb.db(), test::TestDatabase::scriptDir()), all.back().version);
    Transaction tr(tdb.db(), {.readOnly = true});
    EXPECT_EQ(queryValue(tr, "SELECT COUNT(*) FROM EMPRESA WHERE ID_EMPRESA = 1").asInt(), 1);
    fs::remove_all(older);
}

} // namespace
