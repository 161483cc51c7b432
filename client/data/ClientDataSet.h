#pragma once
// An in-memory dataset holding the rows of one provider: typed fields, a cursor with
// the browse/edit/insert states, index order, filters, master-detail links and the
// change log sent back to the provider.

#include "client/data/Field.h"
#include "shared/DataPacket.h"
#include "shared/Protocol.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace valmo::data {

class FilterExpr;
class Column;
class ClientDataSet;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields, Filter };
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };
enum class ReconcileAction { Skip, Abort, Merge, Correct, Cancel, Refresh };

// What a dataset needs of the server: rows of a provider and the application of a
// delta. The client connection implements it; tests may use an in-process one.
class ApplyJournal;

class IAppServer {
public:
    virtual ~IAppServer() = default;
    // The journal of the server's current transaction, when the connection keeps one.
    virtual ApplyJournal* Journal() { return nullptr; }
    virtual proto::DataPacket GetRecords(const std::string& provider,
                                         const std::vector<proto::NamedValue>& params,
                                         int packetSize) = 0;
    // Rows in packets over a server cursor. With cursor 0 opens the provider's statement
    // and returns its first packetSize rows; with the cursor a previous call left, the
    // next packetSize rows (kAllRows: all that remain; provider and params are then
    // ignored). cursor is left nonzero while rows remain: the caller continues it or
    // closes it. When a call fails and the cursor cannot be continued any more (the
    // connection was lost), cursor is left 0. A connection without cursors returns every
    // row at once.
    virtual proto::DataPacket FetchRecords(const std::string& provider,
                                           const std::vector<proto::NamedValue>& params,
                                           int /*packetSize*/, std::uint64_t& cursor) {
        const bool opening = cursor == 0;
        cursor = 0;
        return opening ? GetRecords(provider, params, proto::kAllRows) : proto::DataPacket{};
    }
    // Ends a cursor whose remaining rows are not wanted.
    virtual void CloseCursor(std::uint64_t /*cursor*/) {}
    virtual proto::ApplyUpdatesReply ApplyUpdates(const std::string& provider,
                                                  const proto::Delta& delta, int maxErrors) = 0;
};

// The datasets applied inside the server's current transaction, each kept as it was
// before its first apply, so that when the transaction is rolled back every change of
// the save is pending again (none counts as saved). The connection begins it when the
// transaction starts and commits or rolls it back with the transaction.
class ApplyJournal {
public:
    ~ApplyJournal();
    bool Active() const { return active_; }
    void Begin();
    void Commit();
    void Rollback();
    // Keeps the dataset's state, once per transaction (no-op when not active).
    void Enlist(ClientDataSet& ds);
    void Forget(ClientDataSet& ds);

private:
    bool active_ = false;
    std::vector<ClientDataSet*> enlisted_;
};

// A row the provider refused.
class EReconcileError : public EDatabaseError {
public:
    EReconcileError(int code, const std::string& message, std::string context)
        : EDatabaseError(message), code_(code), context_(std::move(context)) {}
    int ErrorCode() const { return code_; }
    const std::string& Context() const { return context_; }

private:
    int code_;
    std::string context_;
};

// Rows with pending changes in the order of their first change, each once. Whether a row
// is in it is kept apart, so that logging a change does not search the list.
class ChangeOrder {
public:
    std::vector<std::uint32_t>::const_iterator begin() const { return rows_.begin(); }
    std::vector<std::uint32_t>::const_iterator end() const { return rows_.end(); }
    bool empty() const { return rows_.empty(); }
    std::uint32_t back() const { return rows_.back(); }
    void add(std::uint32_t r) {
        if (r < in_.size() && in_[r]) return;
        if (r >= in_.size()) in_.resize(r + 1, false);
        in_[r] = true;
        rows_.push_back(r);
    }
    // Searched from the end: the row dropped is most often the newest.
    void erase(std::uint32_t r) {
        if (r >= in_.size() || !in_[r]) return;
        in_[r] = false;
        rows_.erase(std::prev(std::find(rows_.rbegin(), rows_.rend(), r).base()));
    }
    template <class Pred> void eraseIf(Pred drop) {
        std::erase_if(rows_, [&](std::uint32_t r) {
            if (!drop(r)) return false;
            in_[r] = false;
            return true;
        });
    }
    void clear() {
        rows_.clear();
        in_.clear();
    }

private:
    std::vector<std::uint32_t> rows_;
    std::vector<bool> in_;
};

