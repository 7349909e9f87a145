// The packet layer of the RPC machinery: turns one byte stream into frames, each carrying one
// archived packet.
//
//   frame:  uint64 L, uint64 L again (L counts the 16 header bytes), then the packet block:
//           uint8 null flag 0, uint64 packet type index (1 Invocation, 2 ResultValue,
//           3 ResultException, 4 ResultInternalError), the packet's record, trailing data.
//
// The transport decides nothing about calls: decoded packets go to the virtual handlers that
// Rpc::Endpoint (caller side) and Rpc::Executor (callee side) implement. A frame is decoded only
// once all of it has arrived (messageReadiness), so reading never waits on the network thread;
// a frame that stalls past the read time-out, announces more than maxFrameLength, or breaks the
// framing ends the connection. On a transport with many peers (a listening socket) only the
// offending peer's connection ends and nothing is reported; on a single outgoing connection the
// transport closes and reports Rpc::BrokenTransport through its exception handler.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"
#include "server/network/callback_slot.h"
#include "server/network/network_transport.h"
#include "server/rpc/errors.h"

namespace Rpc {

// The transaction of an invocation that expects no answer, and of what belongs to no call.
inline constexpr std::uint64_t noTransaction = ~std::uint64_t{0};

class Transport : public EventDrivenNetworkTransportHandler {
public:
    struct Packet {
        static constexpr std::int32_t archiveVersion = 1;
        static constexpr std::uint64_t archiveSizeTag = ov::serialization::sizetag::kRpcPacket;

        explicit Packet(std::uint64_t transaction = noTransaction) : transaction(transaction) {}
        explicit Packet(const ov::serialization::UnarchivingKey&) {}
        virtual ~Packet() = default;
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

        std::uint64_t transaction = noTransaction;
    };

    struct Result : Packet {
        static constexpr std::int32_t archiveVersion = 1;
        explicit Result(std::uint64_t transaction = noTransaction) : Packet(transaction) {}
        explicit Result(const ov::serialization::UnarchivingKey& key) : Packet(key) {}
        // Calls the receiving transport's handler for the concrete kind.
        virtual void deliverTo(Transport& transport) const = 0;
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
    };

    struct Invocation : Packet {
        static constexpr std::int32_t archiveVersion = 1;
        static constexpr std::uint64_t archiveSizeTag = ov::serialization::sizetag::kRpcInvocation;
        Invocation(std::uint64_t transaction, std::string functionName)
            : Packet(transaction), functionName(std::move(functionName)) {}
        explicit Invocation(const ov::serialization::UnarchivingKey& key) : Packet(key) {}
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

        std::string functionName;
    };

    // The return value follows in the frame.
    struct ResultValue : Result {
        static constexpr std::int32_t archiveVersion = 1;
        static constexpr std::uint64_t archiveSizeTag = ov::serialization::sizetag::kRpcResultValue;
        explicit ResultValue(std::uint64_t transaction = noTransaction) : Result(transaction) {}
        explicit ResultValue(const ov::serialization::UnarchivingKey& key) : Result(key) {}
        void deliverTo(Transport& transport) const override;
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
    };

    // A null flag and the archived exception follow in the frame.
    struct ResultException : Result {
        static constexpr std::int32_t archiveVersion = 1;
        static constexpr std::uint64_t archiveSizeTag = ov::serialization::sizetag::kRpcResultException;
        explicit ResultException(std::uint64_t transaction = noTransaction) : Result(transaction) {}
        explicit ResultException(const ov::serialization::UnarchivingKey& key) : Result(key) {}
        void deliverTo(Transport& transport) const override;
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
    };

    struct ResultInternalError : Result {
        enum class ErrorType : std::uint8_t {
            StandardError = 0,
            RpcError = 1,
            UnknownPacketType = 2,
            BadFunctionCall = 3,
            UnknownType = 4,
            TransportTimeout = 5,
            BrokenTransport = 6,
        };
        static constexpr std::int32_t archiveVersion = 1;
        static constexpr std::uint64_t archiveSizeTag = ov::serialization::sizetag::kRpcResultInternalError;
        ResultInternalError(std::uint64_t transaction, ErrorType errorType, std::string text)
            : Result(transaction), errorType(errorType), text(std::move(text)) {}
        explicit ResultInternalError(const ov::serialization::UnarchivingKey& key) : Result(key) {}
        // Type 6 (broken transport) then raises Rpc::BrokenTransport, so the receiver closes too.
        void deliverTo(Transport& transport) const override;
        void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
        void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

