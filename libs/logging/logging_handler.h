// The hub of logging: every message passes through logMessage, goes to the current log file
// (if any) and then to everyone connected to messageLoggedSignal. Failures of the file never
// reach the caller: they detach the file and are emitted as an Error message first.
#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "libs/base/not_null.h"
#include "libs/base/progress.h"
#include "libs/logging/log_message.h"

namespace ov::logging {

class LogFile;

class LoggingHandler : public LoggingListener {
public:
    LoggingHandler();
    ~LoggingHandler() override;

    // Logs a text at the listener level (Info unless set otherwise).
    void log(const std::wstring& text) override;
    // Writes to the file, then emits; slots run on the logging thread, in connection order.
    virtual void logMessage(not_null<LogMessagePtr> message) const;
    // A null pointer is ignored.
    void logMessage(std::shared_ptr<LogMessage> message) const;

    void logErrorMessage(const std::wstring& text, const std::optional<std::wstring>& localizedText) const;
    void logErrorMessage(const LocalizableString& text) const;
    void logFatalMessage(const std::wstring& text, const std::optional<std::wstring>& localizedText) const;
    void logFatalMessage(const LocalizableString& text) const;
    void logInfoMessage(const std::wstring& text, const std::optional<std::wstring>& localizedText) const;
    void logInfoMessage(const LocalizableString& text) const;
    void logTraceMessage(const std::wstring& text, const std::optional<std::wstring>& localizedText) const;
    void logTraceMessage(const LocalizableString& text) const;
    void logVerboseMessage(const std::wstring& text, const std::optional<std::wstring>& localizedText) const;
    void logVerboseMessage(const LocalizableString& text) const;
    void logWarningMessage(const std::wstring& text, const std::optional<std::wstring>& localizedText) const;
    void logWarningMessage(const LocalizableString& text) const;
    // An Error message made from the exception; the pointer must not be null.
    void logException(const std::exception_ptr& exception) const;
    void logSeparator() const;

    // Starts a new numbered file '<folder>/<name stem>_NNNN<extension>'; the number is taken
    // and the file made when the first message arrives. Characters that cannot stand in a
    // file name (\ / * : ? " < > | %) become '_'.
    void openLogFile(const std::filesystem::path& folder, const std::wstring& name);
    void closeLogFile();

    LogLevel getLoggingListenerLogLevel() const;
    void setLoggingListenerLogLevel(LogLevel level);

    boost::signals2::signal<void(not_null<LogMessagePtr>)> messageLoggedSignal;

private:
    void logText(LogLevel level, const std::wstring& text, const std::optional<std::wstring>& localizedText) const;

    std::atomic<LogLevel> loggingListenerLogLevel{LogLevel::Info};
    mutable std::atomic<std::shared_ptr<LogFile>> logFile;
};

}  // namespace ov::logging
