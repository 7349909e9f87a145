/*
 * Checks one SlaveEndpoint against node processes: connecting, the handshake, job calls and the
 * notifications that come back. SlaveFixture wires the endpoint to its workers, a debug listener,
 * a failure counter and a RecordingListener that turns callbacks into lines. The usual order is
 * connect, handshake, start a job, then send the node a step and wait for the resulting line. The
 * handshake matters because it tells the endpoint the node's identifier, and notifications are
 * dropped until that is known.
 */
#include "server/nodes/slave_endpoint.h"

#include <gtest/gtest.h>

#include <atomic>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "libs/base/string_conversion.h"
#include "server/network/socket_event_driver.h"
#include "server/rpc/errors.h"
#include "server/nodes/tests/node_test_support.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
using Uuid = boost::uuids::uuid;

namespace {

std::string text(const Uuid& id) { return boost::uuids::to_string(id); }

// Puts a message on one line with its text as UTF-8, for example "2000-Jan-01 00:00:01 kind 2 a",
// so that expectations can be plain strings.
std::string text(const Protocol::LogMessage& message) {
    return boost::posix_time::to_simple_string(message.time) + " kind " + std::to_string(message.kind) + " " +
           ov::to_utf8(message.text);
}

// Every listener call as one line, in arrival order.
class RecordingListener : public JobProcessingListener {
public:
    void onJobCannotBegin(Uuid node, Uuid job) override { add("JobCannotBegin " + text(node) + " " + text(job)); }
    void onJobDidBegin(Uuid node, Uuid job, const std::string& host, int port) override {
        add("JobDidBegin " + text(node) + " " + text(job) + " " + host + " " + std::to_string(port));
    }
    void onJobProgressDidChange(Uuid node, Uuid job, double progress) override {
        // std::to_string prints six decimals, so a progress of 0.25 is recorded as "0.250000".
        add("JobProgressDidChange " + text(node) + " " + text(job) + " " + std::to_string(progress));
    }
    void onJobDidLogMessage(Uuid node, Uuid job, std::uint64_t index, const Protocol::LogMessage& message) override {
        add("JobDidLogMessage " + text(node) + " " + text(job) + " " + std::to_string(index) + " " + text(message));
    }
    void onJobDidLogMessages(Uuid node, Uuid job, std::uint64_t first,
                             const std::vector<Protocol::LogMessage>& messages) override {
        // A batch becomes a single line with its messages in brackets, so it adds one to the count
        // that waitForCount looks at, however many messages it holds.
        std::string line = "JobDidLogMessages " + text(node) + " " + text(job) + " " + std::to_string(first);
        for (const auto& message : messages) line += " [" + text(message) + "]";
        add(line);
    }
    void onJobDidFinish(Uuid node, Uuid job, Protocol::JobFinishType type) override {
        add("JobDidFinish " + text(node) + " " + text(job) + " " + Protocol::toString(type));
    }

    // Returns a copy made under the lock, so a test can inspect it while further callbacks arrive.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Wakes as soon as at least this many calls are recorded and gives false after 20 s. It does
    // not show that no more will follow.
    bool waitForCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return calls_.size() >= count; });
    }

private:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(line));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

struct SlaveFixture {
    // With false the endpoint gets a null debug listener, and the debug member stays empty.
    explicit SlaveFixture(bool withDebugListener = true) {
        slave = std::make_shared<SlaveEndpoint>(workers.slaves.makeInputQueue(), workers.heartbeat.makeInputQueue(),
                                                driver, withDebugListener ? &debug : nullptr);
        // Counts a failure when it is reported for this fixture's own endpoint. The counter is
        // atomic because the handler can run on a thread other than the test's.
        slave->setExceptionHandler([this](SlaveEndpoint& failed, std::exception_ptr) {
            if (&failed == slave.get()) ++failures;
        });
        slave->setJobProcessingListener(&listener);
    }
    // The endpoint goes while the listeners, workers, driver and failure counter it refers to
    // still exist; they are destroyed after this body.
    ~SlaveFixture() { slave.reset(); }

