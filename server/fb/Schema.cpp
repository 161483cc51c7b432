/*
 * Brings a Firebird database to the newest schema found in a folder of numbered SQL scripts.
 * ensure() attaches or creates the database and passes it to upgrade(), which lists the scripts,
 * reads the recorded version and gives the text of those above it to runScript(). That method cuts
 * the text with split(), passes over instructions meant for isql and executes the remaining
 * statements in order. Nothing is held in memory between calls: progress lives in the
 * SCHEMA_VERSION table, so a later start continues after the last script recorded there.
 */
#include "server/fb/Schema.h"

#include "server/fb/Engine.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace valmo::db {

namespace {

// Joins the first words with single spaces, so line breaks or runs of blanks in a script do not
// matter: "commit\n  work" with count 3 gives "COMMIT WORK". Shorter text gives fewer words, empty
// text an empty string.
std::string upperWords(const std::string& sql, int count) {
    std::string out;
    int words = 0;
    std::size_t i = 0;
    while (i < sql.size() && words < count) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < sql.size() && !std::isspace(static_cast<unsigned char>(sql[i])))
            ++i;
        if (!out.empty()) out += ' ';
        for (std::size_t k = start; k < i; ++k)
            out += char(std::toupper(static_cast<unsigned char>(sql[k])));
        ++words;
    }
    return out;
}

// Statements of an isql script that are instructions to isql, not to the engine.
bool isClientCommand(const std::string& sql) {
    // The SET instructions are matched by prefix because a value follows them. COMMIT is compared
    // whole, so "COMMIT RETAIN" still goes to the engine.
    const std::string head = upperWords(sql, 3);
    return head.starts_with("SET SQL DIALECT") || head.starts_with("SET NAMES") ||
           head.starts_with("SET AUTODDL") || head.starts_with("SET ECHO") ||
           head.starts_with("SET LIST") || head.starts_with("SET BAIL") || head == "COMMIT" ||
           head == "COMMIT WORK";
}

// The first word is enough because split() drops comments in front of a statement, so the verb
// comes first.
bool isDdl(const std::string& sql) {
    const std::string head = upperWords(sql, 1);
    return head == "CREATE" || head == "ALTER" || head == "RECREATE" || head == "DROP" ||
           head == "DECLARE" || head == "GRANT" || head == "REVOKE" || head == "COMMENT";
}

// Binary mode keeps the bytes as they are in the file, so line ends reach split() unchanged.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw Error("No se puede leer el guion " + p.string());
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool isRemote(const std::string& database) {
    // "host:path" or "host/port:path"; a bare absolute path is local. Paths are Unix here.
    const auto colon = database.find(':');
    // "srv:/data/a.fdb" is remote. "/data/a:b.fdb" is local despite its colon, and "a.fdb" is
    // local for lack of one.
    return colon != std::string::npos && !database.starts_with("/");
}

} // namespace

