/*
 * Connects to a remote node, caches what it reports about itself and keeps a ping cycle going on a
 * separate queue. A timed operation sends the ping, its answer is handled as a future operation on
 * the same queue, and a good answer arms the next timer. connectionLock_ guards the recorded host,
 * ports, name and version, while heartbeatLock_ guards the timer and the enabled flag. The
 * heartbeat can be enabled only after a successful connect, and disconnect switches it off.
 */
#include "server/nodes/node_endpoint.h"

#include <mutex>

#include "libs/base/runtime_rand.h"
#include "server/network/resolve_host.h"
#include "server/network/socket_connect_transport.h"

namespace Distribution {

namespace {

// The ping argument: the C run-time's rand() sequence. Its value is never checked; only the
// answer's arrival counts.
int nextPingValue() { return ov::runtimeRand(); }

// Fractions are cut off: 30000 ms gives "30" and 1500 ms gives "1".
std::string wholeSeconds(std::chrono::milliseconds interval) { return std::to_string(interval.count() / 1000); }

}  // namespace

// Node keeps its debug listener private, so a second pointer to it is held here for the
// heartbeat's own output.
NodeEndpoint::NodeEndpoint(std::unique_ptr<OperationInputQueue> nodeQueue,
                           std::unique_ptr<OperationInputQueue> heartbeatQueue,
                           std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver,
                           DebugListener* debugListener)
    : Node(std::move(eventDriver), debugListener),
      nodeQueue_(std::move(nodeQueue)),
      heartbeatQueue_(std::move(heartbeatQueue)),
      heartbeatDebugListener_(debugListener) {}

// By now the weak pointers held by queued heartbeat work can no longer be locked, so such work
// does nothing if it still runs.
NodeEndpoint::~NodeEndpoint() { disconnect(); }

bool NodeEndpoint::connect(const std::string& host, std::uint16_t rpcPort, std::uint16_t notificationPort) {
    std::unique_lock<std::shared_mutex> lock(connectionLock_);
    const auto timeout = rpcTimeout();
    bool ok = false;
    try {
        auto calls = std::make_shared<SocketConnectNetworkTransport>(host, rpcPort, timeout);
        auto notifications = std::make_shared<SocketConnectNetworkTransport>(host, notificationPort, timeout);
        // Node::start takes the incoming transport first: notifications arrive on one connection,
        // calls leave on the other. Swapping the two would serve on the RPC port and call on the
        // notification port.
        ok = Node::start(nodeQueue_, notifications, calls);
    } catch (...) {
        // A transport whose start raised: the node has closed what it made and can start again.
        ok = false;
    }
    if (ok) {
        hostName_ = resolveHostAddress(host);
        port_ = rpcPort;
        notificationPort_ = notificationPort;
    }
    return ok;
}

// connectionLock_ is released before disableHeartbeat takes heartbeatLock_, so this method does
// not hold both at once.
void NodeEndpoint::disconnect() {
    {
        std::unique_lock<std::shared_mutex> lock(connectionLock_);
        Node::stop();
        hostName_.clear();
        nodeName_.clear();
        port_ = 0;
        notificationPort_ = 0;
        protocolVersion_ = 0;
        if (nodeQueue_) nodeQueue_->discardQueuedOperations();
    }
    disableHeartbeat();
}

std::string NodeEndpoint::hostName() {
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return hostName_;
}

std::uint16_t NodeEndpoint::port() {
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return port_;
}

std::uint16_t NodeEndpoint::notificationPort() {
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return notificationPort_;
}

// The shared lock must end before the fetch, which takes the same lock exclusively to store its
// result. An empty name counts as unknown, so a failed fetch is repeated on the next read.
std::string NodeEndpoint::nodeName() {
    {
        std::shared_lock<std::shared_mutex> lock(connectionLock_);
        if (!nodeName_.empty()) return nodeName_;
    }
    fetchNodeInformation();
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return nodeName_;
}

// Works like nodeName, with 0 as the unknown value. A read can therefore block for a remote call.
std::int32_t NodeEndpoint::protocolVersion() {
    {
        std::shared_lock<std::shared_mutex> lock(connectionLock_);
        if (protocolVersion_ != 0) return protocolVersion_;
    }
    fetchNodeInformation();
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return protocolVersion_;
}

void NodeEndpoint::fetchNodeInformation() {
    try {
        // The request is traffic itself, so a waiting ping is moved back first.
        postponeHeartbeat();
        // Called without connectionLock_, so the getters and disconnect are not held up while the
        // answer is awaited.
        const auto info = invoke<Protocol::GetNodeInformation>();
        std::unique_lock<std::shared_mutex> lock(connectionLock_);
        nodeName_ = std::get<0>(info);
        protocolVersion_ = std::get<1>(info);
    } catch (...) {
        // Left unknown: the next read asks again.
    }
}

void NodeEndpoint::heartbeatDebug(const std::string& text) const {
    if (heartbeatDebugListener_ != nullptr) heartbeatDebugListener_->onDebugOutput(DebugCategory::Heartbeat, text);
}

void NodeEndpoint::enableHeartbeat() {
    std::unique_lock<std::shared_mutex> lock(heartbeatLock_);
    // The enabled_ test keeps a second call from starting another ping cycle beside the running
    // one.
    if (!isNotifying() || enabled_ || !heartbeatQueue_) return;
    heartbeatDebug("enabled (every " + wholeSeconds(heartbeatInterval()) + "s)");
    enabled_ = true;
    unsynced_retriggerHeartbeat();
}

// Clearing the flag also stops work that has already left the queue: it tests enabled_ once it
// gets the lock.
void NodeEndpoint::disableHeartbeat() {
    std::unique_lock<std::shared_mutex> lock(heartbeatLock_);
    enabled_ = false;
    if (heartbeatQueue_) heartbeatQueue_->discardQueuedOperations();
    heartbeatDebug("disabled");
}

// The caller holds heartbeatLock_ exclusively, because pendingHeartbeat_ may be replaced. A
// waiting timer is moved if possible; if it is gone or refuses, a new one is queued.
void NodeEndpoint::unsynced_retriggerHeartbeat() {
    if (!heartbeatQueue_ || !enabled_) return;
    if (auto pending = pendingHeartbeat_.lock(); pending && pending->retrigger(heartbeatInterval())) {
        heartbeatDebug("postponed");
        return;
    }
    // This endpoint owns the queue, so a strong pointer in a queued operation would form a cycle
    // and keep the endpoint alive.
    std::weak_ptr<NodeEndpoint> weak = weak_from_this();
    pendingHeartbeat_ = heartbeatQueue_->enqueueTimedOperation(heartbeatInterval(), [weak] {
        if (auto self = weak.lock()) self->performHeartbeat();
    });
}

// Sends one ping and does not arm the next; that is left to onPingAnswered. A shared lock is
// enough since the timer is not changed here.
void NodeEndpoint::performHeartbeat() {
    std::shared_lock<std::shared_mutex> lock(heartbeatLock_);
    if (!heartbeatQueue_ || !enabled_) return;
    std::future<int> answer = invokeAsync<Protocol::Ping>(nextPingValue());
    std::weak_ptr<NodeEndpoint> weak = weak_from_this();
    // The continuation sets no limit of its own; the RPC time-out ends the wait by failing the
    // future.
    heartbeatQueue_->enqueueFutureOperation(std::move(answer), std::chrono::milliseconds::max(),
                                            [weak](std::future<int> ready) {
                                                if (auto self = weak.lock()) self->onPingAnswered(ready);
                                            });
}

// A failed ping returns before re-arming but leaves enabled_ true, so enableHeartbeat has no
// effect until disableHeartbeat or disconnect clears the flag.
void NodeEndpoint::onPingAnswered(std::future<int>& answer) {
    try {
        answer.get();
    } catch (...) {
        // The failure has reached the exception handler already; the heartbeat stays silent.
        return;
    }
    heartbeatDebug("acknowledged");
    std::unique_lock<std::shared_mutex> lock(heartbeatLock_);
    unsynced_retriggerHeartbeat();
}

// Moves an existing timer and never queues one, so it cannot revive a heartbeat that went silent
// after a failed ping.
void NodeEndpoint::postponeHeartbeat() {
    std::shared_ptr<TimedOperation> pending;
    {
        std::unique_lock<std::shared_mutex> lock(heartbeatLock_);
        pending = pendingHeartbeat_.lock();
    }
    if (pending && pending->retrigger(heartbeatInterval())) heartbeatDebug("postponed");
}

void NodeEndpoint::setHeartbeatInterval(std::chrono::milliseconds interval) {
    // Stored first, because postponeHeartbeat reads it: a waiting ping moves to now plus the new
    // interval.
    heartbeatInterval_.store(interval.count());
    heartbeatDebug("interval is " + wholeSeconds(interval) + "s");
    postponeHeartbeat();
}

}  // namespace Distribution
