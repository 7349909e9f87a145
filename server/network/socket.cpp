/*
 * Wraps IPv4 TCP descriptors and gives a connected one send and receive queues that several
 * threads may use. Outgoing buffers enter through enqueue and leave through trySend, either at
 * once while writable_ is true or when sendPending is called. Incoming bytes pass from recv
 * through fillOnce into chunks and leave from the oldest chunk through read. sendLock_ and
 * receiveLock_ guard one direction each, socketLock_ the descriptor. Where two are held,
 * socketLock_ is taken last, and because close takes it exclusively, a shared hold must end before
 * close is called.
 */
#include "server/network/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Distribution {

// A failed ::socket returns -1, which equals invalidHandle, so callers detect failure through
// isValid.
Socket::Socket() : handle_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)) {}

Socket::~Socket() {
    if (isValid()) {
        ::shutdown(handle_, SHUT_RDWR);
        ::close(handle_);
    }
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (isValid()) {
            ::shutdown(handle_, SHUT_RDWR);
            ::close(handle_);
        }
        // Emptying the source leaves exactly one owner; otherwise both destructors would close the
        // same descriptor.
        handle_ = std::exchange(other.handle_, invalidHandle);
    }
    return *this;
}

void Socket::close() {
    if (isValid()) ::close(handle_);
    // Forgetting the number makes a second close harmless: the kernel may already have given it to
    // another descriptor.
    handle_ = invalidHandle;
}

bool Socket::shutdown(int how) { return ::shutdown(handle_, how) == 0; }

