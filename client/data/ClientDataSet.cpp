/*
 * Keeps records in memory, one column per stored field, and lets callers browse, search, sort,
 * filter and edit them. A row's id is its index in rowState_ and in the columns; natural_ lists
 * the ids in base order, view_ those shown, and cur_ is the cursor in view_. Reads go through
 * currentRow, which picks a context row, the edit buffer or the row under the cursor; writes wait
 * in buf_ until Post. rebuildView derives the whole view, placeRow and removeFromView adjust it
 * for one row. A rise of g_stamp makes calculated values stale, one of version_ the lookup
 * indexes.
 */
#include "client/data/ClientDataSet.h"
#include "client/data/ClientDataSetInterno.h"

#include "client/data/Column.h"
#include "client/data/FilterExpr.h"
#include "client/data/Formatos.h"
#include "shared/Texto.h"

#include <algorithm>
#include <cstring>

namespace valmo::data {

namespace {

// Types without a case of their own become String, and Unknown is one of them. So this is not the
// exact inverse of toProto, which keeps Unknown as Unknown.
FieldType fromProto(proto::FieldType t) {
    switch (t) {
    case proto::FieldType::SmallInt:
        return FieldType::SmallInt;
    case proto::FieldType::Integer:
        return FieldType::Integer;
    case proto::FieldType::BigInt:
        return FieldType::LargeInt;
    case proto::FieldType::Float:
        return FieldType::Float;
    case proto::FieldType::DateTime:
        return FieldType::DateTime;
    case proto::FieldType::Memo:
        return FieldType::Memo;
    case proto::FieldType::Blob:
        return FieldType::Blob;
    case proto::FieldType::Boolean:
        return FieldType::Boolean;
    default:
        return FieldType::String;
    }
}

// A value as a hash key in the type of its field; numbers of any width meet.
void appendKey(std::string& out, const Field& f, const Value& v) {
    // Null has its own mark, so it cannot be confused with an empty text, which is written as 'T'
    // alone. Each value ends in \x1f to keep neighbouring fields apart: integer 7 followed by text
    // "ab" gives I7\x1fTab\x1f.
    if (v.isNull()) {
        out += '\x01';
    } else {
        switch (f.DataType()) {
        case FieldType::Float:
        case FieldType::DateTime: {
            const double d =
                f.DataType() == FieldType::DateTime ? v.asDateTime().toOADate() : v.asDouble();
            // The eight bytes of the double go in as they are, so no digits are lost to formatting
            // and two values share a key when their bits are equal.
            char b[sizeof d];
            std::memcpy(b, &d, sizeof d);
            out += 'R';
            out.append(b, sizeof b);
            break;
        }
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Boolean:
            out += 'I';
            out += std::to_string(v.asInt());
            break;
        default:
            out += 'T';
            out += v.asString();
        }
    }
    out += '\x1f';
}

// Sits among the master's links and calls back into the detail. SetMasterSource creates it with
// masterChanged as the callback, and the detail owns it.
class MasterLink : public DataLink {
public:
    explicit MasterLink(std::function<void()> f) : f_(std::move(f)) {}
    void dataEvent(DataEvent ev, Field*) override {
        // These three events do not mean that the master's key values have changed. UpdateRecord
        // in particular is sent before the master ends an edit, to let links write their pending
        // text.
        if (ev != DataEvent::State && ev != DataEvent::FieldListChange &&
            ev != DataEvent::UpdateRecord)
            f_();
    }

private:
    std::function<void()> f_;
};

} // namespace

namespace detail {

// One counter for all datasets, because a handler that fills calculated fields may read other
// datasets. calcValue compares it with the value it last saw, so a change anywhere makes cached
// calculated values stale.
std::uint64_t g_stamp = 1;

std::vector<std::string> splitNames(std::string_view names) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        // Blanks around a name are trimmed and empty pieces dropped: " A ; B,," gives "A" and "B".
        auto b = cur.find_first_not_of(" \t");
        auto e = cur.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
        cur.clear();
    };
    for (char c : names) {
        if (c == ';' || c == ',')
            flush();
        else
            cur += c;
    }
    // The last name has no separator after it and would be lost without this call.
    flush();
    return out;
}

proto::FieldType toProto(FieldType t) {
    switch (t) {
    case FieldType::SmallInt:
        return proto::FieldType::SmallInt;
    case FieldType::Integer:
        return proto::FieldType::Integer;
    case FieldType::LargeInt:
        return proto::FieldType::BigInt;
    case FieldType::Float:
        return proto::FieldType::Float;
    case FieldType::DateTime:
        return proto::FieldType::DateTime;
    case FieldType::Memo:
        return proto::FieldType::Memo;
    case FieldType::Blob:
        return proto::FieldType::Blob;
    case FieldType::Boolean:
        return proto::FieldType::Boolean;
    case FieldType::Unknown:
        return proto::FieldType::Unknown;
    default:
        return proto::FieldType::String;
    }
}

// True for fields that own a column. For them slot_ indexes cols_, colField_ and buf_ alike; for
// the other kinds it means something else, so check this before using slot_ on those vectors.
bool stored(const Field& f) {
    return f.Kind() == FieldKind::Data || f.Kind() == FieldKind::InternalCalc;
}

void appendKey(std::string& out, const Field& f, const Value& v) {
    // The qualified name reaches the function in the unnamed namespace; a plain appendKey would
    // find this one and recurse without end.
    valmo::data::appendKey(out, f, v);
}

} // namespace detail

using detail::g_stamp;
using detail::splitNames;
using detail::stored;
using detail::toProto;

// Views up to this long are searched row by row by Locate, and sorted afresh every time.
constexpr int kLocateScan = 64;

// Orders row ids by a list of keys, for sorting the view, placing a posted row and searching in
// sorted order. A key with col set reads the column directly and does not see the edit buffer; a
// null col means the value has to be computed through rowValue.
struct ClientDataSet::Comparator {
    struct Key {
        const Column* col;
        const Field* f;
    };
    ClientDataSet* ds;
    std::vector<Key> keys;

    static int cmpInt(const Column& c, std::uint32_t a, std::uint32_t b) {
        const auto x = c.intAt(a), y = c.intAt(b);
        // Comparing instead of subtracting avoids overflow between values far apart.
        return x < y ? -1 : y < x ? 1 : 0;
    }

