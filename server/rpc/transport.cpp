/*
 * Moves RPC packets between archives and a network transport. Outgoing, a block writer is
 * measured, queued under a mutex and later run by onReadyToSend, its bytes passing through writer_
 * to sendBytes. Incoming, messageReadiness peeks at the buffered bytes, then onDataAvailable pulls
 * header and packet through reader_ and dispatches to a virtual handler while the rest of the
 * frame is still unread. An error in a frame that can still be skipped to its end goes to
 * handleExceptionForTransaction; one that loses the frame boundary ends in closeWithError.
 */
#include "server/rpc/transport.h"

#include <cstring>
#include <utility>

#include "server/network/socket.h"

namespace Rpc {

namespace {

constexpr std::uint64_t headerSize = 16;

// Starts at the highest byte and shifts down, so the result does not depend on the host's byte
// order: bytes 10 01 00 00 00 00 00 00 (hex) give 0x0110, which is 272.
std::uint64_t littleEndian64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

// --- packet records ---------------------------------------------------------------------------

void Transport::Packet::archive(ov::serialization::Archiver& archiver, std::int32_t) const { archiver.write(transaction); }
void Transport::Packet::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) { unarchiver.read(transaction); }

// Adds no field of its own, yet still nests the Packet record; unarchive must mirror that nesting.
void Transport::Result::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<Packet>(*this);
}
void Transport::Result::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<Packet>(*this);
}

void Transport::Invocation::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    // The base record goes first, and unarchive reads in the same order; swapping the two on one
    // side only would shift every later byte.
    archiver.writeRecord<Packet>(*this);
    archiver.write(functionName);
}
void Transport::Invocation::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<Packet>(*this);
    unarchiver.read(functionName);
}

void Transport::ResultValue::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<Result>(*this);
}
void Transport::ResultValue::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<Result>(*this);
}
void Transport::ResultValue::deliverTo(Transport& transport) const { transport.handleResultValue(*this); }

void Transport::ResultException::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<Result>(*this);
}
void Transport::ResultException::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<Result>(*this);
}
void Transport::ResultException::deliverTo(Transport& transport) const { transport.handleResultException(*this); }

void Transport::ResultInternalError::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<Result>(*this);
    // The zero marker tells unarchive that a type byte follows.
    archiver.write(std::uint32_t{0});
    archiver.write(static_cast<std::uint8_t>(errorType));
    archiver.write(text);
}
void Transport::ResultInternalError::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.readRecord<Result>(*this);
    // A non-zero marker stands for type 0 without a type byte.
    const auto marker = unarchiver.read<std::uint32_t>();
    errorType = marker == 0 ? static_cast<ErrorType>(unarchiver.read<std::uint8_t>()) : ErrorType::StandardError;
    unarchiver.read(text);
}
void Transport::ResultInternalError::deliverTo(Transport& transport) const {
    transport.handleInternalError(*this);
    // Thrown after the handler has seen the error; onDataAvailable catches it and calls
    // closeWithError.
    if (errorType == ErrorType::BrokenTransport) throw BrokenTransport();
}

// --- transport --------------------------------------------------------------------------------

Transport::Transport(std::shared_ptr<EventDrivenNetworkTransport> networkTransport)
    : networkTransport_(std::move(networkTransport)),
      packetArchiving_(std::make_shared<ov::serialization::CombinedArchiving>()),
      userArchiving_(std::make_shared<ov::serialization::CombinedArchiving>()) {
    packetArchiving_->addStrategy(std::make_shared<PacketArchiving>());
    packetArchiving_->addStrategy(std::make_shared<ErrorArchiving>());
    // userArchiving_ is added once and stays in place; setArchivingStrategy swaps what it holds,
    // so writer_ and reader_ need not be rebuilt.
    packetArchiving_->addStrategy(userArchiving_);
    // Both callbacks capture this, so they depend on the transport staying at one address; copying
    // is deleted.
    writer_ = std::make_unique<ov::serialization::Archiver>(
        packetArchiving_, [this](const void* data, std::uint64_t length) { sendBytes(data, length); });
    reader_ = std::make_unique<ov::serialization::Unarchiver>(
        packetArchiving_, [this](void* destination, std::uint64_t length) { receiveBytes(destination, length); });
}

Transport::~Transport() = default;

bool Transport::returnsResults() { return networkTransport_->canReceive(); }

void Transport::setExceptionHandler(ExceptionHandler handler) { exceptionHandler_.set(std::move(handler)); }

void Transport::setArchivingStrategy(std::shared_ptr<const ov::serialization::ArchivingStrategy> strategy) {
    userArchiving_->setStrategy(std::move(strategy));
}

