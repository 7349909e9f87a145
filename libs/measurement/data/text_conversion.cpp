/*
 * Turns numbers into their shortest round-trip text and wide text into tokens or numbers. The
 * number printers share a fixed stack buffer and one error path. parseOptionalNumber builds on
 * parseNumber, and splitString passes each token through the wide toString. No state is kept
 * between calls.
 */
#include "libs/measurement/data/text_conversion.h"

#include <charconv>
#include <cstdio>
#include <cwchar>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "libs/measurement/common/detail/text.h"

namespace ov {

namespace {
// Ample for the shortest form: the longest double text, such as -2.2250738585072014e-308, has 24
// characters.
constexpr std::size_t printBufferSize = 50;

template <class T>
[[noreturn]] void throwPrintError(T value, std::errc ec) {
    // %f writes up to 309 digits before the point; with sign, point and six decimals that is 317
    // characters, which fits.
    char printed[400];
    std::snprintf(printed, sizeof printed, "%f", static_cast<double>(value));
    const std::string message = std::string("failed to print number (") + printed + ") of type " +
                                detail::type_name(typeid(T)) + " to string buffer of size " +
                                std::to_string(printBufferSize);
    if (ec == std::errc::value_too_large) throw std::range_error(message);
    throw std::system_error(std::make_error_code(ec), message);
}
}  // namespace

std::string toString(float value) {
    char buffer[printBufferSize];
    // The float overload matters: widened to double, 0.1f would print as 0.10000000149011612.
    // to_chars adds no terminating zero, so the string is built from the end pointer.
    const auto result = std::to_chars(buffer, buffer + printBufferSize, value);
    if (result.ec != std::errc{}) throwPrintError(value, result.ec);
    return std::string(buffer, result.ptr);
}

std::string toString(double value) {
    char buffer[printBufferSize];
    const auto result = std::to_chars(buffer, buffer + printBufferSize, value);
    if (result.ec != std::errc{}) throwPrintError(value, result.ec);
    return std::string(buffer, result.ptr);
}

std::wstring toString(const std::wstring& value) {
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    if (stream.fail())
        throw std::invalid_argument("failed to convert value of type " + detail::type_name(typeid(std::wstring)) +
                                    " to string");
    return stream.str();
}

namespace measurement {

std::vector<std::wstring> splitString(const std::wstring& text, const wchar_t* delimiters) {
    // A null pointer counts as no delimiters, because a std::wstring must not be constructed from
    // null.
    std::vector<std::wstring> tokens = detail::splitRuns(text, delimiters ? std::wstring(delimiters) : std::wstring());
    for (std::wstring& token : tokens) token = ov::toString(token);
    return tokens;
}

ov::detail::from_string_result parseNumber(const std::wstring& text, double& value) {
    return ov::from_string(text, value);
}

std::optional<double> parseOptionalNumber(const std::wstring& text) {
    double value = 0.0;
    const auto result = parseNumber(text, value);
    // Only the error code decides; the completeness flag is ignored, so 12.5abc gives 12.5 while
    // 1e999 gives nothing.
    if (result.ec != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace measurement
}  // namespace ov
