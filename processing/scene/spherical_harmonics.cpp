/*
 * Evaluates the real spherical-harmonics basis, fits sampled values to it and turns coefficients
 * back into images or band rotation matrices. The constructor fills a factorial table that
 * normalization reads and basis relies on, so nothing may evaluate the basis before that table
 * exists. A fit builds one matrix column per coefficient in the order given by coefficientIndex,
 * and evaluateToImage reads with the same index, so the output of solve can be passed straight to
 * it. After construction the methods here only read the members.
 */
#include "processing/scene/spherical_harmonics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <Eigen/Dense>
#include <Eigen/SVD>

#include "libs/image/image.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::quenvo {
namespace {

constexpr float kShPi = 3.1415927f;
constexpr float kShTwoPi = 6.2831855f;
constexpr float kShFourPi = 12.566371f;

// Bands follow each other without gaps: (2, -1) gives 4 + 2 - 1 = 5, and l below order fills 0 to
// order^2 - 1 exactly.
std::int32_t coefficientIndex(std::int32_t l, std::int32_t m) { return l * l + l + m; }

}  // namespace

// Keeps the Eigen types out of the header. `rows` is the number of directions, which solve needs
// to check its input.
struct SphericalHarmonicsFitter::Decomposition {
    Eigen::JacobiSVD<Eigen::MatrixXf> svd;
    Eigen::Index rows = 0;
};

SphericalHarmonicsFitter::SphericalHarmonicsFitter(std::unique_ptr<Decomposition> decomposition)
    : decomposition_(std::move(decomposition)) {}
// The moves and the destructor are defined here because unique_ptr can delete a Decomposition only
// where the type is complete. A moved-from fitter holds a null decomposition and must not be asked
// to solve.
SphericalHarmonicsFitter::SphericalHarmonicsFitter(SphericalHarmonicsFitter&&) noexcept = default;
SphericalHarmonicsFitter& SphericalHarmonicsFitter::operator=(SphericalHarmonicsFitter&&) noexcept = default;
SphericalHarmonicsFitter::~SphericalHarmonicsFitter() = default;

std::vector<float> SphericalHarmonicsFitter::solve(const std::vector<float>& values) const {
    if (static_cast<Eigen::Index>(values.size()) != decomposition_->rows)
        throw std::invalid_argument("SphericalHarmonics: one value per direction expected");
    // A view of the caller's memory, not a copy; `values` outlives it within this call.
    const Eigen::Map<const Eigen::VectorXf> b(values.data(), static_cast<Eigen::Index>(values.size()));
    const Eigen::VectorXf c = decomposition_->svd.solve(b);
    return std::vector<float>(c.data(), c.data() + c.size());
}

void directionToAngles(const std::array<float, 3>& direction, float& theta, float& phi) {
    // Rounding can leave z of a unit vector slightly above 1, where acos would return NaN.
    theta = std::acos(std::clamp(direction[2], -1.0f, 1.0f));
    phi = std::atan2(direction[1], direction[0]);
    // atan2 gives -pi to pi; direction (0, -1, 0) yields -1.571 and becomes 4.712.
    if (phi < 0.0f) phi += kShTwoPi;
}

SphericalHarmonics::SphericalHarmonics(std::int32_t order_, std::int32_t rotationSamples)
    : order(order_), coefficientCount(order_ * order_) {
    if (order < 1 || order > 17) throw std::invalid_argument("SphericalHarmonics: order must be 1 to 17");
    // Holds 0! to (2 * order)!. At order 17 the last entry is 34!, about 2.95e38, the largest
    // factorial below the float maximum of about 3.4e38.
    factorials.resize(static_cast<std::size_t>(2 * order + 1));
    factorials[0] = 1.0f;
    for (std::size_t k = 1; k < factorials.size(); ++k) factorials[k] = factorials[k - 1] * static_cast<float>(k);
    // Has to follow the factorials, since the blocks are integrals of basis. Without samples both
    // block lists stay empty.
    if (rotationSamples > 0) {
        const float axis[3] = {1.0f, 0.0f, 0.0f};
        rotationPlus = computeRotationBlocks(utils::axisAngleRotation(axis, 1.5707964f), rotationSamples);
        rotationMinus = computeRotationBlocks(utils::axisAngleRotation(axis, -1.5707964f), rotationSamples);
    }
}