    int compare(const Key& k, std::uint32_t a, std::uint32_t b) const {
        if (!k.col) return compareValues(ds->rowValue(a, *k.f), ds->rowValue(b, *k.f));
        const Column& c = *k.col;
        const bool na = c.isNull(a), nb = c.isNull(b);
        // Nulls come first and equal one another. sortedLocate assumes this same order, and the
        // same text comparison, when it halves the view; changing one without the other would make
        // it miss rows.
        if (na || nb) return na == nb ? 0 : na ? -1 : 1;
        switch (c.kind()) {
        case Column::Kind::Int:
            return cmpInt(c, a, b);
        case Column::Kind::Large: {
            const auto x = c.largeAt(a), y = c.largeAt(b);
            return x < y ? -1 : y < x ? 1 : 0;
        }
        case Column::Kind::Real: {
            const auto x = c.realAt(a), y = c.realAt(b);
            return x < y ? -1 : y < x ? 1 : 0;
        }
        case Column::Kind::Text: {
            const int r = c.textAt(a).compare(c.textAt(b));
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        }
        return 0;
    }

    bool operator()(std::uint32_t a, std::uint32_t b) const {
        for (const auto& k : keys) {
            const int c = compare(k, a, b);
            if (c) return c < 0;
        }
        // Rows equal in all keys are not less than each other, as the sorting algorithms require.
        // Their relative order then comes from the stable sort.
        return false;
    }
};

// ---------------------------------------------------------------- params

Value& Params::ParamByName(std::string_view name) {
    for (auto& p : items_)
        if (sameName(p.name, name)) return p.value;
    items_.push_back({std::string(name), Value()});
    return items_.back().value;
}

const Value* Params::Find(std::string_view name) const {
    for (auto& p : items_)
        if (sameName(p.name, name)) return &p.value;
    return nullptr;
}

// ---------------------------------------------------------------- life

ClientDataSet::ClientDataSet(std::string name) : Name(std::move(name)) {}

// Cuts the ties in both directions, since links, master and details hold plain pointers to this
// object. The links are told from a copy of the list because a link may take itself off while
// being told.
ClientDataSet::~ClientDataSet() {
    if (journal_) journal_->Forget(*this);
    for (auto* l : std::vector<DataLink*>(links_))
        l->dataSetDestroyed(*this);
    if (master_) {
        master_->RemoveDataLink(masterLink_.get());
        auto& d = master_->details_;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    // The details outlive this master: each link leaves the list before it is destroyed, and
    // master_ becomes null so that their own destructors do not reach back here.
    for (auto* d : details_) {
        RemoveDataLink(d->masterLink_.get());
        d->master_ = nullptr;
        d->masterLink_.reset();
    }
}

void ClientDataSet::checkActive() const {
    if (!Active())
        throw EDatabaseError(Name + ": Cannot perform this operation on a closed dataset");
}

void ClientDataSet::checkEditing() const {
    if (!editing_) throw EDatabaseError(Name + ": Dataset not in edit or insert mode");
}

// ---------------------------------------------------------------- fields

Field& ClientDataSet::AddField(const std::string& name, FieldType type, int size, FieldKind kind) {
    if (FindField(name)) throw EDatabaseError(Name + ": Duplicate field name '" + name + "'");
    // A pending edit is posted or cancelled first, since the edit buffer is laid out by the slots
    // that are about to change.
    if (Active()) CheckBrowseMode();
    fields_.push_back(std::unique_ptr<Field>(new Field(*this, name, type, size, kind)));
    Field& f = *fields_.back();
    reindexFields();
    if (Active() && stored(f)) {
        // The new field is last in fields_, so reindexFields gave it the highest stored slot,
        // which is exactly where this column lands. It gets one cell per row id, rows already
        // removed included, to keep ids valid as indexes.
        cols_.emplace_back(type);
        cols_.back().resize(rowState_.size());
        colField_.push_back(&f);
    }
    setupField(f);
    ++g_stamp;
    notify(DataEvent::FieldListChange);
    return f;
}

Field& ClientDataSet::AddLookupField(const std::string& name, FieldType type, int size,
                                     const std::string& keyFields, ClientDataSet& from,
                                     const std::string& lookupKeyFields,
                                     const std::string& resultField) {
    // The lookup settings are filled in after AddField has run the field setup and sent
    // FieldListChange, so neither the setup function nor the links see them yet at that moment.
    Field& f = AddField(name, type, size, FieldKind::Lookup);
    f.KeyFields = keyFields;
    f.LookupDataSet = &from;
    f.LookupKeyFields = lookupKeyFields;
    f.LookupResultField = resultField;
    return f;
}

void ClientDataSet::RemoveField(std::string_view name) {
    Field* f = FindField(name);
    if (!f) throw EDatabaseError(Name + ": Field '" + std::string(name) + "' not found");
    if (Active()) CheckBrowseMode();
    if (Active() && stored(*f)) {
        // The column goes while slot_ and index_ still describe the old layout; reindexFields
        // renumbers them afterwards. Erasing from fields_ destroys the Field, so pointers to it
        // held by callers end here.
        cols_.erase(cols_.begin() + f->slot_);
        colField_.erase(colField_.begin() + f->slot_);
    }
    fields_.erase(fields_.begin() + f->index_);
    reindexFields();
    lookupIndexes_.clear();
    ++g_stamp;
    notify(DataEvent::FieldListChange);
}

std::size_t ClientDataSet::NameHash::operator()(std::string_view s) const {
    // Names that sameName treats as equal have to hash alike, or FindField would miss a name
    // written in another case.
    std::size_t h = 14695981039346656037ull; // FNV-1a over the folded name, as sameName folds
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(UpperAsciiChar(c))) * 1099511628211ull;
    return h;
}

Field* ClientDataSet::FindField(std::string_view name) const {
    const auto it = fieldByName_.find(name);
    return it == fieldByName_.end() ? nullptr : it->second;
}

Field& ClientDataSet::FieldByName(std::string_view name) const {
    if (Field* f = FindField(name)) return *f;
    throw EDatabaseError(Name + ": Field '" + std::string(name) + "' not found");
}

void ClientDataSet::SetFieldSetup(std::function<void(Field&)> setup) {
    // The function is kept for fields created later and also run at once over those that already
    // exist, so the order of setup and field creation does not matter.
    fieldSetup_ = std::move(setup);
    for (auto& f : fields_)
        setupField(*f);
}

void ClientDataSet::setupField(Field& f) {
    if (fieldSetup_) fieldSetup_(f);
}

// Must run after each change to fields_: positions, slots and the name map are all rebuilt here.
// Stored fields and calculated fields are numbered apart and lookup fields get -1. For Data,
// Calculated, Lookup and InternalCalc in that order, the slots are 0, 0, -1 and 1.
void ClientDataSet::reindexFields() {
    int slot = 0, calc = 0;
    fieldByName_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& f = *fields_[i];
        fieldByName_.emplace(f.name_, &f);
        f.index_ = int(i);
        f.slot_ = stored(f) ? slot++ : f.Kind() == FieldKind::Calculated ? calc++ : -1;
    }
    calcSlots_ = calc;
    // Drops the cached calculated row, whose values were laid out by the old slots. Raising
    // sortStamp_ does the same for the cached sort.
    calcRow_ = -2;
    ++sortStamp_;
    lookupIndexes_.clear(); // their fields and key types may have changed
    if (editing_) buf_.resize(slot);
}

// Columns are created in field order, the order in which reindexFields hands out slots, so slot_
// has to be up to date for the two to agree.
void ClientDataSet::createColumns() {
    cols_.clear();
    colField_.clear();
    for (auto& f : fields_)
        if (stored(*f)) {
            cols_.emplace_back(f->DataType());
            colField_.push_back(f.get());
        }
}

std::vector<Field*> ClientDataSet::fieldList(std::string_view names) const {
    std::vector<Field*> out;
    for (const auto& n : splitNames(names))
        out.push_back(&FieldByName(n));
    return out;
}

// Matches the fields to the columns that come with the data. Declared fields keep the type and
// size they were given, while those marked auto_ follow the definitions. Required can be switched
// on by a definition but not off.
void ClientDataSet::bindFields(const std::vector<proto::FieldDef>& defs) {
    for (const auto& d : defs) {
        if (Field* f = FindField(d.name)) {
            // A calculated, internal or lookup field with the name of an incoming column keeps its
            // kind, and that column gets no Data field of its own.
            if (f->Kind() != FieldKind::Data) continue;
            if (f->type_ == FieldType::Unknown || f->auto_) f->type_ = fromProto(d.type);
            if (f->size_ == 0 || f->auto_) f->size_ = d.size;
            f->Required = f->Required || d.required;
            f->InKey = d.key;
            continue;
        }
        // New columns go after the last data field, before calculated ones.
        std::size_t pos = 0;
        // With fields A (Data) and X (Calculated), a new column B gives A, B, X. When there is no
        // data field yet it goes to the front.
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i]->Kind() == FieldKind::Data) pos = i + 1;
        auto f = std::unique_ptr<Field>(
            new Field(*this, d.name, fromProto(d.type), d.size, FieldKind::Data));
        f->auto_ = true;
        f->Required = d.required;
        f->InKey = d.key;
        Field& ref = *f;
        fields_.insert(fields_.begin() + pos, std::move(f));
        reindexFields();
        setupField(ref);
    }
    for (std::size_t i = 0; i < fields_.size();) {
        Field& f = *fields_[i];
        const bool present = std::any_of(defs.begin(), defs.end(),
                                         [&](const auto& d) { return sameName(d.name, f.name_); });
        if (f.Kind() == FieldKind::Data && !present) {
            // A field created from earlier definitions just disappears with its column, but one
            // declared by the program is expected to exist, so its absence is an error.
            if (!f.auto_) throw EDatabaseError(Name + ": Field '" + f.name_ + "' not found");
            fieldByName_.erase(f.name_);
            fields_.erase(fields_.begin() + i);
            // The next field has moved into position i, so i stays as it is.
            continue;
        }
        ++i;
    }
    reindexFields();
}

// ---------------------------------------------------------------- values

std::int64_t ClientDataSet::currentRow() const {
    if (ctxRow_ >= 0) return ctxRow_;
    if (editing_) return -1;
    if (view_.empty() || state_ == DataSetState::Inactive) return -2;
    return view_[cur_];
}

Value ClientDataSet::columnValue(std::uint32_t row, const Field& f) const {
    return cols_[f.slot_].get(row);
}

Value ClientDataSet::readValue(const Field& f) const {
    switch (f.Kind()) {
    case FieldKind::Data:
    case FieldKind::InternalCalc: {
        const auto r = currentRow();
        if (r == -1) return buf_[f.slot_];
        if (r < 0) return {};
        return cols_[f.slot_].get(std::uint32_t(r));
    }
    case FieldKind::Lookup:
        return lookupValue(f);
    case FieldKind::Calculated:
        return calcValue(f);
    }
    return {};
}

// Reads a field in a given row, whatever the cursor is on. The row being edited is read from the
// buffer, so unposted values are seen. Computed fields work on the current row, so ctxRow_ points
// at the wanted one during the read and is put back even when the read throws.
Value ClientDataSet::rowValue(std::uint32_t row, const Field& f) const {
    if (stored(f)) {
        if (editing_ && std::int64_t(row) == editRow_) return buf_[f.slot_];
        return cols_[f.slot_].get(row);
    }
    auto* self = const_cast<ClientDataSet*>(this);
    const auto saved = ctxRow_;
    // Here -1 leaves currentRow to find editing_ set and answer with the buffer.
    self->ctxRow_ = (editing_ && std::int64_t(row) == editRow_) ? -1 : row;
    Value v;
    try {
        v = readValue(f);
    } catch (...) {
        self->ctxRow_ = saved;
        throw;
    }
    self->ctxRow_ = saved;
    return v;
}

