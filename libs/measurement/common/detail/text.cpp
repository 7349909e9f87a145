/*
 * Formats numbers through to_chars, which ignores the locale, and compares, reads and splits wide
 * strings for names.
 */
#include "libs/measurement/common/detail/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <locale>

#include "libs/base/string_conversion.h"

namespace ov::measurement::detail {

std::string formatFixed(double value, int precision) {
    // The largest double has 309 digits before the point. With sign and point that leaves room for
    // 89 decimals.
    std::array<char, 400> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    return std::string(buffer.data(), r.ptr);
}

std::string formatGeneral(double value) {
    std::array<char, 64> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6);
    return std::string(buffer.data(), r.ptr);
}

// Widens char by char without decoding, hence ASCII input only.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring toUpper(const std::wstring& text) {
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale());
    std::wstring upper = text;
    // Maps one character to one, so the length never changes and comparing sizes first is valid.
    for (auto& c : upper) c = facet.toupper(c);
    return upper;
}

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && toUpper(a) == toUpper(b);
}

bool startsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool readNumber(const std::wstring& text, double& value, bool whole) {
    double parsed = 0.0;
    const auto r = ov::from_string(text, parsed);
    // On failure value keeps what it held. Trailing text is an error only if whole is set.
    if (r.ec != std::errc{} || (whole && !r.complete)) return false;
    value = parsed;
    return true;
}

// The separator must not be empty, or start would never advance. "a,,b" split at "," gives "a", ""
// and "b"; an empty text gives one empty piece.
std::vector<std::wstring> splitAll(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::wstring::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace ov::measurement::detail
