// Text helpers shared by the geometry and instrument classes: the printf-style number texts
// (always with a full stop, whatever the process locale), case-insensitive comparison through
// the global locale's upper-case mapping, and the number rule of geometry names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace ov::measurement::detail {

// "%.<precision>f" and "%g" (precision 6, as a stream prints a double by default).
std::string formatFixed(double value, int precision);
std::string formatGeneral(double value);
std::wstring widen(const std::string& ascii);

std::wstring toUpper(const std::wstring& text);
// Same length and equal after upper-casing each character.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b);
// `text` starts with `prefix`, ignoring case.
bool startsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix);

// A number inside a name: plain ASCII, leading white space skipped, one "+" unless followed by
// nothing or another sign. `whole` demands that the number end where the text ends.
bool readNumber(const std::wstring& text, double& value, bool whole);

// Splits at every occurrence of `separator` (empty pieces kept).
std::vector<std::wstring> splitAll(const std::wstring& text, const std::wstring& separator);
// The maximal runs of characters that are not in `separators`: no empty pieces. Wide and
// narrow splitters of the program share it.
template <class Char>
std::vector<std::basic_string<Char>> splitRuns(const std::basic_string<Char>& text,
                                               const std::type_identity_t<std::basic_string<Char>>& separators) {
    std::vector<std::basic_string<Char>> pieces;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = text.find_first_not_of(separators, position);
        if (start == std::basic_string<Char>::npos) break;
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        pieces.push_back(text.substr(start, end - start));
        position = end;
    }
    return pieces;
}

}  // namespace ov::measurement::detail