    bool connect(const TestNodeProcess& node) {
        return slave->connectToNode("127.0.0.1", node.rpcPort, node.notificationPort);
    }
    // Sends the handshake and waits for the node's current job and progress. The answer is
    // completed through the fixture's own queue on the "master-slaves" worker, so that worker has
    // to be running; the last test passes a queue whose worker is not, to delay exactly this step.
    std::pair<Uuid, Protocol::JobProgress> handshake() {
        auto answer = slave->handshakeInfo("master-host", masterIdentifier, *queue);
        EXPECT_EQ(answer.wait_for(20s), std::future_status::ready);
        return answer.get();
    }

    RecordingDebugListener debug;
    RecordingListener listener;
    NodeWorkers workers;
    // Made from workers, so it must stay declared below it.
    std::unique_ptr<OperationInputQueue> queue = workers.slaves.makeInputQueue();
    std::shared_ptr<SocketNetworkTransportEventDriver> driver = std::make_shared<SocketNetworkTransportEventDriver>();
    Uuid masterIdentifier = boost::uuids::random_generator()();
    std::atomic<int> failures{0};
    std::shared_ptr<SlaveEndpoint> slave;
};

const std::string nilText = "00000000-0000-0000-0000-000000000000";

}  // namespace

TEST(SlaveEndpoint, NeverConnected) {
    SlaveFixture f;
    // Asked twice: with no connection there is no one to ask, and the nil result must stay the
    // same on a second call.
    EXPECT_TRUE(f.slave->getIdentifier().is_nil());
    EXPECT_TRUE(f.slave->getIdentifier().is_nil());
    EXPECT_FALSE(f.slave->isConnected());
    EXPECT_EQ(f.slave->label(), "");
    // The form is identifier, then host and port in brackets; unconnected, these are the nil
    // identifier, an empty host and port 0.
    EXPECT_EQ(f.slave->description(), nilText + " (:0)");
    EXPECT_EQ(f.slave->nodeName(), "");
    EXPECT_EQ(f.slave->protocolVersion(), 0);
    // The call itself does not throw; the error waits in the future.
    auto stop = f.slave->stopJob();
    EXPECT_THROW(stop.get(), Rpc::BrokenTransport);
    EXPECT_EQ(f.debug.size(), 0u);  // no label: the node endpoint's lines are dropped
}

TEST(SlaveEndpoint, UnreachableNodeLeavesTheEndpointUnconnected) {
    RefusingPort refusing;
    SlaveFixture f;
    f.slave->setRpcTimeout(500ms);
    EXPECT_FALSE(f.slave->connectToNode("127.0.0.1", refusing.port, refusing.port));
    EXPECT_FALSE(f.slave->isConnected());
    EXPECT_EQ(f.slave->label(), "");
    EXPECT_EQ(f.debug.size(), 0u);
}

TEST(SlaveEndpoint, HandshakeCachesTheNodeIdentifier) {
    const Uuid job = boost::uuids::random_generator()();
    // The node is told state 4 and progress 0.5, and the handshake below must report them as
    // Processing and 0.5.
    TestNodeProcess node({"--current-job=" + text(job), "--current-state=4", "--current-progress=0.5"});
    ASSERT_TRUE(node.ready());
    SlaveFixture f;
    ASSERT_TRUE(f.connect(node));
    EXPECT_TRUE(f.slave->isConnected());
    const std::string label = "127.0.0.1:" + std::to_string(node.rpcPort);
    EXPECT_EQ(f.slave->label(), label);
    EXPECT_EQ(f.slave->port(), node.rpcPort);
    EXPECT_EQ(f.slave->notificationPort(), node.notificationPort);

    const auto [current, progress] = f.handshake();
    EXPECT_EQ(current, job);
    EXPECT_EQ(progress, (Protocol::JobProgress{Protocol::JobState::Processing, 0.5}));
    EXPECT_EQ(f.slave->getIdentifier(), node.identifier);
    EXPECT_EQ(f.slave->description(), text(node.identifier) + " (" + label + ")");
    // Both getIdentifier and description have used the identifier by now, and the handshake's
    // answer was enough for them: no separate call reached the node.
    EXPECT_EQ(node.count("call SlaveGetIdentifier"), 0);
    EXPECT_TRUE(f.debug.has("Heartbeat: " + label + ": enabled (every 30s)"));
    EXPECT_TRUE(f.debug.has("Rpc: " + label + ": invoke async SlaveGetHandshakeInfo"));

    // Details of the running job.
    auto details = f.slave->getCurrentJobDetails().get();
    // The details are a pointer that is null when the node has no job, so it is checked before
    // being dereferenced.
    ASSERT_TRUE(details);
    EXPECT_EQ(std::get<0>(*details), job);
    EXPECT_EQ(std::get<2>(*details), progress);

    // Disconnected: label gone, lines dropped; the identifier stays cached.
    f.slave->disconnect();
    EXPECT_EQ(f.slave->label(), "");
    // The size is taken after the disconnect so that its own lines do not count. The stopJob that
    // follows fails for want of a connection and must add no line.
    const auto lines = f.debug.size();
    f.slave->stopJob();
    EXPECT_EQ(f.debug.size(), lines);
    EXPECT_EQ(f.slave->getIdentifier(), node.identifier);
    EXPECT_EQ(f.failures.load(), 0);  // the failure handler went with the connection
}

