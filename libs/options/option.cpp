/*
 * Supplies the defaults that option kinds share: the identifier, the identity check and a value
 * comparison by untranslated text. Kinds with a typed value or a separate text form override the
 * latter parts.
 */
#include "libs/options/option.h"

#include <typeinfo>

namespace ov::options {

bool operator==(const OptionNameValue& a, const OptionNameValue& b) { return a.name == b.name && a.value == b.value; }
bool operator!=(const OptionNameValue& a, const OptionNameValue& b) { return !(a == b); }

// Pure virtual, yet the definition is required because derived destructors call it.
Option::~Option() = default;

OptionNameValue Option::getNameValue() const { return {getIdentifier(), getValue().untranslated()}; }

bool Option::containsSensitiveData() const { return false; }

bool Option::isSameOption(const Option& other) const {
    // typeid sees the dynamic type, so an option never matches one of a class derived from its
    // own.
    return typeid(*this) == typeid(other) && getName().untranslated() == other.getName().untranslated() &&
           getGroup().untranslated() == other.getGroup().untranslated();
}

bool Option::isSameValue(const Option& other) const {
    return isSameOption(other) && getValue().untranslated() == other.getValue().untranslated();
}

std::wstring Option::getIdentifier() const { return getGroup().untranslated() + L"/" + getName().untranslated(); }

}  // namespace ov::options
