// The server's central object. It owns the job queue, the table of processing nodes, the node
// executor that serves the clients' remote functions on the RPC port and publishes the client
// notifications on the notification port, the node acceptor, the UDP discovery, the job state
// timer and three workers, and reports to the application through the listener interfaces.
//
//   Distribution::Master master(&delegate, &processingListener, &queueListener, nullptr);
//   master.addArchivingStrategy(processingParametersStrategy);   // before loading the state
//   master.loadStateFile(dataDirectory + "/server.state");
//   master.start(55999, 56000, Distribution::Master::Announce);
//   ...
//   master.saveStateFile(dataDirectory + "/server.state");
//   master.shutdown();
//
// Workers: "master-execution" runs every remote function, every continuation of a remote call,
// the job state timer's expiries, connection results, resynchronisation, node failures and the
// dispatch passes, one at a time; "master-slaves" runs the job notifications of the processing
// nodes; "master-heartbeat" their heartbeats. The master holds no lock across a step: the queue,
// the node table and the lists guard themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "server/master/job_queue.h"
#include "server/master/job_state_timer.h"
#include "server/master/master_listeners.h"
#include "server/master/operation_queue.h"
#include "server/master/state_file.h"
#include "server/nodes/slave_acceptor.h"
#include "server/nodes/slave_discovery.h"

namespace ov::serialization {
class ArchivingStrategy;
}

namespace Distribution {

class NodeExecutor;
class SlaveEndpoint;
class SlaveRegistry;

// The master's durations and its discovery port. The defaults are the system's; tests shorten
// them.
struct MasterTimings {
    std::chrono::milliseconds slaveRpcTimeout{2000};        // calls to processing nodes
    std::chrono::milliseconds jobStateTimeout{60000};       // a node confirms a start or a stop
    std::chrono::milliseconds jobExclusionDuration{900000};  // a node may not take back a job it lost
    std::chrono::milliseconds slaveCooldownDuration{60000};  // a node that lost a job gets none
    std::chrono::milliseconds heartbeatInterval{30000};
    std::chrono::milliseconds blacklistDuration{300000};    // a node the acceptor refused
    std::uint16_t discoveryPort = Distribution::discoveryPort;  // 0: the system picks
};

class Master final : public JobProcessingListener, public SlaveDiscoveryDelegate, public JobStateTimerDelegate {
public:
    using Uuid = boost::uuids::uuid;

    // Only Announce (0) broadcasts the master's announcement at start.
    enum AnnouncementFlag : int { Announce = 0, DoNotAnnounce = 1 };

    // Listeners are not owned and may be null (a null delegate hears nothing).
    Master(MasterDelegate* delegate, JobProcessingListener* jobProcessingListener, JobQueueListener* jobQueueListener,
           DebugListener* debugListener, MasterTimings timings = {});
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Serves on the two ports (0: the system picks; see rpcPort and notificationPort), starts the
    // workers, the timer, the acceptor and discovery. False, with nothing started, when a port
    // cannot be bound.
    bool start(std::uint16_t rpcPort, std::uint16_t notificationPort, AnnouncementFlag announcement);
    // Why the last start failed, with the port and the system's reason; empty after one that
    // succeeded.
    std::string startFailure();
    // Stops everything start started and empties the node table; queue and identifier stay.
    void shutdown();

    // A strategy of the application's archive types (processing parameters and their steps);
    // they serve the RPC wire and the state file, in registration order.
    void addArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy);

    bool isRunning();
    Uuid identifier() const;
    std::uint16_t rpcPort();
    std::uint16_t notificationPort();
    // The UDP port discovery listens on while running, else 0.
    std::uint16_t discoveryListeningPort();

    std::vector<std::tuple<Uuid, Uuid, Protocol::JobProgress>> getAllJobInformation();
    std::vector<Protocol::SlaveInfo> getAllSlaveInfo();

    // The server state (identifier, jobs, known nodes). False when not everything was written.
    bool saveState(std::ostream& stream);
    // False, changing nothing, while running. Reads at most `byteLimit` bytes (-1: no limit); on
    // any failure the master is as if new: fresh identifier, empty queue and node table.
    bool loadState(std::istream& stream, std::int64_t byteLimit = -1);
    // The state through a synced temporary file renamed over `path`; false when it failed, and
    // then `failure` (when given) names the file that failed.
    bool saveStateFile(const std::string& path, FileWriteFailure* failure = nullptr);
    // Loads `path`; a file that cannot be loaded is kept aside, one that cannot be opened stays
    // (CannotOpen). A running master leaves the file alone and answers Refused.
    StateFileLoadResult loadStateFile(const std::string& path);

    // --- the master's remote functions (run on "master-execution")
    Uuid addProcessingJob(Uuid sender, const Protocol::JobParameters& parameters);
    void removeJob(Uuid sender, Uuid job);
    void moveJobInQueue(Uuid sender, Uuid job, int offset);
    void startJob(Uuid sender, Uuid job);
    bool stopJob(Uuid sender, Uuid job);
    std::shared_ptr<Protocol::JobParameters> getProcessingJobParameters(Uuid job);
    std::shared_ptr<std::pair<Uuid, Protocol::JobProgress>> getProcessingJobInformation(Uuid job);
    std::vector<std::pair<Uuid, Protocol::JobParameters>> getAllProcessingJobParameters();
    std::vector<Protocol::LogMessage> getAllLogMessages(Uuid job);
    std::vector<Protocol::LogMessage> getAllLogMessagesFromIndex(Uuid job, std::uint64_t firstIndex);
    void addSlave(const std::string& host, std::uint16_t rpcPort, std::uint16_t notificationPort);
    // Refuses zero and negative values with std::invalid_argument: they would fail every call
    // to every node at once.
    void setSlaveRpcTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds slaveRpcTimeout() const { return std::chrono::milliseconds(slaveRpcTimeout_.load()); }
    Uuid generateEndpointIdentifier();

