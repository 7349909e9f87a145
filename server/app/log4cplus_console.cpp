/*
 * Turns the application's signals into timestamped log4cplus lines on the standard output and,
 * when a debug file is set, in a rolling file. Slots hand over the pieces of a line, appendPiece
 * widens them, and log puts the time in front and passes UTF-8 to the logger. The application is
 * reached through a weak pointer for its port, its start result and the node and job lists, which
 * follow several events and a periodic timer. A mutex keeps the lines of a list together and
 * guards the progress times; listNodes and listJobs take it themselves, so a slot must release it
 * before calling them.
 */
#include "server/app/log4cplus_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QTimer>

#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/timehelper.h>
#include <log4cplus/initializer.h>
#include <log4cplus/loglevel.h>

#include "libs/base/string_conversion.h"
#include "server/app/console_text.h"
#include "server/app/distribution_server_application.h"

namespace {

// The level manager asks its converters until one gives a non-empty name, so the empty string
// leaves the other levels to the library. Without this converter verbose lines would be labelled
// UNKNOWN. Both strings are static because the result is returned by reference.
const log4cplus::tstring& verboseLevelName(log4cplus::LogLevel level) {
    static const log4cplus::tstring verb("VERB");
    static const log4cplus::tstring none;
    return level == Log4CPlusConsole::verboseLevel ? verb : none;
}

// NOT_SET_LOG_LEVEL plays the part of the empty name in this direction: the manager goes on to
// another converter.
log4cplus::LogLevel verboseLevelFromName(const log4cplus::tstring& name) {
    return name == "VERB" ? Log4CPlusConsole::verboseLevel : log4cplus::NOT_SET_LOG_LEVEL;
}

// One library initialisation for the process, made by the first console and ended at exit.
void initializeLogging() {
    static log4cplus::Initializer initializer;
    static std::once_flag levels;
    // Run once per process, since a second console would otherwise add the same pair of converters
    // to the manager again.
    std::call_once(levels, [] {
        log4cplus::getLogLevelManager().pushToStringMethod(verboseLevelName);
        log4cplus::getLogLevelManager().pushFromStringMethod(verboseLevelFromName);
    });
}

// Why `file` cannot be appended to, its missing folders made first as the file appender would;
// empty when it can.
std::string whyNotWritable(const std::string& file) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    // A folder that already exists is no error here; a path that runs through a regular file is.
    if (error) return error.message();
    // Only a real open shows whether appending works. It leaves an empty file where there was
    // none, and without O_TRUNC the contents of an existing file stay.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

}  // namespace

Log4CPlusConsole::Log4CPlusConsole(QObject* parent) : QObject(parent) {
    initializeLogging();
    logger = log4cplus::Logger::getInstance("main");
    // Flushed per line: the operator (or whatever reads the pipe) sees each event as it happens.
    consoleAppender = log4cplus::SharedAppenderPtr(new log4cplus::ConsoleAppender(false, true));
    consoleAppender->setName("Console");
    consoleAppender->setThreshold(infoLevel);
    logger.addAppender(consoleAppender);

    // The parent owns the timer, so it goes with the console. 300000 ms repeats both lists every
    // five minutes, even when no event arrives.
    auto* listTimer = new QTimer(this);
    connect(listTimer, &QTimer::timeout, this, &Log4CPlusConsole::listAll, Qt::DirectConnection);
    listTimer->setSingleShot(false);
    listTimer->start(300000);
}

// The logger is shared by name across the process and holds its own references to the appenders.
// Left attached, they would outlive the console, and a later console would print its lines twice.
Log4CPlusConsole::~Log4CPlusConsole() {
    if (fileAppender) logger.removeAppender(fileAppender);
    if (consoleAppender) logger.removeAppender(consoleAppender);
}

// The weak pointer does not keep the application alive. Each use locks it first and has a fallback
// for an application that is gone.
void Log4CPlusConsole::setApplication(std::weak_ptr<DistributionServerApplication> newApplication) {
    application = std::move(newApplication);
}

// The level has two effects: any value but 0 lets verbose lines through to the console, and the
// value itself selects the spacing of progress lines in progressInterval. The file appender's
// threshold is not touched.
void Log4CPlusConsole::setVerboseLevel(unsigned level) {
    verboseLevelValue = level;
    consoleAppender->setThreshold(level != 0 ? verboseLevel : infoLevel);
}

