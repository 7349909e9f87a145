/*
 * Picks a storage form for wide text on the way in and lets the utf8 flag pick the decoder on the
 * way out. The bytes alone do not tell the form, so they must stay with their flag.
 */
#include "axf/encoded_string.h"

#include "libs/base/string_conversion.h"
#include "processing/utils/text_conversion.h"

namespace axf {
namespace {

bool isSingleByte(const std::wstring& text) {
    for (const wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        // The unsigned cast makes a negative wchar_t large, so it fails here too.
        if (c > 0xFF || (c >= 0x80 && c < 0xA0)) return false;
    }
    return true;
}

// Standard UTF-8: a lone surrogate has no encoding, so it is stored as U+FFFD.
std::string toUtf8(std::wstring text) {
    for (wchar_t& w : text)
        if (static_cast<std::uint32_t>(w) >= 0xD800 && static_cast<std::uint32_t>(w) <= 0xDFFF) w = 0xFFFD;
    return ov::to_utf8(text);
}

std::string singleBytes(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    // Lossless only after isSingleByte has accepted the text; a larger character would lose its
    // high bits.
    for (const wchar_t w : text) out.push_back(static_cast<char>(static_cast<unsigned char>(w)));
    return out;
}

}  // namespace

EncodedString EncodedString::fromWide(const std::wstring& text) {
    // Empty text passes the check and is stored with utf8 false.
    if (isSingleByte(text)) return {singleBytes(text), false};
    return {toUtf8(text), true};
}

std::wstring EncodedString::toWide() const { return utf8 ? ov::from_utf8(text) : ov::latin1_to_wstring(text); }

std::string EncodedString::toNarrow() const {
    return utf8 ? ov::wstring_to_latin1_strict(ov::from_utf8(text)) : text;
}

std::string EncodedString::toAscii() const {
    return utf8 ? KORVELT::utils::toPlainAsciiString(ov::from_utf8(text)) : text;
}

EncodedStringList EncodedStringList::fromWide(const std::vector<std::wstring>& texts) {
    EncodedStringList list;
    bool single = true;
    // One flag covers the list, so all elements are checked before any is encoded: with U+00E9 and
    // U+20AC, the first also becomes UTF-8, C3 A9 instead of E9.
    for (const auto& t : texts) single = single && isSingleByte(t);
    list.utf8 = !single;
    list.texts.reserve(texts.size());
    for (const auto& t : texts) list.texts.push_back(single ? singleBytes(t) : toUtf8(t));
    return list;
}

std::vector<std::wstring> EncodedStringList::toWide() const {
    std::vector<std::wstring> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(EncodedString(t, utf8).toWide());
    return out;
}

}  // namespace axf
