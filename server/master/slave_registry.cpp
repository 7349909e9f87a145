/*
 * Keeps a list of nodes, each with its info and perhaps a live endpoint, behind one shared mutex.
 * The match helpers take no lock themselves, so their callers must already hold it. An entry gains
 * its endpoint in attachEndpoint; detachEndpoint takes the endpoint away but keeps the entry,
 * while the remove methods drop both. The callbacks of selectSlaves and forEachSlave run with the
 * mutex held, and it is not recursive, so they must not call back into the registry.
 */
#include "server/master/slave_registry.h"

#include <algorithm>
#include <mutex>

#include "server/network/resolve_host.h"
#include "server/nodes/slave_endpoint.h"

namespace Distribution {

using Protocol::SlaveInfo;
using Protocol::SlaveState;

SlaveRegistry::Entries::iterator SlaveRegistry::matchByInformation(const SlaveInfo& info) {
    if (!info.identifier.is_nil()) {
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.info.identifier == info.identifier; });
        if (found != entries_.end()) return found;
    }
    if (info.address.empty() || info.rpcPort == 0) return entries_.end();
    return matchByAddress(info.address, info.rpcPort);
}

SlaveRegistry::Entries::iterator SlaveRegistry::matchByAddress(const std::string& address, std::uint16_t port) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.info.address == address && e.info.rpcPort == port; });
}

SlaveRegistry::Entries::iterator SlaveRegistry::matchByEndpoint(const SlaveEndpoint* endpoint) {
    // Compares pointers and never dereferences the argument. Null would match the first entry
    // without an endpoint, so the callers rule it out beforehand.
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.endpoint.get() == endpoint; });
}

bool SlaveRegistry::addSlaveInfo(const SlaveInfo& info) {
    if (info.address.empty() || info.rpcPort == 0) return false;
    std::unique_lock<std::shared_mutex> lock(lock_);
    // The check and the append share one exclusive lock, so two threads adding the same node
    // cannot both pass.
    if (matchByInformation(info) != entries_.end()) return false;
    Entry entry{info, nullptr};
    // The state the caller passed is dropped, because an entry counts as offline until an endpoint
    // is attached.
    entry.info.state = SlaveState::Offline;
    entries_.push_back(std::move(entry));
    return true;
}

bool SlaveRegistry::registerEndpoint(const std::shared_ptr<SlaveEndpoint>& endpoint, SlaveState state) {
    if (!endpoint) return false;
    SlaveInfo info;
    info.identifier = endpoint->getIdentifier();
    info.state = state;
    info.name = endpoint->nodeName();
    info.address = endpoint->hostName();
    info.rpcPort = static_cast<std::uint16_t>(endpoint->port());
    return attachEndpoint(endpoint, info);
}

bool SlaveRegistry::attachEndpoint(const std::shared_ptr<SlaveEndpoint>& endpoint, const SlaveInfo& info) {
    if (!endpoint || !endpoint->isConnected()) return false;
    // The endpoint is asked before the lock: its identifier may need a call to the node.
    SlaveInfo own;
    own.identifier = endpoint->getIdentifier();
    own.state = info.state;
    own.name = endpoint->nodeName();
    own.address = endpoint->hostName();
    own.rpcPort = static_cast<std::uint16_t>(endpoint->port());
    own.notificationPort = static_cast<std::uint16_t>(endpoint->notificationPort());

    std::unique_lock<std::shared_mutex> lock(lock_);
    // Four lookups in turn: the caller's info, the endpoint's own identifier, its own address and
    // port, and last the endpoint object. The later ones catch an entry that the caller described
    // differently from what the endpoint reports, which would otherwise be listed twice.
    auto found = matchByInformation(info);
    if (found == entries_.end() && !own.identifier.is_nil())
        found = std::find_if(entries_.begin(), entries_.end(),
                             [&](const Entry& e) { return e.info.identifier == own.identifier; });
    if (found == entries_.end() && !own.address.empty() && own.rpcPort != 0) found = matchByAddress(own.address, own.rpcPort);
    if (found == entries_.end()) found = matchByEndpoint(endpoint.get());
    if (found == entries_.end()) {
        entries_.push_back(Entry{own, endpoint});
        return true;
    }
    // An entry with an endpoint keeps it and its info, even when the endpoint offered is the same
    // one.
    if (found->endpoint) return false;
    found->info = own;
    found->endpoint = endpoint;
    return true;
}

std::shared_ptr<SlaveEndpoint> SlaveRegistry::findEndpoint(const SlaveInfo& info) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    // The helpers are not const because they return mutable iterators. A shared lock is enough
    // here only as long as nothing is written through the result.
    auto found = const_cast<SlaveRegistry*>(this)->matchByInformation(info);
    return found != entries_.end() ? found->endpoint : nullptr;
}

