// Jobs onto processing nodes and their reports back: a dispatch pass pairs every idle node that
// is not cooling down with the next pending job it may run; the node's job notifications update
// the queue and go on to clients and the application; the job state timer takes back a start or
// a stop that a node never confirms.
#include "server/master/detail/master_internal.h"
#include "server/master/slave_registry.h"
#include "server/nodes/slave_endpoint.h"
#include "server/protocol/functions.h"
#include "server/rpc/errors.h"

namespace Distribution {

using Protocol::JobFinishType;
using Protocol::JobState;
namespace N = Protocol::Notifications;

void Master::tryStartNextPendingJob() {
    if (!slaveCooldownList_) return;
    auto chosen = slaveRegistry_->selectSlaves([this](const Uuid& slave) { return !slaveCooldownList_->isExcluded(slave); });
    for (const auto& entry : chosen) {
        const Uuid& slave = entry.first;
        const std::shared_ptr<SlaveEndpoint>& endpoint = entry.second;
        Uuid job;
        std::shared_ptr<JobQueue::QueueItem> item;
        std::tie(job, item) = jobQueue_->getNextPendingJobForSlave(slave, endpoint);
        if (!item) {
            slaveRegistry_->setSlaveIdle(endpoint);
            continue;
        }
        auto data = std::dynamic_pointer_cast<JobData>(item);
        if (!data) {
            debug(DebugCategory::Jobs, [&] { return "Invalid type for Job " + text(job); });
            auto finished = jobQueue_->finishJob(job, JobFinishType::Failed);
            slaveRegistry_->setSlaveIdle(endpoint);
            if (finished) {
                notify<N::JobDidUpdate>(Uuid{}, job);
                if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobDidUpdate(Uuid{}, job);
            }
            continue;
        }
        debug(DebugCategory::Jobs, [&] { return "Associated Job " + text(job) + " with Slave " + endpoint->description(); });
        const Uuid node = slave;
        std::weak_ptr<SlaveEndpoint> weak = endpoint;
        nodeExecutor_->enqueueOperationWhen(
            endpoint->startProcessingJob(job, data->parameters()),
            [this, job, node, weak] { handleStartResult(job, node, weak, true); },
            [this, job, node, weak] { handleStartResult(job, node, weak, false); });
    }
}

void Master::handleStartResult(Uuid job, Uuid slave, const std::weak_ptr<SlaveEndpoint>& endpoint, bool accepted) {
    if (accepted) {
        // Armed only while the job still starts on that node: when its "JobDidBegin" came first,
        // a late watch would take a running job away.
        std::lock_guard<std::mutex> lock(watchMutex_);
        auto info = jobQueue_->getProcessingInfo(job);
        if (info && info->progress.state == JobState::Starting && info->slaveIdentifier == slave)
            armWatch(job, JobState::Starting, slave);
        return;
    }
    cancelWatch(job, JobState::Starting);
    // A failed start that arrives after the job moved on (the node began it after all, or a
    // client stopped it) must not make the job pending again: it would run twice.
    auto info = jobQueue_->getProcessingInfo(job);
    if (!info || info->progress.state != JobState::Starting || info->slaveIdentifier != slave) return;
    dissociateJobFromSlave(job, endpoint.lock());
}

std::shared_ptr<JobQueue::QueueItem> Master::dissociateJobFromSlave(Uuid job, const std::shared_ptr<SlaveEndpoint>& slave) {
    if (slave) {
        const Uuid node = slave->getIdentifier();
        if (slaveCooldownList_) slaveCooldownList_->excludeIdentifier(node, timings_.slaveCooldownDuration);
        debug(DebugCategory::Discovery, [&] { return "Temporarily excluding slave " + text(node) + " from processing"; });
        jobQueue_->excludeSlaveFromJob(job, node, timings_.jobExclusionDuration);
        slaveRegistry_->setSlaveIdle(slave);
        // Dispatch is tried again when the node's cooldown and when the job's exclusion end.
        if (jobStateTimer_) {
            jobStateTimer_->cancel(Uuid{}, JobState::Waiting);
            jobStateTimer_->arm(Uuid{}, JobState::Waiting, timings_.slaveCooldownDuration);
            jobStateTimer_->arm(Uuid{}, JobState::Waiting, timings_.jobExclusionDuration);
        }
    }
    auto item = jobQueue_->makeJobStartable(job, true);
    debug(DebugCategory::Jobs, [&] {
        return "Dissociated Job " + text(job) + " from Slave " + (slave ? slave->description() : std::string("[disconnected]")) +
               "; preventing re-assignment for ~" + std::to_string(timings_.jobExclusionDuration.count() / 60000) +
               " minutes.";
    });
    enqueue([this] { tryStartNextPendingJob(); });
    return item;
}

bool Master::checkJobAssociation(Uuid slave, Uuid job) {
    if (jobQueue_->isAssociated(slave, job)) return true;
    debug(DebugCategory::Jobs, [&] {
        const std::string line = text(job) + " is not associated with Slave " + text(slave);
        if (auto owner = jobQueue_->slaveEndpointOf(job).lock()) return line + " (but with " + text(owner->getIdentifier()) + ").";
        return line + " (it is unassigned).";
    });
    return false;
}

void Master::onJobCannotBegin(Uuid slave, Uuid job) {
    if (!checkJobAssociation(slave, job)) return;
    cancelWatch(job, JobState::Starting);
    auto endpoint = jobQueue_->slaveEndpointOf(job).lock();
    auto item = dissociateJobFromSlave(job, endpoint);
    if (!item) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (begin failure)."; });
        return;
    }
    if (endpoint) executionQueue_->enqueueTimedOperation(timings_.jobExclusionDuration, [this] { tryStartNextPendingJob(); });
    if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobCannotBegin(slave, job);
}

