/*
 * Hands logging calls to a LoggingHandler that the adapter creates and owns. The handler writes
 * the message to its log file, if one is set, and then fires messageLoggedSignal, which the
 * constructor has connected to a lambda that emits messageLogged. Qt receivers are served by that
 * signal alone, so a message logged directly on getHandler() reaches them too.
 */
#include "libs/logging/log_adapter.h"

#include <optional>

#include "libs/logging/logging_handler.h"

namespace ov::logging {

LogAdapter::LogAdapter(QObject* parent) : QObject(parent), handler(new LoggingHandler()) {
    // Registration lets Qt copy these types into queued calls and find them by name at run time.
    qRegisterMetaType<LogMessagePtr>("ov::logging::LogMessagePtr");
    qRegisterMetaType<LogMessageCPtr>("ov::logging::LogMessageCPtr");
    qRegisterMetaType<LogLevel>("ov::logging::LogLevel");
    // Emitted at once in the adapter's thread, queued from any other; a queued emission is
    // dropped when the adapter is gone before it runs.
    handler->messageLoggedSignal.connect([this](const not_null<LogMessagePtr>& message) {
        // The inner lambda holds its own shared pointer, so the message lives until a queued
        // emission has run.
        QMetaObject::invokeMethod(
            this, [this, message = message.get()] { emit messageLogged(message); }, Qt::AutoConnection);
    });
}

// The handler has no Qt parent, so it is deleted here, and its signal goes with it.
LogAdapter::~LogAdapter() { delete handler; }

LoggingHandler& LogAdapter::getHandler() const { return *handler; }

// The converted text is always a present optional, so a null QString gives an empty localized text
// and not a copy of the text.
void LogAdapter::error(const std::wstring& text, const QString& localized) const {
    handler->logErrorMessage(text, localized.toStdWString());
}
void LogAdapter::fatal(const std::wstring& text, const QString& localized) const {
    handler->logFatalMessage(text, localized.toStdWString());
}
void LogAdapter::info(const std::wstring& text, const QString& localized) const {
    handler->logInfoMessage(text, localized.toStdWString());
}
void LogAdapter::trace(const std::wstring& text, const QString& localized) const {
    handler->logTraceMessage(text, localized.toStdWString());
}
void LogAdapter::verbose(const std::wstring& text, const QString& localized) const {
    handler->logVerboseMessage(text, localized.toStdWString());
}
void LogAdapter::warning(const std::wstring& text, const QString& localized) const {
    handler->logWarningMessage(text, localized.toStdWString());
}
void LogAdapter::error(const LocalizableString& text) const { handler->logErrorMessage(text); }
void LogAdapter::fatal(const LocalizableString& text) const { handler->logFatalMessage(text); }
void LogAdapter::info(const LocalizableString& text) const { handler->logInfoMessage(text); }
void LogAdapter::trace(const LocalizableString& text) const { handler->logTraceMessage(text); }
void LogAdapter::verbose(const LocalizableString& text) const { handler->logVerboseMessage(text); }
void LogAdapter::warning(const LocalizableString& text) const { handler->logWarningMessage(text); }

void LogAdapter::error(std::exception_ptr exception) const {
    // Without this test the LogMessage constructor would turn the null pointer into an "Unknown
    // error" message.
    if (!exception) return;
    handler->logMessage(make_not_null_shared<LogMessage>(LogLevel::Error, exception));
}

void LogAdapter::separator() const { handler->logSeparator(); }

not_null<LogMessagePtr> LogAdapter::getLogMessage(not_null<std::exception_ptr> exception) {
    return make_not_null_shared<LogMessage>(LogLevel::Error, exception.get());
}

void LogAdapter::startLoggingToFile(const std::filesystem::path& folder, const std::wstring& name) {
    handler->openLogFile(folder, name);
}

void LogAdapter::stopLoggingToFile() { handler->closeLogFile(); }

// Picks the shared_ptr overload of logMessage, which drops null; the message object itself is
// passed on, not a clone.
void LogAdapter::log(LogMessagePtr message) const { handler->logMessage(std::move(message)); }

}  // namespace ov::logging
