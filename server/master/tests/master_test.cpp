// The master against real peers on loopback: test clients on its two ports and test processing
// nodes (child processes) that it connects to.
#include "server/master/master.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "server/master/tests/master_test_support.h"
#include "server/master/tests/temporary_folder.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
using Protocol::JobState;
namespace M = Protocol::Master;

namespace {

// Gives the "host:port" form in which the listener's node events name a node. The host is fixed,
// so it fits peers on loopback only; a node added as "localhost" is reported under this form too.
std::string portText(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Connects a test node through "AddSlave" and waits until the master has synchronised with it.
void connectNode(TestMaster& master, TestClient& client, TestNodeProcess& node, int connections = 1) {
    // The ASSERT macros return from the enclosing function, which is why this helper returns void.
    // A failure here ends the helper and is recorded, but does not by itself end the calling test.
    ASSERT_TRUE(node.ready());
    client.call<M::AddSlave>(std::string("127.0.0.1"), node.rpcPort, node.notificationPort);
    // Lines are matched by port, and a node that comes back on the same port logs the same text
    // again. `connections` is therefore the total number of such lines to wait for: 1 for a first
    // connection, 2 after one reconnect.
    ASSERT_TRUE(master.application.events.waitFor("onNodeConnected " + portText(node.rpcPort), connections));
}

// A job the master does not know is answered with null, which becomes a default JobProgress here.
// A test that has to tell "no such job" from a real state must make the call itself and compare
// with nullptr, as the removal check does.
Protocol::JobProgress progressOf(TestClient& client, const Uuid& job) {
    auto info = client.call<M::GetProcessingJobInformation>(job);
    return info ? info->second : Protocol::JobProgress{};
}

// Nil has two meanings: the job is unknown, or it is known and no node holds it. Check the job's
// state as well before reading nil as "released by its node".
Uuid nodeOf(TestClient& client, const Uuid& job) {
    auto info = client.call<M::GetProcessingJobInformation>(job);
    return info ? info->first : Uuid{};
}

// Asks the master again on each poll, so a state that is entered and left between two polls can be
// missed. Use it for states the job stays in, such as a final one, and wait for a notification to
// catch a passing one.
bool becomes(TestClient& client, const Uuid& job, JobState state) {
    return eventually([&] { return progressOf(client, job).state == state; });
}

// The answer lists the jobs in queue order, so dropping node and progress leaves just the order
// that a move changes.
std::vector<Uuid> queueOrder(TestClient& client) {
    std::vector<Uuid> jobs;
    for (const auto& [job, node, progress] : client.call<M::GetAllProcessingJobInformation>()) jobs.push_back(job);
    return jobs;
}

}  // namespace

// Follows one job from adding to its finish and compares three views of it: what clients are
// notified of, what the listener hears, and what later queries answer. The node connects while the
// job is still waiting, which proves that an idle node alone does not get a job dispatched;
// StartJob does.
TEST(Master, RoadOfOneJob) {
    TestMaster m;
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    TestNodeProcess node({"--name=nodeA", "--script=begin;progress=0.5;log=first;logs=second|third;finish=succeeded"});
    const Uuid job = client.addJob();
    EXPECT_EQ(progressOf(client, job).state, JobState::Waiting);
    connectNode(m, client, node);
    EXPECT_EQ(progressOf(client, job).state, JobState::Waiting);  // not dispatched before it is started
    EXPECT_EQ(node.count("call SlaveStartProcessingJob"), 0);

    client.call<M::StartJob>(client.sender, job);
    const std::string s = text(client.sender), j = text(job), n = text(node.identifier);
    // The number that ends a finish or stop line is the outcome: 0 goes with Succeeded, 1 with
    // Failed and 2 with Aborted, as the state checks in these tests show.
    ASSERT_TRUE(client.notifications.waitFor("JobDidFinish " + n + " " + j + " 0"));
    // The whole list is compared, so a missing, repeated or reordered line fails as well. The
    // first identifier is whoever caused the change: the client for adding and starting, the node
    // from "JobDidBegin" on.
    EXPECT_EQ(client.notifications.with(j), (std::vector<std::string>{
                                                "JobAdded " + s + " " + j + " ",
                                                "JobStarted " + s + " " + j,
                                                "JobDidBegin " + n + " " + j + " nodeA",
                                                "JobProgressDidChange " + n + " " + j + " 0.5",
                                                "JobDidLogMessage " + n + " " + j + " 0",
                                                "JobDidLogMessages " + n + " " + j + " 1 2",
                                                "JobDidFinish " + n + " " + j + " 0",
                                            }));
    // The listener hears of the finish after the clients do.
    ASSERT_TRUE(m.application.events.waitFor("onJobDidFinish " + n + " " + j + " 0"));
    EXPECT_EQ(m.application.events.with(j), (std::vector<std::string>{
                                                 "onJobAdded " + j,
                                                 "onJobStarted " + j,
                                                 "onJobDidBegin " + n + " " + j,
                                                 "onJobProgressDidChange " + j + " 0.5",
                                                 "onJobDidLogMessage " + j + " 0",
                                                 "onJobDidLogMessages " + j + " 1 2",
                                                 "onJobDidFinish " + n + " " + j + " 0",
                                             }));
    // The progress stays at the last value the node reported; succeeding does not raise 0.5 to 1.
    // The node is released at the same time, hence the nil identifier on the next line.
    EXPECT_EQ(progressOf(client, job), (Protocol::JobProgress{JobState::Succeeded, 0.5}));
    EXPECT_TRUE(nodeOf(client, job).is_nil());

    // The single message and the pair sent together end up in one log, in the order sent. Their
    // times are the fixed ones of the test node, one second apart from 2000-01-01, so "third" at i
    // = 2 has 00:00:02. A master that stamped messages on arrival would fail here.
    const auto log = client.call<M::GetAllLogMessages>(job);
    ASSERT_EQ(log.size(), 3u);
    const wchar_t* texts[] = {L"first", L"second", L"third"};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].text, texts[i]);
        EXPECT_EQ(log[i].time, boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1)) +
                                   boost::posix_time::seconds(static_cast<long>(i)));
    }
    // The index is that of the first message wanted: from 1, two of the three remain. An index
    // equal to the size, here 3, is valid and gives an empty list, so a client can keep asking
    // from the count it already has.
    EXPECT_EQ(client.call<M::GetAllLogMessagesFromIndex>(job, 1ull).size(), 2u);
    EXPECT_TRUE(client.call<M::GetAllLogMessagesFromIndex>(job, 3ull).empty());

    const auto nodes = client.call<M::GetAllSlaveInfo>();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].identifier, node.identifier);
    EXPECT_EQ(nodes[0].state, Protocol::SlaveState::Idle);
    EXPECT_EQ(nodes[0].name, "nodeA");
    EXPECT_EQ(nodes[0].address, "127.0.0.1");
    EXPECT_EQ(nodes[0].rpcPort, node.rpcPort);
    // The node's lines come through a pipe and may follow its answers: waited for, then counted.
    EXPECT_TRUE(node.waitForLine("call SlaveStartProcessingJob"));
    EXPECT_EQ(node.count("call SlaveStartProcessingJob"), 1);
    EXPECT_EQ(m.application.events.count("onMasterFailure"), 0);
}

