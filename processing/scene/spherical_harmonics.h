// The real spherical-harmonics basis of the visibility precompute: basis functions, least-squares
// fits of values sampled over directions, rendering coefficients into a latitude-longitude
// image and the band rotation matrices for quarter turns about the x axis. Single precision
// except where noted. Coefficient (l, m) sits at l^2 + l + m.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ov {
template <class T>
class Image;
}

namespace KORVELT::quenvo {

class SphericalHarmonicsFitter;

class SphericalHarmonics {
public:
    // Orders 1 to 17 (beyond 17 the float factorials overflow): std::invalid_argument otherwise.
    // With rotationSamples > 0 the rotation blocks are built with that many samples per angle.
    SphericalHarmonics(std::int32_t order, std::int32_t rotationSamples);

    float normalization(std::int32_t l, std::int32_t m) const;
    static float associatedLegendre(std::int32_t l, std::int32_t m, float x);
    float basis(std::int32_t l, std::int32_t m, float theta, float phi) const;

    // Least squares through a Jacobi SVD with thin U and V; one value per unit direction.
    std::vector<float> fit(const std::vector<std::array<float, 3>>& directions, const std::vector<float>& values) const;
    // The decomposition of the fit for a fixed direction set, to solve many value sets.
    SphericalHarmonicsFitter prepareFit(const std::vector<std::array<float, 3>>& directions) const;

    // Writes the function into `channel` of the first layer: row r at theta (r + 0.5) / H * pi,
    // column c at phi (c + 0.5) / W * 2 pi.
    void evaluateToImage(const std::vector<float>& coefficients, ov::Image<float>& image, std::uint64_t channel) const;

    // For l = 1 .. order - 1 a (2l + 1)^2 block, rows m1, columns m2, summed in double.
    std::vector<float> computeRotationBlocks(const std::array<float, 9>& rotation, std::int32_t samples) const;

    std::int32_t order;
    std::int32_t coefficientCount;
    std::vector<float> factorials;
    std::vector<float> rotationPlus;
    std::vector<float> rotationMinus;
};

// theta = acos(z clamped to [-1, 1]), phi = atan2(y, x) in [0, 2 pi).
void directionToAngles(const std::array<float, 3>& direction, float& theta, float& phi);

class SphericalHarmonicsFitter {
public:
    SphericalHarmonicsFitter(SphericalHarmonicsFitter&&) noexcept;
    SphericalHarmonicsFitter& operator=(SphericalHarmonicsFitter&&) noexcept;
    ~SphericalHarmonicsFitter();

    // The coefficients for one value per direction of the prepared set.
    std::vector<float> solve(const std::vector<float>& values) const;

private:
    friend class SphericalHarmonics;
    struct Decomposition;
    explicit SphericalHarmonicsFitter(std::unique_ptr<Decomposition> decomposition);
    std::unique_ptr<Decomposition> decomposition_;
};

}  // namespace KORVELT::quenvo
