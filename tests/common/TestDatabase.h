#pragma once
// A fresh embedded database made from db/ for one test.
//
//   valmo::test::TestDatabase tdb;          // new file in a private temporary folder
//   valmo::db::Transaction tr(tdb.db());    // attached connection (SYSDBA, UTF8)
//   tdb.params()                            // to attach again, or to hand to a server
//
// The schema is applied once into a template kept in the build folder (rebuilt when any
// script changes); each TestDatabase is a copy of it, so a test costs a file copy.
// The engine is pointed at the build's private Firebird root on first use.

#include "server/fb/Database.h"

#include <filesystem>
#include <memory>
#include <string>

namespace valmo::test {

class TestDatabase {
public:
    // withSchema = false gives an empty dialect-1 database (no scripts applied).
    explicit TestDatabase(bool withSchema = true);
    ~TestDatabase(); // detaches and removes the folder
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    const std::string& path() const { return path_; }
    db::ConnectParams params() const;
    // The fixture's own connection, attached on first use.
    db::Database& db();
    // Drops the fixture's connection (e.g. before another process opens the file alone).
    void detach();

    static std::filesystem::path scriptDir();    // the source db/ folder
    static std::filesystem::path firebirdRoot(); // <build>/firebird
    // Makes sure the engine uses the build's root; called by the constructor.
    static void useEngineRoot();
    // A private temporary folder, removed by the caller.
    static std::filesystem::path makeTempDir(const std::string& prefix = "valmo-test-");

private:
    std::filesystem::path dir_;
    std::string path_;
    std::unique_ptr<db::Database> db_;
};

} // namespace valmo::test
