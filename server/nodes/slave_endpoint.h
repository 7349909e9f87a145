// The master's handle on one processing node. It owns the node endpoint (the RPC connection with
// its heartbeat), offers the five node functions as futures, caches the node's identifier once
// known, hands the node's six job notifications to a JobProcessingListener, labels its debug lines
// with host and port, and reports a failed connection to its exception handler.
//
//   auto slave = std::make_shared<SlaveEndpoint>(slaves.makeInputQueue(), heartbeat.makeInputQueue(),
//                                                node->eventDriver(), debugListener);
//   slave->setArchivingStrategy(node->archivingStrategies());
//   slave->connectToNode("nodeA", 55000, 55001);
//   auto handshake = slave->handshakeInfo(masterHost, masterIdentifier, queue);
//   slave->startProcessingJob(job, parameters).get();
//
// The first uuid of every job notification names the sending node. A notification is delivered
// only when it names the node this endpoint is connected to (the identifier the node reported,
// in the handshake or through "SlaveGetIdentifier"); one that claims another node, or arrives
// before the node's identifier is known, is dropped with a debug line. So one node cannot report
// on another node's jobs over its own connection.
//
// The exception handler runs on the thread that found the failure (the network thread, or the
// caller endpoint's time-out thread): it must hand its work to another thread, and must not
// disconnect the endpoint or drop its last reference there.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "server/master/master_listeners.h"
#include "server/network/callback_slot.h"
#include "server/protocol/records.h"

class OperationInputQueue;

namespace ov::serialization {
class ArchivingStrategy;
}

namespace Distribution {

class NodeEndpoint;
class SocketNetworkTransportEventDriver;

class SlaveEndpoint : public std::enable_shared_from_this<SlaveEndpoint>, public DebugListener {
public:
    using ExceptionHandler = std::function<void(SlaveEndpoint&, std::exception_ptr)>;
    using JobDetails = std::tuple<boost::uuids::uuid, Protocol::JobParameters, Protocol::JobProgress,
                                  std::vector<Protocol::LogMessage>>;

    // Notifications of the node run on `nodeQueue`, the heartbeat on `heartbeatQueue`.
    SlaveEndpoint(std::unique_ptr<OperationInputQueue> nodeQueue, std::unique_ptr<OperationInputQueue> heartbeatQueue,
                  std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver, DebugListener* debugListener);
    virtual ~SlaveEndpoint();

    // Lines of the node endpoint: forwarded with the label and ": " in front while connected,
    // dropped otherwise.
    void onDebugOutput(DebugCategory category, const std::string& text) override;

    // On success: the label, the failure handler and the heartbeat are set up.
    bool connectToNode(const std::string& host, std::uint16_t rpcPort, std::uint16_t notificationPort);
    void disconnect();

    // The cached identifier, or asks the node; the nil uuid (nothing cached) when it cannot be had.
    boost::uuids::uuid getIdentifier();
    // "SlaveGetHandshakeInfo": caches the node's identifier; the future gives its current job and
    // that job's progress. The continuation runs on `queue`, which must outlive the call.
    std::future<std::pair<boost::uuids::uuid, Protocol::JobProgress>> handshakeInfo(
        const std::string& masterHostName, const boost::uuids::uuid& masterIdentifier, OperationInputQueue& queue);
    // Null when the node runs no job.
    std::future<std::shared_ptr<JobDetails>> getCurrentJobDetails();
    std::future<void> startProcessingJob(const boost::uuids::uuid& job, const Protocol::JobParameters& parameters);
    std::future<void> stopJob();

    // identifier + " (" + host + ":" + RPC port + ")"; may ask the node for its identifier.
    std::string description();

    std::string hostName();
    int port();
    int notificationPort();
    std::string nodeName();
    int protocolVersion();
    bool isConnected();

    void setExceptionHandler(ExceptionHandler handler);
    void setJobProcessingListener(JobProcessingListener* listener);
    void setRpcTimeout(std::chrono::milliseconds timeout);
    void setHeartbeatInterval(std::chrono::milliseconds interval);
    // The strategy becomes the only user archiving of the connection (null removes them all).
    void setArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy);

    // The label of the current connection ("host:port"), empty while not connected.
    std::string label();

private:
    struct Shared;

    void registerNotificationImplementations();
    void storeIdentifier(const boost::uuids::uuid& identifier);

    // Listener, identifier, label and debug listener live in one block shared with the
    // notification implementations, which may still run on the node queue while the endpoint goes;
    // it forwards the node endpoint's debug lines.
    std::shared_ptr<Shared> shared_;
    CallbackSlot<ExceptionHandler> exceptionHandler_;
    std::shared_ptr<NodeEndpoint> node_;
};

}  // namespace Distribution
