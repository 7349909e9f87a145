/*
 * Runs the UDP discovery exchange over loopback: the element reader and writer, the server's
 * receive loop with its filter and announcement checks, and the client that sends requests. Most
 * tests send a raw datagram from a UdpPeer to a server started on port 0 and compare the reply as
 * exact text. DiscoveryFixture supplies that server with a RecordingDelegate, whose records are
 * filled on the server's side while the test waits, so they are read under its mutex. Where
 * silence is expected the wait is 200 ms instead of 20 s, and an answered detect afterwards shows
 * that the loop still runs.
 */
#include "server/nodes/slave_discovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "server/nodes/tests/test_node_process.h"

using namespace std::chrono_literals;
using namespace Distribution;
using Attributes = std::map<std::string, std::string>;

namespace {

// A plain UDP socket of a peer on loopback (bound to `address`, an ephemeral port).
class UdpPeer {
public:
    // The local port stays 0, so the kernel picks a free one at bind; getsockname then reads it
    // back into `port`.
    explicit UdpPeer(std::uint32_t address = INADDR_LOOPBACK) : handle_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The INADDR_ constants are in host byte order, while the socket address wants network
        // order.
        local.sin_addr.s_addr = htonl(address);
        ::bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        // In and out: getsockname needs the buffer size on entry and overwrites it with the size
        // of the address.
        socklen_t length = sizeof local;
        ::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~UdpPeer() { ::close(handle_); }

