// The interfaces through which the master reports to the application, and through which the
// processing-node connections report job notifications to the master. Implementations must be
// thread-safe and return promptly: they are called on the master's workers and, for debug
// output, on any thread of the nodes. Default bodies do nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "server/protocol/records.h"

namespace Distribution {

enum class DebugCategory : std::int32_t {
    Discovery = 0,
    Jobs = 1,
    Heartbeat = 2,
    Rpc = 3,
};

// "Discovery", "Jobs", "Heartbeat", "Rpc"; null for any other value.
inline const char* toString(DebugCategory category) {
    switch (category) {
        case DebugCategory::Discovery: return "Discovery";
        case DebugCategory::Jobs: return "Jobs";
        case DebugCategory::Heartbeat: return "Heartbeat";
        case DebugCategory::Rpc: return "Rpc";
    }
    return nullptr;
}

class MasterDelegate {
public:
    virtual void onNodeDiscovered(const std::string& /*host*/, std::uint16_t /*rpcPort*/) {}
    virtual void onNodeDiscarded(const std::string& /*host*/, std::uint16_t /*rpcPort*/) {}
    virtual void onNodeConnected(const std::string& /*host*/, std::uint16_t /*rpcPort*/) {}
    virtual void onNodeResynchronized(const std::string& /*host*/, std::uint16_t /*rpcPort*/) {}
    virtual void onNodeDisconnected(const std::string& /*host*/, std::uint16_t /*rpcPort*/) {}
    virtual void onMasterFailure(std::exception_ptr /*error*/) {}

protected:
    ~MasterDelegate() = default;
};

// The sender is the client whose request caused the change.
class JobQueueListener {
public:
    using Uuid = boost::uuids::uuid;
    virtual void onJobAdded(Uuid /*sender*/, Uuid /*job*/, const Protocol::JobParameters& /*parameters*/) {}
    virtual void onJobRemoved(Uuid /*sender*/, Uuid /*job*/) {}
    virtual void onJobMoved(Uuid /*sender*/, Uuid /*job*/, int /*previousPosition*/, int /*offset*/) {}
    virtual void onJobStarted(Uuid /*sender*/, Uuid /*job*/) {}
    virtual void onJobStopped(Uuid /*sender*/, Uuid /*job*/, Protocol::JobFinishType /*finishType*/) {}

protected:
    ~JobQueueListener() = default;
};

// First argument the processing node's identifier, second the job's.
class JobProcessingListener {
public:
    using Uuid = boost::uuids::uuid;
    virtual void onJobCannotBegin(Uuid /*node*/, Uuid /*job*/) {}
    virtual void onJobDidBegin(Uuid /*node*/, Uuid /*job*/, const std::string& /*host*/, int /*port*/) {}
    virtual void onJobProgressDidChange(Uuid /*node*/, Uuid /*job*/, double /*progress*/) {}
    virtual void onJobDidLogMessage(Uuid /*node*/, Uuid /*job*/, std::uint64_t /*index*/,
                                    const Protocol::LogMessage& /*message*/) {}
    // Calls onJobDidLogMessage once per message, with consecutive indices from `first`.
    virtual void onJobDidLogMessages(Uuid node, Uuid job, std::uint64_t first,
                                     const std::vector<Protocol::LogMessage>& messages) {
        for (std::size_t i = 0; i < messages.size(); ++i) onJobDidLogMessage(node, job, first + i, messages[i]);
    }
    virtual void onJobDidUpdate(Uuid /*node*/, Uuid /*job*/) {}
    virtual void onJobDidFinish(Uuid /*node*/, Uuid /*job*/, Protocol::JobFinishType /*finishType*/) {}
    virtual void onJobDidReset(Uuid /*node*/, Uuid /*job*/) {}

protected:
    ~JobProcessingListener() = default;
};

class DebugListener {
public:
    virtual void onDebugOutput(DebugCategory category, const std::string& text) = 0;

protected:
    ~DebugListener() = default;
};

}  // namespace Distribution
