// A node is one end of the distribution protocol: a pair of RPC connections over one socket
// event driver, one on which it calls remote functions (Rpc::Endpoint) and one on which it serves
// them (Rpc::Executor with its Rpc::Registry), with the archiving of the protocol's value types,
// the time-out of its calls, an exception handler for connection failures and an optional debug
// listener.
//
//   NodeExecutor   the server's node: serves calls on the RPC port (round-robin in mode 1, else
//                  bind-one) on its operation queue, answers "Ping" and "GetNodeInformation", and
//                  calls its clients (notifications) through the publish transport on the
//                  notification port.
//
//   auto node = std::make_shared<Distribution::NodeExecutor>(1, worker.makeInputQueue(), nullptr);
//   node->registerExecutorImplementationFor<Protocol::Master::GenerateEndpointIdentifier>(...);
//   node->start(rpcPort, notificationPort);                     // 0: the system picks
//   node->invokeAsync<Protocol::Master::Notifications::JobAdded>(sender, job, parameters);
//
// Failures of a connection reach the exception handler, never a return value. A malformed
// frame from one client of the RPC port ends that client's connection only and is not reported.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <shared_mutex>
#include <string>

#include "server/master/master_listeners.h"
#include "server/master/operation_queue.h"
#include "server/network/callback_slot.h"
#include "server/network/socket_event_driver.h"
#include "server/protocol/functions.h"
#include "server/rpc/endpoint.h"
#include "server/rpc/executor.h"

namespace Distribution {

// The protocol version this system speaks (discovery, handshake, "GetNodeInformation").
inline constexpr int protocolVersion = 7;

class Node {
public:
    using ExceptionHandler = std::function<void(const Node&, std::exception_ptr)>;

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Returns the state it found (2 when it was running and is now closed).
    std::int32_t stop();
    bool isNotifying();

    void setExceptionHandler(ExceptionHandler handler);
    void invokeExceptionHandler(std::exception_ptr error);

    std::chrono::milliseconds rpcTimeout();
    void setRpcTimeout(std::chrono::milliseconds timeout);

    // Appends a strategy to the node's archiving (after the protocol errors, type indices 15 on).
    void addArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy);
    void setArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy);
    const std::shared_ptr<ov::serialization::CombinedArchiving>& archivingStrategies() const { return archiving_; }
    const std::shared_ptr<SocketNetworkTransportEventDriver>& eventDriver() const { return eventDriver_; }

    // A call that waits for its answer; raises the remote error, Rpc::TransportTimeout, or
    // Rpc::BrokenTransport when the node is not running.
    template <class F, class... Args>
    typename F::Result invoke(Args&&... args);
    // A call that returns its future; without a running node the future holds Rpc::BrokenTransport.
    template <class F, class... Args>
    std::future<typename F::Result> invokeAsync(Args&&... args);

protected:
    Node(std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver, DebugListener* debugListener);
    ~Node();

    bool start(std::shared_ptr<OperationInputQueue> queue, std::shared_ptr<Rpc::EventDrivenNetworkTransport> incoming,
               std::shared_ptr<Rpc::EventDrivenNetworkTransport> outgoing);

    // The first implementation registered under a wire name stays.
    template <class F>
    void registerExecutorImplementationFor(std::function<typename F::Signature> implementation);

    const std::shared_ptr<Rpc::Registry>& registry() const { return registry_; }
    void debug(const std::string& text) const {
        if (debugListener_ != nullptr) debugListener_->onDebugOutput(DebugCategory::Rpc, text);
    }

private:
    void closeTransports();
    void onTransportException(const Rpc::Transport& transport, std::exception_ptr error);
    std::shared_ptr<Rpc::Endpoint> currentEndpoint();

    std::atomic<std::int32_t> state_{0};
    std::shared_mutex lock_;
    std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver_;
    std::shared_ptr<Rpc::EventDrivenNetworkTransport> outgoingTransport_;
    std::shared_ptr<Rpc::EventDrivenNetworkTransport> incomingTransport_;
    std::shared_ptr<Rpc::Endpoint> endpoint_;
    std::shared_ptr<Rpc::Executor> executor_;
    std::chrono::milliseconds rpcTimeout_{2000};
    CallbackSlot<ExceptionHandler> exceptionHandler_;
    std::shared_ptr<ov::serialization::CombinedArchiving> archiving_;
    std::shared_ptr<Rpc::Registry> registry_;
    DebugListener* debugListener_;
};

