// The discovery protocol of the server on UDP port 4710:
//
//   "detect"    (any sender; only "filter" matters) is answered with
//               <distribution identifier=".." notification-port=".." rpc-port=".." type="master" version="7" />
//   "announce"  from a processing node (type "slave", its version, identifier and ports) is checked
//               and handed to the delegate; when the delegate takes the node the answer is
//               <distribution type="master" version="7" />
//
// Elements whose "filter" attribute differs from the server's filter (or that lack one while the
// server has a filter) are ignored. `announce` broadcasts the server's own "announce" element to
// the processing nodes' discovery port 54091 on every local IPv4 network.
//
// The delegate runs on the discovery thread under the delegate mutex (recursive: it may call back
// into the discovery); an exception it raises costs only that datagram's answer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "server/nodes/discovery.h"

namespace Distribution {

inline constexpr std::uint16_t discoveryPort = 4710;
inline constexpr std::uint16_t slaveDiscoveryPort = 54091;

class SlaveDiscoveryDelegate {
public:
    // Every element that passes the filter.
    virtual void onDiscoveryMessage(const std::string& name, const std::map<std::string, std::string>& attributes,
                                    const std::string& sender) = 0;
    // A valid announcement of a processing node; true when the server takes it and answers.
    virtual bool onSlaveDiscovered(const boost::uuids::uuid& identifier, const std::string& sender,
                                   std::uint16_t rpcPort, std::uint16_t notificationPort) = 0;

protected:
    ~SlaveDiscoveryDelegate() = default;
};

class SlaveDiscovery : public XmlDiscoverableServer {
public:
    SlaveDiscovery(const boost::uuids::uuid& identifier, std::uint16_t rpcPort, std::uint16_t notificationPort,
                   std::int32_t version);
    ~SlaveDiscovery() override;

    void setDelegate(SlaveDiscoveryDelegate* delegate);
    void setFilter(const std::string& filter);

    // Broadcasts the server's "announce" element to `port` and waits 1 ms for an answer that is
    // ignored. Failures are swallowed.
    void announce(std::uint16_t port = slaveDiscoveryPort);

    DiscoveryElement handleElement(const std::string& name, const std::map<std::string, std::string>& attributes,
                                   const std::string& sender) override;

    // True when the element is to be ignored under the current filter.
    bool isFilteredOut(const std::map<std::string, std::string>& attributes);
    // The answer attributes to a valid "announce" the delegate took; empty otherwise.
    std::map<std::string, std::string> readPeerAttributes(const std::map<std::string, std::string>& attributes,
                                                          const std::string& sender);

private:
    // What "detect" answers and "announce" tells: type, version, identifier and both ports.
    std::map<std::string, std::string> identityAttributes() const;

    boost::uuids::uuid identifier_;
    std::uint16_t rpcPort_;
    std::uint16_t notificationPort_;
    std::int32_t version_;
    XmlDiscoveryClient discoveryClient_;
    std::recursive_mutex filterMutex_;
    std::string filter_;
    std::recursive_mutex delegateMutex_;
    SlaveDiscoveryDelegate* delegate_ = nullptr;
};

}  // namespace Distribution
