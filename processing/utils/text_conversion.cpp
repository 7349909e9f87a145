/*
 * Converts between wide text and several narrow forms. Escaping, unescaping and UTF-8 encoding
 * work on UTF-16 units, so surrogate pairs are joined or split by hand and lone halves get a rule
 * of their own. decodeString and encodeString choose a converter by encoding; strict UTF-8 throws,
 * while the byte-level helpers report failure through their return value. The functions keep no
 * state between calls. At the end, requireFinite rejects NaN and infinite numbers with a message
 * that names their source.
 */
#include "processing/utils/text_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "libs/base/string_conversion.h"
#include "libs/base/utf8.h"
#include "processing/utils/paths.h"

namespace KORVELT::utils {

namespace {

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// Takes 32 bits because it also tests decoded code points, which a char16_t parameter would cut
// off: U+1D800 would pass for 0xD800.
bool isSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Tells whether one of the sequences starts at unit i. A two-character entry matches anywhere, a
// one-character entry only on the last unit: " " matches the final blank of "a b " but not the
// inner one. Characters after the second are not looked at.
bool matchesSequence(const std::u16string& units, std::size_t i, std::initializer_list<const char*> sequences) {
    for (const char* sequence : sequences) {
        // Must come first, since the tests below read sequence[0] and sequence[1].
        if (sequence == nullptr || sequence[0] == '\0') continue;
        if (units[i] != static_cast<unsigned char>(sequence[0])) continue;
        if (sequence[1] == '\0') {
            if (i + 1 == units.size()) return true;
        } else if (i + 1 < units.size() && units[i + 1] == static_cast<unsigned char>(sequence[1])) {
            return true;
        }
    }
    return false;
}

// The bytes are compared as unsigned values. With a signed char, 0xE9 would become negative and
// not match the unit U+00E9.
bool inSet(const char* set, char16_t unit) {
    if (set == nullptr) return false;
    for (const char* p = set; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) == unit) return true;
    return false;
}

// Returns -1 for anything else, which the reader of escapes uses to find the end of the digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Values above 0xFFFF are split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. The caller must keep cp at or
// below 0x10FFFF, or the first half leaves its range.
void appendCodePoint(std::u16string& out, std::uint32_t cp) {
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    char bytes[4];
    // The call that returns the length also fills the buffer, and it does so before append reads
    // it.
    out.append(bytes, ov::detail::encode_utf8(static_cast<char32_t>(cp), bytes));
}

// Standard UTF-8 of the text's UTF-16 form: an unpaired surrogate either throws (strict) or
// becomes U+FFFD, as the platform's converter without flags writes it.
std::string encodeUtf8(const std::wstring& text, bool strict) {
    const std::u16string units = ov::to_u16string(text);
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Joins the pair again: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra increment then skips the low half, which would otherwise count as unpaired.
            appendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (isSurrogate(u)) {
            if (strict) throw std::range_error("bad conversion");
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::wstring decodeUtf8(const std::string& text) {
    std::wstring out;
    if (!detail::decodeUtf8Strict(text, out)) throw std::range_error("bad conversion");
    return out;
}

}  // namespace

namespace detail {

bool decodeUtf8Strict(const std::string& text, std::wstring& out) {
    out.clear();
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const ov::detail::Utf8Step step = ov::detail::decode_utf8(p + i, text.size() - i);
        // Surrogates are tested separately, so the bytes ED A0 80, which spell U+D800, are refused
        // whatever the decoder says of them.
        if (!step.valid || isSurrogate(step.codePoint)) return false;
        // One element per code point, which relies on the 32-bit wchar_t of Linux.
        out.push_back(static_cast<wchar_t>(step.codePoint));
        i += step.length;
    }
    return true;
}

}  // namespace detail

// One pass with a flag for the open run, so neighbouring escaped units share a run: "a€Ωb" becomes
// "a<U+20AC+03A9>b". Passing "<U" as a sequence turns the text "<U+41>" into "<U+003C>U+41>",
// which keeps it from being read back as a run.
std::string escapeCharacters(const std::wstring& text, bool allowLatin1, const char* alsoEscape,
                             std::initializer_list<const char*> sequences) {
    const std::u16string units = ov::to_u16string(text);
    std::string out;
    out.reserve(units.size());
    bool open = false;
    // The longest item, "+10FFFF", takes eight bytes with its terminator.
    char item[16];
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // 0x80 to 0x9F are escaped even with allowLatin1, because unescapeCharacters reads those
        // bytes as Windows-1252 characters.
        const bool literalCapable = (u >= 0x0001 && u <= 0x007F) || (allowLatin1 && u >= 0x00A0 && u <= 0x00FF);
        if (literalCapable && !inSet(alsoEscape, u) && !matchesSequence(units, i, sequences)) {
            if (open) {
                out.push_back('>');
                open = false;
            }
            out.push_back(static_cast<char>(u));
            continue;
        }
        if (!open) {
            out += "<U";
            open = true;
        }
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            const unsigned long cp =
                0x10000ul + ((static_cast<unsigned long>(u) - 0xD800ul) << 10) + (units[i + 1] - 0xDC00ul);
            std::snprintf(item, sizeof item, "+%04lX", cp);
            out += item;
            ++i;
        } else if (isSurrogate(u) || u == 0 || u == 0xFFFD) {
            // These units all read back as U+FFFD, so the difference between them is lost.
            out.push_back('?');
        } else {
            std::snprintf(item, sizeof item, "+%04lX", static_cast<unsigned long>(u));
            out += item;
        }
    }
    // A text that ends on an escaped unit still needs its closing bracket.
    if (open) out.push_back('>');
    return out;
}

