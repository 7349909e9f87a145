// The life of a processing node as the master follows it: it becomes known (discovery or
// "AddSlave"), is connected and handshaken by the acceptor, joins the node table, and the
// master's view of its current job is brought in line with the node's (resynchronisation).
// A node that fails is disconnected and marked offline; the jobs it was stopping end aborted.
#include "server/master/detail/master_internal.h"
#include "server/master/slave_registry.h"
#include "server/nodes/slave_endpoint.h"
#include "server/protocol/functions.h"
#include "server/rpc/errors.h"

namespace Distribution {

using Protocol::JobFinishType;
using Protocol::JobProgress;
using Protocol::JobState;
namespace MN = Protocol::Master::Notifications;
namespace N = Protocol::Notifications;

namespace {

std::string nodeText(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

}  // namespace

void Master::onDiscoveryMessage(const std::string& name, const std::map<std::string, std::string>& attributes,
                                const std::string& sender) {
    debug(DebugCategory::Discovery, [&] {
        std::string line = "From " + sender + ": " + name;
        for (const auto& [key, value] : attributes) line += " '" + key + "'='" + value + "'";
        return line;
    });
}

bool Master::onSlaveDiscovered(const Uuid& identifier, const std::string& host, std::uint16_t rpcPort,
                               std::uint16_t notificationPort) {
    const bool answer = handleDiscoveredSlave(identifier, host, rpcPort, notificationPort);
    debug(DebugCategory::Discovery, [&] { return std::string(answer ? "Answering" : "Discarding"); });
    return answer;
}

bool Master::handleDiscoveredSlave(Uuid identifier, const std::string& host, std::uint16_t rpcPort,
                                   std::uint16_t notificationPort) {
    // Before start and after shutdown there is nothing to connect with.
    if (!acceptor_ || !slaveBlacklist_) return false;
    Protocol::SlaveInfo info;
    info.identifier = identifier;
    info.state = Protocol::SlaveState::Offline;
    info.address = host;
    info.rpcPort = rpcPort;
    info.notificationPort = notificationPort;

    if (slaveBlacklist_->isExcluded(info)) {
        debug(DebugCategory::Discovery, [&] { return "Slave " + nodeText(host, rpcPort) + " is blacklisted"; });
        return false;
    }
    if (acceptor_->isConnecting(info)) {
        debug(DebugCategory::Discovery, [&] { return "Slave " + nodeText(host, rpcPort) + " is already connecting"; });
        return false;
    }
    auto endpoint = slaveRegistry_->findEndpoint(info);
    const bool reconnect = endpoint != nullptr;
    if (reconnect) {
        debug(DebugCategory::Discovery, [&] { return "Slave " + nodeText(host, rpcPort) + " is already known; resynchronizing"; });
    } else {
        endpoint = std::make_shared<SlaveEndpoint>(slavesThread_.makeInputQueue(), heartbeatThread_.makeInputQueue(),
                                                   nodeExecutor_->eventDriver(), debugListener_);
        // The node's own archiving, not a copy: kinds registered later are known here too.
        endpoint->setArchivingStrategy(nodeExecutor_->archivingStrategies());
        endpoint->setRpcTimeout(slaveRpcTimeout());
        endpoint->setHeartbeatInterval(timings_.heartbeatInterval);
    }
    auto attempt = acceptor_->connectSlave(endpoint, info);
    if (!attempt) {
        slaveBlacklist_->exclude(info, timings_.blacklistDuration);
        debug(DebugCategory::Discovery, [&] { return "Added slave " + nodeText(host, rpcPort) + " to blacklist"; });
        return false;
    }
    if (reconnect)
        slaveRegistry_->setSlaveSynchronizing(endpoint);
    else
        delegate().onNodeDiscovered(host, rpcPort);
    nodeExecutor_->enqueueOperationWhen(
        std::move(*attempt),
        [this, reconnect](SlaveAcceptor::ConnectionResult result) { handleConnectedSlave(result, reconnect); }, nullptr);
    return true;
}

void Master::handleConnectedSlave(const SlaveAcceptor::ConnectionResult& result, bool reconnect) {
    const std::string& address = result.slaveInfo.address;
    const std::uint16_t port = result.slaveInfo.rpcPort;
    const auto& endpoint = result.endpoint;
    // The nil identifier means "no node" throughout the queue: a node that reports it cannot be
    // told apart from unassigned jobs and is not taken.
    const bool connected = result.connected && endpoint && !endpoint->getIdentifier().is_nil();
    debug(DebugCategory::Discovery, [&] {
        return "Slave " + nodeText(address, port) +
               (connected ? " connected through " + endpoint->description() : std::string(" failed to connect"));
    });
    if (connected && reconnect) {
        nodeExecutor_->enqueueOperationWhen(
            synchronizeToSlaveState(endpoint, result.currentJob, result.currentJobProgress),
            [this, endpoint] { delegate().onNodeResynchronized(endpoint->hostName(), static_cast<std::uint16_t>(endpoint->port())); },
            nullptr);
        return;
    }
    if (connected) {
        if (!slaveRegistry_->registerEndpoint(endpoint, Protocol::SlaveState::Synchronizing)) {
            endpoint->disconnect();
            delegate().onNodeDiscarded(address, port);
            return;
        }
        endpoint->setExceptionHandler(
            [this](SlaveEndpoint& failed, std::exception_ptr error) { slaveExceptionHandler(failed, error); });
        endpoint->setJobProcessingListener(this);
        endpoint->setRpcTimeout(slaveRpcTimeout());
        endpoint->setHeartbeatInterval(timings_.heartbeatInterval);
        nodeExecutor_->enqueueOperationWhen(
            synchronizeToSlaveState(endpoint, result.currentJob, result.currentJobProgress),
            [this, endpoint] { delegate().onNodeConnected(endpoint->hostName(), static_cast<std::uint16_t>(endpoint->port())); },
            nullptr);
        return;
    }
    // Not taken: the endpoint may still be connected (another protocol version); it goes.
    if (endpoint) endpoint->disconnect();
    if (reconnect) {
        slaveRegistry_->detachEndpoint(endpoint);
        delegate().onNodeDisconnected(address, port);
    } else {
        delegate().onNodeDiscarded(address, port);
    }
}

std::future<void> Master::synchronizeToSlaveState(const std::shared_ptr<SlaveEndpoint>& endpoint, Uuid job,
                                                  JobProgress progress) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> settled = promise->get_future();
    if (job.is_nil()) {
        failPreviousJobsOfSlave(endpoint);
        promise->set_value();
    } else if (isJobClaimedByOtherSlave(endpoint, job, progress)) {
        endpoint->stopJob();  // the answer does not matter
        failPreviousJobsOfSlave(endpoint);
        promise->set_value();
    } else {
        jobQueue_->associateJob(job, std::make_shared<JobData>(Protocol::JobParameters{}), endpoint->getIdentifier(), endpoint);
        nodeExecutor_->enqueueOperationWhen(
            endpoint->getCurrentJobDetails(),
            [this, endpoint, promise](std::shared_ptr<SlaveEndpoint::JobDetails> details) {
                synchronizeJobDetails(endpoint, details);
                promise->set_value();
                tryStartNextPendingJob();
            },
            nullptr);
    }
    tryStartNextPendingJob();
    return settled;
}

void Master::synchronizeJobDetails(const std::shared_ptr<SlaveEndpoint>& endpoint,
                                   const std::shared_ptr<SlaveEndpoint::JobDetails>& details) {
    if (!details) {
        failPreviousJobsOfSlave(endpoint);
        return;
    }
    const Uuid& job = std::get<0>(*details);
    const Protocol::JobParameters& parameters = std::get<1>(*details);
    const JobProgress& progress = std::get<2>(*details);
    const std::vector<Protocol::LogMessage>& log = std::get<3>(*details);
    debug(DebugCategory::Discovery, [&] {
        return std::string("Synchronizing ") + Protocol::toString(progress.state) + " Job " + text(job) + " on Slave " +
               nodeText(endpoint->hostName(), static_cast<std::uint16_t>(endpoint->port()));
    });
    JobState state = progress.state;
    if (state == JobState::Aborting) {
        state = JobState::Aborted;
        const Uuid slave = endpoint->getIdentifier();
        slaveCooldownList_->excludeIdentifier(slave, timings_.slaveCooldownDuration);
        debug(DebugCategory::Discovery, [&] { return "Temporarily excluding slave " + text(slave) + " from processing"; });
    }
    Uuid recordedSlave{};
    std::shared_ptr<SlaveEndpoint> recordedEndpoint;
    if (state == JobState::Starting || state == JobState::Processing) {
        recordedSlave = endpoint->getIdentifier();
        recordedEndpoint = endpoint;
        if (slaveRegistry_->setSlaveProcessing(endpoint) == 0)
            handleSlaveFailure(endpoint, std::make_exception_ptr(Rpc::BrokenTransport()));
    } else {
        slaveRegistry_->setSlaveIdle(endpoint);
    }
    auto item = std::make_shared<JobData>(parameters);
    auto replaced = jobQueue_->insertOrReplaceJob(job, item, recordedSlave, recordedEndpoint, state, progress.progress);
    if (auto previous = std::dynamic_pointer_cast<JobData>(replaced)) item->replaceLogMessages(previous->getAllLogMessages());
    item->replaceLogMessages(log);
    notify<N::JobDidUpdate>(recordedSlave, job);
    if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobDidUpdate(recordedSlave, job);
}

bool Master::isJobClaimedByOtherSlave(const std::shared_ptr<SlaveEndpoint>& endpoint, Uuid job,
                                      const JobProgress& reported) {
    auto other = jobQueue_->slaveEndpointOf(job).lock();
    if (!other || other == endpoint || other->getIdentifier() == endpoint->getIdentifier()) return false;
    auto progress = jobQueue_->getProgress(job);
    if (!progress) return false;
    const bool nodeRunsIt = reported.state == JobState::Starting || reported.state == JobState::Processing ||
                            reported.state == JobState::Succeeded;
    switch (progress->state) {
        case JobState::Pending: return false;
        case JobState::Failed:
        case JobState::Aborting:
        case JobState::Aborted: return !nodeRunsIt;
        case JobState::Unknown:
        case JobState::Waiting:
        case JobState::Starting:
        case JobState::Processing:
        case JobState::Succeeded: return true;
    }
    return false;
}

void Master::failPreviousJobsOfSlave(const std::shared_ptr<SlaveEndpoint>& endpoint) {
    const Uuid slave = endpoint->getIdentifier();
    // Unassigned jobs carry the nil identifier: failing "the jobs of nil" would fail them all.
    std::vector<Uuid> failed;
    if (!slave.is_nil()) failed = jobQueue_->failJobsOfSlave(slave);
    for (const Uuid& job : failed) {
        notify<MN::JobStopped>(slave, job, JobFinishType::Failed);
        if (jobQueueListener_ != nullptr) jobQueueListener_->onJobStopped(slave, job, JobFinishType::Failed);
    }
    slaveRegistry_->setSlaveIdle(endpoint);
    debug(DebugCategory::Discovery, [&] {
        return "Failed " + std::to_string(failed.size()) + " Jobs" + " previously associated with Slave " + endpoint->description();
    });
}

void Master::slaveExceptionHandler(SlaveEndpoint& endpoint, std::exception_ptr error) {
    // On the thread that met the failure: only look the endpoint up and hand the work over.
    if (auto held = slaveRegistry_->getEndpoint(&endpoint)) enqueue([this, held, error] { handleSlaveFailure(held, error); });
}

void Master::handleSlaveFailure(const std::shared_ptr<SlaveEndpoint>& endpoint, std::exception_ptr) {
    if (!endpoint) return;
    const Uuid slave = endpoint->getIdentifier();
    const std::string host = endpoint->hostName();
    const auto port = static_cast<std::uint16_t>(endpoint->port());
    endpoint->disconnect();
    if (slaveRegistry_->detachEndpoint(endpoint) != 2) return;
    enqueue([this, host, port] { delegate().onNodeDisconnected(host, port); });
    if (slave.is_nil()) return;
    for (const Uuid& job : jobQueue_->abortStoppingJobsOfSlave(slave)) {
        notify<MN::JobStopped>(slave, job, JobFinishType::Aborted);
        if (jobQueueListener_ != nullptr) jobQueueListener_->onJobStopped(slave, job, JobFinishType::Aborted);
    }
}

}  // namespace Distribution