void Log4CPlusConsole::setIncludeProgress(bool include) { includeProgress = include; }

void Log4CPlusConsole::setIncludeProcessingLogs(bool include) { includeProcessingLogs = include; }

// Replaces the debug file: the old appender is detached first, so an empty path just ends file
// logging. A path that cannot be written also leaves the console without a file appender, with one
// warning.
void Log4CPlusConsole::setDebugFile(const std::wstring& path) {
    debugFile = path;
    if (fileAppender) {
        logger.removeAppender(fileAppender);
        fileAppender = log4cplus::SharedAppenderPtr();
    }
    if (path.empty()) return;
    // The appender would say so itself on the standard error, in lines of its own, at the start
    // and again at later lines, and write nothing: one line of the console says it instead.
    const std::string file = ov::to_utf8(path);
    const std::string reason = whyNotWritable(file);
    if (!reason.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(warningLevel, "The debug file \"", path, "\" cannot be written (", reason,
                         "); the server runs on without it.");
        return;
    }
    // 52428800 bytes are 50 MiB. With five older files kept beside the current one, the debug
    // output takes about 300 MiB at most. The last two arguments flush after each line and create
    // missing folders.
    fileAppender = log4cplus::SharedAppenderPtr(new log4cplus::RollingFileAppender(file, 52428800, 5, true, true));
    fileAppender->setName("File");
    logger.addAppender(fileAppender);
}

void Log4CPlusConsole::enableDebugCategory(Distribution::DebugCategory category) {
    const auto position = static_cast<std::size_t>(category);
    // Checked before the set is changed, so an invalid category throws and leaves the selection as
    // it was.
    if (position >= debugCategorySet.size()) throw std::out_of_range("invalid bitset position");
    debugCategorySet.set(position);
}

void Log4CPlusConsole::enableAllDebugCategories() { debugCategorySet.set(); }

// The selection as a bit mask: with the categories of value 0 and 2 enabled the result is 1 + 4 =
// 5.
int Log4CPlusConsole::debugCategories() const { return static_cast<int>(debugCategorySet.to_ulong()); }

// Widens byte by byte, which suits ASCII literals; text must not be null. The step through
// unsigned char keeps a byte such as 0xE9 at 0xE9, where a signed char would turn negative.
void Log4CPlusConsole::appendPiece(std::wostream& out, const char* text) {
    for (; *text != '\0'; ++text) out << static_cast<wchar_t>(static_cast<unsigned char>(*text));
}

void Log4CPlusConsole::appendPiece(std::wostream& out, const std::string& text) {
    out << Distribution::console::widen(text);
}

void Log4CPlusConsole::appendPiece(std::wostream& out, const QString& text) { out << text.toStdWString(); }

void Log4CPlusConsole::appendPiece(std::wostream& out, const std::wstring& text) { out << text; }

// The time goes into the message because the appenders keep the library's default layout, which
// prints only the level and the text. The null pointers and -1 mean that no source position is
// given.
void Log4CPlusConsole::log(int level, const std::wstring& text) const {
    const std::string stamp = log4cplus::helpers::getFormattedTime("%Y-%m-%d %X ", log4cplus::helpers::now());
    logger.log(level, stamp + ov::to_utf8(text), nullptr, -1, nullptr);
}

// --- lists

void Log4CPlusConsole::listAll() const {
    listNodes();
    listJobs();
}

void Log4CPlusConsole::listNodes() const {
    const auto app = application.lock();
    if (!app) return;
    // The rows are ready before the mutex is taken, so other threads' lines do not wait while the
    // application and its master are asked. The heading and rows then go out under one lock, with
    // no line of another locking slot between them.
    const auto rows = Distribution::console::nodeListRows(app->nodeList());
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Current list of processing nodes:");
    for (const auto& row : rows) logWithTimestamp(infoLevel, row);
}

void Log4CPlusConsole::listJobs() const {
    const auto app = application.lock();
    if (!app) return;
    // Nodes and jobs are two separate snapshots, so a job may name a node that is not in this
    // list.
    const auto nodes = app->nodeList();
    const auto rows = Distribution::console::jobListRows(app->jobList(), nodes);
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Current list of jobs:");
    for (const auto& row : rows) logWithTimestamp(infoLevel, row);
}

