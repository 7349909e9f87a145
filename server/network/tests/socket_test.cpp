/*
 * Exercises BufferedSocket over real loopback TCP connections, and resolveHostAddress on its own.
 * Each socket test builds a Pair, moves bytes between its plain end and its buffered end, and
 * plays the event driver by calling receive() or sendPending() itself. Since loopback delivery
 * takes time, the receiving tests wait until the kernel reports the bytes or the close before they
 * check exact counts.
 */
#include "server/network/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "server/network/resolve_host.h"

using namespace Distribution;
using namespace std::chrono_literals;

namespace {

// A connected loopback pair: `peer` is a plain blocking socket, `buffered` the socket under test.
struct Pair {
    Pair() {
        // Port 0 lets the kernel choose a free port, which localAddress() then reads back. The
        // kernel completes connect() through the backlog before accept() is called, so one thread
        // can set up both ends. The listener closes at the end of the constructor without
        // affecting the accepted connection.
        Socket listener;
        EXPECT_TRUE(listener.setReuseAddress());
        EXPECT_TRUE(listener.bind(htonl(INADDR_LOOPBACK), 0));
        EXPECT_TRUE(listener.listen(1));
        sockaddr_in address{};
        EXPECT_TRUE(listener.localAddress(address));
        EXPECT_TRUE(peer.connect(address));
        buffered = std::make_shared<BufferedSocket>(listener.accept());
    }
    // Waits until the buffered socket is readable; the bound only ends a failing run.
    void waitReadable() {
        pollfd fd{buffered->handle(), POLLIN, 0};
        ASSERT_EQ(::poll(&fd, 1, 20000), 1);
    }
    // Waits until `count` bytes wait in the kernel for the buffered socket: loopback delivery may
    // lag the send on a busy machine.
    void waitQueued(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        int queued = 0;
        while (::ioctl(buffered->handle(), FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) < count &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(static_cast<std::size_t>(queued), count);
    }
    // Waits until the peer's close has reached the buffered socket.
    void waitPeerClosed() {
        // POLLRDHUP reports the peer's end of stream. POLLIN would not do, as unread bytes already
        // make it true.
        pollfd fd{buffered->handle(), POLLRDHUP, 0};
        ASSERT_EQ(::poll(&fd, 1, 20000), 1);
    }
    void sendFromPeer(const std::vector<std::byte>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(peer.handle(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            sent += static_cast<std::size_t>(n);
        }
    }
    // A time-out or an early close gives a shorter vector, so the caller's comparison fails
    // instead of the test hanging.
    std::vector<std::byte> receiveAtPeer(std::size_t count) {
        std::vector<std::byte> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            pollfd fd{peer.handle(), POLLIN, 0};
            if (::poll(&fd, 1, 20000) != 1) break;
            const ssize_t n = ::recv(peer.handle(), bytes.data() + got, count - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    Socket peer;
    std::shared_ptr<BufferedSocket> buffered;
};

std::vector<std::byte> pattern(std::size_t count) {
    std::vector<std::byte> bytes(count);
    // Neighbouring bytes differ by 7 modulo 256 (3, 10, 17, 24, 31 and so on), so bytes lost or
    // shifted by a few places show up in a comparison.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::byte>(i * 7 + 3);
    return bytes;
}

}  // namespace

TEST(BufferedSocket, ReadTakesFromTheFirstChunkAndDiscardsWithNullDestination) {
    Pair pair;
    pair.sendFromPeer(pattern(10));
    pair.waitReadable();
    pair.buffered->receive();
    ASSERT_EQ(pair.buffered->availableBytes(), 10u);
    EXPECT_EQ(pair.buffered->read(nullptr, 0), 0u);
    EXPECT_EQ(pair.buffered->read(nullptr, 4), 4u);
    std::byte head[2];
    ASSERT_EQ(pair.buffered->peek(head, 2), 2u);
    // Four of the ten bytes were discarded, so the front is now index 4, value 31. Peeking leaves
    // it in place: the next read still gets six bytes, ending with index 9.
    EXPECT_EQ(head[0], pattern(10)[4]);
    std::byte rest[16];
    EXPECT_EQ(pair.buffered->read(rest, sizeof rest), 6u);
    EXPECT_EQ(rest[5], pattern(10)[9]);
    EXPECT_EQ(pair.buffered->availableBytes(), 0u);
}

TEST(BufferedSocket, OneReportFillsAtMostOneChunk) {
    Pair pair;
    const auto sent = pattern(70000);
    pair.sendFromPeer(sent);
    // The exact chunk count below needs all 70000 bytes in the kernel first; a receive() during
    // delivery could take fewer.
    pair.waitQueued(sent.size());
    pair.buffered->receive();
    EXPECT_EQ(pair.buffered->availableBytes(), receiveChunkSize);
    pair.waitReadable();
    pair.buffered->receive();
    ASSERT_EQ(pair.buffered->availableBytes(), 70000u);
    // peek crosses the chunk boundary; read does not.
    std::vector<std::byte> all(70000);
    ASSERT_EQ(pair.buffered->peek(all.data(), all.size()), 70000u);
    EXPECT_EQ(all, sent);
    // All 70000 bytes are buffered and asked for, yet one read stops at the end of the first
    // chunk. A caller that needs a whole message has to loop.
    EXPECT_EQ(pair.buffered->read(all.data(), all.size()), receiveChunkSize);
}

TEST(BufferedSocket, ReadWithoutChunksReceivesDirectly) {
    Pair pair;
    std::byte byte;
    EXPECT_EQ(pair.buffered->read(&byte, 1), 0u);  // nothing waiting
    EXPECT_EQ(pair.buffered->availableBytes(), 0u);
    pair.sendFromPeer(pattern(3));
    pair.waitReadable();
    EXPECT_EQ(pair.buffered->read(&byte, 1), 1u);
    // Of the three bytes sent, one was returned and the other two were taken off the socket and
    // kept.
    EXPECT_EQ(pair.buffered->availableBytes(), 2u);
}

TEST(BufferedSocket, PeerClosingClosesTheSocketButKeepsUnreadBytes) {
    Pair pair;
    pair.sendFromPeer(pattern(5));
    pair.peer = Socket(Socket::invalidHandle);
    pair.waitPeerClosed();
    pair.buffered->receive();
    // The first receive() may take just the data, with the end of stream found by a later call,
    // hence up to three more.
    for (int i = 0; i < 3 && pair.buffered->isValid(); ++i) pair.buffered->receive();
    EXPECT_FALSE(pair.buffered->isValid());
    EXPECT_EQ(pair.buffered->availableBytes(), 5u);
}

TEST(BufferedSocket, OneBufferQueuedOnTwoSocketsReachesBoth) {
    Pair a, b;
    auto buffer = std::make_shared<std::vector<std::byte>>(pattern(300000));
    // Both queues share one vector, so each socket has to track its own send position and leave
    // the bytes unchanged.
    a.buffered->enqueue(buffer);
    b.buffered->enqueue(buffer);
    EXPECT_EQ(a.buffered->pendingSendBytes(), buffer->size());
    // Play the driver: each writability report sends the next part.
    std::vector<std::byte> gotA, gotB;
    // The readers run on their own threads because 300000 bytes may not fit in the kernel's
    // buffers; without them the sending loop could stall.
    std::thread readerA([&] { gotA = a.receiveAtPeer(buffer->size()); });
    std::thread readerB([&] { gotB = b.receiveAtPeer(buffer->size()); });
    const auto end = std::chrono::steady_clock::now() + 30s;
    while ((a.buffered->pendingSendBytes() != 0 || b.buffered->pendingSendBytes() != 0) &&
           std::chrono::steady_clock::now() < end) {
        for (auto* pair : {&a, &b}) {
            pollfd fd{pair->buffered->handle(), POLLOUT, 0};
            // The 10 ms bound keeps a socket that is full from holding up the other one for long.
            if (::poll(&fd, 1, 10) == 1) pair->buffered->sendPending();
        }
    }
    readerA.join();
    readerB.join();
    EXPECT_EQ(gotA, *buffer);
    EXPECT_EQ(gotB, *buffer);
}

TEST(ResolveHostAddress, GivesDottedIPv4OrTheTextUnchanged) {
    EXPECT_EQ(resolveHostAddress("localhost"), "127.0.0.1");
    EXPECT_EQ(resolveHostAddress("10.1.2.3"), "10.1.2.3");
    // The .invalid top-level domain is reserved, so this lookup has no address to find.
    EXPECT_EQ(resolveHostAddress("no-such-host.invalid"), "no-such-host.invalid");
}
