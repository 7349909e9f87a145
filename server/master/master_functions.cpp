// The eighteen remote functions that clients call on the RPC port. Each runs on
// "master-execution"; a change of a job goes first into the queue, then to the clients as a
// notification, then to the application's listener.
#include "server/master/detail/master_internal.h"
#include "libs/base/random_uuid.h"
#include "server/master/slave_registry.h"
#include "server/network/resolve_host.h"
#include "server/nodes/slave_endpoint.h"
#include "server/protocol/functions.h"
#include "server/rpc/errors.h"

namespace Distribution {

using Protocol::JobFinishType;
using Protocol::JobParameters;
using Protocol::JobProgress;
using Protocol::JobState;
using Protocol::LogMessage;
namespace M = Protocol::Master;
namespace MN = Protocol::Master::Notifications;

void Master::registerImplementations() {
    auto& node = *nodeExecutor_;
    node.registerExecutorImplementationFor<M::AddProcessingJob>(
        [this](Uuid sender, JobParameters parameters) { return addProcessingJob(sender, parameters); });
    node.registerExecutorImplementationFor<M::RemoveJob>([this](Uuid sender, Uuid job) { removeJob(sender, job); });
    node.registerExecutorImplementationFor<M::MoveJobInQueue>(
        [this](Uuid sender, Uuid job, int offset) { moveJobInQueue(sender, job, offset); });
    node.registerExecutorImplementationFor<M::StartJob>([this](Uuid sender, Uuid job) { startJob(sender, job); });
    node.registerExecutorImplementationFor<M::StopJob>([this](Uuid sender, Uuid job) { return stopJob(sender, job); });
    node.registerExecutorImplementationFor<M::GetProcessingJobParameters>(
        [this](Uuid job) { return getProcessingJobParameters(job); });
    node.registerExecutorImplementationFor<M::GetProcessingJobInformation>(
        [this](Uuid job) { return getProcessingJobInformation(job); });
    node.registerExecutorImplementationFor<M::GetAllProcessingJobParameters>(
        [this] { return getAllProcessingJobParameters(); });
    node.registerExecutorImplementationFor<M::GetAllProcessingJobInformation>([this] { return getAllJobInformation(); });
    node.registerExecutorImplementationFor<M::GetAllLogMessages>([this](Uuid job) { return getAllLogMessages(job); });
    node.registerExecutorImplementationFor<M::GetAllLogMessagesFromIndex>(
        [this](Uuid job, unsigned long long first) { return getAllLogMessagesFromIndex(job, first); });
    node.registerExecutorImplementationFor<M::GetAllSlaveInfo>([this] { return getAllSlaveInfo(); });
    node.registerExecutorImplementationFor<M::AddSlave>(
        [this](const std::string& host, unsigned short rpcPort, unsigned short notificationPort) {
            addSlave(host, rpcPort, notificationPort);
        });
    node.registerExecutorImplementationFor<M::RemoveSlaveByHost>([this](const std::string& host, unsigned short port) {
        return slaveRegistry_->removeSlaveByHost(resolveHostAddress(host), port);
    });
    node.registerExecutorImplementationFor<M::RemoveSlaveByIdentifier>(
        [this](Uuid slave) { return slaveRegistry_->removeSlaveByIdentifier(slave); });
    node.registerExecutorImplementationFor<M::GetSlaveTimeout>([this] { return slaveRpcTimeout(); });
    node.registerExecutorImplementationFor<M::SetSlaveTimeout>(
        [this](std::chrono::milliseconds timeout) { setSlaveRpcTimeout(timeout); });
    node.registerExecutorImplementationFor<M::GenerateEndpointIdentifier>([this] { return generateEndpointIdentifier(); });
}

Master::Uuid Master::addProcessingJob(Uuid sender, const JobParameters& parameters) {
    const Uuid job = jobQueue_->addJob(std::make_shared<JobData>(parameters));
    notify<MN::JobAdded>(sender, job, parameters);
    if (jobQueueListener_ != nullptr) jobQueueListener_->onJobAdded(sender, job, parameters);
    return job;
}

void Master::removeJob(Uuid sender, Uuid job) {
    auto info = jobQueue_->getProcessingInfo(job);
    if (!info) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (remove)."; });
        return;
    }
    if (!info->slaveIdentifier.is_nil()) throw Protocol::ErrorRemovingRunningJob();
    if (!jobQueue_->removeJob(job)) return;
    notify<MN::JobRemoved>(sender, job);
    if (jobQueueListener_ != nullptr) jobQueueListener_->onJobRemoved(sender, job);
}

void Master::moveJobInQueue(Uuid sender, Uuid job, int offset) {
    const int index = jobQueue_->moveJob(job, offset);
    if (index < 0) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (move)."; });
        return;
    }
    notify<MN::JobMoved>(sender, job, index, offset);
    if (jobQueueListener_ != nullptr) jobQueueListener_->onJobMoved(sender, job, index, offset);
}

