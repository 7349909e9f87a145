/*
 * Checks how a LogMessage gets its plain and its localized text from strings, exceptions and
 * localizable strings, and what makes it a separator or survives a clone. A translation function
 * that puts texts in angle brackets is installed where needed, so a translated text can be told
 * from an untranslated one.
 */
#include "libs/logging/log_message.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "libs/base/localizable_exception.h"

namespace ov::logging {
namespace {

// Written at each call of recordingTranslation. Tests set it to null first, so that a value left
// by an earlier call cannot pass for a new one.
const char* gLastContext = nullptr;

std::wstring recordingTranslation(const char* context, const std::wstring& text, const GrammaticalNumberIndicator&) {
    gLastContext = context;
    return L"<" + text + L">";
}

// Installs the recording function and puts the previous one back on destruction, also when a
// failed ASSERT leaves the test early. The default function is shared by all LocalizableStrings,
// so leaving it in place would change later tests.
class ScopedTranslation {
public:
    ScopedTranslation() : previous(LocalizableString::setDefaultTranslationFunction(recordingTranslation)) {}
    ~ScopedTranslation() { LocalizableString::setDefaultTranslationFunction(previous); }

private:
    LocalizableString::TranslationFunction previous;
};

TEST(LogLevel, Texts) {
    // The index is the numeric value of the level, so this also fixes the order from Trace = 0 to
    // Fatal = 5.
    const char* texts[] = {"Trace", "Verbose", "Info", "Warning", "Error", "Fatal"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(to_string(static_cast<LogLevel>(i)), texts[i]);
        std::ostringstream out;
        out << static_cast<LogLevel>(i);
        EXPECT_EQ(out.str(), texts[i]);
    }
    // The values just outside the range on either side. Returning normally is a failure too, hence
    // ADD_FAILURE after the call.
    for (int bad : {6, -1}) {
        try {
            to_string(static_cast<LogLevel>(bad));
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "unknown log level");
        }
    }
}

TEST(LogMessage, DefaultMessageHasADefinedLevel) {
    const LogMessage message;
    EXPECT_EQ(message.getLogLevel(), LogLevel::Info);
    EXPECT_FALSE(message.isSeparator());
    EXPECT_EQ(message.getMessage(), L"");
}

TEST(LogMessage, FromExceptions) {
    ScopedTranslation translation;
    const auto runtime = std::make_exception_ptr(std::runtime_error("abc"));
    const LogMessage fromRuntime(LogLevel::Warning, runtime);
    EXPECT_EQ(fromRuntime.getMessage(), L"abc");
    EXPECT_EQ(fromRuntime.getLocalizedMessage(), L"abc");  // a plain text is not translated
    EXPECT_EQ(fromRuntime.getLogLevel(), LogLevel::Warning);
    EXPECT_EQ(fromRuntime.getException(), runtime);

    // An int has no what(), so a fixed text stands in, and unlike the text of a runtime_error it
    // is translatable.
    const LogMessage fromInt(LogLevel::Error, std::make_exception_ptr(42));
    EXPECT_EQ(fromInt.getMessage(), L"Unknown error");
    // Cleared after construction, so the context seen below can only come from the
    // getLocalizedMessage call: the translation is made on reading.
    gLastContext = nullptr;
    EXPECT_EQ(fromInt.getLocalizedMessage(), L"<Unknown error>");
    EXPECT_STREQ(gLastContext, "ov::logging::LogMessage");

    // E9 alone is not valid UTF-8; the byte is taken as Latin-1 and becomes U+00E9.
    const LogMessage latin1(LogLevel::Error, std::make_exception_ptr(std::runtime_error("caf\xe9")));
    EXPECT_EQ(latin1.getMessage(), L"caf\u00e9");

    // The exception's own LocalizableString is kept, so both the source text and its translation
    // are available.
    const LogMessage localizable(LogLevel::Error,
                                 std::make_exception_ptr(LocalizableException(LocalizableString("ctx", L"Cannot read"))));
    EXPECT_EQ(localizable.getMessage(), L"Cannot read");
    EXPECT_EQ(localizable.getLocalizedMessage(), L"<Cannot read>");

    // A null exception_ptr is accepted and gets the text of an unknown error. Rethrowing it
    // unchecked would be undefined.
    const LogMessage none(LogLevel::Error, std::exception_ptr());
    EXPECT_EQ(none.getMessage(), L"Unknown error");
    EXPECT_FALSE(none.getException());
}

// A separator is a Verbose message with both texts empty and no exception. Changing any one of
// these makes it an ordinary message, as the last check shows with an exception whose text is
// empty.
TEST(LogMessage, Separators) {
    EXPECT_TRUE(LogMessage::makeSeparator()->isSeparator());
    EXPECT_TRUE(LogMessage(LogLevel::Verbose, std::wstring()).isSeparator());
    EXPECT_FALSE(LogMessage(LogLevel::Info, std::wstring()).isSeparator());
    EXPECT_FALSE(LogMessage(LogLevel::Verbose, std::wstring(L"x")).isSeparator());
    LogMessage localizedOnly(LogLevel::Verbose, std::wstring());
    localizedOnly.setLocalizedMessage(L"shown");
    EXPECT_FALSE(localizedOnly.isSeparator());
    EXPECT_FALSE(LogMessage(LogLevel::Verbose, std::make_exception_ptr(std::runtime_error(""))).isSeparator());
}

TEST(LogMessage, TextsChangeIndependently) {
    LogMessage message(LogLevel::Info, std::wstring(L"b"));
    // Both texts start as "b"; replacing one leaves the other as it was.
    message.setMessage(L"a");
    EXPECT_EQ(message.getLocalizedMessage(), L"b");
    message.setLocalizedMessage(L"c");
    EXPECT_EQ(message.getMessage(), L"a");
    const LogMessage fromLocalizable(LogLevel::Info, LocalizableString(nullptr, L"%1% files") % 3);
    EXPECT_EQ(fromLocalizable.getMessage(), L"3 files");
}

TEST(LogMessage, CloneKeepsEverything) {
    // Odd and above 2^53, so a stamp that passed through a double would come out changed.
    const LogMessage::time_point stamp{LogMessage::time_point::duration{17'094'000'000'000'001}};
    const LogMessage plain(stamp, LogLevel::Fatal, L"text");
    const auto copy = plain.clone();
    EXPECT_EQ(copy->getTimeStamp(), stamp);
    EXPECT_EQ(copy->getLogLevel(), LogLevel::Fatal);
    EXPECT_EQ(copy->getMessage(), L"text");

    const LogMessageWithSourceCodeLocation located(LogLevel::Error, L"where", "file.cpp", "function", 12);
    // Cloned into a pointer to the base type. The cast finds the derived type only if clone is
    // overridden there and does not slice off the location.
    const LogMessagePtr cloned = located.clone();
    const auto* withLocation = dynamic_cast<const LogMessageWithSourceCodeLocation*>(cloned.get());
    ASSERT_NE(withLocation, nullptr);
    EXPECT_EQ(withLocation->getFile(), "file.cpp");
    EXPECT_EQ(withLocation->getFunction(), "function");
    EXPECT_EQ(withLocation->getLine(), 12);
    // The copy takes over the stamp and does not read the clock again.
    EXPECT_EQ(withLocation->getTimeStamp(), located.getTimeStamp());
}

}  // namespace
}  // namespace ov::logging
