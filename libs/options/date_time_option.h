// An optional point in time (UTC); its text form is '2023-09-13T19:21:11.0000000Z', or empty
// when no time is set.
#pragma once

#include <optional>

#include "libs/options/date_time_text.h"
#include "libs/options/option.h"

namespace ov::options {

class DateTimeOption : public Option {
public:
    using time_point = DateTime;

    DateTimeOption() = default;
    explicit DateTimeOption(time_point dateTime);

    LocalizableString getValue() const override;
    // An empty text clears the time; any other text must be a date-time text.
    bool tryAssign(const OptionNameValue& nameValue) override;
    // Takes the other's time or its absence.
    bool tryAssign(const Option& other) override;
    OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    // An option without a time never has the same value as another.
    bool isSameValue(const Option& other) const override;

    virtual void resetDateTime();
    virtual void setDateTime(time_point dateTime);
    virtual std::optional<time_point> getDateTime() const;

private:
    std::optional<time_point> dateTime;
};

}  // namespace ov::options