TEST(SlaveEndpoint, IdentifierIsAskedWhileUnknown) {
    struct Row {
        std::vector<std::string> options;
        bool answered;
    };
    // The second node does not offer SlaveGetIdentifier, so its identifier stays unknown however
    // often it is asked.
    for (const Row& row : {Row{{}, true}, Row{{"--without=SlaveGetIdentifier"}, false}}) {
        TestNodeProcess node(row.options);
        ASSERT_TRUE(node.ready());
        SlaveFixture f;
        ASSERT_TRUE(f.connect(node));
        const std::string where = " (127.0.0.1:" + std::to_string(node.rpcPort) + ")";
        // The description is built twice to show what is cached. A node that answers is asked once
        // and remembered; one that cannot answer is asked again the second time, giving two
        // "invoke" lines on the master's side and none in the node's output.
        EXPECT_EQ(f.slave->description(), (row.answered ? text(node.identifier) : nilText) + where);
        EXPECT_EQ(f.slave->description(), (row.answered ? text(node.identifier) : nilText) + where);
        if (row.answered) {
            EXPECT_TRUE(node.waitForLine("call SlaveGetIdentifier"));
        }
        EXPECT_EQ(node.count("call SlaveGetIdentifier"), row.answered ? 1 : 0);
        EXPECT_EQ(f.debug.count("Rpc: 127.0.0.1:" + std::to_string(node.rpcPort) + ": invoke SlaveGetIdentifier"),
                  row.answered ? 1 : 2);
    }
}

TEST(SlaveEndpoint, JobNotificationsReachTheListenerUnchanged) {
    TestNodeProcess node({"--name=nodeA"});
    ASSERT_TRUE(node.ready());
    SlaveFixture f;
    ASSERT_TRUE(f.connect(node));
    // Needed before the job: without the handshake the notifications below would be dropped. The
    // nil job and the null details agree that the node is idle.
    EXPECT_TRUE(f.handshake().first.is_nil());
    EXPECT_EQ(f.slave->getCurrentJobDetails().get(), nullptr);

    const Uuid job = boost::uuids::random_generator()();
    ASSERT_NO_THROW(f.slave->startProcessingJob(job, Protocol::JobParameters{}).get());
    // Six steps but five callbacks, because "kind=2" just sets the kind of the messages that
    // follow. The single log gets index 0, so the batch a|b|c starts at index 1 and covers 1 to 3,
    // and the message times advance by the same seconds.
    for (const char* step : {"begin", "progress=0.25", "kind=2", "log=h\xc3\xa9llo \xe2\x9c\x93", "logs=a|b|c",
                             "finish=failed"})
        node.send(step);
    ASSERT_TRUE(f.listener.waitForCount(5));

    // The first job has finished, so the node can take another, and "cannot-begin" must be
    // reported with this second identifier.
    const Uuid second = boost::uuids::random_generator()();
    ASSERT_NO_THROW(f.slave->startProcessingJob(second, Protocol::JobParameters{}).get());
    node.send("cannot-begin");
    ASSERT_TRUE(f.listener.waitForCount(6));

    const std::string n = text(node.identifier) + " ";
    const std::string j = n + text(job) + " ";
    // The whole list is compared, which fixes the order as well as the content. The host "nodeA"
    // comes from the node's --name option, not from the address connected to, and the UTF-8 text
    // must survive the trip byte for byte.
    EXPECT_EQ(f.listener.calls(),
              (std::vector<std::string>{
                  "JobDidBegin " + j + "nodeA " + std::to_string(node.rpcPort),
                  "JobProgressDidChange " + j + "0.250000",
                  "JobDidLogMessage " + j + "0 2000-Jan-01 00:00:00 kind 2 h\xc3\xa9llo \xe2\x9c\x93",
                  "JobDidLogMessages " + j +
                      "1 [2000-Jan-01 00:00:01 kind 2 a] [2000-Jan-01 00:00:02 kind 2 b] [2000-Jan-01 00:00:03 kind 2 c]",
                  "JobDidFinish " + j + "failed",
                  "JobCannotBegin " + n + text(second),
              }));
    const std::string label = "Rpc: 127.0.0.1:" + std::to_string(node.rpcPort) + ": ";
    // Incoming notifications are logged as "execute", outgoing calls as "invoke async".
    EXPECT_TRUE(f.debug.has(label + "execute JobDidLogMessages"));
    EXPECT_TRUE(f.debug.has(label + "invoke async SlaveStartProcessingJob"));
}

