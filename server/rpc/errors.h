// The errors that cross the RPC wire. Rpc::Exception and its kinds are the transport's own;
// Distribution::Protocol::Exception and its kinds are the distribution protocol's. The archivable
// ones travel inside result packets as a type index and an empty record: the receiver rebuilds
// the class with its own fixed message, the sender's text is not carried.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "libs/serialization/polymorphic.h"

namespace Rpc {

struct Exception : std::runtime_error {
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

struct BadFunctionCall : Exception {
    BadFunctionCall() : Exception("Bad RPC function call.") {}
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ov::serialization::Archiver&, std::int32_t) const {}
    void unarchive(ov::serialization::Unarchiver&, std::int32_t) {}
};
struct BrokenTransport : Exception {
    BrokenTransport() : Exception("RPC connection failed.") {}
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ov::serialization::Archiver&, std::int32_t) const {}
    void unarchive(ov::serialization::Unarchiver&, std::int32_t) {}
};
struct ClosedTransport : Exception {
    ClosedTransport() : Exception("RPC connection closed.") {}
};
struct TransportTimeout : Exception {
    TransportTimeout() : Exception("RPC connection timed out.") {}
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ov::serialization::Archiver&, std::int32_t) const {}
    void unarchive(ov::serialization::Unarchiver&, std::int32_t) {}
};
struct UnknownPacketType : Exception {
    UnknownPacketType() : Exception("Type of RPC packet not known.") {}
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ov::serialization::Archiver&, std::int32_t) const {}
    void unarchive(ov::serialization::Unarchiver&, std::int32_t) {}
};
struct UnknownException : Exception {
    UnknownException() : Exception("Unknown exception type returned.") {}
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ov::serialization::Archiver&, std::int32_t) const {}
    void unarchive(ov::serialization::Unarchiver&, std::int32_t) {}
};
// The text of an internal error that a peer sent.
struct InternalError : Exception {
    explicit InternalError(const std::string& message) : Exception(message) {}
};
struct InvalidTransaction : Exception {
    InvalidTransaction() : Exception("RPC result does not match any previous invocation.") {}
};
struct InvocationAborted : Exception {
    InvocationAborted() : Exception("RPC invocation was aborted.") {}
};

// Type indices 5 to 9 of every transport.
using ErrorArchiving =
    ov::serialization::ExceptionArchiving<BadFunctionCall, UnknownException, UnknownPacketType, TransportTimeout, BrokenTransport>;

}  // namespace Rpc

namespace Distribution::Protocol {

struct Exception : std::runtime_error {
    explicit Exception(const char* message) : std::runtime_error(message) {}
};

#define OV_PROTOCOL_ERROR(Name, Message)                                        \
    struct Name : Exception {                                                   \
        Name() : Exception(Message) {}                                          \
        static constexpr std::int32_t archiveVersion = 0;                       \
        void archive(ov::serialization::Archiver&, std::int32_t) const {}       \
        void unarchive(ov::serialization::Unarchiver&, std::int32_t) {}         \
    };

OV_PROTOCOL_ERROR(QueueOverflow, "Job queue is full.")
OV_PROTOCOL_ERROR(JobNotFound, "Job does not exist.")
OV_PROTOCOL_ERROR(ErrorRemovingRunningJob, "Job is running.")
OV_PROTOCOL_ERROR(ErrorAlreadyProcessing, "Cannot start job; slave is already processing.")
OV_PROTOCOL_ERROR(ErrorMissingProcessingHandler, "Cannot start job; postprocessing handler is missing.")

#undef OV_PROTOCOL_ERROR

// The first strategy of every node's archiving: type indices 10 to 14 on a node's transports.
using ErrorArchiving = ov::serialization::ExceptionArchiving<QueueOverflow, JobNotFound, ErrorRemovingRunningJob,
                                                             ErrorAlreadyProcessing, ErrorMissingProcessingHandler>;

}  // namespace Distribution::Protocol
