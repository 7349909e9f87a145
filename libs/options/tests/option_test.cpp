/*
 * Checks the rules that the option kinds share, then the bool and string kinds in detail. A
 * name-value pair is taken only if its name equals the option's "group/name" identifier exactly;
 * between two options the class counts as well, and for strings also whether empty text is
 * allowed. The small classes below keep the name and group but vary the class or the translation
 * context, so a test can tell which part of the identity decides.
 */
#include "libs/options/option.h"

#include <gtest/gtest.h>

#include "libs/options/bool_option.h"
#include "libs/options/date_time_option.h"
#include "libs/options/multiple_choice_option_base.h"
#include "libs/options/path_option.h"
#include "libs/options/string_option.h"
#include "libs/options/tests/test_options.h"

namespace ov::options {
namespace {

using test::Named;
using Bool = Named<BoolOption>;
using String = Named<StringOption>;

// A string option whose texts carry a translation context of the caller's choice.
class ContextString : public StringOption {
public:
    // The pointer is stored, not the text, so callers pass string literals, which live as long as
    // the program.
    explicit ContextString(const char* context) : StringOption(false), context(context) {}
    LocalizableString getName() const override { return LocalizableString(context, L"Correction Mode"); }
    LocalizableString getGroup() const override { return LocalizableString(context, L"Correction"); }
    not_null<std::shared_ptr<Option>> clone() const override { return make_not_null_shared<ContextString>(*this); }

private:
    const char* context;
};

// A class derived from a concrete option, with the same name and group.
class DerivedString : public String {
public:
    // The arguments equal those of the option it is compared with below, so the class is the one
    // difference.
    DerivedString() : String(L"Correction", L"Correction Mode", false) {}
};

TEST(OptionNameValue, ComparesCodeUnitByCodeUnit) {
    EXPECT_EQ((OptionNameValue{L"a/b", L"x"}), (OptionNameValue{L"a/b", L"x"}));
    EXPECT_NE((OptionNameValue{L"a/b", L"x"}), (OptionNameValue{L"a/b", L"X"}));
    EXPECT_NE((OptionNameValue{L"a/b", L"x"}), (OptionNameValue{L"A/b", L"x"}));
    EXPECT_NE((OptionNameValue{L"a/b", L"x"}), (OptionNameValue{L"a/b", L"x "}));
}

TEST(Option, IdentifierIsGroupSlashName) {
    // The slash is written even if a part is empty, so two empty parts give "/".
    struct Row {
        const wchar_t* group;
        const wchar_t* name;
        const wchar_t* identifier;
    } rows[] = {
        {L"Correction", L"Correction Mode", L"Correction/Correction Mode"},
        {L"", L"Name", L"/Name"},
        {L"", L"", L"/"},
    };
    for (const auto& row : rows) EXPECT_EQ(String(row.group, row.name, true).identifier(), row.identifier);
}

TEST(Option, IdentityIsClassAndUntranslatedTexts) {
    const String a(L"Correction", L"Correction Mode", false);
    EXPECT_TRUE(a.isSameOption(String(L"Correction", L"Correction Mode", false)));
    EXPECT_FALSE(a.isSameOption(String(L"Correction", L"Other", false)));
    EXPECT_FALSE(a.isSameOption(String(L"Other", L"Correction Mode", false)));
    // Texts that translate differently but have the same source texts name the same option.
    EXPECT_TRUE(ContextString("one").isSameOption(ContextString("two")));
    // Named uses the context "test" too, so name, group and context agree and the class alone
    // decides.
    EXPECT_FALSE(a.isSameOption(ContextString("test")));  // another class
    // A derived class with the same name and group is another option.
    const DerivedString derived;
    // Both directions are asked, because a check that also let derived classes through would say
    // yes in one of them.
    EXPECT_FALSE(a.isSameOption(derived));
    EXPECT_FALSE(derived.isSameOption(a));
}

TEST(Option, EveryKindRefusesAPairNamedInOtherLetterCase) {
    Bool b(L"Group", L"Name", false);
    String s(L"Group", L"Name", true);
    Named<DateTimeOption> d(L"Group", L"Name");
    Named<PathOption> p(L"Group", L"Name");
    // Each value is acceptable to its kind, so the refusals below can come from nothing but the
    // letter case; the last call in the loop proves it. The vector holds plain pointers to the
    // locals above.
    std::vector<std::pair<Option*, std::wstring>> kinds{
        {&b, L"yes"}, {&s, L"x"}, {&d, L"2023-09-13T19:21:11Z"}, {&p, L"/tmp/x"}};
    for (auto& [option, value] : kinds) {
        const auto before = option->getNameValue();
        EXPECT_FALSE(option->tryAssign(OptionNameValue{L"group/Name", value}));
        EXPECT_FALSE(option->tryAssign(OptionNameValue{L"Group/name", value}));
        EXPECT_EQ(option->getNameValue(), before);
        EXPECT_TRUE(option->tryAssign(OptionNameValue{L"Group/Name", value}));
    }
}

TEST(BoolOption, ReadsYesNoTrueFalseOneZeroInAnyCase) {
    struct Row {
        const wchar_t* text;
        std::optional<bool> result;  // no value: refused
    } rows[] = {
        {L"YES", true}, {L"True", true}, {L"1", true}, {L"yes", true},
        {L"No", false}, {L"FALSE", false}, {L"0", false},
        {L" yes", std::nullopt}, {L"yes ", std::nullopt}, {L"on", std::nullopt}, {L"2", std::nullopt},
        {L"", std::nullopt}, {L"y\u00e9s", std::nullopt},
    };
    // Running from both start values shows that a refused text changes nothing: after "on" the
    // option must still be false in one pass and true in the other.
    for (bool start : {false, true}) {
        for (const auto& row : rows) {
            Bool option(L"g", L"b", start);
            EXPECT_EQ(option.tryAssign(option.pair(row.text)), row.result.has_value());
            EXPECT_EQ(option.isTrue(), row.result.value_or(start));
        }
    }
}

TEST(BoolOption, TextFormReadsBack) {
    Bool yes(L"g", L"b", true), no(L"g", L"b", false);
    EXPECT_EQ(yes.getNameValue(), (OptionNameValue{L"g/b", L"Yes"}));
    EXPECT_EQ(no.getNameValue(), (OptionNameValue{L"g/b", L"No"}));
    EXPECT_EQ(yes.getValue().untranslated(), L"Yes");
    EXPECT_TRUE(no.tryAssign(yes.getNameValue()));
    EXPECT_TRUE(no.isTrue());
    EXPECT_TRUE(no.isSameValue(yes));
    EXPECT_TRUE(yes.tryAssign(Bool(L"g", L"b", false)));
    EXPECT_FALSE(yes.isTrue());
    // Another name is refused, and so is another class under the same identifier g/b.
    EXPECT_FALSE(yes.tryAssign(Bool(L"g", L"other", true)));
    EXPECT_FALSE(yes.tryAssign(String(L"g", L"b", true)));
}

TEST(StringOption, EmptyTextIsTakenButValidOnlyWhenAllowed) {
    String strict(L"g", L"s", false), lenient(L"g", L"s", true);
    // Taking a text and having a valid value are separate matters: the call succeeds, but the
    // option then reports no valid value.
    EXPECT_TRUE(strict.tryAssign(strict.pair(L"")));
    EXPECT_FALSE(strict.hasValidValue());
    EXPECT_TRUE(lenient.tryAssign(lenient.pair(L"")));
    EXPECT_TRUE(lenient.hasValidValue());
    // Blanks at both ends belong to the text and are kept.
    EXPECT_TRUE(strict.tryAssign(strict.pair(L" Some Text ")));
    EXPECT_EQ(strict.getNameValue(), (OptionNameValue{L"g/s", L" Some Text "}));
    EXPECT_EQ(strict.getValue().untranslated(), L" Some Text ");
}

TEST(StringOption, AllowEmptyIsPartOfTheIdentity) {
    String strict(L"g", L"s", false), lenient(L"g", L"s", true);
    strict.setValue(L"x");
    lenient.setValue(L"x");
    EXPECT_FALSE(strict.isSameOption(lenient));
    EXPECT_FALSE(strict.isSameValue(lenient));
    EXPECT_FALSE(lenient.tryAssign(strict));
    // Only a valid value is taken from another option.
    String withoutValue(L"g", L"s", false);
    strict.setValue(L"y");
    EXPECT_FALSE(strict.tryAssign(withoutValue));
    EXPECT_EQ(strict.getStringValue(), L"y");
    // For this option empty text is a valid value, so it replaces "x", whereas the empty strict
    // source above was refused.
    EXPECT_TRUE(lenient.tryAssign(String(L"g", L"s", true)));
    EXPECT_EQ(lenient.getStringValue(), L"");
}

}  // namespace
}  // namespace ov::options
