#include "server/app/distribution_server_application.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include <QTimer>

#include <boost/filesystem/operations.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "libs/base/string_conversion.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/processing_parameters_wrapper.h"
#include "postprocessing/processing_step_archiving.h"
#include "postprocessing/vyr7/scanner_step_archiving.h"
#include "server/master/master.h"
#include "server/master/state_file.h"
#include "server/rpc/errors.h"

namespace {

// Obtained before main runs, so every restart event of the process has the same type.
const QEvent::Type restartServerEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

QString fromNarrow(const std::string& text) { return QString::fromStdString(text); }

void makeDirectory(const boost::filesystem::path& directory) {
    if (!boost::filesystem::is_directory(directory)) boost::filesystem::create_directories(directory);
}

}  // namespace

QEvent::Type RestartServerEvent::eventType() { return restartServerEventType; }

namespace Distribution {

PortChoice choosePort(std::uint16_t configuredPort, std::uint16_t lastPickedPort, std::uint32_t portRangeFirst,
                      std::uint32_t portRangeEnd) {
    if (configuredPort != 0) return {configuredPort, lastPickedPort};
    // Signed arithmetic, so a candidate near 0 cannot wrap to a port above the range.
    const std::int64_t candidate = lastPickedPort == 0 ? 0 : std::int64_t{lastPickedPort} - 2;
    if (candidate > 0 && candidate >= std::int64_t{portRangeFirst}) {
        const auto port = static_cast<std::uint16_t>(candidate);
        return {port, port};
    }
    const auto top = static_cast<std::uint16_t>(portRangeEnd - 1);
    return {top, top};
}

int backupTimerMilliseconds(std::int64_t seconds) {
    if (seconds <= 0) return 0;
    if (seconds > INT_MAX / 1000) return INT_MAX;
    return static_cast<int>(seconds * 1000);
}

}  // namespace Distribution

DistributionServerApplication::DistributionServerApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}

DistributionServerApplication::~DistributionServerApplication() {
    // A master that still runs reports to this object until its shutdown returns.
    if (master) {
        master->shutdown();
        std::lock_guard<std::mutex> lock(stateMutex);
        master.reset();
    }
}

void DistributionServerApplication::setPort(std::uint16_t port) {
    if (port == 65535)
        throw std::invalid_argument(
            "Port 65535 cannot be used: the notification port is the next one and would be out of range.");
    configuredPort = port;
}

void DistributionServerApplication::setBackupInterval(std::int64_t seconds) { backupIntervalSeconds = seconds; }

void DistributionServerApplication::setDataDirectory(const boost::filesystem::path& directory) {
    std::lock_guard<std::mutex> lock(stateMutex);
    dataDirectory = directory;
}

void DistributionServerApplication::setRestartDelay(std::chrono::milliseconds delay) { restartDelay = delay; }

boost::filesystem::path DistributionServerApplication::stateFilePath() const {
    return dataDirectory / boost::filesystem::path(ov::to_utf8(stateFileName));
}

boost::filesystem::path DistributionServerApplication::lockFilePath() const {
    return dataDirectory / boost::filesystem::path(ov::to_utf8(lockFileName));
}

boost::filesystem::path DistributionServerApplication::resolvedStateFilePath() const {
    const boost::filesystem::path file(Distribution::fileBehindLink(stateFilePath().string()));
    // The folder resolved, the name kept: where no link leads to a file, the saves write one
    // under this name (a start sets a link to nothing aside first).
    boost::system::error_code error;
    const boost::filesystem::path folder = boost::filesystem::canonical(file.parent_path(), error);
    return error ? file : folder / file.filename();
}

boost::filesystem::path DistributionServerApplication::stateLockFilePath() const {
    return resolvedStateFilePath().string() + ".lock";
}

void DistributionServerApplication::prepareDataDirectory() const {
    makeDirectory(dataDirectory);
    // Each save writes a temporary file beside the state file and renames it: both need the
    // folder, not only the file, to be writable.
    if (::access(dataDirectory.c_str(), W_OK | X_OK) != 0)
        throw std::runtime_error("The data folder \"" + dataDirectory.string() + "\" cannot be written: " +
                                 std::strerror(errno) + ".");
}

