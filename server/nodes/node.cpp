/*
 * Opens, watches and closes the pair of transports behind a node, and builds the server's own
 * listening node on top of that. An atomic state gates the life cycle: 0 stopped, 1 starting, 2
 * running, 3 stopping. Start and stop claim a transition by compare-exchange and then change the
 * pointers under lock_. Calls and failure reports read those pointers under a short shared lock
 * and do their work after releasing it. NodeExecutor adds executorLock_, taken before lock_, for
 * the ports and the failure text.
 */
#include "server/nodes/node.h"

#include <unistd.h>

#include <mutex>

#include "server/network/socket_transports.h"

namespace Distribution {

Node::Node(std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver, DebugListener* debugListener)
    : eventDriver_(std::move(eventDriver)),
      archiving_(std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>())),
      registry_(std::make_shared<Rpc::Registry>()),
      debugListener_(debugListener) {}

// Finds state 0 and does nothing when the derived destructor has already stopped the node.
Node::~Node() { stop(); }

bool Node::start(std::shared_ptr<OperationInputQueue> queue, std::shared_ptr<Rpc::EventDrivenNetworkTransport> incoming,
                 std::shared_ptr<Rpc::EventDrivenNetworkTransport> outgoing) {
    std::int32_t expected = 0;
    // Only a stopped node can start. Of two threads starting at once, one moves 0 to 1 and the
    // other gets false without touching the transports in use.
    if (!state_.compare_exchange_strong(expected, 1)) return false;
    std::unique_lock<std::shared_mutex> lock(lock_);
    bool result = false;
    try {
        outgoingTransport_ = std::move(outgoing);
        incomingTransport_ = std::move(incoming);
        endpoint_ = std::make_shared<Rpc::Endpoint>(outgoingTransport_);
        executor_ = std::make_shared<Rpc::Executor>(incomingTransport_, registry_, std::move(queue));
        // Archiving and time-out go in before registration, because the driver may begin to use a
        // transport as soon as it has it.
        endpoint_->setArchivingStrategy(archiving_);
        executor_->setArchivingStrategy(archiving_);
        endpoint_->setTimeout(rpcTimeout_);
        executor_->setTimeout(rpcTimeout_);
        eventDriver_->registerTransport(outgoingTransport_, endpoint_);
        eventDriver_->registerTransport(incomingTransport_, executor_);
        // Registration can return normally with a transport that is not open, so both are tested.
        // If either is closed, the state stays 1 and the pair is torn down below.
        if (outgoingTransport_->isOpen() && incomingTransport_->isOpen()) {
            auto handler = [this](Rpc::Transport& transport, std::exception_ptr error) { onTransportException(transport, error); };
            endpoint_->setExceptionHandler(handler);
            executor_->setExceptionHandler(handler);
            state_ = 2;
            result = true;
        }
    } catch (...) {
        // A transport whose start raised: close what was made so the node can start again.
        closeTransports();
        throw;
    }
    if (state_.load() != 2) closeTransports();
    return result;
}

// The caller holds lock_ exclusively. A start may have failed half-way, so each pointer is tested.
// The handlers hold a raw pointer to this node and are removed before the transports are
// unregistered.
void Node::closeTransports() {
    if (endpoint_) endpoint_->setExceptionHandler({});
    if (executor_) executor_->setExceptionHandler({});
    if (outgoingTransport_) eventDriver_->unregisterTransport(outgoingTransport_);
    if (incomingTransport_) eventDriver_->unregisterTransport(incomingTransport_);
    executor_.reset();
    endpoint_.reset();
    outgoingTransport_.reset();
    incomingTransport_.reset();
    // Set last, so that a new start cannot claim the node before everything above is released.
    state_ = 0;
}

// A failed exchange writes the actual state into found: stopping a stopped node returns 0, and a
// second stop during the first returns 3 without waiting for it.
std::int32_t Node::stop() {
    std::int32_t found = 2;
    if (state_.compare_exchange_strong(found, 3)) {
        std::unique_lock<std::shared_mutex> lock(lock_);
        closeTransports();
        return 2;
    }
    return found;
}

bool Node::isNotifying() {
    // Answers at once while a start or stop holds the lock. The state is tested again below
    // because a stop may have run before the lock was obtained.
    if (state_.load() != 2) return false;
    std::shared_lock<std::shared_mutex> lock(lock_);
    return state_.load() == 2 && incomingTransport_ && incomingTransport_->isOpen() && outgoingTransport_ &&
           outgoingTransport_->isOpen();
}

void Node::setExceptionHandler(ExceptionHandler handler) { exceptionHandler_.set(std::move(handler)); }

void Node::invokeExceptionHandler(std::exception_ptr error) {
    const ExceptionHandler handler = exceptionHandler_.get();
    if (debugListener_ != nullptr) {
        try {
            // The text of an exception_ptr can be reached only by rethrowing it, so this is done
            // just when a listener is there to read it.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            debug(std::string("Exception ") + e.what());
        } catch (...) {
            debug("Exception");
        }
    }
    if (handler) handler(*this, error);
}