    // Always goes to loopback, whatever address this peer is bound to. `target` is in host byte
    // order, as `port` is.
    void sendTo(std::uint16_t target, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(target);
        ::sendto(handle_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The next datagram within the limit.
    std::optional<std::string> receive(std::chrono::milliseconds limit = 20000ms) {
        pollfd fd{handle_, POLLIN, 0};
        // poll gives 0 on timeout and -1 on error, and both count as no datagram. Without this
        // wait the recv below would block for good when the server stays silent.
        if (::poll(&fd, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        // Larger than the biggest UDP payload, so a datagram is never cut short.
        char buffer[65536];
        const ssize_t n = ::recv(handle_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        // A zero-length datagram gives an empty string, which is not the same as nullopt: it still
        // counts as an answer.
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    // Sends and returns the answer, or nothing when none comes within the limit.
    std::optional<std::string> ask(std::uint16_t target, const std::string& text,
                                   std::chrono::milliseconds limit = 20000ms) {
        // Answers are not matched to requests. One that arrives after the limit stays queued on
        // this socket and is returned by the next ask, so a test that expects silence has to wait
        // long enough to see a wrong answer.
        sendTo(target, text);
        return receive(limit);
    }

    std::uint16_t port = 0;

private:
    int handle_;
};

// Stores what the server reports as plain strings, so that a test can compare whole lists. Each
// callback records first and throws afterwards; a test can therefore see that a failing callback
// was reached, and the lock guard releases the mutex on the way out.
class RecordingDelegate : public SlaveDiscoveryDelegate {
public:
    void onDiscoveryMessage(const std::string& name, const Attributes&, const std::string& sender) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(name + " from " + sender);
        // The element name itself selects the failure, so a datagram of <boom/> makes the delegate
        // throw without any set-up.
        if (name == "boom") throw std::runtime_error("delegate failure");
    }
    bool onSlaveDiscovered(const boost::uuids::uuid& identifier, const std::string& sender, std::uint16_t rpcPort,
                           std::uint16_t notificationPort) override {
        std::lock_guard<std::mutex> lock(mutex);
        discovered.push_back(boost::uuids::to_string(identifier) + " " + sender + " " + std::to_string(rpcPort) + " " +
                             std::to_string(notificationPort));
        if (throwOnDiscovered) throw std::runtime_error("delegate failure");
        // The test's choice of whether the slave is taken; an announcement that is not taken gets
        // no answer.
        return accept;
    }
    // Guards the two lists. Must not be held while waiting for an answer, since the callbacks need
    // it too.
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::string> discovered;
    bool accept = true;
    bool throwOnDiscovered = false;
};

const auto serverIdentifier = boost::uuids::string_generator()("00112233-4455-6677-8899-aabbccddeeff");

// Member order matters: the delegate is declared before the discovery, so it is destroyed after it
// and outlives every callback. The delegate is set before start, so even the first datagram finds
// it. Port 0 lets each fixture have its own port.
struct DiscoveryFixture {
    DiscoveryFixture() {
        discovery.setDelegate(&delegate);
        discovery.start(0);
    }
    RecordingDelegate delegate;
    SlaveDiscovery discovery{serverIdentifier, 55000, 55001, 7};
    UdpPeer peer;
};

// Attributes stand in key order because they come from a std::map, which makes a comparison of the
// whole text possible.
const std::string detectAnswer =
    "<distribution identifier=\"00112233-4455-6677-8899-aabbccddeeff\" notification-port=\"55001\" "
    "rpc-port=\"55000\" type=\"master\" version=\"7\" />";
const std::string announceAnswer = "<distribution type=\"master\" version=\"7\" />";
const std::string slaveIdentifier = "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5";

// Goes through writeElement, so the announcements depend on the writer that the first test checks.
std::string announcement(const Attributes& attributes) { return writeElement(DiscoveryElement{"announce", attributes}); }

}  // namespace

// The map sorts the attributes, so a version given before the type is still written after it. Only
// & and the double quote are escaped; <, > and ' pass unchanged. A value that already reads &quot;
// has its ampersand escaped, so it reads back as the same text. An element without a name is
// written as an empty string, even if it has attributes.
TEST(DiscoveryElements, WrittenInKeyOrderWithTwoEscapes) {
    struct Row {
        DiscoveryElement element;
        std::string text;
    };
    for (const Row& row : {
             Row{{"distribution", {{"version", "7"}, {"type", "master"}}}, "<distribution type=\"master\" version=\"7\" />"},
             Row{{"detect", {}}, "<detect />"},
             Row{{"", {{"type", "master"}}}, ""},
             Row{{"a", {{"v", "x&y\"z<>'"}}}, "<a v=\"x&amp;y&quot;z<>'\" />"},
             Row{{"a", {{"v", "&quot;"}}}, "<a v=\"&amp;quot;\" />"},
         }) {
        EXPECT_EQ(writeElement(row.element), row.text);
    }
    EXPECT_EQ(writeElement(DiscoveryElement{"distribution", {{"type", "master"}, {"version", "7"}}}).size(), 42u);
}

// Input that cannot be read gives a default element instead of an error, so one comparison covers
// both outcomes. Text comes back as UTF-8 whatever the declaration says: the Latin-1 byte E9
// becomes C3 A9. The nested entities grow tenfold at each level, from 10 characters in a0 to 100,
// 1000 and then 10000 in a3, and the whole document is refused.
TEST(DiscoveryElements, ReadFromTheRootElementOnly) {
    struct Row {
        const char* name;
        std::string text;
        DiscoveryElement element;
    };
    const std::string bom = "\xef\xbb\xbf";
    for (const Row& row : {
             Row{"empty", "", {}},
             Row{"not XML", "detect", {}},
             Row{"unterminated", "<detect", {}},
             Row{"two roots", "<a/><b/>", {}},
             Row{"plain", "<detect filter=\"f\"/>", {"detect", {{"filter", "f"}}}},
             Row{"children and text ignored", "<a x='1'><b y='2'/>text</a>", {"a", {{"x", "1"}}}},
             Row{"escapes read back", "<a v=\"x&amp;y&quot;z&lt;\"/>", {"a", {{"v", "x&y\"z<"}}}},
             Row{"UTF-8 kept", "<a v=\"h\xc3\xa9llo \xe2\x9c\x93\"/>", {"a", {{"v", "h\xc3\xa9llo \xe2\x9c\x93"}}}},
             Row{"byte-order mark", bom + "<a v=\"\xc3\xa9\"/>", {"a", {{"v", "\xc3\xa9"}}}},
             Row{"Latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xe9\"/>",
                 {"a", {{"v", "\xc3\xa9"}}}},
             Row{"external DTD not loaded", "<!DOCTYPE detect SYSTEM \"http://127.0.0.1:9/x.dtd\"><detect/>", {}},
             Row{"external entity not loaded",
                 "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>", {}},
             Row{"nested entities bounded",
                 "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxx\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
                 "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\"><!ENTITY a3 \"&a2;&a2;&a2;&a2;&a2;&a2;&a2;"
                 "&a2;&a2;&a2;\">]><a v=\"&a3;\"/>",
                 {}},
         }) {
        EXPECT_EQ(readElement(row.text), row.element) << row.name;
    }
}

TEST(SlaveDiscovery, DetectIsAnsweredToTheSender) {
    DiscoveryFixture f;
    ASSERT_TRUE(f.discovery.isRunning());
    ASSERT_NE(f.discovery.boundPort(), 0);
    // The optional is compared with a string, so a timeout fails the check just as a wrong text
    // does.
    EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), "<detect/>"), detectAnswer);
    // Any other attributes do not matter; the answer goes to whoever asks.
    UdpPeer other;
    EXPECT_EQ(other.ask(f.discovery.boundPort(), "<detect version=\"1\" type=\"x\"/>"), detectAnswer);
    std::lock_guard<std::mutex> lock(f.delegate.mutex);
    // The sender is the address without its port, so two different sockets leave identical
    // records. The check relies on a message being recorded before its answer is sent.
    EXPECT_EQ(f.delegate.messages, (std::vector<std::string>{"detect from 127.0.0.1", "detect from 127.0.0.1"}));
}

// The filter is compared exactly, including case, and an absent attribute counts as an empty one.
// A server without a filter therefore ignores a detect for "lab", and a "lab" server ignores a
// detect that names no filter.
TEST(SlaveDiscovery, FilterSelectsTheElementsThatCount) {
    struct Row {
        std::string serverFilter;
        std::string datagram;
        bool answered;
    };
    for (const Row& row : {
             Row{"", "<detect/>", true},
             Row{"", "<detect filter=\"\"/>", true},
             Row{"", "<detect filter=\"lab\"/>", false},
             Row{"lab", "<detect/>", false},
             Row{"lab", "<detect filter=\"lab\"/>", true},
             Row{"lab", "<detect filter=\"Lab\"/>", false},
             Row{"lab", "<detect filter=\"\"/>", false},
         }) {
        DiscoveryFixture f;
        f.discovery.setFilter(row.serverFilter);
        // The long limit is only an upper bound, since an answer ends the wait at once. A silent
        // row always costs its full 200 ms.
        const auto answer = f.peer.ask(f.discovery.boundPort(), row.datagram, row.answered ? 20000ms : 200ms);
        EXPECT_EQ(answer.has_value(), row.answered) << row.serverFilter << " / " << row.datagram;
        {
            // Scoped so that the mutex is free again before the next ask, whose callback has to
            // take it.
            std::lock_guard<std::mutex> lock(f.delegate.mutex);
            EXPECT_EQ(f.delegate.messages.size(), row.answered ? 1u : 0u) << "a filtered element reaches nobody";
        }
        // Changes the filter of a running server. The same socket now gets its answer, so the
        // earlier silence came from the filter and not from a dead loop.
        f.discovery.setFilter("");
        EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), "<detect/>"), detectAnswer);
    }
}

