/*
 * Exercises JobQueue, JobData and SlaveExclusionList directly, with random identifiers standing in
 * for nodes and null endpoints. Tests build jobs with newJob, push them into a wanted state with
 * force and check the result through order and stateOf. The archive tests send a queue through
 * archived and unarchive, which share the strategies of stateArchiving. Some of them inspect or
 * edit single bytes in between, so their offsets hold only for the present layout and strategy
 * order.
 */
#include "server/master/job_queue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "libs/serialization/polymorphic.h"
#include "libs/base/random_uuid.h"
#include "server/master/tests/test_parameters.h"
#include "server/rpc/errors.h"

using namespace Distribution;
using Distribution::Protocol::JobFinishType;
using Distribution::Protocol::JobState;
using Distribution::testing::makeParameters;
using Distribution::testing::nameOf;
using Uuid = boost::uuids::uuid;

namespace {

std::shared_ptr<JobData> newJob(const std::string& name = "job") { return std::make_shared<JobData>(makeParameters(name)); }

JobState stateOf(const JobQueue& queue, const Uuid& job) {
    // Unknown can mean a job stored in that state or no progress at all, so a test for the stored
    // state has to check separately that the job is queued.
    auto progress = queue.getProgress(job);
    return progress ? progress->state : JobState::Unknown;
}

// Puts a job into any state, with a node when one is given.
void force(JobQueue& queue, const Uuid& job, JobState state, const Uuid& slave = Uuid{}) {
    // Handing the job's own item back makes this a replacement that changes only state, node and
    // progress, so the job must already be queued. ArchiveKeepsOrderStatesParametersAndLogs relies
    // on the 0.25.
    queue.insertOrReplaceJob(job, queue.find(job), slave, nullptr, state, 0.25);
}

std::vector<Uuid> order(const JobQueue& queue) {
    std::vector<Uuid> jobs;
    for (const auto& info : queue.getAllJobInformation()) jobs.push_back(std::get<0>(info));
    return jobs;
}

Protocol::LogMessage line(const std::wstring& text, std::uint32_t kind = 1) {
    Protocol::LogMessage message;
    // A fixed time instead of the clock makes two calls with equal text and kind compare equal,
    // which the archive test needs when it checks a restored log against fresh lines.
    message.time = boost::posix_time::ptime(boost::gregorian::date(2024, 3, 1), boost::posix_time::seconds(7));
    message.kind = kind;
    message.text = text;
    return message;
}

// The strategies of the state file: the parameters' kind, then the queue items.
std::shared_ptr<ov::serialization::CombinedArchiving> stateArchiving() {
    // The parameters' kind comes first, which gives JobData type index 2 in the layout test.
    // Swapping the two would change the archived bytes.
    return std::make_shared<ov::serialization::CombinedArchiving>(
        std::make_shared<Distribution::testing::TestParametersArchiving>(),
        std::make_shared<ov::serialization::PolymorphicArchiving<JobQueue::QueueItem, std::tuple<JobData>>>());
}

std::string archived(const JobQueue& queue) {
    std::ostringstream out;
    ov::serialization::StreamArchiver archiver(stateArchiving(), out);
    queue.archive(archiver);
    return out.str();
}

void unarchive(JobQueue& queue, const std::string& bytes) {
    std::istringstream in(bytes);
    ov::serialization::StreamUnarchiver unarchiver(stateArchiving(), in);
    queue.unarchive(unarchiver);
}

}  // namespace

