#pragma once
// A provider publishes one statement of a server module by name: it serves the
// statement's rows in packets and turns a client dataset's delta into INSERT, UPDATE
// and DELETE statements on its update table.

#include "server/fb/Database.h"
#include "shared/DataPacket.h"
#include "shared/Protocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace valmo::provider {

// Which original values an UPDATE or DELETE checks, so that a row changed since it
// was read is refused.
enum class UpdateMode {
    WhereAll,     // every non-blob column of the update table
    WhereChanged, // the key fields and the changed columns
    WhereKeyOnly  // the key fields alone
};

struct ProviderDef {
    ProviderDef() = default;
    ProviderDef(std::string name, std::string sql, std::string updateTable = {},
                std::vector<std::string> keyFields = {})
        : name(std::move(name)), sql(std::move(sql)), updateTable(std::move(updateTable)),
          keyFields(std::move(keyFields)) {}

    std::string name;
    std::string sql;         // the statement; ":NAME" parameters are filled by name
    std::string updateTable; // empty: the provider refuses every change
    // Key fields of the update table; empty: its primary key.
    std::vector<std::string> keyFields;
    UpdateMode updateMode = UpdateMode::WhereAll;
    bool insertOnly = false;
    bool updateOnly = false; // rows are changed, never inserted or deleted
    // When not empty, only these columns are written; changes to others are ignored.
    std::vector<std::string> updateColumns;
    // When not empty, the update table is the one of these that an installed statement's
    // columns come from (none of them: changes are refused).
    std::vector<std::string> updateTableChoices;
    // A row deleted with its parent (a line whose header a trigger deleted first) is gone
    // already: a DELETE that finds nothing counts as done when the parent row, found by
    // these fields of the deleted row, no longer exists.
    std::string parentTable;
    std::vector<std::string> parentKey;
    // Columns every applied row must hold, before and after the change; rows without them
    // are refused.
    std::vector<std::pair<std::string, Value>> fixedValues;
};

// An error of a request as a whole, with the protocol's code for the reply.
class ProviderError : public std::runtime_error {
public:
    ProviderError(std::int32_t code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    std::int32_t code() const { return code_; }

private:
    std::int32_t code_;
};

// Rows a session may change: those whose `column` holds `value`. The stored row's
// value is read by the key before a change or deletion, and an insert gets it.
struct RowScope {
    std::string column;
    Value value;
};

// The rows of a delta, read one at a time: a large delta is never held decoded
// whole. `row(i, buffer)` returns row i, decoded into buffer or held elsewhere.
struct DeltaRows {
    std::size_t count = 0;
    std::function<const proto::DeltaRow&(std::size_t, proto::DeltaRow&)> row;
};

// True when `sql`, once comments and blanks are skipped, starts with SELECT or WITH.
bool startsAsQuery(std::string_view sql);

// An open statement whose rows are handed out in packets.
class Cursor {
public:
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const std::vector<proto::FieldDef>& fields() const { return fields_; }
    // Appends up to n rows (n < 0: all that remain) to rows. Returns true while more
    // rows remain.
    bool fetch(std::int32_t n, std::vector<proto::Row>& rows);
    bool atEnd() const { return atEnd_; }

private:
    friend class Provider;
    Cursor() = default;
    std::shared_ptr<db::Transaction> tr_; // kept alive as long as the statement
    std::unique_ptr<db::Statement> st_;
    std::vector<proto::FieldDef> fields_;
    bool atEnd_ = false;
    bool ownTransaction_ = false;
};

class Provider {
public:
    explicit Provider(ProviderDef def);
    ~Provider();

    const std::string& name() const { return def_.name; }
    const ProviderDef& definition() const { return def_; }
    // The statement in use: the one installed at run time, else the definition's.
    const std::string& sql() const { return installed_ ? installedSql_ : def_.sql; }
    // The table changes go to (see ProviderDef::updateTableChoices); empty: none.
    const std::string& updateTable() const { return updateTable_; }
    bool hasInstalledStatement() const { return installed_; }

    // Installs a statement in place of this provider's for as long as the provider
    // lives (one module instance). Its text must start with SELECT or WITH (checked
    // before the engine sees it); it is prepared at once in a read-only transaction on
    // `db` and must be one SELECT (or a SELECT from a selectable procedure); otherwise
    // the call fails. A statement that fails stays installed and fails again on open.
    // Where its columns come from (for applying deltas) is read from that preparation:
    // the text is never prepared anywhere else for writing.
    // `own`: the server's own text (a named statement), not a client's. A provider that
    // applies nothing then leaves its preparation to the open, where the same checks run.
    void install(db::Database& db, std::string sql, bool own = false);

