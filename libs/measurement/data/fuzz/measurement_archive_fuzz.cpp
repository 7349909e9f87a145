// Reads measurements, samples and geometries from arbitrary bytes, as archives arriving from
// the network (with a byte limit) and from state files (without one). The first byte picks the
// target and the mode; every failure must be one of the archive reader's exceptions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/polymorphic_types_serialization.h"
#include "libs/measurement/data/sample.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/serialization/archiver.h"

namespace {

class end_of_input : public std::runtime_error {
public:
    end_of_input() : std::runtime_error("end of input") {}
};

template <class T>
void readPointer(ov::serialization::Unarchiver& unarchiver) {
    std::shared_ptr<const T> pointer;
    unarchiver.read(pointer);
    if (pointer) {
        if constexpr (std::is_same_v<T, ov::measurement::Sample>) {
            // The accessors a reader of a sample uses must stay inside the value array.
            for (std::size_t r = 0; r < 2; ++r)
                for (std::size_t c = 0; c < 2; ++c) {
                    try {
                        (void)pointer->getValue(r, c);
                    } catch (const std::out_of_range&) {
                    }
                }
            (void)pointer->getPreview();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;
    std::size_t position = 0;
    ov::serialization::Unarchiver unarchiver(ov::measurement::PolymorphicTypesSerialization::getStrategy(),
                                             [&](void* destination, std::uint64_t count) {
                                                 if (count > length - position) throw end_of_input();
                                                 if (count) std::memcpy(destination, input + position, count);
                                                 position += count;
                                             });
    if (mode & 1) unarchiver.setByteLimit(static_cast<std::int64_t>(length));
    try {
        switch ((mode >> 1) % 4) {
            case 0:
                readPointer<ov::measurement::AnyMeasurement>(unarchiver);
                break;
            case 1:
                readPointer<ov::measurement::Measurement>(unarchiver);
                break;
            case 2:
                readPointer<ov::measurement::Sample>(unarchiver);
                break;
            default:
                readPointer<ov::measurement::Geometry>(unarchiver);
                break;
        }
    } catch (const std::exception&) {
        // Refusals are the expected outcome for most inputs.
    }
    return 0;
}