// Runs OnCalcFields once for a row and serves all its calculated fields from calcVals_. The cache
// holds a single row and is good while that row stays current and g_stamp has not moved.
Value ClientDataSet::calcValue(const Field& f) const {
    const auto r = currentRow();
    if (r == -2) return {};
    // A read made from inside the handler gets what it has set so far; without this the handler
    // would be started again by its own reads.
    if (state_ == DataSetState::CalcFields || calcBusy_) return calcVals_[f.slot_];
    if (calcRow_ != r || calcStamp_ != g_stamp) {
        auto* self = const_cast<ClientDataSet*>(this);
        calcVals_.assign(calcSlots_, Value());
        calcRow_ = r;
        if (OnCalcFields) {
            const auto savedState = state_;
            const auto savedCtx = ctxRow_;
            self->state_ = DataSetState::CalcFields;
            calcBusy_ = true;
            try {
                OnCalcFields(*self);
            } catch (...) {
                self->state_ = savedState;
                self->ctxRow_ = savedCtx;
                calcBusy_ = false;
                // The values may be half filled, so the row is forgotten and the next read runs
                // the handler again.
                calcRow_ = -2;
                throw;
            }
            self->state_ = savedState;
            self->ctxRow_ = savedCtx;
            calcBusy_ = false;
        }
        // Taken after the handler, so changes it causes itself, such as moving another dataset, do
        // not make its own result stale at once.
        calcStamp_ = g_stamp;
    }
    return calcVals_[f.slot_];
}

Value ClientDataSet::lookupValue(const Field& f) const {
    if (!f.LookupDataSet || !f.LookupDataSet->Active()) return {};
    std::vector<Value> keys;
    for (Field* k : fieldList(f.KeyFields)) {
        keys.push_back(k->AsValue());
        // A null in any key field means there is nothing to look up, and the result is null
        // without searching.
        if (keys.back().isNull()) return {};
    }
    return f.LookupDataSet->Lookup(f.LookupKeyFields, keys, f.LookupResultField);
}

// Gives the value from before the changes still logged. A field changed from 5 to 8 answers 5
// during the edit, because the column is not written yet, and still 5 after Post with LogChanges
// on, because the saved original is used then. New and inserted rows have no old value.
Value ClientDataSet::oldValue(const Field& f) const {
    if (!stored(f)) return readValue(f);
    std::int64_t r = currentRow();
    if (r == -1) r = editRow_;
    if (r < 0) return {};
    const auto it = originals_.find(std::uint32_t(r));
    if (it != originals_.end()) return it->second[f.slot_];
    const auto st = rowState_[r];
    if (st == kNew || st == kInserted) return {};
    return cols_[f.slot_].get(std::uint32_t(r));
}

void ClientDataSet::writeValue(Field& f, const Value& v) {
    if (f.Kind() == FieldKind::Calculated || f.Kind() == FieldKind::Lookup) {
        // Calculated fields can be written while OnCalcFields runs and at no other time; lookup
        // fields cannot be written at all.
        if (state_ != DataSetState::CalcFields || f.Kind() == FieldKind::Lookup)
            throw EDatabaseError("Field '" + f.DisplayName() + "' cannot be modified");
        calcVals_[f.slot_] = f.Convert(v);
        return;
    }
    // An internal calculated field set by the handler goes straight to the buffer or the column.
    // It needs no edit in progress and sets neither modified_ nor g_stamp here.
    if (f.Kind() == FieldKind::InternalCalc && state_ == DataSetState::CalcFields) {
        const auto r = currentRow();
        if (r == -1)
            buf_[f.slot_] = f.Convert(v);
        else if (r >= 0) {
            cols_[f.slot_].set(std::uint32_t(r), f.Convert(v));
            rowWritten(std::uint32_t(r));
        }
        return;
    }
    if (!Active()) checkActive();
    if (f.ReadOnly) throw EDatabaseError("Field '" + f.DisplayName() + "' cannot be modified");
    if (!editing_ || ctxRow_ >= 0) checkEditing();
    const Value cv = f.Convert(v);
    // The new value is in the buffer while OnValidate runs, so the handler reads it through the
    // field. If it throws, the old value returns, and as modified_ is set further down, a refused
    // value does not count as a change.
    Value old = buf_[f.slot_];
    buf_[f.slot_] = cv;
    if (f.OnValidate) {
        try {
            f.OnValidate(f);
        } catch (...) {
            buf_[f.slot_] = std::move(old);
            throw;
        }
    }
    modified_ = true;
    ++g_stamp;
    // Links hear of the change before the field's own OnChange runs.
    notify(DataEvent::RecordChange, &f);
    if (f.OnChange) f.OnChange(f);
}

Value ClientDataSet::ValueAt(int position, const Field& f) {
    if (&f.DataSet() != this)
        throw EDatabaseError(Name + ": Field '" + f.FieldName() + "' belongs to another dataset");
    // A position outside the view gives null instead of an error, but a field of another dataset
    // is refused, because its slot would index the wrong columns.
    if (position < 0 || position >= int(view_.size())) return {};
    if (position == cur_ && editing_ && ctxRow_ < 0) return readValue(f);
    return rowValue(view_[position], f);
}

// Lets fn read the fields of another row while the cursor stays put and no scroll events fire.
// With a position outside the view fn is not called.
void ClientDataSet::WithRecordAt(int position, const std::function<void()>& fn) {
    if (position < 0 || position >= int(view_.size())) return;
    const auto saved = ctxRow_;
    ctxRow_ = (editing_ && position == cur_) ? -1 : std::int64_t(view_[position]);
    try {
        fn();
    } catch (...) {
        ctxRow_ = saved;
        throw;
    }
    ctxRow_ = saved;
}

// ---------------------------------------------------------------- view

std::vector<Field*> ClientDataSet::resolveIndex() const {
    // Names that do not exist throw in fieldList; SetIndexFieldNames relies on this to check a new
    // index before using it.
    std::vector<Field*> out;
    for (Field* f : fieldList(indexFieldNames_)) {
        // A lookup field sorts by its key.
        if (f->Kind() == FieldKind::Lookup) {
            for (Field* k : fieldList(f->KeyFields))
                out.push_back(k);
        } else {
            out.push_back(f);
        }
    }
    return out;
}

// Judges one row for placeRow by the conditions rebuildView applies to whole lists: master range,
// key filter, expression, then handler. A change to one has to be made in the other, or a posted
// row would show or vanish differently from a full rebuild.
bool ClientDataSet::passes(std::uint32_t row) {
    if (rangeActive_) {
        const auto df = detailFieldList();
        for (std::size_t i = 0; i < df.size() && i < masterValues_.size(); ++i)
            if (masterValues_[i].isNull() || compareValues(rowValue(row, *df[i]), masterValues_[i]))
                return false;
    }
    if (filtered_) {
        if (filterKey_ && !keyMatches(row)) return false;
        if (filterExpr_ && !filterExpr_->test(*this, row, FilterCaseInsensitive)) return false;
        if (OnFilterRecord) {
            const auto savedState = state_;
            const auto savedCtx = ctxRow_;
            // The handler reads the row under test through the ordinary fields, thanks to ctxRow_.
            // State and context are restored when it throws as well.
            state_ = DataSetState::Filter;
            ctxRow_ = row;
            bool accept = true;
            try {
                OnFilterRecord(*this, accept);
            } catch (...) {
                state_ = savedState;
                ctxRow_ = savedCtx;
                throw;
            }
            state_ = savedState;
            ctxRow_ = savedCtx;
            if (!accept) return false;
        }
    }
    return true;
}

// The rows of `from` in the master's range (the row being inserted aside), when every
// detail field is an integer column and every master value an integer; false otherwise.
bool ClientDataSet::rangeInColumns(const std::vector<std::uint32_t>& from,
                                   std::vector<std::uint32_t>& ids) const {
    // False means that the range cannot be judged here and the caller must compare values row by
    // row. True with an empty ids means that it was judged and no row matches.
    const auto df = detailFieldList();
    struct Cond {
        const Column* col;
        std::int64_t k;
    };
    std::vector<Cond> conds;
    bool none = false;
    for (std::size_t i = 0; i < df.size() && i < masterValues_.size(); ++i) {
        const Value& m = masterValues_[i];
        if (m.isNull()) {
            none = true; // a null master value matches no row
            continue;
        }
        const ValueType t = m.type();
        if (!stored(*df[i]) ||
            (t != ValueType::Int16 && t != ValueType::Int32 && t != ValueType::Int64))
            return false;
        const Column& c = cols_[df[i]->slot_];
        if (c.kind() != Column::Kind::Int && c.kind() != Column::Kind::Large) return false;
        conds.push_back({&c, m.asInt()});
    }
    ids.clear();
    if (none) return true;
    for (auto r : from) {
        if (rowState_[r] == kNew) continue;
        bool ok = true;
        for (const Cond& c : conds) {
            if (c.col->isNull(r) ||
                (c.col->kind() == Column::Kind::Int ? c.col->intAt(r) : c.col->largeAt(r)) != c.k) {
                ok = false;
                break;
            }
        }
        if (ok) ids.push_back(r);
    }
    return true;
}

