/*
 * Hands text to the ov parsers and settles what a failure or leftover text becomes: an empty
 * optional, zero, or an error code passed back to the caller.
 */
#include "processing/legacy/number_parsing.h"

#include <system_error>

#include "libs/base/string_conversion.h"

namespace KORVELT::utils {

namespace {

template <class T>
std::optional<T> wholeNumber(const std::wstring& text) {
    T value{};
    const auto result = ov::from_string(text, value);
    if (result.ec != std::errc{} || !result.complete) return std::nullopt;
    return value;
}

}  // namespace

std::int32_t parseInt(const std::wstring& text) { return wholeNumber<std::int32_t>(text).value_or(0); }

std::optional<double> parseDouble(const std::wstring& text) { return wholeNumber<double>(text); }

double parseDoubleOrZero(const std::wstring& text) { return parseDouble(text).value_or(0.0); }

double parseDoubleOrZero(const char* text) {
    double value = 0.0;
    // A null pointer is read as empty text, because a std::string must not be built from null.
    const auto result = ov::detail::parse_number(std::string(text != nullptr ? text : ""), value);
    return result.ec == std::errc{} && result.complete ? value : 0.0;
}

UInt64ParseResult parseUInt64(const std::wstring& text) {
    UInt64ParseResult parsed;
    std::uint64_t value = 0;
    const auto result = ov::from_string(text, value);
    parsed.complete = result.complete;
    parsed.error = static_cast<int>(result.ec);
    // Leftover text is no error here: "12x" keeps the value 12 with complete false, and the caller
    // decides.
    if (result.ec == std::errc{}) parsed.value = value;
    return parsed;
}

}  // namespace KORVELT::utils
