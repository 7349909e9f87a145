// The server program's Qt core application and the owner of the job master. It picks the RPC
// port, creates and starts the master with the archive types that job parameters may hold,
// keeps the state file current, backs it up periodically, stops the master on request and
// restarts it after a master failure. Every report of the master becomes one Qt signal, which
// the console turns into lines.
//
// The master calls the listener and delegate overrides on its own threads; those that change
// the queue rewrite the state file there before they signal. Everything else runs on the main
// thread, and requestToQuit may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QString>

#include <boost/filesystem/path.hpp>

#include "server/app/meta_types.h"
#include "server/master/master_listeners.h"
#include "server/protocol/records.h"

class QTimer;

namespace Distribution {
class Master;
}

// Posted by requestToQuit: stop the server and leave the event loop.
class TerminateEvent : public QEvent {
public:
    static constexpr QEvent::Type eventType = QEvent::Type(19);
    TerminateEvent() : QEvent(eventType) {}
};

// Posted after a master failure: stop the server and start it again after the restart delay.
class RestartServerEvent : public QEvent {
public:
    // A user event type handed out by Qt during static initialisation.
    static QEvent::Type eventType();
    RestartServerEvent() : QEvent(eventType()) {}
};

namespace Distribution {

// The RPC port of one start and the candidate kept for the next. A configured port is used as it
// is; otherwise the candidate moves down by two from the end of the range on every start and
// wraps back to its top below the range.
struct PortChoice {
    std::uint16_t rpcPort;
    std::uint16_t lastPickedPort;
};
PortChoice choosePort(std::uint16_t configuredPort, std::uint16_t lastPickedPort, std::uint32_t portRangeFirst,
                      std::uint32_t portRangeEnd);

// The backup timer's interval for a period in seconds; 0 means no periodic backup (a period of
// zero or less), larger periods are clamped to what a Qt timer can hold.
int backupTimerMilliseconds(std::int64_t seconds);

}  // namespace Distribution

