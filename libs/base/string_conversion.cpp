/*
 * Converts wide text to and from UTF-16, UTF-8, single bytes and strict UTF-32, and supplies the
 * compiled half of number reading. The string overloads forward to pointer-and-length versions,
 * which walk the input once and append to a fresh result. The header's from_string templates reach
 * parse_floating through detail::from_chars, and their throwing forms hand the result record to
 * throw_number_error. Only the strict UTF-32 pair throws on bad text; the other text conversions
 * substitute a character or carry the value through.
 */
#include "libs/base/string_conversion.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include <fast_float/fast_float.h>

#include "libs/base/utf8.h"

namespace ov {

std::u16string to_u16string(const std::wstring& text) { return to_u16string(text.data(), text.size()); }

std::u16string to_u16string(const wchar_t* text, std::size_t length) {
    std::u16string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto cp = static_cast<char32_t>(text[i]);
        // U+1F600 leaves v = 0xF600: its top bits 0x3D give the unit 0xD83D and its low ten bits
        // 0x200 give 0xDE00. Each such character makes the result one unit longer than the
        // reserved length.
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
        // The bound is tested before text[i + 1] is read, so a high surrogate in the last position
        // falls to the else branch. The units 0xD83D 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            out.push_back(static_cast<wchar_t>(cp));
            // Passes over the low half, which would otherwise be appended again as a lone
            // surrogate.
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::string to_utf8(const std::wstring& text) { return to_utf8(text.data(), text.size()); }

std::string to_utf8(const wchar_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    char bytes[4];
    // The encoder fills `bytes` while the arguments are evaluated, so append copies finished data,
    // and its count limits the copy to this character's bytes.
    for (std::size_t i = 0; i < length; ++i)
        out.append(bytes, detail::encode_utf8(static_cast<char32_t>(text[i]), bytes));
    return out;
}

std::wstring from_utf8(const std::string& text) { return from_utf8(text.data(), text.size()); }

std::wstring from_utf8(const char* text, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // The loop header has no increment: progress depends on step.length being at least 1 for valid
    // and invalid sequences alike.
    for (std::size_t i = 0; i < length;) {
        const auto step = detail::decode_utf8(s + i, length - i);
        out.push_back(step.valid ? static_cast<wchar_t>(step.codePoint) : L'\uFFFD');
        i += step.length;  // an invalid sequence skips its lead byte and the continuation bytes read
    }
    return out;
}

namespace {

// Windows-1252 for the bytes 0x80-0x9F; its five undefined positions give U+FFFD.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Number of UTF-16 units the original platform holds for one wide character.
std::size_t utf16_units(wchar_t c) {
    // Must agree with to_u16string: a value above U+10FFFF counts as one unit here because one
    // unit is written there.
    const auto cp = static_cast<char32_t>(c);
    return cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Parses into a local first, so `value` stays untouched when no number is found. The checks after
// the store separate a spelled infinity or a true zero from a magnitude that did not fit.
template <class T>
detail::from_string_result parse_floating(const char* first, const char* last, T& value) {
    T parsed{};
    const auto r = fast_float::from_chars(first, last, parsed, fast_float::chars_format::general);
    detail::from_string_result result{r.ptr == last, r.ec};
    if (r.ec != std::errc{}) return result;
    value = parsed;
    // fast_float stores infinity or zero for an out-of-range magnitude without saying so.
    const char* p = first;
    if (p != r.ptr && *p == '-') ++p;
    // After the optional sign, "-inf" starts with a letter and leaves here without an error, while
    // "1e999" starts with a digit and goes on to the overflow test.
    const bool numeric = p != r.ptr && (*p == '.' || (*p >= '0' && *p <= '9'));
    if (!numeric) return result;  // inf, infinity, nan
    if (std::isinf(parsed)) {
        result.ec = std::errc::result_out_of_range;
    } else if (parsed == 0) {
        // A non-zero digit before the exponent shows that the zero came from underflow: "1e-999"
        // is reported, "0.00" is not. Stopping at the exponent matters, since the 5 of "0e5" would
        // otherwise count as a significant digit.
        for (; p != r.ptr && *p != 'e' && *p != 'E'; ++p) {
            if (*p >= '1' && *p <= '9') {
                result.ec = std::errc::result_out_of_range;
                break;
            }
        }
    }
    return result;
}

}  // namespace

wchar_t latin1_to_wchar(unsigned char byte) {
    // The range test keeps the index within 0 ... 31; byte 0x80 reads entry 0, U+20AC.
    return byte >= 0x80 && byte <= 0x9F ? static_cast<wchar_t>(kWindows1252[byte - 0x80]) : static_cast<wchar_t>(byte);
}

std::wstring latin1_to_wstring(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char ch : text) out.push_back(latin1_to_wchar(static_cast<unsigned char>(ch)));
    return out;
}

std::string wstring_to_latin1_strict(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        // Where wchar_t is signed, a negative value would pass a plain "< 0x80" test; as char32_t
        // it is large and becomes "?".
        const auto cp = static_cast<char32_t>(c);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
            out.push_back(static_cast<char>(cp));
        else
            out.append(utf16_units(c), '?');
    }
    return out;
}

// from_string sends wide text through here with "?", which is part of no number, so "12" followed
// by U+0663 becomes "12?" and the parse ends incomplete after 12.
std::string to_plain_ascii_string(const std::wstring& text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (!is_low_surrogate(cp))  // a pair's low half adds nothing to its high half
            out.push_back(replacement);
    }
    return out;
}

