/*
 * Buffers the frames a transport writes, hands them to its connections, and offers incoming
 * messages to a handler from processEvents(). send() and flush() pass the write buffer to the
 * virtual sendBuffer(), whose partial flag is false only from flush(); transports that answer
 * requests take that call as the end of a reply. The listening transports share a connection list
 * under connectionsLock_, filled by didAcceptSocket() when the driver calls it, and differ in whom
 * they read from: their one client, the clients in turn, or nobody. writeLock_ is taken before
 * connectionsLock_.
 */
#include "server/network/socket_transports.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Distribution {

namespace {

// Replies may be large, but a peer that lets two maximal frames pile up unsent does not read.
constexpr std::size_t defaultReplyBacklogLimit = 2 * maxFrameLength;

}  // namespace

// --- SocketNetworkTransport -------------------------------------------------------------------

SocketNetworkTransport::SocketNetworkTransport(std::chrono::milliseconds connectTimeout)
    : connectTimeout_(connectTimeout) {}

std::future<void> SocketNetworkTransport::readyFuture() {
    std::promise<void> promise;
    promise.set_value();
    return promise.get_future();
}

SocketNetworkTransport::~SocketNetworkTransport() = default;

void SocketNetworkTransport::send(const void* data, std::size_t size) {
    std::unique_lock<std::shared_mutex> lock(writeLock_);
    if (!writeBuffer_) writeBuffer_ = std::make_shared<std::vector<std::byte>>();
    const auto* bytes = static_cast<const std::byte*>(data);
    writeBuffer_->insert(writeBuffer_->end(), bytes, bytes + size);
    // Above 65536 bytes the buffer goes out early as a partial piece; at exactly 65536 it stays.
    // The lock is held through sendBuffer(), so pieces from several threads reach the connections
    // in the order they were cut.
    if (writeBuffer_->size() > 0x10000) {
        auto piece = std::move(writeBuffer_);
        writeBuffer_.reset();
        sendBuffer(std::move(piece), true);
    }
}

// Calls sendBuffer() even when nothing is buffered, with a null pointer, because partial == false
// ends a reply: that is where the overrides close a client marked for dropping or move on to the
// next one.
void SocketNetworkTransport::flush() {
    std::unique_lock<std::shared_mutex> lock(writeLock_);
    auto rest = std::move(writeBuffer_);
    writeBuffer_.reset();
    sendBuffer(std::move(rest), false);
}

std::shared_ptr<std::vector<std::byte>> SocketNetworkTransport::takeWriteBuffer() {
    std::unique_lock<std::shared_mutex> lock(writeLock_);
    auto buffer = std::move(writeBuffer_);
    writeBuffer_.reset();
    return buffer;
}

void SocketNetworkTransport::requestSend() {
    // Counted before the wake-up, so the pass it triggers finds the request. Without a driver the
    // request stays counted until processEvents() next runs. The driver is called outside
    // driverLock_.
    ++pendingSendRequests_;
    std::shared_ptr<Rpc::NetworkTransportEventDriver> driver;
    {
        std::shared_lock<std::shared_mutex> lock(driverLock_);
        driver = eventDriver_.lock();
    }
    if (driver) driver->wakeUp();
}

void SocketNetworkTransport::attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) {
    std::unique_lock<std::shared_mutex> lock(driverLock_);
    eventDriver_ = driver;
}

void SocketNetworkTransport::detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver>) {
    std::unique_lock<std::shared_mutex> lock(driverLock_);
    eventDriver_.reset();
}

// Asks the handler only when bytes are there. When a message is not ready, the earliest recheck
// time over all connections asked is kept: with answers of 50 ms and 20 ms from now, recheck_
// holds the 20 ms one.
bool SocketNetworkTransport::isReady(Rpc::EventDrivenNetworkTransportHandler& handler, const BufferedSocket& socket) {
    if (socket.availableBytes() == 0) return false;
    const Rpc::MessageReadiness readiness = handler.messageReadiness(socket);
    if (!readiness.ready) recheck_ = std::min(recheck_, readiness.recheckAt);
    return readiness.ready;
}

