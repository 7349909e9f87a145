// The master's single, ordered list of jobs. It hands out job identifiers, keeps each job's state,
// progress and the processing node it is associated with, picks the pending job an idle node gets
// next, and archives itself into the server state file. Every operation is one short critical
// section under the queue's reader-writer lock, so any of the master's workers may call it.
//
// Job states (Protocol::JobState): 1 waiting (added, not started by a client), 2 pending
// (startable, waiting for a node), 3 starting, 4 processing, 5 succeeded, 6 failed, 7 aborting,
// 8 aborted. Only pending jobs are dispatched.
//
// The queue talks to nobody: the master decides when to call it and what to publish afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "libs/serialization/archiver.h"
#include "server/protocol/records.h"

namespace Distribution {

class SlaveEndpoint;

// Processing nodes that may not do something until a deadline: per job (nodes that failed it) and
// the master's blacklist and cooldown list. An entry matches a key by identifier (key not nil), or
// by address and RPC port (key address not empty, port not 0).
class SlaveExclusionList {
public:
    // Adds the node, or renews its entry, until now + duration; then drops expired entries, so a
    // duration of 0 never excludes.
    void exclude(const Protocol::SlaveInfo& slave, std::chrono::milliseconds duration);
    // The same for a node known by identifier only; the nil identifier is ignored.
    void excludeIdentifier(const boost::uuids::uuid& slave, std::chrono::milliseconds duration);
    bool isExcluded(const Protocol::SlaveInfo& slave) const;
    bool isExcluded(const boost::uuids::uuid& slave) const;

private:
    struct Entry {
        Protocol::SlaveInfo slave;
        std::int64_t deadline;  // steady clock, nanoseconds
    };
    static bool matches(const Protocol::SlaveInfo& key, const Protocol::SlaveInfo& entry);

    mutable std::shared_mutex lock_;
    std::list<Entry> entries_;
};

class JobQueue {
public:
    using Uuid = boost::uuids::uuid;

    // One job. The state, progress, node identifier and endpoint are changed only by the queue,
    // under its exclusive lock; callers read them through the queue's snapshots.
    class QueueItem {
    public:
        QueueItem() = default;
        explicit QueueItem(const ov::serialization::UnarchivingKey&) {}
        QueueItem(const QueueItem&) = delete;
        QueueItem& operator=(const QueueItem&) = delete;
        virtual ~QueueItem() = default;

        static constexpr std::int32_t archiveVersion = 1;
        static constexpr std::uint64_t archiveSizeTag = ov::serialization::sizetag::kQueueItem;
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    private:
        friend class JobQueue;

        Protocol::JobProgress progress_;
        Uuid slaveIdentifier_{};
        std::weak_ptr<SlaveEndpoint> slaveEndpoint_;
        SlaveExclusionList exclusions_;
    };

    struct ProcessingInfo {
        Protocol::JobProgress progress;
        Uuid slaveIdentifier{};
        std::weak_ptr<SlaveEndpoint> slaveEndpoint;
    };

    using JobInformation = std::tuple<Uuid, Protocol::JobProgress, Uuid, std::weak_ptr<SlaveEndpoint>>;

    static constexpr std::size_t defaultCapacity = 0x7ffffffe;

    // A capacity below the default serves tests of the full queue.
    explicit JobQueue(std::size_t capacity = defaultCapacity) : capacity_(capacity) {}
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Appends the item under a new random identifier in state waiting, progress 0. Raises
    // Protocol::QueueOverflow when full.
    Uuid addJob(std::shared_ptr<QueueItem> item);
    // Writes state, progress, node and endpoint into the item; a queued job's entry takes the
    // new item in place and the previous item is returned, else the pair is appended (null).
    std::shared_ptr<QueueItem> insertOrReplaceJob(const Uuid& job, std::shared_ptr<QueueItem> item, const Uuid& slave,
                                                  const std::shared_ptr<SlaveEndpoint>& endpoint, Protocol::JobState state,
                                                  double progress);
    // A queued job takes the node (state and progress unchanged); otherwise the given item is
    // appended under the job's identifier in state unknown and returned.
    std::shared_ptr<QueueItem> associateJob(const Uuid& job, std::shared_ptr<QueueItem> item, const Uuid& slave,
                                            const std::shared_ptr<SlaveEndpoint>& endpoint);
    bool removeJob(const Uuid& job);
    // Moves the job by offset places (clamped to the queue); its former position, or -1.
    int moveJob(const Uuid& job, int offset);