TEST(JobQueue, AddedJobsAreWaitingWithFreshVersion4Identifiers) {
    JobQueue queue;
    std::vector<Uuid> jobs;
    for (int i = 0; i < 50; ++i) jobs.push_back(queue.addJob(newJob()));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // A version 4 UUID has its version in the high four bits of byte 6 and the variant, binary
        // 10, in the top two bits of byte 8: 0x4a >> 4 is 4, and 0x9c >> 6 is 2.
        EXPECT_EQ(jobs[i].data[6] >> 4, 4) << jobs[i];
        EXPECT_EQ(jobs[i].data[8] >> 6, 2) << jobs[i];
        EXPECT_EQ(stateOf(queue, jobs[i]), JobState::Waiting);
        // Compares each job with all earlier ones, 1225 pairs for 50 jobs.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(jobs[i], jobs[j]);
    }
    EXPECT_EQ(order(queue), jobs);
    // A waiting job is never dispatched.
    EXPECT_EQ(std::get<1>(queue.getNextPendingJobForSlave(ov::generateRandomUuid(), nullptr)), nullptr);
}

TEST(JobQueue, FullQueueRefusesAndStaysAsItWas) {
    JobQueue queue(3);
    queue.addJob(newJob());
    queue.addJob(newJob());
    const auto before = order(queue);
    const Uuid third = queue.addJob(newJob());  // one below the capacity still fits
    // Caught by hand because the message is checked as well as the type.
    try {
        queue.addJob(newJob());
        FAIL() << "a full queue took a job";
    } catch (const Protocol::QueueOverflow& e) {
        EXPECT_STREQ(e.what(), "Job queue is full.");
    }
    EXPECT_EQ(queue.size(), 3u);
    // Both calls append when the identifier is unknown, so a fresh one runs into the capacity just
    // as addJob does.
    EXPECT_THROW(queue.associateJob(ov::generateRandomUuid(), newJob(), Uuid{}, nullptr), Protocol::QueueOverflow);
    EXPECT_THROW(queue.insertOrReplaceJob(ov::generateRandomUuid(), newJob(), Uuid{}, nullptr, JobState::Pending, 0),
                 Protocol::QueueOverflow);
    // Replacing a queued job needs no room.
    EXPECT_NE(queue.insertOrReplaceJob(third, newJob("new"), Uuid{}, nullptr, JobState::Pending, 0), nullptr);
    EXPECT_EQ(queue.size(), 3u);
    const auto after = order(queue);
    // Only two entries are compared, since `before` was taken ahead of the third job.
    EXPECT_EQ(std::vector<Uuid>(after.begin(), after.begin() + 2), before);
}

TEST(JobQueue, DispatchTakesTheFirstPendingJobTheNodeMayRun) {
    JobQueue queue;
    const Uuid a = queue.addJob(newJob("A"));
    const Uuid b = queue.addJob(newJob("B"));
    const Uuid c = queue.addJob(newJob("C"));
    // Makes A pending, and the next line does the same for C, while B stays waiting. With A closed
    // to the excluded node, that node has to pass over two jobs for different reasons before it
    // reaches C.
    queue.makeJobStartable(a, false);
    queue.makeJobStartable(c, false);
    const Uuid excluded = ov::generateRandomUuid(), other = ov::generateRandomUuid();
    queue.excludeSlaveFromJob(a, excluded, std::chrono::minutes(15));

    auto [job, item] = queue.getNextPendingJobForSlave(excluded, nullptr);
    EXPECT_EQ(job, c);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(nameOf(std::dynamic_pointer_cast<JobData>(item)->parameters()), "C");
    // Handing a job out also changes it: it becomes starting and is tied to the node, so the next
    // request cannot get it again.
    EXPECT_EQ(stateOf(queue, c), JobState::Starting);
    EXPECT_TRUE(queue.isAssociated(excluded, c));

    EXPECT_EQ(std::get<0>(queue.getNextPendingJobForSlave(other, nullptr)), a);
    EXPECT_EQ(stateOf(queue, b), JobState::Waiting);
    // A is starting by now and B still waiting, so nothing is pending. The answer is then a null
    // item with a nil identifier, and asking twice gives the same.
    EXPECT_EQ(std::get<1>(queue.getNextPendingJobForSlave(other, nullptr)), nullptr);
    EXPECT_TRUE(std::get<0>(queue.getNextPendingJobForSlave(other, nullptr)).is_nil());
}