TEST(Master, RefusedJobGoesToAnotherIdleNode) {
    TestMaster m;
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    // The lower identifier is offered the job first.
    TestNodeProcess refusing({"--identifier=00000000-0000-4000-8000-000000000001", "--refuse=missing-handler"});
    TestNodeProcess willing({"--identifier=00000000-0000-4000-8000-000000000002", "--script=begin;finish=succeeded"});
    // Both nodes are connected before the job exists, so both are idle when it is dispatched and
    // the choice depends on their identifiers alone. With only one of them connected, the order of
    // connecting would decide.
    connectNode(m, client, refusing);
    connectNode(m, client, willing);
    const Uuid job = client.addJob();
    client.call<M::StartJob>(client.sender, job);
    const std::string j = text(job);
    ASSERT_TRUE(client.notifications.waitFor("JobDidFinish " + text(willing.identifier) + " " + j + " 0"));
    EXPECT_TRUE(refusing.waitForLine("call SlaveStartProcessingJob"));
    EXPECT_TRUE(willing.waitForLine("call SlaveStartProcessingJob"));
    // Exactly one call each: after its refusal the first node is not offered the job again, and
    // the second needs no further attempt. The single "JobDidBegin" below shows that the refused
    // attempt was never announced to clients as a begin.
    EXPECT_EQ(refusing.count("call SlaveStartProcessingJob"), 1);
    EXPECT_EQ(willing.count("call SlaveStartProcessingJob"), 1);
    EXPECT_EQ(client.notifications.with("JobDidBegin").size(), 1u);
    EXPECT_TRUE(m.application.has("Discovery: Temporarily excluding slave " + text(refusing.identifier) + " from processing"));
    // Only the beginning and a later fragment of the log line are checked, as the text between
    // them is not fixed here. rfind with position 0 can match nowhere but at the start of the
    // line, which makes it a prefix test.
    bool dissociated = false;
    for (const auto& line : m.application.lines())
        dissociated |= line.rfind("Jobs: Dissociated Job " + j + " from Slave " + text(refusing.identifier), 0) == 0 &&
                       line.find("; preventing re-assignment for ~15 minutes.") != std::string::npos;
    EXPECT_TRUE(dissociated);
    EXPECT_EQ(progressOf(client, job).state, JobState::Succeeded);
}

