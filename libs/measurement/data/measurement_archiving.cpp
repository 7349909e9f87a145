// Archive records of measurements and samples: the Measurement body (version 2, version 1
// read), the Sample body (version 3) and the records of the three sample kinds.
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/data/sample_kinds.h"

#include <stdexcept>

#include "libs/measurement/data/value_archiving.h"
#include "libs/measurement/devices/device_description.h"
#include "libs/serialization/polymorphic.h"

namespace ov::measurement {

namespace ser = ov::serialization;

namespace {

// The field order name, time, correction mode is the format and has to match
// readPrincipalMetadata(). The value from beginRecord() must be handed to endRecord() once the
// body is written.
void writePrincipalMetadata(ser::Archiver& archiver, const metadata::PrincipalMetadata& principal) {
    const std::uint64_t start = archiver.beginRecord(1);
    archiver.writeWideString(principal.getName());
    archiving::writeDateTime(archiver, principal.getDateTime());
    archiving::writeEnumerationField(archiver, principal.getCorrectionMode());
    archiver.endRecord(start);
}

void readPrincipalMetadata(ser::Unarchiver& unarchiver, metadata::PrincipalMetadata& principal) {
    unarchiver.beginRecord(1);
    // Taken after the record header, so the span given to endRecord() covers the body alone.
    const std::uint64_t start = unarchiver.getBytesRead();
    std::wstring name;
    unarchiver.readWideString(name);
    metadata::time_point dateTime;
    archiving::readDateTime(unarchiver, dateTime);
    SpectralCorrectionMode mode = SpectralCorrectionMode::None;
    archiving::readEnumerationField(unarchiver, mode);
    unarchiver.endRecord(start);
    // Assigned only after the whole record was read; an exception before this point leaves the old
    // metadata in place.
    principal = metadata::PrincipalMetadata(name, dateTime, mode);
}

// The AnyMeasurement record is empty: version 1 and the byte count 0.
void writeAnyMeasurementRecord(ser::Archiver& archiver) { archiver.endRecord(archiver.beginRecord(AnyMeasurement::version)); }

void readAnyMeasurementRecord(ser::Unarchiver& unarchiver) {
    // The start position is taken right after the header and passed on at once, which stands for a
    // body of zero bytes.
    unarchiver.beginRecord(AnyMeasurement::version);
    unarchiver.endRecord(unarchiver.getBytesRead());
}

}  // namespace

void Measurement::archive(ser::Archiver& archiver, std::int32_t version) const {
    writeAnyMeasurementRecord(archiver);
    archiver.writeWideString(identifier);
    archiver.write(instrument.get());
    if (version > 1) writePrincipalMetadata(archiver, principal);
    // The count is widened to 64 bits so that the format does not depend on the platform's size_t;
    // the sample pointers follow in list order.
    archiver.write(static_cast<std::uint64_t>(samples.size()));
    for (const auto& sample : samples) archiver.write(sample.get());
}

// Members are filled as they are read, so an exception midway leaves a mix of old and new values,
// and such an object should be discarded.
void Measurement::unarchive(ser::Unarchiver& unarchiver, std::int32_t version) {
    readAnyMeasurementRecord(unarchiver);
    unarchiver.readWideString(identifier);
    instrument = unarchiver.read<ov::not_null<std::shared_ptr<const DeviceDescription>>>();
    if (version >= 2) {
        readPrincipalMetadata(unarchiver, principal);
    } else {
        // Version 1 holds just the time here. The name is taken from the identifier, which
        // therefore has to be read first, and the correction mode becomes None.
        metadata::time_point dateTime;
        archiving::readDateTime(unarchiver, dateTime);
        principal = metadata::PrincipalMetadata(identifier, dateTime, SpectralCorrectionMode::None);
    }
    unarchiver.read(samples);
}

void Sample::archive(ser::Archiver& archiver, std::int32_t) const {
    archiver.write(geometry.get());
    archiver.write(value);
    archiving::writeColorSpecification(archiver, colorSpecification);
    // The flag is inverted: 0 means that a name follows, 1 that there is none. An explicit empty
    // name is thus kept apart from a missing one.
    archiver.write(static_cast<std::uint8_t>(name ? 0 : 1));
    if (name) archiver.writeWideString(*name);
}

void Sample::unarchive(ser::Unarchiver& unarchiver, std::int32_t version) {
    // Refused before any field is read, so the sample is still unchanged.
    if (version < 3)
        throw std::runtime_error("Breaking change prevents deserialization of Sampel version 2 or below.");
    geometry = unarchiver.read<ov::not_null<std::shared_ptr<const Geometry>>>();
    // Read into a local and swapped in after the check, so a refused image never reaches the
    // sample. An image of 0 x 0 x 0 with 0 channels passes as empty; one of 2 x 2 x 1 with 3
    // channels and no data is refused.
    ov::Image<float> image;
    archiving::readImageReference(unarchiver, image);
    // Accessors index the value array by the dimensions: an image that claims pixels but
    // carries no values must not become a sample.
    if (image.isEmpty() && (image.getWidth() != 0 || image.getHeight() != 0 || image.getDepth() != 0 ||
                            image.getChannels() != 0))
        throw std::invalid_argument("Sample value image of " + std::to_string(image.getWidth()) + " x " +
                                    std::to_string(image.getHeight()) + " x " + std::to_string(image.getDepth()) +
                                    " x " + std::to_string(image.getChannels()) + " values holds no data.");
    value.swap(image);
    archiving::readColorSpecification(unarchiver, colorSpecification);
    // Any value other than 0 counts as no name, and a name the sample held before is then cleared.
    std::uint8_t noName = 1;
    unarchiver.read(noName);
    if (noName == 0)
        name = unarchiver.read<std::wstring>();
    else
        name.reset();
}

namespace {

// A kind's record holds the Sample record and nothing else.
void writeKindBody(ser::Archiver& archiver, const Sample& sample) {
    // The nested record carries the Sample version, which is independent of the version given to
    // the kind's own archive().
    const std::uint64_t start = archiver.beginRecord(Sample::archiveVersion);
    // The qualified call bypasses virtual dispatch. A plain archive() would come back to the
    // kind's override and recurse without end.
    sample.Sample::archive(archiver, Sample::archiveVersion);
    archiver.endRecord(start);
}

void readKindBody(ser::Unarchiver& unarchiver, Sample& sample) {
    // The version found in the nested record, not the kind's, goes to Sample::unarchive(), which
    // decides whether it can be read.
    const std::int32_t version = unarchiver.beginRecord(Sample::archiveVersion);
    const std::uint64_t start = unarchiver.getBytesRead();
    sample.Sample::unarchive(unarchiver, version);
    unarchiver.endRecord(start);
}

}  // namespace

// The version argument is unused because the kinds add no fields. The three bodies have the same
// layout, so the kind can't be told from the body itself.
void ReflectanceSample::archive(ser::Archiver& archiver, std::int32_t) const { writeKindBody(archiver, *this); }
void ReflectanceSample::unarchive(ser::Unarchiver& unarchiver, std::int32_t) { readKindBody(unarchiver, *this); }
void TransmittanceSample::archive(ser::Archiver& archiver, std::int32_t) const { writeKindBody(archiver, *this); }
void TransmittanceSample::unarchive(ser::Unarchiver& unarchiver, std::int32_t) { readKindBody(unarchiver, *this); }
void GlossSample::archive(ser::Archiver& archiver, std::int32_t) const { writeKindBody(archiver, *this); }
void GlossSample::unarchive(ser::Unarchiver& unarchiver, std::int32_t) { readKindBody(unarchiver, *this); }

}  // namespace ov::measurement