std::vector<Schema::Piece> Schema::split(const std::string& text) {
    std::vector<Piece> pieces;
    std::string term = ";";
    std::string current;
    int line = 1;
    int startLine = 0;
    std::size_t i = 0;
    // Ends the current statement. Text of blanks alone adds no piece, so two terminators in a row
    // are harmless. startLine goes back to 0, which means that no statement has begun.
    auto flush = [&]() {
        std::size_t b = current.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            std::size_t e = current.find_last_not_of(" \t\r\n");
            pieces.push_back({current.substr(b, e - b + 1), startLine});
        }
        current.clear();
        startLine = 0;
    };
    // Newlines are counted as text is copied. Code that moves i over text without calling this
    // must count them itself, or later errors would name the wrong line.
    auto append = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (text[k] == '\n') ++line;
        current.append(text, from, to - from);
    };
    while (i < text.size()) {
        const char c = text[i];
        const bool blank = current.find_first_not_of(" \t\r\n") == std::string::npos;
        if (c == '-' && text.compare(i, 2, "--") == 0) {
            std::size_t j = text.find('\n', i);
            if (j == std::string::npos) j = text.size();
            if (blank) {
                i = j; // comments before a statement are dropped
            } else {
                // Inside a statement the comment is kept, but copied in one go, so a terminator
                // written in it does not cut the statement. The newline at j is left for the next
                // turn, which counts it.
                append(i, j);
                i = j;
            }
            continue;
        }
        if (c == '/' && text.compare(i, 2, "/*") == 0) {
            std::size_t j = text.find("*/", i + 2);
            j = j == std::string::npos ? text.size() : j + 2;
            if (blank) {
                for (std::size_t k = i; k < j; ++k)
                    if (text[k] == '\n') ++line;
            } else {
                append(i, j);
            }
            i = j;
            continue;
        }
        if (!blank || !std::isspace(static_cast<unsigned char>(c))) {
            if (blank && startLine == 0) startLine = line;
        }
        if (blank && (c == 'S' || c == 's')) {
            // SET TERM <new> <old>
            std::size_t j = i;
            std::istringstream probe(text.substr(i, 64));
            std::string w1, w2;
            probe >> w1 >> w2;
            auto up = [](std::string s) {
                for (auto& ch : s)
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
                return s;
            };
            if (up(w1) == "SET" && up(w2) == "TERM") {
                // SET TERM is itself ended by the terminator still in force. With ";" active, "SET
                // TERM ^ ;" makes "^" the new one; later "SET TERM ; ^" is ended by "^" and brings
                // ";" back.
                j = text.find(term, i);
                if (j == std::string::npos) throw Error("SET TERM sin terminar");
                std::istringstream body(text.substr(i, j - i));
                std::string a, b, newTerm;
                body >> a >> b >> newTerm;
                if (newTerm.empty()) throw Error("SET TERM sin terminador");
                for (std::size_t k = i; k < j; ++k)
                    if (text[k] == '\n') ++line;
                i = j + term.size(); // past the old terminator that ends SET TERM itself
                term = newTerm;
                current.clear();
                startLine = 0;
                continue;
            }
        }
        // Quoted text is copied whole before the terminator is looked for, so 'a;b' stays in one
        // statement. A doubled quote does not close it: 'it''s' is one literal. An unclosed quote
        // runs to the end of the script.
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == c) {
                    if (j + 1 < text.size() && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, text.size());
            append(i, j);
            i = j;
            continue;
        }
        if (text.compare(i, term.size(), term) == 0) {
            flush();
            i += term.size();
            continue;
        }
        append(i, i + 1);
        ++i;
    }
    // The last statement of a script may lack its terminator.
    flush();
    return pieces;
}

void Schema::runScript(Database& db, Transaction& tr, const std::string& text,
                       const std::string& origin) {
    for (const Piece& p : split(text)) {
        if (isClientCommand(p.sql)) continue;
        try {
            db.executeImmediate(tr, p.sql);
            // Later statements of the script may use what this one defined.
            if (isDdl(p.sql)) tr.commitRetaining();
        } catch (const Error& e) {
            // The error is rebuilt with the place in front, but its engine codes are carried over
            // so callers can still test them.
            std::string where = origin.empty() ? std::string("guion") : origin;
            throw Error(where + ", línea " + std::to_string(p.line) + ": " + e.what(), e.gdsCode(),
                        e.sqlCode(), e.gdsCodes(), e.sqlState());
        }
    }
}

std::vector<SchemaScript> Schema::scripts(const fs::path& dir) {
    std::map<int, fs::path> found;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty loop, so ec is tested after it.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // Six characters is the shortest possible name, as in "1_.sql".
        if (entry.path().extension() != ".sql" || name.size() < 6) continue;
        std::size_t n = 0;
        while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n])))
            ++n;
        if (n == 0 || n >= name.size() || name[n] != '_') continue;
        const int version = std::stoi(name.substr(0, n));
        // The number counts, not its spelling: "0012_a.sql" and "12_b.sql" are both version 12 and
        // are refused, as their order would be undefined. The map keeps the rest in numeric order.
        if (!found.emplace(version, entry.path()).second)
            throw Error("Dos guiones con el número " + std::to_string(version) + " en " +
                        dir.string());
    }
    if (ec) throw Error("No se puede leer la carpeta de guiones " + dir.string());
    std::vector<SchemaScript> out;
    for (auto& [v, p] : found)
        out.push_back({v, p});
    return out;
}