    // Opens the statement with the parameters (by name, any letter case; parameters
    // not given are NULL, names the statement lacks are ignored). It runs in tr when
    // given, except an installed statement, which always runs in a read-only
    // transaction of its own; without tr the cursor makes its own read-only
    // read-committed transaction.
    std::unique_ptr<Cursor> open(db::Database& db, std::shared_ptr<db::Transaction> tr,
                                 const std::vector<proto::NamedValue>& params);
    // An installed statement never runs in a write transaction, so it cannot see what
    // a save applied through it. This shows it there: in `rows` (all the rows the
    // statement read, with its fields), the rows this provider applied in `tr` are put
    // as `tr` holds them now, read by their key with the provider's own text (deleted
    // rows removed, inserted ones appended). Nothing when `tr` is not the transaction
    // they were applied in.
    void showApplied(db::Transaction& tr, std::vector<proto::Row>& rows);
    // The field metadata alone: prepares the statement without running it.
    std::vector<proto::FieldDef> metadata(db::Database& db);

    // Applies the delta in tr, row by row in order. maxErrors 0 stops at the first
    // error, -1 tries every row, N stops when more than N rows failed. When the
    // errors pass maxErrors nothing of this delta stays applied and the reply says so
    // (rolledBack); otherwise the rows that failed are left out and the others stay.
    // Inserted rows come back with the values the database gave them.
    //
    // A delta that names a field twice, or a field the statement does not have, is
    // refused whole (ProviderError). With a scope, every row changed or deleted must
    // be, as stored, of the scope (read by the provider's key, which the delta must
    // carry), may not be moved out of it, and inserts get the scope's value: a delta
    // that breaks this is refused whole.
    proto::ApplyUpdatesReply applyUpdates(db::Transaction& tr, const proto::Delta& delta,
                                          std::int32_t maxErrors, const RowScope* scope = nullptr);
    // The same over rows read one at a time: the fields are checked before any row is.
    proto::ApplyUpdatesReply applyUpdates(db::Transaction& tr,
                                          const std::vector<proto::FieldDef>& fields,
                                          const DeltaRows& rows, std::int32_t maxErrors,
                                          const RowScope* scope = nullptr);

private:
    struct UpdateInfo;
    const UpdateInfo& updateInfo(db::Transaction& tr);
    std::unique_ptr<UpdateInfo> readUpdateInfo(db::Transaction& tr, const db::Statement& st);
    bool tableHasColumn(db::Transaction& tr, const std::string& column);
    void checkScope(db::Transaction& tr, const std::vector<proto::FieldDef>& fields,
                    const DeltaRows& rows, const std::vector<int>& colOf, const RowScope& scope);
    std::vector<proto::FieldDef> fieldsOf(db::Transaction& tr, const db::Statement& st);
    std::vector<std::string> keyFieldsOf(db::Transaction& tr);
    bool parentGone(db::Transaction& tr, const std::vector<proto::FieldDef>& fields,
                    const proto::DeltaRow& r);
    void checkFixedValues(const std::vector<proto::FieldDef>& fields,
                          const proto::DeltaRow& r) const;

    ProviderDef def_;
    std::string installedSql_;
    bool installed_ = false;
    std::string updateTable_;
    std::unique_ptr<UpdateInfo> update_; // what the update table's columns are, per statement
    std::vector<std::string> primaryKey_;
    std::vector<std::string> tableColumns_;
    // Rows applied through an installed statement, by key, in the transaction appliedTx_.
    struct Applied {
        proto::UpdateKind kind;
        std::vector<Value> key; // in the order of keyFieldsOf
    };
    std::vector<Applied> applied_;
    std::int64_t appliedTx_ = 0;
    bool tableColumnsRead_ = false;
    bool primaryKeyRead_ = false;
};

// The providers of one module instance, found by name without regard to case.
class ProviderSet {
public:
    Provider& add(ProviderDef def);
    Provider* find(std::string_view name);
    // Like find, but an unknown name is a ProviderError (kErrUnknownProvider).
    Provider& get(std::string_view name);

private:
    std::vector<std::unique_ptr<Provider>> providers_;
};

// The open cursors of one connection, by the handle the client continues them with.
class CursorTable {
public:
    // Serves a GetRecords request on a provider: metadata only, all rows, or the first
    // packet of a new cursor (kept here while rows remain).
    proto::GetRecordsReply open(Provider& p, db::Database& db, std::shared_ptr<db::Transaction> tr,
                                const std::vector<proto::NamedValue>& params,
                                std::int32_t packetSize);
    // The next packet of an open cursor; the cursor closes when it reaches the end.
    proto::GetRecordsReply next(std::uint32_t cursor, std::int32_t packetSize);
    void close(std::uint32_t cursor);
    void closeAll();
    std::size_t openCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::unique_ptr<Cursor>> cursors_;
    std::uint32_t nextId_ = 1;
};

} // namespace valmo::provider
