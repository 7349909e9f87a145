/*
 * Checks conversions between wide text, UTF-16, UTF-8, UTF-32 and single-byte text, then the
 * parsing of numbers. Wide characters here hold whole code points, yet may also hold surrogates,
 * so many cases ask whether a surrogate is kept, replaced or refused. The parsing tests start at
 * the low-level from_chars, which reports an error code and whether all input was used. They then
 * move up to from_string, whose forms return that result, an optional or a plain value, the last
 * throwing on errors.
 */
#include "libs/base/string_conversion.h"

#include <gtest/gtest.h>

#include "libs/base/ascii.h"
#include "libs/base/utf16_units.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
// give 0xDE00.
TEST(Utf16Conversion, SupplementaryCharacterBecomesSurrogatePairAndBack) {
    const std::wstring text = L"a\U0001F600b";
    const std::u16string units = ov::to_u16string(text);
    ASSERT_EQ(units, (std::u16string{u'a', char16_t(0xD83D), char16_t(0xDE00), u'b'}));
    EXPECT_EQ(ov::to_wstring(units), text);
}

// Unpaired units are carried over as they are, neither replaced nor refused. A low unit before a
// high one is no pair either, so these two must not be merged.
TEST(Utf16Conversion, LoneSurrogatesRoundTripUnchanged) {
    const std::u16string cases[] = {
        {char16_t(0xD800)},
        {u'x', char16_t(0xDC00)},
        {char16_t(0xDC00), char16_t(0xD800)},
        {char16_t(0xD83D), u'y'},
    };
    for (const auto& units : cases) {
        EXPECT_EQ(ov::to_u16string(ov::to_wstring(units)), units);
    }
}

// Wide characters are compared as if written in UTF-16. U+10000 starts with the unit 0xD800 and so
// sorts below U+E000, though its code point is higher.
TEST(Utf16Order, UnitsOrderAndCompareAsTheUtf16Form) {
    struct Row {
        std::wstring left, right;
        bool less, equalIgnoringAsciiCase;
    };
    const Row rows[] = {
        {L"A10", L"A9", true, false},
        {L"ab", L"abc", true, false},
        {L"abc", L"ab", false, false},
        {L"abc", L"ABC", false, true},  // 'a' is above 'A': only the folded comparison equals them
        {L"ABC", L"abc", true, true},
        {L"\U00010000", L"\uE000", true, false},  // a surrogate pair sorts below U+E000
        {L"\uE000", L"\U00010000", false, false},
        {L"\u00e9", L"\u00c9", false, false},  // only ASCII folds
        {std::wstring{wchar_t(0xD800), wchar_t(0xDC00)}, L"\U00010000", false, true},  // the same units
    };
    // The order heeds case, while the equality test folds both sides with upper. A row can
    // therefore be both less and equal, as "ABC" and "abc" are.
    const ov::Utf16Less less;
    const auto upper = [](char16_t c) { return ov::ascii_upper(c); };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(less(rows[i].left, rows[i].right), rows[i].less) << "row " << i;
        EXPECT_EQ(ov::utf16_equal(rows[i].left, rows[i].right, upper), rows[i].equalIgnoringAsciiCase) << "row " << i;
    }
}

// The lone 0xD800 is written in the ordinary three-byte pattern as ED A0 80, and from_utf8 takes
// it back. Without that exception the text could not survive the round trip.
TEST(Utf8Conversion, RoundTripsEveryKindOfCodePointIncludingLoneSurrogates) {
    const std::wstring text = {L'a', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600), wchar_t(0xD800), L'z'};
    const std::string bytes = ov::to_utf8(text);
    EXPECT_EQ(bytes, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80z");
    EXPECT_EQ(ov::from_utf8(bytes), text);
}

// The number of replacements matters: C0 can start no sequence, so it and AF are replaced one by
// one, while the overlong E0 80 80 gives a single one. A valid byte after a broken sequence, such
// as the bracket, is kept.
TEST(Utf8Conversion, InvalidBytesBecomeReplacementCharacters) {
    struct Case { std::string bytes; std::wstring text; };
    const Case cases[] = {
        {"\xFF", L"\uFFFD"},
        {"a\xC3", L"a\uFFFD"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},       // overlong lead byte
        {"\xE0\x80\x80", L"\uFFFD"},         // overlong three-byte form
        {"\xC3(", L"\uFFFD("},
    };
    for (const auto& c : cases) EXPECT_EQ(ov::from_utf8(c.bytes), c.text) << c.bytes;
}

}  // namespace