// Calls onDataAvailable at most once and serves at most one send request per call, so one busy
// transport does not keep the driver from the others; a true result makes the driver come back
// without waiting.
bool SocketNetworkTransport::processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) {
    recheck_ = std::chrono::steady_clock::time_point::max();
    if (hasMessageAvailable(handler)) handler.onDataAvailable(*this);
    if (hasPendingSendRequests()) {
        handler.onReadyToSend(*this);
        takePendingSendRequest();
    }
    // Starts afresh so that recheck_ describes the state after the handler ran. If a send request
    // is pending, the message check is skipped and recheck_ stays at its maximum, which does no
    // harm because the true result already rules out waiting.
    recheck_ = std::chrono::steady_clock::time_point::max();
    return hasPendingSendRequests() || hasMessageAvailable(handler);
}

// --- SocketBindManyNetworkTransport -----------------------------------------------------------

SocketBindManyNetworkTransport::SocketBindManyNetworkTransport(std::uint16_t port,
                                                               std::chrono::milliseconds connectTimeout,
                                                               std::size_t maxConnections)
    : SocketNetworkTransport(connectTimeout),
      port_(port),
      maxConnections_(maxConnections),
      sendBacklogLimit_(defaultReplyBacklogLimit) {}

std::future<void> SocketBindManyNetworkTransport::start() {
    std::int32_t expected = 0;
    // Only a transport in state 0 starts; a second start() gets a ready future and changes
    // nothing. State 1 is starting, 2 open, 3 stopping.
    if (!state_.compare_exchange_strong(expected, 1)) return readyFuture();
    auto acceptor = std::make_shared<SocketAcceptor>();
    Socket& socket = acceptor->socket();
    // The system's reason of the first call that fails, for the operator (a port that is taken).
    int error = 0;
    const auto step = [&error](bool done) {
        if (!done) error = errno;
        return done;
    };
    // Non-blocking mode matters for the driver: a client may be gone between poll() and accept(),
    // and a blocking accept would then hold up its thread.
    const bool listening = step(socket.isValid()) && step(socket.setBlocking(false)) &&
                           step(socket.setReuseAddress()) && step(socket.bind(port_)) && step(socket.listen(10));
    listenFailure_ = listening ? std::string()
                               : "Cannot listen on port " + std::to_string(port_) + ": " +
                                     std::error_code(error, std::system_category()).message();
    {
        std::unique_lock<std::shared_mutex> lock(connectionsLock_);
        acceptor_ = listening ? acceptor : nullptr;
    }
    takeWriteBuffer();
    state_ = listening ? 2 : 0;
    return readyFuture();
}

void SocketBindManyNetworkTransport::stop() {
    std::int32_t expected = 2;
    if (!state_.compare_exchange_strong(expected, 3)) return;
    Connections dropped;
    std::shared_ptr<SocketAcceptor> acceptor;
    {
        std::unique_lock<std::shared_mutex> lock(connectionsLock_);
        // The hooks run while the iterators are still valid, before the list is emptied. The two
        // locals outlive the lock, so the objects they hold are released without it.
        for (auto it = connections_.begin(); it != connections_.end(); ++it) willRemoveConnection(it);
        dropped.swap(connections_);
        acceptor = std::move(acceptor_);
        acceptor_.reset();
    }
    state_ = 0;
}

std::uint16_t SocketBindManyNetworkTransport::boundPort() const {
    auto acceptor = acceptor_;
    if (!acceptor) return 0;
    sockaddr_in address{};
    if (!acceptor->socket().localAddress(address)) return 0;
    return ntohs(address.sin_port);
}

std::string SocketBindManyNetworkTransport::listenFailure() const { return listenFailure_; }

std::size_t SocketBindManyNetworkTransport::connectionCount() {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    return connections_.size();
}

