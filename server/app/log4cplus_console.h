// The server's operator output: turns the application's events into time-stamped lines, and
// prints the list of processing nodes and the list of jobs every 300000 ms and after the events
// that change them. Lines go through the log4cplus logger "main" to the appender "Console" on
// the standard output and, while a debug file is set, to the rolling appender "File".
//
// Each line is the level name, " - ", a local time stamp ("%Y-%m-%d %X ") and the text, in
// UTF-8. Levels: DEBUG (10000, debug file only), VERB (15000, on the console with a verbose
// level other than 0), INFO (20000), WARN (30000) and ERROR (40000).
//
// Lives on the main thread; the application's signals reach its slots through queued
// connections.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>

#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include "server/app/meta_types.h"

class DistributionServerApplication;

class Log4CPlusConsole : public QObject {
    Q_OBJECT

public:
    static constexpr int debugLevel = 10000;
    static constexpr int verboseLevel = 15000;
    static constexpr int infoLevel = 20000;
    static constexpr int warningLevel = 30000;
    static constexpr int errorLevel = 40000;

    explicit Log4CPlusConsole(QObject* parent);
    ~Log4CPlusConsole() override;

    void setApplication(std::weak_ptr<DistributionServerApplication> application);
    void setVerboseLevel(unsigned level);
    void setIncludeProgress(bool include);
    void setIncludeProcessingLogs(bool include);
    // An empty path removes the file output; the file already written stays. A file that cannot
    // be made (its folders included) or opened for writing gets one WARN line with the reason,
    // and no file output.
    void setDebugFile(const std::wstring& path);
    // Raises std::out_of_range "invalid bitset position" above 30.
    void enableDebugCategory(Distribution::DebugCategory category);
    void enableAllDebugCategories();
    // Bit n for category n; 0 when debug output is off.
    int debugCategories() const;

    void listNodes() const;
    void listJobs() const;

    // A start that ends the program with code 1: "Starting failed", then "The server stops
    // (exit code 1)." A failed start that is retried prints only the first.
    void reportStartEnded();

    // One message: the time stamp, then the pieces in order (narrow literals and strings widened,
    // QString and wide text copied, numbers in decimal, manipulators applied).
    template <class... Pieces>
    void logWithTimestamp(int level, const Pieces&... pieces) const {
        std::wostringstream text;
        text.imbue(std::locale::classic());
        (appendPiece(text, pieces), ...);
        log(level, text.str());
    }

public Q_SLOTS:
    void onServerFailure(std::exception_ptr e);
    void onServerWillStart();
    void onServerDidStart(bool successfully);
    void onServerWillStop();
    void onServerDidStop();
    void onNodeDiscovered(QString address, ushort port);
    void onNodeDiscarded(QString address, ushort port);
    void onNodeConnected(QString address, ushort port);
    void onNodeResynchronized(QString address, ushort port);
    void onNodeDisconnected(QString address, ushort port);
    void onJobAdded(QString sender, QString jobId, Distribution::Protocol::JobParameters parameters);
    void onJobRemoved(QString sender, QString jobId);
    void onJobMoved(QString sender, QString jobId, int previousIndex, int offset);
    void onJobStarted(QString sender, QString jobId);
    void onJobStopped(QString sender, QString jobId, Distribution::Protocol::JobFinishType finishType);
    void onJobCannotBegin(QString jobId);
    void onJobDidBegin(QString jobId, QString hostName, int portNumber);
    void onJobProgressDidChange(QString jobId, double newProgress);
    void onJobDidLogMessage(QString jobId, qulonglong logMessageIndex, Distribution::Protocol::LogMessage logMessage);
    void onJobDidUpdate(QString jobId);
    void onJobDidFinish(QString jobId, Distribution::Protocol::JobFinishType finishType);
    void onJobDidReset(QString jobId);
    void onDebugOutput(Distribution::DebugCategory category, QString message);
    void onBackupFailed(std::exception_ptr e);

private Q_SLOTS:
    void listAll() const;

private:
    static void appendPiece(std::wostream& out, const char* text);
    static void appendPiece(std::wostream& out, const std::string& text);
    static void appendPiece(std::wostream& out, const QString& text);
    static void appendPiece(std::wostream& out, const std::wstring& text);
    static void appendPiece(std::wostream& out, const wchar_t* text) { out << text; }
    template <class T>
    static void appendPiece(std::wostream& out, const T& piece) {
        out << piece;
    }
    void log(int level, const std::wstring& text) const;
    // The lines that end a failed start; the mutex is held.
    void logStartFailed(bool programEnds) const;
    // The minimum time between two progress lines of one job at the current verbose level; zero
    // for none.
    std::chrono::seconds progressInterval() const;

    std::weak_ptr<DistributionServerApplication> application;
    std::uint32_t verboseLevelValue = 0;
    bool includeProgress = false;
    bool includeProcessingLogs = false;
    std::bitset<31> debugCategorySet;
    std::wstring debugFile;
    std::map<QString, std::chrono::steady_clock::time_point> lastProgressOutput;
    // Held while lines are written, so that a list's lines stay together; not recursive.
    mutable std::mutex mutex;
    log4cplus::Logger logger;
    log4cplus::SharedAppenderPtr fileAppender;
    log4cplus::SharedAppenderPtr consoleAppender;
};