// A node dies while it processes a job; the job stays its own until it comes back (here by
// announcing itself on discovery) and says what became of it.
TEST(Master, NodeThatDiesMidJobSettlesTheJobWhenItReconnects) {
    // Both rows share the same road up to the reconnect. What differs is whether the returning
    // process says it still runs the job, and that answer alone decides between going on and
    // failing.
    struct Row {
        const char* what;
        bool stillRunsIt;
    };
    for (const Row row : {Row{"comes back idle", false}, Row{"comes back with the job", true}}) {
        SCOPED_TRACE(row.what);
        TestMaster m;
        TestClient client(m.master.rpcPort(), m.master.notificationPort());
        // The identifier is chosen by the test rather than by the node, because the second process
        // must present the same one to be recognised as the node that died.
        const std::string identifier = text(ov::generateRandomUuid());
        // The script has no finish step, so the job is certain to be in progress when the process
        // is told to die.
        auto first = std::make_unique<TestNodeProcess>(std::vector<std::string>{"--identifier=" + identifier, "--script=begin;progress=0.25"});
        connectNode(m, client, *first);
        const std::uint16_t rpcPort = first->rpcPort, notificationPort = first->notificationPort;
        const Uuid job = client.addJob();
        client.call<M::StartJob>(client.sender, job);
        const std::string j = text(job);
        ASSERT_TRUE(client.notifications.waitFor("JobProgressDidChange " + identifier + " " + j + " 0.25"));

        first->send("die");
        ASSERT_TRUE(m.application.events.waitFor("onNodeDisconnected " + portText(rpcPort)));
        // Losing the connection changes the node's state but not the job's: it remains Processing
        // and assigned to the offline node. Giving it to another node at this point could make it
        // run twice.
        EXPECT_EQ(progressOf(client, job).state, JobState::Processing);
        EXPECT_EQ(text(nodeOf(client, job)), identifier);
        ASSERT_EQ(client.call<M::GetAllSlaveInfo>().size(), 1u);
        EXPECT_EQ(client.call<M::GetAllSlaveInfo>()[0].state, Protocol::SlaveState::Offline);

        // The second process takes over the identifier and both ports of the first, so it matches
        // the entry already in the master's table. It reaches the master by the announcement; the
        // test makes no second AddSlave call.
        std::vector<std::string> options{"--identifier=" + identifier, "--rpc-port=" + std::to_string(rpcPort),
                                         "--notification-port=" + std::to_string(notificationPort),
                                         "--announce-to=127.0.0.1:" + std::to_string(m.master.discoveryListeningPort())};
        if (row.stillRunsIt) {
            options.push_back("--current-job=" + j);
            options.push_back("--current-progress=0.75");
        }
        TestNodeProcess second(options);
        ASSERT_TRUE(second.ready());
        EXPECT_TRUE(second.waitForLine("announce-answer <distribution type=\"master\" version=\"7\" />"));
        // The count is 2 because the first process already logged this line for the same port.
        // Waiting for one would succeed at once, before the reconnect.
        ASSERT_TRUE(m.application.events.waitFor("onNodeConnected " + portText(rpcPort), 2));
        EXPECT_TRUE(m.application.has("Discovery: Answering"));
        ASSERT_EQ(client.call<M::GetAllSlaveInfo>().size(), 1u);  // the same entry, connected again

        if (row.stillRunsIt) {
            EXPECT_TRUE(client.notifications.waitFor("JobDidUpdate " + identifier + " " + j));
            // The node's own report wins over what the master remembered: 0.25 from before the
            // death is replaced by 0.75.
            EXPECT_EQ(progressOf(client, job), (Protocol::JobProgress{JobState::Processing, 0.75}));
            EXPECT_EQ(client.call<M::GetAllSlaveInfo>()[0].state, Protocol::SlaveState::Processing);
            second.send("finish=succeeded");
            EXPECT_TRUE(becomes(client, job, JobState::Succeeded));
        } else {
            // The job is ended in the name of the node, not of a client, and with outcome 1: a
            // node that returns without its job has lost it. The job is failed and not put back in
            // the queue.
            EXPECT_TRUE(client.notifications.waitFor("JobStopped " + identifier + " " + j + " 1"));
            EXPECT_TRUE(m.application.events.waitFor("onJobStopped " + identifier + " " + j + " 1"));
            EXPECT_EQ(progressOf(client, job).state, JobState::Failed);
            EXPECT_TRUE(nodeOf(client, job).is_nil());
            EXPECT_TRUE(m.application.has("Discovery: Failed 1 Jobs previously associated with Slave " + identifier +
                                          " (127.0.0.1:" + std::to_string(rpcPort) + ")"));
        }
        // In neither case is the job started anew. It is taken up where the node says it is, or it
        // has already been settled as failed.
        EXPECT_EQ(second.count("call SlaveStartProcessingJob"), 0);
    }
}

