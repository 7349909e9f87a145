/*
 * Reads a whole file into memory under a size cap, and converts xs:dateTime text to c_datetime and
 * back. The reader does its work in the constructor and reports through error_, with bytes_ filled
 * only after a complete read. Parsing keeps the local fields plus an offset, while formatting
 * applies that offset and writes UTC. A round trip therefore keeps the instant but not the zone:
 * 2020-01-01T00:30:00+01:00 comes back as 2019-12-31T23:30:00Z.
 */
#include "processing/measurementexchange/lmx_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "libs/base/regular_file.h"
#include "libs/base/string_conversion.h"
#include "processing/measurementexchange/detail/civil_date.h"
#include "processing/measurementexchange/detail/xs_datetime.h"

namespace lmx {

std::string get_error_description(elmx_error code) {
    // There is no default case, so a compiler that checks switches over enums can report a new
    // code that has no text.
    switch (code) {
        case ELMX_OK: return "no error";
        case ELMX_NO_FILE: return "the file cannot be opened as a regular file";
        case ELMX_FILE_TOO_LARGE: return "the file is too large";
        case ELMX_NOT_WELL_FORMED: return "the document is not well-formed XML";
        case ELMX_UNEXPECTED_ELEMENT: return "the root element is not a CxF element of the expected namespace";
        case ELMX_BAD_VALUE: return "a value does not read as its type";
        case ELMX_VALUE_NOT_SET: return "a value to write is not set or out of range";
        case ELMX_WRITE_FAILED: return "the file cannot be written";
    }
    return "unknown error";
}

c_xml_reader_file::c_xml_reader_file(const std::wstring& path) {
    const int fd = ov::openRegularFile(ov::to_utf8(path).c_str());
    // error_ still holds its initial ELMX_NO_FILE, which is also what a failed fstat or read
    // reports.
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // Checked before anything is reserved, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
        ::close(fd);
        error_ = ELMX_FILE_TOO_LARGE;
        return;
    }
    // The size is a hint: a file that grows while it is read still stops at the cap.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before any data arrived, so the same read is simply
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return;
        }
        if (n == 0) break;
        // Tested before appending, so the buffer never grows past the cap; a file of exactly
        // kMaxFileSize bytes is still accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            ::close(fd);
            error_ = ELMX_FILE_TOO_LARGE;
            return;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Only a read that reached the end of the file gets here, so is_open() means the bytes are
    // complete. An empty file counts as open, with no bytes.
    bytes_ = std::move(bytes);
    error_ = ELMX_OK;
}