TEST(JobQueue, MoveClampsToTheQueueAndReturnsThePreviousPosition) {
    struct Case {
        int offset;
        std::vector<int> expected;
    };
    // Each row moves the job at index 2 of five. Offset -1 swaps it with its neighbour, giving 0 2
    // 1 3 4; offset 2 lands exactly on the last place, and 10 is cut to that same place.
    const Case cases[] = {{-10, {2, 0, 1, 3, 4}}, {10, {0, 1, 3, 4, 2}}, {0, {0, 1, 2, 3, 4}},
                          {-1, {0, 2, 1, 3, 4}},  {2, {0, 1, 3, 4, 2}}};
    for (const auto& c : cases) {
        JobQueue queue;
        std::vector<Uuid> jobs;
        for (int i = 0; i < 5; ++i) jobs.push_back(queue.addJob(newJob()));
        EXPECT_EQ(queue.moveJob(jobs[2], c.offset), 2) << c.offset;
        std::vector<Uuid> expected;
        for (int i : c.expected) expected.push_back(jobs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(order(queue), expected) << c.offset;
        // Lookup by identifier has to keep working after positions have shifted.
        EXPECT_NE(queue.find(jobs[2]), nullptr);
    }
    JobQueue queue;
    queue.addJob(newJob());
    // An unknown job gives -1, which cannot be confused with a position.
    EXPECT_EQ(queue.moveJob(ov::generateRandomUuid(), 1), -1);
}

TEST(JobQueue, StopDependsOnTheState) {
    struct Case {
        JobState from;
        bool changed;
        JobState after;
        bool keepsNode;
    };
    // A waiting or pending job is aborted at once and loses its node. A starting or processing one
    // only becomes aborting and stays tied to its node. The other four states are left alone, and
    // stopJob returns null for them.
    const Case cases[] = {
        {JobState::Waiting, true, JobState::Aborted, false},     {JobState::Pending, true, JobState::Aborted, false},
        {JobState::Starting, true, JobState::Aborting, true},    {JobState::Processing, true, JobState::Aborting, true},
        {JobState::Succeeded, false, JobState::Succeeded, true}, {JobState::Failed, false, JobState::Failed, true},
        {JobState::Aborting, false, JobState::Aborting, true},   {JobState::Aborted, false, JobState::Aborted, true},
    };
    for (const auto& c : cases) {
        JobQueue queue;
        const Uuid job = queue.addJob(newJob());
        const Uuid node = ov::generateRandomUuid();
        // The job gets a node even in states such as waiting, so that the test can tell a cleared
        // node from one that was never set.
        force(queue, job, c.from, node);
        JobState after = JobState::Unknown;
        EXPECT_EQ(queue.stopJob(job, &after) != nullptr, c.changed) << static_cast<int>(c.from);
        // The state is reported even when nothing changed: a succeeded job gives a null result,
        // yet `after` reads Succeeded.
        EXPECT_EQ(after, c.after) << static_cast<int>(c.from);
        EXPECT_EQ(queue.isAssociated(node, job), c.keepsNode) << static_cast<int>(c.from);
    }
    JobQueue queue;
    // Preset to something other than Unknown, so the last check shows that an unknown job leaves
    // the output unwritten.
    JobState untouched = JobState::Processing;
    EXPECT_EQ(queue.stopJob(ov::generateRandomUuid(), &untouched), nullptr);
    EXPECT_EQ(untouched, JobState::Processing);
}

TEST(JobQueue, FinishTypesMapOntoStatesAndClearTheNode) {
    // The types are plain numbers so that the cast can also try 7, which ends as failed just like
    // 1.
    const std::pair<std::uint32_t, JobState> cases[] = {
        {0, JobState::Succeeded}, {1, JobState::Failed}, {2, JobState::Aborted}, {7, JobState::Failed}};
    for (const auto& [type, state] : cases) {
        JobQueue queue;
        const Uuid job = queue.addJob(newJob());
        const Uuid node = ov::generateRandomUuid();
        force(queue, job, JobState::Processing, node);
        EXPECT_NE(queue.finishJob(job, static_cast<JobFinishType>(type)), nullptr);
        EXPECT_EQ(stateOf(queue, job), state) << type;
        auto info = queue.getProcessingInfo(job);
        EXPECT_TRUE(info->slaveIdentifier.is_nil());
    }
}

TEST(JobQueue, NodeWideChangesTouchOnlyThatNodesJobs) {
    JobQueue queue;
    const Uuid node = ov::generateRandomUuid(), other = ov::generateRandomUuid();
    const Uuid aborting = queue.addJob(newJob()), processing = queue.addJob(newJob()),
               othersAborting = queue.addJob(newJob()), secondAborting = queue.addJob(newJob());
    force(queue, aborting, JobState::Aborting, node);
    force(queue, processing, JobState::Processing, node);
    force(queue, othersAborting, JobState::Aborting, other);
    force(queue, secondAborting, JobState::Aborting, node);

    // The identifiers come back in queue order, and the processing job between the two is passed
    // over although it belongs to the same node.
    EXPECT_EQ(queue.abortStoppingJobsOfSlave(node), (std::vector<Uuid>{aborting, secondAborting}));
    EXPECT_EQ(stateOf(queue, aborting), JobState::Aborted);
    EXPECT_EQ(stateOf(queue, processing), JobState::Processing);
    EXPECT_TRUE(queue.isAssociated(node, processing));

    // The two jobs aborted above are not reported again, which leaves the processing one as the
    // only job to fail for this node.
    EXPECT_EQ(queue.failJobsOfSlave(node), std::vector<Uuid>{processing});
    EXPECT_EQ(stateOf(queue, processing), JobState::Failed);
    EXPECT_FALSE(queue.isAssociated(node, processing));
    EXPECT_EQ(stateOf(queue, othersAborting), JobState::Aborting);
}

TEST(JobQueue, SynchronisationReplacesInPlaceOrAppends) {
    JobQueue queue;
    const Uuid first = queue.addJob(newJob("first")), second = queue.addJob(newJob("second"));
    const Uuid node = ov::generateRandomUuid();

    // A known job keeps its state and progress when a node claims it.
    queue.makeJobStartable(first, false);
    auto kept = queue.associateJob(first, newJob("ignored"), node, nullptr);
    // Compares pointers: the queue keeps its own item and returns that, not the one passed in.
    EXPECT_EQ(kept, queue.find(first));
    EXPECT_EQ(stateOf(queue, first), JobState::Pending);
    EXPECT_TRUE(queue.isAssociated(node, first));

    // An unknown job is appended as the given placeholder in state unknown.
    const Uuid reported = ov::generateRandomUuid();
    auto placeholder = newJob("placeholder");
    EXPECT_EQ(queue.associateJob(reported, placeholder, node, nullptr), placeholder);
    EXPECT_EQ(stateOf(queue, reported), JobState::Unknown);
    EXPECT_EQ(order(queue), (std::vector<Uuid>{first, second, reported}));

    // Replacing keeps the position and hands back the old item.
    auto previous = queue.insertOrReplaceJob(first, newJob("node's view"), node, nullptr, JobState::Processing, 0.5);
    EXPECT_EQ(nameOf(std::dynamic_pointer_cast<JobData>(previous)->parameters()), "first");
    EXPECT_EQ(order(queue), (std::vector<Uuid>{first, second, reported}));
    auto info = queue.getProcessingInfo(first);
    // State and progress are taken as given here, whereas associateJob left those of a known job
    // untouched.
    EXPECT_EQ(info->progress, (Protocol::JobProgress{JobState::Processing, 0.5}));
    EXPECT_EQ(nameOf(std::dynamic_pointer_cast<JobData>(queue.find(first))->parameters()), "node's view");

    EXPECT_TRUE(queue.removeJob(second));
    // Removing a job that is already gone is no error; the result just turns false.
    EXPECT_FALSE(queue.removeJob(second));
    EXPECT_EQ(queue.find(second), nullptr);
    EXPECT_EQ(queue.getProcessingInfo(second), nullptr);
}

TEST(JobData, LogGrowsWithPlaceholdersAndNeverShrinks) {
    JobData job(makeParameters("log"));
    // Writing index 5 into an empty log fills 0 to 4 with default messages, which gives six
    // entries.
    job.setLogMessage(5, line(L"six"));
    auto log = job.getAllLogMessages();
    ASSERT_EQ(log.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(log[static_cast<std::size_t>(i)], Protocol::LogMessage{});
    EXPECT_EQ(log[5].text, L"six");

    // The log is now a, b, c, d, a placeholder and six. Replacing with two messages overwrites
    // only the first two entries, giving x, y, c, d, the placeholder and six.
    job.setLogMessages(0, {line(L"a"), line(L"b"), line(L"c"), line(L"d")});
    job.replaceLogMessages({line(L"x"), line(L"y")});
    log = job.getAllLogMessages();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].text, L"x");
    EXPECT_EQ(log[1].text, L"y");
    EXPECT_EQ(log[2].text, L"c");
    EXPECT_EQ(log[3].text, L"d");
    EXPECT_EQ(log[5].text, L"six");

    EXPECT_EQ(job.getLogMessagesFromIndex(4).size(), 2u);
    // Index 6 is one past the last entry and yields an empty list instead of an exception.
    EXPECT_TRUE(job.getLogMessagesFromIndex(6).empty());
    EXPECT_EQ(job.getLogMessagesFromIndex(0), job.getAllLogMessages());

    // A node's index far beyond the log would make the server allocate without bound.
    EXPECT_THROW(job.setLogMessage(std::uint64_t{1} << 40, line(L"far")), std::out_of_range);
    // The largest index plus one message wraps round to 0, so a limit tested only on that sum
    // would let it pass.
    EXPECT_THROW(job.setLogMessages(~std::uint64_t{0}, {line(L"wraps")}), std::out_of_range);
    // The size is still 6, so neither refused call grew the log before throwing.
    EXPECT_EQ(job.getAllLogMessages().size(), 6u);
}

