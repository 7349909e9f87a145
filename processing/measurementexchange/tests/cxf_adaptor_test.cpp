/*
 * Checks the helpers that the CxF adaptors share: date conversion in both directions, error codes
 * turned into exceptions, the log channel, and the building and comparing of measurements and
 * apertures. The date tests build raw field values with fields() and compare the result with at(),
 * which parses a UTC text by separate code, so a calendar mistake cannot cancel itself out. The
 * logger test works on the process-wide Boost.Log core and has to switch logging off and remove
 * its sink before it ends.
 */
#include "processing/measurementexchange/cxf_adaptor.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <gtest/gtest.h>

#include "libs/measurement/data/tests/fixtures.h"
#include "libs/measurement/devices/fixed_geometry_device_description.h"
#include "libs/options/date_time_text.h"
#include "processing/measurementexchange/tests/date_time_fields.h"

namespace KORVELT::cxf {
namespace {

namespace m = ov::measurement;

using cxf_test::fields;

// The option library's reader of "%FT%TZ" texts is an independent calendar to check against.
TimePoint at(const wchar_t* utcText) {
    // A text that does not parse throws instead of giving a default time, so a typing mistake in a
    // test cannot pass as a real instant.
    const auto time = ov::options::parseDateTime(utcText);
    if (!time) throw std::invalid_argument("bad test time");
    return *time;
}

TEST(CxFDateTimeTest, WorkedValues) {
    EXPECT_EQ(toTimePoint(fields(2021, 3, 4, 5, 6, 7.5f, 0)), at(L"2021-03-04T05:06:07.5000000Z"));
    EXPECT_EQ(toTimePoint(fields(2021, 3, 4, 5, 6, 7.5f, 60)), at(L"2021-03-04T06:06:07.5000000Z"))
        << "an offset of 60 is an hour later";

    const lmx::c_datetime quarter = toCxFDateTime(at(L"2021-03-04T05:06:07.2500000Z"));
    EXPECT_EQ(quarter, fields(2021, 3, 4, 5, 6, 7.25f, 0));
}

TEST(CxFDateTimeTest, ZonedTextsGiveTheirInstant) {
    // "+01:00" is stored as -60: 05:06:07 an hour ahead of UTC is 04:06:07 UTC.
    EXPECT_EQ(toTimePoint(fields(2021, 3, 4, 5, 6, 7.0f, -60)), at(L"2021-03-04T04:06:07.0000000Z"));
    // The offset has to carry through every field: 00:30 on 1 January less 60 minutes is 23:30 on
    // 31 December of the year before.
    EXPECT_EQ(toTimePoint(fields(2021, 1, 1, 0, 30, 0.0f, -60)), at(L"2020-12-31T23:30:00.0000000Z"));
}

TEST(CxFDateTimeTest, CalendarMatchesAcrossLeapRules) {
    struct Row {
        lmx::c_datetime value;
        const wchar_t* utc;
    };
    // 2000 is a leap year because 400 divides it, while 2100 is not, so its 1 March comes straight
    // after 28 February. The 1601 row shows that reading accepts times before 1970, although
    // toCxFDateTime gives a default value for a time in 1969.
    const Row rows[] = {
        {fields(1970, 1, 1, 0, 0, 0.0f, 0), L"1970-01-01T00:00:00.0000000Z"},
        {fields(2000, 2, 29, 12, 0, 0.0f, 0), L"2000-02-29T12:00:00.0000000Z"},
        {fields(2100, 3, 1, 0, 0, 0.0f, 0), L"2100-03-01T00:00:00.0000000Z"},
        {fields(2024, 12, 31, 23, 59, 59.0f, 0), L"2024-12-31T23:59:59.0000000Z"},
        {fields(9999, 12, 31, 23, 59, 59.0f, 0), L"9999-12-31T23:59:59.0000000Z"},
        {fields(1601, 1, 1, 0, 0, 0.0f, 0), L"1601-01-01T00:00:00.0000000Z"},
        // Fields out of range count on: month 13 is January, day 32 the first of the next month.
        {fields(2020, 13, 1, 0, 0, 0.0f, 0), L"2021-01-01T00:00:00.0000000Z"},
        {fields(2021, 1, 32, 0, 0, 0.0f, 0), L"2021-02-01T00:00:00.0000000Z"},
        {fields(2021, 0, 1, 0, 0, 0.0f, 0), L"2020-12-01T00:00:00.0000000Z"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(toTimePoint(row.value), at(row.utc)) << std::string(row.utc, row.utc + 10);
    }
}

TEST(CxFDateTimeTest, FieldsNoCalendarHoldsStillGiveATimePoint) {
    // Seconds that cannot be used count as zero and the other fields stand, hence 05:06:00. The
    // value -1e30f is finite but far beyond a 64-bit tick count, so a test for NaN and infinity
    // alone would not be enough before the conversion to an integer.
    for (const float s : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f}) {
        EXPECT_EQ(toTimePoint(fields(2021, 3, 4, 5, 6, s, 0)), at(L"2021-03-04T05:06:00.0000000Z"));
    }
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    for (const lmx::c_datetime& value : {fields(kMax, kMax, kMax, kMax, kMax, 1e9f, kMax),
                                         fields(kMin, kMin, kMin, kMin, kMin, -1e9f, kMin)}) {
        (void)toTimePoint(value);  // the sanitizer build checks that nothing overflows
    }
}

// TimePoint{} itself gives the default as well, so the result does not tell the epoch from an
// earlier time.
TEST(CxFDateTimeTest, BeforeTheEpochGivesTheDefault) {
    EXPECT_EQ(toCxFDateTime(TimePoint{ov::options::Ticks{-1}}), lmx::c_datetime{});
    EXPECT_EQ(toCxFDateTime(at(L"1969-12-31T23:59:59.0000000Z")), lmx::c_datetime{});
    EXPECT_EQ(toCxFDateTime(TimePoint{}), lmx::c_datetime{});
}

TEST(CxFDateTimeTest, TimeStampsComeBackWithinTheFloatPrecisionOfTheSeconds) {
    // A float holds seconds below 64 to 2^-18 s, about 38 ticks; half of that is the rounding.
    constexpr std::int64_t kTolerance = 20;
    // 2^-18 s is about 38.1 ticks of 100 ns, half of it 19.07, so 20 also covers rounding to a
    // whole tick. The float nearest to 7.9999999 is 8.0, so that row can come back one tick late.
    // It also lies just past the last whole second of a signed 32-bit count, and the 2400 row lies
    // far past it.
    for (const wchar_t* text : {L"2021-03-04T05:06:07.1234567Z", L"2038-01-19T03:14:07.9999999Z",
                                L"1999-12-31T23:59:59.0000001Z", L"2400-02-29T00:00:00.5000000Z"}) {
        const TimePoint original = at(text);
        const lmx::c_datetime written = toCxFDateTime(original);
        EXPECT_EQ(written.offset, 0);
        const std::int64_t difference = (toTimePoint(written) - original).count();
        EXPECT_LE(std::abs(difference), kTolerance) << std::string(text, text + 29);
    }
}

TEST(CxFErrorTest, NonZeroCodesThrowWithTheDescription) {
    EXPECT_NO_THROW(throwOnCxFError(lmx::ELMX_OK));
    try {
        throwOnCxFError(lmx::ELMX_NOT_WELL_FORMED);
        // Without this line the test would pass when nothing is thrown, since the text is compared
        // only in the handler.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "CxF error: " + lmx::get_error_description(lmx::ELMX_NOT_WELL_FORMED));
    }
}

// Flattens each record to "channel|severity|message" so that a test can compare plain strings. A
// missing attribute becomes "?", which shows up in the comparison instead of being read through an
// empty reference.
class RecordCollector : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    void consume(const boost::log::record_view& record) {
        std::lock_guard lock(mutex);
        const auto channel = boost::log::extract<std::wstring>("Channel", record);
        const auto severity = boost::log::extract<utils::LogSeverity>("Severity", record);
        const auto message = boost::log::extract<std::wstring>("Message", record);
        records.push_back((channel ? *channel : L"?") + L"|" + (severity ? severity->wstring() : L"?") + L"|" +
                          (message ? *message : L"?"));
    }
    std::mutex mutex;
    std::vector<std::wstring> records;
};

TEST(CxFLoggerTest, RecordsCarryTheChannelAndReachNoSinkUntilEnabled) {
    namespace logging = boost::log;
    auto backend = boost::make_shared<RecordCollector>();
    auto sink = boost::make_shared<logging::sinks::synchronous_sink<RecordCollector>>(backend);
    logging::core::get()->add_sink(sink);
    // Logged while the sink is already attached, so only the disabled core can keep it out of the
    // list compared at the end.
    BOOST_LOG_SEV(logger(), utils::logSeverity(3)) << L"dropped";
    // A Boost.Log core starts enabled, so this holds only if logging was switched off earlier. The
    // check comes after the first use of logger() for that reason.
    EXPECT_FALSE(logging::core::get()->get_logging_enabled());

    logging::core::get()->set_logging_enabled(true);
    BOOST_LOG_SEV(logger(), utils::logSeverity(3)) << L"\"a.cxf\" is not a supported CxF file";
    // Puts the core back into the state checked above. Without the removal, the collector would go
    // on receiving the records of later tests.
    logging::core::get()->set_logging_enabled(false);
    logging::core::get()->remove_sink(sink);
    EXPECT_EQ(backend->records, std::vector<std::wstring>{L"CxF|warning|\"a.cxf\" is not a supported CxF file"});
}

TEST(CxFCreationTest, MeasurementsAperturesAndUnsupportedEntries) {
    const ov::not_null<std::shared_ptr<const m::DeviceDescription>> instrument(
        std::make_shared<m::SingleAngleDeviceDescription>(L"Maker", L"Meter", L"42"));
    // With a single text, it serves as both identifier and name; the longer form below sets them
    // apart.
    const auto named = createMeasurement(instrument, L"Panel 1");
    EXPECT_EQ(named->getIdentifier(), L"Panel 1");
    EXPECT_EQ(named->getName(), L"Panel 1");
    const auto both = createMeasurement(instrument, L"m1", L"Panel 1");
    EXPECT_EQ(both->getIdentifier(), L"m1");
    EXPECT_EQ(both->getName(), L"Panel 1");
    // Addresses are compared: the measurement must refer to the very device object it was given,
    // not to an equal copy.
    EXPECT_EQ(&both->getInstrument(), &*instrument);

    // The argument is a radius: 2.0 gives a diameter of 4.0 mm, and the name is made from the
    // diameter.
    const auto disc = createDiscAperture(2.0);
    EXPECT_EQ(disc->getDiameterMM(), 4.0);
    EXPECT_EQ(disc->getName(), L"4.0 mm");

    try {
        throw std::runtime_error("Measurement has no color samples");
    } catch (...) {
        // Only the name is passed. The message comes from the exception being handled, so the call
        // belongs inside a catch block.
        const auto unsupported = createUnsupportedMeasurement(L"Panel 2");
        EXPECT_EQ(unsupported->getName(), L"Panel 2");
        EXPECT_EQ(unsupported->getErrorMessage(), L"Measurement has no color samples");
    }
}

TEST(CxFApertureTest, SamplesShareAnApertureOnlyWhenEveryOneMatches) {
    using fixtures::disc;
    // The samples differ in nothing but the aperture diameter, so that alone decides the results
    // below.
    const auto onDisc = [](double diameter) {
        return ov::not_null<std::shared_ptr<const m::Sample>>(std::make_shared<m::ReflectanceSample>(
            fixtures::flatSpectrum(3, 0.5f),
            ov::not_null<std::shared_ptr<const m::BidirectionalSpotGeometry>>(
                std::make_shared<m::BidirectionalSpotGeometry>(fixtures::direction(0.5, 0, 0.866),
                                                               fixtures::direction(0, 0, 1), disc(diameter), L"g",
                                                               m::Illumination()))));
    };
    const std::shared_ptr<const ov::measurement::geometry::Aperture> six = disc(6).get();
    // An empty list counts as sharing, so a true result does not promise that there is a sample to
    // look at.
    EXPECT_TRUE(samplesShareAperture({}, six));
    EXPECT_TRUE(samplesShareAperture({onDisc(6), onDisc(6)}, six));
    // The odd aperture stands last here and first in the next check, so looking at only one end of
    // the list would fail one of them.
    EXPECT_FALSE(samplesShareAperture({onDisc(6), onDisc(8)}, six));
    EXPECT_FALSE(samplesShareAperture({onDisc(8), onDisc(6)}, six));
}

}  // namespace
}  // namespace KORVELT::cxf
