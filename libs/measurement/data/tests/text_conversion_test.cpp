/*
 * Checks the text conversions against tables of input and expected result: shortest number texts,
 * the wide-string passthrough, the splitter and the two number parsers. The tests are independent
 * and share no state. Loops use EXPECT rather than ASSERT, so one wrong row does not hide the rows
 * after it.
 */
#include "libs/measurement/data/text_conversion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace {

TEST(ShortestFloatText, PicksTheShorterNotation) {
    struct Case {
        float value;
        const char* text;
    };
    // 100000 takes six characters in fixed notation and five as 1e+05, so the exponent form is
    // chosen; 123 stays fixed because 1.23e+02 is longer.
    const Case cases[] = {
        {100000.0f, "1e+05"}, {0.1f, "0.1"}, {123.0f, "123"}, {0.25f, "0.25"},
        {-3.0f, "-3"},        {0.5f, "0.5"}, {3.4028235e38f, "3.4028235e+38"},
    };
    for (const auto& c : cases) EXPECT_EQ(ov::toString(c.value), c.text) << c.text;
}

TEST(ShortestDoubleText, RoundTripsAndPrintsNonFiniteAsTheRunTime) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.30000000000000004 needs all 17 digits, since 0.3 reads back as a neighbouring double.
    // Comparing texts also lets the NaN rows work, as NaN never equals itself.
    const Case cases[] = {
        {0.1, "0.1"},     {1e+300, "1e+300"},  {-2.5, "-2.5"},     {0.30000000000000004, "0.30000000000000004"},
        {1.0 / 0.0, "inf"}, {-1.0 / 0.0, "-inf"}, {std::nan(""), "nan"}, {-std::nan(""), "-nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(ov::toString(c.value), c.text) << c.text;
}

TEST(WideValueText, IsTheStringItself) { EXPECT_EQ(ov::toString(std::wstring(L"a b\u00e9")), L"a b\u00e9"); }

TEST(SplitString, DropsEmptyTokens) {
    using V = std::vector<std::wstring>;
    // The parentheses around V{...} are required: the preprocessor would otherwise split the macro
    // argument at the comma inside the braces.
    EXPECT_EQ(ov::measurement::splitString(L"45/0", L"/"), (V{L"45", L"0"}));
    EXPECT_EQ(ov::measurement::splitString(L"/45//0/", L"/"), (V{L"45", L"0"}));
    EXPECT_EQ(ov::measurement::splitString(L"", L"/"), V{});
    EXPECT_EQ(ov::measurement::splitString(L"///", L"/"), V{});
    EXPECT_EQ(ov::measurement::splitString(L"a b;c", L" ;"), (V{L"a", L"b", L"c"}));
}

TEST(ParseNumber, FollowsTheNumberRule) {
    struct Case {
        const wchar_t* text;
        std::errc ec;
        bool complete;
        double value;
    };
    const Case cases[] = {
        {L"  12.5", std::errc{}, true, 12.5},
        {L"+12.5", std::errc{}, true, 12.5},
        {L"-12.5", std::errc{}, true, -12.5},
        {L"12.5abc", std::errc{}, false, 12.5},
        {L"+-12.5", std::errc::invalid_argument, false, 0},
        {L"++12.5", std::errc::invalid_argument, false, 0},
        {L"+", std::errc::invalid_argument, false, 0},
        {L"", std::errc::invalid_argument, false, 0},
        {L" \t\n", std::errc::invalid_argument, false, 0},
        {L"\u00e912", std::errc::invalid_argument, false, 0},
    };
    for (const auto& c : cases) {
        double value = 0;
        const auto r = ov::measurement::parseNumber(c.text, value);
        EXPECT_EQ(r.ec, c.ec) << std::wstring(c.text).size();
        // On an error neither the completeness flag nor the value is compared, so the false and 0
        // in those rows are only fillers.
        if (c.ec == std::errc{}) {
            EXPECT_EQ(r.complete, c.complete);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ParseOptionalNumber, IgnoresTrailingTextAndRefusesErrors) {
    EXPECT_EQ(ov::measurement::parseOptionalNumber(L"12.5abc"), 12.5);
    EXPECT_FALSE(ov::measurement::parseOptionalNumber(L"abc"));
    EXPECT_FALSE(ov::measurement::parseOptionalNumber(L"1e999"));
    EXPECT_FALSE(ov::measurement::parseOptionalNumber(L"+"));
}

}  // namespace