namespace detail {

namespace {

bool isXmlSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// Exactly `count` decimal digits at `pos`.
bool readDigits(const std::wstring& text, std::size_t& pos, int count, int& value) {
    value = 0;
    // On failure pos may already have moved past some digits, so a caller has to give up rather
    // than try another form from there.
    for (int i = 0; i < count; ++i, ++pos) {
        if (pos >= text.size() || text[pos] < L'0' || text[pos] > L'9') return false;
        value = value * 10 + (text[pos] - L'0');
    }
    return true;
}

bool expect(const std::wstring& text, std::size_t& pos, wchar_t c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// Years of four digits, as the text form has them.
bool isValidDate(int y, int mo, int d) {
    if (y < 0 || y > 9999 || mo < 1 || mo > 12 || d < 1) return false;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The check above keeps mo - 1 inside the table. February 2024 allows 28 + 1 = 29 days, while
    // 1900 gets 28 and 2000 gets 29.
    return d <= kDaysInMonth[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

}  // namespace

std::optional<c_datetime> parseDateTime(const std::wstring& text) {
    std::size_t pos = 0;
    const std::size_t end = [&] {
        std::size_t e = text.size();
        while (e > 0 && isXmlSpace(text[e - 1])) --e;
        return e;
    }();
    while (pos < end && isXmlSpace(text[pos])) ++pos;
    // Only the trailing space is cut off; the leading space stays in t and pos already stands
    // behind it.
    const std::wstring t = text.substr(0, end);

    c_datetime value;
    int secondsWhole = 0;
    if (!readDigits(t, pos, 4, value.year) || !expect(t, pos, L'-') || !readDigits(t, pos, 2, value.month) ||
        !expect(t, pos, L'-') || !readDigits(t, pos, 2, value.day) || !expect(t, pos, L'T') ||
        !readDigits(t, pos, 2, value.hours) || !expect(t, pos, L':') || !readDigits(t, pos, 2, value.minutes) ||
        !expect(t, pos, L':') || !readDigits(t, pos, 2, secondsWhole))
        return std::nullopt;
    // The seconds are rebuilt as narrow text for from_chars, so "05" followed by ".25" becomes
    // "5.25".
    std::string secondsText = std::to_string(secondsWhole);
    if (pos < t.size() && t[pos] == L'.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < t.size() && t[pos] >= L'0' && t[pos] <= L'9') ++pos;
        // A point needs at least one digit after it, so "12:00:05." is refused.
        if (pos == start) return std::nullopt;
        secondsText += '.';
        for (std::size_t i = start; i < pos; ++i) secondsText += static_cast<char>(t[i]);
    }
    // A text without a zone keeps offset 0 and so is treated like one ending in "Z".
    if (pos < t.size()) {
        if (t[pos] == L'Z') {
            ++pos;
        } else if (t[pos] == L'+' || t[pos] == L'-') {
            const int sign = t[pos] == L'+' ? 1 : -1;
            ++pos;
            int h = 0, m = 0;
            if (!readDigits(t, pos, 2, h) || !expect(t, pos, L':') || !readDigits(t, pos, 2, m)) return std::nullopt;
            if (h > 14 || m > 59 || (h == 14 && m != 0)) return std::nullopt;
            // The sign goes to both parts: "-05:30" calls set_offset(-5, -30), which stores +330
            // minutes.
            value.set_offset(sign * h, sign * m);
        } else {
            return std::nullopt;
        }
    }
    // Leftover characters make the text invalid, for example the 5 in a text ending in "Z5".
    if (pos != t.size()) return std::nullopt;
    // The whole seconds stop at 59, yet value.seconds can still become 60: 59.9999999 rounds to
    // 60.0f, which formatDateTime accepts.
    if (!isValidDate(value.year, value.month, value.day) || value.hours > 23 || value.minutes > 59 ||
        secondsWhole > 59)
        return std::nullopt;
    // Correctly rounded, so the shortest text the writer gives reads back as the same float.
    std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), value.seconds);
    return value;
}

std::optional<std::string> formatDateTime(const c_datetime& value) {
    // Seconds below 61 need at most one carried minute. The offset may span a full day either way,
    // wider than the 14 hours the parser takes.
    if (!isValidDate(value.year, value.month, value.day) || value.hours < 0 || value.hours > 23 ||
        value.minutes < 0 || value.minutes > 59 || !std::isfinite(value.seconds) || value.seconds < 0.0f ||
        value.seconds >= 61.0f || value.offset < -24 * 60 || value.offset > 24 * 60)
        return std::nullopt;

    // The offset is whole minutes, so only the minute and what lies above it move to UTC; a
    // float that rounded up to 60 seconds carries into the minute.
    char secondsText[128];
    // Fixed notation avoids an exponent, which the split at the point below could not handle. Even
    // the tiniest float needs only about 50 characters.
    auto r = std::to_chars(secondsText, secondsText + sizeof secondsText, value.seconds, std::chars_format::fixed);
    std::string seconds(secondsText, r.ptr);
    const std::size_t dot = seconds.find('.');
    int whole = std::stoi(seconds.substr(0, dot));
    std::string fraction = dot == std::string::npos ? std::string() : seconds.substr(dot);
    std::int64_t carry = 0;
    if (whole >= 60) {
        whole -= 60;
        carry = 1;
    }
    const std::int64_t minuteOfEpoch =
        daysFromCivil(value.year, value.month, value.day) * 1440 + value.hours * 60 + value.minutes + value.offset + carry;
    // Division truncates toward zero, so negative values are shifted to round down. Minute -30
    // gives (-30 - 1439) / 1440 = -1, and the minute of that day is 1410, or 23:30.
    const std::int64_t dayNumber = minuteOfEpoch >= 0 ? minuteOfEpoch / 1440 : (minuteOfEpoch - 1439) / 1440;
    const std::int64_t minuteOfDay = minuteOfEpoch - dayNumber * 1440;
    const CivilDate utc = civilFromDays(dayNumber);
    // Applying the offset can leave the four-digit range, for example from the last hour of 9999
    // into year 10000.
    if (utc.year < 0 || utc.year > 9999) return std::nullopt;
    const int y = static_cast<int>(utc.year);
    char buffer[64];
    // The whole seconds are padded to two digits here and the fraction, which still starts with
    // its point, is appended unchanged: 5.25 is written as "05.25".
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02lld:%02lld:%02d", y, utc.month, utc.day, static_cast<long long>(minuteOfDay / 60),
                  static_cast<long long>(minuteOfDay % 60), whole);
    return std::string(buffer) + fraction + "Z";
}

}  // namespace detail

}  // namespace lmx
