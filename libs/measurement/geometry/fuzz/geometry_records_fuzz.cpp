// Feeds outside input to the geometry readers: the first byte chooses an archived geometry,
// an archived instrument description, or a geometry name for the name parsers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "libs/measurement/data/polymorphic_types_serialization.h"
#include "libs/measurement/devices/device_description.h"
#include "libs/measurement/devices/zrkx_device_description.h"
#include "libs/measurement/geometry/annular_geometry.h"
#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/serialization/archiver.h"

namespace {

// Reads one object of the polymorphic type T from the bytes, then uses a geometry a little so that
// its parts are exercised beyond mere parsing.
template <class T>
void readArchived(const std::uint8_t* data, std::size_t size) {
    std::size_t position = 0;
    ov::serialization::Unarchiver unarchiver(ov::measurement::PolymorphicTypesSerialization::getStrategy(),
                                             [&](void* destination, std::uint64_t n) {
                                                 // position never exceeds size, so the subtraction
                                                 // cannot wrap, whereas position + n could. With size
                                                 // 10 and position 8, a request for 4 bytes exceeds
                                                 // the remaining 2 and throws.
                                                 if (n > size - position) throw std::runtime_error("end of input");
                                                 std::memcpy(destination, data + position, n);
                                                 position += n;
                                             });
    unarchiver.setByteLimit(static_cast<std::int64_t>(size));
    const auto object = unarchiver.read<std::shared_ptr<const T>>();
    if constexpr (std::is_same_v<T, ov::measurement::Geometry>) {
        // A null pointer or an image without pixels is passed over before the emitter is asked
        // for.
        if (object && object->getRows() * object->getColumns() > 0) {
            // The fixed seed makes a given input draw the same numbers on each run.
            std::mt19937 engine(5489);
            (void)object->getEmitter()->getDirectionSamples(4, engine);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The remainder picks the reader: a first byte of 7 gives 1, the instrument description. That
    // byte is then dropped from the data.
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    try {
        if (mode == 0) {
            readArchived<ov::measurement::Geometry>(data, size);
        } else if (mode == 1) {
            readArchived<ov::measurement::DeviceDescription>(data, size);
        } else {
            // Each byte becomes one wide character, so names hold only codes 0 to 255.
            const std::wstring name(data, data + size);
            ov::MatrixT<double, 3, 1> light, view;
            // The four parsers share one name and their results are dropped; an exception in one
            // skips those after it.
            ov::measurement::BidirectionalGeometry::convertThetaAspecularStringToCartesian(name, light, view);
            ov::measurement::BidirectionalGeometry::convertPolarCoordinateStringToCartesian(name, light, view);
            ov::measurement::AnnularGeometry::convertStringToAngles(name);
            ov::measurement::ZRKxDeviceDescription::createImageGeometryFromName(name, {2, 2}, {1.0, 1.0});
        }
    } catch (const std::exception&) {
    }
    return 0;
}
