/*
 * Gathers the strided values into a compact scratch vector and selects the wanted rank there with
 * a partial sort, in linear time on average.
 */
#include "processing/utils/quantile.h"

#include <algorithm>
#include <vector>

namespace KORVELT::utils {

float stridedQuantile(float q, const float* data, std::size_t count, std::size_t stride) {
    if (count == 0) return 0.0f;
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = data[i * stride];
    // A NaN quantile counts as 0, so the rank is always defined.
    const float p = q > 0.0f ? (q < 1.0f ? q : 1.0f) : 0.0f;
    std::size_t k = static_cast<std::size_t>(static_cast<float>(count) * p);
    // p = 1 gives k = count, one past the last value.
    if (k > count - 1) k = count - 1;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

}  // namespace KORVELT::utils
