/*
 * Holds a single bool and converts it to and from text. Both assignments store through the virtual
 * setValue, and comparing or copying from another option reads it through the virtual isTrue, so
 * overrides in a subclass take part. A refused assignment leaves the value unchanged.
 */
#include "libs/options/bool_option.h"

#include "libs/options/text_compare.h"

namespace ov::options {

BoolOption::BoolOption(bool value) : value(value) {}

LocalizableString BoolOption::getValue() const { return getText(value); }

bool BoolOption::tryAssign(const OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    for (const wchar_t* text : {L"yes", L"true", L"1"}) {
        if (equalsIgnoringAsciiCase(nameValue.value, text)) {
            setValue(true);
            return true;
        }
    }
    for (const wchar_t* text : {L"no", L"false", L"0"}) {
        if (equalsIgnoringAsciiCase(nameValue.value, text)) {
            setValue(false);
            return true;
        }
    }
    return false;
}

bool BoolOption::tryAssign(const Option& other) {
    const auto* o = dynamic_cast<const BoolOption*>(&other);
    if (o == nullptr || !isSameOption(other) || !o->hasValidValue()) return false;
    setValue(o->isTrue());
    return true;
}

// Fixed words, not the localizable text of getText, so the result can be read back: "Yes" matches
// "yes" in tryAssign because letter case is ignored there.
OptionNameValue BoolOption::getNameValue() const { return {getIdentifier(), value ? L"Yes" : L"No"}; }

bool BoolOption::hasValidValue() const { return true; }

bool BoolOption::isSameValue(const Option& other) const {
    const auto* o = dynamic_cast<const BoolOption*>(&other);
    return o != nullptr && isSameOption(other) && o->hasValidValue() && o->isTrue() == isTrue();
}

void BoolOption::setValue(bool v) { value = v; }

bool BoolOption::isTrue() const { return value; }

LocalizableString BoolOption::getText(bool v) const {
    return LocalizableString("ov::options::BoolOption", v ? L"Yes" : L"No");
}

}  // namespace ov::options
