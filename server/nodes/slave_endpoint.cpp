/*
 * Ties one node's RPC connection to the listeners of the master. Calls go out through node_, and
 * notifications and debug lines come back through Shared, which holds the state those callbacks
 * need. The notification implementations own Shared, while the failure handler and the handshake
 * continuation hold the endpoint only weakly, so none of them keeps it alive. After connectToNode,
 * the identifier has to be learned through handshakeInfo or getIdentifier before a job
 * notification gets past listenerFor.
 */
#include "server/nodes/slave_endpoint.h"

#include <mutex>
#include <shared_mutex>

#include <boost/uuid/uuid_io.hpp>

#include "server/master/operation_queue.h"
#include "server/nodes/node_endpoint.h"

namespace Distribution {

namespace {

// Receives the notifications that arrive while no listener is set.
struct IgnoringListener final : JobProcessingListener {};

}  // namespace

// Also the node endpoint's debug listener: the notification implementations that the node
// endpoint's registry holds keep it alive, so it outlives the node endpoint even when that goes
// after this endpoint (a heartbeat still running on its worker).
struct SlaveEndpoint::Shared final : DebugListener {
    // Taken exclusively, only to read or replace the pointer.
    std::shared_mutex listenerLock;
    // Not owned. listenerFor hands the pointer out and the call is made after listenerLock is
    // released, so a listener has to outlive notifications already under way, not just the call
    // that replaces it.
    JobProcessingListener* listener = nullptr;
    std::mutex identifierMutex;
    // Nil until the node has reported it. Disconnecting leaves it in place; a later handshake
    // overwrites it.
    boost::uuids::uuid identifier{};
    std::mutex labelMutex;
    std::string label;
    // Set once in the constructor, before the notification implementations are registered, and not
    // changed afterwards, so it is read without a lock.
    DebugListener* debugListener = nullptr;

    // Returns a copy made under the mutex, because a uuid is 16 bytes and could otherwise be read
    // half written.
    boost::uuids::uuid cachedIdentifier() {
        std::lock_guard<std::mutex> lock(identifierMutex);
        return identifier;
    }

    std::string currentLabel() {
        std::lock_guard<std::mutex> lock(labelMutex);
        return label;
    }

    void onDebugOutput(DebugCategory category, const std::string& text) override { debug(category, text); }

    // With the label "nodeA:55000" the text "ping" becomes "nodeA:55000: ping". The label is
    // copied first, so the listener runs without labelMutex held and may itself ask for the label.
    void debug(DebugCategory category, const std::string& text) {
        if (debugListener == nullptr) return;
        const std::string prefix = currentLabel();
        if (prefix.empty()) return;
        debugListener->onDebugOutput(category, prefix + ": " + text);
    }