class DistributionServerApplication : public QCoreApplication,
                                      public Distribution::MasterDelegate,
                                      public Distribution::JobQueueListener,
                                      public Distribution::JobProcessingListener,
                                      public Distribution::DebugListener {
    Q_OBJECT

public:
    using Uuid = boost::uuids::uuid;

    struct JobEntry {
        QString identifier;
        QString node;  // empty while the job is assigned to no processing node
        Distribution::Protocol::JobProgress progress;
    };

    struct NodeEntry {
        std::int32_t state = 0;
        QString identifier;
        QString host;
        QString secondName;
        std::uint16_t port = 0;
    };

    // `argc` must outlive the application (Qt keeps a reference to it).
    DistributionServerApplication(int& argc, char** argv);
    ~DistributionServerApplication() override;

    // Port 65535 is refused with std::invalid_argument: its notification port would be 0.
    void setPort(std::uint16_t port);
    void setBackupInterval(std::int64_t seconds);
    void setDataDirectory(const boost::filesystem::path& directory);
    // How long a restart waits after a failure (10000 ms); tests shorten it.
    void setRestartDelay(std::chrono::milliseconds delay);

    std::uint16_t port() const { return configuredPort; }
    std::uint16_t pickedPort() const { return lastPickedPort; }
    std::pair<std::uint32_t, std::uint32_t> portRange() const { return {portRangeFirst, portRangeEnd}; }
    std::int64_t backupInterval() const { return backupIntervalSeconds; }
    const boost::filesystem::path& stateDirectory() const { return dataDirectory; }
    boost::filesystem::path stateFilePath() const;
    // The lock file beside the state file that keeps a second server off the data folder.
    boost::filesystem::path lockFilePath() const;
    // The file that the saves replace: the state file's fully resolved path, through its links
    // when they lead to a regular file. Two data folders whose state files lead to one file get
    // one path here, and one lock: this path with ".lock".
    boost::filesystem::path resolvedStateFilePath() const;
    boost::filesystem::path stateLockFilePath() const;
    // Makes the data folder with its missing parents and checks that this process may write in
    // it; raises the filesystem error or a std::runtime_error naming the folder otherwise.
    void prepareDataDirectory() const;
    bool isStarted() const { return master != nullptr; }

    // The server identifier while the master runs, else empty.
    QString serverIdentifier() const;
    // Why the last start failed (the port and the system's reason), until the next start;
    // empty when it did not fail or gave no reason.
    QString startFailure() const { return lastStartFailure; }
    // Whether the last failed start ended the program (code 1) rather than waiting for a retry.
    bool startEnded() const { return lastStartEnded; }
    QList<JobEntry> jobList() const;
    QList<NodeEntry> nodeList() const;

    // Identifier texts: the 36-character lower-case form, empty for the nil uuid.
    static QString identifierText(const Uuid& identifier);

    // --- MasterDelegate
    void onNodeDiscovered(const std::string& address, std::uint16_t port) override;
    void onNodeDiscarded(const std::string& address, std::uint16_t port) override;
    void onNodeConnected(const std::string& address, std::uint16_t port) override;
    void onNodeResynchronized(const std::string& address, std::uint16_t port) override;
    void onNodeDisconnected(const std::string& address, std::uint16_t port) override;
    void onMasterFailure(std::exception_ptr e) override;

    // --- JobQueueListener
    void onJobAdded(Uuid sender, Uuid job, const Distribution::Protocol::JobParameters& parameters) override;
    void onJobRemoved(Uuid sender, Uuid job) override;
    void onJobMoved(Uuid sender, Uuid job, int previousIndex, int offset) override;
    void onJobStarted(Uuid sender, Uuid job) override;
    void onJobStopped(Uuid sender, Uuid job, Distribution::Protocol::JobFinishType finishType) override;

    // --- JobProcessingListener (onJobDidLogMessages keeps the interface's per-message default)
    void onJobCannotBegin(Uuid node, Uuid job) override;
    void onJobDidBegin(Uuid node, Uuid job, const std::string& hostName, int port) override;
    void onJobProgressDidChange(Uuid node, Uuid job, double progress) override;
    void onJobDidLogMessage(Uuid node, Uuid job, std::uint64_t index,
                            const Distribution::Protocol::LogMessage& message) override;
    void onJobDidUpdate(Uuid node, Uuid job) override;
    void onJobDidFinish(Uuid node, Uuid job, Distribution::Protocol::JobFinishType finishType) override;
    void onJobDidReset(Uuid node, Uuid job) override;

    // --- DebugListener
    void onDebugOutput(Distribution::DebugCategory category, const std::string& message) override;

public Q_SLOTS:
    // A start that succeeds saves the state at once, so the identifier and what was loaded
    // survive a kill before the first backup. A state file that is there but cannot be opened
    // ends the program with code 1 instead: the next save would replace it.
    void start(bool debug);
    void start();
    void stop();
    void restart();
    void requestToQuit();

Q_SIGNALS:
    void serverWillStart();
    void serverDidStart(bool successfully);
    void serverWillStop();
    void serverDidStop();
    void serverFailure(std::exception_ptr e);
    void nodeDiscovered(QString address, ushort port);
    void nodeDiscarded(QString address, ushort port);
    void nodeConnected(QString address, ushort port);
    void nodeResynchronized(QString address, ushort port);
    void nodeDisconnected(QString address, ushort port);
    void jobAdded(QString sender, QString jobId, Distribution::Protocol::JobParameters parameters);
    void jobRemoved(QString sender, QString jobId);
    void jobMoved(QString sender, QString jobId, int previousIndex, int offset);
    void jobStarted(QString sender, QString jobId);
    void jobStopped(QString sender, QString jobId, Distribution::Protocol::JobFinishType finishType);
    void jobCannotBegin(QString jobId);
    void jobDidBegin(QString jobId, QString hostName, int portNumber);
    void jobProgressDidChange(QString jobId, double newProgress);
    void jobDidLogMessage(QString jobId, qulonglong logMessageIndex, Distribution::Protocol::LogMessage logMessage);
    void jobDidUpdate(QString jobId);
    void jobDidFinish(QString jobId, Distribution::Protocol::JobFinishType finishType);
    void jobDidReset(QString jobId);
    void debugOutput(Distribution::DebugCategory category, QString message);
    void backupFailed(std::exception_ptr e);

protected:
    bool event(QEvent* e) override;

private Q_SLOTS:
    void performBackup();

private:
    // Rewrites the state file; false with `error` set to the reason (empty when there is none,
    // as without a master).
    bool saveState(std::exception_ptr& error);
    // saveState, and backupFailed when it failed.
    void saveStateOrReport();
    // The save of a start: false, with the reason in `failure`, when it failed and no save of
    // this process has succeeded yet.
    bool saveAtStart(std::string& failure);
    // False when the state file is there but cannot be opened; `failure` then says why.
    bool loadState(std::string& failure);
    // A start that cannot go on: retrying would meet the same file or folder, and going on would
    // overwrite the state or lose it. The master goes, and the event loop ends with code 1.
    void endStart(const std::string& reason);
    void startBackupTimer();
    void scheduleRestart();

    std::unique_ptr<Distribution::Master> master;
    QTimer* backupTimer = nullptr;
    boost::filesystem::path dataDirectory{"."};
    std::uint16_t configuredPort = 0;
    std::uint16_t lastPickedPort = 0;
    std::uint32_t portRangeFirst = 55000;
    std::uint32_t portRangeEnd = 56000;
    // Serialises the writing of the state file, and guards `master` against the saves that the
    // master's threads make while the main thread creates or drops it.
    mutable std::mutex stateMutex;
    std::int64_t backupIntervalSeconds = 90;
    std::wstring stateFileName = L"server.state";
    std::wstring lockFileName = L"server.lock";
    bool debugEnabled = false;
    std::atomic<bool> stateSaved{false};  // a save of this process has succeeded
    QString lastStartFailure;
    bool lastStartEnded = false;
    std::chrono::milliseconds restartDelay{10000};
};