TEST(SlaveExclusionList, MatchesByIdentifierOrByAddressAndPort) {
    SlaveExclusionList list;
    Protocol::SlaveInfo byHost;
    byHost.address = "10.0.0.7";
    byHost.rpcPort = 55000;
    // No identifier was set, so this exclusion can match only by address and port.
    list.exclude(byHost, std::chrono::minutes(5));
    const Uuid node = ov::generateRandomUuid();
    list.excludeIdentifier(node, std::chrono::minutes(5));

    Protocol::SlaveInfo probe = byHost;
    probe.identifier = ov::generateRandomUuid();  // an unknown identifier falls back to the address
    EXPECT_TRUE(list.isExcluded(probe));
    probe.rpcPort = 55001;
    EXPECT_FALSE(list.isExcluded(probe));
    EXPECT_TRUE(list.isExcluded(node));
    EXPECT_FALSE(list.isExcluded(ov::generateRandomUuid()));
    EXPECT_FALSE(list.isExcluded(Uuid{}));  // a nil key matches nothing by identifier

    // Excluding nil has to be without effect, or a node whose identifier is not known yet could be
    // shut out by it.
    list.excludeIdentifier(Uuid{}, std::chrono::minutes(5));
    Protocol::SlaveInfo empty;
    EXPECT_FALSE(list.isExcluded(empty));

    // A duration of 0 is purged by the same call; renewing with 0 ends an exclusion.
    const Uuid brief = ov::generateRandomUuid();
    list.excludeIdentifier(brief, std::chrono::milliseconds(0));
    EXPECT_FALSE(list.isExcluded(brief));
    list.excludeIdentifier(node, std::chrono::milliseconds(0));
    EXPECT_FALSE(list.isExcluded(node));
}

