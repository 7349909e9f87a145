/*
 * Stores a wide text without checking it; whether it counts as valid is worked out on demand from
 * allowEmpty. Both assignment forms store through the virtual setValue, so an override of it sees
 * them too.
 */
#include "libs/options/string_option.h"

namespace ov::options {

StringOption::StringOption(bool allowEmpty) : allowEmpty(allowEmpty) {}

LocalizableString StringOption::getValue() const { return LocalizableString(nullptr, value); }

bool StringOption::tryAssign(const OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    setValue(nameValue.value);
    return true;
}

bool StringOption::tryAssign(const Option& other) {
    const auto* o = dynamic_cast<const StringOption*>(&other);
    // Only a valid source is taken, so an empty text is copied only between options that allow it.
    if (o == nullptr || !isSameOption(other) || !o->hasValidValue()) return false;
    setValue(o->getStringValue());
    return true;
}

OptionNameValue StringOption::getNameValue() const { return {getIdentifier(), value}; }

bool StringOption::hasValidValue() const { return allowEmpty || !value.empty(); }

// Adds allowEmpty to the identity; tryAssign and isSameValue rely on this, so options that differ
// in it neither exchange values nor compare equal.
bool StringOption::isSameOption(const Option& other) const {
    const auto* o = dynamic_cast<const StringOption*>(&other);
    return o != nullptr && Option::isSameOption(other) && o->allowEmpty == allowEmpty;
}

bool StringOption::isSameValue(const Option& other) const {
    const auto* o = dynamic_cast<const StringOption*>(&other);
    // Validity plays no part: two empty options match even when empty is not allowed.
    return o != nullptr && isSameOption(other) && o->value == value;
}

void StringOption::setValue(const std::wstring& v) { value = v; }

// The reference is to the member itself, so a later setValue changes what the caller sees.
const std::wstring& StringOption::getStringValue() const { return value; }

}  // namespace ov::options
