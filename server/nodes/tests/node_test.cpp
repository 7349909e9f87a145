/*
 * Runs a NodeExecutor on a real worker thread and checks it from outside, over loopback sockets. A
 * test builds a ServerNode, starts the node on ports the system picks, and calls it through an
 * RpcClient or talks raw bytes with a Client. What the node does on other threads shows up in the
 * failure counter and the debug listener, polled with eventually where it can arrive late. Two
 * tests leave the node unstarted on purpose, to see calls fail or to use just its worker queue.
 */
#include "server/nodes/node.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/network/socket_connect_transport.h"
#include "server/network/tests/loopback_client.h"

using namespace std::chrono_literals;
using namespace Distribution;
using Distribution::testing::Client;
using Distribution::testing::DescriptorsAbove1024;
using Distribution::testing::eventually;

namespace {

// Output may come from another thread while the test searches, so both sides take the mutex. The
// Rpc category with the text "execute Ping" is stored as "Rpc: execute Ping".
class DebugLineListener : public DebugListener {
public:
    void onDebugOutput(DebugCategory category, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::string(toString(category)) + ": " + text);
    }
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A started worker and the server's node on it.
struct ServerNode {
    // The worker runs before the node gets an input queue on it. The listener is not owned and has
    // to outlive the node, so a test declares it ahead of the ServerNode.
    explicit ServerNode(DebugListener* listener = nullptr) {
        worker.start([](std::function<void()> body) { return std::thread(std::move(body)); });
        node = std::make_shared<NodeExecutor>(1, worker.makeInputQueue(), listener);
        node->setExceptionHandler([this](const Node&, std::exception_ptr) { ++failures; });
    }
    ~ServerNode() {
        // The node stops while its worker still runs and the counter its handler writes to is
        // still alive; member order then releases the node before the worker.
        node->stop();
        worker.stop();
    }
    QueueingWorkerThread worker;
    std::shared_ptr<NodeExecutor> node;
    std::atomic<int> failures{0};
};

// A client of a node's RPC port: an endpoint on an outgoing connection.
struct RpcClient {
    // Members are initialised in declaration order, so the transport exists when the endpoint
    // takes it. Archiving and time-out are set before the driver gets the transport, since from
    // then on traffic can arrive.
    explicit RpcClient(std::uint16_t port)
        : transport(std::make_shared<SocketConnectNetworkTransport>("localhost", port, 2000ms)),
          endpoint(std::make_shared<Rpc::Endpoint>(transport)) {
        endpoint->setArchivingStrategy(
            std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>()));
        endpoint->setTimeout(15000ms);
        driver->registerTransport(transport, endpoint);
        EXPECT_TRUE(transport->isOpen());
    }
    ~RpcClient() { driver->unregisterTransport(transport); }

    std::shared_ptr<SocketNetworkTransportEventDriver> driver = std::make_shared<SocketNetworkTransportEventDriver>();
    std::shared_ptr<SocketConnectNetworkTransport> transport;
    std::shared_ptr<Rpc::Endpoint> endpoint;
};

}  // namespace

TEST(NodeExecutor, AnswersPingAndGetNodeInformation) {
    ServerNode server;
    server.node->registerExecutorImplementationFor<Protocol::Master::GenerateEndpointIdentifier>(
        [] { return boost::uuids::uuid{}; });
    server.node->registerExecutorImplementationFor<Protocol::Master::AddSlave>(
        [](const std::string&, unsigned short, unsigned short) {});
    ASSERT_TRUE(server.node->start(0, 0));
    RpcClient client(server.node->rpcPort());
    EXPECT_EQ(client.endpoint->asynchronousRemoteCall<Protocol::Ping>(-1).get(), -1);
    const auto [host, version, names] = client.endpoint->asynchronousRemoteCall<Protocol::GetNodeInformation>().get();
    EXPECT_EQ(host, server.node->hostName());
    EXPECT_EQ(version, 7);
    // The names come back sorted, not in order of registration: GenerateEndpointIdentifier was
    // registered before AddSlave. GetNodeInformation and Ping are listed although the test
    // registers neither.
    EXPECT_EQ(names, (std::vector<std::string>{"AddSlave", "GenerateEndpointIdentifier", "GetNodeInformation", "Ping"}));
    EXPECT_EQ(server.failures.load(), 0);
}

TEST(NodeExecutor, PortsFollowStartAndStop) {
    ServerNode first;
    ASSERT_TRUE(first.node->start(0, 0));
    EXPECT_NE(first.node->rpcPort(), 0);
    EXPECT_NE(first.node->notificationPort(), 0);
    EXPECT_FALSE(first.node->start(0, 0));  // already running
    EXPECT_TRUE(first.node->isNotifying());

    // A taken RPC port: start fails, the ports stay 0, and a later start on free ports works.
    ServerNode second;
    EXPECT_FALSE(second.node->start(first.node->rpcPort(), 0));
    EXPECT_EQ(second.node->rpcPort(), 0);
    EXPECT_EQ(second.node->notificationPort(), 0);
    EXPECT_TRUE(second.node->start(0, 0));

    first.node->stop();
    EXPECT_EQ(first.node->rpcPort(), 0);
    EXPECT_EQ(first.node->notificationPort(), 0);
    EXPECT_FALSE(first.node->isNotifying());
}