std::wstring current_locale_to_wstring(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    // Without the step through unsigned char, byte 0xE9 would become a negative wide character
    // where char is signed.
    for (const char ch : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
    return out;
}

// Unlike wstring_to_latin1_strict this keeps 0x80-0x9F, so all 256 byte values survive a trip
// through current_locale_to_wstring and back.
std::string wstring_to_current_locale(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        if (cp <= 0xFF)
            out.push_back(static_cast<char>(cp));
        else
            out.append(utf16_units(c), '?');
    }
    return out;
}

std::u32string to_u32string(const std::wstring& text) { return to_u32string(text.data(), text.size()); }

std::u32string to_u32string(const wchar_t* text, std::size_t length) {
    std::u32string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto cp = static_cast<char32_t>(text[i]);
        if (cp > 0x10FFFF) detail::throw_bad_conversion();
        if (is_high_surrogate(cp)) {
            // Two wide characters holding a surrogate pair are one code point in UTF-16.
            if (i + 1 >= length || !is_low_surrogate(static_cast<char32_t>(text[i + 1]))) detail::throw_bad_conversion();
            out.push_back(0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            // A lone low surrogate arrives here too and is copied as it is.
            out.push_back(cp);
        }
    }
    return out;
}

std::wstring to_wstring(const std::u32string& text) { return to_wstring(text.data(), text.size()); }

std::wstring to_wstring(const char32_t* text, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t cp = text[i];
        // Low surrogates pass, so whatever to_u32string returns is accepted here. A high one is
        // refused even with a low one after it, unlike in the UTF-16 overload, which joins the
        // two.
        if (cp > 0x10FFFF || is_high_surrogate(cp)) detail::throw_bad_conversion();
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

namespace detail {

// Parsing straight to float rounds once; reading a double and narrowing it could round twice.
from_string_result from_chars(const char* first, const char* last, float& value) {
    return parse_floating(first, last, value);
}

from_string_result from_chars(const char* first, const char* last, double& value) {
    return parse_floating(first, last, value);
}

std::string type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void throw_number_error(const std::string& text, const from_string_result& result, const std::type_info& type) {
    const std::string message = "failed to interpret \"" + text + "\" as a number of type " + type_name(type);
    // An empty error code means that a number was read but text followed it: "1.5x" read as a
    // double ends here.
    if (result.ec == std::errc::invalid_argument || result.ec == std::errc{}) throw std::invalid_argument(message);
    if (result.ec == std::errc::result_out_of_range) throw std::out_of_range(message);
    throw std::system_error(std::make_error_code(result.ec), message);
}

void throw_conversion_error(const std::type_info& type) {
    throw std::invalid_argument("failed to convert string to value of type " + type_name(type));
}

void throw_bad_conversion() { throw std::range_error("bad conversion"); }

}  // namespace detail

}  // namespace ov
