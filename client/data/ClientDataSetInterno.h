#pragma once
// Helpers shared by the source files of ClientDataSet; not part of its interface.

#include "client/data/ClientDataSet.h"
#include "client/data/Column.h"
#include "client/data/Field.h"
#include "shared/DataPacket.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace valmo::data {

// What a save journal keeps of a dataset to restore it after a rollback.
struct ClientDataSet::Snapshot {
    std::vector<Column> cols;
    std::vector<std::uint8_t> rowState;
    std::vector<std::uint32_t> natural, view;
    int cur = 0;
    bool bof = true, eof = true;
    std::unordered_map<std::uint32_t, std::vector<Value>> originals;
    ChangeOrder changeOrder;
    std::unordered_set<std::string> fetchedKeys;
    std::vector<Value> masterValues;
    bool rangeActive = false;
    std::size_t fieldCount = 0;
};

// The rows of the view by the text key of some fields (the row being inserted aside),
// each key's rows in view order unless the key is in `unordered`. Rows posted or deleted
// move in it one by one and rows written since (`touched`) move to their new key when
// next asked; any other change of the view has it rebuilt. An index of calculated or
// looked-up fields is rebuilt after every change.
struct ClientDataSet::LookupIndex {
    std::string keyNames;
    std::vector<Field*> fields;
    bool rowByRow = false;
    std::uint64_t version = 0;
    std::uint64_t scanned = 0; // the view a locate scanned instead of rebuilding this
    std::unordered_map<std::string, std::vector<std::uint32_t>> map;
    std::unordered_set<std::string> unordered;
    // The key each row is filed under; empty for rows not filed.
    std::vector<std::string> keys;
    std::unordered_set<std::uint32_t> touched;

    // Row r out of its key.
    void unfile(std::uint32_t r);
    // Row r under key k, after the key's other rows; `last`: r is also after them in the view.
    void file(std::uint32_t r, std::string k, bool last);
};

// The keyed filter's rows by the text key of its fields, kept up to date row by row:
// rows written since the last filter (`touched`) move to their new key and rows added
// after `rows` join theirs when the filter next asks, so no change rebuilds it.
struct ClientDataSet::KeyIndex {
    std::vector<const Column*> columns;
    // Row ids of each key, ascending.
    std::unordered_map<std::string, std::vector<std::uint32_t>> map;
    // The key each row below `rows` is filed under; `filed` false for rows left out (dead).
    std::vector<std::string> keys;
    std::vector<bool> filed;
    std::uint32_t rows = 0;
    std::unordered_set<std::uint32_t> touched;
};

namespace detail {

// A value as a hash key in the type of its field; numbers of any width meet.
void appendKey(std::string& out, const Field& f, const Value& v);

// Bumped by every change of rows, cursors and fields anywhere, so that cached
// calculated values are recomputed when anything they may read has changed.
extern std::uint64_t g_stamp;

// "A;B; C" into its names, blanks trimmed.
std::vector<std::string> splitNames(std::string_view names);
proto::FieldType toProto(FieldType t);
// Whether a field's values live in the dataset's rows (data and internal calculated).
bool stored(const Field& f);

} // namespace detail
} // namespace valmo::data