void Node::onTransportException(const Rpc::Transport& transport, std::exception_ptr error) {
    bool ours;
    {
        std::shared_lock<std::shared_mutex> lock(lock_);
        // Compared by address, so a late report from a pair that has since been closed or replaced
        // is dropped.
        ours = &transport == endpoint_.get() || &transport == executor_.get();
    }
    // The shared lock is released by now: a handler that stops the node needs lock_ exclusively
    // and would otherwise block on its own thread.
    if (ours) invokeExceptionHandler(error);
}

// The returned reference keeps the endpoint alive for a call in progress even if stop resets
// endpoint_ meanwhile.
std::shared_ptr<Rpc::Endpoint> Node::currentEndpoint() {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return endpoint_;
}

std::chrono::milliseconds Node::rpcTimeout() {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return rpcTimeout_;
}

void Node::setRpcTimeout(std::chrono::milliseconds timeout) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    rpcTimeout_ = timeout;
    // Without a running pair the value is just stored, and the next start hands it to the new
    // endpoint and executor.
    if (endpoint_ && executor_) {
        endpoint_->setTimeout(timeout);
        executor_->setTimeout(timeout);
    }
}

void Node::addArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy) {
    archiving_->addStrategy(std::move(strategy));
}

void Node::setArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy) {
    archiving_->setStrategy(std::move(strategy));
}

// --- NodeExecutor -----------------------------------------------------------------------------

NodeExecutor::NodeExecutor(std::int32_t mode, std::unique_ptr<OperationInputQueue> queue, DebugListener* debugListener)
    : Node(std::make_shared<SocketNetworkTransportEventDriver>(), debugListener), mode_(mode), queue_(std::move(queue)) {
    char name[1024] = {};
    // Passing 1023 of the 1024 bytes keeps the final zero, so even a truncated name is terminated.
    hostName_ = ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string("localhost");
    registerNodeImplementations();
}

NodeExecutor::~NodeExecutor() { stop(); }

void NodeExecutor::registerNodeImplementations() {
    registerExecutorImplementationFor<Protocol::Ping>([](int value) { return value; });
    // The registry is reached through a weak pointer: a function held by the registry must not
    // keep the registry alive.
    std::weak_ptr<Rpc::Registry> weakRegistry = registry();
    const std::string host = hostName_;
    registerExecutorImplementationFor<Protocol::GetNodeInformation>([weakRegistry, host] {
        auto registry = weakRegistry.lock();
        return std::make_tuple(host, protocolVersion, registry ? registry->functionNames() : std::vector<std::string>{});
    });
}

bool NodeExecutor::start(std::uint16_t rpcPort, std::uint16_t notificationPort) {
    std::unique_lock<std::shared_mutex> lock(executorLock_);
    const auto timeout = rpcTimeout();
    std::shared_ptr<SocketBindManyNetworkTransport> rpcTransport;
    if (mode_ == 1)
        rpcTransport = std::make_shared<SocketRoundRobinNetworkTransport>(rpcPort, timeout);
    else
        rpcTransport = std::make_shared<SocketBindOneNetworkTransport>(rpcPort, timeout);
    auto publishTransport = std::make_shared<SocketPublishNetworkTransport>(notificationPort, timeout);
    // queue_ is copied, not moved, so the same node can be started again after a stop.
    const bool ok = Node::start(queue_, rpcTransport, publishTransport);
    startFailure_.clear();
    if (ok) {
        // Read back from the transports, since a requested port of 0 lets the system choose.
        rpcPort_ = rpcTransport->boundPort();
        notificationPort_ = publishTransport->boundPort();
    } else {
        // Failures "a" and "b" are joined as "a; b"; a single failure stands without a separator.
        const std::shared_ptr<SocketBindManyNetworkTransport> transports[] = {rpcTransport, publishTransport};
        for (const auto& transport : transports)
            if (const std::string failure = transport->listenFailure(); !failure.empty())
                startFailure_ += (startFailure_.empty() ? "" : "; ") + failure;
    }
    return ok;
}

std::string NodeExecutor::startFailure() {
    std::shared_lock<std::shared_mutex> lock(executorLock_);
    return startFailure_;
}

// The transports close before the queue is emptied, so calls that arrived up to the close are
// dropped as well.
void NodeExecutor::stop() {
    std::unique_lock<std::shared_mutex> lock(executorLock_);
    Node::stop();
    rpcPort_ = 0;
    notificationPort_ = 0;
    if (queue_) queue_->discardQueuedOperations();
}

std::uint16_t NodeExecutor::rpcPort() {
    std::shared_lock<std::shared_mutex> lock(executorLock_);
    return rpcPort_;
}

std::uint16_t NodeExecutor::notificationPort() {
    std::shared_lock<std::shared_mutex> lock(executorLock_);
    return notificationPort_;
}

}  // namespace Distribution
