// The reader of the server state file on arbitrary bytes: it must refuse damage with an error,
// never crash or allocate beyond the input, and what it accepts must write back the same way.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "libs/serialization/polymorphic.h"
#include "server/master/job_queue.h"
#include "server/master/server_state.h"
#include "server/master/tests/test_parameters.h"
#include "server/rpc/errors.h"

namespace {

// The master node's archiving with one application kind, as the server registers it.
const std::shared_ptr<ov::serialization::CombinedArchiving>& nodeArchiving() {
    static const auto archiving = std::make_shared<ov::serialization::CombinedArchiving>(
        std::make_shared<Distribution::Protocol::ErrorArchiving>(),
        std::make_shared<Distribution::testing::TestParametersArchiving>());
    return archiving;
}

std::string write(const boost::uuids::uuid& identifier, const Distribution::JobQueue& queue,
                  const std::vector<Distribution::Protocol::SlaveInfo>& nodes) {
    std::ostringstream out;
    ov::serialization::StreamArchiver archiver(out);
    Distribution::addStateArchiving(*archiver.getStrategy(), nodeArchiving());
    Distribution::writeServerState(archiver, identifier, queue, nodes);
    return out.str();
}

bool read(const std::string& bytes, boost::uuids::uuid& identifier, Distribution::JobQueue& queue,
          std::vector<Distribution::Protocol::SlaveInfo>& nodes) {
    std::istringstream in(bytes);
    ov::serialization::StreamUnarchiver unarchiver(in);
    Distribution::addStateArchiving(*unarchiver.getStrategy(), nodeArchiving());
    unarchiver.setByteLimit(static_cast<std::int64_t>(bytes.size()));
    try {
        Distribution::readServerState(unarchiver, identifier, queue, nodes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    boost::uuids::uuid identifier{};
    Distribution::JobQueue queue;
    std::vector<Distribution::Protocol::SlaveInfo> nodes;
    if (!read(bytes, identifier, queue, nodes)) return 0;

    // Accepted content is stable: written and read again, it writes the same bytes.
    const std::string first = write(identifier, queue, nodes);
    boost::uuids::uuid again{};
    Distribution::JobQueue reread;
    std::vector<Distribution::Protocol::SlaveInfo> renodes;
    if (!read(first, again, reread, renodes) || write(again, reread, renodes) != first) __builtin_trap();
    return 0;
}