// sqrt((2l + 1) (l - m)! / (4 pi (l + m)!)). For l = m = 1 this is sqrt(3 * 1 / (2 * 12.566)) =
// 0.3455. The conditions also keep a negative index away from the table.
float SphericalHarmonics::normalization(std::int32_t l, std::int32_t m) const {
    const float a = l - m > 0 ? factorials[static_cast<std::size_t>(l - m)] : 1.0f;
    const float b = l + m >= 1 ? factorials[static_cast<std::size_t>(l + m)] : 1.0f;
    return std::sqrt(static_cast<float>(2 * l + 1) * a / (b * kShFourPi));
}

// Starts from P(m, m) and climbs in l by the three-term recurrence. Expects m >= 0 and x in [-1,
// 1], and includes the alternating sign (-1)^m: for l = m = 2 at x = 0 the factors -1 and -3 give
// 3.
float SphericalHarmonics::associatedLegendre(std::int32_t l, std::int32_t m, float x) {
    float pmm = 1.0f;
    if (m > 0) {
        const float s = std::sqrt((1.0f - x) * (1.0f + x));
        float f = 1.0f;
        for (std::int32_t i = 0; i < m; ++i) {
            pmm = pmm * (-f * s);
            f = f + 2.0f;
        }
    }
    if (l == m) return pmm;
    float pmm1 = x * static_cast<float>(2 * m + 1) * pmm;
    if (l == m + 1) return pmm1;
    if (l < m) return 0.0f;
    float p = 0.0f;
    // pmm and pmm1 hold the two previous degrees. For l = 2, m = 0, x = 0.5 they are 1 and 0.5, so
    // p = (3 * 0.5 * 0.5 - 1) / 2 = -0.125.
    for (std::int32_t k = m + 2; k <= l; ++k) {
        p = (static_cast<float>(2 * k - 1) * x * pmm1 - static_cast<float>(k + m - 1) * pmm) / static_cast<float>(k - m);
        pmm = pmm1;
        pmm1 = p;
    }
    return p;
}

float SphericalHarmonics::basis(std::int32_t l, std::int32_t m, float theta, float phi) const {
    if (m > 0)
        return 1.4142135f * normalization(l, m) * std::cos(static_cast<float>(m) * phi) *
               associatedLegendre(l, m, std::cos(theta));
    if (m < 0)
        return 1.4142135f * normalization(l, -m) * std::sin(static_cast<float>(-m) * phi) *
               associatedLegendre(l, -m, std::cos(theta));
    return std::sqrt(static_cast<float>(2 * l + 1) / kShFourPi) * associatedLegendre(l, 0, std::cos(theta));
}

