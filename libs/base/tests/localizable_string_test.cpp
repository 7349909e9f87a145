#include "libs/base/localizable_string.h"

#include <QCoreApplication>
#include <QString>
#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <cstring>
#include <limits>

namespace {

std::wstring gLastContext;
std::wstring gLastText;
ov::GrammaticalNumberIndicator gLastNumber;
int gCalls = 0;

std::wstring shouting(const char* context, const std::wstring& text, const ov::GrammaticalNumberIndicator& number) {
    ++gCalls;
    // Widens the context byte by byte, which is right for ASCII. The pointer must not be null;
    // strings without a context never get here.
    gLastContext = std::wstring(context, context + std::strlen(context));
    gLastText = text;
    gLastNumber = number;
    std::wstring upper = text;
    for (auto& c : upper)
        if (c >= L'a' && c <= L'z') c = c - L'a' + L'A';
    return upper;
}

// `value` is the rounded operand and `text` what is printed from it; they differ where six
// significant digits are too few.
struct SizeCase {
    unsigned long long bytes;
    std::wstring formatText;
    double value;
    std::wstring text;
};

void expect_size(const ov::LocalizableString& s, const SizeCase& c, const char* context) {
    EXPECT_EQ(s.formatText(), c.formatText) << c.bytes;
    EXPECT_EQ(s.context(), context);
    EXPECT_TRUE(s.isTranslatable());
    ASSERT_EQ(s.operands().size(), 1u);
    // Index 0 is the double alternative. It is asserted first because std::get would throw on
    // another one.
    ASSERT_EQ(s.operands()[0].index(), 0u);
    EXPECT_DOUBLE_EQ(std::get<0>(s.operands()[0]), c.value) << c.bytes;
    EXPECT_EQ(s.untranslated(), c.text) << c.bytes;
}

// The byte count picks the unit before any rounding: 1048575 is below 1048576, so it stays in KiB,
// and 1023.999 then rounds to 1024.
TEST(ByteSizeText, IecTable) {
    const SizeCase cases[] = {
        {0, L"%1% B", 0, L"0 B"},
        {1, L"%1% B", 1, L"1 B"},
        {1023, L"%1% B", 1023, L"1023 B"},
        {1024, L"%1% KiB", 1, L"1 KiB"},
        {1536, L"%1% KiB", 1.5, L"1.5 KiB"},
        {1048575, L"%1% KiB", 1024, L"1024 KiB"},  // rounding does not move to the next row
        {1048576, L"%1% MiB", 1, L"1 MiB"},
        {5ULL << 30, L"%1% GiB", 5, L"5 GiB"},
        {(1ULL << 40) + (1ULL << 38), L"%1% TiB", 1.25, L"1.25 TiB"},
        {3ULL << 50, L"%1% PiB", 3, L"3 PiB"},
    };
    for (const auto& c : cases) expect_size(ov::IEC_string_from_bytesize(c.bytes), c, "ov::print_IEC_size");
}

// PB is the last unit, so its number may pass 1000. The largest count gives 18446.744, stored as
// 18446.74 and printed with six digits as 18446.7.
TEST(ByteSizeText, MetricTable) {
    const SizeCase cases[] = {
        {0, L"%1% B", 0, L"0 B"},
        {999, L"%1% B", 999, L"999 B"},
        {1000, L"%1% kB", 1, L"1 kB"},
        {1005, L"%1% kB", 1.01, L"1.01 kB"},  // 100.5 rounds away from zero
        {123456789, L"%1% MB", 123.46, L"123.46 MB"},
        {1000000000, L"%1% GB", 1, L"1 GB"},
        {2500000000000, L"%1% TB", 2.5, L"2.5 TB"},
        {std::numeric_limits<unsigned long long>::max(), L"%1% PB", 18446.74, L"18446.7 PB"},
    };
    for (const auto& c : cases) expect_size(ov::metric_string_from_bytesize(c.bytes), c, "ov::print_metric_size");
}

TEST(LocalizableString, FormatsOperandsOfEveryKind) {
    ov::LocalizableString nested("ctx", "inner %1%");
    nested % 7;
    // "%%" prints one percent sign and uses no operand; "%7$.2f" takes the seventh operand with
    // two decimals.
    ov::LocalizableString s(nullptr, L"%1%|%2%|%3%|%4%|%5%|%6%|%%|%7$.2f");
    s % 2.5 % -3 % 4u % std::wstring(L"w\u00E9") % nested % 1e20 % 3.14159;
    EXPECT_EQ(s.untranslated(), L"2.5|-3|4|w\u00E9|inner 7|1e+20|%|3.14");
    EXPECT_EQ(s.operands()[1].index(), 1u);
    EXPECT_EQ(s.operands()[2].index(), 2u);
    EXPECT_EQ(s.operands()[4].index(), 4u);
    ov::LocalizableString big(nullptr, "%1% %2%");
    big % 1234567.0 % 1234.5f;  // six significant digits, classic locale
    EXPECT_EQ(big.untranslated(), L"1.23457e+06 1234.5");
}

// Without operands the text is not parsed as a format, so stray percent signs survive. With one, a
// bad format or a wrong operand count throws, but only when the text is built.
TEST(LocalizableString, TextWithoutOperandsIsNotProcessed) {
    const ov::LocalizableString s(nullptr, "100% sure %1% %%");
    EXPECT_EQ(s.untranslated(), L"100% sure %1% %%");
    EXPECT_EQ(s.translated(&shouting).text(), u"100% sure %1% %%");

    ov::LocalizableString withOperand(nullptr, "100%");
    withOperand % 1;
    EXPECT_THROW(withOperand.untranslated(), boost::io::bad_format_string);
    ov::LocalizableString tooFew(nullptr, "%1% %2%");
    tooFew % 1;
    EXPECT_THROW(tooFew.untranslated(), boost::io::too_few_args);
    ov::LocalizableString tooMany(nullptr, "%1%");
    tooMany % 1 % 2;
    EXPECT_THROW(tooMany.untranslated(), boost::io::too_many_args);
}

TEST(LocalizableString, TranslationUsesTheContextAndReachesNestedStrings) {
    gCalls = 0;
    ov::LocalizableString inner("Inner", "inner");
    ov::LocalizableString outer("Outer::Context", "outer %1%");
    outer % inner;
    EXPECT_EQ(outer.translated(&shouting).text(), u"OUTER INNER");
    // One call for the outer text and one for the nested string.
    EXPECT_EQ(gCalls, 2);
    EXPECT_EQ(outer.untranslated(), L"outer inner");

    gCalls = 0;
    ov::LocalizableString plain(nullptr, "plain %1%");
    plain % 1;
    EXPECT_EQ(plain.translated(&shouting).text(), u"plain 1");
    EXPECT_EQ(gCalls, 0);
    // A null function is refused even though this string has no context and would not call it.
    EXPECT_THROW(plain.translated(nullptr), std::invalid_argument);

    const ov::LocalizableString wide(L"\U0001F600");
    // One wide character beyond the 16-bit range becomes a surrogate pair.
    EXPECT_EQ(wide.translated(&shouting).text(), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_FALSE(wide.isTranslatable());
}

TEST(LocalizableString, CountReplacesPercentN) {
    ov::LocalizableString counted("Files", "%n file(s), %n in all");
    counted.setPluralIndicatorValue(3);
    EXPECT_EQ(counted.untranslated(), L"3 file(s), 3 in all");
    // Only the recorded arguments matter here: the translator must receive "%n" unreplaced,
    // together with the count.
    counted.translated(&shouting);
    EXPECT_EQ(gLastText, L"%n file(s), %n in all");
    EXPECT_TRUE(gLastNumber.isSet);
    EXPECT_EQ(gLastNumber.value, 3u);

    ov::LocalizableString huge(nullptr, "%n");
    huge.setPluralIndicatorValue(0xFFFFFFFF);
    // The count is printed as a signed number. The same value is also what an unset indicator
    // holds, yet there "%n" stays as it is, so the value alone does not tell the two apart.
    EXPECT_EQ(huge.untranslated(), L"-1");
    const ov::LocalizableString notCounted(nullptr, "%n");
    EXPECT_EQ(notCounted.untranslated(), L"%n");
    EXPECT_EQ(notCounted.pluralIndicator().value, 0xFFFFFFFFu);
}

TEST(LocalizableString, QtIsTheDefaultTranslation) {
    ov::LocalizableString counted("Files", "%n file(s)");
    counted.setPluralIndicatorValue(3);
    // Without an installed translator Qt returns the source text, with "%n" filled in.
    EXPECT_EQ(counted.translated().text(), u"3 file(s)");
    EXPECT_EQ(static_cast<QString>(counted.translated()), QString("3 file(s)"));

    const auto previous = ov::LocalizableString::setDefaultTranslationFunction(&shouting);
    EXPECT_EQ(previous, &ov::QtTranslate);
    EXPECT_EQ(ov::LocalizableString("x", "abc").translated().text(), u"ABC");
    // Restores the default and checks that the setter hands back the function it replaces.
    EXPECT_EQ(ov::LocalizableString::setDefaultTranslationFunction(previous), &shouting);
    EXPECT_EQ(ov::LocalizableString("x", "abc").translated().text(), u"abc");

    // A high surrogate without its partner cannot go to Qt as UTF-8.
    const ov::LocalizableString broken("x", std::wstring{wchar_t(0xD800), L'a'});
    // Construction accepts the broken text; only the translation throws.
    EXPECT_THROW(broken.translated(), std::range_error);
}

// Narrow text is checked on construction, so the exception comes before any string object exists.
TEST(LocalizableString, MalformedUtf8IsRefused) {
    for (const char* text : {"\xFF", "\xC3", "\xE0\x80\x80", "\xED\xA0\x80", "a\xF4\x90\x80\x80"})
        EXPECT_THROW(ov::LocalizableString("x", text), std::range_error) << text;
    EXPECT_EQ(ov::LocalizableString("x", "\xC3\xA9\xF0\x9F\x98\x80").formatText(), L"\u00E9\U0001F600");
}

}  // namespace