// --- event slots

void Log4CPlusConsole::onServerFailure(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(errorLevel, Distribution::console::serverFailureText(e));
}

// The application picks the port before it signals. With no configured port the first start picks
// 55999 and the next 55997; with one configured from the beginning the picked port stays 0, and
// the line names no port.
void Log4CPlusConsole::onServerWillStart() {
    const auto app = application.lock();
    const std::uint16_t port = app ? app->pickedPort() : 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (port != 0) {
        logWithTimestamp(infoLevel, "Starting on port ", port, " ...");
    } else {
        logWithTimestamp(infoLevel, "Starting ... ");
    }
}

// The application stores the failure text and the ended flag before it signals, so both belong to
// this start. They are read before the mutex is taken.
void Log4CPlusConsole::onServerDidStart(bool successfully) {
    const auto app = application.lock();
    const QString identifier = app ? app->serverIdentifier() : QString();
    const QString failure = app && !successfully ? app->startFailure() : QString();
    const bool ends = app && !successfully && app->startEnded();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!successfully) {
            // The reason on a line of its own; the fixed line follows as before.
            if (!failure.isEmpty()) logWithTimestamp(errorLevel, failure);
            logStartFailed(ends);
            return;
        }
        logWithTimestamp(infoLevel, "Starting done");
        if (!identifier.isEmpty()) logWithTimestamp(infoLevel, "Using server identifier ", identifier);
    }
    listNodes();
    listJobs();
}

void Log4CPlusConsole::reportStartEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    logStartFailed(true);
}

// Takes no lock: the caller must hold the mutex, as onServerDidStart does to keep these lines next
// to the reason.
void Log4CPlusConsole::logStartFailed(bool programEnds) const {
    logWithTimestamp(errorLevel, "Starting failed");
    // A journal tells a start that ends the program from one retried 10 s later by this line.
    if (programEnds) logWithTimestamp(errorLevel, "The server stops (exit code 1).");
}

void Log4CPlusConsole::onServerWillStop() {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Stopping ... ");
}

// Repeats the whole text because the final save and the master's shutdown lie between the two
// signals and may log lines of their own.
void Log4CPlusConsole::onServerDidStop() {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Stopping ... done");
}

void Log4CPlusConsole::onNodeDiscovered(QString address, ushort port) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(verboseLevel, "Processing node discovered: ", address, ":", port);
}

void Log4CPlusConsole::onNodeDiscarded(QString address, ushort port) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(verboseLevel, "Processing node discarded: ", address, ":", port);
}

// The inner block ends the lock before the lists are printed. The mutex is not recursive, so
// calling listNodes while holding it would hang or worse.
void Log4CPlusConsole::onNodeConnected(QString address, ushort port) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(infoLevel, "Processing node connected: ", address, ":", port);
    }
    listNodes();
    listJobs();
}

void Log4CPlusConsole::onNodeResynchronized(QString address, ushort port) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(infoLevel, "Processing node re-connected: ", address, ":", port);
    }
    listNodes();
    listJobs();
}

void Log4CPlusConsole::onNodeDisconnected(QString address, ushort port) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(infoLevel, "Processing node disconnected: ", address, ":", port);
    }
    listNodes();
}

void Log4CPlusConsole::onJobAdded(QString, QString jobId, Distribution::Protocol::JobParameters) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Job added: ", jobId);
}

void Log4CPlusConsole::onJobRemoved(QString, QString jobId) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Job removed: ", jobId);
}

// The offset is relative to the old position: previousIndex 2 with offset -1 reads "from 3 to 2".
void Log4CPlusConsole::onJobMoved(QString, QString jobId, int previousIndex, int offset) {
    std::lock_guard<std::mutex> lock(mutex);
    // Positions counted from 1, in 64 bits so that no offset overflows.
    logWithTimestamp(infoLevel, "Job moved: ", jobId, " from ", std::int64_t{previousIndex} + 1, " to ",
                     std::int64_t{previousIndex} + offset + 1);
}

void Log4CPlusConsole::onJobStarted(QString sender, QString jobId) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(verboseLevel, "Job started: ", jobId, " by ", sender);
}