int Schema::version(Database& db) {
    Transaction tr(db, {.readOnly = true});
    // The table is looked up in the catalogue first, because preparing a SELECT on a missing table
    // is an error.
    const Value exists = queryValue(
        tr, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SCHEMA_VERSION'");
    if (exists.asInt() == 0) return 0;
    const Value v = queryValue(tr, "SELECT MAX(VERSION) FROM SCHEMA_VERSION");
    // MAX over an empty table is NULL, which counts as version 0.
    return v.isNull() ? 0 : int(v.asInt());
}

int Schema::upgrade(Database& db, const fs::path& dir) {
    const auto list = scripts(dir);
    if (list.empty()) throw Error("No hay guiones de esquema en " + dir.string());
    int current = version(db);
    if (current == 0) {
        Transaction tr(db);
        // Version 0 also stands for a table that exists but is empty, so its existence is checked
        // again before creating it. It is committed before the scripts, whose transactions insert
        // into it.
        const Value exists = queryValue(
            tr, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SCHEMA_VERSION'");
        if (exists.asInt() == 0) {
            db.executeImmediate(tr, "CREATE TABLE SCHEMA_VERSION (VERSION INTEGER NOT NULL "
                                    "PRIMARY KEY, SCRIPT VARCHAR(120), APPLIED DATE)");
            tr.commit();
        }
    }
    for (const auto& s : list) {
        // With version 3 recorded and scripts 1 to 5, only 4 and 5 run and 5 is returned. With no
        // newer script the recorded version is returned.
        if (s.version <= current) continue;
        Transaction tr(db, {.isolation = Isolation::Snapshot, .waitSeconds = 30});
        runScript(db, tr, readFile(s.path), s.path.filename().string());
        execute(tr, "INSERT INTO SCHEMA_VERSION (VERSION, SCRIPT, APPLIED) VALUES (?, ?, 'NOW')",
                {Value(s.version), Value(s.path.filename().string())});
        tr.commit();
        current = s.version;
    }
    return current;
}

int Schema::ensure(const ConnectParams& params, const fs::path& dir) {
    std::unique_ptr<Database> db;
    std::error_code ec;
    if (!isRemote(params.database) && !fs::exists(params.database, ec)) {
        const fs::path parent = fs::path(params.database).parent_path();
        // A failure here is not reported at once: create() then fails too, and as the file is
        // still absent its error is passed on.
        if (!parent.empty()) fs::create_directories(parent, ec);
        try {
            db = Database::create(params);
        } catch (const Error&) {
            // Another process may have created it in the meantime.
            if (!fs::exists(params.database, ec)) throw;
            db = Database::attach(params);
        }
    } else if (isRemote(params.database)) {
        // The server's file cannot be looked at from here: a missing file is the server's
        // I/O error on attach, and the first start of a shared installation creates it.
        try {
            db = Database::attach(params);
        } catch (const Error& e) {
            // Other errors, such as a refused login, do not mean that the file is missing and must
            // not lead to creating one.
            if (!e.has(gds::ioError)) throw;
            db = Database::create(params);
        }
    } else {
        db = Database::attach(params);
    }
    return upgrade(*db, dir);
}

fs::path Schema::defaultScriptDir() {
    const fs::path beside = fs::path(Engine::programDir()).parent_path() / "db";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside.lexically_normal();
#ifdef VALMO_DB_SOURCE_DIR
    return fs::path(VALMO_DB_SOURCE_DIR);
#else
    // The folder may not exist; scripts() then reports it as unreadable.
    return beside;
#endif
}

} // namespace valmo::db
