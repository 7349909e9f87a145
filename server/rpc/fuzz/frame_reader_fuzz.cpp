// Feeds arbitrary bytes to the frame reader of an executor, as one peer's byte stream: frames,
// packets, records and argument values are all decoded from them, and the answers are written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/master/operation_queue.h"
#include "server/protocol/functions.h"
#include "server/rpc/executor.h"

namespace {

namespace Protocol = Distribution::Protocol;

// A byte stream held in memory; what the executor writes is thrown away.
class MemoryTransport : public Rpc::EventDrivenNetworkTransport {
public:
    // Borrows the bytes without copying them, so the buffer must outlive the transport.
    MemoryTransport(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::future<void> start() override { return {}; }
    void stop() override {}
    bool isOpen() override { return true; }
    bool canSend() override { return true; }
    bool isConnected() override { return true; }
    void send(const void*, std::size_t size) override { written += size; }
    void flush() override {}
    bool canReceive() override { return true; }
    bool hasDataAvailable() override { return position_ < size_; }
    std::size_t read(void* destination, std::size_t maximum) override {
        // Clamps to what is left: with 10 bytes, position 8 and a maximum of 16, it delivers 2 and
        // moves to 10. At the end it returns 0. A null destination still advances the position,
        // which skips the bytes.
        const std::size_t count = std::min(maximum, size_ - position_);
        if (destination != nullptr && count != 0) std::memcpy(destination, data_ + position_, count);
        position_ += count;
        return count;
    }
    // Only counts the request; the fuzz loop later pays each one off with a call to onReadyToSend.
    void requestSend() override { ++sendRequests; }
    void attachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver>) override {}
    void detachEventDriver(std::shared_ptr<Rpc::NetworkTransportEventDriver>) override {}
    bool processEvents(Rpc::EventDrivenNetworkTransportHandler&) override { return false; }
    bool hasPendingSendRequests() override { return sendRequests != 0; }
    void takePendingSendRequest() override { --sendRequests; }
    bool dropCurrentPeer() override { return true; }

    std::size_t position() const { return position_; }
    std::size_t written = 0;
    int sendRequests = 0;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Runs every call at once on the caller's thread.
class InlineQueue : public OperationInputQueue {
public:
    void enqueue(const OperationInputQueue*, std::shared_ptr<operation> op) override {
        // The call runs before handlePacket returns, so its answer is produced within the same
        // onDataAvailable and no thread is involved. An operation that is not ready is not run.
        if (op->isReady()) op->run();
    }
};

// A concrete kind of ProcessingParameters, so that the polymorphic archiving has a type to build
// from the input.
struct FuzzParameters : Protocol::ProcessingParameters {
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ov::serialization::Archiver& archiver, std::int32_t) const { archiver.write(steps); }
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) { unarchiver.read(steps); }
    std::vector<std::wstring> steps;
};

// The functions differ in shape to reach different decoders and writers: plain and structured
// arguments, a vector, a duration, no arguments at all, and void as well as value results.
std::shared_ptr<Rpc::Registry> makeRegistry() {
    auto registry = std::make_shared<Rpc::Registry>();
    registry->registerFunction<Protocol::Ping>([](int value) { return value; });
    registry->registerFunction<Protocol::Master::AddProcessingJob>(
        [](boost::uuids::uuid client, Protocol::JobParameters) { return client; });
    registry->registerFunction<Protocol::Notifications::JobDidLogMessages>(
        [](boost::uuids::uuid, boost::uuids::uuid, unsigned long long, const std::vector<Protocol::LogMessage>&) {});
    // One default element makes the answer write a whole SlaveInfo rather than just an empty
    // vector.
    registry->registerFunction<Protocol::Master::GetAllSlaveInfo>([] { return std::vector<Protocol::SlaveInfo>(1); });
    registry->registerFunction<Protocol::Master::SetSlaveTimeout>([](std::chrono::milliseconds) {});
    registry->registerFunction<Protocol::Master::MoveJobInQueue>([](boost::uuids::uuid, boost::uuids::uuid, int offset) {
        // A negative offset in the input leads to the answer path for archived exceptions; other
        // offsets give an empty result.
        if (offset < 0) throw Protocol::QueueOverflow();
    });
    return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Registry and queue are shared by all inputs. That carries no call data over, since lookup
    // hands out clones and the queue keeps nothing; transport, archiving and executor are built
    // anew for each input.
    static const auto registry = makeRegistry();
    static const auto queue = std::make_shared<InlineQueue>();
    auto archiving = std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>());
    archiving->addStrategy(
        std::make_shared<ov::serialization::PolymorphicArchiving<Protocol::ProcessingParameters, std::tuple<FuzzParameters>>>());

    auto transport = std::make_shared<MemoryTransport>(data, size);
    auto executor = std::make_shared<Rpc::Executor>(transport, registry, queue);
    executor->setArchivingStrategy(archiving);
    while (transport->hasDataAvailable()) {
        const std::size_t before = transport->position();
        executor->onDataAvailable(*transport);
        // Requests are drained before the next read, each taken off only after it has been served,
        // so requests made while sending are served in this loop too.
        while (transport->hasPendingSendRequests()) {
            executor->onReadyToSend(*transport);
            transport->takePendingSendRequest();
        }
        // Without the position check, an executor that leaves the remaining bytes unread would
        // keep this loop running forever.
        if (transport->position() == before || !executor->isOpen()) break;
    }
    return 0;
}