void Log4CPlusConsole::onJobStopped(QString sender, QString jobId, Distribution::Protocol::JobFinishType finishType) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(verboseLevel, "Job ", jobId, " stopped by ", sender, " (",
                     Distribution::console::finishTypeText(static_cast<std::uint32_t>(finishType)), ")");
}

void Log4CPlusConsole::onJobCannotBegin(QString jobId) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(infoLevel, "Job ", jobId, " cannot begin");
    }
    listJobs();
}

void Log4CPlusConsole::onJobDidBegin(QString jobId, QString hostName, int portNumber) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(infoLevel, "Job ", jobId, " started on ", hostName, ":", portNumber);
    }
    listJobs();
}

// Seconds between two progress lines of one job: level 1 gives 300, level 3 gives 60 and level 7
// gives 2. Level 0 and levels from 8 up give 0, which means no limit; at level 0 the console's
// threshold hides these lines anyway.
std::chrono::seconds Log4CPlusConsole::progressInterval() const {
    static constexpr int intervals[] = {0, 300, 120, 60, 30, 10, 5, 2};
    return std::chrono::seconds(verboseLevelValue < std::size(intervals) ? intervals[verboseLevelValue] : 0);
}

void Log4CPlusConsole::onJobProgressDidChange(QString jobId, double newProgress) {
    if (!includeProgress) return;
    // Taken before the lock, so a thread that had to wait may hold an older time than the stored
    // one; its change then counts as too early and is dropped. The steady clock keeps changes of
    // the system time out of the comparison.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    const auto interval = progressInterval();
    if (interval.count() != 0) {
        // A job's first change always gets its line (the clock's zero is the boot, so it would
        // not after a recent one); later lines only once strictly more than the interval has
        // passed, and changes in between are dropped.
        const auto [entry, first] = lastProgressOutput.try_emplace(jobId, now);
        if (!first) {
            // At level 3, with a line written at 0 s, a change at 60 s is dropped and one at 61 s
            // is written. The next wait then counts from 61 s.
            if (entry->second + interval >= now) return;
            entry->second = now;
        }
    }
    logWithTimestamp(verboseLevel, "Job ", jobId, " updated progress: ", Distribution::console::progressText(newProgress));
}

void Log4CPlusConsole::onJobDidLogMessage(QString jobId, qulonglong logMessageIndex,
                                          Distribution::Protocol::LogMessage logMessage) {
    // To reach the console these lines need a verbose level above 0 as well as this switch.
    if (!includeProcessingLogs) return;
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(verboseLevel, "Job logged: ", jobId, " (", logMessageIndex, "): ", logMessage.text);
}

void Log4CPlusConsole::onJobDidUpdate(QString jobId) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(verboseLevel, "Job updated: ", jobId);
}

void Log4CPlusConsole::onJobDidFinish(QString jobId, Distribution::Protocol::JobFinishType finishType) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        logWithTimestamp(infoLevel, "Job ended: ", jobId, " (",
                         Distribution::console::finishTypeText(static_cast<std::uint32_t>(finishType)), ")");
        // Drops the job's entry so that the map does not grow with finished jobs.
        lastProgressOutput.erase(jobId);
    }
    listJobs();
}

void Log4CPlusConsole::onJobDidReset(QString jobId) {
    std::lock_guard<std::mutex> lock(mutex);
    logWithTimestamp(infoLevel, "Job was reset: ", jobId);
    // A job that runs again after a reset gets a line for its first progress at once, even within
    // the old interval.
    lastProgressOutput.erase(jobId);
}

void Log4CPlusConsole::onDebugOutput(Distribution::DebugCategory category, QString message) {
    const auto position = static_cast<std::size_t>(category);
    // The range check comes first because test throws for a position outside the set; here an
    // unknown category is simply ignored. The application gives the master a debug listener only
    // when it is started with debug on, so selecting categories alone brings no output.
    if (position >= debugCategorySet.size() || !debugCategorySet.test(position)) return;
    logWithTimestamp(debugLevel, Distribution::console::debugCategoryName(category), ": ", message);
}

// The pointer can be empty: a save attempted without a master fails with no exception to report.
void Log4CPlusConsole::onBackupFailed(std::exception_ptr e) {
    logWithTimestamp(errorLevel, Distribution::console::backupFailureText(e));
}