void Transport::reportException(std::exception_ptr error) {
    // The call runs on a local copy of the handler. With no handler set, the error is dropped.
    const ExceptionHandler handler = exceptionHandler_.get();
    if (handler) handler(*this, error);
}

bool Transport::sendBlock(BlockWriter writer) {
    // True means only that the frame was queued; the bytes go out later, from onReadyToSend.
    if (!open_.load() || !networkTransport_->canSend() || !networkTransport_->isOpen()) return false;
    enqueueSendBlock(std::move(writer));
    return true;
}

void Transport::enqueueSendBlock(BlockWriter writer) {
    std::uint64_t length = 0;
    {
        // The counting run uses its own archiver, which only adds up sizes. It comes before the
        // queue is touched, so a writer that throws here leaves no partial frame behind.
        ov::serialization::Archiver counter(packetArchiving_, [&length](const void*, std::uint64_t n) { length += n; });
        writer(counter);
    }
    {
        std::lock_guard<std::mutex> lock(sendQueueMutex_);
        sendQueue_.emplace_back([this, length, writer = std::move(writer)] {
            // The length counts the header too: a 24-byte block is announced as 40, written twice
            // so that the receiver can compare the copies.
            writer_->write(length + headerSize);
            writer_->write(length + headerSize);
            writer(*writer_);
            networkTransport_->flush();
        });
    }
    // Called with the queue mutex released, since dequeueSendBlock locks the same non-recursive
    // mutex.
    networkTransport_->requestSend();
}

void Transport::sendInternalErrorForTransaction(std::uint64_t transaction, ResultInternalError::ErrorType type,
                                                const std::string& text) noexcept {
    // Everything is swallowed because the function is noexcept: an escaping exception would
    // terminate the process.
    try {
        auto packet = std::make_shared<const ResultInternalError>(transaction, type, text);
        // Goes around sendBlock on purpose: closeWithError has already cleared open_ when it
        // reports on a single connection, and sendBlock would then refuse the frame. The packet is
        // held by shared pointer because the writer runs twice.
        enqueueSendBlock([packet](ov::serialization::Archiver& archiver) {
            archiver.write(std::shared_ptr<const Packet>(packet));
        });
    } catch (...) {
    }
}

std::function<void()> Transport::dequeueSendBlock() {
    std::lock_guard<std::mutex> lock(sendQueueMutex_);
    if (sendQueue_.empty()) return {};
    auto frame = std::move(sendQueue_.front());
    sendQueue_.pop_front();
    return frame;
}

void Transport::onReadyToSend(EventDrivenNetworkTransport&) {
    // Writes at most one frame per call, and runs it outside the queue lock. A frame that throws
    // has already left the queue and is not retried; its error goes to the exception handler.
    std::function<void()> frame = dequeueSendBlock();
    if (!frame) return;
    try {
        frame();
    } catch (...) {
        reportException(std::current_exception());
    }
}

void Transport::onClosed(EventDrivenNetworkTransport&) { reportException(std::make_exception_ptr(ClosedTransport())); }

// A frame is taken once it is whole, or once its connection has stalled for the read time-out
// (the reader then fails it at once), or when its header is unusable (the reader rejects it).
MessageReadiness Transport::messageReadiness(const ReceivedBytes& bytes) const {
    const std::size_t available = bytes.availableBytes();
    if (available == 0) return MessageReadiness{};
    if (available >= headerSize) {
        unsigned char header[headerSize];
        // The header is only peeked at, because onDataAvailable reads it again from the start.
        bytes.peek(header, headerSize);
        const std::uint64_t first = littleEndian64(header);
        const std::uint64_t second = littleEndian64(header + 8);
        if (first != second || first < headerSize || first > Distribution::maxFrameLength || available >= first)
            return MessageReadiness{true, {}};
    }
    // Reached with a partial header or a partial frame. With 30 bytes of a 40-byte frame buffered,
    // the answer is "not ready" until the read time-out has passed since the last receive. The
    // const_cast is there because readTimeout is not const.
    const auto deadline = bytes.lastReceiveTime() + const_cast<Transport*>(this)->readTimeout();
    if (std::chrono::steady_clock::now() >= deadline) return MessageReadiness{true, {}};
    return MessageReadiness{false, deadline};
}

void Transport::sendBytes(const void* data, std::uint64_t length) {
    networkTransport_->send(data, static_cast<std::size_t>(length));
}

