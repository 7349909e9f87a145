// The likelihood-ratio test of a freed end: its F quantiles against closed forms, its refusal
// where the readings leave no freedom, and the rate at which noise alone passes it on nested
// linear-Gaussian fits (the freed values 0 in truth), which follows F(k, ν) exactly: at most twice
// the significance, and not far below it. The noise seed comes from OV_NULL_SEED (default 1).
#include "processing/fitting/brdffitting/likelihood_ratio_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <Eigen/Dense>

namespace KORVELT::fitting::brdffitting {
namespace {

std::uint32_t nullSeed() {
    const char* text = std::getenv("OV_NULL_SEED");
    return text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 1u;
}

// P(F(2, ν) > q) = (1 + 2q / ν)^(-ν / 2); P(F(k, 2) <= q) = (kq / (kq + 2))^(k / 2).
TEST(LikelihoodRatioTest, QuantilesMatchClosedForms) {
    for (const double alpha : {1e-3, 1e-4}) {
        for (const double nu : {1.0, 3.0, 8.0, 50.0}) {
            const double expected = nu / 2.0 * (std::pow(alpha, -2.0 / nu) - 1.0);
            EXPECT_NEAR(fQuantile(2.0, nu, alpha), expected, 1e-9 * expected) << "nu " << nu << " alpha " << alpha;
        }
        for (const double k : {1.0, 3.0, 6.0}) {
            const double y = std::pow(1.0 - alpha, 2.0 / k);
            const double expected = 2.0 * y / (k * (1.0 - y));
            EXPECT_NEAR(fQuantile(k, 2.0, alpha), expected, 1e-7 * expected) << "k " << k << " alpha " << alpha;
        }
    }
    // Many residuals: the chi-square quantile of one degree over its degree, 15.137 at 1e-4.
    EXPECT_NEAR(fQuantile(1.0, 1e7, 1e-4), 15.1367, 1e-3);
    EXPECT_THROW(fQuantile(0.0, 3.0), std::invalid_argument);
    EXPECT_THROW(fQuantile(1.0, 3.0, 0.0), std::invalid_argument);
}

TEST(LikelihoodRatioTest, NoFreedomAsksForNothing) {
    // Rendered exactly by the free end: with no freedom left, any fall is the readings' own.
    EXPECT_FALSE(readingsAskForTheFreedEnd(1.0, 0.0, 1, 0.0));
    EXPECT_FALSE(readingsAskForTheFreedEnd(1.0, 0.0, 1, 0.5));
    EXPECT_FALSE(readingsAskForTheFreedEnd(1.0, 1.0, 1, 10.0));
    EXPECT_FALSE(readingsAskForTheFreedEnd(0.5, 1.0, 1, 10.0));
    // A fall of far more than the noise over ν = 1 asks; one of 1 noise variance does not.
    EXPECT_TRUE(readingsAskForTheFreedEnd(1e9, 1.0, 1, 1.0));
    EXPECT_FALSE(readingsAskForTheFreedEnd(2.0, 1.0, 1, 1.0));
    EXPECT_DOUBLE_EQ(residualFreedom(18.0, 12.0, 3.0), 3.0);
}

// Nested least-squares fits of y = X b + noise, b's last k values 0: the constrained fit holds
// them at 0, the free one fits them; ν = n - p. The costs are the residuals' quadratic forms under
// each fit's projection, computed once per design.
TEST(LikelihoodRatioTest, NoiseAlonePassesAtItsSignificance) {
    struct Case {
        int n, p, k;  // readings, values of the free fit, values it frees
    };
    // An SVBRDF pixel's tilt (18 residuals, 12 values) and energy end (two and three halves and
    // channels); a BRDF fit's tilt over many readings; the fewest residuals the test accepts.
    const Case cases[] = {{18, 12, 1}, {18, 11, 2}, {18, 11, 3}, {60, 13, 1}, {14, 13, 1}};
    constexpr int kDraws = 200000;
    const std::uint32_t seed = nullSeed();
    std::printf("null seed %u, significance %g\n", seed, kFreedEndSignificance);
    for (const Case& c : cases) {
        std::mt19937_64 random(seed * 7919ull + static_cast<std::uint64_t>(c.n * 100 + c.p * 10 + c.k));
        std::normal_distribution<double> gauss;
        Eigen::MatrixXd x(c.n, c.p);
        for (Eigen::Index i = 0; i < x.size(); ++i) x.data()[i] = gauss(random);
        const auto residualMaker = [&](const Eigen::MatrixXd& a) {
            const Eigen::MatrixXd q = a.householderQr().householderQ() * Eigen::MatrixXd::Identity(c.n, a.cols());
            return Eigen::MatrixXd(Eigen::MatrixXd::Identity(c.n, c.n) - q * q.transpose());
        };
        const Eigen::MatrixXd free = residualMaker(x), constrained = residualMaker(x.leftCols(c.p - c.k));
        const double nu = residualFreedom(c.n, c.p);
        int passes = 0;
        Eigen::VectorXd e(c.n);
        for (int draw = 0; draw < kDraws; ++draw) {
            for (Eigen::Index i = 0; i < c.n; ++i) e[i] = 0.01 * gauss(random);
            const double freeCost = e.dot(free * e), constrainedCost = e.dot(constrained * e);
            passes += readingsAskForTheFreedEnd(constrainedCost, freeCost, c.k, nu) ? 1 : 0;
        }
        const double rate = static_cast<double>(passes) / kDraws;
        std::printf("n %d, values %d, k %d, nu %g: quantile %.4g, null pass rate %.2e (%d of %d)\n", c.n, c.p, c.k,
                    nu, fQuantile(c.k, nu), rate, passes, kDraws);
        EXPECT_LE(rate, 2.0 * kFreedEndSignificance) << "n " << c.n << " k " << c.k;
        EXPECT_GE(rate, 0.25 * kFreedEndSignificance) << "n " << c.n << " k " << c.k;
    }
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