std::wstring unescapeCharacters(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    // Reading stops at the first NUL, inside a run or not.
    const std::size_t n = std::min(text.size(), std::strlen(text.c_str()));
    const char* s = text.c_str();
    std::size_t i = 0;
    bool inRun = false;
    while (i < n) {
        if (!inRun) {
            // Only "<U+" and "<U?" open a run; other uses of "<" stay text. Skipping two
            // characters leaves the "+" or "?" for the run branch to read.
            if (s[i] == '<' && i + 2 < n && s[i + 1] == 'U' && (s[i + 2] == '+' || s[i + 2] == '?')) {
                inRun = true;
                i += 2;
                continue;
            }
            out.push_back(static_cast<char16_t>(ov::latin1_to_wchar(static_cast<unsigned char>(s[i]))));
            ++i;
            continue;
        }
        const char c = s[i];
        if (c == '+') {
            ++i;
            while (i < n && s[i] == '0') ++i;
            // Leading zeros are already skipped, so only significant digits count: "+0041" has two
            // and gives "A", while "+0000" has none and becomes U+FFFD.
            const std::size_t first = i;
            std::uint32_t value = 0;
            while (i < n && hexValue(s[i]) >= 0) {
                // All digits are consumed but only eight are shifted in, so a long item can't wrap
                // round to a valid value; the limit of six digits below then rejects it as a
                // single U+FFFD.
                if (i - first < 8) value = (value << 4) | static_cast<std::uint32_t>(hexValue(s[i]));
                ++i;
            }
            const std::size_t digits = i - first;
            // The character after the digits is checked but not consumed; the next pass handles
            // it. A text that breaks off after "<U+41" therefore yields U+FFFD, not "A".
            const bool terminated = i < n && (s[i] == '+' || s[i] == '>' || s[i] == '?');
            if (digits >= 1 && digits <= 6 && terminated && value >= 1 && value <= 0x10FFFF && !isSurrogate(value))
                appendCodePoint(out, value);
            else
                out.push_back(0xFFFD);
        } else if (c == '?') {
            out.push_back(0xFFFD);
            ++i;
        } else if (c == '>') {
            inRun = false;
            ++i;
        } else {
            // The position stays where it is, and the loop still moves on because the text branch
            // consumes the character next.
            inRun = false;  // read again as ordinary text
        }
    }
    return ov::to_wstring(out);
}

