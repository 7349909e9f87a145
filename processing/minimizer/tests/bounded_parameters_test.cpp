/*
 * Checks the maps between a value with limits and the free variable an optimizer works on, and the
 * penalty for values outside the limits. Tables of rows give each input and its expected result,
 * and each row runs through the float and the double function. The first table covers the way back
 * from the variable, the second the way out and then back again. Further tests cover missing
 * limits, very large variables and the cap on the penalty.
 */
#include "processing/minimizer/bounded_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace KORVELT::minimizer {
namespace {

// As a limit, an infinity means that the side is open.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double halfPi = 1.5707963267948966;

// Both precisions run every row: the float version with its own functions, the double twin.
struct TransformCase {
    const char* name;
    // A plain int, so that a row can also pass a number such as 17 that is meant to match no mode.
    int mode;
    double lo;
    double hi;
    double variable;
    double expected;  // fromUnboundedParameter(variable)
};

void expectBoth(double expected, float f, double d, double floatTolerance, const char* name) {
    // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not accept an
    // expected NaN.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(f)) << name;
        EXPECT_TRUE(std::isnan(d)) << name;
        return;
    }
    EXPECT_NEAR(f, expected, floatTolerance) << name;
    EXPECT_NEAR(d, expected, 1e-12) << name;
}

TEST(BoundedParametersTest, InverseTransformsFoldWrapAndClamp) {
    // Reflect folds with a period of twice the width: in [0, 1], 2.25 - 2 = 0.25, while -1.25 + 2
    // = 0.75. With one limit it mirrors once, 0.25 below a limit of 1 becoming 1.75. Periodic
    // shifts by the width itself, here 2 * halfPi. Arcsine with only a lower limit of 0 takes
    // sqrt(3) to sqrt(3 + 1) - 1 = 1.
    const TransformCase cases[] = {
        {"reflect above", BoundMode::Reflect, 0, 1, 1.25, 0.75},
        {"reflect below", BoundMode::Reflect, 0, 1, -0.25, 0.25},
        {"reflect two periods above", BoundMode::Reflect, 0, 1, 2.25, 0.25},
        {"reflect one period below", BoundMode::Reflect, 0, 1, -1.25, 0.75},
        {"reflect inside", BoundMode::Reflect, 0, 1, 0.5, 0.5},
        {"reflect lower only", BoundMode::Reflect, 1, inf, 0.25, 1.75},
        {"reflect upper only", BoundMode::Reflect, -inf, 1, 1.5, 0.5},
        {"reflect no limits", BoundMode::Reflect, -inf, inf, 7, 7},
        {"periodic above", BoundMode::Periodic, -halfPi, halfPi, 2, 2 - 2 * halfPi},
        {"periodic below", BoundMode::Periodic, -halfPi, halfPi, -2, 2 * halfPi - 2},
        {"arcsine both", BoundMode::ArcSine, 0, 1, 0, 0.5},
        {"arcsine lower only", BoundMode::ArcSine, 0, inf, std::sqrt(3.0), 1},
        {"square root", BoundMode::SquareRoot, 0, 4, 0.5, 1},
        {"clamp above", BoundMode::Clamp, 0, 1, 3, 1},
        {"clamp below", BoundMode::Clamp, 0, 1, -3, 0},
        {"unknown mode clamps", 17, 0, 1, 3, 1},
        {"none leaves outside values", BoundMode::None, 0, 1, 3, 3},
        {"equal limits", BoundMode::Reflect, 2, 2, 5, 2},
        {"equal limits periodic", BoundMode::Periodic, 2, 2, -5, 2},
        {"minus infinity to lo", BoundMode::Reflect, 0, 1, -inf, 0},
        {"plus infinity to hi", BoundMode::ArcSine, 0, 1, inf, 1},
        {"nan stays nan", BoundMode::Clamp, 0, 1, nan, nan},
        {"nan stays nan reflect", BoundMode::Reflect, 0, 1, nan, nan},
    };
    for (const TransformCase& c : cases) {
        // Infinite limits and NaN keep their meaning when narrowed to float, so one table serves
        // both precisions.
        const float f = fromUnboundedParameter(static_cast<float>(c.variable), static_cast<float>(c.lo),
                                               static_cast<float>(c.hi), c.mode);
        const double d = fromUnboundedParameterDouble(c.variable, c.lo, c.hi, c.mode);
        expectBoth(c.expected, f, d, 1e-6, c.name);
    }
}

TEST(BoundedParametersTest, ForwardTransformsAndTheirRoundTrips) {
    struct Forward {
        const char* name;
        int mode;
        double lo;
        double hi;
        double value;
        double expected;
    };
    // Square root takes 1 in [0, 4] to sqrt(1 / 4) = 0.5. Arcsine with one limit depends on the
    // distance from it: 1 away gives sqrt(2 * 2 - 1) = sqrt(3) on either side.
    const Forward cases[] = {
        {"arcsine both", BoundMode::ArcSine, 0, 1, 0.5, 0},
        {"arcsine lower only", BoundMode::ArcSine, 0, inf, 1, std::sqrt(3.0)},
        {"arcsine upper only", BoundMode::ArcSine, -inf, 0, -1, std::sqrt(3.0)},
        {"arcsine no limits", BoundMode::ArcSine, -inf, inf, 4, 4},
        {"square root", BoundMode::SquareRoot, 0, 4, 1, 0.5},
        {"reflect is identity", BoundMode::Reflect, 0, 1, 0.3, 0.3},
        {"periodic is identity", BoundMode::Periodic, 0, 1, 0.7, 0.7},
        {"equal limits", BoundMode::SquareRoot, 2, 2, 5, 5},
    };
    for (const Forward& c : cases) {
        const float f = toUnboundedParameter(static_cast<float>(c.value), static_cast<float>(c.lo),
                                             static_cast<float>(c.hi), c.mode);
        const double d = toUnboundedParameterDouble(c.value, c.lo, c.hi, c.mode);
        expectBoth(c.expected, f, d, 1e-6, c.name);
        // Equal limits hand 5 through unchanged on the way out, but 5 lies outside [2, 2], so the
        // way back is not expected to return it.
        if (c.lo == c.hi) continue;
        // The computed f and d go back, not the expected value, so the two directions are tested
        // as a pair.
        expectBoth(c.value, fromUnboundedParameter(f, static_cast<float>(c.lo), static_cast<float>(c.hi), c.mode),
                   fromUnboundedParameterDouble(d, c.lo, c.hi, c.mode), 1e-6, c.name);
    }
}