// Options of Locate.
struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

// A remembered row; stays valid while the row exists.
struct Bookmark {
    std::int64_t row = -1;
    bool valid() const { return row >= 0; }
    bool operator==(const Bookmark&) const = default;
};

// What controls bound to a dataset hear.
enum class DataEvent {
    Active,        // opened or closed; fields may have changed
    DataSetChange, // rows or their order changed: re-read everything
    Scroll,        // the cursor moved
    RecordChange,  // a value of the current record changed (field given, or all)
    State,         // the state changed (browse, edit, insert)
    FieldListChange,
    UpdateRecord // about to post: controls write what they hold (sent even when disabled)
};

class DataLink {
public:
    virtual ~DataLink() = default;
    virtual void dataEvent(DataEvent ev, Field* field) = 0;
    // The dataset is being destroyed: forget it.
    virtual void dataSetDestroyed(ClientDataSet&) {}
};

// Parameters sent with GetRecords, by name (any letter case).
class Params {
public:
    Value& ParamByName(std::string_view name);
    const Value* Find(std::string_view name) const;
    void Clear() { items_.clear(); }
    const std::vector<proto::NamedValue>& items() const { return items_; }

private:
    std::vector<proto::NamedValue> items_;
};

class ClientDataSet {
public:
    using Event = std::function<void(ClientDataSet&)>;
    using FilterEvent = std::function<void(ClientDataSet&, bool& accept)>;
    using ReconcileEvent =
        std::function<ReconcileAction(ClientDataSet&, const EReconcileError&, proto::UpdateKind)>;

    explicit ClientDataSet(std::string name = {});
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    std::string Name;

    // ---- provider
    std::string ProviderName;
    IAppServer* RemoteServer = nullptr;
    Params& GetParams() { return params_; }
    Value& ParamByName(std::string_view name) { return params_.ParamByName(name); }
    // Rows fetched at open: -1 all, 0 metadata only, N the first N, the rest in packets
    // of N as they are needed (moving past the last row fetched, Last, RecordCount, a
    // Locate or Lookup that finds nothing among them, sorting, filtering, applying).
    int PacketRecords = -1;
    // Fetches the next packet of rows; returns how many came (0 when none remain).
    int GetNextPacket();
    // Fetches every row still on the server.
    void FetchAll();
    // The server still holds rows not fetched yet.
    bool HasMoreRows() const { return cursor_ != 0; }
    bool ReadOnly = false;

    // ---- fields
    // Defines a field (before opening, or while open: data columns start null).
    Field& AddField(const std::string& name, FieldType type, int size = 0,
                    FieldKind kind = FieldKind::Data);
    // A lookup field: keyFields of this dataset found in lookupKeyFields of `from`.
    Field& AddLookupField(const std::string& name, FieldType type, int size,
                          const std::string& keyFields, ClientDataSet& from,
                          const std::string& lookupKeyFields, const std::string& resultField);
    void RemoveField(std::string_view name);
    Field* FindField(std::string_view name) const;
    Field& FieldByName(std::string_view name) const;
    Field& operator[](std::string_view name) const { return FieldByName(name); }
    Field& FieldByNumber(int i) const { return *fields_.at(i); }
    int FieldCount() const { return int(fields_.size()); }
    // Applied to every field now and to each field created later (packet fields).
    void SetFieldSetup(std::function<void(Field&)> setup);