QString DistributionServerApplication::identifierText(const Uuid& identifier) {
    if (identifier.is_nil()) return QString();
    return QString::fromStdString(boost::uuids::to_string(identifier));
}

QString DistributionServerApplication::serverIdentifier() const {
    if (!master || !master->isRunning()) return QString();
    return identifierText(master->identifier());
}

QList<DistributionServerApplication::JobEntry> DistributionServerApplication::jobList() const {
    QList<JobEntry> jobs;
    if (!master) return jobs;
    for (const auto& information : master->getAllJobInformation()) {
        const Uuid& job = std::get<0>(information);
        const Uuid& node = std::get<1>(information);
        jobs.push_back(JobEntry{identifierText(job), identifierText(node), std::get<2>(information)});
    }
    return jobs;
}

QList<DistributionServerApplication::NodeEntry> DistributionServerApplication::nodeList() const {
    QList<NodeEntry> nodes;
    if (!master) return nodes;
    for (const auto& info : master->getAllSlaveInfo())
        nodes.push_back(NodeEntry{static_cast<std::int32_t>(info.state), identifierText(info.identifier),
                                  fromNarrow(info.name), fromNarrow(info.address), info.rpcPort});
    return nodes;
}

// --- start and stop

void DistributionServerApplication::start() { start(false); }

void DistributionServerApplication::start(bool debug) {
    if (master) return;
    const auto choice = Distribution::choosePort(configuredPort, lastPickedPort, portRangeFirst, portRangeEnd);
    lastPickedPort = choice.lastPickedPort;
    const std::uint16_t rpcPort = choice.rpcPort;
    debugEnabled = debug;
    Q_EMIT serverWillStart();

    {
        std::lock_guard<std::mutex> lock(stateMutex);
        master = std::make_unique<Distribution::Master>(this, this, this, debug ? this : nullptr);
    }
    // The order fixes the type indices on the wire and in the state file.
    master->addArchivingStrategy(Libraries::Devices::Postprocessing::Distributed::makeProcessingParametersArchiving());
    master->addArchivingStrategy(Libraries::Devices::Postprocessing::makeProcessingStepArchiving());
    master->addArchivingStrategy(Quarvel::Devices::VYR7::Postprocessing::makeProcessingStepArchiving());
    std::string failure;
    if (!loadState(failure)) return endStart(failure);

    const bool started = master->start(rpcPort, static_cast<std::uint16_t>(rpcPort + 1), Distribution::Master::Announce);
    // Saved at once, so that a kill right after the start keeps the identifier.
    if (started && !saveAtStart(failure)) {
        master->shutdown();
        return endStart(failure);
    }
    lastStartFailure = started ? QString() : fromNarrow(master->startFailure());
    lastStartEnded = false;
    Q_EMIT serverDidStart(started);
    if (started) {
        startBackupTimer();
    } else {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            master.reset();
        }
        scheduleRestart();
    }
}

void DistributionServerApplication::endStart(const std::string& reason) {
    lastStartFailure = fromNarrow(reason);
    lastStartEnded = true;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        master.reset();
    }
    Q_EMIT serverDidStart(false);
    // Queued, so that it also ends a loop that has not begun yet.
    QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void DistributionServerApplication::stop() {
    if (!master) return;
    Q_EMIT serverWillStop();
    // The final save is reported like any other: the state on disk would be older than the queue.
    saveStateOrReport();
    master->shutdown();
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        master.reset();
    }
    Q_EMIT serverDidStop();
}

void DistributionServerApplication::restart() {
    stop();
    start(debugEnabled);
}

void DistributionServerApplication::requestToQuit() { QCoreApplication::postEvent(this, new TerminateEvent()); }

bool DistributionServerApplication::event(QEvent* e) {
    if (e->type() == TerminateEvent::eventType) {
        stop();
        QCoreApplication::exit(0);
        return true;
    }
    if (e->type() == RestartServerEvent::eventType()) {
        stop();
        scheduleRestart();
        return true;
    }
    return QCoreApplication::event(e);
}

void DistributionServerApplication::scheduleRestart() {
    QTimer::singleShot(restartDelay, this, [this] { restart(); });
}