        ErrorType errorType = ErrorType::StandardError;
        std::string text;
    };

    using PacketArchiving =
        ov::serialization::PolymorphicArchiving<Packet, std::tuple<Invocation, ResultValue, ResultException, ResultInternalError>>;
    using BlockWriter = std::function<void(ov::serialization::Archiver&)>;
    using ExceptionHandler = std::function<void(Transport&, std::exception_ptr)>;

    explicit Transport(std::shared_ptr<EventDrivenNetworkTransport> networkTransport);
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Handler interface, called on the driver's thread.
    void onReadyToSend(EventDrivenNetworkTransport& transport) override;
    void onDataAvailable(EventDrivenNetworkTransport& transport) override;
    void onClosed(EventDrivenNetworkTransport& transport) override;
    MessageReadiness messageReadiness(const ReceivedBytes& bytes) const override;

    // Queues one frame whose packet block is what `writer` writes (null flag, packet, trailing
    // data); the writer runs twice (to count, then to send) and must write the same bytes. False
    // when the transport is closed or the network transport cannot send now; an archive error of
    // the writer propagates and nothing is queued.
    bool sendBlock(BlockWriter writer);
    void enqueueSendBlock(BlockWriter writer);
    // Queues a ResultInternalError frame; never raises.
    void sendInternalErrorForTransaction(std::uint64_t transaction, ResultInternalError::ErrorType type,
                                         const std::string& text) noexcept;

    void setExceptionHandler(ExceptionHandler handler);
    // The strategy becomes the only child of the user archiving (type indices from 10).
    void setArchivingStrategy(std::shared_ptr<const ov::serialization::ArchivingStrategy> strategy);
    void reportException(std::exception_ptr error);
    // Ends the connection once: the peer gets internal error 6 for `transaction`. See the file comment.
    void closeWithError(std::uint64_t transaction);
    bool isOpen() const { return open_.load(); }

    virtual std::chrono::milliseconds readTimeout() = 0;
    virtual void handleInternalError(const ResultInternalError& packet) = 0;
    virtual void handleResultException(const ResultException& packet) = 0;
    virtual void handleResultValue(const ResultValue& packet) = 0;
    virtual void handlePacket(const Invocation& packet) = 0;
    virtual void handleExceptionForTransaction(std::uint64_t transaction, std::exception_ptr error) = 0;
    virtual bool returnsResults();

protected:
    ov::serialization::Unarchiver& reader() { return *reader_; }
    EventDrivenNetworkTransport& networkTransport() { return *networkTransport_; }
    const std::shared_ptr<ov::serialization::CombinedArchiving>& packetArchiving() const { return packetArchiving_; }

    // The frame being read gets no reply; the network transport is told once the frame is consumed.
    void noReplyForThisFrame() { noReply_ = true; }

    void sendBytes(const void* data, std::uint64_t length);
    void receiveBytes(void* destination, std::uint64_t length);
    void dispatchPacket(const std::shared_ptr<Packet>& packet);
    bool finishFrame(std::uint64_t frameLength);
    // The oldest queued frame, ready to write; empty when none is queued.
    std::function<void()> dequeueSendBlock();

private:
    std::atomic<bool> open_{true};
    bool noReply_ = false;  // network thread only
    std::shared_ptr<EventDrivenNetworkTransport> networkTransport_;
    std::shared_ptr<ov::serialization::CombinedArchiving> packetArchiving_;
    std::shared_ptr<ov::serialization::CombinedArchiving> userArchiving_;
    std::unique_ptr<ov::serialization::Archiver> writer_;
    std::unique_ptr<ov::serialization::Unarchiver> reader_;
    Distribution::CallbackSlot<ExceptionHandler> exceptionHandler_;
    std::mutex sendQueueMutex_;
    std::deque<std::function<void()>> sendQueue_;
};

}  // namespace Rpc
