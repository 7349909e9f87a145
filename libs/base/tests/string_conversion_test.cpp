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

}  // namespace