void SocketBindManyNetworkTransport::attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) {
    SocketNetworkTransport::attachEventDriver(driver);
    auto* socketDriver = dynamic_cast<SocketEventDriver*>(driver.get());
    if (socketDriver == nullptr) return;
    // Throws unless a shared_ptr owns the transport, so one kept otherwise cannot be attached. The
    // delegate pointers share that ownership, and as weak pointers they expire with the transport.
    auto self = shared_from_this();
    std::weak_ptr<SocketAcceptorDelegate> acceptorDelegate =
        std::shared_ptr<SocketAcceptorDelegate>(self, static_cast<SocketAcceptorDelegate*>(this));
    std::weak_ptr<SocketDelegate> socketDelegate = std::shared_ptr<SocketDelegate>(self, static_cast<SocketDelegate*>(this));
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    socketDriver->registerAcceptor(acceptor_, acceptorDelegate);
    for (const auto& connection : connections_) socketDriver->registerSocket(connection, socketDelegate);
}

void SocketBindManyNetworkTransport::detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) {
    if (auto* socketDriver = dynamic_cast<SocketEventDriver*>(driver.get())) {
        std::shared_lock<std::shared_mutex> lock(connectionsLock_);
        socketDriver->unregisterAcceptor(acceptor_);
        for (const auto& connection : connections_) socketDriver->unregisterSocket(connection);
    }
    SocketNetworkTransport::detachEventDriver(driver);
}

bool SocketBindManyNetworkTransport::processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) {
    // Done first, so that the message check does not meet connections already closed. It also
    // finds those closed during a send, for which the driver skips the readable callback.
    pruneClosedConnections();
    return SocketNetworkTransport::processEvents(handler);
}

bool SocketBindManyNetworkTransport::hasConnections() {
    if (!isOpen()) return false;
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    return !connections_.empty();
}

// Needs connectionsLock_ held exclusively. The hook runs before the erase, because the round robin
// transport still steps from this iterator to its neighbour.
void SocketBindManyNetworkTransport::removeConnection(Connections::iterator it) {
    willRemoveConnection(it);
    connections_.erase(it);
}

// Returns false when the connection was dropped; the iterator is then invalid. A backlog equal to
// the limit is kept: with a limit of 1000, 1000 unsent bytes stay and 1001 close the connection.
bool SocketBindManyNetworkTransport::enqueueOn(Connections::iterator it,
                                               const std::shared_ptr<std::vector<std::byte>>& buffer) {
    (*it)->enqueue(buffer);
    if ((*it)->pendingSendBytes() <= sendBacklogLimit_.load()) return true;
    (*it)->close();
    removeConnection(it);
    return false;
}

void SocketBindManyNetworkTransport::sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool) {
    if (!buffer || buffer->empty() || !isOpen()) return;
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        auto next = std::next(it);
        // All connections are given the same buffer object, so its bytes must not change after
        // this; send() and flush() have already let go of it.
        enqueueOn(it, buffer);
        it = next;
    }
}

void SocketBindManyNetworkTransport::pruneClosedConnections() {
    {
        std::shared_lock<std::shared_mutex> lock(connectionsLock_);
        // The common case needs only the shared lock. The list may change between the two locks,
        // so the second loop tests each connection again.
        if (std::all_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->isValid(); })) return;
    }
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        auto next = std::next(it);
        if (!(*it)->isValid()) removeConnection(it);
        it = next;
    }
}

void SocketBindManyNetworkTransport::didAcceptSocket(std::weak_ptr<BufferedSocket> socket, SocketEventDriver& driver) {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    // Returning without keeping the socket refuses the client: the driver then drops its reference
    // and the connection closes. With a maximum of 1, a second client is refused until the first
    // has been removed.
    if (connections_.size() >= maxConnections_) return;
    auto accepted = socket.lock();
    if (!accepted) return;
    connections_.push_back(accepted);
    auto self = shared_from_this();
    driver.registerSocket(accepted, std::shared_ptr<SocketDelegate>(self, static_cast<SocketDelegate*>(this)));
}

void SocketBindManyNetworkTransport::socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket,
                                                             SocketEventDriver&) {
    if (socket->isValid()) return;
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        auto next = std::next(it);
        if (*it == socket) removeConnection(it);
        it = next;
    }
}

// --- SocketBindOneNetworkTransport ------------------------------------------------------------

SocketBindOneNetworkTransport::SocketBindOneNetworkTransport(std::uint16_t port, std::chrono::milliseconds connectTimeout)
    : SocketBindManyNetworkTransport(port, connectTimeout, 1) {}

