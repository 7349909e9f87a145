/*
 * Exercises SlaveAcceptor::connectSlave, mostly against node processes whose behaviour is set by
 * command-line options. The fixture makes endpoints on shared workers and one event driver, infoOf
 * describes the node to reach, connectSlave returns a future or nothing, and resultOf waits for
 * the outcome. Progress is observed from both ends: the master's debug lines count handshakes and
 * disconnects, and the node's own output counts the calls that reached it.
 */
#include "server/nodes/slave_acceptor.h"

#include <gtest/gtest.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "server/network/socket_event_driver.h"
#include "server/nodes/slave_endpoint.h"
#include "server/nodes/tests/node_test_support.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
using Uuid = boost::uuids::uuid;
using Result = SlaveAcceptor::ConnectionResult;

namespace {

struct AcceptorFixture {
    // The fixture keeps a share in the endpoint, so a test can pass a new one straight to
    // connectSlave and still check it after the attempt has ended. The RPC time-out bounds how
    // long an unanswered handshake lasts.
    std::shared_ptr<SlaveEndpoint> makeEndpoint(std::chrono::milliseconds rpcTimeout = 2000ms) {
        auto endpoint = std::make_shared<SlaveEndpoint>(workers.slaves.makeInputQueue(),
                                                        workers.heartbeat.makeInputQueue(), driver, &debug);
        endpoint->setRpcTimeout(rpcTimeout);
        endpoints.push_back(endpoint);
        return endpoint;
    }
    static Protocol::SlaveInfo infoOf(const Uuid& identifier, std::uint16_t rpcPort, std::uint16_t notificationPort) {
        Protocol::SlaveInfo info;
        info.identifier = identifier;
        info.state = Protocol::SlaveState::Offline;
        info.name = "as discovered";
        info.address = "127.0.0.1";
        info.rpcPort = rpcPort;
        info.notificationPort = notificationPort;
        return info;
    }
    static Protocol::SlaveInfo infoOf(const TestNodeProcess& node) {
        return infoOf(node.identifier, node.rpcPort, node.notificationPort);
    }
    // An attempt that was turned away yields a default Result after the failed expectation, so the
    // empty optional is not dereferenced. get() takes the result out of the future, so this works
    // once per attempt.
    static Result resultOf(std::optional<std::future<Result>>& attempt, std::chrono::milliseconds limit = 20s) {
        EXPECT_TRUE(attempt.has_value());
        if (!attempt) return Result{};
        EXPECT_EQ(attempt->wait_for(limit), std::future_status::ready);
        return attempt->get();
    }
    // Counts on the master's side, by the debug line of the outgoing call, so unanswered
    // handshakes count too.
    int handshakes(std::uint16_t port) {
        return debug.count("Rpc: 127.0.0.1:" + std::to_string(port) + ": invoke async SlaveGetHandshakeInfo");
    }

    // Declaration order matters: the acceptor is destroyed first, then the endpoints, and after
    // them the driver, the workers and the debug listener that they were built on.
    RecordingDebugListener debug;
    NodeWorkers workers;
    std::shared_ptr<SocketNetworkTransportEventDriver> driver = std::make_shared<SocketNetworkTransportEventDriver>();
    std::vector<std::shared_ptr<SlaveEndpoint>> endpoints;
    Uuid masterIdentifier = boost::uuids::random_generator()();
    // The 7 is the protocol version a node must report to be connected.
    std::unique_ptr<SlaveAcceptor> acceptor = std::make_unique<SlaveAcceptor>("master-host", masterIdentifier, 7);
};

}  // namespace

TEST(SlaveAcceptor, NodeWithTheProtocolVersionIsConnected) {
    const Uuid job = boost::uuids::random_generator()();
    TestNodeProcess node({"--current-job=" + boost::uuids::to_string(job), "--current-progress=0.75"});
    ASSERT_TRUE(node.ready());
    AcceptorFixture f;
    auto endpoint = f.makeEndpoint();
    const auto info = f.infoOf(node);
    auto attempt = f.acceptor->connectSlave(endpoint, info);
    const Result result = f.resultOf(attempt);
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.endpoint, endpoint);
    EXPECT_EQ(result.slaveInfo, info);
    EXPECT_EQ(result.currentJob, job);
    EXPECT_EQ(result.currentJobProgress, (Protocol::JobProgress{Protocol::JobState::Processing, 0.75}));
    // By the time the future is ready, the attempt must no longer count as pending.
    EXPECT_FALSE(f.acceptor->isConnecting(node.identifier));
    EXPECT_TRUE(endpoint->isConnected());
    EXPECT_EQ(endpoint->getIdentifier(), node.identifier);
    // The node is another process whose output arrives in its own time, so the line is awaited
    // before counting. The identifier came with the handshake, which is why getIdentifier above
    // needed no call of its own.
    EXPECT_TRUE(node.waitForLine("call SlaveGetHandshakeInfo"));
    EXPECT_EQ(node.count("call SlaveGetHandshakeInfo"), 1);
    EXPECT_EQ(node.count("call SlaveGetIdentifier"), 0);
}