class NodeExecutor : public Node, public std::enable_shared_from_this<NodeExecutor> {
public:
    // mode 1 serves the RPC port round-robin (the master), any other value bind-one.
    NodeExecutor(std::int32_t mode, std::unique_ptr<OperationInputQueue> queue, DebugListener* debugListener);
    ~NodeExecutor();

    // Listens on both ports (0 lets the system choose; the getters then tell); false when either
    // cannot be bound, with both ports 0 and the node stopped.
    bool start(std::uint16_t rpcPort, std::uint16_t notificationPort);
    // Why the last start failed, one text per port that could not be listened on ("; " between
    // them); empty after a start that succeeded.
    std::string startFailure();
    // Stops the node and drops the calls still queued through its input.
    void stop();

    std::string hostName() const { return hostName_; }
    std::uint16_t rpcPort();
    std::uint16_t notificationPort();

    using Node::registerExecutorImplementationFor;

    // Queues, on the node's own queue, a continuation that runs once `future` is ready: onReady
    // with its value, or onError (if set) when getting the value or onReady throws.
    template <class T, class F>
    void enqueueOperationWhen(std::future<T> future, F onReady, std::function<void()> onError);

private:
    void registerNodeImplementations();

    std::int32_t mode_;
    std::shared_ptr<OperationInputQueue> queue_;
    std::shared_mutex executorLock_;
    std::string hostName_;
    std::uint16_t rpcPort_ = 0;
    std::uint16_t notificationPort_ = 0;
    std::string startFailure_;
};

// --- templates

template <class F>
void Node::registerExecutorImplementationFor(std::function<typename F::Signature> implementation) {
    if (debugListener_ != nullptr) {
        auto wrapped = [this, implementation](auto&&... args) -> typename F::Result {
            debug(std::string("execute ") + F().name());
            return implementation(std::forward<decltype(args)>(args)...);
        };
        registry_->registerFunction<F>(std::function<typename F::Signature>(wrapped));
    } else {
        registry_->registerFunction<F>(std::move(implementation));
    }
}

template <class F, class... Args>
typename F::Result Node::invoke(Args&&... args) {
    auto endpoint = currentEndpoint();
    if (!endpoint) {
        invokeExceptionHandler(std::make_exception_ptr(Rpc::BrokenTransport()));
        throw Rpc::BrokenTransport();
    }
    if (debugListener_ != nullptr) debug(std::string("invoke ") + F().name());
    return endpoint->asynchronousRemoteCall<F>(std::forward<Args>(args)...).get();
}

template <class F, class... Args>
std::future<typename F::Result> Node::invokeAsync(Args&&... args) {
    auto endpoint = currentEndpoint();
    if (!endpoint) {
        invokeExceptionHandler(std::make_exception_ptr(Rpc::BrokenTransport()));
        std::promise<typename F::Result> failed;
        failed.set_exception(std::make_exception_ptr(Rpc::BrokenTransport()));
        return failed.get_future();
    }
    if (debugListener_ != nullptr) debug(std::string("invoke async ") + F().name());
    return endpoint->asynchronousRemoteCall<F>(std::forward<Args>(args)...);
}

template <class T, class F>
void NodeExecutor::enqueueOperationWhen(std::future<T> future, F onReady, std::function<void()> onError) {
    queue_->enqueueFutureOperation(std::move(future), std::chrono::milliseconds::max(),
                                   [onReady = std::move(onReady), onError = std::move(onError)](std::future<T> ready) mutable {
                                       try {
                                           if constexpr (std::is_void_v<T>) {
                                               ready.get();
                                               onReady();
                                           } else {
                                               onReady(ready.get());
                                           }
                                       } catch (...) {
                                           if (onError) onError();
                                       }
                                   });
}

}  // namespace Distribution
