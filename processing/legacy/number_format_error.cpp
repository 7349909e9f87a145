#include "processing/legacy/number_format_error.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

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

}  // namespace

template <class T>
void throwNumberFormatError(int error, const std::string& text) {
    const std::string message =
        "failed to interpret \"" + text + "\" as a number of type " + numberTypeName<T>();
    if (error == 0 || error == EINVAL) throw std::invalid_argument(message);
    if (error == ERANGE) throw std::out_of_range(message);
    throw std::system_error(error, std::generic_category(), message);
}

template void throwNumberFormatError<double>(int, const std::string&);
template void throwNumberFormatError<float>(int, const std::string&);

}  // namespace KORVELT::utils
