// Reads arbitrary value texts into every option kind, as a settings file would hand them in,
// and checks that whatever is taken writes a text that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/base/string_conversion.h"
#include "libs/options/binary_data_option.h"
#include "libs/options/bool_option.h"
#include "libs/options/date_time_option.h"
#include "libs/options/multiple_choice_option_base.h"
#include "libs/options/string_expression_option.h"
#include "libs/options/tests/test_options.h"

namespace {

using namespace ov::options;

// A minimal concrete option for driving the base class's text parsing. Its group and name form the
// identifier "g/c" that roundTrip uses, and its 1000 choices let indexes 0 to 999 through.
class Choice : public MultipleChoiceOptionBase {
public:
    ov::LocalizableString getName() const override { return ov::LocalizableString(nullptr, std::wstring(L"c")); }
    ov::LocalizableString getGroup() const override { return ov::LocalizableString(nullptr, std::wstring(L"g")); }
    ov::not_null<std::shared_ptr<Option>> clone() const override { return ov::make_not_null_shared<Choice>(*this); }
    // Assignment between options is not exercised here. Declaring this overload hides the base's
    // name/value form, which the using-declaration brings back.
    bool tryAssign(const Option&) override { return false; }
    using MultipleChoiceOptionBase::tryAssign;
    ov::LocalizableString getChoiceText(std::size_t) const override { return ov::LocalizableString(nullptr, std::wstring(L"x")); }
    std::size_t getChoiceCount() const override { return 1000; }
};

// Works on any copyable option whose identifier is "g/c"; with another identifier tryAssign would
// refuse every text and nothing would be tested. A refused text is a normal outcome. For a taken
// one, the copy keeps the option's configuration, reads the written text, and must write the same
// text again; otherwise the abort makes the fuzzer report the input.
template <class O>
void roundTrip(O& option, const std::wstring& text) {
    if (!option.tryAssign(OptionNameValue{L"g/c", text})) return;
    O back = option;
    if (!back.tryAssign(option.getNameValue()) || back.getNameValue() != option.getNameValue()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = ov::from_utf8(reinterpret_cast<const char*>(data), size);

    ov::options::test::Named<DateTimeOption> date(L"g", L"c");
    roundTrip(date, text);
    ov::options::test::Named<BoolOption> flag(L"g", L"c", false);
    roundTrip(flag, text);
    Choice choice;
    roundTrip(choice, text);
    ov::options::test::Named<BinaryDataOption> binary(L"g", L"c");
    roundTrip(binary, text);

    // The first line gives the delimiters, the rest is the expression.
    ov::options::test::Named<StringExpressionOption> expression(L"g", L"c");
    const auto lineEnd = text.find(L'\n');
    // At least two characters are needed so that both halves are non-empty. A first line of three
    // characters gives a start delimiter of one and an end delimiter of two.
    if (lineEnd != std::wstring::npos && lineEnd >= 2) {
        try {
            expression.setVariableDelimiter(text.substr(0, lineEnd / 2), text.substr(lineEnd / 2, lineEnd - lineEnd / 2));
        } catch (const std::invalid_argument&) {
        }
        const std::wstring body = text.substr(lineEnd + 1);
        std::map<std::wstring, std::wstring> values;
        // Gives every used variable a value different from its name, so the evaluation below
        // performs real replacements.
        for (const auto& name : expression.getUsedVariables(body)) values[name] = name + L"!";
        expression.evaluateWithVariableValues(body, values);
    }
    return 0;
}
