/*
 * Pins down two least-squares costs by comparing them with values worked out in the tests. The
 * Gaussian cost turns a flat parameter array into components, then yields one residual per sample
 * followed by one per constraint point, the points coming from saturated samples or from a hole
 * between two samples. Its tests build the cost, set parameters, size a buffer from the block
 * count and read all residuals in one call. The normal-fit cost turns two parameters into a
 * surface normal, mirrors the view about it and weighs the distance from that ray to the light
 * line.
 */
#include "processing/fitting/lls_cost_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "processing/fitting/tests/lls_samples.h"

namespace KORVELT::fitting::brdffitting {
namespace llscosttest {

using testing::FakeSvbrdfInput;
using testing::LlsSample;

// The peak of a standard normal density, 1 / sqrt(2π), to float precision.
constexpr float kNorm = 0.3989423f;

// Copies the vectors as given, without normalising them, so a caller that needs unit directions
// passes them through unit() first. Value-initialisation zeroes whatever is not set here.
LLSHighlight highlightOf(std::array<float, 3> view, std::array<float, 3> point, std::array<float, 3> direction,
                         float weight = 1.0f) {
    LLSHighlight h{};
    std::copy(view.begin(), view.end(), h.viewDirection);
    std::copy(point.begin(), point.end(), h.lightPoint);
    std::copy(direction.begin(), direction.end(), h.lightDirection);
    h.weight = weight;
    return h;
}

// Needs a non-zero vector, as the length is a divisor.
std::array<double, 3> unit(std::array<double, 3> v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

std::array<float, 3> toFloat(const std::array<double, 3>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Unshared, n components take 3n parameters. With sharing, each component between the first and
// the last gives up its centre, so n of at least 2 takes 3n - (n - 2): 8 components need 24 - 6 =
// 18. One or two components have no inner ones, and the flag changes nothing.
TEST(LLSGaussCostFunctionTest, ParameterCountAndPackingSharesTheInnerCentres) {
    struct Case {
        std::uint64_t components;
        bool share;
        int count;
    };
    for (const Case& c : {Case{1, false, 3}, Case{1, true, 3}, Case{2, true, 6}, Case{3, true, 8}, Case{3, false, 9},
                          Case{8, true, 18}, Case{8, false, 24}}) {
        LLSGaussCostFunction<float> cost({}, c.components, c.share, 0.0f, 0.0f, LLSHole(), {});
        EXPECT_EQ(cost.getNumParameters(), c.count) << c.components << " components, shared " << c.share;
    }

    // Three components: c0 w0 a0 | w1 a1 | c2 w2 a2; the middle one takes the first centre.
    LLSGaussCostFunction<float> cost({}, 3, true, 0.0f, 0.0f, LLSHole(), {});
    // The flat array runs centre, width, amplitude, which is not the member order of
    // GaussianComponent.
    const std::vector<float> p = {10.0f, 2.0f, 3.0f, 4.0f, 5.0f, -20.0f, 30.0f, 7.0f};
    cost.setParameters(p.data());
    const std::vector<GaussianComponent>& g = cost.getComponents();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].centre, 10.0f);
    EXPECT_EQ(g[0].width, 2.0f);
    EXPECT_EQ(g[0].amplitude, 3.0f);
    EXPECT_EQ(g[1].centre, 10.0f);
    EXPECT_EQ(g[1].width, 4.0f);
    EXPECT_EQ(g[1].amplitude, 5.0f);
    EXPECT_EQ(g[2].centre, -20.0f);
    EXPECT_EQ(g[2].width, 30.0f);
    EXPECT_EQ(g[2].amplitude, 7.0f);
    // Packing must undo setParameters exactly: the middle component's centre is dropped again,
    // leaving 8 values and not 9.
    std::vector<float> packed(8, 0.0f);
    cost.packParameters(g, packed.data());
    EXPECT_EQ(packed, p);

    // Values outside the bounds come back reflected into them (mode 2).
    cost.setBounds(0, {1.0f, -5.0f, 0.0f}, {3.0f, 5.0f, 100.0f});
    // The bounds are ordered width, centre, amplitude, unlike the parameters: width in [1, 3],
    // centre in [-5, 5], amplitude in [0, 100]. Centre 7 is 2 above its limit and returns as 5 - 2
    // = 3, width 0.5 becomes 1 + 0.5 = 1.5, and amplitude -2 becomes 2.
    const std::vector<float> outside = {7.0f, 0.5f, -2.0f, 4.0f, 5.0f, -20.0f, 30.0f, 7.0f};
    cost.setParameters(outside.data());
    EXPECT_FLOAT_EQ(cost.getComponents()[0].centre, 3.0f);
    EXPECT_FLOAT_EQ(cost.getComponents()[0].width, 1.5f);
    EXPECT_FLOAT_EQ(cost.getComponents()[0].amplitude, 2.0f);
    // The inner component takes the shared centre after reflection, not the raw 7.
    EXPECT_FLOAT_EQ(cost.getComponents()[1].centre, 3.0f);
}

TEST(LLSGaussCostFunctionTest, MixtureIsTheSumOfNormalDensitiesTimesAmplitude) {
    // Braces fill width, centre, amplitude. The amplitude is the area under the curve, so the peak
    // is amplitude / width · kNorm: 3 / 2 for a, 90 / 45 = 2 for b. Angle 12 lies one width from
    // a's centre, hence exp(-0.5).
    const GaussianComponent a{2.0f, 10.0f, 3.0f};
    const GaussianComponent b{45.0f, 0.0f, 90.0f};
    EXPECT_FLOAT_EQ(evaluateGaussian(a, 10.0f), 3.0f * 0.5f * kNorm);
    EXPECT_FLOAT_EQ(evaluateGaussian(a, 12.0f), 3.0f * 0.5f * kNorm * std::exp(-0.5f));
    EXPECT_FLOAT_EQ(evaluateGaussian(b, 0.0f), 2.0f * kNorm);
    EXPECT_FLOAT_EQ(evaluateGaussianMixture({a, b}, 12.0f), evaluateGaussian(a, 12.0f) + evaluateGaussian(b, 12.0f));
    EXPECT_EQ(evaluateGaussianMixture({}, 1.0f), 0.0f);
}

// Samples at 0, 1, 2 and 3 degrees; one component (width 1, centre 1, amplitude A) set directly.
class GaussResidualsTest : public ::testing::Test {
protected:
    // Each row is view, angle in degrees, value, weight. The assertions are fatal, so a test body
    // that indexes the records does not run when the set-up went wrong.
    void SetUp() override {
        testing::fillLlsSamples(set, input,
                                {{view, 0.0f, 0.5f, 1.0f},
                                 {view, 1.0f, 1.0f, 0.5f},
                                 {view, 2.0f, 0.25f, 2.0f},
                                 {view, 3.0f, 0.1f, 0.25f}});
        records = testing::llsRecords(set);
        ASSERT_EQ(records.size(), 4u);
        ASSERT_NEAR(records[1]->emitterAzimuth, 1.0f, 1e-4f);
    }
    // The parameters must be set before the residuals are read, and the buffer needs one entry per
    // block, constraint points included. Centre and width are both 1, so their differing order in
    // the array and in mixtureAt has no effect.
    std::vector<float> residuals(LLSGaussCostFunction<float>& cost, float amplitude) {
        const float p[3] = {1.0f, 1.0f, amplitude};
        cost.setParameters(p);
        std::vector<float> r(static_cast<std::size_t>(cost.getNumBlocks()));
        cost.getAllResiduals(r.data(), 1);
        return r;
    }
    float mixtureAt(float amplitude, float angle) { return evaluateGaussian({1.0f, 1.0f, amplitude}, angle); }