// Every announcement here reaches onDiscoveryMessage, but onSlaveDiscovered is called only when
// type, version, identifier and both ports pass. Numbers are compared by value, so version 007
// equals 7. The large values catch narrowing: 4294967303 is 2^32 + 7 and would become 7 in 32
// bits, and port 65536 would become 0 in 16 bits.
TEST(SlaveDiscovery, AnnouncementsAreCheckedBeforeTheDelegateHearsThem) {
    const Attributes valid{{"type", "slave"},
                           {"version", "7"},
                           {"identifier", slaveIdentifier},
                           {"rpc-port", "56000"},
                           {"notification-port", "56001"}};
    // Works on a copy of the valid set, so each row differs from it in one attribute and a refusal
    // can be traced to that attribute.
    auto with = [&](const std::string& key, const std::string& value) {
        Attributes changed = valid;
        changed[key] = value;
        return changed;
    };
    auto without = [&](const std::string& key) {
        Attributes changed = valid;
        changed.erase(key);
        return changed;
    };
    struct Row {
        const char* name;
        Attributes attributes;
        bool delegateAccepts;
        // Refers to onSlaveDiscovered; the general message callback is expected in every row.
        bool delegateHears;
        bool answered;
    };
    for (const Row& row : {
             Row{"valid, taken", valid, true, true, true},
             Row{"valid, not taken", valid, false, true, false},
             Row{"type master", with("type", "master"), true, false, false},
             Row{"no type", without("type"), true, false, false},
             Row{"rpc-port 70000", with("rpc-port", "70000"), true, false, false},
             Row{"notification-port 65536", with("notification-port", "65536"), true, false, false},
             Row{"port 65535", with("rpc-port", "65535"), true, true, true},
             Row{"port with a sign", with("rpc-port", "+56000"), true, false, false},
             Row{"port too large for 32 bits", with("rpc-port", "99999999999"), true, false, false},
             Row{"version 6", with("version", "6"), true, false, false},
             Row{"version 007", with("version", "007"), true, true, true},
             Row{"version past 32 bits", with("version", "4294967303"), true, false, false},
             Row{"empty version", with("version", ""), true, false, false},
             Row{"identifier not a uuid", with("identifier", "node-1"), true, false, false},
             Row{"no identifier", without("identifier"), true, false, false},
         }) {
        SCOPED_TRACE(row.name);
        DiscoveryFixture f;
        // Set before the datagram goes out, because the callback reads it while handling the
        // announcement.
        f.delegate.accept = row.delegateAccepts;
        const auto answer = f.peer.ask(f.discovery.boundPort(), announcement(row.attributes), row.answered ? 20000ms : 200ms);
        EXPECT_EQ(answer, row.answered ? std::optional<std::string>(announceAnswer) : std::nullopt);
        {
            std::lock_guard<std::mutex> lock(f.delegate.mutex);
            EXPECT_EQ(f.delegate.discovered.size(), row.delegateHears ? 1u : 0u);
            // Expected for refused announcements as well: the general callback comes ahead of the
            // checks on the attributes.
            EXPECT_EQ(f.delegate.messages, (std::vector<std::string>{"announce from 127.0.0.1"}));
        }
        EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), "<detect/>"), detectAnswer);
    }

    // The rows only count calls. This one compares the values, and two different ports show that
    // the RPC port is passed first and the notification port second.
    DiscoveryFixture f;
    EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), announcement(valid)), announceAnswer);
    std::lock_guard<std::mutex> lock(f.delegate.mutex);
    EXPECT_EQ(f.delegate.discovered, (std::vector<std::string>{slaveIdentifier + " 127.0.0.1 56000 56001"}));
}