TEST(SlaveEndpoint, WorksWithoutDebugListener) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    // Calls and notifications must work with a null debug listener, including the paths that would
    // otherwise write lines.
    SlaveFixture f(false);
    ASSERT_TRUE(f.connect(node));
    f.handshake();
    const Uuid job = boost::uuids::random_generator()();
    ASSERT_NO_THROW(f.slave->startProcessingJob(job, Protocol::JobParameters{}).get());
    node.send("finish=succeeded");
    ASSERT_TRUE(f.listener.waitForCount(1));
    EXPECT_EQ(f.listener.calls().front(), "JobDidFinish " + text(node.identifier) + " " + text(job) + " succeeded");
}

// A notification names its sender first; one that names another node, or comes before the node
// is identified, is not the endpoint's to deliver.
TEST(SlaveEndpoint, NotificationsNamingAnotherNodeAreDropped) {
    struct Row {
        const char* name;
        bool otherClaim;
        bool handshake;
    };
    // Two reasons to drop: a random claimed identifier cannot match the one from the handshake,
    // and without a handshake there is no identifier to match. The start call itself succeeds in
    // both rows.
    for (const Row& row : {Row{"claims another node", true, true}, Row{"before the handshake", false, false}}) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> options;
        if (row.otherClaim) options.push_back("--claim=" + text(boost::uuids::random_generator()()));
        TestNodeProcess node(options);
        ASSERT_TRUE(node.ready());
        SlaveFixture f;
        ASSERT_TRUE(f.connect(node));
        if (row.handshake) f.handshake();
        ASSERT_NO_THROW(f.slave->startProcessingJob(boost::uuids::random_generator()(), Protocol::JobParameters{}).get());
        node.send("begin");
        node.send("finish=succeeded");
        // Waits for positive evidence, one "; dropped." line for each of the two notifications. An
        // empty call list alone would prove nothing, as it is also empty before they arrive.
        ASSERT_TRUE(eventually([&] {
            int dropped = 0;
            for (const auto& line : f.debug.lines())
                if (line.find("; dropped.") != std::string::npos) ++dropped;
            return dropped == 2;
        }));
        EXPECT_TRUE(f.listener.calls().empty());
    }
}

TEST(SlaveEndpoint, NotificationWithoutListenerHasNoEffect) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    SlaveFixture f;
    // Takes back the listener the fixture has set, before the connection can deliver anything.
    f.slave->setJobProcessingListener(nullptr);
    ASSERT_TRUE(f.connect(node));
    f.handshake();
    ASSERT_NO_THROW(f.slave->startProcessingJob(boost::uuids::random_generator()(), Protocol::JobParameters{}).get());
    node.send("finish=succeeded");
    // This line shows that the notification got as far as being executed, with no listener there
    // to receive it.
    EXPECT_TRUE(f.debug.waitFor("Rpc: 127.0.0.1:" + std::to_string(node.rpcPort) + ": execute JobDidFinish"));
    EXPECT_TRUE(f.listener.calls().empty());
}