TEST(NodeExecutor, NotificationsReachEverySubscriberAtOnce) {
    ServerNode server;
    ASSERT_TRUE(server.node->start(0, 0));
    Client subscriber(server.node->notificationPort());
    ASSERT_TRUE(subscriber.connected);
    // Taken in before the notification goes out: accepted, and a call read on the network thread
    // after the accept, which hands the connection to the publish side in the same pass.
    ASSERT_TRUE(eventually([&] { return Distribution::testing::connectionsAccepted(server.node->notificationPort()); }));
    RpcClient caller(server.node->rpcPort());
    ASSERT_EQ(caller.endpoint->asynchronousRemoteCall<Protocol::Ping>(1).get(), 1);
    const boost::uuids::uuid sender{}, job{};
    auto future = server.node->invokeAsync<Protocol::Master::Notifications::JobRemoved>(sender, job);
    EXPECT_EQ(future.wait_for(0s), std::future_status::ready);  // a publish call is never answered
    future.get();
    // Invocation "JobRemoved" for the no-transaction id and two uuid records: 16 + 1 + 8 + 42 + 48.
    const std::string frame = subscriber.receive(115);
    // Ends the test on a short frame, because substr(33, 8) below throws when the string has fewer
    // than 33 bytes.
    ASSERT_EQ(frame.size(), 115u);
    EXPECT_NE(frame.find("JobRemoved"), std::string::npos);
    EXPECT_EQ(frame.substr(33, 8), std::string(8, '\xff'));
}

TEST(NodeExecutor, CallsWithoutARunningNodeFailWithBrokenTransport) {
    ServerNode server;
    // The node was not started. invokeAsync delivers the error through its future while invoke
    // throws it directly; both report it to the exception handler, which makes 2 failures.
    auto future = server.node->invokeAsync<Protocol::Ping>(1);
    EXPECT_THROW(future.get(), Rpc::BrokenTransport);
    EXPECT_THROW(server.node->invoke<Protocol::Ping>(1), Rpc::BrokenTransport);
    EXPECT_EQ(server.failures.load(), 2);
}

TEST(NodeExecutor, DebugLinesNameExecutedCalls) {
    DebugLineListener listener;
    ServerNode server(&listener);
    ASSERT_TRUE(server.node->start(0, 0));
    RpcClient client(server.node->rpcPort());
    EXPECT_EQ(client.endpoint->asynchronousRemoteCall<Protocol::Ping>(5).get(), 5);
    // The client's answer does not prove that this line is already recorded, hence the polling.
    // The invoke line further down must be there once the call's future has been read, so it is
    // checked directly.
    EXPECT_TRUE(eventually([&] { return listener.has("Rpc: execute Ping"); }));
    server.node->invokeAsync<Protocol::Master::Notifications::JobStarted>(boost::uuids::uuid{}, boost::uuids::uuid{}).get();
    EXPECT_TRUE(listener.has("Rpc: invoke async JobStarted"));
}

// A broken client of the RPC port is no failure of the node; the other clients go on.
TEST(NodeExecutor, BrokenClientIsNoNodeFailure) {
    ServerNode server;
    ASSERT_TRUE(server.node->start(0, 0));
    Client bad(server.node->rpcPort());
    // Sixteen bytes, zero except for 40 at offset 0 and 41 at offset 8, are enough to make the
    // node close the connection.
    std::string garbage(16, '\0');
    garbage[0] = 40;
    garbage[8] = 41;
    bad.send(garbage);
    EXPECT_TRUE(bad.seesClose());
    RpcClient client(server.node->rpcPort());
    EXPECT_EQ(client.endpoint->asynchronousRemoteCall<Protocol::Ping>(3).get(), 3);
    EXPECT_EQ(server.failures.load(), 0);
}

TEST(NodeExecutor, ServesWithMoreThan1024DescriptorsOpen) {
    // Declared first so that the low descriptor numbers are taken before the node and the client
    // open their sockets. Those then get numbers past 1024, the usual limit of select().
    const DescriptorsAbove1024 filler;
    if (!filler.held()) GTEST_SKIP() << "the descriptor limit is below 1300";
    ServerNode server;
    ASSERT_TRUE(server.node->start(0, 0));
    RpcClient client(server.node->rpcPort());
    EXPECT_EQ(client.endpoint->asynchronousRemoteCall<Protocol::Ping>(1025).get(), 1025);
}

TEST(NodeExecutor, EnqueueOperationWhenCallsOnReadyOrOnError) {
    ServerNode server;
    std::promise<int> value;
    std::promise<int> failing;
    std::atomic<int> got{0};
    std::atomic<int> errors{0};
    // This needs just the running worker, so the node is not started. A value goes to the first
    // callback, an exception to the second, which gets no argument.
    server.node->enqueueOperationWhen(value.get_future(), [&](int v) { got = v; }, [&] { ++errors; });
    server.node->enqueueOperationWhen(failing.get_future(), [&](int) { got = -1; }, [&] { ++errors; });
    std::promise<void> noHandler;
    // A void future has a callback without parameters. With a null error callback the failure is
    // dropped: neither got nor errors may change.
    server.node->enqueueOperationWhen(noHandler.get_future(), [&] { got = -2; }, nullptr);
    value.set_value(42);
    failing.set_exception(std::make_exception_ptr(std::runtime_error("failed")));
    noHandler.set_exception(std::make_exception_ptr(std::runtime_error("failed")));
    EXPECT_TRUE(eventually([&] { return got.load() == 42 && errors.load() == 1; }));
    // The third future leaves no trace to wait for, so a short pause gives a wrong callback time
    // to overwrite 42 with -2.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(got.load(), 42);
}
