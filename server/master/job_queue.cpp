/*
 * Keeps the master's jobs in an ordered list that owns them, beside an index of weak references
 * for quick lookup by identifier. A job normally goes from Waiting through Pending, Starting and
 * Processing to Succeeded, Failed or Aborted; a stop during the middle states passes through
 * Aborting. The queue's lock guards the list, the index and the progress and node fields of queued
 * items, while job logs and exclusion lists have locks of their own. Those inner locks are taken
 * while the queue's lock is held, so code holding one must not call back into the queue.
 */
#include "server/master/job_queue.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "libs/serialization/polymorphic.h"
#include "libs/base/random_uuid.h"
#include "server/rpc/errors.h"

namespace Distribution {

using Protocol::JobFinishType;
using Protocol::JobProgress;
using Protocol::JobState;

namespace {

// Steady time does not jump when the system clock is set, so deadlines keep their length. The
// values mean nothing to another process.
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t nanoseconds(std::chrono::milliseconds duration) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

// How far a node's log line may lie beyond the stored log. Nodes number their lines
// consecutively; a far larger index would make the server allocate without bound.
constexpr std::uint64_t maxLogGap = 1000000;

// `end` is one past the last line to be stored. With 20 lines stored, an end of 1,000,020 passes
// and 1,000,021 throws. Testing end > length first keeps the unsigned subtraction from wrapping.
void checkLogIndex(std::uint64_t end, std::size_t length) {
    if (end > length && end - length > maxLogGap) throw std::out_of_range("log message index out of range");
}

}  // namespace

// --- SlaveExclusionList ----------------------------------------------------------------------

bool SlaveExclusionList::matches(const Protocol::SlaveInfo& key, const Protocol::SlaveInfo& entry) {
    // Either the identifier or the address with its port is enough, so a node that returns under a
    // new identifier at the same endpoint still matches. Nil identifiers, empty addresses and port
    // 0 count as unknown and match nothing.
    if (!key.identifier.is_nil() && key.identifier == entry.identifier) return true;
    return !key.address.empty() && key.rpcPort != 0 && key.address == entry.address && key.rpcPort == entry.rpcPort;
}

// Excluding a node again moves the deadline of its first matching entry, which may also shorten
// it. With a duration of zero that deadline equals now, and the cleanup at the end drops the entry
// at once.
void SlaveExclusionList::exclude(const Protocol::SlaveInfo& slave, std::chrono::milliseconds duration) {
    const std::int64_t now = steadyNanoseconds();
    const std::int64_t deadline = now + nanoseconds(duration);
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return matches(slave, e.slave); });
    if (found != entries_.end())
        found->deadline = deadline;
    else
        entries_.push_back(Entry{slave, deadline});
    entries_.remove_if([now](const Entry& e) { return e.deadline <= now; });
}

void SlaveExclusionList::excludeIdentifier(const boost::uuids::uuid& slave, std::chrono::milliseconds duration) {
    // An entry with neither identifier nor address could match no query.
    if (slave.is_nil()) return;
    Protocol::SlaveInfo info;
    info.identifier = slave;
    exclude(info, duration);
}

bool SlaveExclusionList::isExcluded(const Protocol::SlaveInfo& slave) const {
    const std::int64_t now = steadyNanoseconds();
    std::shared_lock<std::shared_mutex> lock(lock_);
    // Expired entries stay in the list until the next exclude(), as a shared lock allows no
    // cleanup here, so the deadline has to be tested too.
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return matches(slave, e.slave) && e.deadline > now; });
}

bool SlaveExclusionList::isExcluded(const boost::uuids::uuid& slave) const {
    Protocol::SlaveInfo info;
    info.identifier = slave;
    return isExcluded(info);
}

// --- QueueItem and JobData records -----------------------------------------------------------

void JobQueue::QueueItem::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.write(progress_);
    archiver.write(slaveIdentifier_);
}

void JobQueue::QueueItem::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.read(progress_);
    unarchiver.read(slaveIdentifier_);
}

void JobData::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<JobQueue::QueueItem>(*this);
    // The processing parameters directly, without the JobParameters record around them.
    archiver.write(parameters_.processingParameters);
    // This lock covers the log alone. The base record above is guarded by the queue's lock, which
    // JobQueue::archive holds meanwhile.
    std::shared_lock<std::shared_mutex> lock(logLock_);
    archiver.write(log_);
}

void JobData::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<JobQueue::QueueItem>(*this);
    unarchiver.read(parameters_.processingParameters);
    // Read into a local first, so the log lock is not held during input and a failed read leaves
    // the stored log as it was.
    std::vector<Protocol::LogMessage> log;
    unarchiver.read(log);
    std::unique_lock<std::shared_mutex> lock(logLock_);
    log_ = std::move(log);
}

