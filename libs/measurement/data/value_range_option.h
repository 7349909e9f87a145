// An option whose value is a number within a closed range; its text form is the shortest text
// that reads back as the same number.
#pragma once

#include <optional>
#include <string>

#include "libs/measurement/data/text_conversion.h"
#include "libs/options/option.h"

namespace ov::options {

namespace detail {
// The standard error of reading an empty optional, with the text that callers are shown.
struct BadOptionalAccess : std::bad_optional_access {
    const char* what() const noexcept override { return "Bad optional access"; }
};
}  // namespace detail

template <class T>
class ValueRangeOption : public Option {
public:
    ValueRangeOption(T minimum, T maximum, std::optional<T> value = std::nullopt)
        : minimum(minimum), maximum(maximum), value(value) {}

    LocalizableString getValue() const override {
        return hasValidValue() ? getValueString(*value) : LocalizableString();
    }

    // An empty text removes the value; otherwise the whole text must be a number in the range.
    bool tryAssign(const OptionNameValue& nameValue) override {
        if (!namesThisOption(nameValue)) return false;
        if (nameValue.value.empty()) {
            clearValue();
            return true;
        }
        T parsed{};
        const auto result = ov::from_string(nameValue.value, parsed);
        if (result.ec != std::errc{} || !result.complete || !isInRange(parsed)) return false;
        value = parsed;
        return true;
    }

    bool tryAssign(const Option& other) override {
        const auto* same = dynamic_cast<const ValueRangeOption<T>*>(&other);
        if (!same || !isSameOption(other) || !other.hasValidValue()) return false;
        const T theirs = same->getCurrentValue();
        if (!isInRange(theirs)) return false;
        value = theirs;
        return true;
    }

    // The number is written whether or not it lies in the range.
    OptionNameValue getNameValue() const override {
        OptionNameValue nameValue{getIdentifier(), {}};
        if (value) {
            const std::string text = ov::toString(*value);
            nameValue.value.assign(text.begin(), text.end());
        }
        return nameValue;
    }

    bool hasValidValue() const override { return value && isInRange(*value); }

    bool isSameOption(const Option& other) const override {
        const auto* same = dynamic_cast<const ValueRangeOption<T>*>(&other);
        return same && Option::isSameOption(other) && same->getMinimum() == minimum && same->getMaximum() == maximum;
    }

    bool isSameValue(const Option& other) const override {
        if (!isSameOption(other)) return false;
        const auto& same = dynamic_cast<const ValueRangeOption<T>&>(other);
        if (!value || !same.value) return !value && !same.value;
        return *value == *same.value;
    }

    virtual LocalizableString getUnit() const { return LocalizableString(); }
    // Stores without a range test.
    virtual void setValue(const T& newValue) { value = newValue; }
    virtual T getCurrentValue() const {
        if (!value) throw detail::BadOptionalAccess();
        return *value;
    }
    virtual void clearValue() { value.reset(); }
    virtual bool isInRange(const T& candidate) const { return candidate >= minimum && candidate <= maximum; }
    virtual T getMinimum() const { return minimum; }
    virtual T getMaximum() const { return maximum; }
    virtual LocalizableString getValueString(const T& shown) const {
        return LocalizableString(std::wstring(L"%1%%2%")) % static_cast<double>(shown) % getUnit();
    }

private:
    T minimum;
    T maximum;
    std::optional<T> value;
};

}  // namespace ov::options
