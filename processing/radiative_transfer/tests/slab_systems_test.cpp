#include "processing/radiative_transfer/slab_systems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/slab_setup.h"
#include "processing/radiative_transfer/tests/lapack_reference.h"

namespace slab_systems_test {

using Matrix = EngineMatrix<double>;

struct Sets {
    std::vector<Matrix> optics = std::vector<Matrix>(4);
    std::vector<Matrix> geometry = std::vector<Matrix>(4);
    Sets() { SetupSlab_0_45(1.5, Matrix(1, 1), optics, geometry); }
    const Matrix& mu() const { return optics[1]; }
    const Matrix& S() const { return optics[3]; }
    std::uint64_t n() const { return optics[1].cols; }
};

using radiative_transfer_testing::identity;

// Without scattering the layer is diagonal: V is the identity and lambda_j = -sigma_a / mu_j,
// negative for the downward streams. sigma_a is chosen so that the first upward stream's
// eigenvalue is 400: the clamped variants enter 300 into Lambda and M, the thick one 400.
TEST(SlabSystems, NonScatteringLayerAndTheClamp) {
    const Sets sets;
    const std::uint64_t n = sets.n(), h = n / 2;
    const double sigmaA = -400 * sets.mu()(0, h);
    const Matrix zero(n, n);
    const std::vector<Matrix> single = SlabSystem(sigmaA, 0.0, sets.mu(), sets.S(), zero);
    const std::vector<Matrix> pair = SlabSystemPair(sigmaA, 0.0, sets.mu(), sets.S(), zero, zero);
    const std::vector<Matrix> thick = SlabSystemPairThick(sigmaA, 0.0, 1.0, sets.mu(), sets.S(), zero, zero);
    ASSERT_EQ(single.size(), 3u);
    ASSERT_EQ(pair.size(), 4u);
    ASSERT_EQ(thick.size(), 4u);
    for (const std::vector<Matrix>* system : {&single, &pair, &thick}) {
        const Matrix& lambda = (*system)[0];
        const Matrix& V = (*system)[1];
        const bool clamped = system != &thick;
        for (std::uint64_t j = 0; j < n; ++j) {
            const double exact = -sigmaA / sets.mu()(0, j);
            const double expected = clamped ? std::fmax(-300, std::fmin(300, exact)) : exact;
            EXPECT_NEAR(lambda(j, j), expected, 1e-12 * std::fabs(exact)) << "stream " << j;
            EXPECT_EQ(j < h, lambda(j, j) < 0) << "stream " << j;
            for (std::uint64_t i = 0; i < n; ++i) EXPECT_EQ(V(i, j), i == j ? 1 : 0);
            // B = 0: M is V with the bottom rows at the bottom.
            // The unclamped variant passes an overflow on as an infinity.
            const double scale = j < h ? 1 : std::exp(expected);
            for (std::uint64_t k = 2; k < system->size(); ++k) {
                if (std::isinf(scale))
                    EXPECT_EQ((*system)[k](j, j), scale) << "stream " << j << " system " << k;
                else
                    EXPECT_NEAR((*system)[k](j, j), scale, 1e-12 * scale) << "stream " << j << " system " << k;
            }
        }
    }
    EXPECT_DOUBLE_EQ(single[0](h, h), 300);
    EXPECT_DOUBLE_EQ(single[2](h, h), std::exp(300.0));
    EXPECT_NEAR(thick[0](h, h), 400, 1e-9);
}

// A scattering layer without boundary reflection: the top rows of M are V's downward rows, the
// bottom rows V's upward rows times exp(lambda_j d); the two couplings of a pair differ in M only.
TEST(SlabSystems, ScatteringLayerWithoutReflection) {
    const Sets sets;
    const std::uint64_t n = sets.n(), h = n / 2;
    const Matrix zero(n, n);
    const Matrix coupling = BoundaryCoupling(n, sets.optics[2], LambertBoundaryMatrix(0.5, 0.0, sets.optics[0], sets.mu()));
    const double depth = 0.7;
    const std::vector<Matrix> thick = SlabSystemPairThick(0.2, 1.5, depth, sets.mu(), sets.S(), zero, coupling);
    const std::vector<Matrix> single = SlabSystem(0.2 * depth, 1.5 * depth, sets.mu(), sets.S(), coupling);
    const Matrix& V = thick[1];
    for (std::uint64_t j = 0; j < n; ++j) {
        const double e = std::exp(thick[0](j, j) * depth);
        for (std::uint64_t i = 0; i < n; ++i)
            EXPECT_NEAR(thick[2](i, j), i < h ? V(i, j) : V(i, j) * e, 1e-12 * (1 + std::fabs(V(i, j) * e)));
    }
    // The system matrix of a coupling is (I - B) V at the bottom, as the one-layer system of the
    // same optical depths has it.
    const Matrix reference = MatrixDifference(single[1], MatrixProduct(coupling, single[1]));
    for (std::uint64_t j = 0; j < n; ++j) {
        const double e = std::exp(single[0](j, j));
        for (std::uint64_t i = 0; i < n; ++i)
            EXPECT_NEAR(single[2](i, j), i < h ? reference(i, j) : reference(i, j) * e,
                        1e-12 * (1 + std::fabs(reference(i, j) * e)));
    }
}

// Two non-scattering layers: V_2 is the identity, so M = I - C at the depths where each row holds,
// which shows the coupling blocks: the top reflection, the continuity of the upward and the
// downward streams at the interface, and the bottom reflection.
TEST(SlabSystems, TwoLayerCouplingBlocks) {
    const Sets sets;
    const std::uint64_t n = sets.n(), h = n / 2;
    const Matrix bottom = LambertBoundaryMatrix(0.5, 0.0, sets.optics[0], sets.mu());
    const Matrix B = BoundaryCoupling(n, sets.optics[2], bottom);
    const double d = 0.3;
    const std::vector<Matrix> built = TwoLayerSystem(0.4, 0.0, 2.0, 0.0, d, sets.mu(), sets.S(), B);
    // Layer matrices handed in; the second layer's eigenvalues reach 2000 / 0.04 and are clamped.
    Matrix a1(n, n), a2(n, n);
    for (std::uint64_t j = 0; j < n; ++j) {
        a1(j, j) = -0.4 / sets.mu()(0, j);
        a2(j, j) = -2000 / sets.mu()(0, j);
    }
    const std::vector<Matrix> given = TwoLayerSystemFromMatrices(d, 2 * d, a1, a2, B);
    for (const std::vector<Matrix>* system : {&built, &given}) {
        const bool clamped = system == &given;
        const Matrix& lambda = (*system)[0];
        const Matrix& V = (*system)[1];
        const Matrix& M = (*system)[2];
        ASSERT_EQ(lambda.rows, 2 * n);
        ASSERT_EQ(M.rows, 2 * n);
        ASSERT_EQ(M.cols, 2 * n);
        for (std::uint64_t j = 0; j < 2 * n; ++j) {
            const double exact = (j < n ? -0.4 : (clamped ? -2000 : -2.0)) / sets.mu()(0, j % n);
            EXPECT_NEAR(lambda(j, 0), clamped ? std::fmax(-250, std::fmin(250, exact)) : exact, 1e-9);
            for (std::uint64_t i = 0; i < 2 * n; ++i) EXPECT_EQ(V(i, j), i == j ? 1 : 0);
        }
        const double d1 = d, d2 = clamped ? 2 * d : d;
        Matrix expected = identity(2 * n);
        for (std::uint64_t r = 0; r < h; ++r) {
            for (std::uint64_t k = 0; k < h; ++k) {
                expected(r, h + k) -= B(r, h + k);
                expected(3 * h + r, 2 * h + k) -= B(h + r, k);
            }
            expected(h + r, 3 * h + r) -= 1;
            expected(2 * h + r, r) -= 1;
        }
        for (std::uint64_t j = 0; j < 2 * n; ++j)
            for (std::uint64_t i = 0; i < 2 * n; ++i) {
                const double depth = i < h ? 0 : i < h + n ? d1 : d1 + d2;
                const double value = expected(i, j) * std::exp(lambda(j, 0) * depth);
                EXPECT_NEAR(M(i, j), value, 1e-12 * (1 + std::fabs(value))) << i << ", " << j;
            }
    }
}

}  // namespace slab_systems_test