// Works on a local list of ids and replaces view_ at the end, so an exception from a filter leaves
// the old view standing and lets SetFilter or SetFiltered restore the previous setting.
void ClientDataSet::rebuildView(bool keepCurrent) {
    // A sorted or filtered view is of every row.
    while (cursor_ && needsAllRows())
        if (pullPacket(proto::kAllRows) == 0) releaseCursor();
    const std::int64_t old = view_.empty() ? -1 : std::int64_t(view_[cur_]);
    std::vector<std::uint32_t> ids, keyed;
    // A keyed filter starts from its key's rows.
    const bool byKey = filtered_ && filterKey_ && keyCandidates(keyed);
    const std::vector<std::uint32_t>& from = byKey ? keyed : natural_;
    ids.reserve(from.size());
    if (rangeActive_ && rangeInColumns(from, ids)) {
        // every row judged in the columns
    } else if (rangeActive_) {
        // The general route for keys that are not integer columns: each detail value is compared
        // with the master's, and the ids that match are packed to the front of the same vector.
        for (auto r : from)
            if (rowState_[r] != kNew) ids.push_back(r);
        const auto df = detailFieldList();
        std::size_t w = 0;
        for (auto r : ids) {
            bool ok = true;
            for (std::size_t i = 0; i < df.size() && i < masterValues_.size() && ok; ++i)
                ok = !masterValues_[i].isNull() &&
                     compareValues(rowValue(r, *df[i]), masterValues_[i]) == 0;
            if (ok) ids[w++] = r;
        }
        ids.resize(w);
    } else {
        ids = from;
    }
    if (filtered_ && filterKey_ && !byKey) {
        const auto fs = fieldList(filterKeyFields_);
        std::string want;
        // When no key can be formed from the wanted values, any is false and every row is dropped.
        const bool any = wantedKey(fs, want);
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](std::uint32_t r) { return !any || keyOf(fs, r) != want; }),
                  ids.end());
    }
    if (filtered_ && filterExpr_) filterExpr_->select(*this, ids, FilterCaseInsensitive);
    if (filtered_ && OnFilterRecord) {
        // The handler sees each candidate as the current row. Accepted ids move forward to w,
        // which never passes the one being read, so no second list is needed.
        const auto savedState = state_;
        state_ = DataSetState::Filter;
        std::size_t w = 0;
        try {
            for (auto r : ids) {
                ctxRow_ = r;
                bool accept = true;
                OnFilterRecord(*this, accept);
                if (accept) ids[w++] = r;
            }
        } catch (...) {
            ctxRow_ = -1;
            state_ = savedState;
            throw;
        }
        ctxRow_ = -1;
        state_ = savedState;
        ids.resize(w);
    }
    viewSorted_ = false;
    if (!indexFieldNames_.empty()) {
        Comparator cmp{this, {}};
        bool allStored = true;
        // A field that is not stored makes the sort slower, through rowValue, and keeps it out of
        // the cache, since its value can change without sortStamp_ noticing.
        for (Field* f : resolveIndex()) {
            cmp.keys.push_back({stored(*f) ? &cols_[f->slot_] : nullptr, f});
            allStored = allStored && stored(*f);
        }
        // The same long list of rows with no sort key written since sorts as before
        // (a filter lifted and set again once per document).
        SortCache& c = sortCache_;
        if (allStored && ids.size() > std::size_t(kLocateScan) && c.stamp == sortStamp_ &&
            c.input == ids) {
            ids = c.output;
        } else {
            std::vector<std::uint32_t> input;
            if (allStored && ids.size() > std::size_t(kLocateScan)) input = ids;
            // The stable sort leaves rows of equal keys in the order they had in natural_.
            std::stable_sort(ids.begin(), ids.end(), cmp);
            if (!input.empty()) c = {sortStamp_, std::move(input), ids};
        }
        viewSorted_ = true;
    }
    // The same rows in the same order leave the lookup indexes as they are.
    if (ids == view_)
        lookupStale();
    else
        ++version_;
    view_ = std::move(ids);
    // The cursor returns to the row it was on if that row is still shown and was to be kept;
    // otherwise it goes to the first.
    cur_ = 0;
    if (keepCurrent && old >= 0) {
        const int p = positionOf(std::uint32_t(old));
        if (p >= 0) cur_ = p;
    }
    bof_ = !keepCurrent || view_.empty();
    eof_ = view_.empty();
    ++g_stamp;
    notify(DataEvent::DataSetChange);
}

// Turns a row id into its place in the view, or -1 when it is not shown. The current row is tried
// first; otherwise the search is linear.
int ClientDataSet::positionOf(std::uint32_t row) const {
    if (!view_.empty() && view_[cur_] == row) return cur_;
    // From both ends at once: the row sought is most often one just added, at the end.
    for (std::size_t i = 0, j = view_.size(); i < j;) {
        if (view_[--j] == row) return int(j);
        if (view_[i] == row) return int(i);
        ++i;
    }
    return -1;
}

void ClientDataSet::removeFromView(std::uint32_t row, bool gone) {
    // The position is taken before anything is erased. It is -1 for a row that is not shown, which
    // may still have to leave natural_.
    const int p = positionOf(row);
    if (p >= 0) view_.erase(view_.begin() + p);
    if (gone) {
        // natural_ is in row order unless an insert went in the middle.
        const auto it = naturalOutOfOrder_
                            ? std::find(natural_.begin(), natural_.end(), row)
                            : std::lower_bound(natural_.begin(), natural_.end(), row);
        if (it != natural_.end() && *it == row) natural_.erase(it);
    }
    // Removing a row above the cursor shifts the rest up by one, so cur_ follows its record. When
    // the current row goes, the next one slides into its place; when it was the last of three,
    // cur_ falls from 2 to 1.
    if (p >= 0 && p < cur_) --cur_;
    if (cur_ >= int(view_.size())) cur_ = std::max(0, int(view_.size()) - 1);
    eof_ = view_.empty();
    bof_ = view_.empty();
}

// Puts a row just posted where filter and index want it and leaves the cursor there. Its columns
// must already be written and the edit closed, because the comparator reads the columns. version_
// stays as it is: the lookup indexes are corrected for this row alone.
void ClientDataSet::placeRow(std::uint32_t row) {
    int p = positionOf(row);
    const bool shown = passes(row);
    Comparator cmp{this, {}};
    if (shown && !indexFieldNames_.empty())
        for (Field* f : resolveIndex())
            cmp.keys.push_back({stored(*f) ? &cols_[f->slot_] : nullptr, f});
    // A row that would go back where it is keeps its place: no shift of the whole view for
    // each posted row (a pass writing every row of a large view). Among rows of equal keys
    // it stays where it was, so a pass posting each row in turn meets every row once.
    const bool keepsPlace =
        p >= 0 && shown &&
        (indexFieldNames_.empty() || ((p == 0 || !cmp(row, view_[p - 1])) &&
                                      (p + 1 == int(view_.size()) || !cmp(view_[p + 1], row))));
    if (keepsPlace) {
        cur_ = p;
    } else {
        // The row leaves before the search for its new place, as its changed key would break the
        // sorted order the search depends on.
        if (p >= 0) view_.erase(view_.begin() + p);
        if (p < 0) p = int(view_.size());
        if (!shown) {
            // A row that no longer passes the filter disappears, and the cursor stays at its
            // former position or on the last row left.
            cur_ = std::clamp(p, 0, std::max(0, int(view_.size()) - 1));
        } else if (!indexFieldNames_.empty()) {
            // The row goes behind those with an equal key: placing 20 among 10, 20, 20, 30 gives
            // position 3.
            const auto it = std::upper_bound(view_.begin(), view_.end(), row, cmp);
            cur_ = int(it - view_.begin());
            view_.insert(it, row);
        } else {
            view_.insert(view_.begin() + std::min(p, int(view_.size())), row);
            cur_ = p;
        }
    }
    bof_ = eof_ = view_.empty();
    if (shown)
        lookupFile(row);
    else
        lookupUnfile(row);
    ++g_stamp;
}

void ClientDataSet::SetIndexFieldNames(const std::string& names) {
    if (Active()) {
        CheckBrowseMode();
        const auto saved = indexFieldNames_;
        // The names are tried out first: if one does not exist, resolveIndex throws and the former
        // index stays in force with the view untouched.
        indexFieldNames_ = names;
        ++sortStamp_;
        try {
            resolveIndex();
        } catch (...) {
            indexFieldNames_ = saved;
            throw;
        }
        rebuildView(true);
    } else {
        indexFieldNames_ = names;
        ++sortStamp_;
        viewSorted_ = false;
    }
}

