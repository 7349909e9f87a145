// The strict text-to-number conversions of the legacy measurement header and the device XML
// import. They follow the project's one number rule (ov::from_string, the rule behind
// ov::measurement::parseNumber): plain ASCII, leading white space skipped, one "+" unless a
// sign follows, then the number, which must reach the end of the text. No locale is consulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KORVELT::utils {

// A whole decimal 32-bit number, otherwise 0.
std::int32_t parseInt(const std::wstring& text);
// A whole general-format number, otherwise empty.
std::optional<double> parseDouble(const std::wstring& text);
// parseDouble, or 0. The narrow form takes the bytes as they are.
double parseDoubleOrZero(const std::wstring& text);
double parseDoubleOrZero(const char* text);

struct UInt64ParseResult {
    std::uint64_t value = 0;
    bool complete = false;  // the number ended at the end of the text
    int error = 0;          // 0, 22 (no digits, a sign) or 34 (above 18446744073709551615)
};
UInt64ParseResult parseUInt64(const std::wstring& text);

}  // namespace KORVELT::utils
