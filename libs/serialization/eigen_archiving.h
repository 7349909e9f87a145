// Archive encoding of Eigen::VectorXf, apart from archiver.h so that Eigen stays out of the
// widely included header. Include this header wherever such a vector is written or read.
//
// A record of version 1 whose body is uint64 rows, uint64 columns (1), then a raw buffer of
// rows·columns floats; the buffer is marked absent only for a vector of size 0.
#pragma once

#include <cstdint>
#include <limits>

#include <Eigen/Core>

#include "libs/serialization/archiver.h"

namespace ov::serialization {

template <>
struct ValueCodec<Eigen::VectorXf> {
    static constexpr std::int32_t archiveVersion = 1;

    static void write(Archiver& archiver, const Eigen::VectorXf& vector) {
        const std::uint64_t start = archiver.beginRecord(archiveVersion);
        archiver.write(static_cast<std::uint64_t>(vector.rows())).write(std::uint64_t{1});
        archiver.writeRawBuffer(vector.size() == 0 ? nullptr : vector.data(), static_cast<std::uint64_t>(vector.size()));
        archiver.endRecord(start);
    }

    static void read(Unarchiver& unarchiver, Eigen::VectorXf& vector) {
        readChecked(unarchiver, vector, [](std::uint64_t, std::uint64_t) {});
    }

    // The same for records that admit fewer shapes: checkShape(rows, columns) sees the shape
    // before anything is sized or read for it, and refuses by throwing.
    template <class CheckShape>
    static void readChecked(Unarchiver& unarchiver, Eigen::VectorXf& vector, CheckShape&& checkShape) {
        unarchiver.beginRecord(archiveVersion);
        const std::uint64_t start = unarchiver.getBytesRead();
        std::uint64_t rows = 0;
        std::uint64_t columns = 0;
        unarchiver.read(rows).read(columns);
        checkShape(rows, columns);
        // A vector holds rows·columns values; the product must fit before anything is sized.
        const std::uint64_t count = detail::byteSize(rows, columns);
        if (count > static_cast<std::uint64_t>(std::numeric_limits<Eigen::Index>::max()) / sizeof(float)) {
            detail::throwCountTooLarge(count, sizeof(float));
        }
        // Read in place: a vector of the same size keeps its storage.
        const bool present = unarchiver.readRawBuffer<float>(count, [&vector](std::uint64_t n) {
            vector.resize(static_cast<Eigen::Index>(n));
            return vector.data();
        });
        // No writer marks the buffer of a non-empty vector absent; such a record is damaged.
        if (!present && count != 0) detail::throwRawBufferSize(0, typeid(float), count);
        if (!present) vector.resize(0);
        unarchiver.endRecord(start);
    }
};

}  // namespace ov::serialization