// An answer needs a delegate that takes the slave, so an exception and a missing delegate both end
// in silence. Detect does not depend on the delegate and is still answered once it has been
// removed.
TEST(SlaveDiscovery, AnnouncementWithoutDelegateOrWithAFailingOneIsNotAnswered) {
    const std::string valid = announcement({{"type", "slave"},
                                            {"version", "7"},
                                            {"identifier", slaveIdentifier},
                                            {"rpc-port", "1"},
                                            {"notification-port", "2"}});
    DiscoveryFixture f;
    f.delegate.throwOnDiscovered = true;
    EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), valid, 200ms), std::nullopt);
    // Detaches the delegate while the server is running; no restart is needed.
    f.discovery.setDelegate(nullptr);
    EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), valid, 200ms), std::nullopt);
    EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), "<detect/>"), detectAnswer);
}

// Nothing a datagram does ends the loop: each bad one gets no answer, the next detect does.
TEST(SlaveDiscovery, ReceiveLoopSurvivesBadDatagrams) {
    DiscoveryFixture f;
    // Apart from its length of 3026 characters this is a well-formed detect with a matching
    // filter, and extra attributes are ignored elsewhere, so its silence comes from the size.
    const std::string oversized = "<detect filter=\"\" pad=\"" + std::string(3000, 'x') + "\"/>";
    // The empty string goes out as a zero-length datagram, for which recv returns 0; on UDP that
    // is not an end of stream and must not end the loop. The master's own kind of answer is not
    // answered either, which keeps two servers from replying to each other without end.
    for (const std::string& datagram : {std::string(), std::string("garbage"), std::string("<detect"), oversized,
                                        std::string("<distribution type=\"master\" version=\"7\"/>"),
                                        std::string("<boom/>"), std::string("\xff\xfe<\x00")}) {
        EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), datagram, 200ms), std::nullopt) << datagram.substr(0, 40);
        EXPECT_EQ(f.peer.ask(f.discovery.boundPort(), "<detect/>"), detectAnswer) << datagram.substr(0, 40);
    }
    std::lock_guard<std::mutex> lock(f.delegate.mutex);
    // Shows that <boom/> really reached the delegate and threw there, so the loop outlived an
    // exception and not just an ignored element.
    EXPECT_NE(std::find(f.delegate.messages.begin(), f.delegate.messages.end(), "boom from 127.0.0.1"),
              f.delegate.messages.end());
}

