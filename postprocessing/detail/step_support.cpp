#include "postprocessing/detail/step_support.h"

#include <charconv>

#include <boost/filesystem/path.hpp>

#include "libs/base/string_conversion.h"
#include "libs/serialization/archiver.h"

namespace Libraries::Devices::Postprocessing::detail {

void writeEnumField(ov::serialization::Archiver& archiver, std::int32_t value) {
    archiver.write(std::int32_t{0});
    archiver.write(value);
}

std::int32_t readEnumField(ov::serialization::Unarchiver& unarchiver) {
    if (unarchiver.read<std::int32_t>() != 0) return 0;
    return unarchiver.read<std::int32_t>();
}

void skipWideString(ov::serialization::Unarchiver& unarchiver) {
    std::wstring dropped;
    unarchiver.readWideString(dropped);
}

std::wstring genericText(const boost::filesystem::path& path) { return ov::from_utf8(path.generic_string()); }

std::wstring quotedText(const boost::filesystem::path& path) {
    std::wstring text = L"\"";
    for (const wchar_t c : ov::from_utf8(path.string())) {
        if (c == L'"' || c == L'&') text.push_back(L'&');
        text.push_back(c);
    }
    text.push_back(L'"');
    return text;
}

std::wstring fixedText(double value) {
    // Enough for the largest double in fixed notation with six decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return ov::from_utf8(std::string(buffer, result.ptr));
}

}  // namespace Libraries::Devices::Postprocessing::detail
