/*
 * Checks the matrices that scatter light between ten streams, five per hemisphere, for a facet
 * slope distribution of width g. The raw matrix is compared with a separately written azimuth
 * integral and with its own mirror symmetry. The normalised matrices, one per width, are then
 * compared with the raw ones in sign and by their column sums. The last test covers the type
 * selector and an empty list of widths.
 */
#include "processing/radiative_transfer/phase_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/slab_setup.h"
#include "processing/radiative_transfer/tests/optics_reference.h"

namespace phase_function_test {

using Matrix = EngineMatrix<double>;

// [mu, sigma, Omega] of five bins per hemisphere.
std::vector<Matrix> streams() {
    // Six bin edges in degrees give five bins; the returned matrices cover both hemispheres, with
    // stream 5 + k the mirror of stream k.
    Matrix angles(1, 6);
    const double grid[] = {0, 20, 40, 60, 75, 90};
    for (std::uint64_t k = 0; k < 6; ++k) angles(0, k) = grid[k];
    return StreamCosinesSinesAndSolidAngles(angles);
}

// The kernel integrated over the azimuth difference, written apart: the Gaussian slope
// distribution of the half-way direction between the two streams, over the azimuths 1e-6 to
// 2 pi - 1e-6 (at 0 the kernel peaks, so the ends left out count in the sixth digit).
double kernelIntegral(double muR, double muI, double sigmaR, double sigmaI, double g) {
    // s is the sine of half the angle between the streams and c the cosine of the tilt of their
    // half-way normal. For opposite vertical streams (cosines 1 and -1, sines 0) s = 1, c = 1 and
    // tan2 = 0, so the kernel is 1 / g^2, or 16 at g = 0.25. Equal cosines make c = 0 and the
    // result 0 / 0, so callers must leave that pair out.
    auto kernel = [=](double phi) {
        const double s = std::sqrt((1 - muI * muR - sigmaI * sigmaR * std::cos(phi)) / 2);
        const double c = std::fabs(muR - muI) / (2 * s);
        const double tan2 = 1 / (c * c) - 1;
        return std::exp(-tan2 / (2 * g * g)) / (g * g * c * c * c) * s;
    };
    return radiative_transfer_testing::midpointIntegral(kernel, 1e-6, 2 * 3.141592653589793 - 1e-6, 20000);
}

TEST(PhaseFunctionTest, RawMatrixIntegratesTheKernelAndMirrorsTheHemispheres) {
    const std::vector<Matrix> s = streams();
    const Matrix& mu = s[0];
    const Matrix& sigma = s[1];
    const Matrix& omega = s[2];
    for (double g : {0.15, 0.25}) {
        const Matrix p = PhaseFunctionMatrix(omega, mu, sigma, 0, g);
        ASSERT_EQ(p.rows, 10u);
        ASSERT_EQ(p.cols, 10u);
        for (std::uint64_t r = 0; r < 5; ++r) {
            EXPECT_EQ(p(r, r), 0.0);
            EXPECT_EQ(p(5 + r, 5 + r), 0.0);
            for (std::uint64_t j = 0; j < 5; ++j) {
                // The lower rows are the upper ones with hemispheres swapped and sign flipped, for
                // example p(7, 1) = -p(2, 6). Together with the integral check on rows 0 to 4 this
                // covers the whole matrix. On the diagonal 0.0 and -0.0 compare equal.
                EXPECT_EQ(p(5 + r, j), -p(r, 5 + j));
                EXPECT_EQ(p(5 + r, 5 + j), -p(r, j));
            }
            for (std::uint64_t i = 0; i < 10; ++i) {
                if (i == r) continue;
                const double expected = kernelIntegral(mu(0, r), mu(0, i), sigma(0, r), sigma(0, i), g) * omega(0, r);
                // The relative part suits ordinary elements; the small absolute part takes over
                // where the exponential leaves almost nothing.
                EXPECT_NEAR(p(r, i), expected, 1e-6 * std::fabs(expected) + 1e-12) << g << " " << r << ", " << i;
            }
        }
    }
}

TEST(PhaseFunctionTest, NormalisedColumnsSumToTheInverseCosine) {
    const std::vector<Matrix> s = streams();
    const Matrix& mu = s[0];
    Matrix G(1, 5);
    for (std::uint64_t k = 0; k < 5; ++k) G(0, k) = 0.05 + 0.05 * k;
    const std::vector<Matrix> matrices = PhaseFunctionMatrices(s[2], mu, s[1], 0, G);
    ASSERT_EQ(matrices.size(), 5u);
    for (std::uint64_t i = 0; i < 5; ++i) {
        const Matrix raw = PhaseFunctionMatrix(s[2], mu, s[1], 0, G(0, i));
        for (std::uint64_t j = 0; j < 10; ++j) {
            double sum = 0;
            for (std::uint64_t k = 0; k < 10; ++k) {
                // Magnitudes are summed because the lower five rows are negative; plain addition
                // would cancel the two hemispheres against each other.
                sum += std::fabs(matrices[i](k, j));
                // Normalising keeps the signs and the zero diagonal.
                EXPECT_EQ(std::signbit(matrices[i](k, j)), std::signbit(raw(k, j)));
            }
            EXPECT_EQ(matrices[i](j, j), 0.0);
            // A stream of cosine 0.5 must have a column sum of 2. The tolerance grows with 1 /
            // |mu|, so it stays relative for the flat streams, whose sums are large.
            EXPECT_NEAR(sum, 1 / std::fabs(mu(0, j)), 1e-12 / std::fabs(mu(0, j))) << "g " << G(0, i) << " column " << j;
        }
    }
}

TEST(PhaseFunctionTest, OnlyTypeZeroExists) {
    const std::vector<Matrix> s = streams();
    // With a count of 0 there is no matrix to build, so this case shows that the type is checked
    // up front and not only while a matrix is computed.
    for (std::uint64_t count : {0, 3}) {
        Matrix G(1, count);
        for (int type : {1, -1, 7}) {
            try {
                PhaseFunctionMatrices(s[2], s[0], s[1], type, G);
                ADD_FAILURE() << "no exception for type " << type;
            } catch (const EngineException& e) {
                // This error carries code 0, so a handler must not read 0 as success.
                EXPECT_EQ(e.code(), 0);
                EXPECT_STREQ(e.what(), "PhasefunctionType unknown");
            }
        }
    }
    // With the valid type, no widths is an ordinary input and gives an empty result.
    EXPECT_TRUE(PhaseFunctionMatrices(s[2], s[0], s[1], 0, Matrix(1, 0)).empty());
}

}  // namespace phase_function_test
