// Incremental mean and variance of a stream of values (Welford's method), for any value type
// with addition, subtraction, component-wise multiplication and division by a float scalar:
// one pass, no stored values, and no cancellation of a sum of squares.
#pragma once

#include <cstdint>

namespace KORVELT::fitting::utils {

template <typename T>
class RunningStatistics {
public:
    virtual ~RunningStatistics() = default;

    // Everything 0.
    virtual void reset() {
        mean = T();
        variance = T();
        m2 = T();
        count = 0;
    }

    // After n values the variance is the squared deviations' sum over n - 1 (0 for one value).
    virtual void push(const T& x) {
        const std::uint64_t n = count;
        if (n == 0) {
            mean = x;
            variance = T();
            m2 = T();
        } else {
            const T d = x - mean;
            mean = mean + d / static_cast<float>(n + 1);
            m2 = m2 + d * (x - mean);
            variance = m2 / static_cast<float>(n);
        }
        count = n + 1;
    }

    T mean{};
    T variance{};
    T m2{};  // sum of squared deviations from the mean
    std::uint64_t count = 0;
};

}  // namespace KORVELT::fitting::utils
