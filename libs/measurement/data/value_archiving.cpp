#include "libs/measurement/data/value_archiving.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <vector>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace ov::measurement::archiving {

namespace ser = ov::serialization;

namespace {

constexpr std::uint64_t maxRecordBody = std::numeric_limits<std::uint32_t>::max();

// The product of the four dimensions, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> valueCount(const ov::ImageDimensions& d) {
    try {
        return ov::detail::checkedValueCount(d);
    } catch (const std::bad_array_new_length&) {
        return std::nullopt;
    }
}

std::string dimensionsText(const ov::ImageDimensions& d) {
    return std::to_string(d.width) + " x " + std::to_string(d.height) + " x " + std::to_string(d.depth) + " x " +
           std::to_string(d.channels);
}

// Reads count floats into a new zero-filled array. Without a byte limit the count is only a
// claim: the values are collected in bounded pieces as they arrive, so a lying count ends in
// the reader's end-of-data error instead of a huge allocation.
std::unique_ptr<float[]> readFloats(ser::Unarchiver& unarchiver, std::uint64_t count) {
    static_assert(std::endian::native == std::endian::little, "archives are little-endian");
    const std::uint64_t bytes = ser::detail::byteSize(count, sizeof(float));
    if (unarchiver.isLimited() || bytes <= ser::detail::kPieceBytes) {
        std::unique_ptr<float[]> values(new float[count]());
        if (count != 0) unarchiver.readBytes(values.get(), bytes);
        return values;
    }
    std::vector<float> pieces;
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t piece = std::min(count - done, std::max(ser::detail::kPieceBytes / sizeof(float), done));
        pieces.resize(static_cast<std::size_t>(done + piece));
        unarchiver.readBytes(pieces.data() + done, piece * sizeof(float));
        done += piece;
    }
    std::unique_ptr<float[]> values(new float[count]());
    std::copy(pieces.begin(), pieces.end(), values.get());
    return values;
}

}  // namespace


void writeFloatVector(ser::Archiver& archiver, const Eigen::VectorXf& vector) {
    const std::uint64_t start = archiver.beginRecord(1);
    const auto rows = static_cast<std::uint64_t>(vector.rows());
    archiver.write(rows).write(std::uint64_t{1});
    archiver.writeRawBuffer(rows == 0 ? nullptr : vector.data(), rows);
    archiver.endRecord(start);
}

void readFloatVector(ser::Unarchiver& unarchiver, Eigen::VectorXf& vector) {
    unarchiver.beginRecord(1);
    const std::uint64_t start = unarchiver.getBytesRead();
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    unarchiver.read(rows).read(columns);
    // A column vector has one column; anything else is a damaged record.
    if (columns != 1)
        throw std::invalid_argument("Unexpected column count " + std::to_string(columns) + " for a float column vector.");
    if (rows > static_cast<std::uint64_t>(std::numeric_limits<Eigen::Index>::max()) / sizeof(float))
        ser::detail::throwCountTooLarge(rows, sizeof(float));
    Eigen::VectorXf values;
    const bool present = unarchiver.readRawBuffer<float>(rows, [&values](std::uint64_t n) {
        values.resize(static_cast<Eigen::Index>(n));
        return values.data();
    });
    if (!present && rows != 0) ser::detail::throwRawBufferSize(0, typeid(float), rows);
    unarchiver.endRecord(start);
    vector = std::move(values);
}

void writeSpectrum(ser::Archiver& archiver, const ov::Spectrum& spectrum) {
    const std::uint64_t start = archiver.beginRecord(1);
    writeFloatVector(archiver, spectrum.wavelengths);
    writeFloatVector(archiver, spectrum.values);
    archiver.endRecord(start);
}

void readSpectrum(ser::Unarchiver& unarchiver, ov::Spectrum& spectrum) {
    unarchiver.beginRecord(1);
    const std::uint64_t start = unarchiver.getBytesRead();
    ov::Spectrum read;
    readFloatVector(unarchiver, read.wavelengths);
    readFloatVector(unarchiver, read.values);
    unarchiver.endRecord(start);
    spectrum = std::move(read);
}

