#pragma once
// What a provider hands to a client dataset (field metadata and rows) and what the
// client dataset hands back (the delta of its change log). Client and server share
// these types; shared/Protocol.h carries them over the wire.

#include "shared/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace valmo::proto {

// The kind of a column, finer than ValueType where the client dataset needs it
// (a memo is text held in a blob, a blob holds bytes).
enum class FieldType : std::uint8_t {
    Unknown = 0,
    String = 1,
    SmallInt = 2,
    Integer = 3,
    BigInt = 4,
    Float = 5,
    DateTime = 6,
    Memo = 7,
    Blob = 8,
    Boolean = 9
};

// The value type a field of that kind carries when it is not null.
ValueType valueTypeOf(FieldType t);

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Unknown;
    std::int32_t size = 0; // characters for String, 0 otherwise
    bool required = false;
    bool readOnly = false;
    bool key = false;
    bool operator==(const FieldDef&) const = default;
};

using Row = std::vector<Value>; // one value per field, in field order

struct DataPacket {
    std::vector<FieldDef> fields;
    std::vector<Row> rows;
    // Index of the field with that name (any letter case), or -1.
    int fieldIndex(std::string_view name) const;
    bool operator==(const DataPacket&) const = default;
};

enum class UpdateKind : std::uint8_t { Insert = 1, Modify = 2, Delete = 3 };

// One changed row of a client dataset.
//  Insert: newValues holds every field, oldValues is empty.
//  Modify: oldValues holds every field as read; newValues holds every field, with
//          std::nullopt ("unchanged") for those the client did not change.
//  Delete: oldValues holds every field as read, newValues is empty.
struct DeltaRow {
    std::int32_t rowId = 0; // the client's handle of the row, echoed in errors and refreshes
    UpdateKind kind = UpdateKind::Modify;
    Row oldValues;
    std::vector<std::optional<Value>> newValues;
    bool operator==(const DeltaRow&) const = default;
};

struct Delta {
    std::vector<FieldDef> fields;
    std::vector<DeltaRow> rows;
    int fieldIndex(std::string_view name) const;
    bool operator==(const Delta&) const = default;
};

struct NamedValue {
    std::string name;
    Value value;
    bool operator==(const NamedValue&) const = default;
};

// The code of a row refused because it was changed or deleted since it was read.
inline constexpr std::int32_t kRecordChangedCode = 10259;
inline constexpr const char* kRecordChangedMessage = "Record not found or changed by another user";

struct RowError {
    std::int32_t rowId = 0;
    std::int32_t code = 0;
    std::string message;
    std::string context; // the statement or the field the error concerns
    bool operator==(const RowError&) const = default;
};

// The values the database gave an applied row (keys that replaced placeholders).
struct RefreshedRow {
    std::int32_t rowId = 0;
    std::vector<NamedValue> values;
    bool operator==(const RefreshedRow&) const = default;
};

} // namespace valmo::proto
