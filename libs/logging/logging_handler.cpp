/*
 * Sends messages to two places in a fixed order: the current log file, then the listeners of
 * messageLoggedSignal. The helpers for the levels build a new LogMessage and end in the virtual
 * logMessage, so an override sees their messages too. The current file is an atomic shared
 * pointer, which lets threads log while another opens or closes a file. Opening only sets that
 * pointer; the disk is first touched by the next message.
 */
#include "libs/logging/logging_handler.h"

#include "libs/base/string_conversion.h"
#include "libs/logging/log_file.h"

namespace ov::logging {

LoggingHandler::LoggingHandler() = default;

LoggingHandler::~LoggingHandler() = default;

void LoggingHandler::log(const std::wstring& text) {
    logMessage(make_not_null_shared<LogMessage>(getLoggingListenerLogLevel(), text));
}

void LoggingHandler::logMessage(not_null<LogMessagePtr> message) const {
    // The local shared pointer keeps the file alive for this call, even if closeLogFile drops it
    // meanwhile.
    if (auto file = logFile.load()) {
        auto detach = [&] {
            // Only the file that failed: another thread may have started a new one meanwhile.
            auto expected = file;
            logFile.compare_exchange_strong(expected, nullptr);
        };
        try {
            file->logMessage(message);
        } catch (const std::exception&) {
            // Detached first, so that the Error message logged next does not go to the file that
            // failed.
            detach();
            logException(std::current_exception());
        } catch (...) {
            detach();
            logErrorMessage(L"Writing to log file failed: " + from_utf8(file->getPath().string()), std::nullopt);
        }
    }
    messageLoggedSignal(message);
}

void LoggingHandler::logMessage(std::shared_ptr<LogMessage> message) const {
    // The explicit not_null picks the other overload; passing the shared pointer itself would call
    // this method again without end.
    if (message) logMessage(not_null<LogMessagePtr>(std::move(message)));
}

void LoggingHandler::logText(LogLevel level, const std::wstring& text, const std::optional<std::wstring>& localizedText) const {
    auto message = make_not_null_shared<LogMessage>(level, text);
    // Set before the message is handed out, since other threads may read it afterwards; without a
    // localized text the constructor has already used text for both.
    if (localizedText) message->setLocalizedMessage(*localizedText);
    logMessage(message);
}

void LoggingHandler::logErrorMessage(const std::wstring& text, const std::optional<std::wstring>& localized) const {
    logText(LogLevel::Error, text, localized);
}
void LoggingHandler::logErrorMessage(const LocalizableString& text) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Error, text));
}
void LoggingHandler::logFatalMessage(const std::wstring& text, const std::optional<std::wstring>& localized) const {
    logText(LogLevel::Fatal, text, localized);
}
void LoggingHandler::logFatalMessage(const LocalizableString& text) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Fatal, text));
}
void LoggingHandler::logInfoMessage(const std::wstring& text, const std::optional<std::wstring>& localized) const {
    logText(LogLevel::Info, text, localized);
}
void LoggingHandler::logInfoMessage(const LocalizableString& text) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Info, text));
}
void LoggingHandler::logTraceMessage(const std::wstring& text, const std::optional<std::wstring>& localized) const {
    logText(LogLevel::Trace, text, localized);
}
void LoggingHandler::logTraceMessage(const LocalizableString& text) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Trace, text));
}
// When text is empty and localized is absent or empty, the message counts as a separator and the
// file shows a line of dashes.
void LoggingHandler::logVerboseMessage(const std::wstring& text, const std::optional<std::wstring>& localized) const {
    logText(LogLevel::Verbose, text, localized);
}
void LoggingHandler::logVerboseMessage(const LocalizableString& text) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Verbose, text));
}
void LoggingHandler::logWarningMessage(const std::wstring& text, const std::optional<std::wstring>& localized) const {
    logText(LogLevel::Warning, text, localized);
}
void LoggingHandler::logWarningMessage(const LocalizableString& text) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Warning, text));
}

void LoggingHandler::logException(const std::exception_ptr& exception) const {
    logMessage(make_not_null_shared<LogMessage>(LogLevel::Error, exception));
}

void LoggingHandler::logSeparator() const { logMessage(LogMessage::makeSeparator()); }

void LoggingHandler::openLogFile(const std::filesystem::path& folder, const std::wstring& name) {
    std::wstring safeName = name;
    // Path separators would otherwise lead into subfolders; "a/b:c.log" becomes "a_b_c.log".
    for (auto& c : safeName) {
        switch (c) {
            case L'\\': case L'/': case L'*': case L':': case L'?': case L'"': case L'<': case L'>': case L'|': case L'%':
                c = L'_';
                break;
            default:
                break;
        }
    }
    // Replaces the current LogFile even when folder and name are the same as before.
    logFile.store(std::make_shared<LogFile>(folder / to_utf8(safeName), LogFile::CreationOption::AppendNumber));
}

// The stream closes when the last shared pointer goes, which may be in a thread still writing its
// message.
void LoggingHandler::closeLogFile() { logFile.store(nullptr); }

LogLevel LoggingHandler::getLoggingListenerLogLevel() const { return loggingListenerLogLevel.load(); }

void LoggingHandler::setLoggingListenerLogLevel(LogLevel level) { loggingListenerLogLevel.exchange(level); }

}  // namespace ov::logging
