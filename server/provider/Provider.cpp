/*
 * Serves the rows of a SELECT to clients in packets and writes their changed rows back to one
 * table. CursorTable asks a Provider for a Cursor and holds it under a number between packets. For
 * writing, applyUpdates() matches the delta's fields to the statement's columns through
 * UpdateInfo, then builds one INSERT, UPDATE or DELETE per row inside a savepoint. install()
 * replaces the statement and discards the UpdateInfo of the old one. Rows written while an
 * installed statement is in force are remembered with their transaction number, and showApplied()
 * merges them into rows read elsewhere.
 */
#include "server/provider/Provider.h"
#include "shared/Texto.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <unordered_map>

namespace valmo::provider {

using proto::FieldDef;
using proto::FieldType;

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return EqualsNoCase(n, name); });
}

// The type follows the value the column delivers. Text splits in two: a text blob becomes Memo,
// other text String. A column with no value type is Unknown.
FieldType fieldTypeOf(const db::Column& c) {
    switch (c.valueType()) {
    case ValueType::Text:
        return c.type == db::ColumnType::Blob ? FieldType::Memo : FieldType::String;
    case ValueType::Bytes:
        return FieldType::Blob;
    case ValueType::Int16:
        return FieldType::SmallInt;
    case ValueType::Int32:
        return FieldType::Integer;
    case ValueType::Int64:
        return FieldType::BigInt;
    case ValueType::Double:
        return FieldType::Float;
    case ValueType::DateTime:
        return FieldType::DateTime;
    case ValueType::Bool:
        return FieldType::Boolean;
    case ValueType::Null:
        break;
    }
    return FieldType::Unknown;
}

// This is the name clients see and send back in a delta, so UpdateInfo must use the same rule:
// "PRICE AS P" is known as P.
const std::string& columnName(const db::Column& c) {
    return c.alias.empty() ? c.name : c.alias;
}

// An installed statement must only read: the engine, not the text, says what it is.
void requireSelect(const db::Statement& st) {
    if (st.statementType() != db::StatementType::Select)
        throw ProviderError(proto::kErrFailed,
                            "Sólo se admite una consulta SELECT en este proveedor");
}

// Shared ownership lets a cursor keep the transaction alive for as long as its statement reads.
std::shared_ptr<db::Transaction> readOnlyTransaction(db::Database& db) {
    return std::make_shared<db::Transaction>(db,
                                             db::TxOptions{true, db::Isolation::ReadCommitted, -1});
}

// Names the statement does not use are skipped, so a client may send more parameters than the
// query has.
void bindParams(db::Statement& st, const std::vector<proto::NamedValue>& params) {
    for (const auto& p : params)
        if (st.hasParam(p.name)) st.setParam(p.name, p.value);
}

// Turns the error of one row into the reply's form.
proto::RowError rowError(std::int32_t rowId, const std::exception& e, const std::string& context) {
    proto::RowError r;
    r.rowId = rowId;
    r.message = e.what();
    r.context = context;
    // An engine error gives its own code and a provider error its code; other exceptions get the
    // general failure code.
    if (auto* dbe = dynamic_cast<const db::Error*>(&e))
        r.code = std::int32_t(dbe->gdsCode());
    else if (auto* pe = dynamic_cast<const ProviderError*>(&e))
        r.code = pe->code();
    else
        r.code = proto::kErrFailed;
    return r;
}

std::string upper(std::string s) {
    for (auto& ch : s)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// The engine's own number for the transaction tells later whether remembered rows still belong to
// the one now open.
std::int64_t transactionId(db::Transaction& tr) {
    return db::queryValue(tr, "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE").asInt();
}

// Key values from the client and from the database may differ in width.
bool sameKey(const Value& a, const Value& b) {
    // Two nulls count as the same key here, unlike in SQL, and a null never matches a value.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (a == b) return true;
    try {
        // A 16-bit 5 and a 64-bit 5 both read "5" and match. A value that cannot be turned into
        // text is taken as different.
        return a.asString() == b.asString();
    } catch (...) {
        return false;
    }
}

} // namespace

bool startsAsQuery(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        const unsigned char ch = static_cast<unsigned char>(sql[i]);
        if (std::isspace(ch)) {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            const std::size_t e = sql.find('\n', i);
            i = e == std::string_view::npos ? sql.size() : e + 1;
        } else if (sql.compare(i, 2, "/*") == 0) {
            const std::size_t e = sql.find("*/", i + 2);
            if (e == std::string_view::npos) return false;
            i = e + 2;
        } else {
            break;
        }
    }
    auto word = [&](std::string_view w) {
        if (sql.size() - i < w.size() || !EqualsNoCase(sql.substr(i, w.size()), w)) return false;
        if (i + w.size() == sql.size()) return true;
        // The keyword must end there: "SELECT*" passes, but "SELECT_X" is another identifier.
        const unsigned char next = static_cast<unsigned char>(sql[i + w.size()]);
        return !(std::isalnum(next) || next == '_' || next == '$');
    };
    return i < sql.size() && (word("SELECT") || word("WITH"));
}

// ---------------------------------------------------------------- cursor

Cursor::~Cursor() {
    // The statement goes first because it runs inside the transaction. A transaction handed in by
    // the caller is left open for the caller to end.
    st_.reset();
    // A read transaction of our own has nothing to keep.
    if (ownTransaction_ && tr_ && tr_->active()) {
        try {
            tr_->commit();
        } catch (...) {
        }
    }
}

