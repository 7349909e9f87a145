// AxF text as string attributes and string datasets hold it: single bytes (Latin-1, HDF5
// character set ASCII) when every character fits U+0000-U+007F or U+00A0-U+00FF, else the
// whole text as UTF-8 (HDF5 character set UTF-8).
#pragma once

#include <string>
#include <vector>

namespace axf {

struct EncodedString {
    std::string text;  // the stored bytes, without terminator
    bool utf8 = false;

    EncodedString() = default;
    EncodedString(std::string bytes, bool isUtf8) : text(std::move(bytes)), utf8(isUtf8) {}
    // Narrow text is taken as stored bytes, not UTF-8.
    static EncodedString fromNarrow(const std::string& bytes) { return {bytes, false}; }
    static EncodedString fromWide(const std::wstring& text);

    std::wstring toWide() const;
    // Latin-1; '?' for what a decoded UTF-8 text holds outside it (0x80-0x9F included).
    std::string toNarrow() const;
    // '?' for every decoded character outside ASCII; single-byte text as it is.
    std::string toAscii() const;
};

// The elements of a one-dimensional string dataset: all single bytes or all UTF-8.
struct EncodedStringList {
    std::vector<std::string> texts;
    bool utf8 = false;

    static EncodedStringList fromNarrow(const std::vector<std::string>& texts) { return {texts, false}; }
    static EncodedStringList fromWide(const std::vector<std::wstring>& texts);
    std::vector<std::wstring> toWide() const;
};

}  // namespace axf