void ClientDataSet::SetFilter(const std::string& expression) {
    // The expression is built before anything changes, so if the constructor throws, the filter in
    // force is not affected. Blank text leaves e null, which means no expression.
    std::unique_ptr<FilterExpr> e;
    if (expression.find_first_not_of(" \t") != std::string::npos)
        e = std::make_unique<FilterExpr>(expression);
    if (Active() && filtered_) CheckBrowseMode();
    auto savedText = filterText_;
    auto savedExpr = std::move(filterExpr_);
    filterText_ = expression;
    filterExpr_ = std::move(e);
    if (Active() && filtered_) {
        try {
            rebuildView(false);
        } catch (...) {
            // A filter that cannot run leaves the previous one in force.
            filterText_ = std::move(savedText);
            filterExpr_ = std::move(savedExpr);
            rebuildView(false);
            throw;
        }
        if (AfterScroll) AfterScroll(*this);
    }
}

void ClientDataSet::SetFiltered(bool on) {
    if (Active()) CheckBrowseMode();
    const bool saved = filtered_;
    filtered_ = on;
    if (Active()) {
        try {
            rebuildView(false);
        } catch (...) {
            filtered_ = saved;
            rebuildView(false);
            throw;
        }
        if (AfterScroll) AfterScroll(*this);
    }
}

// ---------------------------------------------------------------- cursor

void ClientDataSet::scrolled() {
    // The stamp goes up first, so AfterScroll and the links already see calculated values of the
    // new row. The handler runs before the links and may move again or prepare data for them.
    ++g_stamp;
    if (AfterScroll) AfterScroll(*this);
    notify(DataEvent::Scroll);
}

void ClientDataSet::moveTo(int pos) {
    cur_ = pos;
    bof_ = eof_ = false;
    ++g_stamp;
}

void ClientDataSet::First() {
    checkActive();
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(*this);
    cur_ = 0;
    bof_ = true;
    eof_ = view_.empty();
    scrolled();
}

void ClientDataSet::Last() {
    checkActive();
    CheckBrowseMode();
    // The last row is not known until the rest has been fetched, which makes this costlier than
    // First.
    if (continuesHere()) FetchAll();
    if (BeforeScroll) BeforeScroll(*this);
    cur_ = std::max(0, int(view_.size()) - 1);
    eof_ = true;
    bof_ = view_.empty();
    scrolled();
}

void ClientDataSet::Next() {
    checkActive();
    CheckBrowseMode();
    // To step to cur_ + 1 the view needs cur_ + 2 rows: on position 9 of 10 this asks for 11.
    if (cur_ + 1 >= int(view_.size())) fillTo(std::size_t(cur_) + 2);
    if (cur_ + 1 >= int(view_.size())) {
        // At the end the cursor stays on the last row; eof_ is raised and no scroll event fires.
        eof_ = true;
        return;
    }
    if (BeforeScroll) BeforeScroll(*this);
    ++cur_;
    bof_ = eof_ = false;
    scrolled();
}

void ClientDataSet::Prior() {
    checkActive();
    CheckBrowseMode();
    if (cur_ <= 0) {
        bof_ = true;
        return;
    }
    if (BeforeScroll) BeforeScroll(*this);
    --cur_;
    bof_ = eof_ = false;
    scrolled();
}

int ClientDataSet::MoveBy(int n) {
    checkActive();
    CheckBrowseMode();
    // Rows are fetched before the limits are applied, so a jump is not cut short by what happens
    // to be loaded. The sum is made in 64 bits to keep a large n from overflowing.
    if (n > 0 && std::int64_t(cur_) + n >= std::int64_t(view_.size()))
        fillTo(std::size_t(std::int64_t(cur_) + n + 1));
    if (view_.empty() || n == 0) return 0;
    const int target = std::clamp(cur_ + n, 0, int(view_.size()) - 1);
    const int moved = target - cur_;
    if (moved != 0) {
        if (BeforeScroll) BeforeScroll(*this);
        cur_ = target;
    }
    // The flags tell that the jump hit an end. From position 8 in a complete view of 10 rows,
    // MoveBy(5) lands on 9, returns 1 and sets eof_.
    bof_ = n < 0 && moved != n;
    eof_ = n > 0 && moved != n;
    if (moved != 0) scrolled();
    return moved;
}

int ClientDataSet::RecNo() const {
    // Counts from 1; 0 means that the view is empty.
    return view_.empty() ? 0 : cur_ + 1;
}

void ClientDataSet::SetRecNo(int recNo) {
    checkActive();
    CheckBrowseMode();
    if (recNo > int(view_.size())) fillTo(std::size_t(recNo));
    if (view_.empty()) return;
    if (BeforeScroll) BeforeScroll(*this);
    // Numbers out of range go to the nearest end: 0 or less to the first record, too large a
    // number to the last.
    moveTo(std::clamp(recNo, 1, int(view_.size())) - 1);
    scrolled();
}

Bookmark ClientDataSet::GetBookmark() const {
    // A bookmark holds the row id and not the position, so it still finds its record after the
    // view is sorted or filtered anew, provided the row is shown.
    if (editing_) return {editRow_};
    if (view_.empty()) return {};
    return {std::int64_t(view_[cur_])};
}

bool ClientDataSet::BookmarkValid(const Bookmark& b) const {
    return b.valid() && b.row < std::int64_t(rowState_.size()) &&
           positionOf(std::uint32_t(b.row)) >= 0;
}

void ClientDataSet::GotoBookmark(const Bookmark& b) {
    checkActive();
    CheckBrowseMode();
    // Looked up after CheckBrowseMode, which can cancel an untouched insert and so take the
    // bookmarked row out of the view.
    const int p =
        b.valid() && b.row < std::int64_t(rowState_.size()) ? positionOf(std::uint32_t(b.row)) : -1;
    if (p < 0) throw EDatabaseError(Name + ": Record not found");
    if (BeforeScroll) BeforeScroll(*this);
    moveTo(p);
    scrolled();
}

// ---------------------------------------------------------------- search

bool ClientDataSet::Locate(std::string_view keyFields, const std::vector<Value>& keyValues,
                           LocateOptions options) {
    return locate(keyFields, keyValues, options, true);
}

// fetchMore: when no row fetched so far matches, the rows still on the server are
// fetched and searched too.
bool ClientDataSet::locate(std::string_view keyFields, const std::vector<Value>& keyValues,
                           LocateOptions options, bool fetchMore) {
    checkActive();
    CheckBrowseMode();
    const auto fs = fieldList(keyFields);
    if (fs.size() != keyValues.size())
        throw EDatabaseError(Name + ": Locate needs one value per key field");
    // The wanted values are converted once to the types of their fields, so the searches compare
    // like with like. For a partial key on a text field the value is taken as text.
    std::vector<Value> want;
    for (std::size_t i = 0; i < fs.size(); ++i) {
        try {
            want.push_back(options.partialKey && isTextType(fs[i]->DataType())
                               ? Value(keyValues[i].asString())
                               : fs[i]->Convert(keyValues[i]));
        } catch (const std::exception&) {
            return false; // a value that cannot be of the field's type is nowhere
        }
    }
    // The first matching position, or -1.
    auto search = [&]() -> int {
        // The ways to search are tried from the cheapest: halving by the index order, the lookup
        // index, a run over one column and, last, a general comparison of each row. All give the
        // first match in view order.
        int sorted = -1;
        if (!options.partialKey && !options.caseInsensitive && sortedLocate(fs, want, sorted))
            return sorted;
        const int n = int(view_.size());
        // Several integer keys in a long view: through the lookup index, kept from one
        // locate to the next.
        const auto intKey = [&](std::size_t i) {
            const FieldType t = fs[i]->DataType();
            return stored(*fs[i]) && !want[i].isNull() &&
                   (t == FieldType::SmallInt || t == FieldType::Integer ||
                    t == FieldType::LargeInt);
        };
        bool byIndex =
            !options.partialKey && !options.caseInsensitive && fs.size() > 1 && n > kLocateScan;
        for (std::size_t i = 0; i < fs.size() && byIndex; ++i)
            byIndex = intKey(i);
        if (byIndex) {
            // An index out of date is rebuilt when its view stays for a second locate; a
            // view changed before each one (a keyed filter per document) is cheaper scanned.
            LookupIndex& idx = lookupIndex(fs);
            if (idx.version != version_ && idx.scanned != version_) {
                // First search since the view changed: it is noted and falls through to the scan.
                // A second one with the same version_ finds the note and builds the index.
                idx.scanned = version_;
            } else {
                std::string k;
                for (std::size_t i = 0; i < fs.size(); ++i)
                    appendKey(k, *fs[i], want[i]);
                const std::int64_t r = lookupRow(idx, k);
                return r < 0 ? -1 : positionOf(std::uint32_t(r));
            }
        }
        // The common case, one stored integer key, runs over the column directly.
        if (fs.size() == 1 && stored(*fs[0]) && !want[0].isNull()) {
            const Column& c = cols_[fs[0]->slot_];
            if (c.kind() == Column::Kind::Int) {
                const auto k = want[0].asInt();
                for (int i = 0; i < n; ++i) {
                    const auto r = view_[i];
                    if (!c.isNull(r) && c.intAt(r) == k) return i;
                }
                return -1;
            }
            if (c.kind() == Column::Kind::Text && !options.caseInsensitive && !options.partialKey) {
                const std::string k = want[0].asString();
                for (int i = 0; i < n; ++i) {
                    const auto r = view_[i];
                    if (!c.isNull(r) && c.textAt(r) == k) return i;
                }
                return -1;
            }
        }
        for (int i = 0; i < n; ++i) {
            bool ok = true;
            for (std::size_t k = 0; k < fs.size() && ok; ++k) {
                const Value v = rowValue(view_[i], *fs[k]);
                // A null wanted value matches rows that are null in that field and no others.
                if (want[k].isNull()) {
                    ok = v.isNull();
                } else if (v.isNull()) {
                    ok = false;
                } else if (isTextType(fs[k]->DataType()) &&
                           (options.partialKey || options.caseInsensitive)) {
                    std::string s = v.asString();
                    const std::string& w = std::get<std::string>(want[k].variant());
                    // Cutting the row's text to the wanted length makes it a test of the
                    // beginning: "AB" finds "ABC", because "AB" is compared with "AB".
                    if (options.partialKey) s = s.substr(0, w.size());
                    ok = compareText(s, w, options.caseInsensitive) == 0;
                } else {
                    ok = compareValues(v, want[k]) == 0;
                }
            }
            if (ok) return i;
        }
        return -1;
    };
    int found = search();
    if (found < 0 && fetchMore && continuesHere()) {
        FetchAll();
        found = search();
    }
    // Without a match the cursor stays where it was and no scroll event fires, though a pending
    // edit has been closed by then.
    if (found < 0) return false;
    if (BeforeScroll) BeforeScroll(*this);
    moveTo(found);
    scrolled();
    return true;
}

