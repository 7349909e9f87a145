// The value types of the distribution protocol and their archive records: job states and
// progress, processing log lines, processing-node information and job parameters. They travel
// as arguments and results of the remote functions (functions.h) and live in the state file.
//
//   enumerations   uint32 marker 0, then the uint32 value (a non-zero marker reads as 0 alone)
//   milliseconds   record of version 0 holding the int64 count
//   time stamps    record of version 0 holding int64 milliseconds since 1400-01-01 00:00:00
//                  (0 is not-a-date-time)
//   uuids          record of version 0 holding the 16 bytes in text order
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include "libs/serialization/archiver.h"
#include "libs/serialization/polymorphic.h"

namespace Distribution::Protocol {

enum class JobState : std::uint32_t {
    Unknown = 0,
    Waiting = 1,
    Pending = 2,
    Starting = 3,
    Processing = 4,
    Succeeded = 5,
    Failed = 6,
    Aborting = 7,
    Aborted = 8,
};

enum class JobFinishType : std::uint32_t {
    Succeeded = 0,
    Failed = 1,
    Aborted = 2,
};

enum class SlaveState : std::uint32_t {
    Unknown = 0,
    Offline = 1,
    Synchronizing = 2,
    Idle = 3,
    Processing = 4,
};

// "waiting", "pending", ...; "(unknown)" for a value outside the enumerators.
const char* toString(JobState state);
// "succeeded", "failed", "aborted"; "unknown" otherwise.
const char* toString(JobFinishType type);
// "unknown", "offline", "synchronizing", "idle", "processing"; "unknown" otherwise.
const char* toString(SlaveState state);

struct JobProgress {
    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
    friend bool operator==(const JobProgress&, const JobProgress&) = default;

    JobState state = JobState::Unknown;
    double progress = 0.0;
};

struct LogMessage {
    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
    friend bool operator==(const LogMessage&, const LogMessage&) = default;

    boost::posix_time::ptime time;  // not-a-date-time when unset
    std::uint32_t kind = 0;         // the processing node's; carried, never interpreted
    std::wstring text;
};

struct SlaveInfo {
    static constexpr std::int32_t archiveVersion = 1;
    // The record carries the RPC port only; a SlaveInfo read back has notification port 0.
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);
    friend bool operator==(const SlaveInfo&, const SlaveInfo&) = default;

    boost::uuids::uuid identifier{};  // nil while unknown
    SlaveState state = SlaveState::Unknown;
    std::string name;     // the node's own host name, as "GetNodeInformation" reports it
    std::string address;  // the host the server connects to
    std::uint16_t rpcPort = 0;
    std::uint16_t notificationPort = 0;
};

// The base of a job's processing description; its kinds are archived through the strategies
// registered with the node (type index and record), and the server never looks inside.
struct ProcessingParameters {
    virtual ~ProcessingParameters() = 0;
};

struct JobParameters {
    static constexpr std::int32_t archiveVersion = 1;
    void archive(ov::serialization::Archiver& archiver, std::int32_t version) const;
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version);

    std::shared_ptr<ProcessingParameters> processingParameters;
};

}  // namespace Distribution::Protocol

namespace ov::serialization {

template <class E>
struct MarkedEnumCodec {
    static void write(Archiver& archiver, const E& value) {
        archiver.write(std::uint32_t{0});
        archiver.write(static_cast<std::uint32_t>(value));
    }
    static void read(Unarchiver& unarchiver, E& value) {
        const auto marker = unarchiver.read<std::uint32_t>();
        value = static_cast<E>(marker == 0 ? unarchiver.read<std::uint32_t>() : 0);
    }
};

template <>
struct ValueCodec<Distribution::Protocol::JobState> : MarkedEnumCodec<Distribution::Protocol::JobState> {};
template <>
struct ValueCodec<Distribution::Protocol::JobFinishType> : MarkedEnumCodec<Distribution::Protocol::JobFinishType> {};
template <>
struct ValueCodec<Distribution::Protocol::SlaveState> : MarkedEnumCodec<Distribution::Protocol::SlaveState> {};

template <>
struct ValueCodec<std::chrono::milliseconds> {
    static void write(Archiver& archiver, const std::chrono::milliseconds& value);
    static void read(Unarchiver& unarchiver, std::chrono::milliseconds& value);
};

template <>
struct ValueCodec<boost::posix_time::ptime> {
    static void write(Archiver& archiver, const boost::posix_time::ptime& value);
    static void read(Unarchiver& unarchiver, boost::posix_time::ptime& value);
};

}  // namespace ov::serialization