bool toLatin1(const std::wstring& text, std::string& out, bool strictLatin1) {
    out.clear();
    for (const wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c <= 0x7F || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (strictLatin1) return false;
        // The first byte of the Windows-1252 range that reads as the character.
        bool found = false;
        // Searching with the function that decodes these bytes keeps both directions in agreement
        // without a second table.
        for (unsigned byte = 0x80; byte <= 0x9F && !found; ++byte) {
            if (static_cast<std::uint32_t>(ov::latin1_to_wchar(static_cast<unsigned char>(byte))) == c) {
                out.push_back(static_cast<char>(byte));
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::wstring decodeString(const std::string& text, TextEncoding encoding) {
    if (text.empty()) return {};
    switch (encoding) {
        case TextEncoding::Utf8: return decodeUtf8(text);
        case TextEncoding::CurrentLocale: return ov::current_locale_to_wstring(text);
        case TextEncoding::Ansi:
        case TextEncoding::ConsoleOutput:
        case TextEncoding::ConsoleInput:
        case TextEncoding::FileSystem: return ov::from_utf8(text);
        case TextEncoding::PlainAscii: {
            std::wstring out;
            out.reserve(text.size());
            for (const char c : text) {
                const auto b = static_cast<unsigned char>(c);
                // Works per byte, so a two-byte UTF-8 character becomes two U+FFFD.
                out.push_back(b < 0x80 ? static_cast<wchar_t>(b) : L'\uFFFD');
            }
            return out;
        }
    }
    // Reached when the value matches no enumerator, for example after a cast from a stored
    // integer.
    return {};
}

// The UTF-8 variants differ in how they treat a lone surrogate such as U+D800: Utf8 throws, the
// ANSI and console encodings write U+FFFD, and FileSystem keeps it.
std::string encodeString(const std::wstring& text, TextEncoding encoding) {
    if (text.empty()) return {};
    switch (encoding) {
        case TextEncoding::Utf8: return encodeUtf8(text, true);
        case TextEncoding::CurrentLocale: return ov::wstring_to_current_locale(text);
        case TextEncoding::Ansi:
        case TextEncoding::ConsoleOutput:
        case TextEncoding::ConsoleInput: return encodeUtf8(text, false);
        // Paths keep lone surrogates in their three-byte form, as every path conversion does.
        case TextEncoding::FileSystem: return ov::to_utf8(text);
        case TextEncoding::PlainAscii: return ov::to_plain_ascii_string(text, '?');
    }
    return {};
}

std::wstring fromLatin1String(const std::string& text) { return ov::latin1_to_wstring(text); }

std::string toPlainAsciiString(const std::wstring& text) { return ov::to_plain_ascii_string(text, '?'); }

// A wide literal converts to std::wstring as well as to a path, so without this overload the call
// would be ambiguous. The pointer must not be null.
std::string toPlainAsciiString(const wchar_t* text) { return toPlainAsciiString(std::wstring(text)); }

std::string toPlainAsciiString(const boost::filesystem::path& path) {
    return ov::to_plain_ascii_string(pathToWString(path), '?');
}

std::string toLatin1String(const std::wstring& text) { return ov::wstring_to_latin1_strict(text); }

std::wstring quotedFileName(const boost::filesystem::path& path, bool fullPath) {
    try {
        return L" \"" + pathToWString(fullPath ? path : path.filename()) + L"\"";
    } catch (...) {
        // Catching everything lets callers append the result while they describe another error:
        // the name is then missing, but the message survives.
        return {};
    }
}

double requireFinite(double value, const std::wstring& text, const std::wstring& place) {
    if (!std::isfinite(value))
        throw NonFiniteValueError("Value \"" + ov::to_utf8(text) + "\" at " + ov::to_utf8(place) +
                                 " is not a finite number");
    return value;
}

// Widening keeps NaN and infinity, and narrowing back restores the same float. The check belongs
// after a conversion to float, since 1e39 is finite as a double but too large for a float.
float requireFinite(float value, const std::wstring& text, const std::wstring& place) {
    return static_cast<float>(requireFinite(static_cast<double>(value), text, place));
}

}  // namespace KORVELT::utils