    // --- JobProcessingListener: the job notifications of the processing nodes
    void onJobCannotBegin(Uuid slave, Uuid job) override;
    void onJobDidBegin(Uuid slave, Uuid job, const std::string& host, int port) override;
    void onJobProgressDidChange(Uuid slave, Uuid job, double progress) override;
    void onJobDidLogMessage(Uuid slave, Uuid job, std::uint64_t index, const Protocol::LogMessage& message) override;
    void onJobDidLogMessages(Uuid slave, Uuid job, std::uint64_t firstIndex,
                             const std::vector<Protocol::LogMessage>& messages) override;
    void onJobDidUpdate(Uuid, Uuid) override {}
    void onJobDidFinish(Uuid slave, Uuid job, Protocol::JobFinishType finishType) override;
    void onJobDidReset(Uuid, Uuid) override {}

    // --- SlaveDiscoveryDelegate (on the discovery thread)
    void onDiscoveryMessage(const std::string& name, const std::map<std::string, std::string>& attributes,
                            const std::string& sender) override;
    bool onSlaveDiscovered(const Uuid& identifier, const std::string& host, std::uint16_t rpcPort,
                           std::uint16_t notificationPort) override;

    // --- JobStateTimerDelegate (on the timer thread: only queues the handling)
    void timerDidExpire(Uuid job, Protocol::JobState state) override;

private:
    // A start or stop the timer watches: the node it was asked of, and when the watch runs out.
    struct Watch {
        Uuid slave;
        std::chrono::steady_clock::time_point deadline;
    };

    void registerImplementations();
    MasterDelegate& delegate();

    // Dispatch and node notifications.
    void tryStartNextPendingJob();
    std::shared_ptr<JobQueue::QueueItem> dissociateJobFromSlave(Uuid job, const std::shared_ptr<SlaveEndpoint>& slave);
    bool checkJobAssociation(Uuid slave, Uuid job);
    void handleTimerExpiry(Uuid job, Protocol::JobState state);
    void handleStartResult(Uuid job, Uuid slave, const std::weak_ptr<SlaveEndpoint>& endpoint, bool accepted);

    // Node connection life cycle.
    bool handleDiscoveredSlave(Uuid identifier, const std::string& host, std::uint16_t rpcPort,
                               std::uint16_t notificationPort);
    void handleConnectedSlave(const SlaveAcceptor::ConnectionResult& result, bool reconnect);
    std::future<void> synchronizeToSlaveState(const std::shared_ptr<SlaveEndpoint>& endpoint, Uuid job,
                                              Protocol::JobProgress progress);
    void synchronizeJobDetails(const std::shared_ptr<SlaveEndpoint>& endpoint,
                               const std::shared_ptr<std::tuple<Uuid, Protocol::JobParameters, Protocol::JobProgress,
                                                                std::vector<Protocol::LogMessage>>>& details);
    void failPreviousJobsOfSlave(const std::shared_ptr<SlaveEndpoint>& endpoint);
    bool isJobClaimedByOtherSlave(const std::shared_ptr<SlaveEndpoint>& endpoint, Uuid job,
                                  const Protocol::JobProgress& reported);
    void slaveExceptionHandler(SlaveEndpoint& endpoint, std::exception_ptr error);
    void handleSlaveFailure(const std::shared_ptr<SlaveEndpoint>& endpoint, std::exception_ptr error);

    // The watches of the job state timer; see the comment at their definition. armWatch and
    // cancelWatchLocked need watchMutex_ held.
    void armWatch(Uuid job, Protocol::JobState state, Uuid slave);
    void cancelWatchLocked(Uuid job, Protocol::JobState state);
    void cancelWatch(Uuid job, Protocol::JobState state);
    std::optional<Uuid> takeDueWatch(Uuid job, Protocol::JobState state);

    void setIdentifier(const Uuid& identifier);
    void enqueue(std::function<void()> operation);
    template <class N, class... Args>
    void notify(Args&&... args);
    template <class F>
    void debug(DebugCategory category, F&& text);

    mutable std::mutex identifierMutex_;
    Uuid identifier_;
    std::atomic<std::int64_t> slaveRpcTimeout_;
    const MasterTimings timings_;

    std::unique_ptr<SlaveDiscovery> discovery_;
    std::unique_ptr<SlaveAcceptor> acceptor_;
    std::unique_ptr<JobStateTimer> jobStateTimer_;
    std::unique_ptr<SlaveExclusionList> slaveBlacklist_;
    std::unique_ptr<SlaveExclusionList> slaveCooldownList_;
    std::unique_ptr<SlaveRegistry> slaveRegistry_;
    std::unique_ptr<JobQueue> jobQueue_;

    QueueingWorkerThread executionThread_;
    QueueingWorkerThread slavesThread_;
    QueueingWorkerThread heartbeatThread_;
    std::shared_ptr<NodeExecutor> nodeExecutor_;
    // The master's own way onto "master-execution" (the node executor keeps its input private).
    std::unique_ptr<OperationInputQueue> executionQueue_;

    std::string discoveryFilter_;
    MasterDelegate* delegate_;
    JobProcessingListener* jobProcessingListener_;
    JobQueueListener* jobQueueListener_;
    DebugListener* debugListener_;

    std::mutex watchMutex_;
    std::map<std::pair<Uuid, Protocol::JobState>, Watch> watches_;
};

}  // namespace Distribution
