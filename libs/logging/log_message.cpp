/*
 * Builds messages that carry two texts: the untranslated one and a LocalizableString that is
 * translated only when getLocalizedMessage is called. Constructors given a plain text use it for
 * both; the one given an exception rethrows it to find its texts. A separator is no type of its
 * own but a certain combination of field values, which isSeparator tests.
 */
#include "libs/logging/log_message.h"

#include "libs/base/string_conversion.h"
#include "libs/base/localizable_exception.h"

namespace ov::logging {

namespace {

LocalizableString plainText(const std::wstring& text) { return LocalizableString(nullptr, text); }

}  // namespace

LogMessage::time_point LogMessage::now() {
    return std::chrono::time_point_cast<time_point::duration>(std::chrono::system_clock::now());
}

LogMessage::LogMessage() : timeStamp(now()), localizedMessage(plainText(std::wstring())) {}

LogMessage::LogMessage(time_point t, LogLevel level, const std::wstring& text)
    : timeStamp(t), logLevel(level), message(text), localizedMessage(plainText(text)) {}

LogMessage::LogMessage(LogLevel level, const std::wstring& text) : LogMessage(now(), level, text) {}

LogMessage::LogMessage(LogLevel level, const LocalizableString& text)
    : timeStamp(now()), logLevel(level), message(text.untranslated()), localizedMessage(text) {}

LogMessage::LogMessage(LogLevel level, const std::exception_ptr& e) : LogMessage(level, std::wstring()) {
    try {
        // Rethrowing gives access to the object behind the pointer; the handlers are tried from
        // top to bottom, so the localizable one stands first.
        if (e) std::rethrow_exception(e);
        // Throws the pointer object itself, which is no std::exception and so lands in the last
        // handler.
        throw e;  // no exception at all: reported like one we know nothing about
    } catch (const LocalizableException& x) {
        message = latin1_to_wstring(x.what());
        localizedMessage = x.getLocalizableString();
    } catch (const std::exception& x) {
        message = latin1_to_wstring(x.what());
        localizedMessage = plainText(message);
    } catch (...) {
        message = L"Unknown error";
        localizedMessage = LocalizableString("ov::logging::LogMessage", std::wstring(L"Unknown error"));
    }
    exception = e;
}

LogMessage::~LogMessage() = default;

std::wstring LogMessage::getLocalizedMessage() const { return localizedMessage.translated().toWString(); }

void LogMessage::setLocalizedMessage(const std::wstring& text) { localizedMessage = plainText(text); }

bool LogMessage::isSeparator() const {
    // An Info message without text is not a separator, nor is a Verbose one that has only a
    // localized text.
    return logLevel == LogLevel::Verbose && message.empty() && getLocalizedMessage().empty() && !exception;
}

not_null<LogMessagePtr> LogMessage::makeSeparator() { return make_not_null_shared<LogMessage>(LogLevel::Verbose, std::wstring()); }

not_null<LogMessagePtr> LogMessage::clone() const { return make_not_null_shared<LogMessage>(*this); }

LogMessageWithSourceCodeLocation::LogMessageWithSourceCodeLocation(LogLevel level, const std::wstring& text, std::string file,
                                                                   std::string function, int line)
    : LogMessage(level, text), file(std::move(file)), function(std::move(function)), line(line) {}

// The base part is copied, so the source keeps its texts; only file and function are moved out.
LogMessageWithSourceCodeLocation::LogMessageWithSourceCodeLocation(LogMessageWithSourceCodeLocation&& other) noexcept
    : LogMessage(other), file(std::move(other.file)), function(std::move(other.function)), line(other.line) {}

// Overridden so that a copy made through a LogMessage pointer keeps file, function and line.
not_null<LogMessagePtr> LogMessageWithSourceCodeLocation::clone() const {
    return make_not_null_shared<LogMessageWithSourceCodeLocation>(*this);
}

}  // namespace ov::logging
