// The socket event driver: the one "net-driver" thread that does all socket input and output of
// its owner. It waits in poll() on every socket the socket transports handed to it, moves bytes
// between the sockets and their buffers, accepts connections for the listening transports, and
// lets each registered transport call its handler once per pass.
//
// It holds only weak pointers: destroying a transport, socket or delegate ends its service.
// An exception that escapes a callback is reported and the loop goes on, so one bad peer or
// handler never stops the thread that serves all the others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "server/network/callback_slot.h"
#include "server/network/network_transport.h"

namespace Distribution {

class SocketNetworkTransportEventDriver final : public Rpc::NetworkTransportEventDriver,
                                          public SocketEventDriver,
                                          public std::enable_shared_from_this<SocketNetworkTransportEventDriver> {
public:
    using ExceptionReporter = std::function<void(std::exception_ptr)>;

    // Starts the thread and returns once its loop runs; without a wake-up descriptor the driver
    // is stopped from birth and serves nothing.
    SocketNetworkTransportEventDriver();
    ~SocketNetworkTransportEventDriver();
    SocketNetworkTransportEventDriver(const SocketNetworkTransportEventDriver&) = delete;
    SocketNetworkTransportEventDriver& operator=(const SocketNetworkTransportEventDriver&) = delete;

    // Starts the transport and waits for its attempt; registers it only when it is then open.
    // Only socket transports are taken. An exception stored in the start future propagates.
    void registerTransport(std::weak_ptr<Rpc::EventDrivenNetworkTransport> transport,
                           std::weak_ptr<Rpc::EventDrivenNetworkTransportHandler> handler) override;
    // Detaches and stops the transport.
    void unregisterTransport(std::weak_ptr<Rpc::EventDrivenNetworkTransport> transport) override;
    void wakeUp() override;

    void registerSocket(std::weak_ptr<BufferedSocket> socket, std::weak_ptr<SocketDelegate> delegate) override;
    void registerAcceptor(std::weak_ptr<SocketAcceptor> acceptor,
                          std::weak_ptr<SocketAcceptorDelegate> delegate) override;
    void unregisterSocket(std::shared_ptr<BufferedSocket> socket) override;
    void unregisterAcceptor(std::shared_ptr<SocketAcceptor> acceptor) override;

    bool isRunning() const { return !stopping_.load(); }
    // Replaces how exceptions escaping callbacks are reported (default: a line on stderr).
    void setExceptionReporter(ExceptionReporter reporter);

private:
    void loop();
    void pass();
    void report(std::exception_ptr error);

    std::atomic<bool> stopping_{false};
    std::mutex startMutex_;
    std::condition_variable startCondition_;
    bool started_ = false;
    std::thread thread_;
    int wakeDescriptor_ = -1;  // eventfd, always polled, drained on every pass

    std::shared_mutex socketsLock_;
    std::vector<std::pair<std::weak_ptr<BufferedSocket>, std::weak_ptr<SocketDelegate>>> sockets_;
    std::shared_mutex acceptorsLock_;
    std::vector<std::pair<std::weak_ptr<SocketAcceptor>, std::weak_ptr<SocketAcceptorDelegate>>> acceptors_;
    std::shared_mutex transportsLock_;
    std::map<std::weak_ptr<Rpc::EventDrivenNetworkTransport>, std::weak_ptr<Rpc::EventDrivenNetworkTransportHandler>,
             std::owner_less<std::weak_ptr<Rpc::EventDrivenNetworkTransport>>>
        transports_;

    CallbackSlot<ExceptionReporter> reporter_;
};

}  // namespace Distribution
