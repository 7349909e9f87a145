#include "processing/radiative_transfer/numerical_integration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/tests/optics_reference.h"

namespace numerical_integration_test {

using radiative_transfer_testing::textbookReflectance;

std::size_t countOf(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
}

const std::string rsLine = "Arg in Fresnel_Rs larger than 1. \n";
const std::string rpLine = "Arg in Fresnel_Rp larger than 1. \n";

TEST(NumericalIntegrationTest, FresnelTermsAtKnownAngles) {
    struct Case {
        double nIn, nOut, t, rs, rp, r;
    };
    const Case cases[] = {
        {1.5, 1.0, 0.0, 0.2, -0.2, 0.04},
        {1.0, 1.5, 0.0, -0.2, 0.2, 0.04},
        // Beyond the critical angle asin(1 / 1.5) = 0.7297: total reflection.
        {1.5, 1.0, 0.8, 1.0, 1.0, 1.0},
        // Equal indices: no interface below 90 degrees.
        {1.3, 1.3, 0.0, 0.0, 0.0, 0.0},
        {1.3, 1.3, 0.7, 0.0, 0.0, 0.0},
        {1.3, 1.3, 1.5, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const double rs = Fresnel_Rs(c.nIn, c.nOut, c.t);
        const double rp = Fresnel_Rp(c.nIn, c.nOut, c.t);
        const double r = FresnelReflectance(c.nIn, c.nOut, c.t);
        testing::internal::GetCapturedStdout();
        // cos(asin(sin t)) and cos t differ in their last bits.
        EXPECT_NEAR(rs, c.rs, 1e-14) << c.nIn << " " << c.nOut << " " << c.t;
        EXPECT_NEAR(rp, c.rp, 1e-14) << c.nIn << " " << c.nOut << " " << c.t;
        EXPECT_NEAR(r, c.r, 1e-15) << c.nIn << " " << c.nOut << " " << c.t;
    }
}

TEST(NumericalIntegrationTest, ClampedArgumentPrintsOneLinePerCoefficient) {
    testing::internal::CaptureStdout();
    // cos(asin(1)) is 6e-17, not 0.
    const double total = FresnelReflectance(1.5, 1.0, 0.8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), rsLine + rpLine);
    EXPECT_NEAR(total, 1.0, 1e-15);

    // Within the 1e-9 margin the clamp is silent: the critical angle itself and just beyond it.
    const double critical = std::asin(1 / 1.5);
    testing::internal::CaptureStdout();
    FresnelReflectance(1.5, 1.0, critical);
    FresnelReflectance(1.5, 1.0, critical + 1e-10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    Fresnel_Rs(1.5, 1.0, -0.8);
    Fresnel_Rp(1.5, 1.0, -0.8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Arg in Fresnel_Rs smaller than -1. \nArg in Fresnel_Rp smaller than -1. \n");
}

TEST(NumericalIntegrationTest, FresnelMatchesTheTextbookEquations) {
    for (double n : {1.2, 1.5, 2.4}) {
        const double critical = std::asin(1 / n);
        for (int k = 0; k <= 40; ++k) {
            const double t = k * 1.5707 / 40;
            EXPECT_NEAR(FresnelReflectance(1.0, n, t), textbookReflectance(1.0, n, t), 1e-14) << n << " " << t;
            if (t >= critical) continue;
            EXPECT_NEAR(FresnelReflectance(n, 1.0, t), textbookReflectance(n, 1.0, t), 1e-14) << n << " " << t;
            // Reciprocity of the interface: the same reflectance from both sides of one ray.
            const double refracted = std::asin(n * std::sin(t));
            EXPECT_NEAR(FresnelReflectance(n, 1.0, t), FresnelReflectance(1.0, n, refracted), 1e-13) << n << " " << t;
        }
    }
}

TEST(NumericalIntegrationTest, SimpsonRuleOverTheSelectedIntegrand) {
    // Beyond the critical angle the reflectance is 1 and integrand 0 is sin t cos t, whose integral
    // is (sin^2 b - sin^2 a) / 2; every evaluation prints both clamp lines.
    IntegrandParameters total;
    total.c0 = 1.5;
    total.c1 = 1.0;
    const double a = 0.8, b = 1.5;
    const double exact = (std::sin(b) * std::sin(b) - std::sin(a) * std::sin(a)) / 2;
    struct Case {
        double panels;
        double tolerance;
        std::size_t evaluations;
    };
    // Midpoints and inner nodes run while k is below the count: 2.5 panels evaluate 3 + 2 + 2.
    const Case cases[] = {{1, 1e-3, 3}, {4, 1e-5, 9}, {50, 1e-9, 101}, {2.5, 1.0, 7}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const double value = NumericalIntegration(a, b, c.panels, total, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.panels != 2.5) {
            EXPECT_NEAR(value, exact, c.tolerance) << c.panels;
        }
        EXPECT_EQ(countOf(out, rsLine), c.evaluations) << c.panels;
        EXPECT_EQ(countOf(out, rpLine), c.evaluations) << c.panels;
    }
    // One panel is the plain Simpson rule.
    IntegrandParameters facet;
    facet.c0 = 0.9;
    facet.c1 = -0.3;
    facet.c4 = facet.c0 * facet.c1;
    facet.c5 = std::sqrt(1 - 0.81) * std::sqrt(1 - 0.09);
    facet.c6 = 0.2;
    const double simpson =
        (FacetIntegrand(0.1, facet) + 4 * FacetIntegrand(0.6, facet) + FacetIntegrand(1.1, facet)) * 1.0 / 6;
    EXPECT_NEAR(NumericalIntegration(0.1, 1.1, 1, facet, 1), simpson, 1e-15);
}

TEST(NumericalIntegrationTest, UnknownSelectorAndFacetDistribution) {
    IntegrandParameters p;
    for (int selector : {2, -1}) {
        try {
            NumericalIntegration(0.5, 0.5, 10, p, selector);
            ADD_FAILURE() << "no exception for " << selector;
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), 3);
            EXPECT_STREQ(e.what(), "Numerical integration: Unknown integrand");
        }
    }
    for (double s : {0.05, 0.2, 1.0}) EXPECT_NEAR(FacetDistribution(1, s), 1 / (s * s), 1e-12 / (s * s));
    // exp(-tan^2 / (2 s^2)) / (s^2 cos^3) at 30 degrees.
    const double c = std::cos(0.5235987755982988), s = 0.3;
    EXPECT_NEAR(FacetDistribution(c, s), std::exp(-std::tan(0.5235987755982988) * std::tan(0.5235987755982988) /
                                                  (2 * s * s)) / (s * s * c * c * c),
                1e-12);
}

}  // namespace numerical_integration_test