    std::array<float, 3> view{0.0f, 0.0f, 1.0f};
    FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0.0f, 0.0f, -1.0f};
    std::vector<const BrdfSampleRecord*> records;
};

TEST_F(GaussResidualsTest, SampleResidualsScaleWithTheReferencePeakOvershoot) {
    const std::vector<const BrdfSampleRecord*> selected(records.begin(), records.begin() + 3);
    struct Case {
        float referencePeak;
        float amplitude;
        // The expected factor. A reference peak of 0 switches the scaling off and gives 1,
        // although the formula would divide by zero. For K = 2 and A = 10 it is 3.989 / 3 = 1.33;
        // A = 5 gives 0.66, raised to 1; K = 0.1 gives 26.6, cut to 10.
        float b;
    };
    // The fitted peak is A · 0.3989423; b = clamp(peak / (1.5 K), 1, 10).
    for (const Case& c : {Case{0.0f, 10.0f, 1.0f}, Case{2.0f, 10.0f, 1.3298077f}, Case{2.0f, 5.0f, 1.0f},
                          Case{0.1f, 10.0f, 10.0f}}) {
        LLSGaussCostFunction<float> cost(selected, 1, true, c.referencePeak, 0.0f, LLSHole(), {});
        const std::vector<float> r = residuals(cost, c.amplitude);
        ASSERT_EQ(r.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const float expected = std::fabs(mixtureAt(c.amplitude, records[i]->emitterAzimuth) -
                                             records[i]->channels()[0].value) *
                                   records[i]->channels()[0].weight * c.b;
            // The tolerance is relative because the factor stretches the residuals up to tenfold.
            EXPECT_NEAR(r[i], expected, 1e-5f * expected) << "K " << c.referencePeak << ", sample " << i;
        }
    }
}

TEST_F(GaussResidualsTest, HolePointsInterpolateAngleAndWeightAndOnlyPushUp) {
    // Samples 0 and 3 around a hole of two missing ones: points at 1 and 2 degrees.
    const std::vector<const BrdfSampleRecord*> selected = {records[0], records[3]};
    // The neighbours on either side of the hole, then the number of samples missing between them.
    const LLSHole hole{records[0], records[3], 2};
    const float saturation = 1.0f;
    // A large reference peak: with constraint points b stays 1.
    LLSGaussCostFunction<float> cost(selected, 1, true, 0.01f, saturation, hole, {});
    const std::vector<LLSConstraintPoint>& points = cost.getConstraintPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].angle, 1.0f, 1e-4f);
    EXPECT_NEAR(points[1].angle, 2.0f, 1e-4f);
    EXPECT_EQ(points[0].value, saturation);
    // Point i of n lies at fraction i / (n + 1) between the neighbours, and its weight is blended
    // likewise: 0.667 + 0.083 = 0.75 here, 0.5 for the next.
    EXPECT_FLOAT_EQ(points[0].weight, (2.0f / 3.0f) * 1.0f + (1.0f / 3.0f) * 0.25f);
    EXPECT_FLOAT_EQ(points[1].weight, (1.0f / 3.0f) * 1.0f + (2.0f / 3.0f) * 0.25f);

    // Amplitude 3: the mixture is 1.197 at 1 degree (above the point: 0) and 0.726 at 2.
    const std::vector<float> r = residuals(cost, 3.0f);
    ASSERT_EQ(r.size(), 4u);
    // Entries 0 and 1 belong to the samples, 2 and 3 to the points. No factor appears in the
    // expected values, though 1.197 / (1.5 · 0.01) would be clamped to 10 without constraint
    // points.
    EXPECT_NEAR(r[0], std::fabs(mixtureAt(3.0f, records[0]->emitterAzimuth) - 0.5f) * 1.0f, 1e-5f);
    EXPECT_EQ(r[2], 0.0f);
    // Below the saturation value the shortfall counts: (1 - 0.726) · 0.5 is about 0.137.
    EXPECT_NEAR(r[3], (saturation - mixtureAt(3.0f, points[1].angle)) * points[1].weight, 1e-5f);
}

