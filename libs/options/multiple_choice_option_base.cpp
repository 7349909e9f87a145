/*
 * Stores the selection as an optional index and reads and writes it as decimal text. Both the text
 * form and setSelectedIndex compare the index with getChoiceCount() before storing it, but they
 * differ on a bad one: tryAssign keeps the old selection, setSelectedIndex clears it. The count is
 * not checked again later, so a derived class whose list shrinks must see to the stored index
 * itself.
 */
#include "libs/options/multiple_choice_option_base.h"

#include <charconv>
#include <string>

#include "libs/base/string_conversion.h"

namespace ov::options {

MultipleChoiceOptionBase::~MultipleChoiceOptionBase() = default;

LocalizableString MultipleChoiceOptionBase::getValue() const {
    if (!hasValidValue()) return LocalizableString(nullptr, std::wstring());
    return getChoiceText(*selectedIndex);
}

bool MultipleChoiceOptionBase::tryAssign(const OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    if (nameValue.value.empty()) {
        selectedIndex.reset();
        return true;
    }
    const auto index = parseChoiceIndex(nameValue.value);
    // Compared while still 64 bits wide, so the narrowing to std::size_t below cannot change the
    // value.
    if (!index || *index >= getChoiceCount()) return false;
    selectedIndex = static_cast<std::size_t>(*index);
    return true;
}

OptionNameValue MultipleChoiceOptionBase::getNameValue() const {
    if (!selectedIndex) return {getIdentifier(), std::wstring()};
    const std::string digits = std::to_string(*selectedIndex);
    return {getIdentifier(), std::wstring(digits.begin(), digits.end())};
}

bool MultipleChoiceOptionBase::hasValidValue() const { return selectedIndex.has_value(); }

bool MultipleChoiceOptionBase::isSameValue(const Option& other) const {
    const auto* o = dynamic_cast<const MultipleChoiceOptionBase*>(&other);
    if (o == nullptr || !isSameOption(other)) return false;
    return getSelectedIndex() == o->getSelectedIndex();
}

const std::optional<std::size_t>& MultipleChoiceOptionBase::getSelectedIndex() const { return selectedIndex; }

void MultipleChoiceOptionBase::setSelectedIndex(std::size_t index) {
    if (index < getChoiceCount())
        selectedIndex = index;
    else
        selectedIndex.reset();
}

void MultipleChoiceOptionBase::setInvalidIndex() { selectedIndex.reset(); }

std::optional<std::uint64_t> parseChoiceIndex(const std::wstring& text) {
    // Characters outside ASCII become "?", which is no digit, so they make the parse fail instead
    // of being skipped.
    const std::string ascii = to_plain_ascii_string(text, '?');
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (first != last && isSpace(*first)) ++first;
    // std::from_chars takes no leading "+", so it is stepped over here: " +12" gives 12, while "+"
    // alone and "+-1" give no value.
    if (first != last && *first == '+') {
        if (first + 1 == last || first[1] == '+' || first[1] == '-') return std::nullopt;
        ++first;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Refuses an empty or blank text, a number beyond 64 bits, and anything after the digits, such
    // as "12 " or "1.5".
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace ov::options