    // ---- open and close
    void Open();
    // An empty in-memory dataset from the fields defined; no provider involved.
    void CreateDataSet();
    // Opens from a packet given by the caller (no provider involved).
    void OpenFromPacket(const proto::DataPacket& packet);
    void Close();
    bool Active() const { return state_ != DataSetState::Inactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    // Fetches the rows again (keeps the current row by key, else by number).
    void Refresh();
    // Drops every row and the change log (an open in-memory dataset stays open).
    void EmptyDataSet();

    // ---- cursor
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves by n rows (negative: back); returns how many it moved.
    int MoveBy(int n);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return view_.empty(); }
    // Fetches the rows still on the server first.
    int RecordCount();
    int RecNo() const; // 1-based, 0 when empty
    void SetRecNo(int recNo);
    Bookmark GetBookmark() const;
    void GotoBookmark(const Bookmark& b);
    bool BookmarkValid(const Bookmark& b) const;

    // ---- states
    DataSetState State() const { return state_; }
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Posts a pending edit (or drops an untouched new row).
    void CheckBrowseMode();
    bool Modified() const { return modified_; }
    void DisableControls() { ++disableCount_; }
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- events; each may be replaced or cleared at any time
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, OnNewRecord, AfterInsert;
    Event BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost;
    Event BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete;
    Event BeforeScroll, AfterScroll;
    Event OnCalcFields;
    FilterEvent OnFilterRecord;
    ReconcileEvent OnReconcileError;

    // ---- order and search
    // ';'-separated field names; empty: the order of arrival.
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);
    bool Locate(std::string_view keyFields, const std::vector<Value>& keyValues,
                LocateOptions options = {});
    bool Locate(std::string_view keyField, const Value& keyValue, LocateOptions options = {}) {
        return Locate(keyField, std::vector<Value>{keyValue}, options);
    }
    // The result field of the first visible row with these keys (null when none);
    // the cursor does not move.
    Value Lookup(std::string_view keyFields, const std::vector<Value>& keyValues,
                 std::string_view resultField);
    Value Lookup(std::string_view keyField, const Value& keyValue, std::string_view resultField) {
        return Lookup(keyField, std::vector<Value>{keyValue}, resultField);
    }

    // ---- filters
    const std::string& Filter() const { return filterText_; }
    // Raises EDatabaseError when the expression is malformed.
    void SetFilter(const std::string& expression);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);
    bool FilterCaseInsensitive = false;
    // A keyed filter: while Filtered, only the rows whose fields (';'-separated) equal
    // the values key() gives are candidates (a null value matches no row); Filter and
    // OnFilterRecord still judge them. key() is read whenever the filter is applied,
    // like anything OnFilterRecord reads. The rows are found through an index of those
    // fields, not a pass over every row. Empty fields: no keyed filter.
    using FilterKeyEvent = std::function<std::vector<Value>()>;
    void SetFilterKey(const std::string& fields, FilterKeyEvent key);
    const std::string& FilterKeyFields() const { return filterKeyFields_; }

    // ---- master-detail
    // masterFields of master matched to detailFields of this dataset (empty detail
    // fields: the first fields of IndexFieldNames, else the same names).
    void SetMasterSource(ClientDataSet* master, const std::string& masterFields,
                         const std::string& detailFields = {});
    ClientDataSet* MasterSource() const { return master_; }
    const std::string& MasterFields() const { return masterFields_; }

    // ---- change log
    int ChangeCount() const;
    UpdateStatus GetUpdateStatus() const;
    void CancelUpdates();
    void RevertRecord();
    // Sends the change log to the provider. maxErrors: 0 none tolerated, -1 try all.
    // Returns the number of refused rows; they stay in the log.
    int ApplyUpdates(int maxErrors);
    // The delta of the change log, in the order the rows were first changed.
    proto::Delta GetDelta() const;
    // The delta of one row (by bookmark row) only; no rows when it has no change.
    proto::Delta GetDelta(std::int32_t row) const;
    // The row last entered in the change log (-1: none), e.g. the one an insert posted.
    std::int32_t LastChangedRow() const;
    // Forgets the change log, keeping the current values.
    void MergeChangeLog();
    // The same after a save applied elsewhere, taking the values the database gave the
    // rows it inserted (proto::ApplyUpdatesReply::refreshed).
    void MergeChangeLog(const std::vector<proto::RefreshedRow>& applied);
    // When false, edits change the rows without entering the change log.
    bool LogChanges = true;

    // The state before a save: kept by ApplyJournal, restored when the save is rolled back.
    struct Snapshot;
    std::unique_ptr<Snapshot> TakeSnapshot() const;
    void RestoreSnapshot(const Snapshot& s);

    // ---- observers
    void AddDataLink(DataLink* link);
    void RemoveDataLink(DataLink* link);

    // ---- row access for grids, filters and fast loops (no events, no cursor move)
    // Row handles of the visible rows in cursor order (the rows fetched so far).
    const std::vector<std::uint32_t>& VisibleRows() const { return view_; }
    // The value of a field at a visible position (the edit buffer for the current
    // row while it is being edited).
    Value ValueAt(int position, const Field& f);
    // Runs fn with the fields reading the row at position (calculated fields too).
    void WithRecordAt(int position, const std::function<void()>& fn);
    int CurrentPosition() const { return view_.empty() ? -1 : cur_; }
    // Bytes held by the rows, their states and the cursor order.
    std::size_t MemoryUsed() const;