// Appends up to n rows, or the whole rest when n is negative. True means that the end was not met,
// not that rows remain: with 10 rows and n = 5, two calls return true and the third returns false
// without adding any.
bool Cursor::fetch(std::int32_t n, std::vector<proto::Row>& rows) {
    if (atEnd_) return false;
    for (std::int32_t i = 0; n < 0 || i < n; ++i) {
        if (!st_->fetch()) {
            atEnd_ = true;
            return false;
        }
        rows.push_back(st_->takeRow());
    }
    return true;
}

// ---------------------------------------------------------------- provider

// Where each column of the statement goes when a delta is applied.
struct Provider::UpdateInfo {
    std::string sql; // the statement this was read from
    struct Col {
        std::string alias;  // the name the client knows
        std::string column; // the update table's column, empty when not of that table
        bool blob = false;
        bool writable = false;
        bool key = false;
        bool repeated = false; // the statement selects this column again: written once
    };
    std::vector<Col> cols;
    bool hasKey = false;
    // Returns the first column with that name, or -1. The index is also the column's position in a
    // fetched row.
    int find(std::string_view alias) const {
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (EqualsNoCase(cols[i].alias, alias)) return int(i);
        return -1;
    }
};

Provider::Provider(ProviderDef def) : def_(std::move(def)), updateTable_(def_.updateTable) {}
Provider::~Provider() = default;

void Provider::install(db::Database& db, std::string sql, bool own) {
    // Text and flag are set before the check, so after a refusal metadata() and open() refuse as
    // well instead of going back to the former statement.
    installedSql_ = std::move(sql);
    installed_ = true;
    update_.reset();
    if (!startsAsQuery(installedSql_))
        throw ProviderError(proto::kErrFailed,
                            "Sólo se admite una consulta SELECT en este proveedor");
    // With no table to write to, there is nothing to read from the statement yet, so it is not
    // prepared until it is opened.
    if (own && updateTable_.empty() && def_.updateTableChoices.empty()) return;
    auto tr = readOnlyTransaction(db);
    db::Statement st(*tr, installedSql_);
    requireSelect(st);
    // The first selected column that comes from one of the permitted tables decides. With choices
    // A and B and columns from X, B and A, the table is B. If none matches, the name stays empty
    // and applyUpdates() refuses the rows.
    if (!def_.updateTableChoices.empty()) {
        updateTable_.clear();
        for (const auto& c : st.columns())
            if (!c.relation.empty() && contains(def_.updateTableChoices, c.relation)) {
                updateTable_ = c.relation;
                break;
            }
    }
    if (!updateTable_.empty()) update_ = readUpdateInfo(*tr, st);
}

std::vector<std::string> Provider::keyFieldsOf(db::Transaction& tr) {
    // Key fields given in the definition win over the table's primary key.
    if (!def_.keyFields.empty()) return def_.keyFields;
    if (!primaryKeyRead_ && !updateTable_.empty()) {
        db::Statement st(tr, "SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS C "
                             "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                             "WHERE C.RDB$RELATION_NAME = ? AND C.RDB$CONSTRAINT_TYPE = "
                             "'PRIMARY KEY' ORDER BY S.RDB$FIELD_POSITION");
        std::string table = updateTable_;
        // Firebird stores unquoted names in upper case, and the comparison with the catalogue is
        // exact.
        for (auto& ch : table)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        st.setParam(std::size_t(0), Value(table));
        st.execute();
        while (st.fetch()) {
            std::string name = st.value(std::size_t(0)).asString();
            // Catalogue names are fixed-width and come padded with blanks, which would spoil later
            // comparisons.
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            primaryKey_.push_back(name);
        }
        primaryKeyRead_ = true;
    }
    return primaryKey_;
}

std::vector<FieldDef> Provider::fieldsOf(db::Transaction& tr, const db::Statement& st) {
    const auto keys = keyFieldsOf(tr);
    std::vector<FieldDef> fields;
    fields.reserve(st.columns().size());
    for (const auto& c : st.columns()) {
        FieldDef f;
        f.name = columnName(c);
        f.type = fieldTypeOf(c);
        f.size = f.type == FieldType::String ? c.size : 0;
        // In a join, just the columns of the update table can be required; a NOT NULL column of a
        // joined table puts no duty on the client.
        const bool ofTable = !c.name.empty() && EqualsNoCase(c.relation, updateTable_);
        f.required = ofTable && !c.nullable;
        // An expression has no column to write to.
        f.readOnly = c.name.empty() || c.relation.empty();
        // A joined table's column with the key's name is not marked as key. Without an update
        // table the name alone decides, so a read-only result still has its key.
        f.key =
            (ofTable || updateTable_.empty()) && (contains(keys, f.name) || contains(keys, c.name));
        fields.push_back(std::move(f));
    }
    return fields;
}

std::vector<FieldDef> Provider::metadata(db::Database& db) {
    if (installed_ && !startsAsQuery(installedSql_))
        throw ProviderError(proto::kErrFailed,
                            "Sólo se admite una consulta SELECT en este proveedor");
    // The statement is prepared but not executed, which is enough to know its columns.
    auto tr = readOnlyTransaction(db);
    db::Statement st(*tr, sql());
    if (installed_) requireSelect(st);
    return fieldsOf(*tr, st);
}

