/*
 * Turns a format text and its stored operands into final text, and builds byte-size texts on top
 * of that. Operands are only collected at first; formatting happens when a translated or
 * untranslated form is asked for. The translated path passes the format text through a translation
 * function and then fills the placeholders, while the untranslated path puts the count in itself.
 * Both end in one formatting helper, which recurses into nested strings. The default translation
 * function is the only state shared between strings.
 */
#include "libs/base/localizable_string.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cmath>
#include <locale>
#include <stdexcept>

#include <boost/format.hpp>

#include "libs/base/utf8.h"
#include "libs/base/string_conversion.h"

namespace ov {

namespace {

// Atomic because one thread may swap the function while another is loading it for a translation.
std::atomic<TranslationFunction> gDefaultTranslation{&QtTranslate};

// Strict UTF-8: overlong forms, surrogates, values above U+10FFFF and cut sequences throw.
std::wstring strict_from_utf8(const std::string& text) {
    std::wstring out;
    // Each character takes at least one byte, so the byte count is enough room for the whole
    // result.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const auto step = detail::decode_utf8(s + i, text.size() - i);
        if (!step.valid || (step.codePoint >= 0xD800 && step.codePoint <= 0xDFFF)) detail::throw_bad_conversion();
        out.push_back(static_cast<wchar_t>(step.codePoint));
        i += step.length;
    }
    return out;
}

// UTF-8 of the text's UTF-16 form: a high surrogate without its low half throws, a lone low
// surrogate keeps its three-byte form.
std::string strict_to_utf8(const std::wstring& text) {
    // Going through UTF-16 joins two surrogate halves held as separate wide characters into one
    // code point before the UTF-8 is made.
    const std::u16string units = to_u16string(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) detail::throw_bad_conversion();
            // Steps over the low half just checked, so that the loop goes on after the pair.
            ++i;
        }
    }
    return to_utf8(to_wstring(units));
}

// A null `fn` selects the untranslated form, for nested strings too.
std::wstring format(const std::wstring& text, const std::vector<LocalizableString::Operand>& operands,
                    const TranslationFunction* fn) {
    // Without operands the text bypasses Boost.Format: "100%" comes back as it is, and "%%" stays
    // doubled.
    if (operands.empty()) return text;
    // The classic locale keeps numbers independent of the global locale: 1.5 has a point, and
    // thousands are not grouped.
    boost::wformat f(text, std::locale::classic());
    // With all error bits set, a translation that drops or adds a placeholder throws instead of
    // giving a partial text.
    f.exceptions(boost::io::all_error_bits);
    for (const auto& operand : operands) {
        switch (operand.index()) {
        case 0: f % std::get<0>(operand); break;
        case 1: f % static_cast<long long>(std::get<1>(operand)); break;
        case 2: f % static_cast<unsigned long long>(std::get<2>(operand)); break;
        case 3: f % std::get<3>(operand); break;
        default: {
            const LocalizableString& nested = std::get<4>(operand)->get();
            f % (fn != nullptr ? nested.translated(*fn).toWString() : nested.untranslated());
            break;
        }
        }
    }
    return f.str();
}

// Rows must be in ascending order of threshold, starting at 1: size_text takes the last one that
// fits and divides by its threshold.
struct SizeRow {
    unsigned long long threshold;
    const char* text;
};

// The unit is chosen before rounding. With the IEC rows, 1536 picks the KiB row, and 153600 / 1024
// = 150 gives 1.5; 1048575 is still below the MiB row and rounds to 1024 KiB. Zero matches no
// later row and stays in bytes.
LocalizableString size_text(unsigned long long bytes, const char* context, const SizeRow (&rows)[6]) {
    std::size_t row = 0;
    for (std::size_t i = 1; i < 6; ++i)
        if (rows[i].threshold <= bytes) row = i;
    const double value =
        std::round(static_cast<double>(bytes) * 100.0 / static_cast<double>(rows[row].threshold)) / 100.0;
    LocalizableString text(context, rows[row].text);
    text % value;
    return text;
}

}  // namespace

std::wstring TranslatedString::toWString() const { return to_wstring(text_); }

TranslatedString::operator QString() const { return QString::fromStdU16String(text_); }

LocalizableString::LocalizableString(const std::wstring& text) : formatText_(text) {}

LocalizableString::LocalizableString(const char* context, const char* utf8Text)
    : LocalizableString(context, strict_from_utf8(utf8Text != nullptr ? utf8Text : "")) {}

LocalizableString::LocalizableString(const char* context, const std::string& utf8Text)
    : LocalizableString(context, strict_from_utf8(utf8Text)) {}

