// Conversions between the system's text representations, and number reading.
//
// Wide text (std::wstring) holds UTF-32 code points on Linux; every format defined in 16-bit
// units converts at its boundary through to_u16string / to_wstring, so files and frames match
// the original platform. The lossy 8-bit conversions count what the original platform counts:
// one UTF-16 code unit per output byte, so a character above U+FFFF stands for two units.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <typeinfo>

namespace ov {

// Code points above U+FFFF become surrogate pairs; a lone surrogate value (U+D800-U+DFFF)
// becomes the unit of the same value, so text that a peer sent re-serialises unchanged.
std::u16string to_u16string(const std::wstring& text);
std::u16string to_u16string(const wchar_t* text, std::size_t length);

// A high surrogate followed by a low surrogate gives one code point; any other surrogate
// unit gives the wchar_t of the same value (lossless for what to_u16string writes).
std::wstring to_wstring(const std::u16string& text);
std::wstring to_wstring(const char16_t* text, std::size_t length);

// UTF-8 is the native encoding of paths, the console and command lines on Linux. Lone
// surrogate values are written as their three-byte form (as WTF-8 does) and read back, so a
// path that arrived as UTF-16 keeps its exact units. Invalid bytes decode to U+FFFD.
std::string to_utf8(const std::wstring& text);
std::string to_utf8(const wchar_t* text, std::size_t length);
std::wstring from_utf8(const std::string& text);
std::wstring from_utf8(const char* text, std::size_t length);

// Latin-1 with the Windows-1252 characters for the bytes 0x80-0x9F (U+FFFD for the five
// undefined ones). Never fails.
std::wstring latin1_to_wstring(const std::string& text);
// The same for one byte.
wchar_t latin1_to_wchar(unsigned char byte);

// One byte per UTF-16 unit: units below 0x80 and 0xA0-0xFF keep their value, all others
// (the Windows-1252 range included) give "?". Not the inverse of latin1_to_wstring.
std::string wstring_to_latin1_strict(const std::wstring& text);

// Units below 0x80 are copied; every other character gives `replacement` once (a character
// above U+FFFF and a surrogate pair alike), a lone low surrogate gives nothing.
std::string to_plain_ascii_string(const std::wstring& text, char replacement);

// The "current locale" is the classic one: ISO-8859-1, whatever the process locale says.
// Every byte gives the code point of the same value; encoding gives "?" for every unit above
// U+00FF (one byte per UTF-16 unit). Neither direction fails.
std::wstring current_locale_to_wstring(const std::string& text);
std::string wstring_to_current_locale(const std::wstring& text);

// Strict UTF-32 conversions of the wide text's UTF-16 form: a high surrogate that is not
// followed by a low surrogate, a code point above U+10FFFF and (towards wide text) any high
// surrogate throw std::range_error("bad conversion"); lone low surrogates pass through.
std::u32string to_u32string(const std::wstring& text);
std::u32string to_u32string(const wchar_t* text, std::size_t length);
std::wstring to_wstring(const std::u32string& text);
std::wstring to_wstring(const char32_t* text, std::size_t length);

namespace detail {

struct from_string_result {
    bool complete = false;  // the parse ended at the end of the given range
    std::errc ec{};
};

// Correctly rounded reading of the longest number at `first` ("-" but no "+", digits with an
// optional fraction and exponent, inf, infinity, nan, nan(...), any letter case; no white
// space skipped). A magnitude that overflows to infinity or a non-zero number that underflows
// to zero is stored all the same and reported as std::errc::result_out_of_range. Without a
// number, `value` is unchanged and ec is std::errc::invalid_argument; an empty range is
// "complete" but invalid, so callers always test ec as well.
from_string_result from_chars(const char* first, const char* last, float& value);
from_string_result from_chars(const char* first, const char* last, double& value);

// The readable (demangled) name of a type, for error messages.
std::string type_name(const std::type_info& type);

[[noreturn]] void throw_number_error(const std::string& text, const from_string_result& result,
                                     const std::type_info& type);
[[noreturn]] void throw_conversion_error(const std::type_info& type);
// The text conversions' one failure: std::range_error("bad conversion").
[[noreturn]] void throw_bad_conversion();

template <class T>
inline constexpr bool is_parsed_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
    using value_type = T;
};

inline bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space, then at most one "+" that must be followed by something other than
// another sign, then the number.
template <class T>
from_string_result parse_number(const std::string& text, T& value) {
    const char* first = text.data();
    const char* const last = first + text.size();
    while (first != last && is_c_space(*first)) ++first;
    if (first != last && *first == '+') {
        ++first;
        if (first == last || *first == '+' || *first == '-') return {false, std::errc::invalid_argument};
    }
    if constexpr (std::is_floating_point_v<T>) {
        return from_chars(first, last, value);
    } else {
        T parsed{};
        const auto r = std::from_chars(first, last, parsed);
        if (r.ec == std::errc{}) value = parsed;
        return {r.ptr == last, r.ec};
    }
}

}  // namespace detail

