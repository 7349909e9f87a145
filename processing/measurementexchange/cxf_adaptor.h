// The version-independent CxF interfaces the rest of the system sees, and what the CxF2 and
// CxF3 adaptors share: the "CxF" log channel, the conversion of the documents' date-time
// values to and from the measurement time stamp, library codes as exceptions, and the
// creation of measurements, apertures and unsupported measurements.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>

#include "libs/base/not_null.h"
#include "libs/measurement/data/measurement.h"
#include "processing/measurementexchange/lmx_runtime.h"
#include "processing/utils/log_severity.h"

namespace ov::measurement {
class DeviceDescription;
namespace geometry {
class Aperture;
class DiscAperture;
}  // namespace geometry
}  // namespace ov::measurement

namespace KORVELT::cxf {

enum class CxFVersion : std::int32_t {
    CxF2 = 0,
    CxF3 = 1,
};

class CxFReadAdaptor {
public:
    virtual ~CxFReadAdaptor() = default;

    virtual CxFVersion getVersion() const = 0;
    // Never throws.
    virtual std::uint64_t getNumMeasurements() = 0;
    // An index not below the count throws std::out_of_range "invalid measurement index".
    virtual std::wstring getMeasurementName(std::uint64_t index) = 0;
    // A Measurement when the entry converts, else an UnsupportedMeasurement with the entry's
    // name and the exception that stopped it; only a bad index throws, before converting.
    virtual ov::not_null<std::shared_ptr<ov::measurement::AnyMeasurement>> getMeasurement(std::uint64_t index) = 0;
};

// Filled by operations in any order, then written; every failure throws std::runtime_error
// and the document keeps what was appended before it. Deleting it discards an unwritten
// document.
class CxFWriteAdaptor {
public:
    virtual ~CxFWriteAdaptor() = default;

    virtual CxFVersion getVersion() const = 0;
    virtual void setCreator(const std::wstring& creator) = 0;
    virtual void setCreatorVersion(const std::wstring& version) = 0;
    // The document's name (CxF2) or description (CxF3).
    virtual void setName(const std::wstring& name) = 0;
    virtual void addTag(const std::wstring& name, const std::wstring& value) = 0;
    virtual void addMeasurement(const ov::measurement::Measurement& measurement) = 0;
    virtual bool canWriteSample(const ov::measurement::Sample& sample) = 0;
    virtual void writeFile(const std::wstring& path) = 0;
};

using Logger = boost::log::sources::wseverity_channel_logger_mt<utils::LogSeverity, std::wstring>;

// The adaptors' logger, channel "CxF", made once on first use from any thread; making it
// switches the processing library's logging core off (see processing/utils/logging.h).
Logger& logger();

using TimePoint = ov::measurement::Measurement::time_point;

// The fields as a UTC date and time plus the offset's minutes; the local zone plays no part.
// Fields before 1970 give some time point, never an exception.
TimePoint toTimePoint(const lmx::c_datetime& dateTime);
// UTC fields with offset 0; a time point before 1970 gives the default c_datetime.
lmx::c_datetime toCxFDateTime(const TimePoint& timePoint);

// Throws std::runtime_error "CxF error: " + the code's description for every non-zero code.
void throwOnCxFError(lmx::elmx_error code);

// True when every sample's geometry aperture isSameAperture as `aperture`; true when empty.
bool samplesShareAperture(const ov::measurement::Measurement::SampleList& samples,
                          const std::shared_ptr<const ov::measurement::geometry::Aperture>& aperture);

// The name also serves as the identifier.
ov::not_null<std::shared_ptr<ov::measurement::Measurement>> createMeasurement(
    ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>> instrument, const std::wstring& name);
ov::not_null<std::shared_ptr<ov::measurement::Measurement>> createMeasurement(
    ov::not_null<std::shared_ptr<const ov::measurement::DeviceDescription>> instrument,
    const std::wstring& identifier, const std::wstring& name);
// Called inside a catch block: carries the exception being handled.
ov::not_null<std::shared_ptr<ov::measurement::UnsupportedMeasurement>> createUnsupportedMeasurement(
    const std::wstring& name);
// A disc with an empty name, which then names itself by its diameter.
ov::not_null<std::shared_ptr<ov::measurement::geometry::DiscAperture>> createDiscAperture(double radiusMM);

}  // namespace KORVELT::cxf
