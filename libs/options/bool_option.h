// A yes/no option; its text form is "Yes" or "No".
#pragma once

#include "libs/options/option.h"

namespace ov::options {

class BoolOption : public Option {
public:
    explicit BoolOption(bool value);

    LocalizableString getValue() const override;
    // Takes "yes", "true", "1" and "no", "false", "0" in any letter case, nothing else.
    bool tryAssign(const OptionNameValue& nameValue) override;
    bool tryAssign(const Option& other) override;
    OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    bool isSameValue(const Option& other) const override;

    virtual void setValue(bool value);
    virtual bool isTrue() const;
    virtual LocalizableString getText(bool value) const;

private:
    bool value;
};

}  // namespace ov::options
