// Pendrulo facts as metadata entries of a measurement: whether it was active, creation and
// expiration dates, a signature and a version. Plain metadata: nothing reads them to allow or
// refuse work.
#pragma once

#include <string>

#include "libs/options/bool_option.h"
#include "libs/options/date_time_option.h"
#include "libs/options/string_option.h"

namespace ov::measurement::metadata {

class PendruloActive : public ov::options::BoolOption {
public:
    PendruloActive();

    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;
};

class PendruloCreationDate : public ov::options::DateTimeOption {
public:
    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;
};

// A date with an "expired" mark; its text form is the date text, ";" and the mark as 1 or 0.
class PendruloExpirationDate : public ov::options::DateTimeOption {
public:
    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    LocalizableString getValue() const override;
    bool tryAssign(const ov::options::OptionNameValue& nameValue) override;
    bool tryAssign(const ov::options::Option& other) override;
    ov::options::OptionNameValue getNameValue() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;
    bool isSameValue(const ov::options::Option& other) const override;

    void setExpiryFlag(bool expired);
    bool wasExpired() const;

private:
    bool expired = false;
};

class PendruloSignature : public ov::options::StringOption {
public:
    explicit PendruloSignature(const std::wstring& value);

    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;
};

// Valid when the text matches "[0-9]+.[0-9]+" as a whole (the dot stands for any character).
class PendruloVersion : public ov::options::StringOption {
public:
    explicit PendruloVersion(const std::wstring& value);

    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;
    bool hasValidValue() const override;
};

}  // namespace ov::measurement::metadata