std::unique_ptr<Cursor> Provider::open(db::Database& db, std::shared_ptr<db::Transaction> tr,
                                       const std::vector<proto::NamedValue>& params) {
    if (installed_ && !startsAsQuery(installedSql_))
        throw ProviderError(proto::kErrFailed,
                            "Sólo se admite una consulta SELECT en este proveedor");
    std::unique_ptr<Cursor> c(new Cursor);
    // An installed statement gets a read-only transaction even when the caller passes one, so the
    // text cannot write. The price is that it does not see the caller's uncommitted changes, which
    // is why showApplied() exists.
    if (!tr || installed_) {
        tr = readOnlyTransaction(db);
        c->ownTransaction_ = true;
    }
    c->tr_ = tr;
    c->st_ = std::make_unique<db::Statement>(*tr, sql());
    if (installed_) requireSelect(*c->st_);
    c->fields_ = fieldsOf(*tr, *c->st_);
    // Parameters must be bound after preparing and before executing.
    bindParams(*c->st_, params);
    c->st_->execute();
    return c;
}

const Provider::UpdateInfo& Provider::updateInfo(db::Transaction& tr) {
    // The stored information is valid for one statement text; a different text has it read again.
    if (update_ && update_->sql == sql()) return *update_;
    // A client's text is prepared only where it was installed, never for writing.
    if (installed_)
        throw ProviderError(proto::kErrFailed, "La consulta instalada no se pudo preparar");
    db::Statement st(tr, sql());
    update_ = readUpdateInfo(tr, st);
    return *update_;
}

std::unique_ptr<Provider::UpdateInfo> Provider::readUpdateInfo(db::Transaction& tr,
                                                               const db::Statement& st) {
    // Every column gets an entry, including expressions and columns of other tables, so that
    // positions stay those of the statement. Entries not of the update table keep an empty column
    // name and are never written.
    auto info = std::make_unique<UpdateInfo>();
    info->sql = sql();
    const auto keys = keyFieldsOf(tr);
    for (const auto& c : st.columns()) {
        UpdateInfo::Col col;
        col.alias = columnName(c);
        if (!c.name.empty() && EqualsNoCase(c.relation, updateTable_)) {
            col.column = c.name;
            col.blob = c.type == db::ColumnType::Blob;
            // An empty list of permitted columns leaves the whole update table writable. Otherwise
            // a column may be listed by its own name or its alias.
            col.writable = def_.updateColumns.empty() || contains(def_.updateColumns, c.name) ||
                           contains(def_.updateColumns, col.alias);
            col.key = contains(keys, c.name) || contains(keys, col.alias);
            info->hasKey = info->hasKey || col.key;
            // For "SELECT A, A AS B" the second entry is marked repeated. Without that, an INSERT
            // or UPDATE would name column A twice, which the engine rejects.
            for (const auto& earlier : info->cols)
                col.repeated = col.repeated || EqualsNoCase(earlier.column, col.column);
        }
        info->cols.push_back(std::move(col));
    }
    return info;
}

bool Provider::tableHasColumn(db::Transaction& tr, const std::string& column) {
    // The column names are read on first use and kept, so later applies need no catalogue query.
    if (!tableColumnsRead_) {
        db::Statement st(tr, "SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE "
                             "RDB$RELATION_NAME = ?");
        st.setParam(std::size_t(0), Value(upper(def_.updateTable)));
        st.execute();
        while (st.fetch()) {
            std::string name = st.value(std::size_t(0)).asString();
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            tableColumns_.push_back(name);
        }
        tableColumnsRead_ = true;
    }
    return contains(tableColumns_, column);
}

// Checks the whole delta against the session's company before anything is written. A violation is
// thrown out of applyUpdates() and refuses all rows, instead of becoming the error of one row. It
// uses update_, so updateInfo() must have run before.
void Provider::checkScope(db::Transaction& tr, const std::vector<proto::FieldDef>& fields,
                          const DeltaRows& rows, const std::vector<int>& colOf,
                          const RowScope& scope) {
    const UpdateInfo& info = *update_;
    // Gives the table column behind a delta field. Comparing origins and not field names finds the
    // company column under an alias too. The static empty string keeps the returned reference
    // valid for fields without a column.
    auto originOf = [&](std::size_t field) -> const std::string& {
        static const std::string none;
        return colOf[field] < 0 ? none : info.cols[std::size_t(colOf[field])].column;
    };
    auto outside = [&](const Value& v) {
        if (v.isNull()) return false;
        try {
            // Compared as integers, so width does not matter. A value that does not read as an
            // integer is treated as foreign, while a null is left to the callers.
            return v.asInt() != scope.value.asInt();
        } catch (...) {
            return true;
        }
    };
    const auto keys = keyFieldsOf(tr);
    std::vector<int> keyField;
    for (const auto& k : keys) {
        // -1 marks a key column the delta does not carry. That is no error yet, as inserted rows
        // do not need it.
        int f = -1;
        for (std::size_t i = 0; i < fields.size() && f < 0; ++i)
            if (EqualsNoCase(originOf(i), k)) f = int(i);
        keyField.push_back(f);
    }
    // For two key columns this gives "SELECT C FROM T WHERE K1 = ? AND K2 = ?". Values travel as
    // parameters, never in the text.
    std::string sql = "SELECT " + scope.column + " FROM " + updateTable_;
    for (std::size_t k = 0; k < keys.size(); ++k)
        sql += (k ? " AND " : " WHERE ") + keys[k] + " = ?";
    std::unique_ptr<db::Statement> read;

    const std::string refused = "Rows of another company cannot be changed from this session";
    proto::DeltaRow buffer;
    for (std::size_t n = 0; n < rows.count; ++n) {
        // The row may be built in buffer or live elsewhere, so r must not be used after the next
        // call.
        const proto::DeltaRow& r = rows.row(n, buffer);
        // No row may name another company as its new value.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (EqualsNoCase(originOf(i), scope.column) && i < r.newValues.size() &&
                r.newValues[i] && outside(*r.newValues[i]))
                throw ProviderError(proto::kErrFailed, refused);
        // A new row has no stored counterpart to look up.
        if (r.kind == proto::UpdateKind::Insert) continue;
        // A table without a key (bills) is matched on every old value; the UPDATE or
        // DELETE itself then names the session's company, which is the check.
        if (keys.empty()) continue;
        // Prepared on first need, so a delta of inserts alone costs no query.
        if (!read) read = std::make_unique<db::Statement>(tr, sql);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int f = keyField[k];
            // Without its full key the stored row cannot be found, and so its company cannot be
            // checked; the change is refused.
            if (f < 0 || std::size_t(f) >= r.oldValues.size() || r.oldValues[f].isNull())
                throw ProviderError(proto::kErrFailed,
                                    "The change does not carry the row's key " + keys[k]);
            read->setParam(k, r.oldValues[f]);
        }
        // The stored company is what counts, not the one the client reports. A stored null is
        // refused. A missing row passes here, because the UPDATE or DELETE will then find nothing
        // and report it.
        read->execute();
        while (read->fetch())
            if (read->isNull(0) || outside(read->value(std::size_t(0))))
                throw ProviderError(proto::kErrFailed, refused);
        // The statement is executed again for the next row, which needs its cursor closed.
        read->closeCursor();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (EqualsNoCase(originOf(i), scope.column) && i < r.oldValues.size() &&
                outside(r.oldValues[i]))
                throw ProviderError(proto::kErrFailed, refused);
    }
}