private:
    friend class Field;
    friend class FilterExpr;
    struct Comparator;
    struct LookupIndex;
    struct KeyIndex;
    enum RowState : std::uint8_t { kClean, kModified, kInserted, kDeleted, kDead, kNew };

    // record access
    Value readValue(const Field& f) const;
    Value oldValue(const Field& f) const;
    void writeValue(Field& f, const Value& v);
    Value columnValue(std::uint32_t row, const Field& f) const;
    Value rowValue(std::uint32_t row, const Field& f) const; // any field kind at a row
    Value calcValue(const Field& f) const;
    Value lookupValue(const Field& f) const;
    std::int64_t currentRow() const; // row being read (-1: buffer or none)

    // structure
    void bindFields(const std::vector<proto::FieldDef>& defs);
    void reindexFields();
    void createColumns();
    void setupField(Field& f);
    std::size_t loadPacket(const proto::DataPacket& packet, bool append,
                           const std::vector<Value>* link);
    void fetch(bool append, int atLeast = 0);
    std::size_t pullPacket(int size);
    int fetchPacket(int size);
    void fillTo(std::size_t visible);
    bool continuesHere() const;
    bool needsAllRows() const;
    void releaseCursor();
    bool locate(std::string_view keyFields, const std::vector<Value>& keyValues,
                LocateOptions options, bool fetchMore);
    bool sortedLocate(const std::vector<Field*>& fs, const std::vector<Value>& want, int& found);
    std::vector<proto::NamedValue> fetchParams() const;

    // view
    void rebuildView(bool keepCurrent);
    void activate();
    bool passes(std::uint32_t row);
    void placeRow(std::uint32_t row);
    // A row out of the view; `gone`: out of the dataset too (dead), else only hidden.
    void removeFromView(std::uint32_t row, bool gone = true);
    std::vector<Field*> fieldList(std::string_view names) const;
    void notify(DataEvent ev, Field* f = nullptr);
    void scrolled();
    void checkActive() const;
    void checkEditing() const;
    void masterChanged();
    void storeBuffer(std::uint32_t row);
    void saveOriginal(std::uint32_t row);
    void restoreOriginal(std::uint32_t row);
    void logChange(std::uint32_t row);
    std::vector<const Field*> deltaFields(proto::Delta& d) const;
    bool deltaRow(std::uint32_t r, const std::vector<const Field*>& data,
                  proto::DeltaRow& row) const;
    std::uint32_t newRow();
    void beginRecord(bool append);
    void compact();
    std::string keyOf(const std::vector<Field*>& fs, std::uint32_t row) const;
    std::vector<Field*> resolveIndex() const;
    std::vector<Value> currentMasterValues() const;
    void moveTo(int pos);
    int positionOf(std::uint32_t row) const;
    std::vector<Field*> detailFieldList() const;
    // keyed filter
    bool wantedKey(const std::vector<Field*>& fs, std::string& want) const;
    bool keyCandidates(std::vector<std::uint32_t>& out);
    bool keyMatches(std::uint32_t row) const;
    // A row's values written; orderKept: none of the sort's fields changed.
    void rowWritten(std::uint32_t row, bool orderKept = false);
    void dropKeyIndex();
    // lookup index
    LookupIndex& lookupIndex(const std::vector<Field*>& fs);
    std::int64_t lookupRow(LookupIndex& idx, const std::string& key);
    void lookupFile(std::uint32_t row);
    void lookupUnfile(std::uint32_t row);
    void lookupStale();
    bool rangeInColumns(const std::vector<std::uint32_t>& from,
                        std::vector<std::uint32_t>& ids) const;

    // Fields by name without regard to case, for FindField; made again by reindexFields.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const;
    };
    struct NameEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return sameName(a, b); }
    };
    std::vector<std::unique_ptr<Field>> fields_;
    std::unordered_map<std::string, Field*, NameHash, NameEq> fieldByName_;
    std::vector<Column> cols_;
    std::vector<Field*> colField_;
    int calcSlots_ = 0;
    std::function<void(Field&)> fieldSetup_;

    std::vector<std::uint8_t> rowState_;
    std::vector<std::uint32_t> natural_; // live rows in the order of arrival
    std::vector<std::uint32_t> view_;    // visible rows in cursor order
    int cur_ = 0;
    bool bof_ = true, eof_ = true;
    DataSetState state_ = DataSetState::Inactive;
    std::vector<Value> buf_; // edit buffer, one value per column
    bool editing_ = false;
    bool modified_ = false;
    std::int64_t editRow_ = -1;
    std::int64_t ctxRow_ = -1; // row read by fields during WithRecordAt / filtering

    mutable std::vector<Value> calcVals_;
    mutable std::int64_t calcRow_ = -2;
    mutable std::uint64_t calcStamp_ = 0;
    mutable bool calcBusy_ = false;

    std::unordered_map<std::uint32_t, std::vector<Value>> originals_;
    ChangeOrder changeOrder_;

    // The server's cursor over the rows not fetched yet (0: every row is here), the
    // connection that holds it, and the master values and fields it was opened with.
    std::uint64_t cursor_ = 0;
    IAppServer* cursorServer_ = nullptr;
    std::vector<Value> cursorLink_;
    bool cursorRange_ = false;
    std::vector<proto::FieldDef> cursorFields_;

    Params params_;
    std::string indexFieldNames_;
    std::vector<Field*> indexFields_;
    // view_ is in the order of indexFieldNames_ (set where the view is sorted).
    bool viewSorted_ = false;
    std::string filterText_;
    std::unique_ptr<FilterExpr> filterExpr_;
    bool filtered_ = false;
    std::string filterKeyFields_;
    FilterKeyEvent filterKey_;
    std::unique_ptr<KeyIndex> keyIndex_;
    // natural_ is no longer in ascending row order (a row inserted before others).
    bool naturalOutOfOrder_ = false;

    ClientDataSet* master_ = nullptr;
    std::string masterFields_, detailFields_;
    std::unique_ptr<DataLink> masterLink_;
    std::vector<Value> masterValues_;
    bool rangeActive_ = false;
    std::unordered_set<std::string> fetchedKeys_;
    std::vector<ClientDataSet*> details_;

    std::vector<DataLink*> links_;
    int disableCount_ = 0;
    bool pendingNotify_ = false;
    // Bumps when the view or its rows change other than row by row (a refilter, a sort,
    // rows loaded); rows posted and deleted move in the lookup indexes one by one.
    std::uint64_t version_ = 1;
    mutable std::vector<std::unique_ptr<LookupIndex>> lookupIndexes_;
    // The last long sort: its rows before and after, valid while sortStamp_ stays (it
    // bumps when a sort field of any row may have changed, or the sort itself).
    struct SortCache {
        std::uint64_t stamp = 0;
        std::vector<std::uint32_t> input, output;
    } sortCache_;
    std::uint64_t sortStamp_ = 1;
    friend class ApplyJournal;
    ApplyJournal* journal_ = nullptr;
    std::unique_ptr<Snapshot> saved_;
};

} // namespace valmo::data