TEST(BoundedParametersTest, SquareRootNeedsBothLimits) {
    // NaN must count as a missing limit just as infinity does, in both directions and both
    // precisions.
    for (const double hi : {inf, nan}) {
        EXPECT_THROW(toUnboundedParameterDouble(1, 0, hi, BoundMode::SquareRoot), std::runtime_error);
        EXPECT_THROW(fromUnboundedParameterDouble(0.5, 0, hi, BoundMode::SquareRoot), std::runtime_error);
        EXPECT_THROW(toUnboundedParameter(1, 0, static_cast<float>(hi), BoundMode::SquareRoot), std::runtime_error);
        EXPECT_THROW(fromUnboundedParameter(0.5f, 0, static_cast<float>(hi), BoundMode::SquareRoot),
                     std::runtime_error);
    }
    // EXPECT_THROW checks only the type, so the message is compared by hand; here the lower limit
    // is the open one.
    try {
        toUnboundedParameter(1, -std::numeric_limits<float>::infinity(), 4, BoundMode::SquareRoot);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported bounded optimization parameters");
    }
}

// An optimizer may propose any finite variable; every one must map into the interval.
TEST(BoundedParametersTest, ReflectKeepsFarVariablesInside) {
    // At 1e30 neighbouring doubles lie further apart than the period of 2, so only the range is
    // checked, not a particular value.
    for (const double u : {1e30, -1e30, 3e38, -3e38, 1e300, 12345.678, -9.87654e20}) {
        const double d = fromUnboundedParameterDouble(u, 0, 1, BoundMode::Reflect);
        EXPECT_GE(d, 0) << u;
        EXPECT_LE(d, 1) << u;
        // 1e300 does not fit in a float, and converting it would be undefined, so it runs in
        // double only.
        if (std::abs(u) < 3.4e38) {
            const float f = fromUnboundedParameter(static_cast<float>(u), 0, 1, BoundMode::Reflect);
            EXPECT_GE(f, 0) << u;
            EXPECT_LE(f, 1) << u;
        }
    }
    // Still a triangle wave where the period count is an exact integer far beyond 2^31.
    EXPECT_NEAR(fromUnboundedParameterDouble(4e9 + 0.25, 0, 1, BoundMode::Reflect), 0.25, 1e-6);
    // 4e9 is a whole number of periods of 2, which leaves 1.25, folded to 0.75. Doubles of this
    // size still hold the quarter exactly.
    EXPECT_NEAR(fromUnboundedParameterDouble(4e9 + 1.25, 0, 1, BoundMode::Reflect), 0.75, 1e-6);
}

TEST(BoundedParametersTest, PenaltyRisesFromTheLimitsAndIsCapped) {
    struct Penalty {
        const char* name;
        double value;
        double lo;
        double hi;
        double expected;
    };
    // The penalty is (exp(d) - 1) * 10000, with d the distance outside, cut at the smaller of 3
    // and twice the width. For -10 in [0, 1] the cut is 2; in [0, 2] twice the width would be 4,
    // so 3 applies.
    const Penalty cases[] = {
        {"inside", 0.5, 0, 1, 0},
        {"on the limits", 1, 0, 1, 0},
        {"just below", -0.1, 0, 1, (std::exp(0.1) - 1) * 10000},
        {"just above", 1.1, 0, 1, (std::exp(0.1) - 1) * 10000},
        {"capped by twice the width", -10, 0, 1, (std::exp(2.0) - 1) * 10000},
        {"capped at 3", -10, 0, 2, (std::exp(3.0) - 1) * 10000},
        {"capped at 3 above", 50, 0, 5, (std::exp(3.0) - 1) * 10000},
        {"nan is no violation", nan, 0, 1, 0},
    };
    for (const Penalty& c : cases) {
        const float f =
            boundViolationPenalty(static_cast<float>(c.value), static_cast<float>(c.lo), static_cast<float>(c.hi));
        const double d = boundViolationPenaltyDouble(c.value, c.lo, c.hi);
        // The added 1e-6 leaves the float version some room where the expected penalty is 0; the
        // double version must then return exactly 0.
        EXPECT_NEAR(f, c.expected, 1e-6 * c.expected + 1e-6) << c.name;
        EXPECT_NEAR(d, c.expected, 1e-9 * c.expected) << c.name;
    }
    // A written-out number ties down the scale without relying on the formula in the table:
    // exp(0.1) - 1 is about 0.105171.
    EXPECT_NEAR(boundViolationPenaltyDouble(-0.1, 0, 1), 1051.71, 0.005);
}

}  // namespace
}  // namespace KORVELT::minimizer
