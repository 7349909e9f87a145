// The library's two sampling engines (apertures, sample sources), each seeded once from
// std::random_device while the library loads, and the uniform numbers drawn from them.
#pragma once

#include <random>

namespace ov::measurement::geometry::detail {

std::mt19937& apertureEngine();
std::mt19937& sampleSourceEngine();

// (a + b * 2^32) / 2^64 from two successive outputs, the first as the low half.
inline double uniform(std::mt19937& engine) {
    const double a = static_cast<double>(engine());
    const double b = static_cast<double>(engine());
    return (a + b * 4294967296.0) / 18446744073709551616.0;
}

}  // namespace ov::measurement::geometry::detail