namespace {

// Answers "big" with more than a datagram can hold (the send fails) and "ping" with "pong".
class EchoServer : public DiscoverableServer {
public:
    // Stops the loop while this class is still whole. handleDatagram is virtual, and once this
    // destructor has finished a datagram could no longer be dispatched to the override.
    ~EchoServer() override { stop(); }
    std::string handleDatagram(const std::string& text, const std::string&) override {
        // Over IPv4 a UDP payload holds at most 65507 bytes, so 70000 cannot be sent.
        if (text == "big") return std::string(70000, 'x');
        if (text == "throw") throw std::runtime_error("handler failure");
        return text == "ping" ? "pong" : "";
    }
};

}  // namespace

// Each failure is followed by a ping on the same socket; its pong shows that the loop went on, and
// that no late answer to the failed request was queued ahead of it.
TEST(DiscoverableServer, FailedAnswerAndThrowingHandlerDoNotStopTheLoop) {
    EchoServer server;
    server.start(0);
    ASSERT_TRUE(server.isRunning());
    UdpPeer peer;
    EXPECT_EQ(peer.ask(server.boundPort(), "big", 200ms), std::nullopt);
    EXPECT_EQ(peer.ask(server.boundPort(), "ping"), "pong");
    EXPECT_EQ(peer.ask(server.boundPort(), "throw", 200ms), std::nullopt);
    EXPECT_EQ(peer.ask(server.boundPort(), "ping"), "pong");
}

// Covers stop before any start, stop called twice, and a start after a stop. A server that was
// never started reports port 0.
TEST(DiscoverableServer, StopIsSafeAtAnyTime) {
    EchoServer idle;
    idle.stop();
    idle.stop();
    EXPECT_FALSE(idle.isRunning());
    EXPECT_EQ(idle.boundPort(), 0);

    EchoServer server;
    server.start(0);
    // Kept from the running server, so that the ping after the stop can be aimed at the port it
    // used to have.
    const std::uint16_t port = server.boundPort();
    server.stop();
    server.stop();
    EXPECT_FALSE(server.isRunning());
    UdpPeer peer;
    EXPECT_EQ(peer.ask(port, "ping", 200ms), std::nullopt);
    server.start(0);  // startable again
    // The port is asked for again, because a new start with port 0 may be given a different one.
    EXPECT_EQ(peer.ask(server.boundPort(), "ping"), "pong");
}

