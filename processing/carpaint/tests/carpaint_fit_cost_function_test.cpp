// The car-paint fit's residuals and penalty, its parameter layout and the tilt axis found from
// the sample directions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/carpaint_fit_cost_function.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace cost_function_test {

using cpa2::Vec3;
using Sample = CarPaintBRDFFitter::Sample;
using Solution = CarPaintBRDFFitter::Solution;
using Variant = ov::SmartEnum<brdf::EFresnelVariantBase>;

// Fills a default-constructed enum through assign. The default state itself is one of the cases
// that RefusesOtherFresnelVariants expects to be rejected.
Variant variant(brdf::EFresnelVariantBase::value_type v) {
    Variant e;
    e.assign(v);
    return e;
}

const Variant kNormalized = variant(brdf::EFresnelVariantBase::Schlick1994Normalized);

Vec3 toFloat(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Theta is measured from +z and phi about it, so phi 0 and phi 180 lie on opposite sides of the
// normal in the x-z plane. In double, sin(180 degrees) is not exactly zero, so those directions
// carry a y component around 1e-16.
Vec3 fromAngles(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * std::numbers::pi / 180.0, p = phiDegrees * std::numbers::pi / 180.0;
    return toFloat(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
}

// A light and a view whose cross product is the given unit axis (computed in double).
Sample sampleAround(double x, double y, double z) {
    // The rows give axes such as (0.6, 0.8, 1e-5) that are not quite unit length. The cross
    // products below need a unit axis for u x w to reproduce it.
    const double n = std::sqrt(x * x + y * y + z * z);
    x /= n, y /= n, z /= n;
    // u = axis x e for the frame axis e least aligned with the axis, w = axis x u; u x w = axis.
    double e[3] = {0, 0, 0};
    // Taking the smallest component keeps axis x e well away from zero length. For (0.6, 0.8,
    // 1e-5) the choice is z, which gives u = (0.8, -0.6, 0) and w = (6e-6, 8e-6, -1). Here w
    // points below the surface, so such a pair suits the axis search and not an evaluation of the
    // lobes.
    e[std::fabs(x) <= std::fabs(y) && std::fabs(x) <= std::fabs(z) ? 0 : std::fabs(y) <= std::fabs(z) ? 1 : 2] = 1;
    double u[3] = {y * e[2] - z * e[1], z * e[0] - x * e[2], x * e[1] - y * e[0]};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= lu;
    const double w[3] = {y * u[2] - z * u[1], z * u[0] - x * u[2], x * u[1] - y * u[0]};
    return {toFloat(u[0], u[1], u[2]), toFloat(w[0], w[1], w[2]), 0.5f, 1.0f};
}

// The constructor receives the address of the caller's vector, so the tests hold the samples in a
// named vector beside the cost. The 0.3f is the F0 that every lobe gets when fixedF0 is set, and
// 1.5f is the index of refraction behind the roughness bound in the penalty test.
CarPaintBRDFFitCostFunction makeCost(const std::vector<Sample>& samples, int lobes, bool fixedF0, bool tilt,
                                     int mode = 0, int model = 0) {
    return CarPaintBRDFFitCostFunction(&samples, model, kNormalized, mode, lobes, fixedF0, 0.3f, tilt, 1.5f, false,
                                       0.0f);
}

// Each row builds one sample around a known axis and reads back what the constructor found. Only
// an axis close to x or y snaps, and it then comes back positive: (-1e-5, -1, 0) becomes (0, 1,
// 0).
TEST(CarPaintFitCostFunction, SnapsAnAxisNearTheSurfacePlaneToAFrameAxis) {
    struct Row {
        double x, y, z;
        Vec3 expected;
        bool exact;
    };
    // The first row lies near the surface plane but between x and y, so its z of 1e-5 must
    // survive. The last row is well out of the plane and stays as it is.
    const Row rows[] = {
        {0.6, 0.8, 1e-5, {0.6f, 0.8f, 1e-5f}, false}, {1.0, 1e-5, 1e-5, {1.0f, 0.0f, 0.0f}, true},
        {1e-5, 1.0, 1e-5, {0.0f, 1.0f, 0.0f}, true},  {-1e-5, -1.0, 0.0, {0.0f, 1.0f, 0.0f}, true},
        {0.0, 0.6, 0.8, {0.0f, 0.6f, 0.8f}, false},
    };
    for (const Row& row : rows) {
        const std::vector<Sample> samples{sampleAround(row.x, row.y, row.z)};
        const auto cost = makeCost(samples, 1, false, true);
        ASSERT_TRUE(cost.getTiltAxis().has_value());
        ASSERT_TRUE(cost.isFittingNormalTilt());
        for (int c = 0; c < 3; ++c) {
            // Snapped axes must match exactly. The others get a tolerance of 1e-6, which is still
            // tight enough to notice if a z of 1e-5 had been set to zero.
            if (row.exact)
                EXPECT_EQ((*cost.getTiltAxis())[c], row.expected[c]) << row.x << " " << row.y << " " << row.z;
            else
                EXPECT_NEAR((*cost.getTiltAxis())[c], row.expected[c], 1e-6) << row.x << " " << row.y << " " << row.z;
        }
    }
}

// The check is one-sided: a direction with a positive component along the axis, even 1e-5, removes
// the tilt, while -0.5 or 0 keeps it. The removal is silent, so callers learn of it from
// isFittingNormalTilt and the parameter count.
TEST(CarPaintFitCostFunction, ADirectionAboveTheAxisPlaneRemovesTheTilt) {
    // In-plane directions in x-z have the axis (0, -1, 0) for this order of light and view.
    struct Row {
        float along;  // the further direction's component along the axis
        bool axis;
    };
    for (const Row& row : {Row{1e-5f, false}, Row{0.01f, false}, Row{-0.5f, true}, Row{0.0f, true}}) {
        std::vector<Sample> samples{{fromAngles(45, 0), fromAngles(30, 180), 0.5f, 1.0f}};
        const float s = std::sqrt(1.0f - row.along * row.along);
        // The axis is -y, so a y of -along gives a component of +along on it. The light stays in
        // the x-z plane, which leaves this view as the only direction that can decide the row.
        samples.push_back({fromAngles(20, 0), {0.0f, -row.along, s}, 0.5f, 1.0f});
        // Confirms the sign the rows depend on. The y component of light x view is -sin 75
        // degrees, about -0.966, which normalises to -1.
        ASSERT_NEAR(CarPaintBRDFFitCostFunction::findTiltAxis({samples[0]}, 1e-6).value()[1], -1.0f, 1e-6f);
        const auto withTilt = makeCost(samples, 2, false, true);
        EXPECT_EQ(withTilt.getTiltAxis().has_value(), row.axis) << row.along;
        EXPECT_EQ(withTilt.isFittingNormalTilt(), row.axis) << row.along;
        // Diffuse, the tilt if kept, and roughness, amount and F0 for two lobes: 8 parameters with
        // an axis and 7 without.
        EXPECT_EQ(withTilt.getNumParameters(), 1 + (row.axis ? 1 : 0) + 2 * 3) << row.along;
    }
    // With no samples there is no axis, and the result is an empty optional, not an error.
    EXPECT_FALSE(CarPaintBRDFFitCostFunction::findTiltAxis({}, 1e-6).has_value());
}

// The layout is diffuse, then the tilt if fitted, then for each lobe its roughness, amount and,
// unless fixed, F0. Optional entries leave no gap, so everything after them moves up.
TEST(CarPaintFitCostFunction, UnpacksTheParameterVectorInItsLayout) {
    const std::vector<Sample> samples{{fromAngles(45, 0), fromAngles(30, 180), 0.5f, 1.0f}};
    // Ten values cover the longest layout, which reads eight. The same entry changes meaning
    // between rows: p[1] = 0.01 is the tilt when that is fitted, otherwise the first lobe's
    // roughness.
    const double p[] = {0.25, 0.01, 0.2, 0.4, 0.6, 0.3, 0.5, 0.7, 0.9, 0.8};
    struct Row {
        bool fixedF0, tilt;
        int count;
    };
    for (const Row& row : {Row{true, false, 1 + 2 * 2}, Row{true, true, 2 + 2 * 2}, Row{false, true, 2 + 3 * 2},
                           Row{false, false, 1 + 3 * 2}}) {
        const auto cost = makeCost(samples, 2, row.fixedF0, row.tilt);
        EXPECT_EQ(cost.getNumParameters(), row.count);
        Solution block;
        // A marker in the lobe past the count of two. The struct's order is amount, roughness, F0,
        // whereas the parameter vector puts roughness before amount.
        block.lobes[2] = {0.7f, 0.8f, 0.9f};
        cost.unpackParameters(p, block);
        EXPECT_EQ(block.fresnelVariant, kNormalized);
        EXPECT_EQ(block.numLobes, 2);
        EXPECT_EQ(block.diffuse, 0.25f);
        EXPECT_EQ(block.attenuation, 1.0f);
        EXPECT_EQ(block.normalTilt, row.tilt ? 0.01f : 0.0f);
        // The pointer advances inside the expectations, which evaluate their arguments once, so
        // their order is the layout under test. With F0 fixed the last one does not advance it.
        const double* lobe = p + (row.tilt ? 2 : 1);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(block.lobes[i].roughness, static_cast<float>(*lobe++));
            EXPECT_EQ(block.lobes[i].amount, static_cast<float>(*lobe++));
            EXPECT_EQ(block.lobes[i].f0, row.fixedF0 ? 0.3f : static_cast<float>(*lobe++));
        }
        EXPECT_EQ(block.lobes[2].amount, 0.7f) << "lobes beyond the count keep their values";
    }
}

// Each violated bound adds a flat 10, however far the value is outside. The diffuse bound counts
// once, while the tilt bound counts again for each lobe along with the lobe's own bounds.
TEST(CarPaintFitCostFunction, PenaltyCountsEveryViolatedBound) {
    const std::vector<Sample> samples{{fromAngles(45, 0), fromAngles(30, 180), 0.5f, 1.0f}};
    // ior 1.5 with a refracting coat and a smallest half angle of 0: min roughness 4.5 x 0.005.
    struct Row {
        const char* name;
        float diffuse, tilt, amount, roughness, f0;
        bool normalized;
        int lobes;
        double expected;
    };
    // Worked values: the smallest roughness is 0.0225, so 0.02 fails. Five degrees is about 0.0873
    // radians, so a tilt of 0.09 fails once for each of three lobes and gives 30. The last row
    // breaks the diffuse, tilt, amount, roughness and F0 bounds together and gives 50.
    const Row rows[] = {
        {"inside", 0.5f, 0.0f, 0.5f, 0.2f, 0.5f, true, 2, 0.0},
        {"f0 0.005f is below the double 0.005", 0.5f, 0.0f, 0.5f, 0.2f, 0.005f, true, 2, 20.0},
        {"f0 above 1", 0.5f, 0.0f, 0.5f, 0.2f, 1.01f, true, 1, 10.0},
        {"f0 0.0051", 0.5f, 0.0f, 0.5f, 0.2f, 0.0051f, true, 1, 0.0},
        {"diffuse below 0", -0.01f, 0.0f, 0.5f, 0.2f, 0.5f, true, 2, 10.0},
        {"diffuse above 1 without lobes", 1.01f, 0.0f, 0.5f, 0.2f, 0.5f, true, 0, 10.0},
        {"normalised amount above 1", 0.5f, 0.0f, 1.5f, 0.2f, 0.5f, true, 1, 10.0},
        {"plain amount x f0 within 1", 0.5f, 0.0f, 1.5f, 0.2f, 0.5f, false, 1, 0.0},
        {"plain amount x f0 above 1", 0.5f, 0.0f, 2.5f, 0.2f, 0.5f, false, 1, 10.0},
        {"negative amount", 0.5f, 0.0f, -0.1f, 0.2f, 0.5f, true, 1, 10.0},
        {"roughness below the bound", 0.5f, 0.0f, 0.5f, 0.02f, 0.5f, true, 1, 10.0},
        {"roughness above 0.6", 0.5f, 0.0f, 0.5f, 0.61f, 0.5f, true, 1, 10.0},
        {"tilt above 5 degrees, per lobe", 0.5f, 0.09f, 0.5f, 0.2f, 0.5f, true, 3, 30.0},
        {"tilt unbounded without lobes", 0.5f, 0.5f, 0.5f, 0.2f, 0.5f, true, 0, 0.0},
        {"everything at once", 2.0f, 0.09f, -1.0f, 0.9f, 0.001f, true, 1, 50.0},
    };
    // Built for three lobes, yet the rows expect the block's own numLobes to set how many are
    // checked.
    const auto cost = makeCost(samples, 3, false, true);
    ASSERT_TRUE(cost.isFittingNormalTilt());
    for (const Row& row : rows) {
        Solution block;
        // The variant selects what must stay within 1: the amount itself when normalised,
        // otherwise amount x F0. An amount of 1.5 with F0 0.5 therefore fails in the first case
        // and passes in the second, at 0.75.
        block.fresnelVariant = row.normalized ? kNormalized : variant(brdf::EFresnelVariantBase::Schlick1994);
        block.numLobes = row.lobes;
        block.diffuse = row.diffuse;
        block.normalTilt = row.tilt;
        for (auto& lobe : block.lobes) lobe = {row.amount, row.roughness, row.f0};
        EXPECT_EQ(cost.computePenalty(block), row.expected) << row.name;
    }
    // The tilt bound holds only where the tilt is fitted.
    Solution block;
    // The variant keeps its default here, which does not matter because an amount and F0 of 0.5
    // satisfy either form of the amount bound.
    block.numLobes = 1;
    block.normalTilt = 0.5f;
    block.lobes[0] = {0.5f, 0.2f, 0.5f};
    EXPECT_EQ(makeCost(samples, 1, false, false).computePenalty(block), 0.0);
}

// A residual is the mode's difference times weight / sum of weights, here 1/4 and 3/4. Mode 7 has
// no formula and must give zero.
TEST(CarPaintFitCostFunction, ResidualsFollowTheModeAndTheWeights) {
    const std::vector<Sample> base{{fromAngles(45, 0), fromAngles(40, 180), 0.2f, 1.0f},
                                   {fromAngles(30, 0), fromAngles(10, 180), 0.8f, 3.0f}};
    // A negative diffuse value makes the model value negative: the cube root stays real.
    const double p[] = {-0.3, 0.2, 0.0, 0.6};
    struct Row {
        int mode;
        bool zeroWeights;
    };
    for (const Row& row : {Row{0, false}, Row{1, false}, Row{2, false}, Row{7, false}, Row{1, true}, Row{2, true}}) {
        std::vector<Sample> samples = base;
        if (row.zeroWeights)
            for (Sample& s : samples) s.weight = 0.0f;
        auto cost = makeCost(samples, 1, false, false, row.mode);
        cost.setParameters(p);
        // One residual for each sample, then the penalty in the last slot.
        double r[3];
        cost.computeCost(r);
        const double weightSum = row.zeroWeights ? 0.0 : 4.0;
        for (int i = 0; i < 2; ++i) {
            // evalLobes takes the view before the light, the reverse of the order in Sample. The
            // tilt is not fitted, so the directions go in unrotated.
            const double m = cpa2::evalLobes(cost.getParameterBlock(), samples[i].view, samples[i].light);
            const double v = samples[i].value;
            ASSERT_LT(m, 0.0);
            double t = 0.0;
            if (row.mode == 0) t = (v - m) / (v + 0.001);
            if (row.mode == 1) t = v - m;
            if (row.mode == 2) t = std::cbrt(v) + std::cbrt(-m);
            // With all weights zero the quotient would be 0/0, so the expected residual is set to
            // zero directly.
            const double expected = row.zeroWeights ? 0.0 : t * samples[i].weight / weightSum;
            EXPECT_NEAR(r[i], expected, 1e-12) << "mode " << row.mode << " sample " << i;
            EXPECT_TRUE(std::isfinite(r[i]));
        }
        // The penalty is not scaled by the weights: it stays 10 in the rows where they are all
        // zero.
        EXPECT_EQ(r[2], 10.0) << "the negative diffuse value is penalised";
    }
}

TEST(CarPaintFitCostFunction, TiltRotatesBothDirectionsAboutTheAxis) {
    // Directions in the y-z plane: axis (1, 0, 0); R(t) (0, 0, 1) = (0, -sin t, cos t).
    const float t = 0.05f;
    // Light x view points along -x here, so the expected +1 below also relies on the snap to the
    // positive frame axis. That sign fixes the sense of the rotation.
    const std::vector<Sample> samples{{{0.0f, -0.6f, 0.8f}, {0.0f, 0.0f, 1.0f}, 0.4f, 1.0f}};
    // Mode 1 with a single sample of weight 1 makes the residual the plain difference 0.4 - m.
    auto cost = makeCost(samples, 1, false, true, 1, 1);
    ASSERT_TRUE(cost.isFittingNormalTilt());
    ASSERT_EQ((*cost.getTiltAxis())[0], 1.0f);
    const double p[] = {0.2, t, 0.3, 0.5, 0.5};
    cost.setParameters(p);
    double r[2];
    cost.computeCost(r);
    const float c = std::cos(t), s = std::sin(t);
    // The rotation written out: y' = y cos t - z sin t and z' = y sin t + z cos t, applied to
    // light and view alike.
    const Vec3 light{0.0f, c * -0.6f - s * 0.8f, s * -0.6f + c * 0.8f}, view{0.0f, -s, c};
    const double m = cpa2::evalLobes(cost.getParameterBlock(), view, light);
    EXPECT_NEAR(r[0], 0.4 - m, 1e-6);
    EXPECT_GT(std::fabs(m - cpa2::evalLobes(cost.getParameterBlock(), samples[0].view, samples[0].light)), 1e-3)
        << "the tilt must change the value for this check to mean anything";
}

TEST(CarPaintFitCostFunction, RefusesOtherFresnelVariants) {
    const std::vector<Sample> samples{{fromAngles(45, 0), fromAngles(30, 180), 0.5f, 1.0f}};
    for (const Variant& v : {Variant(), variant(brdf::EFresnelVariantBase::Schlick1994Colored),
                             variant(brdf::EFresnelVariantBase::SimpleFresnel)}) {
        // Catching by hand lets the exact message be compared. The failure after the constructor
        // is reached only if nothing was thrown.
        try {
            CarPaintBRDFFitCostFunction(&samples, 0, v, 0, 1, false, 0.0f, false, 1.0f, false, 0.0f);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported Fresnel Variant.");
        }
    }
    // Plain Schlick1994 is accepted as well; the normalised form is exercised through makeCost.
    EXPECT_NO_THROW(CarPaintBRDFFitCostFunction(&samples, 0, variant(brdf::EFresnelVariantBase::Schlick1994), 0, 1,
                                                false, 0.0f, false, 1.0f, false, 0.0f));
}

}  // namespace cost_function_test
}  // namespace KORVELT::fitting::carpaint::v2
