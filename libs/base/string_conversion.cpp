#include "libs/base/string_conversion.h"

namespace ov {

std::u16string to_u16string(const std::wstring& text) { return to_u16string(text.data(), text.size()); }

std::u16string to_u16string(const wchar_t* text, std::size_t length) {
    std::u16string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto cp = static_cast<char32_t>(text[i]);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            // Values above U+10FFFF cannot come from UTF-16; keep their low unit rather than fail.
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::wstring to_wstring(const std::u16string& text) { return to_wstring(text.data(), text.size()); }

std::wstring to_wstring(const char16_t* text, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            out.push_back(static_cast<wchar_t>(cp));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

}  // namespace ov
