#pragma once
// ASCII case folding for names (fields, members, providers), matched without regard to case.

#include <cctype>
#include <string>
#include <string_view>

namespace valmo {

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

} // namespace valmo
