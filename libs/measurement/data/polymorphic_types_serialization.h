// The archiving strategy of the measurement library: six families (samples, geometries,
// apertures, sample sources, instrument descriptions, measurements) in one combined strategy,
// for the programs that exchange measurements. Its type indices are 1 to 40 when it is the
// whole strategy of an archiver.
#pragma once

#include <memory>

namespace ov::serialization {
class ArchivingStrategy;
}

namespace ov::measurement {

class PolymorphicTypesSerialization {
public:
    // A new strategy on every call; nothing is cached.
    static std::shared_ptr<const ov::serialization::ArchivingStrategy> getStrategy();
};

}  // namespace ov::measurement