// An exact Locate through the order of the index: the view is sorted by the index
// fields, so the rows of a key are found by halving, and index fields before the key's
// that are not searched for are stepped over one value at a time. False when the index
// cannot serve the search (the caller then reads every row).
bool ClientDataSet::sortedLocate(const std::vector<Field*>& fs, const std::vector<Value>& want,
                                 int& found) {
    // Returning true means that the search is settled, with found at -1 when no row matches.
    // Returning false leaves found without meaning.
    if (!viewSorted_ || indexFieldNames_.empty() || view_.empty()) return false;
    const auto idx = resolveIndex();
    // The value wanted of each index field, down to the deepest one searched for.
    std::vector<const Value*> wanted(idx.size(), nullptr);
    // With the view sorted by A;B and a search for B alone, depth is 2 and wanted[0] stays null:
    // the values of A are stepped over and B is halved within each.
    std::size_t depth = 0;
    for (std::size_t k = 0; k < fs.size(); ++k) {
        const auto it = std::find(idx.begin(), idx.end(), fs[k]);
        if (it == idx.end() || want[k].isNull() || fs[k]->Kind() != FieldKind::Data) return false;
        const auto kind = cols_[fs[k]->slot_].kind();
        if (kind != Column::Kind::Int && kind != Column::Kind::Text) return false;
        const auto d = std::size_t(it - idx.begin());
        if (wanted[d] && !(*wanted[d] == want[k])) {
            found = -1; // one field asked for two values
            return true;
        }
        wanted[d] = &want[k];
        depth = std::max(depth, d + 1);
    }
    // Texts are taken out once, not again at each comparison of the halving.
    std::vector<std::string> texts(depth);
    for (std::size_t d = 0; d < depth; ++d) {
        if (idx[d]->Kind() != FieldKind::Data) return false;
        if (wanted[d] && cols_[idx[d]->slot_].kind() == Column::Kind::Text)
            texts[d] = wanted[d]->asString();
    }
    // A row's value against the wanted one, in the order of the index (nulls first).
    auto toWanted = [&](std::uint32_t r, std::size_t d) {
        const Column& c = cols_[idx[d]->slot_];
        // Null counts as less than any wanted value, in line with the comparator that sorted the
        // view.
        if (c.isNull(r)) return -1;
        if (c.kind() == Column::Kind::Int) {
            const auto x = std::int64_t(c.intAt(r)), y = wanted[d]->asInt();
            return x < y ? -1 : y < x ? 1 : 0;
        }
        const int x = c.textAt(r).compare(texts[d]);
        return x < 0 ? -1 : x > 0 ? 1 : 0;
    };
    // Stepping over many values of a leading field costs more than reading the rows.
    constexpr int kSaltosMax = 64;
    // Counts the steps of the whole search, nested levels included, so several unsearched fields
    // share one limit.
    int saltos = 0;
    bool usable = true;
    // The first position in [lo, hi) of a row with the wanted values; the rows of the
    // range share the values of the index fields above d.
    std::function<int(std::size_t, std::size_t, std::size_t)> busca =
        [&](std::size_t lo, std::size_t hi, std::size_t d) -> int {
        if (lo >= hi) return -1;
        if (d == depth) return int(lo);
        const auto from = view_.begin() + std::ptrdiff_t(lo),
                   to = view_.begin() + std::ptrdiff_t(hi);
        if (wanted[d]) {
            // a is the first row not below the wanted value and b the first above it, so [a, b)
            // holds the rows equal to it. It may be empty, and the next level then answers -1.
            const auto a =
                std::partition_point(from, to, [&](std::uint32_t r) { return toWanted(r, d) < 0; });
            const auto b =
                std::partition_point(a, to, [&](std::uint32_t r) { return toWanted(r, d) <= 0; });
            return busca(std::size_t(a - view_.begin()), std::size_t(b - view_.begin()), d + 1);
        }
        const Comparator::Key key{&cols_[idx[d]->slot_], idx[d]};
        const Comparator cmp{this, {key}};
        for (auto g = from; g != to && usable;) {
            if (++saltos > kSaltosMax) {
                usable = false;
                break;
            }
            const std::uint32_t first = *g;
            // End of the group that shares the value of its first row, found by halving; the next
            // step starts there.
            const auto end = std::partition_point(
                g, to, [&](std::uint32_t r) { return cmp.compare(key, r, first) <= 0; });
            const int p =
                busca(std::size_t(g - view_.begin()), std::size_t(end - view_.begin()), d + 1);
            if (p >= 0) return p;
            g = end;
        }
        return -1;
    };
    const int p = busca(0, view_.size(), 0);
    // The search was cut short, so its -1 does not prove that the key is missing.
    if (!usable) return false;
    found = p;
    return true;
}

std::string ClientDataSet::keyOf(const std::vector<Field*>& fs, std::uint32_t row) const {
    std::string k;
    for (Field* f : fs)
        appendKey(k, *f, rowValue(row, *f));
    return k;
}

// Reads a field of the first row with the key without moving the cursor. No match, a wrong number
// of values or one that cannot be converted all give null; a closed dataset or an unknown field
// name throws.
Value ClientDataSet::Lookup(std::string_view keyFields, const std::vector<Value>& keyValues,
                            std::string_view resultField) {
    checkActive();
    const auto fs = fieldList(keyFields);
    Field& result = FieldByName(resultField);
    if (fs.size() != keyValues.size()) return {};
    std::string want;
    try {
        for (std::size_t i = 0; i < fs.size(); ++i)
            appendKey(want, *fs[i], fs[i]->Convert(keyValues[i]));
    } catch (const std::exception&) {
        return {};
    }
    LookupIndex& idx = lookupIndex(fs);
    for (;;) {
        const std::int64_t r = lookupRow(idx, want);
        if (r >= 0) return rowValue(std::uint32_t(r), result);
        if (!continuesHere()) return {};
        FetchAll(); // not among the rows fetched: the rest may hold it
    }
}

void ClientDataSet::LookupIndex::unfile(std::uint32_t r) {
    // An empty entry in keys marks a row that is not filed. Filed keys are not empty, since each
    // field adds at least its end mark.
    if (r >= keys.size() || keys[r].empty()) return;
    const auto it = map.find(keys[r]);
    if (it != map.end()) {
        auto& v = it->second;
        v.erase(std::remove(v.begin(), v.end(), r), v.end());
        if (v.empty()) {
            // This comes before erasing from map, because it->first lives in the entry that goes
            // away.
            unordered.erase(it->first);
            map.erase(it);
        }
    }
    keys[r].clear();
}

