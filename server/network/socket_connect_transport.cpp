/*
 * Runs one outgoing TCP connection as a transport. state_ goes from 0 (no connection) to 1
 * (attempt or teardown under way) to 2 (connected), and compare-exchange lets one caller win each
 * contested step. start connects at once or leaves the wait to a guarded task; both end in
 * adoptConnection or resetConnection. connectionLock_ guards the pointer connection_: users hold
 * it shared, while replacing or dropping the connection takes it exclusively.
 */
#include "server/network/socket_connect_transport.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "server/network/guarded_thread.h"
#include "server/network/resolve_host.h"

namespace Distribution {

// The name is resolved once here, so later starts reuse that address. If this lookup fails, the
// text is kept and connect looks it up again.
SocketConnectNetworkTransport::SocketConnectNetworkTransport(const std::string& host, std::uint16_t port,
                                                             std::chrono::milliseconds connectTimeout)
    : SocketNetworkTransport(connectTimeout), host_(resolveHostAddress(host)), port_(port) {}

std::future<void> SocketConnectNetworkTransport::start() {
    std::int32_t expected = 0;
    // Calling start during an attempt or while connected changes nothing and returns a finished
    // future.
    if (!state_.compare_exchange_strong(expected, 1)) return readyFuture();
    Socket socket;
    // Non-blocking mode must come before connect, or connect itself would block and connectTimeout
    // would not apply.
    if (!socket.isValid() || !socket.setBlocking(false)) {
        resetConnection();
        // A ready future does not mean success; the caller learns that from the transport's state.
        return readyFuture();
    }
    if (socket.connect(host_, port_)) {
        adoptConnection(std::move(socket));
        return readyFuture();
    }
    if (errno != EINPROGRESS && errno != EAGAIN && errno != EWOULDBLOCK) {
        resetConnection();
        return readyFuture();
    }
    // Holding `self` keeps the transport alive until the task ends, so the object must be owned by
    // a shared_ptr. The socket sits behind a shared_ptr because captures are const inside the
    // lambda, yet waitForConnection must move from it.
    auto self = std::static_pointer_cast<SocketConnectNetworkTransport>(shared_from_this());
    return startGuardedAsync("SocketConnectNetworkTransport",
                             [self, socket = std::make_shared<Socket>(std::move(socket))] { self->waitForConnection(*socket); });
}

// A failed attempt is also reported writable on Linux, so the attempt's own result decides.
void SocketConnectNetworkTransport::waitForConnection(Socket& socket) {
    pollfd fd{socket.handle(), POLLOUT, 0};
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout();
    int result;
    do {
        // Recomputed after each interruption so signals cannot extend the deadline. Rounding up
        // turns 0.4 ms into 1 instead of 0, and the clamp matters because poll treats a negative
        // timeout as endless.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        result = ::poll(&fd, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (result < 0 && errno == EINTR);
    // Starts non-zero so that only a successful getsockopt reporting 0 counts as connected.
    int error = -1;
    socklen_t length = sizeof error;
    if (result == 1 && ::getsockopt(socket.handle(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
        adoptConnection(std::move(socket));
    else
        resetConnection();
}

void SocketConnectNetworkTransport::adoptConnection(Socket&& socket) {
    std::unique_lock<std::shared_mutex> lock(connectionLock_);
    connection_ = std::make_shared<BufferedSocket>(std::move(socket));
    // Set after connection_ and under the same lock, so whoever takes the lock finds both changed
    // together.
    state_ = 2;
}

void SocketConnectNetworkTransport::resetConnection() {
    // Declared before the lock and therefore destroyed after it is released, so this reference
    // does not close the socket under connectionLock_.
    std::shared_ptr<BufferedSocket> dropped;
    std::unique_lock<std::shared_mutex> lock(connectionLock_);
    dropped = std::move(connection_);
    connection_.reset();
    state_ = 0;
}

void SocketConnectNetworkTransport::stop() {
    std::int32_t expected = 2;
    // Of several concurrent callers only one moves 2 to 1 and resets; in states 0 and 1 the call
    // does nothing.
    if (state_.compare_exchange_strong(expected, 1)) resetConnection();
}

bool SocketConnectNetworkTransport::hasDataAvailable() {
    if (!isOpen()) return false;
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return connection_ && canReceive() && connection_->availableBytes() != 0;
}

bool SocketConnectNetworkTransport::hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) {
    if (!isOpen()) return false;
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return connection_ && isReady(handler, *connection_);
}

std::size_t SocketConnectNetworkTransport::read(void* destination, std::size_t maximum) {
    if (!isOpen()) return 0;
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    return connection_ ? connection_->read(destination, maximum) : 0;
}

void SocketConnectNetworkTransport::attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) {
    SocketNetworkTransport::attachEventDriver(driver);
    auto* socketDriver = dynamic_cast<SocketEventDriver*>(driver.get());
    if (socketDriver == nullptr) return;
    // The aliasing pointer shares ownership with the transport, so the weak delegate expires
    // together with it.
    std::weak_ptr<SocketDelegate> delegate =
        std::shared_ptr<SocketDelegate>(shared_from_this(), static_cast<SocketDelegate*>(this));
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    socketDriver->registerSocket(connection_, delegate);
}

void SocketConnectNetworkTransport::detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) {
    if (auto* socketDriver = dynamic_cast<SocketEventDriver*>(driver.get())) {
        std::shared_lock<std::shared_mutex> lock(connectionLock_);
        socketDriver->unregisterSocket(connection_);
    }
    SocketNetworkTransport::detachEventDriver(driver);
}

bool SocketConnectNetworkTransport::processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) {
    {
        // A connection closed outside the driver's read event (a failed send) is noticed here.
        std::shared_lock<std::shared_mutex> lock(connectionLock_);
        if (connection_ && !connection_->isValid()) {
            // resetConnection takes this lock exclusively and would deadlock against the shared
            // hold.
            lock.unlock();
            std::int32_t expected = 2;
            if (state_.compare_exchange_strong(expected, 1)) resetConnection();
        }
    }
    const bool more = SocketNetworkTransport::processEvents(handler);
    // Checked after the base class has processed its events, and reported again on each later call
    // while there is no connection.
    if (!hasConnections()) handler.onClosed(*this);
    return more;
}

void SocketConnectNetworkTransport::sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool) {
    if (!buffer || buffer->empty() || !isOpen()) return;
    std::shared_lock<std::shared_mutex> lock(connectionLock_);
    if (connection_) connection_->enqueue(std::move(buffer));
}

void SocketConnectNetworkTransport::socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket,
                                                            SocketEventDriver&) {
    // A socket that is still open needs no change here; only a closed one is dropped.
    if (socket->isValid()) return;
    std::unique_lock<std::shared_mutex> lock(connectionLock_);
    // A late event for an earlier socket must not drop the connection that has replaced it.
    if (connection_ == socket) {
        connection_.reset();
        state_ = 0;
    }
}

}  // namespace Distribution
