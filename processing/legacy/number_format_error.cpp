#include "processing/legacy/number_format_error.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "libs/base/string_conversion.h"

namespace KORVELT::utils {

namespace {

// The type's name as the message spells it (typeid names are mangled: "d" for double).
template <class T>
constexpr const char* numberTypeName();
template <>
constexpr const char* numberTypeName<double>() {
    return "double";
}
template <>
constexpr const char* numberTypeName<float>() {
    return "float";
}
// The demangled name of the 64-bit unsigned type on this platform.
template <>
constexpr const char* numberTypeName<std::uint64_t>() {
    return "unsigned long";
}

}  // namespace

template <class T>
void throwNumberFormatError(int error, const std::string& text) {
    const std::string message =
        "failed to interpret \"" + text + "\" as a number of type " + numberTypeName<T>();
    if (error == 0 || error == EINVAL) throw std::invalid_argument(message);
    if (error == ERANGE) throw std::out_of_range(message);
    throw std::system_error(error, std::generic_category(), message);
}

template <class T>
void throwNumberFormatError(int error, const std::wstring& text) {
    throwNumberFormatError<T>(error, ov::to_utf8(text));
}

template void throwNumberFormatError<double>(int, const std::string&);
template void throwNumberFormatError<float>(int, const std::string&);
template void throwNumberFormatError<std::uint64_t>(int, const std::string&);
template void throwNumberFormatError<std::uint64_t>(int, const std::wstring&);

}  // namespace KORVELT::utils
