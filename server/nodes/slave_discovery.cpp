/*
 * Answers discovery elements from the network and broadcasts the server's own. An incoming element
 * goes through handleElement: the filter decides first, then the delegate hears of it, then the
 * answer is built, either the identity attributes for "detect" or what readPeerAttributes returns
 * for "announce". An empty DiscoveryElement stands for no answer. The filter and the delegate can
 * be changed while elements arrive, so each has its own mutex.
 */
#include "server/nodes/slave_discovery.h"

#include <algorithm>
#include <chrono>

#include <boost/uuid/uuid_io.hpp>

#include "libs/base/string_conversion.h"

namespace Distribution {

namespace {

// A missing attribute and an empty one both come back as empty text, which readPeerAttributes
// refuses for each attribute it needs.
std::string attributeOf(const std::map<std::string, std::string>& attributes, const std::string& key) {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

// Digits only: "7" passes, while "", "-7", "+7" and " 7" do not. The length is not limited here,
// so the range is left to the caller.
bool isDecimal(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

SlaveDiscovery::SlaveDiscovery(const boost::uuids::uuid& identifier, std::uint16_t rpcPort,
                               std::uint16_t notificationPort, std::int32_t version)
    : identifier_(identifier), rpcPort_(rpcPort), notificationPort_(notificationPort), version_(version) {}

// The receive thread calls handleElement: it must end before this object does.
SlaveDiscovery::~SlaveDiscovery() {
    // An exception that leaves a destructor ends the program, so a failing stop is swallowed.
    try {
        stop();
    } catch (...) {
    }
}

std::map<std::string, std::string> SlaveDiscovery::identityAttributes() const {
    return {{"type", "master"},
            {"version", std::to_string(version_)},
            {"identifier", boost::uuids::to_string(identifier_)},
            {"rpc-port", std::to_string(rpcPort_)},
            {"notification-port", std::to_string(notificationPort_)}};
}

// Waits for a delegate call running on another thread, so after setDelegate(nullptr) returns
// there, the old delegate is no longer in use. Called from inside a delegate callback it returns
// at once, with that callback still running.
void SlaveDiscovery::setDelegate(SlaveDiscoveryDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> lock(delegateMutex_);
    delegate_ = delegate;
}

void SlaveDiscovery::setFilter(const std::string& filter) {
    std::lock_guard<std::recursive_mutex> lock(filterMutex_);
    filter_ = filter;
}

bool SlaveDiscovery::isFilteredOut(const std::map<std::string, std::string>& attributes) {
    std::string filter;
    {
        std::lock_guard<std::recursive_mutex> lock(filterMutex_);
        filter = filter_;
    }
    const auto it = attributes.find("filter");
    // With filter "a", an element without the attribute or with "b" is ignored; with no filter
    // set, an element carrying "a" is ignored too.
    if (it == attributes.end()) return !filter.empty();
    return it->second != filter;
}

DiscoveryElement SlaveDiscovery::handleElement(const std::string& name,
                                               const std::map<std::string, std::string>& attributes,
                                               const std::string& sender) {
    if (isFilteredOut(attributes)) return DiscoveryElement{};
    {
        std::lock_guard<std::recursive_mutex> lock(delegateMutex_);
        // Comes before any validation, so the delegate also hears of malformed announcements and
        // unknown element names.
        if (delegate_ != nullptr) delegate_->onDiscoveryMessage(name, attributes, sender);
    }
    if (name == "detect") return DiscoveryElement{"distribution", identityAttributes()};
    if (name == "announce") {
        auto answer = readPeerAttributes(attributes, sender);
        if (!answer.empty()) return DiscoveryElement{"distribution", std::move(answer)};
    }
    return DiscoveryElement{};
}

std::map<std::string, std::string> SlaveDiscovery::readPeerAttributes(
    const std::map<std::string, std::string>& attributes, const std::string& sender) {
    const std::string type = attributeOf(attributes, "type");
    const std::string versionText = attributeOf(attributes, "version");
    const std::string rpcPortText = attributeOf(attributes, "rpc-port");
    const std::string notificationPortText = attributeOf(attributes, "notification-port");
    const std::string identifierText = attributeOf(attributes, "identifier");
    if (type != "slave" || !isDecimal(versionText) || !isDecimal(rpcPortText) || !isDecimal(notificationPortText) ||
        identifierText.empty())
        return {};
    try {
        // Read as 32 bits so that 65536 is seen and refused below instead of wrapping to port 0 in
        // the cast.
        const auto rpcPort = ov::from_string<std::uint32_t>(rpcPortText);
        const auto notificationPort = ov::from_string<std::uint32_t>(notificationPortText);
        const auto version = ov::from_string<std::int32_t>(versionText);
        const auto identifier = ov::from_string<boost::uuids::uuid>(identifierText);
        if (rpcPort > 65535 || notificationPort > 65535) return {};
        if (version != version_) return {};
        // The delegate is looked up again because handleElement released the mutex in between and
        // it may have been cleared.
        std::lock_guard<std::recursive_mutex> lock(delegateMutex_);
        if (delegate_ == nullptr) return {};
        if (!delegate_->onSlaveDiscovered(identifier, sender, static_cast<std::uint16_t>(rpcPort),
                                          static_cast<std::uint16_t>(notificationPort)))
            return {};
    } catch (...) {
        return {};
    }
    return {{"type", "master"}, {"version", std::to_string(version_)}};
}

void SlaveDiscovery::announce(std::uint16_t port) {
    try {
        DiscoveryElement element{"announce", identityAttributes()};
        {
            std::lock_guard<std::recursive_mutex> lock(filterMutex_);
            // The attribute is left out when no filter is set, which isFilteredOut treats as a
            // match for an empty filter.
            if (!filter_.empty()) element.attributes["filter"] = filter_;
        }
        discoveryClient_.request(port, element, std::chrono::milliseconds(1));
    } catch (...) {
        // Announcing is best effort; the nodes also find the server by "detect".
    }
}

}  // namespace Distribution