std::vector<Protocol::LogMessage> JobData::getAllLogMessages() const {
    std::shared_lock<std::shared_mutex> lock(logLock_);
    return log_;
}

// Lets a reader fetch just what is new: with 20 lines stored, index 18 gives the last two, and 20
// or more gives an empty list.
std::vector<Protocol::LogMessage> JobData::getLogMessagesFromIndex(std::uint64_t index) const {
    std::shared_lock<std::shared_mutex> lock(logLock_);
    if (index >= log_.size()) return {};
    return std::vector<Protocol::LogMessage>(log_.begin() + static_cast<std::ptrdiff_t>(index), log_.end());
}

void JobData::setLogMessage(std::uint64_t index, const Protocol::LogMessage& message) {
    std::unique_lock<std::shared_mutex> lock(logLock_);
    checkLogIndex(index + 1, log_.size());
    if (index >= log_.size()) log_.resize(static_cast<std::size_t>(index) + 1);
    log_[static_cast<std::size_t>(index)] = message;
}

void JobData::setLogMessages(std::uint64_t first, const std::vector<Protocol::LogMessage>& messages) {
    std::unique_lock<std::shared_mutex> lock(logLock_);
    // Tests for overflow before adding, because a wrapped sum would look like a small end and pass
    // the checks below.
    if (first > std::numeric_limits<std::uint64_t>::max() - messages.size())
        throw std::out_of_range("log message index out of range");
    const std::uint64_t end = first + messages.size();
    checkLogIndex(end, log_.size());
    // Grows only: writing into the middle of the log leaves the lines behind the written range
    // alone.
    if (end > log_.size()) log_.resize(static_cast<std::size_t>(end));
    std::copy(messages.begin(), messages.end(), log_.begin() + static_cast<std::ptrdiff_t>(first));
}

void JobData::replaceLogMessages(const std::vector<Protocol::LogMessage>& messages) {
    std::unique_lock<std::shared_mutex> lock(logLock_);
    std::vector<Protocol::LogMessage> log = messages;
    if (log_.size() > log.size()) log.insert(log.end(), log_.begin() + static_cast<std::ptrdiff_t>(log.size()), log_.end());
    log_ = std::move(log);
}

// --- JobQueue --------------------------------------------------------------------------------

std::shared_ptr<JobQueue::QueueItem> JobQueue::lookup(const Uuid& job) const {
    auto indexed = index_.find(job);
    if (indexed != index_.end()) {
        if (auto item = indexed->second.lock()) return item;
    }
    for (const auto& [id, item] : queue_)
        if (id == job) return item;
    return nullptr;
}

// Needs the exclusive lock. The capacity test comes before any change, so an overflow leaves list
// and index untouched.
void JobQueue::append(const Uuid& job, std::shared_ptr<QueueItem> item) {
    if (queue_.size() >= capacity_) throw Protocol::QueueOverflow();
    index_[job] = item;
    queue_.emplace_back(job, std::move(item));
}

void JobQueue::dissociate(QueueItem& item) {
    item.slaveIdentifier_ = Uuid{};
    item.slaveEndpoint_.reset();
}

JobQueue::Uuid JobQueue::addJob(std::shared_ptr<QueueItem> item) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    // Tested before the item's progress is reset, so a refused item comes back to the caller
    // unchanged.
    if (queue_.size() >= capacity_) throw Protocol::QueueOverflow();
    // The index holds every queued identifier, so it answers the duplicate check without a walk
    // of the list (which made adding quadratic in the queue's length).
    Uuid job;
    do {
        job = ov::generateRandomUuid();
    } while (index_.count(job) != 0);
    item->progress_ = JobProgress{JobState::Waiting, 0.0};
    append(job, std::move(item));
    return job;
}

// A job already queued keeps its position, and its former item is returned; this works in a full
// queue too. An unknown job goes to the end with a null result, or raises QueueOverflow when there
// is no room.
std::shared_ptr<JobQueue::QueueItem> JobQueue::insertOrReplaceJob(const Uuid& job, std::shared_ptr<QueueItem> item,
                                                                  const Uuid& slave,
                                                                  const std::shared_ptr<SlaveEndpoint>& endpoint,
                                                                  JobState state, double progress) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    item->progress_ = JobProgress{state, progress};
    item->slaveIdentifier_ = slave;
    item->slaveEndpoint_ = endpoint;
    for (auto& entry : queue_) {
        if (entry.first == job) {
            std::shared_ptr<QueueItem> previous = std::move(entry.second);
            entry.second = item;
            index_[job] = item;
            return previous;
        }
    }
    append(job, std::move(item));
    return nullptr;
}

