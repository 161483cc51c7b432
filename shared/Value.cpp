/*
 * Converts a tagged value to the type the caller asks for, and dates to and from day numbers. The
 * integer and floating point conversions share the work: each decodes some types itself and hands
 * the rest to the other, and the boolean and date conversions build on them. Dates become numbers
 * through a count of days from 1970, shifted to the 1899-12-30 epoch. Null converts to false,
 * zero, empty text or an all-zero date, but is refused as binary.
 */
#include "shared/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace valmo {

// Days from civil date, proleptic Gregorian (H. Hinnant's algorithm).
long DaysFromCivil(int y, int m, int d) {
    // The year is counted from March, so the leap day falls at its end and January and February
    // belong to the year before. 2000-03-01 gives era 5 with yoe and doy 0, hence 5 * 146097 -
    // 719468 = 11017.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    // Division truncates towards zero, so a negative z is moved down first to land in the right
    // 400-year era of 146097 days.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February of the next calendar year, which the following line adds.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

namespace {

// This is -25569, so 1970-01-01 has the day number 25569.
const long kOaEpoch = DaysFromCivil(1899, 12, 30);

} // namespace

bool DateTime::isValid() const {
    // The month must be checked before it indexes dim. A default DateTime, all zeros, fails here.
    if (month < 1 || month > 12 || day < 1) return false;
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = dim[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
           second < 60 && msec >= 0 && msec < 1000;
}

double DateTime::toOADate() const {
    const double days = double(DaysFromCivil(year, month, day) - kOaEpoch);
    const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    return days + frac;
}

DateTime DateTime::fromOADate(double v) {
    DateTime r;
    // floor keeps the time of day from going negative before the epoch: -0.75 is day -1 at 06:00,
    // the number toOADate gives for 1899-12-29 06:00.
    const double whole = std::floor(v);
    CivilFromDays(long(whole) + kOaEpoch, r.year, r.month, r.day);
    long ms = std::lround((v - whole) * 86400000.0);
    // A fraction just under 1 can round up to a full day. It is held at 23:59:59.999, since the
    // date is already set and hour 24 would be invalid.
    if (ms >= 86400000) ms = 86399999;
    r.hour = int(ms / 3600000);
    r.minute = int(ms / 60000 % 60);
    r.second = int(ms / 1000 % 60);
    r.msec = int(ms % 1000);
    return r;
}

bool Value::asBool() const {
    switch (type()) {
    case ValueType::Null:
        return false;
    case ValueType::Bool:
        return std::get<bool>(v_);
    case ValueType::Text: {
        const auto& s = std::get<std::string>(v_);
        if (s == "True" || s == "TRUE" || s == "true") return true;
        if (s == "False" || s == "FALSE" || s == "false") return false;
        // Other text must be a whole number: "0" is false, "12" is true, and "yes" or empty text
        // throws.
        return asInt() != 0;
    }
    default:
        // Compared as a double so that 0.4 counts as true; asInt would round it to 0.
        return asDouble() != 0;
    }
}

std::int64_t Value::asInt() const {
    switch (type()) {
    case ValueType::Null:
        return 0;
    case ValueType::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    case ValueType::Int16:
        return std::get<std::int16_t>(v_);
    case ValueType::Int32:
        return std::get<std::int32_t>(v_);
    case ValueType::Int64:
        return std::get<std::int64_t>(v_);
    case ValueType::Double:
        // Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        return std::llround(std::get<double>(v_));
    case ValueType::Text: {
        const auto& s = std::get<std::string>(v_);
        std::int64_t r = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
        // The whole text must be consumed and fit in 64 bits, so "1.5", "12 " and empty text are
        // refused.
        if (ec != std::errc() || p != s.data() + s.size())
            throw std::invalid_argument("'" + s + "' is not a valid integer value");
        return r;
    }
    case ValueType::DateTime:
        return std::int64_t(std::floor(asDouble()));
    case ValueType::Bytes:
        break;
    }
    throw std::invalid_argument("Could not convert variant to integer");
}

double Value::asDouble() const {
    switch (type()) {
    case ValueType::Double:
        return std::get<double>(v_);
    case ValueType::DateTime:
        return std::get<DateTime>(v_).toOADate();
    case ValueType::Text: {
        const auto& s = std::get<std::string>(v_);
        double r = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
        if (ec != std::errc() || p != s.data() + s.size())
            throw std::invalid_argument("'" + s + "' is not a valid floating point value");
        return r;
    }
    default:
        // Only the integer types, Bool, Null and Bytes get here. asInt calls back into asDouble
        // for DateTime alone, so the two cannot recurse endlessly; Bytes throws there.
        return double(asInt());
    }
}

std::string Value::asString() const {
    switch (type()) {
    case ValueType::Null:
        return {};
    case ValueType::Bool:
        return std::get<bool>(v_) ? "True" : "False";
    case ValueType::Text:
        return std::get<std::string>(v_);
    case ValueType::Bytes: {
        const auto& b = std::get<Bytes>(v_);
        return std::string(b.begin(), b.end());
    }
    case ValueType::Double: {
        char buf[64];
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3. The text may
        // therefore not read back as the identical double.
        std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(v_));
        return buf;
    }
    case ValueType::DateTime: {
        const auto& d = std::get<DateTime>(v_);
        char buf[64];
        // Milliseconds are left out of the text.
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
        return buf;
    }
    default:
        return std::to_string(asInt());
    }
}

DateTime Value::asDateTime() const {
    switch (type()) {
    case ValueType::DateTime:
        return std::get<DateTime>(v_);
    case ValueType::Null:
        return {};
    case ValueType::Text:
        // Text is not parsed, not even in the format asString writes; it goes to the throw below.
        break;
    default:
        return DateTime::fromOADate(asDouble());
    }
    throw std::invalid_argument("Could not convert '" + asString() + "' to a date");
}

// The reference points into this Value, so it must not outlive it or be used after an assignment
// to it.
const Bytes& Value::asBytes() const {
    if (type() != ValueType::Bytes) throw std::invalid_argument("Value is not binary");
    return std::get<Bytes>(v_);
}

} // namespace valmo
