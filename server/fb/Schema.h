#pragma once
// Creating the database from the numbered scripts of db/ and bringing an older one up to date.
//
// Scripts are named NNNN_name.sql; NNNN is the schema version the script brings the database
// to. The version reached is kept in SCHEMA_VERSION. Each script runs in its own transaction
// and is recorded in the same transaction, so a failing script leaves the database at the
// version before it. The engine only lets later statements use a table or procedure once its
// DDL is committed, so DDL statements are committed as they run (as isql does): the data
// changes of a failing script are undone, its DDL before the failure stays.

#include "server/fb/Database.h"

#include <filesystem>
#include <string>
#include <vector>

namespace valmo::db {

struct SchemaScript {
    int version = 0;
    std::filesystem::path path;
};

class Schema {
public:
    // Creates the database when the file is missing (for "host:path" when the server reports
    // the file missing), then applies the scripts above the recorded version. Returns the
    // version reached.
    static int ensure(const ConnectParams& params, const std::filesystem::path& scriptDir);
    // Applies the scripts of scriptDir above the recorded version to an attached database.
    static int upgrade(Database& db, const std::filesystem::path& scriptDir);
    // The recorded version; 0 for a database without SCHEMA_VERSION.
    static int version(Database& db);
    // The NNNN_*.sql scripts of a folder, ordered by version; throws Error on a duplicate number.
    static std::vector<SchemaScript> scripts(const std::filesystem::path& scriptDir);
    // Runs a script's statements in one transaction (honours SET TERM; skips comments,
    // SET SQL DIALECT, SET NAMES, COMMIT). Errors name the script line of the failing statement.
    static void runScript(Database& db, Transaction& tr, const std::string& text,
                          const std::string& origin = {});
    // Splits script text into statements, each with the line it starts on.
    struct Piece {
        std::string sql;
        int line = 0;
    };
    static std::vector<Piece> split(const std::string& text);
    // The db/ folder beside the program (<program>/../db), else the source folder.
    static std::filesystem::path defaultScriptDir();
};

} // namespace valmo::db
