/*
 * Runs one thread that repeats pass(): it lets the registered transports call their handlers,
 * rebuilds the poll set from the lists, waits, does the input and output that poll() reports, and
 * drains the wake-up descriptor. Bytes received in one pass are offered to a handler by
 * processEvents() at the start of the next. Other threads change the lists under one lock per list
 * and then call wakeUp(), because a poll() already waiting knows nothing of the change. pass()
 * works on copies and holds none of these locks during a callback, so callbacks may register and
 * unregister.
 */
#include "server/network/socket_event_driver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_set>

#include "server/network/guarded_thread.h"
#include "server/network/socket.h"
#include "server/network/socket_transports.h"

namespace Distribution {

SocketNetworkTransportEventDriver::SocketNetworkTransportEventDriver() {
    wakeDescriptor_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeDescriptor_ < 0) {
        stopping_ = true;
        return;
    }
    // The lock is taken before the thread exists, so loop() cannot set started_ until wait() has
    // released the mutex, and the notification cannot be missed.
    std::unique_lock<std::mutex> lock(startMutex_);
    thread_ = startGuardedThread("net-driver", [this] { loop(); });
    startCondition_.wait(lock, [this] { return started_; });
}

// stopping_ is set before the wake-up, so the thread finds it when poll() returns. Without a
// descriptor no thread was started and there is nothing to join. The descriptor is closed only
// after the join, since pass() polls and reads it until then.
SocketNetworkTransportEventDriver::~SocketNetworkTransportEventDriver() {
    stopping_.exchange(true);
    if (thread_.joinable()) {
        wakeUp();
        thread_.join();
    }
    if (wakeDescriptor_ >= 0) ::close(wakeDescriptor_);
}

void SocketNetworkTransportEventDriver::setExceptionReporter(ExceptionReporter reporter) {
    reporter_.set(std::move(reporter));
}

void SocketNetworkTransportEventDriver::report(std::exception_ptr error) {
    const ExceptionReporter reporter = reporter_.get();
    // An exception from the reporter itself is swallowed: thrown from the catch block in loop() it
    // would leave the loop and end the service.
    try {
        if (reporter)
            reporter(error);
        else
            reportEscapedException("net-driver", error);
    } catch (...) {
    }
}

void SocketNetworkTransportEventDriver::wakeUp() {
    if (wakeDescriptor_ < 0) return;
    // The eventfd counter adds up writes, so a wake-up sent while the driver is busy outside
    // poll() makes the next poll() return at once.
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(wakeDescriptor_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    // A full counter (EAGAIN) still wakes the driver; any other failure leaves it unwakeable.
    if (n != static_cast<ssize_t>(sizeof one) && !(n < 0 && errno == EAGAIN)) stopping_ = true;
}

void SocketNetworkTransportEventDriver::registerTransport(std::weak_ptr<Rpc::EventDrivenNetworkTransport> transport,
                                                          std::weak_ptr<Rpc::EventDrivenNetworkTransportHandler> handler) {
    auto locked = transport.lock();
    if (!locked || dynamic_cast<SocketNetworkTransport*>(locked.get()) == nullptr) return;
    locked->start().get();
    if (!locked->isOpen()) return;
    bool inserted;
    {
        std::unique_lock<std::shared_mutex> lock(transportsLock_);
        // emplace keeps the first handler when a transport is registered twice, and the second
        // call then attaches nothing, so its sockets are not listed twice.
        inserted = transports_.emplace(transport, handler).second;
    }
    if (inserted) {
        locked->attachEventDriver(shared_from_this());
        wakeUp();
    }
}

void SocketNetworkTransportEventDriver::unregisterTransport(std::weak_ptr<Rpc::EventDrivenNetworkTransport> transport) {
    auto locked = transport.lock();
    if (!locked || dynamic_cast<SocketNetworkTransport*>(locked.get()) == nullptr) return;
    // Detach comes before stop(): a listening transport's stop() empties the connection list that
    // detachEventDriver() goes through to unregister its sockets.
    locked->detachEventDriver(shared_from_this());
    {
        std::unique_lock<std::shared_mutex> lock(transportsLock_);
        transports_.erase(transport);
    }
    locked->stop();
    wakeUp();
}

void SocketNetworkTransportEventDriver::registerSocket(std::weak_ptr<BufferedSocket> socket,
                                                       std::weak_ptr<SocketDelegate> delegate) {
    {
        std::unique_lock<std::shared_mutex> lock(socketsLock_);
        sockets_.emplace_back(std::move(socket), std::move(delegate));
    }
    wakeUp();
}

void SocketNetworkTransportEventDriver::registerAcceptor(std::weak_ptr<SocketAcceptor> acceptor,
                                                         std::weak_ptr<SocketAcceptorDelegate> delegate) {
    {
        std::unique_lock<std::shared_mutex> lock(acceptorsLock_);
        acceptors_.emplace_back(std::move(acceptor), std::move(delegate));
    }
    wakeUp();
}

void SocketNetworkTransportEventDriver::unregisterSocket(std::shared_ptr<BufferedSocket> socket) {
    {
        std::unique_lock<std::shared_mutex> lock(socketsLock_);
        std::erase_if(sockets_, [&](const auto& entry) { return entry.first.lock() == socket; });
    }
    wakeUp();
}

void SocketNetworkTransportEventDriver::unregisterAcceptor(std::shared_ptr<SocketAcceptor> acceptor) {
    {
        std::unique_lock<std::shared_mutex> lock(acceptorsLock_);
        std::erase_if(acceptors_, [&](const auto& entry) { return entry.first.lock() == acceptor; });
    }
    wakeUp();
}

void SocketNetworkTransportEventDriver::loop() {
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        started_ = true;
    }
    startCondition_.notify_all();
    while (!stopping_.load()) {
        try {
            pass();
        } catch (...) {
            report(std::current_exception());
        }
    }
}