TEST(Master, StopOfWaitingPendingAndProcessingJobs) {
    TestMaster m;
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    const std::string s = text(client.sender);

    const Uuid waiting = client.addJob();
    // No node is involved with a waiting job, so the stop takes effect within the call: the state
    // is already Aborted when it is next read, with no Aborting in between.
    EXPECT_TRUE(client.call<M::StopJob>(client.sender, waiting));
    EXPECT_TRUE(client.notifications.waitFor("JobStopped " + s + " " + text(waiting) + " 2"));
    EXPECT_EQ(progressOf(client, waiting).state, JobState::Aborted);
    client.call<M::StartJob>(client.sender, waiting);  // an aborted job is never started again
    EXPECT_EQ(progressOf(client, waiting).state, JobState::Aborted);
    // A refused start logs the same words as one for an unknown job, although the job is still
    // there, as the state read just above shows. The second stop below is different: it returns
    // false and its log line names the state.
    EXPECT_TRUE(m.application.has("Jobs: " + text(waiting) + " does not exist (start)."));
    EXPECT_FALSE(client.call<M::StopJob>(client.sender, waiting));
    EXPECT_TRUE(m.application.has("Jobs: " + text(waiting) + " cannot be stopped (state is aborted)."));

    const Uuid pending = client.addJob();
    client.call<M::StartJob>(client.sender, pending);  // no node: it stays pending
    EXPECT_EQ(progressOf(client, pending).state, JobState::Pending);
    // The pending job is stopped before any node connects. Left pending, it could be dispatched to
    // the node below and occupy it when `processing` is started.
    EXPECT_TRUE(client.call<M::StopJob>(client.sender, pending));
    EXPECT_EQ(progressOf(client, pending).state, JobState::Aborted);

    TestNodeProcess node({"--script=begin"});  // runs until it is stopped, then finishes aborted
    connectNode(m, client, node);
    const Uuid processing = client.addJob();
    client.call<M::StartJob>(client.sender, processing);
    const std::string p = text(processing), n = text(node.identifier);
    ASSERT_TRUE(client.notifications.waitFor("JobDidBegin " + n + " " + p + " test-node"));
    // A running job has to be stopped before it can be removed. The master's refusal reaches the
    // client as this exception type, and the job goes on, so the stop that follows still finds it.
    EXPECT_THROW(client.call<M::RemoveJob>(client.sender, processing), Protocol::ErrorRemovingRunningJob);
    EXPECT_TRUE(client.call<M::StopJob>(client.sender, processing));
    EXPECT_TRUE(node.waitForLine("call SlaveStopJob"));
    // Stopping a processing job gives two notifications: the request, carrying the client's
    // identifier, and then the finish, carrying the node's. The job is over only with the second.
    EXPECT_TRUE(client.notifications.waitFor("JobStopped " + s + " " + p + " 2"));
    EXPECT_TRUE(client.notifications.waitFor("JobDidFinish " + n + " " + p + " 2"));
    EXPECT_TRUE(becomes(client, processing, JobState::Aborted));
    // Polled because the node's return to Idle is a separate change from the job's end, and
    // nothing here fixes which of them a query sees first.
    EXPECT_TRUE(eventually([&] { return client.call<M::GetAllSlaveInfo>()[0].state == Protocol::SlaveState::Idle; }));

    // Finished jobs can be removed.
    client.call<M::RemoveJob>(client.sender, processing);
    EXPECT_TRUE(client.notifications.waitFor("JobRemoved " + s + " " + p));
    EXPECT_EQ(client.call<M::GetProcessingJobInformation>(processing), nullptr);
}