// Number reading. Three forms for a floating-point type over wide text and for an integer type
// over wide or 8-bit text:
//   from_string(text, value)             -> the parser's result record, number in `value`;
//   from_string<std::optional<T>>(text)  -> the number, or no value unless the whole text was read;
//   from_string<T>(text)                 -> the number, or an exception.
// Wide text is first made plain ASCII ("?" for everything else).
template <class T, class = std::enable_if_t<std::is_floating_point_v<T> || detail::is_parsed_integer_v<T>>>
detail::from_string_result from_string(const std::wstring& text, T& value) {
    return detail::parse_number(to_plain_ascii_string(text, '?'), value);
}

template <class T, class = std::enable_if_t<detail::is_parsed_integer_v<T>>>
detail::from_string_result from_string(const std::string& text, T& value) {
    return detail::parse_number(text, value);
}

// Optional and throwing forms over wide text. The optional form accepts a number only when it
// reaches the end of the text (trailing white space is refused, leading white space is not).
// The throwing floating-point form refuses the same texts; the throwing integer form raises
// only on an error code, so digits followed by other characters are accepted there.
template <class T>
T from_string(const std::wstring& text) {
    if constexpr (detail::is_optional<T>::value) {
        using V = typename detail::is_optional<T>::value_type;
        V value{};
        const auto r = from_string(text, value);
        if (r.ec == std::errc{} && r.complete) return value;
        return std::nullopt;
    } else {
        static_assert(std::is_floating_point_v<T> || detail::is_parsed_integer_v<T>,
                      "wide text is read as numbers only");
        T value{};
        const auto r = from_string(text, value);
        if (r.ec != std::errc{} || (std::is_floating_point_v<T> && !r.complete))
            detail::throw_number_error(to_utf8(text), r, typeid(T));
        return value;
    }
}

// Over 8-bit text integers take the number rules above; every other type is read with its
// stream extraction operator in the classic locale and throws std::invalid_argument when the
// stream fails.
template <class T>
T from_string(const std::string& text) {
    if constexpr (detail::is_optional<T>::value) {
        using V = typename detail::is_optional<T>::value_type;
        static_assert(detail::is_parsed_integer_v<V>, "8-bit text gives optional integers only");
        V value{};
        const auto r = from_string(text, value);
        if (r.ec == std::errc{} && r.complete) return value;
        return std::nullopt;
    } else if constexpr (detail::is_parsed_integer_v<T>) {
        T value{};
        const auto r = from_string(text, value);
        if (r.ec != std::errc{}) detail::throw_number_error(text, r, typeid(T));
        return value;
    } else {
        std::istringstream stream(text);
        stream.imbue(std::locale::classic());
        T value{};
        stream >> value;
        if (stream.fail()) detail::throw_conversion_error(typeid(T));
        return value;
    }
}

}  // namespace ov