    // The listener that may hear a notification naming `node`: the set one (or the ignoring one
    // while none is set) when `node` is the node behind this connection, null otherwise.
    JobProcessingListener* listenerFor(const char* wireName, const boost::uuids::uuid& node) {
        // One instance without state serves all endpoints. It lets callers treat "no listener set"
        // like a normal delivery and keeps null for "dropped".
        static IgnoringListener ignoring;
        const boost::uuids::uuid connected = cachedIdentifier();
        // The nil test is needed on its own: before the node is identified, a notification naming
        // the nil uuid would otherwise compare equal and pass.
        if (connected.is_nil() || node != connected) {
            if (debugListener != nullptr)
                debug(DebugCategory::Jobs, std::string(wireName) + " names slave " + boost::uuids::to_string(node) +
                                               " but came from slave " +
                                               (connected.is_nil() ? std::string("(not identified yet)")
                                                                   : boost::uuids::to_string(connected)) +
                                               "; dropped.");
            return nullptr;
        }
        std::unique_lock<std::shared_mutex> lock(listenerLock);
        return listener != nullptr ? listener : &ignoring;
    }
};

// shared_ has to be built before node_, which is given a plain pointer to it as debug listener;
// the members are declared in that order.
SlaveEndpoint::SlaveEndpoint(std::unique_ptr<OperationInputQueue> nodeQueue,
                             std::unique_ptr<OperationInputQueue> heartbeatQueue,
                             std::shared_ptr<SocketNetworkTransportEventDriver> eventDriver,
                             DebugListener* debugListener)
    : shared_(std::make_shared<Shared>()),
      node_(std::make_shared<NodeEndpoint>(std::move(nodeQueue), std::move(heartbeatQueue), std::move(eventDriver),
                                           debugListener != nullptr ? shared_.get() : nullptr)) {
    // Without a debug listener the node endpoint gets none either, so no debug text is built.
    shared_->debugListener = debugListener;
    registerNotificationImplementations();
}

SlaveEndpoint::~SlaveEndpoint() {
    // The node endpoint goes first: its connections end before the rest of this endpoint does.
    node_.reset();
}

void SlaveEndpoint::onDebugOutput(DebugCategory category, const std::string& text) { shared_->debug(category, text); }

void SlaveEndpoint::registerNotificationImplementations() {
    using namespace Protocol::Notifications;
    using Uuid = boost::uuids::uuid;
    // The lambdas capture this copy and not `this`, so they stay usable when the endpoint is gone.
    // In each of them the first uuid is the sender's claim, and a null from listenerFor ends the
    // notification there.
    const std::shared_ptr<Shared> shared = shared_;
    node_->registerExecutorImplementationFor<JobCannotBegin>([shared](Uuid node, Uuid job) {
        if (auto* listener = shared->listenerFor(JobCannotBegin::wireName, node)) listener->onJobCannotBegin(node, job);
    });
    node_->registerExecutorImplementationFor<JobDidBegin>([shared](Uuid node, Uuid job, const std::string& host, int port) {
        if (auto* listener = shared->listenerFor(JobDidBegin::wireName, node)) listener->onJobDidBegin(node, job, host, port);
    });
    node_->registerExecutorImplementationFor<JobProgressDidChange>([shared](Uuid node, Uuid job, double progress) {
        if (auto* listener = shared->listenerFor(JobProgressDidChange::wireName, node))
            listener->onJobProgressDidChange(node, job, progress);
    });
    node_->registerExecutorImplementationFor<JobDidLogMessage>(
        [shared](Uuid node, Uuid job, unsigned long long index, const Protocol::LogMessage& message) {
            if (auto* listener = shared->listenerFor(JobDidLogMessage::wireName, node))
                listener->onJobDidLogMessage(node, job, index, message);
        });
    node_->registerExecutorImplementationFor<JobDidLogMessages>(
        [shared](Uuid node, Uuid job, unsigned long long first, const std::vector<Protocol::LogMessage>& messages) {
            if (auto* listener = shared->listenerFor(JobDidLogMessages::wireName, node))
                listener->onJobDidLogMessages(node, job, first, messages);
        });
    node_->registerExecutorImplementationFor<JobDidFinish>([shared](Uuid node, Uuid job, Protocol::JobFinishType type) {
        if (auto* listener = shared->listenerFor(JobDidFinish::wireName, node)) listener->onJobDidFinish(node, job, type);
    });
}

bool SlaveEndpoint::connectToNode(const std::string& host, std::uint16_t rpcPort, std::uint16_t notificationPort) {
    // A failed attempt returns before the label, the handler or the heartbeat is touched, so the
    // caller can simply try again.
    if (!node_->connect(host, rpcPort, notificationPort)) return false;
    {
        std::lock_guard<std::mutex> lock(shared_->labelMutex);
        // Set before the heartbeat starts, since debug lines are dropped while the label is empty.
        shared_->label = node_->hostName() + ":" + std::to_string(node_->port());
    }
    // node_ stores the handler and this endpoint owns node_, so a strong reference here would be a
    // cycle that keeps both alive. The endpoint must be owned by a shared_ptr: otherwise the weak
    // pointer is empty and failures go unreported.
    std::weak_ptr<SlaveEndpoint> weak = weak_from_this();
    node_->setExceptionHandler([weak](const Node& failed, std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || &failed != static_cast<const Node*>(self->node_.get())) return;
        // Looked up at the moment of failure, so a handler set or replaced after connecting still
        // takes effect.
        const ExceptionHandler handler = self->exceptionHandler_.get();
        if (handler) handler(*self, error);
    });
    // Comes last, so that a failure the heartbeat finds already has a handler to go to.
    node_->enableHeartbeat();
    return true;
}

// The order matters: the handler goes first so that a wanted disconnect is not reported as a
// failure, then the heartbeat so that it does not run into the closed connection. The label is
// cleared last, which keeps it on debug lines written during the shutdown.
void SlaveEndpoint::disconnect() {
    node_->setExceptionHandler({});
    node_->disableHeartbeat();
    node_->disconnect();
    std::lock_guard<std::mutex> lock(shared_->labelMutex);
    shared_->label.clear();
}

void SlaveEndpoint::storeIdentifier(const boost::uuids::uuid& identifier) {
    std::lock_guard<std::mutex> lock(shared_->identifierMutex);
    shared_->identifier = identifier;
}

// Once the identifier is cached no call is made. Until then this blocks on an RPC call, and since
// a failure stores nothing, the next call asks the node again.
boost::uuids::uuid SlaveEndpoint::getIdentifier() {
    const boost::uuids::uuid cached = shared_->cachedIdentifier();
    if (!cached.is_nil()) return cached;
    try {
        // Each function that calls the node puts the heartbeat off first.
        node_->postponeHeartbeat();
        const boost::uuids::uuid answered = node_->invoke<Protocol::Slave::GetIdentifier>();
        storeIdentifier(answered);
        return answered;
    } catch (...) {
        return boost::uuids::uuid{};
    }
}

