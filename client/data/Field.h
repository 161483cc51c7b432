#pragma once
// A field of a client dataset: typed access to one column of the current record.

#include "shared/Value.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace valmo::data {

class ClientDataSet;

enum class FieldType : std::uint8_t {
    Unknown,
    SmallInt, // 16-bit integer
    Integer,  // 32-bit integer
    LargeInt, // 64-bit integer
    Boolean,
    Float,     // double precision (amounts)
    String,    // variable text with a size
    FixedChar, // fixed text with a size
    DateTime,
    Memo,
    Blob
};

enum class FieldKind : std::uint8_t {
    Data,        // a column of the provider's rows
    Calculated,  // computed by OnCalcFields for each record, never stored
    Lookup,      // taken from another dataset by key
    InternalCalc // kept with the row like data, set in code, never sent to the server
};

// Errors of the data layer carry the platform's English messages, which the
// application's error handler translates.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EConvertError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The silent exception: refuses an operation without any message.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

bool isNumericType(FieldType t);
bool isTextType(FieldType t);

class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    FieldKind Kind() const { return kind_; }
    int Size() const { return size_; }
    ClientDataSet& DataSet() const { return *ds_; }
    int Index() const { return index_; }
    bool IsCalculated() const { return kind_ != FieldKind::Data; }
    // The label of grids and messages: DisplayLabel, or the name.
    const std::string& DisplayName() const { return DisplayLabel.empty() ? name_ : DisplayLabel; }

    // Design settings.
    int Tag = 0;
    std::string DisplayLabel;
    std::string DisplayFormat;
    std::string EditFormat;
    std::string EditMask;
    int DisplayWidth = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    bool InKey = false; // part of the provider's key

    // Lookup fields: KeyFields of this dataset matched to LookupKeyFields of
    // LookupDataSet (both ';'-separated), giving LookupResultField.
    ClientDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    // OnValidate runs before a new value is stored (raise to refuse it), OnChange after.
    std::function<void(Field&)> OnValidate;
    std::function<void(Field&)> OnChange;

    // Reading the current record.
    Value AsValue() const;
    bool IsNull() const;
    int AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    std::string AsString() const;
    DateTime AsDateTime() const;
    // The value as read from the provider (the current one for new rows).
    Value OldValue() const;
    // The text shown in a browsing control (display format) and the one being edited.
    std::string DisplayText() const;
    std::string Text() const;

    // Writing the current record (edit or insert state, or calculation).
    void SetValue(const Value& v);
    void SetAsInteger(int v) { SetValue(Value(v)); }
    void SetAsFloat(double v) { SetValue(Value(v)); }
    void SetAsString(const std::string& v) { SetValue(Value(v)); }
    void SetAsDateTime(const DateTime& v) { SetValue(Value(v)); }
    void SetAsBoolean(bool v) { SetValue(Value(v)); }
    // Parses text as the user typed it (Spanish separators, dd/mm/yyyy dates).
    void SetText(const std::string& text);
    void Clear() { SetValue(Value()); }
    Field& operator=(const Value& v) {
        SetValue(v);
        return *this;
    }

    // Converts a value to this field's type (text parsed as typed by a user).
    Value Convert(const Value& v) const;

private:
    friend class ClientDataSet;
    friend class FilterExpr;
    Field(ClientDataSet& ds, std::string name, FieldType type, int size, FieldKind kind)
        : ds_(&ds), name_(std::move(name)), type_(type), kind_(kind), size_(size) {}

    ClientDataSet* ds_;
    std::string name_;
    FieldType type_;
    FieldKind kind_;
    int size_;
    int index_ = 0;
    bool auto_ = false; // made from a packet, not defined in code
    int slot_ = -1;     // column (data, internal calc) or calculation slot (calculated)
};

// Case-insensitive comparison of field names.
bool sameName(std::string_view a, std::string_view b);

} // namespace valmo::data
