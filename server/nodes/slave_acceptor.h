// Turns a processing node that the master wants to use into a connected, verified SlaveEndpoint:
// connects it, runs the handshake (the node's identifier, its current job with that job's
// progress, its protocol version), retries a failed connection or handshake, and delivers the
// outcome through a future. Decisions run on the acceptor's own thread "acceptor"; the blocking
// connection attempts run as "slave-connect" tasks.
//
//   SlaveAcceptor acceptor(hostName, masterIdentifier, 7);
//   if (auto attempt = acceptor.connectSlave(endpoint, info))
//       node->enqueueOperationWhen(std::move(*attempt), [](SlaveAcceptor::ConnectionResult r) { ... }, {});
//
// A budget of 3 retries is shared by connection and handshake failures (4 attempts in all, one
// right after the other). A node reporting another protocol version is not retried. Every
// outcome is a value; the future fails (broken promise) only when the acceptor is destroyed first.
//
// One node is not connected twice at a time: attempts are keyed by the node's identifier, and
// those of nodes whose identifier is not known yet (added by address) by address and RPC port,
// so two such nodes on different hosts or ports do not block each other.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>

#include <boost/uuid/uuid.hpp>

#include "server/master/operation_queue.h"
#include "server/protocol/records.h"

namespace Distribution {

class SlaveEndpoint;

class SlaveAcceptor {
public:
    static constexpr int retries = 3;

    struct ConnectionResult {
        // Connected, handshake done, and the node reported the acceptor's protocol version.
        bool connected = false;
        // The endpoint given to the acceptor, also when the connection failed.
        std::shared_ptr<SlaveEndpoint> endpoint;
        // The node description given to the acceptor, unchanged.
        Protocol::SlaveInfo slaveInfo;
        // What the node reported as its current job (nil when none); nil and zero unless connected.
        boost::uuids::uuid currentJob{};
        Protocol::JobProgress currentJobProgress;
    };

    // Starts the thread "acceptor" at once.
    SlaveAcceptor(std::string hostName, const boost::uuids::uuid& masterIdentifier, int protocolVersion);
    // Stops the thread; attempts still pending end with a broken promise and their endpoints are
    // disconnected. Waits for connection tasks that still run.
    ~SlaveAcceptor();
    SlaveAcceptor(const SlaveAcceptor&) = delete;
    SlaveAcceptor& operator=(const SlaveAcceptor&) = delete;

    // Empty when an attempt for the same node is pending (the endpoint is then left alone).
    std::optional<std::future<ConnectionResult>> connectSlave(std::shared_ptr<SlaveEndpoint> endpoint,
                                                              const Protocol::SlaveInfo& info);
    // Whether an attempt for that identifier is pending (never for the nil uuid: ask by address).
    bool isConnecting(const boost::uuids::uuid& identifier);
    // Whether an attempt for the node of that description is pending, by the key connectSlave uses.
    bool isConnecting(const Protocol::SlaveInfo& info);

private:
    using Promise = std::shared_ptr<std::promise<ConnectionResult>>;
    // (identifier, address, RPC port): a known identifier alone, else address and port.
    using PendingKey = std::tuple<boost::uuids::uuid, std::string, std::uint16_t>;

    static PendingKey keyOf(const Protocol::SlaveInfo& info);

    void reconnectSlave(std::shared_ptr<SlaveEndpoint> endpoint, const Protocol::SlaveInfo& info, int remaining,
                        Promise promise);
    void handshakeExistingSlave(std::shared_ptr<SlaveEndpoint> endpoint, const Protocol::SlaveInfo& info,
                                int remaining, Promise promise);
    void finish(const Protocol::SlaveInfo& info, const Promise& promise, ConnectionResult result);
    static ConnectionResult notConnected(const std::shared_ptr<SlaveEndpoint>& endpoint, const Protocol::SlaveInfo& info);

    std::string hostName_;
    boost::uuids::uuid masterIdentifier_;
    int protocolVersion_;
    std::shared_mutex pendingLock_;
    std::map<PendingKey, std::shared_ptr<SlaveEndpoint>> pending_;
    QueueingWorkerThread worker_;
    std::unique_ptr<OperationInputQueue> queue_;
};

}  // namespace Distribution
