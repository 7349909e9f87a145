#include "libs/base/string_conversion.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Conversion, SupplementaryCharacterBecomesSurrogatePairAndBack) {
    const std::wstring text = L"a\U0001F600b";
    const std::u16string units = ov::to_u16string(text);
    ASSERT_EQ(units, (std::u16string{u'a', char16_t(0xD83D), char16_t(0xDE00), u'b'}));
    EXPECT_EQ(ov::to_wstring(units), text);
}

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

TEST(Utf8Conversion, RoundTripsEveryKindOfCodePointIncludingLoneSurrogates) {
    const std::wstring text = {L'a', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600), wchar_t(0xD800), L'z'};
    const std::string bytes = ov::to_utf8(text);
    EXPECT_EQ(bytes, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80z");
    EXPECT_EQ(ov::from_utf8(bytes), text);
}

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
