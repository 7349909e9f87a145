#include "server/protocol/records.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/uuid/string_generator.hpp>

#include <cstring>
#include <vector>

#include "libs/serialization/tests/archive_test_support.h"
#include "server/protocol/functions.h"

using namespace Distribution::Protocol;
namespace ser = ov::serialization;

namespace {

using ser::testing::archived;
using ser::testing::Bytes;
using ser::testing::readWhole;

// Little-endian building blocks for expected bytes.
struct Expect {
    Bytes bytes;
    Expect& i32(std::int32_t v) { return raw(&v, 4); }
    Expect& u32(std::uint32_t v) { return raw(&v, 4); }
    Expect& u16(std::uint16_t v) { return raw(&v, 2); }
    Expect& i64(std::int64_t v) { return raw(&v, 8); }
    Expect& u64(std::uint64_t v) { return raw(&v, 8); }
    Expect& u8(std::uint8_t v) { return raw(&v, 1); }
    Expect& f64(double v) { return raw(&v, 8); }
    Expect& text(const std::string& s) { return raw(s.data(), s.size()); }
    Expect& raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

const boost::posix_time::ptime epoch(boost::gregorian::date(1400, 1, 1));

// A processing-parameters kind for tests only: the real kinds come with the step library.
struct TestParameters : ProcessingParameters {
    static constexpr std::int32_t archiveVersion = 0;
    void archive(ser::Archiver& archiver, std::int32_t) const { archiver.write(name); }
    void unarchive(ser::Unarchiver& unarchiver, std::int32_t) { unarchiver.read(name); }
    std::string name;
};
struct Unregistered : ProcessingParameters {};

}  // namespace

TEST(ProtocolRecords, WorkedValuesAreByteExact) {
    EXPECT_EQ(archived(JobProgress{JobState::Processing, 0.5}), Expect().i32(1).u32(0).u32(4).f64(0.5).i32(16).bytes);

    const auto id = boost::uuids::string_generator()("00112233-4455-6677-8899-aabbccddeeff");
    Expect uuid;
    uuid.i32(0);
    for (int i = 0; i < 16; ++i) uuid.u8(static_cast<std::uint8_t>(i * 0x11));
    uuid.i32(16);
    EXPECT_EQ(archived(id), uuid.bytes);

    LogMessage line{epoch + boost::posix_time::seconds(1), 2, L"abc"};
    EXPECT_EQ(archived(line),
              Expect().i32(1).i32(0).i64(1000).i32(8).u32(2).u64(3).text(std::string("a\0b\0c\0", 6)).i32(34).bytes);
    EXPECT_EQ(archived(line).size(), 42u);

    const std::tuple<std::string, int, std::vector<std::string>> information{"hq", 7, {"GetNodeInformation", "Ping"}};
    EXPECT_EQ(archived(information),
              Expect().u64(2).text("hq").i32(7).u64(2).u64(18).text("GetNodeInformation").u64(4).text("Ping").bytes);

    EXPECT_EQ(archived(std::shared_ptr<JobParameters>()), Bytes{1});
    EXPECT_EQ(archived(JobParameters{}), Expect().i32(1).u8(1).i32(1).bytes);
    EXPECT_EQ(archived(std::vector<LogMessage>()), Expect().u64(0).bytes);
    EXPECT_EQ(archived(std::chrono::milliseconds(2000)), Expect().i32(0).i64(2000).i32(8).bytes);
    EXPECT_EQ(archived(JobFinishType::Aborted), Expect().u32(0).u32(2).bytes);
}

TEST(ProtocolRecords, ReadingFollowsTheRecordRules) {
    // A uuid record of version 1 is refused whatever its body.
    Expect uuid;
    uuid.i32(1);
    for (int i = 0; i < 16; ++i) uuid.u8(0);
    uuid.i32(16);
    try {
        readWhole<boost::uuids::uuid>(uuid.bytes);
        ADD_FAILURE() << "accepted";
    } catch (const ser::wrong_version& e) {
        EXPECT_STREQ(e.what(), "Unknown version.");
    }
    // A non-zero enumeration marker reads as state 0 and no value word: body 12 bytes.
    const JobProgress marked = readWhole<JobProgress>(Expect().i32(1).u32(1).f64(0.25).i32(12).bytes);
    EXPECT_EQ(marked, (JobProgress{JobState::Unknown, 0.25}));
    try {
        readWhole<JobProgress>(Expect().i32(1).u32(1).f64(0.25).i32(16).bytes);
        ADD_FAILURE() << "accepted";
    } catch (const ser::wrong_version& e) {
        EXPECT_STREQ(e.what(), "Serialization failed; errornous version handling?");
    }
}

TEST(ProtocolRecords, TimeStampsKeepWholeMillisecondsAndNotADateTime) {
    struct Row {
        boost::posix_time::ptime written;
        boost::posix_time::ptime readBack;
    };
    const Row rows[] = {
        {boost::posix_time::ptime(boost::posix_time::not_a_date_time), boost::posix_time::ptime(boost::posix_time::not_a_date_time)},
        {epoch + boost::posix_time::microseconds(1000500), epoch + boost::posix_time::seconds(1)},
        {epoch, boost::posix_time::ptime(boost::posix_time::not_a_date_time)},
    };
    for (const auto& row : rows) {
        LogMessage line{row.written, 1, L"x"};
        EXPECT_EQ(readWhole<LogMessage>(archived(line)).time, row.readBack);
    }
}

TEST(ProtocolRecords, SlaveInfoLeavesTheNotificationPortOut) {
    SlaveInfo info{boost::uuids::string_generator()("00112233-4455-6677-8899-aabbccddeeff"), SlaveState::Idle, "node", "10.0.0.5",
                   55001, 55002};
    SlaveInfo back = readWhole<SlaveInfo>(archived(info));
    EXPECT_EQ(back.notificationPort, 0);
    back.notificationPort = info.notificationPort;
    EXPECT_EQ(back, info);
}

TEST(ProtocolRecords, ProcessingParametersTravelThroughTheirStrategy) {
    auto strategy = std::make_shared<ser::PolymorphicArchiving<ProcessingParameters, std::tuple<TestParameters>>>();
    JobParameters parameters;
    auto concrete = std::make_shared<TestParameters>();
    concrete->name = "scan";
    parameters.processingParameters = concrete;
    const Bytes bytes = archived(parameters, strategy);
    EXPECT_EQ(bytes, Expect().i32(1).u8(0).u64(1).i32(0).u64(4).text("scan").i32(12).i32(29).bytes);
    const auto back = readWhole<JobParameters>(bytes, strategy);
    ASSERT_TRUE(back.processingParameters);
    EXPECT_EQ(dynamic_cast<TestParameters&>(*back.processingParameters).name, "scan");

    // A kind no strategy knows cannot be sent, and the all-ones index is refused.
    JobParameters unknown;
    unknown.processingParameters = std::make_shared<Unregistered>();
    try {
        archived(unknown, strategy);
        ADD_FAILURE() << "written";
    } catch (const ser::unknown_type& e) {
        EXPECT_NE(std::string(e.what()).find("' cannot be serialized."), std::string::npos) << e.what();
    }
    EXPECT_THROW(readWhole<JobParameters>(Expect().i32(1).u8(0).u64(~0ull).u64(16).i32(5).bytes, strategy), ser::unknown_type);
}

TEST(ProtocolFunctions, WireNamesAreTheProtocols) {
    EXPECT_STREQ(Master::AddProcessingJob().name(), "MasterAddProcessingJob");
    EXPECT_STREQ(Master::StopJob().name(), "MasterStopJob");
    EXPECT_STREQ(Master::MoveJobInQueue().name(), "MoveJobInQueue");
    EXPECT_STREQ(Slave::GetIdentifier().name(), "SlaveGetIdentifier");
    EXPECT_STREQ(Notifications::JobDidLogMessages().name(), "JobDidLogMessages");
    EXPECT_STREQ(toString(JobState::Aborting), "aborting");
    EXPECT_STREQ(toString(static_cast<JobState>(42)), "(unknown)");
}
