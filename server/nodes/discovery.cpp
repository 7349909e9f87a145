#include "server/nodes/discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>
#include <functional>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "libs/base/string_conversion.h"
#include "processing/metadata/xml_helpers.h"
#include "server/network/guarded_thread.h"

namespace asio = boost::asio;
using asio::ip::udp;

// --- elements --------------------------------------------------------------------------------

namespace {

std::string replaceAll(const std::string& text, char from, const char* to) {
    std::string replaced;
    replaced.reserve(text.size());
    for (char c : text) {
        if (c == from)
            replaced += to;
        else
            replaced += c;
    }
    return replaced;
}

// Ampersands first, so the ampersands of "&quot;" stay as they are.
std::string escapeAttributeValue(const std::string& value) {
    return replaceAll(replaceAll(value, '&', "&amp;"), '"', "&quot;");
}

}  // namespace

std::string writeElement(const DiscoveryElement& element) {
    if (element.name.empty()) return std::string();
    std::string text = "<" + element.name;
    for (const auto& [key, value] : element.attributes) text += " " + key + "=\"" + escapeAttributeValue(value) + "\"";
    text += " />";
    return text;
}

DiscoveryElement readElement(const std::string& text) {
    DiscoveryElement element;
    if (text.empty()) return element;
    static std::mutex readMutex;
    std::lock_guard<std::mutex> lock(readMutex);
    try {
        const KORVELT::XmlDocPtr document = KORVELT::xml::parseXmlString(text);
        const xercesc::DOMElement* root = KORVELT::xml::getRootElement(document);
        if (root == nullptr) return element;
        DiscoveryElement read;
        read.name = ov::to_utf8(KORVELT::xml::getTagName(root));
        std::vector<std::wstring> names;
        KORVELT::xml::getAttributeNames(root, names);
        for (const std::wstring& name : names)
            read.attributes[ov::to_utf8(name)] = ov::to_utf8(KORVELT::xml::getAttribute(root, name, std::wstring()));
        element = std::move(read);
    } catch (...) {
        // Whatever the text is, it stands for no element.
    }
    return element;
}

// --- server ----------------------------------------------------------------------------------

struct DiscoverableServer::Impl {
    explicit Impl(DiscoverableServer& owner) : owner(owner) {}

    void armReceive();
    void onReceive(const boost::system::error_code& error, std::size_t size);
    void run();
    // Stops and joins the thread, closes the socket (lifecycle mutex held).
    void shutdown();

    DiscoverableServer& owner;
    mutable std::mutex lifecycleMutex;  // start and stop
    std::unique_ptr<asio::io_context> io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::unique_ptr<udp::socket> socket;
    std::unique_ptr<asio::steady_timer> rearmTimer;
    udp::endpoint sender;
    std::array<char, maxDatagramSize> buffer{};
    std::thread thread;
    std::atomic<std::thread::id> threadId{};
    std::atomic<std::uint16_t> port{0};
};

void DiscoverableServer::Impl::armReceive() {
    try {
        socket->async_receive_from(asio::buffer(buffer), sender,
                                   [this](const boost::system::error_code& error, std::size_t size) { onReceive(error, size); });
    } catch (...) {
        // Nothing may leave the loop without a receive armed: try again shortly.
        Distribution::reportEscapedException("discovery", std::current_exception());
        rearmTimer->expires_after(std::chrono::milliseconds(100));
        rearmTimer->async_wait([this](const boost::system::error_code& error) {
            if (!error) armReceive();
        });
    }
}

void DiscoverableServer::Impl::onReceive(const boost::system::error_code& error, std::size_t size) {
    if (error == asio::error::operation_aborted && io->stopped()) return;
    // A datagram cut to the buffer is handled as what arrived of it.
    if (!error || error == asio::error::message_size) {
        const udp::endpoint from = sender;
        try {
            std::string senderText = from.address().to_string();
            const std::string answer = owner.handleDatagram(std::string(buffer.data(), size), senderText);
            if (!answer.empty()) {
                boost::system::error_code sendError;
                socket->send_to(asio::buffer(answer), from, 0, sendError);
                // A failed answer is dropped like a lost datagram: the peer asks again.
            }
        } catch (...) {
            Distribution::reportEscapedException("discovery", std::current_exception());
        }
    }
    armReceive();
}

void DiscoverableServer::Impl::run() {
    threadId = std::this_thread::get_id();
    // Handlers catch what they raise; this only keeps the thread alive if anything still escapes.
    while (!io->stopped()) {
        try {
            io->run();
        } catch (...) {
            Distribution::reportEscapedException("discovery", std::current_exception());
        }
    }
}

DiscoverableServer::DiscoverableServer() : impl_(std::make_unique<Impl>(*this)) {}

DiscoverableServer::~DiscoverableServer() {
    try {
        stop();
    } catch (...) {
        // Destroyed on its own receive thread: the owner broke the contract; nothing to save.
    }
}