// keys must already reach up to r. last tells that the row stands after the key's other rows in
// the view; if not, the key is noted in unordered and lookupRow sorts its rows when it is next
// asked for.
void ClientDataSet::LookupIndex::file(std::uint32_t r, std::string k, bool last) {
    auto& v = map[k];
    if (!v.empty() && !last) unordered.insert(k);
    v.push_back(r);
    keys[r] = std::move(k);
}

ClientDataSet::LookupIndex& ClientDataSet::lookupIndex(const std::vector<Field*>& fs) {
    std::string keyNames;
    // The separator keeps field lists apart that would otherwise join into the same text, and the
    // folded case lets differently written names share one index.
    for (Field* f : fs)
        keyNames += foldCase(f->FieldName()) + ';';
    for (auto& li : lookupIndexes_)
        if (li->keyNames == keyNames) return *li;
    lookupIndexes_.push_back(std::make_unique<LookupIndex>());
    LookupIndex& idx = *lookupIndexes_.back();
    idx.keyNames = keyNames;
    idx.fields = fs;
    // With a computed key field, a row's key can change without the row being written, so such an
    // index is rebuilt whole instead of being corrected row by row.
    idx.rowByRow = std::all_of(fs.begin(), fs.end(), [](Field* f) { return stored(*f); });
    return idx;
}

// The first row of the view (in view order) under key, or -1.
std::int64_t ClientDataSet::lookupRow(LookupIndex& idx, const std::string& key) {
    if (idx.version != version_) {
        // A rebuild walks the view in order, so each row is the last of its key so far and no key
        // needs sorting later. The row being inserted is left out until it is posted.
        idx.map.clear();
        idx.unordered.clear();
        idx.touched.clear();
        idx.keys.assign(rowState_.size(), std::string());
        idx.map.reserve(view_.size());
        for (auto r : view_)
            if (rowState_[r] != kNew) idx.file(r, keyOf(idx.fields, r), true);
        idx.version = version_;
    } else if (!idx.touched.empty()) {
        // Rows written in place since: under their new key.
        for (const std::uint32_t r : idx.touched) {
            if (r >= idx.keys.size() || idx.keys[r].empty()) continue;
            std::string k = keyOf(idx.fields, r);
            // A write that did not change the key leaves the row where it is and keeps the key's
            // order.
            if (k == idx.keys[r]) continue;
            idx.unfile(r);
            idx.file(r, std::move(k), false);
        }
        idx.touched.clear();
    }
    const auto it = idx.map.find(key);
    if (it == idx.map.end() || it->second.empty()) return -1;
    auto& v = it->second;
    // If a key lists rows 4 and 9 but 9 stands before 4 in the view, the list becomes 9, 4 and the
    // answer is 9. Erasing the mark here means the work is done once per disturbance.
    if (v.size() > 1 && idx.unordered.erase(key)) {
        // The key's rows in the order of the view again.
        const std::unordered_set<std::uint32_t> rows(v.begin(), v.end());
        std::vector<std::uint32_t> ordered;
        ordered.reserve(v.size());
        for (auto r : view_)
            if (rows.count(r)) {
                ordered.push_back(r);
                if (ordered.size() == v.size()) break;
            }
        v = std::move(ordered);
        if (v.empty()) return -1;
    }
    return v.front();
}

// A row posted: under its key, at the end of the key's rows when it is last in the view.
void ClientDataSet::lookupFile(std::uint32_t row) {
    for (auto& li : lookupIndexes_) {
        LookupIndex& idx = *li;
        // Version 0 marks the index as out of date, and the check that follows then leaves it for
        // lookupRow to rebuild.
        if (!idx.rowByRow) idx.version = 0;
        if (idx.version != version_) continue;
        // The old key goes first, or the row would stay listed under both.
        idx.unfile(row);
        if (rowState_[row] == kNew || rowState_[row] == kDead) continue;
        if (idx.keys.size() < rowState_.size()) idx.keys.resize(rowState_.size());
        idx.file(row, keyOf(idx.fields, row), view_.back() == row);
    }
}

// A row gone from the view.
void ClientDataSet::lookupUnfile(std::uint32_t row) {
    for (auto& li : lookupIndexes_) {
        LookupIndex& idx = *li;
        if (!idx.rowByRow) idx.version = 0;
        if (idx.version == version_) idx.unfile(row);
    }
}

// A change that moves no stored key: only indexes of calculated keys are rebuilt.
void ClientDataSet::lookupStale() {
    for (auto& li : lookupIndexes_)
        if (!li->rowByRow) li->version = 0;
}

// ---------------------------------------------------------------- editing

std::uint32_t ClientDataSet::newRow() {
    // The id is the next free index. Each column grows by one null cell, so columns and rowState_
    // keep the same length. The row counts as kNew until it is posted.
    const auto id = std::uint32_t(rowState_.size());
    for (auto& c : cols_)
        c.pushNull();
    rowState_.push_back(kNew);
    return id;
}

// Called before moving, searching or changing the view, none of which can happen with a record
// half edited. Links are asked first because typed text can set modified_, which decides between
// posting and cancelling; a link may also end the edit itself, hence the second check.
void ClientDataSet::CheckBrowseMode() {
    if (!editing_) return;
    for (auto* l : std::vector<DataLink*>(links_))
        l->dataEvent(DataEvent::UpdateRecord, nullptr);
    if (!editing_) return;
    if (modified_)
        Post();
    else
        Cancel();
}

void ClientDataSet::Edit() {
    checkActive();
    if (editing_) return;
    // With no record to edit, an insert is started instead.
    if (view_.empty()) {
        Insert();
        return;
    }
    if (ReadOnly) throw EDatabaseError(Name + ": Cannot modify a read-only dataset");
    if (BeforeEdit) BeforeEdit(*this);
    editRow_ = view_[cur_];
    // The buffer is a copy of the whole row. The columns keep the former values until Post, so
    // Cancel has nothing to write back.
    buf_.resize(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i)
        buf_[i] = cols_[i].get(std::uint32_t(editRow_));
    editing_ = true;
    modified_ = false;
    state_ = DataSetState::Edit;
    ++g_stamp;
    if (AfterEdit) AfterEdit(*this);
    notify(DataEvent::State);
}

void ClientDataSet::beginRecord(bool append) {
    checkActive();
    CheckBrowseMode();
    if (ReadOnly) throw EDatabaseError(Name + ": Cannot modify a read-only dataset");
    if (BeforeInsert) BeforeInsert(*this);
    if (BeforeScroll) BeforeScroll(*this);
    // The row is created after the Before handlers, so one that throws leaves no trace of it.
    const auto id = newRow();
    if (append || view_.empty()) {
        natural_.push_back(id);
        view_.push_back(id);
        cur_ = int(view_.size()) - 1;
    } else {
        const auto at = view_[cur_];
        const auto it = std::find(natural_.begin(), natural_.end(), at);
        // An id put in the middle breaks the rising order of natural_: inserting 3 before 1 in 0,
        // 1, 2 gives 0, 3, 1, 2. From then on removeFromView cannot find rows by halving.
        naturalOutOfOrder_ = naturalOutOfOrder_ || it != natural_.end();
        natural_.insert(it, id);
        view_.insert(view_.begin() + cur_, id);
    }
    bof_ = eof_ = false;
    editRow_ = id;
    buf_.assign(cols_.size(), Value());
    editing_ = true;
    state_ = DataSetState::Insert;
    ++g_stamp;
    lookupStale(); // the row being inserted is in no lookup index
    // A new detail row takes its master's key.
    if (rangeActive_) {
        const auto df = detailFieldList();
        for (std::size_t i = 0; i < df.size() && i < masterValues_.size(); ++i)
            if (stored(*df[i])) buf_[df[i]->slot_] = df[i]->Convert(masterValues_[i]);
    }
    try {
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        // A failing OnNewRecord takes the new row out again, so the dataset does not stay in
        // insert mode.
        Cancel();
        throw;
    }
    // Defaults set by the master's key or by OnNewRecord do not count as changes: a new record
    // left untouched is cancelled by CheckBrowseMode, not posted.
    modified_ = false;
    if (AfterInsert) AfterInsert(*this);
    notify(DataEvent::DataSetChange);
    notify(DataEvent::State);
    if (AfterScroll) AfterScroll(*this);
}

void ClientDataSet::Insert() {
    beginRecord(false);
}
void ClientDataSet::Append() {
    beginRecord(true);
}

void ClientDataSet::storeBuffer(std::uint32_t row) {
    // Tells whether the sort keys stay the same. This has to be worked out before the columns are
    // overwritten, and a sort field that is not stored counts as changed.
    bool orderKept = true;
    if (!indexFieldNames_.empty())
        for (Field* f : resolveIndex())
            orderKept = orderKept && stored(*f) && cols_[f->slot_].get(row) == buf_[f->slot_];
    // Unchanged text is not written again: the arena would grow by the row at each post.
    for (std::size_t i = 0; i < cols_.size(); ++i)
        if (!cols_[i].holdsText(row, buf_[i])) cols_[i].set(row, buf_[i]);
    rowWritten(row, orderKept);
}

