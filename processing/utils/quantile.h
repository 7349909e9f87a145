// A quantile of values that lie a fixed number of floats apart (one channel of an interleaved
// image, for instance).
#pragma once

#include <cstddef>

namespace KORVELT::utils {

// The value of rank trunc(count * q) (at most count - 1, q limited to [0, 1]) among
// data[0], data[stride], ...; 0 for no values. The input is not changed.
float stridedQuantile(float q, const float* data, std::size_t count, std::size_t stride);

}  // namespace KORVELT::utils
