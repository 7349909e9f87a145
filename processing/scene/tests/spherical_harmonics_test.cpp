/*
 * Checks the harmonics class against two independent references: a closed Cartesian form of the
 * nine functions of bands 0 to 2, and a least-squares solve in double. Directions drawn from a
 * fixed seed are fed both to the class and to the reference, and the results are compared within
 * float tolerances. Coefficients are addressed as l * l + l + m throughout, so the closed form,
 * the fits and the rotation blocks must agree on that order.
 */
#include "processing/scene/spherical_harmonics.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "libs/image/image.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::quenvo {
namespace {

using Direction = std::array<float, 3>;

// Three independent normal draws have a density that depends on length alone, so scaling them to
// unit length spreads the directions evenly over the sphere, without clustering at the poles.
std::vector<Direction> spreadDirections(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<Direction> directions(n);
    for (Direction& d : directions) {
        d = {normal(random), normal(random), normal(random)};
        utils::normalizeVector3(d.data());
    }
    return directions;
}

// The real basis of bands 0 to 2 in Cartesian form, in double (Condon-Shortley phase included).
std::array<double, 9> closedFormBasis(const Direction& d) {
    const double x = d[0], y = d[1], z = d[2];
    // Entry l * l + l + m holds function (l, m): index 5 is l = 2, m = -1, the y * z term. The
    // formulas hold for unit vectors only, because 3 * z * z - 1 already uses x² + y² + z² = 1.
    return {0.28209479177387814, -0.4886025119029199 * y, 0.4886025119029199 * z, -0.4886025119029199 * x,
            1.0925484305920792 * x * y, -1.0925484305920792 * y * z, 0.31539156525252005 * (3 * z * z - 1),
            -1.0925484305920792 * x * z, 0.5462742152960396 * (x * x - y * y)};
}

TEST(SphericalHarmonics, BasisAndLegendre) {
    const SphericalHarmonics order1(1, 16);
    EXPECT_EQ(order1.coefficientCount, 1);
    EXPECT_TRUE(order1.rotationPlus.empty());
    EXPECT_TRUE(order1.rotationMinus.empty());
    // Band 0 is the constant sqrt(1 / (4 pi)), so the two angles are arbitrary.
    EXPECT_NEAR(order1.basis(0, 0, 0.7f, 1.3f), 0.2820948f, 1e-7f);

    struct Legendre {
        int l, m;
        float x, expected;
    };
    // The first case pins the sign convention: -sqrt(1 - 0.36) = -0.8. The third has m > l, where
    // the function is 0. The last is (5 * 0.125 - 3 * 0.5) / 2 = -0.4375.
    for (const Legendre& c : {Legendre{1, 1, 0.6f, -0.8f}, Legendre{2, 0, 0.5f, (3 * 0.25f - 1) / 2},
                              Legendre{1, 2, 0.3f, 0.0f}, Legendre{0, 0, 0.9f, 1.0f}, Legendre{3, 0, 0.5f, -0.4375f}})
        EXPECT_NEAR(SphericalHarmonics::associatedLegendre(c.l, c.m, c.x), c.expected, 1e-6f) << c.l << " " << c.m;

    const SphericalHarmonics order3(3, 0);
    for (const Direction& d : spreadDirections(50, 1)) {
        float theta = 0, phi = 0;
        // The basis takes angles while the closed form takes the vector, so this comparison also
        // covers the conversion between them.
        directionToAngles(d, theta, phi);
        const auto expected = closedFormBasis(d);
        for (int l = 0; l < 3; ++l)
            for (int m = -l; m <= l; ++m)
                EXPECT_NEAR(order3.basis(l, m, theta, phi), expected[l * l + l + m], 2e-5) << l << " " << m;
    }
}

TEST(SphericalHarmonics, OrdersOutsideOneToSeventeenAreRefused) {
    EXPECT_THROW(SphericalHarmonics(0, 0), std::invalid_argument);
    EXPECT_THROW(SphericalHarmonics(18, 0), std::invalid_argument);
    // Order 17 ends at band 16, whose normalization involves (16 + 16)!, about 2.6e35. Counted
    // from 0!, 35 entries end at 34!, about 2.95e38, the last factorial below the float maximum of
    // 3.4e38.
    const SphericalHarmonics order17(17, 0);
    EXPECT_TRUE(std::isfinite(order17.normalization(16, 16)));
    EXPECT_TRUE(std::isfinite(order17.normalization(16, 0)));
    EXPECT_EQ(order17.factorials.size(), 35u);
}

TEST(SphericalHarmonics, FitMatchesADoubleLeastSquaresSolve) {
    const SphericalHarmonics harmonics(3, 0);
    const std::vector<Direction> directions = spreadDirections(2000, 2);
    std::vector<float> values(directions.size());
    // One row for each direction and one column for each basis function, filled from the closed
    // form so that the reference shares no code with the class.
    Eigen::MatrixXd a(static_cast<Eigen::Index>(directions.size()), 9);
    Eigen::VectorXd b(static_cast<Eigen::Index>(directions.size()));
    for (std::size_t i = 0; i < directions.size(); ++i) {
        const Direction& d = directions[i];
        // Not in the span of the basis: the fit is a real least-squares problem.
        values[i] = 0.3f + 0.5f * d[2] + 0.2f * d[0] * d[1] + 0.4f * std::fabs(d[0]) * d[0] * d[0];
        const auto row = closedFormBasis(d);
        for (int k = 0; k < 9; ++k) a(static_cast<Eigen::Index>(i), k) = row[static_cast<std::size_t>(k)];
        b(static_cast<Eigen::Index>(i)) = values[i];
    }
    // Pivoted QR solves the overdetermined 2000 x 9 system directly, without squaring its
    // condition number as normal equations would.
    const Eigen::VectorXd expected = a.colPivHouseholderQr().solve(b);
    const std::vector<float> fitted = harmonics.fit(directions, values);
    ASSERT_EQ(fitted.size(), 9u);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(fitted[static_cast<std::size_t>(k)], expected(k), 1e-4) << k;

    // One basis function alone gives its coefficient 1, the others 0.
    for (std::size_t i = 0; i < directions.size(); ++i) values[i] = static_cast<float>(closedFormBasis(directions[i])[5]);
    // These values lie in the span of the basis, so the answer is known without a reference
    // solver. The two-step call, prepareFit then solve, is exercised here in place of fit.
    const std::vector<float> single = harmonics.prepareFit(directions).solve(values);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(single[static_cast<std::size_t>(k)], k == 5 ? 1.0f : 0.0f, 1e-4f) << k;
}

TEST(SphericalHarmonics, RotationBlocksRotateCoefficients) {
    const SphericalHarmonics harmonics(3, 128);
    ASSERT_EQ(harmonics.rotationPlus.size(), 34u);  // 3 x 3 + 5 x 5
    ASSERT_EQ(harmonics.rotationMinus.size(), 34u);
    // Band 0 is left at 0: a constant does not change under rotation, and the blocks start at band
    // 1.
    const std::vector<float> c = {0.0f, 0.3f, -0.5f, 0.7f, 0.2f, -0.4f, 0.6f, 0.1f, -0.3f};
    const float axis[3] = {1, 0, 0};
    const utils::Matrix3f r = utils::axisAngleRotation(axis, 1.5707964f);
    // g(w) = f(R^T w), sampled and fitted.
    const std::vector<Direction> directions = spreadDirections(4000, 3);
    std::vector<float> values(directions.size());
    for (std::size_t i = 0; i < directions.size(); ++i) {
        const Direction& w = directions[i];
        // The matrix is stored by rows, so reading r[0], r[3], r[6] takes its first column and the
        // product is with the transpose, which for a rotation is the inverse. Using r itself would
        // turn the function the other way.
        const Direction back = {r[0] * w[0] + r[3] * w[1] + r[6] * w[2], r[1] * w[0] + r[4] * w[1] + r[7] * w[2],
                                r[2] * w[0] + r[5] * w[1] + r[8] * w[2]};
        const auto basis = closedFormBasis(back);
        double sum = 0;
        for (int k = 0; k < 9; ++k) sum += c[static_cast<std::size_t>(k)] * basis[static_cast<std::size_t>(k)];
        values[i] = static_cast<float>(sum);
    }
    const std::vector<float> fitted = harmonics.fit(directions, values);
    // Blocks lie one after another, each stored by rows: band 1 fills entries 0 to 8 and band 2
    // entries 9 to 33. Row 1, column 3 of band 2 is therefore 9 + 1 * 5 + 3 = 17.
    std::size_t offset = 0;
    for (int l = 1; l < 3; ++l) {
        const int size = 2 * l + 1;
        for (int m1 = 0; m1 < size; ++m1) {
            float rotated = 0;
            for (int m2 = 0; m2 < size; ++m2)
                rotated += harmonics.rotationPlus[offset + static_cast<std::size_t>(m1 * size + m2)] *
                           c[static_cast<std::size_t>(l * l + m2)];
            EXPECT_NEAR(rotated, fitted[static_cast<std::size_t>(l * l + m1)], 2e-3f) << l << " " << m1;
        }
        offset += static_cast<std::size_t>(size * size);
    }
    // The two quarter turns undo each other.
    for (std::size_t k = 0; k < 9; ++k) {
        // Only the 3 x 3 block of band 1 is multiplied out; k = 5 is row 1, column 2.
        const int row = static_cast<int>(k / 3), col = static_cast<int>(k % 3);
        float product = 0;
        for (int j = 0; j < 3; ++j) product += harmonics.rotationPlus[row * 3 + j] * harmonics.rotationMinus[j * 3 + col];
        EXPECT_NEAR(product, row == col ? 1.0f : 0.0f, 2e-3f);
    }
}

TEST(SphericalHarmonics, EvaluateToImage) {
    const SphericalHarmonics harmonics(2, 0);
    ov::Image<float> image(ov::ImageDimensions(8, 4, 1, 2));
    // The fill value marks the channel that evaluateToImage must leave alone.
    std::fill(image.data(), image.data() + image.getValueCount(), -7.0f);
    harmonics.evaluateToImage({2.0f, 0.0f, 0.0f, 0.0f}, image, 1);
    // 8 x 4 gives 32 pixels with two interleaved channels, so p * 2 + 1 is channel 1 of pixel p.
    for (std::uint64_t p = 0; p < 32; ++p) {
        EXPECT_FLOAT_EQ(image.data()[p * 2 + 1], 2.0f * 0.2820948f);
        EXPECT_EQ(image.data()[p * 2], -7.0f);
    }
    // Row 0 looks along z = +1.
    harmonics.evaluateToImage({0.0f, 0.0f, 1.0f, 0.0f}, image, 0);
    // Coefficient 2 is the function proportional to z, so its sign shows which pole a row faces:
    // positive in row 0, negative in row 3, whose first value is at 3 * 8 * 2 = 48.
    EXPECT_GT(image.data()[0], 0.0f);
    EXPECT_LT(image.data()[3 * 8 * 2], 0.0f);
}

}  // namespace
}  // namespace KORVELT::quenvo
