#pragma once
// ASCII case folding for names (fields, members, providers), matched without regard to case.

#include <string>
#include <string_view>

namespace valmo {

// Only a-z fold, whatever the process's locale: names are compared the same everywhere.
constexpr char UpperAsciiChar(char c) {
    return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
    return true;
}

inline std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = UpperAsciiChar(c);
    return r;
}

} // namespace valmo
