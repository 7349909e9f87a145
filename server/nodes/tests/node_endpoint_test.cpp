/*
 * Drives a NodeEndpoint against a test node in a separate process, covering connecting, node
 * information, the heartbeat and the reporting of failures. What happened is read from two sides:
 * the lines the node prints, and the debug lines of the endpoint kept by RecordingDebugListener.
 * EndpointFixture joins the endpoint to its queues and driver and counts the calls of its
 * exception handler. Node lines can arrive late, so exact counts of them are taken after a
 * waitForLine where calls are expected.
 */
#include "server/nodes/node_endpoint.h"

#include <gtest/gtest.h>

#include <atomic>

#include "server/nodes/tests/node_test_support.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;

namespace {

// The endpoint is declared last because its construction uses the workers, the driver and the
// debug listener above it. Passing false leaves out the heartbeat queue.
struct EndpointFixture {
    explicit EndpointFixture(bool withHeartbeatQueue = true)
        : endpoint(std::make_shared<NodeEndpoint>(workers.slaves.makeInputQueue(),
                                                  withHeartbeatQueue ? workers.heartbeat.makeInputQueue() : nullptr,
                                                  driver, &debug)) {
        // The handler captures the fixture and may run on another thread, hence the atomic
        // counter.
        endpoint->setExceptionHandler([this](const Node&, std::exception_ptr) { ++failures; });
    }
    // Lets go of the endpoint while the counter and the listener it refers to still exist.
    ~EndpointFixture() { endpoint.reset(); }

    RecordingDebugListener debug;
    NodeWorkers workers;
    std::shared_ptr<SocketNetworkTransportEventDriver> driver = std::make_shared<SocketNetworkTransportEventDriver>();
    std::atomic<int> failures{0};
    std::shared_ptr<NodeEndpoint> endpoint;
};

}  // namespace

TEST(NodeEndpoint, ConnectRecordsTheResolvedHostAndAsksTheNodeOnce) {
    TestNodeProcess node({"--name=nodeA", "--protocol-version=7"});
    ASSERT_TRUE(node.ready());
    EndpointFixture f;
    ASSERT_TRUE(f.endpoint->connect("localhost", node.rpcPort, node.notificationPort));
    EXPECT_EQ(f.endpoint->hostName(), "127.0.0.1");
    EXPECT_EQ(f.endpoint->port(), node.rpcPort);
    EXPECT_EQ(f.endpoint->notificationPort(), node.notificationPort);
    // The first question fetches the node information; the version and the second name come from
    // the kept result, so the node sees a single call.
    EXPECT_EQ(f.endpoint->nodeName(), "nodeA");
    EXPECT_EQ(f.endpoint->protocolVersion(), 7);
    EXPECT_EQ(f.endpoint->nodeName(), "nodeA");
    // Waits for the line before counting, as the count alone could run ahead of the node's output.
    EXPECT_TRUE(node.waitForLine("call GetNodeInformation"));
    EXPECT_EQ(node.count("call GetNodeInformation"), 1);

    // Connected already: refused, the connection stays.
    EXPECT_FALSE(f.endpoint->connect("localhost", node.rpcPort, node.notificationPort));
    EXPECT_TRUE(f.endpoint->isNotifying());
    EXPECT_EQ(f.endpoint->port(), node.rpcPort);

    f.endpoint->disconnect();
    EXPECT_FALSE(f.endpoint->isNotifying());
    EXPECT_EQ(f.endpoint->hostName(), "");
    EXPECT_EQ(f.endpoint->port(), 0);
    EXPECT_EQ(f.endpoint->notificationPort(), 0);
    EXPECT_TRUE(f.debug.has("Heartbeat: disabled"));  // also without an enabled heartbeat
    EXPECT_EQ(f.failures.load(), 0);
}

