// The Kubelka-Munk layer: closed-form reflectance against the hyperbolic form of the same
// model, the transmittance as the flux solver gives it, and the coefficient transforms.
#include "processing/translucency/kubelka_munk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/tests/fitting_fixtures.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::hyperbolicReflectance;

TEST(KubelkaMunkTest, ReflectanceOverABacking) {
    const double rInf = 2.0 - std::sqrt(3.0);
    struct Case {
        double K, S, h, backing, expected, tolerance;
    };
    const Case cases[] = {
        // No absorption.
        {0.0, 1.0, 1.0, 0.0, 0.5, 1e-15},
        {0.0, 1.0, 1.0, 1.0, 1.0, 1e-15},
        {0.0, 7.0, 0.2, 1.0, 1.0, 1e-15},
        // No scattering: Rg e^(-2Kh).
        {0.5, 0.0, 1.0, 0.8, 0.8 * std::exp(-1.0), 1e-15},
        {0.5, 0.0, 1.0, 0.8, 0.2943, 5e-5},
        // Thick layers reach R∞ whatever lies below; at h = 1000 the exponential overflows.
        {1.0, 1.0, 30.0, 0.0, rInf, 1e-12},
        {1.0, 1.0, 30.0, 0.9, rInf, 1e-12},
        {1.0, 1.0, 1000.0, 0.5, rInf, 0.0},
        {1.0, 1.0, 1000.0, 0.0, rInf, 0.0},
        // Both coefficients: the hyperbolic form.
        {0.2, 1.5, 0.5, 0.05, hyperbolicReflectance(0.2, 1.5, 0.5, 0.05), 1e-12},
        {0.2, 1.5, 2.0, 0.9, hyperbolicReflectance(0.2, 1.5, 2.0, 0.9), 1e-12},
        {3.0, 0.1, 1.0, 0.6, hyperbolicReflectance(3.0, 0.1, 1.0, 0.6), 1e-12},
    };
    for (const Case& c : cases) {
        const KubelkaMunk::Parameters km{c.K, c.S};
        EXPECT_NEAR(km.reflectance(c.backing, c.h), c.expected, c.tolerance)
            << "K " << c.K << " S " << c.S << " h " << c.h << " Rg " << c.backing;
    }
}

TEST(KubelkaMunkTest, TransmittanceIsTheFluxSolversSecondValue) {
    DiscretizedFluxSolver solver(2, 1.5, 0.0);
    const auto buffer = createTransmittanceComputeBuffer(100);
    struct Case {
        double K, S, h;
    };
    const Case cases[] = {{0.2, 1.5, 1.0}, {1.0, 0.5, 0.25}, {0.0, 2.0, 3.0}};
    for (const Case& c : cases) {
        const double params[3] = {0.0, c.K * c.h / 2.0, c.S * c.h};
        const double expected = solver.computeAngularResponse(params, 1.5)[1];
        const KubelkaMunk::Parameters km{c.K, c.S};
        EXPECT_EQ(km.transmittance(c.h, buffer), expected);
        // A buffer of another slab count gives the same value.
        EXPECT_EQ(km.transmittance(c.h, 7), expected);
        EXPECT_GT(expected, 0.0);
        EXPECT_LT(expected, 1.0);
    }
}

TEST(KubelkaMunkTest, CoefficientTransforms) {
    struct Case {
        double K, S;
        int type;
        bool variant;
        double sigmaA, sigmaS;
    };
    const Case cases[] = {
        {2.0, 3.0, 0, false, 1.0, 3.0},
        {2.0, 3.0, 3, true, 1.0, 4.0},
        {2.0, 3.0, 4, false, 1.0, 4.0},
        {2.0, 3.0, 4, true, 1.0, 3.0 * 4.8446 * 4.8446 / 12.0},
        // No absorption: the path-length factor stays at 1e10.
        {0.0, 3.0, 1, false, 0.0, 2.0 * 3.0 / (2.0 * 1e10)},
        {0.0, 3.0, 1, true, 0.0, 2.0 * 3.0 / 1e10},
        // More absorption than scattering: the factor is 1.
        {4.0, 1.0, 1, true, 4.0, 2.0},
    };
    for (const Case& c : cases) {
        const auto [sigmaA, sigmaS] = transformKubelkaMunk({c.K, c.S}, c.type, c.variant);
        EXPECT_DOUBLE_EQ(sigmaA, c.sigmaA) << "type " << c.type << " variant " << c.variant;
        EXPECT_DOUBLE_EQ(sigmaS, c.sigmaS) << "type " << c.type << " variant " << c.variant;
    }
    EXPECT_NEAR(transformKubelkaMunk({2.0, 3.0}, 4, true).second, 5.8675, 5e-5);
    for (int type : {5, -1})
        test_support::expectRuntimeError(
            [&] {
                transformKubelkaMunk({2.0, 3.0}, type, true);
            },
            "Unsupported Kubelka-Munk transform type");
}

}  // namespace
}  // namespace KORVELT::translucency