bool SocketBindOneNetworkTransport::isConnected() {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    return !connections_.empty();
}

bool SocketBindOneNetworkTransport::hasDataAvailable() {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    return !connections_.empty() && canReceive() && connections_.front()->availableBytes() != 0;
}

bool SocketBindOneNetworkTransport::hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    // Once the peer is marked for dropping, its further messages are left unread, even if they
    // arrived together with the last request.
    return !connections_.empty() && !dropAfterReply_ && isReady(handler, *connections_.front());
}

std::size_t SocketBindOneNetworkTransport::read(void* destination, std::size_t maximum) {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    if (connections_.empty()) throw std::runtime_error("Socket not connected");
    return connections_.front()->read(destination, maximum);
}

// Runs under connectionsLock_, so it only sets a flag; processEvents() calls onClosed later
// without the lock, and the handler may then use methods that take it. Clearing dropAfterReply_
// keeps the mark from hitting the next client.
void SocketBindOneNetworkTransport::willRemoveConnection(Connections::iterator it) {
    if (it == connections_.begin()) {
        connectionClosed_ = true;
        dropAfterReply_ = false;
    }
}

bool SocketBindOneNetworkTransport::processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) {
    const bool more = SocketBindManyNetworkTransport::processEvents(handler);
    bool closed;
    {
        std::unique_lock<std::shared_mutex> lock(connectionsLock_);
        // Reading and clearing in one step reports a loss once; two losses between passes give a
        // single onClosed.
        closed = std::exchange(connectionClosed_, false);
    }
    if (closed) handler.onClosed(*this);
    return more;
}

void SocketBindOneNetworkTransport::sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) {
    SocketBindManyNetworkTransport::sendBuffer(buffer, partial);
    if (partial) return;
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    if (dropAfterReply_ && !connections_.empty()) {
        connections_.front()->closeAfterSending();
        removeConnection(connections_.begin());
    }
}

bool SocketBindOneNetworkTransport::dropCurrentPeer() {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    if (!connections_.empty()) dropAfterReply_ = true;
    return true;
}

// --- SocketRoundRobinNetworkTransport ---------------------------------------------------------

SocketRoundRobinNetworkTransport::SocketRoundRobinNetworkTransport(std::uint16_t port,
                                                                   std::chrono::milliseconds connectTimeout)
    : SocketBindManyNetworkTransport(port, connectTimeout, std::numeric_limits<std::size_t>::max()) {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    current_ = connections_.end();
    next_ = connections_.end();
}

void SocketRoundRobinNetworkTransport::stop() {
    SocketBindManyNetworkTransport::stop();
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    serving_ = 0;
    dropAfterReply_ = false;
    current_ = connections_.end();
    next_ = connections_.end();
}

// serving_ and current_ together give four states. 0 and end(): idle. 0 and a connection: picked
// by hasMessageAvailable(), not read yet. 1 and a connection: a request was read and its reply is
// due. 1 and end(): that client is gone and its reply is to be discarded. A caller that still
// needs the position in current_ must use it before this call.
void SocketRoundRobinNetworkTransport::finishServing() {
    serving_ = 0;
    dropAfterReply_ = false;
    current_ = connections_.end();
}

void SocketRoundRobinNetworkTransport::willRemoveConnection(Connections::iterator it) {
    // Frames are written whole within one onReadyToSend on the driver thread, so no part of a
    // reply to this connection can be left in the write buffer here. A request read from it may
    // still be answered later: serving goes on until that answer has been discarded.
    if (current_ == it) current_ = connections_.end();
    if (next_ == it) next_ = std::next(it);
}

bool SocketRoundRobinNetworkTransport::isConnected() {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    return serving_ != 0 && current_ != connections_.end() && isOpen() && canSend();
}

bool SocketRoundRobinNetworkTransport::hasDataAvailable() {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    if (serving_ != 0) return false;
    if (current_ != connections_.end()) return (*current_)->availableBytes() != 0;
    return std::any_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->availableBytes() != 0; });
}

