// Stored names and texts in wide form for messages: each byte becomes the character of the same
// value, so no byte is lost or replaced, whatever the text's real encoding.
#pragma once

#include <string>
#include <string_view>

namespace axf::detail {

inline std::wstring widen(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (const char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace axf::detail
