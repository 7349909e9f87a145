// The option kind whose value is the position of one choice in a list, or no choice. Derived
// classes (such as a template over an enumeration in another library) supply the list; the
// base stores the selected index and defines the text form: the index in decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "libs/options/option.h"

namespace ov::options {

class MultipleChoiceOptionBase : public Option {
public:
    MultipleChoiceOptionBase() = default;
    ~MultipleChoiceOptionBase() override;

    // The text of the selected choice, or an empty text.
    LocalizableString getValue() const override;
    // An empty text clears the selection; otherwise a decimal index below getChoiceCount().
    bool tryAssign(const OptionNameValue& nameValue) override;
    OptionNameValue getNameValue() const override;
    bool hasValidValue() const override;
    // Equal when neither has a selection or both select the same index.
    bool isSameValue(const Option& other) const override;

    virtual const std::optional<std::size_t>& getSelectedIndex() const;
    // An index not below getChoiceCount() clears the selection.
    virtual void setSelectedIndex(std::size_t index);
    virtual void setInvalidIndex();
    virtual LocalizableString getChoiceText(std::size_t index) const = 0;
    virtual std::size_t getChoiceCount() const = 0;

private:
    std::optional<std::size_t> selectedIndex;
};

// Reads an index as settings files write it: leading white space, one optional "+", decimal
// digits to the end of the text, within 64 bits. Exposed for tests.
std::optional<std::uint64_t> parseChoiceIndex(const std::wstring& text);

}  // namespace ov::options
