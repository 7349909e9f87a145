// Pixel ranges over float data with a stride: colour transforms read and write the first n
// elements of every stride and leave the rest of each pixel alone.
#pragma once

#include <cstddef>

namespace ov {

// Pixel k starts at begin + k * stride; end is one past the last pixel's stride, so the range
// holds (end - begin) / stride pixels. Callers pass whole pixels and a stride of at least 1.
template <class P>
struct StridedRange {
    P begin = nullptr;
    std::size_t stride = 1;
    P end = nullptr;

    std::size_t size() const { return static_cast<std::size_t>(end - begin) / stride; }
};

// An output range paired with an input range that fixes its pixel count.
template <class P>
struct StridedOpenRange {
    P begin = nullptr;
    std::size_t stride = 1;
};

}  // namespace ov
