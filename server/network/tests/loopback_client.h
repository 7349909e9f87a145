// Test helpers for loopback peers: a plain blocking TCP client, a bounded wait, and descriptors
// held open so that the next sockets get numbers above 1024.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/network/socket.h"

namespace Distribution::testing {

// The bound only ends a failing run: a passing one returns as soon as the condition holds, so it
// is far above what a loaded machine needs.
inline constexpr std::chrono::milliseconds patience{20000};

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// One side of a TCP connection of this network namespace, as /proc/net/tcp lists it.
struct ConnectionSide {
    std::uint32_t localAddress, remoteAddress;
    std::uint16_t localPort, remotePort;
    unsigned state;
    unsigned long sendQueue, receiveQueue;  // bytes not yet acknowledged, not yet read
    unsigned long inode;                     // 0 on a server side until accept() takes it
    static constexpr unsigned established = 1, listening = 10;
};

inline std::vector<ConnectionSide> connectionSides() {
    std::vector<ConnectionSide> sides;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        ConnectionSide side{};
        char colon;
        std::string slot, timer, retransmits, uid, timeout;
        std::istringstream fields(line);
        fields >> slot >> std::hex >> side.localAddress >> colon >> side.localPort >> side.remoteAddress >> colon >>
            side.remotePort >> side.state >> side.sendQueue >> colon >> side.receiveQueue >> timer >> retransmits >>
            std::dec >> uid >> timeout >> side.inode;
        if (fields) sides.push_back(side);
    }
    return sides;
}

// Whether the server has accepted every connection made to `port` in this network namespace (at
// least one must be open). A server that accepts on the thread that reads its requests has then
// taken the connection in before it reads any request sent afterwards.
inline bool connectionsAccepted(std::uint16_t port) {
    const auto sides = connectionSides();
    bool any = false;  // none seen means a table not read, not a connection accepted
    for (const ConnectionSide& client : sides) {
        if (client.remotePort != port || client.state != ConnectionSide::established) continue;
        any = true;
        const bool accepted = std::any_of(sides.begin(), sides.end(), [&](const ConnectionSide& server) {
            return server.localPort == port && server.state != ConnectionSide::listening && server.inode != 0 &&
                   server.localAddress == client.remoteAddress && server.remoteAddress == client.localAddress &&
                   server.remotePort == client.localPort;
        });
        if (!accepted) return false;
    }
    return any;
}

// Whether every byte sent to `port` in this network namespace has been read by its server.
inline bool everythingSentWasRead(std::uint16_t port) {
    for (const ConnectionSide& side : connectionSides()) {
        if (side.remotePort == port && side.sendQueue != 0) return false;
        if (side.localPort == port && side.state != ConnectionSide::listening && side.receiveQueue != 0) return false;
    }
    return true;
}

class Client {
public:
    explicit Client(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected = socket.connect(address);
    }
    void send(const std::string& text) {
        ASSERT_EQ(::send(socket.handle(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    // Up to `count` bytes within the limit; fewer when the peer closed or nothing came.
    std::string receive(std::size_t count, std::chrono::milliseconds limit = patience) {
        return receiveWhile([&](const std::string& text) { return text.size() < count; }, count, limit);
    }
    // Until the bytes received contain `part` (or the peer closed, or the limit passed).
    std::string receiveUntil(const std::string& part, std::chrono::milliseconds limit = patience) {
        return receiveWhile([&](const std::string& text) { return text.find(part) == std::string::npos; },
                            std::size_t{1} << 30, limit);
    }
    // True when the server closed the connection within the limit (bytes before the close are dropped).
    bool seesClose(std::chrono::milliseconds limit = patience) {
        receive(std::size_t{1} << 30, limit);
        return peerClosed;
    }

    Socket socket;
    bool connected = false;
    bool peerClosed = false;

private:
    template <class More>
    std::string receiveWhile(More more, std::size_t count, std::chrono::milliseconds limit) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (more(text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd fd{socket.handle(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            const ssize_t n = ::recv(socket.handle(), buffer, std::min(sizeof buffer, count - text.size()), 0);
            if (n <= 0) {
                peerClosed = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

// 1100 descriptors of /dev/null held open, so that the sockets opened next get numbers above
// 1024, where select() could not watch them. The limit is raised first where it is lower than
// that needs; held() is false when it cannot be.
class DescriptorsAbove1024 {
public:
    DescriptorsAbove1024() { hold(); }
    ~DescriptorsAbove1024() {
        for (int fd : filler_) ::close(fd);
    }
    DescriptorsAbove1024(const DescriptorsAbove1024&) = delete;
    DescriptorsAbove1024& operator=(const DescriptorsAbove1024&) = delete;

    bool held() const { return !filler_.empty(); }

private:
    // Apart from the constructor, which gtest's assertions cannot return from.
    void hold() {
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        if (limit.rlim_cur < 1300) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur < 1300) return;
        for (int i = 0; i < 1100; ++i) filler_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }

    std::vector<int> filler_;
};

}  // namespace Distribution::testing
