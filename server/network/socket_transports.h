// The socket transports: TCP byte streams under the RPC layer, driven by the socket event driver.
//
//   SocketBindOneNetworkTransport     listens, keeps one connection, reads from and sends to it
//   SocketRoundRobinNetworkTransport  listens, keeps many connections, serves one request at a
//                                     time in turn: reads one message from one connection and
//                                     sends the next message back to that same connection
//   SocketPublishNetworkTransport     listens, keeps many connections, sends every message to all
//                                     of them, cannot receive
//   SocketConnectNetworkTransport     one outgoing connection (socket_connect_transport.h)
//
// Every kind is made with std::make_shared: the driver and the sockets hold weak pointers to it.
// Writing: send() collects bytes and hands them to the sockets in pieces of a little over 64 KiB
// and at flush(). A listening transport hands its handler a message only once the handler calls
// it whole, and a connection whose peer lets its unsent backlog grow past the transport's limit
// is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "server/network/network_transport.h"
#include "server/network/socket.h"

namespace Distribution {

class SocketNetworkTransport : public Rpc::EventDrivenNetworkTransport,
                               public std::enable_shared_from_this<SocketNetworkTransport> {
public:
    explicit SocketNetworkTransport(std::chrono::milliseconds connectTimeout);
    ~SocketNetworkTransport() override;

    bool canSend() override { return true; }
    bool isConnected() override { return true; }
    void send(const void* data, std::size_t size) override;
    void flush() override;
    bool canReceive() override { return true; }
    void requestSend() override;
    void attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) override;
    void detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) override;
    bool processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) override;
    bool hasPendingSendRequests() override { return pendingSendRequests_.load() != 0; }
    void takePendingSendRequest() override { --pendingSendRequests_; }
    std::chrono::steady_clock::time_point nextRecheck() override { return recheck_; }

    virtual bool hasConnections() = 0;
    // Gives a filled write buffer to the socket or sockets; `partial` is false at the end of a message.
    virtual void sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) = 0;

    std::chrono::milliseconds connectTimeout() const { return connectTimeout_; }

protected:
    // Whether a whole message waits for the handler (driver thread). Sets the recheck moment of
    // a partly received message through noteRecheck.
    virtual bool hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) = 0;
    // Asks the handler about one connection and remembers when to look again.
    bool isReady(Rpc::EventDrivenNetworkTransportHandler& handler, const BufferedSocket& socket);
    std::shared_ptr<std::vector<std::byte>> takeWriteBuffer();
    // What start returns when it has finished before returning.
    static std::future<void> readyFuture();

    std::atomic<std::int64_t> pendingSendRequests_{0};
    std::shared_mutex driverLock_;
    std::weak_ptr<Rpc::NetworkTransportEventDriver> eventDriver_;

private:
    std::chrono::milliseconds connectTimeout_;
    std::shared_mutex writeLock_;
    std::shared_ptr<std::vector<std::byte>> writeBuffer_;
    std::chrono::steady_clock::time_point recheck_ = std::chrono::steady_clock::time_point::max();
};

class SocketBindManyNetworkTransport : public SocketNetworkTransport,
                                       public SocketAcceptorDelegate,
                                       public SocketDelegate {
public:
    SocketBindManyNetworkTransport(std::uint16_t port, std::chrono::milliseconds connectTimeout,
                                   std::size_t maxConnections);

    // Listens on any local address (SO_REUSEADDR, backlog 10); the future is ready at once, the
    // outcome is isOpen().
    std::future<void> start() override;
    void stop() override;
    bool isOpen() override { return state_.load() == 2; }
    void attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) override;
    void detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver> driver) override;
    bool processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) override;
    bool hasConnections() override;
    void sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) override;

    void didAcceptSocket(std::weak_ptr<BufferedSocket> socket, SocketEventDriver& driver) override;
    void socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket, SocketEventDriver& driver) override;
    void socketDidBecomeWritable(const std::shared_ptr<BufferedSocket>&, SocketEventDriver&) override {}

    // The port listened on (useful after listening on port 0); 0 when it cannot be read.
    std::uint16_t boundPort() const;
    // Why the last start could not listen ("Cannot listen on port 5000: Address already in
    // use"); empty after a start that listens. Read it on the thread that started.
    std::string listenFailure() const;
    std::size_t connectionCount();
    // A connection whose queued, unsent bytes pass this limit is dropped (its peer does not read).
    void setSendBacklogLimit(std::size_t bytes) { sendBacklogLimit_.store(bytes); }

protected:
    using Connections = std::list<std::shared_ptr<BufferedSocket>>;

    // Called under the exclusive connections lock before a connection is removed.
    virtual void willRemoveConnection(Connections::iterator) {}
    // Removes every connection that has been closed (by its peer, an error, or a drop).
    void pruneClosedConnections();
    void removeConnection(Connections::iterator it);
    // Hands `buffer` to one connection; drops it when its backlog passes the limit. Returns false
    // when the connection was dropped (connections lock held exclusively).
    bool enqueueOn(Connections::iterator it, const std::shared_ptr<std::vector<std::byte>>& buffer);
    void unregisterFromDriver(const std::shared_ptr<BufferedSocket>& socket);

    std::atomic<std::int32_t> state_{0};
    std::uint16_t port_;
    std::string listenFailure_;
    std::shared_ptr<SocketAcceptor> acceptor_;
    std::size_t maxConnections_;
    std::shared_mutex connectionsLock_;
    Connections connections_;
    std::atomic<std::size_t> sendBacklogLimit_;
};

class SocketBindOneNetworkTransport : public SocketBindManyNetworkTransport {
public:
    SocketBindOneNetworkTransport(std::uint16_t port, std::chrono::milliseconds connectTimeout);

    bool isConnected() override;
    bool hasDataAvailable() override;
    std::size_t read(void* destination, std::size_t maximum) override;
    bool processEvents(Rpc::EventDrivenNetworkTransportHandler& handler) override;
    void sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) override;
    bool dropCurrentPeer() override;

protected:
    bool hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) override;
    void willRemoveConnection(Connections::iterator it) override;

private:
    bool connectionClosed_ = false;
    bool dropAfterReply_ = false;
};

class SocketRoundRobinNetworkTransport : public SocketBindManyNetworkTransport {
public:
    SocketRoundRobinNetworkTransport(std::uint16_t port, std::chrono::milliseconds connectTimeout);

    void stop() override;
    bool isConnected() override;
    bool hasDataAvailable() override;
    std::size_t read(void* destination, std::size_t maximum) override;
    void sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) override;
    bool dropCurrentPeer() override;
    void skipReply() override;

protected:
    bool hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler& handler) override;
    void willRemoveConnection(Connections::iterator it) override;

private:
    void finishServing();

    // Serving with no current connection: the client being served has gone before its reply,
    // which the handler still owes and which goes to nobody, not to the client served next.
    std::int32_t serving_ = 0;
    Connections::iterator current_;
    Connections::iterator next_;
    bool dropAfterReply_ = false;
};

class SocketPublishNetworkTransport : public SocketBindManyNetworkTransport {
public:
    // Subscribers that do not read are dropped once this much waits to be sent to them.
    static constexpr std::size_t defaultSendBacklogLimit = 64u * 1024 * 1024;

    SocketPublishNetworkTransport(std::uint16_t port, std::chrono::milliseconds connectTimeout);

    bool canReceive() override { return false; }
    bool isConnected() override;
    bool hasDataAvailable() override { return false; }
    std::size_t read(void* destination, std::size_t maximum) override;
    void socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket, SocketEventDriver& driver) override;

protected:
    bool hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler&) override { return false; }
};

}  // namespace Distribution