TEST(Master, MoveInTheQueueReportsTheRequestedOffset) {
    TestMaster m;
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    // The four declarations are evaluated from left to right, so the queue starts as a, b, c, d.
    const Uuid a = client.addJob(), b = client.addJob(), c = client.addJob(), d = client.addJob();
    struct Row {
        Uuid job;
        int offset;
        int index;
        std::vector<Uuid> after;
    };
    // The rows work on one queue, each starting from the order the previous one left. `index` is
    // the position before the move and `offset` the requested one, not the distance covered: b at
    // 1 in a, b, c, d with offset 10 stops at the end, yet is reported as "1 10". Moves of 0, or
    // beyond an end already reached, change nothing and are still reported.
    const Row rows[] = {
        {b, 10, 1, {a, c, d, b}},
        {c, -10, 1, {c, a, d, b}},
        {d, 0, 2, {c, a, d, b}},
        {c, -1, 0, {c, a, d, b}},
        {b, 1, 3, {c, a, d, b}},
    };
    for (const auto& row : rows) {
        client.call<M::MoveJobInQueue>(client.sender, row.job, row.offset);
        EXPECT_EQ(queueOrder(client), row.after);
        const std::string line = text(client.sender) + " " + text(row.job) + " " + std::to_string(row.index) + " " +
                                 std::to_string(row.offset);
        EXPECT_TRUE(client.notifications.waitFor("JobMoved " + line));
        EXPECT_TRUE(m.application.events.waitFor("onJobMoved " + text(row.job) + " " + std::to_string(row.index) + " " +
                                                 std::to_string(row.offset)));
    }
}

TEST(Master, UnknownJobsAndRefusedRequests) {
    TestMaster m;
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    const Uuid unknown = ov::generateRandomUuid();
    const std::string u = text(unknown);
    // Eight requests for a job that does not exist: queries answer null or empty, the stop answers
    // false, and remove, move and start return without an exception. Each leaves its own log line,
    // told apart by the word in brackets, listed below in the order of the calls.
    EXPECT_EQ(client.call<M::GetProcessingJobParameters>(unknown), nullptr);
    EXPECT_EQ(client.call<M::GetProcessingJobInformation>(unknown), nullptr);
    EXPECT_TRUE(client.call<M::GetAllLogMessages>(unknown).empty());
    EXPECT_TRUE(client.call<M::GetAllLogMessagesFromIndex>(unknown, 0ull).empty());
    client.call<M::RemoveJob>(client.sender, unknown);
    client.call<M::MoveJobInQueue>(client.sender, unknown, 1);
    client.call<M::StartJob>(client.sender, unknown);
    EXPECT_FALSE(client.call<M::StopJob>(client.sender, unknown));
    for (const char* what : {"parameters", "info", "logs", "partial logs", "remove", "move", "start", "stop"})
        EXPECT_TRUE(m.application.has(std::string("Jobs: ") + u + " does not exist (" + what + ").")) << what;
    // Requests that change nothing are not announced to clients. This has to stand before the
    // first addJob, whose "JobAdded" would fill the list.
    EXPECT_TRUE(client.notifications.lines().empty());

    // Parameters travel whole, in the registered kind.
    const Uuid job = client.addJob(makeParameters("scan 7", L"/data/m\u00fcller"));
    // The cast succeeds only if the parameters come back as the derived type and not as a bare
    // base. The u-umlaut in the path checks that wide text beyond ASCII survives both directions.
    auto parameters = client.call<M::GetProcessingJobParameters>(job);
    ASSERT_NE(parameters, nullptr);
    auto kind = std::dynamic_pointer_cast<TestParameters>(parameters->processingParameters);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->name, "scan 7");
    EXPECT_EQ(kind->path, L"/data/m\u00fcller");
    const auto all = client.call<M::GetAllProcessingJobParameters>();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(nameOf(all[0].second), "scan 7");
    EXPECT_TRUE(client.notifications.waitFor("JobAdded " + text(client.sender) + " " + text(job) + " scan 7"));

    // Zero and negative node time-outs would fail every call to every node: refused, with the
    // reason for the caller, and the time-out in force stays.
    EXPECT_EQ(client.call<M::GetSlaveTimeout>(), 3000ms);
    for (const auto refused : {0ms, -5ms}) {
        // Caught by hand because the text is compared too, which EXPECT_THROW does not do.
        // ADD_FAILURE is reached only if the call returned, that is, if the value was accepted.
        try {
            client.call<M::SetSlaveTimeout>(refused);
            ADD_FAILURE() << refused.count();
        } catch (const Rpc::Exception& e) {
            EXPECT_STREQ(e.what(), "The slave time-out must be positive.") << refused.count();
        }
        EXPECT_EQ(client.call<M::GetSlaveTimeout>(), 3000ms) << refused.count();
    }
    client.call<M::SetSlaveTimeout>(2500ms);
    EXPECT_EQ(client.call<M::GetSlaveTimeout>(), 2500ms);

    const Uuid first = client.call<M::GenerateEndpointIdentifier>(), second = client.call<M::GenerateEndpointIdentifier>();
    EXPECT_NE(first, second);
    // In the text form of a UUID, eight digits, a dash, four digits and a dash fill positions 0 to
    // 13, so position 14 is the version digit; 4 marks a random one.
    EXPECT_EQ(text(first)[14], '4');
    EXPECT_FALSE(client.call<M::RemoveSlaveByIdentifier>(Uuid{}));
    EXPECT_FALSE(client.call<M::RemoveSlaveByHost>(std::string("127.0.0.1"), static_cast<unsigned short>(1)));
}

