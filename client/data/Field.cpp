/*
 * Converts field values between their stored type, the types callers ask for, and the text shown
 * or typed. A field keeps no value of its own: AsValue reads through the dataset and SetValue
 * writes through it, so the same Field object serves whichever record the dataset is on. The As...
 * readers turn a null into an empty or zero result, Convert brings a value to the field's type,
 * and SetText parses what Text offers for editing. Malformed numbers and dates raise
 * EConvertError.
 */
#include "client/data/Field.h"
#include "shared/Texto.h"

#include "client/data/ClientDataSet.h"
#include "client/data/Formatos.h"

#include <cctype>
#include <cmath>

namespace valmo::data {

void Abort() {
    throw EAbort();
}

bool isNumericType(FieldType t) {
    // Boolean and DateTime are left out, so they never take the number formats or the right
    // alignment of numeric columns.
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt ||
           t == FieldType::Float;
}

bool isTextType(FieldType t) {
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::Memo;
}

bool sameName(std::string_view a, std::string_view b) {
    return EqualsNoCase(a, b);
}

namespace {

// noreturn lets toInt end its text branch without returning a value.
[[noreturn]] void badInteger(const std::string& s) {
    throw EConvertError("'" + s + "' no es un valor entero válido");
}
[[noreturn]] void badFloat(const std::string& s) {
    throw EConvertError("'" + s + "' no es un valor numérico válido");
}
[[noreturn]] void badDate(const std::string& s) {
    throw EConvertError("'" + s + "' no es una fecha válida");
}

std::int64_t toInt(const Value& v) {
    if (v.type() == ValueType::Text) {
        std::int64_t i = 0;
        // Integers are parsed first because a double loses digits above 2^53. The second attempt
        // takes a number with no fraction: 12.0 gives 12, while 12.5 raises.
        if (TryStrToInt(v.asString(), i)) return i;
        double d = 0;
        if (TryStrToFloat(v.asString(), d) && d == std::trunc(d)) return std::int64_t(d);
        badInteger(v.asString());
    }
    return v.asInt();
}

double toFloat(const Value& v) {
    if (v.type() == ValueType::Text) {
        double d = 0;
        if (!TryStrToFloat(v.asString(), d)) badFloat(v.asString());
        return d;
    }
    return v.asDouble();
}

DateTime toDate(const Value& v) {
    if (v.type() == ValueType::Text) {
        DateTime d;
        if (!TryStrToDateTime(v.asString(), d)) badDate(v.asString());
        return d;
    }
    if (v.type() == ValueType::DateTime) return v.asDateTime();
    // Other values count as OLE Automation days, where 0 is 30 December 1899: 1.5 is noon on the
    // 31st.
    return DateTime::fromOADate(v.asDouble());
}

// Cuts UTF-8 text to n characters.
std::string cutChars(std::string s, int n) {
    int chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted. Cutting
        // "año" to 2 passes the a and both bytes of ñ, then stops at the o with 3 bytes kept,
        // never splitting a character.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) {
                s.resize(i);
                break;
            }
            ++chars;
        }
    }
    return s;
}

std::string numberText(FieldType t, const Value& v) {
    if (t == FieldType::Float) return FloatToStr(v.asDouble());
    return std::to_string(v.asInt());
}

} // namespace

Value Field::Convert(const Value& v) const {
    // Null stays null for every type, so the conversions below need not handle it.
    if (v.isNull()) return v;
    switch (type_) {
    case FieldType::SmallInt:
        return Value(std::int16_t(toInt(v)));
    case FieldType::Integer:
        return Value(int(toInt(v)));
    case FieldType::LargeInt:
        return Value(std::int64_t(toInt(v)));
    case FieldType::Boolean: {
        if (v.type() == ValueType::Text) {
            const auto s = v.asString();
            // Any other text is false rather than an error; S, T and TRUE match in either case.
            if (sameName(s, "S") || sameName(s, "T") || sameName(s, "TRUE") || s == "1")
                return Value(true);
            return Value(false);
        }
        return Value(v.asBool());
    }
    case FieldType::Float:
        return Value(toFloat(v));
    case FieldType::DateTime:
        return Value(toDate(v));
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo: {
        std::string s;
        if (v.type() == ValueType::Double)
            s = FloatToStr(v.asDouble());
        else if (v.type() == ValueType::DateTime)
            s = DateTimeToStr(v.asDateTime());
        else
            s = v.asString();
        // The limit counts characters, not bytes. Memos are never cut, and a size of 0 means no
        // limit.
        if (size_ > 0 && type_ != FieldType::Memo) s = cutChars(std::move(s), size_);
        return Value(std::move(s));
    }
    case FieldType::Blob:
        if (v.type() == ValueType::Bytes) return v;
        {
            const auto s = v.asString();
            return Value(Bytes(s.begin(), s.end()));
        }
    case FieldType::Unknown:
        return v;
    }
    return v;
}