void Master::startJob(Uuid sender, Uuid job) {
    if (jobQueue_->makeJobStartable(job, false)) {
        notify<MN::JobStarted>(sender, job);
        if (jobQueueListener_ != nullptr) jobQueueListener_->onJobStarted(sender, job);
    } else {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (start)."; });
    }
    tryStartNextPendingJob();
}

bool Master::stopJob(Uuid sender, Uuid job) {
    JobState after = JobState::Unknown;
    auto item = jobQueue_->stopJob(job, &after);
    if (!item) {
        debug(DebugCategory::Jobs, [&] {
            if (after == JobState::Unknown && !jobQueue_->find(job)) return text(job) + " does not exist (stop).";
            return text(job) + " cannot be stopped (state is " + Protocol::toString(after) + ").";
        });
        return false;
    }
    cancelWatch(job, JobState::Starting);
    if (after == JobState::Aborting) {
        auto info = jobQueue_->getProcessingInfo(job);
        auto endpoint = info ? info->slaveEndpoint.lock() : nullptr;
        if (endpoint && slaveRegistry_->getEndpoint(endpoint.get())) {
            {
                // Armed only while the job still aborts on that node: a finish reported since
                // must not leave a watch behind.
                std::lock_guard<std::mutex> lock(watchMutex_);
                auto now = jobQueue_->getProcessingInfo(job);
                if (now && now->progress.state == JobState::Aborting && now->slaveIdentifier == info->slaveIdentifier)
                    armWatch(job, JobState::Aborting, info->slaveIdentifier);
            }
            std::weak_ptr<JobQueue::QueueItem> stillQueued = item;
            nodeExecutor_->enqueueOperationWhen(
                endpoint->stopJob(),
                [this, sender, job, stillQueued] {
                    if (!stillQueued.lock()) return;
                    notify<MN::JobStopped>(sender, job, JobFinishType::Aborted);
                    if (jobQueueListener_ != nullptr) jobQueueListener_->onJobStopped(sender, job, JobFinishType::Aborted);
                },
                nullptr);
            return true;
        }
        jobQueue_->finishJob(job, JobFinishType::Aborted);
    }
    notify<MN::JobStopped>(sender, job, JobFinishType::Aborted);
    if (jobQueueListener_ != nullptr) jobQueueListener_->onJobStopped(sender, job, JobFinishType::Aborted);
    return true;
}

std::shared_ptr<JobParameters> Master::getProcessingJobParameters(Uuid job) {
    if (auto data = std::dynamic_pointer_cast<JobData>(jobQueue_->find(job)))
        return std::make_shared<JobParameters>(data->parameters());
    debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (parameters)."; });
    return nullptr;
}

std::shared_ptr<std::pair<Master::Uuid, JobProgress>> Master::getProcessingJobInformation(Uuid job) {
    if (auto info = jobQueue_->getProcessingInfo(job))
        return std::make_shared<std::pair<Uuid, JobProgress>>(info->slaveIdentifier, info->progress);
    debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (info)."; });
    return nullptr;
}

std::vector<std::pair<Master::Uuid, JobParameters>> Master::getAllProcessingJobParameters() {
    std::vector<std::pair<Uuid, JobParameters>> all;
    jobQueue_->forEach([&](const Uuid& job, const std::shared_ptr<const JobQueue::QueueItem>& item) {
        if (auto data = std::dynamic_pointer_cast<const JobData>(item)) all.emplace_back(job, data->parameters());
    });
    return all;
}

std::vector<LogMessage> Master::getAllLogMessages(Uuid job) {
    if (auto data = std::dynamic_pointer_cast<JobData>(jobQueue_->find(job))) return data->getAllLogMessages();
    debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (logs)."; });
    return {};
}

std::vector<LogMessage> Master::getAllLogMessagesFromIndex(Uuid job, std::uint64_t firstIndex) {
    if (auto data = std::dynamic_pointer_cast<JobData>(jobQueue_->find(job))) return data->getLogMessagesFromIndex(firstIndex);
    debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (partial logs)."; });
    return {};
}

void Master::addSlave(const std::string& host, std::uint16_t rpcPort, std::uint16_t notificationPort) {
    const std::string address = resolveHostAddress(host);
    Protocol::SlaveInfo info;
    info.state = Protocol::SlaveState::Offline;
    info.address = address;
    info.rpcPort = rpcPort;
    info.notificationPort = notificationPort;
    slaveRegistry_->addSlaveInfo(info);
    handleDiscoveredSlave(Uuid{}, address, rpcPort, notificationPort);
}

void Master::setSlaveRpcTimeout(std::chrono::milliseconds timeout) {
    // An RPC error, so that the caller reads why; the time-out in force stays.
    if (timeout.count() <= 0) throw Rpc::Exception("The slave time-out must be positive.");
    slaveRpcTimeout_.exchange(timeout.count());
    enqueue([this] {
        slaveRegistry_->forEachSlave([this](const std::shared_ptr<SlaveEndpoint>& endpoint) {
            if (endpoint && endpoint->isConnected()) endpoint->setRpcTimeout(slaveRpcTimeout());
        });
    });
}

Master::Uuid Master::generateEndpointIdentifier() { return ov::generateRandomUuid(); }

}  // namespace Distribution
