// The text form of date-time options: "%FT%TZ" in UTC with a seven-digit fraction, written
// and read by hand because the standard library of our compiler has no chrono format/parse.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>
#include <string>

namespace ov::options {

// A point of the system clock in ticks of 100 ns since 1970-01-01 00:00:00 UTC; the 64-bit
// count covers far more than the years 0 to 9999 that the text form can hold.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using DateTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// '2023-09-13T19:21:11.0000000Z': the fraction is always written.
std::wstring formatDateTime(DateTime time);

// Reads what formatDateTime writes, with one to four year digits, one or two digits for the
// other fields and up to seven fraction digits; nothing after the "Z" is looked at. Gives no
// value for a date that does not exist or a time of day out of range.
std::optional<DateTime> parseDateTime(const std::wstring& text);

}  // namespace ov::options
