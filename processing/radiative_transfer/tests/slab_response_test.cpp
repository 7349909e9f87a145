#include "processing/radiative_transfer/slab_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/slab_setup.h"
#include "processing/radiative_transfer/tests/lapack_reference.h"

namespace slab_response_test {

using Matrix = EngineMatrix<double>;

const std::string simeqLine = "*****Singular matrix in simeqsolver*****\n";
const std::string kemLine = "*****Singular matrix in simq_KEM*****\n";

struct Slab {
    std::vector<Matrix> optics = std::vector<Matrix>(4);
    std::vector<Matrix> geometry = std::vector<Matrix>(4);
    Matrix B;
    Slab() {
        SetupSlab_0_45(1.5, Matrix(1, 1), optics, geometry);
        B = BoundaryCoupling(R().cols, R(), LambertBoundaryMatrix(0.5, 0.0, optics[0], mu()));
    }
    const Matrix& mu() const { return optics[1]; }
    const Matrix& R() const { return optics[2]; }
    const Matrix& S() const { return optics[3]; }
    const Matrix& L() const { return geometry[0]; }
    double reflectance(double tauA, int i, int d, double offset) const {
        return SolveSlabReflectance(tauA, 2.0, mu(), R(), S(), B, L(), i, d, offset);
    }
    // The transport matrix of the multi-angle evaluator for the same layer.
    Matrix transport(double tauA, double tauS) const {
        Matrix k(mu().cols, mu().cols);
        for (std::uint64_t r = 0; r < k.rows; ++r) {
            for (std::uint64_t c = 0; c < k.cols; ++c) k(r, c) = tauS * S()(r, c);
            k(r, r) -= (tauA + tauS) / mu()(0, r);
        }
        return k;
    }
};

Matrix rowOf(const std::vector<double>& values) {
    Matrix row(1, values.size());
    for (std::uint64_t k = 0; k < row.cols; ++k) row(0, k) = values[k];
    return row;
}

using radiative_transfer_testing::identity;

TEST(SlabResponse, StreamNumbersAbsorptionFloorAndOffset) {
    const Slab slab;
    const std::uint64_t P = slab.L().rows;
    ASSERT_EQ(P, 8u);
    // Numbers of P or more are P - 1 (7), not P.
    EXPECT_EQ(slab.reflectance(0.1, 1, 8, 0), slab.reflectance(0.1, 1, 7, 0));
    EXPECT_EQ(slab.reflectance(0.1, 12, 4, 0), slab.reflectance(0.1, 7, 4, 0));
    EXPECT_EQ(slab.reflectance(0.1, 1, 100, -1), slab.reflectance(0.1, 1, 7, -1));
    for (const double offset : {-1.0, 0.0})
        for (const double tauA : {0.0, -3.0})
            EXPECT_EQ(slab.reflectance(tauA, 1, 4, offset), slab.reflectance(1e-9, 1, 4, offset));
    // The offset is added after the division; a negative one asks for the hemispherical value.
    EXPECT_DOUBLE_EQ(slab.reflectance(0.1, 1, 4, 0.25), slab.reflectance(0.1, 1, 4, 0) + 0.25);
    const double hemispherical = slab.reflectance(0.1, 1, 4, -1);
    EXPECT_EQ(hemispherical, slab.reflectance(0.1, 1, 2, -5));
    EXPECT_GT(hemispherical, slab.R()(0, 0));
    EXPECT_LT(hemispherical, 1);
}

// The multi-angle evaluator over the single-geometry layer: its factors are those of
// SolveSlabReflectance, less the mirror term R / L that only equal streams (7, 7) get, its last value the hemispherical reflectance; a
// pair computed before and a stream solved before are not solved again.
TEST(SlabResponse, MultiAngleReusesPairsAndSolves) {
    const Slab slab;
    Matrix illuminations = rowOf({1, 1, 2, 1, 9});
    Matrix detections = rowOf({4, 4, 4, 3, 30});
    const Matrix out = SolveMultiAngle(slab.R(), slab.transport(0.1, 2.0), slab.B, slab.L(), illuminations, detections);
    ASSERT_EQ(out.cols, 6u);
    EXPECT_EQ(illuminations(0, 4), 7);
    EXPECT_EQ(detections(0, 4), 7);
    EXPECT_EQ(out(0, 0), out(0, 1));
    const double pairs[][2] = {{1, 4}, {1, 4}, {2, 4}, {1, 3}, {7, 7}};
    for (int k = 0; k < 5; ++k) {
        const int i = static_cast<int>(pairs[k][0]), d = static_cast<int>(pairs[k][1]);
        const double mirror = i == d ? slab.R()(0, static_cast<std::uint64_t>(i - 1)) /
                                           slab.L()(static_cast<std::uint64_t>(d - 1), static_cast<std::uint64_t>(i - 1))
                                     : 0.0;
        EXPECT_NEAR(out(0, k), slab.reflectance(0.1, i, d, 0) - mirror, 1e-10) << "pair " << k;
    }
    EXPECT_NEAR(out(0, 5), slab.reflectance(0.1, 7, 7, -1), 1e-10);

    // With a singular system every solve prints one line: streams 1, 2, 1 need three solves,
    // the repeated pairs none.
    Matrix i2 = rowOf({1, 1, 2, 2, 1, 1});
    Matrix d2 = rowOf({4, 4, 4, 4, 3, 4});
    testing::internal::CaptureStdout();
    const Matrix singular = SolveMultiAngle(slab.R(), slab.transport(0.1, 2.0), identity(slab.R().cols), slab.L(), i2, d2);
    std::string expected;
    for (int k = 0; k < 3; ++k) expected += simeqLine;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    for (std::uint64_t k = 0; k < singular.cols; ++k) EXPECT_TRUE(std::isnan(singular(0, k))) << k;

    // No pair: only the top face's reflection of stream 1.
    Matrix none(1, 0), noneToo(1, 0);
    const Matrix empty = SolveMultiAngle(slab.R(), slab.transport(0.1, 2.0), slab.B, slab.L(), none, noneToo);
    ASSERT_EQ(empty.cols, 1u);
    EXPECT_EQ(empty(0, 0), slab.R()(0, 0));
}

// A singular boundary system keeps its line and makes every value of that solve NaN; the other
// solve of a pair still gives its value.
TEST(SlabResponse, SingularSystemsGiveNaN) {
    const Slab slab;
    const Matrix I = identity(slab.R().cols);
    struct Case {
        const char* name;
        std::vector<double> values;
        std::string line;
    };
    std::vector<Case> cases;
    auto run = [&](const char* name, auto evaluate, const std::string& line) {
        testing::internal::CaptureStdout();
        std::vector<double> values = evaluate();
        cases.push_back({name, values, line});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << name;
    };
    run("reflectance", [&] { return std::vector<double>{SolveSlabReflectance(0.1, 2.0, slab.mu(), slab.R(), slab.S(), I, slab.L(), 1, 4, 0)}; }, simeqLine);
    run("hemispherical", [&] { return std::vector<double>{SolveSlabReflectance(0.1, 2.0, slab.mu(), slab.R(), slab.S(), I, slab.L(), 1, 4, -1)}; }, simeqLine);
    run("pair", [&] { return SolveSlabReflectanceTransmittance(0.1, 2.0, slab.mu(), slab.R(), slab.S(), I, I, slab.L(), 1); }, simeqLine + simeqLine);
    const double a = 0.1, s = 2.0, d = 1.0;
    run("thick", [&] {
        const Matrix m = SolveSlabThick(&a, &s, &d, slab.optics[0], slab.mu(), slab.R(), slab.S(), I, I, slab.L(), 1, 4);
        return std::vector<double>(m.data, m.data + 4);
    }, kemLine + kemLine);
    Matrix illuminations = rowOf({1, 1}), detections = rowOf({4, 3});
    run("two-layer multi-angle", [&] {
        // Two empty layers in a cavity of perfect mirrors: nothing decides the amplitudes.
        const std::uint64_t n = slab.R().cols, h = n / 2;
        Matrix mirrors(n, n);
        for (std::uint64_t r = 0; r < h; ++r) mirrors(r, h + r) = mirrors(h + r, r) = 1;
        const Matrix m = SolveTwoLayerMultiAngle(1.0, 1.0, slab.R(), Matrix(n, n), Matrix(n, n), mirrors, slab.L(),
                                                 illuminations, detections);
        return std::vector<double>(m.data, m.data + m.cols);
    }, kemLine);
    for (const Case& c : cases)
        for (double v : c.values) EXPECT_TRUE(std::isnan(v)) << c.name;

    // One singular solve of the pair leaves the other value.
    testing::internal::CaptureStdout();
    const std::vector<double> half = SolveSlabReflectanceTransmittance(0.1, 2.0, slab.mu(), slab.R(), slab.S(), I,
                                                                       slab.B, slab.L(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), simeqLine);
    EXPECT_TRUE(std::isnan(half[0]));
    EXPECT_TRUE(std::isfinite(half[1]) && half[1] > 0);
}

}  // namespace slab_response_test
