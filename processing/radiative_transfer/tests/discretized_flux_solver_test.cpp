#include "processing/radiative_transfer/discretized_flux_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/parameter_tables.h"
#include "processing/radiative_transfer/tests/slab_reference.h"

namespace discretized_flux_solver_test {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

double stream1Reflectance(const DiscretizedFluxSolver& solver) { return solver.optics[2](0, 0); }

// A clear, non-scattering slab over black: the top face's mirror reflection R0 alone when the
// backing touches the slab; with the lower interface too, the light bounces between two faces of
// reflectance R0.
TEST(DiscretizedFluxSolver, ClearSlabGivesTheInterfaceReflections) {
    const double params[3] = {0, 0, 0};
    DiscretizedFluxSolver touching(0, 1.5, -1);
    const double r0 = stream1Reflectance(touching);
    EXPECT_NEAR(r0, 0.0400003, 1e-7);
    EXPECT_NEAR(touching.computeReflectance(params, 1.5), r0, 1e-8);

    DiscretizedFluxSolver behind(2, 1.5, -1);
    const double expected = r0 + (1 - r0) * (1 - r0) * r0 / (1 - r0 * r0);
    EXPECT_NEAR(expected, 0.0769237, 1e-7);
    // tau_a at its floor of 1e-9 absorbs about 1e-9 / mu of each pass.
    EXPECT_NEAR(behind.computeReflectance(params, 1.5), expected, 1e-7);
    const std::vector<double> response = behind.computeAngularResponse(params, 1.5);
    ASSERT_EQ(response.size(), 2u);
    EXPECT_NEAR(response[0], expected, 1e-7);
    EXPECT_NEAR(response[1], (1 - r0) * (1 - r0) / (1 - r0 * r0), 1e-7);
    EXPECT_NEAR(response[1], 0.9230763, 1e-7);
}

// Nothing is absorbed, so what is not reflected is transmitted; the near-zero mode of the
// conservative slab keeps this to 1e-6.
TEST(DiscretizedFluxSolver, ConservativeSlabReflectsWhatItDoesNotTransmit) {
    DiscretizedFluxSolver solver(2, 1.5, 0);
    for (const double tauS : {0.1, 1.0, 10.0}) {
        const double params[3] = {0, 0, tauS};
        const std::vector<double> response = solver.computeAngularResponse(params, 1.5);
        EXPECT_NEAR(response[0] + response[1], 1, 1e-6) << "tau_s " << tauS;
    }
}

TEST(DiscretizedFluxSolver, RebuildsOnlyForAnotherIndex) {
    DiscretizedFluxSolver solver(0, 1.5, 0);
    const double params[3] = {0.3, 0.2, 1.0};
    const double* block = solver.optics[2].data;
    solver.computeReflectance(params, 1.5);
    solver.computeAngularResponse(params, 1.5);
    EXPECT_EQ(solver.optics[2].data, block) << "the same index rebuilt the sets";

    const double next = std::nextafter(1.5, 2.0);
    solver.computeReflectance(params, next);
    EXPECT_NE(solver.optics[2].data, block);
    EXPECT_EQ(solver.refractiveIndex, next);

    // NaN is no index; the set-up refuses it and the solver stays with the index of its sets.
    block = solver.optics[2].data;
    EXPECT_THROW(solver.computeReflectance(params, nan), EngineException);
    EXPECT_EQ(solver.refractiveIndex, next);
    EXPECT_EQ(solver.optics[2].data, block);
}

TEST(DiscretizedFluxSolver, FailedIndexChangeKeepsThePreviousIndex) {
    DiscretizedFluxSolver solver(0, 1.5, 0);
    const double params[3] = {0.3, 0.2, 1.0};
    const double before = solver.computeReflectance(params, 1.5);
    // Below 1 / sin 52 degrees the set-up refuses; asking again must refuse again rather than
    // answer with the sets of 1.5.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(solver.computeReflectance(params, 1.2), EngineException) << "attempt " << attempt;
    EXPECT_THROW(solver.computeAngularResponse(params, 1.2), EngineException);
    EXPECT_EQ(solver.refractiveIndex, 1.5);
    EXPECT_EQ(solver.computeReflectance(params, 1.5), before);
    EXPECT_THROW(DiscretizedFluxSolver(0, 1.2, 0), EngineException);
}

TEST(DiscretizedFluxSolver, NonFiniteParametersGiveNaNWithoutSolving) {
    DiscretizedFluxSolver solver(2, 1.5, 0);
    const double cases[][3] = {{nan, 0.1, 1}, {0.5, nan, 1}, {0.5, 0.1, nan}, {0.5, inf, 1}, {0.5, 0.1, -inf},
                               {inf, 0.1, 1}};
    for (const auto& params : cases) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(std::isnan(solver.computeReflectance(params, 1.5)));
        EXPECT_TRUE(std::isnan(static_cast<const DiscretizedFluxSolver&>(solver).computeReflectance(params)));
        const std::vector<double> response = solver.computeAngularResponse(params, 1.5);
        ASSERT_EQ(response.size(), 2u);
        EXPECT_TRUE(std::isnan(response[0]) && std::isnan(response[1]));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(DiscretizedFluxSolver, OffsetMovesOnlyTheDirectionalResult) {
    const double params[3] = {0.4, 0.05, 2.0};
    DiscretizedFluxSolver plain(0, 1.5, 0);
    DiscretizedFluxSolver shifted(0, 1.5, 0.25);
    EXPECT_NEAR(shifted.computeReflectance(params, 1.5), plain.computeReflectance(params, 1.5) + 0.25, 1e-15);
    EXPECT_EQ(shifted.computeAngularResponse(params, 1.5), plain.computeAngularResponse(params, 1.5));
}

TEST(DiscretizedFluxSolver, ModesDifferOnlyInTheReflectanceBoundary) {
    const double params[3] = {0.6, 0.05, 2.0};
    for (const double offset : {-1.0, 0.0}) {
        DiscretizedFluxSolver touching(0, 1.5, offset);
        DiscretizedFluxSolver behind(2, 1.5, offset);
        EXPECT_EQ(touching.computeAngularResponse(params, 1.5), behind.computeAngularResponse(params, 1.5));
        EXPECT_GT(std::fabs(touching.computeReflectance(params, 1.5) - behind.computeReflectance(params, 1.5)),
                  1e-3);
    }
    // Mode 1 is the 45/0 geometry, and keeps it through an index change.
    DiscretizedFluxSolver reversed(1, 1.5, 0);
    EXPECT_EQ(reversed.geometry[1](0, 0), 4);
    EXPECT_EQ(reversed.geometry[2](0, 0), 1);
    reversed.computeReflectance(params, 1.6);
    EXPECT_EQ(reversed.geometry[1](0, 0), 4);
    EXPECT_EQ(reversed.geometry[2](0, 0), 1);
}

// Both operations over the grid the estimation spans, against the full transport matrix
// decomposed and solved by LAPACK. Thick, absorbing slabs transmit far below the rounding of the
// larger terms of their sums, so values below 1e-4 are compared absolutely.
TEST(DiscretizedFluxSolver, AgreesWithTheFullEigenDecomposition) {
    using radiative_transfer_testing::lapackSlabResponse;
    auto expectClose = [](double ours, double reference, const char* what, double tauA, double tauS, double rho,
                          int mode) {
        const double tolerance = std::fabs(reference) < 1e-4 ? 1e-12 : 1e-8 * std::fabs(reference);
        EXPECT_NEAR(ours, reference, tolerance)
            << what << " tau_a " << tauA << " tau_s " << tauS << " rho " << rho << " mode " << mode;
    };
    for (const int mode : {0, 2}) {
        DiscretizedFluxSolver directional(mode, 1.5, 0);
        DiscretizedFluxSolver hemispherical(mode, 1.5, -1);
        for (const double tauA : {1e-3, 0.1, 1.0, 10.0})
            for (const double tauS : {0.0, 0.1, 1.0, 10.0, 100.0})
                for (const double rho : {0.0, 0.5, 1.0}) {
                    const double params[3] = {rho, tauA, tauS};
                    const auto reference =
                        lapackSlabResponse(directional.optics, directional.geometry, mode >= 2, rho, tauA, tauS);
                    const auto behind =
                        lapackSlabResponse(directional.optics, directional.geometry, true, rho, tauA, tauS);
                    ASSERT_FALSE(std::isnan(reference.directional));
                    expectClose(directional.computeReflectance(params, 1.5), reference.directional, "directional",
                                tauA, tauS, rho, mode);
                    expectClose(hemispherical.computeReflectance(params, 1.5), reference.hemispherical,
                                "hemispherical", tauA, tauS, rho, mode);
                    const std::vector<double> response = directional.computeAngularResponse(params, 1.5);
                    expectClose(response[0], behind.hemispherical, "angular reflectance", tauA, tauS, rho, mode);
                    expectClose(response[1], behind.transmittance, "transmittance", tauA, tauS, rho, mode);
                }
    }
}

}  // namespace discretized_flux_solver_test

namespace discretized_flux_solver_test {

// Positions above 40 use the last entry of the phase table; an integer position reads its entry
// alone, a fractional one the two around it.
TEST(DiscretizedFluxSolver, MultiAnglePhaseTablePositions) {
    DiscretizedFluxSolver solver(0, 1.5);
    ASSERT_EQ(solver.phaseTable.size(), 41u);
    const double params[4] = {0.3, 0.05, 1.0, 2.0};
    auto reflectance = [&](double position) { return solver.computeMultiAngleReflectance(params, &position, 1); };
    const EngineMatrix<double> last = reflectance(40);
    ASSERT_EQ(last.cols, 20u);
    const EngineMatrix<double> beyond = reflectance(55);
    const EngineMatrix<double> third = reflectance(3);
    const EngineMatrix<double> between = reflectance(3.5);
    for (std::uint64_t k = 0; k < 20; ++k) {
        EXPECT_EQ(beyond(0, k), last(0, k)) << k;
        EXPECT_TRUE(std::isfinite(third(0, k)) && third(0, k) > 0) << k;
    }
    solver.phaseTable[4] = EngineMatrix<double>(solver.phaseTable[4].rows, solver.phaseTable[4].cols);
    const EngineMatrix<double> thirdAgain = reflectance(3);
    const EngineMatrix<double> betweenAgain = reflectance(3.5);
    for (std::uint64_t k = 0; k < 20; ++k) EXPECT_EQ(thirdAgain(0, k), third(0, k)) << k;
    EXPECT_NE(betweenAgain(0, 19), between(0, 19));
    // Every pair of the configuration is lit by stream 1, and the stream rows stay as they were.
    for (std::uint64_t k = 0; k < 19; ++k) EXPECT_EQ(solver.geometryRow1(0, k), 1);
}

}  // namespace discretized_flux_solver_test

namespace discretized_flux_solver_test {

// The blend of the one-layer values [G, H, I, J] and the two-layer values [F, E, D, C] (averaged
// over the upper layer scaled by 1 +- spread) through the adding formula over the backing.
TEST(DiscretizedFluxSolver, LayeredReflectanceBlendsThroughTheAddingFormula) {
    DiscretizedFluxSolver solver(0, 1.5, 0.1);
    const double rho = 0.6, a = 0.4, b = 3.0, ea = 0.2, eb = 1.0, split = 0.3, spread = 0.2, w = 0.7;
    auto one1 = [](double v) {
        EngineMatrix<double> m(1, 1);
        m(0, 0) = v;
        return m;
    };
    const auto one = TabulateSlab(one1(ea), one1(eb), 1.0, solver.optics, solver.geometry);
    const auto more = TabulateTwoLayer(one1((1 - split) * a * (1 + spread)), one1((1 - split) * b * (1 + spread)),
                                       one1(split * a + ea), one1(split * b + eb), 1.0, solver.optics, solver.geometry);
    const auto less = TabulateTwoLayer(one1((1 - split) * a * (1 - spread)), one1((1 - split) * b * (1 - spread)),
                                       one1(split * a + ea), one1(split * b + eb), 1.0, solver.optics, solver.geometry);
    double blend[4];
    for (int k = 0; k < 4; ++k)
        blend[k] = (1 - w) * one[static_cast<std::size_t>(k)](0, 0) +
                   w * (more[static_cast<std::size_t>(k)](0, 0) + less[static_cast<std::size_t>(k)](0, 0)) / 2;
    const double expected = blend[0] + blend[1] * rho * blend[2] / (1 - blend[3] * rho);
    EXPECT_NEAR(solver.computeLayeredReflectance(1.5, rho, a, b, ea, eb, split, spread, w), expected,
                1e-12 * std::fabs(expected));
    // Without spread one two-layer run; with no weight the one-layer values alone.
    const double plain = one[0](0, 0) + one[1](0, 0) * rho * one[2](0, 0) / (1 - one[3](0, 0) * rho);
    EXPECT_NEAR(solver.computeLayeredReflectance(1.5, rho, a, b, ea, eb, split, 0.0, 0.0), plain, 1e-12 * plain);
}

}  // namespace discretized_flux_solver_test
