#pragma once
// The tagged value that travels between client, server and database layer.

#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace valmo {

// Date and time without zone, as the engine's dialect-1 DATE keeps it.
struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
    auto operator<=>(const DateTime&) const = default;
    bool isValid() const;
    // Days since 1899-12-30 plus the fraction of the day, as the platform's TDateTime.
    double toOADate() const;
    static DateTime fromOADate(double d);
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long days, int& year, int& month, int& day);

using Bytes = std::vector<std::uint8_t>;

enum class ValueType : std::uint8_t {
    Null = 0,
    Bool = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    Double = 5,
    Text = 6,
    Bytes = 7,
    DateTime = 8
};

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(std::int16_t i) : v_(i) {}
    Value(int i) : v_(std::int32_t(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(DateTime d) : v_(d) {}

    ValueType type() const { return ValueType(v_.index()); }
    bool isNull() const { return v_.index() == 0; }

    // Conversions follow the platform's AsInteger/AsFloat/AsString: they convert
    // between numbers and text and throw std::invalid_argument when they cannot.
    bool asBool() const;
    std::int64_t asInt() const;
    double asDouble() const;
    std::string asString() const;
    DateTime asDateTime() const;
    const Bytes& asBytes() const;

    bool operator==(const Value& o) const { return v_ == o.v_; }

    using Variant = std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t,
                                 double, std::string, Bytes, DateTime>;
    const Variant& variant() const { return v_; }

private:
    Variant v_;
};

} // namespace valmo