void Master::onJobDidBegin(Uuid slave, Uuid job, const std::string& host, int port) {
    if (!checkJobAssociation(slave, job)) return;
    std::shared_ptr<JobQueue::QueueItem> item;
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        cancelWatchLocked(job, JobState::Starting);
        item = jobQueue_->setJobRunning(job, 0.0);
    }
    if (!item) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (begin)."; });
        return;
    }
    notify<N::JobDidBegin>(slave, job, host, port);
    if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobDidBegin(slave, job, host, port);
}

void Master::onJobProgressDidChange(Uuid slave, Uuid job, double progress) {
    if (!checkJobAssociation(slave, job)) return;
    if (!jobQueue_->setJobRunning(job, progress)) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (change)."; });
        return;
    }
    notify<N::JobProgressDidChange>(slave, job, progress);
    if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobProgressDidChange(slave, job, progress);
}

void Master::onJobDidLogMessage(Uuid slave, Uuid job, std::uint64_t index, const Protocol::LogMessage& message) {
    if (!checkJobAssociation(slave, job)) return;
    auto data = std::dynamic_pointer_cast<JobData>(jobQueue_->find(job));
    if (!data) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (log)."; });
        return;
    }
    data->setLogMessage(index, message);
    notify<N::JobDidLogMessage>(slave, job, static_cast<unsigned long long>(index), message);
    if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobDidLogMessage(slave, job, index, message);
}

void Master::onJobDidLogMessages(Uuid slave, Uuid job, std::uint64_t firstIndex,
                                 const std::vector<Protocol::LogMessage>& messages) {
    if (!checkJobAssociation(slave, job)) return;
    auto data = std::dynamic_pointer_cast<JobData>(jobQueue_->find(job));
    if (!data) {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (logs)."; });
        return;
    }
    data->setLogMessages(firstIndex, messages);
    notify<N::JobDidLogMessages>(slave, job, static_cast<unsigned long long>(firstIndex), messages);
    if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobDidLogMessages(slave, job, firstIndex, messages);
}

