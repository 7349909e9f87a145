// The master's table of the processing nodes it knows: one entry per node with its SlaveInfo
// (identity, state, names, ports) and, while the master is connected to it, its SlaveEndpoint.
// Entries keep their insertion order. Node states: 1 offline (known, not connected),
// 2 synchronizing, 3 idle, 4 processing.
//
// Matching by information: a non-nil identifier first; otherwise (or when no entry has it) the
// address byte for byte with the RPC port, when the address is not empty and the port not 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "server/protocol/records.h"

namespace Distribution {

class SlaveEndpoint;

class SlaveRegistry {
public:
    using Uuid = boost::uuids::uuid;

    // Appends an offline entry without endpoint; false without address or port, or when an
    // entry matches.
    bool addSlaveInfo(const Protocol::SlaveInfo& info);
    // attachEndpoint with the endpoint's own identifier, name, host and port and the given state.
    bool registerEndpoint(const std::shared_ptr<SlaveEndpoint>& endpoint, Protocol::SlaveState state);
    // A connected endpoint joins the matching entry that has none (which takes the endpoint's
    // view and the state of `info`), or a new entry; false when the entry already has one.
    bool attachEndpoint(const std::shared_ptr<SlaveEndpoint>& endpoint, const Protocol::SlaveInfo& info);

    std::shared_ptr<SlaveEndpoint> findEndpoint(const Protocol::SlaveInfo& info) const;
    // The table's shared pointer to that endpoint, or null.
    std::shared_ptr<SlaveEndpoint> getEndpoint(const SlaveEndpoint* endpoint) const;
    std::vector<Protocol::SlaveInfo> getAllSlaveInfo() const;

    // Idle nodes with an endpoint that the predicate accepts become processing; they come back
    // ordered by identifier. The predicate runs under the table's lock.
    std::map<Uuid, std::shared_ptr<SlaveEndpoint>> selectSlaves(const std::function<bool(const Uuid&)>& predicate);
    // Once per entry, under the table's lock (null for entries without endpoint).
    void forEachSlave(const std::function<void(const std::shared_ptr<SlaveEndpoint>&)>& function);

    // 0: no entry holds the endpoint; 1: it already had the state; 2: changed.
    int setSlaveState(const std::shared_ptr<SlaveEndpoint>& endpoint, Protocol::SlaveState state);
    int setSlaveIdle(const std::shared_ptr<SlaveEndpoint>& endpoint) { return setSlaveState(endpoint, Protocol::SlaveState::Idle); }
    int setSlaveProcessing(const std::shared_ptr<SlaveEndpoint>& endpoint) {
        return setSlaveState(endpoint, Protocol::SlaveState::Processing);
    }
    int setSlaveSynchronizing(const std::shared_ptr<SlaveEndpoint>& endpoint) {
        return setSlaveState(endpoint, Protocol::SlaveState::Synchronizing);
    }
    // 2: the entry holding it is offline now and lets it go; 1: not held, but a connected
    // endpoint's address matches an entry; 0 otherwise.
    int detachEndpoint(const std::shared_ptr<SlaveEndpoint>& endpoint);
    // Every entry's endpoint (null ones included), in order; the table is then empty.
    std::vector<std::shared_ptr<SlaveEndpoint>> takeAllEndpoints();

    // Every entry with that address (resolved) and RPC port; true when one was removed.
    bool removeSlaveByHost(const std::string& host, std::uint16_t port);
    // False for the nil identifier.
    bool removeSlaveByIdentifier(const Uuid& identifier);

private:
    struct Entry {
        Protocol::SlaveInfo info;
        std::shared_ptr<SlaveEndpoint> endpoint;
    };
    using Entries = std::vector<Entry>;

    Entries::iterator matchByInformation(const Protocol::SlaveInfo& info);
    Entries::iterator matchByAddress(const std::string& address, std::uint16_t port);
    Entries::iterator matchByEndpoint(const SlaveEndpoint* endpoint);

    mutable std::shared_mutex lock_;
    Entries entries_;
};

}  // namespace Distribution