SphericalHarmonicsFitter SphericalHarmonics::prepareFit(const std::vector<std::array<float, 3>>& directions) const {
    const auto rows = static_cast<Eigen::Index>(directions.size());
    Eigen::MatrixXf a(rows, coefficientCount);
    for (Eigen::Index i = 0; i < rows; ++i) {
        float theta = 0.0f;
        float phi = 0.0f;
        directionToAngles(directions[static_cast<std::size_t>(i)], theta, phi);
        for (std::int32_t l = 0; l < order; ++l)
            for (std::int32_t m = -l; m <= l; ++m) a(i, coefficientIndex(l, m)) = basis(l, m, theta, phi);
    }
    auto decomposition = std::make_unique<SphericalHarmonicsFitter::Decomposition>();
    // solve needs both U and V. With fewer directions than coefficients it returns the
    // least-squares solution of smallest norm.
    decomposition->svd.compute(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    decomposition->rows = rows;
    return SphericalHarmonicsFitter(std::move(decomposition));
}

std::vector<float> SphericalHarmonics::fit(const std::vector<std::array<float, 3>>& directions,
                                           const std::vector<float>& values) const {
    // Decomposes anew on each call; for many value sets over the same directions, keep the result
    // of prepareFit instead.
    return prepareFit(directions).solve(values);
}

void SphericalHarmonics::evaluateToImage(const std::vector<float>& coefficients, ov::Image<float>& image,
                                         std::uint64_t channel) const {
    const std::uint64_t width = image.getWidth();
    const std::uint64_t height = image.getHeight();
    const std::uint64_t channels = image.getChannels();
    // Both checks come before the first write, so a throw leaves the image as it was. Surplus
    // coefficients are ignored.
    if (channel >= channels) throw std::invalid_argument("SphericalHarmonics: no such channel");
    if (static_cast<std::int32_t>(coefficients.size()) < coefficientCount)
        throw std::invalid_argument("SphericalHarmonics: too few coefficients");
    for (std::uint64_t r = 0; r < height; ++r) {
        // Samples row centres, so no row lies on a pole: with 4 rows the first is at 0.125 * pi =
        // 0.393.
        const float theta = (static_cast<float>(r) + 0.5f) / static_cast<float>(height) * kShPi;
        for (std::uint64_t c = 0; c < width; ++c) {
            const float phi = (static_cast<float>(c) + 0.5f) / static_cast<float>(width) * kShTwoPi;
            float value = 0.0f;
            for (std::int32_t l = 0; l < order; ++l)
                for (std::int32_t m = -l; m <= l; ++m)
                    value += coefficients[static_cast<std::size_t>(coefficientIndex(l, m))] * basis(l, m, theta, phi);
            // Channels are interleaved and the others keep their values. In an image 8 wide with 3
            // channels, row 1, column 2, channel 1 is element (8 + 2) * 3 + 1 = 31.
            image.data()[(r * width + c) * channels + channel] = value;
        }
    }
}

// Integrates, by the midpoint rule over the sphere, basis m1 at w times basis m2 at R^T w. Band 0
// is constant under rotation and has no block, so order 3 returns 9 + 25 = 34 floats and order 1
// none.
std::vector<float> SphericalHarmonics::computeRotationBlocks(const std::array<float, 9>& rotation,
                                                             std::int32_t samples) const {
    std::vector<float> blocks;
    if (order < 2 || samples <= 0) return blocks;
    const float dTheta = kShPi / static_cast<float>(samples);
    const float dPhi = kShTwoPi / static_cast<float>(samples);
    // The sample angles of both directions do not depend on the band: computed once.
    const std::size_t n = static_cast<std::size_t>(samples) * static_cast<std::size_t>(samples);
    std::vector<float> theta(n), phi(n), thetaR(n), phiR(n), weight(n);  // weight: sin theta
    for (std::int32_t i = 0; i < samples; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) * dTheta;
        for (std::int32_t j = 0; j < samples; ++j) {
            const float p = (static_cast<float>(j) + 0.5f) * dPhi;
            const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(samples) + static_cast<std::size_t>(j);
            const std::array<float, 3> w = {std::cos(p) * std::sin(t), std::sin(p) * std::sin(t), std::cos(t)};
            // R^T w: column r of R dotted with w.
            const std::array<float, 3> wr = {rotation[0] * w[0] + rotation[3] * w[1] + rotation[6] * w[2],
                                             rotation[1] * w[0] + rotation[4] * w[1] + rotation[7] * w[2],
                                             rotation[2] * w[0] + rotation[5] * w[1] + rotation[8] * w[2]};
            theta[k] = t;
            phi[k] = p;
            directionToAngles(wr, thetaR[k], phiR[k]);
            weight[k] = std::sin(t);
        }
    }
    for (std::int32_t l = 1; l < order; ++l) {
        const std::size_t size = static_cast<std::size_t>(2 * l + 1);
        // Tabulating both sets costs 2 (2l + 1) basis calls per sample instead of a pair for each
        // of the (2l + 1)^2 matrix elements.
        std::vector<std::vector<float>> original(size, std::vector<float>(n));
        std::vector<std::vector<float>> rotated(size, std::vector<float>(n));
        for (std::int32_t m = -l; m <= l; ++m)
            for (std::size_t k = 0; k < n; ++k) {
                original[static_cast<std::size_t>(m + l)][k] = basis(l, m, theta[k], phi[k]);
                rotated[static_cast<std::size_t>(m + l)][k] = basis(l, m, thetaR[k], phiR[k]);
            }
        for (std::size_t m1 = 0; m1 < size; ++m1)
            for (std::size_t m2 = 0; m2 < size; ++m2) {
                double sum = 0.0;
                // weight * dTheta * dPhi is the solid angle of the sample. The double sum keeps
                // small terms from being lost among samples^2 additions.
                for (std::size_t k = 0; k < n; ++k) sum += original[m1][k] * rotated[m2][k] * weight[k] * dTheta * dPhi;
                blocks.push_back(static_cast<float>(sum));
            }
    }
    return blocks;
}

}  // namespace KORVELT::quenvo