void Master::onJobDidFinish(Uuid slave, Uuid job, JobFinishType finishType) {
    if (!checkJobAssociation(slave, job)) return;
    cancelWatch(job, JobState::Aborting);
    auto endpoint = jobQueue_->slaveEndpointOf(job).lock();
    if (jobQueue_->finishJob(job, finishType)) {
        if (endpoint) slaveRegistry_->setSlaveIdle(endpoint);
        notify<N::JobDidFinish>(slave, job, finishType);
        if (jobProcessingListener_ != nullptr) jobProcessingListener_->onJobDidFinish(slave, job, finishType);
    } else {
        debug(DebugCategory::Jobs, [&] { return text(job) + " does not exist (finish)."; });
    }
    enqueue([this] { tryStartNextPendingJob(); });
}

void Master::timerDidExpire(Uuid job, JobState state) {
    enqueue([this, job, state] { handleTimerExpiry(job, state); });
}

void Master::handleTimerExpiry(Uuid job, JobState state) {
    if (job.is_nil()) {
        tryStartNextPendingJob();
        return;
    }
    // Only a watch that is still armed and due, for a job still in that state on that node: the
    // node may have confirmed in the meantime, and the job may have moved to another node.
    const auto watched = takeDueWatch(job, state);
    if (!watched) return;
    auto info = jobQueue_->getProcessingInfo(job);
    if (!info || info->progress.state != state || info->slaveIdentifier != *watched) return;
    auto endpoint = info->slaveEndpoint.lock();
    if (!endpoint) return;
    debug(DebugCategory::Jobs, [&] {
        return text(job) + " timed out (" + Protocol::toString(state) + ") for slave " + endpoint->description() + ".";
    });
    // The node counts as failed. After a start it is disconnected only once its stop call has
    // ended (answered, refused or timed out): disconnecting at once would drop the stop before it
    // is sent, and the node would go on with a job that is pending again.
    auto fail = [this, endpoint] { handleSlaveFailure(endpoint, std::make_exception_ptr(Rpc::ClosedTransport())); };
    if (state == JobState::Starting) {
        nodeExecutor_->enqueueOperationWhen(endpoint->stopJob(), fail, fail);
        dissociateJobFromSlave(job, endpoint);
        return;
    }
    if (state == JobState::Aborting) onJobDidFinish(endpoint->getIdentifier(), job, JobFinishType::Aborted);
    fail();
}

// --- watches of the job state timer
//
// A watch pairs the timer's entry for (job, state) with the node the start or stop was asked of.
// Arming cancels the pair's earlier entries, so the timer holds at most one entry per pair and
// the watch tells whom it concerns; an expiry acts only on a due watch.

void Master::armWatch(Uuid job, JobState state, Uuid slave) {
    if (!jobStateTimer_) return;
    // Taken before the timer's own reading of the clock, so the watch is due when its entry fires.
    const auto deadline = std::chrono::steady_clock::now() + timings_.jobStateTimeout;
    jobStateTimer_->cancel(job, state);
    jobStateTimer_->arm(job, state, timings_.jobStateTimeout);
    watches_[{job, state}] = Watch{slave, deadline};
}

void Master::cancelWatchLocked(Uuid job, JobState state) {
    if (jobStateTimer_) jobStateTimer_->cancel(job, state);
    watches_.erase({job, state});
}

void Master::cancelWatch(Uuid job, JobState state) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    cancelWatchLocked(job, state);
}

std::optional<Master::Uuid> Master::takeDueWatch(Uuid job, JobState state) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    auto found = watches_.find({job, state});
    if (found == watches_.end() || std::chrono::steady_clock::now() < found->second.deadline) return std::nullopt;
    const Uuid slave = found->second.slave;
    watches_.erase(found);
    return slave;
}

}  // namespace Distribution
