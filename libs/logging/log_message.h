// Log messages: shared, heap-made records of a time stamp, a level, the untranslated text that
// log files show, its translatable form, and the exception the message was made from. Once
// handed to the logging handler a message is read-only: the log file, the listeners and queued
// Qt deliveries may read it from several threads; clone() gives a copy to change.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <ratio>
#include <string>

#include "libs/base/localizable_string.h"
#include "libs/base/not_null.h"
#include "libs/logging/log_level.h"

namespace ov::logging {

class LogMessage;
using LogMessagePtr = std::shared_ptr<LogMessage>;
using LogMessageCPtr = std::shared_ptr<const LogMessage>;

class LogMessage {
public:
    // Ticks of 100 ns since 1970-01-01 00:00 UTC.
    using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>;

    static time_point now();

    // Now, level Info, no text, no exception.
    LogMessage();
    LogMessage(time_point timeStamp, LogLevel level, const std::wstring& text);
    LogMessage(LogLevel level, const std::wstring& text);
    LogMessage(LogLevel level, const LocalizableString& text);
    // The texts come from the exception: a localizable exception's own string, a standard
    // exception's what() read as Latin-1, or "Unknown error". A null pointer gives "Unknown error".
    LogMessage(LogLevel level, const std::exception_ptr& exception);
    LogMessage(const LogMessage&) = default;
    LogMessage& operator=(const LogMessage&) = default;
    virtual ~LogMessage();

    time_point getTimeStamp() const { return timeStamp; }
    LogLevel getLogLevel() const { return logLevel; }
    void setLogLevel(LogLevel level) { logLevel = level; }
    std::wstring getMessage() const { return message; }
    // Leaves the localized text as it is.
    void setMessage(const std::wstring& text) { message = text; }
    // The translated text.
    std::wstring getLocalizedMessage() const;
    // A plain, untranslatable text; leaves the message as it is.
    void setLocalizedMessage(const std::wstring& text);
    std::exception_ptr getException() const { return exception; }

    // A Verbose message with no text and no exception, whoever made it.
    bool isSeparator() const;
    static not_null<LogMessagePtr> makeSeparator();

    virtual not_null<LogMessagePtr> clone() const;

private:
    time_point timeStamp;
    LogLevel logLevel = LogLevel::Info;
    std::exception_ptr exception;
    std::wstring message;
    LocalizableString localizedMessage;
};

class LogMessageWithSourceCodeLocation : public LogMessage {
public:
    LogMessageWithSourceCodeLocation(LogLevel level, const std::wstring& text, std::string file, std::string function, int line);
    LogMessageWithSourceCodeLocation(const LogMessageWithSourceCodeLocation&) = default;
    LogMessageWithSourceCodeLocation(LogMessageWithSourceCodeLocation&& other) noexcept;

    const std::string& getFile() const { return file; }
    const std::string& getFunction() const { return function; }
    int getLine() const { return line; }
    void setFile(const std::string& f) { file = f; }
    void setFunction(const std::string& f) { function = f; }
    void setLine(int l) { line = l; }

    not_null<LogMessagePtr> clone() const override;

private:
    std::string file;
    std::string function;
    std::int32_t line;
};

}  // namespace ov::logging
