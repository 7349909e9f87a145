// Reads the input as wide text and parses it with parseInt. Every text gives an int, or
// std::invalid_argument or std::out_of_range with the number-format message; the outcome must
// match the C library's strtoll over the same plain-ASCII text, which follows the same rule
// (leading white space, one optional sign, decimal digits). Anything else aborts.
//
// Input bytes below 0xC0 are one character each (ASCII and Latin-1); a byte from 0xC0 takes the
// next two bytes with it to form any code point up to U+10FFFF, lone surrogates included.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "libs/base/string_conversion.h"
#include "processing/import/import_helpers.h"

namespace {

std::wstring wideText(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0xC0 || i + 2 >= size) {
            text.push_back(static_cast<wchar_t>(data[i]));
            continue;
        }
        const std::uint32_t point = (static_cast<std::uint32_t>(data[i] & 0x1F) << 16) |
                                    (static_cast<std::uint32_t>(data[i + 1]) << 8) | data[i + 2];
        text.push_back(static_cast<wchar_t>(point % 0x110000));
        i += 2;
    }
    return text;
}

enum class Expected { Value, NoDigits, OutOfRange, Trailing };

Expected reference(const std::wstring& text, int& value) {
    const std::string narrow = ov::to_plain_ascii_string(text, '?');
    const char* begin = narrow.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin) return Expected::NoDigits;
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return Expected::OutOfRange;
    // strtoll stops at an embedded NUL as at any other character.
    if (end != begin + narrow.size()) return Expected::Trailing;
    value = static_cast<int>(parsed);
    return Expected::Value;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "parseInt: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = wideText(data, size);
    int expectedValue = 0;
    const Expected expected = reference(text, expectedValue);
    // what() ends at the first NUL of the text, so the messages are compared as C strings.
    const std::string message = "failed to interpret \"" + ov::to_utf8(text) + "\" as a number of type int";
    try {
        const int value = KORVELT::import::parseInt(text);
        if (expected != Expected::Value) fail("a number where the rule has none");
        if (value != expectedValue) fail("another value");
    } catch (const std::out_of_range& e) {
        if (expected != Expected::OutOfRange) fail("std::out_of_range for a text in range");
        if (std::strcmp(message.c_str(), e.what()) != 0) fail("another message");
    } catch (const std::invalid_argument& e) {
        if (expected != Expected::NoDigits && expected != Expected::Trailing)
            fail("std::invalid_argument for a number");
        if (std::strcmp(message.c_str(), e.what()) != 0) fail("another message");
    } catch (...) {
        fail("another exception");
    }
    return 0;
}
