#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace KORVELT::legacy::btfdecode {

// Opens a decoder's file as a binary stream in the classic locale and hands it to `read` with the
// UTF-8 path. False when the path names no regular file, the stream does not open or `read` throws.
bool readLegacyFile(const std::wstring& path,
                    const std::function<void(std::istream&, const std::string& utf8Path)>& read);

}  // namespace KORVELT::legacy::btfdecode
