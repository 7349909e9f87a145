/*
 * Converts between a tick count and its date-time text by calendar arithmetic. Reading walks one
 * position through the text with readDigits and expect, and the first mismatch ends it without a
 * value. Ranges are checked only after the whole text up to the "Z" has matched.
 */
#include "libs/options/date_time_text.h"

#include <cstdio>

namespace ov::options {

namespace {

using namespace std::chrono;

// Reads between `minDigits` and `maxDigits` decimal digits at `pos`.
bool readDigits(const std::wstring& text, std::size_t& pos, int minDigits, int maxDigits, std::int64_t& value) {
    // Stopping at maxDigits leaves surplus digits for the next expect to refuse: in "20231-01-01"
    // the year reads 2023 and the "1" is not a "-".
    value = 0;
    int count = 0;
    while (count < maxDigits && pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        value = value * 10 + (text[pos] - L'0');
        ++pos;
        ++count;
    }
    return count >= minDigits;
}

bool expect(const std::wstring& text, std::size_t& pos, wchar_t c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::wstring formatDateTime(DateTime time) {
    // Rounds towards the past, so the rest of the day is never negative. One tick before 1970
    // gives 1969-12-31 and 863,999,999,999 ticks, written as 23:59:59.9999999.
    const auto day = floor<days>(time);
    const year_month_day date{sys_days{day.time_since_epoch()}};
    const std::int64_t ticksOfDay = (time - day).count();
    const std::int64_t secondsOfDay = ticksOfDay / 10'000'000;
    const std::int64_t fraction = ticksOfDay % 10'000'000;

    char buffer[64];
    const int y = static_cast<int>(date.year());
    // The sign is written apart because "%04d" would count it in the width: year -5 becomes
    // "-0005".
    std::snprintf(buffer, sizeof buffer, "%s%04d-%02u-%02uT%02lld:%02lld:%02lld.%07lldZ", y < 0 ? "-" : "", y < 0 ? -y : y,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(secondsOfDay / 3600), static_cast<long long>(secondsOfDay / 60 % 60),
                  static_cast<long long>(secondsOfDay % 60), static_cast<long long>(fraction));
    return std::wstring(buffer, buffer + std::char_traits<char>::length(buffer));
}

std::optional<DateTime> parseDateTime(const std::wstring& text) {
    std::size_t pos = 0;
    std::int64_t y, mo, d, h, mi, s;
    if (!readDigits(text, pos, 1, 4, y) || !expect(text, pos, L'-') || !readDigits(text, pos, 1, 2, mo) ||
        !expect(text, pos, L'-') || !readDigits(text, pos, 1, 2, d) || !expect(text, pos, L'T') ||
        !readDigits(text, pos, 1, 2, h) || !expect(text, pos, L':') || !readDigits(text, pos, 1, 2, mi) ||
        !expect(text, pos, L':') || !readDigits(text, pos, 1, 2, s))
        return std::nullopt;

    std::int64_t fraction = 0;
    if (pos < text.size() && text[pos] == L'.') {
        ++pos;
        const std::size_t start = pos;
        std::int64_t digits = 0;
        readDigits(text, pos, 0, 7, digits);
        const auto count = pos - start;
        if (count == 0) return std::nullopt;
        fraction = digits;
        // Scales the digits to 100 ns ticks: ".5" reads as 5 with count 1, and six multiplications
        // give 5,000,000 ticks, half a second.
        for (auto i = count; i < 7; ++i) fraction *= 10;
    }
    if (!expect(text, pos, L'Z')) return std::nullopt;

    const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Two digits can still hold values such as 99. The date check refuses 2023-02-30, and a
    // seconds field of 60 is refused too.
    if (!date.ok() || h >= 24 || mi >= 60 || s >= 60) return std::nullopt;

    const auto dayStart = DateTime{duration_cast<Ticks>(sys_days{date}.time_since_epoch())};
    return dayStart + Ticks{((h * 60 + mi) * 60 + s) * 10'000'000 + fraction};
}

}  // namespace ov::options