// An item already in the queue wins: it keeps its progress, only its node changes, and the passed
// item goes unused. Callers must therefore go on with the returned item.
std::shared_ptr<JobQueue::QueueItem> JobQueue::associateJob(const Uuid& job, std::shared_ptr<QueueItem> item,
                                                            const Uuid& slave,
                                                            const std::shared_ptr<SlaveEndpoint>& endpoint) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    if (auto queued = lookup(job)) {
        queued->slaveIdentifier_ = slave;
        queued->slaveEndpoint_ = endpoint;
        return queued;
    }
    item->progress_ = JobProgress{};
    item->slaveIdentifier_ = slave;
    item->slaveEndpoint_ = endpoint;
    append(job, item);
    return item;
}

bool JobQueue::removeJob(const Uuid& job) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    index_.erase(job);
    auto found = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.first == job; });
    if (found == queue_.end()) return false;
    queue_.erase(found);
    return true;
}

// Returns the position before the move, or -1 for an unknown job. Offsets too large are clamped to
// the ends of the queue.
int JobQueue::moveJob(const Uuid& job, int offset) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto found = queue_.begin();
    std::int64_t position = 0;
    for (; found != queue_.end() && found->first != job; ++found) ++position;
    if (found == queue_.end()) return -1;
    const auto size = static_cast<std::int64_t>(queue_.size());
    // With 5 jobs and the job at position 3, an offset of 10 becomes 1 and an offset of -10
    // becomes -3.
    const std::int64_t effective = std::min(size - 1 - position, std::max<std::int64_t>(offset, -position));
    if (effective != 0) {
        auto target = found;
        if (effective > 0)
            target = std::next(found, effective + 1);
        else
            target = std::prev(found, -effective);
        queue_.splice(target, queue_, found);
    }
    return static_cast<int>(position);
}

std::shared_ptr<JobQueue::QueueItem> JobQueue::find(const Uuid& job) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return lookup(job);
}

std::weak_ptr<SlaveEndpoint> JobQueue::slaveEndpointOf(const Uuid& job) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    return item ? item->slaveEndpoint_ : std::weak_ptr<SlaveEndpoint>();
}

bool JobQueue::isAssociated(const Uuid& slave, const Uuid& job) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    return item && item->slaveIdentifier_ == slave;
}

// Copies the fields under the lock, so progress and node belong together; find() hands out the
// live item instead.
std::shared_ptr<JobQueue::ProcessingInfo> JobQueue::getProcessingInfo(const Uuid& job) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    if (!item) return nullptr;
    return std::make_shared<ProcessingInfo>(ProcessingInfo{item->progress_, item->slaveIdentifier_, item->slaveEndpoint_});
}

std::shared_ptr<JobProgress> JobQueue::getProgress(const Uuid& job) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    return item ? std::make_shared<JobProgress>(item->progress_) : nullptr;
}

std::vector<JobQueue::JobInformation> JobQueue::getAllJobInformation() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    std::vector<JobInformation> all;
    all.reserve(queue_.size());
    for (const auto& [job, item] : queue_)
        all.emplace_back(job, item->progress_, item->slaveIdentifier_, item->slaveEndpoint_);
    return all;
}

// The function runs with the shared lock held, so it must not call a locking method of this queue:
// the mutex is not recursive.
void JobQueue::forEach(const std::function<void(const Uuid&, const std::shared_ptr<const QueueItem>&)>& function) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    for (const auto& [job, item] : queue_) function(job, item);
}

std::size_t JobQueue::size() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return queue_.size();
}

// The earliest Pending job that does not exclude this node is taken, so moveJob() decides who
// comes first. Choosing and marking it Starting happen under one exclusive lock, so two nodes
// asking at once cannot get the same job. Without a match the result is a nil identifier and null.
std::tuple<JobQueue::Uuid, std::shared_ptr<JobQueue::QueueItem>> JobQueue::getNextPendingJobForSlave(
    const Uuid& slave, const std::shared_ptr<SlaveEndpoint>& endpoint) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    for (auto& [job, item] : queue_) {
        if (item->progress_.state != JobState::Pending || item->exclusions_.isExcluded(slave)) continue;
        item->progress_.state = JobState::Starting;
        item->slaveIdentifier_ = slave;
        item->slaveEndpoint_ = endpoint;
        return {job, item};
    }
    return {Uuid{}, nullptr};
}

// Without `force` only a Waiting job qualifies; with it a job in any state goes back to Pending.
// Its node is cleared, so isAssociated() no longer accepts the former one, but its exclusions
// remain.
std::shared_ptr<JobQueue::QueueItem> JobQueue::makeJobStartable(const Uuid& job, bool force) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    if (!item || (!force && item->progress_.state != JobState::Waiting)) return nullptr;
    item->progress_.state = JobState::Pending;
    dissociate(*item);
    return item;
}