TEST(Master, NodesAreAddedRemovedAndResynchronised) {
    TestMaster m;
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    TestNodeProcess node({});
    connectNode(m, client, node);
    EXPECT_TRUE(m.application.events.waitFor("onNodeDiscovered " + portText(node.rpcPort)));

    // A node already connected is resynchronised, not added twice.
    client.call<M::AddSlave>(std::string("localhost"), node.rpcPort, node.notificationPort);
    EXPECT_TRUE(m.application.events.waitFor("onNodeResynchronized " + portText(node.rpcPort)));
    EXPECT_EQ(client.call<M::GetAllSlaveInfo>().size(), 1u);
    EXPECT_EQ(m.application.events.count("onNodeDiscovered " + portText(node.rpcPort)), 1);

    // A node that cannot be reached stays in the table, offline.
    RefusingPort refusing;
    // The sum of a 16-bit port and 1 is an int, so it is cast back to the type the call takes.
    client.call<M::AddSlave>(std::string("127.0.0.1"), refusing.port, static_cast<unsigned short>(refusing.port + 1));
    EXPECT_TRUE(m.application.events.waitFor("onNodeDiscarded " + portText(refusing.port)));
    auto nodes = client.call<M::GetAllSlaveInfo>();
    ASSERT_EQ(nodes.size(), 2u);
    // Entries are listed in the order they were added, so index 1 is the unreachable node. Its
    // identifier is nil because a node reports its own, and this one never answered.
    EXPECT_EQ(nodes[1].state, Protocol::SlaveState::Offline);
    EXPECT_TRUE(nodes[1].identifier.is_nil());

    // A node that reports the nil identifier cannot be told apart from "no node": not taken.
    TestNodeProcess nameless({"--identifier=00000000-0000-0000-0000-000000000000"});
    ASSERT_TRUE(nameless.ready());
    client.call<M::AddSlave>(std::string("127.0.0.1"), nameless.rpcPort, nameless.notificationPort);
    EXPECT_TRUE(m.application.events.waitFor("onNodeDiscarded " + portText(nameless.rpcPort)));
    // Discarded does not mean removed: the refused node keeps an entry like the unreachable one,
    // which makes three.
    EXPECT_EQ(client.call<M::GetAllSlaveInfo>().size(), 3u);

    // The unreachable node has no identifier to be named by, so host and port are the way to
    // remove it. The connected one goes by identifier, and the nameless node must be left
    // untouched by both.
    EXPECT_TRUE(client.call<M::RemoveSlaveByHost>(std::string("127.0.0.1"), refusing.port));
    EXPECT_TRUE(client.call<M::RemoveSlaveByIdentifier>(node.identifier));
    nodes = client.call<M::GetAllSlaveInfo>();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].rpcPort, nameless.rpcPort);
}

// "starting" that a node never confirms: the job is taken back and the node treated as failed.
TEST(Master, StartThatIsNeverConfirmedTimesOut) {
    // The timings are handed over when the master is constructed, so they have to be changed
    // before that.
    MasterTimings timings = testTimings();
    timings.jobStateTimeout = 600ms;
    TestMaster m(timings);
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    TestNodeProcess node({"--script="});  // accepts every job, then neither begins nor refuses
    connectNode(m, client, node);
    const Uuid job = client.addJob();
    client.call<M::StartJob>(client.sender, job);
    // The order of the waits matters. A started job can be Pending before it is dispatched as
    // well, so Pending proves something only after the stop call and the disconnect, which come
    // with the time-out.
    EXPECT_TRUE(node.waitForLine("call SlaveStopJob"));
    EXPECT_TRUE(m.application.events.waitFor("onNodeDisconnected " + portText(node.rpcPort)));
    // Otherwise the state it is in and what the master logged of it tell why.
    EXPECT_TRUE(becomes(client, job, JobState::Pending)) << [&] {
        // The operands after << are evaluated only when the expectation fails, so this query and
        // the search through the log cost nothing in a passing run.
        std::string out = std::string("the job is ") + Protocol::toString(progressOf(client, job).state);
        for (const auto& line : m.application.lines())
            if (line.find(text(job)) != std::string::npos) out += "\n  " + line;
        return out;
    }();
    EXPECT_TRUE(nodeOf(client, job).is_nil());
    bool timedOut = false;
    for (const auto& line : m.application.lines())
        timedOut |= line.rfind("Jobs: " + text(job) + " timed out (starting) for slave " + text(node.identifier), 0) == 0;
    EXPECT_TRUE(timedOut);
    // The job stays pending instead of going straight back to the node that ignored it; with no
    // other node there is no second start.
    EXPECT_EQ(node.count("call SlaveStartProcessingJob"), 1);
}

