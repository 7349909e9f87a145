// The socket objects that the socket transports own and the event driver watches: Socket owns one
// descriptor, SocketAcceptor is a listening socket, BufferedSocket a connected non-blocking TCP
// socket with a queue of send buffers and a chunked receive buffer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/network/network_transport.h"

struct sockaddr_in;

namespace Distribution {

// Largest frame a peer may announce; received bytes beyond one such frame are left in the kernel
// (the socket stops being read), so one peer cannot make the server buffer without bound.
inline constexpr std::uint64_t maxFrameLength = 256ull * 1024 * 1024;
inline constexpr std::size_t receiveChunkSize = 65536;

class Socket {
public:
    using Handle = int;
    static constexpr Handle invalidHandle = -1;

    // A new blocking IPv4 TCP socket.
    Socket();
    explicit Socket(Handle adopted) noexcept : handle_(adopted) {}
    ~Socket();
    Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, invalidHandle)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isValid() const { return handle_ != invalidHandle; }
    Handle handle() const { return handle_; }

    void close();
    bool shutdown(int how);
    bool setBlocking(bool blocking);
    bool setReuseAddress();
    bool bind(std::uint16_t port);
    bool bind(std::uint32_t addressNetworkOrder, std::uint16_t port);
    bool listen(int backlog);
    Socket accept();
    bool connect(const sockaddr_in& address);
    // Resolves the host (IPv4 only); false without connecting when it does not resolve or names the
    // broadcast address. A non-blocking socket answers false with errno EINPROGRESS while the
    // connection is under way.
    bool connect(const std::string& host, std::uint16_t port);
    bool localAddress(sockaddr_in& address) const;

private:
    Handle handle_;
};

class SocketAcceptor {
public:
    SocketAcceptor() = default;
    Socket& socket() { return socket_; }
    bool isValid() const { return socket_.isValid(); }
    Socket::Handle handle() const { return socket_.handle(); }

private:
    Socket socket_;
};

class BufferedSocket final : public Rpc::ReceivedBytes {
public:
    explicit BufferedSocket(Socket&& socket);
    ~BufferedSocket();
    BufferedSocket(const BufferedSocket&) = delete;
    BufferedSocket& operator=(const BufferedSocket&) = delete;

    bool isValid() const;
    Socket::Handle handle() const;

    // Queues a buffer for sending; one buffer may sit in the queues of several sockets at once.
    void enqueue(std::shared_ptr<std::vector<std::byte>> buffer);
    // The driver found the socket writable.
    void sendPending();
    bool isWaitingForWritable() const;
    // Bytes queued and not yet handed to the kernel.
    std::size_t pendingSendBytes() const;

    // The driver found the socket readable: one recv into the receive chunks.
    void receive();
    // False once a whole maximal frame is buffered unread: the driver then leaves the rest in the kernel.
    bool wantsToReceive() const;
    std::size_t read(void* destination, std::size_t maximum);
    std::size_t availableBytes() const override;
    std::size_t peek(void* destination, std::size_t maximum) const override;
    std::chrono::steady_clock::time_point lastReceiveTime() const override;
    void discardReceivedData();

    // Graceful close: no linger, send side shut down, descriptor closed. Final.
    void close();
    // Hands whatever the kernel takes now of the queued buffers to it, then closes.
    void closeAfterSending();

private:
    void trySend();
    bool fillOnce();

    mutable std::shared_mutex socketLock_;  // guards socket_ against close while another thread reads its handle
    Socket socket_;
    mutable std::shared_mutex sendLock_;
    std::list<std::pair<std::shared_ptr<std::vector<std::byte>>, std::size_t>> sendQueue_;
    std::size_t pendingSendBytes_ = 0;
    bool writable_ = false;
    // A chunk's storage is not zero-filled: only the bytes recv wrote are ever read.
    struct Chunk {
        std::unique_ptr<std::byte[]> data;
        std::size_t size = 0;
        std::size_t offset = 0;
    };
    void recycle(Chunk&& chunk);

    mutable std::shared_mutex receiveLock_;
    std::list<Chunk> receiveChunks_;
    std::unique_ptr<std::byte[]> spareChunk_;  // the last used-up chunk's storage, for the next one
    std::size_t availableBytes_ = 0;
    std::chrono::steady_clock::time_point lastReceive_;
};

}  // namespace Distribution
