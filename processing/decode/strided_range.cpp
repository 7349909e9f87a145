#include "processing/decode/strided_range.h"

#include "libs/color/color_transform.h"

namespace KORVELT::utils {

std::size_t StridedRange::requireStride(const ov::StridedOpenRange<float*>& range, std::size_t n) {
    ov::detail::checkStrides(range.stride, n, range.stride, n);
    return range.stride;
}

}  // namespace KORVELT::utils
