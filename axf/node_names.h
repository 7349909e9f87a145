// Node names as the file stores them: wide names escaped into link names of ASCII bytes, and
// the small name and path texts that the node store and its users share.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace axf {

// Every character outside plain ASCII, the characters HDF5 and file systems treat specially
// ("*/:<>?\|), "$(" (a path macro) and a trailing '.' go into "<U+XXXX...>" runs.
std::string escapeNodeName(const std::wstring& name);
// Lenient: every byte string decodes to some wide text.
std::wstring unescapeNodeName(const std::string& stored);

std::string intToName(std::int32_t value);
// The names "0", "1", ... of enumeration children.
std::string indexToName(std::uint64_t index);

// "0", or decimal digits without a leading '0': the names of enumeration entries.
bool isIndexName(const std::string& text);

// `base`, or the first base + separator + 1, 2, ... that is not taken.
std::string makeUniqueName(const std::string& base, const std::set<std::string>& existing,
                           const std::string& separator);
std::string makeUniqueNameAmong(const std::string& base, const std::vector<std::string>& existing,
                                const std::string& separator);

// The components between '/' and '\' separators; no empty components.
void splitPath(const std::string& text, std::vector<std::string>& out);

// Leading digits after white space and one optional '+'; throws std::invalid_argument without
// a digit and std::out_of_range above 2^64 - 1.
std::uint64_t parseIndex(const std::string& text);

// One byte per UTF-16 unit; no value when a unit has no Windows-1252 byte.
std::optional<std::string> tryToWindows1252(const std::wstring& text);
std::wstring latin1ToWide(const std::string& text);

}  // namespace axf