namespace {

struct LossyCase {
    const char* name;
    std::wstring text;
    std::string bytes;
};

// Bytes 80 to 9F follow Windows-1252, so 80 is the euro sign. The five that have no character
// there, 81, 8D, 8F, 90 and 9D, become U+FFFD, and bytes from A0 up keep their value.
TEST(Latin1Conversion, BytesBecomeLatin1WithWindows1252Characters) {
    // The strings with a zero inside need an explicit length, or they would end at it. The "a" is
    // a separate literal because the hex escape before it would swallow it as a digit.
    const std::pair<std::string, std::wstring> cases[] = {
        {"\x80\x81\xA0", {wchar_t(0x20AC), wchar_t(0xFFFD), wchar_t(0xA0)}},
        {"\x8D\x8F\x90\x9D", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x9F\xFF" "a", {wchar_t(0x178), wchar_t(0xFF), L'a'}},
        {std::string("\0z", 2), std::wstring(L"\0z", 2)},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ov::latin1_to_wstring(bytes), text);
}

TEST(LossyConversion, OneResultPerUtf16Unit) {
    // The strict form also refuses the control range: 0x85 turns into a question mark although it
    // would fit in a byte, while 0xA0 and 0xFF are kept.
    const LossyCase strict[] = {
        {"worked example", {wchar_t(0xE9), wchar_t(0x85), wchar_t(0x20AC)}, "\xE9??"},
        {"ascii and latin-1 kept", L"a\u00A0\u00FF", "a\xA0\xFF"},
        {"supplementary is two units", L"x\U0001F600", "x??"},
    };
    for (const auto& c : strict) EXPECT_EQ(ov::wstring_to_latin1_strict(c.text), c.bytes) << c.name;

    // A high surrogate gives the placeholder and a low one gives nothing, so a pair leaves one "_"
    // whether it is held as two units or as one character. For the same reason a lone low
    // surrogate vanishes.
    const LossyCase ascii[] = {
        {"surrogate pair units", {L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, "a_b"},
        {"supplementary character", L"a\U0001F600b", "a_b"},
        {"lone high surrogate", {wchar_t(0xD800), L'c'}, "_c"},
        {"lone low surrogate", {wchar_t(0xDC00), L'c'}, "c"},
        {"latin-1", L"\u00E9\u0080", "__"},
    };
    for (const auto& c : ascii) EXPECT_EQ(ov::to_plain_ascii_string(c.text, '_'), c.bytes) << c.name;

    // Unlike the strict form, this one keeps control characters such as 0x80. Characters above
    // 0xFF still give one question mark per UTF-16 unit.
    const LossyCase locale[] = {
        {"worked example", {wchar_t(0xE9), wchar_t(0x20AC)}, "\xE9?"},
        {"C1 control kept", {wchar_t(0x80)}, "\x80"},
        {"supplementary is two units", L"\U0001F600", "??"},
    };
    for (const auto& c : locale) EXPECT_EQ(ov::wstring_to_current_locale(c.text), c.bytes) << c.name;
    // Bytes keep their numeric value here: 80 becomes U+0080, not the euro sign that
    // latin1_to_wstring gives.
    EXPECT_EQ(ov::current_locale_to_wstring("\x80\xE9"), (std::wstring{wchar_t(0x80), wchar_t(0xE9)}));
}

TEST(Utf32Conversion, DecodesAndRejectsAsUtf16Would) {
    EXPECT_EQ(ov::to_u32string(L""), U"");
    EXPECT_EQ(ov::to_u32string(L"a\U0001F600"), U"a\U0001F600");
    // A pair held in two wide characters (text that came from UTF-16 unchanged) is one code point.
    EXPECT_EQ(ov::to_u32string(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), U"\U0001F600");
    // A low surrogate with no high one before it is let through unchanged.
    EXPECT_EQ(ov::to_u32string(std::wstring{wchar_t(0xDC00), L'a'}), (std::u32string{0xDC00, U'a'}));

    // A high surrogate must be followed by a low one, so it is refused at the end of the text and
    // before "a" alike. Values above 0x10FFFF are refused too.
    const std::wstring bad[] = {{L'a', wchar_t(0xD800)}, {wchar_t(0xD800), L'a'}, {wchar_t(0x110000)}};
    for (const auto& text : bad) EXPECT_THROW(ov::to_u32string(text), std::range_error);

    // The length decides, not a terminator: the zero is copied and "B" is left out.
    const char32_t data[] = {U'A', 0, U'B'};
    EXPECT_EQ(ov::to_wstring(data, 2), std::wstring(L"A\0", 2));
    EXPECT_EQ(ov::to_wstring(std::u32string{0xDC00}), std::wstring{wchar_t(0xDC00)});
    // The way back has the same asymmetry: 0xDC00 passed above, but high surrogates are refused,
    // as is a value past the last code point.
    for (const char32_t cp : {char32_t(0xD800), char32_t(0xDBFF), char32_t(0x110000)}) {
        // Caught by hand because the message is checked as well as the type.
        try {
            ov::to_wstring(std::u32string{U'x', cp});
            ADD_FAILURE() << "accepted " << static_cast<unsigned>(cp);
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    }
}

// One row of the from_chars table; complete says whether the whole text was consumed, whatever the
// error code.
struct CharsCase {
    std::string text;
    std::errc ec;
    bool complete;
    double value;  // expected when ec is success or out of range
};

// The exponent is consumed only with digits: "1e" gives 1 and leaves the "e". Likewise "infinit"
// matches just "inf". A zero mantissa is plain zero for any exponent, so "0e999" is no range
// error. A leading plus or blank is refused at this level.
TEST(NumberParsing, FromCharsTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const CharsCase cases[] = {
        {"1.5e3x", std::errc{}, false, 1500},
        {"+1", std::errc::invalid_argument, false, 0},
        {"1e400", std::errc::result_out_of_range, true, inf},
        {"-1e400", std::errc::result_out_of_range, true, -inf},
        {"1e-400", std::errc::result_out_of_range, true, 0},
        {"0e999", std::errc{}, true, 0},
        {"0.000e-999", std::errc{}, true, 0},
        {"", std::errc::invalid_argument, true, 0},
        {".", std::errc::invalid_argument, false, 0},
        {"-", std::errc::invalid_argument, false, 0},
        {"-x", std::errc::invalid_argument, false, 0},
        {" 1", std::errc::invalid_argument, false, 0},
        {".5", std::errc{}, true, 0.5},
        {"5.", std::errc{}, true, 5},
        {"1e", std::errc{}, false, 1},
        {"1E+", std::errc{}, false, 1},
        {"-2.5E-1", std::errc{}, true, -0.25},
        {"INFINITY", std::errc{}, true, inf},
        {"infinit", std::errc{}, false, inf},
        {"-Inf", std::errc{}, true, -inf},
        {"0.1", std::errc{}, true, 0.1},
    };
    for (const auto& c : cases) {
        // A value no row expects, to show that invalid input leaves the variable untouched. A
        // range error does write to it: infinity with the sign of the input, or zero.
        double value = -7;
        const auto r = ov::detail::from_chars(c.text.data(), c.text.data() + c.text.size(), value);
        EXPECT_EQ(r.ec, c.ec) << c.text;
        EXPECT_EQ(r.complete, c.complete) << c.text;
        if (c.ec == std::errc::invalid_argument)
            EXPECT_EQ(value, -7) << c.text;
        else
            EXPECT_EQ(value, c.value) << c.text;
    }
}

// A bracketed suffix belongs to the number only if it is closed and holds letters, digits or
// underscores. "nan(a b)" therefore ends after three characters, and "nan(a_1)x" after eight of
// nine.
TEST(NumberParsing, NanForms) {
    struct Case { std::string text; std::size_t consumed; bool negative; };
    const Case cases[] = {{"NaN(abc)", 8, false}, {"nan(a b)", 3, false}, {"nan(a_1)x", 8, false},
                          {"nan(", 3, false}, {"-nan", 4, true}};
    for (const auto& c : cases) {
        double value = 0;
        const char* last = c.text.data() + c.text.size();
        const auto r = ov::detail::from_chars(c.text.data(), last, value);
        EXPECT_EQ(r.ec, std::errc{}) << c.text;
        EXPECT_TRUE(std::isnan(value)) << c.text;
        // The sign of a NaN cannot be seen by comparing values, so the sign bit is read.
        EXPECT_EQ(std::signbit(value), c.negative) << c.text;
        EXPECT_EQ(r.complete, c.consumed == c.text.size()) << c.text;
    }
}

// Both numbers fit a double but not a float: 1e39 is above the largest float, about 3.4e38, and
// 1e-50 is below the smallest. The limits of the target type must therefore decide.
TEST(NumberParsing, FloatRangeIsTheFloatsOwn) {
    float value = 0;
    const std::string text = "1e39";
    auto r = ov::detail::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(r.ec, std::errc::result_out_of_range);
    EXPECT_TRUE(std::isinf(value));
    const std::string tiny = "1e-50";
    r = ov::detail::from_chars(tiny.data(), tiny.data() + tiny.size(), value);
    EXPECT_EQ(r.ec, std::errc::result_out_of_range);
    EXPECT_EQ(value, 0.0f);
}

// from_string adds what from_chars refuses: leading ASCII white space and one plus sign. "+-2"
// still fails, as the plus may not precede another sign. The optional form also wants the whole
// text used, so a trailing blank gives nullopt, and a no-break space does not count as white
// space.
TEST(NumberParsing, FromStringAcceptsAndRefuses) {
    struct Case { std::wstring text; std::optional<double> value; };
    const Case cases[] = {
        {L" 2.5", 2.5}, {L"+2.5", 2.5}, {L"\t\n\v\f\r 2.5", 2.5}, {L"-2.5", -2.5},
        {L"2.5 ", std::nullopt}, {L"+", std::nullopt}, {L"++2", std::nullopt}, {L"+-2", std::nullopt},
        {L"   ", std::nullopt}, {L"", std::nullopt}, {L"2,5", std::nullopt}, {L"1e400", std::nullopt},
        {L"2.5\u00E9", std::nullopt}, {L"\u00A02.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ov::from_string<std::optional<double>>(c.text), c.value) << ov::to_utf8(c.text);

    double value = 0;
    // The form with an output argument returns the error instead of throwing it.
    const auto r = ov::from_string(L"+-2", value);
    EXPECT_EQ(r.ec, std::errc::invalid_argument);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(ov::from_string<float>(L" 0.5"), 0.5f);
}

// The messages end in the demangled type name, which is left unchecked.
template <class E, class T, class Text>
void expect_error(const Text& text, const std::string& message) {
    // E is tried before the general handler, so the latter sees only exceptions of another kind.
    // Text is deduced, which lets one helper serve wide and narrow strings.
    try {
        (void)ov::from_string<T>(text);
        ADD_FAILURE() << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception type: " << e.what();
    }
}

// Malformed text and a value out of range raise different types. "-1" for an unsigned is
// malformed, so it never wraps to a large number. An empty std::string is no number failure and
// has its own message.
TEST(NumberParsing, ThrowingFormsSayWhatFailed) {
    expect_error<std::invalid_argument, double>(std::wstring(L"abc"), "failed to interpret \"abc\" as a number of type ");
    expect_error<std::invalid_argument, double>(std::wstring(L"2.5 "), "failed to interpret \"2.5 \" as a number of type ");
    expect_error<std::out_of_range, double>(std::wstring(L"1e400"), "failed to interpret \"1e400\" as a number of type ");
    expect_error<std::out_of_range, int>(std::wstring(L"99999999999"), "failed to interpret \"99999999999\" as a number of type ");
    expect_error<std::invalid_argument, unsigned>(std::string("-1"), "failed to interpret \"-1\" as a number of type ");
    expect_error<std::invalid_argument, std::string>(std::string(""), "failed to convert string to value of type ");
}

TEST(NumberParsing, Integers) {
    // The throwing integer form raises only on an error code: trailing characters are accepted.
    EXPECT_EQ(ov::from_string<int>(std::wstring(L" +42abc")), 42);
    // Needs more than 32 bits, so parsing through an int would fail here.
    EXPECT_EQ(ov::from_string<long long>(std::string("-9000000000")), -9000000000LL);
    // The same text that passes above fails in the optional form, which demands that all of it is
    // used.
    EXPECT_EQ(ov::from_string<std::optional<int>>(std::wstring(L"42abc")), std::nullopt);
    EXPECT_EQ(ov::from_string<std::optional<unsigned>>(std::string("\t7")), 7u);
    // Read as a number and not as a character; 256 is one more than the type can hold.
    EXPECT_EQ(ov::from_string<std::optional<std::uint8_t>>(std::string("256")), std::nullopt);

    int value = 5;
    auto r = ov::from_string(std::string("99999999999"), value);
    EXPECT_EQ(r.ec, std::errc::result_out_of_range);
    // An integer overflow leaves the old value in place, unlike floating point, where infinity or
    // zero is stored.
    EXPECT_EQ(value, 5);
    // The trailing blank is no error: 12 is stored, and only complete tells that something was
    // left.
    r = ov::from_string(std::wstring(L"12 "), value);
    EXPECT_EQ(r.ec, std::errc{});
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(value, 12);
}

TEST(NumberParsing, OtherTypesReadThroughAClassicStream) {
    // Extraction stops at the blank, and the unread "rest" does not count as an error.
    EXPECT_EQ(ov::from_string<std::string>(std::string("word rest")), "word");
    EXPECT_EQ(ov::from_string<double>(std::string("1.25")), 1.25);
    EXPECT_THROW(ov::from_string<double>(std::string("x")), std::invalid_argument);
}

}  // namespace
