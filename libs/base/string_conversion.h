// Conversions between the system's text representations. Wide text (std::wstring) holds
// UTF-32 code points on Linux; every format defined in 16-bit units converts at its boundary
// through to_u16string / to_wstring, so files and frames match the original platform.
#pragma once

#include <cstddef>
#include <string>

namespace ov {

// Code points above U+FFFF become surrogate pairs; a lone surrogate value (U+D800-U+DFFF)
// becomes the unit of the same value, so text that a peer sent re-serialises unchanged.
std::u16string to_u16string(const std::wstring& text);
std::u16string to_u16string(const wchar_t* text, std::size_t length);

// A high surrogate followed by a low surrogate gives one code point; any other surrogate
// unit gives the wchar_t of the same value (lossless for what to_u16string writes).
std::wstring to_wstring(const std::u16string& text);
std::wstring to_wstring(const char16_t* text, std::size_t length);

// UTF-8 is the native encoding of paths, the console and command lines on Linux. Lone
// surrogate values are written as their three-byte form (as WTF-8 does) and read back, so a
// path that arrived as UTF-16 keeps its exact units. Invalid bytes decode to U+FFFD.
std::string to_utf8(const std::wstring& text);
std::string to_utf8(const wchar_t* text, std::size_t length);
std::wstring from_utf8(const std::string& text);
std::wstring from_utf8(const char* text, std::size_t length);

}  // namespace ov