// A job that began is never taken away by its start time-out, even when the node's "JobDidBegin"
// overtakes the answer to the start (the test node begins before it answers).
TEST(Master, BegunJobsAreNeverTakenBackByTheStartTimeOut) {
    MasterTimings timings = testTimings();
    // The start time-out must pass while each job runs; it is long enough that a begin delayed
    // by a loaded machine (a second and more) still arrives before it.
    timings.jobStateTimeout = 1500ms;
    TestMaster m(timings);
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    // Each job sleeps 2500 ms after its begin, 1000 ms beyond the start time-out of 1500 ms. A
    // time-out left armed after the begin would therefore expire while the job still runs.
    TestNodeProcess node({"--script=begin;sleep=2500;finish=succeeded"});
    connectNode(m, client, node);
    std::vector<Uuid> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(client.addJob());
        client.call<M::StartJob>(client.sender, jobs.back());
    }
    for (const Uuid& job : jobs) EXPECT_TRUE(becomes(client, job, JobState::Succeeded)) << text(job);
    EXPECT_TRUE(node.waitForLine("call SlaveStartProcessingJob", 4));
    EXPECT_EQ(node.count("call SlaveStartProcessingJob"), 4);
    // A stop call and a disconnect are what an expired start time-out causes, so their absence
    // shows that none expired for these jobs, even one that was taken back and later succeeded
    // anyway.
    EXPECT_EQ(node.count("call SlaveStopJob"), 0);
    EXPECT_EQ(m.application.events.count("onNodeDisconnected " + portText(node.rpcPort)), 0);
}

// "aborting" that a node never confirms: finished as aborted, and the node treated as failed.
TEST(Master, StopThatIsNeverConfirmedFinishesTheJobAborted) {
    MasterTimings timings = testTimings();
    timings.jobStateTimeout = 600ms;
    TestMaster m(timings);
    TestClient client(m.master.rpcPort(), m.master.notificationPort());
    TestNodeProcess node({"--script=begin", "--ignore-stop"});
    connectNode(m, client, node);
    const Uuid job = client.addJob();
    client.call<M::StartJob>(client.sender, job);
    const std::string j = text(job), n = text(node.identifier);
    ASSERT_TRUE(client.notifications.waitFor("JobDidBegin " + n + " " + j + " test-node"));
    EXPECT_TRUE(client.call<M::StopJob>(client.sender, job));
    // Holds only until the time-out passes, so the state is read at once after the stop; 600 ms
    // later the job would already be Aborted.
    EXPECT_EQ(progressOf(client, job).state, JobState::Aborting);
    EXPECT_TRUE(client.notifications.waitFor("JobStopped " + text(client.sender) + " " + j + " 2"));
    // The finish carries the node's identifier although the node never reported one: the master
    // ends the job on its behalf once the time-out has passed.
    EXPECT_TRUE(client.notifications.waitFor("JobDidFinish " + n + " " + j + " 2"));
    EXPECT_EQ(progressOf(client, job).state, JobState::Aborted);
    EXPECT_TRUE(m.application.events.waitFor("onNodeDisconnected " + portText(node.rpcPort)));
}

TEST(Master, StartFailsOnATakenPortAndQueriesWorkAfterShutdown) {
    TestMaster running;
    TestMaster second(testTimings(), false);
    // A failed start leaves the object stopped, without a discovery port, and fit for another
    // attempt: the next call, with ports 0 for the system to choose, succeeds on the same master.
    EXPECT_FALSE(second.master.start(running.master.rpcPort(), 0, Master::DoNotAnnounce));
    EXPECT_FALSE(second.master.isRunning());
    EXPECT_EQ(second.master.discoveryListeningPort(), 0);
    EXPECT_TRUE(second.master.start(0, 0, Master::DoNotAnnounce));
    EXPECT_TRUE(second.master.isRunning());
    EXPECT_NE(second.master.discoveryListeningPort(), 0);

    {
        TestClient client(running.master.rpcPort(), running.master.notificationPort());
        client.addJob();
        RefusingPort refusing;
        client.call<M::AddSlave>(std::string("127.0.0.1"), refusing.port, refusing.port);
    }
    running.master.shutdown();
    EXPECT_FALSE(running.master.isRunning());
    // Asked directly on the object, since no client can reach a master that is shut down. The jobs
    // outlive the shutdown; the table of nodes is emptied, the unreachable one included.
    EXPECT_EQ(running.master.getAllJobInformation().size(), 1u);
    EXPECT_TRUE(running.master.getAllSlaveInfo().empty());
}

