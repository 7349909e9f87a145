/*
 * Checks a base class for options that store a choice as an index, by means of a small subclass
 * with three colours. The index is what the text form carries, while the display value comes from
 * the subclass's choice text. Having no selection is a legal state and is written as empty text.
 */
#include "libs/options/multiple_choice_option_base.h"

#include <gtest/gtest.h>

#include "libs/options/tests/test_options.h"

namespace ov::options {
namespace {

// Three colours, as a template over an enumeration would offer them.
class ColourChoice : public MultipleChoiceOptionBase {
public:
    LocalizableString getName() const override { return LocalizableString("test", L"Colour"); }
    LocalizableString getGroup() const override { return LocalizableString("test", L"Look"); }
    not_null<std::shared_ptr<Option>> clone() const override { return make_not_null_shared<ColourChoice>(*this); }
    bool tryAssign(const Option& other) override {
        // The cast refuses other classes, and the validity check has to come before the index is
        // dereferenced. Unlike empty text, a source without a selection is refused and does not
        // clear this option.
        const auto* o = dynamic_cast<const ColourChoice*>(&other);
        if (o == nullptr || !o->hasValidValue()) return false;
        setSelectedIndex(*o->getSelectedIndex());
        return true;
    }
    using MultipleChoiceOptionBase::tryAssign;
    // The index must be below getChoiceCount(), so the array and the count have to change
    // together.
    LocalizableString getChoiceText(std::size_t index) const override {
        static const wchar_t* const names[] = {L"Red", L"Green", L"Blue"};
        return LocalizableString("test", names[index]);
    }
    std::size_t getChoiceCount() const override { return 3; }
};

TEST(MultipleChoiceOptionBase, IndexTexts) {
    // Leading white space, one plus sign and leading zeros are allowed, trailing characters are
    // not. The largest index read is 2^64 - 1; one more is refused instead of wrapping round to 0.
    struct Row {
        const wchar_t* text;
        std::optional<std::uint64_t> index;
    } rows[] = {
        {L"2", 2}, {L" 2", 2}, {L"+2", 2}, {L"02", 2}, {L"\t\n\v\f\r 0", 0}, {L"18446744073709551615", 18446744073709551615ull},
        {L"2 ", std::nullopt}, {L"++2", std::nullopt}, {L"+-2", std::nullopt}, {L"+", std::nullopt}, {L"-1", std::nullopt},
        {L"2a", std::nullopt}, {L"18446744073709551616", std::nullopt}, {L"   ", std::nullopt}, {L"\u0662", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(parseChoiceIndex(row.text), row.index);
}

TEST(MultipleChoiceOptionBase, SelectionThroughTheTextForm) {
    ColourChoice option;
    EXPECT_FALSE(option.hasValidValue());
    EXPECT_EQ(option.getNameValue(), (OptionNameValue{L"Look/Colour", L""}));
    EXPECT_TRUE(option.tryAssign(OptionNameValue{L"Look/Colour", L"2"}));
    EXPECT_EQ(option.getSelectedIndex(), std::optional<std::size_t>(2));
    EXPECT_EQ(option.getValue().untranslated(), L"Blue");
    EXPECT_EQ(option.getNameValue().value, L"2");
    // Index 3 is one past the last choice; the refusal keeps 2 selected.
    EXPECT_FALSE(option.tryAssign(OptionNameValue{L"Look/Colour", L"3"}));
    EXPECT_EQ(option.getSelectedIndex(), std::optional<std::size_t>(2));

    ColourChoice back;
    EXPECT_TRUE(back.tryAssign(option.getNameValue()));
    EXPECT_TRUE(back.isSameValue(option));
    EXPECT_TRUE(option.tryAssign(OptionNameValue{L"Look/Colour", L""}));
    EXPECT_FALSE(option.hasValidValue());
    EXPECT_EQ(option.getValue().untranslated(), L"");
    EXPECT_TRUE(back.tryAssign(option.getNameValue()));
    EXPECT_FALSE(back.hasValidValue());
}

TEST(MultipleChoiceOptionBase, ValueComparisonAndIndexBounds) {
    ColourChoice a, b;
    EXPECT_TRUE(a.isSameValue(b));  // neither has a selection
    b.setSelectedIndex(0);
    EXPECT_FALSE(a.isSameValue(b));
    EXPECT_FALSE(b.isSameValue(a));
    a.setSelectedIndex(0);
    EXPECT_TRUE(a.isSameValue(b));
    // Unlike a text with a bad index, the setter drops the earlier selection 0.
    a.setSelectedIndex(3);
    EXPECT_FALSE(a.hasValidValue());
    b.setInvalidIndex();
    EXPECT_FALSE(b.hasValidValue());
}

}  // namespace
}  // namespace ov::options