TEST_F(GaussResidualsTest, HugeHolesAreFilledWithABoundedNumberOfPoints) {
    // A reference step of almost nothing makes the count of missing samples enormous.
    const std::vector<const BrdfSampleRecord*> selected = {records[0], records[3]};
    // The first count sits exactly on the limit; the others could not be allocated one point each.
    for (const std::uint64_t missing : {kMaxHoleConstraintPoints, std::uint64_t{1} << 40, std::uint64_t{9000000000000000000u}}) {
        SCOPED_TRACE(missing);
        LLSGaussCostFunction<float> cost(selected, 1, true, 0.01f, 1.0f, LLSHole{records[0], records[3], missing}, {});
        const std::vector<LLSConstraintPoint>& points = cost.getConstraintPoints();
        ASSERT_EQ(points.size(), kMaxHoleConstraintPoints);
        EXPECT_EQ(cost.getNumBlocks(), static_cast<int>(2 + kMaxHoleConstraintPoints));
        // Evenly spread over the hole, strictly inside it.
        const double a = records[0]->emitterAzimuth, b = records[3]->emitterAzimuth;
        // Spacing follows from the capped count, not the missing one. Otherwise the points would
        // bunch up at the hole's start.
        const double spacing = (b - a) / double(kMaxHoleConstraintPoints + 1);
        EXPECT_NEAR(points.front().angle, a + spacing, 1e-4);
        EXPECT_NEAR(points.back().angle, b - spacing, 1e-4);
        EXPECT_NEAR(points[kMaxHoleConstraintPoints / 2].angle, a + spacing * double(kMaxHoleConstraintPoints / 2 + 1),
                    1e-4);
    }
}