TEST(Master, StateFileLayoutOfAnEmptyMaster) {
    TestMaster m(testTimings(), false);
    std::ostringstream out;
    ASSERT_TRUE(m.master.saveState(out));
    const std::string bytes = out.str();
    // The sizes are part of the file format: 8 bytes at the front, 16 of identifier, and 28 more
    // even with no jobs and no nodes. A change here means that existing state files no longer fit.
    ASSERT_EQ(bytes.size(), 52u);
    // The length is given explicitly because a string built from the literal alone would end at
    // the first zero byte.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x01\0\0\0\0\0\0\0", 8));
    const Uuid identifier = m.master.identifier();
    EXPECT_EQ(bytes.substr(8, 16), std::string(reinterpret_cast<const char*>(identifier.data), 16));

    // A stream that cannot take the bytes is a failed save.
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    EXPECT_FALSE(m.master.saveState(failed));
}

TEST(Master, RestartFromTheStateFileKeepsIdentifierJobsOrderAndStates) {
    TemporaryFolder folder;
    const std::string path = folder.file("server.state");
    Uuid identifier;
    std::vector<std::tuple<Uuid, Uuid, Protocol::JobProgress>> jobs;
    Uuid named;
    RefusingPort refusing;
    {
        TestMaster m;
        TestClient client(m.master.rpcPort(), m.master.notificationPort());
        named = client.addJob(makeParameters("first"));
        const Uuid pending = client.addJob(makeParameters("second"));
        client.call<M::StartJob>(client.sender, pending);
        const Uuid aborted = client.addJob();
        client.call<M::StopJob>(client.sender, aborted);
        // Moves the aborted job from position 2 to 1, giving first, aborted, second. The saved
        // order now differs from the order of adding, so a load that merely followed the latter
        // would be noticed.
        client.call<M::MoveJobInQueue>(client.sender, aborted, -1);
        client.call<M::AddSlave>(std::string("127.0.0.1"), refusing.port, refusing.port);
        // Waits until the attempt to connect is over, so that the node is in its final offline
        // state when the file is written.
        ASSERT_TRUE(m.application.events.waitFor("onNodeDiscarded " + portText(refusing.port)));
        identifier = m.master.identifier();
        jobs = m.master.getAllJobInformation();
        ASSERT_EQ(jobs.size(), 3u);
        EXPECT_EQ(m.master.loadStateFile(path).outcome, StateFileLoad::Refused);  // never while running
        // Saved while the master still runs, since a shutdown empties the table of nodes and the
        // restart below expects one entry.
        ASSERT_TRUE(m.master.saveStateFile(path));
        m.master.shutdown();
    }
    TestMaster restarted(testTimings(), false);
    // A new master starts with an identifier of its own. Checking that first makes the equality
    // after the load meaningful.
    EXPECT_NE(restarted.master.identifier(), identifier);
    ASSERT_EQ(restarted.master.loadStateFile(path).outcome, StateFileLoad::Loaded);
    EXPECT_EQ(restarted.master.identifier(), identifier);
    EXPECT_EQ(restarted.master.getAllJobInformation(), jobs);
    const auto nodes = restarted.master.getAllSlaveInfo();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].state, Protocol::SlaveState::Offline);
    EXPECT_EQ(nodes[0].rpcPort, refusing.port);
    ASSERT_TRUE(restarted.master.start(0, 0, Master::DoNotAnnounce));
    TestClient client(restarted.master.rpcPort(), restarted.master.notificationPort());
    auto parameters = client.call<M::GetProcessingJobParameters>(named);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(nameOf(*parameters), "first");
    restarted.master.shutdown();

    // A damaged file is kept aside; the master starts afresh.
    const std::string good = contentOf(path);
    {
        std::ofstream damaged(path, std::ios::binary | std::ios::trunc);
        // The first 24 bytes, with the old identifier in them, are intact and the cut comes later.
        // The load thus meets plausible data before it fails.
        damaged << good.substr(0, 60);
    }
    TestMaster fresh(testTimings(), false);
    const Uuid before = fresh.master.identifier();
    const auto result = fresh.master.loadStateFile(path);
    EXPECT_EQ(result.outcome, StateFileLoad::KeptAside);
    EXPECT_EQ(contentOf(result.keptAs), good.substr(0, 60));
    // Nothing read before the failure may be kept: the identifier is neither the one in the file
    // nor the one from before the load, but a new one, and jobs and nodes are empty.
    EXPECT_NE(fresh.master.identifier(), before);
    EXPECT_NE(fresh.master.identifier(), identifier);
    EXPECT_TRUE(fresh.master.getAllJobInformation().empty());
    EXPECT_TRUE(fresh.master.getAllSlaveInfo().empty());
}
