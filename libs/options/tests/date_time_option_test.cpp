/*
 * Checks the conversion between points in time and their text, and the option built on it. The
 * free functions are tested row by row and then as a round trip over many times. The option tests
 * show that tryAssign reads looser text than getNameValue writes, and what happens to a held time
 * when a new value is refused or empty. A tick is a ten-millionth of a second, which gives the
 * seven fraction digits.
 */
#include "libs/options/date_time_option.h"

#include <gtest/gtest.h>

#include <random>

#include "libs/options/tests/test_options.h"

namespace ov::options {
namespace {

using namespace std::chrono;
using test::Named;

// Builds a UTC time from its fields. The last argument is the fraction of the second in ticks, so
// half a second is 5000000.
DateTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ticks = 0) {
    return DateTime{duration_cast<Ticks>(sys_days{year{y} / mo / d}.time_since_epoch())} + hours{h} + minutes{mi} + seconds{s} +
           Ticks{ticks};
}

TEST(DateTimeText, WritesTheFractionAlwaysAndPadsTheYear) {
    struct Row {
        DateTime time;
        const wchar_t* text;
    } rows[] = {
        {at(2023, 9, 13, 19, 21, 11), L"2023-09-13T19:21:11.0000000Z"},
        {at(2024, 2, 29, 23, 59, 59, 9999999), L"2024-02-29T23:59:59.9999999Z"},
        {at(1970, 1, 1, 0, 0, 0), L"1970-01-01T00:00:00.0000000Z"},
        {at(1969, 12, 31, 23, 59, 59, 9999999), L"1969-12-31T23:59:59.9999999Z"},  // days round towards minus infinity
        {at(0, 1, 1, 0, 0, 0), L"0000-01-01T00:00:00.0000000Z"},
        {at(9999, 12, 31, 23, 59, 59, 9999999), L"9999-12-31T23:59:59.9999999Z"},
        {at(812, 3, 4, 5, 6, 7, 1), L"0812-03-04T05:06:07.0000001Z"},
    };
    for (const auto& row : rows) EXPECT_EQ(formatDateTime(row.time), row.text);
}

TEST(DateTimeText, ReadsFieldByField) {
    // Fields may be shorter than in the written form but not longer: month 9 is read, 009 is not.
    // A fraction is filled up on the right, so .5 is 5000000 ticks. Text after the Z is ignored,
    // while a leading blank or sign is refused.
    struct Row {
        const wchar_t* text;
        std::optional<DateTime> expected;
    } rows[] = {
        {L"2023-09-13T19:21:11.0000000Z", at(2023, 9, 13, 19, 21, 11)},
        {L"2024-02-29T23:59:59.9999999Z", at(2024, 2, 29, 23, 59, 59, 9999999)},
        {L"2023-09-13T19:21:11Zjunk", at(2023, 9, 13, 19, 21, 11)},
        {L"2023-9-3T9:1:1Z", at(2023, 9, 3, 9, 1, 1)},
        {L"812-03-04T05:06:07.5Z", at(812, 3, 4, 5, 6, 7, 5000000)},
        {L"0-01-01T00:00:00Z", at(0, 1, 1, 0, 0, 0)},
        {L"2023-02-29T10:00:00Z", std::nullopt},          // no such day
        {L"2023-09-13T19:21:11.12345678Z", std::nullopt},  // eight fraction digits
        {L"2023-09-13t19:21:11Z", std::nullopt},
        {L"2023-09-13T19:21:11z", std::nullopt},
        {L"2023-09-13T19:21:11", std::nullopt},
        {L"2023-13-01T00:00:00Z", std::nullopt},
        {L"2023-00-01T00:00:00Z", std::nullopt},
        {L"2023-04-31T00:00:00Z", std::nullopt},
        {L"2023-09-13T24:00:00Z", std::nullopt},
        {L"2023-09-13T23:60:00Z", std::nullopt},
        {L"2023-09-13T23:59:60Z", std::nullopt},
        {L"12023-09-13T19:21:11Z", std::nullopt},
        {L"2023-009-13T19:21:11Z", std::nullopt},
        {L" 2023-09-13T19:21:11Z", std::nullopt},
        {L"+2023-09-13T19:21:11Z", std::nullopt},
        {L"2023-09-13T19:21:11.Z", std::nullopt},
        {L"", std::nullopt},
    };
    // The message narrows the text one character at a time, which works because the rows are plain
    // ASCII.
    for (const auto& row : rows) EXPECT_EQ(parseDateTime(row.text), row.expected) << std::string(row.text, row.text + wcslen(row.text));
}

TEST(DateTimeText, RoundTripsOverTheYearsZeroTo9999) {
    const auto first = at(0, 1, 1, 0, 0, 0).time_since_epoch().count();
    const auto last = at(9999, 12, 31, 23, 59, 59, 9999999).time_since_epoch().count();
    // The fixed seed repeats the same times in each run.
    std::mt19937_64 random(5489);
    std::uniform_int_distribution<std::int64_t> pick(first, last);
    // The two ends of the range and the ticks around 1970 are put in by hand, since random picks
    // would hardly hit them.
    std::vector<std::int64_t> ticks{first, last, 0, -1, 1};
    for (int i = 0; i < 20000; ++i) ticks.push_back(pick(random));
    for (auto t : ticks) {
        const DateTime time{Ticks{t}};
        ASSERT_EQ(parseDateTime(formatDateTime(time)), time) << t;
    }
}

using Date = Named<DateTimeOption>;

TEST(DateTimeOption, TextFormAndAssignment) {
    Date option(L"Measurement", L"Date");
    EXPECT_FALSE(option.hasValidValue());
    EXPECT_EQ(option.getNameValue(), (OptionNameValue{L"Measurement/Date", L""}));
    EXPECT_EQ(option.getValue().untranslated(), L"");

    EXPECT_TRUE(option.tryAssign(option.pair(L"2023-09-13T19:21:11Z")));
    EXPECT_EQ(option.getNameValue().value, L"2023-09-13T19:21:11.0000000Z");
    EXPECT_EQ(option.getValue().untranslated(), L"2023-09-13T19:21:11.0000000Z");

    // The year 2023 has no 29 February; the refused text leaves the earlier time in place.
    EXPECT_FALSE(option.tryAssign(option.pair(L"2023-02-29T10:00:00Z")));
    EXPECT_EQ(option.getDateTime(), at(2023, 9, 13, 19, 21, 11));
    EXPECT_FALSE(option.tryAssign(OptionNameValue{L"measurement/Date", L"2024-01-01T00:00:00Z"}));
    EXPECT_EQ(option.getDateTime(), at(2023, 9, 13, 19, 21, 11));

    // Empty text is accepted and clears the time, which matches the empty text written for an
    // option without one.
    EXPECT_TRUE(option.tryAssign(option.pair(L"")));
    EXPECT_FALSE(option.hasValidValue());
}

TEST(DateTimeOption, ValueComparisonNeedsATimeOnBothSides) {
    Date a(L"g", L"d"), b(L"g", L"d");
    EXPECT_FALSE(a.isSameValue(b));  // neither has a time
    a.setDateTime(at(2023, 1, 1, 0, 0, 0));
    EXPECT_FALSE(a.isSameValue(b));
    EXPECT_FALSE(b.isSameValue(a));
    // A difference of one tick already makes another value.
    b.setDateTime(at(2023, 1, 1, 0, 0, 0, 1));
    EXPECT_FALSE(a.isSameValue(b));
    b.setDateTime(at(2023, 1, 1, 0, 0, 0));
    EXPECT_TRUE(a.isSameValue(b));
}

TEST(DateTimeOption, AssigningFromAnOptionWithoutTimeClearsTheTime) {
    Date a(L"g", L"d", at(2023, 1, 1, 0, 0, 0)), empty(L"g", L"d"), other(L"g", L"other");
    // This source has another name, so nothing is taken from it. The next one has the same
    // identity and no time, and it is accepted and clears the target.
    EXPECT_FALSE(a.tryAssign(other));
    EXPECT_TRUE(a.hasValidValue());
    EXPECT_TRUE(a.tryAssign(empty));
    EXPECT_FALSE(a.hasValidValue());
}

}  // namespace
}  // namespace ov::options
