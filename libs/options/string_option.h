// A wide-text option; its text form is the text itself.
#pragma once

#include "libs/options/option.h"

namespace ov::options {

class StringOption : public Option {
public:
    // `allowEmpty` is part of the option's configuration: options that differ in it are not
    // the same option.
    explicit StringOption(bool allowEmpty);

    LocalizableString getValue() const override;
    // Takes any text; an empty one leaves an option that does not allow it without a valid value.
    bool tryAssign(const OptionNameValue& nameValue) override;
    bool tryAssign(const Option& other) override;
    OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    bool isSameOption(const Option& other) const override;
    bool isSameValue(const Option& other) const override;

    virtual void setValue(const std::wstring& value);
    virtual const std::wstring& getStringValue() const;

private:
    bool allowEmpty;
    std::wstring value;
};

}  // namespace ov::options
