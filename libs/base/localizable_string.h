// User-visible text that may be translated later: a format text with positional placeholders
// ("%1%", "%2%" ...; "%%" for a percent sign), an optional translation context, an optional
// grammatical count and typed operands. It is built where the text arises and turned into a
// final text only at the edge, translated (through a replaceable function, by default the Qt
// translation catalogue) or untranslated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

class QString;

namespace ov {

struct GrammaticalNumberIndicator {
    std::uint32_t value = 0xFFFFFFFF;
    bool isSet = false;
};

// A shared, immutable operand value.
template <class T>
class FormatOperand {
public:
    explicit FormatOperand(const T& value) : value_(value) {}
    const T& get() const { return value_; }

private:
    T value_;
};

// The final text of a translation, in UTF-16 units.
class TranslatedString {
public:
    TranslatedString() = default;
    explicit TranslatedString(std::u16string text) : text_(std::move(text)) {}
    const std::u16string& text() const { return text_; }
    std::wstring toWString() const;
    operator QString() const;  // needs <QString> at the call site

private:
    std::u16string text_;
};

// Translates a format text: (context, format text, count) -> translated format text.
using TranslationFunction = std::wstring (*)(const char* context, const std::wstring& text,
                                             const GrammaticalNumberIndicator& number);

class LocalizableString {
public:
    using TranslationFunction = ov::TranslationFunction;
    // Tags 0 to 4, in this order.
    using Operand = std::variant<double, std::int64_t, std::uint64_t, std::wstring,
                                 std::shared_ptr<const FormatOperand<LocalizableString>>>;

    LocalizableString() = default;
    // A plain text: no context, shown as it is.
    explicit LocalizableString(const std::wstring& text);
    // A null context makes the text untranslatable. UTF-8 text that is malformed throws
    // std::range_error("bad conversion").
    LocalizableString(const char* context, const char* utf8Text);
    LocalizableString(const char* context, const std::string& utf8Text);
    LocalizableString(const char* context, const std::wstring& text);
    LocalizableString(const char* context, const wchar_t* text);

    // Operands, appended in order; each returns the string itself so that they chain. A nested
    // string is copied once and shared; it is translated with the function of its container.
    LocalizableString& operator%(const LocalizableString& nested);
    LocalizableString& operator%(double value);
    LocalizableString& operator%(const std::wstring& text);
    LocalizableString& operator%(const wchar_t* text);
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    LocalizableString& operator%(T value) {
        if constexpr (std::is_signed_v<T>)
            return appendOperand(Operand(std::in_place_index<1>, static_cast<std::int64_t>(value)));
        else
            return appendOperand(Operand(std::in_place_index<2>, static_cast<std::uint64_t>(value)));
    }
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    LocalizableString& operator%(T value) {
        return *this % static_cast<double>(value);
    }

    // For texts built with a count: "%n" stands for it.
    LocalizableString& setPluralIndicatorValue(unsigned int count);

    // Throws std::invalid_argument("translation function is empty") for a null function; format
    // errors of Boost.Format (bad_format_string, too_few_args, too_many_args) leave both forms.
    TranslatedString translated(const TranslationFunction& fn) const;
    TranslatedString translated() const;
    std::wstring untranslated() const;

    // Swaps the process-wide default function atomically and returns the previous one.
    static TranslationFunction setDefaultTranslationFunction(TranslationFunction fn);

    const std::wstring& formatText() const { return formatText_; }
    bool isTranslatable() const { return isTranslatable_; }
    const std::string& context() const { return context_; }
    const GrammaticalNumberIndicator& pluralIndicator() const { return pluralIndicator_; }
    const std::vector<Operand>& operands() const { return operands_; }

private:
    LocalizableString& appendOperand(Operand operand);

    std::wstring formatText_;
    bool isTranslatable_ = false;
    std::string context_;
    GrammaticalNumberIndicator pluralIndicator_;
    std::vector<Operand> operands_;
};

// The default translation function: QCoreApplication::translate with the count (or -1).
std::wstring QtTranslate(const char* context, const std::wstring& text, const GrammaticalNumberIndicator& number);

// Byte counts as texts with power-of-two ("%1% KiB") or decimal ("%1% kB") prefixes; the
// value (rounded to two decimals) is a double operand, formatted when the text is asked for.
LocalizableString IEC_string_from_bytesize(unsigned long long bytes);
LocalizableString metric_string_from_bytesize(unsigned long long bytes);

}  // namespace ov