namespace {

// Statements of an apply, one per text, shared by every row that needs it. They are kept
// prepared on the attachment afterwards: a save of one row per apply would otherwise prepare
// the same INSERT each time.
class StatementCache {
public:
    explicit StatementCache(db::Transaction& tr) : tr_(tr) {}
    ~StatementCache() {
        // Handing a statement back may fail, and a destructor must not throw; the statement is
        // then simply prepared again another time.
        for (auto& [sql, st] : cache_) {
            try {
                tr_.database().keepPrepared(std::move(st));
            } catch (...) {
            }
        }
    }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // The reference stays valid while other statements are added, because the map holds pointers.
    // executeOnReadRow() relies on this: it keeps one statement while it runs savepoint commands
    // through the same cache.
    db::Statement& get(const std::string& sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end())
            it = cache_.emplace(sql, tr_.database().takePrepared(tr_, sql)).first;
        return *it->second;
    }
    void run(const std::string& sql) { get(sql).execute(); }

private:
    db::Transaction& tr_;
    std::unordered_map<std::string, std::unique_ptr<db::Statement>> cache_;
};

// Undoing needs an explicit rollback(). Leaving the scope just releases the savepoint and keeps
// what was done since it was set.
struct Savepoint {
    StatementCache& cache;
    bool open = true;
    explicit Savepoint(StatementCache& c) : cache(c) { cache.run("SAVEPOINT VALMO_APPLY"); }
    void rollback() {
        // Rolling back to a savepoint undoes the work but leaves the savepoint in place, so it is
        // released afterwards.
        cache.run("ROLLBACK TO SAVEPOINT VALMO_APPLY");
        release();
    }
    void release() {
        if (!open) return;
        // Cleared before the command runs, so a release that fails is not tried again by the
        // destructor.
        open = false;
        cache.run("RELEASE SAVEPOINT VALMO_APPLY ONLY");
    }
    ~Savepoint() {
        try {
            release();
        } catch (...) {
        }
    }
};

// An UPDATE or DELETE of the row as it was read. None found: someone changed or deleted it
// since it was read. On a table without a key the old values may match several rows: that
// is refused and undone (the statement runs inside a savepoint of its own), as it would
// change rows the client never meant.
void executeOnReadRow(StatementCache& cache, const std::string& sql, const std::vector<Value>& args,
                      bool sinClave, const std::function<bool()>& ausenteEsHecho = {}) {
    db::Statement& st = cache.get(sql);
    for (std::size_t k = 0; k < args.size(); ++k)
        st.setParam(k, args[k]);
    if (sinClave) cache.run("SAVEPOINT VALMO_FILA");
    try {
        st.execute();
    } catch (...) {
        // The error is passed on to become that row's error, but the inner savepoint must go first
        // or it would stay open for the following rows.
        if (sinClave) {
            cache.run("ROLLBACK TO SAVEPOINT VALMO_FILA");
            cache.run("RELEASE SAVEPOINT VALMO_FILA ONLY");
        }
        throw;
    }
    // With three equal rows n is 3: a table without a key has the change undone by its savepoint,
    // and the error names the 3 rows. With n = 1 the savepoint is released and the change stays.
    const std::int64_t n = st.affectedRows();
    if (sinClave) {
        if (n > 1) cache.run("ROLLBACK TO SAVEPOINT VALMO_FILA");
        cache.run("RELEASE SAVEPOINT VALMO_FILA ONLY");
    }
    if (n > 1)
        throw ProviderError(proto::kErrFailed, "El cambio afectaría a " + std::to_string(n) +
                                                   " registros iguales; no se ha aplicado");
    // The callback lets a caller accept a missing row as already dealt with. Without one, finding
    // no row is reported as a changed record.
    if (n == 0 && !(ausenteEsHecho && ausenteEsHecho()))
        throw ProviderError(proto::kRecordChangedCode, proto::kRecordChangedMessage);
}

} // namespace