TEST(JobQueue, ArchiveKeepsOrderStatesParametersAndLogs) {
    JobQueue queue;
    const JobState states[] = {JobState::Waiting,   JobState::Pending, JobState::Starting,
                               JobState::Processing, JobState::Succeeded, JobState::Failed,
                               JobState::Aborting,   JobState::Aborted, JobState::Unknown};
    std::vector<Uuid> jobs;
    const Uuid node = ov::generateRandomUuid();
    for (const JobState state : states) {
        // jobs.size() is the index this job is about to get, so the job at index i is called "job
        // i" and can be checked by position after the restore.
        auto item = std::make_shared<JobData>(makeParameters("job " + std::to_string(jobs.size()), L"/data/\u00e9t\u00e9"));
        item->setLogMessages(0, {line(L"one"), line(L"two", 3)});
        jobs.push_back(queue.addJob(item));
        force(queue, jobs.back(), state, state == JobState::Processing ? node : Uuid{});
    }
    const Uuid empty = queue.addJob(std::make_shared<JobData>(Protocol::JobParameters{}));

    JobQueue restored;
    // This job is in the queue beforehand so that the order check also shows that unarchive
    // replaces the content and does not add to it.
    restored.addJob(newJob("replaced"));
    unarchive(restored, archived(queue));
    // Added last to match its place in the queue. The loop below runs over `states`, so index i
    // still means the job made from states[i].
    jobs.push_back(empty);
    EXPECT_EQ(order(restored), jobs);
    for (std::size_t i = 0; i < std::size(states); ++i) {
        // Aborting is read back as aborted; the other eight states return unchanged.
        const JobState expected = states[i] == JobState::Aborting ? JobState::Aborted : states[i];
        EXPECT_EQ(stateOf(restored, jobs[i]), expected) << i;
        auto data = std::dynamic_pointer_cast<JobData>(restored.find(jobs[i]));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(nameOf(data->parameters()), "job " + std::to_string(i));
        EXPECT_EQ(data->getAllLogMessages(), (std::vector<Protocol::LogMessage>{line(L"one"), line(L"two", 3)}));
        EXPECT_DOUBLE_EQ(restored.getProgress(jobs[i])->progress, 0.25);
    }
    // Index 3 is the processing job, the only one that was given a node.
    EXPECT_TRUE(restored.isAssociated(node, jobs[3]));
    EXPECT_EQ(std::dynamic_pointer_cast<JobData>(restored.find(empty))->parameters().processingParameters, nullptr);
}