void SocketNetworkTransportEventDriver::pass() {
    using Clock = std::chrono::steady_clock;

    // 1-2: prune and serve the transports.
    {
        std::unique_lock<std::shared_mutex> lock(transportsLock_);
        std::erase_if(transports_, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
    }
    std::vector<std::pair<std::weak_ptr<Rpc::EventDrivenNetworkTransport>, std::weak_ptr<Rpc::EventDrivenNetworkTransportHandler>>>
        transports;
    {
        // The copy lets processEvents() register or unregister transports without blocking on
        // transportsLock_. An entry removed after this point may still be served once in this
        // pass.
        std::shared_lock<std::shared_mutex> lock(transportsLock_);
        transports.assign(transports_.begin(), transports_.end());
    }
    bool immediate = false;
    Clock::time_point recheck = Clock::time_point::max();
    for (const auto& [weakTransport, weakHandler] : transports) {
        auto transport = weakTransport.lock();
        auto handler = weakHandler.lock();
        if (!transport || !handler) continue;
        try {
            if (transport->processEvents(*handler)) immediate = true;
            recheck = std::min(recheck, transport->nextRecheck());
        } catch (...) {
            report(std::current_exception());
        }
    }

    // 3-4: prune the socket lists and take copies to work on without a lock.
    std::vector<std::pair<std::weak_ptr<BufferedSocket>, std::weak_ptr<SocketDelegate>>> sockets;
    {
        std::unique_lock<std::shared_mutex> lock(socketsLock_);
        std::erase_if(sockets_, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
        sockets = sockets_;
    }
    std::vector<std::pair<std::weak_ptr<SocketAcceptor>, std::weak_ptr<SocketAcceptorDelegate>>> acceptors;
    {
        std::unique_lock<std::shared_mutex> lock(acceptorsLock_);
        std::erase_if(acceptors_, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
        acceptors = acceptors_;
    }

    // 5: the poll set. A socket that neither waits for writability nor may receive more is left
    // out, so a peer that reset its side cannot make poll() return at once on every pass.
    std::vector<pollfd> fds;
    fds.reserve(1 + sockets.size() + acceptors.size());
    fds.push_back(pollfd{wakeDescriptor_, POLLIN, 0});
    std::unordered_set<int> seen;
    struct Watched {
        std::shared_ptr<BufferedSocket> socket;
        std::weak_ptr<SocketDelegate> delegate;
        std::size_t index;
    };
    std::vector<Watched> watchedSockets;
    for (const auto& entry : sockets) {
        auto socket = entry.first.lock();
        if (!socket) continue;
        const int handle = socket->handle();
        // One descriptor gets one poll entry. If a socket is listed twice, the first entry counts
        // and its delegate gets the callbacks.
        if (handle == Socket::invalidHandle || !seen.insert(handle).second) continue;
        short events = 0;
        if (socket->isWaitingForWritable()) events |= POLLOUT;
        if (socket->wantsToReceive()) events |= POLLIN;
        if (events == 0) continue;
        // The index is stored because skipped sockets leave no gap in fds: with three sockets of
        // which the first is idle, the second is at 1 and the third at 2. The shared pointer keeps
        // the socket object alive through poll().
        watchedSockets.push_back(Watched{socket, entry.second, fds.size()});
        fds.push_back(pollfd{handle, events, 0});
    }
    std::vector<std::pair<std::shared_ptr<SocketAcceptor>, std::size_t>> watchedAcceptors;
    for (const auto& entry : acceptors) {
        auto acceptor = entry.first.lock();
        if (!acceptor || !acceptor->isValid() || !seen.insert(acceptor->handle()).second) continue;
        watchedAcceptors.emplace_back(acceptor, fds.size());
        fds.push_back(pollfd{acceptor->handle(), POLLIN, 0});
    }

    // 6: wait; at once while a transport has more work, until the earliest recheck otherwise.
    int timeout = -1;
    if (immediate) {
        timeout = 0;
    } else if (recheck != Clock::time_point::max()) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of 0, which would spin until the time
        // came. A time already past gives 0, and 90 s is cut to 60000 ms, after which the next
        // pass works out the rest.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(recheck - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    const int count = ::poll(fds.data(), fds.size(), timeout);
    // A timeout or an interrupted poll() needs no handling: the next pass runs processEvents()
    // again, which is what a recheck waits for.
    if (count <= 0) return;

    // 7: writability before readability for each socket, then the listening sockets.
    for (const auto& [socket, weakDelegate, index] : watchedSockets) {
        const short revents = fds[index].revents;
        if (revents == 0) continue;
        auto delegate = weakDelegate.lock();
        try {
            // poll() reports POLLERR and POLLHUP unasked, so the requested events are tested as
            // well. On an error the send or receive is still made, for the socket to meet the
            // failure itself.
            if ((fds[index].events & POLLOUT) && (revents & (POLLOUT | POLLERR | POLLHUP))) {
                socket->sendPending();
                if (delegate) delegate->socketDidBecomeWritable(socket, *this);
            }
            if ((fds[index].events & POLLIN) && (revents & (POLLIN | POLLERR | POLLHUP)) && socket->isValid()) {
                socket->receive();
                if (delegate) delegate->socketDidBecomeReadable(socket, *this);
            }
        } catch (...) {
            report(std::current_exception());
        }
    }
    for (const auto& [acceptor, index] : watchedAcceptors) {
        if ((fds[index].revents & POLLIN) == 0) continue;
        // One connection is taken per pass and listening socket; if more are queued, the next
        // poll() reports the socket again at once.
        Socket accepted = acceptor->socket().accept();
        // A failed accept is not offered: an invalid connection would only occupy a slot.
        if (!accepted.isValid()) continue;
        auto socket = std::make_shared<BufferedSocket>(std::move(accepted));
        std::shared_ptr<SocketAcceptorDelegate> delegate;
        for (const auto& entry : acceptors)
            if (entry.first.lock() == acceptor) delegate = entry.second.lock();
        try {
            if (delegate) delegate->didAcceptSocket(socket, *this);
        } catch (...) {
            report(std::current_exception());
        }
        // The driver's reference goes here: a connection the delegate did not keep closes now.
    }

    // 8: drain every wake-up since the last pass at once.
    if (fds[0].revents & POLLIN) {
        std::uint64_t value;
        // One read returns the whole counter and sets it to zero: three wake-ups read as 3. A
        // wake-up that comes between poll() and this read is not lost, since the next pass looks
        // at the lists again before it waits.
        while (::read(wakeDescriptor_, &value, sizeof value) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace Distribution