namespace {
int fieldIndexOf(const std::vector<proto::FieldDef>& fields, std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (EqualsNoCase(fields[i].name, name)) return int(i);
    return -1;
}
} // namespace

// Tells whether a detail row is missing because its parent was deleted, for instance by a cascade
// earlier in the same transaction. It answers false when no parent is defined or the row does not
// carry the full parent key, so the missing row is then still reported.
bool Provider::parentGone(db::Transaction& tr, const std::vector<proto::FieldDef>& fields,
                          const proto::DeltaRow& r) {
    if (def_.parentTable.empty() || def_.parentKey.empty()) return false;
    std::string sql = "SELECT 1 FROM " + def_.parentTable;
    std::vector<Value> args;
    for (const auto& k : def_.parentKey) {
        const int i = fieldIndexOf(fields, k);
        if (i < 0 || std::size_t(i) >= r.oldValues.size() || r.oldValues[std::size_t(i)].isNull())
            return false;
        sql += args.empty() ? " WHERE " : " AND ";
        // The key column has the same name in the parent table and among the delta's fields.
        sql += k + " = ?";
        args.push_back(r.oldValues[std::size_t(i)]);
    }
    return db::queryRow(tr, sql, args).empty();
}

// Keeps a provider limited to rows with certain values from touching others. With TYPE fixed at 1,
// a modify whose old TYPE is 1 passes if TYPE is unchanged and fails if the new one is 2. An
// insert without TYPE fails, as does a delta that lacks the field.
void Provider::checkFixedValues(const std::vector<proto::FieldDef>& fields,
                                const proto::DeltaRow& r) const {
    for (const auto& [column, value] : def_.fixedValues) {
        const int i = fieldIndexOf(fields, column);
        bool ok = i >= 0;
        if (ok && r.kind != proto::UpdateKind::Insert)
            ok = std::size_t(i) < r.oldValues.size() && r.oldValues[std::size_t(i)] == value;
        if (ok && r.kind != proto::UpdateKind::Delete && std::size_t(i) < r.newValues.size() &&
            r.newValues[std::size_t(i)])
            ok = *r.newValues[std::size_t(i)] == value;
        else if (ok && r.kind == proto::UpdateKind::Insert)
            ok = false; // an inserted row must say it
        if (!ok)
            throw ProviderError(proto::kErrFailed, "Este proveedor sólo admite registros con " +
                                                       column + " = " + value.asString());
    }
}

proto::ApplyUpdatesReply Provider::applyUpdates(db::Transaction& tr, const proto::Delta& delta,
                                                std::int32_t maxErrors, const RowScope* scope) {
    // The rows are handed out by reference from the delta, so the buffer stays unused and nothing
    // is copied.
    DeltaRows rows{
        delta.rows.size(),
        [&](std::size_t i, proto::DeltaRow&) -> const proto::DeltaRow& { return delta.rows[i]; }};
    return applyUpdates(tr, delta.fields, rows, maxErrors, scope);
}