    std::shared_ptr<QueueItem> find(const Uuid& job) const;
    std::weak_ptr<SlaveEndpoint> slaveEndpointOf(const Uuid& job) const;
    bool isAssociated(const Uuid& slave, const Uuid& job) const;
    std::shared_ptr<ProcessingInfo> getProcessingInfo(const Uuid& job) const;
    std::shared_ptr<Protocol::JobProgress> getProgress(const Uuid& job) const;
    std::vector<JobInformation> getAllJobInformation() const;
    // Calls the function for every job in queue order under the shared lock: it must not call
    // the queue's changing operations.
    void forEach(const std::function<void(const Uuid&, const std::shared_ptr<const QueueItem>&)>& function) const;
    std::size_t size() const;

    // The first pending job whose exclusions do not hold the node, now starting on that node;
    // a nil identifier and a null item when there is none.
    std::tuple<Uuid, std::shared_ptr<QueueItem>> getNextPendingJobForSlave(const Uuid& slave,
                                                                            const std::shared_ptr<SlaveEndpoint>& endpoint);
    // Waiting (or any state with `force`) becomes pending, without node; the item, else null.
    std::shared_ptr<QueueItem> makeJobStartable(const Uuid& job, bool force);
    // Processing with the given progress; the item, or null.
    std::shared_ptr<QueueItem> setJobRunning(const Uuid& job, double progress);
    // Waiting or pending becomes aborted (without node), starting or processing becomes aborting
    // (node kept). The item only when the state changed; `state` receives the state after the
    // call whenever the job is known.
    std::shared_ptr<QueueItem> stopJob(const Uuid& job, Protocol::JobState* state);
    // Succeeded for 0, aborted for 2, failed otherwise; the node is cleared. The item, or null.
    std::shared_ptr<QueueItem> finishJob(const Uuid& job, Protocol::JobFinishType finishType);
    // Aborting jobs of the node become aborted without node; their identifiers in queue order.
    std::vector<Uuid> abortStoppingJobsOfSlave(const Uuid& slave);
    // Every job of the node becomes failed without node; their identifiers in queue order.
    std::vector<Uuid> failJobsOfSlave(const Uuid& slave);
    void excludeSlaveFromJob(const Uuid& job, const Uuid& slave, std::chrono::milliseconds duration);
    void clear();

    // The record body of the state file: entry count, then per entry the identifier and the
    // item as a polymorphic pointer.
    void archive(ov::serialization::Archiver& archiver) const;
    // Replaces the queue with the one read, but only once all of it was read; aborting jobs
    // come back aborted.
    void unarchive(ov::serialization::Unarchiver& unarchiver);

private:
    using Entry = std::pair<Uuid, std::shared_ptr<QueueItem>>;

    // Through the index, else by walking the list; null when unknown. Lock held by the caller.
    std::shared_ptr<QueueItem> lookup(const Uuid& job) const;
    void append(const Uuid& job, std::shared_ptr<QueueItem> item);
    static void dissociate(QueueItem& item);

    const std::size_t capacity_;
    mutable std::shared_mutex lock_;
    std::list<Entry> queue_;
    std::map<Uuid, std::weak_ptr<QueueItem>> index_;
};

// The only kind of queue item: a job a client submitted, with its parameters and its log.
class JobData : public JobQueue::QueueItem {
public:
    explicit JobData(Protocol::JobParameters parameters) : parameters_(std::move(parameters)) {}
    explicit JobData(const ov::serialization::UnarchivingKey& key) : QueueItem(key) {}

    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    // Set once, before the item is queued.
    const Protocol::JobParameters& parameters() const { return parameters_; }

    std::vector<Protocol::LogMessage> getAllLogMessages() const;
    // From `index` to the end; empty when index is not below the length.
    std::vector<Protocol::LogMessage> getLogMessagesFromIndex(std::uint64_t index) const;
    // Grows the log with empty messages as needed; nothing is ever removed or shifted.
    void setLogMessage(std::uint64_t index, const Protocol::LogMessage& message);
    void setLogMessages(std::uint64_t first, const std::vector<Protocol::LogMessage>& messages);
    // The given messages become the log; stored messages beyond them are kept after them.
    void replaceLogMessages(const std::vector<Protocol::LogMessage>& messages);

private:
    Protocol::JobParameters parameters_;
    mutable std::shared_mutex logLock_;
    std::vector<Protocol::LogMessage> log_;
};

}  // namespace Distribution