void writeSize(ser::Archiver& archiver, const ov::SizeT<std::size_t>& size) {
    const std::uint64_t start = archiver.beginRecord(1);
    archiver.write(static_cast<std::uint64_t>(size.width)).write(static_cast<std::uint64_t>(size.height));
    archiver.endRecord(start);
}

void readSize(ser::Unarchiver& unarchiver, ov::SizeT<std::size_t>& size) {
    unarchiver.beginRecord(1);
    const std::uint64_t start = unarchiver.getBytesRead();
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    unarchiver.read(width).read(height);
    unarchiver.endRecord(start);
    size = ov::SizeT<std::size_t>(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
}

void writeDateTime(ser::Archiver& archiver, const metadata::time_point& time) {
    const std::uint64_t start = archiver.beginRecord(0);
    archiver.write(static_cast<std::int64_t>(time.time_since_epoch().count()));
    archiver.endRecord(start);
}

void readDateTime(ser::Unarchiver& unarchiver, metadata::time_point& time) {
    unarchiver.beginRecord(0);
    const std::uint64_t start = unarchiver.getBytesRead();
    std::int64_t ticks = 0;
    unarchiver.read(ticks);
    unarchiver.endRecord(start);
    time = metadata::time_point(metadata::time_point::duration(ticks));
}

void writeIllumination(ser::Archiver& archiver, const Illumination& illumination) {
    archiver.write(static_cast<std::int64_t>(illumination.index()));
    if (const auto* standard = std::get_if<0>(&illumination))
        writeEnumerationValue(archiver, *standard);
    else if (const auto* spectrum = std::get_if<1>(&illumination))
        writeSpectrum(archiver, *spectrum);
    else
        throw std::bad_variant_access();
}

void readIllumination(ser::Unarchiver& unarchiver, Illumination& illumination) {
    std::uint64_t index = 0;
    unarchiver.read(index);
    if (index == 0) {
        StandardIllumination standard;
        readEnumerationValue(unarchiver, standard);
        illumination = standard;
    } else if (index == 1) {
        ov::Spectrum spectrum;
        readSpectrum(unarchiver, spectrum);
        illumination = std::move(spectrum);
    } else {
        ser::detail::throwVariantIndex(index, typeid(Illumination));
    }
}

void writeColorSpecification(ser::Archiver& archiver, const ColorSpecification& specification) {
    archiver.write(static_cast<std::int64_t>(specification.index()));
    switch (specification.index()) {
        case 0:
            writeFloatVector(archiver, std::get<0>(specification));
            return;
        case 1:
            writeMatrix(archiver, std::get<1>(specification));
            return;
        case 2:
            writeSpectrum(archiver, std::get<2>(specification));
            return;
    }
    throw std::bad_variant_access();
}

void readColorSpecification(ser::Unarchiver& unarchiver, ColorSpecification& specification) {
    std::uint64_t index = 0;
    unarchiver.read(index);
    switch (index) {
        case 0: {
            Eigen::VectorXf wavelengths;
            readFloatVector(unarchiver, wavelengths);
            specification.emplace<0>(std::move(wavelengths));
            return;
        }
        case 1: {
            ov::MatrixT<float, 3, 3> matrix;
            readMatrix(unarchiver, matrix);
            specification.emplace<1>(matrix);
            return;
        }
        case 2: {
            ov::Spectrum response;
            readSpectrum(unarchiver, response);
            specification.emplace<2>(std::move(response));
            return;
        }
    }
    ser::detail::throwVariantIndex(index, typeid(ColorSpecification));
}

void writeImageRecord(ser::Archiver& archiver, const ov::Image<float>& image) {
    const ov::ImageDimensions& d = image.getDimensions();
    const std::uint64_t start = archiver.beginRecord(1);
    const std::uint64_t base = archiver.beginRecord(1);
    const std::uint64_t dimensions = archiver.beginRecord(1);
    writeSize(archiver, ov::SizeT<std::size_t>(d.width, d.height));
    archiver.write(d.depth).write(d.channels);
    archiver.endRecord(dimensions);
    archiver.endRecord(base);
    const std::uint64_t count = image.isEmpty() ? 0 : ov::detail::checkedValueCount(d);
    // Checked before the values go out: a body the byte count cannot hold is never written.
    if (!image.isEmpty() && ser::detail::byteSize(count, sizeof(float)) > maxRecordBody)
        throw std::length_error("Record body of " + std::to_string(count) + " float values exceeds what its 32-bit byte count can hold.");
    archiver.writeRawBuffer(image.data(), count);
    archiver.endRecord(start);
}

void readImageRecord(ser::Unarchiver& unarchiver, ov::Image<float>& image) {
    unarchiver.beginRecord(1);
    const std::uint64_t start = unarchiver.getBytesRead();
    unarchiver.beginRecord(1);
    const std::uint64_t base = unarchiver.getBytesRead();
    unarchiver.beginRecord(1);
    const std::uint64_t dimensionsStart = unarchiver.getBytesRead();
    ov::SizeT<std::size_t> size;
    readSize(unarchiver, size);
    ov::ImageDimensions dimensions(size.width, size.height, 0, 0);
    unarchiver.read(dimensions.depth).read(dimensions.channels);
    unarchiver.endRecord(dimensionsStart);
    unarchiver.endRecord(base);

    std::uint8_t hasData = 0;
    unarchiver.read(hasData);
    std::unique_ptr<float[]> values;
    if (hasData != 0) {
        // Four numbers from outside: a product beyond 64 bits would let a short buffer stand
        // for a huge image, so no stored count can match it.
        const std::optional<std::uint64_t> expected = valueCount(dimensions);
        if (!expected) {
            std::uint64_t count = 0;
            unarchiver.read(count);
            throw std::invalid_argument("Unexpected data size " + std::to_string(count) + " for raw buffer of " +
                                        ser::typeName(typeid(float)) + "'. Expected " + dimensionsText(dimensions) + ".");
        }
        std::uint64_t count = 0;
        unarchiver.read(count);
        const std::uint64_t bytes = ser::detail::byteSize(count, sizeof(float));
        unarchiver.checkAvailable(bytes);
        if (count != *expected) ser::detail::throwRawBufferSize(count, typeid(float), *expected);
        values = readFloats(unarchiver, count);
    }
    unarchiver.endRecord(start);
    ov::detail::ImageStorageAccess::setDimensions(image, dimensions);
    ov::detail::ImageStorageAccess::replaceValues(image, std::move(values));
}

void writeImageReference(ser::Archiver& archiver, const ov::Image<float>& image) {
    if (typeid(image) != typeid(ov::Image<float>))
        ser::detail::throwCannotSerializeAs(typeid(image), typeid(ov::Image<float>));
    const ser::ArchivingStrategy::object_view view{typeid(ov::Image<float>), typeid(image), &image};
    if (archiver.getStrategy()->write(archiver, view, 1)) return;
    archiver.write(ser::kBaseTypeIndex).write(imageSizeTag);
    writeImageRecord(archiver, image);
}

void readImageReference(ser::Unarchiver& unarchiver, ov::Image<float>& image) {
    std::uint64_t index = 0;
    unarchiver.read(index);
    if (index == 0) throw std::bad_typeid();
    ov::Image<float> read;
    if (index == ser::kBaseTypeIndex) {
        std::uint64_t tag = 0;
        unarchiver.read(tag);
        if (tag != imageSizeTag) ser::detail::throwCannotDeserialize(typeid(ov::Image<float>));
        readImageRecord(unarchiver, read);
    } else {
        ser::ArchivingStrategy::wrapped_output output(ser::ArchivingStrategy::wrapped_output::form::unique);
        ser::ArchivingStrategy::read_request request{index, typeid(ov::Image<float>), output};
        if (!unarchiver.getStrategy()->read(unarchiver, request, 1))
            ser::detail::throwCannotDeserialize(typeid(ov::Image<float>));
        const std::type_info* held = output.getHeldType();
        if (held == nullptr || *held != typeid(ov::Image<float>))
            ser::detail::throwRequestingHolding(typeid(ov::Image<float>), held);
        std::unique_ptr<ov::Image<float>> object(static_cast<ov::Image<float>*>(output.takeUnique().release()));
        const ov::Image<float>& created = *object;
        if (typeid(created) != typeid(ov::Image<float>))
            ser::detail::throwDeserializeInto(typeid(created), typeid(ov::Image<float>));
        read.swap(*object);
    }
    image.swap(read);
}

}  // namespace ov::measurement::archiving