TEST(SlaveAcceptor, NodeWithoutCurrentJobIsConnectedWithTheNilJob) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    AcceptorFixture f;
    auto attempt = f.acceptor->connectSlave(f.makeEndpoint(), f.infoOf(node));
    const Result result = f.resultOf(attempt);
    EXPECT_TRUE(result.connected);
    EXPECT_TRUE(result.currentJob.is_nil());
}

// Another version is no reason to retry: one handshake, the endpoint stays connected.
TEST(SlaveAcceptor, NodeWithAnotherProtocolVersionIsRefusedAtOnce) {
    // A node that reports version 6 and one that lacks GetNodeInformation altogether are treated
    // alike.
    for (const char* version : {"--protocol-version=6", "--without=GetNodeInformation"}) {
        SCOPED_TRACE(version);
        // The node does have a current job, so the nil job in the result shows that a refused
        // node's job is not passed on.
        TestNodeProcess node({version, "--current-job=" + boost::uuids::to_string(boost::uuids::random_generator()())});
        ASSERT_TRUE(node.ready());
        AcceptorFixture f;
        auto endpoint = f.makeEndpoint();
        auto attempt = f.acceptor->connectSlave(endpoint, f.infoOf(node));
        const Result result = f.resultOf(attempt);
        EXPECT_FALSE(result.connected);
        EXPECT_TRUE(result.currentJob.is_nil());
        EXPECT_EQ(result.currentJobProgress, Protocol::JobProgress{});
        EXPECT_TRUE(endpoint->isConnected());
        EXPECT_TRUE(node.waitForLine("call SlaveGetHandshakeInfo"));
        // Leaves time for a second handshake to show up, if there were one.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(node.count("call SlaveGetHandshakeInfo"), 1);
        // A disconnect would leave this line, so its absence means the endpoint was kept connected
        // throughout.
        EXPECT_FALSE(f.debug.has("Heartbeat: 127.0.0.1:" + std::to_string(node.rpcPort) + ": disabled"));
    }
}

TEST(SlaveAcceptor, NodeThatRefusesConnectionsIsGivenUp) {
    RefusingPort refusing;
    AcceptorFixture f;
    auto endpoint = f.makeEndpoint(300ms);
    const auto info = f.infoOf(boost::uuids::random_generator()(), refusing.port, refusing.port);
    auto attempt = f.acceptor->connectSlave(endpoint, info);
    // Refused attempts end within milliseconds: that an attempt counts as connecting while it
    // runs is checked where it lasts, below.
    const Result result = f.resultOf(attempt);
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.endpoint, endpoint);
    EXPECT_FALSE(endpoint->isConnected());
    EXPECT_FALSE(f.acceptor->isConnecting(info.identifier));
}

// Four rounds of connection and handshake, each ended by the RPC time-out, a disconnect after
// each; the whole ends in bounded time.
TEST(SlaveAcceptor, NodeThatNeverAnswersExhaustsTheAttempts) {
    TestNodeProcess node({"--stall-on=SlaveGetHandshakeInfo"});
    ASSERT_TRUE(node.ready());
    AcceptorFixture f;
    auto endpoint = f.makeEndpoint(300ms);
    auto attempt = f.acceptor->connectSlave(endpoint, f.infoOf(node));
    // The node has the first handshake: three more rounds of 300 ms each are to come.
    EXPECT_TRUE(node.waitForLine("call SlaveGetHandshakeInfo"));
    EXPECT_TRUE(f.acceptor->isConnecting(node.identifier));
    // Four time-outs of 300 ms make 1.2 s, so the 20 s limit leaves ample room for anything
    // between the rounds.
    const Result result = f.resultOf(attempt, 20s);
    EXPECT_FALSE(result.connected);
    EXPECT_FALSE(endpoint->isConnected());
    EXPECT_EQ(f.handshakes(node.rpcPort), 4);
    // A round leaves two of these lines, so four rounds give 8.
    EXPECT_EQ(f.debug.count("Heartbeat: 127.0.0.1:" + std::to_string(node.rpcPort) + ": disabled"), 4 * 2);
    EXPECT_FALSE(f.acceptor->isConnecting(node.identifier));
}

