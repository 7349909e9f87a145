#include "server/protocol/records.h"

#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace Distribution::Protocol {

const char* toString(JobState state) {
    switch (state) {
        case JobState::Unknown: return "unknown";
        case JobState::Waiting: return "waiting";
        case JobState::Pending: return "pending";
        case JobState::Starting: return "starting";
        case JobState::Processing: return "processing";
        case JobState::Succeeded: return "succeeded";
        case JobState::Failed: return "failed";
        case JobState::Aborting: return "aborting";
        case JobState::Aborted: return "aborted";
    }
    return "(unknown)";
}

const char* toString(JobFinishType type) {
    switch (type) {
        case JobFinishType::Succeeded: return "succeeded";
        case JobFinishType::Failed: return "failed";
        case JobFinishType::Aborted: return "aborted";
    }
    return "unknown";
}

const char* toString(SlaveState state) {
    switch (state) {
        case SlaveState::Unknown: return "unknown";
        case SlaveState::Offline: return "offline";
        case SlaveState::Synchronizing: return "synchronizing";
        case SlaveState::Idle: return "idle";
        case SlaveState::Processing: return "processing";
    }
    return "unknown";
}

void JobProgress::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.write(state);
    archiver.write(progress);
}
void JobProgress::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.read(state);
    unarchiver.read(progress);
}

void LogMessage::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.write(time);
    archiver.write(kind);
    archiver.write(text);
}
void LogMessage::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.read(time);
    unarchiver.read(kind);
    unarchiver.read(text);
}

void SlaveInfo::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.write(identifier);
    archiver.write(state);
    archiver.write(name);
    archiver.write(address);
    archiver.write(rpcPort);
}
void SlaveInfo::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.read(identifier);
    unarchiver.read(state);
    unarchiver.read(name);
    unarchiver.read(address);
    unarchiver.read(rpcPort);
    notificationPort = 0;
}

ProcessingParameters::~ProcessingParameters() = default;

void JobParameters::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.write(processingParameters);
}
void JobParameters::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {
    unarchiver.read(processingParameters);
}

}  // namespace Distribution::Protocol

namespace ov::serialization {

void ValueCodec<std::chrono::milliseconds>::write(Archiver& archiver, const std::chrono::milliseconds& value) {
    const std::uint64_t start = archiver.beginRecord(0);
    archiver.write(static_cast<std::int64_t>(value.count()));
    archiver.endRecord(start);
}

void ValueCodec<std::chrono::milliseconds>::read(Unarchiver& unarchiver, std::chrono::milliseconds& value) {
    unarchiver.beginRecord(0);
    const std::uint64_t start = unarchiver.getBytesRead();
    value = std::chrono::milliseconds(unarchiver.read<std::int64_t>());
    unarchiver.endRecord(start);
}

namespace {
const boost::posix_time::ptime& timeEpoch() {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1400, 1, 1));
    return epoch;
}
}  // namespace

void ValueCodec<boost::posix_time::ptime>::write(Archiver& archiver, const boost::posix_time::ptime& value) {
    std::int64_t milliseconds = 0;
    if (!value.is_special()) milliseconds = (value - timeEpoch()).total_microseconds() / 1000;
    const std::uint64_t start = archiver.beginRecord(0);
    archiver.write(milliseconds);
    archiver.endRecord(start);
}

void ValueCodec<boost::posix_time::ptime>::read(Unarchiver& unarchiver, boost::posix_time::ptime& value) {
    unarchiver.beginRecord(0);
    const std::uint64_t start = unarchiver.getBytesRead();
    const auto milliseconds = unarchiver.read<std::int64_t>();
    unarchiver.endRecord(start);
    // Beyond the years a time stamp can hold (1400 to 9999) the value is not one our peers write.
    constexpr std::int64_t latest = 8600LL * 366 * 24 * 3600 * 1000;
    if (milliseconds < 0 || milliseconds > latest) throw std::out_of_range("time stamp out of range");
    value = milliseconds == 0 ? boost::posix_time::ptime(boost::posix_time::not_a_date_time)
                              : timeEpoch() + boost::posix_time::microseconds(milliseconds * 1000);
}

}  // namespace ov::serialization
