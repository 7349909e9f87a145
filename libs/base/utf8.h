// One UTF-8 encoder and decoder step shared by the text converters (ov-base's and the processing
// library's), the localizable strings and the crash reports. Allocation-free, so a signal
// handler may use it too.
#pragma once

#include <cstddef>

namespace ov::detail {

// Writes the one to four bytes of `cp` (U+FFFD for values above U+10FFFF; surrogate values in
// their three-byte form) and returns their count.
inline std::size_t encode_utf8(char32_t cp, char* out) {
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

struct Utf8Step {
    char32_t codePoint;  // meaningful when valid
    std::size_t length;  // bytes consumed: the character, or the lead byte and the continuation bytes read
    bool valid;
};

// Decodes the character at `s` (`available` > 0 bytes). Overlong forms, values above U+10FFFF
// and cut or broken sequences are invalid; surrogate values in their three-byte form are valid
// here (callers that must refuse them test the code point).
inline Utf8Step decode_utf8(const unsigned char* s, std::size_t available) {
    const unsigned char b = s[0];
    std::size_t need;
    char32_t cp, min;
    if (b < 0x80) return {b, 1, true};
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1; cp = b & 0x1F; min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2; cp = b & 0x0F; min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3; cp = b & 0x07; min = 0x10000;
    } else {
        return {0, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need && k < available; ++k) {
        if ((s[k] & 0xC0) != 0x80) break;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (k != need + 1 || cp < min || cp > 0x10FFFF) return {0, k, false};
    return {cp, k, true};
}

}  // namespace ov::detail