TEST(DiscoveryClient, DirectedBroadcastAddresses) {
    struct Row {
        const char* address;
        const char* mask;
        const char* broadcast;
    };
    for (const Row& row : {Row{"192.168.1.20", "255.255.255.0", "192.168.1.255"},
                           Row{"10.1.2.3", "255.0.0.0", "10.255.255.255"},
                           Row{"172.16.5.4", "255.255.240.0", "172.16.15.255"},
                           Row{"192.0.2.7", "255.255.255.255", "192.0.2.7"}}) {
        in_addr address{}, mask{}, broadcast{};
        ::inet_pton(AF_INET, row.address, &address);
        ::inet_pton(AF_INET, row.mask, &mask);
        // directedBroadcast works in host byte order, so both inputs and the result are converted
        // around the call.
        broadcast.s_addr = htonl(DiscoveryClient::directedBroadcast(ntohl(address.s_addr), ntohl(mask.s_addr)));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &broadcast, text, sizeof text);
        EXPECT_STREQ(text, row.broadcast) << row.address;
    }
    // Loopback is on every machine.
    const auto targets = DiscoveryClient::broadcastTargets(54091);
    EXPECT_NE(std::find(targets.begin(), targets.end(), DiscoveryTarget{"127.255.255.255", 54091}), targets.end());
}

// A target that cannot be sent to is skipped; the others still get the request.
TEST(DiscoveryClient, FailingTargetDoesNotSilenceTheOthers) {
    DiscoveryFixture f;
    const XmlDiscoveryClient client;
    const std::vector<DiscoveryTarget> targets{
        {"127.0.0.1", 0},                  // the kernel refuses port 0
        {"not an address", f.discovery.boundPort()},
        {"127.0.0.1", f.discovery.boundPort()},
    };
    // The usable target comes last, so an answer proves that the request got past both failing
    // ones.
    const DiscoveryElement answer = client.request(targets, DiscoveryElement{"detect", {}}, 20000ms);
    EXPECT_EQ(writeElement(answer), detectAnswer);
    // With no target that can be reached the client returns a default element, not an error.
    EXPECT_EQ(client.request({{"127.0.0.1", 0}}, DiscoveryElement{"detect", {}}, 50ms), DiscoveryElement{});
}

TEST(SlaveDiscovery, AnnounceBroadcastsTheServerElement) {
    struct Row {
        std::string filter;
        std::string text;
    };
    // An empty filter is left out of the element altogether. A set one is escaped like any other
    // value and sorts ahead of the identifier.
    for (const Row& row :
         {Row{"", "<announce identifier=\"00112233-4455-6677-8899-aabbccddeeff\" notification-port=\"55001\" "
                  "rpc-port=\"55000\" type=\"master\" version=\"7\" />"},
          Row{"lab &\"1\"", "<announce filter=\"lab &amp;&quot;1&quot;\" identifier=\"00112233-4455-6677-8899-aabbccddeeff\" "
                            "notification-port=\"55001\" rpc-port=\"55000\" type=\"master\" version=\"7\" />"}}) {
        UdpPeer node(INADDR_ANY);  // a broadcast reaches sockets bound to any address
        // Never started: announcing does not need the receive loop.
        SlaveDiscovery discovery(serverIdentifier, 55000, 55001, 7);
        discovery.setFilter(row.filter);
        discovery.announce(node.port);
        // Takes the first datagram only, so further copies of the broadcast would not disturb the
        // comparison.
        EXPECT_EQ(node.receive(), row.text);
    }
}

// A processing node announcing itself: the delegate learns its identifier, address and ports.
TEST(SlaveDiscovery, AnnouncingTestNodeIsHandedToTheDelegate) {
    // Comes first because its port goes into the node's command line.
    DiscoveryFixture f;
    Distribution::testing::TestNodeProcess node({"--announce-to=127.0.0.1:" + std::to_string(f.discovery.boundPort())});
    ASSERT_TRUE(node.ready());
    // Once the node has printed the answer, the delegate has already taken the slave, so the
    // record below can be read without further waiting.
    EXPECT_TRUE(node.waitForLine("announce-answer " + announceAnswer));
    std::lock_guard<std::mutex> lock(f.delegate.mutex);
    EXPECT_EQ(f.delegate.discovered,
              (std::vector<std::string>{boost::uuids::to_string(node.identifier) + " 127.0.0.1 " +
                                        std::to_string(node.rpcPort) + " " + std::to_string(node.notificationPort)}));
}