// Applies the rows in order. Problems with the delta as a whole, such as an unknown field or a row
// of another company, are thrown before any change. A failure in one row goes into the reply and
// the next row is still tried, until the errors exceed maxErrors.
proto::ApplyUpdatesReply Provider::applyUpdates(db::Transaction& tr,
                                                const std::vector<proto::FieldDef>& fields,
                                                const DeltaRows& rows, std::int32_t maxErrors,
                                                const RowScope* scope) {
    proto::ApplyUpdatesReply reply;
    if (rows.count == 0) return reply;

    // Each delta field's place among the statement's columns, or -1.
    const UpdateInfo* info = updateTable_.empty() ? nullptr : &updateInfo(tr);
    std::vector<int> colOf(fields.size(), -1);
    if (info) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Two fields of one name would give one column two values, and the checks and the
            // writing could each pick a different one.
            for (std::size_t j = 0; j < i; ++j)
                if (EqualsNoCase(fields[i].name, fields[j].name))
                    throw ProviderError(proto::kErrFailed,
                                        "The change names the field " + fields[i].name + " twice");
            colOf[i] = info->find(fields[i].name);
            // An unknown name is an error, so a client's change is never dropped silently.
            if (colOf[i] < 0)
                throw ProviderError(proto::kErrFailed,
                                    "The change names a field the provider does not have: " +
                                        fields[i].name);
        }
    }
    // The scope binds only tables that have its column.
    if (scope && (!info || !tableHasColumn(tr, scope->column))) scope = nullptr;
    if (scope) checkScope(tr, fields, rows, colOf, *scope);
    // Null means that the field has no column in the update table, as with an expression or a
    // joined column. The code that builds statements skips those.
    auto col = [&](std::size_t field) -> const UpdateInfo::Col* {
        const int c = colOf[field];
        return c < 0 || info->cols[std::size_t(c)].column.empty() ? nullptr
                                                                  : &info->cols[std::size_t(c)];
    };
    const UpdateMode mode =
        info && info->hasKey ? def_.updateMode : UpdateMode::WhereAll; // no key: check everything

    // The cache is declared before the savepoint so that it is destroyed after it: the savepoint's
    // destructor still runs its release through the cache.
    StatementCache cache(tr);
    Savepoint savepoint(cache);
    std::string sql;
    std::vector<Value> args;

    // Rows applied through an installed statement, to be shown in its next read here.
    std::vector<Applied> applied;
    std::vector<int> keyField;
    if (installed_ && info) {
        const std::int64_t tx = transactionId(tr);
        // Rows remembered from an earlier transaction are dropped. If it was committed, a normal
        // read shows them; if it was rolled back, they do not exist.
        if (tx != appliedTx_) applied_.clear();
        appliedTx_ = tx;
        for (const auto& k : keyFieldsOf(tr)) {
            int f = -1;
            for (std::size_t i = 0; i < fields.size() && f < 0; ++i)
                if (col(i) && EqualsNoCase(col(i)->column, k)) f = int(i);
            keyField.push_back(f);
        }
        // If one key column is missing from the delta, nothing is remembered, because
        // showApplied() could not find the rows again.
        if (std::find(keyField.begin(), keyField.end(), -1) != keyField.end()) keyField.clear();
    }
    // Notes the key under which the row can now be found: the new value where one was sent,
    // otherwise the old one. For an insert, the value returned by the engine wins, so a key of 41
    // given by a trigger is noted even if the client sent none.
    auto remember = [&](const proto::DeltaRow& r) {
        if (keyField.empty()) return;
        Applied a{r.kind, {}};
        for (int f : keyField) {
            Value v = r.kind == proto::UpdateKind::Insert ? Value() : r.oldValues[std::size_t(f)];
            if (r.kind != proto::UpdateKind::Delete && r.newValues[std::size_t(f)])
                v = *r.newValues[std::size_t(f)];
            // The last refreshed entry may belong to an earlier row, hence the comparison of row
            // ids.
            if (r.kind == proto::UpdateKind::Insert && !reply.refreshed.empty() &&
                reply.refreshed.back().rowId == r.rowId)
                for (const auto& nv : reply.refreshed.back().values)
                    if (EqualsNoCase(nv.name, fields[std::size_t(f)].name)) v = nv.value;
            a.key.push_back(std::move(v));
        }
        applied.push_back(std::move(a));
    };

    // WHERE clause over the original values; NULL compares with IS NULL.
    auto appendWhere = [&](const proto::DeltaRow& r) {
        bool first = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto* c = col(i);
            // Blob columns are left out of the comparison, so a blob changed by someone else is
            // not noticed.
            if (!c || c->blob) continue;
            bool use = false;
            switch (mode) {
            case UpdateMode::WhereAll:
                use = true;
                break;
            case UpdateMode::WhereKeyOnly:
                use = c->key;
                break;
            case UpdateMode::WhereChanged:
                // With key ID = 7 and PRICE changed from 10 to 12, the text is "WHERE ID = ? AND
                // PRICE = ?" with 7 and 10. If someone else changed the price meanwhile, no row
                // matches and the conflict shows.
                use = c->key || (i < r.newValues.size() && r.newValues[i].has_value());
                break;
            }
            if (!use) continue;
            sql += first ? " WHERE " : " AND ";
            first = false;
            sql += c->column;
            // In SQL "= NULL" is never true, so a row with a null would never be found.
            if (r.oldValues[i].isNull()) {
                sql += " IS NULL";
            } else {
                sql += " = ?";
                args.push_back(r.oldValues[i]);
            }
        }
        // Without a condition the statement would reach every row of the table.
        if (first)
            throw ProviderError(proto::kErrFailed, "No hay columnas para localizar el registro");
        // Even if the row moved to another company after checkScope(), the statement itself cannot
        // touch it. The check above ensures that a WHERE is already there to extend.
        if (scope) {
            sql += " AND " + scope->column + " = ?";
            args.push_back(scope->value);
        }
    };

    proto::DeltaRow buffer;
    for (std::size_t n = 0; n < rows.count; ++n) {
        const proto::DeltaRow& r = rows.row(n, buffer);
        args.clear();
        // Emptied for every row, so an error raised before a statement is built reports the table
        // name and not the previous row's text.
        sql.clear();
        try {
            // Thrown inside the loop, so a provider without an update table answers with an error
            // for each row tried.
            if (!info) throw ProviderError(proto::kErrFailed, "Updates not allowed");
            const bool needOld = r.kind != proto::UpdateKind::Insert;
            const bool needNew = r.kind != proto::UpdateKind::Delete;
            // From here on the values are indexed by field number without further size checks,
            // which depend on this one. Inserts need no old values and deletes no new ones.
            if ((needOld && r.oldValues.size() != fields.size()) ||
                (needNew && r.newValues.size() != fields.size()))
                throw ProviderError(proto::kErrProtocol, "Fila del delta incompleta");
            checkFixedValues(fields, r);

            switch (r.kind) {
            case proto::UpdateKind::Insert: {
                std::vector<std::size_t> returned;
                if (def_.updateOnly) throw ProviderError(proto::kErrFailed, "Inserts not allowed");
                sql = "INSERT INTO " + updateTable_ + " (";
                std::string values;
                bool scoped = false;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const auto* c = col(i);
                    if (!c) continue;
                    // Every column of the table except blobs is read back, including those not
                    // sent, so the client learns what defaults and triggers put there.
                    if (!c->blob) returned.push_back(i);
                    const bool ofScope = scope && EqualsNoCase(c->column, scope->column);
                    const auto& v = r.newValues[i];
                    // This branch takes the company column even if it is not writable or the
                    // client left it empty, so its value must not come from v, which may hold
                    // nothing.
                    if (ofScope && !c->repeated && !scoped) {
                        // The session's own company, whatever the row said.
                        scoped = true;
                    } else if (!c->writable || !v || v->isNull() || c->repeated) {
                        continue; // defaults and triggers fill these
                    }
                    if (!args.empty()) {
                        sql += ", ";
                        values += ", ";
                    }
                    sql += c->column;
                    values += "?";
                    args.push_back(ofScope ? scope->value : *v);
                }
                // The statement may not select the company column at all; it is then added at the
                // end, so the new row still belongs to the session's company.
                if (scope && !scoped) {
                    if (!args.empty()) {
                        sql += ", ";
                        values += ", ";
                    }
                    sql += scope->column;
                    values += "?";
                    args.push_back(scope->value);
                }
                if (args.empty())
                    throw ProviderError(proto::kErrFailed, "No hay valores que insertar");
                sql += ") VALUES (" + values + ")";
                // With A and B filled and ID set by a trigger, the text is "INSERT INTO T (A, B)
                // VALUES (?, ?) RETURNING ID, A, B", in the order of the delta's fields. Rows
                // filling the same columns give the same text and share one prepared statement.
                if (!returned.empty()) {
                    sql += " RETURNING ";
                    for (std::size_t k = 0; k < returned.size(); ++k)
                        sql += (k ? ", " : "") + col(returned[k])->column;
                }
                auto& st = cache.get(sql);
                for (std::size_t k = 0; k < args.size(); ++k)
                    st.setParam(k, args[k]);
                st.execute();
                if (!returned.empty() && st.fetch()) {
                    proto::RefreshedRow rr;
                    rr.rowId = r.rowId;
                    rr.values.reserve(returned.size());
                    // returned gives back the delta field of each result column, so values go out
                    // under the client's names.
                    for (std::size_t k = 0; k < returned.size(); ++k)
                        rr.values.push_back({fields[returned[k]].name, st.value(k)});
                    reply.refreshed.push_back(std::move(rr));
                }
                break;
            }
            case proto::UpdateKind::Modify: {
                if (def_.insertOnly)
                    throw ProviderError(proto::kErrFailed, "Modifications not allowed");
                sql = "UPDATE " + updateTable_ + " SET ";
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const auto* c = col(i);
                    const auto& v = r.newValues[i];
                    // An absent value means unchanged. A null is written, unlike in an insert,
                    // because the client cleared the field.
                    if (!c || !c->writable || !v || c->repeated) continue;
                    if (!args.empty()) sql += ", ";
                    sql += c->column;
                    sql += " = ?";
                    args.push_back(*v);
                }
                // The row is then not looked up either, so a change made by someone else goes
                // unreported.
                if (args.empty()) break; // nothing this provider writes was changed
                appendWhere(r);
                executeOnReadRow(cache, sql, args, !info->hasKey);
                break;
            }
            case proto::UpdateKind::Delete: {
                if (def_.insertOnly || def_.updateOnly)
                    throw ProviderError(proto::kErrFailed, "Deletes not allowed");
                sql = "DELETE FROM " + updateTable_;
                appendWhere(r);
                // When a parent and its detail rows are deleted together, the engine may already
                // have removed the details. Such a delete counts as done if the parent is gone.
                executeOnReadRow(cache, sql, args, !info->hasKey,
                                 [&] { return parentGone(tr, fields, r); });
                break;
            }
            }
            // Reached just by rows that were applied without error.
            remember(r);
        } catch (const std::exception& e) {
            // The statement text holds no values, only "?" in their place.
            reply.errors.push_back(rowError(r.rowId, e, sql.empty() ? updateTable_ : sql));
            ++reply.errorCount;
            // With maxErrors 0 the first error undoes everything, with 2 the third does, and a
            // negative value sets no limit.
            if (maxErrors >= 0 && reply.errorCount > maxErrors) {
                // Over the limit: none of this delta stays, as the client keeps every change.
                savepoint.rollback();
                reply.rolledBack = true;
                // The values read back belong to rows that no longer exist after the rollback. The
                // errors are kept for the client.
                reply.refreshed.clear();
                return reply;
            }
        }
    }
    // Errors within the limit do not undo the good rows: those stay in the transaction, which the
    // caller still has to commit.
    savepoint.release();
    // Handed over at the very end, so an apply that was rolled back leaves nothing for
    // showApplied().
    for (auto& a : applied)
        applied_.push_back(std::move(a));
    return reply;
}

