/*
 * Keeps one optional UTC time and moves it between its typed form and its text form. Text goes in
 * through parseDateTime and out through formatDateTime, with an empty text standing for no time in
 * both directions, so a written value reads back. A refused assignment leaves the stored time
 * alone.
 */
#include "libs/options/date_time_option.h"

namespace ov::options {

DateTimeOption::DateTimeOption(time_point t) : dateTime(t) {}

LocalizableString DateTimeOption::getValue() const {
    if (!hasValidValue()) return LocalizableString(nullptr, std::wstring());
    return LocalizableString(nullptr, formatDateTime(*dateTime));
}

bool DateTimeOption::tryAssign(const OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    if (nameValue.value.empty()) {
        dateTime.reset();
        return true;
    }
    // Parsed into a local first, so a malformed text returns false with the old time still in
    // place.
    const auto parsed = parseDateTime(nameValue.value);
    if (!parsed) return false;
    dateTime = *parsed;
    return true;
}

bool DateTimeOption::tryAssign(const Option& other) {
    const auto* o = dynamic_cast<const DateTimeOption*>(&other);
    if (o == nullptr || !isSameOption(other)) return false;
    dateTime = o->getDateTime();
    return true;
}

OptionNameValue DateTimeOption::getNameValue() const {
    return {getIdentifier(), dateTime ? formatDateTime(*dateTime) : std::wstring()};
}

bool DateTimeOption::hasValidValue() const { return dateTime.has_value(); }

// Two options without a time are not the same value, so an empty option does not even match
// itself.
bool DateTimeOption::isSameValue(const Option& other) const {
    const auto* o = dynamic_cast<const DateTimeOption*>(&other);
    if (o == nullptr || !isSameOption(other) || !o->hasValidValue()) return false;
    const auto theirs = o->getDateTime();
    return dateTime.has_value() && theirs.has_value() && *dateTime == *theirs;
}

void DateTimeOption::resetDateTime() { dateTime.reset(); }

void DateTimeOption::setDateTime(time_point t) { dateTime = t; }

std::optional<DateTimeOption::time_point> DateTimeOption::getDateTime() const { return dateTime; }

}  // namespace ov::options
