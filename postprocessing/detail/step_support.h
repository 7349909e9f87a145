// Pieces that several step classes share: the enumeration fields and dropped texts of their
// records, and the forms in which paths and numbers appear in step texts.
#pragma once

#include <cstdint>
#include <string>

namespace boost::filesystem {
class path;
}
namespace ov::serialization {
class Archiver;
class Unarchiver;
}  // namespace ov::serialization

namespace Libraries::Devices::Postprocessing::detail {

// Enumeration fields: int32 0, then the value as int32. A first word other than 0 reads as the
// value 0 without a second word.
void writeEnumField(ov::serialization::Archiver& archiver, std::int32_t value);
std::int32_t readEnumField(ov::serialization::Unarchiver& unarchiver);

template <class E>
void writeEnum(ov::serialization::Archiver& archiver, E value) {
    writeEnumField(archiver, static_cast<std::int32_t>(value));
}
template <class E>
E readEnum(ov::serialization::Unarchiver& unarchiver) {
    return static_cast<E>(readEnumField(unarchiver));
}

// The description text that version-1 records stored; it is read and dropped.
void skipWideString(ov::serialization::Unarchiver& unarchiver);

// A path in step texts: its generic form as wide text.
std::wstring genericText(const boost::filesystem::path& path);
// A path as it writes itself to a text stream: in double quotes, with every double quote and
// ampersand inside preceded by an ampersand.
std::wstring quotedText(const boost::filesystem::path& path);
// printf's "%f" in the classic locale: fixed notation with six decimals.
std::wstring fixedText(double value);

}  // namespace Libraries::Devices::Postprocessing::detail
