#include "server/master/slave_registry.h"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "libs/base/random_uuid.h"
#include "server/network/socket_event_driver.h"
#include "server/nodes/slave_endpoint.h"
#include "server/nodes/tests/node_test_support.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
using Protocol::SlaveInfo;
using Protocol::SlaveState;
using Uuid = boost::uuids::uuid;

namespace {

SlaveInfo byHost(const std::string& address, std::uint16_t port, Uuid identifier = {}) {
    SlaveInfo info;
    info.identifier = identifier;
    info.address = address;
    info.rpcPort = port;
    info.notificationPort = static_cast<std::uint16_t>(port + 1);
    return info;
}

// An endpoint connected to a test node, with the node's identifier learnt.
struct ConnectedNode {
    explicit ConnectedNode(NodeWorkers& workers, std::vector<std::string> options = {})
        : process(std::move(options)),
          endpoint(std::make_shared<SlaveEndpoint>(workers.slaves.makeInputQueue(), workers.heartbeat.makeInputQueue(),
                                                   driver, nullptr)) {
        EXPECT_TRUE(process.ready());
        EXPECT_TRUE(endpoint->connectToNode("127.0.0.1", process.rpcPort, process.notificationPort));
        EXPECT_EQ(endpoint->getIdentifier(), process.identifier);
    }
    ~ConnectedNode() { endpoint->disconnect(); }

    std::shared_ptr<SocketNetworkTransportEventDriver> driver = std::make_shared<SocketNetworkTransportEventDriver>();
    TestNodeProcess process;
    std::shared_ptr<SlaveEndpoint> endpoint;
};

}  // namespace

TEST(SlaveRegistry, AddedEntriesAreOfflineAndUnique) {
    SlaveRegistry registry;
    EXPECT_TRUE(registry.getAllSlaveInfo().empty());
    EXPECT_TRUE(registry.addSlaveInfo(byHost("10.0.0.1", 55000)));
    EXPECT_FALSE(registry.addSlaveInfo(byHost("10.0.0.1", 55000)));           // same address and port
    EXPECT_FALSE(registry.addSlaveInfo(byHost("10.0.0.1", 55000, ov::generateRandomUuid())));  // unknown id: by address
    EXPECT_FALSE(registry.addSlaveInfo(byHost("", 55000)));
    EXPECT_FALSE(registry.addSlaveInfo(byHost("10.0.0.1", 0)));
    const Uuid known = ov::generateRandomUuid();
    auto info = byHost("10.0.0.2", 55000, known);
    info.state = SlaveState::Idle;
    EXPECT_TRUE(registry.addSlaveInfo(info));
    EXPECT_FALSE(registry.addSlaveInfo(byHost("10.0.0.3", 55002, known)));  // same identifier elsewhere

    const auto all = registry.getAllSlaveInfo();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].state, SlaveState::Offline);
    EXPECT_EQ(all[1].state, SlaveState::Offline);
    EXPECT_EQ(all[1].identifier, known);
    EXPECT_EQ(registry.findEndpoint(byHost("10.0.0.1", 55000)), nullptr);  // no endpoint yet

    EXPECT_FALSE(registry.removeSlaveByIdentifier(Uuid{}));
    EXPECT_TRUE(registry.removeSlaveByIdentifier(known));
    EXPECT_FALSE(registry.removeSlaveByIdentifier(known));
    EXPECT_FALSE(registry.removeSlaveByHost("10.0.0.1", 55001));
    EXPECT_TRUE(registry.removeSlaveByHost("10.0.0.1", 55000));
    EXPECT_TRUE(registry.getAllSlaveInfo().empty());
}

TEST(SlaveRegistry, EndpointsCompleteTheirEntriesAndMoveBetweenStates) {
    NodeWorkers workers;
    ConnectedNode a(workers, {"--name=node-a"});
    ConnectedNode b(workers);
    SlaveRegistry registry;

    // An entry added by host is completed by the node connecting there.
    ASSERT_TRUE(registry.addSlaveInfo(byHost("127.0.0.1", a.process.rpcPort)));
    ASSERT_TRUE(registry.registerEndpoint(a.endpoint, SlaveState::Synchronizing));
    auto all = registry.getAllSlaveInfo();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].identifier, a.process.identifier);
    EXPECT_EQ(all[0].name, "node-a");
    EXPECT_EQ(all[0].state, SlaveState::Synchronizing);
    EXPECT_EQ(all[0].notificationPort, a.process.notificationPort);
    EXPECT_EQ(registry.findEndpoint(byHost("127.0.0.1", a.process.rpcPort)), a.endpoint);
    EXPECT_EQ(registry.getEndpoint(a.endpoint.get()), a.endpoint);

    // An entry that already holds a live endpoint takes no second one.
    EXPECT_FALSE(registry.registerEndpoint(a.endpoint, SlaveState::Idle));
    EXPECT_EQ(registry.getAllSlaveInfo()[0].state, SlaveState::Synchronizing);
    EXPECT_FALSE(registry.registerEndpoint(nullptr, SlaveState::Idle));
    ASSERT_TRUE(registry.registerEndpoint(b.endpoint, SlaveState::Synchronizing));
    ASSERT_EQ(registry.getAllSlaveInfo().size(), 2u);

    // Only idle nodes with an endpoint are chosen, and only those the predicate takes.
    auto chosen = registry.selectSlaves([](const Uuid&) { return true; });
    EXPECT_TRUE(chosen.empty());  // both synchronizing
    EXPECT_EQ(registry.setSlaveIdle(a.endpoint), 2);
    EXPECT_EQ(registry.setSlaveIdle(a.endpoint), 1);
    EXPECT_EQ(registry.setSlaveIdle(nullptr), 0);
    EXPECT_EQ(registry.setSlaveIdle(b.endpoint), 2);
    EXPECT_TRUE(registry.selectSlaves([](const Uuid&) { return false; }).empty());
    EXPECT_EQ(registry.getAllSlaveInfo()[0].state, SlaveState::Idle);
    chosen = registry.selectSlaves([&](const Uuid& id) { return id == b.process.identifier; });
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.begin()->second, b.endpoint);
    EXPECT_EQ(registry.getAllSlaveInfo()[1].state, SlaveState::Processing);
    chosen = registry.selectSlaves([](const Uuid&) { return true; });
    ASSERT_EQ(chosen.size(), 1u);  // b is processing now
    EXPECT_EQ(chosen.begin()->first, a.process.identifier);

    int visited = 0;
    registry.forEachSlave([&](const std::shared_ptr<SlaveEndpoint>& endpoint) { visited += endpoint ? 1 : 0; });
    EXPECT_EQ(visited, 2);

    // Detaching: held (2), then only an address match of a connected endpoint (1).
    EXPECT_EQ(registry.detachEndpoint(a.endpoint), 2);
    EXPECT_EQ(registry.getAllSlaveInfo()[0].state, SlaveState::Offline);
    EXPECT_EQ(registry.getEndpoint(a.endpoint.get()), nullptr);
    EXPECT_EQ(registry.detachEndpoint(a.endpoint), 1);
    a.endpoint->disconnect();
    EXPECT_EQ(registry.detachEndpoint(a.endpoint), 0);

    const auto endpoints = registry.takeAllEndpoints();
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[0], nullptr);
    EXPECT_EQ(endpoints[1], b.endpoint);
    EXPECT_TRUE(registry.getAllSlaveInfo().empty());
}