TEST(NodeEndpoint, ConnectFailureKeepsTheRecordedValues) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    // Stands for a port where connections are refused, so connect fails on the notification side
    // after the RPC side has succeeded.
    RefusingPort refusing;
    EndpointFixture f;
    f.endpoint->setRpcTimeout(500ms);
    // The notification port refuses: the node closes the RPC connection it made again.
    EXPECT_FALSE(f.endpoint->connect("127.0.0.1", node.rpcPort, refusing.port));
    EXPECT_FALSE(f.endpoint->isNotifying());
    EXPECT_EQ(f.endpoint->hostName(), "");
    EXPECT_EQ(f.endpoint->port(), 0);

    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    // A failed attempt on an endpoint that is connected leaves the recorded port alone.
    EXPECT_FALSE(f.endpoint->connect("127.0.0.1", refusing.port, refusing.port));
    EXPECT_EQ(f.endpoint->port(), node.rpcPort);
}

// A failed request yields an empty name or version 0 and is not remembered, so three questions
// make three calls. Connecting asks for nothing by itself.
TEST(NodeEndpoint, NodeInformationThatCannotBeHadIsAskedForAgain) {
    TestNodeProcess node({"--without=GetNodeInformation"});
    ASSERT_TRUE(node.ready());
    EndpointFixture f;
    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    EXPECT_EQ(f.endpoint->nodeName(), "");
    EXPECT_EQ(f.endpoint->nodeName(), "");
    EXPECT_EQ(f.endpoint->protocolVersion(), 0);
    EXPECT_EQ(f.debug.count("Rpc: invoke GetNodeInformation"), 3);
}

TEST(NodeEndpoint, HeartbeatDebugLines) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    EndpointFixture f;
    f.endpoint->enableHeartbeat();  // not connected: nothing
    EXPECT_EQ(f.debug.size(), 0u);

    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    f.endpoint->enableHeartbeat();
    // A second enable while the heartbeat is on changes nothing, which the count of 1 below
    // confirms.
    f.endpoint->enableHeartbeat();
    EXPECT_EQ(f.debug.count("Heartbeat: enabled (every 30s)"), 1);

    struct Row {
        long long milliseconds;
        const char* line;
    };
    // The line shows whole seconds, cut and not rounded: 1500 ms reads 1s and 999 ms reads 0s.
    for (const Row& row : {Row{1500, "Heartbeat: interval is 1s"}, Row{999, "Heartbeat: interval is 0s"},
                           Row{30000, "Heartbeat: interval is 30s"}}) {
        // Setting the interval of an enabled heartbeat arms it again and logs one postponement, so
        // each row is measured against the count before it.
        const int postponed = f.debug.count("Heartbeat: postponed");
        f.endpoint->setHeartbeatInterval(std::chrono::milliseconds(row.milliseconds));
        EXPECT_TRUE(f.debug.has(row.line)) << row.milliseconds;
        EXPECT_EQ(f.debug.count("Heartbeat: postponed"), postponed + 1) << row.milliseconds;
    }
    f.endpoint->disableHeartbeat();
    f.endpoint->postponeHeartbeat();  // nothing waits any more
    // One for each of the three intervals; the postponement after disabling adds none.
    EXPECT_EQ(f.debug.count("Heartbeat: postponed"), 3);
}

TEST(NodeEndpoint, WithoutHeartbeatQueueTheHeartbeatNeverStarts) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    EndpointFixture f(false);
    f.endpoint->setHeartbeatInterval(20ms);
    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    f.endpoint->enableHeartbeat();
    // Ten intervals of 20 ms, time enough for a ping if the heartbeat had started.
    std::this_thread::sleep_for(200ms);
    // The text an enabled heartbeat would have logged, as 20 ms is shown as 0s.
    EXPECT_FALSE(f.debug.has("Heartbeat: enabled (every 0s)"));
    EXPECT_EQ(node.count("call Ping"), 0);
}

