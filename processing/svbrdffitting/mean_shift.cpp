/*
 * Climbs a kernel density by fixed-point steps: shift_points replaces each moving point with the
 * kernel-weighted mean of the references until a step is short, the weights run out or the steps
 * are used up. computePilotDensity evaluates the density at the references for one common
 * bandwidth, from which a caller can derive the per-reference bandwidths that shift_points takes.
 * mergeConvergedPoints then turns the moved points into groups and mean positions. The references
 * are only read, so points can move on separate threads.
 */
#include "processing/svbrdffitting/mean_shift.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "processing/utils/guarded_parallel_for.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

float squaredDistance(const float* a, const float* b, std::uint32_t d) {
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < d; ++k) {
        const float diff = a[k] - b[k];
        sum += diff * diff;
    }
    return sum;
}

}  // namespace

void MeanShift<float>::shift_points(const float* X, const float* h, std::uint32_t n, std::uint32_t d, float* Y,
                                    std::uint32_t m) {
    // The factor 1 / h^(d + 2) comes from the gradient of a density whose kernels differ in width:
    // h^d normalizes a kernel and h^2 comes from differentiating its exponent. With d = 2, a
    // bandwidth of 0.5 weighs 16 and one of 1 weighs 1.
    std::vector<float> weights(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        // A bandwidth of 0 would weigh infinitely with a kernel of 0 / 0: such a point weighs 0.
        weights[j] = h[j] > 0.0f ? static_cast<float>(1.0 / std::pow(static_cast<double>(h[j]), d + 2.0)) : 0.0f;
    }
    // A call without recording leaves the record of an earlier call in place.
    if (recordIterations) iterationRecord.reset(new std::int32_t[m]);
    std::int32_t* record = recordIterations ? iterationRecord.get() : nullptr;

    // Points converge after different step counts: dealt out one by one, the threads' shares of
    // work stay alike.
    KORVELT::utils::guardedParallelFor(m, omp_get_max_threads(), "Shift Points", [&](std::int64_t index) {
        const auto i = static_cast<std::size_t>(index);
        // The point moves in buffers of this thread's own and is stored once at the end: the
        // neighbouring points, shifted by other threads, share its cache lines.
        float* stored = Y + i * d;
        std::vector<float> squared(n), kernel(n), point(stored, stored + d), sums(d);
        float* y = point.data();
        float* next = sums.data();
        if (record != nullptr) record[i] = notConverged;
        for (std::uint32_t s = 0; s < maxIterations; ++s) {
            double sum = 0.0;
            float total = 0.0f;
            for (std::uint32_t j = 0; j < n; ++j) {
                squared[j] = squaredDistance(y, X + static_cast<std::size_t>(j) * d, d);
                kernel[j] = weights[j] > 0.0f ? std::exp(-squared[j] / (h[j] * h[j])) * weights[j] : 0.0f;
                total += kernel[j];
            }
            sum = static_cast<double>(total);
            // Far from the references the exponentials can underflow to 0. Leaving here keeps the
            // point where it is and avoids the division by a vanishing total below.
            if (sum <= 1e-14) {
                if (record != nullptr) record[i] = weightsVanished;
                break;
            }
            for (std::uint32_t k = 0; k < d; ++k) next[k] = 0.0f;
            for (std::uint32_t j = 0; j < n; ++j) {
                const float* x = X + static_cast<std::size_t>(j) * d;
                for (std::uint32_t k = 0; k < d; ++k) next[k] += kernel[j] * x[k];
            }
            for (std::uint32_t k = 0; k < d; ++k) next[k] /= total;
            // Measured before y is overwritten; the short last step is still taken. Steps count
            // from 0, so a point that hardly moves at first records 0.
            const bool converged = std::sqrt(squaredDistance(y, next, d)) < threshold;
            for (std::uint32_t k = 0; k < d; ++k) y[k] = next[k];
            if (converged) {
                if (record != nullptr) record[i] = static_cast<std::int32_t>(s);
                break;
            }
        }
        std::copy(point.begin(), point.end(), stored);
    }, 1);
}

// Point i is its own reference too and adds exp(0) = 1, so the sum never falls below 1. h0 must be
// above 0. With d = 1, h0 = 1 and the points 0 and 1, c is 0.5 and both densities are 0.5 * (1 +
// 0.368) = 0.684.
void computePilotDensity(const float* X, float h0, std::uint32_t n, std::uint32_t d, float* density) {
    const auto c = static_cast<float>(1.0 / (std::pow(static_cast<double>(h0), static_cast<double>(d)) * n));
    const float h2 = h0 * h0;
    const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < count; ++i) {
        std::vector<float> distances(n);
        const float* xi = X + static_cast<std::size_t>(i) * d;
        float sum = 0.0f;
        for (std::uint32_t j = 0; j < n; ++j) {
            distances[j] = squaredDistance(xi, X + static_cast<std::size_t>(j) * d, d);
            sum += std::exp(-distances[j] / h2);
        }
        density[i] = c * sum;
    }
}

void mergeConvergedPoints(const FloatMatrix& Y, float mergeDistance, std::vector<std::int32_t>& labels,
                          std::vector<std::vector<std::int32_t>>& groups, FloatMatrix& means) {
    const std::uint64_t n = Y.rows;
    const auto d = static_cast<std::uint32_t>(Y.cols);
    labels.assign(n, 0);
    groups.clear();
    for (std::uint64_t k = 0; k < n; ++k) {
        // The group count stands for "no group found". Distances go to a group's first point, not
        // to its mean, so the result depends on the row order: with a merge distance of 0.5, the
        // points 0, 0.4 and 0.8 give the groups {0, 0.4} and {0.8}, with means 0.2 and 0.8.
        std::size_t joined = groups.size();
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (std::sqrt(squaredDistance(Y.row(k), Y.row(static_cast<std::uint64_t>(groups[g].front())), d)) <
                mergeDistance) {
                joined = g;
                break;
            }
        if (joined == groups.size()) groups.emplace_back();
        groups[joined].push_back(static_cast<std::int32_t>(k));
        labels[k] = static_cast<std::int32_t>(joined);
    }
    means.rows = groups.size();
    means.cols = Y.cols;
    means.values.assign(means.rows * means.cols, 0.0f);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        float* mean = means.row(g);
        for (const std::int32_t member : groups[g])
            for (std::uint32_t k = 0; k < d; ++k) mean[k] += Y.row(static_cast<std::uint64_t>(member))[k];
        // A group starts with the point that founded it, so the divisor is at least 1.
        for (std::uint32_t k = 0; k < d; ++k) mean[k] /= static_cast<float>(groups[g].size());
    }
}

}  // namespace KORVELT::fitting::svbrdffitting