void DistributionServerApplication::startBackupTimer() {
    if (backupTimer != nullptr) {
        backupTimer->stop();
        delete backupTimer;
        backupTimer = nullptr;
    }
    // A zero interval would rewrite the file on every pass of the event loop.
    const int milliseconds = Distribution::backupTimerMilliseconds(backupIntervalSeconds);
    if (milliseconds == 0) return;
    backupTimer = new QTimer(this);
    connect(backupTimer, &QTimer::timeout, this, &DistributionServerApplication::performBackup);
    backupTimer->setSingleShot(false);
    backupTimer->start(milliseconds);
}

void DistributionServerApplication::performBackup() { saveStateOrReport(); }

// --- the state file

bool DistributionServerApplication::saveState(std::exception_ptr& error) {
    error = nullptr;
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!master) return false;
    try {
        makeDirectory(dataDirectory);
        const std::string path = stateFilePath().string();
        Distribution::FileWriteFailure failure;
        if (master->saveStateFile(path, &failure)) {
            stateSaved = true;
            return true;
        }
        // The line names what failed: mostly the temporary file beside the state file.
        using Step = Distribution::FileWriteFailure::Step;
        std::string text;
        switch (failure.step) {
            case Step::Temporary:
                text = "The temporary state file \"" + failure.file + "\" could not be written";
                break;
            case Step::Rename:
                text = "The state file \"" + failure.file + "\" could not be replaced";
                break;
            case Step::FolderSync:
                text = "The data folder \"" + failure.file + "\" could not be synced";
                break;
        }
        if (failure.error != 0) text += std::string(": ") + std::strerror(failure.error);
        throw std::runtime_error(text + ".");
    } catch (...) {
        error = std::current_exception();
        return false;
    }
}

void DistributionServerApplication::saveStateOrReport() {
    std::exception_ptr error;
    if (!saveState(error)) Q_EMIT backupFailed(error);
}

// A save that fails before any has succeeded ends the start, as a data folder that cannot be
// written does: the state could never be saved, and every job change would be lost at a kill.
// Once one has succeeded (a restart after the disk filled up, say), it is reported as any other.
bool DistributionServerApplication::saveAtStart(std::string& failure) {
    std::exception_ptr error;
    if (saveState(error)) return true;
    if (stateSaved) {
        Q_EMIT backupFailed(error);
        return true;
    }
    failure = "The state could not be saved.";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
    }
    return false;
}

bool DistributionServerApplication::loadState(std::string& failure) {
    const boost::filesystem::path file = stateFilePath();
    // No file (also when a folder on the way is missing or is a file) is the first run; a
    // symbolic link, even one to nothing, is for the master to load or set aside.
    boost::system::error_code error;
    if (boost::filesystem::symlink_status(file, error).type() == boost::filesystem::file_not_found) return true;
    const std::string path = file.string();
    const auto result = master->loadStateFile(path);
    if (result.outcome == Distribution::StateFileLoad::CannotOpen) {
        failure = "The state file \"" + path + "\" cannot be opened: " + std::strerror(result.error) + ".";
        return false;
    }
    // The master starts afresh; the operator learns why and where the old file went.
    const std::string what = result.reason.empty() ? "could not be read" : result.reason;
    if (result.outcome == Distribution::StateFileLoad::KeptAside) {
        Q_EMIT serverFailure(std::make_exception_ptr(std::runtime_error(
            "The state file \"" + path + "\" " + what + "; it was kept as \"" + result.keptAs +
            "\" and the server starts with an empty job queue.")));
    } else if (result.outcome == Distribution::StateFileLoad::Unreadable) {
        Q_EMIT serverFailure(std::make_exception_ptr(std::runtime_error(
            "The state file \"" + path + "\" " + what + (result.reason.empty() ? " nor" : " and could not be") +
            " kept aside; the server starts with an empty job queue.")));
    }
    return true;
}

// --- MasterDelegate