std::shared_ptr<SlaveEndpoint> SlaveRegistry::getEndpoint(const SlaveEndpoint* endpoint) const {
    if (endpoint == nullptr) return nullptr;
    std::shared_lock<std::shared_mutex> lock(lock_);
    auto found = const_cast<SlaveRegistry*>(this)->matchByEndpoint(endpoint);
    return found != entries_.end() ? found->endpoint : nullptr;
}

std::vector<SlaveInfo> SlaveRegistry::getAllSlaveInfo() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    std::vector<SlaveInfo> all;
    all.reserve(entries_.size());
    for (const auto& entry : entries_) all.push_back(entry.info);
    return all;
}

std::map<SlaveRegistry::Uuid, std::shared_ptr<SlaveEndpoint>> SlaveRegistry::selectSlaves(
    const std::function<bool(const Uuid&)>& predicate) {
    // Exclusive, because testing for idle and marking as processing must be one step; otherwise
    // two callers could pick the same node.
    std::unique_lock<std::shared_mutex> lock(lock_);
    std::map<Uuid, std::shared_ptr<SlaveEndpoint>> chosen;
    for (auto& entry : entries_) {
        if (entry.info.state != SlaveState::Idle || !entry.endpoint || !predicate(entry.info.identifier)) continue;
        entry.info.state = SlaveState::Processing;
        chosen.emplace(entry.info.identifier, entry.endpoint);
    }
    return chosen;
}

void SlaveRegistry::forEachSlave(const std::function<void(const std::shared_ptr<SlaveEndpoint>&)>& function) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    for (const auto& entry : entries_) function(entry.endpoint);
}

int SlaveRegistry::setSlaveState(const std::shared_ptr<SlaveEndpoint>& endpoint, SlaveState state) {
    if (!endpoint) return 0;
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto found = matchByEndpoint(endpoint.get());
    if (found == entries_.end()) return 0;
    if (found->info.state == state) return 1;
    found->info.state = state;
    return 2;
}

int SlaveRegistry::detachEndpoint(const std::shared_ptr<SlaveEndpoint>& endpoint) {
    if (!endpoint) return 0;
    std::unique_lock<std::shared_mutex> lock(lock_);
    auto found = matchByEndpoint(endpoint.get());
    if (found != entries_.end()) {
        // The entry stays as a known node, so a later attach can find it again by identifier or
        // address.
        found->info.state = SlaveState::Offline;
        // The caller's shared pointer still holds the endpoint, so it is not destroyed under the
        // lock.
        found->endpoint.reset();
        return 2;
    }
    if (!endpoint->isConnected()) return 0;
    return matchByAddress(endpoint->hostName(), static_cast<std::uint16_t>(endpoint->port())) != entries_.end() ? 1 : 0;
}

std::vector<std::shared_ptr<SlaveEndpoint>> SlaveRegistry::takeAllEndpoints() {
    Entries taken;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        taken.swap(entries_);
    }
    std::vector<std::shared_ptr<SlaveEndpoint>> endpoints;
    endpoints.reserve(taken.size());
    for (auto& entry : taken) endpoints.push_back(std::move(entry.endpoint));
    return endpoints;
}

bool SlaveRegistry::removeSlaveByHost(const std::string& host, std::uint16_t port) {
    // Resolved before the lock is taken, so the table stays usable while the host is looked up.
    const std::string address = resolveHostAddress(host);
    Entries removed;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        // Keeps the remaining entries in their order and gathers the matches intact at the end.
        // After std::remove_if the tail would hold unspecified values, and the endpoints could not
        // be taken from it.
        auto kept = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return !(e.info.address == address && e.info.rpcPort == port);
        });
        removed.assign(std::make_move_iterator(kept), std::make_move_iterator(entries_.end()));
        entries_.erase(kept, entries_.end());
    }
    // The endpoints go outside the lock: releasing the last reference closes the connection.
    return !removed.empty();
}

bool SlaveRegistry::removeSlaveByIdentifier(const Uuid& identifier) {
    // Entries whose identifier is not known yet hold nil too, so a nil argument would remove the
    // first of them.
    if (identifier.is_nil()) return false;
    std::shared_ptr<SlaveEndpoint> removed;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.info.identifier == identifier; });
        if (found == entries_.end()) return false;
        // Moved out before the erase, so that the reference is released after the block has given
        // up the lock.
        removed = std::move(found->endpoint);
        entries_.erase(found);
    }
    return true;
}

}  // namespace Distribution