TEST(JobQueue, ArchivedLayoutOfOneJob) {
    JobQueue queue;
    const Uuid job = queue.addJob(std::make_shared<JobData>(Protocol::JobParameters{}));
    const std::string bytes = archived(queue);
    // count 8 | uuid record 24 | flag 1, index 8 | JobData record: version 4, QueueItem record
    // (4 + JobProgress 24 + uuid 24 + 4), parameters flag 1, log count 8, length 4.
    ASSERT_EQ(bytes.size(), 8u + 24 + 1 + 8 + 4 + 56 + 1 + 8 + 4);
    // The count is stored in eight bytes with the lowest first, so one job reads as 01 followed by
    // seven zeros.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\0\0\0\0\0\0\0", 8));
    // The uuid record covers bytes 8 to 31. Its 16 raw bytes start four bytes in, at 12, and four
    // more bytes follow them.
    EXPECT_EQ(bytes.substr(12, 16), std::string(reinterpret_cast<const char*>(job.data), 16));
    // The flag marks null, not presence: 0 here means that an item follows, and the 1 checked at
    // the end means that there are no parameters.
    EXPECT_EQ(bytes[32], '\0');
    EXPECT_EQ(bytes.substr(33, 8), std::string("\x02\0\0\0\0\0\0\0", 8));  // after the parameters' kind
    // The 4 after "version" in the layout above is the width in bytes; the version itself is 1.
    EXPECT_EQ(bytes.substr(41, 4), std::string("\x01\0\0\0", 4));
    // The JobData record starts at 41 and its version ends at 45. The nested QueueItem record
    // takes the next 56 bytes, which puts the flag at 101.
    EXPECT_EQ(bytes[45 + 56], '\x01');  // null parameters
}

