// The interfaces where the layers of the network stack meet: the byte-stream transport that the
// RPC packet layer writes into and reads from, the handler through which a transport calls the
// packet layer back, the event driver that serves transports on one thread, and the callbacks
// through which the driver reports socket events to the socket transports.
//
// Beyond a plain byte stream, transports hand their handler a message only once all of it has
// arrived: the handler says, from the bytes buffered on one connection, whether a whole message is
// there (messageReadiness), so the network thread never waits for one slow peer. A transport that
// serves many peers can also end just the connection whose message turned out to be malformed
// (dropCurrentPeer) instead of failing as a whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>

namespace Rpc {

class EventDrivenNetworkTransport;

// What a handler may look at of the bytes buffered on one connection before it takes a message.
class ReceivedBytes {
public:
    virtual std::size_t availableBytes() const = 0;
    // Copies up to `maximum` buffered bytes without taking them; returns the count copied.
    virtual std::size_t peek(void* destination, std::size_t maximum) const = 0;
    // When bytes last arrived on the connection (its construction time before any did).
    virtual std::chrono::steady_clock::time_point lastReceiveTime() const = 0;

protected:
    ~ReceivedBytes() = default;
};

struct MessageReadiness {
    bool ready = false;
    // Not ready: when the bytes should be looked at again even if nothing more arrives (a stalled
    // message must be failed); time_point::max() when only new bytes can change the answer.
    std::chrono::steady_clock::time_point recheckAt = std::chrono::steady_clock::time_point::max();
};

class EventDrivenNetworkTransportHandler {
public:
    virtual void onReadyToSend(EventDrivenNetworkTransport& transport) = 0;
    virtual void onDataAvailable(EventDrivenNetworkTransport& transport) = 0;
    virtual void onClosed(EventDrivenNetworkTransport& transport) = 0;

    // Whether the bytes buffered on one connection hold a message to take now. The default treats
    // any byte as a message (an unframed byte stream).
    virtual MessageReadiness messageReadiness(const ReceivedBytes& bytes) const {
        return MessageReadiness{bytes.availableBytes() != 0, std::chrono::steady_clock::time_point::max()};
    }

protected:
    ~EventDrivenNetworkTransportHandler() = default;
};

class NetworkTransportEventDriver;

class NetworkTransport {
public:
    virtual std::future<void> start() = 0;
    virtual void stop() = 0;
    virtual bool isOpen() = 0;
    virtual bool canSend() = 0;
    virtual bool isConnected() = 0;
    virtual void send(const void* data, std::size_t size) = 0;
    // Hands the written bytes over as the end of one message.
    virtual void flush() = 0;
    virtual bool canReceive() = 0;
    virtual bool hasDataAvailable() = 0;
    // Takes up to `maximum` received bytes; a null destination discards them. 0 when none are buffered.
    virtual std::size_t read(void* destination, std::size_t maximum) = 0;

protected:
    ~NetworkTransport() = default;
};

class EventDrivenNetworkTransport : public NetworkTransport {
public:
    // Asks for one call of the handler's onReadyToSend on the driver's thread.
    virtual void requestSend() = 0;
    virtual void attachEventDriver(std::shared_ptr<NetworkTransportEventDriver> driver) = 0;
    virtual void detachEventDriver(std::shared_ptr<NetworkTransportEventDriver> driver) = 0;
    // Delivers pending events to the handler (driver thread only); true when more work is waiting.
    virtual bool processEvents(EventDrivenNetworkTransportHandler& handler) = 0;
    virtual bool hasPendingSendRequests() = 0;
    virtual void takePendingSendRequest() = 0;
    virtual ~EventDrivenNetworkTransport() = default;

    // Ends only the connection whose message is being read, once the next reply (the next flush)
    // has been handed to it, and answers true. A transport that is one connection (an outgoing
    // one) answers false: its handler then closes as a whole.
    virtual bool dropCurrentPeer() { return false; }
    // The message just read gets no reply (a stray result packet at a callee): a transport that
    // pairs each request with its reply moves on to the next peer.
    virtual void skipReply() {}
    // After processEvents: when the driver must call again although no socket event comes (a
    // partly received message that may stall); time_point::max() when there is no such moment.
    virtual std::chrono::steady_clock::time_point nextRecheck() { return std::chrono::steady_clock::time_point::max(); }
};

class NetworkTransportEventDriver {
public:
    virtual void registerTransport(std::weak_ptr<EventDrivenNetworkTransport> transport,
                                   std::weak_ptr<EventDrivenNetworkTransportHandler> handler) = 0;
    virtual void unregisterTransport(std::weak_ptr<EventDrivenNetworkTransport> transport) = 0;
    virtual void wakeUp() = 0;

protected:
    ~NetworkTransportEventDriver() = default;
};

}  // namespace Rpc

namespace Distribution {

class BufferedSocket;
class SocketAcceptor;
class SocketEventDriver;

class SocketDelegate {
public:
    virtual void socketDidBecomeReadable(const std::shared_ptr<BufferedSocket>& socket, SocketEventDriver& driver) = 0;
    virtual void socketDidBecomeWritable(const std::shared_ptr<BufferedSocket>& socket, SocketEventDriver& driver) = 0;

protected:
    ~SocketDelegate() = default;
};

class SocketAcceptorDelegate {
public:
    virtual void didAcceptSocket(std::weak_ptr<BufferedSocket> socket, SocketEventDriver& driver) = 0;

protected:
    ~SocketAcceptorDelegate() = default;
};

class SocketEventDriver {
public:
    virtual void registerSocket(std::weak_ptr<BufferedSocket> socket, std::weak_ptr<SocketDelegate> delegate) = 0;
    virtual void registerAcceptor(std::weak_ptr<SocketAcceptor> acceptor,
                                  std::weak_ptr<SocketAcceptorDelegate> delegate) = 0;
    virtual void unregisterSocket(std::shared_ptr<BufferedSocket> socket) = 0;
    virtual void unregisterAcceptor(std::shared_ptr<SocketAcceptor> acceptor) = 0;

protected:
    ~SocketEventDriver() = default;
};

}  // namespace Distribution