TEST(SlaveEndpoint, RefusedStartAndStopReachTheCaller) {
    struct Row {
        const char* refuse;
        bool alreadyProcessing;
    };
    // A refusal on the node travels back as an error and comes out of the caller's future as the
    // matching exception type. No handshake is made, since the start call does not depend on it.
    for (const Row& row : {Row{"--refuse=already-processing", true}, Row{"--refuse=missing-handler", false}}) {
        TestNodeProcess node({row.refuse});
        ASSERT_TRUE(node.ready());
        SlaveFixture f;
        ASSERT_TRUE(f.connect(node));
        auto start = f.slave->startProcessingJob(boost::uuids::random_generator()(), Protocol::JobParameters{});
        if (row.alreadyProcessing)
            EXPECT_THROW(start.get(), Protocol::ErrorAlreadyProcessing);
        else
            EXPECT_THROW(start.get(), Protocol::ErrorMissingProcessingHandler);
    }

    // A running job stopped: the node finishes it as aborted.
    TestNodeProcess node({"--script=begin"});
    ASSERT_TRUE(node.ready());
    SlaveFixture f;
    ASSERT_TRUE(f.connect(node));
    f.handshake();
    const Uuid job = boost::uuids::random_generator()();
    ASSERT_NO_THROW(f.slave->startProcessingJob(job, Protocol::JobParameters{}).get());
    ASSERT_TRUE(f.listener.waitForCount(1));
    ASSERT_NO_THROW(f.slave->stopJob().get());
    ASSERT_TRUE(f.listener.waitForCount(2));
    EXPECT_EQ(f.listener.calls().back(), "JobDidFinish " + text(node.identifier) + " " + text(job) + " aborted");
}

TEST(SlaveEndpoint, FailedConnectionReachesTheExceptionHandler) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    SlaveFixture f;
    ASSERT_TRUE(f.connect(node));
    node.send("die");
    // The step "die" ends the process with exit code 3. Waiting for that first means the
    // connection is lost before the polling starts.
    EXPECT_EQ(node.waitForExit(), 3);
    // At least one, not exactly one: the endpoint is connected to two ports of the node, and the
    // test does not fix how many failures are reported.
    EXPECT_TRUE(eventually([&] { return f.failures.load() >= 1; }));
}

TEST(SlaveEndpoint, HandshakeAnswerAfterTheEndpointWentStillFulfilsTheFuture) {
    const Uuid job = boost::uuids::random_generator()();
    TestNodeProcess node({"--current-job=" + text(job)});
    ASSERT_TRUE(node.ready());
    // Left unstarted for now, so what is queued on it waits.
    QueueingWorkerThread late;  // its continuation runs only once the endpoint is gone
    std::future<std::pair<Uuid, Protocol::JobProgress>> answer;
    {
        // The queue belongs to the outer block and the fixture to the inner one, so the queue is
        // still there when the endpoint is destroyed.
        auto lateQueue = late.makeInputQueue();
        {
            SlaveFixture f;
            ASSERT_TRUE(f.connect(node));
            answer = f.slave->handshakeInfo("master-host", f.masterIdentifier, *lateQueue);
            // The node answers its calls in order on the one connection: once a later call is
            // answered, the handshake's answer has arrived while the endpoint still exists.
            auto later = f.slave->getCurrentJobDetails();
            ASSERT_EQ(later.wait_for(20s), std::future_status::ready);
        }
        // The endpoint is gone and the answer is waiting in the queue. Starting the worker now
        // runs the continuation, which has to fulfil the future without touching the endpoint.
        late.start([](std::function<void()> body) { return std::thread(std::move(body)); });
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    }
    // Reached after the outer block has released the queue, and the result is read once the worker
    // has stopped.
    late.stop();
    EXPECT_EQ(answer.get().first, job);
}
