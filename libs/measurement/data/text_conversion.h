// Small text conversions of the measurement library: the shortest text of a float, the text of
// a value through a classic-locale stream, a splitter at delimiter characters, and the number
// rule that geometry names and option texts are read with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"

namespace ov {

// The shortest text that reads back as the same float, fixed or exponent notation, whichever
// is shorter (0.25, 1e+05, -3).
std::string toString(float value);
// The same for a double (0.1 gives "0.1"); non-finite values as the run-time prints them.
std::string toString(double value);

// The value written by a wide stream in the classic locale (a wide string stays itself).
std::wstring toString(const std::wstring& value);

namespace measurement {

// The maximal runs of characters that are not in `delimiters`; no empty tokens.
std::vector<std::wstring> splitString(const std::wstring& text, const wchar_t* delimiters);

// The number rule: the text made plain ASCII ("?" for the rest), leading white space skipped,
// one "+" allowed unless it ends the text or another sign follows, then a general-format
// floating-point number. `value` is set when a number was read.
ov::detail::from_string_result parseNumber(const std::wstring& text, double& value);

// The same rule; the number when one was read without error, whatever follows it.
std::optional<double> parseOptionalNumber(const std::wstring& text);

}  // namespace measurement
}  // namespace ov
