/*
 * Checks text with named variables between delimiters: finding the names and replacing them by
 * values. Both work on text passed in or on the option's own value. The delimiters can be set for
 * an option and are taken over on assignment, but do not count when options are compared.
 */
#include "libs/options/string_expression_option.h"

#include <gtest/gtest.h>

#include "libs/options/tests/test_options.h"

namespace ov::options {
namespace {

using Expression = test::Named<StringExpressionOption>;
using Values = std::map<std::wstring, std::wstring>;
using Names = std::vector<std::wstring>;

TEST(StringExpressionOption, ScanAndEvaluation) {
    // Names are listed once, in order of first appearance. A name without a value becomes empty
    // text, and an unclosed delimiter stays as it is. A closing delimiter does not open the next
    // name, so in $a$b$c$ the b is plain text and the result is 1b3. In $a$$b$ the value of a is
    // $b$, which is replaced in turn when b comes up, giving 22.
    struct Row {
        const wchar_t* expression;
        Values values;
        Names used;
        const wchar_t* result;
    } rows[] = {
        {L"$name$_$id$.png", {{L"name", L"chip"}, {L"id", L"7"}}, {L"name", L"id"}, L"chip_7.png"},
        {L"$x$-$y$", {{L"x", L"1"}}, {L"x", L"y"}, L"1-"},
        {L"$a", {{L"a", L"1"}}, {}, L"$a"},
        {L"$$", {{L"", L"empty"}}, {L""}, L"empty"},
        {L"$$", {}, {L""}, L""},
        {L"$a$ and $a$", {{L"a", L"1"}}, {L"a"}, L"1 and 1"},
        {L"$a$b$c$", {{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}}, {L"a", L"c"}, L"1b3"},
        {L"$a$$b$", {{L"a", L"$b$"}, {L"b", L"2"}}, {L"a", L"b"}, L"22"},
        {L"$a$", {{L"a", L"$a$$a$"}}, {L"a"}, L"$a$$a$"},  // a replacement is not scanned for itself again
        {L"", {}, {}, L""},
    };
    const Expression option(L"g", L"e");
    for (const auto& row : rows) {
        EXPECT_EQ(option.getUsedVariables(row.expression), row.used) << static_cast<int>(row.expression[0]);
        EXPECT_EQ(option.containsVariables(row.expression), !row.used.empty());
        EXPECT_EQ(option.evaluateWithVariableValues(row.expression, row.values), row.result);
    }
}

TEST(StringExpressionOption, OtherDelimiters) {
    Expression option(L"g", L"e");
    option.setVariableDelimiter(L"${", L"}");
    ASSERT_TRUE(option.tryAssign(option.pair(L"${name}.txt")));
    EXPECT_EQ(option.getUsedVariables(), Names{L"name"});
    EXPECT_EQ(option.getStringAsVariable(L"name"), L"${name}");
    EXPECT_EQ(option.evaluateWithVariableValues({{L"name", L"x"}}), L"x.txt");
    // A single argument sets both the opening and the closing delimiter.
    option.setVariableDelimiter(L"%");
    EXPECT_EQ(option.getVariableDelimiter(), (std::pair<std::wstring, std::wstring>{L"%", L"%"}));
}

TEST(StringExpressionOption, EmptyDelimitersAreRefused) {
    Expression option(L"g", L"e");
    // Delimiters other than the default show that the refused calls below change neither side.
    option.setVariableDelimiter(L"<", L">");
    EXPECT_THROW(option.setVariableDelimiter(L"", L""), std::invalid_argument);
    EXPECT_THROW(option.setVariableDelimiter(L"", L">"), std::invalid_argument);
    EXPECT_THROW(option.setVariableDelimiter(L"<", L""), std::invalid_argument);
    EXPECT_THROW(option.setVariableDelimiter(L""), std::invalid_argument);
    EXPECT_EQ(option.getVariableDelimiter(), (std::pair<std::wstring, std::wstring>{L"<", L">"}));
}

TEST(StringExpressionOption, DelimitersTakeNoPartInIdentityOrValue) {
    Expression a(L"g", L"e"), b(L"g", L"e");
    a.setValue(L"$x$");
    b.setValue(L"$x$");
    b.setVariableDelimiter(L"{", L"}");
    EXPECT_TRUE(a.isSameOption(b));
    EXPECT_TRUE(a.isSameValue(b));
    EXPECT_EQ(a.getNameValue(), b.getNameValue());
    EXPECT_TRUE(a.tryAssign(b));  // takes the text and the delimiters
    EXPECT_EQ(a.getVariableDelimiter(), b.getVariableDelimiter());
    Expression empty(L"g", L"e");
    EXPECT_FALSE(empty.hasValidValue());  // empty text is not allowed
    // A source without a valid value is refused, so the text taken before stays.
    EXPECT_FALSE(a.tryAssign(empty));
    EXPECT_EQ(a.getStringValue(), L"$x$");
}

}  // namespace
}  // namespace ov::options
