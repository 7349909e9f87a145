/*
 * Brings slaves from a known address to a completed handshake without blocking the caller.
 * connectSlave reserves an entry in pending_ and returns a future; connecting and handshaking then
 * alternate as continuations on one worker's queue until finish removes the entry and fulfils the
 * promise. Both steps draw on one retry budget, passed along as remaining. pendingLock_ guards the
 * map, which callers may query from other threads.
 */
#include "server/nodes/slave_acceptor.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "server/network/guarded_thread.h"
#include "server/nodes/slave_endpoint.h"

namespace Distribution {

SlaveAcceptor::SlaveAcceptor(std::string hostName, const boost::uuids::uuid& masterIdentifier, int protocolVersion)
    : hostName_(std::move(hostName)), masterIdentifier_(masterIdentifier), protocolVersion_(protocolVersion) {
    queue_ = worker_.makeInputQueue();
    worker_.start([](std::function<void()> body) { return startGuardedThread("acceptor", std::move(body)); });
}

// The worker stops first because its continuations hold a raw pointer to this object and change
// pending_. After that the map is walked without the lock, and endpoints still in it are
// disconnected.
SlaveAcceptor::~SlaveAcceptor() {
    worker_.stop();
    // Dropping the queued continuations destroys their promises unfulfilled (broken promise) and
    // waits for the connection tasks they hold.
    queue_.reset();
    for (auto& entry : pending_) entry.second->disconnect();
    pending_.clear();
}

// A slave with an identifier is known by that alone, so the same one announced under two addresses
// counts once. With a nil identifier the key is address and RPC port, such as (nil, "nodeA",
// 55000).
SlaveAcceptor::PendingKey SlaveAcceptor::keyOf(const Protocol::SlaveInfo& info) {
    if (!info.identifier.is_nil()) return PendingKey(info.identifier, std::string(), 0);
    return PendingKey(info.identifier, info.address, info.rpcPort);
}

bool SlaveAcceptor::isConnecting(const boost::uuids::uuid& identifier) {
    // Slaves without an identifier are keyed by address, so a nil identifier alone cannot tell
    // which one is meant.
    if (identifier.is_nil()) return false;
    std::unique_lock<std::shared_mutex> lock(pendingLock_);
    return pending_.count(PendingKey(identifier, std::string(), 0)) != 0;
}

bool SlaveAcceptor::isConnecting(const Protocol::SlaveInfo& info) {
    std::unique_lock<std::shared_mutex> lock(pendingLock_);
    return pending_.count(keyOf(info)) != 0;
}

std::optional<std::future<SlaveAcceptor::ConnectionResult>> SlaveAcceptor::connectSlave(
    std::shared_ptr<SlaveEndpoint> endpoint, const Protocol::SlaveInfo& info) {
    {
        std::unique_lock<std::shared_mutex> lock(pendingLock_);
        // Test and reservation are one step under the lock: of two calls for the same slave, the
        // second gets nullopt. The entry stays through all retries, until finish.
        if (!pending_.emplace(keyOf(info), endpoint).second) return std::nullopt;
    }
    auto promise = std::make_shared<std::promise<ConnectionResult>>();
    // Taken before the promise is handed on, since the pointer is moved away below.
    std::future<ConnectionResult> result = promise->get_future();
    if (endpoint->isConnected()) {
        handshakeExistingSlave(std::move(endpoint), info, retries, std::move(promise));
    } else {
        // Clears what an earlier connection may have left before the first attempt is made.
        endpoint->disconnect();
        reconnectSlave(std::move(endpoint), info, retries, std::move(promise));
    }
    return result;
}

SlaveAcceptor::ConnectionResult SlaveAcceptor::notConnected(const std::shared_ptr<SlaveEndpoint>& endpoint,
                                                            const Protocol::SlaveInfo& info) {
    ConnectionResult result;
    result.endpoint = endpoint;
    result.slaveInfo = info;
    return result;
}

// The entry goes before the promise is fulfilled, so a waiter that wakes up can call connectSlave
// for the same slave at once.
void SlaveAcceptor::finish(const Protocol::SlaveInfo& info, const Promise& promise, ConnectionResult result) {
    {
        std::unique_lock<std::shared_mutex> lock(pendingLock_);
        pending_.erase(keyOf(info));
    }
    promise->set_value(std::move(result));
}

// With remaining 2, a failed connect leads to a try with 1; if that connects but its handshake
// fails, a last try runs with 0, and its failure ends the sequence. That makes three connects at
// most.
void SlaveAcceptor::reconnectSlave(std::shared_ptr<SlaveEndpoint> endpoint, const Protocol::SlaveInfo& info,
                                   int remaining, Promise promise) {
    // The connect runs as its own task, so a slow host does not hold up the worker. Endpoint and
    // info are captured by copy because the task outlives this call.
    std::future<bool> attempt = startGuardedAsync("slave-connect", [endpoint, info] {
        return endpoint->connectToNode(info.address, info.rpcPort, info.notificationPort);
    });
    queue_->enqueueFutureOperation(
        std::move(attempt), std::chrono::milliseconds::max(),
        [this, endpoint, info, remaining, promise](std::future<bool> ready) {
            bool connected = false;
            try {
                connected = ready.get();
            } catch (...) {
                // An exception counts as a failed attempt and uses up a retry like a plain false.
                connected = false;
            }
            if (connected) {
                handshakeExistingSlave(endpoint, info, remaining, promise);
            } else if (remaining <= 0) {
                finish(info, promise, notConnected(endpoint, info));
            } else {
                reconnectSlave(endpoint, info, remaining - 1, promise);
            }
        });
}

void SlaveAcceptor::handshakeExistingSlave(std::shared_ptr<SlaveEndpoint> endpoint, const Protocol::SlaveInfo& info,
                                           int remaining, Promise promise) {
    auto handshake = endpoint->handshakeInfo(hostName_, masterIdentifier_, *queue_);
    queue_->enqueueFutureOperation(
        std::move(handshake), std::chrono::milliseconds::max(),
        [this, endpoint, info, remaining, promise](std::future<std::pair<boost::uuids::uuid, Protocol::JobProgress>> ready) {
            ConnectionResult result = notConnected(endpoint, info);
            try {
                const auto answer = ready.get();
                // A different version is a valid answer, not a failure: the result is delivered
                // without the connected mark, with no retry and no disconnect.
                if (endpoint->protocolVersion() == protocolVersion_) {
                    result.connected = true;
                    result.currentJob = answer.first;
                    result.currentJobProgress = answer.second;
                }
                finish(info, promise, std::move(result));
            } catch (...) {
                // A failed handshake may leave the connection open, so it is closed before the
                // result is delivered or a new connect begins.
                endpoint->disconnect();
                if (remaining <= 0) {
                    finish(info, promise, notConnected(endpoint, info));
                } else {
                    reconnectSlave(endpoint, info, remaining - 1, promise);
                }
            }
        });
}

}  // namespace Distribution
