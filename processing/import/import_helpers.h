// Small helpers the importers share: number parsing with its error texts, the longest common
// substring of two names, finding a CxF measurement by name, and the mean of a float image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ov {
template <class T>
class Image;
}  // namespace ov

namespace KORVELT::cxf {
class CxFReadAdaptor;
}  // namespace KORVELT::cxf

namespace KORVELT::import {

// The integer number rule of ov::from_string (the one parseFloat follows for floats) over the
// whole text: non-ASCII characters count as '?', leading white space is skipped, one '+' is
// skipped unless a sign follows it. No digits throws code 22, a value outside int code 34, and
// characters after the digits code 0, each through throwWideNumberFormatError<int>.
int parseInt(const std::wstring& text);

// "failed to interpret \"<text in UTF-8>\" as a number of type <int|float>":
// std::invalid_argument for error 0 or 22, std::out_of_range for 34, otherwise
// std::system_error with the error in the generic category. Instances: int and float.
template <class T>
[[noreturn]] void throwWideNumberFormatError(int error, const std::wstring& text);

// The longest substring of `first` that also occurs in `second`, compared by code point;
// among equally long ones the first found from the start of `first` (then of `second`).
std::wstring longestCommonSubstring(const std::wstring& first, const std::wstring& second);

// The first measurement whose name equals `name`, none when no name does. The wide form
// compares the names as they are; the narrow form compares their plain-ASCII forms, with '?'
// for every other character. Errors of the adaptor pass through.
std::optional<std::uint64_t> findNamedIndex(cxf::CxFReadAdaptor& adaptor, const std::wstring& name);
std::optional<std::uint64_t> findNamedIndex(cxf::CxFReadAdaptor& adaptor, const std::string& name);

}  // namespace KORVELT::import

namespace KORVELT::utils {

// All values widened to double and added in storage order, divided by their count; an image
// without values gives 0 / 0, a NaN.
double imageMean(const ov::Image<float>& image);

}  // namespace KORVELT::utils
