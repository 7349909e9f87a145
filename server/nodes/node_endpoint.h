// The server's connection to one processing node: a Node whose outgoing connection goes to the
// node's RPC port (the server calls the node's functions there) and whose incoming connection goes
// to the node's notification port (the node's job notifications arrive there and run on the node
// queue). It records where it is connected, asks the node once for its own name and protocol
// version ("GetNodeInformation"), and watches the connection with a heartbeat: after an interval
// without traffic it sends "Ping", and the answer arms the next one.
//
//   auto endpoint = std::make_shared<NodeEndpoint>(slaves.makeInputQueue(), heartbeat.makeInputQueue(),
//                                                  driver, debugListener);
//   endpoint->connect("nodeA", 55000, 55001);
//   endpoint->enableHeartbeat();
//   endpoint->postponeHeartbeat();        // before every call: traffic defers the next ping
//
// A ping that gets no answer within the RPC time-out, or a broken connection, reaches the node's
// exception handler (through the caller endpoint's time-out thread or the network thread); the
// heartbeat then stays silent until the owner disconnects, connects and enables it again. The
// exception handler must not drop the last reference to this endpoint on the thread it runs on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "server/nodes/node.h"

namespace Distribution {

class NodeEndpoint : public Node, public std::enable_shared_from_this<NodeEndpoint> {
public:
    static constexpr std::chrono::milliseconds defaultHeartbeatInterval{30000};

    // A null heartbeat queue leaves the heartbeat off for good.
    NodeEndpoint(std::unique_ptr<OperationInputQueue> nodeQueue, std::unique_ptr<OperationInputQueue> heartbeatQueue,
                 std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver, DebugListener* debugListener);
    ~NodeEndpoint();

    // Connects to the RPC port for calls and to the notification port for notifications, each
    // attempt bounded by the RPC time-out. False when either fails or the endpoint is already
    // connected; the recorded host and ports then stay as they were.
    bool connect(const std::string& host, std::uint16_t rpcPort, std::uint16_t notificationPort);
    // Closes both connections, forgets host, ports, name and version, drops the work still queued
    // for this endpoint and switches the heartbeat off.
    void disconnect();

    // The resolved host (dotted IPv4 when it resolves) and the ports of the last successful
    // connect; empty and 0 while disconnected.
    std::string hostName();
    std::uint16_t port();
    std::uint16_t notificationPort();

    // What the node reports; asked (once per read) while unknown: empty and 0 when it cannot be had.
    std::string nodeName();
    std::int32_t protocolVersion();
    // Asks the node once; never raises.
    void fetchNodeInformation();

    // Starts the heartbeat when the endpoint is connected and it is off.
    void enableHeartbeat();
    void disableHeartbeat();
    // Moves a waiting heartbeat to now plus the interval.
    void postponeHeartbeat();
    void setHeartbeatInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds heartbeatInterval() const { return std::chrono::milliseconds(heartbeatInterval_.load()); }

    using Node::registerExecutorImplementationFor;

private:
    void unsynced_retriggerHeartbeat();
    void performHeartbeat();
    void onPingAnswered(std::future<int>& answer);
    void heartbeatDebug(const std::string& text) const;

    std::shared_ptr<OperationInputQueue> nodeQueue_;
    std::unique_ptr<OperationInputQueue> heartbeatQueue_;

    std::shared_mutex connectionLock_;
    std::string hostName_;
    std::uint16_t port_ = 0;
    std::uint16_t notificationPort_ = 0;
    std::string nodeName_;
    std::int32_t protocolVersion_ = 0;

    std::shared_mutex heartbeatLock_;
    std::weak_ptr<TimedOperation> pendingHeartbeat_;
    std::atomic<std::int64_t> heartbeatInterval_{defaultHeartbeatInterval.count()};
    bool enabled_ = false;
    DebugListener* heartbeatDebugListener_;
};

}  // namespace Distribution
