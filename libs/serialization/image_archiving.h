// Archive encodings of the image and colour value types that other records hold: pixel sizes
// (ov::SizeT), fixed-size matrices (ov::MatrixT), image dimensions and float images.
//
//   SizeT<T>         record of version 1: width, height, each in its own form (uint64 for
//                    pixel counts, float64 for millimetres).
//   MatrixT<T, R, C> record of version 1 holding one record of version 0 whose body is the
//                    R * C coefficients in storage (column-major) order, nothing else.
//   ImageDimensions  record of version 1: the SizeT record of width and height, uint64 depth,
//                    uint64 channels.
//   Image<float>     a polymorphic value: the type index (the all-ones index and the size tag
//                    48 where no strategy lists it), then its record of version 1: the image
//                    base record (version 1) holding the dimensions record, then a raw buffer
//                    of width * height * depth * channels floats (flag 0: no buffer).
//
// Apart from archiver.h so that the image and colour headers reach only the code that
// archives these types.
#pragma once

#include "libs/color/matrix.h"
#include "libs/image/image.h"
#include "libs/image/size.h"
#include "libs/serialization/archiver.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace ov::serialization {

template <class T>
struct ValueCodec<ov::SizeT<T>> {
    static constexpr std::int32_t archiveVersion = 1;

    static void write(Archiver& archiver, const ov::SizeT<T>& size) {
        const std::uint64_t start = archiver.beginRecord(archiveVersion);
        archiver.write(size.width).write(size.height);
        archiver.endRecord(start);
    }
    static void read(Unarchiver& unarchiver, ov::SizeT<T>& size) {
        unarchiver.beginRecord(archiveVersion);
        const std::uint64_t start = unarchiver.getBytesRead();
        ov::SizeT<T> fresh;
        unarchiver.read(fresh.width).read(fresh.height);
        unarchiver.endRecord(start);
        size = fresh;
    }
};

template <class T, int R, int C>
struct ValueCodec<ov::MatrixT<T, R, C>> {
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::int32_t coefficientsVersion = 0;

    static void write(Archiver& archiver, const ov::MatrixT<T, R, C>& matrix) {
        const std::uint64_t outer = archiver.beginRecord(archiveVersion);
        const std::uint64_t inner = archiver.beginRecord(coefficientsVersion);
        for (std::size_t i = 0; i < ov::MatrixT<T, R, C>::size; ++i) archiver.write(matrix[i]);
        archiver.endRecord(inner);
        archiver.endRecord(outer);
    }
    static void read(Unarchiver& unarchiver, ov::MatrixT<T, R, C>& matrix) {
        unarchiver.beginRecord(archiveVersion);
        const std::uint64_t outer = unarchiver.getBytesRead();
        unarchiver.beginRecord(coefficientsVersion);
        const std::uint64_t inner = unarchiver.getBytesRead();
        ov::MatrixT<T, R, C> fresh;
        for (std::size_t i = 0; i < ov::MatrixT<T, R, C>::size; ++i) unarchiver.read(fresh[i]);
        unarchiver.endRecord(inner);
        unarchiver.endRecord(outer);
        matrix = fresh;
    }
};

template <>
struct ValueCodec<ov::ImageDimensions> {
    static constexpr std::int32_t archiveVersion = 1;

    static void write(Archiver& archiver, const ov::ImageDimensions& d) {
        const std::uint64_t start = archiver.beginRecord(archiveVersion);
        archiver.write(ov::SizeT<std::uint64_t>(d.width, d.height)).write(d.depth).write(d.channels);
        archiver.endRecord(start);
    }
    static void read(Unarchiver& unarchiver, ov::ImageDimensions& d) {
        unarchiver.beginRecord(archiveVersion);
        const std::uint64_t start = unarchiver.getBytesRead();
        ov::SizeT<std::uint64_t> size;
        ov::ImageDimensions fresh;
        unarchiver.read(size).read(fresh.depth).read(fresh.channels);
        unarchiver.endRecord(start);
        fresh.width = size.width;
        fresh.height = size.height;
        d = fresh;
    }
};

template <>
struct ValueCodec<ov::Image<float>> {
    static constexpr std::int32_t archiveVersion = 1;
    static constexpr std::int32_t imageBaseVersion = 1;
    static constexpr std::uint64_t archiveSizeTag = sizetag::kImageFloat;

    static void write(Archiver& archiver, const ov::Image<float>& image) {
        const std::uint64_t start = archiver.beginRecord(archiveVersion);
        const std::uint64_t base = archiver.beginRecord(imageBaseVersion);
        archiver.write(image.getDimensions());
        archiver.endRecord(base);
        const std::uint64_t count = image.isEmpty() ? 0 : ov::detail::checkedValueCount(image.getDimensions());
        // Checked before the values go out: a body the byte count cannot hold is never written.
        if (detail::byteSize(count, sizeof(float)) > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Record body of " + std::to_string(count) +
                                    " float values exceeds what its 32-bit byte count can hold.");
        archiver.writeRawBuffer(image.data(), count);
        archiver.endRecord(start);
    }

    // The image changes only once the whole record was read. A record without a buffer leaves
    // the image with the dimensions read and no values.
    static void read(Unarchiver& unarchiver, ov::Image<float>& image) {
        readWith(unarchiver, image, [](Unarchiver& u, const ov::ImageDimensions& dimensions) {
            // Dimensions whose value count does not fit in 64 bits describe no image.
            const std::uint64_t expected = ov::detail::checkedValueCount(dimensions);
            std::unique_ptr<float[]> values;
            u.readRawBuffer<float>(expected, [&values](std::uint64_t n) {
                values.reset(new float[static_cast<std::size_t>(n)]);
                return values.get();
            });
            if (expected == 0) values.reset();
            return values;
        });
    }

    // The same record for readers that check its buffer their own way: readBuffer(unarchiver,
    // dimensions) reads the buffer and returns the values (null for none).
    template <class ReadBuffer>
    static void readWith(Unarchiver& unarchiver, ov::Image<float>& image, ReadBuffer&& readBuffer) {
        unarchiver.beginRecord(archiveVersion);
        const std::uint64_t start = unarchiver.getBytesRead();
        unarchiver.beginRecord(imageBaseVersion);
        const std::uint64_t base = unarchiver.getBytesRead();
        ov::ImageDimensions dimensions;
        unarchiver.read(dimensions);
        unarchiver.endRecord(base);
        std::unique_ptr<float[]> values = readBuffer(unarchiver, std::as_const(dimensions));
        unarchiver.endRecord(start);
        ov::detail::ImageStorageAccess::setDimensions(image, dimensions);
        ov::detail::ImageStorageAccess::replaceValues(image, std::move(values));
    }
};

}  // namespace ov::serialization
