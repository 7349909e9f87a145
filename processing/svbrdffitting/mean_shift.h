// Mean shift over a reference point set with one bandwidth per reference point: points move
// uphill on the Gaussian kernel density of the references until a step moves them less than a
// threshold; converged points that lie together merge into modes. Points are rows of float
// matrices stored row by row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class MeanShift;

template <>
class MeanShift<float> {
public:
    // Y (m x d) moves on the density of X (n x d) with bandwidths h (n values). Both loops'
    // failures come back as one std::runtime_error "Shift Points: ...".
    void shift_points(const float* X, const float* h, std::uint32_t n, std::uint32_t d, float* Y, std::uint32_t m);

    static constexpr std::int32_t notConverged = -1;
    static constexpr std::int32_t weightsVanished = -2;

    float threshold = 0.0f;
    std::uint32_t maxIterations = 0;
    bool recordIterations = false;
    // Per point: the step at which it converged, notConverged or weightsVanished.
    std::unique_ptr<std::int32_t[]> iterationRecord;
};

// f_i = sum_j exp(-|X_i - X_j|^2 / h0^2) / (h0^d n).
void computePilotDensity(const float* X, float h0, std::uint32_t n, std::uint32_t d, float* density);

// A float matrix stored row by row.
struct FloatMatrix {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::vector<float> values;

    float* row(std::uint64_t r) { return values.data() + r * cols; }
    const float* row(std::uint64_t r) const { return values.data() + r * cols; }
};

// Each point joins the first group whose first point lies strictly closer than mergeDistance,
// else founds a group. `means` holds one row per group.
void mergeConvergedPoints(const FloatMatrix& Y, float mergeDistance, std::vector<std::int32_t>& labels,
                          std::vector<std::vector<std::int32_t>>& groups, FloatMatrix& means);

}  // namespace KORVELT::fitting::svbrdffitting
