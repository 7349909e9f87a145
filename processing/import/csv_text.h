// The 8-bit text of the CSV-based importers: lines of one character per byte ending in LF or
// CR LF, fields split at separator characters, and numbers read from the start of a field.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace KORVELT::import {

// Hands each line of the regular file at `path` to `handle` (each byte the character of the
// same code, the LF and a CR before it removed, and a UTF-8 byte-order mark at the start of the
// file skipped) until `handle` returns false or the file ends. False when the file cannot be
// opened; a FIFO or a folder is not opened, so nothing blocks.
bool forEachLine(const std::wstring& path, const std::function<bool(const std::wstring&)>& handle);

// Every separator ends a field, so adjacent separators give empty fields; nothing is trimmed.
std::vector<std::wstring> splitAt(const std::wstring& text, const wchar_t* separators);

// The number rule over the longest number at the start (after white space); the rest of the
// text is ignored. Failures throw as throwWideNumberFormatError<float>.
float parseFloatPrefix(const std::wstring& text);

// parseFloatPrefix for a measurement value: a nan or inf is refused with its place, as
// utils::requireFinite says.
float parseFinitePrefix(const std::wstring& text, const std::wstring& place);

}  // namespace KORVELT::import
