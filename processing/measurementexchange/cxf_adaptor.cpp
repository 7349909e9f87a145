/*
 * Converts between calendar fields and time points counted in 100 ns ticks, and supplies the small
 * helpers for logging, error codes, aperture comparison and object creation that the adaptors
 * build on. The two date conversions belong together: toCxFDateTime calls toTimePoint on its own
 * half-finished result to find the fraction of a second, so a change to one affects the other. The
 * logger is the only state kept here.
 */
#include "processing/measurementexchange/cxf_adaptor.h"

#include <cmath>
#include <stdexcept>

#include <boost/log/keywords/channel.hpp>

#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/aperture.h"
#include "libs/measurement/geometry/geometry.h"
#include "processing/measurementexchange/detail/civil_date.h"
#include "processing/utils/logging.h"

namespace KORVELT::cxf {

namespace {

// One tick is 100 ns, the unit of TimePoint's count in both conversions.
constexpr std::int64_t kTicksPerSecond = 10'000'000;

}  // namespace

Logger& logger() {
    // Function-local statics are initialised once, even with several threads calling. The comma
    // expression below uses that to run loggingCore() a single time and discard its result.
    static Logger instance(boost::log::keywords::channel = std::wstring(L"CxF"));
    static const bool switchedOff = (utils::loggingCore(), true);
    (void)switchedOff;
    return instance;
}

TimePoint toTimePoint(const lmx::c_datetime& dateTime) {
    // Our own calendar arithmetic: timegm and mktime would bring in the process's time zone.
    const float seconds = dateTime.seconds;
    // Seconds that are not finite or beyond any date count as 0; the cast would be undefined.
    const bool usable = std::isfinite(seconds) && std::fabs(seconds) < 1e12f;
    // The cast cuts towards zero, so 12.75 gives 12 here and leaves 0.75 for the fraction, which
    // becomes 7,500,000 ticks.
    const std::int64_t whole = usable ? static_cast<std::int64_t>(seconds) : 0;
    const std::int64_t wholeSeconds =
        lmx::detail::daysFromCivil(dateTime.year, dateTime.month, dateTime.day) * 86400 +
        static_cast<std::int64_t>(dateTime.hours) * 3600 + static_cast<std::int64_t>(dateTime.minutes) * 60 + whole;
    // The fraction in single precision, widened, as whole nanoseconds, then in 100 ns ticks.
    const float fraction = usable ? seconds - static_cast<float>(whole) : 0.0f;
    const auto nanoseconds = static_cast<std::int64_t>(static_cast<double>(fraction) * 1e9);
    // Fields no calendar holds (a year in the millions) wrap instead of overflowing.
    const std::uint64_t ticks = static_cast<std::uint64_t>(wholeSeconds) * kTicksPerSecond +
                                static_cast<std::uint64_t>(nanoseconds / 100) +
                                static_cast<std::uint64_t>(static_cast<std::int64_t>(dateTime.offset) * 600'000'000);
    // A negative part, such as a date before 1970, was added as its unsigned two's complement, so
    // the cast back to signed gives the right negative sum.
    return TimePoint{ov::options::Ticks{static_cast<std::int64_t>(ticks)}};
}

lmx::c_datetime toCxFDateTime(const TimePoint& timePoint) {
    lmx::c_datetime result;
    const std::int64_t ticks = timePoint.time_since_epoch().count();
    // The C library's breakdown refuses times before 1970; those keep the default value.
    if (ticks < 0) return result;
    const std::int64_t wholeSeconds = ticks / kTicksPerSecond;
    const lmx::detail::CivilDate date = lmx::detail::civilFromDays(wholeSeconds / 86400);
    // For second 3,725 of the day the fields below become 1 hour, 62 % 60 = 2 minutes and 5
    // seconds.
    const std::int64_t secondOfDay = wholeSeconds % 86400;
    result.year = static_cast<std::int32_t>(date.year);
    result.month = date.month;
    result.day = date.day;
    result.hours = static_cast<std::int32_t>(secondOfDay / 3600);
    result.minutes = static_cast<std::int32_t>(secondOfDay / 60 % 60);
    result.seconds = static_cast<float>(secondOfDay % 60);
    // Must come before the toTimePoint call below, which reads the offset; with 0 it adds nothing
    // to the difference.
    result.set_offset(0, 0);
    // The fields hold whole seconds so far, so the difference is the part below one second. A rest
    // of 7,500,000 ticks is 750,000,000 ns and adds 0.75.
    const std::int64_t rest = ticks - toTimePoint(result).time_since_epoch().count();
    result.seconds += static_cast<float>(static_cast<double>(rest * 100) * 1e-9);
    return result;
}

void throwOnCxFError(lmx::elmx_error code) {
    if (code != lmx::ELMX_OK) throw std::runtime_error("CxF error: " + lmx::get_error_description(code));
}

bool samplesShareAperture(const ov::measurement::Measurement::SampleList& samples,
                          const std::shared_ptr<const ov::measurement::geometry::Aperture>& aperture) {
    for (const auto& sample : samples) {
        // The null test sits inside the loop, so a null aperture gives false only when there is a
        // sample to compare.
        if (aperture == nullptr || !sample->getGeometry().getAperture()->isSameAperture(*aperture)) return false;
    }
    return true;
}

ov::not_null<std::shared_ptr<ov::measurement::Measurement>> createMeasurement(
    ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>> instrument, const std::wstring& name) {
    return ov::not_null<std::shared_ptr<ov::measurement::Measurement>>(
        std::make_shared<ov::measurement::Measurement>(std::move(instrument), name));
}

ov::not_null<std::shared_ptr<ov::measurement::Measurement>> createMeasurement(
    ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>> instrument,
    const std::wstring& identifier, const std::wstring& name) {
    return ov::not_null<std::shared_ptr<ov::measurement::Measurement>>(
        std::make_shared<ov::measurement::Measurement>(std::move(instrument), identifier, name));
}

ov::not_null<std::shared_ptr<ov::measurement::UnsupportedMeasurement>> createUnsupportedMeasurement(
    const std::wstring& name) {
    // Outside a catch block current_exception() is null, which not_null must not hold, so a
    // general error takes its place.
    std::exception_ptr error = std::current_exception();
    if (error == nullptr) error = std::make_exception_ptr(std::runtime_error("measurement unsupported"));
    return ov::not_null<std::shared_ptr<ov::measurement::UnsupportedMeasurement>>(
        std::make_shared<ov::measurement::UnsupportedMeasurement>(name, ov::not_null<std::exception_ptr>(error)));
}

ov::not_null<std::shared_ptr<ov::measurement::geometry::DiscAperture>> createDiscAperture(double radiusMM) {
    return ov::not_null<std::shared_ptr<ov::measurement::geometry::DiscAperture>>(
        std::make_shared<ov::measurement::geometry::DiscAperture>(radiusMM, std::wstring()));
}

}  // namespace KORVELT::cxf
