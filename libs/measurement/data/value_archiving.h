// Archive encodings of the value types inside the measurement records: float column vectors,
// spectra, fixed matrices, pixel sizes, date-times, enumeration keys and fields, the
// illumination and colour-specification variants, and the value image of a sample.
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

#include "libs/color/matrix.h"
#include "libs/color/spectrum.h"
#include "libs/image/image.h"
#include "libs/image/size.h"
#include "libs/measurement/common/smart_enum.h"
#include "libs/measurement/data/metadata.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/serialization/archiver.h"

namespace ov::measurement::archiving {

// Record of version 1: uint64 rows, uint64 columns (1), uint8 has data, then uint64 count and
// the floats when it has data.
void writeFloatVector(ov::serialization::Archiver& archiver, const Eigen::VectorXf& vector);
void readFloatVector(ov::serialization::Unarchiver& unarchiver, Eigen::VectorXf& vector);

// Record of version 1: the wavelength vector, then the value vector.
void writeSpectrum(ov::serialization::Archiver& archiver, const ov::Spectrum& spectrum);
void readSpectrum(ov::serialization::Unarchiver& unarchiver, ov::Spectrum& spectrum);

// Record of version 1 holding a record of version 0 with the elements in storage order.
template <class T, int R, int C>
void writeMatrix(ov::serialization::Archiver& archiver, const ov::MatrixT<T, R, C>& matrix) {
    const std::uint64_t outer = archiver.beginRecord(1);
    const std::uint64_t inner = archiver.beginRecord(0);
    for (std::size_t i = 0; i < matrix.size; ++i) archiver.write(matrix[i]);
    archiver.endRecord(inner);
    archiver.endRecord(outer);
}

template <class T, int R, int C>
void readMatrix(ov::serialization::Unarchiver& unarchiver, ov::MatrixT<T, R, C>& matrix) {
    unarchiver.beginRecord(1);
    const std::uint64_t outer = unarchiver.getBytesRead();
    unarchiver.beginRecord(0);
    const std::uint64_t inner = unarchiver.getBytesRead();
    ov::MatrixT<T, R, C> values;
    for (std::size_t i = 0; i < values.size; ++i) unarchiver.read(values[i]);
    unarchiver.endRecord(inner);
    unarchiver.endRecord(outer);
    matrix = values;
}

// Record of version 1: uint64 width, uint64 height.
void writeSize(ov::serialization::Archiver& archiver, const ov::SizeT<std::size_t>& size);
void readSize(ov::serialization::Unarchiver& unarchiver, ov::SizeT<std::size_t>& size);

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
void writeColorSpecification(ov::serialization::Archiver& archiver, const ColorSpecification& specification);
void readColorSpecification(ov::serialization::Unarchiver& unarchiver, ColorSpecification& specification);

// The value image of a sample, a polymorphic value without null flag: the type index the
// archiver's strategy gives ov::Image<float>, or all ones and the size tag 48, then the image
// record. Reading refuses the index 0 (std::bad_typeid) and any other class.
inline constexpr std::uint64_t imageSizeTag = 48;
void writeImageReference(ov::serialization::Archiver& archiver, const ov::Image<float>& image);
void readImageReference(ov::serialization::Unarchiver& unarchiver, ov::Image<float>& image);

// The image record of version 1: the ImageBase record (holding the ImageDimensions record:
// the SizeT record, depth, channels), uint8 has data, uint64 count and the floats.
void writeImageRecord(ov::serialization::Archiver& archiver, const ov::Image<float>& image);
void readImageRecord(ov::serialization::Unarchiver& unarchiver, ov::Image<float>& image);

}  // namespace ov::measurement::archiving