// Picks, in serving order from `next`, the first connection that holds a whole message; it
// becomes `current` and is read from by the handler's onDataAvailable.
bool SocketRoundRobinNetworkTransport::hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    // One request at a time: nothing more is read until its reply is finished or skipped, as the
    // answer could otherwise go to the wrong client.
    if (serving_ != 0) return false;
    if (current_ != connections_.end() && isReady(handler, **current_)) return true;
    current_ = connections_.end();
    // With A, B, C and next_ at B, the order of asking is B, C, A; the second loop stops before
    // next_.
    for (auto it = next_; it != connections_.end(); ++it) {
        if (isReady(handler, **it)) {
            current_ = it;
            return true;
        }
    }
    for (auto it = connections_.begin(); it != next_; ++it) {
        if (isReady(handler, **it)) {
            current_ = it;
            return true;
        }
    }
    return false;
}

std::size_t SocketRoundRobinNetworkTransport::read(void* destination, std::size_t maximum) {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    // The client of the request being read is gone; returning 0 bytes, rather than those of
    // another client, keeps two requests from being mixed.
    if (serving_ != 0 && current_ == connections_.end()) return 0;
    auto hasBytes = [](const auto& c) { return c->availableBytes() != 0; };
    if (current_ == connections_.end()) {
        current_ = std::find_if(next_, connections_.end(), hasBytes);
        if (current_ == connections_.end()) {
            auto found = std::find_if(connections_.begin(), next_, hasBytes);
            current_ = found != next_ ? found : next_;
        }
    }
    if (current_ == connections_.end()) return 0;
    // From the first read on, this connection is owed a reply, and serving_ is reset only by the
    // end of that reply, skipReply() or stop().
    serving_ = 1;
    return (*current_)->read(destination, maximum);
}

void SocketRoundRobinNetworkTransport::sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    if (serving_ == 0) return;
    if (current_ == connections_.end()) {
        if (!partial) finishServing();
        return;
    }
    if (buffer && !buffer->empty() && !enqueueOn(current_, buffer)) {
        // The client was dropped for its backlog; the rest of this reply has nowhere to go.
        if (!partial) finishServing();
        return;
    }
    if (partial) return;
    auto served = current_;
    // Set before the turn ends and before a removal. With A, B, C and B served, next_ becomes C;
    // after C it is end(), so the search starts again at A. The position and the drop mark are
    // copied because finishServing() clears their sources.
    next_ = std::next(served);
    const bool drop = dropAfterReply_;
    finishServing();
    if (drop) {
        (*served)->closeAfterSending();
        removeConnection(served);
    }
}

// Ends the turn of a request that gets no answer. Without this call serving_ would stay set and
// hasMessageAvailable() would go on returning false.
void SocketRoundRobinNetworkTransport::skipReply() {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    if (serving_ == 0) return;
    if (current_ != connections_.end()) next_ = std::next(current_);
    finishServing();
}

bool SocketRoundRobinNetworkTransport::dropCurrentPeer() {
    std::unique_lock<std::shared_mutex> lock(connectionsLock_);
    if (serving_ != 0 && current_ != connections_.end()) dropAfterReply_ = true;
    return true;
}

// --- SocketPublishNetworkTransport ------------------------------------------------------------

SocketPublishNetworkTransport::SocketPublishNetworkTransport(std::uint16_t port, std::chrono::milliseconds connectTimeout)
    : SocketBindManyNetworkTransport(port, connectTimeout, std::numeric_limits<std::size_t>::max()) {
    setSendBacklogLimit(defaultSendBacklogLimit);
}

bool SocketPublishNetworkTransport::isConnected() {
    std::shared_lock<std::shared_mutex> lock(connectionsLock_);
    return !connections_.empty() && isOpen() && canSend();
}

std::size_t SocketPublishNetworkTransport::read(void*, std::size_t) {
    throw std::runtime_error("NetworkTransport cannot be used for receiving data.");
}

void SocketPublishNetworkTransport::socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket,
                                                            SocketEventDriver& driver) {
    // Bytes from subscribers are thrown away so that they do not pile up, yet they still have to
    // be received, because that is how a closed connection is noticed. The base call then removes
    // it.
    if (socket->isValid()) socket->discardReceivedData();
    SocketBindManyNetworkTransport::socketDidBecomeReadable(socket, driver);
}

}  // namespace Distribution
