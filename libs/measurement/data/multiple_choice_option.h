// A multiple-choice option over the values of an enumeration: the choice list is a vector of
// values, the text form the selected position in it. The derived class supplies each value's
// display text and the option's identity.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "libs/options/multiple_choice_option_base.h"

namespace ov::options {

template <class T>
class MultipleChoiceOption : public MultipleChoiceOptionBase {
public:
    using MultipleChoiceOptionBase::tryAssign;

    // Takes the selected value of the same option with the same choices.
    bool tryAssign(const Option& other) override {
        const auto* same = dynamic_cast<const MultipleChoiceOption<T>*>(&other);
        if (!same || !isSameOption(other) || !other.hasValidValue()) return false;
        setValue(same->getSelectedChoice());
        return true;
    }

    // The same option also has the same choices in the same order.
    bool isSameOption(const Option& other) const override {
        const auto* same = dynamic_cast<const MultipleChoiceOption<T>*>(&other);
        if (!same || !MultipleChoiceOptionBase::isSameOption(other)) return false;
        const std::vector<T>& theirs = same->getChoices();
        if (theirs.size() != choices.size()) return false;
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (!(choices[i] == theirs[i])) return false;
        return true;
    }

    LocalizableString getChoiceText(std::size_t index) const override { return getValueString(getChoice(index)); }
    std::size_t getChoiceCount() const override { return choices.size(); }

    // A value that is not among the choices clears the selection.
    virtual void setValue(const T& value) {
        if (const auto index = findChoice(value))
            setSelectedIndex(*index);
        else
            setInvalidIndex();
    }

    // The first choice when nothing is selected; the list must not be empty then.
    virtual T getSelectedChoice() const {
        const auto& index = getSelectedIndex();
        return index ? getChoice(*index) : choices.at(0);
    }

    virtual T getChoice(std::size_t index) const { return index < choices.size() ? choices[index] : choices.at(0); }

    virtual const std::vector<T>& getChoices() const { return choices; }

protected:
    virtual LocalizableString getValueString(const T& value) const = 0;

public:
    virtual bool areEqual(const T& a, const T& b) const { return a == b; }

    // Repeated values are dropped after their first occurrence; the selected index stays.
    virtual void setChoices(const std::vector<T>& values) {
        std::vector<T> unique;
        for (const T& value : values) {
            bool seen = false;
            for (const T& kept : unique) seen = seen || areEqual(kept, value);
            if (!seen) unique.push_back(value);
        }
        choices = std::move(unique);
    }

    virtual void setChoices(const std::set<T>& values) { setChoices(std::vector<T>(values.begin(), values.end())); }

    virtual std::optional<std::size_t> findChoice(const T& value) const {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (areEqual(choices[i], value)) return i;
        return std::nullopt;
    }

private:
    std::vector<T> choices;
};

}  // namespace ov::options
