// Typed settings ("options"): each has a display name and group, a typed value, a displayable
// form of that value and a text form, the pair of the option's identifier "group/name" and a
// value text. Settings files and metadata travel in the text form.
#pragma once

#include <memory>
#include <string>

#include "libs/base/localizable_string.h"
#include "libs/base/not_null.h"

namespace ov::options {

struct OptionNameValue {
    std::wstring name;
    std::wstring value;
};

// Code unit by code unit, case-sensitive.
bool operator==(const OptionNameValue& a, const OptionNameValue& b);
bool operator!=(const OptionNameValue& a, const OptionNameValue& b);

class Option {
public:
    Option() = default;
    Option(const Option&) {}
    Option& operator=(const Option&) { return *this; }
    virtual ~Option() = 0;

    virtual LocalizableString getName() const = 0;
    virtual LocalizableString getGroup() const = 0;
    // The value as displayable text.
    virtual LocalizableString getValue() const = 0;
    // Both forms return false and change nothing unless the value was taken.
    virtual bool tryAssign(const OptionNameValue& nameValue) = 0;
    virtual bool tryAssign(const Option& other) = 0;
    virtual OptionNameValue getNameValue() const;
    virtual bool hasValidValue() const = 0;
    virtual bool containsSensitiveData() const;
    virtual not_null<std::shared_ptr<Option>> clone() const = 0;
    // Same most-derived class and equal untranslated name and group.
    virtual bool isSameOption(const Option& other) const;
    virtual bool isSameValue(const Option& other) const;

protected:
    // The untranslated group, "/", the untranslated name.
    virtual std::wstring getIdentifier() const;

    // The first step of every tryAssign from a name/value pair: the pair must name this option.
    bool namesThisOption(const OptionNameValue& nameValue) const { return nameValue.name == getIdentifier(); }
};

}  // namespace ov::options