std::shared_ptr<JobQueue::QueueItem> JobQueue::setJobRunning(const Uuid& job, double progress) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    if (!item) return nullptr;
    item->progress_ = JobProgress{JobState::Processing, progress};
    return item;
}

// Null means either an unknown job or one with nothing to stop. `state` tells them apart: it
// receives the resulting state of a job that was found and is not written for an unknown one.
std::shared_ptr<JobQueue::QueueItem> JobQueue::stopJob(const Uuid& job, JobState* state) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    if (!item) return nullptr;
    bool changed = true;
    switch (item->progress_.state) {
        case JobState::Waiting:
        case JobState::Pending:
            item->progress_.state = JobState::Aborted;
            dissociate(*item);
            break;
        case JobState::Starting:
        case JobState::Processing:
            // The node stays associated, since it still has to end its work; finishJob() or
            // abortStoppingJobsOfSlave() completes the stop.
            item->progress_.state = JobState::Aborting;
            break;
        default: changed = false;
    }
    if (state != nullptr) *state = item->progress_.state;
    return changed ? item : nullptr;
}

std::shared_ptr<JobQueue::QueueItem> JobQueue::finishJob(const Uuid& job, JobFinishType finishType) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto item = lookup(job);
    if (!item) return nullptr;
    switch (finishType) {
        case JobFinishType::Succeeded: item->progress_.state = JobState::Succeeded; break;
        case JobFinishType::Aborted: item->progress_.state = JobState::Aborted; break;
        default: item->progress_.state = JobState::Failed;
    }
    // Clearing the node keeps a later failJobsOfSlave() from turning this finished job into a
    // failed one.
    dissociate(*item);
    return item;
}

std::vector<JobQueue::Uuid> JobQueue::abortStoppingJobsOfSlave(const Uuid& slave) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    std::vector<Uuid> aborted;
    for (auto& [job, item] : queue_) {
        if (item->progress_.state != JobState::Aborting || item->slaveIdentifier_ != slave) continue;
        item->progress_.state = JobState::Aborted;
        dissociate(*item);
        aborted.push_back(job);
    }
    return aborted;
}

// Takes the node's jobs in whatever state, including Aborting. Where stopped jobs should end as
// Aborted, abortStoppingJobsOfSlave() has to run first; it clears their node, so they no longer
// match here.
std::vector<JobQueue::Uuid> JobQueue::failJobsOfSlave(const Uuid& slave) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    std::vector<Uuid> failed;
    for (auto& [job, item] : queue_) {
        if (item->slaveIdentifier_ != slave) continue;
        item->progress_.state = JobState::Failed;
        dissociate(*item);
        failed.push_back(job);
    }
    return failed;
}

void JobQueue::excludeSlaveFromJob(const Uuid& job, const Uuid& slave, std::chrono::milliseconds duration) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    if (auto item = lookup(job)) item->exclusions_.excludeIdentifier(slave, duration);
}

void JobQueue::clear() {
    std::unique_lock<std::shared_mutex> lock(lock_);
    queue_.clear();
    index_.clear();
}

void JobQueue::archive(ov::serialization::Archiver& archiver) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    archiver.write(static_cast<std::uint64_t>(queue_.size()));
    for (const auto& [job, item] : queue_) {
        archiver.write(job);
        archiver.write(item);
    }
}

void JobQueue::unarchive(ov::serialization::Unarchiver& unarchiver) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    const auto count = unarchiver.read<std::uint64_t>();
    // Entries gather in a local list that replaces the queue only after the last one was read, so
    // an error on the way leaves the present jobs in place.
    std::list<Entry> read;
    // Never reserved by the count: entries are read one by one until the bytes run out.
    for (std::uint64_t i = 0; i < count; ++i) {
        auto job = unarchiver.read<Uuid>();
        std::shared_ptr<QueueItem> item;
        unarchiver.read(item);
        // The queue never writes an entry without an item; one in a file carries nothing.
        if (item) read.emplace_back(job, std::move(item));
    }
    queue_ = std::move(read);
    index_.clear();
    for (auto& [job, item] : queue_) {
        // A stop still under way when the state was saved counts as completed; other states load
        // as stored.
        if (item->progress_.state == JobState::Aborting) item->progress_.state = JobState::Aborted;
        // Should an identifier occur twice, the first entry keeps the index, the same one a walk
        // of the list in lookup() would find.
        index_.try_emplace(job, item);
    }
}

}  // namespace Distribution