Value Field::AsValue() const {
    return ds_->readValue(*this);
}

bool Field::IsNull() const {
    return AsValue().isNull();
}

int Field::AsInteger() const {
    const Value v = AsValue();
    // Null reads as 0 here and in the other numeric readers; IsNull tells the two apart.
    return v.isNull() ? 0 : int(toInt(v));
}

std::int64_t Field::AsLargeInt() const {
    const Value v = AsValue();
    return v.isNull() ? 0 : toInt(v);
}

double Field::AsFloat() const {
    const Value v = AsValue();
    return v.isNull() ? 0.0 : toFloat(v);
}

bool Field::AsBoolean() const {
    const Value v = AsValue();
    // Text goes through Convert so that "S" or "1" reads as true by the same rule used when
    // converting.
    if (v.type() == ValueType::Text) return Convert(v).asBool();
    return v.asBool();
}

std::string Field::AsString() const {
    const Value v = AsValue();
    if (v.isNull()) return {};
    // Chosen by the type of the value held, not by the field's declared type.
    switch (v.type()) {
    case ValueType::Double:
        return FloatToStr(v.asDouble());
    case ValueType::DateTime:
        return DateTimeToStr(v.asDateTime());
    default:
        return v.asString();
    }
}

DateTime Field::AsDateTime() const {
    const Value v = AsValue();
    // A null date comes back as day 0, 30 December 1899, not as an error.
    if (v.isNull()) return DateTime::fromOADate(0);
    return toDate(v);
}

Value Field::OldValue() const {
    return ds_->oldValue(*this);
}

std::string Field::DisplayText() const {
    const Value v = AsValue();
    if (v.isNull()) return {};
    // A numeric field whose value is held as text skips the formats and is returned as it stands
    // by AsString.
    if (isNumericType(type_) && v.type() != ValueType::Text)
        return DisplayFormat.empty() ? numberText(type_, v)
                                     : FormatFloat(DisplayFormat, v.asDouble());
    if (type_ == FieldType::DateTime && v.type() == ValueType::DateTime)
        return DisplayFormat.empty() ? DateTimeToStr(v.asDateTime())
                                     : FormatDateTime(DisplayFormat, v.asDateTime());
    if (type_ == FieldType::Blob) return "(BLOB)";
    return AsString();
}

std::string Field::Text() const {
    const Value v = AsValue();
    if (v.isNull()) return {};
    // Uses EditFormat where DisplayText uses DisplayFormat, so the editor can open with a plainer
    // number than the cell shows.
    if (isNumericType(type_) && v.type() != ValueType::Text)
        return EditFormat.empty() ? numberText(type_, v) : FormatFloat(EditFormat, v.asDouble());
    if (type_ == FieldType::DateTime && v.type() == ValueType::DateTime) {
        const auto d = v.asDateTime();
        // A date mask edits the date alone.
        if (EditMask.find("99/99/0000") != std::string::npos)
            return FormatDateTime("dd/mm/yyyy", d);
        return DateTimeToStr(d);
    }
    return AsString();
}

void Field::SetValue(const Value& v) {
    ds_->writeValue(*this, v);
}

void Field::SetText(const std::string& text) {
    if (type_ == FieldType::DateTime || isNumericType(type_)) {
        // What is left of an empty masked edit (blanks and separators) is no value.
        bool blank = true;
        for (char c : text)
            if (c != ' ' && c != '_' && c != '/' && c != ':' && c != '.' && c != ',') blank = false;
        // A masked date left as "  /  /    " becomes null here instead of failing as a bad date.
        // Text fields skip this test and keep such characters.
        if (blank) {
            SetValue(Value());
            return;
        }
    }
    // For the remaining types empty text is stored as null, never as an empty string.
    if (text.empty()) {
        SetValue(Value());
        return;
    }
    switch (type_) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        std::int64_t i = 0;
        // Stricter than toInt: typed text gets no second attempt as a decimal number.
        if (!TryStrToInt(text, i)) badInteger(text);
        SetValue(Value(i));
        return;
    }
    case FieldType::Float: {
        double d = 0;
        if (!TryStrToFloat(text, d)) badFloat(text);
        SetValue(Value(d));
        return;
    }
    case FieldType::DateTime: {
        DateTime d;
        if (!TryStrToDateTime(text, d)) badDate(text);
        SetValue(Value(d));
        return;
    }
    default:
        SetValue(Value(text));
    }
}

} // namespace valmo::data