// Brings rows read in a separate transaction up to date with what tr has written but not
// committed. Nothing is done unless the column information belongs to the statement now in force.
void Provider::showApplied(db::Transaction& tr, std::vector<proto::Row>& rows) {
    if (applied_.empty() || !update_ || update_->sql != sql()) return;
    if (transactionId(tr) != appliedTx_) {
        applied_.clear();
        return;
    }
    const UpdateInfo& info = *update_;
    const auto keys = keyFieldsOf(tr);
    std::vector<std::size_t> keyCol;
    for (const auto& k : keys)
        for (std::size_t i = 0; i < info.cols.size(); ++i)
            if (EqualsNoCase(info.cols[i].column, k)) {
                keyCol.push_back(i);
                break;
            }
    // Every key column must be among the selected ones, or rows could not be told apart.
    if (keyCol.size() != keys.size() || keys.empty()) return;
    std::string list;
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < info.cols.size(); ++i)
        if (!info.cols[i].column.empty()) {
            list += (list.empty() ? "" : ", ") + info.cols[i].column;
            // Links the n-th column of the query below to its position in a client row. If columns
            // 0 and 2 are of the table, its second value goes to position 2.
            listed.push_back(i);
        }
    std::string text = "SELECT " + list + " FROM " + def_.updateTable;
    for (std::size_t k = 0; k < keys.size(); ++k)
        text += (k ? " AND " : " WHERE ") + keys[k] + " = ?";
    db::Statement st(tr, text);

    for (const Applied& a : applied_) {
        // Searched afresh for each change, since erasing or adding a row makes earlier iterators
        // invalid.
        auto found = std::find_if(rows.begin(), rows.end(), [&](const proto::Row& row) {
            for (std::size_t k = 0; k < keyCol.size(); ++k)
                if (keyCol[k] >= row.size() || !sameKey(row[keyCol[k]], a.key[k])) return false;
            return true;
        });
        std::optional<proto::Row> now;
        if (a.kind != proto::UpdateKind::Delete) {
            for (std::size_t k = 0; k < a.key.size(); ++k)
                st.setParam(k, a.key[k]);
            st.execute();
            if (st.fetch()) {
                // Starting from the row already read keeps its joined and computed columns, which
                // the query on the table cannot supply. In a row that was not there before, those
                // columns stay null.
                proto::Row row = found != rows.end() ? *found : proto::Row(info.cols.size());
                row.resize(info.cols.size());
                for (std::size_t j = 0; j < listed.size(); ++j)
                    row[listed[j]] = st.value(j);
                now = std::move(row);
            }
            st.closeCursor();
        }
        // A row found in both places is replaced; one that was deleted or can no longer be read is
        // removed; one missing from the list is added at its end. A deleted row that was not
        // listed needs nothing.
        if (found != rows.end() && now)
            *found = std::move(*now);
        else if (found != rows.end())
            rows.erase(found);
        else if (now)
            rows.push_back(std::move(*now));
    }
}