bool Socket::setBlocking(bool blocking) {
    const int flags = ::fcntl(handle_, F_GETFL, 0);
    if (flags < 0) return false;
    // Only O_NONBLOCK changes; the other status flags are written back as they were read.
    return ::fcntl(handle_, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

bool Socket::setReuseAddress() {
    const int one = 1;
    return ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool Socket::bind(std::uint16_t port) { return bind(htonl(INADDR_ANY), port); }

// The address must already be in network order, while the port is in host order and converted
// here: 8080 (0x1F90) is stored as the bytes 1F 90.
bool Socket::bind(std::uint32_t addressNetworkOrder, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = addressNetworkOrder;
    address.sin_port = htons(port);
    return ::bind(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Socket::listen(int backlog) { return ::listen(handle_, backlog) == 0; }

// Returns an invalid Socket on failure, with errno left by accept4. Close-on-exec is requested
// again because an accepted descriptor does not inherit it from the listener.
Socket Socket::accept() {
    int accepted;
    do {
        accepted = ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    return Socket(accepted < 0 ? invalidHandle : accepted);
}

bool Socket::connect(const sockaddr_in& address) {
    int result;
    do {
        result = ::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

bool Socket::connect(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        // getaddrinfo reports errors by its return value, so errno is set here for callers that
        // inspect it after a false result.
        errno = EHOSTUNREACH;
        return false;
    }
    // Copied out because freeaddrinfo releases the list that holds it.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    if (address.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        errno = EHOSTUNREACH;
        return false;
    }
    // The lookup was made without a service, so the port has to be filled in here.
    address.sin_port = htons(port);
    return connect(address);
}

bool Socket::localAddress(sockaddr_in& address) const {
    socklen_t length = sizeof address;
    return ::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

BufferedSocket::BufferedSocket(Socket&& socket)
    : socket_(std::move(socket)), lastReceive_(std::chrono::steady_clock::now()) {
    // The send and receive paths call the kernel while holding locks, so a blocking descriptor
    // would stall every thread waiting for them.
    if (socket_.isValid()) socket_.setBlocking(false);
}

BufferedSocket::~BufferedSocket() { close(); }

bool BufferedSocket::isValid() const {
    std::shared_lock<std::shared_mutex> lock(socketLock_);
    return socket_.isValid();
}

Socket::Handle BufferedSocket::handle() const {
    std::shared_lock<std::shared_mutex> lock(socketLock_);
    return socket_.handle();
}

// Later calls return early. Queued and received data stay in place, so bytes that arrived before
// the close can still be read.
void BufferedSocket::close() {
    std::unique_lock<std::shared_mutex> lock(socketLock_);
    if (!socket_.isValid()) return;
    const linger off{0, 0};
    ::setsockopt(socket_.handle(), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    socket_.shutdown(SHUT_WR);
    socket_.close();
}

void BufferedSocket::enqueue(std::shared_ptr<std::vector<std::byte>> buffer) {
    if (!buffer || buffer->empty()) return;
    std::unique_lock<std::shared_mutex> lock(sendLock_);
    // Counted before the move below, which leaves `buffer` null.
    pendingSendBytes_ += buffer->size();
    sendQueue_.emplace_back(std::move(buffer), 0);
    // writable_ starts false, so the first buffers merely queue until the driver calls
    // sendPending.
    if (writable_) trySend();
}

void BufferedSocket::sendPending() {
    std::unique_lock<std::shared_mutex> lock(sendLock_);
    if (!sendQueue_.empty())
        trySend();
    else
        writable_ = true;
}

bool BufferedSocket::isWaitingForWritable() const {
    std::shared_lock<std::shared_mutex> lock(sendLock_);
    return !writable_;
}

std::size_t BufferedSocket::pendingSendBytes() const {
    std::shared_lock<std::shared_mutex> lock(sendLock_);
    return pendingSendBytes_;
}

// One send of the oldest buffer's unsent rest (sendLock_ held). A send that would block leaves the
// buffer queued and writable_ false, so the driver waits for writability; a broken connection is
// closed here and its transport prunes it.
void BufferedSocket::trySend() {
    if (sendQueue_.empty()) return;
    // `sent` refers into the queue entry, so progress survives between calls: after 4 of 10 bytes,
    // the next send starts at byte 4 with length 6.
    auto& [buffer, sent] = sendQueue_.front();
    ssize_t n;
    {
        // The shared hold keeps the descriptor open during send. It ends with this block because
        // close below needs the lock exclusively.
        std::shared_lock<std::shared_mutex> lock(socketLock_);
        if (!socket_.isValid()) return;
        do {
            n = ::send(socket_.handle(), buffer->data() + sent, buffer->size() - sent, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
    }
    if (n > 0) {
        sent += static_cast<std::size_t>(n);
        pendingSendBytes_ -= static_cast<std::size_t>(n);
        // All sent: the socket can likely take more at once, so the next enqueue sends directly
        // instead of waiting one driver pass for writability. Anything still queued waits for it.
        if (sent == buffer->size()) sendQueue_.pop_front();
        writable_ = sendQueue_.empty();
    } else if (n < 0) {
        writable_ = false;
        if (errno != EAGAIN && errno != EWOULDBLOCK) close();
    }
}

void BufferedSocket::closeAfterSending() {
    {
        // Holding sendLock_ throughout keeps other senders from adding or sending buffers between
        // these sends.
        std::unique_lock<std::shared_mutex> lock(sendLock_);
        std::shared_lock<std::shared_mutex> socketLock(socketLock_);
        while (socket_.isValid() && !sendQueue_.empty()) {
            auto& [buffer, sent] = sendQueue_.front();
            const ssize_t n = ::send(socket_.handle(), buffer->data() + sent, buffer->size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // The socket is non-blocking, so a full kernel buffer ends the loop here and the rest
            // of the queue is not sent.
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
            pendingSendBytes_ -= static_cast<std::size_t>(n);
            if (sent == buffer->size()) sendQueue_.pop_front();
        }
    }
    close();
}

void BufferedSocket::recycle(Chunk&& chunk) {
    // One spare is enough for the usual cycle of filling and emptying a single chunk; storage
    // beyond that is freed with its chunk.
    if (!spareChunk_) spareChunk_ = std::move(chunk.data);
}

// One recv into the free part of the last chunk (receiveLock_ held). True when bytes arrived.
bool BufferedSocket::fillOnce() {
    // A full chunk must not be reused: recv with length 0 would return 0 and be taken for the
    // peer's end of stream below. With 60000 bytes in the chunk, up to 5536 more are requested.
    if (receiveChunks_.empty() || receiveChunks_.back().size >= receiveChunkSize) {
        Chunk fresh;
        fresh.data = spareChunk_ ? std::move(spareChunk_) : std::make_unique_for_overwrite<std::byte[]>(receiveChunkSize);
        receiveChunks_.push_back(std::move(fresh));
    }
    Chunk& chunk = receiveChunks_.back();
    ssize_t n;
    {
        std::shared_lock<std::shared_mutex> lock(socketLock_);
        if (!socket_.isValid()) {
            // Differs from recv's -1, so an already closed socket is not judged by a stale errno.
            n = -2;
        } else {
            do {
                n = ::recv(socket_.handle(), chunk.data.get() + chunk.size, receiveChunkSize - chunk.size, 0);
            } while (n < 0 && errno == EINTR);
        }
    }
    const int error = errno;
    if (n > 0) {
        chunk.size += static_cast<std::size_t>(n);
        availableBytes_ += static_cast<std::size_t>(n);
        lastReceive_ = std::chrono::steady_clock::now();
        return true;
    }
    // 0 means the peer ended its stream. EAGAIN and EWOULDBLOCK only mean that nothing has arrived
    // yet and leave the connection open.
    if (n == 0 || (n == -1 && error != EAGAIN && error != EWOULDBLOCK)) close();
    return false;
}

void BufferedSocket::receive() {
    std::unique_lock<std::shared_mutex> lock(receiveLock_);
    fillOnce();
    // An empty chunk made for a recv that got nothing is not kept.
    if (!receiveChunks_.empty() && receiveChunks_.back().size == 0) {
        recycle(std::move(receiveChunks_.back()));
        receiveChunks_.pop_back();
    }
}

bool BufferedSocket::wantsToReceive() const {
    std::shared_lock<std::shared_mutex> lock(receiveLock_);
    // The limit is 268435456 + 65536 = 268500992 bytes. One receive adds at most one chunk, so
    // checking before each call bounds the buffer at 268566527 bytes.
    return availableBytes_ < maxFrameLength + receiveChunkSize;
}

// Takes bytes from the oldest chunk only, so a result below `maximum` does not mean the buffer is
// empty: with 6 bytes left in that chunk, a request for 100 returns 6. When nothing is buffered it
// tries one recv first, and 0 then also covers a closed connection.
std::size_t BufferedSocket::read(void* destination, std::size_t maximum) {
    if (maximum == 0) return 0;
    std::unique_lock<std::shared_mutex> lock(receiveLock_);
    if (receiveChunks_.empty()) {
        fillOnce();
        // fillOnce added a chunk even if recv got nothing. It must go, because a non-empty list is
        // taken to hold unread bytes.
        if (receiveChunks_.back().size == 0) {
            recycle(std::move(receiveChunks_.back()));
            receiveChunks_.pop_back();
            return 0;
        }
    }
    Chunk& chunk = receiveChunks_.front();
    const std::size_t count = std::min(maximum, chunk.size - chunk.offset);
    if (destination != nullptr) std::memcpy(destination, chunk.data.get() + chunk.offset, count);
    chunk.offset += count;
    availableBytes_ -= count;
    // A used-up chunk is removed even if it was only partly filled, so the front chunk has unread
    // bytes whenever there is one.
    if (chunk.offset == chunk.size) {
        recycle(std::move(chunk));
        receiveChunks_.pop_front();
    }
    return count;
}

std::size_t BufferedSocket::availableBytes() const {
    std::shared_lock<std::shared_mutex> lock(receiveLock_);
    return availableBytes_;
}

std::size_t BufferedSocket::peek(void* destination, std::size_t maximum) const {
    std::shared_lock<std::shared_mutex> lock(receiveLock_);
    std::size_t copied = 0;
    // Unlike read, this continues across chunks, so a header split between two of them is seen
    // whole.
    for (const Chunk& chunk : receiveChunks_) {
        if (copied == maximum) break;
        const std::size_t count = std::min(maximum - copied, chunk.size - chunk.offset);
        std::memcpy(static_cast<std::byte*>(destination) + copied, chunk.data.get() + chunk.offset, count);
        copied += count;
    }
    return copied;
}

std::chrono::steady_clock::time_point BufferedSocket::lastReceiveTime() const {
    std::shared_lock<std::shared_mutex> lock(receiveLock_);
    return lastReceive_;
}

// Drops only what is buffered here; bytes still in the kernel arrive with the next receive, and
// lastReceive_ keeps its value.
void BufferedSocket::discardReceivedData() {
    std::unique_lock<std::shared_mutex> lock(receiveLock_);
    receiveChunks_.clear();
    availableBytes_ = 0;
}

}  // namespace Distribution
