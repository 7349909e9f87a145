/*
 * Gives five metadata entries their labels, their copies and, for two of them, extra rules on top
 * of the generic bool, date and string options. The expiration date carries a flag beside the date
 * held by its base class, so display, text form, both assignments and comparison are overridden
 * together: the suffix that getNameValue appends is the one that tryAssign strips off again. The
 * version narrows what counts as a valid text. Name and group are a context plus a source text.
 */
#include "libs/measurement/data/pendrulo_metadata.h"


namespace ov::measurement::metadata {

namespace {

// T is deduced from *this in each clone method, so the copy has the concrete class and keeps its
// own members, such as the expired flag. A class derived further must override clone itself, or
// its copies are cut down to T.
template <class T>
ov::not_null<std::shared_ptr<ov::options::Option>> cloneOf(const T& option) {
    return ov::not_null<std::shared_ptr<ov::options::Option>>(std::make_shared<T>(option));
}

// The group text "Pendrulo" appears under all five contexts, so a change to it has to be made in
// each getGroup.
constexpr const char* activeContext = "ov::measurement::metadata::PendruloActive";
constexpr const char* creationContext = "ov::measurement::metadata::PendruloCreationDate";
constexpr const char* expirationContext = "ov::measurement::metadata::PendruloExpirationDate";
constexpr const char* signatureContext = "ov::measurement::metadata::PendruloSignature";
constexpr const char* versionContext = "ov::measurement::metadata::PendruloVersion";

}  // namespace

PendruloActive::PendruloActive() : BoolOption(false) {}
LocalizableString PendruloActive::getName() const { return LocalizableString(activeContext, "Pendrulo Active"); }
LocalizableString PendruloActive::getGroup() const { return LocalizableString(activeContext, "Pendrulo"); }
ov::not_null<std::shared_ptr<ov::options::Option>> PendruloActive::clone() const { return cloneOf(*this); }

LocalizableString PendruloCreationDate::getName() const { return LocalizableString(creationContext, "Creation Date"); }
LocalizableString PendruloCreationDate::getGroup() const { return LocalizableString(creationContext, "Pendrulo"); }
ov::not_null<std::shared_ptr<ov::options::Option>> PendruloCreationDate::clone() const { return cloneOf(*this); }

LocalizableString PendruloExpirationDate::getName() const { return LocalizableString(expirationContext, "Expiration Date"); }
LocalizableString PendruloExpirationDate::getGroup() const { return LocalizableString(expirationContext, "Pendrulo"); }
ov::not_null<std::shared_ptr<ov::options::Option>> PendruloExpirationDate::clone() const { return cloneOf(*this); }

// An expired date is shown through the pattern as the date text followed by the localizable word
// in brackets; otherwise the base text is passed on unchanged.
LocalizableString PendruloExpirationDate::getValue() const {
    if (!expired) return DateTimeOption::getValue();
    return LocalizableString(std::wstring(L"%1% (%2%)")) % DateTimeOption::getValue() %
           LocalizableString(expirationContext, "expired");
}

// The suffix goes on after the base class has written the date, so a date text T becomes T;1 or
// T;0.
ov::options::OptionNameValue PendruloExpirationDate::getNameValue() const {
    ov::options::OptionNameValue nameValue = DateTimeOption::getNameValue();
    nameValue.value += expired ? L";1" : L";0";
    return nameValue;
}

// Splits the text from its end, so the date part may itself contain semicolons. For T;1 the base
// class receives T and the flag becomes true.
bool PendruloExpirationDate::tryAssign(const ov::options::OptionNameValue& nameValue) {
    if (!namesThisOption(nameValue)) return false;
    const std::wstring& text = nameValue.value;
    // The shortest acceptable text has one date character, the semicolon and the mark.
    if (text.size() < 3) return false;
    const wchar_t mark = text.back();
    if (text[text.size() - 2] != L';' || mark < L'0' || mark > L'9') return false;
    if (!DateTimeOption::tryAssign(ov::options::OptionNameValue{nameValue.name, text.substr(0, text.size() - 2)}))
        return false;
    // Set only after the base class has accepted the date, so a refused text leaves the flag as it
    // was. Digits 2 to 9 also count as expired and are written back as 1.
    expired = mark != L'0';
    return true;
}

// A source without a date is refused before anything changes; otherwise date and flag are taken
// over together.
bool PendruloExpirationDate::tryAssign(const ov::options::Option& other) {
    const auto* same = dynamic_cast<const PendruloExpirationDate*>(&other);
    if (!same || !isSameOption(other) || !same->getDateTime()) return false;
    setDateTime(*same->getDateTime());
    expired = same->expired;
    return true;
}

// Equal dates are not enough: the same date with and without the mark counts as two different
// values.
bool PendruloExpirationDate::isSameValue(const ov::options::Option& other) const {
    const auto* same = dynamic_cast<const PendruloExpirationDate*>(&other);
    return same && DateTimeOption::isSameValue(other) && expired == same->expired;
}

// The flag is whatever the caller sets; it is not derived from the date or the clock.
void PendruloExpirationDate::setExpiryFlag(bool isExpired) { expired = isExpired; }
bool PendruloExpirationDate::wasExpired() const { return expired; }

PendruloSignature::PendruloSignature(const std::wstring& value) : StringOption(false) { setValue(value); }
LocalizableString PendruloSignature::getName() const { return LocalizableString(signatureContext, "Signature"); }
LocalizableString PendruloSignature::getGroup() const { return LocalizableString(signatureContext, "Pendrulo"); }
ov::not_null<std::shared_ptr<ov::options::Option>> PendruloSignature::clone() const { return cloneOf(*this); }

PendruloVersion::PendruloVersion(const std::wstring& value) : StringOption(false) { setValue(value); }
LocalizableString PendruloVersion::getName() const { return LocalizableString(versionContext, "Version"); }
LocalizableString PendruloVersion::getGroup() const { return LocalizableString(versionContext, "Pendrulo"); }
ov::not_null<std::shared_ptr<ov::options::Option>> PendruloVersion::clone() const { return cloneOf(*this); }

// The whole text against the ECMAScript pattern "[0-9]+.[0-9]+": digits, any one character but a
// line terminator, digits. The middle character may be a digit itself, so every split is tried.
bool PendruloVersion::hasValidValue() const {
    if (!StringOption::hasValidValue()) return false;
    const std::wstring& text = getStringValue();
    const auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    const auto lineTerminator = [](wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; };
    // Starting at 1 and stopping before the last position leaves at least one character on each
    // side, so "12" fails. For "10.25", middle 1 fails because the tail ".25" is not all digits,
    // and middle 2 succeeds with "25". "123" passes with 2 as the middle character.
    for (std::size_t middle = 1; middle + 1 < text.size(); ++middle) {
        if (!digit(text[middle - 1])) return false;  // the leading run of digits ended before
        if (lineTerminator(text[middle])) continue;
        bool tail = true;
        for (std::size_t i = middle + 1; i < text.size() && tail; ++i) tail = digit(text[i]);
        if (tail) return true;
    }
    return false;
}

}  // namespace ov::measurement::metadata