LocalizableString::LocalizableString(const char* context, const wchar_t* text)
    : LocalizableString(context, std::wstring(text != nullptr ? text : L"")) {}

// The flag, not the stored context, tells the two cases apart: a null context is stored as an
// empty string, but an empty context passed in remains translatable.
LocalizableString::LocalizableString(const char* context, const std::wstring& text)
    : formatText_(text), isTranslatable_(context != nullptr), context_(context != nullptr ? context : "") {}

// The operand holds a copy, so later changes to `nested` don't show here, and a string can even be
// appended to itself without forming a cycle. The explicit index must match the case in format().
LocalizableString& LocalizableString::operator%(const LocalizableString& nested) {
    return appendOperand(Operand(std::in_place_index<4>, std::make_shared<const FormatOperand<LocalizableString>>(nested)));
}

LocalizableString& LocalizableString::operator%(double value) {
    return appendOperand(Operand(std::in_place_index<0>, value));
}

LocalizableString& LocalizableString::operator%(const std::wstring& text) {
    return appendOperand(Operand(std::in_place_index<3>, text));
}

LocalizableString& LocalizableString::operator%(const wchar_t* text) {
    return *this % std::wstring(text != nullptr ? text : L"");
}

LocalizableString& LocalizableString::appendOperand(Operand operand) {
    operands_.push_back(std::move(operand));
    return *this;
}

LocalizableString& LocalizableString::setPluralIndicatorValue(unsigned int count) {
    pluralIndicator_ = {count, true};
    return *this;
}

// Translation comes before formatting, so a translated text may reorder its placeholders.
// Replacing "%n" is left to `fn`.
TranslatedString LocalizableString::translated(const TranslationFunction& fn) const {
    if (fn == nullptr) throw std::invalid_argument("translation function is empty");
    const std::wstring text = isTranslatable_ ? fn(context_.c_str(), formatText_, pluralIndicator_) : formatText_;
    return TranslatedString(to_u16string(format(text, operands_, &fn)));
}

// A null default function makes this throw std::invalid_argument.
TranslatedString LocalizableString::translated() const { return translated(gDefaultTranslation.load()); }

std::wstring LocalizableString::untranslated() const {
    std::wstring text = formatText_;
    if (pluralIndicator_.isSet && !text.empty()) {
        const std::wstring count = std::to_wstring(static_cast<std::int32_t>(pluralIndicator_.value));
        // The count goes in before formatting, since Boost.Format would read "%n" as a directive
        // of its own. The search resumes after the inserted digits: with 12, "%n of %n" becomes
        // "12 of %n", and the next search starts at index 2.
        for (std::size_t at = 0; (at = text.find(L"%n", at)) != std::wstring::npos; at += count.size())
            text.replace(at, 2, count);
    }
    return format(text, operands_, nullptr);
}

TranslationFunction LocalizableString::setDefaultTranslationFunction(TranslationFunction fn) {
    // Returning the previous function lets a caller put it back later.
    return gDefaultTranslation.exchange(fn);
}

// The catalogue is searched by context and UTF-8 source text, with placeholders still unfilled. Qt
// takes -1 as "no count" and then leaves "%n" alone.
std::wstring QtTranslate(const char* context, const std::wstring& text, const GrammaticalNumberIndicator& number) {
    const std::string utf8 = strict_to_utf8(text);
    const int n = number.isSet ? static_cast<int>(number.value) : -1;
    return QCoreApplication::translate(context, utf8.c_str(), nullptr, n).toStdWString();
}

LocalizableString IEC_string_from_bytesize(unsigned long long bytes) {
    static const SizeRow rows[6] = {
        {1ULL, "%1% B"},          {1ULL << 10, "%1% KiB"}, {1ULL << 20, "%1% MiB"},
        {1ULL << 30, "%1% GiB"}, {1ULL << 40, "%1% TiB"}, {1ULL << 50, "%1% PiB"},
    };
    return size_text(bytes, "ov::print_IEC_size", rows);
}

LocalizableString metric_string_from_bytesize(unsigned long long bytes) {
    static const SizeRow rows[6] = {
        {1ULL, "%1% B"},
        {1000ULL, "%1% kB"},
        {1000000ULL, "%1% MB"},
        {1000000000ULL, "%1% GB"},
        {1000000000000ULL, "%1% TB"},
        {1000000000000000ULL, "%1% PB"},
    };
    return size_text(bytes, "ov::print_metric_size", rows);
}

}  // namespace ov