TEST(NodeEndpoint, AnsweredPingsArmTheNextOne) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    EndpointFixture f;
    f.endpoint->setHeartbeatInterval(50ms);
    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    f.endpoint->enableHeartbeat();
    // Three acknowledgements need the heartbeat to arm itself again after an answer; a single shot
    // would stop at one.
    EXPECT_TRUE(f.debug.waitFor("Heartbeat: acknowledged", 3));
    EXPECT_GE(f.debug.count("Rpc: invoke async Ping"), 3);
    EXPECT_TRUE(node.waitForLine("call Ping", 3));
    EXPECT_EQ(f.failures.load(), 0);

    // Off: no further pings. Counted where they are sent: the node's lines come through a pipe
    // and may lag behind.
    f.endpoint->disableHeartbeat();
    const int pings = f.debug.count("Rpc: invoke async Ping");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.debug.count("Rpc: invoke async Ping"), pings);
    // Waits until the node has printed every ping that was sent; the equality after it then rules
    // out extra ones.
    EXPECT_TRUE(node.waitForLine("call Ping", pings));
    EXPECT_EQ(node.count("call Ping"), pings);
}

TEST(NodeEndpoint, PostponedHeartbeatStaysQuiet) {
    // Postponed every 100 ms for longer than one interval. A thread stalled for a whole interval
    // between two postponements lets the heartbeat fire as it should, which tests nothing: such a
    // run is done again.
    constexpr auto interval = 1000ms;
    for (int run = 1;; ++run) {
        TestNodeProcess node({});
        ASSERT_TRUE(node.ready());
        EndpointFixture f;
        f.endpoint->setHeartbeatInterval(interval);
        ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
        // Taken before the heartbeat is armed, so the measured gap is never shorter than the real
        // one.
        auto armed = std::chrono::steady_clock::now();
        f.endpoint->enableHeartbeat();
        bool stalled = false;
        // 15 waits of 100 ms add up to 1500 ms, past the 1000 ms interval, so an unpostponed
        // heartbeat would have fired.
        for (int i = 0; i < 15; ++i) {
            std::this_thread::sleep_for(100ms);
            const auto before = std::chrono::steady_clock::now();
            f.endpoint->postponeHeartbeat();
            // Measures from just before the last arming to just after this one, so a stall cannot
            // be overlooked.
            stalled |= std::chrono::steady_clock::now() - armed >= interval;
            armed = before;
        }
        // At most four runs are thrown away; the fifth is judged even if it stalled, so the loop
        // ends.
        if (stalled && run < 5) continue;
        EXPECT_EQ(f.debug.count("Heartbeat: postponed"), 15);
        EXPECT_EQ(f.debug.count("Rpc: invoke async Ping"), 0);
        EXPECT_EQ(node.count("call Ping"), 0);
        break;
    }
}

TEST(NodeEndpoint, StalledNodeFailsTheHeartbeatOnceAndSilencesIt) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    EndpointFixture f;
    f.endpoint->setRpcTimeout(300ms);
    f.endpoint->setHeartbeatInterval(50ms);
    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    f.endpoint->enableHeartbeat();
    ASSERT_TRUE(f.debug.waitFor("Heartbeat: acknowledged"));

    node.send("stall");
    ASSERT_TRUE(node.waitForLine("stalled"));
    // The stalled node keeps its connection but no longer answers, so the failure comes from the
    // 300 ms RPC timeout.
    ASSERT_TRUE(eventually([&] { return f.failures.load() >= 1; }));
    EXPECT_TRUE(f.debug.has("Rpc: Exception RPC connection timed out."));
    const int pings = f.debug.count("Rpc: invoke async Ping");
    // Room for ten more intervals of 50 ms: neither a new ping nor a second failure may follow.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(f.debug.count("Rpc: invoke async Ping"), pings);
    EXPECT_EQ(f.failures.load(), 1);
}

// No heartbeat is enabled here, so the failure has to be noticed from the lost connection itself.
TEST(NodeEndpoint, NodeThatDiesIsReportedAsAFailedConnection) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    EndpointFixture f;
    ASSERT_TRUE(f.endpoint->connect("127.0.0.1", node.rpcPort, node.notificationPort));
    node.send("die");
    // Exit code 3 confirms that the node ended through the command and not in some other way.
    EXPECT_EQ(node.waitForExit(), 3);
    EXPECT_TRUE(eventually([&] { return f.failures.load() >= 1; }));
}
