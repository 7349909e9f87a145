// Names in the estimation settings compare without regard to ASCII letter case.
#pragma once

#include <string>

namespace KORVELT::translucency::detail {

inline std::string upperAscii(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace KORVELT::translucency::detail