void ClientDataSet::saveOriginal(std::uint32_t row) {
    // The first copy stays through later posts, so it holds the row as it was before any logged
    // change.
    if (originals_.count(row)) return;
    std::vector<Value> vals(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i)
        vals[i] = cols_[i].get(row);
    originals_.emplace(row, std::move(vals));
}

void ClientDataSet::restoreOriginal(std::uint32_t row) {
    const auto it = originals_.find(row);
    if (it == originals_.end()) return;
    // A copy made before a column was added is shorter than cols_; the columns beyond it are left
    // alone.
    for (std::size_t i = 0; i < cols_.size() && i < it->second.size(); ++i)
        cols_[i].set(row, it->second[i]);
    originals_.erase(it);
    rowWritten(row);
}

void ClientDataSet::logChange(std::uint32_t row) {
    changeOrder_.add(row);
}

void ClientDataSet::Post() {
    checkActive();
    if (!editing_) return;
    // Controls holding typed text write it first.
    for (auto* l : std::vector<DataLink*>(links_))
        l->dataEvent(DataEvent::UpdateRecord, nullptr);
    if (!editing_) return;
    if (BeforePost) BeforePost(*this);
    // Checked after BeforePost, which can still fill in values. An exception from either leaves
    // the edit open with the buffer intact.
    for (auto& f : fields_)
        if (f->Required && f->Kind() == FieldKind::Data && buf_[f->slot_].isNull())
            throw EDatabaseError("Field '" + f->DisplayName() + "' must have a value");
    const auto row = std::uint32_t(editRow_);
    if (state_ == DataSetState::Insert) {
        storeBuffer(row);
        rowState_[row] = LogChanges ? kInserted : kClean;
        if (LogChanges) logChange(row);
    } else {
        // Compared before storeBuffer makes column and buffer equal. Only Data fields count, so a
        // change in internal calculated fields is stored but not logged.
        bool changed = false;
        for (std::size_t i = 0; i < cols_.size() && !changed; ++i)
            if (colField_[i]->Kind() == FieldKind::Data && !(cols_[i].get(row) == buf_[i]))
                changed = true;
        if (changed && LogChanges) {
            // A row already inserted or modified keeps its state: an insert edited again is still
            // an insert.
            if (rowState_[row] == kClean) {
                saveOriginal(row);
                rowState_[row] = kModified;
            }
            logChange(row);
        }
        storeBuffer(row);
    }
    // The edit is closed before placeRow, so that filters and sorting read the stored row and no
    // longer the buffer.
    editing_ = false;
    modified_ = false;
    editRow_ = -1;
    state_ = DataSetState::Browse;
    placeRow(row);
    if (AfterPost) AfterPost(*this);
    notify(DataEvent::DataSetChange);
    notify(DataEvent::State);
}

void ClientDataSet::Cancel() {
    if (!editing_) return;
    if (BeforeCancel) BeforeCancel(*this);
    const auto row = std::uint32_t(editRow_);
    // Remembered now, because state_ is reset before it is needed.
    const bool inserting = state_ == DataSetState::Insert;
    editing_ = false;
    modified_ = false;
    editRow_ = -1;
    state_ = DataSetState::Browse;
    if (inserting) {
        // The id stays taken and its cells remain; the row just leaves natural_, the view and the
        // lookup indexes.
        rowState_[row] = kDead;
        removeFromView(row);
        lookupUnfile(row);
    }
    ++g_stamp;
    if (AfterCancel) AfterCancel(*this);
    notify(DataEvent::DataSetChange);
    notify(DataEvent::State);
}

void ClientDataSet::Delete() {
    checkActive();
    if (ReadOnly) throw EDatabaseError(Name + ": Cannot modify a read-only dataset");
    if (editing_ && state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (editing_) Cancel();
    if (view_.empty())
        throw EDatabaseError(Name + ": Cannot perform this operation on an empty dataset");
    if (BeforeDelete) BeforeDelete(*this);
    const auto row = view_[cur_];
    // A row added and deleted within the same log needs no trace, so its original and its place in
    // the order of changes go too. Any other row is kept as kDeleted with its original values.
    if (rowState_[row] == kInserted || !LogChanges) {
        rowState_[row] = kDead;
        originals_.erase(row);
        changeOrder_.erase(row);
    } else {
        saveOriginal(row);
        rowState_[row] = kDeleted;
        logChange(row);
    }
    removeFromView(row);
    lookupUnfile(row);
    bof_ = false;
    eof_ = view_.empty();
    ++g_stamp;
    // The rows fetched so far may be used up while more can still be had, so one is asked for
    // before the view is taken as empty.
    if (view_.empty()) fillTo(1);
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
    notify(DataEvent::DataSetChange);
}

void ClientDataSet::EnableControls() {
    // Calls nest: after two disables it takes two enables to let events through. However many were
    // held back, links receive a single DataSetChange.
    if (disableCount_ > 0 && --disableCount_ == 0 && pendingNotify_) {
        pendingNotify_ = false;
        notify(DataEvent::DataSetChange);
    }
}

// ---------------------------------------------------------------- master-detail

void ClientDataSet::SetMasterSource(ClientDataSet* master, const std::string& masterFields,
                                    const std::string& detailFields) {
    if (master_) {
        master_->RemoveDataLink(masterLink_.get());
        auto& d = master_->details_;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
        masterLink_.reset();
    }
    master_ = master;
    masterFields_ = masterFields;
    detailFields_ = detailFields;
    if (master_) {
        masterLink_ = std::make_unique<MasterLink>([this] { masterChanged(); });
        master_->AddDataLink(masterLink_.get());
        master_->details_.push_back(this);
    }
    if (Active()) {
        // With the old range forgotten, masterChanged cannot take the values for unchanged and
        // applies the new master at once.
        masterValues_.clear();
        rangeActive_ = false;
        masterChanged();
        // Without a master masterChanged returns straight away, so the view is widened to all rows
        // here.
        if (!master_) rebuildView(false);
    }
}

void ClientDataSet::masterChanged() {
    if (!Active() || !master_) return;
    if (!master_->Active()) {
        // With the master closed there is no key to follow, and the detail shows its rows without
        // the range.
        if (rangeActive_) {
            CheckBrowseMode();
            rangeActive_ = false;
            rebuildView(false);
        }
        return;
    }
    auto values = currentMasterValues();
    // Events that leave the key alone end here, which keeps the detail's cursor and any edit in
    // progress.
    if (rangeActive_ && values == masterValues_) return;
    // The edit is closed under the old key, before masterValues_ is replaced.
    CheckBrowseMode();
    masterValues_ = std::move(values);
    rangeActive_ = true;
    if (!ProviderName.empty() && RemoteServer) {
        bool allNull = true;
        std::string key;
        for (auto& v : masterValues_) {
            // A key of nothing but nulls matches no row and is not asked for. A key already in
            // fetchedKeys_ is not fetched again; its rows are picked out of those in memory.
            allNull = allNull && v.isNull();
            key += v.asString() + '\x1f';
        }
        if (!allNull && !fetchedKeys_.count(key)) fetch(true);
    }
    rebuildView(false);
    if (AfterScroll) AfterScroll(*this);
}

// ---------------------------------------------------------------- observers

void ClientDataSet::AddDataLink(DataLink* link) {
    // Links are not owned and a second registration of the same one is ignored, so it receives
    // each event once.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void ClientDataSet::RemoveDataLink(DataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void ClientDataSet::notify(DataEvent ev, Field* f) {
    if (disableCount_ > 0) {
        pendingNotify_ = true;
        return;
    }
    // A link may add or remove links while handling the event. The copy keeps the loop valid, and
    // the check skips a link removed meanwhile, which may no longer exist.
    const auto links = links_;
    for (auto* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->dataEvent(ev, f);
}

std::size_t ClientDataSet::MemoryUsed() const {
    // Counts rows and columns; edit buffer, saved originals, sort cache and lookup indexes are
    // left out. The 4 is the size in bytes of a row id.
    std::size_t n = rowState_.capacity() + (natural_.capacity() + view_.capacity()) * 4;
    for (const auto& c : cols_)
        n += c.memoryUsed();
    return n;
}

void ClientDataSet::compact() {
    for (auto& c : cols_)
        c.compact();
}

// ---------------------------------------------------------------- filter access

const Column* FilterExpr::columnOf(ClientDataSet& ds, const Field& f) {
    // A null result means that the field has no column in this dataset. The column does not show
    // unposted values, whereas valueOf reads the row in edit from the buffer.
    if (!stored(f) || &f.DataSet() != &ds) return nullptr;
    return &ds.cols_[f.slot_];
}

Value FilterExpr::valueOf(ClientDataSet& ds, std::uint32_t row, const Field& f) {
    return ds.rowValue(row, f);
}

} // namespace valmo::data