// Frames are handed over whole (see messageReadiness), so bytes that are not buffered now belong
// to a frame that stalled: the read fails at once instead of waiting on the network thread.
void Transport::receiveBytes(void* destination, std::uint64_t length) {
    std::uint64_t received = 0;
    while (received < length) {
        // A null destination means the bytes are discarded, which is how finishFrame skips data.
        // Otherwise each pass continues where the last one stopped: 8 bytes may arrive as 5 and
        // then 3.
        void* target = destination == nullptr ? nullptr : static_cast<unsigned char*>(destination) + received;
        const std::size_t count = networkTransport_->read(target, static_cast<std::size_t>(length - received));
        if (count == 0) throw TransportTimeout();
        received += count;
    }
}

// Runs in the middle of the frame: the reader stands just past the packet record, so a handler can
// read the trailing data through reader(). Results pick their own handler through the virtual
// deliverTo.
void Transport::dispatchPacket(const std::shared_ptr<Packet>& packet) {
    if (const auto* invocation = dynamic_cast<const Invocation*>(packet.get())) {
        handlePacket(*invocation);
    } else if (const auto* result = dynamic_cast<const Result*>(packet.get())) {
        result->deliverTo(*this);
    } else {
        throw UnknownPacketType();
    }
}

// Brings the reader to the end of the frame by skipping what nobody read. For a 40-byte frame with
// 36 bytes consumed, header included, it skips 4. False means the next frame's start is lost,
// because too much was consumed or the skip failed.
bool Transport::finishFrame(std::uint64_t frameLength) {
    const std::uint64_t consumed = reader_->getBytesRead();
    if (consumed > frameLength) return false;
    if (consumed == frameLength) return true;
    try {
        reader_->readBytes(nullptr, frameLength - consumed);
        return true;
    } catch (...) {
        return false;
    }
}

void Transport::onDataAvailable(EventDrivenNetworkTransport&) {
    if (!open_.load()) return;
    // Stays noTransaction until a packet has been decoded, so earlier errors are not tied to any
    // call.
    std::uint64_t transaction = noTransaction;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    noReply_ = false;
    try {
        // Counting restarts before the header, because finishFrame compares the count with a
        // length that includes those 16 bytes.
        reader_->resetBytesRead();
        reader_->setByteLimit(-1);
        reader_->read(first);
        reader_->read(second);
        if (first != second) throw BrokenTransport();
        // A length no frame of this protocol reaches: the peer is not speaking it.
        if (first > Distribution::maxFrameLength) throw BrokenTransport();
        // Limits reads to this frame's block: a length of 40 leaves 24 bytes. A length below 16
        // leaves 0, which also keeps the subtraction from wrapping around.
        reader_->setByteLimit(first >= headerSize ? static_cast<std::int64_t>(first - headerSize) : 0);
        if (reader_->read<std::uint8_t>() != 0) throw UnknownPacketType();
        std::shared_ptr<Packet> packet;
        reader_->readPolymorphicPointer(packet);
        if (!packet) throw UnknownPacketType();
        transaction = packet->transaction;
        dispatchPacket(packet);
        if (!finishFrame(first)) throw BrokenTransport();
    } catch (const BrokenTransport&) {
        closeWithError(transaction);
    } catch (const TransportTimeout&) {
        closeWithError(transaction);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The error concerns this packet alone if the lengths are sound and the rest can be
        // skipped. The handler runs only after the skip, with the stream at the next frame.
        if (first == second && first <= Distribution::maxFrameLength && finishFrame(first)) {
            try {
                handleExceptionForTransaction(transaction, error);
            } catch (...) {
                reportException(std::current_exception());
            }
        } else {
            closeWithError(transaction);
        }
    }
    reader_->setByteLimit(-1);
    // Reads and clears the flag in one step, after the frame has been dealt with.
    if (std::exchange(noReply_, false)) networkTransport_->skipReply();
}

void Transport::closeWithError(std::uint64_t transaction) {
    if (!open_.load()) return;
    // A transport with many peers ends only the offending peer's connection, after the error
    // frame has gone out to it; the transport itself stays open and reports nothing.
    if (networkTransport_->dropCurrentPeer()) {
        sendInternalErrorForTransaction(transaction, ResultInternalError::ErrorType::BrokenTransport,
                                        BrokenTransport().what());
        return;
    }
    bool expected = true;
    // Of several concurrent callers, one wins the exchange, so the error frame and the report
    // happen once.
    if (!open_.compare_exchange_strong(expected, false)) return;
    sendInternalErrorForTransaction(transaction, ResultInternalError::ErrorType::BrokenTransport, BrokenTransport().what());
    reportException(std::make_exception_ptr(BrokenTransport()));
}

}  // namespace Rpc
