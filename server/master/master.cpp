// Construction, start and shutdown of the master, its state, and its small queries.
#include "server/master/master.h"

#include <cstdio>
#include <istream>
#include <ostream>

#include "libs/serialization/archiver.h"
#include "server/master/detail/master_internal.h"
#include "libs/base/random_uuid.h"
#include "server/master/server_state.h"
#include "server/master/slave_registry.h"
#include "server/network/guarded_thread.h"
#include "server/nodes/node.h"
#include "server/nodes/slave_endpoint.h"

namespace Distribution {

namespace {

// Receives the master's reports when the application gave no delegate.
struct SilentDelegate final : MasterDelegate {};

QueueingWorkerThread::ThreadFactory namedThread(const std::string& name) {
    return [name](std::function<void()> body) { return startGuardedThread(name, std::move(body)); };
}

// An operation that fails is reported and its worker goes on with the next one.
QueueingWorkerThread::ExceptionReporter reporterFor(const std::string& name) {
    return [name](std::exception_ptr error) {
        std::fprintf(stderr, "Exception in %s: %s\n", name.c_str(), exceptionText(error).c_str());
        std::fflush(stderr);
    };
}

}  // namespace

Master::Master(MasterDelegate* delegate, JobProcessingListener* jobProcessingListener, JobQueueListener* jobQueueListener,
               DebugListener* debugListener, MasterTimings timings)
    : identifier_(ov::generateRandomUuid()),
      slaveRpcTimeout_(timings.slaveRpcTimeout.count()),
      timings_(timings),
      slaveRegistry_(std::make_unique<SlaveRegistry>()),
      jobQueue_(std::make_unique<JobQueue>()),
      nodeExecutor_(std::make_shared<NodeExecutor>(1, executionThread_.makeInputQueue(), debugListener)),
      executionQueue_(executionThread_.makeInputQueue()),
      delegate_(delegate),
      jobProcessingListener_(jobProcessingListener),
      jobQueueListener_(jobQueueListener),
      debugListener_(debugListener) {
    executionThread_.setExceptionReporter(reporterFor("master-execution"));
    slavesThread_.setExceptionReporter(reporterFor("master-slaves"));
    heartbeatThread_.setExceptionReporter(reporterFor("master-heartbeat"));
    registerImplementations();
}

Master::~Master() {
    shutdown();
    nodeExecutor_.reset();
}

MasterDelegate& Master::delegate() {
    static SilentDelegate silent;
    return delegate_ != nullptr ? *delegate_ : silent;
}

bool Master::start(std::uint16_t rpcPort, std::uint16_t notificationPort, AnnouncementFlag announcement) {
    if (!nodeExecutor_->start(rpcPort, notificationPort)) return false;
    const Node* own = nodeExecutor_.get();
    nodeExecutor_->setExceptionHandler([this, own](const Node& node, std::exception_ptr error) {
        if (&node == own) delegate().onMasterFailure(error);
    });

    heartbeatThread_.start(namedThread("master-heartbeat"));
    slavesThread_.start(namedThread("master-slaves"));
    executionThread_.start(namedThread("master-execution"));

    jobStateTimer_ = std::make_unique<JobStateTimer>();
    jobStateTimer_->setDelegate(this);
    slaveBlacklist_ = std::make_unique<SlaveExclusionList>();
    slaveCooldownList_ = std::make_unique<SlaveExclusionList>();
    acceptor_.reset();
    acceptor_ = std::make_unique<SlaveAcceptor>(nodeExecutor_->hostName(), identifier(), protocolVersion);
    discovery_.reset();
    discovery_ = std::make_unique<SlaveDiscovery>(identifier(), nodeExecutor_->rpcPort(), nodeExecutor_->notificationPort(),
                                                  protocolVersion);
    discovery_->setDelegate(this);
    discovery_->setFilter(discoveryFilter_);
    discovery_->start(timings_.discoveryPort);

    if (announcement == Announce) {
        executionQueue_->enqueueIndependentOperation([this] {
            if (discovery_) discovery_->announce();
        });
    }
    return true;
}

// The workers stop before discovery, the acceptor, the lists and the timer go, because the
// operations they run use all of these; discovery goes before what its thread uses.
void Master::shutdown() {
    nodeExecutor_->stop();
    heartbeatThread_.stop();
    slavesThread_.stop();
    executionThread_.stop();
    discovery_.reset();
    acceptor_.reset();
    slaveCooldownList_.reset();
    slaveBlacklist_.reset();
    jobStateTimer_.reset();
    for (const auto& endpoint : slaveRegistry_->takeAllEndpoints())
        if (endpoint) endpoint->disconnect();
    heartbeatThread_.discardOperations();
    slavesThread_.discardOperations();
    executionThread_.discardOperations();
    std::lock_guard<std::mutex> lock(watchMutex_);
    watches_.clear();
}

void Master::addArchivingStrategy(std::shared_ptr<ov::serialization::ArchivingStrategy> strategy) {
    nodeExecutor_->addArchivingStrategy(std::move(strategy));
}

bool Master::isRunning() { return nodeExecutor_->isNotifying(); }

Master::Uuid Master::identifier() const {
    std::lock_guard<std::mutex> lock(identifierMutex_);
    return identifier_;
}

void Master::setIdentifier(const Uuid& identifier) {
    std::lock_guard<std::mutex> lock(identifierMutex_);
    identifier_ = identifier;
}

std::string Master::startFailure() { return nodeExecutor_->startFailure(); }
std::uint16_t Master::rpcPort() { return nodeExecutor_->rpcPort(); }
std::uint16_t Master::notificationPort() { return nodeExecutor_->notificationPort(); }
std::uint16_t Master::discoveryListeningPort() { return discovery_ ? discovery_->boundPort() : 0; }

void Master::enqueue(std::function<void()> operation) { executionQueue_->enqueueIndependentOperation(operation); }

std::vector<std::tuple<Master::Uuid, Master::Uuid, Protocol::JobProgress>> Master::getAllJobInformation() {
    std::vector<std::tuple<Uuid, Uuid, Protocol::JobProgress>> all;
    for (const auto& [job, progress, slave, endpoint] : jobQueue_->getAllJobInformation()) all.emplace_back(job, slave, progress);
    return all;
}

std::vector<Protocol::SlaveInfo> Master::getAllSlaveInfo() { return slaveRegistry_->getAllSlaveInfo(); }

bool Master::saveState(std::ostream& stream) {
    try {
        ov::serialization::StreamArchiver archiver(stream);
        addStateArchiving(*archiver.getStrategy(), nodeExecutor_->archivingStrategies());
        writeServerState(archiver, identifier(), *jobQueue_, slaveRegistry_->getAllSlaveInfo());
        stream.flush();
        return stream.good();
    } catch (...) {
        return false;
    }
}

bool Master::loadState(std::istream& stream, std::int64_t byteLimit) {
    if (isRunning()) return false;
    try {
        ov::serialization::StreamUnarchiver unarchiver(stream);
        addStateArchiving(*unarchiver.getStrategy(), nodeExecutor_->archivingStrategies());
        unarchiver.setByteLimit(byteLimit);
        Uuid identifier{};
        std::vector<Protocol::SlaveInfo> nodes;
        readServerState(unarchiver, identifier, *jobQueue_, nodes);
        for (const auto& endpoint : slaveRegistry_->takeAllEndpoints())
            if (endpoint) endpoint->disconnect();
        for (const auto& node : nodes) slaveRegistry_->addSlaveInfo(node);
        setIdentifier(identifier);
        return true;
    } catch (...) {
        setIdentifier(ov::generateRandomUuid());
        jobQueue_->clear();
        for (const auto& endpoint : slaveRegistry_->takeAllEndpoints())
            if (endpoint) endpoint->disconnect();
        return false;
    }
}

bool Master::saveStateFile(const std::string& path, FileWriteFailure* failure) {
    return writeFileAtomically(path, [this](std::ostream& stream) { return saveState(stream); }, failure);
}

StateFileLoadResult Master::loadStateFile(const std::string& path) {
    if (isRunning()) return {StateFileLoad::Refused, {}};
    return Distribution::loadStateFile(path, [this](std::istream& stream, std::int64_t size) { return loadState(stream, size); });
}

}  // namespace Distribution