void DiscoverableServer::start(std::uint16_t port) {
    std::lock_guard<std::mutex> lock(impl_->lifecycleMutex);
    if (impl_->io) return;
    try {
        impl_->io = std::make_unique<asio::io_context>();
        impl_->socket = std::make_unique<udp::socket>(*impl_->io);
        impl_->rearmTimer = std::make_unique<asio::steady_timer>(*impl_->io);
        impl_->socket->open(udp::v4());
        impl_->socket->set_option(udp::socket::reuse_address(true));
        impl_->socket->bind(udp::endpoint(asio::ip::address_v4::any(), port));
        impl_->port = impl_->socket->local_endpoint().port();
        impl_->keepRunning.emplace(impl_->io->get_executor());
        impl_->armReceive();
        impl_->thread = Distribution::startGuardedThread("DiscoverableServerThread", [impl = impl_.get()] { impl->run(); });
    } catch (...) {
        impl_->shutdown();
    }
}

void DiscoverableServer::stop() {
    // Checked before the lock: a stop from the receive thread must fail, not wait for itself.
    if (impl_->threadId.load() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    std::lock_guard<std::mutex> lock(impl_->lifecycleMutex);
    impl_->shutdown();
}

void DiscoverableServer::Impl::shutdown() {
    if (io) io->stop();
    if (thread.joinable()) thread.join();
    thread = std::thread();
    threadId = std::thread::id();
    if (socket) {
        boost::system::error_code ignored;
        socket->cancel(ignored);
        socket->close(ignored);
    }
    socket.reset();
    rearmTimer.reset();
    keepRunning.reset();
    io.reset();
    port = 0;
}

bool DiscoverableServer::isRunning() const {
    std::lock_guard<std::mutex> lock(impl_->lifecycleMutex);
    return impl_->thread.joinable();
}

std::uint16_t DiscoverableServer::boundPort() const { return impl_->port.load(); }

XmlDiscoverableServer::~XmlDiscoverableServer() {
    try {
        stop();
    } catch (...) {
    }
}

std::string XmlDiscoverableServer::handleDatagram(const std::string& text, const std::string& sender) {
    if (text.empty()) return std::string();
    const DiscoveryElement element = readElement(text);
    return writeElement(handleElement(element.name, element.attributes, sender));
}

// --- client ----------------------------------------------------------------------------------

std::vector<DiscoveryTarget> DiscoveryClient::broadcastTargets(std::uint16_t port) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return {DiscoveryTarget{"255.255.255.255", port}};
    std::vector<DiscoveryTarget> targets;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const auto mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        in_addr broadcast{};
        broadcast.s_addr = htonl(directedBroadcast(address, mask));
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &broadcast, text, sizeof text) != nullptr) targets.push_back(DiscoveryTarget{text, port});
    }
    ::freeifaddrs(interfaces);
    return targets;
}

DiscoveryClient::Answers DiscoveryClient::requestText(const std::vector<DiscoveryTarget>& targets,
                                                      const std::string& text, std::chrono::milliseconds timeout,
                                                      std::size_t maximumAnswers) {
    Answers answers;
    try {
        asio::io_context io;
        udp::socket socket(io);
        socket.open(udp::v4());
        socket.set_option(asio::socket_base::broadcast(true));
        for (const DiscoveryTarget& target : targets) {
            boost::system::error_code error;
            const auto address = asio::ip::make_address_v4(target.address, error);
            if (error) continue;
            socket.send_to(asio::buffer(text), udp::endpoint(address, target.port), 0, error);
        }
        if (maximumAnswers == 0) return answers;

        std::array<char, DiscoverableServer::maxDatagramSize> buffer{};
        udp::endpoint sender;
        asio::steady_timer timer(io);
        std::function<void()> receive;
        receive = [&] {
            socket.async_receive_from(asio::buffer(buffer), sender, [&](const boost::system::error_code& error, std::size_t size) {
                if (error && error != asio::error::message_size) {
                    if (error != asio::error::operation_aborted) timer.cancel();
                    return;
                }
                answers.emplace_back(sender.address().to_string(), std::string(buffer.data(), size));
                if (answers.size() < maximumAnswers)
                    receive();
                else
                    timer.cancel();
            });
        };
        timer.expires_after(timeout);
        timer.async_wait([&](const boost::system::error_code& error) {
            if (!error) {
                boost::system::error_code ignored;
                socket.cancel(ignored);
            }
        });
        receive();
        io.run();
    } catch (...) {
        // The answers gathered so far stand.
    }
    return answers;
}

DiscoveryElement XmlDiscoveryClient::request(std::uint16_t port, const DiscoveryElement& element,
                                             std::chrono::milliseconds timeout) const {
    return request(broadcastTargets(port), element, timeout);
}

DiscoveryElement XmlDiscoveryClient::request(const std::vector<DiscoveryTarget>& targets,
                                             const DiscoveryElement& element,
                                             std::chrono::milliseconds timeout) const {
    const Answers answers = requestText(targets, writeElement(element), timeout, 1);
    if (answers.empty()) return DiscoveryElement{};
    return readElement(answers.front().second);
}