TEST_F(GaussResidualsTest, SaturatedSamplesBecomePointsWithTheLastOnesWeight) {
    const std::vector<const BrdfSampleRecord*> saturated = {records[1], records[2]};
    // Saturated points take precedence over a hole.
    LLSGaussCostFunction<float> cost(records, 1, true, 1.0f, 9.0f, LLSHole{records[0], records[3], 2}, saturated);
    const std::vector<LLSConstraintPoint>& points = cost.getConstraintPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].angle, records[1]->emitterAzimuth);
    // Each point keeps its own sample's value; the saturation argument, 9, is not used for it.
    EXPECT_EQ(points[0].value, 1.0f);
    // Weight 2 is that of records[2], the last saturated sample; records[1] itself has 0.5.
    EXPECT_EQ(points[0].weight, 2.0f);
    EXPECT_EQ(points[1].value, 0.25f);
    EXPECT_EQ(points[1].weight, 2.0f);
    // Four samples plus two saturated points; the hole adds none.
    EXPECT_EQ(cost.getNumBlocks(), 6);
}

TEST_F(GaussResidualsTest, ResidualsComeOnlyAllAtOnce) {
    LLSGaussCostFunction<float> cost(records, 1, true, 0.0f, 0.0f, LLSHole(), {});
    float r = 0.0f;
    // Caught by hand so that the message can be compared as well as the type.
    try {
        cost.getBlockResiduals(0, &r);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Memory efficient variant not implemented");
    }
}

TEST(LLSNormalFitTest, NormalFromParameters) {
    struct Case {
        float x, y;
        std::array<float, 3> normal;
    };
    for (const Case& c : {Case{0.0f, 0.0f, {0.0f, 0.0f, 1.0f}}, Case{0.3f, -0.4f, {0.3f, -0.4f, std::sqrt(0.75f)}},
                          Case{0.6f, 0.8f, {0.6f, 0.8f, 0.0f}}, Case{3.0f, -4.0f, {0.6f, -0.8f, 0.0f}}}) {
        // Inside the unit circle z is sqrt(1 - x² - y²). Outside it, where that root is not real,
        // the pair is scaled back to the rim with z = 0: (3, -4) / 5 = (0.6, -0.8).
        const std::array<float, 3> n = normalFromParameters(c.x, c.y);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(n[k], c.normal[k], 1e-6f) << c.x << ", " << c.y << " component " << k;
        }
    }
}

TEST(LLSNormalFitTest, MirrorLineDistanceMatchesTheClosedFormOfTwoLines) {
    struct Case {
        std::array<double, 3> normal, view, point, direction;
    };
    // No mirrored ray is parallel to its light line, since the closed form divides by |r × D|.
    const Case cases[] = {
        {{0.1, -0.2, 1.0}, {0.3, 0.4, 0.8}, {-0.5, -3.0, 0.9}, {0.0, 1.0, 0.0}},
        {{0.0, 0.0, 1.0}, {-0.6, 0.1, 0.7}, {0.8, -2.0, 0.6}, {0.0, 1.0, 0.0}},
        {{-0.3, 0.25, 0.9}, {0.05, -0.5, 0.85}, {0.2, 1.5, 1.1}, {0.3, 1.0, -0.2}},
        {{0.2, 0.2, 1.0}, {0.7, 0.7, 0.2}, {-2.0, 0.5, 0.1}, {1.0, 0.2, 0.4}},
    };
    for (const Case& c : cases) {
        const std::array<double, 3> n = unit(c.normal);
        const std::array<double, 3> v = unit(c.view);
        const std::array<double, 3> d = unit(c.direction);
        const double nv = 2.0 * (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]);
        // The view mirrored about the normal, 2(n·v)n - v. This ray starts at the origin, so the
        // distance needs only P · (r × D). The second case gives a distance of about 0.217 at t of
        // about 0.982.
        const std::array<double, 3> r = {nv * n[0] - v[0], nv * n[1] - v[1], nv * n[2] - v[2]};
        const std::array<double, 3> rxd = {r[1] * d[2] - r[2] * d[1], r[2] * d[0] - r[0] * d[2],
                                           r[0] * d[1] - r[1] * d[0]};
        const double cross = std::sqrt(rxd[0] * rxd[0] + rxd[1] * rxd[1] + rxd[2] * rxd[2]);
        const double expected =
            std::fabs(c.point[0] * rxd[0] + c.point[1] * rxd[1] + c.point[2] * rxd[2]) / cross;
        // The ray parameter of the closest point: (P × D) · (r × D) / |r × D|².
        const std::array<double, 3> pxd = {c.point[1] * d[2] - c.point[2] * d[1],
                                           c.point[2] * d[0] - c.point[0] * d[2],
                                           c.point[0] * d[1] - c.point[1] * d[0]};
        const double t = (pxd[0] * rxd[0] + pxd[1] * rxd[1] + pxd[2] * rxd[2]) / (cross * cross);

        const LLSHighlight h = highlightOf(toFloat(v), toFloat(c.point), toFloat(d));
        const MirrorLineDistance m = computeMirrorLineDistance(h, toFloat(n));
        // The reference is computed in double while the inputs are rounded to float, so the
        // tolerance grows with the magnitude.
        EXPECT_NEAR(m.distance, expected, 1e-5 * (1.0 + expected));
        EXPECT_NEAR(m.t, t, 1e-5 * (1.0 + std::fabs(t)));
    }
}

