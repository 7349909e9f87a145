// Text functions of the processing library: the reversible escaping of wide text into narrow
// text that stored item names use (byte-exact on the UTF-16 units, so names in files match the
// original platform), single-byte conversions, a converter for a chosen narrow encoding and the
// quoting of file names for log texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <boost/filesystem/path.hpp>

namespace KORVELT::utils {

// On Linux the ANSI, console and file-system encodings are all UTF-8.
enum class TextEncoding : std::int32_t {
    Utf8 = 0,
    CurrentLocale = 1,
    Ansi = 2,
    ConsoleOutput = 3,
    ConsoleInput = 4,
    FileSystem = 5,
    PlainAscii = 6,
};

// U+0001-U+007F (and U+00A0-U+00FF with allowLatin1) stay single bytes unless listed in
// `alsoEscape` (null or a zero-terminated set) or matched by a one- or two-character sequence
// (a one-character sequence matches only at the end of the text). Every other unit, and the
// first character of a match, goes into a run "<U" ... ">" of items "+XXXX" (upper-case
// hexadecimal code point, at least four digits) or "?" (NUL, U+FFFD, unpaired surrogates).
std::string escapeCharacters(const std::wstring& text, bool allowLatin1, const char* alsoEscape,
                             std::initializer_list<const char*> sequences);
// The inverse for every text without NUL, U+FFFD or unpaired surrogates; bytes 0x80-0x9F read
// as Windows-1252, invalid items as U+FFFD. Reading stops at a NUL byte.
std::wstring unescapeCharacters(const std::string& text);

// Latin-1 bytes; without strictLatin1 also the Windows-1252 characters of 0x80-0x9F. `out` is
// cleared first and holds the bytes converted so far when false is returned.
bool toLatin1(const std::wstring& text, std::string& out, bool strictLatin1);

// Empty results for empty input and for an encoding outside 0 to 6. UTF-8 is strict and throws
// std::range_error("bad conversion") for malformed input; the system encodings (ANSI, console,
// file system) replace what they cannot convert, as the platform's converters do.
std::wstring decodeString(const std::string& text, TextEncoding encoding);
std::string encodeString(const std::wstring& text, TextEncoding encoding);

std::wstring fromLatin1String(const std::string& text);
std::string toPlainAsciiString(const std::wstring& text);
std::string toPlainAsciiString(const wchar_t* text);  // a literal is text, not a path
std::string toPlainAsciiString(const boost::filesystem::path& path);
std::string toLatin1String(const std::wstring& text);

// A blank, then the path (fullPath) or its file name in double quotes; empty on any failure.
std::wstring quotedFileName(const boost::filesystem::path& path, bool fullPath);

namespace detail {

// Standard UTF-8: false for overlong forms, encoded surrogates, values above U+10FFFF and
// truncated or stray bytes. `out` is undefined after false.
bool decodeUtf8Strict(const std::string& text, std::wstring& out);

}  // namespace detail

// A measurement value read from text must be finite: a nan or inf would pass every later step
// as a valid number and come out as a black or nonsense material reported as a success.
// Returns `value`, else throws NonFiniteValueError
// "Value \"<text>\" at <place> is not a finite number" (both in UTF-8).
class NonFiniteValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
double requireFinite(double value, const std::wstring& text, const std::wstring& place);
float requireFinite(float value, const std::wstring& text, const std::wstring& place);

}  // namespace KORVELT::utils