TEST(JobQueue, DamagedArchivesLeaveTheQueueAsItWas) {
    JobQueue source;
    for (int i = 0; i < 3; ++i) source.addJob(newJob());
    const std::string good = archived(source);

    JobQueue queue;
    const Uuid kept = queue.addJob(newJob("kept"));

    // Cut short inside the last job.
    EXPECT_ANY_THROW(unarchive(queue, good.substr(0, good.size() - 5)));
    // The first two jobs were still complete in the shortened bytes, so finding only `kept` shows
    // that jobs read before the failure are not taken over.
    EXPECT_EQ(order(queue), std::vector<Uuid>{kept});

    // A type index that no strategy knows.
    std::string unknown = good;
    // Byte 33 is the lowest byte of the first job's type index, after the count (8), the uuid
    // record (24) and the null flag (1). 9 lies beyond JobData's 2, the last index registered.
    unknown[33] = 9;
    try {
        unarchive(queue, unknown);
        FAIL();
    } catch (const ov::serialization::unknown_type& e) {
        EXPECT_NE(std::string(e.what()).find("' cannot be deserialized."), std::string::npos);
    }
    // The all-ones index not followed by 80.
    std::string allOnes = good.substr(0, 33) + std::string(8, '\xff') + std::string("\x51\0\0\0\0\0\0\0", 8);
    // 0x51 is 81, one more than the 0x50 that follows the all-ones index of a plain QueueItem, and
    // that difference alone must be refused.
    EXPECT_THROW(unarchive(queue, allOnes), ov::serialization::unknown_type);
    EXPECT_EQ(order(queue), std::vector<Uuid>{kept});
}

TEST(JobQueue, BaseItemsTakeTheAllOnesIndexAndNullEntriesAreDropped) {
    JobQueue queue;
    const Uuid placeholder = ov::generateRandomUuid();
    // A plain QueueItem is not among the kinds in stateArchiving, so no ordinary type index fits
    // it. The identifier is new, so this call appends the entry.
    queue.insertOrReplaceJob(placeholder, std::make_shared<JobQueue::QueueItem>(), Uuid{}, nullptr, JobState::Aborting, 0);
    std::string bytes = archived(queue);
    ASSERT_EQ(bytes.size(), 8u + 24 + 1 + 8 + 8 + 56);
    // Eight 0xff bytes stand where the type index would be, then 80 in eight bytes, then the 56
    // bytes of the base record. The version, parameters and log of a JobData are absent, which
    // makes 105 bytes in all.
    EXPECT_EQ(bytes.substr(33, 16), std::string(8, '\xff') + std::string("\x50\0\0\0\0\0\0\0", 8));
    JobQueue restored;
    unarchive(restored, bytes);
    EXPECT_EQ(stateOf(restored, placeholder), JobState::Aborted);
    // The entry's state was just read, so the failed cast means that its item came back as a plain
    // QueueItem and not that the job is gone.
    EXPECT_EQ(std::dynamic_pointer_cast<JobData>(restored.find(placeholder)), nullptr);

    // An entry stored without an item carries nothing: it is left out.
    std::string withNull = std::string("\x02\0\0\0\0\0\0\0", 8) + bytes.substr(8, 24) + "\x01" + bytes.substr(8);
    // The bytes announce two entries under the same identifier: first one with null flag 1 and
    // nothing behind it, then the whole original entry with flag 0. Only the second survives, so
    // the job is listed once.
    unarchive(restored, withNull);
    EXPECT_EQ(order(restored), std::vector<Uuid>{placeholder});
}
