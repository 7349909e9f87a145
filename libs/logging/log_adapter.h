// The logging front end for Qt applications: one logging call per level, and every logged
// message re-emitted as the Qt signal messageLogged in the thread the adapter lives in, so a
// user interface can show log messages safely. Only this header brings in Qt.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <QMetaType>
#include <QObject>
#include <QString>

#include "libs/base/not_null.h"
#include "libs/logging/log_message.h"

namespace ov::logging {

class LoggingHandler;

class LogAdapter : public QObject {
    Q_OBJECT

public:
    explicit LogAdapter(QObject* parent = nullptr);
    ~LogAdapter() override;

    LoggingHandler& getHandler() const;

    // `localizedText` replaces the message's localized text, also when it is empty.
    void error(const std::wstring& text, const QString& localizedText) const;
    void fatal(const std::wstring& text, const QString& localizedText) const;
    void info(const std::wstring& text, const QString& localizedText) const;
    void trace(const std::wstring& text, const QString& localizedText) const;
    void verbose(const std::wstring& text, const QString& localizedText) const;
    void warning(const std::wstring& text, const QString& localizedText) const;
    void error(const LocalizableString& text) const;
    void fatal(const LocalizableString& text) const;
    void info(const LocalizableString& text) const;
    void trace(const LocalizableString& text) const;
    void verbose(const LocalizableString& text) const;
    void warning(const LocalizableString& text) const;
    // A null pointer logs nothing.
    void error(std::exception_ptr exception) const;
    void separator() const;

    // An Error message made from the exception, not logged.
    static not_null<LogMessagePtr> getLogMessage(not_null<std::exception_ptr> exception);

    // Every call starts a new numbered file.
    void startLoggingToFile(const std::filesystem::path& folder, const std::wstring& name);
    void stopLoggingToFile();

signals:
    void messageLogged(ov::logging::LogMessagePtr logMessage);

public slots:
    // Chains adapters: connect another adapter's messageLogged here. Null is ignored.
    void log(ov::logging::LogMessagePtr logMessage) const;

private:
    LoggingHandler* handler;
};

}  // namespace ov::logging

Q_DECLARE_METATYPE(ov::logging::LogMessagePtr)
Q_DECLARE_METATYPE(ov::logging::LogMessageCPtr)
Q_DECLARE_METATYPE(ov::logging::LogLevel)