TEST(SlaveAcceptor, ConnectedEndpointGetsOnlyTheHandshake) {
    TestNodeProcess node({});
    ASSERT_TRUE(node.ready());
    AcceptorFixture f;
    auto endpoint = f.makeEndpoint();
    // Connected by hand first, which accounts for the one "enabled" line checked at the end. The
    // acceptor has to find the endpoint connected and go straight to the handshake.
    ASSERT_TRUE(endpoint->connectToNode("127.0.0.1", node.rpcPort, node.notificationPort));
    auto attempt = f.acceptor->connectSlave(endpoint, f.infoOf(node));
    const Result result = f.resultOf(attempt);
    EXPECT_TRUE(result.connected);
    // Never disconnected on the way, so never connected again either.
    EXPECT_FALSE(f.debug.has("Heartbeat: 127.0.0.1:" + std::to_string(node.rpcPort) + ": disabled"));
    EXPECT_EQ(f.debug.count("Heartbeat: 127.0.0.1:" + std::to_string(node.rpcPort) + ": enabled (every 30s)"), 1);
}

// One attempt per node at a time: by identifier, and by address and RPC port for nodes whose
// identifier is not known yet. The acceptor destroyed meanwhile breaks the pending promises and
// disconnects their endpoints.
TEST(SlaveAcceptor, OnePendingAttemptPerNode) {
    // Both nodes stall on the handshake, and together with the 5000 ms time-outs this keeps the
    // accepted attempts pending while the test looks at them.
    TestNodeProcess first({"--stall-on=SlaveGetHandshakeInfo"});
    TestNodeProcess second({"--stall-on=SlaveGetHandshakeInfo"});
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    AcceptorFixture f;
    const Uuid nil{};

    auto identified = f.acceptor->connectSlave(f.makeEndpoint(5000ms), f.infoOf(first));
    ASSERT_TRUE(identified.has_value());
    EXPECT_TRUE(f.acceptor->isConnecting(first.identifier));
    EXPECT_FALSE(f.acceptor->connectSlave(f.makeEndpoint(), f.infoOf(first)).has_value());

    struct Row {
        const char* name;
        Protocol::SlaveInfo info;
        bool accepted;
    };
    std::vector<std::optional<std::future<Result>>> attempts;
    auto byAddressEndpoint = f.makeEndpoint(5000ms);
    // The rows build on each other. The first is accepted although an attempt for the same node is
    // pending, because that one is held by identifier; the second is refused because the first now
    // holds the address and port; the third differs in its port.
    for (const Row& row : {
             Row{"first node by address", f.infoOf(nil, first.rpcPort, first.notificationPort), true},
             Row{"same address and port again", f.infoOf(nil, first.rpcPort, first.notificationPort), false},
             Row{"another node by address", f.infoOf(nil, second.rpcPort, second.notificationPort), true},
         }) {
        SCOPED_TRACE(row.name);
        auto attempt = f.acceptor->connectSlave(row.accepted ? f.makeEndpoint(5000ms) : byAddressEndpoint, row.info);
        EXPECT_EQ(attempt.has_value(), row.accepted);
        // True for the refused row as well, since the earlier attempt on that address and port is
        // still pending.
        EXPECT_TRUE(f.acceptor->isConnecting(row.info));
        if (attempt) attempts.push_back(std::move(attempt));
    }
    EXPECT_FALSE(byAddressEndpoint->isConnected());  // a refused attempt leaves its endpoint alone
    // The nil identifier names no node, so attempts made without an identifier are found through
    // their address and port alone.
    EXPECT_FALSE(f.acceptor->isConnecting(nil));

    ASSERT_TRUE(first.waitForLine("call SlaveGetHandshakeInfo"));
    ASSERT_TRUE(eventually([&] { return f.handshakes(first.rpcPort) >= 2; }));
    f.acceptor.reset();
    attempts.push_back(std::move(identified));
    for (auto& attempt : attempts) {
        // A wait of zero: the promises must be broken by the time reset() has returned.
        ASSERT_EQ(attempt->wait_for(0s), std::future_status::ready);
        try {
            attempt->get();
            ADD_FAILURE() << "a result from a destroyed acceptor";
        } catch (const std::future_error& error) {
            EXPECT_EQ(error.code(), std::future_errc::broken_promise);
        }
    }
    // Covers the refused endpoints, which were not connected by the acceptor, and the pending
    // ones, which it had to disconnect.
    for (const auto& endpoint : f.endpoints) EXPECT_FALSE(endpoint->isConnected());
}
