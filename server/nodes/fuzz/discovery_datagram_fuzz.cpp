// Discovery datagrams are the one input of the server that anybody on the network can send without
// a connection: every datagram goes through element reading, the filter, the "detect" answer and
// the announcement checks. Answers read back as elements again, as a node would read them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/nodes/slave_discovery.h"

namespace {

class AcceptingDelegate : public Distribution::SlaveDiscoveryDelegate {
public:
    void onDiscoveryMessage(const std::string&, const std::map<std::string, std::string>&, const std::string&) override {}
    bool onSlaveDiscovered(const boost::uuids::uuid&, const std::string&, std::uint16_t, std::uint16_t) override {
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AcceptingDelegate delegate;
    static Distribution::SlaveDiscovery discovery(boost::uuids::uuid{}, 55000, 55001, 7);
    static const bool ready = (discovery.setDelegate(&delegate), true);
    static_cast<void>(ready);

    const std::string datagram(reinterpret_cast<const char*>(data),
                               std::min(size, DiscoverableServer::maxDatagramSize));
    const std::string answer = discovery.handleDatagram(datagram, "127.0.0.1");
    if (!answer.empty() && readElement(answer).name != "distribution") __builtin_trap();
    writeElement(readElement(datagram));
    return 0;
}