void DistributionServerApplication::onNodeDiscovered(const std::string& address, std::uint16_t port) {
    Q_EMIT nodeDiscovered(fromNarrow(address), port);
}
void DistributionServerApplication::onNodeDiscarded(const std::string& address, std::uint16_t port) {
    Q_EMIT nodeDiscarded(fromNarrow(address), port);
}
void DistributionServerApplication::onNodeConnected(const std::string& address, std::uint16_t port) {
    Q_EMIT nodeConnected(fromNarrow(address), port);
}
void DistributionServerApplication::onNodeResynchronized(const std::string& address, std::uint16_t port) {
    Q_EMIT nodeResynchronized(fromNarrow(address), port);
}
void DistributionServerApplication::onNodeDisconnected(const std::string& address, std::uint16_t port) {
    Q_EMIT nodeDisconnected(fromNarrow(address), port);
}

void DistributionServerApplication::onMasterFailure(std::exception_ptr e) {
    Q_EMIT serverFailure(e);
    bool restart = true;
    if (e) {
        try {
            std::rethrow_exception(e);
        } catch (const Rpc::Exception&) {
            restart = true;
        } catch (const ov::serialization::unknown_type&) {
            // The state or the wire holds a kind this program does not know: a restart would
            // meet it again.
            restart = false;
        } catch (const std::exception&) {
            restart = true;
        } catch (...) {
            restart = false;
        }
    }
    if (restart) {
        QCoreApplication::postEvent(this, new RestartServerEvent());
    } else {
        requestToQuit();
    }
}

// --- JobQueueListener

void DistributionServerApplication::onJobAdded(Uuid sender, Uuid job, const Distribution::Protocol::JobParameters& parameters) {
    saveStateOrReport();
    Q_EMIT jobAdded(identifierText(sender), identifierText(job), parameters);
}
void DistributionServerApplication::onJobRemoved(Uuid sender, Uuid job) {
    saveStateOrReport();
    Q_EMIT jobRemoved(identifierText(sender), identifierText(job));
}
void DistributionServerApplication::onJobMoved(Uuid sender, Uuid job, int previousIndex, int offset) {
    saveStateOrReport();
    Q_EMIT jobMoved(identifierText(sender), identifierText(job), previousIndex, offset);
}
void DistributionServerApplication::onJobStarted(Uuid sender, Uuid job) {
    saveStateOrReport();
    Q_EMIT jobStarted(identifierText(sender), identifierText(job));
}
void DistributionServerApplication::onJobStopped(Uuid sender, Uuid job, Distribution::Protocol::JobFinishType finishType) {
    saveStateOrReport();
    Q_EMIT jobStopped(identifierText(sender), identifierText(job), finishType);
}

// --- JobProcessingListener

void DistributionServerApplication::onJobCannotBegin(Uuid, Uuid job) {
    saveStateOrReport();
    Q_EMIT jobCannotBegin(identifierText(job));
}
void DistributionServerApplication::onJobDidBegin(Uuid, Uuid job, const std::string& hostName, int port) {
    saveStateOrReport();
    Q_EMIT jobDidBegin(identifierText(job), fromNarrow(hostName), port);
}
void DistributionServerApplication::onJobProgressDidChange(Uuid, Uuid job, double progress) {
    Q_EMIT jobProgressDidChange(identifierText(job), progress);
}
void DistributionServerApplication::onJobDidLogMessage(Uuid, Uuid job, std::uint64_t index,
                                                       const Distribution::Protocol::LogMessage& message) {
    Q_EMIT jobDidLogMessage(identifierText(job), index, message);
}
void DistributionServerApplication::onJobDidUpdate(Uuid, Uuid job) {
    saveStateOrReport();
    Q_EMIT jobDidUpdate(identifierText(job));
}
void DistributionServerApplication::onJobDidFinish(Uuid, Uuid job, Distribution::Protocol::JobFinishType finishType) {
    saveStateOrReport();
    Q_EMIT jobDidFinish(identifierText(job), finishType);
}
void DistributionServerApplication::onJobDidReset(Uuid, Uuid job) {
    saveStateOrReport();
    Q_EMIT jobDidReset(identifierText(job));
}

// --- DebugListener

void DistributionServerApplication::onDebugOutput(Distribution::DebugCategory category, const std::string& message) {
    Q_EMIT debugOutput(category, fromNarrow(message));
}
