// The stride check of the decoders' output ranges: the colour library's check, so that every
// range of the system refuses a short stride with the same text.
#pragma once

#include <cstddef>

#include "libs/color/strided_range.h"

namespace KORVELT::utils {

struct StridedRange {
    // The range's stride; std::runtime_error "Stride of given range is too small" when it is
    // below n.
    static std::size_t requireStride(const ov::StridedOpenRange<float*>& range, std::size_t n);
};

}  // namespace KORVELT::utils