std::future<std::pair<boost::uuids::uuid, Protocol::JobProgress>> SlaveEndpoint::handshakeInfo(
    const std::string& masterHostName, const boost::uuids::uuid& masterIdentifier, OperationInputQueue& queue) {
    using Answer = std::pair<boost::uuids::uuid, Protocol::JobProgress>;
    // Shared so that the continuation below can be copied. If the queue discards the continuation
    // without running it, the promise goes with it and the caller's future reports a broken
    // promise.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> result = promise->get_future();
    node_->postponeHeartbeat();
    auto call = node_->invokeAsync<Protocol::Slave::GetHandshakeInfo>(masterHostName, masterIdentifier);
    std::weak_ptr<SlaveEndpoint> weak = weak_from_this();
    queue.enqueueFutureOperation(std::move(call), std::chrono::milliseconds::max(),
                                 [weak, promise](std::future<Protocol::Slave::GetHandshakeInfo::Result> ready) {
                                     try {
                                         const auto answer = ready.get();
                                         // Stored before the promise is fulfilled: once the caller
                                         // sees the future ready, notifications naming this node
                                         // are already accepted. When the endpoint is gone, the
                                         // answer is still delivered, only not cached.
                                         if (auto self = weak.lock()) self->storeIdentifier(std::get<0>(answer));
                                         // The answer is a tuple: element 0 is the identifier
                                         // stored above, elements 2 and 3 are the current job and
                                         // its progress, and element 1 is not passed on.
                                         promise->set_value(Answer(std::get<2>(answer), std::get<3>(answer)));
                                     } catch (...) {
                                         // A failed call reaches the caller through the future and
                                         // leaves the cached identifier as it was.
                                         promise->set_exception(std::current_exception());
                                     }
                                 });
    return result;
}

// The future comes straight from the node endpoint with no continuation in between, so unlike
// handshakeInfo this needs no queue.
std::future<std::shared_ptr<SlaveEndpoint::JobDetails>> SlaveEndpoint::getCurrentJobDetails() {
    node_->postponeHeartbeat();
    return node_->invokeAsync<Protocol::Slave::GetCurrentJobDetails>();
}

// Returns without waiting for the node; a failed call shows only when the future is read.
std::future<void> SlaveEndpoint::startProcessingJob(const boost::uuids::uuid& job,
                                                    const Protocol::JobParameters& parameters) {
    node_->postponeHeartbeat();
    return node_->invokeAsync<Protocol::Slave::StartProcessingJob>(job, parameters);
}

std::future<void> SlaveEndpoint::stopJob() {
    node_->postponeHeartbeat();
    return node_->invokeAsync<Protocol::Slave::StopJob>();
}

// Can block like getIdentifier. If the node cannot be asked, the text starts with the nil uuid, as
// in "00000000-0000-0000-0000-000000000000 (nodeA:55000)".
std::string SlaveEndpoint::description() {
    return boost::uuids::to_string(getIdentifier()) + " (" + node_->hostName() + ":" + std::to_string(node_->port()) +
           ")";
}

std::string SlaveEndpoint::hostName() { return node_->hostName(); }
int SlaveEndpoint::port() { return node_->port(); }
int SlaveEndpoint::notificationPort() { return node_->notificationPort(); }
std::string SlaveEndpoint::nodeName() { return node_->nodeName(); }
int SlaveEndpoint::protocolVersion() { return node_->protocolVersion(); }
// Judged by the node endpoint's notifying state, not by the label or the cached identifier.
bool SlaveEndpoint::isConnected() { return node_->isNotifying(); }
std::string SlaveEndpoint::label() { return shared_->currentLabel(); }

// Kept across disconnect, which removes only the inner handler installed by connectToNode, so it
// applies again after the next connection.
void SlaveEndpoint::setExceptionHandler(ExceptionHandler handler) { exceptionHandler_.set(std::move(handler)); }

// Null is allowed: notifications then go to the ignoring listener. The lock covers only the swap,
// so a callback on the old listener may still be running when this returns.
void SlaveEndpoint::setJobProcessingListener(JobProcessingListener* listener) {
    std::unique_lock<std::shared_mutex> lock(shared_->listenerLock);
    shared_->listener = listener;
}

void SlaveEndpoint::setRpcTimeout(std::chrono::milliseconds timeout) { node_->setRpcTimeout(timeout); }

void SlaveEndpoint::setHeartbeatInterval(std::chrono::milliseconds interval) { node_->setHeartbeatInterval(interval); }

void SlaveEndpoint::setArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy) {
    node_->setArchivingStrategy(std::move(strategy));
}

}  // namespace Distribution