// ---------------------------------------------------------------- provider set

Provider& ProviderSet::add(ProviderDef def) {
    // Held by pointer, so the reference returned stays valid when more providers are added.
    providers_.push_back(std::make_unique<Provider>(std::move(def)));
    return *providers_.back();
}

// The first match wins if a name was added twice. Use get() where an unknown name should be an
// error.
Provider* ProviderSet::find(std::string_view name) {
    for (auto& p : providers_)
        if (EqualsNoCase(p->name(), name)) return p.get();
    return nullptr;
}

Provider& ProviderSet::get(std::string_view name) {
    if (auto* p = find(name)) return *p;
    throw ProviderError(proto::kErrUnknownProvider, "Proveedor desconocido: " + std::string(name));
}

// ---------------------------------------------------------------- cursor table

proto::GetRecordsReply CursorTable::open(Provider& p, db::Database& db,
                                         std::shared_ptr<db::Transaction> tr,
                                         const std::vector<proto::NamedValue>& params,
                                         std::int32_t packetSize) {
    proto::GetRecordsReply reply;
    // The client wants just the columns, so no query is run and no cursor is kept.
    if (packetSize == proto::kMetadataOnly) {
        reply.packet.fields = p.metadata(db);
        return reply;
    }
    auto cursor = p.open(db, std::move(tr), params);
    reply.packet.fields = cursor->fields();
    // Reading is done without the lock, so a slow query does not hold up other cursors. If the
    // rows end within this packet, the cursor is closed on return and no number is given out.
    if (cursor->fetch(packetSize < 0 ? -1 : packetSize, reply.packet.rows)) {
        std::lock_guard lock(mutex_);
        const std::uint32_t id = nextId_++;
        // After the highest 32-bit number, counting continues at 1, so 0 is not given to a cursor.
        if (nextId_ == 0) nextId_ = 1;
        cursors_[id] = std::move(cursor);
        reply.cursor = id;
    }
    return reply;
}

proto::GetRecordsReply CursorTable::next(std::uint32_t id, std::int32_t packetSize) {
    std::unique_lock lock(mutex_);
    auto it = cursors_.find(id);
    if (it == cursors_.end())
        throw ProviderError(proto::kErrUnknownCursor, "Cursor desconocido o ya cerrado");
    // The cursor is taken out of the table while it is read, so two threads cannot fetch from it
    // at once: a second request meanwhile is told that it is unknown. If fetching throws, the
    // cursor is destroyed and its number is not valid again.
    std::unique_ptr<Cursor> cursor = std::move(it->second);
    cursors_.erase(it);
    lock.unlock();

    proto::GetRecordsReply reply;
    reply.packet.fields = cursor->fields();
    // The columns were asked for at open(), so this special size is read here as a packet of one
    // row.
    if (packetSize == proto::kMetadataOnly) packetSize = 1;
    if (cursor->fetch(packetSize < 0 ? -1 : packetSize, reply.packet.rows)) {
        lock.lock();
        // Put back under its old number, which the client goes on using. At the end of the rows it
        // is not put back, which closes it.
        cursors_[id] = std::move(cursor);
        reply.cursor = id;
    }
    return reply;
}

void CursorTable::close(std::uint32_t id) {
    // Declared before the lock, so it is destroyed after the lock is released: closing a cursor
    // may commit its transaction, and others need not wait for that. An unknown number is ignored,
    // as the cursor may have ended by itself.
    std::unique_ptr<Cursor> c;
    std::lock_guard lock(mutex_);
    auto it = cursors_.find(id);
    if (it == cursors_.end()) return;
    c = std::move(it->second);
    cursors_.erase(it);
}

void CursorTable::closeAll() {
    std::map<std::uint32_t, std::unique_ptr<Cursor>> all;
    {
        std::lock_guard lock(mutex_);
        // The table is emptied under the lock, and the cursors are destroyed after it is released.
        all.swap(cursors_);
    }
}

std::size_t CursorTable::openCount() const {
    // A cursor being read by next() is out of the table at that moment and is not counted.
    std::lock_guard lock(mutex_);
    return cursors_.size();
}

} // namespace valmo::provider
