// The error of the text-to-number conversions: which exception a failed parse of a number of
// type T raises, chosen by the conversion's error code.
#pragma once

#include <string>

namespace KORVELT::utils {

// Throws "failed to interpret \"<text>\" as a number of type <T>": std::invalid_argument for
// error 0 or 22 (EINVAL), std::out_of_range for 34 (ERANGE), otherwise std::system_error with
// the error in the generic category. Instances: double, float and std::uint64_t.
template <class T>
[[noreturn]] void throwNumberFormatError(int error, const std::string& text);
// The same for wide text, quoted in UTF-8.
template <class T>
[[noreturn]] void throwNumberFormatError(int error, const std::wstring& text);

}  // namespace KORVELT::utils
