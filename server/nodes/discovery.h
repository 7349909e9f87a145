// UDP discovery, the generic layers: processing nodes and the server find each other on the local
// network with datagrams that each hold one XML element.
//
//   DiscoverableServer     a UDP socket, a receive loop and the thread "DiscoverableServerThread":
//                          text in, text out (an empty answer sends nothing)
//   XmlDiscoverableServer  one element in, one element out
//   DiscoveryClient        broadcasts one text to every local IPv4 network and collects answers
//   XmlDiscoveryClient     the same with elements
//
// The receive loop survives whatever a datagram does: a malformed or oversized datagram, an
// answer that cannot be sent, an exception from the handler. The datagram is dropped and the
// next receive is armed. The boost.asio machinery stays in discovery.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One element: a name and its attributes in ascending byte order of the keys. An empty name
// stands for no element.
struct DiscoveryElement {
    std::string name;
    std::map<std::string, std::string> attributes;

    friend bool operator==(const DiscoveryElement&, const DiscoveryElement&) = default;
};

// "<name key=\"value\" ... />" in key order; in values "&" becomes "&amp;" and then "\"" becomes
// "&quot;", nothing else is escaped. Empty text for an empty name.
std::string writeElement(const DiscoveryElement& element);
// The root element of the text read as an XML document (encoding from a byte-order mark or a
// declaration, else UTF-8), names and values as UTF-8; children and text are ignored. No external
// DTD or entity is ever loaded. Anything that does not parse gives the empty element. Calls are
// serialised process-wide.
DiscoveryElement readElement(const std::string& text);

class DiscoverableServer {
public:
    // Longer datagrams are handled as their first this many bytes.
    static constexpr std::size_t maxDatagramSize = 2000;

    DiscoverableServer();
    virtual ~DiscoverableServer();
    DiscoverableServer(const DiscoverableServer&) = delete;
    DiscoverableServer& operator=(const DiscoverableServer&) = delete;

    // Binds an IPv4 UDP socket (SO_REUSEADDR) to any local address and `port` (0: the system
    // picks, see boundPort) and starts the receive thread. Failures are swallowed: the server then
    // simply does not run.
    void start(std::uint16_t port);
    // Ends the thread and closes the socket; does nothing when not running. Raises
    // std::system_error (resource deadlock) when called on the receive thread itself.
    void stop();
    bool isRunning() const;
    // The bound port while running, else 0.
    std::uint16_t boundPort() const;

    // The answer to one datagram from `sender` (dotted IPv4); empty: no answer.
    virtual std::string handleDatagram(const std::string& text, const std::string& sender) = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A class that implements the handlers stops the server in its own destructor, so the receive
// thread never calls into a half-destroyed object.
class XmlDiscoverableServer : public DiscoverableServer {
public:
    ~XmlDiscoverableServer() override;
    std::string handleDatagram(const std::string& text, const std::string& sender) override;
    // The answer element (empty name: no answer).
    virtual DiscoveryElement handleElement(const std::string& name, const std::map<std::string, std::string>& attributes,
                                           const std::string& sender) = 0;
};

// Where a request goes: a dotted IPv4 address and a UDP port.
struct DiscoveryTarget {
    std::string address;
    std::uint16_t port = 0;

    friend bool operator==(const DiscoveryTarget&, const DiscoveryTarget&) = default;
};

class DiscoveryClient {
public:
    // (sender address, text) of each answer.
    using Answers = std::vector<std::pair<std::string, std::string>>;

    // The directed broadcast address (address OR NOT mask) of every IPv4 address of the machine,
    // each with `port`; the limited broadcast 255.255.255.255 when the addresses cannot be read.
    static std::vector<DiscoveryTarget> broadcastTargets(std::uint16_t port);
    // address | ~mask, both in host order.
    static std::uint32_t directedBroadcast(std::uint32_t address, std::uint32_t mask) { return address | ~mask; }

    // Sends `text` to every target from one unbound broadcast socket (a target that fails is
    // skipped, the others still get it), then waits until `maximumAnswers` answers of up to
    // 2000 bytes have come or `timeout` has passed. Failures end the request with what came.
    static Answers requestText(const std::vector<DiscoveryTarget>& targets, const std::string& text,
                               std::chrono::milliseconds timeout, std::size_t maximumAnswers = 1);
};

class XmlDiscoveryClient : public DiscoveryClient {
public:
    // Broadcasts the element to `port` on every local IPv4 network and returns the first answer
    // read as an element (empty when none came within `timeout`).
    DiscoveryElement request(std::uint16_t port, const DiscoveryElement& element, std::chrono::milliseconds timeout) const;
    DiscoveryElement request(const std::vector<DiscoveryTarget>& targets, const DiscoveryElement& element,
                             std::chrono::milliseconds timeout) const;
};
