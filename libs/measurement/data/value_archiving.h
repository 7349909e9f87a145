// Archive encodings of the value types inside the measurement records: spectra, date-times,
// enumeration keys and fields, the illumination variant, the variant that says what a sample's
// channels mean, and the value image of a sample. Float vectors, fixed matrices, pixel sizes
// and the image record are the shared codecs of eigen_archiving.h and image_archiving.h; where
// the measurement records admit less than those codecs, the readers here check more around them.
//
// Readers fill an existing object. Every count from the archive is checked before it sizes
// anything (the unarchiver's raw-buffer read compares it with the expected count, checks it
// against the byte limit and, without one, reads in bounded pieces), and a record writer
// refuses a body that its 32-bit byte count cannot describe.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include <Eigen/Core>

#include "libs/color/spectrum.h"
#include "libs/image/image.h"
#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/data/metadata.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/serialization/archiver.h"
#include "libs/serialization/eigen_archiving.h"
#include "libs/serialization/image_archiving.h"

namespace ov::measurement::archiving {

// The float vector record (ValueCodec<Eigen::VectorXf>) of a column vector: a record whose
// column count is not 1 is refused before its values are read.
void readFloatVector(ov::serialization::Unarchiver& unarchiver, Eigen::VectorXf& vector);

// Record of version 1: the wavelength vector, then the value vector.
void writeSpectrum(ov::serialization::Archiver& archiver, const ov::Spectrum& spectrum);
void readSpectrum(ov::serialization::Unarchiver& unarchiver, ov::Spectrum& spectrum);

// Record of version 0: int64 ticks of 100 ns since 1970-01-01 00:00 UTC.
void writeDateTime(ov::serialization::Archiver& archiver, const metadata::time_point& time);
void readDateTime(ov::serialization::Unarchiver& unarchiver, metadata::time_point& time);

// uint32 marker 0, then the value as a 32-bit integer. A reader that finds another marker
// sets the value to 0 and reads nothing more for it.
template <class E>
void writeEnumerationField(ov::serialization::Archiver& archiver, E value) {
    static_assert(sizeof(E) == 4, "a 32-bit enumeration");
    archiver.write(std::uint32_t{0}).write(static_cast<std::int32_t>(value));
}

template <class E>
void readEnumerationField(ov::serialization::Unarchiver& unarchiver, E& value) {
    static_assert(sizeof(E) == 4, "a 32-bit enumeration");
    std::uint32_t marker = 0;
    unarchiver.read(marker);
    std::int32_t raw = 0;
    if (marker == 0) unarchiver.read(raw);
    value = static_cast<E>(raw);
}

// Record of version 2 holding the key (an empty string without value). Version 1 holds the
// key in a nested record of version 1; version 0 holds it directly.
inline constexpr std::int32_t enumerationValueVersion = 2;

template <class Base>
void writeEnumerationValue(ov::serialization::Archiver& archiver, const ov::SmartEnum<Base>& value) {
    const std::uint64_t start = archiver.beginRecord(enumerationValueVersion);
    archiver.writeWideString(value.wstring());
    archiver.endRecord(start);
}

// The body, given the version its caller has read and accepted.
template <class Base>
void readEnumerationBody(ov::serialization::Unarchiver& unarchiver, ov::SmartEnum<Base>& value, std::int32_t version) {
    std::wstring key;
    if (version == 1) {
        unarchiver.beginRecord(1);
        const std::uint64_t start = unarchiver.getBytesRead();
        unarchiver.readWideString(key);
        unarchiver.endRecord(start);
    } else {
        unarchiver.readWideString(key);
    }
    if (key.empty())
        value.reset();
    else
        value.assign(key);
}

template <class Base>
void readEnumerationValue(ov::serialization::Unarchiver& unarchiver, ov::SmartEnum<Base>& value) {
    const std::int32_t version = unarchiver.beginRecord(enumerationValueVersion);
    const std::uint64_t start = unarchiver.getBytesRead();
    readEnumerationBody(unarchiver, value, version);
    unarchiver.endRecord(start);
}

// int64 alternative (0 a standard illumination, 1 a spectrum), then its record.
void writeIllumination(ov::serialization::Archiver& archiver, const Illumination& illumination);
void readIllumination(ov::serialization::Unarchiver& unarchiver, Illumination& illumination);

// int64 alternative (0 wavelengths, 1 colour matrix, 2 system response), then its record.
void writeColorSpecification(ov::serialization::Archiver& archiver, const ColorSpecification& channels);
void readColorSpecification(ov::serialization::Unarchiver& unarchiver, ColorSpecification& channels);

// The value image of a sample, a polymorphic value without null flag: the type index the
// archiver's strategy gives ov::Image<float>, or all ones and the size tag 48, then the image
// record (ValueCodec<ov::Image<float>>, which the writer uses as it is). Reading refuses the
// index 0 (std::bad_typeid) and any other class.
void readImageReference(ov::serialization::Unarchiver& unarchiver, ov::Image<float>& image);

// The image record as a sample holds it: a buffer of no values stays a buffer, so the record is
// written back as it was read, and dimensions whose value count does not fit 64 bits are
// refused with the raw buffer's message once the buffer is there (without a buffer they are
// kept, and the sample refuses them).
void readImageRecord(ov::serialization::Unarchiver& unarchiver, ov::Image<float>& image);

}  // namespace ov::measurement::archiving
