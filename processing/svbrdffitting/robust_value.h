// The robust statistic of the fitting code: the median of a list of values, the upper one for an
// even count. Header-only so that the single-BRDF fits use it without linking the SVBRDF steps.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

namespace KORVELT::fitting {

// The element at position floor(m / 2) of the m values in ascending order; the list is reordered.
// NaN for an empty list, which has no such element.
inline float computeRobustValue(std::vector<float>& values) {
    if (values.empty()) return std::numeric_limits<float>::quiet_NaN();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace KORVELT::fitting