TEST(LLSNormalFitTest, ResidualFactorsForRaysAwayFromAndPastTheSegment) {
    // Normal and view along z: the mirrored ray is the z axis; the light line is at distance 1.
    struct Case {
        const char* name;
        std::array<float, 3> point, direction;
        // Zero turns off the penalty for lying past the segment's end.
        float lightLength;
        // Weight times distance times a factor: 100 behind the surface, and 1 + 0.1 per unit
        // beyond either end. Starting at y = -3, the closest point is 3 along the line, 2 past the
        // end: 0.5 · 1.2 = 0.6. Half a unit before the start gives 0.5 · 1.05 = 0.525.
        float residual;  // for weight 0.5
    };
    const Case cases[] = {
        {"in front, on the segment", {1.0f, 0.0f, 2.0f}, {0.0f, 1.0f, 0.0f}, 1.0f, 0.5f},
        {"behind the surface", {1.0f, 0.0f, -2.0f}, {0.0f, 1.0f, 0.0f}, 1.0f, 50.0f},
        {"2 past the end of a segment of length 1", {1.0f, -3.0f, 2.0f}, {0.0f, 1.0f, 0.0f}, 1.0f, 0.6f},
        {"past the end, no light length", {1.0f, -3.0f, 2.0f}, {0.0f, 1.0f, 0.0f}, 0.0f, 0.5f},
        {"before the start", {1.0f, 0.5f, 2.0f}, {0.0f, 1.0f, 0.0f}, 1.0f, 0.525f},
        {"parallel to the ray", {1.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        const std::vector<LLSHighlight> highlights = {highlightOf({0.0f, 0.0f, 1.0f}, c.point, c.direction, 0.5f)};
        LLSNormalFitCostFunction<float> cost(highlights, c.lightLength);
        const float p[2] = {0.0f, 0.0f};
        cost.setParameters(p);
        // A negative start value matches no expected residual, so an unwritten result fails.
        float r = -1.0f;
        cost.getAllResiduals(&r, 1);
        EXPECT_NEAR(r, c.residual, 1e-6f) << c.name;
    }

    // Parallel: the closest point is the line's own point, its distance from the ray.
    const LLSHighlight parallel = highlightOf({0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f});
    // The cross product vanishes for parallel lines, so s is fixed at 0 and t is the point's
    // projection on the ray, here 2.
    const MirrorLineDistance m = computeMirrorLineDistance(parallel, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(m.s, 0.0f);
    EXPECT_EQ(m.t, 2.0f);
    EXPECT_EQ(m.distance, 1.0f);
}

TEST(LLSNormalFitTest, NormalErrorIsTheWeightedMeanDistanceWithoutFactors) {
    // Distances 1 (behind the surface: the residual factor does not apply) and 2.
    const std::vector<LLSHighlight> highlights = {
        highlightOf({0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -2.0f}, {0.0f, 1.0f, 0.0f}, 1.0f),
        highlightOf({0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 2.0f}, {0.0f, 1.0f, 0.0f}, 3.0f)};
    // (1 · 1 + 3 · 2) / (1 + 3) = 1.75; with the factor of 100 for the first highlight it would be
    // 26.5.
    EXPECT_FLOAT_EQ(computeNormalError(highlights, {0.0f, 0.0f, 1.0f}), 1.75f);
}

}  // namespace llscosttest
}  // namespace KORVELT::fitting::brdffitting
